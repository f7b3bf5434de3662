// One client slot of the server's fixed table: the connection, the player identified on it,
// and his link to a game partner.
#pragma once

#include "net/Framing.h"
#include "net/NetSocket.h"

#include <cstdint>
#include <cstring>
#include <string_view>

struct ClientData {
    uint8_t InUse = 0;
    uint8_t Identified = 0;
    uint8_t HeartBeat = 0;
    NetSocket Sckt;
    char IpAddr[20] = {};
    ServerConnection TC;
    char UserName[16] = {};
    uint16_t GmrIdx = 0;
    uint16_t Rating = 0;
    uint8_t InGame = 0;
    uint16_t GamesWon = 0;
    uint16_t GamesLost = 0;
    uint8_t Reg = 0;
    uint8_t Exst = 0;
    uint8_t NameOk = 0;
    uint8_t AlreadyLoggedIn = 0;
    uint8_t PswdOk = 0;
    ClientData* pGmeOpnt = nullptr;
    char OpntName[15] = {};
    // The result of the pairing made by the last InitGame has been recorded.
    uint8_t RsltRecorded = 0;
    // Packets wait in TC's send buffer for the end of the current batch of socket events.
    uint8_t FlushPending = 0;
    // The refereed game of the pairing (0: none) and this player's side in it (0 breaker).
    uint32_t GameId = 0;
    uint8_t GameSide = 0;
    // The protocol extensions this connection may use (Ext::Feature*), once announced.
    uint8_t ExtFeatures = 0;
    uint8_t ExtAnnounced = 0;
    // The first heart beat came: only that one may announce extensions.
    uint8_t FirstBeatSeen = 0;
    uint8_t AllowWatchers = 1;
    // The connection dropped (closed, failed, or stopped beating): its game may be held.
    uint8_t Dropped = 0;
    // The next packet in TC waits until the referee has followed the game to where it stands;
    // nothing more is read from the connection until then.
    uint8_t Stalled = 0;
    // The connection was lost while it stalled: it goes once its waiting packets are handled.
    uint8_t DropWhenResumed = 0;
    // The client is being removed and leaves his pairing: a result it decides is still his.
    uint8_t Leaving = 0;
    // A send failed inside a pairing's verb: the client goes once the verb has returned.
    uint8_t RemovalDeferred = 0;
    // The game this client watches (0: none), and its recent watch requests.
    uint32_t WatchingId = 0;
    uint8_t WatchRequests = 0;
    int64_t WatchWindowStart = 0;

    std::string_view Name() const { return std::string_view(UserName, strnlen(UserName, 16)); }
};

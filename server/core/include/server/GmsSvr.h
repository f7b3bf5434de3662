// The games server: listening socket, the fixed table of client slots, identification,
// lobby services, the game relay and result recording. Single-threaded; Qt Core only.
#pragma once

#include "net/Framing.h"
#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "net/Packets.h"
#include "server/Database.h"
#include "server/ExtensionSettings.h"
#include "server/GameArchive.h"
#include "server/GameReferee.h"
#include "server/LiveTable.h"
#include "server/LoginThrottle.h"
#include "server/PlayerIndex.h"
#include "server/ServerCounters.h"
#include "server/Standings.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QObject;

inline constexpr int MAX_CLIENTS = 150;
inline constexpr int HEART_BEAT_TIMER = 260;
inline constexpr int HEART_BEAT_PERIOD_MS = 12000;
inline constexpr int INIT_CHECK_TIMER_BASE = 10; // timer id = 10 + slot index
inline constexpr int INIT_CHECK_DELAY_MS = 5000;
inline constexpr uint16_t MAX_GMR_IDX = 65000;
inline constexpr uint16_t MIN_RATING = 1000;
inline constexpr uint16_t MAX_RATING = 3000;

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
    uint8_t AllowWatchers = 1;
    // The connection dropped (closed, failed, or stopped beating): its game may be held.
    uint8_t Dropped = 0;
    // The game this client watches (0: none), and its recent watch requests.
    uint32_t WatchingId = 0;
    uint8_t WatchRequests = 0;
    int64_t WatchWindowStart = 0;

    std::string_view Name() const { return std::string_view(UserName, strnlen(UserName, 16)); }
};

// A pairing as the loop knows it while the referee follows its game.
struct RefereedPairing {
    std::string names[2];     // the breaker, the offerer
    uint8_t left[2] = {};     // the side has left the pairing
    uint8_t conceded[2] = {}; // the side conceded, or had a claim refused
    int firstToLeave = -1;
    struct Claim {
        bool pending = false;
        char code = 0;
        uint8_t side = 0;
        int slot = 0;
        bool partnerGone = false; // when the claim came
    } claim;

    // What rejoining and watching need: every placement, shot and time-out in relay order
    // (bounded; a longer game can no longer be rejoined or watched), and who played it.
    struct Input {
        char side = '0';
        char letter = 0;
        uint8_t len = 0;
        char payload[MOVE_DATA_SZ] = {};
    };
    std::vector<Input> inputs;
    bool inputsOverflowed = false;
    uint16_t ratings[2] = {};
    int64_t startTime = 0;
    int slot[2] = {-1, -1};
    bool over = false; // a result was recorded, or the game ended for good
    bool resultRecorded = false;
    bool allow[2] = {true, true};
    // Rejoin: the side whose connection dropped (-1 none), the seconds it has left, and the
    // returning player's slot while the referee catches up.
    int held = -1;
    int graceLeft = 0;
    int rejoinSlot = -1;
    std::vector<int> watchers;
    std::vector<int> pendingWatchers;

    // The side leaves the pairing; the first to leave gave an undecided game up.
    void Leave(int side) {
        left[side] = 1;
        if (firstToLeave < 0)
            firstToLeave = side;
    }
};

inline constexpr int EXT_TICK_TIMER = 261;
inline constexpr int EXT_TICK_MS = 1000;
inline constexpr size_t MAX_LOGGED_INPUTS = 4000;
// A watcher's connection may hold this much that it has not taken before he is cut off.
inline constexpr int64_t MAX_WATCHER_BACKLOG = 64 * 1024;

// The window that runs the service: it shows the two logs and owns the timers. The console
// and the headless program both provide one; CServerTimerHost implements the timers.
class CGmsSvrWindow {
public:
    virtual ~CGmsSvrWindow() = default;
    virtual NetLogControl* ErrorLogControl() = 0;
    virtual NetLogControl* CommentaryLogControl() = 0;
    // Starts (or restarts) timer id; it fires every ms until killed.
    virtual void SetSvrTimer(int id, int ms) = 0;
    virtual void KillSvrTimer(int id) = 0;
};

// The rating rule: L the loser's rating, W the winner's; both updated in place.
void ApplyRatingRule(uint16_t& loser, uint16_t& winner);

class CGmsSvr : public NetSocketSink {
public:
    CGmsSvr();
    ~CGmsSvr() override;
    CGmsSvr(const CGmsSvr&) = delete;
    CGmsSvr& operator=(const CGmsSvr&) = delete;

    // Where the service listens and keeps its records; set before StartGmsSvr.
    void SetPort(unsigned short port) { m_Port = port; }
    unsigned short Port() const { return m_Port; }
    void SetDbDir(std::filesystem::path dir) { m_DbDir = std::move(dir); }
    const std::filesystem::path& DbDir() const { return m_DbDir; }
    // Limits on guessing and registration; the clock they are measured by (tests drive it).
    void SetThrottleSettings(const ThrottleSettings& s) { m_Throttle.SetSettings(s); }
    void SetClock(ServerClock clock) { m_Throttle.SetClock(std::move(clock)); }
    const CLoginThrottle& Throttle() const { return m_Throttle; }
    const CPlayerIndex& PlayerIndex() const { return m_Index; }
    // Finished games, kept in DbDir()/"Games" (opened at start); the referee stores them.
    CGameArchive& Archive() { return m_Archive; }
    const CGameArchive& Archive() const { return m_Archive; }
    void SetGamesKept(size_t keep) { m_Archive.SetKeep(keep); }
    void SetExtensionSettings(const ExtensionSettings& s) { m_Ext = s; }
    const ExtensionSettings& Extensions() const { return m_Ext; }
    // Games held for a dropped player, and watchers, as the extensions count them.
    int HeldGames() const;
    int Watchers() const { return m_TotalWatchers; }
    // Every registered player's record in table order, kept up to date as results arrive.
    const CStandings& Standings() const { return m_Standings; }
    ServerCounters& Counters() { return m_Counters; }
    const ServerCounters& Counters() const { return m_Counters; }

    bool StartGmsSvr(CGmsSvrWindow* console, bool initLogs);
    void ShutDownGmsSvr(bool restart);
    bool IsRunning() const { return m_LstngSck.IsOpen(); }
    // The port actually bound (differs from Port() when Port() is 0).
    unsigned short ListeningPort() const { return m_LstngSck.LocalPort(); }

    // Socket events; cookie is the client's record, or none for the listening socket.
    void OnSocketEvent(int sck, int event, int error, void* cookie) override;
    // The same event for a socket known only by its descriptor (searched in the table).
    void OnSocketMessage(int sck, int event, int error) override;
    // Output queued while one batch of socket events is handled goes out in one send per
    // client when the batch ends.
    void OnSocketBatchBegin() override;
    void OnSocketBatchEnd() override;
    void OnTimer(int id);

    bool NewClientAccepted(NetSocket sck, const char* ipAddr);
    bool SendClientInitData(int slot);
    int GetClientElmtSckt(int sck) const;
    void RemoveClient(int slot, bool force);
    void RemoveClient(int sck);
    void RemoveClient(ClientData* pCD) { RemoveClient(SlotOf(pCD), false); }
    void SendToAllClients(char type, int len, const char* payload, const ClientData* excluded,
                          bool skipInGame);
    uint16_t NewGmrIdx();

    // The dispatcher for one packet cut from the slot's stream.
    bool ProcSinglePckt(int slot);

    NetLog& Log() { return m_Log; }
    int TotClients() const { return m_TotClients; }
    // Connections that have identified themselves: the players the lobby lists.
    int IdentifiedClients() const;
    int MaxClients() const { return m_MaxClients; }
    const ClientData& Client(int slot) const { return m_Clients[slot]; }
    // The player of that name (any case) among the identified clients, or null.
    const ClientData* OnlinePlayer(std::string_view name) const;
    // Identified players whose partner link is mutual and whose game has no result yet.
    int PlayersInGames() const;
    // The other player of a game in progress, or null.
    const ClientData* GamePartner(const ClientData* pCD) const;
    // The state of the game pCD plays in, as far as the server follows it.
    LiveTable LiveTableOf(const ClientData* pCD) const;
    uint64_t ClaimsRefused() const { return m_Counters.claimsRefused; }
    const CGameReferee* Referee() const { return m_Referee.get(); }
    // The referee has followed everything handed over, and no claim waits for it.
    bool RefereeIdle() const;
    uint64_t RefereeFaults() const { return m_Counters.refereeFaults; }

private:
    bool OpenListeningSocket();
    void FdAccept();
    ClientData* EventClient(int sck, void* cookie);
    void FdRead(int sck, void* cookie);
    void FdWrite(int sck, void* cookie);
    void FdClose(int sck, void* cookie);
    bool SendTo(ClientData* pCD, char type, int len, const char* payload);
    void FlushPendingOutput();
    bool CloseClientSocket(ClientData* pCD);
    ClientData* FindByGmrIdx(uint16_t idx);
    int SlotOf(const ClientData* pCD) const { return static_cast<int>(pCD - m_Clients.get()); }
    void WritePlayerRecord(const ClientData* pCD);
    GamerId GamerEntry(const ClientData* pCD) const;

    // Identification.
    bool ProcUnidentifiedPckt(ClientData* pCD);
    bool ProcIdentifiedPckt(ClientData* pCD);
    bool ProcAuthentication(const char* p, int len, std::string_view token, uint8_t* flag);
    bool ProcUserName(ClientData* pCD, const char* p, int len);
    bool ProcPassword(ClientData* pCD, const char* p, int len);
    bool ProcRegistration(ClientData* pCD, int len, std::string_view password);
    bool ProcLogIn(ClientData* pCD, int len, std::string_view password);
    bool RefuseLogin(ClientData* pCD, char code, int len);
    void LogPasswordFailure(const ClientData* pCD, int len);
    bool BecomeIdentified(ClientData* pCD);
    bool SendDatabaseToClient(ClientData* pCD);

    // Lobby services.
    bool ProcChatText(ClientData* pCD, const char* p, int len);
    bool ProcChgdInGmeStat(ClientData* pCD, const char* p, int len);
    bool ProcSendOffer(ClientData* pCD, const char* p, int len);
    bool ProcRemoveOffer(ClientData* pCD, char type, const char* p, int len);
    bool ProcGetPlyrInfo(ClientData* pCD, const char* p, int len);

    // Game relay and results.
    bool ProcRelayDTR(ClientData* pCD, char type, const char* p, int len);
    bool InitGame(ClientData* pCD, const char* p, int len);
    bool RelayMsg(ClientData* pCD, char type, const char* p, int len);
    bool EndGameRlyMsg(ClientData* pCD, const char* p, int len);
    void NotifyPartnerOfEnd(ClientData* pCD, char code);
    void ProcGameRst(ClientData* loserLink, ClientData* winner);
    void RecordConnectedLoss(ClientData* loser, ClientData* winner);
    void SendUpdtGmrRslts(const ClientData* pCD);
    // Bookkeeping for the standings and the counters.
    void PublishResult(const ClientData* loser, const ClientData* winner);
    void PublishResult(const PlayerRecord& loser, const ClientData* winner);
    void PublishRegistration(const ClientData* pCD);
    void CountEndOfGame(char code);
    void NoteRelayed() { ++m_RelaysInBatch; }

    // Refereeing.
    void StartReferee();
    void StopReferee();
    void OpenRefereedGame(ClientData* breaker, ClientData* opponent);
    void FollowRelayed(const ClientData* from, char type, const char* p, int len);
    void NoteConcession(const ClientData* pCD);
    void LeavePairing(ClientData* pCD);
    void OnRefereeProgress();
    void ArchiveFinishedGames();
    void StoreFinishedGame(const Replay& game);

    // Protocol extensions: the announcement, rejoin and watching.
    void ProcAnnouncement(ClientData* pCD, const char* p, int len);
    bool ProcExtension(ClientData* pCD, const char* p, int len);
    bool SendExt(ClientData* pCD, const char* payload, int len);
    void LogInput(RefereedPairing& g, const ClientData* from, char type, const char* p, int len);
    void ForwardToWatchers(uint32_t id, RefereedPairing& g, char side, char type, const char* p,
                           int len);
    bool HoldForRejoin(ClientData* pCD, uint32_t id, RefereedPairing& g);
    bool KeepForAbsent(ClientData* pCD, char type, const char* p, int len);
    void FindHeldGame(ClientData* pCD);
    bool Followed(uint32_t id) const;
    bool CaughtUp(uint32_t id);
    void ServeWaiting(uint32_t id, RefereedPairing& g);
    bool SendHistory(ClientData* to, const RefereedPairing& g, char role, uint64_t hash);
    void CompleteRejoin(uint32_t id, RefereedPairing& g, uint64_t hash);
    void TickHeldGames();
    void ReleaseHeld(RefereedPairing& g, std::string outcome);
    bool CloseIfBothLeft(uint32_t id, RefereedPairing& g);
    void EndHold(uint32_t id, RefereedPairing& g);
    void NoteOutcome(const std::string& name, std::string text);
    bool ProcWatch(ClientData* pCD, const char* p, int len);
    bool WatchRequestAllowed(ClientData* pCD);
    void RefuseWatch(ClientData* pCD, std::string_view why);
    void StopWatching(ClientData* pCD, char reason, std::string_view text);
    void EndWatching(RefereedPairing& g, char reason, std::string_view how);
    void SendWatcherCount(const RefereedPairing& g);
    bool WatcherBacklogged(const ClientData* pCD) const;
    void DropClient(int slot);
    bool ProcClaim(ClientData* pCD, char code);
    void TryDecideClaim(uint32_t id, RefereedPairing& g);
    void AcceptClaim(uint32_t id, RefereedPairing& g);
    void TellPartnerGameOver(uint32_t id, const RefereedPairing& g, int side);
    ClientData* OnlinePlayerNamed(std::string_view name);
    void RecordByNames(const std::string& loserName, const std::string& winnerName);

    NetLog m_Log;
    CPlayerIndex m_Index{m_Log};
    CLoginThrottle m_Throttle{m_Log};
    CGameArchive m_Archive{m_Log, {}};
    CStandings m_Standings;
    ServerCounters m_Counters;
    int64_t m_BatchStartUs = 0;
    uint32_t m_RelaysInBatch = 0;
    NetSocket m_LstngSck;
    std::unique_ptr<ClientData[]> m_Clients;
    CGmsSvrWindow* m_pConsole = nullptr;
    int m_TotClients = 0;
    int m_MaxClients = 0;

    uint16_t m_GmrIdxCounter = 0;
    unsigned short m_Port = GS_PORT;
    std::filesystem::path m_DbDir;
    int m_RestartsLeft = 0;
    std::unique_ptr<QObject> m_NotifierParent;
    bool m_InBatch = false;
    std::vector<int> m_PendingFlush; // slots with FlushPending set, in the order queued
    std::unique_ptr<CGameReferee> m_Referee;
    std::unordered_map<uint32_t, RefereedPairing> m_Pairings;
    std::atomic<bool> m_RefereeWakePosted{false};
    ExtensionSettings m_Ext;
    int m_TotalWatchers = 0;
    // What became of the games of players who dropped and did not come back (bounded).
    std::unordered_map<std::string, std::string> m_Outcomes;
};

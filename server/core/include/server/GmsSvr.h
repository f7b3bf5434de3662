// The games server: listening socket, the fixed table of client slots, identification,
// lobby services and the dispatch of game packets to the pairings (Pairings.h), which it hosts.
// One event loop; the referee's simulation runs on a worker thread of the pairings'.
#pragma once

#include "net/Framing.h"
#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "net/Packets.h"
#include "server/ClientData.h"
#include "server/Database.h"
#include "server/ExtensionSettings.h"
#include "server/GameArchive.h"
#include "server/LiveTable.h"
#include "server/LoginThrottle.h"
#include "server/Pairings.h"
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

inline constexpr int EXT_TICK_TIMER = 261;
inline constexpr int EXT_TICK_MS = 1000;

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

class CGmsSvr : public NetSocketSink, private IPairingHost {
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
    int HeldGames() const { return m_Pairings.HeldGames(); }
    int Watchers() const { return m_Pairings.Watchers(); }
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
    LiveTable LiveTableOf(const ClientData* pCD) const {
        return m_Pairings.LiveTableOf(SlotOf(pCD));
    }
    uint64_t ClaimsRefused() const { return m_Counters.claimsRefused; }
    const CGameReferee* Referee() const { return m_Pairings.Referee(); }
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

    // Game relay and results; the games themselves live in m_Pairings.
    bool ProcRelayDTR(ClientData* pCD, char type, const char* p, int len);
    bool InitGame(ClientData* pCD, const char* p, int len);
    bool RelayMsg(ClientData* pCD, char type, const char* p, int len);
    bool EndGameRlyMsg(ClientData* pCD, const char* p, int len);
    bool Proceed(ClientData* pCD, CPairings::Verdict verdict);
    // Bookkeeping for the standings and the counters.
    void PublishRegistration(const ClientData* pCD);
    void NoteRelayed() override { ++m_RelaysInBatch; }

    // A connection whose packet waits for the referee: it stalls, and goes on from there.
    bool ProcessReceived(int slot);
    void OnRefereeProgress();

    // Protocol extensions: the announcement, rejoin and watching.
    void ProcAnnouncement(ClientData* pCD, const char* p, int len);
    bool ProcExtension(ClientData* pCD, const char* p, int len);
    bool ProcWatch(ClientData* pCD, const char* p, int len);
    bool WatchRequestAllowed(ClientData* pCD);
    void DropClient(int slot);

    // What the pairings need of the server.
    ClientData& Slot(int slot) override { return m_Clients[slot]; }
    const ClientData& Slot(int slot) const override { return m_Clients[slot]; }
    bool SendTo(int slot, char type, int len, const char* payload) override;
    bool SendExt(int slot, const char* payload, int len) override;
    bool Backlogged(int slot, int more) const override;
    int OnlineSlot(std::string_view name) const override;
    void RecordResult(const std::string& loser, const std::string& winner) override;
    void AnnounceInGame(int slot) override;
    void Resume(int slot) override;
    void StoreFinishedGame(const Replay& game) override;
    void EnterVerb() override { ++m_VerbDepth; }
    void LeaveVerb() override;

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
    ExtensionSettings m_Ext;
    // Declared before the pairings, whose referee's worker may post a wake until it is joined.
    std::atomic<bool> m_RefereeWakePosted{false};
    CPairings m_Pairings{*this, m_Log, m_Counters, m_Ext};
    // Removals that a failed send asked for inside a pairing's verb, done once it returns.
    int m_VerbDepth = 0;
    std::vector<int> m_DeferredRemovals;
};

// Every online game the server pairs, from the offer's acceptance to the last player's leaving:
// who plays, whose turn it is, what may be relayed, the claims, the rejoin hold and the
// watchers. The referee follows each game as its inputs arrive; a packet that needs the table
// where it stands waits for it (its connection stalls), so the relay always knows the turn.
#pragma once

#include "server/ClientData.h"
#include "server/ExtensionSettings.h"
#include "server/GameReferee.h"
#include "server/LiveTable.h"

#include "net/NetLog.h"
#include "server/ServerCounters.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr size_t MAX_LOGGED_INPUTS = 4000;
// A watcher's connection may hold this much that it has not taken before he is cut off.
inline constexpr int64_t MAX_WATCHER_BACKLOG = 64 * 1024;

// A relayed placement ("d"), shot ("c") or time-out ("e"), well formed, as the referee follows
// it.
quellin::TableInput TableInputOf(int side, char type, const char* p, int len);

// What the pairings need of the server that holds the connections.
class IPairingHost {
public:
    virtual ~IPairingHost() = default;
    virtual ClientData& Slot(int slot) = 0;
    virtual const ClientData& Slot(int slot) const = 0;
    // Queues a packet for the slot. A failure removes the client, but only once the pairings'
    // current verb has returned, so that no pairing is freed under its own feet.
    virtual bool SendTo(int slot, char type, int len, const char* payload) = 0;
    // An extension packet; never sent to a client that did not announce the extensions.
    virtual bool SendExt(int slot, const char* payload, int len) = 0;
    // Bytes queued for the slot that its peer has not yet taken, and the most it may hold.
    virtual bool Backlogged(int slot, int more) const = 0;
    // The identified player of exactly that name, or -1.
    virtual int OnlineSlot(std::string_view name) const = 0;
    // The one path of a result: ratings, won and lost, records, standings, counters, and the
    // "V" broadcast.
    virtual void RecordResult(const std::string& loser, const std::string& winner) = 0;
    // Everyone hears that the slot's player is in a game again.
    virtual void AnnounceInGame(int slot) = 0;
    // The slot's waiting packets can be handled now.
    virtual void Resume(int slot) = 0;
    virtual void StoreFinishedGame(const Replay& game) = 0;
    // A packet went to a partner: the relay's latency counts it.
    virtual void NoteRelayed() = 0;
    virtual void EnterVerb() = 0;
    virtual void LeaveVerb() = 0;
};

enum class PairingStage : uint8_t { Waiting, Playing, Held, Over };

// One online game.
struct CPairing {
    struct Input {
        char side = '0';
        char letter = 0;
        uint8_t len = 0;
        char payload[10] = {};
    };

    uint32_t id = 0;
    PairingStage stage = PairingStage::Waiting;
    std::string names[2];   // the breaker (who accepted the offer), the offerer
    int slot[2] = {-1, -1}; // -1 once the side has left, or while it is held
    uint16_t ratings[2] = {};
    int64_t startTime = 0;
    bool left[2] = {};     // the side has left the pairing
    bool conceded[2] = {}; // the side conceded, had a claim refused or broke the protocol
    int firstToLeave = -1;
    bool refused = false; // the offerer refused the game ("j")
    bool closed = false;  // both left: the referee ends it, and nothing waits for its table
    bool resultRecorded = false;
    bool allow[2] = {true, true};
    // Rejoin: the side whose connection dropped (-1 none), each side's grace left in seconds,
    // and the returning player's slot while the referee catches up.
    int held = -1;
    int graceLeft[2] = {};
    int rejoinSlot = -1;
    std::vector<int> watchers;
    std::vector<int> pendingWatchers;
    // Every placement, shot and time-out in relay order, for those who were not there.
    std::vector<Input> inputs;
    bool inputsOverflowed = false;
    uint32_t sent = 0; // inputs handed to the referee
    // Slots whose next packet waits for the referee, in the order they stalled.
    std::vector<int> stalled;

    bool Closed() const { return left[0] && left[1]; }
    void Leave(int side) {
        left[side] = true;
        slot[side] = -1;
        if (firstToLeave < 0)
            firstToLeave = side;
    }
};

class CPairings {
public:
    // What became of a packet of the game range.
    enum class Verdict : uint8_t {
        Done,  // handled
        Fault, // no conforming client sends it now: the sender is removed
        Wait,  // it needs the table where it stands: the connection stalls until then
    };

    CPairings(IPairingHost& host, NetLog& log, ServerCounters& counters,
              const ExtensionSettings& settings);
    ~CPairings();
    CPairings(const CPairings&) = delete;
    CPairings& operator=(const CPairings&) = delete;

    // The referee's worker runs from Start to Stop; wake is called from it after each change.
    void Start(std::function<void()> wake);
    void Stop();

    // --- Verbs ---
    // An accepted offer pairs the two; the breaker is the player who accepted.
    void Open(int breakerSlot, int offererSlot);
    // Every letter of the game range but "h" and "f".
    Verdict Relay(int slot, char type, const char* p, int len);
    // "f": 1 and 2 claim the win, 3 concedes.
    Verdict Claim(int slot, char code);
    // The player leaves his pairing: back in the lobby, or gone (ClientData::Dropped says
    // whether his connection dropped, which may hold the game for him).
    void Leave(int slot);
    // Once a second: the rejoin countdowns.
    void Tick();
    // A client that announced rejoining: his held game, if any, and what became of the last.
    void Announced(int slot);
    std::string TakeOutcome(std::string_view name);
    bool Watch(int slot, int targetSlot);
    void StopWatching(int slot, char reason, std::string_view text);
    void AllowWatchers(int slot, bool allow);
    // The referee made progress: waiting packets, rejoins and watchers are served.
    void OnProgress();

    // --- Questions ---
    LiveTable LiveTableOf(int slot) const;
    int HeldGames() const;
    int Watchers() const { return m_TotalWatchers; }
    // Nothing waits for the referee, and no connection stalls.
    bool Idle() const;
    const CGameReferee* Referee() const { return m_Referee.get(); }

private:
    class VerbScope;

    CPairing* Find(uint32_t id);
    CPairing* PairingOf(int slot);
    bool CaughtUp(const CPairing& g, RefereeStatus* status = nullptr) const;
    void Wait(CPairing& g, int slot);
    void CheckInvariants(const CPairing& g) const;

    // The relay.
    Verdict Gate(CPairing& g, int side, char type, const char* p, int len);
    Verdict Fault(CPairing& g, int side, char type, const char* why);
    enum class Passed : uint8_t { Relayed, Answered, Failed };
    Passed PassOn(int slot, char type, const char* p, int len);
    void Follow(CPairing& g, int side, char type, const char* p, int len);
    void LogInput(CPairing& g, int side, char type, const char* p, int len);
    void ForwardToWatchers(CPairing& g, int side, char type, const char* p, int len);

    // Claims and results.
    void Decide(CPairing& g, int side, char code);
    void Concede(CPairing& g, int side);
    void Accept(CPairing& g, int side, char code);
    void Refuse(CPairing& g, int side, char code, const char* why);
    void TableDecides(CPairing& g, const RefereeStatus& table);
    void TellGameOver(CPairing& g, int side);
    void NotifyPartnerOfEnd(int slot, char code);

    // Leaving, holding and rejoining.
    bool Hold(CPairing& g, int side);
    void ReleaseHeld(CPairing& g, std::string outcome);
    void EndHold(CPairing& g);
    void CompleteRejoin(CPairing& g, uint64_t hash);
    void CloseIfBothLeft(CPairing& g);
    void NoteOutcome(const std::string& name, std::string text);

    // Watching.
    void ServeWaiting(CPairing& g, const RefereeStatus& table);
    bool SendHistory(int slot, const CPairing& g, char role, uint64_t hash);
    void EndWatching(CPairing& g, char reason, std::string_view how);
    void SendWatcherCount(const CPairing& g);
    void Urge(CPairing& g);

    void ArchiveFinishedGames();
    void EraseClosed();

    IPairingHost& m_Host;
    NetLog& m_Log;
    ServerCounters& m_Counters;
    const ExtensionSettings& m_Ext;
    std::unique_ptr<CGameReferee> m_Referee;
    std::unordered_map<uint32_t, CPairing> m_Pairings;
    int m_TotalWatchers = 0;
    int m_VerbDepth = 0;
    // What became of the games of players who dropped and did not come back (bounded).
    std::unordered_map<std::string, std::string> m_Outcomes;
};

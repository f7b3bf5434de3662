#pragma once
// The server's referee. It follows every paired game through the game core, from the
// breaker's side, with the placements, shots and time-outs in the order the relay passed them
// on, each applied as the receiving client applies it. So it knows who has won, and keeps the
// game's recording for the archive.
//
// The simulation runs on one worker thread, so that a shot never holds up the relay. The loop
// hands inputs over and reads each game's status; the worker calls `wake` (from its thread)
// after each change, which must only post a call to the loop.

#include "game/GameCore.h"
#include "replay/ReplayFormat.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

using quellin::Replay;
using quellin::ReplayEnd;

// The game as far as the worker has followed it.
struct RefereeStatus {
    uint32_t applied = 0;    // inputs followed so far
    bool decided = false;    // the black decided the game
    bool breakerWon = false; // valid when decided
    bool faulted = false;    // the server could not follow the game
    int shots = 0;
    uint64_t hash = 0; // HashBalls of the table after the last input
    bool breakerToPlay = true;
    // Per side (0 the breaker): the group code, and the balls of that group on the table.
    int group[2] = {-1, -1};
    int ballsLeft[2] = {7, 7};
};

class CGameReferee {
public:
    // Inputs that may wait to be followed, per game; a peer that sends more is not a client.
    static constexpr uint32_t kMaxWaitingInputs = 1024;
    // The worker's niceness, above the loop's.
    static constexpr int kWorkerNice = 19;

    explicit CGameReferee(std::function<void()> wake);
    ~CGameReferee();
    CGameReferee(const CGameReferee&) = delete;
    CGameReferee& operator=(const CGameReferee&) = delete;

    // A new pairing; the breaker is the player who accepted the offer. Never returns 0.
    uint32_t Open(std::string_view breaker, std::string_view opponent);
    // The offerer accepted: the game begins, started at this time.
    void Begin(uint32_t id, int64_t startTime);
    // A relayed game packet ('c', 'd' or 'e'; others are ignored), from one side. It waits
    // until the game's state is needed: simulating a game nobody asks about would only take
    // processor time from the relay.
    void Input(uint32_t id, bool fromBreaker, char type, const char* payload, int len);
    // Someone needs the game's state (a claim, a rejoin, a watcher, the live page): the worker
    // follows every input that waits, and Status shows it once Sent inputs are applied.
    void CatchUp(uint32_t id);
    // Both players have left the pairing; the undecided game ends as `end` (from the breaker's
    // side), once every input is followed. Its recording then waits in Finished.
    void Close(uint32_t id, ReplayEnd end);

    // Inputs handed over for a game (0 for an unknown game).
    uint32_t Sent(uint32_t id) const;
    // False for an unknown game.
    bool Status(uint32_t id, RefereeStatus& out) const;
    // Recordings of closed games with at least one shot, oldest first.
    std::vector<Replay> TakeFinished();
    // Nothing handed over is still waiting for the worker.
    bool Idle() const;
    // Stops the worker after the inputs handed over so far (the destructor does it too).
    void Stop();

private:
    struct Job {
        enum class Kind : uint8_t { Open, Begin, Input, Close } kind = Kind::Input;
        uint32_t id = 0;
        bool fromBreaker = false;
        char type = 0;
        int32_t args[5] = {};
        std::string breaker, opponent;
        int64_t time = 0;
        ReplayEnd end = ReplayEnd::Concession;
    };
    struct Game;

    void Push(Job job);
    void Run();
    void Apply(const Job& job);
    void ApplyInput(Game& game, const Job& job);
    void Publish(uint32_t id, const Game& game);

    std::function<void()> m_Wake;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Ready;
    std::condition_variable m_Started; // the worker runs (m_Running, guarded by m_Mutex)
    bool m_Running = false;
    std::deque<Job> m_Jobs;
    std::unordered_map<uint32_t, RefereeStatus> m_Status;     // guarded by m_Mutex
    std::unordered_map<uint32_t, uint32_t> m_Sent;            // loop thread only
    std::unordered_map<uint32_t, std::vector<Job>> m_Waiting; // loop thread only
    std::vector<Replay> m_Finished;                           // guarded by m_Mutex
    bool m_Stopping = false;
    bool m_Busy = false; // guarded by m_Mutex: the worker is applying a job
    uint32_t m_NextId = 0;
    // Worker thread only.
    std::unordered_map<uint32_t, std::unique_ptr<Game>> m_Games;
    std::unordered_map<uint32_t, std::pair<std::string, std::string>> m_Names;
    std::thread m_Worker;
};

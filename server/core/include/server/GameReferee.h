#pragma once
// The server's referee. It follows every paired game through the game core, from the
// breaker's side, with the placements, shots and time-outs in the order the relay passed them
// on, each applied as the receiving client applies it. So it knows whose turn it is, who has
// won, and keeps the game's recording for the archive.
//
// The simulation runs on one worker thread, so that a shot never holds up the relay. Inputs go
// to the worker as they arrive. The worker serves the games in order of urgency (a claim, then
// a rejoin, then a watcher, then the rest), each game's inputs in their order, and calls
// `wake` (from its thread) after each change, which must only post a call to the loop.

#include "game/GameCore.h"
#include "game/TableInput.h"
#include "replay/ReplayFormat.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

using quellin::Replay;
using quellin::ReplayEnd;

// The game as far as the worker has followed it.
struct RefereeStatus {
    uint32_t applied = 0;    // inputs followed so far
    bool decided = false;    // the black decided the game
    bool breakerWon = false; // valid when decided
    int shots = 0;
    uint64_t hash = 0; // HashBalls of the table after the last input
    bool breakerToPlay = true;
    // Per side (0 the breaker): the group code, and the balls of that group on the table.
    int group[2] = {-1, -1};
    int ballsLeft[2] = {7, 7};
};

// Who waits for a game's table, most urgent first.
enum class RefereeUrgency : uint8_t { Claim, Rejoin, Watcher, Play };

class CGameReferee {
public:
    // The worker's niceness: the loop's own, since packets that need the table wait for it.
    static constexpr int kWorkerNice = 0;

    explicit CGameReferee(std::function<void()> wake);
    ~CGameReferee();
    CGameReferee(const CGameReferee&) = delete;
    CGameReferee& operator=(const CGameReferee&) = delete;

    // A new pairing; the breaker is the player who accepted the offer. Never returns 0.
    uint32_t Open(std::string_view breaker, std::string_view opponent);
    // The offerer accepted: the game begins, started at this time.
    void Begin(uint32_t id, int64_t startTime);
    // An input the relay passed on, followed at once.
    void Input(uint32_t id, const quellin::TableInput& input);
    // How urgently someone waits for the game's table.
    void SetUrgency(uint32_t id, RefereeUrgency urgency);
    // Both players have left the pairing; the undecided game ends as `end` (from the breaker's
    // side), after every input handed over. Its recording then waits in Finished.
    void Close(uint32_t id, ReplayEnd end);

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
        quellin::TableInput input;
        std::string breaker, opponent;
        int64_t time = 0;
        ReplayEnd end = ReplayEnd::Concession;
    };
    // A game's jobs in their order, and how urgently they are wanted.
    struct Queue {
        std::deque<Job> jobs;
        RefereeUrgency urgency = RefereeUrgency::Play;
        uint64_t since = 0; // when its first waiting job came, for fairness among equals
    };
    struct Game;

    void Push(Job job);
    bool TakeNext(Job& job); // m_Mutex held
    void Run();
    void Apply(const Job& job);
    void Publish(uint32_t id, const Game& game);

    std::function<void()> m_Wake;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Ready;
    std::condition_variable m_Started; // the worker runs (m_Running, guarded by m_Mutex)
    bool m_Running = false;
    std::map<uint32_t, Queue> m_Queues;                   // guarded by m_Mutex
    uint64_t m_Arrivals = 0;                              // guarded by m_Mutex
    std::unordered_map<uint32_t, RefereeStatus> m_Status; // guarded by m_Mutex
    std::vector<Replay> m_Finished;                       // guarded by m_Mutex
    bool m_Stopping = false;
    bool m_Busy = false; // guarded by m_Mutex: the worker is applying a job
    uint32_t m_NextId = 0;
    // Worker thread only.
    std::unordered_map<uint32_t, std::unique_ptr<Game>> m_Games;
    std::thread m_Worker;
};

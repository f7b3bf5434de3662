// The server's referee: one worker thread follows every paired game through the game core.
#include "server/GameReferee.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Per game: the core that replays it, names[0] the breaker and names[1] the opponent, and applied,
// the number of inputs followed so far.
struct CGameReferee::Game {
    quellin::CGameCore core{quellin::GameMode::Online};
    std::string names[2];
    uint32_t applied = 0;
};

CGameReferee::CGameReferee(std::function<void()> wake) : m_Wake(std::move(wake)) {
    m_Worker = std::thread([this] { Run(); });
    // The worker is running before the referee is used: its start never lands later, in
    // whatever state the process is in by then.
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Blocks until Run has set m_Running.
    m_Started.wait(lock, [this] { return m_Running; });
}

CGameReferee::~CGameReferee() {
    Stop();
}

// The worker leaves only once every queue is empty, so the jobs already handed over are followed
// before join returns. A second call finds the thread no longer joinable.
void CGameReferee::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Ready.notify_one();
    if (m_Worker.joinable())
        m_Worker.join();
}

uint32_t CGameReferee::Open(std::string_view breaker, std::string_view opponent) {
    // Skips 0 when the counter wraps around, so 0 is never a game id.
    if (++m_NextId == 0)
        ++m_NextId;
    const uint32_t id = m_NextId;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Status exists from the moment the id is handed out, before the worker has even opened
        // the game.
        m_Status[id] = RefereeStatus{};
    }
    Job job;
    job.kind = Job::Kind::Open;
    job.id = id;
    job.breaker = breaker;
    job.opponent = opponent;
    Push(std::move(job));
    return id;
}

void CGameReferee::Begin(uint32_t id, int64_t startTime) {
    Job job;
    job.kind = Job::Kind::Begin;
    job.id = id;
    job.time = startTime;
    Push(std::move(job));
}

void CGameReferee::Input(uint32_t id, const quellin::TableInput& input) {
    Job job;
    job.kind = Job::Kind::Input;
    job.id = id;
    job.input = input;
    Push(std::move(job));
}

// Applies only while the game has queued jobs: an emptied queue is erased, and a new one starts
// with the default urgency.
void CGameReferee::SetUrgency(uint32_t id, RefereeUrgency urgency) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Queues.find(id);
    if (found != m_Queues.end())
        found->second.urgency = urgency;
}

void CGameReferee::Close(uint32_t id, ReplayEnd end) {
    Job job;
    job.kind = Job::Kind::Close;
    job.id = id;
    job.end = end;
    Push(std::move(job));
}

// False for an unknown id, and for one whose Close the worker has already handled.
bool CGameReferee::Status(uint32_t id, RefereeStatus& out) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Status.find(id);
    if (found == m_Status.end())
        return false;
    out = found->second;
    return true;
}

bool CGameReferee::Idle() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // m_Busy covers a job that has been taken off its queue but not yet applied.
    return m_Queues.empty() && !m_Busy;
}

std::vector<Replay> CGameReferee::TakeFinished() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<Replay> out;
    out.swap(m_Finished);
    return out;
}

void CGameReferee::Push(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Queue& queue = m_Queues[job.id];
        // since is set when a queue goes from empty to non-empty, and ranks it among games of
        // equal urgency.
        if (queue.jobs.empty())
            queue.since = ++m_Arrivals;
        queue.jobs.push_back(std::move(job));
    }
    m_Ready.notify_one();
}

// The most urgent game's next job; among games equally urgent, the one waiting longest.
bool CGameReferee::TakeNext(Job& job) {
    auto best = m_Queues.end();
    for (auto it = m_Queues.begin(); it != m_Queues.end(); ++it) {
        if (best == m_Queues.end() || it->second.urgency < best->second.urgency ||
            (it->second.urgency == best->second.urgency && it->second.since < best->second.since))
            best = it;
    }
    if (best == m_Queues.end())
        return false;
    job = std::move(best->second.jobs.front());
    best->second.jobs.pop_front();
    if (best->second.jobs.empty())
        m_Queues.erase(best);
    else
        best->second.since = ++m_Arrivals;
    return true;
}

// --- The worker ---------------------------------------------------------------------------

void CGameReferee::Run() {
    // Packets that need the table wait for the worker, so it runs at the loop's priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWorkerNice);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Running = true;
    }
    m_Started.notify_one();
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            // After this wait, TakeNext fails only when the queues are empty, and that happens
            // only while stopping.
            m_Ready.wait(lock, [this] { return m_Stopping || !m_Queues.empty(); });
            if (!TakeNext(job))
                return; // stopping, and everything handed over has been followed
            // Set under the same lock as the job's removal, so Idle never sees an empty queue and
            // an idle worker while a job is still in hand.
            m_Busy = true;
        }
        // Applied without the lock, so the loop can keep queuing jobs meanwhile.
        Apply(job);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Busy = false;
        }
        // Called after every job, so the owner can pick up new status or finished games.
        if (m_Wake)
            m_Wake();
    }
}

void CGameReferee::Apply(const Job& job) {
    if (job.kind == Job::Kind::Open) {
        auto game = std::make_unique<Game>();
        game->core.SetUpTable(quellin::kReplayTableWidth, quellin::kReplayTableHeight);
        game->core.AwaitPartner();
        game->names[0] = job.breaker;
        game->names[1] = job.opponent;
        m_Games[job.id] = std::move(game);
        return;
    }
    const auto found = m_Games.find(job.id);
    // Jobs for a game that is not open, such as one already closed, are dropped.
    if (found == m_Games.end())
        return;
    Game& game = *found->second;
    switch (job.kind) {
    case Job::Kind::Begin:
        game.core.Begin(true, {game.names[0], game.names[1], 0, job.time});
        break;
    case Job::Kind::Input:
        ++game.applied;
        quellin::ApplyTableInput(game.core, job.input);
        break;
    case Job::Kind::Close: {
        // A game that is not over is ended first, so that the recorder holds a finished game.
        if (!game.core.Referee().GameOver()) {
            if (job.end == ReplayEnd::OpponentLeft)
                game.core.OpponentGone();
            else
                game.core.Concede();
        }
        const Replay& replay = game.core.Recorder().Game();
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Only a recorded game with at least one shot is kept for the archive.
            if (game.core.Recorder().HasGame() && replay.ShotCount() > 0)
                m_Finished.push_back(replay);
            m_Status.erase(job.id);
        }
        m_Games.erase(found);
        return;
    }
    case Job::Kind::Open:
        break;
    }
    Publish(job.id, game);
}

namespace {

// Balls of a group on the table; undecided, the larger colour; on the black, the black.
int BallsLeft(const quellin::TableEngine& e, int32_t group) {
    int reds = 0, yellows = 0;
    for (int i = 2; i < quellin::kBallCount; ++i) {
        if (e.balls[i].OffTable())
            continue;
        if (quellin::GroupOfSlot(i) == quellin::kGroupReds)
            ++reds;
        else
            ++yellows;
    }
    if (group == quellin::kGroupReds)
        return reds;
    if (group == quellin::kGroupYellows)
        return yellows;
    if (group == quellin::kGroupBlack)
        return e.balls[1].OffTable() ? 0 : 1;
    return reds > yellows ? reds : yellows;
}

} // namespace

void CGameReferee::Publish(uint32_t id, const Game& game) {
    const quellin::CReferee& r = game.core.Referee();
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Status.find(id);
    // Nothing is published for a game whose status has already been erased.
    if (found == m_Status.end())
        return;
    RefereeStatus& s = found->second;
    s.applied = game.applied;
    s.decided = r.GameOver();
    // Set only once the game is decided.
    s.breakerWon = r.GameOver() && r.IWin();
    s.shots = static_cast<int>(game.core.Recorder().Game().ShotCount());
    s.hash = quellin::HashBalls(game.core.Engine());
    s.breakerToPlay = r.MyTurn();
    // Index 0 holds the referee's own side (My*) and index 1 the other side.
    s.group[0] = r.MyGroup();
    s.group[1] = r.OppGroup();
    s.ballsLeft[0] = BallsLeft(game.core.Engine(), r.MyGroup());
    s.ballsLeft[1] = BallsLeft(game.core.Engine(), r.OppGroup());
}

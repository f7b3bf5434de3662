// The server's referee: one worker thread follows every paired game through the game core.
#include "server/GameReferee.h"

#include "net/Packets.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

struct CGameReferee::Game {
    quellin::CGameCore core{quellin::GameMode::Online};
    uint32_t applied = 0;
};

CGameReferee::CGameReferee(std::function<void()> wake) : m_Wake(std::move(wake)) {
    m_Worker = std::thread([this] { Run(); });
    // The worker is running before the referee is used: its start never lands later, in
    // whatever state the process is in by then.
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Started.wait(lock, [this] { return m_Running; });
}

CGameReferee::~CGameReferee() {
    Stop();
}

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
    if (++m_NextId == 0)
        ++m_NextId;
    const uint32_t id = m_NextId;
    m_Sent[id] = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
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
    if (m_Sent.find(id) == m_Sent.end())
        return;
    Job job;
    job.kind = Job::Kind::Begin;
    job.id = id;
    job.time = startTime;
    Push(std::move(job));
}

// Parsed here as the receiving client parses it; a packet that client would refuse (it then
// drops its connection) changes no table.
void CGameReferee::Input(uint32_t id, bool fromBreaker, char type, const char* payload, int len) {
    const auto sent = m_Sent.find(id);
    if (sent == m_Sent.end())
        return;
    Job job;
    job.kind = Job::Kind::Input;
    job.id = id;
    job.fromBreaker = fromBreaker;
    job.type = type;
    if (type == Pckt::MoveData) {
        MoveDataMsg m{};
        if (!ParseMoveData(payload, len, &m))
            return;
        job.args[0] = m.AimX;
        job.args[1] = m.AimY;
        job.args[2] = m.Power;
        job.args[3] = m.SideSpin;
        job.args[4] = m.TopSpin;
    } else if (type == Pckt::CueBallPos) {
        PixelPoint at{};
        if (!ParsePixelPoint(payload, len, &at))
            return;
        job.args[0] = at.X;
        job.args[1] = at.Y;
    } else if (type != Pckt::PlyrTimeOut) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        RefereeStatus& status = m_Status[id];
        if (status.faulted)
            return;
        // A flood the worker cannot keep up with: this game is no longer followed.
        if (sent->second - status.applied >= kMaxWaitingInputs) {
            status.faulted = true;
            return;
        }
    }
    ++sent->second;
    m_Waiting[id].push_back(std::move(job));
}

void CGameReferee::CatchUp(uint32_t id) {
    const auto waiting = m_Waiting.find(id);
    if (waiting == m_Waiting.end())
        return;
    std::vector<Job> jobs = std::move(waiting->second);
    m_Waiting.erase(waiting);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (Job& job : jobs)
            m_Jobs.push_back(std::move(job));
    }
    m_Ready.notify_one();
}

void CGameReferee::Close(uint32_t id, ReplayEnd end) {
    CatchUp(id);
    if (m_Sent.erase(id) == 0)
        return;
    Job job;
    job.kind = Job::Kind::Close;
    job.id = id;
    job.end = end;
    Push(std::move(job));
}

uint32_t CGameReferee::Sent(uint32_t id) const {
    const auto sent = m_Sent.find(id);
    return sent == m_Sent.end() ? 0 : sent->second;
}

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
    return m_Jobs.empty() && !m_Busy;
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
        m_Jobs.push_back(std::move(job));
    }
    m_Ready.notify_one();
}

// --- The worker ---------------------------------------------------------------------------

void CGameReferee::Run() {
    // The relay comes first: on a busy machine the loop thread wins the processor over the
    // simulation, which only delays verdicts that nobody is waiting for yet.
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
            m_Ready.wait(lock, [this] { return m_Stopping || !m_Jobs.empty(); });
            if (m_Jobs.empty())
                return; // stopping, and everything handed over has been followed
            job = std::move(m_Jobs.front());
            m_Jobs.pop_front();
            m_Busy = true;
        }
        Apply(job);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Busy = false;
        }
        if (m_Wake)
            m_Wake();
    }
}

void CGameReferee::Apply(const Job& job) {
    if (job.kind == Job::Kind::Open) {
        auto game = std::make_unique<Game>();
        game->core.SetUpTable(quellin::kReplayTableWidth, quellin::kReplayTableHeight);
        game->core.AwaitPartner();
        m_Games[job.id] = std::move(game);
        // The names travel to Begin through the recording's start.
        m_Names[job.id] = {job.breaker, job.opponent};
        return;
    }
    const auto found = m_Games.find(job.id);
    if (found == m_Games.end())
        return;
    Game& game = *found->second;
    switch (job.kind) {
    case Job::Kind::Begin: {
        const auto& names = m_Names[job.id];
        game.core.Begin(true, {names.first, names.second, 0, job.time});
        break;
    }
    case Job::Kind::Input:
        ApplyInput(game, job);
        break;
    case Job::Kind::Close: {
        if (!game.core.Referee().GameOver()) {
            if (job.end == ReplayEnd::OpponentLeft)
                game.core.OpponentGone();
            else
                game.core.Concede();
        }
        const Replay& replay = game.core.Recorder().Game();
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (game.core.Recorder().HasGame() && replay.ShotCount() > 0)
                m_Finished.push_back(replay);
            m_Status.erase(job.id);
        }
        m_Games.erase(found);
        m_Names.erase(job.id);
        return;
    }
    case Job::Kind::Open:
        break;
    }
    Publish(job.id, game);
}

// As the receiving client applies each packet: a shot is struck wherever it was aimed and runs
// to rest, a placement while the cue ball is not in hand is ignored, a time-out always counts.
void CGameReferee::ApplyInput(Game& game, const Job& job) {
    ++game.applied;
    quellin::CGameCore& core = game.core;
    const int32_t* a = job.args;
    if (job.type == Pckt::MoveData) {
        core.StrikeAt(a[0], a[1], a[2], a[3], a[4]);
        core.StartShot();
        core.FinishShot();
    } else if (job.type == Pckt::CueBallPos) {
        quellin::TurnAnnouncement ignored;
        core.PlaceOpponentCueBall(a[0], a[1], ignored);
    } else {
        core.TimeOut();
    }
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
    if (found == m_Status.end())
        return;
    RefereeStatus& s = found->second;
    s.applied = game.applied;
    s.decided = r.GameOver();
    s.breakerWon = r.GameOver() && r.IWin();
    s.shots = static_cast<int>(game.core.Recorder().Game().ShotCount());
    s.hash = quellin::HashBalls(game.core.Engine());
    s.breakerToPlay = r.MyTurn();
    s.group[0] = r.MyGroup();
    s.group[1] = r.OppGroup();
    s.ballsLeft[0] = BallsLeft(game.core.Engine(), r.MyGroup());
    s.ballsLeft[1] = BallsLeft(game.core.Engine(), r.OppGroup());
}

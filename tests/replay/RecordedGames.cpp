#include "RecordedGames.h"

namespace quellin::testing {

namespace {

constexpr int64_t kUnitsPerPixel = 100000;
constexpr int64_t kStartTime = 1797450000; // 2026-12-16

} // namespace

RecordedGame RecordCpuGame(const CpuGameSetup& setup) {
    FixedClock clock;
    clock.milliseconds = setup.milliseconds;
    clock.calendarSeconds = setup.seconds;
    ScopedClock pinned(clock);
    static TableEngine engine{}; // large record: keep it off the stack
    engine = TableEngine{};
    engine.Setup(kReplayTableWidth, kReplayTableHeight);
    CReferee referee(false);
    CMatchRunner runner(engine, referee, {setup.localLevel, {}}, {setup.opponentLevel, {}});
    RecordedGame game;
    CReplayRecorder rec;
    rec.Begin(ReplayMode::Cpu, setup.opponentLevel, "Tester", "", setup.localBreaks, kStartTime);
    MatchObserver observer;
    observer.placed = [&rec](const TableEngine& e) { rec.Place(e.balls[0].x, e.balls[0].y); };
    observer.computerShot = [&rec](const TableEngine& e, int64_t power) {
        rec.StrikeComputer(e, static_cast<int32_t>(power));
    };
    observer.atRest = [&rec, &game](const TableEngine& e) {
        game.restHashes.push_back(HashBalls(e));
        rec.AtRest(game.restHashes.back());
    };
    runner.SetObserver(observer);
    int played = 0;
    bool breaks = setup.localBreaks;
    runner.StartGame(breaks);
    runner.PlayBreak();
    for (;;) {
        while (!runner.Over() &&
               (setup.concedeAfter == 0 || played + runner.Shots() < setup.concedeAfter))
            runner.PlayVisit();
        if (!referee.m_GameOver || played + runner.Shots() >= setup.minShots)
            break;
        // A finished game short of the wanted length: the next one on a new rack.
        played += runner.Shots();
        breaks = !breaks;
        rec.ReRack(breaks);
        runner.StartGame(breaks);
        runner.PlayBreak();
    }
    game.finished = referee.m_GameOver;
    game.localWon = referee.m_GameOver && referee.m_IWin;
    rec.End(!game.finished ? ReplayEnd::Concession
                           : (game.localWon ? ReplayEnd::Win : ReplayEnd::Loss));
    game.finalHash = HashBalls(engine);
    game.replay = rec.Game();
    return game;
}

LiveGame::LiveGame(ReplayMode m, bool localBreaks) : mode(m) {
    engine.Setup(kReplayTableWidth, kReplayTableHeight);
    referee.m_Online = mode == ReplayMode::Online;
    referee.m_GameActive = true;
    if (mode == ReplayMode::Practice) {
        referee.m_MyTurn = true;
        referee.m_BallInHand = true;
    } else {
        referee.BeginGame(localBreaks);
    }
    recorder.Begin(mode, 0, "Tester", mode == ReplayMode::Online ? "Rival" : "", localBreaks,
                   kStartTime);
}

bool LiveGame::Place(int32_t xPx, int32_t yPx) {
    if (!referee.m_BallInHand || referee.m_GameOver)
        return false;
    if (!engine.TryPlaceCueBall(1, 0, xPx, yPx))
        return false;
    recorder.Place(engine.balls[0].x, engine.balls[0].y);
    referee.m_BallInHand = false;
    if (mode != ReplayMode::Practice)
        referee.AnnounceTurn(engine, false);
    engine.errorCode = 0;
    return true;
}

bool LiveGame::PlaceWhereItLies() {
    return Place(static_cast<int32_t>(engine.balls[0].x / kUnitsPerPixel),
                 static_cast<int32_t>(engine.balls[0].y / kUnitsPerPixel));
}

void LiveGame::ShootAtFirstLegalBall(int32_t power, int32_t side, int32_t top) {
    const int32_t group = referee.ShooterGroup();
    for (int i = 1; i < kBallCount; ++i) {
        const int32_t g = GroupOfSlot(i);
        const bool legal = group == kGroupUndecided ? g != kGroupBlack : g == group;
        if (engine.balls[i].OffTable() || !legal)
            continue;
        ShootAt(static_cast<int32_t>(engine.balls[i].x / kUnitsPerPixel),
                static_cast<int32_t>(engine.balls[i].y / kUnitsPerPixel), power, side, top);
        return;
    }
    ShootAt(0, 0, power, side, top);
}

void LiveGame::ShootAt(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top) {
    if (mode == ReplayMode::Practice)
        history.Push(engine, referee);
    engine.ShootAt(power, side, top, aimX, aimY);
    recorder.StrikeAt(aimX, aimY, power, side, top);
    referee.m_FirstContact = kGroupUndecided;
    engine.anyMoving = 1;
    while (engine.anyMoving) {
        engine.Step();
        if (engine.ballContact)
            referee.RecordContact(engine.contactGroupA, engine.contactGroupB);
        if (engine.errorCode != 0) {
            engine.errorCode = 0;
            engine.anyMoving = 0;
        }
    }
    restHashes.push_back(HashBalls(engine));
    recorder.AtRest(restHashes.back());
    if (mode == ReplayMode::Practice) {
        referee.CheckCueBallInHand(engine);
    } else {
        referee.JudgeShot(engine);
        referee.AnnounceTurn(engine, true);
    }
    engine.errorCode = 0;
}

bool LiveGame::Undo() {
    if (!history.Pop(engine, referee))
        return false;
    restHashes.pop_back();
    return recorder.UndoShot();
}

void LiveGame::ReRack() {
    engine.Rack();
    engine.ResetShotState();
    referee.m_BallInHand = true;
    history.Clear();
    recorder.ReRack(true);
}

void LiveGame::TimeOut() {
    referee.ApplyTimeOutFoul(engine);
    engine.errorCode = 0;
    recorder.TimeOut();
}

} // namespace quellin::testing

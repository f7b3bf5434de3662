/*
 * Records whole games for the replay tests. RecordCpuGame runs the headless match runner for both
 * sides with the clock fixed to the setup's values. It joins racks into one replay, with a ReRack
 * event between them, until enough shots are played, then gathers each shot's rest hash. LiveGame
 * wraps a CGameCore and keeps references to the core's engine and referee. It turns table-pixel
 * placements and aims into core calls and keeps restHashes at one entry per shot that still
 * stands.
 */
#include "RecordedGames.h"

namespace quellin::testing {

namespace {

// A fixed start time keeps the header of every recorded game the same from run to run.
constexpr int64_t kStartTime = 1797450000; // 2026-12-16

} // namespace

// The runner records each game; a game decided short of the wanted length is followed by a
// new rack in the same file, as a long session against the computer would be.
RecordedGame RecordCpuGame(const CpuGameSetup& setup) {
    // The fixed clock takes both of its values from the setup, so two runs with the same setup
    // play the same game.
    FixedClock clock;
    clock.milliseconds = setup.milliseconds;
    clock.calendarSeconds = setup.seconds;
    ScopedClock pinned(clock);
    const GameStart who{"Tester", "", setup.opponentLevel, kStartTime};
    CMatchRunner runner({setup.localLevel, {}}, {setup.opponentLevel, {}}, who);
    RecordedGame game;
    bool breaks = setup.localBreaks;
    for (int played = 0;;) {
        runner.StartGame(breaks);
        runner.PlayBreak();
        // concedeAfter counts shots over all racks together. With concedeAfter 7 and nothing
        // played yet, the visits stop once the runner has 7 shots.
        while (!runner.Over() &&
               (setup.concedeAfter == 0 || played + runner.Shots() < setup.concedeAfter))
            runner.PlayVisit();
        // A game cut short is conceded, so that every recording has an end.
        if (!runner.Referee().GameOver())
            runner.Core().Concede();
        const Replay& one = runner.Core().Recorder().Game();
        // The first rack is taken whole, header included. Each later rack adds a ReRack event
        // saying who breaks, then its own events, and its end replaces the earlier one.
        if (game.replay.events.empty()) {
            game.replay = one;
        } else {
            ReplayEvent rerack;
            rerack.kind = ReplayEventKind::ReRack;
            rerack.localBreaks = breaks;
            game.replay.events.push_back(rerack);
            game.replay.events.insert(game.replay.events.end(), one.events.begin(),
                                      one.events.end());
            game.replay.end = one.end;
        }
        played += runner.Shots();
        // Recording stops after a concession, or once minShots is reached. For example, with
        // minShots 25, racks of 18 and 12 shots give 30 and stop there. Otherwise the break passes
        // to the other side.
        if (!runner.Referee().GameOver() || played >= setup.minShots)
            break;
        breaks = !breaks;
    }
    // Rest hashes come from the Shot events of every rack, in the order they were played.
    for (const ReplayEvent& e : game.replay.events) {
        if (e.kind == ReplayEventKind::Shot)
            game.restHashes.push_back(e.shot.hash);
    }
    game.finished = runner.Referee().GameOver();
    game.localWon = game.finished && runner.Referee().IWin();
    game.finalHash = HashBalls(runner.Engine());
    return game;
}

// Members are built in declaration order, so core exists before engine and referee bind to it.
// mode is set before the body reads it.
LiveGame::LiveGame(GameMode m, bool localBreaks)
    : core(m), engine(core.MutableEngine()), referee(core.Referee()), mode(m) {
    core.SetUpTable(kReplayTableWidth, kReplayTableHeight);
    // Only an online game names an opponent. Practice ignores localBreaks.
    const GameStart who{"Tester", mode == GameMode::Online ? "Rival" : "", 0, kStartTime};
    if (mode == GameMode::Practice)
        core.BeginPractice(who);
    else
        core.Begin(localBreaks, who);
}

bool LiveGame::Place(int32_t xPx, int32_t yPx) {
    // A placement is refused when the cue ball is not in hand, or once the game is over.
    if (!referee.BallInHand() || referee.GameOver())
        return false;
    if (!core.TryMoveCueBall(xPx, yPx))
        return false;
    // The cue ball is confirmed only after the core accepts the spot.
    core.ConfirmPlacement();
    return true;
}

bool LiveGame::PlaceWhereItLies() {
    // Engine units are converted to pixels by integer division, so the position is truncated to
    // the pixel it lies in.
    return Place(static_cast<int32_t>(engine.balls[0].x / kUnitsPerPixel),
                 static_cast<int32_t>(engine.balls[0].y / kUnitsPerPixel));
}

void LiveGame::ShootAtFirstLegalBall(int32_t power, int32_t side, int32_t top) {
    // Slot 0 is the cue ball, so the search starts at slot 1.
    const int32_t group = referee.ShooterGroup();
    for (int i = 1; i < kBallCount; ++i) {
        const int32_t g = GroupOfSlot(i);
        // While the group is undecided, any ball except the black may be hit. After that, only
        // balls of the shooter's group may be.
        const bool legal = group == kGroupUndecided ? g != kGroupBlack : g == group;
        if (engine.balls[i].OffTable() || !legal)
            continue;
        ShootAt(static_cast<int32_t>(engine.balls[i].x / kUnitsPerPixel),
                static_cast<int32_t>(engine.balls[i].y / kUnitsPerPixel), power, side, top);
        return;
    }
    // When no ball qualifies, the shot is aimed at pixel 0,0.
    ShootAt(0, 0, power, side, top);
}

void LiveGame::ShootAt(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top) {
    core.StrikeAt(aimX, aimY, power, side, top);
    core.StartShot();
    // Each shot adds its rest hash, keeping restHashes in step with the shots played.
    restHashes.push_back(core.FinishShot().hash);
}

bool LiveGame::Undo() {
    // A hash is popped only when the core actually undid a shot, so the list stays aligned with
    // the shots that stand.
    if (!core.UndoShot())
        return false;
    restHashes.pop_back();
    return true;
}

void LiveGame::ReRack() {
    core.ReRack();
}

void LiveGame::TimeOut() {
    core.TimeOut();
}

// A game the black decided has ended its recording already; otherwise the recording player
// leaves, or (online) the opponent does.
void LiveGame::End(ReplayEnd end) {
    // Win and Loss fall through both branches and call nothing.
    if (end == ReplayEnd::OpponentLeft)
        core.OpponentGone();
    else if (end == ReplayEnd::Concession || end == ReplayEnd::Left)
        core.Concede();
}

} // namespace quellin::testing

/*
 * Plays a headless game between two sides through a CGameCore and reports how it ended. StartGame
 * re-racks and resets the counters, and PlayBreak strikes and runs the break. Each PlayVisit lets
 * the side whose turn the referee reports strike, either by its script or by the computer at its
 * level. RunShot steps the core until the balls stop, and PlayGame chains these calls and fills a
 * MatchResult.
 */
#include "game/MatchRunner.h"

#include <utility>

namespace quellin {

CMatchRunner::CMatchRunner(MatchSide local, MatchSide opponent, const GameStart& who)
    : m_Local(std::move(local)), m_Opponent(std::move(opponent)), m_Who(who) {
    m_Core.SetUpTable(kReplayTableWidth, kReplayTableHeight);
}

void CMatchRunner::StartGame(bool localBreaks) {
    m_Core.ReRack();
    m_Core.Begin(localBreaks, m_Who);
    m_Shots = 0;
    m_EngineError = 0;
}

const MatchSide& CMatchRunner::SideToShoot() const {
    return Referee().MyTurn() ? m_Local : m_Opponent;
}

// An engine error stops the shot where it stands; it is still judged as it stands.
void CMatchRunner::RunShot() {
    ++m_Shots;
    m_Core.StartShot();
    // Only the first nonzero engine error of the game is kept; later codes are ignored, and
    // stepping goes on until a step reports no motion.
    for (;;) {
        const StepReport step = m_Core.Step();
        if (step.engineError != 0 && m_EngineError == 0)
            m_EngineError = step.engineError;
        if (!step.moving)
            break;
    }
    m_Core.FinishShot();
}

void CMatchRunner::PlayBreak() {
    m_Core.StrikeBreak();
    RunShot();
}

void CMatchRunner::StrikeFor(const MatchSide& side) {
    if (side.script) {
        const ShotInput s = side.script(Engine(), Referee());
        m_Core.StrikeAngle(s.angle, s.angle, static_cast<int32_t>(s.power),
                           static_cast<int32_t>(s.side), static_cast<int32_t>(s.vertical));
        return;
    }
    // The computer plays whatever it set up, even its fallback.
    m_Core.StrikeComputer(Referee().ShooterGroup(), side.level);
}

void CMatchRunner::PlayVisit() {
    if (Over())
        return;
    // Only the local side confirms a ball-in-hand placement before striking.
    if (Referee().MyTurn() && Referee().BallInHand())
        m_Core.ConfirmPlacement();
    StrikeFor(SideToShoot());
    RunShot();
}

MatchResult CMatchRunner::PlayGame(bool localBreaks, int maxShots) {
    StartGame(localBreaks);
    PlayBreak();
    // maxShots counts the break too, because RunShot raises m_Shots; with 1, no visit is played.
    while (!Over() && m_Shots < maxShots)
        PlayVisit();
    MatchResult result;
    result.finished = Referee().GameOver();
    result.localWon = Referee().GameOver() && Referee().IWin();
    result.shots = m_Shots;
    result.engineError = m_EngineError;
    result.finalHash = HashBalls(Engine());
    return result;
}

} // namespace quellin

/*
 * Plays one game between a local and an opponent side on a shared engine and referee. StartGame
 * resets both, PlayBreak plays the break, and PlayVisit repeats until the referee ends the game or
 * the shot limit is hit. Each shot is struck by the side's script or by the CPU, stepped until the
 * balls rest, then judged and announced by the referee.
 */
#include "rules/MatchRunner.h"

#include <utility>

namespace quellin {

CMatchRunner::CMatchRunner(TableEngine& engine, CReferee& referee, MatchSide local,
                           MatchSide opponent)
    : m_Engine(engine), m_Referee(referee), m_Local(std::move(local)),
      m_Opponent(std::move(opponent)) {}

void CMatchRunner::StartGame(bool localBreaks) {
    m_Engine.Rack();
    m_Engine.ResetShotState();
    m_Referee.m_GameActive = true;
    m_Referee.m_ForcePlacement = false;
    m_Referee.BeginGame(localBreaks);
    m_Shots = 0;
}

const MatchSide& CMatchRunner::SideToShoot() const {
    return m_Referee.m_MyTurn ? m_Local : m_Opponent;
}

bool CMatchRunner::RunShot() {
    ++m_Shots;
    m_Referee.m_FirstContact = kGroupUndecided;
    // Set so the loop runs at least one Step; after that the engine's own anyMoving ends the loop.
    m_Engine.anyMoving = 1;
    while (m_Engine.anyMoving) {
        m_Engine.Step();
        if (m_Engine.ballContact)
            m_Referee.RecordContact(m_Engine.contactGroupA, m_Engine.contactGroupB);
        // An engine error stops the shot at once; observers still hear that it rested, and the
        // caller gets false.
        if (m_Engine.errorCode != 0) {
            Rested();
            return false;
        }
    }
    Rested();
    return true;
}

TurnAnnouncement CMatchRunner::FinishShot() {
    m_Referee.JudgeShot(m_Engine);
    return m_Referee.AnnounceTurn(m_Engine, true);
}

void CMatchRunner::Rested() {
    if (m_Observer.atRest)
        m_Observer.atRest(m_Engine);
}

void CMatchRunner::PlayBreak() {
    m_Engine.BreakShot();
    if (m_Observer.computerShot)
        m_Observer.computerShot(m_Engine, 100);
    // RunShot's result is not checked here; an engine error stays in errorCode, which PlayGame
    // reports.
    RunShot();
    FinishShot();
}

void CMatchRunner::StrikeFor(const MatchSide& side, int32_t group) {
    // A scripted side shoots with its own input; otherwise the CPU picks a shot for the given
    // group at the side's level.
    if (side.script) {
        const ShotInput s = side.script(m_Engine, m_Referee);
        m_Engine.Shoot(s.angle, s.power, s.side, s.vertical);
        if (m_Observer.scriptShot)
            m_Observer.scriptShot(m_Engine, s);
        return;
    }
    CpuShot chosen;
    m_Cpu.ChooseShot(m_Engine, group, side.level, &chosen);
    if (m_Observer.computerShot)
        m_Observer.computerShot(m_Engine, chosen.power);
}

void CMatchRunner::PlayVisit() {
    if (Over())
        return;
    if (m_Referee.m_MyTurn && m_Referee.m_BallInHand) {
        // The local side takes the cue ball where the automatic re-spot left it.
        m_Referee.m_BallInHand = false;
        if (m_Observer.placed)
            m_Observer.placed(m_Engine);
        m_Referee.AnnounceTurn(m_Engine, false);
    }
    // The shooter's group, which stays undecided while the table is open.
    const int32_t group = m_Referee.m_MyTurn ? m_Referee.m_MyGroup : m_Referee.m_OppGroup;
    StrikeFor(SideToShoot(), group);
    RunShot();
    FinishShot();
}

MatchResult CMatchRunner::PlayGame(bool localBreaks, int maxShots) {
    StartGame(localBreaks);
    PlayBreak();
    // The break is counted as a shot, so maxShots includes it: with a maxShots of 1, only the
    // break is played.
    while (!Over() && m_Shots < maxShots)
        PlayVisit();
    MatchResult result;
    result.finished = m_Referee.m_GameOver;
    result.localWon = m_Referee.m_GameOver && m_Referee.m_IWin;
    result.shots = m_Shots;
    result.engineError = m_Engine.errorCode;
    result.finalHash = HashBalls(m_Engine);
    return result;
}

} // namespace quellin

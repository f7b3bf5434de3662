/*
 * Keeps the rules state of one rack and judges each shot from the engine's tally. Contacts are
 * recorded during the shot. JudgeShot then assigns colours on an open table, decides whether the
 * shot was a foul, applies the outcome and moves players with cleared groups onto the black.
 * AnnounceTurn reports the result and the next turn, re-spotting the cue ball when needed.
 */
#include "rules/Referee.h"

namespace quellin {

namespace {

bool CueBallOffTable(const TableEngine& engine) {
    return engine.balls[0].x == kOffTable;
}

} // namespace

CReferee::CReferee(bool online) {
    m_S.online = online;
}

void CReferee::StartNewRack(bool localBreaks) {
    m_S.gameActive = true;
    m_S.forcePlacement = false;
    BeginGame(localBreaks);
}

void CReferee::BeginGame(bool localBreaks) {
    m_S.myTurn = localBreaks;
    m_S.myGroup = kGroupUndecided;
    m_S.oppGroup = kGroupUndecided;
    m_S.ballInHand = true; // the breaker places the cue ball in the D
    m_S.gameOver = false;
    m_S.freeBall = false;
    m_S.twoVisits = false;
    m_S.noInHandCheck = false;
    m_S.potted.fill(0);
}

void CReferee::RecordContact(std::int32_t groupA, std::int32_t groupB) {
    // Only the first ball the cue ball touches counts; later contacts are ignored until the runner
    // resets firstContact.
    if (m_S.firstContact != kGroupUndecided)
        return;
    // The non-cue side of the pair is kept: a contact reported as cue and yellows records yellows.
    m_S.firstContact = groupA == kGroupCue ? groupB : groupA;
}

bool CReferee::JudgeShot(TableEngine& engine) {
    if (!m_S.gameActive)
        return false;
    return JudgeShot(engine.TallyShot(m_S.potted.data()));
}

bool CReferee::JudgeShot(const ShotTally& tally) {
    if (!m_S.gameActive)
        return false;
    // Read before AssignOpenTableGroup, so the shot that first assigns colours is judged as an
    // open-table shot, without the group checks.
    const bool groupsAssigned = m_S.myGroup != kGroupUndecided;
    AssignOpenTableGroup(tally);
    const bool foul = IsFoul(tally, groupsAssigned, ShooterGroup());
    if (foul)
        ApplyFoul(tally);
    else
        ApplyLegalShot(tally);
    PromoteToBlack(tally);
    return foul;
}

// On the open table a shot that pots only one colour, without the cue ball or the black,
// gives the shooter that colour, even if the shot is a foul for another reason.
void CReferee::AssignOpenTableGroup(const ShotTally& tally) {
    if (m_S.myGroup != kGroupUndecided || tally.cuePotted || tally.blackPotted)
        return;
    std::int32_t code = kGroupUndecided;
    if (tally.potted10 > 0 && tally.potted20 == 0)
        code = kGroupReds;
    else if (tally.potted10 == 0 && tally.potted20 > 0)
        code = kGroupYellows;
    if (code == kGroupUndecided)
        return;
    const std::int32_t other = code == kGroupReds ? kGroupYellows : kGroupReds;
    m_S.myGroup = m_S.myTurn ? code : other;
    m_S.oppGroup = m_S.myTurn ? other : code;
}

bool CReferee::IsFoul(const ShotTally& tally, bool groupsAssigned,
                      std::int32_t shooterGroup) const {
    const bool onBlack = shooterGroup == kGroupBlack;
    if (tally.blackPotted && !onBlack)
        return true;
    if (tally.cuePotted || m_S.firstContact == kGroupUndecided)
        return true;
    if (m_S.firstContact == kGroupBlack && !onBlack)
        return true;
    // An open table or a free ball waives the group checks, leaving only the black, cue and
    // no-contact rules above.
    if (!groupsAssigned || m_S.freeBall)
        return false;
    // With groups set, the first contact must be the shooter's group and any potted colour must
    // match it; a player on the black therefore fouls by potting either colour.
    return m_S.firstContact != shooterGroup || (tally.potted10 > 0 && shooterGroup != kGroupReds) ||
           (tally.potted20 > 0 && shooterGroup != kGroupYellows);
}

void CReferee::ApplyFoul(const ShotTally& tally) {
    if (tally.blackPotted) {
        m_S.iWin = !m_S.myTurn;
        m_S.gameOver = true;
        return;
    }
    // Between two players on the black a foul only hands over the table.
    if (!(m_S.myGroup == kGroupBlack && m_S.oppGroup == kGroupBlack)) {
        m_S.freeBall = true;
        m_S.twoVisits = true;
    }
    m_S.myTurn = !m_S.myTurn;
}

void CReferee::ApplyLegalShot(const ShotTally& tally) {
    m_S.freeBall = false;
    const bool pottedColour = tally.potted10 > 0 || tally.potted20 > 0;
    if (tally.blackPotted) {
        m_S.iWin = m_S.myTurn;
        m_S.gameOver = true;
        return;
    }
    if (pottedColour)
        return; // the shooter plays on; a pending second visit stays
    // A miss passes the table unless a second visit is owed: after a foul, the first miss keeps
    // the turn and clears twoVisits, and the next miss hands the table over.
    if (!m_S.twoVisits)
        m_S.myTurn = !m_S.myTurn;
    m_S.twoVisits = false;
}

// A player whose colour is cleared plays at the black from then on, whoever cleared it.
void CReferee::PromoteToBlack(const ShotTally& tally) {
    // Runs after fouls as well, so a colour cleared by a fouling shot still moves its owner onto
    // the black.
    if (tally.onTable10 == 0) {
        if (m_S.myGroup == kGroupReds)
            m_S.myGroup = kGroupBlack;
        if (m_S.oppGroup == kGroupReds)
            m_S.oppGroup = kGroupBlack;
    }
    if (tally.onTable20 == 0) {
        if (m_S.myGroup == kGroupYellows)
            m_S.myGroup = kGroupBlack;
        if (m_S.oppGroup == kGroupYellows)
            m_S.oppGroup = kGroupBlack;
    }
}

bool CReferee::CheckCueBallInHand(TableEngine& engine) {
    // Ball in hand applies when the cue ball is off the table or placement was forced; the engine
    // then re-spots the cue ball and the force is used up.
    m_S.ballInHand = CueBallOffTable(engine) || m_S.forcePlacement;
    if (!m_S.ballInHand)
        return false;
    engine.PlaceCueBallAuto();
    m_S.forcePlacement = false;
    return true;
}

TurnAnnouncement CReferee::AnnounceTurn(TableEngine& engine, bool newVisit) {
    TurnAnnouncement out;
    if (!m_S.gameActive)
        return out;
    out.announced = true;
    out.newVisit = newVisit;
    if (m_S.gameOver) {
        out.gameEnded = true;
        m_S.myTurn = false;
        out.commentary = m_S.iWin ? "Game Over - You Win!" : "Game Over - Opponent Wins";
        return out;
    }
    if (!m_S.noInHandCheck)
        out.cueBallRespotted = CheckCueBallInHand(engine);
    if (m_S.myTurn) {
        out.enableCueControls = true;
    } else if (!m_S.online && m_S.ballInHand) {
        // The CPU never places the cue ball by hand: it plays from the re-spotted position.
        m_S.ballInHand = false;
        // Cleared before TurnText runs, so the commentary does not ask the CPU side to position
        // the cue ball.
        out.placementCleared = true;
    }
    out.commentary = TurnText();
    out.activateWindow = m_S.myTurn && !m_S.online;
    out.startCpuTurn = !m_S.online && !m_S.myTurn;
    return out;
}

std::string CReferee::TurnText() const {
    // Ball in hand outranks the visit notes: freeBall with myTurn and no ball in hand gives "Foul:
    // Your Turn (1 of 2) - Free Ball".
    std::string text = m_S.freeBall ? "Foul: " : "";
    text += m_S.myTurn ? "Your Turn" : "Opponent's Turn";
    if (m_S.ballInHand)
        text += " - Position cue ball";
    else if (m_S.freeBall)
        text += " (1 of 2) - Free Ball";
    else if (m_S.twoVisits)
        text += " (1 of 2)";
    return text;
}

TurnAnnouncement CReferee::ApplyTimeOutFoul(TableEngine& engine) {
    m_S.myTurn = !m_S.myTurn;
    m_S.freeBall = true;
    m_S.twoVisits = true; // also when both players are on the black
    // Set only around this AnnounceTurn, so the cue ball is not checked or re-spotted for the
    // time-out, then cleared for later turns.
    m_S.noInHandCheck = true;
    TurnAnnouncement out = AnnounceTurn(engine, true);
    m_S.noInHandCheck = false;
    return out;
}

} // namespace quellin

#include "rules/Referee.h"

namespace quellin {

namespace {

bool CueBallOffTable(const TableEngine& engine) {
    return engine.balls[0].x == kOffTable;
}

} // namespace

CReferee::CReferee(bool online) : m_Online(online) {}

void CReferee::BeginGame(bool localBreaks) {
    m_MyTurn = localBreaks;
    m_MyGroup = kGroupUndecided;
    m_OppGroup = kGroupUndecided;
    m_BallInHand = true; // the breaker places the cue ball in the D
    m_GameOver = false;
    m_FreeBall = false;
    m_TwoVisits = false;
    m_NoInHandCheck = false;
    m_Potted.fill(0);
}

void CReferee::RecordContact(std::int32_t groupA, std::int32_t groupB) {
    if (m_FirstContact != kGroupUndecided)
        return;
    m_FirstContact = groupA == kGroupCue ? groupB : groupA;
}

bool CReferee::JudgeShot(TableEngine& engine) {
    if (!m_GameActive)
        return false;
    return JudgeShot(engine.TallyShot(m_Potted.data()));
}

bool CReferee::JudgeShot(const ShotTally& tally) {
    if (!m_GameActive)
        return false;
    const bool groupsAssigned = m_MyGroup != kGroupUndecided;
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
    if (m_MyGroup != kGroupUndecided || tally.cuePotted || tally.blackPotted)
        return;
    std::int32_t code = kGroupUndecided;
    if (tally.potted10 > 0 && tally.potted20 == 0)
        code = kGroupReds;
    else if (tally.potted10 == 0 && tally.potted20 > 0)
        code = kGroupYellows;
    if (code == kGroupUndecided)
        return;
    const std::int32_t other = code == kGroupReds ? kGroupYellows : kGroupReds;
    m_MyGroup = m_MyTurn ? code : other;
    m_OppGroup = m_MyTurn ? other : code;
}

bool CReferee::IsFoul(const ShotTally& tally, bool groupsAssigned,
                      std::int32_t shooterGroup) const {
    const bool onBlack = shooterGroup == kGroupBlack;
    if (tally.blackPotted && !onBlack)
        return true;
    if (tally.cuePotted || m_FirstContact == kGroupUndecided)
        return true;
    if (m_FirstContact == kGroupBlack && !onBlack)
        return true;
    if (!groupsAssigned || m_FreeBall)
        return false;
    return m_FirstContact != shooterGroup || (tally.potted10 > 0 && shooterGroup != kGroupReds) ||
           (tally.potted20 > 0 && shooterGroup != kGroupYellows);
}

void CReferee::ApplyFoul(const ShotTally& tally) {
    if (tally.blackPotted) {
        m_IWin = !m_MyTurn;
        m_GameOver = true;
        return;
    }
    // Between two players on the black a foul only hands over the table.
    if (!(m_MyGroup == kGroupBlack && m_OppGroup == kGroupBlack)) {
        m_FreeBall = true;
        m_TwoVisits = true;
    }
    m_MyTurn = !m_MyTurn;
}

void CReferee::ApplyLegalShot(const ShotTally& tally) {
    m_FreeBall = false;
    const bool pottedColour = tally.potted10 > 0 || tally.potted20 > 0;
    if (tally.blackPotted) {
        m_IWin = m_MyTurn;
        m_GameOver = true;
        return;
    }
    if (pottedColour)
        return; // the shooter plays on; a pending second visit stays
    if (!m_TwoVisits)
        m_MyTurn = !m_MyTurn;
    m_TwoVisits = false;
}

// A player whose colour is cleared plays at the black from then on, whoever cleared it.
void CReferee::PromoteToBlack(const ShotTally& tally) {
    if (tally.onTable10 == 0) {
        if (m_MyGroup == kGroupReds)
            m_MyGroup = kGroupBlack;
        if (m_OppGroup == kGroupReds)
            m_OppGroup = kGroupBlack;
    }
    if (tally.onTable20 == 0) {
        if (m_MyGroup == kGroupYellows)
            m_MyGroup = kGroupBlack;
        if (m_OppGroup == kGroupYellows)
            m_OppGroup = kGroupBlack;
    }
}

bool CReferee::CheckCueBallInHand(TableEngine& engine) {
    m_BallInHand = CueBallOffTable(engine) || m_ForcePlacement;
    if (!m_BallInHand)
        return false;
    engine.PlaceCueBallAuto();
    m_ForcePlacement = false;
    return true;
}

TurnAnnouncement CReferee::AnnounceTurn(TableEngine& engine, bool newVisit) {
    TurnAnnouncement out;
    if (!m_GameActive)
        return out;
    out.announced = true;
    out.newVisit = newVisit;
    if (m_GameOver) {
        out.gameEnded = true;
        m_MyTurn = false;
        out.commentary = m_IWin ? "Game Over - You Win!" : "Game Over - Opponent Wins";
        return out;
    }
    if (!m_NoInHandCheck)
        out.cueBallRespotted = CheckCueBallInHand(engine);
    if (m_MyTurn) {
        out.enableCueControls = true;
    } else if (!m_Online && m_BallInHand) {
        // The CPU never places the cue ball by hand: it plays from the re-spotted position.
        m_BallInHand = false;
        out.placementCleared = true;
    }
    out.commentary = TurnText();
    out.activateWindow = m_MyTurn && !m_Online;
    out.startCpuTurn = !m_Online && !m_MyTurn;
    return out;
}

std::string CReferee::TurnText() const {
    std::string text = m_FreeBall ? "Foul: " : "";
    text += m_MyTurn ? "Your Turn" : "Opponent's Turn";
    if (m_BallInHand)
        text += " - Position cue ball";
    else if (m_FreeBall)
        text += " (1 of 2) - Free Ball";
    else if (m_TwoVisits)
        text += " (1 of 2)";
    return text;
}

TurnAnnouncement CReferee::ApplyTimeOutFoul(TableEngine& engine) {
    m_MyTurn = !m_MyTurn;
    m_FreeBall = true;
    m_TwoVisits = true; // also when both players are on the black
    m_NoInHandCheck = true;
    TurnAnnouncement out = AnnounceTurn(engine, true);
    m_NoInHandCheck = false;
    return out;
}

} // namespace quellin

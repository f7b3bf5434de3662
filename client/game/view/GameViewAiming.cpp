// Aiming, cue-ball placement and shooting with the mouse, and the computer's visits.

#include "CGameView.h"

#include "CStaticCueSpin.h"
#include "CStaticPwrBar.h"

#include <algorithm>

namespace quellin {

void CGameView::OnLButtonDown(QPoint p) {
    if (m_Visit == VisitState::Aiming || m_Visit == VisitState::AimSet) {
        // Start aiming. While the button is held Qt keeps sending the moves here (implicit
        // grab), so the drag is followed even beyond the table.
        m_Visit = VisitState::Aiming;
        m_AimHeld = true;
        m_AimPoint = p;
        DrawAimFrame(p - m_TableOrigin, true);
        return;
    }
    if (m_Visit != VisitState::Placing || !m_CueBallValid)
        return;
    const TurnAnnouncement announcement = m_Core.ConfirmPlacement();
    m_CueBallValid = false;
    ApplyAnnouncement(announcement);
    if (IsOnline()) {
        const BallState& cue = Engine().balls[0];
        m_Frame->SendCueBallPos(static_cast<int32_t>(cue.x / kUnitsPerPixel),
                                static_cast<int32_t>(cue.y / kUnitsPerPixel));
    }
}

void CGameView::OnMouseMove(QPoint p) {
    const QPoint t = p - m_TableOrigin;
    if (m_Visit == VisitState::Aiming) {
        if (m_AimHeld) {
            m_AimPoint = t;
            DrawAimFrame(t, true);
        }
        return;
    }
    if (m_Visit != VisitState::Placing)
        return;
    m_CueBallValid = false;
    if (m_Core.TryMoveCueBall(t.x(), t.y())) {
        DrawPlainFrame();
        m_CueBallValid = true;
    }
}

void CGameView::OnLButtonUp(QPoint p) {
    if (m_Visit != VisitState::Aiming || !m_AimHeld)
        return;
    m_Visit = VisitState::AimSet;
    m_AimHeld = false;
    m_AimPoint = p;
    const QPoint t = p - m_TableOrigin;
    DrawAimFrame(t, true);
    if (IsOnline())
        m_Frame->SendArrowPosition(t.x(), t.y());
}

void CGameView::OnRButtonUp(QPoint) {
    if (m_Visit != VisitState::AimSet)
        return;
    EnableCueControls(false);
    m_AimPoint -= m_TableOrigin;
    const int32_t power = m_PwrBar->m_Power;
    const int32_t side = m_CueSpin->m_SpinSide;
    const int32_t top = m_CueSpin->m_SpinTop;
    m_Core.StrikeAt(m_AimPoint.x(), m_AimPoint.y(), power, side, top);
    m_Visit = VisitState::Aiming;
    DrawPlainFrame();
    if (!IsPractice())
        StopShotClock();
    if (IsOnline())
        m_Frame->SendMoveData(m_AimPoint.x(), m_AimPoint.y(), power, side, top);
    PlayShot();
}

// The chooser's level is 2 - skill: 0 High, 1 Medium, 2 Low. A skill outside 0..2 plays at
// Low, as its label says.
int CGameView::CpuLevel() const {
    const int32_t skill = m_Frame->SkillPref();
    return skill == 2 ? 0 : skill == 1 ? 1 : 2;
}

// The CPU's visit runs in stages from its timer: a short pause, then the choice with the
// aim and the power shown, then after kCpuAimShowMs the shot. A re-rack or the form's end
// meanwhile cancels it.
bool CGameView::PlayCpuTurn(bool breakShot) {
    if (m_Closing || IsShotRunning() || IsCpuVisitPending())
        return false;
    StopShotClock();
    return m_CpuVisit.Start(breakShot, m_GameSerial);
}

void CGameView::CancelCpuVisit() {
    m_CpuVisit.Cancel();
}

// The computer's choice set up in the core; the arrow points along the chosen direction,
// towards a point far beyond the table, and the power bar shows how hard it will hit.
bool CGameView::ChooseCpuShot(bool breakShot) {
    int32_t power = 100;
    if (breakShot) {
        m_Core.StrikeBreak();
    } else {
        CpuShot shot;
        if (!m_Core.StrikeComputer(Referee().OppGroup(), CpuLevel(), &shot))
            return false;
        power = static_cast<int32_t>(std::clamp<int64_t>(shot.power, 1, 100));
    }
    int64_t x = 0;
    int64_t y = 0;
    const TableEngine& engine = m_Core.Engine();
    engine.trig.PolarToXY(engine.balls[0].dir, 50000, x, y);
    DrawAimFrame(QPoint(static_cast<int>(x), static_cast<int>(y)), false);
    ShowShotValues(power, 0, 0);
    return true;
}

} // namespace quellin

// Aiming, cue-ball placement and shooting with the mouse, and the computer's visits.

#include "CGameView.h"

#include "CStaticCueSpin.h"
#include "CStaticPwrBar.h"
#include "cpu/CpuPlayer.h"

#include <QThread>

namespace quellin {

namespace {

// Engine units per table pixel.
constexpr int64_t kUnitsPerPixel = 100000;

} // namespace

void CGameView::OnLButtonDown(QPoint p) {
    if (!m_Referee.m_MyTurn || m_ShotRunning)
        return;
    if (!m_Referee.m_BallInHand) {
        // Start aiming. While the button is held Qt keeps sending the moves here (implicit
        // grab), so the drag is followed even beyond the table.
        m_AimSet = false;
        m_AimHeld = true;
        m_AimPoint = p;
        DrawAimFrame(p - m_TableOrigin, true);
        return;
    }
    if (!m_CueBallValid)
        return;
    m_Referee.m_BallInHand = false;
    m_CueBallValid = false;
    if (!m_Practice)
        AnnounceTurn(false);
    if (m_Online) {
        const BallState& cue = m_Engine.balls[0];
        m_Frame->SendCueBallPos(static_cast<int32_t>(cue.x / kUnitsPerPixel),
                                static_cast<int32_t>(cue.y / kUnitsPerPixel));
    }
}

void CGameView::OnMouseMove(QPoint p) {
    if (!m_Referee.m_MyTurn)
        return;
    const QPoint t = p - m_TableOrigin;
    if (!m_Referee.m_BallInHand) {
        if (m_AimHeld) {
            m_AimPoint = t;
            DrawAimFrame(t, true);
        }
        return;
    }
    m_CueBallValid = false;
    if (m_Engine.TryPlaceCueBall(1, 0, t.x(), t.y())) {
        DrawPlainFrame();
        m_CueBallValid = true;
    }
}

void CGameView::OnLButtonUp(QPoint p) {
    if (!m_Referee.m_MyTurn || m_ShotRunning || !m_AimHeld)
        return;
    m_AimSet = true;
    m_AimHeld = false;
    m_AimPoint = p;
    const QPoint t = p - m_TableOrigin;
    DrawAimFrame(t, true);
    if (m_Online)
        m_Frame->SendArrowPosition(t.x(), t.y());
}

void CGameView::OnRButtonUp(QPoint) {
    if (!m_Referee.m_MyTurn || m_ShotRunning || !m_AimSet)
        return;
    EnableCueControls(false);
    m_AimPoint -= m_TableOrigin;
    const int32_t power = m_PwrBar->m_Power;
    const int32_t side = m_CueSpin->m_SpinSide;
    const int32_t top = m_CueSpin->m_SpinTop;
    m_Engine.ShootAt(power, side, top, m_AimPoint.x(), m_AimPoint.y());
    m_AimSet = false;
    DrawPlainFrame();
    if (!m_Practice)
        StopShotClock();
    if (m_Online)
        m_Frame->SendMoveData(m_AimPoint.x(), m_AimPoint.y(), power, side, top);
    if (PlayShot())
        FinishShot();
}

// The chooser's level is 2 - skill: 0 High, 1 Medium, 2 Low. A skill outside 0..2 plays at
// Low, as its label says.
int CGameView::CpuLevel() const {
    const int32_t skill = m_Frame->SkillPref();
    return skill == 2 ? 0 : skill == 1 ? 1 : 2;
}

bool CGameView::PlayCpuTurn(bool breakShot) {
    StopShotClock();
    QPointer<CGameView> alive(this);
    const uint32_t game = m_GameSerial;
    // Handlers run during the pauses; a re-rack there starts a new game without this visit.
    auto paused = [&] { return PumpMessages() && alive && m_GameSerial == game; };
    for (int i = 0; i < 100; ++i) {
        if (!paused())
            return false;
    }
    if (breakShot) {
        m_Engine.BreakShot();
    } else if (!ChooseShot(m_Engine, m_Referee.m_OppGroup, CpuLevel())) {
        return false;
    }
    // The arrow points along the chosen direction, towards a point far beyond the table.
    int64_t x = 0;
    int64_t y = 0;
    m_Engine.trig.PolarToXY(m_Engine.balls[0].dir, 50000, x, y);
    DrawAimFrame(QPoint(static_cast<int>(x), static_cast<int>(y)), false);
    for (int i = 0; i < 50; ++i) {
        if (!paused())
            return false;
        QThread::msleep(10);
    }
    if (PlayShot())
        FinishShot();
    return true;
}

} // namespace quellin

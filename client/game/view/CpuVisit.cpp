/*
 * Runs the computer's visit from one single-shot timer: Start sets the Choosing stage and fires at
 * once, Advance calls choose and re-arms for showMs, and the next Advance calls shoot. Each firing
 * first asks current, so a visit whose game is gone cancels.
 */
#include "CpuVisit.h"

#include <utility>

namespace quellin {

CCpuVisit::CCpuVisit(int showMs, Steps steps) : m_ShowMs(showMs), m_Steps(std::move(steps)) {
    m_Timer.setSingleShot(true);
    m_Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_Timer, &QTimer::timeout, [this] { Advance(); });
}

bool CCpuVisit::Start(bool breakShot, uint32_t game) {
    if (Pending())
        return false;
    m_Break = breakShot;
    m_Game = game;
    m_Stage = Stage::Choosing;
    m_Timer.start(0);
    return true;
}

void CCpuVisit::Cancel() {
    m_Timer.stop();
    m_Stage = Stage::None;
}

void CCpuVisit::Advance() {
    if (!m_Steps.current(m_Game)) {
        Cancel();
        return;
    }
    if (m_Stage == Stage::Choosing) {
        if (!m_Steps.choose(m_Break)) {
            Cancel();
            return;
        }
        m_Stage = Stage::Showing;
        m_Timer.start(m_ShowMs);
        return;
    }
    if (m_Stage == Stage::Showing) {
        // The stage is cleared before shoot, so a visit is no longer pending while shoot runs and
        // shoot can start the next one.
        m_Stage = Stage::None;
        m_Steps.shoot();
    }
}

} // namespace quellin

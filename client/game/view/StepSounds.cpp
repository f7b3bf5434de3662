/*
 * Plays a shot's sounds through the host. StartShot sets both contact counters to kQuietSteps and
 * strikes the cue. Play runs once per engine step: a click or cushion sounds only when its counter
 * stands at kQuietSteps, which resets it to 0, and each step then counts it back up by one.
 */
#include "StepSounds.h"

namespace quellin {

void CStepSounds::SetUp(IGameHost& host, const GameSoundIds& ids) {
    m_Host = &host;
    m_Ids = ids;
}

void CStepSounds::PlaySound(int32_t id, int32_t volume) {
    // A sound that did not load has no identifier and stays silent.
    if (id < 0 || m_Host == nullptr)
        return;
    m_Host->SetSoundVolume(id, volume);
    m_Host->PlaySound(id);
}

int32_t CStepSounds::ImpactAttenuation(int32_t impactSpeed) {
    // E.g. speed 40000 gives 60000 / 33 - 400 = 1418, and speed 90000 gives 303 - 400, clamped to
    // 0 (full volume).
    const int32_t a = (100000 - impactSpeed) / 33 - 400;
    return a < 0 ? 0 : a;
}

void CStepSounds::StartShot(int32_t power) {
    m_ClickCounter = kQuietSteps;
    m_CushionCounter = kQuietSteps;
    // Power 100 plays at volume 0, power 1 at (1 - 100) * 20 = -1980.
    if (m_On)
        PlaySound(m_Ids.cueStrike, (power - 100) * 20);
}

void CStepSounds::Play(const StepReport& step, int stepsLeft) {
    if (step.ballContact && m_ClickCounter == kQuietSteps) {
        if (m_On) {
            const int32_t a = ImpactAttenuation(step.contactSpeed);
            // Hard hits alternate between the two clicks so that a cluster does not sound
            // mechanical.
            const bool clickB = a < 450 && stepsLeft % 2 != 0;
            PlaySound(clickB ? m_Ids.clickB : m_Ids.clickA, -a);
        }
        m_ClickCounter = 0;
    }
    if (step.cushionContact && m_CushionCounter == kQuietSteps) {
        if (m_On) {
            const int32_t a = ImpactAttenuation(step.cushionSpeed);
            // A cushion hit with an attenuation of 3000 or more stays silent, yet it still
            // restarts the quiet count.
            if (a < 3000)
                PlaySound(m_Ids.cushion, -a);
        }
        m_CushionCounter = 0;
    }
    if (step.ballLeftTable && m_On)
        PlaySound(m_Ids.pocket, -300);
    if (m_ClickCounter < kQuietSteps)
        ++m_ClickCounter;
    if (m_CushionCounter < kQuietSteps)
        ++m_CushionCounter;
}

} // namespace quellin

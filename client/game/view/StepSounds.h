#pragma once
// The sounds of a running shot: the cue strike, the clicks of balls meeting, the cushions
// and the pockets, played through the host's sound manager. A click or a cushion sound is
// not repeated within 100 steps of the last one, so a cluster of contacts does not rattle.

#include "IGameHost.h"
#include "game/GameCore.h"

#include <cstdint>

namespace quellin {

class CStepSounds {
public:
    void SetUp(IGameHost& host, const GameSoundIds& ids);
    void SetOn(bool on) { m_On = on; }
    bool IsOn() const { return m_On; }

    // A shot starts at this power (1 to 100): the cue strike, and every sound may play again.
    void StartShot(int32_t power);
    // What one engine step did; stepsLeft counts the steps still to run in this frame.
    void Play(const StepReport& step, int stepsLeft);

    // Harder hits give smaller attenuations; the softest audible click is 26.3 dB down.
    static int32_t ImpactAttenuation(int32_t impactSpeed);

private:
    static constexpr int kQuietSteps = 100;
    void PlaySound(int32_t id, int32_t volume);

    IGameHost* m_Host = nullptr;
    GameSoundIds m_Ids{};
    bool m_On = true;
    int m_ClickCounter = kQuietSteps;
    int m_CushionCounter = kQuietSteps;
};

} // namespace quellin

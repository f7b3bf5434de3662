#pragma once
// The shot clock: the seconds a player has left for his visit. It ticks on the whole seconds
// counted from the turn's start; a precise single-shot timer, armed again at each tick, keeps
// it from drifting or firing early. Time comes from the engine's clock source, so tests can
// pin it.

#include <QTimer>
#include <cstdint>
#include <functional>

namespace quellin {

class CShotClock {
public:
    static constexpr int kPeriodMs = 1000;
    static constexpr int kSeconds = 60;

    // onTick runs at each tick while the clock runs; it calls Advance (or Stop).
    explicit CShotClock(std::function<void()> onTick);

    void Start();
    void Stop();
    // Counts the seconds left at a tick and arms the next one.
    void Advance();

    bool Running() const { return m_Running; }
    int32_t SecondsLeft() const { return m_SecondsLeft; }
    // Milliseconds until the next tick (-1 when stopped).
    int TickDueInMs() const;

private:
    void ScheduleTick();

    QTimer m_Timer;
    bool m_Running = false;
    uint32_t m_TurnStart = 0;
    int32_t m_SecondsLeft = kSeconds;
};

} // namespace quellin

/*
 * Counts a turn's seconds down from the moment Start records. Each tick's Advance recomputes the
 * seconds left from the elapsed time instead of subtracting one, then rearms the single-shot
 * timer, so a late tick cannot pile up error.
 */
#include "ShotClock.h"

#include "engine/Clock.h"

namespace quellin {

namespace {

uint32_t NowMs() {
    return Clock().MillisecondsSinceStart();
}

} // namespace

CShotClock::CShotClock(std::function<void()> onTick) {
    m_Timer.setSingleShot(true);
    m_Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_Timer, &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
}

void CShotClock::Start() {
    m_TurnStart = NowMs();
    m_SecondsLeft = kSeconds;
    m_Running = true;
    ScheduleTick();
}

void CShotClock::Stop() {
    m_Timer.stop();
    m_Running = false;
}

void CShotClock::Advance() {
    // E.g. 61500 ms since the start gives 61 whole seconds, which reaches kSeconds, so 0 are left.
    const uint32_t elapsedSeconds = (NowMs() - m_TurnStart) / 1000u;
    m_SecondsLeft = elapsedSeconds >= static_cast<uint32_t>(kSeconds)
                        ? 0
                        : kSeconds - static_cast<int32_t>(elapsedSeconds);
    ScheduleTick();
}

// Arms the timer for the next whole second since the turn's start.
void CShotClock::ScheduleTick() {
    const uint32_t elapsed = NowMs() - m_TurnStart;
    // E.g. 2300 ms elapsed is 300 ms into a second, so the timer fires in 700 ms, at the 3000
    // mark.
    const uint32_t intoSecond = elapsed % static_cast<uint32_t>(kPeriodMs);
    m_Timer.start(kPeriodMs - static_cast<int>(intoSecond));
}

int CShotClock::TickDueInMs() const {
    return m_Timer.isActive() ? m_Timer.remainingTime() : -1;
}

} // namespace quellin

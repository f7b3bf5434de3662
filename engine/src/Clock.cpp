/*
 * Routes every time query through one replaceable ClockSource, the steady-clock system clock by
 * default; SetClock(nullptr) restores that default, and ScopedClock restores whichever source was
 * current before it, so nested scopes must end in reverse order.
 */
#include "engine/Clock.h"

#include <chrono>
#include <ctime>

namespace quellin {

namespace {

class SystemClock : public ClockSource {
public:
    uint32_t MillisecondsSinceStart() override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        // Keeps only the low 32 bits, so the count wraps every 2^32 ms, about 49.7 days; only
        // differences between readings mean anything.
        return static_cast<uint32_t>(ms);
    }
    int64_t CalendarSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
};

SystemClock gSystemClock;
ClockSource* gCurrent = &gSystemClock;

} // namespace

ClockSource& Clock() {
    return *gCurrent;
}

void SetClock(ClockSource* source) {
    gCurrent = source ? source : &gSystemClock;
}

ScopedClock::ScopedClock(ClockSource& source) : previous_(gCurrent) {
    gCurrent = &source;
}

ScopedClock::~ScopedClock() {
    gCurrent = previous_;
}

} // namespace quellin

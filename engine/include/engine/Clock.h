#pragma once
// The clock the engine and the computer player read. Tests pin it by installing their own
// source; the default reads the system clocks.

#include <cstdint>

namespace quellin {

class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Milliseconds since system start, wrapping like a 32-bit counter.
    virtual uint32_t MillisecondsSinceStart() = 0;
    // Calendar time in seconds since the epoch.
    virtual int64_t CalendarSeconds() = 0;
};

// The source in use; the system source unless one was installed.
ClockSource& Clock();
// Installs source (not owned; it must outlive its use), or the system source for nullptr.
void SetClock(ClockSource* source);

// A source that returns fixed values, for tests and replays.
class FixedClock : public ClockSource {
public:
    uint32_t milliseconds{};
    int64_t calendarSeconds{};

    uint32_t MillisecondsSinceStart() override { return milliseconds; }
    int64_t CalendarSeconds() override { return calendarSeconds; }
};

// Installs a source for the lifetime of the guard and restores the previous one after.
class ScopedClock {
public:
    explicit ScopedClock(ClockSource& source);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    ClockSource* previous_{};
};

} // namespace quellin

#pragma once
// Catches work that starts inside other work of the same kind (a packet handler entered while
// another one runs, for example). Debug and sanitizer builds abort with a message at once;
// release builds keep only the flag.

#include <cstdio>
#include <cstdlib>

namespace quellin {

class ReentryGuard {
public:
    ReentryGuard(bool& busy, const char* what) : m_Busy(busy) {
#ifndef NDEBUG
        if (m_Busy) {
            std::fprintf(stderr, "Re-entered %s while it was still running\n", what);
            std::abort();
        }
#else
        (void)what;
#endif
        m_Busy = true;
    }
    ~ReentryGuard() {
        m_Busy = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

private:
    bool& m_Busy;
};

} // namespace quellin

#pragma once
// Marks a call as running for its scope. A call that must never nest and is entered while it
// runs has found something that ran an event loop or a callback it must not: debug and
// sanitizer builds stop there with a message; release builds see Reentered() and defer or
// refuse the inner call.

#include <cstdio>
#include <cstdlib>

namespace quellin {

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kStopOnReentry = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
inline constexpr bool kStopOnReentry = true;
#else
inline constexpr bool kStopOnReentry = false;
#endif
#else
inline constexpr bool kStopOnReentry = false;
#endif

// Debug and sanitizer builds: a broken invariant or a nested call ends the program here, with
// the reason, where the fault is rather than shots later.
[[noreturn]] inline void StopOnBrokenRule(const char* who, const char* what) {
    std::fprintf(stderr, "%s: %s\n", who, what);
    std::abort();
}

class ReentryGuard {
public:
    ReentryGuard(bool& running, const char* who, const char* what) : m_Running(running) {
        if (m_Running) {
            m_Reentered = true;
            if (kStopOnReentry)
                StopOnBrokenRule(who, what);
            return;
        }
        m_Running = true;
    }
    ~ReentryGuard() {
        if (!m_Reentered)
            m_Running = false;
    }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;
    bool Reentered() const { return m_Reentered; }

private:
    bool& m_Running;
    bool m_Reentered = false;
};

} // namespace quellin

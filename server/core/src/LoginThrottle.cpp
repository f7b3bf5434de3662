/*
 * Throttles failed log-ins per address and per account, and registrations per address, using a
 * sliding window of timestamps kept in bounded tables. Reaching a window's count starts a back-off
 * that doubles with each trip. Callers ask LoginBlocked, AddressBackingOff or RegistrationLimited
 * before acting, and report LoginFailed, LoginSucceeded or Registered afterwards. Every time comes
 * from one millisecond clock. An entry is dropped once it has been quiet for its window plus the
 * longest back-off, and a full table first discards quiet entries and then gives up one more.
 */
#include "server/LoginThrottle.h"

#include <algorithm>
#include <chrono>

namespace {

int64_t QuietSince(int64_t lastActive, int64_t backoffUntil) {
    return std::max(lastActive, backoffUntil);
}

// Assumes the times are in ascending order, which holds while they are appended with a
// non-decreasing clock. Example: window 1000, now 5000, times {3800, 4200}: 3800 is dropped
// because 1200 is not below 1000, and 4200 is kept.
void DropOlderThan(std::vector<int64_t>& times, int64_t windowMs, int64_t now) {
    auto firstKept =
        std::find_if(times.begin(), times.end(), [&](int64_t t) { return now - t < windowMs; });
    times.erase(times.begin(), firstKept);
}

} // namespace

ServerClock SteadyServerClock() {
    // Steady-clock milliseconds: only differences between readings mean anything, and changes to
    // the wall clock do not move them.
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

CLoginThrottle::CLoginThrottle(NetLog& log) : m_Log(log), m_Clock(SteadyServerClock()) {
    // Routing the defaults through SetSettings means the constructor also clamps them and
    // configures the tables.
    SetSettings(ThrottleSettings{});
}

// Configure clears every table, so any change of settings forgets all failures and back-off
// doublings. The maximum is clamped before the first back-off because the first is bounded by it.
void CLoginThrottle::SetSettings(const ThrottleSettings& settings) {
    m_Settings = settings;
    ThrottleSettings& s = m_Settings;
    // Nobody is ever locked out for longer than the ceiling, whatever was asked for.
    s.BackoffMaxMs = std::clamp<int64_t>(s.BackoffMaxMs, 1, MAX_LOCKOUT_MS);
    s.BackoffFirstMs = std::clamp<int64_t>(s.BackoffFirstMs, 1, s.BackoffMaxMs);
    // A count of 0 turns that check off: LoginBlocked, LoginFailed, RegistrationLimited and
    // Registered all skip it.
    s.AddrFailures = std::clamp(s.AddrFailures, 0, MAX_THROTTLE_COUNT);
    s.AcctFailures = std::clamp(s.AcctFailures, 0, MAX_THROTTLE_COUNT);
    s.RegsPerWindow = std::clamp(s.RegsPerWindow, 0, MAX_THROTTLE_COUNT);
    s.AddrWindowMs = std::max<int64_t>(s.AddrWindowMs, 1);
    s.AcctWindowMs = std::max<int64_t>(s.AcctWindowMs, 1);
    s.RegWindowMs = std::max<int64_t>(s.RegWindowMs, 1);
    s.TableCap = std::max(s.TableCap, 1);
    // Long enough that waiting out a back-off does not also wipe the doubling.
    m_Addrs.Configure(s.TableCap, s.AddrWindowMs + s.BackoffMaxMs);
    m_Accounts.Configure(s.TableCap, s.AcctWindowMs + s.BackoffMaxMs);
    // Registrations never back off, so their entries need only outlast the window.
    m_Regs.Configure(s.TableCap, s.RegWindowMs);
}

bool CLoginThrottle::Exempt(std::string_view addr) const {
    if (m_Settings.ThrottleLoopback)
        return false;
    // With ThrottleLoopback off, only the text forms "127.x" and "::1" are exempt. substr copes
    // with addresses shorter than 4 characters.
    return addr.substr(0, 4) == "127." || addr == "::1";
}

std::string CLoginThrottle::AccountKey(std::string_view userName) {
    // Only ASCII A–Z are lowered, so "Bob" and "BOB" share one entry, while other bytes stay as
    // given.
    std::string key(userName);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

bool CLoginThrottle::Record(Entry& e, const Limit& limit, int64_t now) {
    e.LastActive = now;
    DropOlderThan(e.Times, limit.WindowMs, now);
    e.Times.push_back(now);
    // Example, Count 3: the third failure inside the window makes the size 3, which is not below
    // 3, so the entry trips. Clearing the times means the next trip needs three fresh failures.
    if (static_cast<int>(e.Times.size()) < limit.Count)
        return false;
    e.Times.clear();
    return true;
}

int64_t CLoginThrottle::EnterBackoff(Entry& e, int64_t now) {
    int64_t ms = m_Settings.BackoffFirstMs;
    // Stopping once the maximum is reached keeps ms from overflowing. First 1000 and Max 60000:
    // Trips 2 gives 4000, and Trips 6 reaches 64000, which the next line cuts to 60000.
    for (int i = 0; i < e.Trips && ms < m_Settings.BackoffMaxMs; ++i)
        ms *= 2;
    ms = std::min(ms, m_Settings.BackoffMaxMs);
    if (e.Trips < 64)
        ++e.Trips;
    e.BackoffUntil = now + ms;
    return ms;
}

bool CLoginThrottle::LoginBlocked(std::string_view addr, std::string_view userName) {
    if (Exempt(addr))
        return false;
    const int64_t now = Now();
    auto blocking = [now](Entry* e) {
        if (e == nullptr || now >= e->BackoffUntil)
            return false;
        // Touching LastActive while the key is blocked pushes back the moment its entry counts as
        // quiet.
        e->LastActive = now;
        return true;
    };
    // When the address is blocked, the account entry is never looked up.
    if (m_Settings.AddrFailures > 0 && blocking(m_Addrs.Find(addr, now)))
        return true;
    return m_Settings.AcctFailures > 0 && blocking(m_Accounts.Find(AccountKey(userName), now));
}

bool CLoginThrottle::AddressBackingOff(std::string_view addr) {
    if (Exempt(addr) || m_Settings.AddrFailures == 0)
        return false;
    const int64_t now = Now();
    // Find may erase a quiet entry, but a live entry's LastActive is left as it is.
    const Entry* e = m_Addrs.Find(addr, now);
    return e != nullptr && now < e->BackoffUntil;
}

bool CLoginThrottle::RegistrationLimited(std::string_view addr) {
    if (Exempt(addr) || m_Settings.RegsPerWindow == 0)
        return false;
    const int64_t now = Now();
    Entry* e = m_Regs.Find(addr, now);
    if (e == nullptr)
        return false;
    DropOlderThan(e->Times, m_Settings.RegWindowMs, now);
    return static_cast<int>(e->Times.size()) >= m_Settings.RegsPerWindow;
}

void CLoginThrottle::LoginFailed(std::string_view addr, std::string_view userName,
                                 bool accountExists) {
    if (Exempt(addr))
        return;
    const int64_t now = Now();
    const Limit addrLimit{m_Settings.AddrFailures, m_Settings.AddrWindowMs};
    // The address is counted whether or not the account exists. The account is counted only when
    // it exists, so unknown names create no entries.
    if (addrLimit.Count > 0) {
        Entry& e = m_Addrs.Get(addr, now);
        if (Record(e, addrLimit, now)) {
            const int64_t ms = EnterBackoff(e, now);
            // The window is logged in whole seconds: a 1500 ms window is shown as 1.
            m_Log.LogError("\r\nLog-in back-off, address [%.*s]: %d failed log-ins within %lld "
                           "s, refused for %lld ms",
                           static_cast<int>(addr.size()), addr.data(), addrLimit.Count,
                           static_cast<long long>(addrLimit.WindowMs / 1000),
                           static_cast<long long>(ms));
        }
    }
    const Limit acctLimit{m_Settings.AcctFailures, m_Settings.AcctWindowMs};
    if (accountExists && acctLimit.Count > 0) {
        const std::string key = AccountKey(userName);
        Entry& e = m_Accounts.Get(key, now);
        if (Record(e, acctLimit, now)) {
            const int64_t ms = EnterBackoff(e, now);
            m_Log.LogError("\r\nLog-in back-off, user [%s]: %d failed log-ins within %lld s, "
                           "refused for %lld ms",
                           key.c_str(), acctLimit.Count,
                           static_cast<long long>(acctLimit.WindowMs / 1000),
                           static_cast<long long>(ms));
        }
    }
}

void CLoginThrottle::LoginSucceeded(std::string_view addr) {
    if (!Exempt(addr))
        m_Addrs.Erase(addr);
}

void CLoginThrottle::Registered(std::string_view addr) {
    if (Exempt(addr) || m_Settings.RegsPerWindow == 0)
        return;
    const int64_t now = Now();
    Entry& e = m_Regs.Get(addr, now);
    e.LastActive = now;
    DropOlderThan(e.Times, m_Settings.RegWindowMs, now);
    e.Times.push_back(now);
    // The times never grow beyond RegsPerWindow. With a limit of 2, a third registration drops the
    // oldest time.
    if (static_cast<int>(e.Times.size()) > m_Settings.RegsPerWindow)
        e.Times.erase(e.Times.begin());
}

void CLoginThrottle::Table::Configure(int cap, int64_t quietMs) {
    m_Map.clear();
    m_Cap = static_cast<size_t>(cap);
    m_QuietMs = quietMs;
}

size_t CLoginThrottle::Table::BackingOff(int64_t now) const {
    size_t n = 0;
    for (const auto& [key, e] : m_Map)
        n += e.BackoffUntil > now;
    return n;
}

bool CLoginThrottle::Table::Quiet(const Entry& e, int64_t now) const {
    // Example: quietMs 70000, LastActive 1000, BackoffUntil 31000: the entry becomes quiet at
    // 101000.
    return now - QuietSince(e.LastActive, e.BackoffUntil) >= m_QuietMs;
}

CLoginThrottle::Entry* CLoginThrottle::Table::Find(std::string_view key, int64_t now) {
    // Quiet entries are removed lazily here, so a stale entry acts exactly like a missing one.
    auto it = m_Map.find(std::string(key));
    if (it == m_Map.end())
        return nullptr;
    if (Quiet(it->second, now)) {
        m_Map.erase(it);
        return nullptr;
    }
    return &it->second;
}

CLoginThrottle::Entry& CLoginThrottle::Table::Get(std::string_view key, int64_t now) {
    if (Entry* e = Find(key, now))
        return *e;
    // Room is made only when a new key is added to a full table. The next line then
    // default-constructs the new entry.
    if (m_Map.size() >= m_Cap)
        MakeRoom(now);
    return m_Map[std::string(key)];
}

void CLoginThrottle::Table::Erase(std::string_view key) {
    m_Map.erase(std::string(key));
}

void CLoginThrottle::Table::MakeRoom(int64_t now) {
    std::erase_if(m_Map, [&](const auto& kv) { return Quiet(kv.second, now); });
    if (m_Map.size() < m_Cap)
        return;
    // Still full: the least recently active entry gives way, one backing off only if all are.
    auto victim = m_Map.end();
    for (auto it = m_Map.begin(); it != m_Map.end(); ++it) {
        if (victim == m_Map.end()) {
            victim = it;
            continue;
        }
        const bool itOff = now >= it->second.BackoffUntil;
        const bool victimOff = now >= victim->second.BackoffUntil;
        // An entry not backing off beats one that is. Among those not backing off, the lowest
        // LastActive wins; among those backing off, the earliest BackoffUntil wins.
        if (itOff != victimOff) {
            if (itOff)
                victim = it;
        } else if (itOff ? it->second.LastActive < victim->second.LastActive
                         : it->second.BackoffUntil < victim->second.BackoffUntil) {
            victim = it;
        }
    }
    if (victim != m_Map.end())
        m_Map.erase(victim);
}

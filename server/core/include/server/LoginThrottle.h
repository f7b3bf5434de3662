// Slows down password guessing and bulk registration.
//
// - Per remote address: after AddrFailures failed log-ins within AddrWindowMs, every
//   identification attempt from it is refused for a back-off.
// - Per account: after AcctFailures failed log-ins on it within AcctWindowMs, from any
//   addresses, log-ins on it are refused for a back-off.
// - A back-off lasts BackoffFirstMs, doubling at each further trip up to BackoffMaxMs, and
//   never longer than MAX_LOCKOUT_MS. A correct log-in clears its address's record.
// - Per remote address: at most RegsPerWindow new accounts within RegWindowMs.
// A limit of 0 turns that limit off. Loopback addresses are exempt unless ThrottleLoopback.
// Each table holds at most TableCap entries: quiet entries are forgotten, and when the table
// is full the least recently active entry that is not backing off gives way.
#pragma once

#include "net/NetLog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Milliseconds of a monotonic clock; tests drive it by hand.
using ServerClock = std::function<int64_t()>;
ServerClock SteadyServerClock();

inline constexpr int64_t MAX_LOCKOUT_MS = 15 * 60 * 1000;
inline constexpr int MAX_THROTTLE_COUNT = 1000;

struct ThrottleSettings {
    bool ThrottleLoopback = false;
    int AddrFailures = 5;
    int64_t AddrWindowMs = 60 * 1000;
    int AcctFailures = 20;
    int64_t AcctWindowMs = 10 * 60 * 1000;
    int64_t BackoffFirstMs = 1000;
    int64_t BackoffMaxMs = 5 * 60 * 1000;
    int RegsPerWindow = 5;
    int64_t RegWindowMs = 60 * 60 * 1000;
    int TableCap = 10000;
};

class CLoginThrottle {
public:
    explicit CLoginThrottle(NetLog& log);

    void SetSettings(const ThrottleSettings& settings);
    const ThrottleSettings& Settings() const { return m_Settings; }
    void SetClock(ServerClock clock) { m_Clock = std::move(clock); }

    // True when a log-in as userName from addr must be refused without a password check.
    bool LoginBlocked(std::string_view addr, std::string_view userName);
    // True while addr is backing off: none of its identification attempts are checked.
    bool AddressBackingOff(std::string_view addr);
    // True when addr has made its limit of new accounts within the window.
    bool RegistrationLimited(std::string_view addr);

    // A log-in from addr failed; accountExists when the name has a record (wrong password).
    void LoginFailed(std::string_view addr, std::string_view userName, bool accountExists);
    void LoginSucceeded(std::string_view addr);
    void Registered(std::string_view addr);

    // Entries held, for the bounded-memory checks.
    size_t AddressEntries() const { return m_Addrs.Size(); }
    size_t AccountEntries() const { return m_Accounts.Size(); }
    size_t RegistrationEntries() const { return m_Regs.Size(); }
    // Addresses in a back-off now.
    size_t AddressesBackingOff() const { return m_Addrs.BackingOff(Now()); }

private:
    struct Limit {
        int Count = 0;
        int64_t WindowMs = 0;
    };
    struct Entry {
        std::vector<int64_t> Times; // recent events, oldest first, at most the limit's count
        int64_t BackoffUntil = 0;
        int64_t LastActive = 0;
        int Trips = 0; // back-offs entered; each doubles the next one
    };

    // One table of entries by key, bounded in size; an entry quiet for quietMs is forgotten.
    class Table {
    public:
        void Configure(int cap, int64_t quietMs);
        // The entry of key, or null; a quiet entry is forgotten first.
        Entry* Find(std::string_view key, int64_t now);
        Entry& Get(std::string_view key, int64_t now);
        void Erase(std::string_view key);
        size_t Size() const { return m_Map.size(); }
        size_t BackingOff(int64_t now) const;

    private:
        bool Quiet(const Entry& e, int64_t now) const;
        void MakeRoom(int64_t now);
        std::unordered_map<std::string, Entry> m_Map;
        size_t m_Cap = 1;
        int64_t m_QuietMs = 0;
    };

    bool Exempt(std::string_view addr) const;
    int64_t Now() const { return m_Clock(); }
    // Records an event; true when it makes count events within the window.
    static bool Record(Entry& e, const Limit& limit, int64_t now);
    int64_t EnterBackoff(Entry& e, int64_t now);
    static std::string AccountKey(std::string_view userName);

    NetLog& m_Log;
    ThrottleSettings m_Settings;
    ServerClock m_Clock;
    Table m_Addrs;
    Table m_Accounts;
    Table m_Regs;
};

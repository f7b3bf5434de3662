/*
 * Builds and parses the payloads of extension messages. Each payload is a kind byte followed by
 * fixed fields, with multi-byte integers written least significant byte first, and may end in a
 * "+name+name" feature list. Each Build function writes into a caller's buffer and returns the
 * bytes written, or 0 when the message is invalid or would not fit in cap. Each Parse function
 * checks the kind byte and the exact or bounded length before it fills its output and returns
 * true.
 */
#include "net/Extensions.h"

#include <cstring>

namespace Ext {
namespace {

// Pairs a feature bit with its wire name. The order of kFeatureNames is the order in which
// AppendFeatureList writes the names.
struct FeatureName {
    uint8_t bit;
    std::string_view name;
};
constexpr FeatureName kFeatureNames[] = {{FeatureRejoin, "rejoin"}, {FeatureWatch, "watch"}};

// Least significant byte first. For example, 0x0102 puts 0x02 in dst[0], 0x01 in dst[1] and zero
// in the rest.
void PutU64(char* dst, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        dst[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint64_t GetU64(const char* src) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(static_cast<uint8_t>(src[i])) << (8 * i);
    return v;
}

// The feature list "+a+b" of an announcement or an Enabled body; unknown names are skipped.
uint8_t ParseFeatureList(std::string_view list) {
    uint8_t features = 0;
    // Stops at the first character that is not '+', so a list without a leading '+' yields 0. For
    // "+watch+foo", "watch" sets FeatureWatch and "foo" matches no entry and is skipped.
    while (!list.empty() && list.front() == '+') {
        list.remove_prefix(1);
        const size_t end = list.find('+');
        const std::string_view name = list.substr(0, end);
        for (const FeatureName& f : kFeatureNames) {
            if (f.name == name)
                features |= f.bit;
        }
        // Keeps the next '+' at the front so the loop condition sees the next name.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end);
    }
    return features;
}

// Returns the new end offset, or 0 as soon as a name does not fit. Callers start at 1 or 3, so 0
// never means success. With both bits set and at = 1, "+rejoin" ends at 8 and "+watch" ends at 14,
// so a cap of 13 returns 0.
int AppendFeatureList(uint8_t features, char* out, int at, int cap) {
    for (const FeatureName& f : kFeatureNames) {
        if ((features & f.bit) == 0)
            continue;
        const int need = 1 + static_cast<int>(f.name.size());
        if (at + need > cap)
            return 0;
        out[at] = '+';
        std::memcpy(out + at + 1, f.name.data(), f.name.size());
        at += need;
    }
    return at;
}

bool IsSide(char c) {
    return c == '0' || c == '1';
}

// The payload length each game letter carries in an Input.
int InputPayloadLength(char letter) {
    // -1 marks an unknown letter, and BuildInput and ParseInput both refuse it. PlyrTimeOut
    // carries only the letter.
    switch (letter) {
    case Pckt::MoveData:
        return MOVE_DATA_SZ;
    case Pckt::CueBallPos:
    case Pckt::ArrowPosition:
        return PIXEL_POINT_SZ;
    case Pckt::PlyrTimeOut:
        return 0;
    default:
        return -1;
    }
}

} // namespace

int BuildAnnouncement(uint8_t features, char* out, int cap) {
    if (cap < 1)
        return 0;
    // With no features the announcement is the single byte 'A'.
    out[0] = 'A';
    return AppendFeatureList(features, out, 1, cap);
}

uint8_t ParseAnnouncement(const char* p, int len) {
    // A bare "A" gives 0, the same result as a payload that is not an announcement.
    if (len < 2 || p[0] != 'A')
        return 0;
    return ParseFeatureList(std::string_view(p + 1, static_cast<size_t>(len - 1)));
}

int BuildEnabled(const EnabledMsg& m, char* out, int cap) {
    if (cap < 3)
        return 0;
    // Layout: kind, a 16-bit grace period in seconds, then the feature list.
    out[0] = Enabled;
    PutU16(out + 1, m.graceSeconds);
    return AppendFeatureList(m.features, out, 3, cap);
}

bool ParseEnabled(const char* p, int len, EnabledMsg* m) {
    if (len < 3 || len > MaxPayload || p[0] != Enabled)
        return false;
    m->graceSeconds = GetU16(p + 1);
    m->features = ParseFeatureList(std::string_view(p + 3, static_cast<size_t>(len - 3)));
    return true;
}

// Layout: kind, role, ratings at 2 and 4, the 64-bit start time at 6, then from 14 each name as a
// length byte and its characters. For names "ann" and "bo", len = 14 + 2 + 3 + 2 = 21.
int BuildGameStart(const GameStartMsg& m, char* out, int cap) {
    // Names longer than 15 are cut to 15. An empty name is refused below.
    const size_t lengths[2] = {strnlen(m.names[0], 15), strnlen(m.names[1], 15)};
    const int len = 14 + 2 + static_cast<int>(lengths[0] + lengths[1]);
    if (len > cap || lengths[0] == 0 || lengths[1] == 0)
        return 0;
    out[0] = GameStart;
    out[1] = m.role;
    PutU16(out + 2, m.ratings[0]);
    PutU16(out + 4, m.ratings[1]);
    PutU64(out + 6, static_cast<uint64_t>(m.startTime));
    int at = 14;
    for (int i = 0; i < 2; ++i) {
        out[at++] = static_cast<char>(lengths[i]);
        std::memcpy(out + at, m.names[i], lengths[i]);
        at += static_cast<int>(lengths[i]);
    }
    return at;
}

bool ParseGameStart(const char* p, int len, GameStartMsg* m) {
    // 18 is the shortest valid message: the header, two length bytes and one character for each
    // name.
    if (len < 14 + 2 + 2 || p[0] != GameStart)
        return false;
    if (!IsSide(p[1]) && p[1] != RoleWatcher)
        return false;
    *m = GameStartMsg{};
    m->role = p[1];
    m->ratings[0] = GetU16(p + 2);
    m->ratings[1] = GetU16(p + 4);
    m->startTime = static_cast<int64_t>(GetU64(p + 6));
    int at = 14;
    for (auto& name : m->names) {
        if (at >= len)
            return false;
        const int n = static_cast<uint8_t>(p[at++]);
        if (n < 1 || n > 15 || at + n > len)
            return false;
        std::memcpy(name, p + at, static_cast<size_t>(n));
        // n is at most 15, so the terminator lands at index 15 at most.
        name[n] = '\0';
        at += n;
    }
    // Trailing bytes after the second name make the message invalid.
    return at == len;
}

int BuildInput(const InputMsg& m, char* out, int cap) {
    const int need = InputPayloadLength(m.letter);
    // m.len must equal the letter's fixed payload length exactly. The message is then 3 + len
    // bytes.
    if (!IsSide(m.side) || need < 0 || need != m.len || 3 + m.len > cap)
        return 0;
    out[0] = Input;
    out[1] = m.side;
    out[2] = m.letter;
    std::memcpy(out + 3, m.payload, static_cast<size_t>(m.len));
    return 3 + m.len;
}

bool ParseInput(const char* p, int len, InputMsg* m) {
    if (len < 3 || p[0] != Input || !IsSide(p[1]))
        return false;
    const int need = InputPayloadLength(p[2]);
    if (need < 0 || len != 3 + need)
        return false;
    *m = InputMsg{};
    m->side = p[1];
    m->letter = p[2];
    m->len = need;
    std::memcpy(m->payload, p + 3, static_cast<size_t>(need));
    return true;
}

// A fixed 11 bytes: kind, a 16-bit input count, a 64-bit hash.
int BuildHistoryEnd(const HistoryEndMsg& m, char* out, int cap) {
    if (cap < 11)
        return 0;
    out[0] = HistoryEnd;
    PutU16(out + 1, m.inputs);
    PutU64(out + 3, m.hash);
    return 11;
}

bool ParseHistoryEnd(const char* p, int len, HistoryEndMsg* m) {
    if (len != 11 || p[0] != HistoryEnd)
        return false;
    m->inputs = GetU16(p + 1);
    m->hash = GetU64(p + 3);
    return true;
}

int BuildU16(char kind, uint16_t value, char* out, int cap) {
    if (cap < 3)
        return 0;
    out[0] = kind;
    PutU16(out + 1, value);
    return 3;
}

bool ParseU16(char kind, const char* p, int len, uint16_t* value) {
    if (len != 3 || p[0] != kind)
        return false;
    *value = GetU16(p + 1);
    return true;
}

int BuildHash(char kind, uint64_t hash, char* out, int cap) {
    if (cap < 9)
        return 0;
    out[0] = kind;
    PutU64(out + 1, hash);
    return 9;
}

bool ParseHash(char kind, const char* p, int len, uint64_t* hash) {
    if (len != 9 || p[0] != kind)
        return false;
    *hash = GetU64(p + 1);
    return true;
}

// Text longer than MaxText is cut silently. ParseText reads a reason byte only for WatchEnded, so
// a message of another kind built with a reason would parse with that byte at the start of its
// text.
int BuildText(char kind, char reason, std::string_view text, char* out, int cap) {
    const int head = reason != 0 ? 2 : 1;
    const int n = static_cast<int>(text.size() > MaxText ? MaxText : text.size());
    if (head + n > cap)
        return 0;
    out[0] = kind;
    if (reason != 0)
        out[1] = reason;
    std::memcpy(out + head, text.data(), static_cast<size_t>(n));
    return head + n;
}

bool ParseText(char kind, const char* p, int len, char* reason, std::string_view* text) {
    if (len < 1 || len > MaxPayload || p[0] != kind)
        return false;
    const bool withReason = kind == WatchEnded;
    if (withReason && len < 2)
        return false;
    *reason = withReason ? p[1] : 0;
    const int head = withReason ? 2 : 1;
    *text = std::string_view(p + head, static_cast<size_t>(len - head));
    return true;
}

int BuildBare(char kind, char* out, int cap) {
    if (cap < 1)
        return 0;
    out[0] = kind;
    return 1;
}

int BuildAllow(bool allow, char* out, int cap) {
    if (cap < 2)
        return 0;
    out[0] = AllowWatchers;
    // The flag travels as the character '1' or '0'.
    out[1] = allow ? '1' : '0';
    return 2;
}

bool ParseAllow(const char* p, int len, bool* allow) {
    if (len != 2 || p[0] != AllowWatchers || (p[1] != '0' && p[1] != '1'))
        return false;
    *allow = p[1] == '1';
    return true;
}

} // namespace Ext

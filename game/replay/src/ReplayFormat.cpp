/*
 * Reads and writes the text form of a replay. FormatReplay writes the version line, then the
 * header (mode, player, and for two-sided games opponent and breaks, then start), one line per
 * event with a hash line after each shot, and the end line. ParseReplay bounds the text size and
 * runs a Parser, which reads lines through a LineReader in a fixed order: version, header, then
 * events up to the end line. The Parser fills a local Replay that is moved out only when the whole
 * file parsed. Every failure records the line at fault in the caller's ReplayError and stops
 * parsing at once.
 */
#include "replay/ReplayFormat.h"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace quellin {

namespace {

// Held as int64_t so they serve directly as ParseNumber bounds.
constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;
// Upper bound for FormatReplayTime; later times are written as the epoch.
constexpr int64_t kLatestTime = 253402300799; // 9999-12-31T23:59:59Z

// Any mode other than Cpu and Online is written as practice.
const char* ModeWord(GameMode mode) {
    switch (mode) {
    case GameMode::Cpu:
        return "cpu";
    case GameMode::Online:
        return "online";
    default:
        return "practice";
    }
}

// Unlisted values fall to "left"; Parser::End matches end words through this function, so the
// words written and read agree.
const char* EndWord(ReplayEnd end) {
    switch (end) {
    case ReplayEnd::Win:
        return "win";
    case ReplayEnd::Loss:
        return "loss";
    case ReplayEnd::Concession:
        return "concession";
    case ReplayEnd::OpponentLeft:
        return "opponent-left";
    default:
        return "left";
    }
}

// Practice is the only one-sided mode; files of the other modes carry opponent and breaks lines.
bool HasTwoSides(GameMode mode) {
    return mode != GameMode::Practice;
}

// Splits at single blanks; an empty word (two blanks in a row) is kept so that it fails.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t start = 0;
    // Because i runs up to line.size(), the last word is pushed without a trailing blank, and an
    // empty line yields one empty word, so callers may read w[0] without a size check. Example: "a
    // b" gives "a", "", "b".
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ') {
            words.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return words;
}

// Strict decimal: an optional minus, then 1 to 19 digits, within [lo, hi].
bool ParseNumber(std::string_view w, int64_t lo, int64_t hi, int64_t& out) {
    bool negative = false;
    if (!w.empty() && w[0] == '-') {
        negative = true;
        w.remove_prefix(1);
    }
    // Nineteen digits keep v below 10^19, which fits in uint64_t, so the loop cannot overflow;
    // values above INT64_MAX are refused next. An empty word or a lone "-" fails here.
    if (w.empty() || w.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : w) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > static_cast<uint64_t>(INT64_MAX))
        return false;
    const int64_t s = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (s < lo || s > hi)
        return false;
    out = s;
    return true;
}

// Exactly 16 lowercase hex digits, the form FormatReplay writes with %016 and PRIx64; uppercase or
// shorter text fails. Four bits per digit fill all 64 bits.
bool ParseHash(std::string_view w, uint64_t& out) {
    if (w.size() != 16)
        return false;
    uint64_t v = 0;
    for (char c : w) {
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    out = v;
    return true;
}

// Control bytes below 0x20 and DEL are refused; bytes from 0x80 up pass, so UTF-8 text is kept.
// Read applies this to every line, not only to names.
bool IsNameByte(unsigned char c) {
    return c >= 0x20 && c != 0x7f;
}

// The bound is in bytes, not characters.
bool IsValidName(std::string_view name) {
    if (name.empty() || name.size() > kReplayMaxNameBytes || name.front() == ' ' ||
        name.back() == ' ')
        return false;
    for (char c : name) {
        if (!IsNameByte(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Months are shifted so that the year starts in March and the leap day falls last; January and
    // February count in the previous year. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy
    // 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 makes the division round toward negative infinity for years below 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    // Undoes the final shift of DaysFromCivil, so day 0 lands on 1970-01-01.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March; mp 10 and 11 are January and February, which belong to the next
    // civil year.
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Digits at text[at, at + n) as a number; false if any is not a digit.
bool Digits(std::string_view text, size_t at, size_t n, int64_t& out) {
    // The caller must keep at + n within text; ParseReplayTime checks the length before calling.
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Reads the lines of a file one at a time, with their numbers.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_Text(text) {}
    // Splits at '\n' and strips one trailing '\r', so CRLF files read the same. A final newline
    // yields no extra empty line, because m_Pos then equals the size. m_Number counts the lines
    // handed out, so after a failed Next it still names the last line.
    bool Next(std::string_view& line) {
        if (m_Pos >= m_Text.size())
            return false;
        const size_t nl = m_Text.find('\n', m_Pos);
        const size_t end = nl == std::string_view::npos ? m_Text.size() : nl;
        line = m_Text.substr(m_Pos, end - m_Pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_Pos = nl == std::string_view::npos ? m_Text.size() : nl + 1;
        ++m_Number;
        return true;
    }
    int Number() const { return m_Number; }

private:
    std::string_view m_Text;
    size_t m_Pos = 0;
    int m_Number = 0;
};

class Parser {
public:
    Parser(std::string_view text, Replay& out, ReplayError& error)
        : m_Lines(text), m_Out(out), m_Error(error) {}

    // Short-circuits: the first step that fails stops the rest and leaves its error in place.
    bool Run() { return Version() && Header() && Events(); }

private:
    // Blames the line read most recently.
    bool Fail(const std::string& text) {
        m_Error.line = m_Lines.Number();
        m_Error.text = text;
        return false;
    }
    bool FailAt(int line, const std::string& text) {
        m_Error.line = line;
        m_Error.text = text;
        return false;
    }

    // The next line, checked for length and characters; false (with the error set) when
    // there is none or it is unreadable.
    bool Read(std::string_view& line, const char* missing) {
        if (!m_Lines.Next(line))
            return FailAt(m_Lines.Number() + 1, missing);
        if (line.size() > kReplayMaxLine)
            return Fail("line too long");
        for (char c : line) {
            if (!IsNameByte(static_cast<unsigned char>(c)))
                return Fail("unreadable characters");
        }
        return true;
    }

    bool Version() {
        std::string_view line;
        if (!m_Lines.Next(line) || line.size() > kReplayMaxLine)
            return FailAt(1, "not a replay file");
        const std::vector<std::string_view> w = Words(line);
        if (w.size() != 2 || w[0] != kReplayMagic)
            return FailAt(1, "not a replay file");
        int64_t version = 0;
        // Versions from 1 to kReplayVersion are accepted; zero, negative or non-numeric versions,
        // and versions above INT32_MAX, are reported as unknown.
        if (!ParseNumber(w[1], 1, INT32_MAX, version))
            return FailAt(1, "unknown format version");
        // Example: version 2 with kReplayVersion 1 gives "made by a newer version (format 2); this
        // version reads format 1".
        if (version > kReplayVersion) {
            char text[120];
            std::snprintf(text, sizeof text,
                          "made by a newer version (format %d); this version reads format %d",
                          static_cast<int>(version), kReplayVersion);
            return FailAt(1, text);
        }
        return true;
    }

    // "keyword rest": the rest of the header line after the expected keyword.
    bool HeaderLine(const char* keyword, std::string_view& rest) {
        std::string_view line;
        const std::string expected = std::string("\"") + keyword + "\" line expected";
        if (!Read(line, (std::string("the file ends early: ") + expected).c_str()))
            return false;
        const std::string_view k(keyword);
        // The keyword must be followed by a blank and at least one more byte, so "mode" alone or
        // "modex" fail; a rest that starts with a blank is refused by the later checks.
        if (line.size() <= k.size() || line.substr(0, k.size()) != k || line[k.size()] != ' ')
            return Fail(expected);
        rest = line.substr(k.size() + 1);
        return true;
    }

    // Header lines must come in a fixed order: mode, player, then opponent and breaks for cpu and
    // online games, then start.
    bool Header() {
        std::string_view rest;
        if (!HeaderLine("mode", rest))
            return false;
        if (rest == "practice")
            m_Out.mode = GameMode::Practice;
        else if (rest == "cpu")
            m_Out.mode = GameMode::Cpu;
        else if (rest == "online")
            m_Out.mode = GameMode::Online;
        else
            return Fail("unknown mode");
        if (!HeaderLine("player", rest))
            return false;
        if (!IsValidName(rest))
            return Fail("bad player name");
        m_Out.player = std::string(rest);
        if (HasTwoSides(m_Out.mode) && !Opponent())
            return false;
        if (HasTwoSides(m_Out.mode)) {
            if (!HeaderLine("breaks", rest))
                return false;
            if (!Side(rest, m_Out.localBreaks))
                return Fail("\"breaks\" must name player or opponent");
        }
        if (!HeaderLine("start", rest))
            return false;
        if (!ParseReplayTime(rest, m_Out.startTime))
            return Fail("bad start time");
        return true;
    }

    bool Opponent() {
        std::string_view rest;
        if (!HeaderLine("opponent", rest))
            return false;
        if (m_Out.mode == GameMode::Online) {
            if (!IsValidName(rest))
                return Fail("bad opponent name");
            m_Out.opponent = std::string(rest);
            return true;
        }
        // A computer opponent is "computer" plus a level name; the index of the matching name
        // becomes cpuLevel, so only levels 0 to 2 are ever read.
        for (int level = 0; level < 3; ++level) {
            if (rest == std::string("computer ") + CpuLevelName(level)) {
                m_Out.cpuLevel = level;
                return true;
            }
        }
        return Fail("the opponent must be \"computer High\", \"computer Medium\" or "
                    "\"computer Low\"");
    }

    // Accepts exactly "player" or "opponent"; local is left untouched otherwise.
    static bool Side(std::string_view w, bool& local) {
        if (w != "player" && w != "opponent")
            return false;
        local = w == "player";
        return true;
    }

    // Reads event lines until "end"; running out of lines fails inside Read, which is why leaving
    // the loop returns false. The event limit is checked before each new event, and a shot's hash
    // line is consumed inside Shot rather than stored as an event.
    bool Events() {
        std::string_view line;
        while (Read(line, "the file ends before the game does (truncated)")) {
            const std::vector<std::string_view> w = Words(line);
            if (w[0] == "end")
                return End(w) && NothingAfterEnd();
            if (m_Out.events.size() >= kReplayMaxEvents)
                return Fail("too many events");
            ReplayEvent ev;
            ev.line = m_Lines.Number();
            bool ok = false;
            if (w[0] == "place")
                ok = Place(w, ev);
            else if (w[0] == "shot")
                ok = Shot(w, ev);
            else if (w[0] == "rerack")
                ok = ReRack(w, ev);
            else if (w[0] == "timeout")
                ok = TimeOut(w, ev);
            else if (w[0] == "hash")
                return Fail("\"hash\" without a shot before it");
            else
                return Fail("unknown event \"" + std::string(w[0]) + "\"");
            if (!ok)
                return false;
            m_Out.events.push_back(ev);
        }
        return false;
    }

    bool Place(const std::vector<std::string_view>& w, ReplayEvent& ev) {
        // Both coordinates are bounded by plus or minus kReplayCoordinateLimit.
        const int64_t c = kReplayCoordinateLimit;
        if (w.size() != 3 || !ParseNumber(w[1], -c, c, ev.x) || !ParseNumber(w[2], -c, c, ev.y))
            return Fail("malformed \"place\" line");
        ev.kind = ReplayEventKind::Place;
        return true;
    }

    bool Shot(const std::vector<std::string_view>& w, ReplayEvent& ev) {
        ev.kind = ReplayEventKind::Shot;
        // The counter rises before the line is checked, so a malformed shot still counts; this cap
        // of kReplayMaxShots is lower than the event cap.
        if (++m_Shots > kReplayMaxShots)
            return Fail("too many shots");
        if (w.size() != 7 || (w[1] != "at" && w[1] != "angle"))
            return Fail("malformed \"shot\" line");
        ReplayShot& s = ev.shot;
        s.atPoint = w[1] == "at";
        // at: aim x, aim y, power, side, top; angle: angle, power, side, top, intended.
        const int64_t a = s.atPoint ? kInt32Max : kReplayAngleLimit;
        const int64_t lo[5] = {s.atPoint ? kInt32Min : -a, kInt32Min, kInt32Min, kInt32Min,
                               s.atPoint ? kInt32Min : -a};
        const int64_t hi[5] = {a, kInt32Max, kInt32Max, kInt32Max, a};
        int64_t v[5]{};
        for (int i = 0; i < 5; ++i) {
            if (!ParseNumber(w[2 + i], lo[i], hi[i], v[i]))
                return Fail("malformed \"shot\" line");
        }
        if (s.atPoint) {
            s.aimX = static_cast<int32_t>(v[0]);
            s.aimY = static_cast<int32_t>(v[1]);
            s.power = static_cast<int32_t>(v[2]);
            s.side = static_cast<int32_t>(v[3]);
            s.top = static_cast<int32_t>(v[4]);
        } else {
            s.angle = v[0];
            s.power = static_cast<int32_t>(v[1]);
            s.side = static_cast<int32_t>(v[2]);
            s.top = static_cast<int32_t>(v[3]);
            s.intended = v[4];
        }
        return HashLine(s);
    }

    // The line right after a shot must be its hash; an empty line or any other word fails.
    bool HashLine(ReplayShot& s) {
        std::string_view line;
        if (!Read(line, "the file ends after a shot without its \"hash\" line (truncated)"))
            return false;
        const std::vector<std::string_view> w = Words(line);
        if (w[0] != "hash")
            return Fail("\"hash\" line expected after the shot");
        if (w.size() != 2 || !ParseHash(w[1], s.hash))
            return Fail("malformed \"hash\" line");
        return true;
    }

    // Online files cannot re-rack, practice re-racks carry no side, and cpu re-racks must name who
    // breaks, as FormatReplay writes them.
    bool ReRack(const std::vector<std::string_view>& w, ReplayEvent& ev) {
        ev.kind = ReplayEventKind::ReRack;
        if (m_Out.mode == GameMode::Online)
            return Fail("a re-rack in an online game");
        if (m_Out.mode == GameMode::Practice) {
            if (w.size() != 1)
                return Fail("malformed \"rerack\" line");
            return true;
        }
        if (w.size() != 2 || !Side(w[1], ev.localBreaks))
            return Fail("\"rerack\" must name who breaks: player or opponent");
        return true;
    }

    bool TimeOut(const std::vector<std::string_view>& w, ReplayEvent& ev) {
        ev.kind = ReplayEventKind::TimeOut;
        // The word count is checked before the mode, so a bare "timeout" in a practice file gets
        // the mode error.
        if (w.size() != 1)
            return Fail("malformed \"timeout\" line");
        if (m_Out.mode != GameMode::Online)
            return Fail("a time-out foul outside an online game");
        return true;
    }

    bool End(const std::vector<std::string_view>& w) {
        // Set before the checks, so endLine holds the end line even when the end is refused.
        m_Out.endLine = m_Lines.Number();
        if (w.size() != 2)
            return Fail("malformed \"end\" line");
        const bool practice = m_Out.mode == GameMode::Practice;
        const ReplayEnd ends[] = {ReplayEnd::Win, ReplayEnd::Loss, ReplayEnd::Concession,
                                  ReplayEnd::OpponentLeft, ReplayEnd::Left};
        for (ReplayEnd e : ends) {
            if (w[1] != EndWord(e))
                continue;
            // Practice must end "left", and two-sided games must not; a cpu game also cannot end
            // "opponent-left".
            if (practice != (e == ReplayEnd::Left))
                return Fail(practice ? "a practice game can only end \"left\""
                                     : "a game against an opponent cannot end \"left\"");
            if (m_Out.mode == GameMode::Cpu && e == ReplayEnd::OpponentLeft)
                return Fail("the computer never leaves");
            m_Out.end = e;
            return true;
        }
        return Fail("unknown end \"" + std::string(w[1]) + "\"");
    }

    // Only empty lines may follow the end, and they are not checked for length or characters.
    bool NothingAfterEnd() {
        std::string_view line;
        while (m_Lines.Next(line)) {
            if (!line.empty())
                return Fail("text after the end of the game");
        }
        return true;
    }

    LineReader m_Lines;
    Replay& m_Out;
    ReplayError& m_Error;
    size_t m_Shots = 0;
};

} // namespace

// Counts only Shot events; placements, re-racks and time-outs are skipped.
size_t Replay::ShotCount() const {
    size_t n = 0;
    for (const ReplayEvent& e : events)
        n += e.kind == ReplayEventKind::Shot ? 1 : 0;
    return n;
}

// A line of 0 or below, as for an oversized file, gives the text alone.
std::string ReplayError::Message() const {
    if (line <= 0)
        return text;
    return "Line " + std::to_string(line) + ": " + text;
}

// Any level other than 0 or 1 is named Low.
const char* CpuLevelName(int level) {
    return level == 0 ? "High" : level == 1 ? "Medium" : "Low";
}

// Cuts to kReplayMaxNameBytes before trimming, replaces control bytes with '?', trims blanks at
// both ends, and gives "?" for a name left empty, so the result always passes IsValidName and
// reads back. Example: "  Ann\t " becomes "  Ann? ", then "Ann?".
std::string SanitizeReplayName(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (out.size() == kReplayMaxNameBytes)
            break;
        out.push_back(IsNameByte(static_cast<unsigned char>(c)) ? c : '?');
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    size_t lead = 0;
    while (lead < out.size() && out[lead] == ' ')
        ++lead;
    out.erase(0, lead);
    return out.empty() ? std::string("?") : out;
}

std::string FormatReplayTime(int64_t seconds) {
    // Times before 1970 or after kLatestTime are written as 1970-01-01T00:00:00Z, which the parser
    // accepts.
    if (seconds < 0 || seconds > kLatestTime)
        seconds = 0;
    int64_t y = 0, m = 0, d = 0;
    // Seconds are non-negative here, so plain division and remainder split them into days and
    // seconds of the day. Example: 86461 gives day 1 and 61 seconds, which is
    // 1970-01-02T00:01:01Z.
    CivilFromDays(seconds / 86400, y, m, d);
    const int64_t s = seconds % 86400;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(y),
                  static_cast<int>(m), static_cast<int>(d), static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return text;
}

// Only the exact 20-character form ending in Z is read, with no offsets or fractions; years 1970
// through 9999 pass, and 60 seconds is refused.
bool ParseReplayTime(std::string_view t, int64_t& seconds) {
    // 2026-12-16T19:40:05Z
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != 'Z')
        return false;
    int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!Digits(t, 0, 4, y) || !Digits(t, 5, 2, mo) || !Digits(t, 8, 2, d) ||
        !Digits(t, 11, 2, h) || !Digits(t, 14, 2, mi) || !Digits(t, 17, 2, s))
        return false;
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59)
        return false;
    // The day must exist in its month: it must survive the round trip.
    const int64_t days = DaysFromCivil(y, mo, d);
    int64_t ry = 0, rm = 0, rd = 0;
    CivilFromDays(days, ry, rm, rd);
    // Example: 2026-02-30 gives the day count of 2026-03-02, which differs on the way back, so it
    // is refused.
    if (ry != y || rm != mo || rd != d)
        return false;
    seconds = days * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

// The header order here matches Parser::Header, and each shot's hash line follows it directly, as
// HashLine requires.
std::string FormatReplay(const Replay& r) {
    std::string out;
    // Forty-eight bytes per event is only a capacity estimate; the string grows past it as needed.
    out.reserve(256 + r.events.size() * 48);
    char line[200];
    // snprintf returns the length it wanted: a negative result is dropped, and an overlong one is
    // cut to the 199 bytes that fit in line.
    auto add = [&out, &line](int n) {
        if (n > 0)
            out.append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n)
                                                                  : sizeof line - 1);
    };
    add(std::snprintf(line, sizeof line, "%s %d\n", kReplayMagic.data(), kReplayVersion));
    add(std::snprintf(line, sizeof line, "mode %s\n", ModeWord(r.mode)));
    // Names pass through SanitizeReplayName so that they meet the parser's name rules.
    out += "player " + SanitizeReplayName(r.player) + "\n";
    if (r.mode == GameMode::Online)
        out += "opponent " + SanitizeReplayName(r.opponent) + "\n";
    else if (r.mode == GameMode::Cpu)
        out += std::string("opponent computer ") + CpuLevelName(r.cpuLevel) + "\n";
    if (HasTwoSides(r.mode))
        out += r.localBreaks ? "breaks player\n" : "breaks opponent\n";
    out += "start " + FormatReplayTime(r.startTime) + "\n";
    for (const ReplayEvent& e : r.events) {
        switch (e.kind) {
        case ReplayEventKind::Place:
            add(std::snprintf(line, sizeof line, "place %" PRId64 " %" PRId64 "\n", e.x, e.y));
            break;
        case ReplayEventKind::Shot: {
            const ReplayShot& s = e.shot;
            if (s.atPoint)
                add(std::snprintf(line, sizeof line, "shot at %d %d %d %d %d\n", s.aimX, s.aimY,
                                  s.power, s.side, s.top));
            else
                add(std::snprintf(line, sizeof line,
                                  "shot angle %" PRId64 " %d %d %d %" PRId64 "\n", s.angle, s.power,
                                  s.side, s.top, s.intended));
            add(std::snprintf(line, sizeof line, "hash %016" PRIx64 "\n", s.hash));
            break;
        }
        case ReplayEventKind::ReRack:
            // Only cpu re-racks name a side, matching Parser::ReRack.
            if (r.mode == GameMode::Cpu)
                out += e.localBreaks ? "rerack player\n" : "rerack opponent\n";
            else
                out += "rerack\n";
            break;
        case ReplayEventKind::TimeOut:
            out += "timeout\n";
            break;
        }
    }
    add(std::snprintf(line, sizeof line, "end %s\n", EndWord(r.end)));
    return out;
}

bool ParseReplay(std::string_view text, Replay& out, ReplayError& error) {
    // out and error are reset first, so on any failure out holds an empty Replay and never part of
    // a game.
    out = Replay{};
    error = ReplayError{};
    if (text.size() > kReplayMaxBytes) {
        error.text = "The file is too large for a replay.";
        return false;
    }
    // Parsing into a local and moving it out only on success keeps partial results out of out.
    Replay parsed;
    Parser parser(text, parsed, error);
    if (!parser.Run())
        return false;
    out = std::move(parsed);
    return true;
}

} // namespace quellin

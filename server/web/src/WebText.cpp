/*
 * Converts text between single-byte Windows-1252 and UTF-8, escapes it for HTML, JSON and URLs,
 * and parses percent-encoded queries and bounded decimals. Every output path reads ANSI bytes
 * through AnsiChar and writes UTF-8 with AppendUtf8. Utf8ToAnsi goes the other way through
 * NextUtf8 and AnsiByte, and refuses the whole input at the first character it cannot write. Slots
 * the code page leaves unassigned map to themselves in both directions, so any nonzero byte
 * survives a round trip. UtcDateTime formats epoch seconds as UTC.
 */
#include "web/WebText.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace web {

namespace {

// Windows-1252's 0x80 to 0x9F; 0 where the code page assigns nothing.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Table slots holding 0 fall through to the byte's own value, so every byte yields a code point
// below 0x10000.
char32_t AnsiChar(unsigned char b) {
    if (b >= 0x80 && b < 0xA0 && CP1252_HIGH[b - 0x80] != 0)
        return CP1252_HIGH[b - 0x80];
    return b;
}

// Writes at most three bytes, which covers every value AnsiChar or the 0xFFFD mark produces; e.g.
// 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The byte that writes c, or -1.
int AnsiByte(char32_t c) {
    // NUL is refused, so a converted string never carries a zero byte.
    if (c == 0)
        return -1;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    // Linear search of the 32 high slots, mirroring AnsiChar: an assigned slot matches its mapped
    // value, and an unassigned slot matches only its own code point.
    for (int i = 0; i < 32; ++i) {
        const char16_t mapped = CP1252_HIGH[i];
        if ((mapped != 0 && mapped == c) || (mapped == 0 && c == static_cast<char32_t>(0x80 + i)))
            return 0x80 + i;
    }
    return -1;
}

// Decodes one UTF-8 character at text[i]; false for anything malformed.
bool NextUtf8(std::string_view text, size_t& i, char32_t& c) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int extra = 0;
    if (b0 < 0x80) {
        c = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        c = b0 & 0x1F;
        extra = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        c = b0 & 0x0F;
        extra = 2;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        c = b0 & 0x07;
        extra = 3;
    } else {
        return false;
    }
    // All continuation bytes must lie inside text; with extra 2 at i 5 the last one is at 7, so
    // size must be at least 8.
    if (i + static_cast<size_t>(extra) >= text.size())
        return false;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values above U+10FFFF and surrogates; e.g. E0 80 80 decodes to 0,
    // which is below 0x800.
    static constexpr char32_t MIN_FOR[4] = {0, 0x80, 0x800, 0x10000};
    if (c < MIN_FOR[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    // i moves only on success, past the lead byte and its continuation bytes.
    i += static_cast<size_t>(extra) + 1;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only letters, digits and -._~ pass through. Every other byte becomes %XX in upper-case hex, e.g.
// a space becomes %20 and 0xC3 becomes %C3.
std::string PercentEncode(std::string_view utf8) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                           (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
        if (plain) {
            out += static_cast<char>(b);
        } else {
            out += '%';
            out += HEX[b >> 4];
            out += HEX[b & 15];
        }
    }
    return out;
}

} // namespace

// Reserves a little over the input size, since bytes at 0x80 and above grow to two or three.
std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + 8);
    for (char b : ansi)
        AppendUtf8(out, AnsiChar(static_cast<unsigned char>(b)));
    return out;
}

// Returns nullopt for malformed UTF-8 or for any character with no Windows-1252 byte; no partial
// result is ever returned.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        if (!NextUtf8(utf8, i, c))
            return std::nullopt;
        const int b = AnsiByte(c);
        if (b < 0)
            return std::nullopt;
        out += static_cast<char>(b);
    }
    return out;
}

// Escapes &, <, > and both quote marks, and writes every other character as UTF-8.
std::string Html(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + 16);
    for (char ch : ansi) {
        const char32_t c = AnsiChar(static_cast<unsigned char>(ch));
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // Control characters are not allowed in HTML text: show a replacement mark.
            AppendUtf8(out, (c < 0x20 || (c >= 0x7F && c < 0xA0)) ? 0xFFFD : c);
        }
    }
    return out;
}

std::string Json(std::string_view ansi) {
    static const char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : ansi) {
        const char32_t c = AnsiChar(static_cast<unsigned char>(ch));
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&' ||
                   (c >= 0x80 && c < 0xA0)) {
            out += "\\u00";
            // c is below 0xA0 here, so two hex digits are enough.
            out += HEX[(c >> 4) & 15];
            out += HEX[c & 15];
        } else {
            AppendUtf8(out, c);
        }
    }
    out += '"';
    return out;
}

// Both encoders work on the UTF-8 form and escape /, & and = as well, since none of them is
// unreserved.
std::string UrlSegment(std::string_view ansi) {
    return PercentEncode(AnsiToUtf8(ansi));
}

std::string UrlQueryValue(std::string_view ansi) {
    return PercentEncode(AnsiToUtf8(ansi));
}

// With plusIsSpace, + turns into a space. A % not followed by two hex digits makes the whole
// result nullopt. Decoded bytes are not checked as UTF-8.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Needs two more characters; for "%4" of size 2, i+2 is 2, which is not below 2, so it
            // fails.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Splits on & and then on the first =. Empty parts, such as the middle of "a=1&&b", are skipped. A
// part with no = gets an empty value, duplicates are kept in order, and one bad escape fails the
// whole query.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        // npos means there is no further &, so the rest of the query is used up.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty())
            continue;
        const size_t eq = part.find('=');
        auto key = PercentDecode(part.substr(0, eq), true);
        auto value = PercentDecode(eq == std::string_view::npos ? "" : part.substr(eq + 1), true);
        if (!key || !value)
            return std::nullopt;
        pairs.emplace_back(std::move(*key), std::move(*value));
    }
    return pairs;
}

// At most 18 digits, so v stays below 10^18 and cannot overflow uint64_t before the check against
// max. Empty text, signs and spaces are refused.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max) {
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max)
        return std::nullopt;
    return v;
}

// Returns "?" when gmtime_r cannot convert the value; otherwise gives YYYY-MM-DD HH:MM:SS, e.g. 0
// gives 1970-01-01 00:00:00.
std::string UtcDateTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr)
        return "?";
    // 40 bytes hold the 19 characters with room for wider fields in extreme years.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

} // namespace web

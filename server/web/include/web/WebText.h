// Text for the web side. User names are ANSI bytes (Windows-1252) that may hold anything from
// 0x01 to 0xFF; pages and JSON are UTF-8. Every name passes through one of these before it
// reaches a page, a JSON document or a link, and every piece of a request passes through the
// strict decoders before it is looked at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

// Windows-1252 bytes to UTF-8; the five unassigned bytes map to the C1 controls of the same
// value, so the mapping can be undone exactly.
std::string AnsiToUtf8(std::string_view ansi);
// The reverse; nothing when the text is not valid UTF-8, holds a NUL or a character that
// Windows-1252 cannot write.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// For HTML text and attribute values: & < > " ' escaped, control characters shown as U+FFFD.
std::string Html(std::string_view ansi);
// A JSON string literal, quotes included; < > & are escaped too, so that the text is also
// safe inside HTML.
std::string Json(std::string_view ansi);
// A name as one path segment of a link: its UTF-8 form, percent-encoded but for [A-Za-z0-9-._~].
std::string UrlSegment(std::string_view ansi);
// A query value, percent-encoded the same way.
std::string UrlQueryValue(std::string_view ansi);

// Strict percent-decoding: "%" must be followed by two hex digits. With plusIsSpace (query
// strings), "+" is a blank.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);
// A query string's pairs, each decoded; nothing when any part is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query);

// A decimal number from 0 to max, digits only; nothing otherwise.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max);

// "2026-12-17 08:15:02" (UTC).
std::string UtcDateTime(int64_t seconds);

} // namespace web

// The site's pages, its JSON API, the replay downloads and /metrics, built from what the
// server loop holds in memory: the standings, the game archive's index, the client table and
// the counters. Nothing here reads the player files, and no part of a request becomes a path.
#pragma once

#include "server/GmsSvr.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

inline constexpr size_t ROWS_PER_PAGE = 50;
inline constexpr size_t PLAYER_GAMES_SHOWN = 20;

struct Response {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// What the HTTP side counts about itself, for /metrics.
struct HttpCounters {
    std::map<int, uint64_t> responses; // by status code
    uint64_t refusedPerAddress = 0;    // connections over the per-address limit
    uint64_t refusedTotal = 0;         // connections over the total limit
    uint64_t closedIdle = 0;           // connections closed for idling or a slow request
    uint64_t openConnections = 0;
};

class CWebContent {
public:
    CWebContent(const CGmsSvr& svr, const HttpCounters& http) : m_Svr(svr), m_Http(http) {}

    // A GET of path with query, both as they came (still percent-encoded).
    Response Get(std::string_view path, std::string_view query) const;
    // A page for an error status (404, 400, 405, 414, 429, 431...).
    static Response Error(int status);

private:
    Response StandingsPage(std::string_view query, bool json) const;
    Response PlayerPage(std::string_view segment, bool json) const;
    Response GamesPage(std::string_view query, bool json) const;
    Response LivePage(bool json) const;
    Response ReplayFile(std::string_view idText) const;
    Response Metrics() const;

    // "online", "in a game" or "" for a name.
    std::string_view Presence(std::string_view name) const;
    // ranks: one for each row (table pages compute them together).
    std::string StandingRowsHtml(const std::vector<const Standing*>& rows,
                                 const std::vector<size_t>& ranks) const;
    std::string StandingJson(const Standing& s, size_t rank) const;
    std::vector<size_t> Ranks(const std::vector<const Standing*>& rows, bool tableOrder,
                              size_t offset) const;
    std::string GameRowHtml(const ArchivedGame& g) const;
    std::string GameJson(const ArchivedGame& g) const;

    const CGmsSvr& m_Svr;
    const HttpCounters& m_Http;
};

} // namespace web

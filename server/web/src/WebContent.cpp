/*
 * Serves the public web pages and their JSON twins from the server's standings, game archive and
 * connected clients. Get strips an "/api" prefix, sends the rest of the path to one page builder
 * along with a json flag, and that builder decodes its query strictly. The builder then reads rows
 * from the server and returns either a JsonDoc or an HTML fragment wrapped by HtmlPage. Names stay
 * in their ANSI form until the moment of output, where Html, Json, UrlSegment or UrlQueryValue
 * converts them. Search text and path names arrive as UTF-8 and are turned back into ANSI before
 * any lookup. Malformed input returns Error's small page instead of partial content.
 */
#include "web/WebContent.h"

#include "web/Metrics.h"
#include "web/WebText.h"

#include <algorithm>

namespace web {

namespace {

constexpr std::string_view SITE_NAME = "Tovel Games Server";
// Matches the maxlength of the search box, but it is checked against the ANSI bytes after
// conversion, not the UTF-8 the browser sends.
constexpr size_t MAX_SEARCH_BYTES = 14;
// Bounds page numbers, and with them the row offsets multiplied out of them.
constexpr uint64_t MAX_PAGE = 1000000;

// Served at /style.css, which every page from HtmlPage links to.
constexpr std::string_view STYLE =
    R"(body{margin:0;font-family:sans-serif;color:#1d2a22;background:#f3f5f1}
header{background:#14532d;padding:.6em 1em}
header a{color:#fff;margin-right:1.2em;text-decoration:none;font-weight:bold}
main{max-width:60em;margin:0 auto;padding:.5em 1em 2em}
h1{font-size:1.4em}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;background:#fff}
th,td{padding:.35em .6em;text-align:left;border-bottom:1px solid #d6ddd2;white-space:nowrap}
th{background:#e4ebe0}
td.n,th.n{text-align:right}
.online{color:#15803d}
.ingame{color:#b45309}
nav.pages{margin:1em 0;display:flex;gap:1.5em;flex-wrap:wrap}
form{margin:.8em 0}
input{font-size:1em;padding:.2em}
dl{display:grid;grid-template-columns:max-content auto;gap:.3em 1em}
dt{font-weight:bold}
dd{margin:0}
)";

std::string Num(uint64_t v) {
    return std::to_string(v);
}

// title and main are inserted verbatim, so callers must have escaped any name in them already; the
// 800 reserved bytes cover the fixed head and navigation.
Response HtmlPage(int status, std::string_view title, const std::string& main) {
    Response r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body.reserve(main.size() + 800);
    r.body += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
              "<title>";
    r.body += title;
    r.body += " - ";
    r.body += SITE_NAME;
    r.body += "</title><link rel=\"stylesheet\" href=\"/style.css\"></head>\n<body><header><nav>"
              "<a href=\"/\">Standings</a><a href=\"/games\">Recent games</a>"
              "<a href=\"/games/live\">Live games</a></nav></header>\n<main>";
    r.body += main;
    r.body += "</main></body></html>\n";
    return r;
}

// The status is left at the Response default; a newline is added after the document.
Response JsonDoc(std::string body) {
    Response r;
    r.contentType = "application/json";
    r.body = std::move(body);
    r.body += '\n';
    return r;
}

// The value of key in a query, if present.
std::optional<std::string> QueryValue(const std::vector<std::pair<std::string, std::string>>& q,
                                      std::string_view key) {
    // When a key appears more than once, the first pair wins.
    for (const auto& [k, v] : q) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

// The 1-based page a query asks for; nothing when it is malformed.
std::optional<size_t> PageNumber(const std::vector<std::pair<std::string, std::string>>& q) {
    // A missing page means page 1, while "0", anything but digits, or a value above MAX_PAGE
    // yields nothing, which callers answer with 400.
    const std::optional<std::string> text = QueryValue(q, "page");
    if (!text)
        return 1;
    const std::optional<uint64_t> page = ParseDecimal(*text, MAX_PAGE);
    if (!page || *page == 0)
        return std::nullopt;
    return static_cast<size_t>(*page);
}

// Rounds up and never returns less than 1, so an empty list still reads "Page 1 of 1"; 2 *
// ROWS_PER_PAGE + 1 rows give 3 pages.
size_t PageCount(size_t rows) {
    return std::max<size_t>(1, (rows + ROWS_PER_PAGE - 1) / ROWS_PER_PAGE);
}

// Previous and next links around a page of a list; extra is added to each link's query.
std::string PageLinks(std::string_view base, size_t page, size_t pages, const std::string& extra) {
    // extra lands inside an href attribute after page=N, so it must begin with "&amp;" and be
    // escaped already.
    std::string out = "<nav class=\"pages\">";
    if (page > 1)
        out += "<a rel=\"prev\" href=\"" + std::string(base) + "?page=" + Num(page - 1) + extra +
               "\">&larr; Previous</a>";
    out += "<span>Page " + Num(page) + " of " + Num(pages) + "</span>";
    if (page < pages)
        out += "<a rel=\"next\" href=\"" + std::string(base) + "?page=" + Num(page + 1) + extra +
               "\">Next &rarr;</a>";
    out += "</nav>";
    return out;
}

// The same name is encoded twice: once as a URL path segment for the href, and once as HTML for
// the link text.
std::string PlayerLink(std::string_view name) {
    return "<a href=\"/player/" + UrlSegment(name) + "\">" + web::Html(name) + "</a>";
}

// Left breaks out so that it shares the final return with any value the switch does not name.
const char* EndCode(ReplayEnd end) {
    switch (end) {
    case ReplayEnd::Win:
        return "win";
    case ReplayEnd::Loss:
        return "loss";
    case ReplayEnd::Concession:
        return "concession";
    case ReplayEnd::OpponentLeft:
        return "opponentLeft";
    case ReplayEnd::Left:
        break;
    }
    return "left";
}

// How the winner won, from the breaker's side of the record.
const char* HowWon(ReplayEnd end) {
    switch (end) {
    case ReplayEnd::Concession:
        return " (conceded)";
    case ReplayEnd::OpponentLeft:
        return " (opponent left)";
    default:
        return "";
    }
}

// Any group code other than 10, 20 or 40 is shown as undecided.
const char* GroupName(int group) {
    switch (group) {
    case 10:
        return "reds";
    case 20:
        return "yellows";
    case 40:
        return "black";
    default:
        return "undecided";
    }
}

// Produces the form that Get's ".replay" route takes apart again.
std::string ReplayHref(uint64_t id) {
    return "/games/" + Num(id) + ".replay";
}

} // namespace

// A status not listed keeps the "Not found" text but still returns its own status code. 405 adds
// an Allow header, and 429 asks the client to retry after one second.
Response CWebContent::Error(int status) {
    const char* text = "Not found";
    switch (status) {
    case 400:
        text = "Bad request";
        break;
    case 405:
        text = "Only GET is served here";
        break;
    case 414:
        text = "Address too long";
        break;
    case 429:
        text = "Too many requests; try again in a moment";
        break;
    case 431:
        text = "Request headers too large";
        break;
    case 503:
        text = "Too many connections";
        break;
    default:
        break;
    }
    Response r = HtmlPage(status, text, "<h1>" + std::string(text) + "</h1>");
    if (status == 405)
        r.headers.emplace_back("Allow", "GET");
    if (status == 429)
        r.headers.emplace_back("Retry-After", "1");
    return r;
}

// For JSON, only "/api" (4 bytes) is cut off, which keeps the leading slash, so "/api/games"
// routes as "/games". "/" serves only HTML and "/standings" only JSON.
Response CWebContent::Get(std::string_view path, std::string_view query) const {
    const bool json = path.starts_with("/api/");
    const std::string_view route = json ? path.substr(4) : path;
    if (route == "/" && !json)
        return StandingsPage(query, false);
    if (route == "/standings" && json)
        return StandingsPage(query, true);
    if (route.starts_with("/player/"))
        return PlayerPage(route.substr(8), json);
    if (route == "/games")
        return GamesPage(query, json);
    if (route == "/games/live")
        return LivePage(json);
    // Cuts off "/games/" and ".replay", 7 bytes each: "/games/42.replay" (16 bytes) leaves
    // substr(7, 2) = "42". The prefix ends in '/' and the suffix starts with '.', so a match is at
    // least 14 bytes long and the length cannot underflow.
    if (!json && route.starts_with("/games/") && route.ends_with(".replay"))
        return ReplayFile(route.substr(7, route.size() - 7 - 7));
    if (!json && route == "/metrics")
        return Metrics();
    if (!json && route == "/style.css") {
        Response r;
        r.contentType = "text/css; charset=utf-8";
        r.body = STYLE;
        return r;
    }
    return Error(404);
}

// Returns one of three literals, and StandingRowsHtml, StandingJson and PlayerPage compare against
// these exact texts, so changing a wording means changing those comparisons too. A player counts
// as in a game when flagged InGame or when a game partner is found.
std::string_view CWebContent::Presence(std::string_view name) const {
    const ClientData* c = m_Svr.OnlinePlayer(name);
    if (c == nullptr)
        return "";
    return (c->InGame || m_Svr.GamePartner(c) != nullptr) ? "in a game" : "online";
}

// A plain table page holds consecutive rows, so the standings can rank them from the offset.
// Search results are not consecutive, so each one is ranked on its own.
std::vector<size_t> CWebContent::Ranks(const std::vector<const Standing*>& rows, bool tableOrder,
                                       size_t offset) const {
    if (tableOrder)
        return m_Svr.Standings().PageRanks(offset, rows);
    std::vector<size_t> ranks;
    for (const Standing* s : rows)
        ranks.push_back(m_Svr.Standings().Rank(*s));
    return ranks;
}

// ranks must be as long as rows. An offline player gets the "ingame" class but an empty cell, so
// nothing shows.
std::string CWebContent::StandingRowsHtml(const std::vector<const Standing*>& rows,
                                          const std::vector<size_t>& ranks) const {
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Standing* s = rows[i];
        const std::string_view presence = Presence(s->Name());
        out += "<tr><td class=\"n\">" + Num(ranks[i]) + "</td><td>" + PlayerLink(s->Name()) +
               "</td><td class=\"n\">" + Num(s->rating) + "</td><td class=\"n\">" + Num(s->won) +
               "</td><td class=\"n\">" + Num(s->lost) + "</td><td class=\"" +
               (presence == "online" ? "online" : "ingame") + "\">" + std::string(presence) +
               "</td></tr>\n";
    }
    return out;
}

// The object always ends in '}', which PlayerPage removes so that it can append more fields.
std::string CWebContent::StandingJson(const Standing& s, size_t rank) const {
    const std::string_view presence = Presence(s.Name());
    return "{\"rank\":" + Num(rank) + ",\"name\":" + Json(s.Name()) +
           ",\"rating\":" + Num(s.rating) + ",\"won\":" + Num(s.won) + ",\"lost\":" + Num(s.lost) +
           ",\"online\":" + (presence.empty() ? "false" : "true") +
           ",\"inGame\":" + (presence == "in a game" ? "true" : "false") + "}";
}

// The query, page and search are all checked before any table access. The length limit is applied
// after UTF-8 is turned into ANSI, so a name of 14 ANSI bytes passes even when its UTF-8 form is
// longer. An empty search pages through the whole table, while any other text uses the standings'
// Search.
Response CWebContent::StandingsPage(std::string_view query, bool json) const {
    const auto q = ParseQuery(query);
    if (!q)
        return Error(400);
    const std::optional<size_t> page = PageNumber(*q);
    std::string search = QueryValue(*q, "q").value_or("");
    // The search box sends UTF-8; names are ANSI.
    const std::optional<std::string> ansi = Utf8ToAnsi(search);
    if (!page || !ansi || ansi->size() > MAX_SEARCH_BYTES)
        return Error(400);
    const CStandings& table = m_Svr.Standings();
    const size_t total = ansi->empty() ? table.Size() : table.SearchCount(*ansi);
    const size_t offset = (*page - 1) * ROWS_PER_PAGE;
    const std::vector<const Standing*> rows = ansi->empty()
                                                  ? table.Page(offset, ROWS_PER_PAGE)
                                                  : table.Search(*ansi, offset, ROWS_PER_PAGE);
    const std::vector<size_t> ranks = Ranks(rows, ansi->empty(), offset);
    if (json) {
        std::string body = "{\"total\":" + Num(total) + ",\"page\":" + Num(*page) +
                           ",\"pages\":" + Num(PageCount(total)) +
                           ",\"perPage\":" + Num(ROWS_PER_PAGE) + ",\"search\":" + Json(*ansi) +
                           ",\"players\":[";
        for (size_t i = 0; i < rows.size(); ++i)
            body += (i ? "," : "") + StandingJson(*rows[i], ranks[i]);
        return JsonDoc(body + "]}");
    }
    std::string main =
        "<h1>Standings</h1>\n<form method=\"get\" action=\"/\"><label for=\"q\">Name "
        "starts with</label> <input id=\"q\" name=\"q\" maxlength=\"14\" value=\"" +
        web::Html(*ansi) + "\"> <button type=\"submit\">Search</button></form>\n";
    if (!ansi->empty())
        main += "<p>" + Num(total) + " player" + (total == 1 ? "" : "s") +
                " whose name starts with &ldquo;" + web::Html(*ansi) +
                "&rdquo;. <a href=\"/\">All players</a></p>\n";
    else
        main += "<p>" + Num(total) + " registered player" + (total == 1 ? "" : "s") + ".</p>\n";
    main += "<div class=\"scroll\"><table><thead><tr><th class=\"n\">Rank</th><th>Name</th>"
            "<th class=\"n\">Rating</th><th class=\"n\">Won</th><th class=\"n\">Lost</th>"
            "<th>Now</th></tr></thead><tbody>\n" +
            StandingRowsHtml(rows, ranks) + "</tbody></table></div>\n";
    // The search is carried into each previous and next link, URL-encoded, behind an escaped
    // ampersand because it sits inside an attribute.
    main += PageLinks("/", *page, PageCount(total),
                      ansi->empty() ? "" : "&amp;q=" + UrlQueryValue(*ansi));
    return HtmlPage(200, "Standings", main);
}

// Six cells, in the same order as the GAMES_HEAD columns.
std::string CWebContent::GameRowHtml(const ArchivedGame& g) const {
    return "<tr><td>" + UtcDateTime(g.startTime) + "</td><td>" + PlayerLink(g.breaker) +
           "</td><td>" + PlayerLink(g.opponent) + "</td><td>" + web::Html(g.Winner()) + " won" +
           HowWon(g.end) + "</td><td class=\"n\">" + Num(static_cast<uint64_t>(g.shots)) +
           "</td><td><a href=\"" + ReplayHref(g.id) + "\" download>Replay</a></td></tr>\n";
}

// The JSON start time uses the replay time format, while the HTML row uses UtcDateTime.
std::string CWebContent::GameJson(const ArchivedGame& g) const {
    return "{\"id\":" + Num(g.id) + ",\"start\":\"" + quellin::FormatReplayTime(g.startTime) +
           "\",\"breaker\":" + Json(g.breaker) + ",\"opponent\":" + Json(g.opponent) +
           ",\"end\":\"" + EndCode(g.end) + "\",\"winner\":" + Json(g.Winner()) +
           ",\"shots\":" + Num(static_cast<uint64_t>(g.shots)) + ",\"replay\":\"" +
           ReplayHref(g.id) + "\"}";
}

namespace {
// Shared by the player page and the recent-games page; the rows come from GameRowHtml.
const char* GAMES_HEAD = "<div class=\"scroll\"><table><thead><tr><th>Started (UTC)</th>"
                         "<th>Breaker</th><th>Opponent</th><th>Result</th><th class=\"n\">Shots"
                         "</th><th>Download</th></tr></thead><tbody>\n";
} // namespace

// The raw segment is checked for '/' before decoding, so a slash that is part of a name can only
// arrive encoded. '+' is taken literally because this is a path, not a query. Malformed encoding
// or a name that ANSI cannot write gives 400, and a name not in the standings gives 404.
Response CWebContent::PlayerPage(std::string_view segment, bool json) const {
    // One segment only: a name's '/' arrives as %2F.
    if (segment.find('/') != std::string_view::npos)
        return Error(404);
    const std::optional<std::string> utf8 = PercentDecode(segment, false);
    if (!utf8)
        return Error(400);
    const std::optional<std::string> name = Utf8ToAnsi(*utf8);
    if (!name)
        return Error(400);
    const Standing* s = m_Svr.Standings().Find(*name);
    if (s == nullptr)
        return Error(404);
    const std::vector<const ArchivedGame*> games =
        m_Svr.Archive().ForPlayer(s->Name(), PLAYER_GAMES_SHOWN);
    if (json) {
        std::string body = StandingJson(*s, m_Svr.Standings().Rank(*s));
        // Drops StandingJson's closing brace so that the games array joins the same object.
        body.pop_back();
        body += ",\"games\":[";
        for (size_t i = 0; i < games.size(); ++i)
            body += (i ? "," : "") + GameJson(*games[i]);
        return JsonDoc(body + "]}");
    }
    const std::string_view presence = Presence(s->Name());
    std::string main = "<h1>" + web::Html(s->Name()) + "</h1>\n<dl><dt>Rank</dt><dd>" +
                       Num(m_Svr.Standings().Rank(*s)) + " of " + Num(m_Svr.Standings().Size()) +
                       "</dd><dt>Rating</dt><dd>" + Num(s->rating) + "</dd><dt>Won</dt><dd>" +
                       Num(s->won) + "</dd><dt>Lost</dt><dd>" + Num(s->lost) +
                       "</dd><dt>Now</dt><dd>" +
                       (presence.empty() ? std::string("offline") : std::string(presence)) +
                       "</dd></dl>\n<h2>Recent games</h2>\n";
    if (games.empty()) {
        main += "<p>No archived games.</p>\n";
    } else {
        main += GAMES_HEAD;
        for (const ArchivedGame* g : games)
            main += GameRowHtml(*g);
        main += "</tbody></table></div>\n";
    }
    // Escaped here because HtmlPage inserts the title verbatim.
    return HtmlPage(200, web::Html(s->Name()), main);
}

// A malformed query and a bad page number both give 400. An empty archive shows a message and no
// page links.
Response CWebContent::GamesPage(std::string_view query, bool json) const {
    const auto q = ParseQuery(query);
    const std::optional<size_t> page = q ? PageNumber(*q) : std::nullopt;
    if (!page)
        return Error(400);
    const CGameArchive& archive = m_Svr.Archive();
    const std::vector<const ArchivedGame*> games =
        archive.Recent(ROWS_PER_PAGE, (*page - 1) * ROWS_PER_PAGE);
    if (json) {
        std::string body = "{\"total\":" + Num(archive.Size()) + ",\"page\":" + Num(*page) +
                           ",\"pages\":" + Num(PageCount(archive.Size())) + ",\"games\":[";
        for (size_t i = 0; i < games.size(); ++i)
            body += (i ? "," : "") + GameJson(*games[i]);
        return JsonDoc(body + "]}");
    }
    std::string main = "<h1>Recent games</h1>\n";
    if (archive.Size() == 0) {
        main += "<p>No games have been archived yet.</p>\n";
    } else {
        main += GAMES_HEAD;
        for (const ArchivedGame* g : games)
            main += GameRowHtml(*g);
        main +=
            "</tbody></table></div>\n" + PageLinks("/games", *page, PageCount(archive.Size()), "");
    }
    return HtmlPage(200, "Recent games", main);
}

// Walks every client slot and builds HTML rows and JSON items in the same pass; only one of the
// two is used at the end. When the table state is not known, group and balls show as a dash in
// HTML and null in JSON.
Response CWebContent::LivePage(bool json) const {
    std::string rows;
    std::string items;
    int count = 0;
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        const ClientData* a = &m_Svr.Client(i);
        const ClientData* b = m_Svr.GamePartner(a);
        // Each pair once, from its lower slot.
        if (b == nullptr || b < a)
            continue;
        const LiveTable t = m_Svr.LiveTableOf(a);
        const ClientData* players[2] = {a, b};
        std::string item = "{\"players\":[";
        rows += "<tr>";
        for (int k = 0; k < 2; ++k) {
            const std::string group = t.known ? GroupName(t.group[k]) : "";
            const std::string balls = t.known ? Num(static_cast<uint64_t>(t.ballsLeft[k])) : "";
            rows += "<td>" + PlayerLink(players[k]->Name()) + " (" + Num(players[k]->Rating) +
                    ")</td><td>" + (t.known ? group : "&ndash;") + "</td><td class=\"n\">" +
                    (t.known ? balls : "&ndash;") + "</td>";
            item += std::string(k ? "," : "") + "{\"name\":" + Json(players[k]->Name()) +
                    ",\"rating\":" + Num(players[k]->Rating) +
                    ",\"group\":" + (t.known ? "\"" + group + "\"" : "null") +
                    ",\"ballsLeft\":" + (t.known ? balls : "null") + "}";
        }
        rows += "</tr>\n";
        // count supplies the separator commas and later decides whether the "no games" message is
        // shown.
        items += std::string(count++ ? "," : "") + item + "]}";
    }
    if (json)
        return JsonDoc("{\"games\":[" + items + "]}");
    std::string main = "<h1>Live games</h1>\n";
    if (count == 0) {
        main += "<p>No games in progress.</p>\n";
    } else {
        main += "<div class=\"scroll\"><table><thead><tr><th>Player</th><th>Group</th>"
                "<th class=\"n\">Balls left</th><th>Player</th><th>Group</th>"
                "<th class=\"n\">Balls left</th></tr></thead><tbody>\n" +
                rows + "</tbody></table></div>\n";
    }
    return HtmlPage(200, "Live games", main);
}

// The id may be at most UINT64_MAX / 10. A bad id and an id whose replay cannot be read both give
// 404. The download file name is built from the parsed number, not from the path text.
Response CWebContent::ReplayFile(std::string_view idText) const {
    const std::optional<uint64_t> id = ParseDecimal(idText, UINT64_MAX / 10);
    std::string text;
    if (!id || !m_Svr.Archive().ReadText(*id, text))
        return Error(404);
    Response r;
    r.contentType = "application/octet-stream";
    r.body = std::move(text);
    r.headers.emplace_back("Content-Disposition",
                           "attachment; filename=\"game-" + Num(*id) + ".replay\"");
    return r;
}

// The content type is the Prometheus text format, version 0.0.4, which MetricsText writes.
Response CWebContent::Metrics() const {
    Response r;
    r.contentType = "text/plain; version=0.0.4; charset=utf-8";
    r.body = MetricsText(m_Svr, m_Http);
    return r;
}

} // namespace web

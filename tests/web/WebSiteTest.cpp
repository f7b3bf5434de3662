// The web site of a real `vorlane --headless --http-port`, started on a seeded database folder
// and spoken to over real loopback sockets: every page and API, the replay downloads,
// /metrics following a live game, the hostile-input table and the limits.
#include "HttpTestSupport.h"
#include "ServerTestSupport.h"
#include "web/WebText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <iomanip>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Seed {
    std::string name;
    std::string password;
    uint16_t won, lost, rating;
};

// Names built to break out of the markup, the JSON or a path, and names outside ASCII.
const Seed SEEDS[] = {
    {"Ann", "annpass1", 12, 3, 1800},
    {"Bob", "bobpass1", 7, 4, 1650},
    {"Cy", "cypass11", 5, 5, 1650},
    {"<script>x", "scrpass1", 1, 1, 1500},
    {"a\"b'c&d</td>", "quotes11", 0, 2, 1490},
    {"caf\xE9 \x80", "cafpass1", 2, 0, 1510},
    {"sl/ash..", "slashpw1", 0, 0, 1500},
    {"\\u0022}]", "jsonpw11", 0, 0, 1500},
};

// The replay holds one event per shot. The aim x rises by one per shot and every hash is distinct.
// Only mode, the two names, the start time, the events and the end are set.
Replay OnlineGame(const std::string& breaker, const std::string& opponent, int shots, ReplayEnd end,
                  int64_t start) {
    Replay r;
    r.mode = quellin::GameMode::Online;
    r.player = breaker;
    r.opponent = opponent;
    r.startTime = start;
    for (int i = 0; i < shots; ++i) {
        quellin::ReplayEvent e;
        e.shot.aimX = 400 + i;
        e.shot.aimY = 300;
        e.shot.power = 60;
        e.shot.hash = 0xABCDEFu + static_cast<uint64_t>(i);
        r.events.push_back(e);
    }
    r.end = end;
    return r;
}

// Writes two zero-padded hex digits per byte, so the bytes 0x0A and 0xFF give "0aff", or "0AFF"
// when upper is true.
std::string Hex(const uint8_t* p, size_t n, bool upper) {
    std::ostringstream s;
    s << std::hex << std::setfill('0');
    if (upper)
        s << std::uppercase;
    for (size_t i = 0; i < n; ++i)
        s << std::setw(2) << static_cast<int>(p[i]);
    return s.str();
}

// A body that does not parse fails the test without stopping it, prints the body, and yields an
// empty object, so later lookups read as missing.
QJsonObject JsonOf(const HttpReply& r) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.body), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.body;
    return doc.object();
}

QString Latin(const std::string& ansi) {
    // The seeded names use no byte that Windows-1252 and Latin-1 read differently, except
    // 0x80, which is the euro sign.
    QString s = QString::fromLatin1(ansi.data(), static_cast<qsizetype>(ansi.size()));
    // After the Latin-1 read, each byte is one character. Replacing 0x80 makes the expected string
    // equal to the name the API returns.
    return s.replace(QChar(0x80), QChar(0x20AC));
}

class WebSiteTest : public ::testing::Test {
protected:
    // The folder holds 8 seeds and 60 fillers, 68 players in all. The fillers are rated 1100 to
    // 1159 and have lost one game each, so they rank below every seed, and p000 comes last. With
    // 50 players on a page, that gives two pages.
    void SetUp() override {
        char tmpl[] = "/tmp/vorlane-site-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        db = dir / "db";
        NetLog log;
        ASSERT_TRUE(CreateDbFolder(dir / "db"));
        CDatabase records(log, db);
        for (const Seed& s : SEEDS) {
            ASSERT_TRUE(records.AddPlayerRecord(s.name, s.password, 1500)) << s.name;
            ASSERT_TRUE(records.UpdatePlayerRecord(s.name, s.won, s.lost, s.rating)) << s.name;
        }
        // Enough players for a second page of the standings.
        for (int i = 0; i < 60; ++i) {
            char name[16];
            // The fillers are named p000 to p059, so a search for "p01" matches exactly p010 to
            // p019.
            std::snprintf(name, sizeof name, "p%03d", i);
            ASSERT_TRUE(records.AddPlayerRecord(name, "filler11", 1500));
            ASSERT_TRUE(records.UpdatePlayerRecord(name, 0, 1, static_cast<uint16_t>(1100 + i)));
        }
        CGameArchive archive(log, db / "Games");
        ASSERT_TRUE(archive.Open());
        // Ann plays in all three games. The ids are kept in the order stored, and the start times
        // rise, so gameIds[2] is the newest and gameIds[0] the oldest.
        gameIds.push_back(archive.Store(OnlineGame("Ann", "Bob", 9, ReplayEnd::Win, 1797480000)));
        gameIds.push_back(
            archive.Store(OnlineGame("Cy", "Ann", 4, ReplayEnd::Concession, 1797490000)));
        gameIds.push_back(
            archive.Store(OnlineGame("<script>x", "Ann", 2, ReplayEnd::OpponentLeft, 1797500000)));
        // Only the ports are picked here. The server starts when a test calls Start, so
        // NoSiteWithoutTheOption can start it without the site.
        gamePort = FreePort();
        httpPort = FreePort();
    }
    void TearDown() override {
        // Game connections are closed before the server is killed, and then the whole temporary
        // folder goes.
        clients.clear();
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Returns true once the site port accepts a connection. It returns false if the process does
    // not start, exits while it is being waited for, or 3000 tries of 10 ms pass.
    bool Start(QStringList extra = {}) {
        proc.setProgram(VORLANE_PROGRAM);
        proc.setArguments(QStringList{"--headless", "--port", QString::number(gamePort), "--db-dir",
                                      QString::fromStdString(db.string()), "--http-port",
                                      QString::number(httpPort)} +
                          extra);
        proc.start();
        if (!proc.waitForStarted())
            return false;
        // Ready once the site answers (the game port is open before it).
        for (int i = 0; i < 3000; ++i) {
            HttpConnection probe(httpPort);
            if (probe.Connected())
                return true;
            if (proc.state() == QProcess::NotRunning)
                return false;
            usleep(10000);
        }
        return false;
    }
    // Connects to the game port and expects 'A' first. It then sends the registration frames in
    // one write and reads 'G' packets until one decodes to this name, keeping its index in c.idx.
    // The first packet that is not 'G' ends the search with idx unchanged.
    RawClient& Player(const std::string& name, const std::string& pswd) {
        clients.push_back(std::make_unique<RawClient>());
        RawClient& c = *clients.back();
        EXPECT_TRUE(c.Connect(gamePort));
        EXPECT_EQ(c.Next().type, 'A');
        c.SendRaw(Frame('B', std::string(REG_TOKEN)) + Frame('D', name) + Frame('E', pswd) +
                  Frame('K', "A"));
        for (Packet p = c.Next(); p.type == 'G'; p = c.Next()) {
            GamerId g{};
            if (GamerIdFromBuf(nullptr, p.payload.data(), static_cast<int>(p.payload.size()), &g) &&
                name == g.UserName) {
                c.idx = g.GmrIdx;
                break;
            }
        }
        return c;
    }
    // A round trip on the game connection: everything sent before it has been handled.
    static void Sync(RawClient& c) {
        // The client's own index goes out with 'R', and the method reads until an 'R' comes back.
        // The server handles one connection's packets in turn, so by then it has handled
        // everything sent before.
        c.Send('R', U16(c.idx));
        Packet last;
        c.Until('R', &last);
        EXPECT_EQ(last.type, 'R');
    }
    // Fetches /metrics afresh and returns the text between "name " and the end of that line, or
    // "missing". For the line "vorlane_games_in_progress 1", the value starts at at + size + 2,
    // past the newline and the space, and gives "1".
    std::string Metric(const std::string& line) {
        const HttpReply m = HttpGet(httpPort, "/metrics");
        const size_t at = m.body.find("\n" + line + " ");
        if (at == std::string::npos)
            return "missing";
        const size_t start = at + line.size() + 2;
        return m.body.substr(start, m.body.find('\n', start) - start);
    }

    fs::path dir;
    fs::path db;
    // Game ids in the order the games were stored in SetUp.
    std::vector<uint64_t> gameIds;
    unsigned short gamePort = 0;
    unsigned short httpPort = 0;
    QProcess proc;
    std::vector<std::unique_ptr<RawClient>> clients;
};

TEST_F(WebSiteTest, StandingsPageInTableOrderWithPagesAndEscapedNames) {
    ASSERT_TRUE(Start());
    const HttpReply r = HttpGet(httpPort, "/");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.headers.at("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(r.headers.at("content-security-policy").find("default-src 'none'"),
              std::string::npos);
    const std::string& page = r.body;
    // Rating first, then games won, then name: Ann, Bob (7 won) before Cy (5 won).
    const size_t ann = page.find(">Ann</a>");
    const size_t bob = page.find(">Bob</a>");
    const size_t cy = page.find(">Cy</a>");
    ASSERT_TRUE(ann != std::string::npos && bob != std::string::npos && cy != std::string::npos);
    // Ann is rated 1800. Bob and Cy are both rated 1650, and Bob has won more games, so he comes
    // before Cy.
    EXPECT_LT(ann, bob);
    EXPECT_LT(bob, cy);
    EXPECT_NE(page.find("<td class=\"n\">2</td><td><a href=\"/player/Cy\">"), std::string::npos)
        << "Bob and Cy share rank 2";
    // The names built to break out are text, not markup.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;x"), std::string::npos);
    EXPECT_NE(page.find("a&quot;b&#39;c&amp;d&lt;/td&gt;"), std::string::npos);
    EXPECT_NE(page.find("caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos) << "UTF-8 on the page";
    // The slash in the name is percent-encoded inside the link, so the name stays a single path
    // segment.
    EXPECT_NE(page.find("href=\"/player/sl%2Fash..\""), std::string::npos);
    EXPECT_NE(page.find("Page 1 of 2"), std::string::npos);
    EXPECT_NE(page.find("href=\"/?page=2\""), std::string::npos);

    const HttpReply second = HttpGet(httpPort, "/?page=2");
    ASSERT_EQ(second.status, 200);
    EXPECT_NE(second.body.find(">p000</a>"), std::string::npos) << "the lowest rated is last";
    EXPECT_NE(second.body.find("href=\"/?page=1\""), std::string::npos);

    const QJsonObject all = JsonOf(HttpGet(httpPort, "/api/standings"));
    // 68 players at 50 a page give 2 pages, the second holding 18.
    EXPECT_EQ(all["total"].toInt(), 68);
    EXPECT_EQ(all["pages"].toInt(), 2);
    const QJsonArray players = all["players"].toArray();
    ASSERT_EQ(players.size(), 50);
    EXPECT_EQ(players[0].toObject()["name"].toString(), "Ann");
    EXPECT_EQ(players[0].toObject()["rank"].toInt(), 1);
    EXPECT_EQ(players[0].toObject()["rating"].toInt(), 1800);
    EXPECT_EQ(players[0].toObject()["won"].toInt(), 12);
    // players[2] is Cy, who shares rank 2 with Bob at players[1].
    EXPECT_EQ(players[2].toObject()["rank"].toInt(), 2);
    EXPECT_FALSE(players[0].toObject()["online"].toBool());
    QStringList names;
    for (const QJsonValue& p : players)
        names << p.toObject()["name"].toString();
    // Every seed is on the first page, because all the seeds are rated above every filler.
    for (const Seed& s : SEEDS)
        EXPECT_TRUE(names.contains(Latin(s.name))) << s.name << " comes back exactly";
    EXPECT_EQ(JsonOf(HttpGet(httpPort, "/api/standings?page=2"))["players"].toArray().size(), 18);
}

TEST_F(WebSiteTest, NameSearchFindsByPrefixAndEchoesMarkupAsText) {
    ASSERT_TRUE(Start());
    // %3C is the encoded '<'. The search text must come back escaped, both in the input's value
    // and in the matching link.
    const HttpReply r = HttpGet(httpPort, "/?q=%3Cscr");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find("<scr"), std::string::npos);
    EXPECT_NE(r.body.find("value=\"&lt;scr\""), std::string::npos);
    EXPECT_NE(r.body.find(">&lt;script&gt;x</a>"), std::string::npos);
    const QJsonObject found = JsonOf(HttpGet(httpPort, "/api/standings?q=p01"));
    // The prefix p01 matches the ten players p010 to p019.
    EXPECT_EQ(found["total"].toInt(), 10);
    EXPECT_EQ(found["players"].toArray()[0].toObject()["name"].toString(), "p010");
    // Search ignores case, and the rank reported is the overall rank, not the position in the
    // results.
    const QJsonObject ci = JsonOf(HttpGet(httpPort, "/api/standings?q=ANN"));
    ASSERT_EQ(ci["players"].toArray().size(), 1);
    EXPECT_EQ(ci["players"].toArray()[0].toObject()["rank"].toInt(), 1);
    const QJsonObject cafe = JsonOf(HttpGet(httpPort, "/api/standings?q=caf%C3%A9"));
    EXPECT_EQ(cafe["total"].toInt(), 1) << "the search box sends UTF-8";
}

TEST_F(WebSiteTest, PlayerPageShowsRecordRankAndRecentGames) {
    ASSERT_TRUE(Start());
    // The name is looked up whatever its case, and the heading shows the spelling that was stored.
    const HttpReply r = HttpGet(httpPort, "/player/ann");
    ASSERT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("<h1>Ann</h1>"), std::string::npos) << "the stored spelling";
    // Ann is first of the 68 seeded players.
    EXPECT_NE(r.body.find("<dt>Rank</dt><dd>1 of 68</dd>"), std::string::npos);
    EXPECT_NE(r.body.find("<dt>Rating</dt><dd>1800</dd>"), std::string::npos);
    for (uint64_t id : gameIds)
        EXPECT_NE(r.body.find("href=\"/games/" + std::to_string(id) + ".replay\""),
                  std::string::npos);
    // gameIds[2] has the latest start, so its link must come before the oldest game's link.
    EXPECT_LT(r.body.find("/games/" + std::to_string(gameIds[2])),
              r.body.find("/games/" + std::to_string(gameIds[0])))
        << "newest first";

    const QJsonObject ann = JsonOf(HttpGet(httpPort, "/api/player/ANN"));
    EXPECT_EQ(ann["name"].toString(), "Ann");
    EXPECT_EQ(ann["lost"].toInt(), 3);
    const QJsonArray games = ann["games"].toArray();
    ASSERT_EQ(games.size(), 3);
    // Ann's games run newest first. In the newest, the opponent left and the breaker is named
    // winner. In the middle game Cy conceded. The oldest game has 9 shots.
    EXPECT_EQ(games[0].toObject()["winner"].toString(), "<script>x");
    EXPECT_EQ(games[0].toObject()["end"].toString(), "opponentLeft");
    EXPECT_EQ(games[1].toObject()["winner"].toString(), "Ann") << "Cy conceded";
    EXPECT_EQ(games[2].toObject()["shots"].toInt(), 9);

    struct Case {
        std::string target;
        int status;
        QString name;
    };
    // Encoded bytes decode to the stored names, so an encoded slash stays part of the name. A
    // literal slash splits the path, which then matches no page and gets 404.
    const Case cases[] = {
        {"/player/caf%C3%A9%20%E2%82%AC", 200, Latin("caf\xE9 \x80")},
        {"/api/player/sl%2Fash..", 200, "sl/ash.."},
        {"/api/player/a%22b'c%26d%3C%2Ftd%3E", 200, "a\"b'c&d</td>"},
        {"/api/player/%5Cu0022%7D%5D", 200, "\\u0022}]"},
        {"/player/nobody", 404, ""},
        {"/api/player/sl/ash..", 404, ""},
    };
    for (const Case& c : cases) {
        const HttpReply reply = HttpGet(httpPort, c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        // Only API replies are parsed for the name; HTML replies are checked for status alone.
        if (c.status == 200 && c.target.starts_with("/api/")) {
            EXPECT_EQ(JsonOf(reply)["name"].toString(), c.name) << c.target;
        }
    }
}

TEST_F(WebSiteTest, GamesListAndReplayDownloadByIdOnly) {
    ASSERT_TRUE(Start());
    const HttpReply list = HttpGet(httpPort, "/games");
    ASSERT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("2026-12-17 09:33:20"), std::string::npos);
    EXPECT_NE(list.body.find("&lt;script&gt;x won (opponent left)"), std::string::npos);
    EXPECT_NE(list.body.find("Ann won (conceded)"), std::string::npos);

    const QJsonObject api = JsonOf(HttpGet(httpPort, "/api/games"));
    const QJsonArray games = api["games"].toArray();
    ASSERT_EQ(games.size(), 3);
    const QJsonObject newest = games[0].toObject();
    // The newest game is the last one stored in SetUp.
    EXPECT_EQ(newest["id"].toInteger(), static_cast<qint64>(gameIds[2]));
    EXPECT_EQ(newest["breaker"].toString(), "<script>x");
    EXPECT_EQ(newest["opponent"].toString(), "Ann");
    EXPECT_EQ(newest["start"].toString(), "2026-12-17T09:33:20Z");
    EXPECT_EQ(newest["shots"].toInt(), 2);

    // The download follows the URL the API gives, so the API's link and the route must agree.
    const std::string url = newest["replay"].toString().toStdString();
    const HttpReply file = HttpGet(httpPort, url);
    ASSERT_EQ(file.status, 200) << url;
    EXPECT_NE(file.headers.at("content-disposition").find("attachment"), std::string::npos);
    Replay replay;
    quellin::ReplayError error;
    ASSERT_TRUE(quellin::ParseReplay(file.body, replay, error)) << error.Message();
    EXPECT_EQ(replay.player, "<script>x");
    EXPECT_EQ(replay.ShotCount(), 2u);
    // No stored game has id 999, so asking for it gives 404.
    EXPECT_EQ(HttpGet(httpPort, "/games/999.replay").status, 404);
}

TEST_F(WebSiteTest, LiveGamesMetricsAndStandingsFollowTheLoop) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(Metric("vorlane_players_connected"), "0");
    RawClient& h = Player("Hazel", "nutshell");
    RawClient& o = Player("oliver", "twist99");
    // The round trip makes sure Hazel's registration is handled before oliver names her index.
    Sync(h);
    o.Send('h', U16(h.idx)); // oliver accepts hazel's offer
    Packet accepted;
    h.Until('h', &accepted);
    ASSERT_EQ(accepted.type, 'h');
    h.Send('Q', std::string(1, '\1'));
    o.Send('Q', std::string(1, '\1'));
    h.Send('i', "A"); // hazel's game form is up: oliver breaks
    o.Until('i');
    char move[MOVE_DATA_SZ];
    // The move data is built from five numbers and sent as a 'c' frame of fixed size. Once Hazel
    // receives it, Sync(o) makes sure the server has finished the relay before the site is asked.
    BuildMoveData({540, 300, 77, -20, 15}, move);
    o.Send('c', std::string(move, MOVE_DATA_SZ));
    Packet c;
    h.Until('c', &c);
    ASSERT_EQ(c.type, 'c');
    Sync(o);

    // The live list shows the two players in the order checked, and each has a group once the
    // referee has seen the shot.
    const QJsonArray live = JsonOf(HttpGet(httpPort, "/api/games/live"))["games"].toArray();
    ASSERT_EQ(live.size(), 1);
    const QJsonArray pair = live[0].toObject()["players"].toArray();
    ASSERT_EQ(pair.size(), 2);
    EXPECT_EQ(pair[0].toObject()["name"].toString(), "Hazel");
    EXPECT_EQ(pair[1].toObject()["name"].toString(), "oliver");
    EXPECT_TRUE(pair[0].toObject()["group"].isString()) << "the referee follows the game";
    EXPECT_NE(HttpGet(httpPort, "/games/live").body.find(">oliver</a> (1500)"), std::string::npos);
    const QJsonObject hazel = JsonOf(HttpGet(httpPort, "/api/player/hazel"));
    EXPECT_TRUE(hazel["inGame"].toBool());
    // New players start at 1500. Four seeds rate higher (1800, 1650, 1650 and 1510), so Hazel
    // ranks 5th.
    EXPECT_EQ(hazel["rank"].toInt(), 5) << "registered players join the standings at once";

    EXPECT_EQ(Metric("vorlane_players_connected"), "2");
    EXPECT_EQ(Metric("vorlane_players_identified"), "2");
    EXPECT_EQ(Metric("vorlane_players_in_games"), "2");
    EXPECT_EQ(Metric("vorlane_players_watching"), "0");
    EXPECT_EQ(Metric("vorlane_games_in_progress"), "1");
    EXPECT_EQ(Metric("vorlane_registrations_total"), "2");
    // The acceptance and the shot.
    EXPECT_EQ(Metric("vorlane_relay_latency_seconds_count"), "2");
    EXPECT_EQ(Metric("vorlane_relayed_packets_total"), "2");
    EXPECT_NE(Metric("vorlane_received_bytes_total"), "0");

    // Hazel's concession and oliver's claim are counted as two kinds of finish, but only one
    // result is recorded.
    h.Send('f', "3"); // hazel concedes, and oliver's client claims the game
    Packet f;
    o.Until('f', &f);
    ASSERT_EQ(f.type, 'f');
    o.Send('f', "2");
    Sync(o);
    EXPECT_EQ(Metric("vorlane_games_finished_total{result=\"conceded\"}"), "1");
    EXPECT_EQ(Metric("vorlane_games_finished_total{result=\"opponent_gone\"}"), "1");
    EXPECT_EQ(Metric("vorlane_claims_refused_total"), "0");
    EXPECT_EQ(Metric("vorlane_results_recorded_total"), "1");
    EXPECT_EQ(Metric("vorlane_games_in_progress"), "0");
    const QJsonObject oliver = JsonOf(HttpGet(httpPort, "/api/player/oliver"));
    // The result moves each rating by 10: oliver from 1500 to 1510, Hazel from 1500 to 1490.
    EXPECT_EQ(oliver["rating"].toInt(), 1510);
    EXPECT_EQ(oliver["won"].toInt(), 1);
    EXPECT_EQ(JsonOf(HttpGet(httpPort, "/api/player/Hazel"))["rating"].toInt(), 1490);
    EXPECT_TRUE(JsonOf(HttpGet(httpPort, "/api/games/live"))["games"].toArray().isEmpty());

    // A wrong password counts as a refused log-in.
    RawClient bad;
    ASSERT_TRUE(bad.Connect(gamePort));
    EXPECT_EQ(bad.Next().type, 'A');
    // p000 exists, so the refusal comes from the wrong password alone, and 'J' is the reply
    // awaited.
    bad.SendRaw(Frame('C', std::string(LOGIN_TOKEN)) + Frame('D', "p000") + Frame('E', "wrongpw1"));
    Packet refused;
    bad.Until('J', &refused);
    EXPECT_EQ(refused.type, 'J');
    EXPECT_EQ(Metric("vorlane_logins_refused_total"), "1");
}

TEST_F(WebSiteTest, NoPasswordSaltOrDigestInAnyPageOrApi) {
    ASSERT_TRUE(Start());
    // Gathers the bodies of every page and API, both pages of each seed, and every replay
    // download. More than 20000 bytes shows that the replies really came back.
    std::string everything;
    const std::string targets[] = {"/",           "/?page=2",        "/games",
                                   "/games/live", "/metrics",        "/api/standings",
                                   "/api/games",  "/api/games/live", "/style.css"};
    for (const std::string& t : targets)
        everything += HttpGet(httpPort, t).body;
    for (const Seed& s : SEEDS) {
        // UrlSegment encodes each seed's name the way the site's own links do, so every seed's
        // page is reached.
        everything += HttpGet(httpPort, "/player/" + web::UrlSegment(s.name)).body;
        everything += HttpGet(httpPort, "/api/player/" + web::UrlSegment(s.name)).body;
    }
    for (uint64_t id : gameIds)
        everything += HttpGet(httpPort, "/games/" + std::to_string(id) + ".replay").body;
    ASSERT_GT(everything.size(), 20000u);
    NetLog log;
    for (const Seed& s : SEEDS) {
        PlayerRecord rec{};
        ASSERT_TRUE(CDatabase(log, db).GetPlayerRecord(s.name, &rec));
        // The test treats the first PSWD_SALT_SZ bytes of the stored field as salt and the rest as
        // digest. Each part is searched for as raw bytes and as lower- and upper-case hex.
        const std::string raw(reinterpret_cast<const char*>(rec.Pswd), PSWD_LEN);
        EXPECT_EQ(everything.find(raw), std::string::npos) << s.name;
        EXPECT_EQ(everything.find(s.password), std::string::npos) << s.name;
        for (bool upper : {false, true}) {
            EXPECT_EQ(everything.find(Hex(rec.Pswd, PSWD_SALT_SZ, upper)), std::string::npos);
            EXPECT_EQ(everything.find(Hex(rec.Pswd + PSWD_SALT_SZ, PSWD_LEN - PSWD_SALT_SZ, upper)),
                      std::string::npos);
        }
    }
    // The whole text is lower-cased once per word, so no casing of these words may appear
    // anywhere.
    for (const char* word : {"pswd", "passw", "salt", "digest", "verifier"})
        EXPECT_EQ(QString::fromStdString(everything).toLower().indexOf(word), -1) << word;
}

// Each hostile request is refused with the status given (0: the connection is closed without
// a reply), and the site and the game server go on answering others.
TEST_F(WebSiteTest, HostileInputIsRefused) {
    ASSERT_TRUE(Start());
    // Only its first 15 characters are used, for the search case.
    const std::string longName(3000, 'a');
    // A Host header plus 100 extra headers, to trip the header-count limit.
    std::string manyHeaders = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 100; ++i)
        manyHeaders += "X-H" + std::to_string(i) + ": 1\r\n";
    manyHeaders += "\r\n";
    struct Case {
        const char* what;
        std::string raw;
        std::vector<int> statuses; // any of these
    };
    // Each case lists the statuses it may get. 0 means the connection was closed without a reply.
    const Case cases[] = {
        {"dot segments", GetRequest("/games/../../../etc/passwd"), {404}},
        {"encoded dot segments", GetRequest("/games/..%2F..%2F..%2Fetc%2Fpasswd.replay"), {404}},
        {"a player file by name", GetRequest("/player/..%2FDB_A.txt"), {404}},
        {"a replay by file name",
         GetRequest("/games/20261217-093320_3_%3Cscript%3Ex_Ann.replay"),
         {404}},
        {"an id with a path after it", GetRequest("/games/1.replay/../../x"), {404}},
        {"a negative id", GetRequest("/games/-1.replay"), {404}},
        {"an id too large", GetRequest("/games/99999999999999999999999.replay"), {404}},
        // Refused before the library has parsed them; the reply may be cut by the close.
        {"over-long URL", GetRequest("/player/" + std::string(20000, 'a')), {431, 0}},
        {"long URL within the request bound",
         GetRequest("/player/" + std::string(4000, 'a')),
         {414}},
        {"over-long header",
         "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'b') + "\r\n\r\n",
         {431, 0}},
        {"too many headers", manyHeaders, {431}},
        {"bad UTF-8 in a name", GetRequest("/player/%FF%FE"), {400}},
        {"overlong UTF-8 slash", GetRequest("/player/%C0%AF"), {400}},
        {"bad UTF-8 in the search", GetRequest("/?q=%C3"), {400}},
        // Qt's parser reads a malformed escape as a literal '%': a search for "%G1".
        {"bad percent-encoding in the search", GetRequest("/?q=%G1"), {400, 200}},
        {"bad percent-encoding in a name", GetRequest("/player/%zz"), {400, 404}},
        {"bad page number", GetRequest("/?page=-3"), {400}},
        {"page zero", GetRequest("/api/games?page=0"), {400}},
        {"a search longer than any name", GetRequest("/?q=" + longName.substr(0, 15)), {400}},
        {"POST", "POST /api/standings HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi", {405}},
        {"DELETE", "DELETE /games/1.replay HTTP/1.1\r\nHost: x\r\n\r\n", {405}},
        {"a huge body",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'z'),
         {431, 0}},
        {"not HTTP at all",
         std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(64, '\xAA'),
         {0}},
        {"an unknown page", GetRequest("/admin"), {404}},
        {"the player files' folder", GetRequest("/Games"), {404}},
    };
    for (const Case& c : cases) {
        // Each case runs on a fresh connection with up to 15 s for a reply. A status of 0 must
        // also come with a close, so a plain timeout fails.
        const HttpReply r = Exchange(httpPort, c.raw, 15000);
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end())
            << c.what << ": got " << r.status;
        if (r.status == 0) {
            EXPECT_TRUE(r.closed) << c.what;
        }
        EXPECT_EQ(r.body.find("<script"), std::string::npos) << c.what;
    }
    // After every case has run, both the site and the game port must still take new connections.
    EXPECT_EQ(HttpGet(httpPort, "/").status, 200) << "the site still answers";
    RawClient game;
    ASSERT_TRUE(game.Connect(gamePort));
    EXPECT_EQ(game.Next().type, 'A') << "the game server still answers";
}

TEST_F(WebSiteTest, SlowAndIdleClientsAreClosedWhileOthersAreServed) {
    ASSERT_TRUE(Start());
    // One connection sends half a request line. The other completes one request and then keeps its
    // connection open without sending more.
    HttpConnection slow(httpPort);
    ASSERT_TRUE(slow.Connected());
    ASSERT_TRUE(slow.Send("GET / HT"));
    HttpConnection idle(httpPort);
    ASSERT_TRUE(idle.Send(GetRequest("/style.css")));
    // A second request is served while the slow connection is still waiting.
    EXPECT_EQ(idle.Read().status, 200);
    EXPECT_EQ(HttpGet(httpPort, "/api/standings").status, 200) << "served meanwhile";
    // A request must be complete within 10 s of the connection or of the previous request.
    EXPECT_TRUE(slow.WaitClosed(15000));
    EXPECT_TRUE(idle.WaitClosed(15000));
    EXPECT_NE(Metric("vorlane_http_connections_closed_idle_total"), "0");
}

TEST_F(WebSiteTest, ConnectionsPerAddressAreBounded) {
    // The server allows at most 3 open site connections from one address.
    ASSERT_TRUE(Start({"--http-max-connections", "3"}));
    // Until the server has seen the start-up probe close, it still counts it.
    std::string open;
    // Polls for up to 5 s, in 10 ms steps, until the metric is 1.
    for (int i = 0; i < 500 && (open = Metric("vorlane_http_connections_open")) != "1"; ++i)
        usleep(10000);
    ASSERT_EQ(open, "1") << "only the connection asking";
    std::vector<std::unique_ptr<HttpConnection>> held;
    for (int i = 0; i < 3; ++i) {
        // Each held connection is proved accepted by a 200 reply to a request sent on it.
        held.push_back(std::make_unique<HttpConnection>(httpPort));
        ASSERT_TRUE(held.back()->Connected());
        // A request on each shows it was accepted.
        ASSERT_TRUE(held.back()->Send(GetRequest("/style.css")));
        EXPECT_EQ(held.back()->Read().status, 200) << i;
    }
    // The fourth connection is one over the limit and is refused with 503.
    const HttpReply fourth = HttpGet(httpPort, "/");
    EXPECT_EQ(fourth.status, 503) << "a fourth from the same address";
    // Destroying the last held connection closes its socket. The test retries until a 200, because
    // the server may not have seen the close yet.
    held.pop_back();
    HttpReply again;
    for (int i = 0; i < 500 && (again = HttpGet(httpPort, "/style.css")).status != 200; ++i)
        usleep(10000);
    EXPECT_EQ(again.status, 200) << "a closed connection frees its place";
    held.clear();
    std::string refused;
    // The counter with this label may be absent at first, so the test polls until the line
    // appears.
    for (int i = 0; i < 500 && (refused = Metric("vorlane_http_connections_refused_total{"
                                                 "limit=\"per_address\"}")) == "missing";
         ++i)
        usleep(10000);
    ASSERT_NE(refused, "missing");
    EXPECT_GE(std::stoi(refused), 1) << "the fourth, and any retry that came too soon";
}

TEST_F(WebSiteTest, RequestsPerSecondPerAddressAreBounded) {
    // The server allows 2 requests a second from one address.
    ASSERT_TRUE(Start({"--http-rate", "2"}));
    HttpConnection c(httpPort);
    ASSERT_TRUE(c.Connected());
    // Two requests a second with bursts of four: of ten at once, most are refused.
    int ok = 0;
    int tooMany = 0;
    // The ten requests go one after another on one connection, each waiting for its reply.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(c.Send(GetRequest("/api/games")));
        const HttpReply r = c.Read();
        ok += r.status == 200;
        tooMany += r.status == 429;
        if (r.status == 429) {
            EXPECT_EQ(r.headers.at("retry-after"), "1");
        }
    }
    EXPECT_GE(tooMany, 5);
    EXPECT_GE(ok, 4);
    // Every reply is either a 200 or a 429; none timed out or came back with another status.
    EXPECT_EQ(ok + tooMany, 10);
}

// Without --http-port the server runs the game port only.
TEST_F(WebSiteTest, NoSiteWithoutTheOption) {
    proc.setProgram(VORLANE_PROGRAM);
    proc.setArguments({"--headless", "--port", QString::number(gamePort), "--db-dir",
                       QString::fromStdString(db.string())});
    proc.start();
    ASSERT_TRUE(proc.waitForStarted());
    RawClient game;
    // Retries the connection every 10 ms, up to 2000 times. Close resets the failed client before
    // each new try.
    for (int i = 0; i < 2000 && !game.Connect(gamePort); ++i) {
        game.Close();
        usleep(10000);
    }
    EXPECT_EQ(game.Next().type, 'A');
    // Nothing listens on the site port, so the connection is refused.
    HttpConnection site(httpPort);
    EXPECT_FALSE(site.Connected());
}

} // namespace

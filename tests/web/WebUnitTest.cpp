// The web side's parts without a network: the text escaping, the standings index and the game
// archive, on real files in a temporary folder.
#include "server/Database.h"
#include "server/GameArchive.h"
#include "server/Standings.h"
#include "web/WebText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Creates a fresh directory under /tmp when constructed and deletes it with everything inside when
// destroyed, so each test works on real files without leaving any behind.
struct TempDir {
    TempDir() {
        char tmpl[] = "/tmp/vorlane-web-XXXXXX";
        // mkdtemp overwrites the trailing XXXXXX of the writable array in place and creates the
        // directory; the result is stored in path before tmpl goes out of scope.
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure instead of throwing, so a failed cleanup cannot
        // throw out of the destructor.
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// ---- Text ----

TEST(WebText, NamesBuiltToBreakOutAreEscapedInHtmlAndJson) {
    // Each case pairs one raw name with the exact text expected from the HTML escaper and from the
    // JSON encoder, including the JSON quotes.
    struct Case {
        std::string name;
        std::string html;
        std::string json;
    };
    const Case cases[] = {
        {"<script>", "&lt;script&gt;", R"("\u003cscript\u003e")"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d", R"("a\"b'c\u0026d")"},
        {"</td><b>", "&lt;/td&gt;&lt;b&gt;", R"("\u003c/td\u003e\u003cb\u003e")"},
        {"back\\slash", "back\\slash", R"("back\\slash")"},
        {"tab\tnl\n", "tab\xEF\xBF\xBDnl\xEF\xBF\xBD", R"("tab\u0009nl\u000a")"},
        {"caf\xE9", "caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"\x80uro", "\xE2\x82\xACuro", "\"\xE2\x82\xACuro\""},
        {"x\x81y", "x\xEF\xBF\xBDy", R"("x\u0081y")"},
    };
    // Streaming the name after each check makes a failure show which input broke.
    for (const Case& c : cases) {
        EXPECT_EQ(web::Html(c.name), c.html) << c.name;
        EXPECT_EQ(web::Json(c.name), c.json) << c.name;
    }
}

// Builds a string of every byte from 1 to 255 and requires that UrlSegment, PercentDecode and
// Utf8ToAnsi in turn give back the same bytes; byte 0 is left out because Utf8ToAnsi refuses a
// NUL, as the next test shows.
TEST(WebText, EveryAnsiNameSurvivesALinkAndBack) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string segment = web::UrlSegment(all);
    // find_first_of returns the earliest position of any listed character; matching find('%')
    // means that character is a percent sign, so none of the others appears ahead of the first
    // escape.
    EXPECT_EQ(segment.find_first_of("/?#<>\"' %"), segment.find('%')) << "only escapes";
    const auto utf8 = web::PercentDecode(segment, false);
    ASSERT_TRUE(utf8);
    const auto back = web::Utf8ToAnsi(*utf8);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, all);
}

TEST(WebText, MalformedRequestTextIsRefused) {
    // A lone percent sign, a single hex digit, non-hex digits, a valid escape followed by a bad
    // one, and a doubled percent sign must each fail.
    const char* badPercent[] = {"%", "%4", "%zz", "a%g0", "%%41"};
    for (const char* t : badPercent)
        EXPECT_FALSE(web::PercentDecode(t, false)) << t;
    // Every entry is a byte sequence Utf8ToAnsi must refuse; the last is built with an explicit
    // length of 3 so the string keeps its embedded zero byte.
    const std::string badUtf8[] = {"\xFF",
                                   "\xC0\xAF",
                                   "\xE0\x80\xAF",
                                   "\xED\xA0\x80",
                                   "\xF4\x90\x80\x80",
                                   "\xC3",
                                   std::string("a\0b", 3)};
    for (const std::string& t : badUtf8)
        EXPECT_FALSE(web::Utf8ToAnsi(t)) << t;
    EXPECT_FALSE(web::Utf8ToAnsi("\xE4\xB8\xAD")) << "a character Windows-1252 cannot write";
    // The second argument is an upper bound: "101" fails and "100" passes, so the bound is
    // inclusive; value_or(0) makes a failed parse compare unequal to 100.
    EXPECT_FALSE(web::ParseDecimal("12a", 100));
    EXPECT_FALSE(web::ParseDecimal("101", 100));
    EXPECT_FALSE(web::ParseDecimal("", 100));
    EXPECT_EQ(web::ParseDecimal("100", 100).value_or(0), 100u);
    // The query splits into four pieces on '&' yet yields three pairs; "%26" in the first value
    // comes out as '&' without splitting it, so decoding happens after splitting, and '+' becomes
    // a space.
    const auto q = web::ParseQuery("q=a+b%26c&page=2&&x");
    ASSERT_TRUE(q);
    ASSERT_EQ(q->size(), 3u);
    EXPECT_EQ((*q)[0].second, "a b&c");
    EXPECT_EQ((*q)[1].second, "2");
    // One bad escape anywhere makes the whole query fail rather than dropping just that pair.
    EXPECT_FALSE(web::ParseQuery("q=%ZZ"));
}

// ---- Standings ----

struct Ref {
    // A reference row kept beside the table, updated the same way, to compute the expected order
    // independently.
    std::string name;
    uint16_t won, lost, rating;
};

// ASCII-only lowercasing, so the reference comparison does not depend on the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// The order the table promises, computed the slow way.
std::vector<Ref> Sorted(std::vector<Ref> v) {
    // Negating turns the tuple's ascending order into rating descending, then wins descending,
    // then case-insensitive name ascending; uint16_t promotes to int before negation, so 1600
    // gives -1600, which sorts ahead of -1500.
    std::sort(v.begin(), v.end(), [](const Ref& a, const Ref& b) {
        return std::make_tuple(-a.rating, -a.won, Lower(a.name)) <
               std::make_tuple(-b.rating, -b.won, Lower(b.name));
    });
    return v;
}

TEST(Standings, StaysInOrderThroughThousandsOfResultsAndRegistrations) {
    CStandings table;
    std::vector<Ref> ref;
    // A fixed seed of 7 makes the 6000 steps the same on every run.
    std::mt19937 rng(7);
    for (int step = 0; step < 6000; ++step) {
        // Roughly one step in three registers a new player; the first step always does, since a
        // result needs players.
        if (ref.empty() || rng() % 3 == 0) {
            char name[16];
            std::snprintf(name, sizeof name, "p%u", static_cast<unsigned>(rng() % 100000));
            Ref r{name, 0, 0, 1500};
            bool known = false;
            // A name differing only in case counts as already registered, matching how the table
            // treats names.
            for (Ref& x : ref)
                known |= Lower(x.name) == Lower(r.name);
            if (known)
                continue;
            ref.push_back(r);
            table.Set(r.name, 0, 0, 1500);
        } else {
            Ref& a = ref[rng() % ref.size()];
            Ref& b = ref[rng() % ref.size()];
            // Drawing the same player twice skips the step, since a game needs two different
            // players.
            if (&a == &b)
                continue;
            ++a.won;
            ++b.lost;
            // Ratings are drawn at random from 1000 to 3000 rather than computed, so each result
            // can move both rows anywhere in the order.
            a.rating = static_cast<uint16_t>(1000 + rng() % 2001);
            b.rating = static_cast<uint16_t>(1000 + rng() % 2001);
            // Updates come in any case spelling.
            table.Set(a.name, a.won, a.lost, a.rating);
            std::string upper = b.name;
            // Every name starts with 'p', so this sends b's update as "P..." and the table must
            // match it to the existing row; the name check below shows the registered spelling is
            // kept.
            upper[0] = 'P';
            table.Set(upper, b.won, b.lost, b.rating);
        }
    }
    const std::vector<Ref> want = Sorted(ref);
    ASSERT_EQ(table.Size(), want.size());
    const std::vector<const Standing*> got = table.Page(0, want.size());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i]->Name(), want[i].name) << i;
        ASSERT_EQ(got[i]->rating, want[i].rating);
        // Competition rank: one more than the players rated strictly higher.
        size_t higher = 0;
        // want is sorted by rating descending, so counting from the front until the rating stops
        // being higher gives the players strictly above; ratings 2000, 1800, 1800, 1700 rank 1, 2,
        // 2, 4.
        while (higher < want.size() && want[higher].rating > want[i].rating)
            ++higher;
        ASSERT_EQ(table.Rank(*got[i]), higher + 1) << i;
    }
    // A page's ranks computed together agree with each row's own.
    for (size_t offset : {size_t(0), size_t(50), want.size() / 2, want.size() - 3}) {
        const std::vector<const Standing*> rows = table.Page(offset, 50);
        const std::vector<size_t> ranks = table.PageRanks(offset, rows);
        ASSERT_EQ(ranks.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(ranks[i], table.Rank(*rows[i])) << offset << " " << i;
    }
    const std::vector<const Standing*> page = table.Page(want.size() - 3, 50);
    EXPECT_EQ(page.size(), 3u) << "the last page is short";
}

TEST(Standings, NameSearchByPrefixWithoutRegardToCase) {
    CStandings table;
    // With equal ratings and wins the order falls to the lowercased name, and '<' sorts before
    // letters, giving "<b>al", "al", "ALBERT", "Alfred", "alice", "bob", "zed" for the empty
    // prefix.
    for (const char* n : {"alice", "Alfred", "ALBERT", "bob", "al", "<b>al", "zed"})
        table.Set(n, 1, 1, 1500);
    struct Case {
        const char* prefix;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"al", {"al", "ALBERT", "Alfred", "alice"}},
        {"ALF", {"Alfred"}},
        {"alice", {"alice"}},
        {"alicex", {}},
        {"<b>", {"<b>al"}},
        {"z", {"zed"}},
        {"", {"<b>al", "al", "ALBERT", "Alfred", "alice", "bob", "zed"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(table.SearchCount(c.prefix), c.names.size()) << c.prefix;
        std::vector<std::string> got;
        for (const Standing* s : table.Search(c.prefix, 0, 50))
            got.emplace_back(s->Name());
        EXPECT_EQ(got, c.names) << c.prefix;
    }
    std::vector<std::string> second;
    // Offset 2 skips "al" and "ALBERT", the first two matches for "al".
    for (const Standing* s : table.Search("al", 2, 50))
        second.emplace_back(s->Name());
    EXPECT_EQ(second, (std::vector<std::string>{"Alfred", "alice"})) << "an offset skips";
    // Find matches a whole name in any case and returns the row with its registered spelling; a
    // mere prefix such as "alic" finds nothing.
    ASSERT_NE(table.Find("ALICE"), nullptr);
    EXPECT_EQ(table.Find("ALICE")->Name(), "alice");
    EXPECT_EQ(table.Find("alic"), nullptr);
}

TEST(Standings, LoadsThePlayerFilesTheFirstEntryOfANameCounting) {
    TempDir dir;
    NetLog log;
    CDatabase db(log, dir.path);
    // Expected order by rating: Zoe at 1620, 7even at 1500, ?odd at 1410, so ?odd ranks 3.
    ASSERT_TRUE(db.AddPlayerRecord("Zoe", "secret1", 1500));
    ASSERT_TRUE(db.UpdatePlayerRecord("Zoe", 5, 2, 1620));
    ASSERT_TRUE(db.AddPlayerRecord("7even", "secret2", 1500));
    ASSERT_TRUE(db.AddPlayerRecord("?odd", "secret3", 1500));
    ASSERT_TRUE(db.UpdatePlayerRecord("?odd", 1, 9, 1410));
    // A second entry of a name (as old files may hold) is not a second player.
    ASSERT_TRUE(db.AddPlayerRecord("zoe", "secret4", 2900));

    CStandings table;
    ASSERT_TRUE(table.Load(dir.path, log));
    ASSERT_EQ(table.Size(), 3u);
    const std::vector<const Standing*> page = table.Page(0, 10);
    ASSERT_EQ(page.size(), 3u);
    // Zoe's row carries the 5 wins and 2 losses from the update; had the later "zoe" entry
    // counted, its 2900 rating would lead instead.
    EXPECT_EQ(page[0]->Name(), "Zoe");
    EXPECT_EQ(page[0]->won, 5);
    EXPECT_EQ(page[0]->lost, 2);
    EXPECT_EQ(page[1]->Name(), "7even");
    EXPECT_EQ(page[2]->Name(), "?odd");
    EXPECT_EQ(table.Rank(*page[2]), 3u);
}

// ---- Archive ----

Replay Game(const std::string& breaker, const std::string& opponent, int shots,
            ReplayEnd end = ReplayEnd::Win, int64_t start = 1797500000) {
    // Builds an online replay with the given number of shot events, each with its own aim and
    // hash; the default start time keeps file names predictable.
    Replay r;
    r.mode = quellin::GameMode::Online;
    r.player = breaker;
    r.opponent = opponent;
    r.startTime = start;
    for (int i = 0; i < shots; ++i) {
        quellin::ReplayEvent e;
        e.kind = quellin::ReplayEventKind::Shot;
        e.shot.aimX = 300 + i;
        e.shot.aimY = 200;
        e.shot.power = 50;
        e.shot.hash = 0x1234u + static_cast<uint64_t>(i);
        r.events.push_back(e);
    }
    r.end = end;
    return r;
}

TEST(GameArchive, StoresFindsListsAndKeepsIdsAcrossARestart) {
    TempDir dir;
    NetLog log;
    // Each test opens the archive before storing, and the tests treat a returned id of 0 as a
    // failed store.
    CGameArchive archive(log, dir.path / "Games");
    ASSERT_TRUE(archive.Open());
    const uint64_t a = archive.Store(Game("Ann", "Bob", 3));
    const uint64_t b = archive.Store(Game("Bob", "Cy", 5, ReplayEnd::Concession));
    const uint64_t c = archive.Store(Game("ann", "Cy", 7, ReplayEnd::OpponentLeft));
    ASSERT_TRUE(a > 0 && b > a && c > b);
    ASSERT_NE(archive.Find(b), nullptr);
    EXPECT_EQ(archive.Find(b)->shots, 5);
    // Game b ended in Concession and names Cy the winner, the opponent; game c ended in
    // OpponentLeft and names ann, the breaker.
    EXPECT_EQ(archive.Find(b)->Winner(), "Cy");
    EXPECT_EQ(archive.Find(c)->Winner(), "ann");
    EXPECT_EQ(archive.Find(c + 1), nullptr);

    std::vector<uint64_t> recent;
    for (const ArchivedGame* g : archive.Recent(10))
        recent.push_back(g->id);
    // Recent lists newest first, by descending id.
    EXPECT_EQ(recent, (std::vector<uint64_t>{c, b, a}));
    std::vector<uint64_t> ann;
    // "ANN" matches both "Ann" and "ann" games but not b, Bob against Cy, newest first.
    for (const ArchivedGame* g : archive.ForPlayer("ANN", 10))
        ann.push_back(g->id);
    EXPECT_EQ(ann, (std::vector<uint64_t>{c, a}));

    std::string text;
    // ReadText returns the stored file's contents, which ParseReplay must read back into the same
    // game.
    ASSERT_TRUE(archive.ReadText(b, text));
    Replay back;
    quellin::ReplayError error;
    ASSERT_TRUE(quellin::ParseReplay(text, back, error)) << error.Message();
    EXPECT_EQ(back.player, "Bob");
    EXPECT_EQ(back.ShotCount(), 5u);

    // A second archive on the same folder rebuilds its index from the files alone.
    CGameArchive reopened(log, dir.path / "Games");
    ASSERT_TRUE(reopened.Open());
    ASSERT_EQ(reopened.Size(), 3u);
    EXPECT_EQ(reopened.Find(b)->opponent, "Cy");
    // The next id continues after the highest one found on disk.
    EXPECT_EQ(reopened.Store(Game("Dee", "Eve", 1)), c + 1) << "ids go on increasing";
}

TEST(GameArchive, KeepsOnlyTheNewestFiles) {
    TempDir dir;
    NetLog log;
    // The third argument caps how many games are kept; each stored game gets a distinct start
    // time.
    CGameArchive archive(log, dir.path, 3);
    ASSERT_TRUE(archive.Open());
    std::vector<uint64_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(archive.Store(Game("Ann", "Bob", i + 1, ReplayEnd::Win, 1797500000 + i)));
    // After five stores only ids[2], ids[3] and ids[4] remain.
    EXPECT_EQ(archive.Size(), 3u);
    EXPECT_EQ(archive.Find(ids[1]), nullptr);
    EXPECT_NE(archive.Find(ids[2]), nullptr);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path))
        files += e.is_regular_file();
    EXPECT_EQ(files, 3u) << "the dropped games' files are deleted";
}

TEST(GameArchive, NamesThatLookLikePathsStayInsideTheFolder) {
    TempDir dir;
    NetLog log;
    CGameArchive archive(log, dir.path / "Games");
    ASSERT_TRUE(archive.Open());
    // Names with slashes, dot segments, a space, and an underscore-digit-underscore pattern like
    // the id field in the file names shown below.
    const std::string hostile[] = {"../../x", "/etc/passwd", "a b.c", "..", "_1_x"};
    for (const std::string& name : hostile) {
        const uint64_t id = archive.Store(Game(name, "Bob", 1));
        ASSERT_GT(id, 0u) << name;
        const std::string file = archive.Find(id)->fileName;
        EXPECT_EQ(file.find('/'), std::string::npos) << file;
        EXPECT_TRUE(fs::exists(dir.path / "Games" / file)) << file;
        EXPECT_EQ(archive.Find(id)->breaker, name);
    }
    // Two games of the same players in the same second do not collide.
    EXPECT_NE(archive.Store(Game("Ann", "Bob", 1)), archive.Store(Game("Ann", "Bob", 1)));
    size_t outside = 0;
    // Counts every entry whose parent is not the Games folder, other than Games itself.
    for (const auto& e : fs::recursive_directory_iterator(dir.path))
        outside += e.path().parent_path() != dir.path / "Games" && e.path() != dir.path / "Games";
    EXPECT_EQ(outside, 0u);
    // The id sits between underscores, and '/' and ' ' in names are written as =2F and =20.
    EXPECT_EQ(CGameArchive::FileNameFor(Game("a/b", "c d", 0), 9),
              "20261217-093320_9_a=2Fb_c=20d.replay");
}

TEST(GameArchive, FilesThatDoNotParseAreLeftOutOfTheIndex) {
    TempDir dir;
    NetLog log;
    {
        // The inner scope closes the first archive before the stray file is written and a new one
        // opens.
        CGameArchive archive(log, dir.path);
        ASSERT_TRUE(archive.Open());
        ASSERT_GT(archive.Store(Game("Ann", "Bob", 2)), 0u);
    }
    // A file named in the archive's pattern with id 77 whose content is not a replay.
    FILE* f = std::fopen((dir.path / "20261217-000000_77_x_y.replay").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a replay\n", f);
    std::fclose(f);
    CGameArchive archive(log, dir.path);
    ASSERT_TRUE(archive.Open());
    EXPECT_EQ(archive.Size(), 1u);
    EXPECT_EQ(archive.Find(77), nullptr);
    // The unparsed file is left out of the index, yet its id 77 still counts, so the next store
    // gets 78.
    EXPECT_EQ(archive.Store(Game("Ann", "Bob", 2)), 78u) << "never reuses an id on disk";
}

} // namespace

// A real browser: Debian's chromium, headless, loads the standings, a player page and the
// games list from a real `vorlane --headless --http-port`; the rendered DOM is checked and a
// screenshot of each page is kept in the build folder. Skipped, with the reason printed,
// where chromium is not installed (scripts/install-deps.sh installs it for this test).
#include "HttpTestSupport.h"
#include "ServerTestSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <set>

namespace {

namespace fs = std::filesystem;

// Tries the two executable names in order and returns the first one found on the search path. An
// empty string means neither exists, and SetUp then skips the test.
QString Chromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

class ChromiumTest : public ::testing::Test {
protected:
    // The database folder is seeded before the server is started on it: three players, one with
    // markup in the name and one with a byte outside ASCII, and one archived game. The test then
    // polls the site port every 10 ms, 3000 times (about 30 s), until a connection is accepted.
    void SetUp() override {
        browser = Chromium();
        if (browser.isEmpty())
            GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it); "
                            "the browser test is skipped";
        // mkdtemp rewrites the trailing X's in place, so the template must be a writable array. A
        // null return means no folder was made.
        char tmpl[] = "/tmp/vorlane-browser-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        NetLog log;
        ASSERT_TRUE(CreateDbFolder(dir / "db"));
        CDatabase records(log, dir / "db");
        ASSERT_TRUE(records.AddPlayerRecord("Ann", "annpass1", 1500));
        ASSERT_TRUE(records.UpdatePlayerRecord("Ann", 12, 3, 1800));
        ASSERT_TRUE(records.AddPlayerRecord("<b>Bold</b>", "boldpass", 1500));
        ASSERT_TRUE(records.UpdatePlayerRecord("<b>Bold</b>", 3, 9, 1420));
        ASSERT_TRUE(records.AddPlayerRecord("caf\xE9", "cafepass", 1500));
        CGameArchive archive(log, dir / "db" / "Games");
        ASSERT_TRUE(archive.Open());
        // The game has only names, a start time, three default events and an end. Store must hand
        // back a nonzero id.
        Replay r;
        r.mode = quellin::GameMode::Online;
        r.player = "Ann";
        r.opponent = "<b>Bold</b>";
        r.startTime = 1797500000;
        r.events.resize(3);
        r.end = ReplayEnd::Win;
        ASSERT_GT(archive.Store(r), 0u);

        // The game port and the site port are separate free ports, because the server is given
        // both.
        gamePort = FreePort();
        httpPort = FreePort();
        server.setProgram(VORLANE_PROGRAM);
        server.setArguments({"--headless", "--port", QString::number(gamePort), "--db-dir",
                             QString::fromStdString((dir / "db").string()), "--http-port",
                             QString::number(httpPort)});
        server.start();
        ASSERT_TRUE(server.waitForStarted());
        bool up = false;
        for (int i = 0; i < 3000 && !up; ++i) {
            up = HttpConnection(httpPort).Connected();
            if (!up)
                usleep(10000);
        }
        ASSERT_TRUE(up);
    }
    void TearDown() override {
        // The server is killed only if it still runs, and the test waits for it to end before its
        // folder is removed.
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished();
        }
        std::error_code ec;
        // dir is still empty when SetUp skipped before mkdtemp, so nothing is removed then.
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
    // Runs chromium headless on a page of the site with extra arguments; its standard output.
    QString Browse(const QString& path, const QStringList& extra) {
        // Each call starts its own headless browser with a profile folder inside dir, so TearDown
        // removes the profile too. The URL goes after the extra arguments. A run that has not
        // finished in 120 s fails the check but still returns whatever output was gathered.
        QProcess chrome;
        chrome.setProgram(browser);
        chrome.setArguments(
            QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--hide-scrollbars",
                        "--user-data-dir=" + QString::fromStdString((dir / "profile").string())} +
            extra + QStringList{QString("http://127.0.0.1:%1%2").arg(httpPort).arg(path)});
        chrome.start();
        EXPECT_TRUE(chrome.waitForFinished(120000)) << path.toStdString();
        return QString::fromUtf8(chrome.readAllStandardOutput());
    }

    QString browser;
    fs::path dir;
    unsigned short gamePort = 0;
    unsigned short httpPort = 0;
    QProcess server;
};

TEST_F(ChromiumTest, RendersTheStandingsAPlayerAndTheGames) {
    struct Page {
        QString path;
        QString shot;
        QStringList texts; // must be in the rendered DOM
    };
    // Each page lists the texts its rendered DOM must contain. The markup-named player must appear
    // only in escaped form, and the non-ASCII name in its UTF-8 form.
    const Page pages[] = {
        {"/",
         "web-standings.png",
         {"Standings", ">Ann</a>", "&lt;b&gt;Bold&lt;/b&gt;</a>",
          QString::fromUtf8("caf\xC3\xA9</a>"), "Page 1 of 1"}},
        {"/player/Ann", "web-player.png", {"<h1>Ann</h1>", "Recent games", "Ann won"}},
        {"/games", "web-games.png", {"Recent games", "2026-12-17 09:33:20", "Replay</a>"}},
    };
    for (const Page& p : pages) {
        // With this flag the browser prints the DOM after rendering to standard output, and Browse
        // returns that output.
        const QString dom = Browse(p.path, {"--dump-dom"});
        for (const QString& text : p.texts)
            EXPECT_TRUE(dom.contains(text))
                << p.path.toStdString() << " lacks " << text.toStdString() << "\n"
                << dom.toStdString();
        // The hostile name stays text: no element was made of it.
        EXPECT_FALSE(dom.contains("<b>Bold")) << p.path.toStdString();
        // No page may contain a script element, whatever the seeded names hold.
        EXPECT_FALSE(dom.contains("<script")) << p.path.toStdString();

        // A phone-sized screenshot, kept for the record.
        const QString shot =
            QString::fromStdString((fs::path(WEB_SCREENSHOT_DIR) / p.shot.toStdString()).string());
        // The old screenshot is removed first, so a file left by an earlier run cannot pass the
        // null-image check.
        QFile::remove(shot);
        Browse(p.path, {"--screenshot=" + shot, "--window-size=412,900"});
        QImage image(shot);
        ASSERT_FALSE(image.isNull()) << shot.toStdString();
        // The test samples every seventh pixel on both axes. More than 8 distinct colours is taken
        // as proof that a page was drawn rather than left blank.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u) << "a page was drawn: " << shot.toStdString();
        std::printf("Screenshot: %s\n", shot.toStdString().c_str());
    }
}

} // namespace

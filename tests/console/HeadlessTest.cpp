// The vorlane program run as a separate process, spoken to only in raw bytes.
#include "ServerTestSupport.h"

#include <QProcess>

namespace {

// Fixture that gives each test a fresh folder under /tmp and a free port, runs the program as a
// child process on them, and owns every client a test opens. TearDown kills the child before it
// deletes the folder, so no running server is still writing to the database being removed.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/vorlane-headless-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        port = FreePort();
    }
    void TearDown() override {
        // Tests that already stopped the server skip this; otherwise the child is killed and
        // reaped before its files go.
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Fixed arguments come first and any extra options are appended after them, with the database
    // kept in dir/db. Returns false if the process cannot start, or if no connection is accepted
    // within 2000 attempts 10 ms apart, which is at least 20 s.
    bool Start(QStringList extra = {}) {
        proc.setProgram(VORLANE_PROGRAM);
        proc.setArguments(QStringList{"--headless", "--port", QString::number(port), "--db-dir",
                                      QString::fromStdString((dir / "db").string())} +
                          extra);
        proc.start();
        if (!proc.waitForStarted())
            return false;
        // Ready once it accepts a connection.
        for (int i = 0; i < 2000; ++i) {
            // A throwaway connection that closes again at the end of each attempt; success only
            // shows the port is listening.
            RawClient probe;
            if (probe.Connect(port))
                return true;
            usleep(10000);
        }
        return false;
    }
    // Clients are held through unique_ptr, so the returned reference stays valid when later calls
    // grow the vector. A failed connect is recorded without stopping the test, and the client is
    // returned anyway.
    RawClient& Client() {
        clients.push_back(std::make_unique<RawClient>());
        EXPECT_TRUE(clients.back()->Connect(port));
        return *clients.back();
    }
    // Identifies and returns the player list (read up to the own entry, then a round trip).
    std::vector<GamerId> Identify(RawClient& c, char token, const std::string& name,
                                  const std::string& pswd) {
        // The server speaks first with an 'A' packet. The four frames then go out in one write:
        // token 'B' is paired with "REG1", any other token with "LOGIN1".
        Packet a = c.Next();
        EXPECT_EQ(a.type, 'A');
        c.SendRaw(Frame(token, token == 'B' ? "REG1" : "LOGIN1") + Frame('D', name) +
                  Frame('E', pswd) + Frame('K', "A"));
        std::vector<GamerId> list;
        // Stops at the first packet that is not 'G' or does not parse as a GamerId, returning the
        // entries read so far. On a name match the client takes the index and the server's
        // spelling: logging in as "hazel" sets c.name to "Hazel".
        for (;;) {
            Packet p = c.Next();
            GamerId g{};
            if (p.type != 'G' ||
                !GamerIdFromBuf(nullptr, p.payload.data(), static_cast<int>(p.payload.size()), &g))
                return list;
            list.push_back(g);
            if (UserNamesMatch(g.UserName, name)) {
                c.idx = g.GmrIdx;
                c.name = g.UserName;
                return list;
            }
        }
    }
    // Sends 'R' carrying the client's own index and returns everything that arrived before the 'R'
    // reply. The tests rely on this to drain whatever the server queued for the client up to that
    // point.
    std::vector<Packet> Sync(RawClient& c) {
        c.Send('R', U16(c.idx));
        Packet last;
        std::vector<Packet> before = c.Until('R', &last);
        EXPECT_EQ(last.type, 'R');
        return before;
    }
    // Opens the database folder directly with its own CDatabase. It is used once the server has
    // exited and written the records.
    PlayerRecord Record(const std::string& name) {
        NetLog log;
        PlayerRecord rec{};
        EXPECT_TRUE(CDatabase(log, dir / "db").GetPlayerRecord(name, &rec)) << name;
        return rec;
    }

    std::filesystem::path dir;
    unsigned short port = 0;
    QProcess proc;
    std::vector<std::unique_ptr<RawClient>> clients;
};

// One process serves the whole session. Registering, logging in, chat, challenge, moves and the
// concession all travel as raw frames, and the results are checked in the database after a clean
// shutdown.
TEST_F(HeadlessTest, AWholeSessionInRawBytesEndsWithRatingsAndRecords) {
    ASSERT_TRUE(Start());
    // Register two players, then log one back in with another spelling.
    RawClient& reg = Client();
    Identify(reg, 'B', "Hazel", "nutshell");
    ASSERT_EQ(reg.name, "Hazel");
    reg.Close();
    RawClient& h = Client();
    Identify(h, 'C', "hazel", "nutshell");
    ASSERT_EQ(h.name, "Hazel") << "the stored spelling";
    RawClient& o = Client();
    // The list stops at oliver's own entry, so hazel, who is already connected, comes before him.
    std::vector<GamerId> seen = Identify(o, 'B', "oliver", "twist99");
    ASSERT_EQ(seen.size(), 2u) << "oliver sees hazel and himself";
    EXPECT_STREQ(seen[0].UserName, "Hazel");

    // Chat, offer, accept, relay, end.
    std::vector<Packet> atH = Sync(h);
    EXPECT_EQ(CountType(atH, 'G'), 1) << "hazel was told about oliver";
    o.Send('F', "\noliver: game?");
    Sync(o);
    atH = Sync(h);
    ASSERT_EQ(CountType(atH, 'F'), 1);
    // The challenge names oliver's index. Oliver's 'N' names the challenger, and his 'h' answer
    // comes back to hazel naming him.
    h.Send('M', U16(o.idx));
    Packet n;
    o.Until('N', &n);
    EXPECT_EQ(n.payload, U16(h.idx));
    o.Send('h', U16(h.idx));
    Packet accepted;
    h.Until('h', &accepted);
    EXPECT_EQ(accepted.payload, U16(o.idx));
    h.Send('Q', std::string(1, '\1'));
    o.Send('Q', std::string(1, '\1'));
    h.Send('i', "A");
    Packet i;
    o.Until('i', &i);
    ASSERT_EQ(i.type, 'i');
    // The five values are packed into MOVE_DATA_SZ bytes and must reach hazel unchanged, byte for
    // byte.
    char move[MOVE_DATA_SZ];
    BuildMoveData({540, 300, 77, -20, 15}, move);
    o.Send('c', std::string(move, MOVE_DATA_SZ));
    Packet c;
    h.Until('c', &c);
    EXPECT_EQ(c.payload, std::string(move, MOVE_DATA_SZ));

    // Hazel concedes; Oliver's client answers with his win, which the server records.
    h.Send('f', "3");
    Packet f;
    o.Until('f', &f);
    EXPECT_EQ(f.payload, "A");
    o.Send('f', "2");
    Packet v;
    // No second 'V' may arrive ahead of the first, and a second 'V' must follow it.
    std::vector<Packet> beforeV = h.Until('V', &v);
    EXPECT_EQ(v.type, 'V');
    EXPECT_EQ(CountType(beforeV, 'V'), 0);
    h.Until('V', &v);
    EXPECT_EQ(v.type, 'V') << "both new ratings";
    h.Send('Q', std::string(1, '\0'));
    o.Send('Q', std::string(1, '\0'));
    Sync(h);
    Sync(o);

    // Hazel leaves: her record is written. Oliver's is written when the server stops.
    h.Close();
    Sync(o);
    proc.terminate(); // SIGTERM
    ASSERT_TRUE(proc.waitForFinished(10000));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
    EXPECT_TRUE(o.WaitClosed());
    // Both names are looked up in a spelling other than the stored one. The expected ratings are
    // 1490 for the loss and 1510 for the win.
    PlayerRecord hazel = Record("hazel");
    PlayerRecord oliver = Record("OLIVER");
    EXPECT_EQ(hazel.GamesLost, 1);
    EXPECT_EQ(hazel.GamesWon, 0);
    EXPECT_EQ(hazel.Rating, 1490);
    EXPECT_EQ(oliver.GamesWon, 1);
    EXPECT_EQ(oliver.Rating, 1510);
}

// Runs twice on the same port, first without and then with --commentary. Each round starts a
// server, sends it an unknown 'Z' packet before identifying, and checks the error line on stderr,
// with no carriage return, while the acceptance line appears on stdout only with --commentary.
TEST_F(HeadlessTest, ErrorsGoToStderrCommentaryOnlyWhenAsked) {
    for (bool commentary : {false, true}) {
        ASSERT_TRUE(Start(commentary ? QStringList{"--commentary"} : QStringList{}));
        RawClient& c = Client();
        EXPECT_EQ(c.Next().type, 'A');
        c.Send('Z', "1"); // unknown letter before identification: an error line
        QString err;
        QString out;
        // Reads both streams for up to 100 waits of 100 ms, until the error line shows up.
        // Anything left is read after the process exits.
        for (int i = 0; i < 100 && !err.contains("PckType Z"); ++i) {
            proc.waitForReadyRead(100);
            err += QString::fromLatin1(proc.readAllStandardError());
            out += QString::fromLatin1(proc.readAllStandardOutput());
        }
        c.Close();
        proc.terminate();
        ASSERT_TRUE(proc.waitForFinished(10000));
        EXPECT_EQ(proc.exitCode(), 0);
        err += QString::fromLatin1(proc.readAllStandardError());
        out += QString::fromLatin1(proc.readAllStandardOutput());
        EXPECT_TRUE(err.contains("ProcSinglePckt Error, PckType Z")) << err.toStdString();
        EXPECT_FALSE(err.contains('\r'));
        EXPECT_EQ(out.contains("NewClientAccepted at index 0"), commentary) << out.toStdString();
        // Drops this round's client, and with it its connection, before the next round starts a
        // new server.
        clients.clear();
    }
}

// The port is already held by a listening socket. The program is launched by hand rather than
// through Start, because Start's probe would connect to the holder and report the program as
// ready.
TEST_F(HeadlessTest, APortInUseEndsWithOneRestartAndANonZeroExit) {
    NetSocket holder;
    ASSERT_TRUE(holder.Create() && holder.Bind(port) && holder.Listen());
    proc.setProgram(VORLANE_PROGRAM);
    proc.setArguments({"--headless", "--port", QString::number(port), "--db-dir",
                       QString::fromStdString((dir / "db").string())});
    proc.start();
    ASSERT_TRUE(proc.waitForFinished(10000));
    EXPECT_NE(proc.exitCode(), 0);
    const QString err = QString::fromLatin1(proc.readAllStandardError());
    // Exactly one automatic restart is expected, so the start-failure line appears twice: once
    // before the restart and once after it.
    EXPECT_EQ(err.count("********AUTOMATIC SERVER RESTART********"), 1) << err.toStdString();
    EXPECT_EQ(err.count("Start Games Server Failed"), 2);
}

// Every case runs without --headless, yet all of the output must mention it. Stdout and stderr are
// joined because each text may appear on either. --help is expected to exit 0 and every bad
// argument to exit 2.
TEST_F(HeadlessTest, HelpAndBadArguments) {
    struct Case {
        QStringList args;
        int exitCode;
        const char* text;
    } cases[] = {{{"--help"}, 0, "--db-dir DIR"},
                 {{"--port", "0"}, 2, "--port needs a port number"},
                 {{"--port", "70000"}, 2, "--port needs a port number"},
                 {{"--db-dir"}, 2, "--db-dir needs a folder"},
                 {{"--help"}, 0, "--throttle-loopback"},
                 {{"--max-backoff", "901"}, 2, "--max-backoff needs seconds from 1 to 900"},
                 {{"--max-backoff", "0"}, 2, "--max-backoff needs seconds from 1 to 900"},
                 {{"--max-login-failures", "-1"}, 2, "--max-login-failures needs a count"},
                 {{"--max-account-failures", "1001"}, 2, "--max-account-failures needs a count"},
                 {{"--login-window"}, 2, "--login-window needs seconds"},
                 {{"--account-window", "86401"}, 2, "--account-window needs seconds"},
                 {{"--max-registrations", "x"}, 2, "--max-registrations needs a count"},
                 {{"--bogus"}, 2, "unknown option: --bogus"}};
    for (const Case& c : cases) {
        QProcess p;
        p.start(VORLANE_PROGRAM, c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.text;
        const QString all =
            QString::fromLatin1(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_TRUE(all.contains(c.text)) << all.toStdString();
        EXPECT_TRUE(all.contains("--headless"));
    }
}

// The limits given on the command line reach the server, loopback included when asked.
TEST_F(HeadlessTest, LimitOptionsThrottleLoopbackWhenAsked) {
    // The Hazel registration below uses up the single registration allowed, so the registration in
    // answer() that follows must be refused. --throttle-loopback makes the limits apply to this
    // local client as well.
    ASSERT_TRUE(Start({"--throttle-loopback", "--max-login-failures", "2", "--max-registrations",
                       "1", "--max-backoff", "60"}));
    RawClient& reg = Client();
    Identify(reg, 'B', "Hazel", "nutshell");
    ASSERT_EQ(reg.name, "Hazel");
    reg.Close();
    // The first packet after the identification packets: "G" when identified, else the code.
    auto answer = [&](char token, const char* name, const char* pswd) {
        RawClient& c = Client();
        EXPECT_EQ(c.Next().type, 'A');
        c.SendRaw(Frame(token, token == 'B' ? "REG1" : "LOGIN1") + Frame('D', name) +
                  Frame('E', pswd));
        const Packet p = c.Next();
        c.Close();
        return p.type == 'J' ? p.payload : std::string(1, p.type);
    };
    EXPECT_EQ(answer('B', "oliver", "twist99"), "4") << "one registration per hour";
    // The first back-off lasts 1 s of real time: should the machine be too slow for the
    // right password to follow the failures within it, another round is tried.
    bool refused = false;
    // Each round sends two wrong passwords, which must both be rejected with "1", and then the
    // right one. The loop ends once the right password is also refused, with at most four rounds.
    for (int round = 0; round < 4 && !refused; ++round) {
        EXPECT_EQ(answer('C', "hazel", "wrong1"), "1");
        EXPECT_EQ(answer('C', "hazel", "wrong2"), "1");
        refused = answer('C', "hazel", "nutshell") == "1";
    }
    EXPECT_TRUE(refused) << "the right password was let through while backing off";
    proc.terminate();
    ASSERT_TRUE(proc.waitForFinished(10000));
    // Stderr is read in full after exit. It must hold at least one back-off line and exactly one
    // registration refusal, with neither password anywhere.
    const QString err = QString::fromLatin1(proc.readAllStandardError());
    EXPECT_GE(err.count("Log-in back-off, address [127.0.0.1]"), 1) << err.toStdString();
    EXPECT_EQ(err.count("Registration refused, [127.0.0.1]"), 1) << err.toStdString();
    EXPECT_FALSE(err.contains("nutshell") || err.contains("wrong1")) << "no password is logged";
}

} // namespace

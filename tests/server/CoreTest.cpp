/*
 * Exercises the game server's core over real loopback sockets: how a client is removed and who is
 * told, the heart-beat and identification checks, the slot limit, gamer-index allocation, shutdown
 * and failed starts. Most tests use the ServerTest fixture, which provides the server as svr, a
 * recording window whose active set tracks started timers, and helpers that connect, identify and
 * drain clients. Timers are mostly fired by calling OnTimer directly; one test runs the real
 * headless window instead. PumpServer must run between client actions so the server handles
 * pending socket events, and PumpUntil repeats it until a condition holds.
 */
#include "ServerTestSupport.h"
#include "server/ServerTimerHost.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace {

using CoreTest = ServerTest;

// Gives up after 2000 turns with 500 µs sleeps, about a second plus pumping time, and returns
// without failing, so callers assert the condition themselves afterwards.
void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        PumpServer();
        usleep(500);
    }
}

// The rating change lives only in the two slots while both are connected; the winner's record
// reaches the file only when his connection is removed, and the remaining client hears of the
// removal as one 'H' carrying the winner's index.
TEST_F(CoreTest, RemovalTellsTheOthersAndWritesTheRecord) {
    RawClient& w = Player("winner");
    RawClient& l = Player("loser");
    RawClient& o = Player("other");
    Sync(w);
    Sync(l);
    // The loser sends 'h' with the winner's index, and the test waits until the winner has it
    // before the result messages follow.
    l.Send('h', U16(w.idx));
    w.Until('h');
    l.Send('f', "3"); // the loser concedes
    w.Until('f');
    w.Send('f', "2"); // winner 1510, loser 1490, kept in their slots
    Sync(w);
    EXPECT_EQ(FileRecord("winner").Rating, 1500) << "not written while connected";

    w.Close();
    // Sync drains what o has received; the 'H' must be the last packet, and its payload is the
    // winner's index.
    std::vector<Packet> atO = Sync(o);
    ASSERT_EQ(CountType(atO, 'H'), 1);
    EXPECT_EQ(atO.back().payload, U16(w.idx));
    PlayerRecord rec = FileRecord("winner");
    EXPECT_EQ(rec.GamesWon, 1);
    EXPECT_EQ(rec.GamesLost, 0);
    EXPECT_EQ(rec.Rating, 1510);
    // The loser and the other client stay connected.
    EXPECT_EQ(svr->TotClients(), 2);
}

// Each check removes the clients that sent no 'K' since the previous check. The first check passes
// both clients, and only quiet misses the second.
TEST_F(CoreTest, HeartBeatCheckRemovesSilentClientsAtTheSecondCheck) {
    RawClient& quiet = Player("quiet");
    RawClient& alive = Player("alive");
    Sync(quiet);
    svr->OnTimer(HEART_BEAT_TIMER); // both sent K with their first send: both stay
    EXPECT_EQ(svr->TotClients(), 2);
    alive.Send('K', "A");
    Sync(alive);
    Sync(quiet);
    svr->OnTimer(HEART_BEAT_TIMER);
    EXPECT_TRUE(quiet.WaitClosed());
    EXPECT_TRUE(ErrorLogged("Client removed for not sending heart beat, [127.0.0.1]"));
    std::vector<Packet> atAlive = Sync(alive);
    ASSERT_EQ(CountType(atAlive, 'H'), 1);
    EXPECT_EQ(atAlive.back().payload, U16(quiet.idx));
    // The heart-beat timer keeps running after a check, unlike the one-shot identification timer.
    EXPECT_TRUE(window.active.count(HEART_BEAT_TIMER));
}

// Each accepted connection starts its own identification timer, numbered INIT_CHECK_TIMER_BASE
// plus its slot. The first connection on a fresh server takes slot 0.
TEST_F(CoreTest, IdentificationCheckFreesTheSlotOfASilentConnection) {
    RawClient& silent = Connected();
    PumpUntil([&] { return svr->TotClients() == 1; });
    const int slot = 0;
    ASSERT_TRUE(svr->Client(slot).InUse);
    EXPECT_TRUE(window.active.count(INIT_CHECK_TIMER_BASE + slot));
    svr->OnTimer(INIT_CHECK_TIMER_BASE + slot);
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_EQ(svr->TotClients(), 0);
    EXPECT_FALSE(window.active.count(INIT_CHECK_TIMER_BASE + slot)) << "one-shot";
    EXPECT_TRUE(ErrorLogged("Client 0 being removed for not identifying there self, [127.0.0.1]"));

    // The check of an identified client does nothing.
    RawClient& p = Player("player");
    svr->OnTimer(INIT_CHECK_TIMER_BASE + SlotOf(p));
    // Passes unless p both got nothing and was closed, so the check of an identified client must
    // leave it connected.
    EXPECT_FALSE(Sync(p).empty() && p.Closed());
    EXPECT_EQ(svr->TotClients(), 1);
}

// MAX_CLIENTS - 2 raw connections plus two players fill every slot. Each connect is pumped until
// it is counted, so the slots fill in a known order.
TEST_F(CoreTest, The151stConnectionIsRefusedAndTheFirst150KeepWorking) {
    std::vector<RawClient*> conns;
    for (int i = 0; i < MAX_CLIENTS - 2; ++i) {
        conns.push_back(&NewClient());
        PumpUntil([&] { return svr->TotClients() == i + 1; });
    }
    RawClient& a = Player("anna");
    RawClient& b = Player("bert");
    ASSERT_EQ(svr->TotClients(), MAX_CLIENTS);
    // The 148 raw connections never identified themselves: only anna is counted.
    ASSERT_EQ(b.announced, 2);

    RawClient& extra = NewClient();
    std::vector<Packet> got;
    EXPECT_TRUE(extra.WaitClosed(&got));
    // The refused connection is closed before any Initialize is sent, and the server's counts do
    // not change.
    EXPECT_TRUE(got.empty()) << "no Initialize for the 151st";
    EXPECT_TRUE(ErrorLogged("NewClientAccepted FAILED, m_TotClients 150, MAX_CLIENTS 150"));
    EXPECT_EQ(svr->TotClients(), MAX_CLIENTS);
    EXPECT_EQ(svr->MaxClients(), MAX_CLIENTS);

    a.Send('F', "\nanna: still here");
    EXPECT_EQ(CountType(Received(a, b), 'F'), 1);
    // A freed slot takes a new connection again.
    conns[0]->Close();
    // Closing a raw connection frees its slot without waiting for its identification check, so the
    // next connect is accepted again.
    PumpUntil([&] { return svr->TotClients() == MAX_CLIENTS - 1; });
    std::string init;
    Connected(&init);
    EXPECT_EQ(init, "3-10") << "anna and bert, plus the newcomer";
}

// Initialize counts only identified clients, while TotClients counts every slot in use. Here 2
// players, 1 silent connection, 1 half-way log-in and the newcomer give 3 for Initialize and 5 for
// TotClients.
TEST_F(CoreTest, InitializeCountsOnlyIdentifiedClientsAndThatManyGamersFollow) {
    Player("anna");
    Player("bert");
    // One connection that never speaks, one stopped half-way through its log-in.
    Connected();
    RawClient& halfway = Connected();
    // A registration token and a name with no password leave the connection unidentified.
    halfway.SendRaw(Frame('B', std::string(REG_TOKEN)) + Frame('D', "carl"));
    PumpUntil([&] { return svr->TotClients() == 4; });
    ASSERT_EQ(svr->TotClients(), 4);

    RawClient& newcomer = Connected();
    EXPECT_EQ(newcomer.announced, 3) << "anna, bert and the newcomer";
    std::vector<GamerId> lobby = Identify(newcomer, true, "dora", "pass1");
    EXPECT_EQ(static_cast<int>(lobby.size()), newcomer.announced);
    EXPECT_EQ(svr->TotClients(), 5) << "the console still counts every slot in use";
}

// Repeats a race 50 times: the leaver's close and the newcomer's connect both reach the kernel
// before the server runs. Initialize must count anna and the newcomer only, never the leaver as
// well.
TEST_F(CoreTest, ALeaverWhoseCloseArrivesWithANewConnectionIsNeverCounted) {
    Player("anna");
    for (int run = 0; run < 50; ++run) {
        // Registers on the first run only; later runs log in to the record that run made.
        RawClient& leaver = Player("leaver", run == 0);
        ASSERT_EQ(svr->IdentifiedClients(), 2);
        // Both events are in the kernel before the server's next loop turn.
        leaver.Close();
        RawClient& newcomer = NewClient();
        Packet init = newcomer.Next();
        ASSERT_EQ(init.type, 'A');
        int count = 0;
        std::string_view version;
        ASSERT_TRUE(ParseInitialize(init.payload.data(), static_cast<int>(init.payload.size()),
                                    &count, &version));
        EXPECT_EQ(count, 2) << "run " << run << ": anna and the newcomer";
        newcomer.Close();
        PumpUntil([&] { return svr->TotClients() == 1; });
        ASSERT_EQ(svr->TotClients(), 1);
    }
}

// NewGmrIdx counts upward past removed clients, wraps from MAX_GMR_IDX to 0, and skips any index
// still held by a slot in use.
TEST_F(CoreTest, GmrIdxContinuesAcrossRemovalsAndWraps) {
    RawClient& first = Player("first");
    const uint16_t firstIdx = first.idx;
    first.Close();
    PumpUntil([&] { return svr->TotClients() == 0; });
    RawClient& second = Player("second");
    EXPECT_EQ(second.idx, firstIdx + 1) << "the freed index is not reused at once";

    // Run the counter on to the top of the range.
    uint16_t last = second.idx;
    // Draws indices straight from the server with no clients attached until the counter reaches
    // the top of its range.
    while (last != MAX_GMR_IDX) {
        uint16_t next = svr->NewGmrIdx();
        ASSERT_NE(next, second.idx) << "an index held by a slot is never handed out";
        last = next;
    }
    // Right after the top the counter wraps: 0 and 1 are free, so they come next.
    EXPECT_EQ(svr->NewGmrIdx(), 0);
    EXPECT_EQ(svr->NewGmrIdx(), 1);
    // second holds its index: the counter skips it.
    while (last != second.idx - 1)
        last = svr->NewGmrIdx();
    EXPECT_EQ(svr->NewGmrIdx(), second.idx + 1);
}

// Shutdown writes the records of identified players, closes every socket, including the
// unidentified one, sends no 'H' to anyone, and stops the heart-beat timer.
TEST_F(CoreTest, ShutdownWritesRecordsClosesEverySocketAndSendsNoRemoveGamer) {
    RawClient& w = Player("winner");
    RawClient& l = Player("loser");
    RawClient& stranger = Connected();
    Sync(w);
    l.Send('h', U16(w.idx));
    w.Until('h');
    l.Send('f', "3");
    w.Until('f');
    w.Send('f', "2");
    Sync(w);
    Sync(l);
    svr->ShutDownGmsSvr(false);
    EXPECT_FALSE(svr->IsRunning());
    EXPECT_EQ(svr->TotClients(), 0);
    for (RawClient* c : {&w, &l, &stranger}) {
        std::vector<Packet> got;
        EXPECT_TRUE(c->WaitClosed(&got));
        EXPECT_EQ(CountType(got, 'H'), 0);
    }
    EXPECT_EQ(FileRecord("winner").Rating, 1510);
    EXPECT_EQ(FileRecord("winner").GamesWon, 1);
    EXPECT_EQ(FileRecord("loser").GamesLost, 1);
    EXPECT_FALSE(window.active.count(HEART_BEAT_TIMER));
}

// A start that cannot bind makes one automatic restart attempt, logs both failures and leaves the
// server stopped without a heart-beat timer; 98 is Linux's EADDRINUSE.
TEST_F(CoreTest, AFailedStartRestartsOnceThenStaysStopped) {
    // Another server already holds a port; this one cannot listen there.
    NetSocket holder;
    // Bind(0) takes a free ephemeral port, and LocalPort reads it back, so the second server
    // collides with it.
    ASSERT_TRUE(holder.Create() && holder.Bind(0) && holder.Listen());
    CGmsSvr second;
    second.SetPort(holder.LocalPort());
    second.SetDbDir(dbDir);
    RecordingWindow win;
    EXPECT_FALSE(second.StartGmsSvr(&win, true));
    EXPECT_FALSE(second.IsRunning());
    const std::string& errors = win.errors.Text();
    size_t restarts = 0;
    for (size_t at = errors.find("AUTOMATIC SERVER RESTART"); at != std::string::npos;
         at = errors.find("AUTOMATIC SERVER RESTART", at + 1))
        ++restarts;
    EXPECT_EQ(restarts, 1u);
    EXPECT_NE(errors.find("Server bind failed: 98"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Start Games Server Failed"), std::string::npos);
    EXPECT_FALSE(win.active.count(HEART_BEAT_TIMER));

    // Once the port is free, a new start request works.
    holder.Close();
    // The same object starts normally once the port is free, so a failed start leaves no state
    // that blocks a later one.
    EXPECT_TRUE(second.StartGmsSvr(&win, true));
    EXPECT_TRUE(second.IsRunning());
    second.ShutDownGmsSvr(false);
}

// A silent connection takes alice's old slot; the test checks that her new log-in is not refused
// because of anything left in that slot.
TEST_F(CoreTest, ANewConnectionInAFreedSlotDoesNotBlockThePreviousPlayersLogIn) {
    RawClient& alice = Player("alice", true, "wonder");
    const int slot = SlotOf(alice);
    alice.Close();
    PumpUntil([&] { return svr->TotClients() == 0; });
    RawClient& squatter = Connected(); // takes alice's old slot and says nothing
    PumpUntil([&] { return svr->TotClients() == 1; });
    ASSERT_TRUE(svr->Client(slot).InUse);
    // An empty UserName shows the slot holds the unidentified squatter and not alice's old record.
    EXPECT_STREQ(svr->Client(slot).UserName, "");
    RawClient& again = Connected();
    Identify(again, false, "alice", "wonder");
    EXPECT_EQ(again.name, "alice");
    (void)squatter;
}

// A client whose log-in was refused with 'J' and which then closes must have its slot freed at
// once, so an immediate retry under the same name is not refused as already logged in.
TEST_F(CoreTest, AnUnidentifiedConnectionThatClosesIsFreedAtOnce) {
    Player("alice", true, "wonder").Close();
    PumpUntil([&] { return svr->TotClients() == 0; });
    // A refused log-in, then the client closes and retries at once.
    RawClient& refused = Connected();
    FirstSend(refused, false, "alice", "wrong");
    EXPECT_EQ(refused.Next().type, 'J');
    refused.Close();
    PumpUntil([&] { return svr->TotClients() == 0; });
    EXPECT_EQ(svr->TotClients(), 0) << "freed without waiting for the identification check";
    RawClient& retry = Connected();
    Identify(retry, false, "alice", "wonder");
    EXPECT_EQ(retry.name, "alice") << "not refused as already logged in";
    // Firing the checks for slots 0 and 1, where the earlier connections sat, must not disturb the
    // identified retry.
    svr->OnTimer(INIT_CHECK_TIMER_BASE + 0);
    svr->OnTimer(INIT_CHECK_TIMER_BASE + 1);
    EXPECT_FALSE(Sync(retry).empty() && retry.Closed()) << "the late checks find nothing to do";
    EXPECT_EQ(svr->TotClients(), 1);
}

// Garbage from an identified client removes that client alone, and the others are told once.
// Garbage sent to an unidentified connection leaves it in place until its identification check.
TEST_F(CoreTest, GarbageFromOneClientCostsNobodyElseTheirConnection) {
    RawClient& good = Player("good");
    RawClient& bad = Player("badguy");
    RawClient& raw = Connected(); // never identifies
    Sync(good);
    const std::string garbage[] = {std::string("x;;;\0\0\xff", 7), ";1234;G;",
                                   ";999;c;" + std::string(300, 'z'), std::string(600, ';')};
    for (const std::string& g : garbage)
        raw.SendRaw(g);
    bad.SendRaw(garbage[0]);
    EXPECT_TRUE(bad.WaitClosed());
    EXPECT_TRUE(ErrorLogged("GetSinglePckt - Fail: Leading SPCHR, Len"));
    std::vector<Packet> atGood = Sync(good);
    EXPECT_EQ(CountType(atGood, 'H'), 1);
    good.Send('F', "\ngood: anyone?");
    // good is still served and receives nothing back for its own chat line.
    EXPECT_TRUE(Sync(good).empty());
    // Two slots remain in use: good and the raw connection; badguy is gone.
    EXPECT_EQ(svr->TotClients(), 2) << "the unidentified one waits for its check";
}

// Runs without the fixture, using the headless window's real timers, to show the identification
// check fires by itself about 5 seconds after a silent connect.
TEST(CoreTimers, TheRealIdentificationTimerFires) {
    char tmpl[] = "/tmp/vorlane-timer-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    CGmsSvr svr;
    svr.SetPort(0);
    svr.SetDbDir(tmpl);
    StringLogControl errors;
    CHeadlessSvrWindow window(svr, &errors, nullptr);
    ASSERT_TRUE(svr.StartGmsSvr(&window, true));
    EXPECT_TRUE(window.IsTimerActive(HEART_BEAT_TIMER));
    RawClient silent;
    ASSERT_TRUE(silent.Connect(svr.ListeningPort()));
    EXPECT_EQ(silent.Next().type, 'A');
    EXPECT_TRUE(window.IsTimerActive(INIT_CHECK_TIMER_BASE));
    // Wait (bounded) for the 5-second check to close the silent connection.
    for (int i = 0; i < 4 && !silent.Closed(); ++i)
        silent.WaitClosed();
    EXPECT_TRUE(silent.Closed());
    EXPECT_FALSE(window.IsTimerActive(INIT_CHECK_TIMER_BASE));
    EXPECT_NE(errors.Text().find("being removed for not identifying there self"),
              std::string::npos);
    svr.ShutDownGmsSvr(false);
    // The temporary database directory is removed after shutdown.
    std::filesystem::remove_all(tmpl);
}

} // namespace

namespace {

// A client that never reads: its socket's receive window is made tiny before it connects.
class StuckClient : public ServerTest {};

// Two players with a 1024-byte receive buffer never read. A talker floods chat until the server
// removes both, and a watcher in a game must hear of each removal exactly once.
TEST_F(StuckClient, AClientThatStopsReadingIsRemovedAndTheOthersAreTold) {
    auto stuck = [&](const std::string& name) -> RawClient& {
        RawClient& c = Player(name);
        int small = 1024;
        setsockopt(c.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        return c;
    };
    RawClient& s1 = stuck("stuck_one");
    RawClient& s2 = stuck("stuck_two");
    RawClient& talker = Player("talker");
    RawClient& watcher = Player("watcher");
    // A 'Q' with byte 1 puts the watcher in a game, so chat does not reach it, but removal notices
    // still do.
    watcher.Send('Q', std::string(1, '\1')); // in a game: no chat, but still told about leavers
    Sync(watcher);

    std::string burst;
    for (int i = 0; i < 20; ++i)
        burst += Frame('F', "\ntalker: " + std::string(190, static_cast<char>('a' + i)));
    // Each round sends 20 chat frames of about 200 bytes and waits for the round trip, for up to
    // 5000 rounds, until only the talker and the watcher remain.
    for (int round = 0; round < 5000 && svr->TotClients() > 2; ++round) {
        talker.SendRaw(burst);
        Sync(talker);
    }
    EXPECT_EQ(svr->TotClients(), 2) << "both readers that stopped reading are gone";
    // Whichever comes first removes them: a send that fails, or the kernel giving up on a peer
    // that has taken nothing for longer than the connection's user timeout. The last leaver's
    // "H" may reach the talker after the loop's last round trip.
    Sync(talker);
    std::vector<Packet> atWatcher = Sync(watcher);
    std::set<std::string> gone;
    for (const Packet& p : atWatcher) {
        if (p.type == 'H')
            gone.insert(p.payload);
    }
    EXPECT_EQ(gone, (std::set<std::string>{U16(s1.idx), U16(s2.idx)}));
    EXPECT_EQ(CountType(atWatcher, 'H'), 2) << "each leaver is announced once";
    // A rating of 1500 is read from the file, which shows the records were written back when the
    // stuck clients were removed.
    EXPECT_EQ(FileRecord("stuck_one").Rating, 1500) << "their records were written back";
    talker.Send('F', "\ntalker: still fine");
    EXPECT_TRUE(Sync(talker).empty());
}

} // namespace

namespace {

// Two clients reset their connections before a console broadcast. Their sends fail inside the
// broadcast and again inside each other's removal, and each must still be removed and announced
// exactly once.
TEST_F(CoreTest, RemovalsNestedInsideABroadcastRemoveEachClientOnce) {
    RawClient& watcher = Player("watcher");
    RawClient& r1 = Player("reset_one");
    RawClient& r2 = Player("reset_two");
    Sync(watcher);
    // Both reset their connections; the server has not seen it yet when it broadcasts, so
    // the send to each fails inside the broadcast and inside the other's removal.
    for (RawClient* c : {&r1, &r2}) {
        // Linger on with a zero timeout makes close send a reset, so the server's next send to the
        // socket fails.
        linger hard{1, 0};
        setsockopt(c->Fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        c->Close();
    }
    // Waits 20 ms so both resets have arrived before the broadcast.
    usleep(20000);
    const std::string line = "\nconsole: hello";
    svr->SendToAllClients(Pckt::ChatText, static_cast<int>(line.size()), line.data(), nullptr,
                          false);
    EXPECT_EQ(svr->TotClients(), 1);
    std::vector<Packet> got = Sync(watcher);
    EXPECT_EQ(CountType(got, 'F'), 1);
    EXPECT_EQ(CountType(got, 'H'), 2) << "each removed client is announced once";
    std::set<std::string> gone;
    for (const Packet& p : got) {
        if (p.type == 'H')
            gone.insert(p.payload);
    }
    EXPECT_EQ(gone, (std::set<std::string>{U16(r1.idx), U16(r2.idx)}));
    // A new player still gets a slot after the nested removals.
    Player("newcomer");
    EXPECT_EQ(svr->TotClients(), 2);
}

} // namespace

// Out of descriptors after its socket was made, the server cannot make the set its sockets
// are watched in: it must say so and not look as if it listened, then start once it can.
TEST_F(CoreTest, AStartWithoutAnEventSetFailsAndSaysWhy) {
    // A second server on an ephemeral port shares the fixture's database directory and records its
    // own errors.
    CGmsSvr second;
    second.SetPort(0);
    second.SetDbDir(dbDir);
    RecordingWindow win;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Lowers only the soft descriptor limit to 256, so filling the table takes few opens, and the
    // saved limits are restored later.
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    // Opens /dev/null until the process is out of descriptors; the errno saved next must be
    // EMFILE.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    const int openError = errno;
    // One descriptor left: enough for the listening socket, none for its event set.
    if (!fillers.empty()) {
        ::close(fillers.back());
        fillers.pop_back();
    }
    const bool started = second.StartGmsSvr(&win, true);
    const bool running = second.IsRunning();
    // Descriptors and limits are restored before any assertion, so a failing ASSERT cannot leave
    // the rest of the test run without descriptors.
    for (int fd : fillers)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(openError, EMFILE);
    EXPECT_FALSE(started);
    EXPECT_FALSE(running);
    const std::string& errors = win.errors.Text();
    // 24 is EMFILE: the event set could not get a descriptor.
    EXPECT_NE(errors.find("Server AsyncSelect failed: 24"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Start Games Server Failed"), std::string::npos);

    // With descriptors back, the same object starts, accepts a connection and sends Initialize.
    ASSERT_TRUE(second.StartGmsSvr(&win, true));
    RawClient client;
    ASSERT_TRUE(client.Connect(second.ListeningPort()));
    EXPECT_EQ(client.Next().type, Pckt::Initialize);
    second.ShutDownGmsSvr(false);
}

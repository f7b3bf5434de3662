/*
 * Tests of registration and log-in, run against the server through raw clients that send framed
 * packets. Each test connects clients, sends identification packets, pumps the server and then
 * checks the answers, the error log and the server's client table. Refusals are a parameter table:
 * some rows expect a 'J' answer carrying a one-character code and others expect no answer. In
 * every refusal the test fires each unidentified slot's identification timer itself, so the
 * connection is closed and the log can be checked.
 */
#include "ServerTestSupport.h"

namespace {

using IdentificationTest = ServerTest;

// The new record starts at zero wins, zero losses and rating 1500. Closing and pumping until no
// clients remain means the later log-in does not meet "alice" as still connected, which the
// LoggedIn row answers with '3'.
TEST_F(IdentificationTest, RegistrationThenLogInWithAnyCaseShowsTheStoredSpelling) {
    RawClient& reg = Player("alice", true, "wonder");
    PlayerRecord rec = FileRecord("alice");
    EXPECT_EQ(rec.GamesWon, 0);
    EXPECT_EQ(rec.GamesLost, 0);
    EXPECT_EQ(rec.Rating, 1500);
    reg.Close();
    for (int i = 0; i < 50 && svr->TotClients() > 0; ++i)
        PumpServer();
    ASSERT_EQ(svr->TotClients(), 0);

    RawClient& login = Connected();
    std::vector<GamerId> list = Identify(login, false, "ALICE", "wonder");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].UserName, "alice") << "the stored spelling replaces the typed one";
    EXPECT_EQ(list[0].Rating, 1500);
    EXPECT_EQ(list[0].InGame, 0);
}

// One refusal case. `code` is the single character expected as the 'J' payload, and `logged` is
// text the error log must show.
struct Refusal {
    const char* what;
    bool registering;
    const char* name;
    const char* pswd;
    char code; // 0: no answer at all
    const char* logged;
};

class RefusalTable : public ServerTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTable, IsAnsweredAsTheRulesSay) {
    const Refusal& r = GetParam();
    RawClient& owner = Player("alice", true, "wonder"); // holds "alice", connected
    Player("bobby", true, "builder");
    owner.Close(); // "bobby" stays connected; "alice" is now offline
    // Pumping until only one client remains is what makes the final count of 1 mean bobby alone.
    for (int i = 0; i < 50 && svr->TotClients() > 1; ++i)
        PumpServer();

    // Clearing the log first means ErrorLogged sees only the messages caused by this connection.
    window.errors.ClearAll();
    RawClient& c = Connected();
    FirstSend(c, r.registering, r.name, r.pswd);
    if (r.code != 0) {
        Packet j = c.Next();
        EXPECT_EQ(j.type, 'J');
        EXPECT_EQ(j.payload, std::string(1, r.code));
    }
    // The loop is bounded, so a missing log line fails the expectation below instead of hanging
    // the test.
    for (int i = 0; i < 500 && !ErrorLogged(r.logged); ++i)
        PumpServer();
    // Nothing else comes; the identification check then closes the connection.
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        // Calling OnTimer with INIT_CHECK_TIMER_BASE plus the slot stands in for the
        // identification timer running out. Bobby is identified, so only the new connection is
        // checked.
        if (svr->Client(i).InUse && !svr->Client(i).Identified)
            svr->OnTimer(INIT_CHECK_TIMER_BASE + i);
    }
    std::vector<Packet> after;
    EXPECT_TRUE(c.WaitClosed(&after));
    // Apart from the 'J' already read, the refused client must receive nothing before it is
    // closed.
    EXPECT_TRUE(after.empty()) << "got '" << (after.empty() ? ' ' : after[0].type) << "'";
    EXPECT_TRUE(ErrorLogged(r.logged)) << window.errors.Text();
    EXPECT_TRUE(ErrorLogged("being removed for not identifying there self"));
    EXPECT_EQ(svr->TotClients(), 1);
}

// Names match in any case: "Alice" is refused as taken and "BOBBY" as logged in. By length, "ali"
// (3) and a 15-character name get no answer. "abc" (3) and "twelve_chars" (12, logged with
// PSWD_LEN 12) are refused as passwords, while 5 to 7 character names and passwords are accepted.
INSTANTIATE_TEST_SUITE_P(
    Identification, RefusalTable,
    ::testing::Values(
        Refusal{"NameTaken", true, "Alice", "other", '4', "ProcPassword Failed, (Len 5"},
        Refusal{"LoggedIn", false, "BOBBY", "builder", '3', "ProcPassword Failed"},
        Refusal{"Unknown", false, "carol", "pass1", '2', "ProcPassword Failed"},
        Refusal{"WrongPassword", false, "alice", "wonder1", '1', "ProcPassword Failed"},
        Refusal{"NameTooShort", false, "ali", "wonder", 0, "ProcUserName, Length [3]"},
        Refusal{"NameTooLong", true, "fifteen_chars__", "wonder", 0, "ProcUserName, Length [15]"},
        Refusal{"PasswordTooShort", false, "alice", "abc", 0,
                "ProcPassword Failed, (Len 3, PSWD_LEN 12, Reg 0, Exst 1)"},
        Refusal{"PasswordTooLong", true, "zed_new", "twelve_chars", 0,
                "ProcPassword Failed, (Len 12, PSWD_LEN 12, Reg 1, Exst 0)"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.what; });

// Each case is raw framed bytes. They cover wrong tokens ("LOGIN2", "REG"), a name with an
// embedded NUL whose length of 5 is still refused, D and E with no token, E with no name, and K
// sent before identification.
TEST_F(IdentificationTest, MalformedTokensAndNamesWithANulGetNoAnswer) {
    struct Case {
        std::string bytes;
        const char* logged;
    } cases[] = {
        {Frame('C', "LOGIN2") + Frame('D', "alice") + Frame('E', "pass1"),
         "ProcAuthentication failed, [LOGIN1]"},
        {Frame('B', "REG") + Frame('D', "alice") + Frame('E', "pass1"),
         "ProcAuthentication failed, [REG1]"},
        {Frame('B', "REG1") + Frame('D', std::string("al\0ce", 5)) + Frame('E', "pass1"),
         "ProcUserName, Length [5]"},
        {Frame('D', "alice") + Frame('E', "pass1"),
         "ProcPassword Failed, (Len 5, PSWD_LEN 12, Reg 0, Exst 0)"},
        {Frame('B', "REG1") + Frame('E', "pass1"), "ProcPassword Failed"},
        {Frame('K', "A"), "ProcSinglePckt Error, PckType K"},
    };
    // Every case opens a fresh connection, and each one is closed, so no clients remain at the
    // end.
    for (const Case& c : cases) {
        window.errors.ClearAll();
        RawClient& client = Connected();
        client.SendRaw(c.bytes);
        // Let the server read it, then fire the identification check.
        for (int i = 0; i < 200 && !ErrorLogged(c.logged); ++i)
            PumpServer();
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            if (svr->Client(i).InUse && !svr->Client(i).Identified)
                svr->OnTimer(INIT_CHECK_TIMER_BASE + i);
        }
        std::vector<Packet> got;
        EXPECT_TRUE(client.WaitClosed(&got));
        EXPECT_TRUE(got.empty()) << c.logged;
        EXPECT_TRUE(ErrorLogged(c.logged)) << window.errors.Text();
    }
    EXPECT_EQ(svr->TotClients(), 0);
    EXPECT_FALSE(std::filesystem::exists(dbDir / "DB_A.txt") &&
                 std::filesystem::file_size(dbDir / "DB_A.txt") > 0)
        << "no record was stored for a refused identification";
}

// The number before the dash in the initial string rises by one with each new connection.
TEST_F(IdentificationTest, PlayerListOrderAndAnnouncement) {
    std::string init;
    RawClient& a = Connected(&init);
    EXPECT_EQ(init, "1-10");
    Identify(a, true, "anna", "pass1");
    RawClient& b = Connected(&init);
    EXPECT_EQ(init, "2-10");
    Identify(b, true, "bert", "pass1");
    RawClient& c = Connected(&init);
    EXPECT_EQ(init, "3-10");
    std::vector<GamerId> list = Identify(c, true, "cleo", "pass1");
    // The list comes back in slot-index order, and the clients' indexes rise in the order they
    // connected.
    ASSERT_EQ(list.size(), 3u) << "one G per identified client, itself included";
    EXPECT_STREQ(list[0].UserName, "anna");
    EXPECT_STREQ(list[1].UserName, "bert");
    EXPECT_STREQ(list[2].UserName, "cleo");
    EXPECT_EQ(list[0].GmrIdx, a.idx);
    EXPECT_LT(a.idx, b.idx);
    EXPECT_LT(b.idx, c.idx);

    // Each of the others received exactly one G: the newcomer's entry.
    for (RawClient* other : {&a, &b}) {
        // Only the last G is checked, because it must describe the newest client, cleo.
        std::vector<Packet> got = Sync(*other);
        std::vector<Packet> gs;
        for (const Packet& p : got)
            if (p.type == 'G')
                gs.push_back(p);
        ASSERT_FALSE(gs.empty());
        GamerId g{};
        ASSERT_TRUE(GamerIdFromBuf(nullptr, gs.back().payload.data(),
                                   static_cast<int>(gs.back().payload.size()), &g));
        EXPECT_STREQ(g.UserName, "cleo");
        EXPECT_EQ(g.GmrIdx, c.idx);
    }
    // The newcomer already received every entry, itself included, in its identification answer.
    std::vector<Packet> own = Sync(c);
    EXPECT_EQ(CountType(own, 'G'), 0) << "the newcomer does not get its own entry twice";
}

// The first connection sends only a name and never identifies. A full log-in for "alice" on a
// second connection is still refused with '3', the same code a connected name gets, even though
// the held name differs in case.
TEST_F(IdentificationTest, ALogInForANameSentMomentsEarlierIsRefusedWith3) {
    Player("alice", true, "wonder").Close();
    for (int i = 0; i < 50 && svr->TotClients() > 0; ++i)
        PumpServer();
    RawClient& first = Connected();
    first.Send('D', "ALICE"); // not identified yet
    RawClient& second = Connected();
    FirstSend(second, false, "alice", "wonder");
    Packet j = second.Next();
    EXPECT_EQ(j.type, 'J');
    EXPECT_EQ(j.payload, "3");
}

// Identify sends its packets so the server reads them together. The checks confirm the client is
// marked identified and the heart beat taken, with nothing logged.
TEST_F(IdentificationTest, FirstSendInOneReadIdentifiesOnEThenTakesTheHeartBeat) {
    Player("alice", true, "wonder").Close();
    for (int i = 0; i < 50 && svr->TotClients() > 0; ++i)
        PumpServer();
    RawClient& c = Connected();
    window.errors.ClearAll();
    Identify(c, false, "alice", "wonder");
    ASSERT_EQ(c.name, "alice");
    Sync(c);
    const int slot = SlotOf(c);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(svr->Client(slot).Identified);
    EXPECT_TRUE(svr->Client(slot).HeartBeat);
    EXPECT_EQ(window.errors.Text(), "") << "K after E was handled as an identified packet";

    // After identification the identification letters are unknown: the client is removed.
    c.Send('E', "wonder");
    // An E after identification is an unknown type, so the server closes the connection.
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_TRUE(ErrorLogged("ProcSinglePckt Error, PckType E"));
}

} // namespace

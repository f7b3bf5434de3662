// Guessing and registration limits, over real sockets from several loopback addresses, with
// the server's clock driven by the test.
#include "ServerTestSupport.h"

namespace {

constexpr int64_t SEC = 1000;
constexpr int64_t MIN = 60 * SEC;

// Keeps every line the server logs (the console's control keeps only the last ones).
class WholeLog : public NetLogControl {
public:
    void RemoveLeading(int) override {}
    void AppendAtEnd(std::string_view text) override { m_Text += text; }
    void ClearAll() override { m_Text.clear(); }
    const std::string& Text() const { return m_Text; }

private:
    std::string m_Text;
};

class ThrottleTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        svr->SetClock([this] { return now; });
        svr->Log().AttachControls(&errors, nullptr);
    }
    // The server's limits, with loopback addresses counted like any other.
    void Use(ThrottleSettings s, bool loopbackToo = true) {
        s.ThrottleLoopback = loopbackToo;
        svr->SetThrottleSettings(s);
    }
    // Registers an account from an address of its own, so no limit under test is touched.
    void Account(const std::string& name, const std::string& pswd) {
        const std::string from = "127.0.1." + std::to_string(++accounts);
        ASSERT_EQ(Attempt(from.c_str(), true, name, pswd), 'G') << name;
    }
    // One identification attempt on a fresh connection: 'G' when it identified the client
    // (which then leaves), else the code of the "J" answer, or 0 when nothing came.
    char Attempt(const char* from, bool registering, const std::string& name,
                 const std::string& pswd) {
        RawClient& c = Connected(nullptr, from);
        FirstSend(c, registering, name, pswd);
        const Packet p = c.Next();
        c.Close();
        for (int i = 0; i < 200 && svr->TotClients() > 0; ++i)
            PumpServer();
        EXPECT_EQ(svr->TotClients(), 0);
        if (p.type == 'J' && p.payload.size() == 1)
            return p.payload[0];
        return p.type;
    }
    int Count(const std::string& text) const {
        int n = 0;
        const std::string& log = errors.Text();
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    WholeLog errors;
    int64_t now = 5'000'000;
    int accounts = 0;
};

struct Step {
    int64_t advanceMs; // the clock moves on by this much first
    const char* from;
    const char* name;
    const char* pswd;
    char expect; // 'G' identified, else the J code
    int repeat = 1;
};

struct ThrottleCase {
    const char* what;
    ThrottleSettings settings;
    bool loopbackToo;
    std::vector<Step> steps;
    int addrBackoffLines; // error lines for 127.0.0.1 entering a back-off
    int acctBackoffLines; // error lines for alice entering a back-off
};

void PrintTo(const ThrottleCase& c, std::ostream* os) {
    *os << c.what;
}

class ThrottleTable : public ThrottleTest, public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(ThrottleTable, AnswersEachAttemptAsTheLimitsSay) {
    const ThrottleCase& c = GetParam();
    Account("alice", "wonder");
    Account("bobby", "builder");
    Use(c.settings, c.loopbackToo);
    errors.ClearAll();
    int n = 0;
    for (const Step& s : c.steps) {
        for (int r = 0; r < s.repeat; ++r) {
            now += r == 0 ? s.advanceMs : 0;
            ++n;
            ASSERT_EQ(Attempt(s.from, false, s.name, s.pswd), s.expect)
                << "attempt " << n << " from " << s.from << " as " << s.name;
        }
    }
    EXPECT_EQ(Count("Log-in back-off, address [127.0.0.1]"), c.addrBackoffLines);
    EXPECT_EQ(Count("Log-in back-off, user [alice]"), c.acctBackoffLines);
    for (const char* secret : {"wonder", "bad1", "builder"})
        EXPECT_EQ(errors.Text().find(secret), std::string::npos) << "a password reached the log";
}

ThrottleSettings NoAccountLimit() {
    ThrottleSettings s;
    s.AcctFailures = 0;
    return s;
}

ThrottleSettings BackoffUpTo(int64_t maxMs) {
    ThrottleSettings s = NoAccountLimit();
    s.BackoffMaxMs = maxMs;
    return s;
}

ThrottleSettings HourLongBackoff() {
    ThrottleSettings s;
    s.BackoffFirstMs = 120 * MIN;
    s.BackoffMaxMs = 240 * MIN;
    return s;
}

// Five failures from 127.0.0.1 as alice after the clock moves on by ms.
Step FiveWrong(int64_t ms) {
    return {ms, "127.0.0.1", "alice", "bad1", '1', 5};
}
Step Right(int64_t ms, char expect, const char* from = "127.0.0.1") {
    return {ms, from, "alice", "wonder", expect};
}

INSTANTIATE_TEST_SUITE_P(
    Throttle, ThrottleTable,
    ::testing::Values(
        ThrottleCase{"SixthAttemptWithinTheWindowIsRefusedUnchecked",
                     ThrottleSettings{},
                     true,
                     {FiveWrong(0),
                      Right(0, '1'),
                      // Even an unknown name gets the wrong password's answer meanwhile.
                      {0, "127.0.0.1", "nobody", "bad1", '1'},
                      Right(0, 'G', "127.0.0.2"),
                      Right(999, '1'),
                      Right(1, 'G')},
                     1,
                     0},
        ThrottleCase{"FailuresFurtherApartThanTheWindowDoNotTrip",
                     ThrottleSettings{},
                     true,
                     {{0, "127.0.0.1", "alice", "bad1", '1', 4},
                      {MIN, "127.0.0.1", "nobody", "bad1", '2'},
                      Right(0, 'G')},
                     0,
                     0},
        ThrottleCase{"BackoffDoublesUpToItsMaximum",
                     BackoffUpTo(8 * SEC),
                     true,
                     {FiveWrong(0), Right(999, '1'), FiveWrong(1), Right(1999, '1'), FiveWrong(1),
                      Right(3999, '1'), FiveWrong(1), Right(7999, '1'), FiveWrong(1),
                      Right(7999, '1'), Right(1, 'G'),
                      // The correct log-in cleared the address: the next back-off is 1 s again.
                      FiveWrong(0), Right(999, '1'), Right(1, 'G')},
                     6,
                     0},
        ThrottleCase{"AnAddressQuietForLongStartsAgainAtOneSecond",
                     NoAccountLimit(),
                     true,
                     {FiveWrong(0), Right(999, '1'), FiveWrong(1), Right(1999, '1'),
                      // Quiet for the window and the longest back-off after its last one.
                      FiveWrong(1 + MIN + 5 * MIN), Right(999, '1'), Right(1, 'G')},
                     3,
                     0},
        ThrottleCase{"ACorrectLogInResetsTheAddressCount",
                     ThrottleSettings{},
                     true,
                     {{0, "127.0.0.1", "alice", "bad1", '1', 4},
                      Right(0, 'G'),
                      {0, "127.0.0.1", "alice", "bad1", '1', 4},
                      Right(0, 'G')},
                     0,
                     0},
        ThrottleCase{"TwentyFailuresOnOneAccountFromTwoAddresses",
                     ThrottleSettings{},
                     true,
                     {{0, "127.0.0.1", "alice", "bad1", '1', 4},
                      {0, "127.0.0.2", "alice", "bad1", '1', 4},
                      {MIN, "127.0.0.1", "alice", "bad1", '1', 4},
                      {0, "127.0.0.2", "alice", "bad1", '1', 4},
                      {MIN, "127.0.0.1", "alice", "bad1", '1', 2},
                      {0, "127.0.0.2", "alice", "bad1", '1', 2},
                      // The account waits, whoever asks; the addresses and other accounts do not.
                      Right(0, '1', "127.0.0.3"),
                      {0, "127.0.0.3", "bobby", "builder", 'G'},
                      Right(999, '1', "127.0.0.3"),
                      Right(1, 'G', "127.0.0.3")},
                     0,
                     1},
        ThrottleCase{"NoLockoutOutlastsFifteenMinutes",
                     HourLongBackoff(),
                     true,
                     {FiveWrong(0), Right(15 * MIN - 1, '1'), Right(1, 'G')},
                     1,
                     0},
        ThrottleCase{"LoopbackIsExemptUnlessAskedFor",
                     ThrottleSettings{},
                     false,
                     {{0, "127.0.0.1", "alice", "bad1", '1', 25}, Right(0, 'G')},
                     0,
                     0}),
    [](const ::testing::TestParamInfo<ThrottleCase>& info) { return info.param.what; });

TEST_F(ThrottleTest, TheTableStaysBoundedAndKeepsAddressesThatAreBackingOff) {
    Account("alice", "wonder");
    ThrottleSettings s;
    s.TableCap = 8;
    Use(s);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Attempt("127.0.0.1", false, "alice", "bad1"), '1');
    // A spray of failures from many addresses, each on a name that does not exist.
    for (int k = 10; k < 40; ++k) {
        const std::string from = "127.0.0." + std::to_string(k);
        ASSERT_EQ(Attempt(from.c_str(), false, "ghost" + std::to_string(k), "bad1"), '2');
        ASSERT_LE(svr->Throttle().AddressEntries(), 8u);
    }
    EXPECT_EQ(svr->Throttle().AccountEntries(), 1u) << "unknown names hold no account entry";
    EXPECT_EQ(Attempt("127.0.0.1", false, "alice", "wonder"), '1')
        << "the spray pushed out the address that is backing off";

    // Quiet entries are forgotten once room is needed.
    now += 60 * MIN;
    ASSERT_EQ(Attempt("127.0.0.60", false, "ghost60", "bad1"), '2');
    EXPECT_EQ(svr->Throttle().AddressEntries(), 1u);
    EXPECT_EQ(Attempt("127.0.0.1", false, "alice", "wonder"), 'G');
}

TEST_F(ThrottleTest, RegistrationsPerAddressAreLimitedAndAnsweredAsATakenName) {
    Use(ThrottleSettings{});
    for (int i = 0; i < 5; ++i) {
        now += 10 * MIN;
        ASSERT_EQ(Attempt("127.0.0.7", true, "newbie" + std::to_string(i), "pass1"), 'G') << i;
    }
    errors.ClearAll();
    EXPECT_EQ(Attempt("127.0.0.7", true, "newbie5", "pass1"), '4');
    EXPECT_EQ(Count("Registration refused, [127.0.0.7]"), 1) << errors.Text();
    EXPECT_EQ(Count("ProcPassword Failed"), 0) << "one error line: " << errors.Text();
    NetLog log;
    PlayerRecord rec{};
    EXPECT_FALSE(CDatabase(log, dbDir).GetPlayerRecord("newbie5", &rec)) << "nothing stored";

    EXPECT_EQ(Attempt("127.0.0.8", true, "newbie5", "pass1"), 'G') << "another address";
    // An hour after the first of the five, one more is allowed again.
    now += 20 * MIN;
    EXPECT_EQ(Attempt("127.0.0.7", true, "newbie6", "pass1"), 'G');
    EXPECT_EQ(Attempt("127.0.0.7", true, "newbie7", "pass1"), '4');

    // An address that is backing off registers nothing either.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Attempt("127.0.0.9", false, "newbie0", "bad1"), '1');
    EXPECT_EQ(Attempt("127.0.0.9", true, "newbie8", "pass1"), '4');
    EXPECT_FALSE(CDatabase(log, dbDir).GetPlayerRecord("newbie8", &rec));
}

TEST_F(ThrottleTest, LoopbackRegistrationsAreUnlimitedByDefault) {
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Attempt("127.0.0.1", true, "local" + std::to_string(i), "pass1"), 'G') << i;
}

} // namespace

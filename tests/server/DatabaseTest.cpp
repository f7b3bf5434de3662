/*
 * Tests the player-record database and its helpers without a server. Each test gets a fresh
 * temporary directory and a NetLog whose error lines go to a string. Short-lived CDatabase objects
 * are built on that directory for each call, so every call works on the files as the previous one
 * left them. The tests cover which file a name goes to, the fixed-size entry layout and in-place
 * updates, password verifiers, open failures, the default folder and the rating table.
 */
#include "ServerTestSupport.h"

#include <sys/stat.h>

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vorlane-db-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Only error output is captured, so tests can search the logged lines with errors.Text().
        log.AttachControls(&errors, nullptr);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Reads the whole file raw, so the tests can check entry bytes at fixed offsets.
    std::string Bytes(const std::string& file) const {
        std::ifstream in(dir / file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir;
    NetLog log;
    StringLogControl errors;
};

// Letters are folded to one upper-case file, digits get their own file, and every other first
// byte, including non-ASCII ones, goes to DB_#.txt. Each name is also added, so the file must
// exist afterwards.
TEST_F(DatabaseTest, FileIsChosenByTheFirstCharacter) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {{"alice", "DB_A.txt"},  {"Alice", "DB_A.txt"},     {"fred", "DB_F.txt"},
                 {"Fred", "DB_F.txt"},   {"7even", "DB_7.txt"},     {"?mark", "DB_#.txt"},
                 {"_under", "DB_#.txt"}, {"\xe9t\xe9s", "DB_#.txt"}};
    for (const Case& c : cases) {
        EXPECT_EQ(CDatabase::FileName(c.name), c.file) << c.name;
        ASSERT_TRUE(CDatabase(log, dir).AddPlayerRecord(c.name, "pass1", 1500)) << c.name;
        EXPECT_TRUE(std::filesystem::exists(dir / c.file)) << c.name;
    }
    // Two entries of PLAYER_ENTRY_SZ each show that "alice" and "Alice" are kept in one file.
    EXPECT_EQ(Bytes("DB_A.txt").size(), 2u * PLAYER_ENTRY_SZ) << "alice and Alice share a file";
}

// From the offsets checked: each entry starts with CR LF, then a 15-byte name padded with zeros,
// then data up to byte 28. Wins follow at 29, losses at 31 and the rating at 33, each 16-bit, then
// a month byte at 35 and a 16-bit year at 36.
TEST_F(DatabaseTest, EntryLayoutAndInPlaceUpdate) {
    ASSERT_TRUE(CDatabase(log, dir).AddPlayerRecord("bob", "hunter2", 1500));
    ASSERT_TRUE(CDatabase(log, dir).AddPlayerRecord("Betty", "pw12", 1234));
    const std::string before = Bytes("DB_B.txt");
    ASSERT_EQ(before.size(), 2u * PLAYER_ENTRY_SZ);
    const std::string second = before.substr(PLAYER_ENTRY_SZ);
    EXPECT_EQ(second.substr(0, 2), "\r\n");
    EXPECT_EQ(second.substr(2, 15), std::string("Betty\0\0\0\0\0\0\0\0\0\0", 15));
    EXPECT_EQ(second.substr(29, 4), std::string("\0\0\0\0", 4)) << "0 won, 0 lost";
    EXPECT_EQ(GetU16(second.data() + 33), 1234);
    const int month = static_cast<uint8_t>(second[35]);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    EXPECT_GE(GetU16(second.data() + 36), 2024);
    // Only a verifier is kept, so the plain password must not appear anywhere in the file.
    EXPECT_EQ(before.find("pw12"), std::string::npos) << "the password is never stored";

    ASSERT_TRUE(CDatabase(log, dir).UpdatePlayerRecord("Betty", 7, 3, 1610));
    const std::string after = Bytes("DB_B.txt");
    ASSERT_EQ(after.size(), before.size()) << "the file does not grow";
    // An update rewrites only the counters and rating of the matching entry; the other entry and
    // the first 29 bytes of this one stay byte-for-byte equal.
    EXPECT_EQ(after.substr(0, PLAYER_ENTRY_SZ), before.substr(0, PLAYER_ENTRY_SZ));
    EXPECT_EQ(after.substr(PLAYER_ENTRY_SZ, 29), before.substr(PLAYER_ENTRY_SZ, 29))
        << "name and verifier untouched";
    EXPECT_EQ(GetU16(after.data() + PLAYER_ENTRY_SZ + 29), 7);
    EXPECT_EQ(GetU16(after.data() + PLAYER_ENTRY_SZ + 31), 3);
    EXPECT_EQ(GetU16(after.data() + PLAYER_ENTRY_SZ + 33), 1610);

    // Updates match the name byte for byte; look-ups ignore case.
    EXPECT_FALSE(CDatabase(log, dir).UpdatePlayerRecord("betty", 1, 1, 1));
    EXPECT_FALSE(CDatabase(log, dir).UpdatePlayerRecord("nobody", 1, 1, 1));
    PlayerRecord rec{};
    ASSERT_TRUE(CDatabase(log, dir).GetPlayerRecord("BETTY", &rec));
    EXPECT_STREQ(rec.UserName, "Betty");
    EXPECT_EQ(rec.GamesWon, 7);
    // Look-ups compare whole names: a prefix or a longer name does not match.
    EXPECT_FALSE(CDatabase(log, dir).GetPlayerRecord("bett", &rec));
    EXPECT_FALSE(CDatabase(log, dir).GetPlayerRecord("bettyy", &rec));
}

// Two verifiers for one password must differ because of the salt, yet both accept it. Changes in
// case or length, and the empty string, are rejected.
TEST_F(DatabaseTest, VerifierUsesAFreshSaltAndChecksOnlyTheRightPassword) {
    uint8_t a[PSWD_LEN];
    uint8_t b[PSWD_LEN];
    ASSERT_TRUE(MakePasswordVerifier("secret", a));
    ASSERT_TRUE(MakePasswordVerifier("secret", b));
    EXPECT_NE(std::memcmp(a, b, PSWD_LEN), 0) << "a fresh salt for every record";
    EXPECT_TRUE(CheckPasswordVerifier("secret", a));
    EXPECT_TRUE(CheckPasswordVerifier("secret", b));
    for (const char* wrong : {"Secret", "secre", "secret1", ""})
        EXPECT_FALSE(CheckPasswordVerifier(wrong, a)) << wrong;
}

TEST_F(DatabaseTest, AFileThatCannotBeOpenedFailsWithTheLogLine) {
    const std::filesystem::path missing = dir / "not-there";
    // The directory does not exist, so opening the file fails and both calls return false after
    // logging the open failure.
    EXPECT_FALSE(CDatabase(log, missing).AddPlayerRecord("carl", "pass", 1500));
    PlayerRecord rec{};
    EXPECT_FALSE(CDatabase(log, missing).GetPlayerRecord("carl", &rec));
    EXPECT_NE(errors.Text().find("CDatabase::Open Fail"), std::string::npos);
}

// An absolute XDG_DATA_HOME is used as the base. A relative one is ignored, as the XDG
// base-directory rules say, and HOME/.local/share is used instead. The variable is put back as it
// was at the end.
TEST_F(DatabaseTest, FolderIsCreatedAndDefaultsToTheUserDataDirectory) {
    const std::filesystem::path nested = dir / "a" / "Tovel Database";
    EXPECT_TRUE(CreateDbFolder(nested));
    EXPECT_TRUE(std::filesystem::is_directory(nested));

    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    EXPECT_EQ(DefaultDbDir(), dir / "Tovel Database");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(DefaultDbDir(),
              std::filesystem::path(std::getenv("HOME")) / ".local/share/Tovel Database");
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// ApplyRatingRule changes the loser's and the winner's ratings in place. Equal ratings move each
// by 10. In the rows shown, a higher-rated loser loses more and the winner gains more: at 2000
// against 1400 the loser drops 50. Row five stops the loser at 1000 rather than 995, and row six
// stops the winner at 3000 rather than going above it.
TEST(RatingRule, TheSixRowsOfTheTable) {
    struct Row {
        uint16_t l, w, newL, newW;
    } rows[] = {{1500, 1500, 1490, 1510}, {1600, 1500, 1580, 1520}, {1800, 1500, 1760, 1540},
                {2000, 1400, 1950, 1450}, {1005, 1200, 1000, 1210}, {2995, 2999, 2985, 3000}};
    for (const Row& r : rows) {
        uint16_t l = r.l;
        uint16_t w = r.w;
        ApplyRatingRule(l, w);
        EXPECT_EQ(l, r.newL) << r.l << " vs " << r.w;
        EXPECT_EQ(w, r.newW) << r.l << " vs " << r.w;
    }
}

} // namespace

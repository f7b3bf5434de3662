// The indexed player database against a large seeded folder: every operation must leave the
// files byte for byte as the scanning routines below (the server's earlier code, kept here as
// the reference) leave a copy of the same folder.
#include "ServerTestSupport.h"

#include <map>

namespace {

// ---- Reference: the scanning look-up, append and update the server used before its index.
namespace scan {

// Each name maps through CDatabase::FileName to one file; dir lets the same helpers read either
// the server's folder or the reference copy.
std::string Path(const std::filesystem::path& dir, std::string_view name) {
    return (dir / CDatabase::FileName(name)).string();
}

// A missing file yields an empty string, which Get and Update treat as a file with no entries.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bounded by RECORD_NAME_SZ, so a name that fills the field without a terminator is read without
// overrun.
std::string_view NameOf(const PlayerRecord& rec) {
    return std::string_view(rec.UserName, strnlen(rec.UserName, RECORD_NAME_SZ));
}

// Walks whole entries from the start; a short last entry ends the walk.
bool Get(const std::filesystem::path& dir, std::string_view name, PlayerRecord* out) {
    const std::string bytes = ReadAll(Path(dir, name));
    // Each entry is PLAYER_ENTRY_SZ bytes: two separator bytes, then the record. E.g. a file of
    // two entries plus 20 bytes is checked at 0 and PLAYER_ENTRY_SZ only, and the torn tail is
    // never decoded.
    for (size_t at = 0; at + PLAYER_ENTRY_SZ <= bytes.size(); at += PLAYER_ENTRY_SZ) {
        PlayerRecord rec{};
        DecodePlayerRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at + 2), &rec);
        // The look-up matches through UserNamesMatch, while Update below compares names byte for
        // byte; the tests lean on that difference for spellings in another case.
        if (UserNamesMatch(NameOf(rec), name)) {
            *out = rec;
            return true;
        }
    }
    return false;
}

// Writes the current UTC month (1 to 12) and full year, as the server stamps a record it writes.
void StampNow(PlayerRecord* rec) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    rec->Month = static_cast<uint8_t>(utc.tm_mon + 1);
    rec->Year = static_cast<uint16_t>(utc.tm_year + 1900);
}

// Appends at the end of the file, whatever its size.
void Add(const std::filesystem::path& dir, std::string_view name, uint16_t rating) {
    // The record is zeroed before the name is copied in, so the name must fit UserName and the
    // remaining bytes stay zero.
    PlayerRecord rec{};
    std::memcpy(rec.UserName, name.data(), name.size());
    rec.Rating = rating;
    StampNow(&rec);
    // The entry starts with CR LF and the rest is zero until the encoded record is written after
    // them.
    uint8_t entry[PLAYER_ENTRY_SZ] = {0x0D, 0x0A};
    EncodePlayerRecord(rec, entry + 2);
    std::ofstream out(Path(dir, name), std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(entry), sizeof entry);
}

// Rewrites the first entry whose name is equal byte for byte.
bool Update(const std::filesystem::path& dir, std::string_view name, uint16_t won, uint16_t lost,
            uint16_t rating) {
    // Takes the first entry whose name is equal byte for byte and rewrites only its record, in
    // place at at + 2; the separator and the file length stay as they were, and a file with no
    // such entry is left untouched.
    const std::string path = Path(dir, name);
    const std::string bytes = ReadAll(path);
    for (size_t at = 0; at + PLAYER_ENTRY_SZ <= bytes.size(); at += PLAYER_ENTRY_SZ) {
        PlayerRecord rec{};
        DecodePlayerRecord(reinterpret_cast<const uint8_t*>(bytes.data() + at + 2), &rec);
        if (NameOf(rec) != name)
            continue;
        rec.GamesWon = won;
        rec.GamesLost = lost;
        rec.Rating = rating;
        StampNow(&rec);
        uint8_t raw[PLAYER_RECORD_SZ];
        EncodePlayerRecord(rec, raw);
        // Opened for both reading and writing so the file is not truncated before the seek.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(at + 2));
        f.write(reinterpret_cast<const char*>(raw), sizeof raw);
        return true;
    }
    return false;
}

} // namespace scan

// ---- The seeded folder.

struct Seeded {
    std::string name;
    std::string pswd; // empty: a verifier no password matches
    uint16_t won, lost, rating;
};

// One whole entry, CR LF plus the encoded record. An empty password gets fixed verifier bytes, and
// month and year are fixed, so seeding gives the same bytes on every run.
std::string Entry(const Seeded& s) {
    PlayerRecord rec{};
    std::memcpy(rec.UserName, s.name.data(), s.name.size());
    if (s.pswd.empty()) {
        for (int i = 0; i < PSWD_LEN; ++i)
            rec.Pswd[i] = static_cast<uint8_t>(0xA0 + i);
    } else {
        // A failed verifier marks the test failed but still produces the entry.
        EXPECT_TRUE(MakePasswordVerifier(s.pswd, rec.Pswd));
    }
    rec.GamesWon = s.won;
    rec.GamesLost = s.lost;
    rec.Rating = s.rating;
    rec.Month = 3;
    rec.Year = 2021;
    uint8_t raw[PLAYER_RECORD_SZ];
    EncodePlayerRecord(rec, raw);
    return std::string("\r\n") + std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

// Players with passwords, by where they sit.
const std::vector<Seeded> KNOWN = {
    {"Kim_first", "kimpw1", 4, 2, 1520}, {"Kara_last", "karapw", 30, 12, 1655},
    {"Wanda", "wandapw", 9, 9, 1800},    {"Lars", "larspw", 3, 7, 1430},
    {"Zed_dup", "zedpw1", 1, 1, 1505},   {"zed_DUP", "zedpw2", 2, 2, 1510},
};

// Writes about 30,000 entries over several files, with the known players among them.
void Seed(const std::filesystem::path& dir) {
    // Entries gather per file name in the order they are put, so Kim_first comes before the 20,000
    // generated names and Kara_last after them.
    std::map<std::string, std::string> files;
    auto put = [&](const Seeded& s) { files[CDatabase::FileName(s.name)] += Entry(s); };
    put(KNOWN[0]);
    for (int i = 0; i < 20000; ++i) {
        char name[16];
        // Even i gives "K%06dx" and odd i gives "k%06d": i = 0 is "K000000x" and i = 19999 is
        // "k019999"; "k020001" is never written.
        std::snprintf(name, sizeof name, i % 2 ? "k%06d" : "K%06dx", i);
        put({name, "", static_cast<uint16_t>(i % 50), static_cast<uint16_t>(i % 30),
             static_cast<uint16_t>(1000 + i % 2000)});
    }
    put(KNOWN[1]);
    // At i == 700 of each prefix, the known players whose first letter matches are put as well:
    // Wanda under "w", Lars under "L", both Zed spellings under "z". Kim and Kara start with K and
    // are put only once each, so the total is 20000 + 6 * 1500 + 6 entries.
    for (const char* prefix : {"a", "L", "w", "z", "7", "_"}) {
        for (int i = 0; i < 1500; ++i) {
            put({std::string(prefix) + "layer" + std::to_string(i), "", 1, 2, 1500});
            if (i == 700) {
                for (const Seeded& s : KNOWN) {
                    if (std::tolower(s.name[0]) == std::tolower(prefix[0]))
                        put(s);
                }
            }
        }
    }
    for (const auto& [file, bytes] : files)
        std::ofstream(dir / file, std::ios::binary) << bytes;
}

// Copies only the top-level files of the folder, which is all Seed writes.
void CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::create_directories(to);
    for (const auto& e : std::filesystem::directory_iterator(from))
        std::filesystem::copy_file(e.path(), to / e.path().filename());
}

class PlayerIndexTest : public ServerTest {
protected:
    // The server is stopped, the folder seeded and copied, and the server started again so its
    // index is built from the seeded files.
    void SetUp() override {
        ServerTest::SetUp();
        // The index is built at start-up: seed, then start again.
        svr->ShutDownGmsSvr(false);
        Seed(dbDir);
        refDir = dbDir.string() + "-ref";
        CopyFolder(dbDir, refDir);
        ASSERT_TRUE(svr->StartGmsSvr(&window, true));
        // The port is read again after the restart.
        port = svr->ListeningPort();
    }
    void TearDown() override {
        ServerTest::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(refDir, ec);
    }
    // Pumps the server up to 200 rounds until its client count changes, so the server has handled
    // the departure and written the player's record before the reference copy is updated to match.
    void Leave(RawClient& c) {
        const int before = svr->TotClients();
        c.Close();
        for (int i = 0; i < 200 && svr->TotClients() == before; ++i)
            PumpServer();
    }
    // Every file of the two folders is equal byte for byte, except the password verifiers of
    // the entries registered meanwhile (fresh random salts), which must check out instead.
    void ExpectSameFiles(const std::map<std::string, std::string>& registered) {
        // The union of both folders' names, so a file present in only one folder reads as empty on
        // the other side and fails the size check.
        std::set<std::string> names;
        for (const auto& dir : {dbDir, refDir})
            for (const auto& e : std::filesystem::directory_iterator(dir))
                names.insert(e.path().filename().string());
        for (const std::string& file : names) {
            std::string got = scan::ReadAll((dbDir / file).string());
            std::string want = scan::ReadAll((refDir / file).string());
            ASSERT_EQ(got.size(), want.size()) << file;
            // For each entry of a registered player, the verifier is checked against the expected
            // password, then blanked at the same offset in both files, which lines up because the
            // sizes already matched.
            for (size_t at = 0; at + PLAYER_ENTRY_SZ <= got.size(); at += PLAYER_ENTRY_SZ) {
                PlayerRecord rec{};
                DecodePlayerRecord(reinterpret_cast<const uint8_t*>(got.data() + at + 2), &rec);
                auto it = registered.find(rec.UserName);
                if (it == registered.end())
                    continue;
                EXPECT_TRUE(CheckPasswordVerifier(it->second, rec.Pswd)) << rec.UserName;
                // The code takes the verifier to sit right after the two separator bytes and the
                // RECORD_NAME_SZ name bytes.
                const size_t verifier = at + 2 + RECORD_NAME_SZ;
                got.replace(verifier, PSWD_LEN, PSWD_LEN, '\0');
                want.replace(verifier, PSWD_LEN, PSWD_LEN, '\0');
            }
            EXPECT_TRUE(got == want) << file << " differs from the reference";
        }
    }
    // Read from the reference folder, which at each call holds what the server's files must hold.
    uint16_t RatingOf(const std::string& name) {
        PlayerRecord rec{};
        EXPECT_TRUE(scan::Get(refDir, name, &rec)) << name;
        return rec.Rating;
    }

    std::filesystem::path refDir;
};

TEST_F(PlayerIndexTest, ServerOperationsLeaveTheFilesAsTheScanningCodeDoes) {
    // 20000 generated names, 6 * 1500 prefixed ones and the six known players: 29006 entries.
    EXPECT_EQ(svr->PlayerIndex().EntryCount(), 20000 + 6 * 1500 + 6);

    // Log-in of the last entry of the large file, typed in another case; Player Info.
    RawClient& kara = Connected();
    std::vector<GamerId> list = Identify(kara, false, "KARA_LAST", "karapw");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].UserName, "Kara_last");
    EXPECT_EQ(list[0].Rating, 1655);
    kara.Send('R', U16(kara.idx));
    Packet info;
    kara.Until('R', &info);
    // Kara_last was seeded with 30 won and 12 lost, so the reply is U16(12) followed by U16(30).
    EXPECT_EQ(info.payload, U16(12) + U16(30)) << "lost, then won";

    // Registrations: into the large file, a new file and the digits' file; a taken name.
    const std::map<std::string, std::string> registered = {
        {"Kevin_new", "kevpw1"}, {"newbie", "newpw1"}, {"7up_fan", "sevpw1"}};
    // Each registration brings the reference to the expected state: the entry appended, then
    // rewritten with 0 won, 0 lost and NEW_PLAYER_RATING and a fresh stamp when the player leaves.
    for (const auto& [name, pswd] : registered) {
        RawClient& c = Player(name, true, pswd);
        Leave(c);
        scan::Add(refDir, name, NEW_PLAYER_RATING);
        scan::Update(refDir, name, 0, 0, NEW_PLAYER_RATING);
    }
    RawClient& taken = Connected();
    FirstSend(taken, true, "kara_LAST", "other1");
    // A name already taken in another case is refused, with the reply "4" the test expects.
    EXPECT_EQ(taken.Next().payload, "4");
    Leave(taken);
    // A new entry is found at once.
    RawClient& kevin = Connected();
    Identify(kevin, false, "kevin_NEW", "kevpw1");
    EXPECT_EQ(kevin.name, "Kevin_new");
    Leave(kevin);
    // The second log-out rewrites the record with the same counts and a new stamp, so the
    // reference is rewritten too.
    scan::Update(refDir, "Kevin_new", 0, 0, NEW_PLAYER_RATING);

    // A result against a loser who has left: his record is read and rewritten.
    RawClient& w = Player("wanda", false, "wandapw");
    RawClient& l = Player("LARS", false, "larspw");
    Sync(w);
    l.Send('h', U16(w.idx));
    Packet h;
    w.Until('h', &h);
    ASSERT_EQ(h.type, 'h');
    w.Send('Q', std::string(1, '\1'));
    l.Send('Q', std::string(1, '\1'));
    Sync(w);
    Sync(l);
    Leave(l);
    // Lars leaves before the result, so his record is rewritten first with the counts he came
    // with.
    scan::Update(refDir, "Lars", 3, 7, 1430);
    w.Send('f', "2");
    Sync(w);
    // The loser's rating is read back from the reference and both ratings are adjusted in place by
    // ApplyRatingRule: Lars ends at 3 won, 8 lost, and Wanda at 10 won, 9 lost.
    uint16_t loser = RatingOf("Lars");
    uint16_t winner = 1800;
    ApplyRatingRule(loser, winner);
    scan::Update(refDir, "Lars", 3, 8, loser);
    Leave(w);
    scan::Update(refDir, "Wanda", 10, 9, winner);
    Leave(kara);
    scan::Update(refDir, "Kara_last", 30, 12, 1655);

    ExpectSameFiles(registered);
    PlayerRecord rec{};
    // The scan of the server's folder, with the name in lower case, still finds Lars through
    // UserNamesMatch.
    ASSERT_TRUE(scan::Get(dbDir, "lars", &rec));
    EXPECT_EQ(rec.GamesLost, 8);
    EXPECT_EQ(window.errors.Text().find("CDatabase"), std::string::npos) << window.errors.Text();
}

TEST_F(PlayerIndexTest, LookUpsAndUpdatesAgreeWithTheScanWithRepeatedSpellings) {
    NetLog log;
    CPlayerIndex index(log);
    index.Build(dbDir);
    struct Op {
        const char* name;
        // Both Zed spellings exist, so exact and other-case spellings are tried. "K019999" exists
        // only as "k019999", "kim_firs" is a prefix, and "", "a" and "k020001" name no entry.
        bool update;
    } ops[] = {{"zed_dup", false},   {"ZED_DUP", false},  {"zed_DUP", true},   {"Zed_dup", true},
               {"ZED_DUP", true},    {"K000000x", false}, {"k019999", false},  {"k019999", true},
               {"K019999", true},    {"k020001", false},  {"Kim_first", true}, {"kim_firs", false},
               {"_layer1499", true}, {"7LAYER3", false},  {"", false},         {"a", false}};
    int n = 0;
    for (const Op& op : ops) {
        ++n;
        if (op.update) {
            // Each update writes rating 2042 + n, e.g. 2045 for the third op, so a write to the
            // wrong entry changes bytes. The reference goes first and the index must agree on
            // whether an entry was updated.
            const bool want = scan::Update(refDir, op.name, 40, 41, 2042 + n);
            EXPECT_EQ(CDatabase(log, dbDir, &index).UpdatePlayerRecord(op.name, 40, 41, 2042 + n),
                      want)
                << op.name;
            continue;
        }
        PlayerRecord got{};
        PlayerRecord want{};
        const bool found = scan::Get(refDir, op.name, &want);
        ASSERT_EQ(CDatabase(log, dbDir, &index).GetPlayerRecord(op.name, &got), found) << op.name;
        if (found) {
            EXPECT_STREQ(got.UserName, want.UserName);
            EXPECT_EQ(got.Rating, want.Rating) << op.name;
            EXPECT_EQ(std::memcmp(got.Pswd, want.Pswd, PSWD_LEN), 0) << op.name;
        }
    }
    // No registrations here, so the folders must match in every byte.
    ExpectSameFiles({});
}

TEST_F(PlayerIndexTest, AFileChangedUnderTheServerIsReadAgain) {
    // Another program appends an entry: the server finds it, and says what it saw.
    std::ofstream(dbDir / "DB_K.txt", std::ios::binary | std::ios::app)
        << Entry({"Kai_outside", "kaipw1", 5, 6, 1600});
    RawClient& kai = Connected();
    Identify(kai, false, "kai_outside", "kaipw1");
    EXPECT_EQ(kai.name, "Kai_outside");
    EXPECT_TRUE(ErrorLogged("[DB_K.txt] changed under the server")) << window.errors.Text();
    Leave(kai);

    // The file is replaced by a shorter one: entries beyond its end are gone.
    const std::string k = scan::ReadAll((dbDir / "DB_K.txt").string());
    // The replacement keeps only the first 10 whole entries: Kara_last, stored far beyond them,
    // must be refused with "2", while Kim_first, seeded first, must still log in.
    std::filesystem::remove(dbDir / "DB_K.txt");
    std::ofstream(dbDir / "DB_K.txt", std::ios::binary) << k.substr(0, 10 * PLAYER_ENTRY_SZ);
    RawClient& kara = Connected();
    FirstSend(kara, false, "Kara_last", "karapw");
    EXPECT_EQ(kara.Next().payload, "2");
    Leave(kara);
    RawClient& kim = Connected();
    Identify(kim, false, "kim_first", "kimpw1");
    EXPECT_EQ(kim.name, "Kim_first");
}

TEST_F(PlayerIndexTest, ATornLastEntryIsReplacedByTheNextRegistration) {
    // An interrupted write left part of an entry at the end of the file.
    const std::string whole = scan::ReadAll((dbDir / "DB_W.txt").string());
    // The first 20 bytes of a new entry: CR LF and 18 bytes of its record, appended before the
    // restart so the index is built from a file that is not a whole number of entries.
    const std::string torn = Entry({"Wim_torn", "wimpw1", 0, 0, 1500}).substr(0, 20);
    std::ofstream(dbDir / "DB_W.txt", std::ios::binary | std::ios::app) << torn;
    svr->ShutDownGmsSvr(false);
    ASSERT_TRUE(svr->StartGmsSvr(&window, true));
    port = svr->ListeningPort();
    EXPECT_TRUE(ErrorLogged("[DB_W.txt] is not a whole number of entries")) << window.errors.Text();

    RawClient& c = Player("Wilma", true, "wilmapw");
    Leave(c);
    const std::string after = scan::ReadAll((dbDir / "DB_W.txt").string());
    // The new entry overwrote the 20 torn bytes, starting at the old whole length, an entry
    // boundary; that is why the scan below finds it.
    ASSERT_EQ(after.size(), whole.size() + PLAYER_ENTRY_SZ) << "the torn bytes were replaced";
    EXPECT_EQ(after.substr(0, whole.size()), whole);
    EXPECT_TRUE(ErrorLogged("[DB_W.txt] ends in 20 bytes of a partial entry"));
    PlayerRecord rec{};
    ASSERT_TRUE(scan::Get(dbDir, "wilma", &rec)) << "the scan finds it on an entry boundary";
    RawClient& again = Connected();
    Identify(again, false, "WILMA", "wilmapw");
    EXPECT_EQ(again.name, "Wilma");
}

} // namespace

// The replays folder: file names, saving into a real temporary folder, and keeping only the
// newest files without touching anything else there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "replay/ReplayStore.h"

namespace quellin {
namespace {

namespace fs = std::filesystem;

// Builds a replay with a header and no events. Its end is Left for practice and Concession for
// every other mode.
Replay Game(GameMode mode, const char* player, const char* opponent, int64_t start) {
    Replay r;
    r.mode = mode;
    r.cpuLevel = 1;
    r.player = player;
    r.opponent = opponent;
    r.startTime = start;
    r.end = mode == GameMode::Practice ? ReplayEnd::Left : ReplayEnd::Concession;
    return r;
}

TEST(ReplayStore, FileNamesGiveDateTimeAndPlayers) {
    // Each row gives a replay, an offset in seconds added to the start time, and the file name
    // expected for it.
    struct {
        Replay replay;
        int64_t offset;
        const char* name;
    } const rows[] = {
        {Game(GameMode::Practice, "Ann", "", 1797450005), 0,
         "2026-12-16_19-40-05_Ann_practice.replay"},
        {Game(GameMode::Cpu, "Player 1", "", 1797450005), 3600,
         "2026-12-16_20-40-05_Player_1_vs_Computer-Medium.replay"},
        {Game(GameMode::Online, "ann", "../b*b", 1797450005), -20 * 3600,
         "2026-12-15_23-40-05_ann_vs____b_b.replay"},
    };
    // The offset moves the date and time in the name. Here +3600 moves the hour on by one, and
    // -20*3600 moves the date back a day. Spaces and characters such as '.', '/' and '*' each
    // become '_'.
    for (const auto& row : rows)
        EXPECT_EQ(row.name, ReplayFileName(row.replay, row.offset));
}

class ReplayFolder : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp replaces the X's and creates a folder of its own, so runs never share files.
        char pattern[] = "/tmp/replay_store_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = fs::path(pattern) / "Replays"; // created by the first save
    }
    // Removing the parent folder also deletes the Replays folder and anything the test wrote
    // there.
    void TearDown() override { fs::remove_all(dir.parent_path()); }
};

TEST_F(ReplayFolder, SavesWholeFilesAndKeepsTheNewest) {
    std::string error;
    // Another file in the folder is never touched.
    fs::create_directories(dir);
    std::ofstream(dir / "notes.txt") << "mine";
    std::vector<fs::path> saved;
    // Five games one minute apart are saved with a limit of 3 files, so the older ones are pruned
    // as the later ones arrive.
    for (int i = 0; i < 5; ++i) {
        const fs::path p = SaveReplay(
            dir, Game(GameMode::Practice, "Ann", "", 1797450000 + i * 60), 0, error, 3);
        ASSERT_FALSE(p.empty()) << error;
        saved.push_back(p);
    }
    // Two games started in the same second get two files.
    const fs::path twin =
        SaveReplay(dir, Game(GameMode::Practice, "Ann", "", 1797450000 + 4 * 60), 0, error, 3);
    // The second file with the same name gets a "-2" suffix instead of overwriting the first.
    EXPECT_EQ("2026-12-16_19-44-00_Ann_practice-2.replay", twin.filename().string());

    const std::vector<fs::path> kept = ListReplays(dir);
    // Only the three newest files remain: saves 3 and 4, then the twin, listed oldest first.
    ASSERT_EQ(3u, kept.size());
    EXPECT_EQ(saved[3], kept[0]);
    EXPECT_EQ(saved[4], kept[1]);
    EXPECT_EQ(twin, kept[2]);
    EXPECT_TRUE(fs::exists(dir / "notes.txt"));
    // What was saved reads back as the game.
    std::ifstream in(kept[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Replay back;
    ReplayError perr;
    ASSERT_TRUE(ParseReplay(text.str(), back, perr)) << perr.Message();
    // The file holds exactly the formatted text of the game it came from.
    EXPECT_EQ(FormatReplay(Game(GameMode::Practice, "Ann", "", 1797450000 + 4 * 60)), text.str());
    // No partial file is left behind.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(".partial", entry.path().extension().string());
}

TEST_F(ReplayFolder, AFolderThatCannotBeCreatedIsAnError) {
    // A regular file named "file" sits where a folder would be needed, so creating the Replays
    // folder beneath it must fail.
    std::ofstream(dir.parent_path() / "file") << "x";
    std::string error;
    const fs::path p = SaveReplay(dir.parent_path() / "file" / "Replays",
                                  Game(GameMode::Practice, "A", "", 0), 0, error);
    EXPECT_TRUE(p.empty());
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace quellin

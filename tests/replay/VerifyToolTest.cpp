// The headless verifier: poolsim --verify on real files, as a league or a bug report uses it.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "RecordedGames.h"
#include "ToolRun.h"

namespace quellin {
namespace {

// Each test gets its own folder made from the template path; SetUp fails the test when that folder
// has no path, so no later Run writes the replay to a bare "/game.replay".
class VerifyTool : public ::testing::Test {
protected:
    testing::ToolFolder folder{"/tmp/replay_verify_XXXXXX"};

    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    std::string ReplayPath() const { return folder.Path() + "/game.replay"; }

    // Runs the verifier on text written to a file (or on a missing file); the exit status.
    int Run(const std::string* text, std::vector<std::string>& out, std::vector<std::string>& err) {
        // With a null text nothing is written, so the verifier sees whatever the folder holds,
        // including a file the test has just removed.
        if (text)
            folder.Write("game.replay", *text);
        // The replay path is put in single quotes so the command line hands it to the tool as one
        // argument.
        testing::ToolResult r = folder.Run(POOLSIM_PATH, "--verify '" + ReplayPath() + "'");
        out = std::move(r.out);
        err = std::move(r.err);
        return r.status;
    }
};

// Formats the line the verifier prints for each shot, with a 1-based shot number and the hash as
// 16 zero-padded hex digits; shot 3 with hash 0xabc gives "shot 3 hash 0000000000000abc".
std::string HashLine(size_t shot, uint64_t hash) {
    char line[64];
    std::snprintf(line, sizeof line, "shot %zu hash %016" PRIx64, shot, hash);
    return line;
}

TEST_F(VerifyTool, PrintsEachShotAndTheResultAndFailsOnBadFiles) {
    const testing::RecordedGame game =
        testing::RecordCpuGame({kSkillHigh, kSkillLow, true, 4321, 1001, 0, 0});
    ASSERT_TRUE(game.finished);
    const std::string good = FormatReplay(game.replay);
    std::vector<std::string> out, err;

    ASSERT_EQ(0, Run(&good, out, err));
    // One line for each recorded shot, then the summary line.
    ASSERT_EQ(game.restHashes.size() + 1, out.size());
    for (size_t i = 0; i < game.restHashes.size(); ++i)
        EXPECT_EQ(HashLine(i + 1, game.restHashes[i]), out[i]);
    EXPECT_EQ("result ok: " + std::to_string(game.restHashes.size()) + " shots, " +
                  (game.localWon ? "won by the recording player" : "won by the opponent"),
              out.back());
    EXPECT_TRUE(err.empty());

    // The second shot altered: the first is printed, then the mismatch.
    Replay altered = game.replay;
    // Only Shot events advance the count, so the angle nudged is that of the second shot, whatever
    // other events come between.
    int shots = 0;
    for (ReplayEvent& e : altered.events) {
        if (e.kind == ReplayEventKind::Shot && ++shots == 2)
            e.shot.angle += 1;
    }
    const std::string mismatch = FormatReplay(altered);
    EXPECT_EQ(1, Run(&mismatch, out, err));
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(HashLine(1, game.restHashes[0]), out[0]);
    EXPECT_EQ("result bad", out[1]);
    ASSERT_EQ(1u, err.size());
    EXPECT_EQ("This replay does not match this version's physics (shot 2).", err[0]);

    // Swaps the header line for one claiming format 7 and keeps every line after it.
    const std::string newer = "quellin-replay 7\n" + good.substr(good.find('\n') + 1);
    EXPECT_EQ(1, Run(&newer, out, err));
    ASSERT_EQ(1u, err.size());
    EXPECT_EQ("Line 1: made by a newer version (format 7); this version reads format 1", err[0]);

    // With the file gone, the run that writes nothing meets a missing file, which the tool reports
    // with status 2 rather than the 1 used for a file it could read but rejects.
    std::remove(ReplayPath().c_str());
    EXPECT_EQ(2, Run(nullptr, out, err));
}

} // namespace
} // namespace quellin

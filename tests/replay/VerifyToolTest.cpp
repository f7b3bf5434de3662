// The headless verifier: poolsim --verify on real files, as a league or a bug report uses it.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "RecordedGames.h"

namespace quellin {
namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class VerifyTool : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char pattern[] = "/tmp/replay_verify_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        for (const char* name : {"/game.replay", "/out", "/err"})
            std::remove((dir + name).c_str());
        rmdir(dir.c_str());
    }

    // Runs the verifier on text written to a file (or on a missing file); the exit status.
    int Run(const std::string* text, std::vector<std::string>& out, std::vector<std::string>& err) {
        const std::string file = dir + "/game.replay";
        if (text) {
            std::ofstream f(file, std::ios::binary);
            f << *text;
        }
        const std::string cmd = std::string("'") + POOLSIM_PATH + "' --verify '" + file + "' > '" +
                                dir + "/out' 2> '" + dir + "/err'";
        const int raw = std::system(cmd.c_str());
        out = ReadLines(dir + "/out");
        err = ReadLines(dir + "/err");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
};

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
    ASSERT_EQ(game.restHashes.size() + 1, out.size());
    for (size_t i = 0; i < game.restHashes.size(); ++i)
        EXPECT_EQ(HashLine(i + 1, game.restHashes[i]), out[i]);
    EXPECT_EQ("result ok: " + std::to_string(game.restHashes.size()) + " shots, " +
                  (game.localWon ? "won by the recording player" : "won by the opponent"),
              out.back());
    EXPECT_TRUE(err.empty());

    // The second shot altered: the first is printed, then the mismatch.
    Replay altered = game.replay;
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

    const std::string newer = "quellin-replay 7\n" + good.substr(good.find('\n') + 1);
    EXPECT_EQ(1, Run(&newer, out, err));
    ASSERT_EQ(1u, err.size());
    EXPECT_EQ("Line 1: made by a newer version (format 7); this version reads format 1", err[0]);

    std::remove((dir + "/game.replay").c_str());
    EXPECT_EQ(2, Run(nullptr, out, err));
}

} // namespace
} // namespace quellin

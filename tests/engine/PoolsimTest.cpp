// Drives the poolsim program through its standard input and checks what it prints against
// the engine library run directly.

#include "ToolRun.h"
#include "engine/TableEngine.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quellin {
namespace {

using RunResult = testing::ToolResult;

// Each test gets its own temporary folder from the template. Run writes the input there and feeds
// it to the program as standard input.
class Poolsim : public ::testing::Test {
protected:
    testing::ToolFolder folder{"/tmp/poolsim_test_XXXXXX"};

    // An empty path means the folder could not be made, and every later Run depends on it.
    void SetUp() override { ASSERT_FALSE(folder.Path().empty()); }

    RunResult Run(const std::string& input) {
        // The input file's path is wrapped in single quotes for the shell redirection.
        return folder.Run(POOLSIM_PATH, "< '" + folder.Write("in", input) + "'");
    }
};

// Matches the program's starting table. The tests compare this table's hash with what the program
// prints before any command changes it.
std::unique_ptr<TableEngine> FreshTable() {
    auto e = std::make_unique<TableEngine>();
    e->Setup(1086, 603);
    return e;
}

// Builds the lines expected from the show command: one per ball with x, y, speed and direction,
// then the error code and the step count.
std::vector<std::string> ShowLines(const TableEngine& e) {
    std::vector<std::string> lines;
    char buf[160];
    for (int k = 0; k < kBallCount; ++k) {
        const BallState& b = e.balls[k];
        std::snprintf(buf, sizeof buf, "ball %d %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64, k,
                      b.x, b.y, b.speed, b.dir);
        lines.push_back(buf);
    }
    lines.push_back("error " + std::to_string(e.errorCode));
    lines.push_back("stepcount " + std::to_string(e.stepCount));
    return lines;
}

std::string HashLine(const TableEngine& e) {
    char buf[40];
    // Zero-padded to 16 hex digits so the text matches the program's output exactly.
    std::snprintf(buf, sizeof buf, "hash %016" PRIx64, HashBalls(e));
    return buf;
}

int RunToRest(TableEngine& e) {
    // Set first so the loop runs at least once even on a table already at rest. The returned
    // count, capped at 200000, is what the run command is expected to print as steps.
    e.anyMoving = 1;
    int steps = 0;
    while (e.anyMoving && steps < 200000) {
        e.Step();
        ++steps;
    }
    return steps;
}

// The expected output comes from replaying each command in order on a library table. strike is
// Shoot, run is RunToRest, strikeat is ShootAt, and step 25 is 25 calls to Step.
TEST_F(Poolsim, ShotsMatchTheEngine) {
    const RunResult r = Run("show\nhash\nstrike 47000 100 30 -40\nrun\nshow\nhash\ntally\n"
                            "strikeat 60 -100 95 300 200\nstep 25\nhash\nrun\ntally\nshow\n");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty());

    auto e = FreshTable();
    // Shared by both tallies, so the second one sees whatever the first recorded in it.
    uint8_t counted[kBallCount]{};
    std::vector<std::string> want = ShowLines(*e);
    want.push_back(HashLine(*e));
    e->Shoot(47000, 100, 30, -40);
    want.push_back("steps " + std::to_string(RunToRest(*e)));
    for (const std::string& line : ShowLines(*e))
        want.push_back(line);
    want.push_back(HashLine(*e));
    auto tallyLine = [&] {
        const ShotTally t = e->TallyShot(counted);
        std::ostringstream s;
        s << "tally " << t.potted10 << ' ' << t.potted20 << ' ' << t.onTable10 << ' ' << t.onTable20
          << ' ' << (t.cuePotted ? 1 : 0) << ' ' << (t.blackPotted ? 1 : 0);
        return s.str();
    };
    want.push_back(tallyLine());
    e->ShootAt(60, -100, 95, 300, 200);
    for (int i = 0; i < 25; ++i)
        e->Step();
    want.push_back(HashLine(*e));
    want.push_back("steps " + std::to_string(RunToRest(*e)));
    want.push_back(tallyLine());
    for (const std::string& line : ShowLines(*e))
        want.push_back(line);
    EXPECT_EQ(r.out, want);
}

// clear parks every ball off the table, autoplace prints the chosen spot in engine units, and each
// place prints 1 or 0 for success.
TEST_F(Poolsim, TableCommands) {
    const RunResult r = Run("clear\nautoplace\nplace 792 301\nplace 700 301\nset 5 50000000 "
                            "30000000\nmove 5 20000 15708\nstep 3\nreset\nshow\nrack\nhash\n");
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty());
    auto e = FreshTable();
    for (int k = 0; k < kBallCount; ++k)
        e->balls[k].x = e->balls[k].y = kOffTable;
    // Pixels become engine units at 100000 each, so 792 and 301 become 79200000 and 30100000.
    std::vector<std::string> want = {"placed 79200000 30100000", "placed 1", "placed 0"};
    e->PlaceCueBallAuto();
    // Only the accepted placement is replayed; the refused one at 700 is expected to leave the
    // table unchanged.
    e->TryPlaceCueBall(1, 0, 792, 301);
    e->balls[5].x = 50000000;
    e->balls[5].y = 30000000;
    e->balls[5].speed = 20000;
    e->balls[5].dir = 15708;
    // Replaying move needs the velocity rebuilt from the new speed and direction as well.
    e->trig.VelocityFromSpeed(e->balls[5]);
    for (int i = 0; i < 3; ++i)
        e->Step();
    e->ResetShotState();
    for (const std::string& line : ShowLines(*e))
        want.push_back(line);
    e->Rack();
    e->ResetShotState();
    want.push_back(HashLine(*e));
    EXPECT_EQ(r.out, want);
}

TEST_F(Poolsim, MalformedLinesAreReportedAndSkipped) {
    const std::vector<std::string> bad = {
        "strike 1 2",
        "set 16 0 0",
        "step -1",
        "hash extra",
        "frobnicate",
        "move 0 abc 5",
        "place 1",
        "set 3 1e5 7",
        "move 1 -5 0",
        "step 99999999999999999999",
        "strikeat 1 2 3 4 5 6",
    };
    std::string input = "hash\n";
    for (const std::string& line : bad)
        input += line + "\n";
    input += "\n   \nhash"; // blank lines are not commands; the last line has no newline
    const RunResult r = Run(input);
    EXPECT_EQ(r.status, 0);
    // Each malformed line must give exactly one error line. The size is checked first so a short
    // list stops the test before the loop reads past its end.
    ASSERT_EQ(r.err.size(), bad.size());
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_EQ(r.err[i], "bad command: " + bad[i]);
    const std::string start = HashLine(*FreshTable());
    // Blank lines and rejected commands change nothing, so both hashes equal the fresh table's.
    EXPECT_EQ(r.out, (std::vector<std::string>{start, start}));
}

} // namespace
} // namespace quellin

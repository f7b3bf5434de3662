// Whole games without a window, from the break until the black decides them. The clock
// source is pinned, so each game repeats exactly; its shot count and final table hash were
// recorded from a run and guard against any change in the engine, the referee or the
// computer player's choices.

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/Clock.h"
#include "game/MatchRunner.h"

namespace quellin {
namespace {

struct GameRow {
    const char* name;
    int localLevel;
    int opponentLevel;
    bool localBreaks;
    uint32_t milliseconds;   // decides the break's deviation
    int64_t calendarSeconds; // decides the aim error of Medium and Low
    int shots;               // golden
    uint64_t hash;           // golden
};

// The golden values come from a run of this test.
const GameRow kGames[] = {
    {"High against High, local breaks", kSkillHigh, kSkillHigh, true, 1234, 1001, 14,
     0x867a136fe4ab3620},
    {"High against Low, CPU breaks", kSkillHigh, kSkillLow, false, 4321, 1001, 19,
     0x223405d350f12ba9},
    {"Medium against Low, local breaks", kSkillMedium, kSkillLow, true, 77, 1002, 17,
     0x8be54beec32a464d},
    {"Low against Medium, CPU breaks", kSkillLow, kSkillMedium, false, 499, 1000, 14,
     0x5b03f39ca14d6caa},
};

TEST(MatchRunner, CpuGamesRunFromTheBreakToTheBlack) {
    for (const GameRow& row : kGames) {
        FixedClock clock;
        clock.milliseconds = row.milliseconds;
        clock.calendarSeconds = row.calendarSeconds;
        ScopedClock pinned(clock);
        CMatchRunner runner({row.localLevel, {}}, {row.opponentLevel, {}});
        const TableEngine& engine = runner.Engine();
        const CReferee& referee = runner.Referee();
        const MatchResult result = runner.PlayGame(row.localBreaks);
        std::printf("%s: shots %d hash 0x%llx\n", row.name, result.shots,
                    static_cast<unsigned long long>(result.finalHash));
        EXPECT_TRUE(result.finished) << row.name;
        EXPECT_TRUE(referee.GameOver()) << row.name;
        EXPECT_EQ(0, result.engineError) << row.name;
        EXPECT_EQ(row.shots, result.shots) << row.name;
        EXPECT_EQ(row.hash, result.finalHash) << row.name;
        // The black decided it: it is off the table and nobody is to shoot.
        EXPECT_TRUE(engine.balls[1].OffTable()) << row.name;
        EXPECT_FALSE(referee.MyTurn()) << row.name;
    }
}

// A scripted player against the CPU: it always drives at the centre of the first ball it may
// legally hit, at half power.
ShotInput DriveAtFirstLegalBall(const TableEngine& e, const CReferee& ref) {
    const int32_t group = ref.MyGroup();
    for (int i = 1; i < kBallCount; ++i) {
        const int32_t g = GroupOfSlot(i);
        const bool legal = group == kGroupUndecided ? g != kGroupBlack : g == group;
        if (e.balls[i].OffTable() || !legal)
            continue;
        const int64_t dir =
            e.trig.DirectionOf(e.balls[i].x - e.balls[0].x, e.balls[i].y - e.balls[0].y);
        return {dir, 50, 0, 0};
    }
    return {0, 50, 0, 0};
}

TEST(MatchRunner, ScriptedPlayerAgainstTheCpu) {
    FixedClock clock;
    clock.milliseconds = 250;
    clock.calendarSeconds = 1001;
    ScopedClock pinned(clock);
    CMatchRunner runner({kSkillHigh, DriveAtFirstLegalBall}, {kSkillMedium, {}});
    const MatchResult result = runner.PlayGame(false);
    std::printf("scripted: shots %d hash 0x%llx won %d\n", result.shots,
                static_cast<unsigned long long>(result.finalHash), result.localWon);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(0, result.engineError);
    EXPECT_EQ(20, result.shots);
    EXPECT_EQ(0x4aea6a6306933639u, result.finalHash);
}

// A shot the engine reports as inconsistent ends where it stands, is judged as it stands,
// and ends the headless game: no further visit is played on a broken table.
TEST(MatchRunner, AnEngineErrorEndsTheGame) {
    FixedClock clock;
    ScopedClock pinned(clock);
    CMatchRunner runner({kSkillHigh, {}}, {kSkillLow, {}});
    const CReferee& referee = runner.Referee();
    runner.StartGame(false);
    TableEngine& engine = runner.MutableEngine();
    engine.balls[12].x = engine.tableWidth + 1000000; // beyond the cushions
    runner.PlayBreak();
    EXPECT_EQ(kErrOutsideTable, runner.EngineError());
    EXPECT_EQ(0, engine.errorCode); // reported once, then cleared
    EXPECT_TRUE(runner.Over());
    EXPECT_EQ(1, runner.Shots());
    // Judged as it stands: stopped after one step, the cue ball touched nothing, a foul.
    EXPECT_TRUE(referee.MyTurn());
    EXPECT_TRUE(referee.FreeBall());
    runner.PlayVisit();
    EXPECT_EQ(1, runner.Shots());
}

} // namespace
} // namespace quellin

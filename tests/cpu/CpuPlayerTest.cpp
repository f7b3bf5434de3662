// The computer player on a real engine: what it leaves on the table, which shots it refuses,
// its fallback, its aim error and how it collects candidates.

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cpu/CpuPlayer.h"
#include "engine/Clock.h"
#include "engine/TableEngine.h"

namespace quellin {
namespace {

using Placement = std::vector<std::pair<int, std::pair<int64_t, int64_t>>>;

// A set-up table with only the listed balls on it.
TableEngine Lay(const Placement& balls) {
    TableEngine e{};
    e.Setup(1086, 603);
    for (int i = 0; i < kBallCount; ++i)
        e.balls[i].x = e.balls[i].y = kOffTable;
    for (const auto& [slot, pos] : balls) {
        e.balls[slot].x = pos.first;
        e.balls[slot].y = pos.second;
    }
    e.ResetShotState();
    return e;
}

// The table after the break of a fresh rack, the usual first CPU position.
TableEngine AfterBreak(uint32_t milliseconds) {
    FixedClock clock;
    clock.milliseconds = milliseconds;
    ScopedClock pinned(clock);
    TableEngine e{};
    e.Setup(1086, 603);
    e.BreakShot();
    e.anyMoving = 1;
    while (e.anyMoving)
        e.Step();
    return e;
}

void PlayOut(TableEngine& e) {
    e.anyMoving = 1;
    while (e.anyMoving)
        e.Step();
}

bool SameBall(const BallState& a, const BallState& b) {
    // Every field but the drawing-only orientation, which is compared bit for bit too.
    return std::memcmp(&a, &b, sizeof(BallState)) == 0;
}

// With the aim error pinned to zero, the table after a choice equals the table before it
// with the chosen shot struck: nothing else moved, no trial left a trace.
TEST(CpuChooseShot, LeavesOnlyTheChosenShotOnTheTable) {
    FixedClock clock;
    clock.calendarSeconds = 1040; // a multiple of 40 and of 80: no aim error at any level
    ScopedClock pinned(clock);
    const TableEngine positions[] = {
        AfterBreak(100),
        AfterBreak(333),
        Lay({{0, {60000000, 30000000}},
             {1, {40000000, 20000000}},
             {5, {30000000, 40000000}},
             {12, {80000000, 15000000}}}),
    };
    const int32_t groups[] = {kGroupUndecided, kGroupReds, kGroupYellows};
    for (const TableEngine& before : positions) {
        for (int32_t group : groups) {
            for (int level : {kSkillHigh, kSkillMedium, kSkillLow}) {
                TableEngine engine = before;
                CpuShot shot;
                EXPECT_TRUE(ChooseShot(engine, group, level, &shot));
                TableEngine expected = before;
                expected.Shoot(shot.angle, shot.power, 0, 0);
                EXPECT_EQ(0, engine.errorCode);
                EXPECT_EQ(0, engine.trig.useFpu); // integer mode for the real shot
                EXPECT_EQ(shot.angle, engine.balls[0].dir);
                EXPECT_EQ(engine.maxSpeed * shot.power / 100, engine.balls[0].speed);
                EXPECT_EQ(0, engine.balls[0].sideSpin);
                for (int i = 0; i < kObjectSlots; ++i)
                    EXPECT_TRUE(SameBall(expected.balls[i], engine.balls[i]))
                        << "slot " << i << " group " << group << " level " << level;
                EXPECT_EQ(HashBalls(expected), HashBalls(engine));
            }
        }
    }
}

// A ball lying outside the cushions makes every simulated step report an error. The trials
// raise it, but the choice must hand the real shot a clean error code.
TEST(CpuChooseShot, KeepsTheEngineErrorCodeItFound) {
    const TableEngine before = Lay({{0, {60000000, 30000000}},
                                    {2, {30000000, 30000000}},
                                    {1, {90000000, 50000000}},
                                    {9, {120000000, 30000000}}});
    TableEngine trial = before;
    trial.Shoot(trial.trig.pi32, 60, 0, 0);
    PlayOut(trial);
    ASSERT_NE(0, trial.errorCode); // a trial on this table does raise an error
    for (int32_t found : {0, 1245}) {
        TableEngine engine = before;
        engine.errorCode = found;
        ChooseShot(engine, kGroupReds, kSkillHigh);
        EXPECT_EQ(found, engine.errorCode);
    }
}

// Balls sitting in a pocket's throat drop at the first step of any shot, so the verification
// sees exactly those balls go down.
TEST(CpuVerifyShot, RefusesOnlyPotsThatAreFoulsForTheCpu) {
    TableEngine probe{};
    probe.Setup(1086, 603);
    const auto top =
        std::make_pair(probe.pockets[kPocketTopMiddle].x, probe.pockets[kPocketTopMiddle].y);
    const auto bottom =
        std::make_pair(probe.pockets[kPocketBottomMiddle].x, probe.pockets[kPocketBottomMiddle].y);
    const auto corner =
        std::make_pair(probe.pockets[kPocketTopLeft].x, probe.pockets[kPocketTopLeft].y);
    struct Row {
        const char* name;
        int32_t group;
        Placement inPockets;
        bool foul;
    };
    const Row rows[] = {
        {"open table, a red and a yellow", kGroupUndecided, {{2, top}, {9, bottom}}, false},
        {"open table, the black", kGroupUndecided, {{1, corner}}, true},
        {"open table, red, yellow and the black",
         kGroupUndecided,
         {{2, top}, {9, bottom}, {1, corner}},
         true},
        {"on the reds, a red", kGroupReds, {{3, top}}, false},
        {"on the reds, a yellow", kGroupReds, {{10, bottom}}, true},
        {"on the yellows, a red", kGroupYellows, {{3, top}}, true},
        {"on the black, the black", kGroupBlack, {{1, corner}}, false},
        {"on the black, a red", kGroupBlack, {{3, top}}, true},
        {"the cue ball", kGroupReds, {{0, top}}, true},
    };
    for (const Row& row : rows) {
        Placement balls = {{0, {70000000, 30000000}}, {4, {30000000, 30000000}}};
        balls.insert(balls.end(), row.inPockets.begin(), row.inPockets.end());
        TableEngine engine = Lay(balls);
        CCpuPlayer player;
        player.Attach(engine, row.group);
        engine.Shoot(engine.trig.pi32, 20, 0, 0);
        EXPECT_EQ(row.foul, player.VerifyShot()) << row.name;
        for (const auto& [slot, pos] : row.inPockets)
            EXPECT_TRUE(engine.balls[slot].OffTable()) << row.name << " ball " << slot;
    }
}

// Low takes its straightest pot without simulating it, so here it follows the red into the
// pocket; the levels that verify refuse that candidate and play another.
TEST(CpuChooseShot, OnlyLowMayPotTheCueBall) {
    FixedClock clock;
    clock.calendarSeconds = 1040;
    ScopedClock pinned(clock);
    const TableEngine before =
        Lay({{0, {18000000, 25000000}}, {2, {18000000, 10000000}}, {1, {95000000, 50000000}}});
    struct Row {
        int level;
        bool cuePotted;
    };
    for (const Row& row :
         {Row{kSkillLow, true}, Row{kSkillMedium, false}, Row{kSkillHigh, false}}) {
        TableEngine engine = before;
        CpuShot shot;
        ChooseShot(engine, kGroupUndecided, row.level, &shot);
        EXPECT_FALSE(shot.fallback);
        PlayOut(engine);
        EXPECT_EQ(row.cuePotted, engine.balls[0].OffTable()) << "level " << row.level;
        if (row.cuePotted) {
            EXPECT_TRUE(engine.balls[2].OffTable()); // it was a pot, with the cue ball in-off
        }
    }
}

TEST(CpuChooseShot, FallsBackWhenNoLegalBallIsReachable) {
    struct Row {
        const char* name;
        int32_t group;
        Placement balls;
    };
    const Row rows[] = {
        {"on the reds with only yellows and the black left",
         kGroupReds,
         {{0, {70000000, 30000000}}, {1, {40000000, 30000000}}, {9, {30000000, 20000000}}}},
        {"open table with only the black left",
         kGroupUndecided,
         {{0, {70000000, 30000000}}, {1, {40000000, 30000000}}}},
    };
    for (const Row& row : rows) {
        for (int level : {kSkillHigh, kSkillMedium, kSkillLow}) {
            TableEngine engine = Lay(row.balls);
            CpuShot shot;
            ChooseShot(engine, row.group, level, &shot);
            EXPECT_TRUE(shot.fallback) << row.name;
            EXPECT_EQ(13734, engine.balls[0].dir) << row.name << " level " << level;
            EXPECT_EQ(80000, engine.balls[0].speed) << row.name;
            EXPECT_EQ(0, engine.balls[0].sideSpin) << row.name;
        }
    }
}

// The aim error is the calendar time modulo 40 x level, odd values added and even ones
// subtracted; High never misses.
TEST(CpuChooseShot, AimErrorFollowsTheCalendarSecond) {
    const TableEngine before = AfterBreak(100);
    struct Row {
        int level;
        int64_t seconds;
        int64_t error;
    };
    const Row rows[] = {
        {kSkillHigh, 1001, 0},   {kSkillHigh, 1002, 0},    {kSkillMedium, 1000, 0},
        {kSkillMedium, 1001, 1}, {kSkillMedium, 1002, -2}, {kSkillMedium, 1039, 39},
        {kSkillLow, 1000, -40},  {kSkillLow, 1001, 41},    {kSkillLow, 1119, 79},
        {kSkillMedium, -1, 39}, // before the epoch the remainder is taken positive
    };
    for (const Row& row : rows) {
        FixedClock exact;
        exact.calendarSeconds = 1040;
        TableEngine reference = before;
        {
            ScopedClock pinned(exact);
            ChooseShot(reference, kGroupUndecided, row.level);
        }
        FixedClock clock;
        clock.calendarSeconds = row.seconds;
        ScopedClock pinned(clock);
        TableEngine engine = before;
        CpuShot shot;
        ChooseShot(engine, kGroupUndecided, row.level, &shot);
        const int64_t twoPi = engine.trig.twoPi;
        const int64_t error =
            (engine.balls[0].dir - reference.balls[0].dir + twoPi + twoPi / 2) % twoPi - twoPi / 2;
        EXPECT_EQ(row.error, error) << "level " << row.level << " at " << row.seconds;
        EXPECT_EQ(shot.angle, engine.balls[0].dir);
        EXPECT_GE(engine.balls[0].dir, 0);
        EXPECT_LT(engine.balls[0].dir, twoPi);
    }
}

// A lone red straight above the cue ball and a lone red straight below: sweeping from "up"
// round the circle, the run into the top middle pocket opens the list, the other pockets
// follow once each, and the top middle pocket comes back at the end as a new entry.
TEST(CpuSweep, OneCandidatePerRunOfAnglesIntoOnePocket) {
    TableEngine engine = Lay({{0, {54300000, 30150000}},
                              {2, {54300000, 15000000}},
                              {3, {54300000, 45000000}},
                              {1, {95000000, 55000000}}});
    for (int level : {kSkillHigh, kSkillLow}) {
        CCpuPlayer player;
        player.Attach(engine, kGroupReds);
        engine.trig.Init(true);
        player.Sweep(level);
        engine.trig.Init(false);
        const std::vector<Candidate>& pots = player.Candidates(kCandidatePot);
        ASSERT_GE(pots.size(), 3u);
        EXPECT_EQ(0, pots.front().first);
        EXPECT_EQ(kPathPocketTopMiddle, pots.front().pocket);
        EXPECT_EQ(kPathPocketTopMiddle, pots.back().pocket);
        int topMiddle = 0, bottomMiddle = 0;
        for (size_t i = 0; i < pots.size(); ++i) {
            if (i > 0) {
                EXPECT_NE(pots[i - 1].pocket, pots[i].pocket) << "entry " << i;
                EXPECT_LT(pots[i - 1].first, pots[i].first) << "entry " << i;
            }
            topMiddle += pots[i].pocket == kPathPocketTopMiddle;
            bottomMiddle += pots[i].pocket == kPathPocketBottomMiddle;
        }
        EXPECT_EQ(2, topMiddle);
        EXPECT_EQ(1, bottomMiddle);
        // The direct window opens at "up", where the cue ball meets the upper red.
        EXPECT_EQ(0, player.Window(kWindowDirect).start);
        EXPECT_GT(player.Window(kWindowDirect).end, 0);
    }
}

TEST(CpuPredictPath, StraightLinesEndAtBallsCushionsAndPockets) {
    TableEngine engine =
        Lay({{0, {54300000, 30150000}}, {2, {54300000, 15000000}}, {9, {30000000, 30150000}}});
    CCpuPlayer player;
    player.Attach(engine, kGroupReds);
    struct Row {
        const char* name;
        int64_t dir;
        int32_t group;
        int code;
        int64_t x, y;
    };
    const FixedTrig& t = engine.trig;
    const int64_t D = engine.ballDiameter;
    const Row rows[] = {
        {"up to a legal red: contact one diameter short of it", 0, kGroupReds, 2, 54300000,
         15000000 + D},
        {"up to a red that is not legal", 0, kGroupYellows, kPathNothing, 0, 0},
        {"left to a yellow on the open table", t.pi32, kGroupUndecided, 9, 30000000 + D, 30150000},
        {"right to the cushion", t.pi2, kGroupReds, kPathCushion,
         engine.tableWidth - engine.reboundX, 30150000},
        {"down into the bottom middle pocket", t.pi, kGroupReds, kPathPocketBottomMiddle, 0, 0},
    };
    for (const Row& row : rows) {
        engine.balls[0].dir = row.dir;
        const PathResult r = player.PredictPath(0, row.group, false);
        EXPECT_EQ(row.code, r.code) << row.name;
        if (row.code != kPathNothing && !IsPocketCode(row.code)) {
            EXPECT_NEAR(row.x, r.x, 2) << row.name;
            EXPECT_NEAR(row.y, r.y, 2) << row.name;
        }
    }
    // Cushion reflections: top and bottom mirror about the vertical, sides about the
    // horizontal.
    engine.balls[0].dir = 5000;
    player.ReflectAtCushion(0, 60000000, engine.reboundY);
    EXPECT_EQ(t.pi - 5000, engine.balls[0].dir);
    engine.balls[0].dir = t.pi + 5000;
    player.ReflectAtCushion(0, 60000000, engine.tableHeight - engine.reboundY);
    EXPECT_EQ(t.twoPi - 5000, engine.balls[0].dir);
    engine.balls[0].dir = t.pi2 - 5000;
    player.ReflectAtCushion(0, engine.tableWidth - engine.reboundX, 30000000);
    EXPECT_EQ(t.twoPi - t.pi2 + 5000, engine.balls[0].dir);
}

} // namespace
} // namespace quellin

namespace quellin {
namespace {

TEST(CpuAngles, SweepAnglesBecomeValidIntegerDirections) {
    FixedTrig floating{};
    floating.Init(true);
    struct Row {
        int64_t floatAngle;
        int64_t integer;
    };
    const Row rows[] = {
        {0, 0},
        {499, 0},
        {500, 1}, // halves round up
        {13962, 14},
        {62831499, 62831},
        // Rounds to a full turn: that is "up", never the engine's invalid 2PI.
        {62831500, 0},
        {floating.twoPi - 1, 0},
        // A window try beyond its end can pass a full turn: it goes round the circle again.
        {floating.twoPi, 0},
        {floating.twoPi + 1500, 2},
        {3 * floating.twoPi + 31415926, 31416},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.integer, ToIntegerAngle(row.floatAngle)) << row.floatAngle;
}

TEST(CpuAngles, AimErrorStaysWithinOneTurn) {
    FixedTrig t{};
    t.Init(false);
    struct Row {
        int64_t dir;
        int64_t seconds;
        int level;
        int64_t aimed;
    };
    const Row rows[] = {
        {1000, 1001, kSkillHigh, 1000},
        {1000, 1001, kSkillMedium, 1001},
        {1000, 1000, kSkillMedium, 1000},
        {1000, 1038, kSkillMedium, 962},
        {1000, 1001, kSkillLow, 1041},
        // Below zero: a full turn is added.
        {10, 1038, kSkillMedium, t.twoPi - 28},
        // Exactly a full turn: "up".
        {t.twoPi - 1, 1001, kSkillMedium, 0},
        // Past a full turn: a full turn is taken off.
        {t.twoPi - 1, 1039, kSkillMedium, 38},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.aimed, AimWithError(t, row.dir, row.seconds, row.level))
            << row.dir << " at " << row.seconds << " level " << row.level;
}

} // namespace
} // namespace quellin

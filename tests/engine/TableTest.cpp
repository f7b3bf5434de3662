// Table geometry, rack, per-shot reset, ball-in-hand placement and the shot tally.

#include "EngineFixture.h"

#include <cstdlib>
#include <vector>

namespace quellin {
namespace {

using TableSetup = EngineTest;

// Checks the engine as the fixture sets it up: the exact geometry integers, pocket and jaw
// positions, the rack and each slot's group, what ResetShotState clears and keeps, where a ball in
// hand may go, and how TallyShot counts pots over a run of shots. Every test works on the
// fixture's engine `e`, and the placement tests move balls with the fixture's ClearTable and Put.
// Positions are engine units, and one pixel is 100000 units, as the placement checks show by
// multiplying pixel arguments by 100000.
TEST_F(TableSetup, Geometry) {
    struct Row {
        const char* name;
        int64_t got, want;
    };
    // The rebound lines are the cushion inset plus one radius: 4650000 + 1500000 = 6150000 for
    // reboundX and 4800000 + 1500000 = 6300000 for reboundY. The draw diagonals are 1.5 times the
    // jaw diagonals (1060650 × 1.5 = 1590975).
    const Row rows[] = {
        {"widthPx", e.widthPx, 1086},
        {"heightPx", e.heightPx, 603},
        {"W", e.tableWidth, kW},
        {"H", e.tableHeight, kH},
        {"halfWidth", e.halfWidth, kW / 2},
        {"halfHeight", e.halfHeight, kH / 2},
        {"D", e.ballDiameter, 3000000},
        {"R", e.ballRadius, 1500000},
        {"cushionInsetX", e.cushionInsetX, 4650000},
        {"cushionInsetY", e.cushionInsetY, 4800000},
        {"cornerJawOffset", e.cornerJawOffset, 2430528},
        {"pocketRadius", e.pocketRadius, 2340000},
        {"reboundX", e.reboundX, 6150000},
        {"reboundY", e.reboundY, 6300000},
        {"maxSpeed", e.maxSpeed, 100000},
        {"jawDiagX", e.jawDiagX, 1060650},
        {"jawDiagY", e.jawDiagY, 1060650},
        {"drawDiagX", e.drawDiagX, 1590975},
        {"drawDiagY", e.drawDiagY, 1590975},
        {"baulkX", e.baulkX, 79125000},
        {"dCentreY", e.dCentreY, 30150000},
        {"dRadius", e.dRadius, 12675000},
        {"errorCode", e.errorCode, 0},
        {"scale", e.trig.scale, 10000},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.want) << r.name;
}

TEST_F(TableSetup, Pockets) {
    // The first two pockets sit at x 54300000, which is 543 px, half of the 1086 px width. The
    // four corners are inset 3900000 in x and 4050000 in y, and all six pockets have the
    // pocketRadius 2340000.
    const Pocket want[kPocketCount] = {
        {54300000, 2460000, 2340000},          {54300000, 57840000, 2340000},
        {kW - 3900000, kH - 4050000, 2340000}, {kW - 3900000, 4050000, 2340000},
        {3900000, 4050000, 2340000},           {3900000, kH - 4050000, 2340000},
    };
    for (int p = 0; p < kPocketCount; ++p) {
        EXPECT_EQ(e.pockets[p].x, want[p].x) << p;
        EXPECT_EQ(e.pockets[p].y, want[p].y) << p;
        EXPECT_EQ(e.pockets[p].r, want[p].r) << p;
    }
}

// The twelve jaw points occupy the slots from 16 on, in pairs around the pockets. For example, the
// first two lie 3840000 either side of the middle pocket's x of 54300000.
TEST_F(TableSetup, JawPoints) {
    const int64_t want[12][2] = {
        {50460000, 57000000}, {58140000, 57000000}, {50460000, 3300000},   {58140000, 3300000},
        {3150000, 51569472},  {8580528, 57000000},  {3150000, 8730528},    {8580528, 3300000},
        {100019472, 3300000}, {105450000, 8730528}, {100019472, 57000000}, {105450000, 51569472},
    };
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(e.balls[16 + k].x, want[k][0]) << "slot " << 16 + k;
        EXPECT_EQ(e.balls[16 + k].y, want[k][1]) << "slot " << 16 + k;
    }
}

TEST_F(TableSetup, RackAndGroups) {
    const int64_t mid = 30150000, R = 1500000, D = 3000000;
    struct Row {
        int ball;
        int64_t x, y;
    };
    // Columns are 2608000 apart in x, a little more than a packed triangle needs. A diagonal
    // neighbour is then sqrt(2608000² + 1500000²) ≈ 3008604 away, just over D, while balls in one
    // column are exactly D apart.
    const Row rows[] = {
        {0, 81450000, mid},          {3, 34691000, mid},          {14, 32083000, mid - R},
        {2, 32083000, mid + R},      {8, 29475000, mid - D},      {1, 29475000, mid},
        {9, 29475000, mid + D},      {15, 26867000, mid - 3 * R}, {4, 26867000, mid - R},
        {10, 26867000, mid + R},     {6, 26867000, mid + 3 * R},  {5, 24259000, mid - 2 * D},
        {13, 24259000, mid - D},     {7, 24259000, mid},          {11, 24259000, mid + D},
        {12, 24259000, mid + 2 * D},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(e.balls[r.ball].x, r.x) << r.ball;
        EXPECT_EQ(e.balls[r.ball].y, r.y) << r.ball;
    }
    // Slot 0 is group 30 and slot 1 is group 40; slots 2 to 8 are group 10, and slots 9 to 15 are
    // group 20.
    const int32_t groups[] = {30, 40, 10, 10, 10, 10, 10, 10, 10, 20, 20, 20, 20, 20, 20, 20};
    for (int k = 0; k < kBallCount; ++k)
        EXPECT_EQ(GroupOfSlot(k), groups[k]) << k;
    // No two racked balls overlap; within a row they touch exactly.
    for (int i = 0; i < kBallCount; ++i)
        for (int j = i + 1; j < kBallCount; ++j)
            EXPECT_GE(FixedTrig::Distance(e.balls[i].x - e.balls[j].x, e.balls[i].y - e.balls[j].y),
                      D)
                << i << "," << j;
}

TEST_F(TableSetup, ResetShotStateClearsEverySlot) {
    BallState& b = e.balls[5];
    b.speed = 123;
    b.dir = 77;
    b.vx = 5;
    b.sideSpin = 40;
    b.touching[9] = 1;
    b.gap[9] = 17;
    b.spinActive = 1;
    b.followDir = 999; // carried over: the strike sets it
    // Slot 7 is taken off the table so the reset can be seen marking only that slot as falling.
    e.balls[7].x = e.balls[7].y = kOffTable;
    e.anyMoving = 1;
    e.stepCount = 40;
    e.ResetShotState();
    // The loop covers kObjectSlots, so the jaw slots must be reset as well as the balls.
    for (int k = 0; k < kObjectSlots; ++k) {
        const BallState& s = e.balls[k];
        EXPECT_EQ(s.speed, 0);
        EXPECT_EQ(s.dir, -1);
        EXPECT_EQ(s.cachedDir, -2);
        EXPECT_EQ(s.vx, 0);
        EXPECT_EQ(s.dropScale, 10000);
        EXPECT_EQ(s.sideSpin, 0);
        EXPECT_EQ(s.spinActive, 0);
        EXPECT_EQ(s.falling, k == 7 ? 1 : 0) << k;
        for (int j = 0; j < kObjectSlots; ++j) {
            EXPECT_EQ(s.touching[j], 0);
            EXPECT_EQ(s.gap[j], -1);
        }
    }
    EXPECT_EQ(b.followDir, 999);
    EXPECT_EQ(e.anyMoving, 0);
    EXPECT_EQ(e.stepCount, 0);
}

TEST_F(TableSetup, EveryFieldStartsAtZeroBeforeSetup) {
    // This engine is never passed to Setup, so even trig.scale must still be zero here, unlike the
    // 10000 that Setup gives it.
    auto fresh = std::make_unique<TableEngine>();
    EXPECT_EQ(fresh->errorCode, 0);
    EXPECT_EQ(fresh->trig.scale, 0);
    EXPECT_EQ(fresh->balls[27].gap[27], 0);
    EXPECT_EQ(fresh->balls[3].orientation[15], 0.0f);
    EXPECT_EQ(fresh->pockets[5].r, 0);
    EXPECT_EQ(fresh->scratch.tangentY[1], 0);
    for (const BallState& b : fresh->balls) {
        EXPECT_EQ(b.x, 0);
        EXPECT_EQ(b.followDir, 0);
        EXPECT_EQ(b.speedBeforeHit, 0);
        EXPECT_EQ(b.gap[0], 0);
    }
}

struct PlaceRow {
    const char* what;
    int32_t x, y;
    bool ok;
};

TEST_F(TableSetup, TryPlaceCueBallInTheD) {
    // baulkX = 791.25 px, dCentreY = 301.5 px, dRadius = 126.75 px.
    const PlaceRow rows[] = {
        {"centre of the baulk line", 792, 301, true},
        {"left of the baulk line", 791, 301, false},
        {"right edge of the disc", 917, 301, true},
        {"beyond the disc's right edge", 918, 301, false},
        {"corner of the bounding square", 910, 180, false},
        {"top of the disc", 792, 175, true},
        {"above the disc", 792, 174, false},
    };
    for (const PlaceRow& r : rows) {
        // The cue ball gets a known position and a zero dropScale, so a refused placement shows as
        // an unchanged x and y while dropScale still returns to 10000.
        e.balls[0].x = 1;
        e.balls[0].y = 2;
        e.balls[0].dropScale = 0;
        // The first argument is the blocking margin in pixels, as the next test varies it.
        const bool placed = e.TryPlaceCueBall(1, 0, r.x, r.y);
        EXPECT_EQ(placed, r.ok) << r.what;
        EXPECT_EQ(e.balls[0].dropScale, 10000) << r.what; // restored even on failure
        EXPECT_EQ(e.balls[0].x, r.ok ? int64_t{r.x} * 100000 : 1) << r.what;
        EXPECT_EQ(e.balls[0].y, r.ok ? int64_t{r.y} * 100000 : 2) << r.what;
    }
}

TEST_F(TableSetup, BallsRightOfTheMiddleBlockPlacement) {
    // Along y 301 px the y difference is zero, so only the x gap decides. Placement is refused
    // while the gap is at most D plus margin×100000. With bx 82100000 and px 852, the gap is
    // 3100000 = D + 1 px, which is refused; px 853 gives 3200000, which is allowed.
    const int64_t atDCentre = 79125000 + 3000000; // a ball resting in the D
    struct Row {
        int ball;
        int64_t bx;
        int32_t px;
        int32_t margin;
        bool ok;
    };
    const int32_t y = 301;
    // The ball sits at 821.25 px; blocked while the distance is at most D + margin.
    const Row rows[] = {
        {2, atDCentre, 853, 1, true},   // 3,175,000 away
        {9, atDCentre, 852, 1, false},  // 3,075,000 away
        {9, 82100000, 852, 1, false},   // exactly D + 1 px away
        {9, 82100000, 853, 1, true},    // 3,200,000 away
        {9, atDCentre, 851, 1, false},  // 2,975,000 away
        {9, atDCentre, 856, 5, false},  // 3,475,000 away
        {1, atDCentre, 857, 5, true},   // 3,575,000 away
        {12, atDCentre, 800, 1, false}, // 2,125,000 away, on the other side
    };
    for (const Row& r : rows) {
        ClearTable();
        Put(r.ball, r.bx, 30100000);
        const bool placed = e.TryPlaceCueBall(r.margin, 0, r.px, y);
        const int64_t gap = std::abs(int64_t{r.px} * 100000 - r.bx);
        EXPECT_EQ(placed, gap > 3000000 + int64_t{r.margin} * 100000) << r.px;
        EXPECT_EQ(placed, r.ok) << r.px;
    }
    // A ball at or left of the middle never blocks, wherever it is.
    ClearTable();
    // kW / 2 is exactly the middle, which counts as not to its right.
    Put(4, kW / 2, 30100000);
    EXPECT_TRUE(e.TryPlaceCueBall(1, 0, 792, 301));
}

TEST_F(TableSetup, AutomaticPlacement) {
    ClearTable();
    // The cue ball is put somewhere known before the search moves it. On an empty table the first
    // spot found is (792 px, 301 px).
    Put(0, 1, 1);
    e.PlaceCueBallAuto();
    EXPECT_EQ(e.balls[0].x, 79200000);
    EXPECT_EQ(e.balls[0].y, 30100000);
    EXPECT_EQ(e.errorCode, 0);

    // A ball on that spot pushes the search further along the scan.
    Put(5, 79200000, 30100000);
    e.PlaceCueBallAuto();
    EXPECT_EQ(e.balls[0].x, 79200000);
    EXPECT_GT(e.balls[0].y, 30100000 + 3000000 + 500000);
    // Whatever spot the search found must also pass a manual placement with a 5 px margin.
    EXPECT_TRUE(e.TryPlaceCueBall(5, 0, static_cast<int32_t>(e.balls[0].x / 100000),
                                  static_cast<int32_t>(e.balls[0].y / 100000)));

    // A D covered by balls (three staggered columns) has no legal spot: error 1088, cue
    // ball left alone.
    ClearTable();
    struct Column {
        int64_t x, firstY;
        int count;
    };
    // The columns are 4763000 apart in x, and the balls in each column are 5500000 apart in y.
    // That gives 5 + 6 + 4 = 15 balls in slots 1 to 15, enough to leave no legal spot in the D.
    const Column columns[] = {
        {81125000, 19475000, 5}, {85888000, 16725000, 6}, {90651000, 19475000, 4}};
    int k = 1;
    for (const Column& c : columns)
        for (int n = 0; n < c.count; ++n)
            Put(k++, c.x, c.firstY + n * 5500000);
    Put(0, 7, 8);
    e.PlaceCueBallAuto();
    EXPECT_EQ(e.errorCode, kErrNoPlaceInD);
    EXPECT_EQ(e.balls[0].x, 7);
}

TEST_F(TableSetup, TallyCountsEachBallOnce) {
    // The counted array is carried across calls, so a ball potted in an earlier shot is never
    // counted again.
    uint8_t counted[kBallCount]{};
    ShotTally t = e.TallyShot(counted);
    EXPECT_EQ(t.potted10, 0);
    EXPECT_EQ(t.onTable10, 7);
    EXPECT_EQ(t.onTable20, 7);
    EXPECT_FALSE(t.cuePotted);

    struct Shot {
        std::vector<int> potted;
        int p10, p20, on10, on20;
        bool cue, black;
    };
    // Trace of the last shot: 1 is the group 40 ball, so black is true; 10 is in group 20 and 4 is
    // in group 10, giving one pot in each group, and the group 10 count drops from 5 to 4.
    const Shot shots[] = {
        {{2, 3}, 2, 0, 5, 7, false, false},
        {{}, 0, 0, 5, 7, false, false},
        {{9, 0}, 0, 1, 5, 6, true, false},
        {{1, 10, 4}, 1, 1, 4, 5, true, true}, // cue still off: reported again, not counted
    };
    for (const Shot& s : shots) {
        for (int k : s.potted)
            e.balls[k].x = e.balls[k].y = kOffTable;
        t = e.TallyShot(counted);
        EXPECT_EQ(t.potted10, s.p10);
        EXPECT_EQ(t.potted20, s.p20);
        EXPECT_EQ(t.onTable10, s.on10);
        EXPECT_EQ(t.onTable20, s.on20);
        EXPECT_EQ(t.cuePotted, s.cue);
        EXPECT_EQ(t.blackPotted, s.black);
    }
}

} // namespace
} // namespace quellin

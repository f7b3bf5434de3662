// Fixed-point trigonometry: the stored tables against their rules, the lookup folding,
// arc tangent, directions, polar components and the integer square root.

#include "engine/FixedTrig.h"
#include "engine/TableEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quellin {
namespace {

FixedTrig IntegerTrig() {
    FixedTrig t;
    t.Init(false);
    return t;
}

// Each table is checked against its rule, entry by entry. The rule is the function value times
// 10000, truncated toward zero. The cosine and arc tangent tables hold the value at i/10000, but
// the sine table is shifted by one step, so kSinTable[i] holds sin((i+1)/10000). The coarse
// arc-tangent bounds are tangents of angles that start at 14150 and step by 50, and they are
// rounded, not truncated.
TEST(TrigTables, EveryEntryFollowsItsRule) {
    for (int i = 0; i < kCosTableSize; ++i)
        ASSERT_EQ(kCosTable[i], static_cast<int>(std::trunc(10000.0 * std::cos(i / 10000.0))))
            << "cos " << i;
    for (int i = 0; i < kSinTableSize - 1; ++i)
        ASSERT_EQ(kSinTable[i], static_cast<int>(std::trunc(10000.0 * std::sin((i + 1) / 10000.0))))
            << "sin " << i;
    // The sine table's last entry is checked on its own against the full scale of 10000.
    EXPECT_EQ(kSinTable[kSinTableSize - 1], 10000);
    for (int i = 0; i < kAtanTableSize; ++i)
        ASSERT_EQ(kAtanTable[i], static_cast<int>(std::trunc(10000.0 * std::atan(i / 10000.0))))
            << "atan " << i;
    for (int k = 0; k < kCoarseAtanBoundCount; ++k)
        EXPECT_EQ(kCoarseAtanBounds[k],
                  std::llround(10000.0 * std::tan((14150 + 50 * k) / 10000.0)));
}

TEST(TrigTables, TellingRows) {
    struct Row {
        const int16_t* table;
        int index;
        int value;
    };
    // These spot values show the rules at work. kSinTable[1] is 1 because it holds sin(0.0002) =
    // 1.9999 units, and kAtanTable[1] truncates 0.99999 units to 0.
    const Row rows[] = {
        {kCosTable, 0, 10000},      {kCosTable, 1, 9999},      {kCosTable, 5000, 8775},
        {kCosTable, 15706, 1},      {kCosTable, 15707, 0},     {kSinTable, 0, 0},
        {kSinTable, 1, 1},          {kSinTable, 5000, 4795},   {kSinTable, 5002, 4796},
        {kSinTable, 15706, 9999},   {kSinTable, 15707, 10000}, {kAtanTable, 1, 0},
        {kAtanTable, 2, 1},         {kAtanTable, 10000, 7853}, {kAtanTable, 20000, 11071},
        {kAtanTable, 61692, 14100},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.table[r.index], r.value) << "index " << r.index;
    // The first bound is tan(1.4150) × 10000 = 63665.6, rounded to 63666.
    const int64_t firstBounds[] = {63666, 65811, 68102};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(kCoarseAtanBounds[k], firstBounds[k]);
    EXPECT_EQ(kCoarseAtanBounds[31], 12557656);
}

TEST(FixedTrig, IntegerConstants) {
    const FixedTrig t = IntegerTrig();
    // In integer mode every constant is a multiple of the PI/4 step at scale 10000. For example,
    // pi54 = 5 × 7854 = 39270, and pi1 repeats pi.
    const int64_t got[] = {t.scale, t.pi,   t.zero, t.pi4,  t.pi2,  t.pi34,
                           t.pi1,   t.pi54, t.pi32, t.pi74, t.twoPi};
    const int64_t want[] = {10000, 31416, 0, 7854, 15708, 23562, 31416, 39270, 47124, 54978, 62832};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(t.useFpu, 0);
}

TEST(FixedTrig, FloatingConstants) {
    FixedTrig t;
    t.Init(true);
    // In floating mode the scale is 10^7, and the derived constants are integer divisions of pi.
    // For example, pi2 = 31415926 / 2 = 15707963.
    EXPECT_EQ(t.scale, 10000000);
    EXPECT_EQ(t.pi, 31415926);
    EXPECT_EQ(t.pi2, 31415926 / 2);
    EXPECT_EQ(t.pi32, 31415926LL * 6 / 4);
    EXPECT_EQ(t.twoPi, 31415926LL * 2);
    EXPECT_EQ(t.useFpu, 1);
}

TEST(FixedTrig, SineAndCosineAtQuadrantEdges) {
    const FixedTrig t = IntegerTrig();
    struct Row {
        int64_t a, sin, cos;
    };
    // These rows sit on either side of each quadrant edge. At 15709 the second-quadrant fold reads
    // index pi - a - 1 = 15706, which gives sine 9999 and cosine -1.
    const Row rows[] = {
        {0, 0, 10000},      {15708, 10000, 0},  {31416, 0, -10000}, {47124, -10000, 0},
        {62832, 0, 10000},  {1, 1, 9999},       {15707, 10000, 0},  {15709, 9999, -1},
        {31415, 0, -10000}, {31417, -1, -9999}, {47123, -10000, 0}, {47125, -9999, 1},
        {62831, 0, 10000},  {5000, 4795, 8775}, {62830, -1, 9999},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(t.Sin(r.a), r.sin) << "Sin " << r.a;
        EXPECT_EQ(t.Cos(r.a), r.cos) << "Cos " << r.a;
    }
}

TEST(FixedTrig, SineAndCosineFollowTheFoldingTable) {
    const FixedTrig t = IntegerTrig();
    // This loop rebuilds the fold that Sin and Cos use. The first quadrant reads the tables
    // directly. The second mirrors around PI at index pi - a - 1. The third shifts by PI and
    // negates both values. The fourth mirrors around 2PI and negates the sine. The value a ==
    // twoPi is handled separately, because the mirrored index would otherwise be -1. Trace: a =
    // 31417 falls in the third quadrant at index 1, giving sine -1 and cosine -9999.
    for (int64_t a = 0; a <= t.twoPi; a += 7) {
        int64_t s = 0, c = 0;
        if (a < t.pi2) {
            s = kSinTable[a];
            c = kCosTable[a];
        } else if (a < t.pi) {
            s = kSinTable[t.pi - a - 1];
            c = -kCosTable[t.pi - a - 1];
        } else if (a < t.pi32) {
            s = -kSinTable[a - t.pi];
            c = -kCosTable[a - t.pi];
        } else if (a == t.twoPi) {
            s = -kSinTable[0];
            c = kCosTable[0];
        } else {
            s = -kSinTable[t.twoPi - a - 1];
            c = kCosTable[t.twoPi - a - 1];
        }
        ASSERT_EQ(t.Sin(a), s) << a;
        ASSERT_EQ(t.Cos(a), c) << a;
        // The folded values stay close to the true functions.
        ASSERT_NEAR(t.Sin(a), 10000.0 * std::sin(a / 10000.0), 2.0) << a;
        ASSERT_NEAR(t.Cos(a), 10000.0 * std::cos(a / 10000.0), 2.0) << a;
    }
}

TEST(FixedTrig, ArcTangent) {
    const FixedTrig t = IntegerTrig();
    struct Row {
        int64_t r, angle;
    };
    // Atan takes a ratio scaled by 10000 and returns an angle at the same scale. Up to 61692 it
    // reads kAtanTable directly. Above that, results move in steps of 50 from 14150, and each
    // coarse bound is the last ratio that still maps to its step: 63666 gives 14150 and 63667
    // gives 14200. Past the last bound, 12557656, the result is pi2, even for INT64_MAX.
    const Row rows[] = {
        {0, 0},
        {1, 0},
        {2, 1},
        {10000, 7853},
        {61692, 14100},
        {61693, 14150},
        {63666, 14150},
        {63667, 14200},
        {1000000, 15650},
        {12557656, 15700},
        {12557657, 15708},
        {INT64_MAX, 15708},
    };
    for (const Row& r : rows)
        EXPECT_EQ(t.Atan(r.r), r.angle) << r.r;
    // The coarse range never goes backwards and ends at PI/2.
    int64_t last = t.Atan(61692);
    // The walk steps by 997 through the whole coarse range and beyond the last bound.
    for (int64_t r = 61693; r < 13000000; r += 997) {
        const int64_t a = t.Atan(r);
        ASSERT_GE(a, last) << r;
        last = a;
    }
}

TEST(FixedTrig, DirectionOf) {
    const FixedTrig t = IntegerTrig();
    struct Row {
        int64_t dx, dy, dir;
    };
    // Direction 0 points toward negative dy and the angle grows through +dx (pi2), +dy (pi) and
    // -dx (pi32). The zero vector gives -1. The pair (100, -1) has ratio 1000000, so it takes the
    // coarse step 15650. The pair (-1, -100000) comes out as 0, not as a value near twoPi.
    const Row rows[] = {
        {0, 0, -1},      {0, -5, 0},          {0, 5, 31416},    {5, 0, 15708},
        {-5, 0, 47124},  {3, -3, 7853},       {3, 3, 23561},    {-3, 3, 39269},
        {-3, -3, 54977}, {1000, 2000, 26779}, {100, -1, 15650}, {-1, -100000, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(t.DirectionOf(r.dx, r.dy), r.dir) << r.dx << "," << r.dy;
}

TEST(FixedTrig, AngleBetweenAndDistance) {
    const FixedTrig t = IntegerTrig();
    struct Row {
        int64_t dx, dy, angle;
    };
    const Row rows[] = {
        {7, 7, 23563},  {7, -7, 7853}, {5, 0, 15708}, {-7, 7, 39271}, {-7, -7, 54977},
        {-5, 0, 47124}, {0, 5, 31416}, {0, -5, 0},    {0, 0, 0},
    };
    for (const Row& r : rows) {
        // distance starts at -7 so that a call which never writes it fails the comparison.
        int64_t distance = -7;
        // AngleBetween uses the same direction convention from the first point to the second.
        // Unlike DirectionOf, it returns 0 for the zero vector.
        EXPECT_EQ(t.AngleBetween(100, 200, 100 + r.dx, 200 + r.dy, &distance), r.angle)
            << r.dx << "," << r.dy;
        EXPECT_EQ(distance, FixedTrig::ISqrt(r.dx * r.dx + r.dy * r.dy));
    }
    EXPECT_EQ(t.DirectionOf(7, 7), 23561); // the two round differently in this quadrant
}

TEST(FixedTrig, PolarToXY) {
    const FixedTrig t = IntegerTrig();
    struct Row {
        int64_t a, len, x, y;
    };
    // Judging by the floating test below, x = len × Sin(a) / scale and y = -(len × Cos(a) /
    // scale), and the division truncates toward zero. Trace for 39270 with length 3: sine and
    // cosine are both -7071, so x = -21213 / 10000 = -2 and y = -(-2) = 2.
    const Row rows[] = {
        {1, 100000, 10, -99990},     {7854, 100000, 70710, -70710}, {15707, 100000, 100000, 0},
        {0, 100000, 0, -100000},     {15708, 100000, 100000, 0},    {31416, 100000, 0, 100000},
        {47124, 100000, -100000, 0}, {62832, 100000, 0, -100000},   {39270, 3, -2, 2},
    };
    for (const Row& r : rows) {
        int64_t x = 0, y = 0;
        t.PolarToXY(r.a, r.len, x, y);
        EXPECT_EQ(x, r.x) << r.a;
        EXPECT_EQ(y, r.y) << r.a;
    }
    // Outside [0, 2PI] nothing is written.
    for (int64_t a : {int64_t{-1}, int64_t{62833}}) {
        int64_t x = 11, y = 12;
        t.PolarToXY(a, 100000, x, y);
        EXPECT_EQ(x, 11);
        EXPECT_EQ(y, 12);
    }
}

TEST(FixedTrig, VelocityFromSpeedMatchesPolarAndCaches) {
    const FixedTrig t = IntegerTrig();
    BallState b{};
    // cachedDir starts at -2, so it cannot match any direction and the first call must compute.
    b.cachedDir = -2;
    for (int64_t dir : {int64_t{0}, int64_t{1}, int64_t{7854}, int64_t{20000}, int64_t{47124},
                        int64_t{50000}, int64_t{62831}}) {
        b.dir = dir;
        b.speed = 54321;
        // VelocityFromSpeed must give the same components as PolarToXY with the ball's direction
        // and speed, and it must record that direction as cached.
        t.VelocityFromSpeed(b);
        int64_t x = 0, y = 0;
        t.PolarToXY(dir, 54321, x, y);
        EXPECT_EQ(b.vx, x) << dir;
        EXPECT_EQ(b.vy, y) << dir;
        EXPECT_EQ(b.cachedDir, dir);
    }
    // A stale cache for the same direction is used as is: only a new direction recomputes.
    b.cachedSin = 0;
    b.cachedCos = 10000;
    b.speed = 1000;
    t.VelocityFromSpeed(b);
    EXPECT_EQ(b.vx, -1000); // fourth quadrant with the cached (sin 0, cos 1)
    // A direction of -1 matches what DirectionOf returns for the zero vector.
    b.dir = -1;
    b.vx = 5;
    t.VelocityFromSpeed(b);
    EXPECT_EQ(b.vx, 5); // no direction: nothing written
}

TEST(FixedTrig, IntegerSquareRoot) {
    struct Row {
        int64_t n, root;
    };
    // These rows fix exact results, not one rounding rule: 8 gives 2 while 24 gives 5. The two
    // large squares must come out exact.
    const Row rows[] = {
        {1, 1},
        {2, 1},
        {3, 1},
        {4, 2},
        {8, 2},
        {9, 3},
        {24, 5},
        {25, 5},
        {9000000000000, 3000000},
        {40000000000000000, 200000000},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FixedTrig::ISqrt(r.n), r.root) << r.n;
    EXPECT_EQ(FixedTrig::ISqrt(0), 0);
    EXPECT_EQ(FixedTrig::Distance(0, 0), 0);
    // Distance(3000000, 4000000) takes the root of 9e12 + 1.6e13 = 2.5e13.
    EXPECT_EQ(FixedTrig::Distance(3000000, 4000000), 5000000);
}

TEST(FixedTrig, FloatingModeTruncates) {
    FixedTrig t;
    t.Init(true);
    for (int64_t a :
         {int64_t{0}, int64_t{1234567}, int64_t{15707963}, int64_t{40000000}, int64_t{62831851}}) {
        // In floating mode the functions compute in long double at scale 10^7 and truncate toward
        // zero, with no tables.
        EXPECT_EQ(t.Sin(a), static_cast<int64_t>(std::trunc(std::sin(a / 1e7L) * 1e7L))) << a;
        EXPECT_EQ(t.Cos(a), static_cast<int64_t>(std::trunc(std::cos(a / 1e7L) * 1e7L))) << a;
    }
    EXPECT_EQ(t.Atan(10000000), static_cast<int64_t>(std::trunc(std::atan(1.0L) * 1e7L)));
    EXPECT_EQ(t.DirectionOf(0, -1), 0);
    EXPECT_EQ(t.DirectionOf(-1, 0), t.pi32);
    int64_t x = 0, y = 0;
    t.PolarToXY(t.pi2, 100000, x, y); // sine of PI/2 truncates just below 1.0 here
    // The expected values are built from t.Sin and t.Cos themselves, because the sine of pi2 is
    // not exactly scale in this mode.
    EXPECT_EQ(x, 100000 * t.Sin(t.pi2) / t.scale);
    EXPECT_EQ(y, -(100000 * t.Cos(t.pi2) / t.scale));
}

} // namespace
} // namespace quellin

// The strike, spin set-up, friction, the cue ball's follow and draw, the break and the
// step's consistency checks.

#include "EngineFixture.h"

#include "engine/Clock.h"

#include <algorithm>
#include <cstdlib>

namespace quellin {
namespace {

using Shot = EngineTest;

TEST_F(Shot, StrikeSetsSpeedVelocityAndSpin) {
    struct Row {
        int64_t angle, power, side, vertical;
        int64_t speed, vx, vy, sideSpin, followPercent, spinStore;
        bool draw;
    };
    // Direction 47124 gives a purely negative vx, 15708 a positive one and 0 a negative vy.
    // Positive vertical sets followPercent to vertical * 100 with an empty store, and down to -14
    // nothing happens. From -15 on, draw starts with a store of speed * |vertical| / 100, such as
    // 100000 * 15 / 100 = 15000.
    const Row rows[] = {
        {47124, 50, 0, 0, 50000, -50000, 0, 0, 0, 0, false},
        {47124, 50, 100, 0, 50000, -50000, 0, 4712, 0, 0, false},
        {47124, 50, -100, 0, 50000, -50000, 0, -4712, 0, 0, false},
        {47124, 50, 37, 0, 50000, -50000, 0, 4712 * 37 / 100, 0, 0, false},
        {15708, 100, 0, 60, 100000, 100000, 0, 0, 6000, 0, false},
        {15708, 100, 0, -14, 100000, 100000, 0, 0, 0, 0, false},
        {15708, 100, 0, -15, 100000, 100000, 0, 0, 0, 15000, true},
        {15708, 80, 0, -100, 80000, 80000, 0, 0, 0, 80000, true},
        {0, 1, 0, 0, 1000, 0, -1000, 0, 0, 0, false},
    };
    for (const Row& r : rows) {
        e.Shoot(r.angle, r.power, r.side, r.vertical);
        const BallState& cue = e.balls[0];
        EXPECT_EQ(cue.dir, r.angle);
        EXPECT_EQ(cue.speed, r.speed);
        EXPECT_EQ(cue.vx, r.vx);
        EXPECT_EQ(cue.vy, r.vy);
        EXPECT_EQ(cue.sideSpin, r.sideSpin) << r.side;
        EXPECT_EQ(cue.drawMode, r.draw ? 1 : 0) << r.vertical;
        EXPECT_EQ(cue.followPercent, r.followPercent) << r.vertical;
        EXPECT_EQ(cue.spinStore, r.spinStore) << r.vertical;
        // Every row gets the same spinCost, whatever its power or spin.
        EXPECT_EQ(cue.spinCost, 588);
        EXPECT_EQ(cue.spinActive, 0);
        EXPECT_EQ(cue.spinVectorPending, 1);
        if (r.draw) { // the draw vector points back along the shot, length 153
            EXPECT_EQ(cue.spinVx, -153);
            EXPECT_EQ(cue.spinVy, 0);
        } else {
            EXPECT_EQ(cue.followDir, r.angle);
        }
        EXPECT_EQ(e.errorCode, 0);
    }
}

TEST_F(Shot, ShootAtAimsAndRoundsFullSpin) {
    struct Row {
        int64_t vertical;
        bool draw;
        int64_t magnitudeStore; // spinStore for draw, followPercent / 100 for follow
    };
    // Magnitudes of 90 and above round to full spin: -90 gives a draw store of the whole speed
    // 100000, and 90 gives followPercent 10000. -14 is still no spin.
    const Row rows[] = {{-90, true, 100}, {-89, true, 89},  {-14, false, 0},
                        {-15, true, 15},  {90, false, 100}, {89, false, 89}};
    for (const Row& r : rows) {
        e.Rack();
        e.ShootAt(100, 0, r.vertical, 100, 301); // straight left from the rack spot
        const BallState& cue = e.balls[0];
        // The aim runs from the cue ball's rack spot, in engine units, to the target pixel scaled
        // by 100000.
        EXPECT_EQ(cue.dir, e.trig.DirectionOf(100 * 100000 - 81450000, 301 * 100000 - 30150000));
        EXPECT_EQ(cue.drawMode, r.draw ? 1 : 0) << r.vertical;
        if (r.draw)
            EXPECT_EQ(cue.spinStore, 100000 * r.magnitudeStore / 100) << r.vertical;
        else
            EXPECT_EQ(cue.followPercent, r.magnitudeStore * 100) << r.vertical;
    }
}

// Each out-of-range power, side or vertical sets kErrShotInput, yet the shot is still played with
// the value given.
TEST_F(Shot, OutOfRangeInputsRaiseErrorAndStillPlay) {
    struct Row {
        int64_t power, side, vertical;
    };
    const Row rows[] = {
        {101, 0, 0}, {50, -101, 0}, {50, 0, 101}, {-101, 0, 0}, {INT64_MAX, INT64_MIN, INT64_MAX}};
    for (const Row& r : rows) {
        e.Setup(1086, 603);
        e.Shoot(47124, r.power, r.side, r.vertical);
        EXPECT_EQ(e.errorCode, kErrShotInput);
        for (int i = 0; i < 3000 && e.anyMoving; ++i)
            e.Step(); // never crashes; the step checks may overwrite the code
    }
    e.Setup(1086, 603);
    e.Shoot(47124, 101, 0, 0);
    // Power 101 is not clamped; the speed is still 101 * 1000.
    EXPECT_EQ(e.balls[0].speed, 101000);
    e.Step();
    EXPECT_LT(e.balls[0].x, 81450000);      // the shot runs
    // The step's checks overwrite the input error with the speed-limit code.
    EXPECT_EQ(e.errorCode, kErrSpeedLimit); // and the step reports the excess speed
}

TEST_F(Shot, FrictionPerStep) {
    struct Row {
        int64_t before, after;
    };
    // 10000 is not above the threshold, so the slow factor gives 9997. 10001 uses the fast one and
    // gives 9998. 4761 * 99979 / 100000 truncates to 4760.
    const Row rows[] = {{10000, 9997}, {10001, 9998}, {1, 0}, {4761, 4760}, {100000, 99973}};
    for (const Row& r : rows) {
        ClearTable();
        Put(5, kW / 2, kH / 2);
        Launch(5, r.before, 15708);
        e.Step();
        EXPECT_EQ(e.balls[5].speed, r.after) << r.before;
        // Direction 15708 points along +x, so vx equals the speed.
        EXPECT_EQ(e.balls[5].vx, r.after) << r.before;
        // Even the ball that drops from 1 to 0 in this step still counts as moving.
        EXPECT_EQ(e.anyMoving, 1);
    }
    e.Step(); // the ball that reached 0 has stopped
    ClearTable();
    Put(5, kW / 2, kH / 2);
    Launch(5, 1, 15708);
    e.Step();
    e.Step();
    // The speed-1 ball stops on the first step, and only the second step reports rest.
    EXPECT_EQ(e.anyMoving, 0);
}

TEST_F(Shot, FullPowerRollDistance) {
    // A lone ball struck at full power, kept away from the cushions.
    ClearTable();
    Put(0, 20000000, kH / 2);
    e.Shoot(15708, 100, 0, 0);
    int64_t distance = 0;
    int moving = 0; // steps that start with the ball rolling
    e.anyMoving = 1;
    while (e.anyMoving) {
        const int64_t before = e.balls[0].x;
        if (e.balls[0].speed > 0)
            ++moving;
        e.Step();
        distance += e.balls[0].x - before;
        // Putting the ball back after each step keeps it clear of the cushions while distance
        // still adds up every move.
        e.balls[0].x = 20000000;
    }
    // Fixed totals for a full-power roll in integer mode: 15293 moving steps plus one step that
    // finds the ball at rest.
    EXPECT_EQ(distance, 348807083);
    EXPECT_EQ(moving, 15293);
    EXPECT_EQ(e.stepCount, 15294); // the last step finds the ball at rest
    EXPECT_EQ(e.errorCode, 0);
}

// A lone cue ball touches nothing, so its spin never becomes active and follow only builds up, by
// 26 followPercent on each fifth step.
TEST_F(Shot, LoneCueBallBuildsFollowWithoutReleasingIt) {
    ClearTable();
    Put(0, 20000000, kH / 2);
    e.Shoot(15708, 40, 0, 0);
    int64_t previousPercent = 0;
    for (int step = 1; step <= 400; ++step) {
        const int64_t vxBefore = e.balls[0].vx;
        const int64_t speedBefore = e.balls[0].speed;
        const int64_t storeBefore = e.balls[0].spinStore;
        e.Step();
        const BallState& cue = e.balls[0];
        if (step % 5 == 0)
            EXPECT_EQ(cue.followPercent, previousPercent + 26) << step;
        else
            EXPECT_EQ(cue.followPercent, previousPercent) << step;
        // The store follows the speed at the spin routine, which runs before friction.
        EXPECT_EQ(cue.spinStore,
                  step % 5 == 0 ? (cue.followPercent / 100) * speedBefore / 100 : storeBefore);
        // vx never rises, so no follow push is ever released.
        EXPECT_LT(cue.vx, vxBefore + 1); // never pushed
        EXPECT_EQ(cue.spinActive, 0);
        previousPercent = cue.followPercent;
        e.balls[0].x = 20000000;
    }
}

// What Strike records at the first ball contact.
struct HeadOn {
    int64_t startSpeed;    // cue speed when it meets the object ball
    int contactStep;       // step of the contact
    int64_t cueXAtContact; // cue position then
};

// Cue ball 6,500,000 to the right of a lone object ball, struck straight at it at half power.
class HeadOnHit : public EngineTest {
protected:
    // Strikes left at power 50 with the given vertical value. Returns the first step reporting a
    // ball contact, with the cue speed from before that step, or all zeros if no contact comes
    // within 4999 steps.
    HeadOn Strike(int64_t vertical) {
        ClearTable();
        Put(0, 36500000, kH / 2);
        Put(3, 30000000, kH / 2);
        e.Shoot(47124, 50, 0, vertical);
        HeadOn h{};
        for (int i = 1; i < 5000; ++i) {
            const int64_t speed = e.balls[0].speed;
            e.Step();
            if (e.ballContact) {
                h = {speed, i, e.balls[0].x};
                break;
            }
        }
        return h;
    }
};

TEST_F(HeadOnHit, FollowCreepsForwardThenStops) {
    const HeadOn h = Strike(0);
    ASSERT_GT(h.contactStep, 0);
    EXPECT_GT(e.balls[3].speed, 0);
    // A straight hit sends the object ball along the cue's line, direction 47124.
    EXPECT_EQ(e.balls[3].dir, 47124);
    // Straight hit: the cue ball stops dead first.
    EXPECT_EQ(e.balls[0].speed, 0);
    int steps = 0;
    int64_t topSpeed = 0;
    bool moved = false;
    // Ends once the cue ball has moved past its contact position, is at rest and has no active
    // spin, or after 2000 steps.
    while (steps < 2000) {
        e.Step();
        ++steps;
        topSpeed = std::max(topSpeed, e.balls[0].speed);
        moved = moved || e.balls[0].x < h.cueXAtContact;
        if (e.balls[0].speed == 0 && moved && e.balls[0].spinActive == 0)
            break;
    }
    EXPECT_TRUE(moved);
    EXPECT_GE(e.balls[0].x, h.cueXAtContact - 100000); // a creep of under a pixel
    EXPECT_LT(e.balls[0].x, h.cueXAtContact);
    EXPECT_GT(steps, 300); // about 350 steps
    EXPECT_LT(steps, 400);
    EXPECT_LT(topSpeed, 5 * 117); // a few pushes of 117 from the small store
    EXPECT_EQ(e.errorCode, 0);
}

TEST_F(HeadOnHit, DrawComesBackGatheringSpeed) {
    const HeadOn h = Strike(-100);
    ASSERT_GT(h.contactStep, 0);
    // After 400 steps past contact, the draw pushes have reversed the cue ball.
    for (int i = 0; i < 400; ++i)
        e.Step();
    const BallState& cue = e.balls[0];
    EXPECT_GT(cue.x, h.cueXAtContact); // moving back to the right
    EXPECT_GT(cue.speed, 11000);
    // Directions strictly between 0 and 31416, pi at scale 10000, move toward +x.
    EXPECT_GT(cue.dir, 0);
    EXPECT_LT(cue.dir, 31416);
    EXPECT_EQ(e.errorCode, 0);
}

TEST_F(Shot, SideSpinDecaysEveryTenthStep) {
    ClearTable();
    Put(0, 20000000, kH / 2);
    // Full side spin of 100 starts at 4712.
    e.Shoot(15708, 30, 100, 0);
    int64_t spin = 4712;
    for (int step = 1; step <= 60; ++step) {
        e.Step();
        // Same truncating decay as the step, on steps 10, 20 and so on: 4712 becomes 4693 on step
        // 10.
        if (step % 10 == 0)
            spin = spin * 996 / 1000;
        EXPECT_EQ(e.balls[0].sideSpin, spin) << step;
    }
    EXPECT_LT(spin, 4712);
}

TEST_F(Shot, ConsistencyChecksKeepTheLastFailure) {
    struct Row {
        const char* what;
        int64_t speed, dir, vx, vy, x, sideSpin;
        int32_t code;
    };
    const int64_t cx = kW / 2;
    // Each row puts bad fields on a resting ball and runs one step. Where several checks fail, the
    // last one wins: a velocity of 100001 with speed 0 reports velocity without speed, and several
    // at once reports the 2PI direction.
    const Row rows[] = {
        {"side spin too large", 0, -1, 0, 0, cx, 6001, kErrSideSpinRange},
        {"velocity too large", 0, 5, 100001, 0, cx, 0, kErrVelocityWithoutSpeed},
        {"speed without direction", 500, -1, 0, 0, cx, 0, kErrNoDirection},
        {"velocity without speed", 0, 100, 30, 0, cx, 0, kErrVelocityWithoutSpeed},
        {"outside the table", 0, -1, 0, 0, kW + 1, 0, kErrOutsideTable},
        {"direction of 2PI", 0, 62832, 0, 0, cx, 0, kErrDirectionTwoPi},
        {"speed too large", 100001, 15708, 100001, 0, cx, 0, kErrSpeedLimit},
        {"several at once", 100001, 62832, 0, 0, cx, 7000, kErrDirectionTwoPi},
    };
    for (const Row& r : rows) {
        ClearTable();
        Put(9, r.x, kH / 2);
        BallState& b = e.balls[9];
        b.speed = r.speed;
        b.dir = r.dir;
        b.cachedDir = r.dir; // keep the velocity as given for this step
        b.vx = r.vx;
        b.vy = r.vy;
        b.sideSpin = r.sideSpin;
        e.errorCode = 0;
        e.Step();
        EXPECT_EQ(e.errorCode, r.code) << r.what;
    }
    // The side spin limit is inclusive.
    ClearTable();
    Put(9, cx, kH / 2);
    // -6000 is exactly the floor and raises nothing.
    e.balls[9].sideSpin = -6000;
    e.errorCode = 0;
    e.Step();
    EXPECT_EQ(e.errorCode, 0);
}

TEST_F(Shot, BreakShotReadsTheClock) {
    // Pins the clock so BreakShot's direction is repeatable.
    FixedClock clock;
    ScopedClock pin(clock);
    struct Row {
        uint32_t ms;
        int64_t dir;
    };
    // In these rows the offset from 47124 fits the milliseconds modulo 500, added when odd and
    // subtracted when even: 2 gives -2, 499 gives +499, and 4294967295 gives +295.
    const Row rows[] = {{0, 47124},         {1, 47125},   {2, 47122},
                        {499, 47124 + 499}, {500, 47124}, {4294967295u, 47124 + 295}};
    for (const Row& r : rows) {
        clock.milliseconds = r.ms;
        e.Rack();
        e.BreakShot();
        const BallState& cue = e.balls[0];
        EXPECT_EQ(cue.dir, r.dir) << r.ms;
        EXPECT_EQ(cue.speed, 100000);
        EXPECT_EQ(cue.sideSpin, 0);
        EXPECT_EQ(cue.drawMode, 0);
        EXPECT_EQ(cue.followPercent, 0);
        EXPECT_EQ(e.stepCount, 0);
    }
}

TEST_F(Shot, AddVelocityRefusesExcess) {
    struct Row {
        int64_t vx, vy, dvx, dvy;
        bool applied;
    };
    // Refused: 99990 + 11 puts a component over the limit, and 71000 on both axes has a length of
    // about 100409 though each component passes. Accepted: 61000 on both axes has a length of
    // about 86267, and 5 - 5 gives zero velocity with speed 0.
    const Row rows[] = {
        {1000, 0, 117, 0, true},     {99990, 0, 11, 0, false}, {60000, 60000, 1000, 1000, true},
        {71000, 71000, 0, 0, false}, {0, 0, 0, -5, true},      {5, 0, -5, 0, true}};
    for (const Row& r : rows) {
        ClearTable();
        Put(4, kW / 2, kH / 2);
        BallState& b = e.balls[4];
        b.vx = r.vx;
        b.vy = r.vy;
        // The speed is set inconsistent with the velocity, so a refused call shows up as an
        // unchanged 4242.
        b.speed = 4242;
        e.AddVelocity(4, r.dvx, r.dvy);
        if (r.applied) {
            EXPECT_EQ(b.vx, r.vx + r.dvx);
            EXPECT_EQ(b.vy, r.vy + r.dvy);
            EXPECT_EQ(b.speed, FixedTrig::Distance(b.vx, b.vy));
            EXPECT_EQ(b.dir, e.trig.DirectionOf(b.vx, b.vy));
        } else {
            EXPECT_EQ(b.vx, r.vx);
            EXPECT_EQ(b.speed, 4242);
        }
    }
}

} // namespace
} // namespace quellin

namespace quellin {
namespace {

// The computer player's trial shots run in floating mode; a lone ball must take nearly the
// same path in both modes.
TEST_F(Shot, FloatingModeFollowsTheIntegerPath) {
    struct Row {
        double angle; // radians
        int64_t power, side, vertical;
    };
    // Radians are scaled by the trig.scale of the mode in use, so both modes aim the same way.
    const Row rows[] = {{4.7124, 60, 0, 0}, {0.9, 80, 50, -40}, {2.5, 35, -100, 100}};
    for (const Row& r : rows) {
        int64_t endX[2] = {}, endY[2] = {};
        int steps[2] = {};
        for (int mode = 0; mode < 2; ++mode) {
            ClearTable();
            // Init(true) switches to floating mode, which may change trig.scale.
            e.trig.Init(mode == 1);
            Put(0, kW / 2, kH / 2);
            e.Shoot(static_cast<int64_t>(r.angle * static_cast<double>(e.trig.scale)), r.power,
                    r.side, r.vertical);
            steps[mode] = RunToRest();
            EXPECT_EQ(e.errorCode, 0) << "mode " << mode << " angle " << r.angle;
            endX[mode] = e.balls[0].x;
            endY[mode] = e.balls[0].y;
        }
        // Restores integer mode after each pair of runs.
        e.trig.Init(false);
        // 1000000 units is 10 pixels; the step counts may differ by 2 percent.
        EXPECT_NEAR(endX[0], endX[1], 1000000) << r.angle; // within 10 pixels
        EXPECT_NEAR(endY[0], endY[1], 1000000) << r.angle;
        EXPECT_NEAR(steps[0], steps[1], steps[0] / 50) << r.angle;
        // Rules out a shot that stops almost at once, where the two modes would agree trivially.
        EXPECT_GT(steps[0], 5000) << r.angle;
    }
}

} // namespace
} // namespace quellin

namespace quellin {
namespace {

// Whatever the shot inputs, the engine keeps stepping without crashing or overflowing (the
// sanitizer build turns any overflow or stray access into a failure).
TEST_F(Shot, HostileInputsNeverBreakTheStep) {
    struct Row {
        int64_t angle, power, side, vertical;
    };
    // Angles outside one turn, negative angles, and extreme powers and spins, all of which must
    // still play.
    const Row shots[] = {
        {INT64_MAX, 100, 0, 0},
        {INT64_MIN, 100, 100, -100},
        {-1, 50, 0, 0},
        {62832, 100, 100, 100},
        {-62832, INT64_MAX, 0, 0},
        {15708, -100, -100, -100},
        {3, INT64_MIN, INT64_MIN, INT64_MIN},
    };
    for (const Row& r : shots) {
        e.Rack();
        e.Shoot(r.angle, r.power, r.side, r.vertical);
        // At least one step runs even when the shot leaves anyMoving clear.
        for (int i = 0; i < 20000 && (e.anyMoving || i == 0); ++i)
            e.Step();
        for (int k = 0; k < kBallCount; ++k) {
            const BallState& b = e.balls[k];
            // Any ball still on the table must lie within one table width of it on x.
            EXPECT_TRUE(b.OffTable() || (b.x > -kW && b.x < 2 * kW)) << k;
        }
    }
    // Pixel coordinates for placement and aiming, including both int32 limits.
    const int32_t extremes[] = {INT32_MIN, -1, 0, 792, INT32_MAX};
    for (int32_t x : extremes) {
        for (int32_t y : extremes) {
            e.Rack();
            // The first placement argument is taken at both int32 limits.
            e.TryPlaceCueBall(INT32_MAX, 0, x, y);
            e.TryPlaceCueBall(INT32_MIN, 0, x, y);
            e.ShootAt(100, 100, -100, x, y);
            for (int i = 0; i < 300; ++i)
                e.Step();
        }
    }
    EXPECT_EQ(e.trig.scale, 10000); // still in integer mode and intact
}

} // namespace
} // namespace quellin

// Ball-pair responses, contact bookkeeping, cushions, pocket throats and pocket capture.

#include "EngineFixture.h"

#include <cstdlib>
#include <memory>

namespace quellin {
namespace {

using Collision = EngineTest;

// Returns the shorter way round between two directions, with 62832 as a full turn and 31416 as a
// half turn. For example, a=1000 and b=62000 give |d|=61000, which is more than a half turn, so
// the result is 62832-61000=1832.
int64_t AngleGap(int64_t a, int64_t b) {
    int64_t d = std::llabs(a - b) % 62832;
    return d > 31416 ? 62832 - d : d;
}

// The centres are 2556090 apart in x and 1500000 in y, about 2963700 in all, which is already less
// than the 3000000 that the contact rows below treat as D. UpdateContacts must run first so that
// the pair's gap is measured before CollideBalls reads it.
TEST_F(Collision, WorkedExample) {
    ClearTable();
    Put(0, 37247090, 31650000);
    Put(3, 34691000, 30150000);
    Launch(0, 49594, 47124);
    e.UpdateContacts();
    e.CollideBalls();
    const CollisionScratch& s = e.scratch;
    EXPECT_EQ(s.lineAngle, 52430);
    const int64_t tolerance = 10; // the decomposition order is ours; "a few units"
    EXPECT_NEAR(s.normalX[0], -36892, tolerance);
    EXPECT_NEAR(s.normalY[0], -21643, tolerance);
    EXPECT_NEAR(s.tangentX[0], -12702, tolerance);
    EXPECT_NEAR(s.tangentY[0], 21647, tolerance);
    // The cue ball keeps its tangential part, the object ball takes 95% of the normal part.
    EXPECT_EQ(e.balls[0].vx, s.tangentX[0]);
    EXPECT_EQ(e.balls[0].vy, s.tangentY[0]);
    EXPECT_EQ(e.balls[3].vx, s.normalX[0] * 95 / 100);
    EXPECT_EQ(e.balls[3].vy, s.normalY[0] * 95 / 100);
    // Speed and direction are recomputed from the new components, not scaled from the old ones.
    EXPECT_EQ(e.balls[3].speed, FixedTrig::Distance(e.balls[3].vx, e.balls[3].vy));
    EXPECT_EQ(e.balls[3].dir, e.trig.DirectionOf(e.balls[3].vx, e.balls[3].vy));
    EXPECT_EQ(e.ballContact, 1);
    EXPECT_EQ(e.contactGroupA, kGroupCue);
    EXPECT_EQ(e.contactGroupB, kGroupReds);
    // The contact speed is the sum of both speeds before the response, 49594 + 0, capped at the
    // engine's maximum.
    EXPECT_EQ(e.contactSpeed, 49594);
    EXPECT_EQ(e.balls[0].touching[3], 1);
    EXPECT_EQ(e.errorCode, 0);
}

// In each row the cue ball sits offset from ball 3 and is sent in direction 47124, which moves
// towards smaller x. The object ball should leave along the line of centres, and the cue ball at
// right angles to it with the tangential share.
TEST_F(Collision, StraightAndHalfBallHits) {
    struct Row {
        const char* what;
        int64_t offsetX, offsetY, speed;
        int64_t objectSpeed, cueSpeed, cueTurn; // expected, within the tolerances below
    };
    const Row rows[] = {
        {"straight", 2990000, 0, 49706, 47220, 0, 0},
        {"half ball", 2598000, 1500000, 40000, int64_t{40000} * 95 * 866 / 100000, 20000, 10472},
        {"half ball other side", 2598000, -1500000, 60000, int64_t{60000} * 95 * 866 / 100000,
         30000, 10472},
    };
    for (const Row& r : rows) {
        ClearTable();
        Put(3, 30000000, 30000000);
        Put(0, 30000000 + r.offsetX, 30000000 + r.offsetY);
        Launch(0, r.speed, 47124);
        e.UpdateContacts();
        e.CollideBalls();
        const BallState& cue = e.balls[0];
        const BallState& object = e.balls[3];
        const int64_t line =
            e.trig.AngleBetween(30000000 + r.offsetX, 30000000 + r.offsetY, 30000000, 30000000);
        // The tolerance is 1% plus one unit, which absorbs rounding in the split.
        EXPECT_NEAR(object.speed, r.objectSpeed, r.objectSpeed / 100 + 1) << r.what;
        EXPECT_LE(AngleGap(object.dir, line), 2) << r.what; // along the line of centres
        EXPECT_NEAR(cue.speed, r.cueSpeed, r.cueSpeed / 100 + 1) << r.what;
        // After a straight hit the cue ball stops, so its direction carries no angle to compare.
        if (r.cueSpeed > 0) {
            EXPECT_NEAR(AngleGap(cue.dir, line), 15708, 3) << r.what; // at right angles
            EXPECT_NEAR(AngleGap(cue.dir, 47124), r.cueTurn, 150) << r.what;
        }
    }
    // The exact straight-hit figures.
    ClearTable();
    Put(3, 30000000, 30000000);
    Put(0, 32990000, 30000000);
    Launch(0, 49706, 47124);
    e.UpdateContacts();
    e.CollideBalls();
    EXPECT_EQ(e.balls[3].speed, 47220);
    EXPECT_EQ(e.balls[3].dir, 47124);
    // A ball left with no velocity has speed 0 and the at-rest direction -1.
    EXPECT_EQ(e.balls[0].speed, 0);
    EXPECT_EQ(e.balls[0].dir, -1);
}

TEST_F(Collision, ContactSpeedIsCapped) {
    ClearTable();
    // The two balls are 2900000 apart and meet head on: ball 3 moves towards larger x and ball 4
    // towards smaller x.
    Put(3, 30000000, 30000000);
    Put(4, 32900000, 30000000);
    Launch(3, 70000, 15708);
    Launch(4, 60000, 47124);
    e.UpdateContacts();
    e.CollideBalls();
    EXPECT_EQ(e.ballContact, 1);
    EXPECT_EQ(e.contactGroupA, kGroupReds);
    EXPECT_EQ(e.contactGroupB, kGroupReds);
    // The sum 70000 + 60000 = 130000 is capped at 100000.
    EXPECT_EQ(e.contactSpeed, 100000);
    // A head-on exchange: each leaves with 95% of the other's speed.
    EXPECT_EQ(e.balls[3].speed, 57000);
    // Each ball's whole velocity is normal, so ball 3 gets 60000·95/100 = 57000 and ball 4 gets
    // 70000·95/100 = 66500.
    EXPECT_EQ(e.balls[4].speed, 66500);
}

TEST_F(Collision, TouchingPairRespondsOncePerContact) {
    struct Row {
        const char* what;
        int64_t gapBefore; // gap stored at the previous step
        int64_t distance;  // centre distance now
        bool stillTouching;
    };
    // The flag clears when the distance exceeds D, or when it is both below D and below the stored
    // gap. So 2600000 after 2500000 stays touching (separating), exactly 3000000 stays touching,
    // and 2600000 after 2700000 clears and may collide again.
    const Row rows[] = {
        {"separating while overlapping", 2500000, 2600000, true},
        {"resting overlap", 2600000, 2600000, true},
        {"apart beyond D", 2900000, 3000001, false},
        {"exactly D apart", 2900000, 3000000, true},
        {"approaching again", 2700000, 2600000, false},
    };
    for (const Row& r : rows) {
        ClearTable();
        Put(2, 30000000, 30000000);
        Put(5, 30000000 + r.distance, 30000000);
        // Only ball 2 moves. A pair with a zero speed sum would keep its stored gap and flag
        // untouched.
        Launch(2, 1000, 47124);
        e.balls[2].touching[5] = 1;
        e.balls[2].gap[5] = r.gapBefore;
        e.UpdateContacts();
        EXPECT_EQ(e.balls[2].touching[5], r.stillTouching ? 1 : 0) << r.what;
        // The pair's gap and flag live in the record of the lower slot, ball 2.
        EXPECT_EQ(e.balls[2].gap[5], r.distance) << r.what;
        const int64_t vx = e.balls[2].vx;
        e.CollideBalls();
        // A cleared pair responds again only if it is within D; the pair 3000001 apart is cleared
        // but out of reach.
        EXPECT_EQ(e.ballContact, r.stillTouching || r.distance > 3000000 ? 0 : 1) << r.what;
        if (r.stillTouching) {
            // A pair that is still touching gets no second response, so the velocity is unchanged.
            EXPECT_EQ(e.balls[2].vx, vx) << r.what;
        }
    }
}

TEST_F(Collision, GapsAreEstimatedFarApartAndMeasuredClose) {
    ClearTable();
    Put(2, 20000000, 30000000);
    Put(5, 40000000, 30000000);
    Launch(2, 50000, 15708);
    e.UpdateContacts(); // unknown: measured
    EXPECT_EQ(e.balls[2].gap[5], 20000000);
    e.UpdateContacts(); // far apart: estimated from the speeds
    // The gap is above D + 206000 and the pair is not touching, so it shrinks by the speed sum
    // times 102/100: 50000·102/100 = 51000, giving 19949000.
    EXPECT_EQ(e.balls[2].gap[5], 20000000 - 50000 * 102 / 100);
    // At exactly the margin the estimate no longer applies, because it needs a gap strictly above
    // it, so the distance is measured.
    e.balls[2].gap[5] = 3206000; // within D + 206,000: measured again
    e.UpdateContacts();
    EXPECT_EQ(e.balls[2].gap[5], 20000000);
    // Pairs at rest and balls off the table are left alone.
    Launch(2, 0, 15708);
    e.balls[2].gap[5] = 77;
    e.UpdateContacts();
    EXPECT_EQ(e.balls[2].gap[5], 77);
}

// Holds the ball position, the incoming direction and side spin, and the direction expected after
// HitCushions.
struct CushionRow {
    const char* what;
    int64_t x, y, dir, sideSpin;
    int64_t newDir;
};

TEST_F(Collision, StraightCushions) {
    // Each position lies exactly on a rebound line, and the checks there are inclusive.
    const int64_t bottom = kH - 6300000, top = 6300000, left = 6150000, right = kW - 6150000;
    const CushionRow rows[] = {
        {"bottom, straight in", 30000000, bottom, 31416, 0, 0},
        {"bottom, straight in with side", 30000000, bottom, 31416, 4712, 58120},
        {"bottom, at an angle", 30000000, bottom, 20000, 0, 11416},
        {"bottom, at an angle with side", 30000000, bottom, 20000, 4712, 10144},
        {"bottom, from the right", 30000000, bottom, 40000, 0, 54248},
        {"bottom, moving away", 30000000, bottom, 5000, 0, 5000},
        {"top, straight in", 30000000, top, 0, 0, 31416},
        {"top, from the left", 30000000, top, 60000, 0, 34248},
        {"left, straight in", left, 30000000, 47124, 0, 15708},
        {"left, upwards", left, 30000000, 50000, 0, 12832},
        {"right, straight in", right, 30000000, 15708, 0, 47124},
        {"right, downwards", right, 30000000, 20000, 0, 42832},
        {"right, moving away", right, 30000000, 40000, -4712, 40000 + 4712},
    };
    for (const CushionRow& r : rows) {
        ClearTable();
        Put(0, r.x, r.y);
        Launch(0, 50000, r.dir);
        e.balls[0].sideSpin = r.sideSpin;
        e.HitCushions();
        const BallState& b = e.balls[0];
        EXPECT_EQ(b.dir, r.newDir) << r.what;
        // 92% of 50000 is kept. cushionSpeed records the speed before that loss.
        EXPECT_EQ(b.speed, 46000) << r.what;
        EXPECT_EQ(b.onCushion, 1) << r.what;
        EXPECT_EQ(b.sideSpin, 0) << r.what;
        EXPECT_EQ(e.cushionContact, 1) << r.what;
        EXPECT_EQ(e.cushionSpeed, 50000) << r.what;
        EXPECT_EQ(e.errorCode, 0) << r.what;
    }
    // The ball leaves along its new direction once the step recomputes the velocity.
    ClearTable();
    Put(0, 30000000, bottom);
    Launch(0, 50000, 31416);
    // Direction 0 heads towards smaller y, as the top straight-in row shows. The step rebuilds the
    // velocity from the reduced speed 46000 and that direction, so vy is negative and vx is 0.
    e.Step();
    EXPECT_EQ(e.balls[0].vx, 0);
    EXPECT_EQ(e.balls[0].vy, -(int64_t{46000} * 99973 / 100000));
}

TEST_F(Collision, CornerThroatWalls) {
    // Only the throat wall acts here; a whole step would also meet a jaw and the lip.
    const CushionRow rows[] = {
        {"bottom left, wall at jaw 21", 6000000, 55500000, 35000, 0, 43540},
        {"top right, its mirror image", kW - 6000000, 4800000, 3584, 0, 12124},
        {"bottom right, mirror image", kW - 6000000, 55500000, 62832 - 35000, 0, 62832 - 43540},
        {"top left, mirror image", 6000000, 4800000, 31416 - 35000 + 62832, 0,
         31416 - 43540 + 62832},
        {"bottom left, wall at jaw 20", 4000000, 54000000, 47124, 0, 31416},
        {"bottom left, moving away from the wall", 6000000, 55500000, 45000, 0, 45000},
        {"bottom left, wall not reached", 7500000, 52000000, 35000, 0, 35000},
    };
    for (const CushionRow& r : rows) {
        ClearTable();
        Put(0, r.x, r.y);
        Launch(0, 20000, r.dir);
        // Side spin is set so the row shows that any mouth region clears it, even without a
        // reflection.
        e.balls[0].sideSpin = 3000;
        e.HitCushions();
        const BallState& b = e.balls[0];
        EXPECT_EQ(b.dir, r.newDir) << r.what;
        EXPECT_EQ(b.speed, 20000) << r.what; // throat walls cost no speed
        EXPECT_EQ(b.onCushion, 0) << r.what;
        EXPECT_EQ(b.sideSpin, 0) << r.what; // any mouth region clears side spin
        EXPECT_EQ(e.cushionContact, 0) << r.what;
        int64_t vx = 0, vy = 0;
        // When the direction changes, the velocity is rebuilt from the unchanged speed.
        e.trig.PolarToXY(r.newDir, 20000, vx, vy);
        EXPECT_EQ(b.vx, vx) << r.what;
        EXPECT_EQ(b.vy, vy) << r.what;
    }
}

TEST_F(Collision, MiddleThroatWalls) {
    const CushionRow rows[] = {
        {"top, right wall, straight up", 56000000, 3000000, 0, 0, 0},
        {"top, right wall", 56000000, 3000000, 5000, 0, 57832},
        {"top, left wall", 53000000, 3000000, 50000, 0, 12832},
        {"bottom, left wall", 53000000, kH - 3000000, 40000, 0, 22832},
        {"bottom, right wall", 56000000, kH - 3000000, 20000, 0, 42832},
        {"top, between the walls", 54300000, 3000000, 5000, 0, 5000},
        {"top, not yet deep enough", 56000000, 3300001, 5000, 0, 5000},
    };
    for (const CushionRow& r : rows) {
        ClearTable();
        Put(0, r.x, r.y);
        Launch(0, 20000, r.dir);
        e.HitCushions();
        EXPECT_EQ(e.balls[0].dir, r.newDir) << r.what;
        EXPECT_EQ(e.balls[0].speed, 20000) << r.what;
    }
    // A ball running straight up the right wall of the top middle throat plays on without
    // an engine error.
    ClearTable();
    Put(0, 56000000, 3200000);
    Launch(0, 20000, 0);
    // The loop is bounded at 400 steps, or stops once the ball drops off the table.
    for (int i = 0; i < 400 && !e.balls[0].OffTable(); ++i) {
        e.Step();
        // Reflecting dir 0 yields a full turn, which must be wrapped to 0 and never stored as
        // 62832.
        ASSERT_NE(e.errorCode, kErrDirectionTwoPi);
        ASSERT_NE(e.balls[0].dir, 62832);
    }
}

TEST_F(Collision, JawPointsActOnlyInsideMouths) {
    struct Row {
        const char* what;
        int64_t x, y, dir;
        bool bounces;
    };
    // Jaw 21 sits at (8,580,528, 57,000,000); the bottom-left mouth ends at its x.
    const Row rows[] = {
        {"outside every mouth", 8580528 + 1600000, 57000000 - 2500000, 35000, false},
        {"inside the bottom-left mouth", 8580528 - 1600000, 57000000 - 2500000, 23000, true},
    };
    for (const Row& r : rows) {
        ClearTable();
        Put(0, r.x, r.y);
        Launch(0, 30000, r.dir);
        const int64_t vx = e.balls[0].vx;
        e.UpdateContacts();
        e.CollideBalls();
        // The pair is flagged as touching in both cases, so it is not retried on the next pass
        // even when nothing bounced.
        EXPECT_EQ(e.balls[0].touching[21], 1) << r.what;
        EXPECT_EQ(e.cushionContact, r.bounces ? 1 : 0) << r.what;
        EXPECT_EQ(e.balls[0].vx != vx, r.bounces) << r.what;
        EXPECT_EQ(e.balls[21].x, 8580528); // jaw points never move
        EXPECT_EQ(e.balls[21].speed, 0);
        if (r.bounces) {
            // The ball bounces off the jaw's normal with restitution, which costs speed. The event
            // records the speed before the bounce.
            EXPECT_LT(e.balls[0].speed, 30000);
            EXPECT_EQ(e.cushionSpeed, 30000);
        }
    }
}

TEST_F(Collision, BallOnTheReboundLineIsPassedThrough) {
    struct Row {
        int64_t objectY;
        bool hit;
    };
    // At y exactly on the bottom rebound line, the resting ball is expected to be passed through;
    // one unit inside the line it is hit.
    const Row rows[] = {{kH - 6300000, false}, {kH - 6300000 - 1, true}};
    for (const Row& r : rows) {
        ClearTable();
        Put(3, 30000000, r.objectY);
        // The cue ball starts 1000000 above the object ball's row, within D, and is shot towards
        // smaller x.
        Put(0, 40000000, r.objectY - 1000000);
        e.Shoot(47124, 40, 0, 0);
        bool contact = false;
        for (int i = 0; i < 600; ++i) {
            e.Step();
            contact = contact || e.ballContact;
        }
        EXPECT_EQ(contact, r.hit) << r.objectY;
        EXPECT_EQ(e.balls[3].speed > 0, r.hit) << r.objectY;
        // If nothing is hit, the cue ball runs past the object ball's x.
        EXPECT_EQ(e.balls[0].x < 30000000, !r.hit) << r.objectY;
    }
}

TEST_F(Collision, PocketLipPullsTowardsTheHole) {
    const Pocket& p = e.pockets[kPocketTopLeft];
    struct Row {
        int64_t dx, dy;
        bool pulled;
    };
    // Here 2540000 is the capture radius used for k. Row one: d ≈ 1802776 and k = 100000-70975 =
    // 29025, so it is pulled. Row three: d ≈ 2507987 and k = 1261 ≤ 5000, so it is not pulled.
    const Row rows[] = {{1500000, 1000000, true}, {0, 2000000, true}, {2300000, 1000000, false}};
    for (const Row& r : rows) {
        ClearTable();
        Put(5, p.x + r.dx, p.y + r.dy);
        Launch(5, 1000, 15708);
        const int64_t vx = e.balls[5].vx, vy = e.balls[5].vy;
        e.CapturePocket(5, kPocketTopLeft);
        const int64_t d = FixedTrig::Distance(r.dx, r.dy);
        EXPECT_EQ(e.balls[5].pocketDist, d);
        EXPECT_EQ(e.balls[5].falling, 0);
        const int64_t k = 100000 - d * 100000 / 2540000;
        ASSERT_EQ(k > 5000, r.pulled);
        // For row one, -1500000·29025/100000 = -435375, and divided by 5000 this truncates to -87.
        EXPECT_EQ(e.balls[5].vx, vx + (r.pulled ? -r.dx * k / 100000 / 5000 : 0));
        EXPECT_EQ(e.balls[5].vy, vy + (r.pulled ? -r.dy * k / 100000 / 5000 : 0));
    }
}

TEST_F(Collision, FallingBallShrinksAndLeaves) {
    int expected = 0;
    // The expected step count replays the drop scale: from 10000 it shrinks by 2% per step and is
    // zeroed at 10 or below, which takes 282 steps.
    for (int64_t scale = 10000; scale != 0; ++expected) {
        scale = scale * 980 / 1000;
        if (scale <= 10)
            scale = 0;
    }
    EXPECT_EQ(expected, 282);

    const Pocket& p = e.pockets[kPocketTopLeft];
    ClearTable();
    Put(7, p.x, p.y);
    Launch(7, 1000, 15708); // slow enough to stay in the hole, fast enough to keep moving
    int steps = 0;
    uint8_t counted[kBallCount]{};
    e.TallyShot(counted); // the balls cleared away do not count for this shot
    while (!e.ballLeftTable && steps < 1000) {
        e.Step();
        ++steps;
        if (!e.ballLeftTable) {
            EXPECT_EQ(e.balls[7].falling, 1);
            EXPECT_GT(e.balls[7].dropScale, 0);
        }
    }
    // The ball leaves on the step where its scale reaches zero.
    EXPECT_EQ(steps, expected);
    EXPECT_TRUE(e.balls[7].OffTable());
    EXPECT_EQ(e.errorCode, 0);
    // The second tally sees ball 7 newly off the table.
    EXPECT_EQ(e.TallyShot(counted).potted10, 1);

    // A falling ball that stops leaves at once.
    ClearTable();
    Put(7, p.x, p.y);
    // The ball has no speed, so it leaves at the next step without shrinking.
    e.balls[7].falling = 1;
    e.Step();
    EXPECT_TRUE(e.balls[7].OffTable());
    EXPECT_EQ(e.ballLeftTable, 1);
}

TEST_F(Collision, FallingBallOutsideTheHoleIsAnError) {
    const Pocket& p = e.pockets[kPocketBottomLeft];
    ClearTable();
    // With D at 3000000 the hole reaches 870000; 1100000 is beyond the hole plus the 200000 lip.
    Put(9, p.x + 1100000, p.y);
    Launch(9, 500, 0);
    e.balls[9].falling = 1;
    e.balls[9].lastPocketDist = 0;
    e.CapturePocket(9, kPocketBottomLeft);
    EXPECT_EQ(e.balls[9].dropScale, 0);
    EXPECT_EQ(e.errorCode, kErrPocketEscape);
}

TEST_F(Collision, RattleTurnsAnEscapingBallBack) {
    const Pocket& p = e.pockets[kPocketBottomLeft];
    ClearTable();
    Put(9, p.x + 900000, p.y); // just outside the hole, moving outwards to the right
    Launch(9, 2000, 15708);
    e.balls[9].falling = 1;
    // The 900000 distance is past the hole and greater than the stored 100, so the ball counts as
    // moving out.
    e.balls[9].lastPocketDist = 100;
    e.CapturePocket(9, kPocketBottomLeft);
    const BallState& b = e.balls[9];
    EXPECT_EQ(b.lastPocketDist, 900000);
    // The speed is 2000·60/100.
    EXPECT_EQ(b.speed, 1200);
    // The pocket-to-ball line is 15708 and the ball is in the same quadrant, so
    // 2·15708-15708+31416 = 47124.
    EXPECT_EQ(b.dir, 47124); // reflected about the radial line: back towards the centre
    EXPECT_EQ(b.vx, -1200);
    // One rattle shrinks the full 10000 scale by 2%.
    EXPECT_EQ(b.dropScale, 9800);
}

TEST_F(Collision, PottedBallsFromAShot) {
    // A slow, straight shot into the top-left pocket along the top cushion line.
    ClearTable();
    const Pocket& p = e.pockets[kPocketTopLeft];
    Put(2, p.x + 4000000, p.y + 4000000);
    Put(0, p.x + 10000000, p.y + 10000000);
    uint8_t counted[kBallCount]{};
    e.TallyShot(counted); // the balls cleared away do not count for this shot
    // Engine units are 100000 per pixel here, so the pocket centre converts to the pixel target;
    // the shot runs through ball 2 on the diagonal.
    e.ShootAt(30, 0, 0, static_cast<int32_t>(p.x / 100000), static_cast<int32_t>(p.y / 100000));
    bool left = false;
    // i == 0 forces the first step, since nothing is flagged as moving before it.
    for (int i = 0; i < 30000 && (e.anyMoving || i == 0); ++i) {
        e.Step();
        left = left || e.ballLeftTable;
        ASSERT_EQ(e.errorCode, 0) << i;
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(e.balls[2].OffTable());
    const ShotTally t = e.TallyShot(counted);
    EXPECT_EQ(t.potted10, 1);
    // The counted array now marks ball 2, so a second tally finds nothing new.
    EXPECT_EQ(e.TallyShot(counted).potted10, 0);
}

} // namespace
} // namespace quellin

namespace quellin {
namespace {

// The collision pass visits only the pairs the contact pass found within reach; throughout
// a break that must give exactly what a scan of every pair gives.
TEST_F(Collision, ReachablePairsMatchAFullScan) {
    // One real game advances. At each step two copies start from identical gaps and flags after a
    // single UpdateContacts, so only the pair choice differs between them.
    e.Shoot(47124, 100, 0, 0);
    auto listed = std::make_unique<TableEngine>();
    auto scanned = std::make_unique<TableEngine>();
    int contacts = 0;
    for (int step = 0; step < 3000; ++step) {
        *listed = e;
        listed->UpdateContacts();
        *scanned = *listed;
        scanned->closePairsValid = 0; // forces the scan of every pair
        listed->CollideBalls();
        scanned->CollideBalls();
        ASSERT_EQ(HashBalls(*listed), HashBalls(*scanned)) << step;
        ASSERT_EQ(listed->ballContact, scanned->ballContact) << step;
        ASSERT_EQ(listed->contactSpeed, scanned->contactSpeed) << step;
        ASSERT_EQ(listed->cushionContact, scanned->cushionContact) << step;
        contacts += listed->ballContact;
        e.Step();
    }
    // This ensures the break produced enough collisions for the comparison to mean something.
    EXPECT_GT(contacts, 5);
}

} // namespace
} // namespace quellin

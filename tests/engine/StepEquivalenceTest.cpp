// The step against the old step it replaced, kept verbatim in LegacyStep.h. Many seeded
// shots from varied tables (the rack, scattered balls, balls frozen against each other and
// against the cushions, balls in the jaws and on the pocket lips) are played through both,
// in integer mode and in the computer player's floating mode, and every ball's record and
// the step's events must be the same after every step.

#include "LegacyStep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace quellin {
namespace {

using legacy::LegacyEngine;

constexpr int64_t kD = 3000000;
constexpr int kStepLimit = 40000;

// A small fixed generator so that the shots are the same everywhere.
class Dice {
public:
    explicit Dice(uint64_t seed) : state_(seed) {}
    int64_t Between(int64_t lo, int64_t hi) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t span = static_cast<uint64_t>(hi - lo + 1);
        return lo + static_cast<int64_t>((state_ >> 33) % span);
    }
    bool OneIn(int64_t n) { return Between(1, n) == 1; }

private:
    uint64_t state_;
};

// The first field in which two ball records differ, or an empty string.
std::string BallDifference(const BallState& a, const BallState& b) {
    if (std::memcmp(a.orientation, b.orientation, sizeof a.orientation) != 0)
        return "orientation";
    const struct {
        const char* name;
        int64_t a, b;
    } fields[] = {
        {"rollDx", a.rollDx, b.rollDx},
        {"rollDy", a.rollDy, b.rollDy},
        {"rollSteps", a.rollSteps, b.rollSteps},
        {"x", a.x, b.x},
        {"y", a.y, b.y},
        {"speed", a.speed, b.speed},
        {"dir", a.dir, b.dir},
        {"cachedDir", a.cachedDir, b.cachedDir},
        {"vx", a.vx, b.vx},
        {"vy", a.vy, b.vy},
        {"dropScale", a.dropScale, b.dropScale},
        {"pocketDist", a.pocketDist, b.pocketDist},
        {"lastPocketDist", a.lastPocketDist, b.lastPocketDist},
        {"cachedCos", a.cachedCos, b.cachedCos},
        {"cachedSin", a.cachedSin, b.cachedSin},
        {"falling", a.falling, b.falling},
        {"onCushion", a.onCushion, b.onCushion},
        {"drawMode", a.drawMode, b.drawMode},
        {"cushionLatch", a.cushionLatch, b.cushionLatch},
        {"spinActive", a.spinActive, b.spinActive},
        {"spinVectorPending", a.spinVectorPending, b.spinVectorPending},
        {"spinVx", a.spinVx, b.spinVx},
        {"spinVy", a.spinVy, b.spinVy},
        {"spinStore", a.spinStore, b.spinStore},
        {"spinCost", a.spinCost, b.spinCost},
        {"followPercent", a.followPercent, b.followPercent},
        {"followDir", a.followDir, b.followDir},
        {"speedBeforeHit", a.speedBeforeHit, b.speedBeforeHit},
        {"sideSpin", a.sideSpin, b.sideSpin},
    };
    for (const auto& f : fields) {
        if (f.a != f.b)
            return std::string(f.name) + " " + std::to_string(f.a) + " vs " + std::to_string(f.b);
    }
    for (int j = 0; j < kObjectSlots; ++j) {
        if (a.touching[j] != b.touching[j])
            return "touching[" + std::to_string(j) + "]";
        if (a.gap[j] != b.gap[j])
            return "gap[" + std::to_string(j) + "] " + std::to_string(a.gap[j]) + " vs " +
                   std::to_string(b.gap[j]);
    }
    return {};
}

// The first difference between the two engines' balls and step events, or an empty string.
std::string Difference(const TableEngine& now, const LegacyEngine& old) {
    for (int k = 0; k < kObjectSlots; ++k) {
        const std::string d = BallDifference(now.balls[k], old.balls[k]);
        if (!d.empty())
            return "slot " + std::to_string(k) + ": " + d;
    }
    const struct {
        const char* name;
        int64_t a, b;
    } events[] = {
        {"anyMoving", now.anyMoving, old.anyMoving},
        {"errorCode", now.errorCode, old.errorCode},
        {"ballContact", now.ballContact, old.ballContact},
        {"contactGroupA", now.contactGroupA, old.contactGroupA},
        {"contactGroupB", now.contactGroupB, old.contactGroupB},
        {"contactSpeed", now.contactSpeed, old.contactSpeed},
        {"cushionContact", now.cushionContact, old.cushionContact},
        {"cushionSpeed", now.cushionSpeed, old.cushionSpeed},
        {"ballLeftTable", now.ballLeftTable, old.ballLeftTable},
        {"stepCount", now.stepCount, old.stepCount},
    };
    for (const auto& e : events) {
        if (e.a != e.b)
            return std::string(e.name) + " " + std::to_string(e.a) + " vs " + std::to_string(e.b);
    }
    return {};
}

// Kinds of table a game of the test starts from.
enum class Layout { Rack, Scattered, Frozen, Cushions, Jaws, Count };

class Table {
public:
    explicit Table(uint64_t seed) : dice_(seed) { e_.Setup(1086, 603); }

    TableEngine& Engine() { return e_; }
    Dice& Roll() { return dice_; }

    void Arrange(Layout layout) {
        e_.Rack();
        e_.ResetShotState();
        if (layout == Layout::Rack)
            return;
        for (int k = 0; k < kBallCount; ++k)
            Remove(k);
        for (int k = 0; k < kBallCount; ++k) {
            if (k != 0 && dice_.OneIn(6))
                continue; // potted earlier
            switch (layout) {
            case Layout::Frozen:
                PlaceFrozen(k);
                break;
            case Layout::Cushions:
                if (k % 2 == 0 || !PlaceOnCushion(k))
                    PlaceFree(k);
                break;
            case Layout::Jaws:
                if (k % 2 == 0 || !PlaceInJaws(k))
                    PlaceFree(k);
                break;
            default:
                PlaceFree(k);
            }
        }
        if (e_.balls[0].OffTable())
            PlaceFree(0);
        e_.ResetShotState();
    }

    // The cue ball back on the table after it was potted.
    void ReplaceCueBall() {
        if (e_.balls[0].OffTable())
            PlaceFree(0);
    }

    // A strike as a player would make it: along an angle, or at a ball or a point.
    void Strike() {
        const int64_t power = dice_.OneIn(4) ? 100 : dice_.Between(1, 100);
        const int64_t side = dice_.OneIn(3) ? 0 : dice_.Between(-100, 100);
        const int64_t vertical = dice_.Between(-100, 100);
        if (dice_.OneIn(3)) {
            e_.Shoot(dice_.Between(0, e_.trig.twoPi - 1), power, side, vertical);
            return;
        }
        int target = static_cast<int>(dice_.Between(1, kBallCount - 1));
        for (int n = 0; n < kBallCount && e_.balls[target].OffTable(); ++n)
            target = target % (kBallCount - 1) + 1;
        auto xPx = static_cast<int32_t>(e_.balls[target].x / 100000 + dice_.Between(-3, 3));
        auto yPx = static_cast<int32_t>(e_.balls[target].y / 100000 + dice_.Between(-3, 3));
        if (e_.balls[target].OffTable()) {
            xPx = static_cast<int32_t>(dice_.Between(20, 1066));
            yPx = static_cast<int32_t>(dice_.Between(20, 583));
        }
        e_.ShootAt(power, side, vertical, xPx, yPx);
    }

    // A trial shot as the computer player sets it up: floating mode, no spin.
    void FloatingStrike() {
        e_.trig.Init(true);
        e_.ResetShotState();
        BallState& cue = e_.balls[0];
        cue.dir = dice_.Between(0, e_.trig.twoPi - 1);
        cue.speed = e_.maxSpeed * dice_.Between(40, 100) / 100;
        e_.trig.VelocityFromSpeed(cue);
    }

private:
    void Remove(int k) {
        e_.balls[k].x = kOffTable;
        e_.balls[k].y = kOffTable;
    }

    bool Put(int k, int64_t x, int64_t y, int64_t clearance) {
        if (x < e_.reboundX - 200000 || x > e_.tableWidth - e_.reboundX + 200000 ||
            y < e_.reboundY - 200000 || y > e_.tableHeight - e_.reboundY + 200000)
            return false;
        for (int j = 0; j < kBallCount; ++j) {
            const BallState& o = e_.balls[j];
            if (j == k || o.OffTable())
                continue;
            const int64_t dx = o.x - x;
            const int64_t dy = o.y - y;
            if (dx * dx + dy * dy < clearance * clearance)
                return false;
        }
        e_.balls[k].x = x;
        e_.balls[k].y = y;
        return true;
    }

    void PlaceFree(int k) {
        for (int tries = 0; tries < 50; ++tries) {
            const int64_t x = dice_.Between(e_.reboundX, e_.tableWidth - e_.reboundX);
            const int64_t y = dice_.Between(e_.reboundY, e_.tableHeight - e_.reboundY);
            if (Put(k, x, y, kD))
                return;
        }
    }

    // Next to a ball already placed, at exactly D (or a unit either side of it).
    void PlaceFrozen(int k) {
        // Offsets whose length is exactly D: along the axes and along 3-4-5 triangles.
        static constexpr int64_t kOffsets[][2] = {
            {kD, 0},
            {-kD, 0},
            {0, kD},
            {0, -kD},
            {1800000, 2400000},
            {-1800000, 2400000},
            {1800000, -2400000},
            {-1800000, -2400000},
            {2400000, 1800000},
            {-2400000, 1800000},
            {2400000, -1800000},
            {-2400000, -1800000},
        };
        for (int tries = 0; tries < 30; ++tries) {
            const int anchor = static_cast<int>(dice_.Between(0, kBallCount - 1));
            if (anchor == k || e_.balls[anchor].OffTable())
                continue;
            const auto& o = kOffsets[dice_.Between(0, 11)];
            const int64_t nudge = dice_.Between(-1, 1);
            const int64_t x = e_.balls[anchor].x + o[0] + (o[0] > 0 ? nudge : -nudge);
            const int64_t y = e_.balls[anchor].y + o[1];
            if (Put(k, x, y, kD - 2))
                return;
        }
        PlaceFree(k);
    }

    // On a rebound line (a unit either side), as a ball resting against the cushion.
    bool PlaceOnCushion(int k) {
        const int64_t W = e_.tableWidth;
        const int64_t H = e_.tableHeight;
        const int64_t nudge = dice_.Between(-1, 1);
        for (int tries = 0; tries < 20; ++tries) {
            const int64_t along = dice_.Between(0, 1);
            int64_t x = 0;
            int64_t y = 0;
            switch (dice_.Between(0, 3)) {
            case 0:
                x = along ? dice_.Between(e_.reboundX, W - e_.reboundX) : e_.reboundX + nudge;
                y = along ? e_.reboundY + nudge : dice_.Between(e_.reboundY, H - e_.reboundY);
                break;
            case 1:
                x = along ? dice_.Between(e_.reboundX, W - e_.reboundX) : W - e_.reboundX + nudge;
                y = along ? H - e_.reboundY + nudge : dice_.Between(e_.reboundY, H - e_.reboundY);
                break;
            case 2:
                x = dice_.Between(e_.reboundX, W - e_.reboundX);
                y = e_.reboundY + nudge;
                break;
            default:
                x = e_.reboundX + nudge;
                y = dice_.Between(e_.reboundY, H - e_.reboundY);
            }
            if (Put(k, x, y, kD))
                return true;
        }
        return false;
    }

    // Against a jaw point, in a pocket's mouth, or on its lip.
    bool PlaceInJaws(int k) {
        for (int tries = 0; tries < 20; ++tries) {
            int64_t x = 0;
            int64_t y = 0;
            if (dice_.OneIn(2)) {
                const BallState& jaw = e_.balls[dice_.Between(kFirstJawSlot, kObjectSlots - 1)];
                x = jaw.x + dice_.Between(-kD, kD);
                y = jaw.y + dice_.Between(-kD, kD);
            } else {
                const Pocket& p = e_.pockets[dice_.Between(0, kPocketCount - 1)];
                const int64_t reach = p.r + 600000;
                x = p.x + dice_.Between(-reach, reach);
                y = p.y + dice_.Between(-reach, reach);
            }
            if (x < 0 || x > e_.tableWidth || y < 0 || y > e_.tableHeight)
                continue;
            bool clear = true;
            for (int j = 0; j < kObjectSlots && clear; ++j) {
                const BallState& o = e_.balls[j];
                if (j == k || o.OffTable())
                    continue;
                const int64_t dx = o.x - x;
                const int64_t dy = o.y - y;
                clear = dx * dx + dy * dy >= (kD - 100000) * (kD - 100000);
            }
            if (clear) {
                e_.balls[k].x = x;
                e_.balls[k].y = y;
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<TableEngine> owner_ = std::make_unique<TableEngine>();
    TableEngine& e_ = *owner_;
    Dice dice_;
};

// What the shots exercised, so that the test can tell it covered what it claims.
struct Tally {
    int shots = 0;
    int steps = 0;
    int ballContacts = 0;
    int cushionContacts = 0;
    int potted = 0;
};

// Plays the shot set up on `now` through both steps, comparing after every step.
::testing::AssertionResult PlaysAlike(TableEngine& now, LegacyEngine& old, Tally& tally) {
    old.CopyFrom(now);
    int steps = 0;
    while (steps == 0 || (now.anyMoving && steps < kStepLimit)) {
        now.Step();
        old.Step();
        ++steps;
        const std::string d = Difference(now, old);
        if (!d.empty())
            return ::testing::AssertionFailure() << "step " << steps << ": " << d;
        tally.ballContacts += now.ballContact;
        tally.cushionContacts += now.cushionContact;
    }
    tally.steps += steps;
    return ::testing::AssertionSuccess();
}

int BallsOnTable(const TableEngine& e) {
    int n = 0;
    for (int k = 0; k < kBallCount; ++k)
        n += e.balls[k].OffTable() ? 0 : 1;
    return n;
}

void PlayGames(uint64_t seed, int games, int shotsPerGame, bool floating, Tally& tally) {
    auto old = std::make_unique<LegacyEngine>();
    for (int game = 0; game < games; ++game) {
        Table table(seed + static_cast<uint64_t>(game));
        TableEngine& e = table.Engine();
        const auto layout = static_cast<Layout>(game % static_cast<int>(Layout::Count));
        table.Arrange(layout);
        for (int shot = 0; shot < shotsPerGame; ++shot) {
            table.ReplaceCueBall();
            if (floating)
                table.FloatingStrike();
            else
                table.Strike();
            const int before = BallsOnTable(e);
            ASSERT_TRUE(PlaysAlike(e, *old, tally))
                << "game " << game << " (layout " << static_cast<int>(layout) << "), shot " << shot
                << (floating ? ", floating mode" : "");
            tally.potted += before - BallsOnTable(e);
            tally.shots += 1;
            e.errorCode = 0;
            if (floating)
                e.trig.Init(false);
        }
    }
}

TEST(StepEquivalence, IntegerShotsMatchTheOldStepAfterEveryStep) {
    Tally tally;
    PlayGames(20261217, 12, 3, false, tally);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(tally.shots, 36);
    EXPECT_GT(tally.steps, 150000);
    EXPECT_GT(tally.ballContacts, 100);
    EXPECT_GT(tally.cushionContacts, 1000);
    EXPECT_GT(tally.potted, 5);
}

// Where the processor estimates four pairs at a time, the shots above ran that way; these
// run the one-at-a-time form that every other processor uses.
TEST(StepEquivalence, OnePairAtATimeMatchesTheOldStepToo) {
    struct Restore {
        bool wide = WideRowsEnabled();
        ~Restore() { EnableWideRows(wide); }
    } restore;
    EnableWideRows(false);
    Tally tally;
    PlayGames(7031, 4, 3, false, tally);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(tally.shots, 12);
    EXPECT_GT(tally.ballContacts, 30);
}

TEST(StepEquivalence, FloatingTrialShotsMatchTheOldStepAfterEveryStep) {
    Tally tally;
    PlayGames(99173, 6, 2, true, tally);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(tally.shots, 12);
    EXPECT_GT(tally.steps, 50000);
    EXPECT_GT(tally.ballContacts, 30);
}

// The square root against the old Newton iteration it now takes a short cut to: every
// number up to a few million, the neighbourhood of every square of the engine's range (where
// the iteration alternates), both sides of the short cut's limit, and a spread of large
// numbers up to where the iteration no longer settles.
TEST(StepEquivalence, SquareRootMatchesTheOldIteration) {
    for (int64_t n = 0; n < 4000000; ++n)
        ASSERT_EQ(FixedTrig::ISqrt(n), legacy::LegacyTrig::ISqrt(n)) << n;
    for (int64_t k = 2; k < (int64_t{1} << 26); k += 1 + k / 4096) {
        for (int64_t d = -2; d <= 2 * k + 2; d += (d < 2 || d > 2 * k - 2) ? 1 : k / 3 + 1) {
            const int64_t n = k * k + d;
            ASSERT_EQ(FixedTrig::ISqrt(n), legacy::LegacyTrig::ISqrt(n)) << n;
        }
    }
    const int64_t limit = int64_t{1} << 48;
    for (int64_t n = limit - 5000; n < limit + 5000; ++n)
        ASSERT_EQ(FixedTrig::ISqrt(n), legacy::LegacyTrig::ISqrt(n)) << n;
    Dice dice(4711);
    for (int bits = 20; bits <= 62; ++bits) {
        for (int i = 0; i < 20000; ++i) {
            const int64_t n = dice.Between(int64_t{1} << (bits - 1), (int64_t{1} << bits) - 1);
            ASSERT_EQ(FixedTrig::ISqrt(n), legacy::LegacyTrig::ISqrt(n)) << n;
        }
    }
}

// A chain within one step: the cue ball sets a resting ball moving, and that ball meets a
// third one it already lies within reach of, before the step ends. The pair of the two
// resting balls had no speed when the contact pass ran.
TEST(StepEquivalence, ChainWithinOneStepMatches) {
    auto owner = std::make_unique<TableEngine>();
    TableEngine& e = *owner;
    e.Setup(1086, 603);
    for (int k = 0; k < kBallCount; ++k)
        e.balls[k].x = e.balls[k].y = kOffTable;
    e.ResetShotState();
    const int64_t y = e.halfHeight;
    e.balls[2] = {};
    e.balls[3] = {};
    e.balls[4] = {};
    for (int k : {2, 3, 4})
        e.balls[k].y = y;
    e.balls[3].x = 50000000;
    e.balls[4].x = 50000000 + kD - 5;
    e.balls[2].x = 50000000 - kD + 1000;
    e.ResetShotState();
    e.balls[3].gap[4] = kD - 5; // measured while one of them still moved
    e.balls[2].speed = 50000;
    e.balls[2].dir = e.trig.pi2;
    e.trig.VelocityFromSpeed(e.balls[2]);
    e.anyMoving = 1;

    auto first = std::make_unique<TableEngine>(e);
    first->Step();
    EXPECT_GT(first->balls[4].speed, 0); // the third ball was struck in the first step

    auto old = std::make_unique<LegacyEngine>();
    Tally tally;
    EXPECT_TRUE(PlaysAlike(e, *old, tally));
}

} // namespace
} // namespace quellin

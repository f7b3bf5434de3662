// Determinism: a fixed sequence of shots from the break, with ball-in-hand placements and
// re-racks, must reproduce the committed ball-state hash after every shot, whatever the
// compiler and optimisation level.
//
// To record the hashes (once, when the engine's results are meant to change), run the
// test with QUELLIN_WRITE_GOLDEN set to the path of tests/engine/GoldenHashes.inc.

#include "engine/Clock.h"
#include "engine/TableEngine.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace quellin {
namespace {

const uint64_t kGoldenHashes[] = {
#include "GoldenHashes.inc"
};

constexpr int kShots = 240;
constexpr int kStepLimit = 200000;

// A small fixed generator so the sequence is the same everywhere.
class ShotDice {
public:
    int64_t Between(int64_t lo, int64_t hi) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t span = static_cast<uint64_t>(hi - lo + 1);
        return lo + static_cast<int64_t>((state_ >> 33) % span);
    }

private:
    uint64_t state_ = 20260101;
};

struct Match {
    std::unique_ptr<TableEngine> owner = std::make_unique<TableEngine>();
    TableEngine& e = *owner;
    uint8_t counted[kBallCount]{};
    ShotDice dice;
    int racks = 1;
    int placements = 0;
    int autoPlacements = 0;

    Match() { e.Setup(1086, 603); }

    void Rerack() {
        e.Rack();
        e.ResetShotState();
        for (uint8_t& c : counted)
            c = 0;
        ++racks;
    }

    void BallInHand() {
        if (dice.Between(0, 2) > 0) {
            for (int tries = 0; tries < 20; ++tries) {
                // Drawn in separate statements: argument order differs between compilers.
                const auto xPx = static_cast<int32_t>(dice.Between(785, 925));
                const auto yPx = static_cast<int32_t>(dice.Between(170, 435));
                if (e.TryPlaceCueBall(1, 0, xPx, yPx)) {
                    ++placements;
                    return;
                }
            }
        }
        e.PlaceCueBallAuto();
        ++autoPlacements;
    }

    // Strikes the next shot: at a ball on the table, at a point, or along an angle.
    void Strike() {
        const int64_t power = dice.Between(1, 100);
        const int64_t side = dice.Between(-100, 100);
        const int64_t vertical = dice.Between(-100, 100);
        const int64_t kind = dice.Between(0, 3);
        if (kind == 0) {
            e.Shoot(dice.Between(0, e.trig.twoPi - 1), power, side, vertical);
            return;
        }
        int target = static_cast<int>(dice.Between(1, kBallCount - 1));
        for (int n = 0; n < kBallCount && e.balls[target].OffTable(); ++n)
            target = target % (kBallCount - 1) + 1;
        int32_t xPx = static_cast<int32_t>(dice.Between(20, 1066));
        int32_t yPx = static_cast<int32_t>(dice.Between(20, 583));
        if (kind != 1 && !e.balls[target].OffTable()) {
            xPx = static_cast<int32_t>(e.balls[target].x / 100000 + dice.Between(-2, 2));
            yPx = static_cast<int32_t>(e.balls[target].y / 100000 + dice.Between(-2, 2));
        }
        e.ShootAt(power, side, vertical, xPx, yPx);
    }

    // Plays one shot to rest; returns the hash of the resulting state and events.
    uint64_t PlayShot(int shot) {
        if (shot == 0) {
            FixedClock clock;
            clock.milliseconds = 123457;
            ScopedClock pin(clock);
            e.BreakShot();
        } else {
            Strike();
        }
        int steps = 0;
        while (steps == 0 || (e.anyMoving && steps < kStepLimit)) {
            e.Step();
            ++steps;
        }
        const ShotTally t = e.TallyShot(counted);
        uint64_t h = HashBalls(e);
        h = h * 1099511628211ull ^ static_cast<uint64_t>(steps);
        h = h * 1099511628211ull ^ static_cast<uint64_t>(static_cast<uint32_t>(e.errorCode));
        h = h * 1099511628211ull ^ static_cast<uint64_t>(t.potted10 * 100 + t.potted20);
        e.errorCode = 0; // the owner clears a reported error before the next shot
        if (t.onTable10 + t.onTable20 == 0 && e.balls[1].OffTable())
            Rerack();
        else if (t.cuePotted)
            BallInHand();
        return h;
    }
};

TEST(Golden, ShotSequenceReproducesCommittedHashes) {
    Match m;
    std::vector<uint64_t> hashes;
    for (int shot = 0; shot < kShots; ++shot)
        hashes.push_back(m.PlayShot(shot));

    if (const char* path = std::getenv("QUELLIN_WRITE_GOLDEN")) {
        FILE* f = std::fopen(path, "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "// Written by the golden test from a run; never edit by hand.\n");
        for (uint64_t h : hashes)
            std::fprintf(f, "0x%016" PRIx64 "ull,\n", h);
        std::fclose(f);
        GTEST_SKIP() << "hashes written to " << path;
    }

    const int committed = static_cast<int>(sizeof(kGoldenHashes) / sizeof(kGoldenHashes[0]));
    ASSERT_EQ(committed, kShots) << "record the hashes first";
    for (int shot = 0; shot < kShots; ++shot)
        ASSERT_EQ(hashes[shot], kGoldenHashes[shot]) << "first divergence at shot " << shot;
    // The sequence exercises what it claims to.
    EXPECT_GE(m.racks, 2);
    EXPECT_GE(m.placements, 1);
    EXPECT_GE(m.autoPlacements, 1);
}

} // namespace
} // namespace quellin

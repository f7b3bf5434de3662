#pragma once
// A set-up table and small helpers shared by the engine tests.

#include "engine/TableEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace quellin {

constexpr int64_t kW = 108600000;
constexpr int64_t kH = 60300000;

class EngineTest : public ::testing::Test {
protected:
    // The engine record is large; keep it on the heap.
    std::unique_ptr<TableEngine> owner = std::make_unique<TableEngine>();
    TableEngine& e = *owner;

    void SetUp() override { e.Setup(1086, 603); }

    // Takes every ball off the table and starts a fresh shot state.
    void ClearTable() {
        for (int k = 0; k < kBallCount; ++k)
            e.balls[k].x = e.balls[k].y = kOffTable;
        e.ResetShotState();
    }
    void Put(int k, int64_t x, int64_t y) {
        e.balls[k].x = x;
        e.balls[k].y = y;
        e.balls[k].falling = 0;
    }
    // Gives ball k a speed and direction as a strike would, without spin.
    void Launch(int k, int64_t speed, int64_t dir) {
        e.balls[k].speed = speed;
        e.balls[k].dir = dir;
        e.trig.VelocityFromSpeed(e.balls[k]);
    }
    // Steps until every ball rests (bounded); returns the steps taken.
    int RunToRest(int limit = 200000) {
        int steps = 0;
        e.anyMoving = 1;
        while (e.anyMoving && steps < limit) {
            e.Step();
            ++steps;
        }
        return steps;
    }
};

} // namespace quellin

// Simulation speed: shots played to rest, reported as simulated play time per second of
// computing time ("play_x": 500 means 500 times faster than real time).

#include "engine/TableEngine.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using quellin::TableEngine;

constexpr double kSecondsPerStep = 0.0005;

int RunToRest(TableEngine& e) {
    int steps = 0;
    while (steps == 0 || (e.anyMoving && steps < 200000)) {
        e.Step();
        ++steps;
    }
    return steps;
}

void ReportPlayRate(benchmark::State& state, int64_t steps) {
    state.counters["steps"] =
        benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
    state.counters["play_x"] = benchmark::Counter(static_cast<double>(steps) * kSecondsPerStep,
                                                  benchmark::Counter::kIsRate);
}

// Full-power break from the rack until every ball rests.
void BM_BreakToRest(benchmark::State& state) {
    auto table = std::make_unique<TableEngine>();
    table->Setup(1086, 603);
    auto e = std::make_unique<TableEngine>();
    int64_t steps = 0;
    for (auto _ : state) {
        *e = *table;
        e->Shoot(47124, 100, 0, 0);
        steps += RunToRest(*e);
        benchmark::DoNotOptimize(e->balls[0].x);
    }
    ReportPlayRate(state, steps);
}

// A typical mid-game shot: after a break, a medium-power cut with some spin.
void BM_MidGameShot(benchmark::State& state) {
    auto table = std::make_unique<TableEngine>();
    table->Setup(1086, 603);
    table->Shoot(47000, 85, 0, 20);
    RunToRest(*table);
    int target = 2;
    while (target < quellin::kBallCount && table->balls[target].OffTable())
        ++target;
    const auto xPx = static_cast<int32_t>(table->balls[target].x / 100000);
    const auto yPx = static_cast<int32_t>(table->balls[target].y / 100000);
    auto e = std::make_unique<TableEngine>();
    int64_t steps = 0;
    for (auto _ : state) {
        *e = *table;
        e->ShootAt(45, 20, -30, xPx, yPx);
        steps += RunToRest(*e);
        benchmark::DoNotOptimize(e->balls[0].x);
    }
    ReportPlayRate(state, steps);
}

BENCHMARK(BM_BreakToRest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreakToRest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MidGameShot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidGameShot)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

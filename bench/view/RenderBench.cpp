// The table renderer alone, on the table's own window: processor time per shot frame (all
// threads of the process, the renderer's included), with the balls drawn from the shared
// mesh or from their display lists. The balls roll a little from frame to frame.

#include "engine/TableEngine.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"

#include <QApplication>
#include <QTest>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>

using namespace quellin;

namespace {

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Ball i turned by `degrees` about an axis that differs from ball to ball.
void Roll(TableEngine& engine, double degrees) {
    for (int i = 0; i < kBallCount; ++i) {
        const double a = (degrees + 11.0 * i) * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
        const double len = std::sqrt(1.0 + 0.04 * i * i + 0.25);
        const double x = 1.0 / len, y = 0.2 * i / len, z = 0.5 / len, t = 1 - c;
        const double m[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                                {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                                {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                engine.balls[i].orientation[col * 4 + row] = float(m[row][col]);
    }
}

void BM_ShotFrame(benchmark::State& state) {
    TableEngine engine;
    engine.Setup(CStaticTable::kWidth, CStaticTable::kHeight);
    CStaticTable table;
    CTableRenderer renderer(engine);
    if (!renderer.Init(&table)) {
        state.SkipWithError("no OpenGL table");
        return;
    }
    table.show();
    if (!QTest::qWaitForWindowExposed(&table)) {
        state.SkipWithError("the table was not shown");
        return;
    }
    renderer.SetBallBuffer(state.range(0) != 0);
    double frames = 0;
    double degrees = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        Roll(engine, degrees);
        degrees += 3.0;
        renderer.ShotFrame();
        ++frames;
    }
    state.counters["cpu_ms_per_frame"] = (ProcessCpuSeconds() - cpuBefore) * 1000.0 / frames;
}

} // namespace

BENCHMARK(BM_ShotFrame)
    ->ArgName("ball_buffer")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

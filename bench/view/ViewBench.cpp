// The game form on the real renderer, paced by the real clock:
//   - frames drawn per second during a full-power break;
//   - the longest time the event loop goes unserved while the computer (High) plays a visit;
//   - processor time used while a game sits on screen with nothing moving.

#include "CStaticPwrBar.h"
#include "GameTestSupport.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace quellin;
using namespace quellin::test;

namespace {

struct ViewDeleter {
    void operator()(CGameView* v) const { delete v; }
};
using ViewPtr = std::unique_ptr<CGameView, ViewDeleter>;

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Frames shown in each whole quarter second of a shot, as frames per second: what Mesa's
// swap count gives where frames are swapped, for any way of showing them.
std::vector<double> FramesPerQuarterSecond(const std::vector<qint64>& shownAtNs) {
    std::vector<double> rates;
    if (shownAtNs.empty())
        return rates;
    constexpr qint64 kQuarter = 250'000'000;
    const qint64 start = shownAtNs.front();
    const std::size_t periods = std::size_t((shownAtNs.back() - start) / kQuarter);
    rates.assign(periods, 0.0);
    for (qint64 at : shownAtNs) {
        const std::size_t period = std::size_t((at - start) / kQuarter);
        if (period < periods)
            rates[period] += 4.0;
    }
    return rates;
}

// The drawing layers a break can run without, each switched off alone.
enum Layer : int {
    kAllLayers = 0,     // everything on, as the program runs
    kPartialFrames = 1, // frames redraw and show only what changed
    kTableCopy = 2,     // the static table restored from a copy instead of its list
    kBallBuffers = 3,   // balls from the shared mesh in vertex buffers instead of lists
};

void SwitchOff(CGameView& view, int layer) {
    switch (layer) {
    case kPartialFrames:
        view.TableControl()->SetPartialFrames(false);
        break;
    case kTableCopy:
        view.Renderer()->SetStaticTableCache(false);
        break;
    case kBallBuffers:
        view.Renderer()->SetBallBuffer(false);
        break;
    default:
        break;
    }
}

// The break: cue ball placed in the D, aimed at the apex of the rack, full power.
void RunBreaks(benchmark::State& state, int layerOff) {
    double totalFrames = 0;
    double totalSeconds = 0;
    double totalCpu = 0;
    std::vector<double> periodRates;
    for (auto _ : state) {
        TestGameHost host;
        host.practice = true;
        ViewPtr view(MakeShownView(host));
        SwitchOff(*view, layerOff);
        PlaceCueBallWithMouse(*view);
        int frames = 0;
        std::vector<qint64> shownAt;
        QElapsedTimer timer;
        QObject::connect(view.get(), &CGameView::shotFrameDrawn, [&] {
            ++frames;
            shownAt.push_back(timer.nsecsElapsed());
        });
        timer.start();
        const double cpuBefore = ProcessCpuSeconds();
        PlayVisitWithMouse(*view, AimChoice{QPoint(366, 301), 100});
        const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
        totalCpu += ProcessCpuSeconds() - cpuBefore;
        state.SetIterationTime(seconds);
        totalFrames += frames;
        totalSeconds += seconds;
        const std::vector<double> rates = FramesPerQuarterSecond(shownAt);
        periodRates.insert(periodRates.end(), rates.begin(), rates.end());
    }
    if (!periodRates.empty()) {
        std::sort(periodRates.begin(), periodRates.end());
        state.counters["fps_lowest_quarter"] = periodRates.front();
        state.counters["fps_median_quarter"] = periodRates[periodRates.size() / 2];
        state.counters["quarters"] = double(periodRates.size());
    }
    state.counters["fps"] = totalFrames / totalSeconds;
    state.counters["frames"] = totalFrames / static_cast<double>(state.iterations());
    // Processor time per frame: on a loaded machine the frame rate above is capped by the
    // share of a core the process gets; 1000 / this is the rate with a core to itself.
    state.counters["cpu_ms_per_frame"] = totalCpu * 1000.0 / totalFrames;
}

void BM_BreakFramesPerSecond(benchmark::State& state) {
    RunBreaks(state, kAllLayers);
}

// The same break with one layer off (the argument, a Layer), for the figures of each.
void BM_BreakWithoutLayer(benchmark::State& state) {
    RunBreaks(state, int(state.range(0)));
}

// Frames shown in each whole second of a shot from its first frame (a last, partial second
// is not counted).
std::vector<int> FramesPerWholeSecond(const std::vector<qint64>& shownAtNs) {
    std::vector<int> counts;
    if (shownAtNs.empty())
        return counts;
    constexpr qint64 kSecond = 1'000'000'000;
    const qint64 start = shownAtNs.front();
    counts.assign(std::size_t((shownAtNs.back() - start) / kSecond), 0);
    for (qint64 at : shownAtNs) {
        const std::size_t second = std::size_t((at - start) / kSecond);
        if (second < counts.size())
            ++counts[second];
    }
    return counts;
}

// The full-power break from five starts: for each whole second of the shot, the fewest and the
// most frames any start showed in it (counters s1_min, s1_max, ...), and the share of a core
// the client used over the whole shot, at most and on average.
void BM_BreakSeconds(benchmark::State& state) {
    std::vector<int> fewest;
    std::vector<int> most;
    double cpuShareMax = 0;
    double cpuShareSum = 0;
    for (auto _ : state) {
        TestGameHost host;
        host.practice = true;
        ViewPtr view(MakeShownView(host));
        PlaceCueBallWithMouse(*view);
        std::vector<qint64> shownAt;
        QElapsedTimer timer;
        quint64 shown = view->TableControl()->FramesShown();
        QObject::connect(view.get(), &CGameView::shotFrameDrawn, [&] {
            // Only what reached the window: a pass that changed nothing showed nothing.
            const quint64 now = view->TableControl()->FramesShown();
            if (now != shown)
                shownAt.push_back(timer.nsecsElapsed());
            shown = now;
        });
        timer.start();
        const double cpuBefore = ProcessCpuSeconds();
        PlayVisitWithMouse(*view, AimChoice{QPoint(366, 301), 100});
        const double seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
        const double share = (ProcessCpuSeconds() - cpuBefore) / seconds;
        cpuShareMax = std::max(cpuShareMax, share);
        cpuShareSum += share;
        state.SetIterationTime(seconds);
        const std::vector<int> counts = FramesPerWholeSecond(shownAt);
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (i >= fewest.size()) {
                fewest.push_back(counts[i]);
                most.push_back(counts[i]);
            }
            fewest[i] = std::min(fewest[i], counts[i]);
            most[i] = std::max(most[i], counts[i]);
        }
    }
    for (std::size_t i = 0; i < fewest.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%zu_min", i + 1);
        state.counters[name] = fewest[i];
        std::snprintf(name, sizeof name, "s%zu_max", i + 1);
        state.counters[name] = most[i];
    }
    state.counters["cpu_core_percent_max"] = cpuShareMax * 100.0;
    state.counters["cpu_core_percent_mean"] =
        cpuShareSum * 100.0 / static_cast<double>(state.iterations());
    state.counters["refresh_hz"] = QGuiApplication::primaryScreen()->refreshRate();
}

// A 0 ms timer runs each time the event loop gets control; the longest gap between two of
// its runs is the longest stall.
void BM_CpuVisitLongestStall(benchmark::State& state) {
    double longest = 0;
    for (auto _ : state) {
        TestGameHost host;
        host.skill = 2;
        host.breakOffBy = 0;
        ViewPtr view(MakeShownView(host));
        PlaceCueBallWithMouse(*view);
        // Hand the table to the CPU after a quiet shot of the person's, then time its visit.
        ChangeReferee(*view, [&](RefereeState& s) { s.myTurn = false; });
        ChangeReferee(*view, [&](RefereeState& s) { s.ballInHand = false; });
        QElapsedTimer sinceLast;
        double worst = 0;
        QTimer probe;
        probe.setInterval(0);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            worst = std::max(worst, static_cast<double>(sinceLast.nsecsElapsed()) * 1e-6);
            sinceLast.restart();
        });
        QElapsedTimer timer;
        timer.start();
        sinceLast.start();
        probe.start();
        // Only the CPU's own visit: its pause, its aim and its shot, up to the shot's end.
        bool finished = false;
        QObject::connect(view.get(), &CGameView::shotFinished, [&] { finished = true; });
        view->PlayCpuTurn(false);
        const bool ended = ServeUntil([&] { return finished; }, 60000);
        probe.stop();
        if (!ended) {
            state.SkipWithError("the CPU's shot did not end");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
        longest = std::max(longest, worst);
    }
    state.counters["longest_stall_ms"] = longest;
}

// A CPU game waiting for the person's shot: the clock ticks once a second, nothing moves.
void BM_IdleProcessorUse(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    double share = 0;
    for (auto _ : state) {
        TestGameHost host;
        ViewPtr view(MakeShownView(host));
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit); // let the first paints settle
        loop.exec();
        const double cpuBefore = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) * 1e-9;
        share = (ProcessCpuSeconds() - cpuBefore) / wallSeconds;
        state.SetIterationTime(wallSeconds);
    }
    state.counters["core_percent"] = share * 100.0;
}

} // namespace

BENCHMARK(BM_BreakFramesPerSecond)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreakSeconds)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreakWithoutLayer)
    ->ArgName("layer_off")
    ->DenseRange(kPartialFrames, kBallBuffers)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuVisitLongestStall)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleProcessorUse)
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

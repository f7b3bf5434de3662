// Strength and speed of the computer player.
//
// ChooseShot latency per skill level over a few hundred positions taken from real headless
// games (thread CPU time, so that other load on the machine does not count), each level's
// rate of legal pots and fouls from the same positions, and whole games between the levels.
//
// Run with --benchmark_filter to pick one part; each benchmark runs once and reports its
// figures as counters.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

#include "cpu/CpuPlayer.h"
#include "engine/Clock.h"
#include "game/MatchRunner.h"

namespace quellin {
namespace {

constexpr int kMinPositions = 300;

// A table about to be played by the CPU (the referee's opponent), with the referee's view.
using Visit = GameSnapshot;

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Every CPU visit of a series of High-against-Low and Medium-against-Medium games, until
// there are enough positions.
const std::vector<Visit>& Positions() {
    static std::vector<Visit> visits = [] {
        std::vector<Visit> out;
        FixedClock clock;
        ScopedClock pinned(clock);
        for (int game = 0; static_cast<int>(out.size()) < kMinPositions; ++game) {
            clock.milliseconds = 37u * static_cast<uint32_t>(game) + 11u;
            clock.calendarSeconds = 1000 + game;
            const int local = game % 2 == 0 ? kSkillHigh : kSkillMedium;
            const int other = game % 2 == 0 ? kSkillLow : kSkillMedium;
            CMatchRunner runner({local, {}}, {other, {}});
            runner.Core().SetRecording(false);
            runner.StartGame(game % 3 == 0);
            runner.PlayBreak();
            while (!runner.Over() && runner.Shots() < 200) {
                if (!runner.Referee().MyTurn())
                    out.push_back(runner.Core().Save());
                runner.PlayVisit();
            }
        }
        return out;
    }();
    return visits;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

void ChooseFromPositions(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const std::vector<Visit>& visits = Positions();
    std::vector<double> ms;
    int legalPots = 0, fouls = 0;
    for (auto _ : state) {
        ms.clear();
        legalPots = fouls = 0;
        FixedClock clock;
        ScopedClock pinned(clock);
        CGameCore core(GameMode::Cpu);
        core.SetRecording(false);
        for (size_t i = 0; i < visits.size(); ++i) {
            clock.calendarSeconds = 5000 + static_cast<int64_t>(i); // spreads the aim error
            core.Restore(visits[i]);
            const double t0 = ThreadCpuMs();
            core.StrikeComputer(core.Referee().OppGroup(), level);
            ms.push_back(ThreadCpuMs() - t0);
            // Play it out and let the referee judge it.
            const std::array<uint8_t, 16> before = core.Referee().Potted();
            core.StartShot();
            while (core.Step().moving) {
            }
            const bool foul = core.FinishShot().foul;
            bool potted = false;
            for (size_t ball = 1; ball < before.size(); ++ball)
                potted = potted || (core.Referee().Potted()[ball] != 0 && before[ball] == 0);
            fouls += foul;
            legalPots += !foul && potted;
        }
    }
    const double n = static_cast<double>(visits.size());
    state.counters["visits"] = n;
    state.counters["p50_ms"] = Percentile(ms, 0.50);
    state.counters["p95_ms"] = Percentile(ms, 0.95);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["legal_pot_rate"] = legalPots / n;
    state.counters["foul_rate"] = fouls / n;
}
BENCHMARK(ChooseFromPositions)
    ->Arg(kSkillHigh)
    ->Arg(kSkillMedium)
    ->Arg(kSkillLow)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Whole games between two levels, the break alternating; the first level is the local side.
void PlayMatches(benchmark::State& state) {
    const int first = static_cast<int>(state.range(0));
    const int second = static_cast<int>(state.range(1));
    const int games = static_cast<int>(state.range(2));
    int firstWins = 0, unfinished = 0, errors = 0, shots = 0;
    for (auto _ : state) {
        firstWins = unfinished = errors = shots = 0;
        FixedClock clock;
        ScopedClock pinned(clock);
        for (int g = 0; g < games; ++g) {
            clock.milliseconds = 7919u * static_cast<uint32_t>(g);
            clock.calendarSeconds = 20000 + 13 * g;
            CMatchRunner runner({first, {}}, {second, {}});
            runner.Core().SetRecording(false);
            const MatchResult r = runner.PlayGame(g % 2 == 0);
            firstWins += r.finished && r.localWon;
            unfinished += !r.finished;
            errors += r.engineError != 0;
            shots += r.shots;
        }
    }
    state.counters["games"] = games;
    state.counters["first_win_rate"] = static_cast<double>(firstWins) / games;
    state.counters["unfinished"] = unfinished;
    state.counters["engine_errors"] = errors;
    state.counters["shots_per_game"] = static_cast<double>(shots) / games;
}
BENCHMARK(PlayMatches)
    ->Args({kSkillHigh, kSkillLow, 100})
    ->Args({kSkillHigh, kSkillMedium, 100})
    ->Args({kSkillMedium, kSkillLow, 100})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace quellin

BENCHMARK_MAIN();

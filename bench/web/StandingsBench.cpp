// What the standings index costs the server loop: a result arriving (two players move), a
// page of the table, a player's rank and a name search, at 1,000 and 1,000,000 players.
#include "server/Standings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

// Builds the generated name for player i: "p" and seven zero-padded digits, with i taken modulo
// 10,000,000 so it always fits seven digits (player 42 gives p0000042). These are the same names
// that vorlane_web_load writes when seeding.
std::string Name(long i) {
    char n[16];
    std::snprintf(n, sizeof n, "p%07d", static_cast<int>(i % 10000000));
    return n;
}

// One table per size, built once.
CStandings& Table(long players) {
    // Tables are kept per size for the life of the process, so the two arguments get separate
    // tables. Each benchmark that uses a size after the first finds it already built and changed
    // by any runs before it.
    static std::map<long, std::unique_ptr<CStandings>> tables;
    auto& t = tables[players];
    if (!t) {
        t = std::make_unique<CStandings>();
        // Fixed seeds give the same players, records and ratings on every run. Ratings are clamped
        // to 1000..3000, so they fit the uint16_t field.
        std::mt19937 rng(5);
        std::normal_distribution<double> rating(1500, 250);
        for (long i = 0; i < players; ++i)
            t->Set(Name(i), static_cast<uint16_t>(rng() % 500), static_cast<uint16_t>(rng() % 500),
                   static_cast<uint16_t>(std::clamp(rating(rng), 1000.0, 3000.0)));
    }
    return *t;
}

// Each iteration is one finished game between two random existing players. The first player is
// recorded as winning, with rating +10 capped at 3000; the second as losing, with rating −10
// floored at 1000, which keeps ratings inside the range the table was built with.
void BM_ResultArrives(benchmark::State& state) {
    CStandings& t = Table(state.range(0));
    std::mt19937 rng(9);
    for (auto _ : state) {
        const long a = static_cast<long>(rng() % static_cast<unsigned>(state.range(0)));
        const long b = static_cast<long>(rng() % static_cast<unsigned>(state.range(0)));
        const Standing* x = t.Find(Name(a));
        const Standing* y = t.Find(Name(b));
        t.Set(Name(a), static_cast<uint16_t>(x->won + 1), x->lost,
              static_cast<uint16_t>(std::min(3000, x->rating + 10)));
        t.Set(Name(b), y->won, static_cast<uint16_t>(y->lost + 1),
              static_cast<uint16_t>(std::max(1000, y->rating - 10)));
    }
}

void BM_PageWithRanks(benchmark::State& state) {
    CStandings& t = Table(state.range(0));
    std::mt19937 rng(3);
    for (auto _ : state) {
        // A random page start rounded down to a multiple of 50. For example, a draw of 1234 gives
        // offset 1200.
        const size_t offset = rng() % t.Size() / 50 * 50;
        const std::vector<const Standing*> page = t.Page(offset, 50);
        benchmark::DoNotOptimize(t.PageRanks(offset, page));
    }
}

void BM_NameSearch(benchmark::State& state) {
    CStandings& t = Table(state.range(0));
    for (auto _ : state) {
        // Every generated name in the 1,000-player table begins "p00". In the 1,000,000-player
        // table, only p0000000 to p0099999 do, which is 100,000 names.
        benchmark::DoNotOptimize(t.SearchCount("p00"));
        benchmark::DoNotOptimize(t.Search("p00", 0, 50));
    }
}

BENCHMARK(BM_ResultArrives)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_PageWithRanks)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_NameSearch)->Arg(1000)->Arg(1000000);

} // namespace

BENCHMARK_MAIN();

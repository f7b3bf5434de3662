// What refereeing costs the server: the CPU time the referee's worker spends following whole
// games, one at a time and 75 at once (every input of every game handed over in turn, as the
// relay would), and the size of an archived game.
//
// The games are honest games chosen by the computer for both sides, sent as players' shots.

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "HonestGame.h"
#include "server/GameReferee.h"
#include "server/Pairings.h"

namespace {

double ProcessCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

const std::vector<HonestGame>& Games() {
    static const std::vector<HonestGame> games = [] {
        std::vector<HonestGame> out;
        for (int i = 0; i < 5; ++i)
            out.push_back(PlayHonestGame());
        return out;
    }();
    return games;
}

int Shots(const HonestGame& game) {
    int shots = 0;
    for (const GameInput& in : game.inputs)
        shots += in.type == Pckt::MoveData;
    return shots;
}

void WaitIdle(const CGameReferee& referee) {
    while (!referee.Idle()) {
        timespec pause{0, 200000};
        nanosleep(&pause, nullptr);
    }
}

// `concurrent` games at once, their inputs interleaved; CPU time per game and per shot.
void FollowGames(benchmark::State& state) {
    const int concurrent = static_cast<int>(state.range(0));
    double cpuMs = 0;
    int shots = 0;
    size_t archivedBytes = 0;
    int archived = 0;
    for (auto _ : state) {
        CGameReferee referee({});
        std::vector<uint32_t> ids;
        std::vector<const HonestGame*> games;
        shots = 0;
        for (int g = 0; g < concurrent; ++g) {
            games.push_back(&Games()[static_cast<size_t>(g) % Games().size()]);
            ids.push_back(referee.Open("breaker", "offerer"));
            referee.Begin(ids.back(), 1797450000);
            shots += Shots(*games.back());
        }
        const double t0 = ProcessCpuMs();
        for (size_t step = 0;; ++step) {
            bool any = false;
            for (size_t g = 0; g < games.size(); ++g) {
                if (step >= games[g]->inputs.size())
                    continue;
                any = true;
                const GameInput& in = games[g]->inputs[step];
                referee.Input(ids[g], TableInputOf(in.side, in.type, in.payload.data(),
                                                   static_cast<int>(in.payload.size())));
            }
            // Every game is followed as its inputs arrive, as the server does.
            if (step % 8 == 7 || !any)
                WaitIdle(referee);
            if (!any)
                break;
        }
        WaitIdle(referee);
        cpuMs = ProcessCpuMs() - t0;
        for (uint32_t id : ids)
            referee.Close(id, ReplayEnd::Concession);
        WaitIdle(referee);
        archived = 0;
        archivedBytes = 0;
        for (const Replay& r : referee.TakeFinished()) {
            archivedBytes += quellin::FormatReplay(r).size();
            ++archived;
        }
    }
    state.counters["games"] = concurrent;
    state.counters["cpu_ms_per_game"] = cpuMs / concurrent;
    state.counters["cpu_ms_per_shot"] = cpuMs / shots;
    state.counters["cpu_ms_all_games"] = cpuMs;
    state.counters["shots_per_game"] = static_cast<double>(shots) / concurrent;
    state.counters["archive_kb_per_1000_games"] =
        archived ? static_cast<double>(archivedBytes) / archived : 0.0;
}
BENCHMARK(FollowGames)->Arg(1)->Arg(75)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

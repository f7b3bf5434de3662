// Replays of a 60-shot game against the computer: verifying the file (parse, replay every
// shot, compare every hash), jumping to a shot afterwards, and the file's size.
// Goals: verify at most 1 s, a jump at most 50 ms, the file at most 8 KiB.

#include <benchmark/benchmark.h>

#include "RecordedGames.h"
#include "replay/ReplayPlayer.h"

namespace quellin {
namespace {

const std::string& SixtyShotFile() {
    static const std::string text = [] {
        // Low against Low, re-racked when a game ends early, conceded at the 60th shot.
        const testing::RecordedGame game =
            testing::RecordCpuGame({kSkillLow, kSkillLow, true, 499, 1003, 60, 60});
        return FormatReplay(game.replay);
    }();
    return text;
}

void BM_VerifySixtyShotGame(benchmark::State& state) {
    const std::string& text = SixtyShotFile();
    static CReplayVerifier verifier;
    size_t shots = 0;
    for (auto _ : state) {
        Replay replay;
        const ReplayVerdict verdict = verifier.VerifyText(text, replay);
        if (!verdict.ok)
            state.SkipWithError(verdict.error.Message().c_str());
        shots = replay.ShotCount();
    }
    state.counters["shots"] = static_cast<double>(shots);
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_VerifySixtyShotGame)->Unit(benchmark::kMillisecond);

// Jumping to shot k after verification: the kept position becomes the player's.
void BM_JumpToShot(benchmark::State& state) {
    const std::string& text = SixtyShotFile();
    static CReplayVerifier verifier;
    static Replay replay;
    if (!verifier.VerifyText(text, replay).ok) {
        state.SkipWithError("the game does not verify");
        return;
    }
    CReplayPlayer player(replay);
    const std::vector<ReplayPosition>& positions = verifier.Positions();
    size_t k = 0;
    for (auto _ : state) {
        k = (k * 37 + 11) % positions.size(); // anywhere, in no order
        player.Restore(positions[k]);
        benchmark::DoNotOptimize(player.Engine().balls[0].x);
    }
}
BENCHMARK(BM_JumpToShot)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quellin

BENCHMARK_MAIN();

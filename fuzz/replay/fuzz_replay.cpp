// Feeds arbitrary bytes to the replay parser. A file it accepts must write back to text that
// reads to the same file; a short accepted game is also played through the verifier, so the
// engine and the referee meet whatever numbers a file can carry.

#include "replay/ReplayPlayer.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr size_t kVerifiedShots = 2; // keeps each run short at -O0

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quellin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Replay replay;
    ReplayError error;
    if (!ParseReplay(text, replay, error)) {
        if (error.text.empty() || !replay.events.empty())
            std::abort(); // a refusal always says why and never keeps part of a game
        return 0;
    }
    const std::string written = FormatReplay(replay);
    Replay again;
    if (!ParseReplay(written, again, error) || FormatReplay(again) != written)
        std::abort();
    if (replay.ShotCount() <= kVerifiedShots) {
        static CReplayVerifier verifier;
        verifier.Verify(replay);
    }
    return 0;
}

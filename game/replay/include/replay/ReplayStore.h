#pragma once
// The folder of saved replays: file names from the start time and the players, saving
// without ever leaving a half-written file, and keeping only the newest files.

#include "replay/ReplayFormat.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quellin {

inline constexpr size_t kReplaysKept = 200;
inline constexpr char kReplayExtension[] = ".replay";

// "2026-12-16_19-40-05_Ann_vs_Bob.replay" (the start time shifted by utcOffsetSeconds, the
// players with anything but letters, digits, '-' and '_' turned into '_'); practice games
// are "..._Ann_practice.replay", computer games "..._Ann_vs_Computer-High.replay".
std::string ReplayFileName(const Replay& replay, int64_t utcOffsetSeconds);

// Writes the replay into folder (created if missing) under its file name, with "-2", "-3"...
// added when that name is taken, then deletes the oldest replay files beyond `keep`. Returns
// the path written, or an empty path with error set.
std::filesystem::path SaveReplay(const std::filesystem::path& folder, const Replay& replay,
                                 int64_t utcOffsetSeconds, std::string& error,
                                 size_t keep = kReplaysKept);

// The replay files of folder (names as ReplayFileName makes them), oldest first.
std::vector<std::filesystem::path> ListReplays(const std::filesystem::path& folder);

} // namespace quellin

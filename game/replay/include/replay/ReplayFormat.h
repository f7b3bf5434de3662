#pragma once
// A recorded game as its inputs alone: the header (mode, names, who broke, start time) and,
// in order, every cue-ball placement, shot, re-rack and time-out foul, each shot followed by
// the engine's state hash at rest, and how the game ended. Chat is never part of it.
//
// The file is text, one event per line, the version line first (docs/replays.md). The parser
// treats a file as hostile input: it bounds its size, its lines and every number, and either
// returns the whole game or an error naming the first line at fault, never part of a game.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/GameMode.h"

namespace quellin {

inline constexpr int kReplayVersion = 1;
inline constexpr std::string_view kReplayMagic = "quellin-replay";
inline constexpr size_t kReplayMaxBytes = 512 * 1024;
inline constexpr size_t kReplayMaxLine = 160;
inline constexpr size_t kReplayMaxNameBytes = 32;
inline constexpr size_t kReplayMaxShots = 4000;
inline constexpr size_t kReplayMaxEvents = 3 * kReplayMaxShots;
// Shot angles as the engine accepts them before it clamps nonsense.
inline constexpr int64_t kReplayAngleLimit = 1000000000000;
// Engine coordinates of a placement: ten tables either way.
inline constexpr int64_t kReplayCoordinateLimit = 1000000000;
// The table every replay is played on (the game form's table size in pixels).
inline constexpr int64_t kReplayTableWidth = 1086;
inline constexpr int64_t kReplayTableHeight = 603;

enum class ReplayEnd {
    Win,          // the black decided it for the recording player
    Loss,         // the black decided it for the opponent
    Concession,   // the recording player left before the end
    OpponentLeft, // the opponent left before the end
    Left,         // a practice game was left
};

enum class ReplayEventKind { Place, Shot, ReRack, TimeOut };

// A shot exactly as the engine took it: either struck at a table pixel (the players' shots,
// also the form in which an online shot crosses the wire), or struck along an engine angle
// (the computer's shots and the break), where `intended` is the angle the follow pushes
// along; it differs from `angle` when the computer's aim erred.
struct ReplayShot {
    bool atPoint = true;
    int32_t aimX = 0; // atPoint: table pixels
    int32_t aimY = 0;
    int64_t angle = 0; // !atPoint: integer-mode angles
    int64_t intended = 0;
    int32_t power = 0;
    int32_t side = 0;
    int32_t top = 0;
    uint64_t hash = 0; // HashBalls once the shot came to rest
};

struct ReplayEvent {
    ReplayEventKind kind = ReplayEventKind::Shot;
    int line = 0;             // the event's line in the file it was read from (0: built)
    int64_t x = 0, y = 0;     // Place: engine coordinates of the cue ball
    ReplayShot shot;          // Shot
    bool localBreaks = false; // ReRack in a CPU game: who breaks the new game
};

struct Replay {
    GameMode mode = GameMode::Practice;
    int cpuLevel = 0;     // CPU games: 0 High, 1 Medium, 2 Low (the chooser's levels)
    std::string player;   // the recording player
    std::string opponent; // online: the opponent's name; empty otherwise
    bool localBreaks = true;
    int64_t startTime = 0; // seconds since 1970 (UTC)
    std::vector<ReplayEvent> events;
    ReplayEnd end = ReplayEnd::Left;
    int endLine = 0;

    size_t ShotCount() const;
};

struct ReplayError {
    int line = 0; // 0 when no line is at fault
    std::string text;
    // "Line N: text", or the text alone when no line is at fault.
    std::string Message() const;
};

// The file's text.
std::string FormatReplay(const Replay& replay);
// Parses a whole file; false with error set when anything in it is wrong.
bool ParseReplay(std::string_view text, Replay& out, ReplayError& error);

// A name as it may stand in a file: printable, no leading or trailing blanks, bounded.
std::string SanitizeReplayName(std::string_view name);
// "High", "Medium" or "Low" for a chooser level.
const char* CpuLevelName(int level);
// UTC time as "2026-12-16T19:40:05Z" and back; false for anything else.
std::string FormatReplayTime(int64_t seconds);
bool ParseReplayTime(std::string_view text, int64_t& seconds);

} // namespace quellin

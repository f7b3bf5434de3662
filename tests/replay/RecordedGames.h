#pragma once
// Games recorded for the replay tests and benchmarks: computer games through the headless
// match runner, and a small driver that plays practice and online games through the game
// core, which records as it goes.

#include "engine/Clock.h"
#include "game/GameCore.h"
#include "game/MatchRunner.h"
#include "replay/ReplayRecorder.h"

#include <cstdint>
#include <vector>

namespace quellin::testing {

struct CpuGameSetup {
    int localLevel = kSkillHigh;
    int opponentLevel = kSkillHigh;
    bool localBreaks = true;
    uint32_t milliseconds = 0; // pins the break's deviation
    int64_t seconds = 0;       // pins the aim error of Medium and Low
    int concedeAfter = 0;      // > 0: the recording player concedes after this many shots
    int minShots = 0;          // > 0: re-rack finished games until this many shots were played
};

struct RecordedGame {
    Replay replay;
    std::vector<uint64_t> restHashes; // HashBalls at rest, shot by shot, as played
    uint64_t finalHash = 0;           // HashBalls at the end of the live game
    bool finished = false;
    bool localWon = false;
};

// Plays and records a computer-against-computer game.
RecordedGame RecordCpuGame(const CpuGameSetup& setup);

// Plays a practice or online game as the form does: placements, shots at table pixels,
// re-racks, time-out fouls and (practice) undone shots, recording each.
class LiveGame {
public:
    LiveGame(GameMode mode, bool localBreaks);

    // Places the cue ball at a table pixel; false when it is not in hand or the spot is
    // illegal.
    bool Place(int32_t xPx, int32_t yPx);
    // Places the cue ball where the automatic re-spot put it.
    bool PlaceWhereItLies();
    // Strikes at the centre of the first object ball the shooter may hit, and runs to rest.
    void ShootAtFirstLegalBall(int32_t power, int32_t side, int32_t top);
    void ShootAt(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top);
    bool Undo();
    void ReRack();
    void TimeOut();
    void End(ReplayEnd end);
    const Replay& Game() const { return core.Recorder().Game(); }

    CGameCore core;
    TableEngine& engine;
    const CReferee& referee;
    std::vector<uint64_t> restHashes;
    GameMode mode;
};

} // namespace quellin::testing

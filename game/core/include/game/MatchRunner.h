#pragma once
// Runs a game against the computer without a window, through the game core: strike, step to
// rest, judge, announce, and start the next visit. Either side may be the computer player at a
// skill level or a script that chooses the shot itself. The local side takes the cue ball in
// hand where the automatic re-spot left it.
//
// The clock source of engine/Clock.h decides the CPU's break deviation and aim error; pin it
// with a FixedClock to make a game repeat exactly.

#include <cstdint>
#include <functional>
#include <utility>

#include "cpu/CpuPlayer.h"
#include "game/GameCore.h"

namespace quellin {

// A shot as a player strikes it.
struct ShotInput {
    int64_t angle = 0; // integer-mode direction
    int64_t power = 0;
    int64_t side = 0;
    int64_t vertical = 0;
};

// A scripted player: given the table and the referee before the visit, the shot to play.
using ShotScript = std::function<ShotInput(const TableEngine&, const CReferee&)>;

// One side of the match: the CPU at `level`, unless a script is given.
struct MatchSide {
    int level = kSkillHigh;
    ShotScript script;
};

struct MatchResult {
    bool finished = false;   // the black decided the game
    bool localWon = false;   // valid when finished
    int shots = 0;           // every shot struck, the break included
    int32_t engineError = 0; // the engine's error if a shot raised one, else 0
    uint64_t finalHash = 0;  // HashBalls of the table at the end
};

class CMatchRunner {
public:
    // "Local" is the side the referee calls "my"; `who` names the recording's players.
    CMatchRunner(MatchSide local, MatchSide opponent, const GameStart& who = {});

    // Plays a whole game from a new rack until the black decides it, an engine error stops
    // it, or maxShots shots have been struck.
    MatchResult PlayGame(bool localBreaks, int maxShots = 1000);

    // The pieces PlayGame is made of, for callers that watch every visit.
    void StartGame(bool localBreaks);
    // The breaking side's break from where the rack put the cue ball.
    void PlayBreak();
    // The visit of whoever the referee says shoots next. Does nothing once the game is over.
    void PlayVisit();

    // Over once the black decided the game or a shot raised an engine error: no further visit
    // is played on a broken table.
    bool Over() const { return Referee().GameOver() || m_EngineError != 0; }
    int Shots() const { return m_Shots; }
    int32_t EngineError() const { return m_EngineError; }

    CGameCore& Core() { return m_Core; }
    const TableEngine& Engine() const { return m_Core.Engine(); }
    TableEngine& MutableEngine() { return m_Core.MutableEngine(); }
    const CReferee& Referee() const { return m_Core.Referee(); }

private:
    const MatchSide& SideToShoot() const;
    void StrikeFor(const MatchSide& side);
    void RunShot();

    CGameCore m_Core{GameMode::Cpu};
    MatchSide m_Local;
    MatchSide m_Opponent;
    GameStart m_Who;
    int m_Shots = 0;
    int32_t m_EngineError = 0;
};

} // namespace quellin

#pragma once
// Runs a two-player game without a window: what the game form does between shots, on a real
// engine and referee. Strike, step until rest feeding the referee's first-contact record,
// judge, announce, re-spot a cue ball in hand, and start the next visit. Either side may be
// the computer player at a skill level or a script that chooses the shot itself.
//
// The clock source of engine/Clock.h decides the CPU's break deviation and aim error; pin it
// with a FixedClock to make a game repeat exactly.

#include <cstdint>
#include <functional>
#include <utility>

#include "cpu/CpuPlayer.h"
#include "engine/TableEngine.h"
#include "rules/Referee.h"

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

// Told of every input the runner gives the engine, for example to record the game. Each is
// optional.
struct MatchObserver {
    // The local side took the cue ball in hand where it lies.
    std::function<void(const TableEngine&)> placed;
    // A script's shot, struck with engine.Shoot(angle, power, side, vertical).
    std::function<void(const TableEngine&, const ShotInput&)> scriptShot;
    // The computer's shot or the break, set up in the engine with this power and no spin.
    std::function<void(const TableEngine&, int64_t power)> computerShot;
    // The shot came to rest (before the referee judges it).
    std::function<void(const TableEngine&)> atRest;
};

struct MatchResult {
    bool finished = false;   // the black decided the game
    bool localWon = false;   // valid when finished
    int shots = 0;           // every shot struck, the break included
    int32_t engineError = 0; // the engine's error code if a shot raised one, else 0
    uint64_t finalHash = 0;  // HashBalls of the table at the end
};

class CMatchRunner {
public:
    // The engine must have been set up; the referee must be an offline (CPU game) referee.
    // "Local" is the side the referee calls "my".
    CMatchRunner(TableEngine& engine, CReferee& referee, MatchSide local, MatchSide opponent);

    // Plays a whole game from a new rack until the black decides it, an engine error stops
    // it, or maxShots shots have been struck.
    MatchResult PlayGame(bool localBreaks, int maxShots = 1000);

    // The pieces PlayGame is made of, for callers that watch every visit.
    void StartGame(bool localBreaks);
    // The breaking side's break from where the rack put the cue ball.
    void PlayBreak();
    // The visit of whoever the referee says shoots next. Does nothing once the game is over.
    void PlayVisit();
    // Strike done: steps the shot to rest feeding RecordContact; false if the engine raised
    // an error (the shot then ends where it stands).
    bool RunShot();
    // Judges the shot at rest and announces the next visit.
    TurnAnnouncement FinishShot();

    void SetObserver(MatchObserver observer) { m_Observer = std::move(observer); }

    bool Over() const { return m_Referee.m_GameOver || m_Engine.errorCode != 0; }
    int Shots() const { return m_Shots; }

private:
    const MatchSide& SideToShoot() const;
    void StrikeFor(const MatchSide& side, int32_t group);
    void Rested();

    TableEngine& m_Engine;
    CReferee& m_Referee;
    MatchSide m_Local;
    MatchSide m_Opponent;
    CCpuPlayer m_Cpu;
    MatchObserver m_Observer;
    int m_Shots = 0;
};

} // namespace quellin

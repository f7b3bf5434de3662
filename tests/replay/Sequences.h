// Scripted games through the replay tests' game driver, shared by the golden-value test.
#pragma once
#include "RecordedGames.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace quellin::testing {

struct SequenceOutcome {
    uint64_t hash = 0;
    size_t shots = 0;
    bool myTurn = false;
    int32_t myGroup = 0;
    int32_t oppGroup = 0;
    bool freeBall = false;
    bool twoVisits = false;
    bool ballInHand = false;
    bool gameOver = false;
    bool iWin = false;
};

inline bool GameOverOf(const LiveGame& g) {
    return g.referee.GameOver();
}
inline bool InHandOf(const LiveGame& g) {
    return g.referee.BallInHand();
}

// Visits of the side to shoot: the cue ball taken where it lies when in hand, then a drive at
// the first ball it may hit, power and spin varying with the visit; time-outs at the visits
// listed.
inline void PlayVisits(LiveGame& g, int visits, int timeOutA, int timeOutB, int basePower) {
    for (int v = 0; v < visits && !GameOverOf(g); ++v) {
        if (v == timeOutA || v == timeOutB) {
            g.TimeOut();
            continue;
        }
        if (InHandOf(g))
            g.PlaceWhereItLies();
        g.ShootAtFirstLegalBall(basePower + (v * 7) % 45, (v % 3 - 1) * 30, (v % 2) * 20 - 10);
    }
}

inline SequenceOutcome Outcome(const LiveGame& g) {
    const CReferee& r = g.referee;
    return {HashBalls(g.engine), g.restHashes.size(), r.MyTurn(),     r.MyGroup(),  r.OppGroup(),
            r.FreeBall(),        r.TwoVisits(),       r.BallInHand(), r.GameOver(), r.IWin()};
}

} // namespace quellin::testing

// Scripted games played through the game core, each compared with the table and the referee's
// state that the form's own sequence of engine and referee calls reached with the same inputs
// before the core existed (the values below were taken from that code). They cover the break,
// fouls and free balls, groups, time-outs, a re-rack and an undone shot in practice, the black
// potted early, and a colour cleared down to the black.

#include <gtest/gtest.h>

#include "Sequences.h"

namespace quellin::testing {
namespace {

struct Golden {
    const char* name;
    uint64_t hash;
    size_t shots;
    int myTurn, myGroup, oppGroup, freeBall, twoVisits, ballInHand, gameOver, iWin;
};

const Golden kGolden[] = {
    {"online, twelve visits", 0xf5a6555fe7981bdu, 12, 1, 10, 20, 0, 0, 0, 0, 0},
    {"online, time-outs", 0xdee46b25daa57bc0u, 10, 0, 10, 20, 0, 0, 0, 0, 0},
    {"online, to the end", 0x1d61c988c8bdde08u, 110, 0, 40, 10, 0, 0, 0, 1, 1},
    {"online, hard shots to the end", 0x476e91654549f5c5u, 8, 0, 10, 20, 1, 1, 0, 1, 1},
    {"computer game, person shoots both", 0x5add9f89e8a8ad94u, 20, 0, 20, 10, 1, 1, 0, 0, 0},
    {"practice, re-rack and undo", 0x669e9ad48f3f980bu, 4, 1, -1, -1, 0, 0, 0, 0, 0},
};

SequenceOutcome Play(int which) {
    switch (which) {
    case 0: {
        LiveGame g(GameMode::Online, true);
        PlayVisits(g, 12, -1, -1, 40);
        return Outcome(g);
    }
    case 1: {
        LiveGame g(GameMode::Online, false);
        PlayVisits(g, 12, 3, 7, 35);
        return Outcome(g);
    }
    case 2: {
        LiveGame g(GameMode::Online, true);
        PlayVisits(g, 200, 9, -1, 55);
        return Outcome(g);
    }
    case 3: {
        LiveGame g(GameMode::Online, false);
        PlayVisits(g, 200, -1, -1, 80);
        return Outcome(g);
    }
    case 4: {
        LiveGame g(GameMode::Cpu, true);
        PlayVisits(g, 20, -1, -1, 60);
        return Outcome(g);
    }
    default: {
        LiveGame g(GameMode::Practice, true);
        PlayVisits(g, 3, -1, -1, 70);
        g.ReRack();
        PlayVisits(g, 2, -1, -1, 30);
        g.Undo();
        return Outcome(g);
    }
    }
}

TEST(GameSequence, TheCoreReachesWhatTheFormsSequenceReached) {
    for (int i = 0; i < static_cast<int>(std::size(kGolden)); ++i) {
        const Golden& want = kGolden[i];
        const SequenceOutcome got = Play(i);
        EXPECT_EQ(got.hash, want.hash) << want.name;
        EXPECT_EQ(got.shots, want.shots) << want.name;
        EXPECT_EQ(got.myTurn, want.myTurn != 0) << want.name;
        EXPECT_EQ(got.myGroup, want.myGroup) << want.name;
        EXPECT_EQ(got.oppGroup, want.oppGroup) << want.name;
        EXPECT_EQ(got.freeBall, want.freeBall != 0) << want.name;
        EXPECT_EQ(got.twoVisits, want.twoVisits != 0) << want.name;
        EXPECT_EQ(got.ballInHand, want.ballInHand != 0) << want.name;
        EXPECT_EQ(got.gameOver, want.gameOver != 0) << want.name;
        EXPECT_EQ(got.iWin, want.iWin != 0) << want.name;
    }
}

} // namespace
} // namespace quellin::testing

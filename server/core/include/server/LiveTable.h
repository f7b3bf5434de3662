// What the server knows of a game in progress, for the live games page. Filled in by whoever
// follows the game; today nothing does, and `known` stays false.
#pragma once

struct LiveTable {
    bool known = false;
    // For each of the two players (the pair's first and second slot): group code (-1
    // undecided, 10 reds, 20 yellows, 40 on the black) and balls of his group left.
    int group[2] = {-1, -1};
    int ballsLeft[2] = {7, 7};
};

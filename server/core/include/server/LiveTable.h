// What the server knows of a game in progress, for the live games page, from the referee.
#pragma once

struct LiveTable {
    bool known = false;
    // For the player asked about and his partner: group code (-1
    // undecided, 10 reds, 20 yellows, 40 on the black) and balls of his group left.
    int group[2] = {-1, -1};
    int ballsLeft[2] = {7, 7};
};

// Plays one of the engine benchmark's shots once, for instruction counts under callgrind:
//   valgrind --tool=callgrind --toggle-collect='*PlayMeasuredShot*' engine_profile break|mid
// counts only the measured shot, not the break that sets up the mid-game position.
// The shots are the same as in EngineBench.cpp.

#include "engine/TableEngine.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using quellin::TableEngine;

int RunToRest(TableEngine& e) {
    int steps = 0;
    while (steps == 0 || (e.anyMoving && steps < 200000)) {
        e.Step();
        ++steps;
    }
    return steps;
}

// Kept out of line so that callgrind can count this call alone.
[[gnu::noinline]] int PlayMeasuredShot(TableEngine& e) {
    return RunToRest(e);
}

} // namespace

int main(int argc, char** argv) {
    const bool mid = argc > 1 && std::strcmp(argv[1], "mid") == 0;
    auto e = std::make_unique<TableEngine>();
    e->Setup(1086, 603);
    if (!mid) {
        e->Shoot(47124, 100, 0, 0);
    } else {
        e->Shoot(47000, 85, 0, 20);
        RunToRest(*e);
        int target = 2;
        while (target < quellin::kBallCount && e->balls[target].OffTable())
            ++target;
        e->ShootAt(45, 20, -30, static_cast<int32_t>(e->balls[target].x / 100000),
                   static_cast<int32_t>(e->balls[target].y / 100000));
    }
    const int steps = PlayMeasuredShot(*e);
    std::printf("%s: %d steps, hash %016llx\n", mid ? "mid-game shot" : "break", steps,
                static_cast<unsigned long long>(quellin::HashBalls(*e)));
    return 0;
}

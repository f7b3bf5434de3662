// An honest online game as its packets: the computer chooses every shot for both sides, and
// each is sent as a player's shot is, an aim point in table pixels with power and spin. The
// game is played on a local game core from the breaker's side, so the test knows the table and
// the winner the server must agree on.
#pragma once

#include "game/GameCore.h"
#include "net/Packets.h"

#include <string>
#include <vector>

struct GameInput {
    int side = 0; // 0 the breaker, 1 the offerer
    char type = 0;
    std::string payload;
};

struct HonestGame {
    std::vector<GameInput> inputs;
    bool decided = false;
    bool breakerWon = false;
    uint64_t finalHash = 0;
};

inline std::string MovePayload(int x, int y, int power, int side, int top) {
    char out[MOVE_DATA_SZ];
    BuildMoveData({x, y, power, side, top}, out);
    return std::string(out, MOVE_DATA_SZ);
}

inline std::string PointPayload(int x, int y) {
    char out[PIXEL_POINT_SZ];
    BuildPixelPoint({x, y}, out);
    return std::string(out, PIXEL_POINT_SZ);
}

// The shooter takes the cue ball where it lies, then plays along the computer's choice.
inline HonestGame PlayHonestGame(int maxShots = 120) {
    using namespace quellin;
    HonestGame game;
    CGameCore core(GameMode::Online);
    core.SetRecording(false);
    core.SetUpTable(kReplayTableWidth, kReplayTableHeight);
    core.AwaitPartner();
    core.Begin(true, {});
    for (int shot = 0; shot < maxShots && !core.Referee().GameOver(); ++shot) {
        const int side = core.Referee().MyTurn() ? 0 : 1;
        const TableEngine& e = core.Engine();
        if (core.Referee().BallInHand()) {
            const int x = static_cast<int>(e.balls[0].x / kUnitsPerPixel);
            const int y = static_cast<int>(e.balls[0].y / kUnitsPerPixel);
            TurnAnnouncement ignored;
            core.PlaceOpponentCueBall(x, y, ignored);
            game.inputs.push_back({side, Pckt::CueBallPos, PointPayload(x, y)});
        }
        const GameSnapshot before = core.Save();
        CpuShot chosen;
        core.StrikeComputer(core.Referee().ShooterGroup(), kSkillHigh, &chosen);
        const int64_t dir = core.Engine().balls[0].dir;
        core.Restore(before);
        int64_t dx = 0, dy = 0;
        e.trig.PolarToXY(dir, 400 * kUnitsPerPixel, dx, dy);
        const int aimX = static_cast<int>((e.balls[0].x + dx) / kUnitsPerPixel);
        const int aimY = static_cast<int>((e.balls[0].y + dy) / kUnitsPerPixel);
        const int power = static_cast<int>(chosen.power < 1     ? 1
                                           : chosen.power > 100 ? 100
                                                                : chosen.power);
        core.StrikeAt(aimX, aimY, power, 0, 0);
        core.StartShot();
        core.FinishShot();
        game.inputs.push_back({side, Pckt::MoveData, MovePayload(aimX, aimY, power, 0, 0)});
    }
    game.decided = core.Referee().GameOver();
    game.breakerWon = game.decided && core.Referee().IWin();
    game.finalHash = HashBalls(core.Engine());
    return game;
}

#pragma once
// One input of an online game that changes the table: a placement, a shot or a time-out, from
// one side. Every program that follows an online game (the game form, a rejoin's rebuild, the
// watch window, the server's referee) applies it through ApplyTableInput, so that all of them
// reach the same table from the same inputs.

#include "game/GameCore.h"

#include <array>
#include <cstdint>

namespace quellin {

struct TableInput {
    enum class Kind : uint8_t { Place, Shot, TimeOut };
    Kind kind = Kind::Shot;
    // 0 the breaker (the player who accepted the offer), 1 the offerer.
    uint8_t side = 0;
    // Shot: aim x, aim y (table pixels), power, side spin, top spin. Place: x, y.
    std::array<int32_t, 5> args{};
};

// Applied whole, as the receiving client applies it: a shot is struck wherever it was aimed and
// runs to rest, a placement while the cue ball is not in hand is ignored, a time-out always
// counts. Returns the announcement the input brought (none for an ignored placement).
TurnAnnouncement ApplyTableInput(CGameCore& core, const TableInput& input);

} // namespace quellin

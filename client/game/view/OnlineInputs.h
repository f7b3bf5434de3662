#pragma once
// The inputs of an online game applied whole, as the server's referee applies them: a shot is
// struck at its aim point and runs to rest, a placement is made as told (ignored when the cue
// ball is not in hand), a time-out always counts, an aim arrow changes nothing. A rejoining
// player's form and a watcher's window rebuild the game this way from the server's history.

#include "PacketInbox.h"
#include "game/GameCore.h"

namespace quellin {

// Returns the announcement the input brought (none for an aim arrow or an ignored placement).
TurnAnnouncement ApplyWholeInput(CGameCore& core, const GamePacket& input);

} // namespace quellin

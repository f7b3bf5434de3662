/*
 * Maps a received packet's kind to the matching table input kind, copies its arguments and applies
 * it to the core. Any other kind returns an empty announcement and leaves the core untouched.
 */
#include "OnlineInputs.h"

#include "game/TableInput.h"

namespace quellin {

TurnAnnouncement ApplyWholeInput(CGameCore& core, const GamePacket& packet) {
    TableInput input;
    switch (packet.kind) {
    case GamePacket::Kind::Shot:
        input.kind = TableInput::Kind::Shot;
        break;
    case GamePacket::Kind::Place:
        input.kind = TableInput::Kind::Place;
        break;
    case GamePacket::Kind::TimeOut:
        input.kind = TableInput::Kind::TimeOut;
        break;
    default:
        return {}; // an aim arrow, or no input of the table's
    }
    input.args = packet.args;
    return ApplyTableInput(core, input);
}

} // namespace quellin

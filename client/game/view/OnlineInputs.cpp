#include "OnlineInputs.h"

namespace quellin {

TurnAnnouncement ApplyWholeInput(CGameCore& core, const GamePacket& input) {
    const auto& a = input.args;
    TurnAnnouncement announcement;
    switch (input.kind) {
    case GamePacket::Kind::Shot:
        core.StrikeAt(a[0], a[1], a[2], a[3], a[4]);
        core.StartShot();
        announcement = core.FinishShot().announcement;
        break;
    case GamePacket::Kind::Place:
        core.PlaceOpponentCueBall(a[0], a[1], announcement);
        break;
    case GamePacket::Kind::TimeOut:
        announcement = core.TimeOut();
        break;
    default:
        break;
    }
    return announcement;
}

} // namespace quellin

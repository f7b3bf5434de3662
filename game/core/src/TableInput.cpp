/*
 * Applies one table input to the core and returns the resulting announcement: a shot is struck,
 * run and finished, while a placement or a time-out calls the core directly.
 */
#include "game/TableInput.h"

namespace quellin {

TurnAnnouncement ApplyTableInput(CGameCore& core, const TableInput& input) {
    const auto& a = input.args;
    TurnAnnouncement announcement;
    switch (input.kind) {
    case TableInput::Kind::Shot:
        core.StrikeAt(a[0], a[1], a[2], a[3], a[4]);
        core.StartShot();
        announcement = core.FinishShot().announcement;
        break;
    case TableInput::Kind::Place:
        core.PlaceOpponentCueBall(a[0], a[1], announcement);
        break;
    case TableInput::Kind::TimeOut:
        announcement = core.TimeOut();
        break;
    }
    return announcement;
}

} // namespace quellin

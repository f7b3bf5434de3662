// The state of a game in progress as the server's referee follows it.
#include "server/GmsSvr.h"

LiveTable CGmsSvr::LiveTableOf(const ClientData* pCD) const {
    LiveTable table;
    RefereeStatus status;
    if (!m_Referee || pCD->GameId == 0)
        return table;
    // Asking for the table is what makes the referee follow the game: the answer shows it as
    // far as followed, and the next one shows it up to now.
    m_Referee->CatchUp(pCD->GameId);
    if (!m_Referee->Status(pCD->GameId, status))
        return table;
    const int mine = pCD->GameSide == 0 ? 0 : 1;
    table.known = true;
    table.group[0] = status.group[mine];
    table.group[1] = status.group[1 - mine];
    table.ballsLeft[0] = status.ballsLeft[mine];
    table.ballsLeft[1] = status.ballsLeft[1 - mine];
    return table;
}

// The game form's part in recording its games, and practice's Undo Shot. The core records
// every input; the form names the players and hands finished replays to the host.

#include "CGameView.h"

#include <ctime>

namespace quellin {

GameStart CGameView::Players() const {
    GameStart who;
    who.player = IsPractice() ? m_Frame->UserName() : m_Player1Name;
    who.opponent = m_Player2Name;
    who.cpuLevel = CpuLevel();
    who.startTime = m_StartTime != 0 ? m_StartTime : static_cast<int64_t>(std::time(nullptr));
    return who;
}

bool CGameView::CanUndoShot() const {
    return IsPractice() && !IsShotRunning() && !m_Closing && m_Core.CanUndoShot();
}

bool CGameView::UndoShot() {
    if (!CanUndoShot() || !m_Core.UndoShot())
        return false;
    m_AimHeld = false;
    m_CueBallValid = false;
    DrawPlainFrame();
    ResetPracticeControls();
    SetVisitFromReferee();
    return true;
}

} // namespace quellin

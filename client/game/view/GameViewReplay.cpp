// The game form's recording of its games, and practice's Undo Shot.

#include "CGameView.h"

#include <ctime>

namespace quellin {

void CGameView::RecordGameStart(bool localBreaks) {
    // A computer game re-racked before it was decided goes on in the same replay.
    if (IsCpuGame() && m_Recorder.Recording()) {
        m_Recorder.ReRack(localBreaks);
        return;
    }
    const GameMode mode = IsPractice() ? GameMode::Practice
                            : IsOnline() ? GameMode::Online
                                         : GameMode::Cpu;
    std::string player = IsPractice() ? m_Frame->UserName() : m_Player1Name;
    if (player.empty())
        player = "Player 1";
    m_Recorder.Begin(mode, CpuLevel(), player, m_Player2Name, localBreaks,
                     static_cast<int64_t>(std::time(nullptr)));
    m_History.Clear();
}

void CGameView::RecordPlacement() {
    m_Recorder.Place(m_Engine.balls[0].x, m_Engine.balls[0].y);
}

// A game without a single shot is not worth a file.
void CGameView::RecordEnd(ReplayEnd end) {
    if (!m_Recorder.Recording())
        return;
    m_Recorder.End(end);
    if (m_Recorder.Game().ShotCount() > 0 && m_Frame)
        m_Frame->GameRecorded(m_Recorder.Game());
}

bool CGameView::CanUndoShot() const {
    return IsPractice() && !IsShotRunning() && !m_Closing && m_History.Size() > 0;
}

bool CGameView::UndoShot() {
    if (!CanUndoShot() || !m_History.Pop(m_Engine, m_Referee))
        return false;
    m_Recorder.UndoShot();
    m_AimHeld = false;
    m_CueBallValid = false;
    DrawPlainFrame();
    ResetPracticeControls();
    SetVisitFromReferee();
    return true;
}

} // namespace quellin

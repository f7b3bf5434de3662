#pragma once
// A game watched live: the replay viewer's table, controls and commentary panel, fed by the
// server instead of a file. The game so far arrives whole and is applied at once; then the
// players' placements, aim arrows, shots and time-outs arrive one by one and are played as
// they happen, each shot rolled frame by frame. Nothing here can be touched: there is no cue
// control, no chat and no shot clock. The window shows both players, their ratings, their
// groups and the balls each has left, and "Watching live" until the game ends.
//
// Inputs that arrive while a shot rolls wait in a small queue; a queue that fills (a watcher
// far behind) ends the running shot at once and applies the rest without animation.

#include "CStaticCmtry.h"
#include "PacketInbox.h"
#include "ViewerTable.h"
#include "engine/TableEngine.h"
#include "game/GameCore.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace quellin {

class CStaticCueSpin;
class CStaticPwrBar;
class CStaticTable;
class CTableRenderer;

// Who plays the watched game: [0] the breaker, [1] the other.
struct WatchedPlayers {
    std::string names[2];
    int ratings[2] = {};
    int64_t startTime = 0;
};

class CWatchView : public QWidget, public CCmtrySource {
    Q_OBJECT

public:
    static constexpr int kMaxWaiting = 64;

    explicit CWatchView(QWidget* parent = nullptr);
    ~CWatchView() override;
    CWatchView(const CWatchView&) = delete;
    CWatchView& operator=(const CWatchView&) = delete;

    // The game so far, applied at once. False when the table does not hash to `hash` (the
    // window goes on; the mismatch is logged).
    bool Start(const WatchedPlayers& players, const std::vector<GamePacket>& history,
               uint64_t hash);
    // One live input.
    void Live(const GamePacket& input);
    // Watching ended: the text says how; the window stays until it is closed.
    void End(const QString& text);

    bool IsShotRunning() const { return m_Core.ShotRunning(); }
    bool IsEnded() const { return m_Ended; }
    int Waiting() const { return static_cast<int>(m_Waiting.size()); }
    uint64_t TableHash() const { return HashBalls(m_Core.Engine()); }
    const CGameCore& Core() const { return m_Core; }
    int HashMismatches() const { return m_HashMismatches; }
    QString Commentary() const;
    QString StatusText() const;
    QPushButton* ExitButton() { return m_ExitButton; }
    CStaticCmtry* CommentaryPanel() { return m_Viewer->CommentaryPanel(); }
    CmtryState CommentaryState() const override;

signals:
    // The user leaves (the Exit button, Escape or closing the window).
    void leaveRequested();
    // A live shot came to rest and every waiting input has been applied.
    void caughtUp();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void Apply(const GamePacket& input);
    void RollShot();
    void EndShot();
    void ApplyWaiting();
    void ShowTable();
    void UpdateStatus();
    QString PlayerLine(int side) const;

    CGameCore m_Core{GameMode::Online};
    WatchedPlayers m_Players;
    std::deque<GamePacket> m_Waiting;
    // What the renderer draws: a copy of the core's table.
    std::unique_ptr<CViewerTable> m_Viewer;
    QPushButton* m_ExitButton = nullptr;

    QTimer m_Timer;
    uint32_t m_LastMs = 0;
    bool m_Ended = false;
    int m_HashMismatches = 0;
};

} // namespace quellin

#pragma once
// The game form in replay mode: a recorded game played back on the game form's table and
// controls. The table, the ball-in-hand placements and the aim lines appear as they happened;
// the commentary panel shows the referee's announcements, recomputed by the same referee; the
// power bar and the spin picker show each shot's values. Play and pause (Space), next and
// previous shot (Right, Left) and the speed (1 to 4, or the speed box: half, normal, double,
// four times). There is no shot clock, no chat and no cue control to touch.
//
// Loading verifies the whole file first (on a renderer-free copy of the game) and keeps the
// table after every shot, so a jump to any shot is immediate. Playback runs from a timer; the
// view never runs an event loop of its own.

#include "CStaticCmtry.h"
#include "ViewerTable.h"
#include "engine/TableEngine.h"
#include "replay/ReplayPlayer.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string_view>

class QComboBox;
class QLabel;
class QPushButton;

namespace quellin {

class CStaticCueSpin;
class CStaticPwrBar;
class CStaticTable;
class CTableRenderer;

class CReplayView : public QWidget, public CCmtrySource {
    Q_OBJECT

public:
    // Speeds in percent of real time, the order of the speed box.
    static constexpr int kSpeeds[] = {50, 100, 200, 400};
    // Pauses between the things a shot is made of, at normal speed.
    static constexpr int kPlacementShowMs = 500;
    static constexpr int kAimShowMs = 700;
    static constexpr int kAfterShotMs = 600;

    explicit CReplayView(QWidget* parent = nullptr);
    ~CReplayView() override;
    CReplayView(const CReplayView&) = delete;
    CReplayView& operator=(const CReplayView&) = delete;

    // Reads and verifies a file's text. A bad file loads nothing: false, with the message for
    // its box. A shot that does not come to rest as recorded keeps the shots before it: true,
    // with the mismatch message. true with an empty message: the whole game verified.
    bool Load(std::string_view text, QString& message);

    // --- Playback ---
    void TogglePlay();
    void Play();
    void Pause();
    // Jumps to the table after the next or the previous shot (the start counts as shot 0).
    void NextShot();
    void PreviousShot();
    void JumpToShot(int shot);
    // percent: one of kSpeeds.
    void SetSpeed(int percent);

    bool IsPlaying() const { return m_Playing; }
    bool IsShotRunning() const { return m_Stage == Stage::Rolling; }
    int CurrentShot() const { return m_Player ? m_Player->ShotsPlayed() : 0; }
    // The shots that can be shown: all of them, or those before a mismatch.
    int ShotCount() const { return m_Playable; }
    int Speed() const { return m_Speed; }
    const Replay& Game() const { return m_Replay; }
    const TableEngine& Engine() const { return m_Viewer->Engine(); }
    CTableRenderer* Renderer() { return &m_Viewer->Renderer(); }
    CStaticTable* TableControl() { return m_Viewer->TableControl(); }
    CStaticPwrBar* PowerBar() { return m_Viewer->PowerBar(); }
    CStaticCueSpin* SpinPicker() { return m_Viewer->SpinPicker(); }
    CStaticCmtry* CommentaryPanel() { return m_Viewer->CommentaryPanel(); }
    QPushButton* ExitButton() { return m_ExitButton; }
    QString Commentary() const;
    QString StatusText() const;
    CmtryState CommentaryState() const override;

signals:
    // The user leaves the replay (the Exit button, Escape or closing the window).
    void leaveRequested();
    // The table now shows the position after shot `shot`.
    void shotShown(int shot);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Stage { Idle, Showing, Aiming, Rolling };

    void CreateControls();
    void Advance();
    void StartNextEvent();
    void StrikeShownShot();
    void RollShot();
    void EndShot();
    void Wait(int ms);
    void ShowPosition();
    void ShowShotValues(const ReplayShot& shot);
    void ShowAim(const ReplayShot& shot);
    void DrawPlain();
    void UpdateStatus();
    const ReplayShot* ShotLeadingHere() const;

    Replay m_Replay;
    CReplayVerifier m_Verifier;
    std::unique_ptr<CReplayPlayer> m_Player;
    int m_Playable = 0;

    // The table, cue controls and commentary; its engine is a copy of the player's table.
    std::unique_ptr<CViewerTable> m_Viewer;
    QPushButton* m_PlayButton = nullptr;
    QPushButton* m_ExitButton = nullptr;
    QComboBox* m_SpeedBox = nullptr;

    QTimer m_Timer;
    Stage m_Stage = Stage::Idle;
    bool m_Playing = false;
    int m_Speed = 100;
    uint32_t m_LastMs = 0;
};

} // namespace quellin

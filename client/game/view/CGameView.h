#pragma once
// The game form: the table, the cue controls, the commentary panel and the in-game chat,
// and the match flow of a practice game, a game against the CPU or an online game.
//
// A shot runs synchronously: PlayShot steps the engine, draws a frame after each batch of
// steps and pumps the event queue itself until every ball is at rest, so any handler of
// the form can run in the middle of a shot. m_ShotRunning, m_Closing and the referee's
// m_ForcePlacement guard against that.
//
// The host (the main frame) must end the form with DestroyWindow() and delete it later
// (deleteLater), never from inside one of the form's own calls.

#include "CStaticCmtry.h"
#include "IGameHost.h"
#include "engine/TableEngine.h"
#include "rules/Referee.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QTextEdit;

namespace quellin {

class CColourEdit;
class CStaticCueSpin;
class CStaticPwrBar;
class CStaticTable;
class CTableRenderer;

class CGameView : public QWidget, public CCmtrySource {
    Q_OBJECT

public:
    static constexpr int kShotClockTimerId = 85;
    static constexpr int kShotClockPeriodMs = 1000;
    static constexpr int kShotClockSeconds = 60;

    explicit CGameView(IGameHost& host, QWidget* parent = nullptr);
    ~CGameView() override;
    CGameView(const CGameView&) = delete;
    CGameView& operator=(const CGameView&) = delete;

    // Sets up the table, the controls and the game for the host's mode.
    void OnInitialUpdate();
    // Ends the game as the form goes away: the end-of-game message of an online game, the
    // lobby's in-game flag, then the table's OpenGL objects. Safe to call more than once.
    void DestroyWindow();

    // --- Received in-game messages (the session calls these) ---
    void StartOnlineGame(bool localBreaks);
    void PlayOpponentShot(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top);
    void PlaceOpponentCueBall(int32_t x, int32_t y);
    void ShowOpponentAim(int32_t x, int32_t y);
    void ApplyTimeOutFoul();
    void OnOpponentGone();
    void AbandonOnlineGame();
    // A chat line from the partner, shown as plain text.
    void AppendOpponentChat(const QString& line);

    // --- Handlers (form client coordinates) ---
    void OnLButtonDown(QPoint p);
    void OnMouseMove(QPoint p);
    void OnLButtonUp(QPoint p);
    void OnRButtonUp(QPoint p);
    void OnTimer(int id);
    void OnExitConcede();
    void OnSound();
    void OnReRack();

    // --- Match flow ---
    void BeginGame(bool localBreaks);
    bool PlayShot();
    bool PumpMessages();
    bool PlayCpuTurn(bool breakShot);
    void JudgeShot();
    void AnnounceTurn(bool newVisit);
    void CheckCueBallInHand();

    // --- State read by the commentary panel, the host and the tests ---
    bool IsPractice() const { return m_Practice; }
    bool IsOnline() const { return m_Online; }
    bool IsCpuGame() const { return !m_Practice && !m_Online; }
    bool IsGameActive() const { return m_Referee.m_GameActive; }
    bool HasOpponentJoined() const { return m_OpponentJoined; }
    bool IsMyTurn() const { return m_Referee.m_MyTurn; }
    const std::string& Player1Name() const { return m_Player1Name; }
    const std::string& Player2Name() const { return m_Player2Name; }
    int32_t MyGroup() const { return m_Referee.m_MyGroup; }
    int32_t OppGroup() const { return m_Referee.m_OppGroup; }
    int32_t SecondsLeft() const { return m_SecondsLeft; }
    bool IsShotRunning() const { return m_ShotRunning; }
    bool IsClockRunning() const { return m_ClockRunning; }
    bool IsClosing() const { return m_Closing; }
    bool IsCpuBreakPending() const { return m_CpuBreakPending; }
    bool IsEngineReady() const { return m_EngineReady; }
    QPoint TableOrigin() const { return m_TableOrigin; }
    QString Commentary() const;
    CmtryState CommentaryState() const override;
    QString ChatLogText() const;

    TableEngine& Engine() { return m_Engine; }
    const TableEngine& Engine() const { return m_Engine; }
    CReferee& Referee() { return m_Referee; }
    const CReferee& Referee() const { return m_Referee; }
    CTableRenderer* Renderer() { return m_Renderer.get(); }
    CStaticTable* TableControl() { return m_Table; }
    CStaticPwrBar* PowerBar() { return m_PwrBar; }
    CStaticCueSpin* SpinPicker() { return m_CueSpin; }
    CStaticCmtry* CommentaryPanel() { return m_Cmtry; }
    QPushButton* ExitButton() { return m_ExitButton; }
    QPushButton* ReRackButton() { return m_ReRackButton; }
    QCheckBox* SoundCheck() { return m_SoundCheck; }
    CColourEdit* ChatEdit() { return m_ChatEdit; }
    QTextEdit* ChatLog() { return m_ChatLog; }

    // Aiming state (read by tests and the bench).
    bool IsAimHeld() const { return m_AimHeld; }
    bool IsAimSet() const { return m_AimSet; }
    bool IsCueBallValid() const { return m_CueBallValid; }

signals:
    // A shot came to rest (or was cut short); emitted after the judgement and announcement.
    void shotFinished();
    // A frame was drawn during a shot.
    void shotFrameDrawn();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void SetUpTable();
    void TwoPlayerStart();
    bool ReadChatAndSend();
    void StartShotClock();
    void StopShotClock();
    void ShowError(const char* format, int a, int b = 0);
    void SetCommentary(const QString& text);
    void RepaintCommentary();
    void UpdateCommentaryClock();
    void FinishShot();
    void ResetPracticeControls();
    void ShowShotValues(int32_t power, int32_t side, int32_t top);
    int32_t PowerValue() const;
    void ReportEngineError();
    void TearDownTable();
    static int32_t ImpactAttenuation(int32_t impactSpeed);
    bool PlayLocalShot();
    void SetExitCaptionAndAllowLeaving();
    void EnableCueControls(bool enable);
    void ResetCueControlsForVisit();
    void ApplyAnnouncement(const TurnAnnouncement& a);
    void PlayGameSound(int32_t id, int32_t volume);
    void PlayClick(int stepsLeft);
    void RunStepSounds(int stepsLeft, int& clickCounter, int& cushionCounter);
    QString CpuLabel() const;
    int CpuLevel() const;

    // Frame sequences on the table.
    void DrawPlainFrame();
    void DrawAimFrame(QPoint tablePoint, bool withLine);
    void DrawShotFrame();

    IGameHost& m_Host;
    IGameHost* m_Frame = nullptr;

    TableEngine m_Engine{};
    CReferee m_Referee;
    std::unique_ptr<CTableRenderer> m_Renderer;
    bool m_EngineReady = false;

    CStaticTable* m_Table = nullptr;
    CStaticPwrBar* m_PwrBar = nullptr;
    CStaticCueSpin* m_CueSpin = nullptr;
    CStaticCmtry* m_Cmtry = nullptr;
    QGroupBox* m_CueGroup = nullptr;
    QPushButton* m_ExitButton = nullptr;
    QPushButton* m_ReRackButton = nullptr;
    QCheckBox* m_SoundCheck = nullptr;
    QTextEdit* m_ChatLog = nullptr;
    CColourEdit* m_ChatEdit = nullptr;
    QTimer m_ClockTimer;

    bool m_Practice = false;
    bool m_Online = true;
    bool m_OpponentJoined = false;
    bool m_ShotRunning = false;
    bool m_Closing = false;
    bool m_Destroyed = false;
    bool m_ClockRunning = false;
    uint32_t m_TurnStart = 0;
    int32_t m_SecondsLeft = kShotClockSeconds;
    bool m_CpuBreakPending = false;
    // Counts the games begun on this form; a computer visit whose game was re-racked while it
    // paused gives up instead of shooting in the new game.
    uint32_t m_GameSerial = 0;
    std::string m_Player1Name;
    std::string m_Player2Name;
    QPoint m_TableOrigin;
    uint32_t m_TimerPeriod = 1;
    int32_t m_SoundOn = 1;
    QString m_ChatText;
    GameSoundIds m_Sounds{};

    // Aiming.
    QPoint m_AimPoint;
    bool m_AimHeld = false;
    bool m_AimSet = false;
    bool m_CueBallValid = false;
};

} // namespace quellin

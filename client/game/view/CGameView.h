#pragma once
// The game form: the table, the cue controls, the commentary panel and the in-game chat,
// and the match flow of a practice game, a game against the CPU or an online game.
//
// One event flow: nothing here runs an event loop of its own. A shot advances from a frame
// timer paced by the screen's refresh (steps, then a frame, then back to the event loop) and
// ends in one completion step that judges it, announces the next visit and starts the CPU's
// visit. The CPU's visit waits with timers too. Packets that change the game and arrive
// while a shot runs wait in a small queue and are applied by the completion step, in arrival
// order; chat and leaving notices take effect at once.
//
// The host (the main frame) must end the form with DestroyWindow() and delete it later
// (deleteLater), never from inside one of the form's own calls.

#include "CStaticCmtry.h"
#include "CpuVisit.h"
#include "IGameHost.h"
#include "PacketInbox.h"
#include "ShotClock.h"
#include "StepSounds.h"
#include "game/GameCore.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// What the local player can do at the table right now.
enum class VisitState {
    Idle,        // not the local player's move: the opponent's or the CPU's, or no game yet
    Placing,     // the local player places the cue ball
    Aiming,      // the local player aims (IsAimHeld: the left button drags the aim now)
    AimSet,      // an aim is fixed; the right button shoots
    ShotRunning, // the balls are moving
    GameOver,    // decided or abandoned; nothing more to play
};

class CGameView : public QWidget, public CCmtrySource {
    Q_OBJECT

public:
    static constexpr int kShotClockTimerId = 85;
    static constexpr int kShotClockPeriodMs = CShotClock::kPeriodMs;
    static constexpr int kShotClockSeconds = CShotClock::kSeconds;
    // Game packets that may wait for the end of a running shot; a peer that sends more
    // than this during one shot is out of step, and the game ends as on a failed connection.
    static constexpr int kMaxPendingPackets = CPacketInbox::kCapacity;
    // Whether this build stops at once (with a message) when the shot-completion step or a
    // game packet handler is entered while it runs; otherwise the inner packet waits.
    static const bool kReentryStops;
    // The CPU shows its aim this long before it shoots.
    static constexpr int kCpuAimShowMs = 500;
    // A shot's frame period where the screen does not say its refresh rate (60 Hz).
    static constexpr int kDefaultFramePeriodMs = 16;

    explicit CGameView(IGameHost& host, QWidget* parent = nullptr);
    ~CGameView() override;
    CGameView(const CGameView&) = delete;
    CGameView& operator=(const CGameView&) = delete;

    // Sets up the table, the controls and the game for the host's mode.
    void OnInitialUpdate();
    // Ends the game as the form goes away: the end-of-game message of an online game, the
    // lobby's in-game flag, then the table's OpenGL objects. Safe to call more than once.
    void DestroyWindow();

    // --- Received in-game messages (the session calls these, one per packet) ---
    // While a shot runs, those that change the game wait for its end; chat and the
    // opponent's leaving (OnOpponentGone) take effect at once.
    void StartOnlineGame(bool localBreaks);
    void PlayOpponentShot(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top);
    void PlaceOpponentCueBall(int32_t x, int32_t y);
    void ShowOpponentAim(int32_t x, int32_t y);
    void ApplyTimeOutFoul();
    void OnOpponentGone();
    void AbandonOnlineGame();
    // A chat line from the partner, shown as plain text.
    void AppendOpponentChat(const QString& line);

    // --- Rejoin and watching (the protocol extensions) ---
    // The partner's connection dropped; the server holds the game for him for `seconds` of his
    // own turns. His shot clock stops and the countdown runs while it is his turn; the local
    // player plays on through his own visit.
    void OnOpponentDropped(int seconds);
    // The partner is back on the table with this hash (checked at rest); the shot clock
    // restarts for whoever is to play.
    void OnOpponentBack(uint64_t hash);
    bool IsOpponentHeld() const { return m_Held; }
    int HeldSecondsLeft() const { return m_HeldSeconds; }
    // The returning player's game: the form, awaiting its partner, plays the server's inputs
    // at once from the local side's point of view and goes on from there. False when the
    // table does not hash to `hash` (the game goes on; the mismatch is logged).
    bool RejoinOnlineGame(bool localBreaks, int64_t startTime,
                          const std::vector<GamePacket>& inputs, uint64_t hash);
    // How many watch this game, shown in the chat area when it changes.
    void ShowWatchers(int count);

    // --- The local connection lost and tried again ---
    // The table stays and waits with "Connection lost: reconnecting (N s)": no clock, no
    // local input, nothing sent. Called at the loss and once a second.
    void ShowReconnecting(int secondsLeft);
    bool IsReconnecting() const { return m_Reconnecting; }
    // The connection is back and this form goes on as it was (no game was in play).
    void ShowReconnected();
    // Whether a log-in after a lost connection should bring this form's game back: an online
    // game in play with a partner.
    bool AwaitsRejoin() const;
    // The connection did not come back in time, or came back without the game: play stops
    // where it stands and nothing more is sent for it.
    void OnConnectionGone();
    // The game goes on in a new form rebuilt from the server's inputs: this one ends without
    // a word to the server and without recording the game.
    void ReleaseForRejoin();
    // The partner did not come back within the server's grace period: the game is won.
    void OnOpponentNotBack();
    int Watchers() const { return m_Watchers; }
    // Tables found to differ from the server's hash (rejoin and the partner's return).
    int HashMismatches() const { return m_HashMismatches; }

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
    // Starts the shot set up in the engine; it runs from the event loop and ends in the
    // completion step (shotFinished). False when it could not start.
    bool PlayShot();
    // Starts the CPU's visit: a pause, its choice and aim shown, then its shot. False when
    // it could not start.
    bool PlayCpuTurn(bool breakShot);

    // --- Replays ---
    // Practice: puts the table back as it was before the last shot that stood since the last
    // re-rack. False (nothing changes) outside practice, during a shot or with no shot left.
    bool UndoShot();
    bool CanUndoShot() const;
    // The game being recorded (the host receives it through GameRecorded when it ends).
    const CReplayRecorder& Recorder() const { return m_Core.Recorder(); }

    // --- State read by the commentary panel, the host and the tests ---
    GameMode Mode() const { return m_Core.Mode(); }
    VisitState Visit() const { return m_Visit; }
    bool IsPractice() const { return Mode() == GameMode::Practice; }
    bool IsOnline() const { return Mode() == GameMode::Online; }
    bool IsCpuGame() const { return Mode() == GameMode::Cpu; }
    bool IsGameActive() const { return Referee().GameActive(); }
    bool HasOpponentJoined() const { return m_Core.PartnerJoined(); }
    bool IsMyTurn() const { return Referee().MyTurn(); }
    const std::string& Player1Name() const { return m_Player1Name; }
    const std::string& Player2Name() const { return m_Player2Name; }
    int32_t MyGroup() const { return Referee().MyGroup(); }
    int32_t OppGroup() const { return Referee().OppGroup(); }
    int32_t SecondsLeft() const { return m_Clock.SecondsLeft(); }
    bool IsShotRunning() const { return m_Visit == VisitState::ShotRunning; }
    // The CPU's visit has started and its shot has not yet been struck.
    bool IsCpuVisitPending() const { return m_CpuVisit.Pending(); }
    // Game packets waiting for the running shot to end.
    int PendingPackets() const { return m_Inbox.Count(); }
    // Milliseconds until the shot clock's next tick (-1 when it is stopped).
    int ClockTickDueInMs() const;
    bool IsClockRunning() const { return m_Clock.Running(); }
    bool IsClosing() const { return m_Closing; }
    bool IsCpuBreakPending() const { return m_CpuBreakPending; }
    bool IsEngineReady() const { return m_EngineReady; }
    QPoint TableOrigin() const { return m_TableOrigin; }
    QString Commentary() const;
    CmtryState CommentaryState() const override;
    QString ChatLogText() const;

    // The game this form plays (tests set positions up through it).
    CGameCore& Core() { return m_Core; }
    const CGameCore& Core() const { return m_Core; }
    TableEngine& Engine() { return m_Core.MutableEngine(); }
    const TableEngine& Engine() const { return m_Core.Engine(); }
    const CReferee& Referee() const { return m_Core.Referee(); }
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
    bool IsAimSet() const { return m_Visit == VisitState::AimSet; }
    bool IsCueBallValid() const { return m_CueBallValid; }

signals:
    // A shot came to rest; emitted after its completion step (judgement and announcement).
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
    // A received game packet, kept while a shot runs.

    void CreateControls();
    void SetUpTable();
    void TwoPlayerStart();
    bool ReadChatAndSend();
    void StartShotClock();
    void StopShotClock();
    void ShowError(const char* format, int a, int b = 0);
    void ShowFormBox(const QString& text, const QString& caption);
    void SetCommentary(const QString& text);
    void RepaintCommentary();
    void UpdateCommentaryClock();
    void ResetPracticeControls();
    void ShowShotValues(int32_t power, int32_t side, int32_t top);
    int32_t PowerValue() const;
    void ReportEngineError(int32_t code);
    void TearDownTable();
    void SetExitCaptionAndAllowLeaving();
    void EnableCueControls(bool enable);
    void ResetCueControlsForVisit();
    void ApplyAnnouncement(const TurnAnnouncement& a, int32_t engineError = 0);
    void ShowPlayEnd(const PlayEnd& end);
    QString CpuLabel() const;
    int CpuLevel() const;
    void SetVisitFromReferee();

    // The shot: one batch of steps and a frame per timer run, then the completion step.
    void AdvanceShot();
    void ScheduleNextFrame(uint32_t sinceLastFrameMs);
    int FramePeriodMs() const;
    void CompleteShot();
    void FinishShot(const ShotResult& result);
    // The CPU's visit, one stage per timer run.
    bool ChooseCpuShot(bool breakShot);
    void CancelCpuVisit();

    // Received packets: applied now, or queued while a shot runs.
    void ReceivePacket(const GamePacket& packet);
    void QueuePacket(const GamePacket& packet);
    void ApplyPacket(const GamePacket& packet);
    void ApplyPendingPackets();
    void EndGameOnFullInbox();
    void DoStartOnlineGame(bool localBreaks);
    void DoPlayOpponentShot(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top);
    void DoPlaceOpponentCueBall(int32_t x, int32_t y);
    void DoApplyTimeOutFoul();
    void DoOnOpponentGone(bool notBack = false);
    void DoAbandonOnlineGame();

    // Who plays, for the recording of the game.
    GameStart Players() const;

    // The partner's held game: the countdown runs only while it is his turn.
    void UpdateHeld();
    void OnHeldTick();
    QString HeldText() const;
    void CheckServerHash(uint64_t hash, const char* when);

    // Frame sequences on the table.
    void DrawPlainFrame();
    void DrawAimFrame(QPoint tablePoint, bool withLine);
    void DrawShotFrame();

    IGameHost& m_Host;
    IGameHost* m_Frame = nullptr;

    // The engine, the referee and the recording: the one sequence of a game.
    CGameCore m_Core;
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
    CShotClock m_Clock{[this] { OnTimer(kShotClockTimerId); }};
    QTimer m_ShotTimer;
    QElapsedTimer m_FrameStarted;

    VisitState m_Visit = VisitState::Idle;
    bool m_Closing = false;
    bool m_Destroyed = false;
    bool m_CpuBreakPending = false;
    // Counts the games begun on this form; a computer visit whose game was re-racked while it
    // paused gives up instead of shooting in the new game.
    uint32_t m_GameSerial = 0;
    std::string m_Player1Name;
    std::string m_Player2Name;
    QPoint m_TableOrigin;
    uint32_t m_TimerPeriod = 1;
    QString m_ChatText;

    // The running shot.
    uint32_t m_ShotTime = 0;
    CStepSounds m_StepSounds;

    // The CPU's visit.
    CCpuVisit m_CpuVisit{kCpuAimShowMs,
                         {[this](bool breakShot) { return ChooseCpuShot(breakShot); },
                          [this] { PlayShot(); },
                          [this](uint32_t game) { return !m_Closing && game == m_GameSerial; }}};

    // Game packets waiting for the end of the running shot (a ring).
    CPacketInbox m_Inbox;
    // The queue overflowed: the game ended and the peer is no longer listened to.
    bool m_InboxOverflowed = false;

    // Re-entrancy: set while the completion step or a received game packet is handled.
    bool m_InCompletion = false;
    bool m_InGamePacket = false;

    // The partner's game held by the server while he is away.
    bool m_Held = false;
    int m_HeldSeconds = 0;
    QTimer m_HeldTimer;
    // What the commentary said before the countdown took its place.
    QString m_ResumeCommentary;
    // The partner's return arrived during a shot: its hash is checked at rest.
    bool m_BackHashPending = false;
    uint64_t m_BackHash = 0;
    int m_HashMismatches = 0;
    int m_Watchers = 0;
    // A rejoined game keeps the start time the server gave it.
    int64_t m_StartTime = 0;
    // The local connection is being tried again; what the commentary said meanwhile.
    bool m_Reconnecting = false;
    QString m_CommentaryBeforeLoss;

    // Aiming.
    QPoint m_AimPoint;
    bool m_AimHeld = false;
    bool m_CueBallValid = false;
};

} // namespace quellin

#include "CGameView.h"

#include "GameFormLayout.h"
#include "MessageBox.h"
#include "OnlineInputs.h"
#include "engine/Clock.h"
#include "game/ReentryGuard.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"
#include "shell/ColourEdit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace quellin {

namespace {

using namespace gameform;

// Milliseconds since start, from the clock source the engine and the computer player read,
// so that tests can pin both the shot clock and the pace of a shot.
uint32_t NowMs() {
    return Clock().MillisecondsSinceStart();
}

const QString kHeldPrefix =
    QStringLiteral("Opponent disconnected: waiting for them to reconnect (");
const QString kReconnectingPrefix = QStringLiteral("Connection lost: reconnecting (");

} // namespace

const bool CGameView::kReentryStops = kStopOnReentry;

CGameView::CGameView(IGameHost& host, QWidget* parent)
    : QWidget(parent), m_Host(host), m_Core(host.IsPractice() ? GameMode::Practice
                                            : host.IsOnline() ? GameMode::Online
                                                              : GameMode::Cpu) {
    setFixedSize(ToPixels(kForm).size());
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    CreateControls();
    // A shot draws its frames from this timer, at most one per refresh of the screen (no
    // screen shows more), while input, packets and paints are served between frames.
    m_ShotTimer.setSingleShot(true);
    m_ShotTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_ShotTimer, &QTimer::timeout, this, [this] { AdvanceShot(); });
    m_HeldTimer.setInterval(1000);
    connect(&m_HeldTimer, &QTimer::timeout, this, [this] { OnHeldTick(); });
    // A game's replay reaches the host when its recording ends.
    m_Core.SetRecordedCallback([this](const Replay& replay) {
        if (m_Frame)
            m_Frame->GameRecorded(replay);
    });
}

CGameView::~CGameView() {
    DestroyWindow();
}

void CGameView::closeEvent(QCloseEvent* event) {
    DestroyWindow();
    QWidget::closeEvent(event);
}

// --- Initial update -----------------------------------------------------------------------

void CGameView::OnInitialUpdate() {
    m_Frame = &m_Host;
    m_Closing = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    SetUpTable();
    m_TableOrigin = m_Table ? m_Table->geometry().topLeft() : QPoint();
    m_StepSounds.SetUp(*m_Frame, m_Frame->SoundIds());
    if (IsPractice()) {
        m_ExitButton->setText("Exit");
        m_Core.BeginPractice(Players());
        SetVisitFromReferee();
        RepaintCommentary();
    } else {
        TwoPlayerStart();
    }
    // The form keeps the keyboard until the player clicks into the chat, so no caret blinks
    // (and nothing redraws) while the game waits.
    setFocus();
    QGuiApplication::restoreOverrideCursor();
}

void CGameView::ShowError(const char* format, int a, int b) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    ShowFormBox(QString::fromLatin1(text), "Pool Engine Error");
}

// One box of a kind: while a box with the same text is open over the form (a peer may
// repeat what raised it), no second one joins it.
void CGameView::ShowFormBox(const QString& text, const QString& caption) {
    for (const QMessageBox* box : findChildren<QMessageBox*>(Qt::FindDirectChildrenOnly)) {
        if (box->isVisible() && box->text() == text)
            return;
    }
    ShowMessageBox(this, text, caption, QMessageBox::Critical);
}

void CGameView::TwoPlayerStart() {
    StopShotClock();
    EnableCueControls(false);
    m_ChatEdit->setEnabled(false);
    const std::string user = m_Frame->UserName();
    if (IsOnline()) {
        m_Player1Name = user;
        m_Core.AwaitPartner();
        m_ReRackButton->setEnabled(false);
        SetVisitFromReferee();
        RepaintCommentary();
        return;
    }
    m_ExitButton->setText("Exit");
    m_Player2Name = CpuLabel().toStdString();
    m_Player1Name = user.empty() ? std::string("Player 1") : user;
    BeginGame(m_Frame->BreakOffByPref() == 0);
    m_CpuBreakPending = !Referee().MyTurn();
}

QString CGameView::CpuLabel() const {
    switch (m_Frame->SkillPref()) {
    case 2:
        return "CPU (Skill Level - High)";
    case 1:
        return "CPU (Skill Level - Medium)";
    default:
        return "CPU (Skill Level - Low)";
    }
}

void CGameView::BeginGame(bool localBreaks) {
    ++m_GameSerial;
    CancelCpuVisit();
    m_AimHeld = false;
    m_Core.Begin(localBreaks, Players());
    if (Referee().MyTurn()) {
        // The break starts from the announced controls, not from a re-racked CPU visit's.
        ResetCueControlsForVisit();
        EnableCueControls(true);
    }
    m_ChatEdit->setEnabled(true);
    StartShotClock();
    SetCommentary(localBreaks ? "Start Game. Your Turn First - Position cue ball"
                              : "Opponent To Start");
    SetVisitFromReferee();
}

// The local player's possibilities follow from the referee once nothing is in motion; a
// running shot keeps its state until its completion step.
void CGameView::SetVisitFromReferee() {
    if (m_Visit == VisitState::ShotRunning)
        return;
    const CReferee& referee = Referee();
    if (m_Reconnecting && referee.GameActive() && !referee.GameOver())
        m_Visit = VisitState::Idle; // nothing the local player does could reach the partner
    else if (!referee.GameActive() || (referee.GameOver() && !IsPractice()))
        m_Visit = VisitState::GameOver;
    else if (!referee.MyTurn())
        m_Visit = VisitState::Idle;
    else if (referee.BallInHand())
        m_Visit = VisitState::Placing;
    else
        m_Visit = VisitState::Aiming;
    if (m_Visit != VisitState::Aiming)
        m_AimHeld = false;
}

// --- Shot clock ---------------------------------------------------------------------------

// The shot clock of a partner whose game is held does not run: his countdown does.
void CGameView::StartShotClock() {
    if (m_Reconnecting || (m_Held && !Referee().MyTurn())) {
        m_Clock.Stop();
        return;
    }
    m_Clock.Start();
}

void CGameView::StopShotClock() {
    m_Clock.Stop();
}

int CGameView::ClockTickDueInMs() const {
    return m_Clock.TickDueInMs();
}

void CGameView::OnTimer(int id) {
    if (id != kShotClockTimerId || !m_Clock.Running())
        return;
    if (m_Clock.SecondsLeft() > 0) {
        m_Clock.Advance();
        UpdateCommentaryClock();
        if (m_CpuBreakPending && m_Clock.SecondsLeft() < 58 && PlayCpuTurn(true))
            m_CpuBreakPending = false;
        return;
    }
    StopShotClock();
    if (Referee().MyTurn() && IsOnline()) {
        m_Frame->SendPlyrTimeOut();
        DoApplyTimeOutFoul();
    }
}

// --- The shot -----------------------------------------------------------------------------

bool CGameView::PlayShot() {
    if (IsShotRunning() || m_Closing)
        return false;
    StopShotClock();
    m_Visit = VisitState::ShotRunning;
    m_AimHeld = false;
    m_Core.StartShot();
    m_ShotTime = NowMs();
    m_StepSounds.StartShot(PowerValue());
    m_ShotTimer.start(0);
    return true;
}

// One pass: two engine steps of 0.5 ms per millisecond since the last pass, then a frame.
void CGameView::AdvanceShot() {
    if (!IsShotRunning() || m_Closing) {
        m_ShotTimer.stop();
        return;
    }
    m_FrameStarted.start();
    const uint32_t now = NowMs();
    const uint32_t sinceLastFrame = now - m_ShotTime;
    const int n = static_cast<int>(2u * sinceLastFrame);
    m_ShotTime = now;
    bool moving = m_Core.Engine().anyMoving != 0;
    for (int i = 0; i < n && moving; ++i) {
        const StepReport step = m_Core.Step();
        m_StepSounds.Play(step, n - i - 1);
        // The core has already ended the shot where it stands.
        if (step.engineError != 0)
            ShowError("Pool game engine error: %d", step.engineError);
        moving = step.moving;
    }
    DrawShotFrame();
    QPointer<CGameView> alive(this);
    emit shotFrameDrawn();
    if (!alive || m_Closing || !IsShotRunning())
        return;
    if (!m_Core.Engine().anyMoving)
        CompleteShot();
    else
        ScheduleNextFrame(sinceLastFrame);
}

// The next frame one refresh period after this one began. The steps do not depend on it:
// each frame takes two steps for every millisecond since the last. When the clock moved on
// by two periods or more since the last frame (a frame that took long, or a clock that
// runs ahead of real time), the next frame follows at once.
void CGameView::ScheduleNextFrame(uint32_t sinceLastFrameMs) {
    const int period = FramePeriodMs();
    if (sinceLastFrameMs >= 2u * static_cast<uint32_t>(period)) {
        m_ShotTimer.start(0);
        return;
    }
    const qint64 spent = m_FrameStarted.elapsed();
    m_ShotTimer.start(spent >= period ? 0 : period - static_cast<int>(spent));
}

// Whole milliseconds, rounded down, so that frames come at most at the refresh rate plus
// the rounding (62.5 a second at 60 Hz).
int CGameView::FramePeriodMs() const {
    const QScreen* shown = screen();
    const int hz = shown != nullptr ? qRound(shown->refreshRate()) : 0;
    return hz > 0 ? std::max(1, 1000 / hz) : kDefaultFramePeriodMs;
}

// The one place a shot ends: the referee, the announcement (which may start the CPU's
// visit), then the game packets that arrived meanwhile.
void CGameView::CompleteShot() {
    ReentryGuard guard(m_InCompletion, "Game form",
                       "the shot-completion step entered while it runs");
    if (guard.Reentered())
        return;
    m_ShotTimer.stop();
    m_Visit = VisitState::Idle;
    FinishShot(m_Core.FinishShot());
    QPointer<CGameView> alive(this);
    emit shotFinished();
    if (!alive)
        return;
    ApplyPendingPackets();
    if (m_BackHashPending && !IsShotRunning() && m_Inbox.Count() == 0) {
        m_BackHashPending = false;
        CheckServerHash(m_BackHash, "the partner's return");
    }
}

// A re-rack during a CPU game's shot voided it; practice shots are not judged; the rest
// bring the next visit's announcement.
void CGameView::FinishShot(const ShotResult& result) {
    if (result.voided) {
        SetVisitFromReferee();
        return;
    }
    if (IsPractice()) {
        if (result.cueBallRespotted) {
            ReportEngineError(result.engineError);
            DrawPlainFrame();
        }
        ResetPracticeControls();
        SetVisitFromReferee();
        return;
    }
    ApplyAnnouncement(result.announcement, result.engineError);
}

// engineError: an automatic re-spot made for this announcement that found no room.
void CGameView::ApplyAnnouncement(const TurnAnnouncement& a, int32_t engineError) {
    if (!a.announced) {
        SetVisitFromReferee();
        return;
    }
    if (a.newVisit) {
        ResetCueControlsForVisit();
        StartShotClock();
    }
    if (a.gameEnded) {
        StopShotClock();
        SetExitCaptionAndAllowLeaving();
    }
    if (a.enableCueControls)
        EnableCueControls(true);
    if (a.cueBallRespotted) {
        ReportEngineError(engineError);
        DrawPlainFrame();
    }
    if (a.placementCleared)
        m_CueBallValid = false;
    SetCommentary(QString::fromStdString(a.commentary));
    SetVisitFromReferee();
    UpdateHeld();
    if (a.activateWindow && m_Frame->ActivatePref() != 0)
        m_Frame->ActivateFrame();
    // Last: the CPU's visit starts from the event loop, so visits follow one another.
    if (a.startCpuTurn)
        PlayCpuTurn(false);
}

// --- Received game packets ----------------------------------------------------------------

// A packet that changes the game is applied now, or queued while a shot runs (or while
// earlier packets still wait). Received inside another packet's handling or inside the
// completion step, something ran an event loop it must not: debug and sanitizer builds
// stop there; release builds queue the packet.
void CGameView::ReceivePacket(const GamePacket& packet) {
    if (m_InboxOverflowed)
        return;
    if (m_InGamePacket || m_InCompletion) {
        if (kStopOnReentry)
            qFatal("Game form: a game packet handler entered while %s runs",
                   m_InGamePacket ? "another" : "the shot-completion step");
        QueuePacket(packet);
        return;
    }
    // A leaving notice ends the game at once, even during a shot: the running shot can no
    // longer decide it, and the partner is owed the concession now.
    const bool leaving = packet.kind == GamePacket::Kind::Gone;
    if (!leaving && (IsShotRunning() || m_Inbox.Count() > 0)) {
        QueuePacket(packet);
        return;
    }
    ApplyPacket(packet);
    // Anything the host handed back while this packet was handled.
    ApplyPendingPackets();
}

void CGameView::QueuePacket(const GamePacket& packet) {
    if (m_Closing || m_InboxOverflowed)
        return;
    if (!m_Inbox.Push(packet))
        EndGameOnFullInbox();
}

// A conforming partner never sends this much during one shot: the peer is hostile or
// broken, and nothing it sends can be trusted to keep the two tables in step. The game ends
// as it does when the connection fails, and whatever the peer sends later is ignored.
void CGameView::EndGameOnFullInbox() {
    qWarning("Game form: %d game packets wait for the running shot; the queue is full and "
             "the game ends",
             kMaxPendingPackets);
    m_InboxOverflowed = true;
    m_Inbox.Clear();
    StopShotClock();
    m_Core.Abandon();
    SetCommentary("Network connection failed");
    SetExitCaptionAndAllowLeaving();
    RepaintCommentary();
    SetVisitFromReferee();
}

// Applies the waiting packets in arrival order until one of them starts a shot; the rest
// wait for that shot's end.
void CGameView::ApplyPendingPackets() {
    GamePacket packet;
    while (!IsShotRunning() && !m_Closing && m_Inbox.Pop(packet)) {
        ApplyPacket(packet);
    }
}

void CGameView::ApplyPacket(const GamePacket& p) {
    ReentryGuard guard(m_InGamePacket, "Game form", "a game packet handler entered while it runs");
    if (guard.Reentered())
        return;
    const auto& v = p.args;
    switch (p.kind) {
    case GamePacket::Kind::Start:
        DoStartOnlineGame(v[0] != 0);
        break;
    case GamePacket::Kind::Shot:
        DoPlayOpponentShot(v[0], v[1], v[2], v[3], v[4]);
        break;
    case GamePacket::Kind::Place:
        DoPlaceOpponentCueBall(v[0], v[1]);
        break;
    case GamePacket::Kind::Aim:
        DrawAimFrame(QPoint(v[0], v[1]), false);
        break;
    case GamePacket::Kind::TimeOut:
        DoApplyTimeOutFoul();
        break;
    case GamePacket::Kind::Gone:
        DoOnOpponentGone(v[0] != 0);
        break;
    case GamePacket::Kind::Abandon:
        DoAbandonOnlineGame();
        break;
    }
}

void CGameView::StartOnlineGame(bool localBreaks) {
    ReceivePacket({GamePacket::Kind::Start, {localBreaks ? 1 : 0}});
}

void CGameView::PlayOpponentShot(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                                 int32_t top) {
    ReceivePacket({GamePacket::Kind::Shot, {aimX, aimY, power, side, top}});
}

void CGameView::PlaceOpponentCueBall(int32_t x, int32_t y) {
    ReceivePacket({GamePacket::Kind::Place, {x, y}});
}

void CGameView::ShowOpponentAim(int32_t x, int32_t y) {
    ReceivePacket({GamePacket::Kind::Aim, {x, y}});
}

void CGameView::ApplyTimeOutFoul() {
    ReceivePacket({GamePacket::Kind::TimeOut, {}});
}

void CGameView::OnOpponentGone() {
    ReceivePacket({GamePacket::Kind::Gone, {}});
}

void CGameView::OnOpponentNotBack() {
    ReceivePacket({GamePacket::Kind::Gone, {1}});
}

void CGameView::AbandonOnlineGame() {
    ReceivePacket({GamePacket::Kind::Abandon, {}});
}

void CGameView::DoStartOnlineGame(bool localBreaks) {
    m_Player2Name = m_Frame->OpponentName();
    BeginGame(localBreaks);
}

void CGameView::DoPlayOpponentShot(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                                   int32_t top) {
    m_Core.StrikeAt(aimX, aimY, power, side, top);
    DrawPlainFrame();
    ShowShotValues(power, side, top);
    StopShotClock();
    PlayShot();
}

void CGameView::DoPlaceOpponentCueBall(int32_t x, int32_t y) {
    TurnAnnouncement announcement;
    if (!m_Core.PlaceOpponentCueBall(x, y, announcement)) {
        // The partner placed a ball this client never expected: the two have drifted apart.
        ShowFormBox("Synchro Error 1", "TCP");
        return;
    }
    DrawPlainFrame();
    ApplyAnnouncement(announcement);
}

void CGameView::DoApplyTimeOutFoul() {
    m_AimHeld = false;
    ApplyAnnouncement(m_Core.TimeOut());
    DrawPlainFrame();
}

void CGameView::DoOnOpponentGone(bool notBack) {
    m_Held = false;
    m_HeldTimer.stop();
    const PlayEnd end = m_Core.OpponentGone();
    if (!end.stopped)
        return;
    StopShotClock();
    if (!end.partnerJoined) {
        SetCommentary("Network connection failed");
        SetExitCaptionAndAllowLeaving();
    } else if (end.decided) {
        SetCommentary("Opponent has left the game");
        SetExitCaptionAndAllowLeaving();
        if (Referee().IWin())
            m_Frame->SendEndGame('2');
    } else {
        SetCommentary(notBack ? "Opponent did not come back: Game Over - You Win"
                              : "Opponent Concedes: Game Over - You Win");
        SetExitCaptionAndAllowLeaving();
        m_Frame->SendEndGame('2');
    }
    RepaintCommentary();
    SetVisitFromReferee();
}

void CGameView::DoAbandonOnlineGame() {
    const PlayEnd end = m_Core.Abandon();
    if (!end.stopped)
        return;
    if (end.partnerJoined && Referee().IWin())
        m_Frame->SendEndGame('2');
    if (!end.partnerJoined) {
        SetCommentary("Network connection failed");
        SetExitCaptionAndAllowLeaving();
    }
    RepaintCommentary();
    SetVisitFromReferee();
}

// --- Rejoin and watching ------------------------------------------------------------------

void CGameView::OnOpponentDropped(int seconds) {
    if (!IsOnline() || !HasOpponentJoined() || !Referee().GameActive() || Referee().GameOver())
        return;
    m_Held = true;
    m_HeldSeconds = seconds;
    m_BackHashPending = false;
    AppendOpponentChat("\n" + HeldText());
    UpdateHeld();
}

QString CGameView::HeldText() const {
    return QString("%1%2 s)").arg(kHeldPrefix).arg(m_HeldSeconds);
}

// While the partner is away, his turn shows the countdown in place of his shot clock; the
// local player's own visit runs as usual.
void CGameView::UpdateHeld() {
    const bool hisTurn = m_Held && !m_Closing && Referee().GameActive() && !Referee().GameOver() &&
                         !Referee().MyTurn() && !IsShotRunning();
    if (!hisTurn) {
        m_HeldTimer.stop();
        return;
    }
    StopShotClock();
    if (!m_HeldTimer.isActive())
        m_HeldTimer.start();
    if (!m_Cmtry->m_Commentary.startsWith(kHeldPrefix))
        m_ResumeCommentary = m_Cmtry->m_Commentary;
    SetCommentary(HeldText());
}

// The server decides when the wait is over (X Q); the countdown only shows it.
void CGameView::OnHeldTick() {
    if (m_HeldSeconds > 0)
        --m_HeldSeconds;
    UpdateHeld();
}

void CGameView::OnOpponentBack(uint64_t hash) {
    if (!m_Held)
        return;
    m_Held = false;
    m_HeldTimer.stop();
    AppendOpponentChat("\nOpponent reconnected");
    if (IsShotRunning() || m_Inbox.Count() > 0) {
        // The running shot's end restarts the clock; the hash holds for the table at rest.
        m_BackHashPending = true;
        m_BackHash = hash;
        return;
    }
    CheckServerHash(hash, "the partner's return");
    if (Referee().GameActive() && !Referee().GameOver()) {
        StartShotClock();
        if (m_Cmtry->m_Commentary.startsWith(kHeldPrefix))
            SetCommentary(m_ResumeCommentary);
    }
}

void CGameView::CheckServerHash(uint64_t hash, const char* when) {
    const uint64_t local = HashBalls(m_Core.Engine());
    if (local == hash)
        return;
    ++m_HashMismatches;
    qWarning("Game form: the table differs from the server's at %s (hash %016llx, server "
             "%016llx)",
             when, static_cast<unsigned long long>(local), static_cast<unsigned long long>(hash));
}

bool CGameView::RejoinOnlineGame(bool localBreaks, int64_t startTime,
                                 const std::vector<GamePacket>& inputs, uint64_t hash) {
    if (!IsOnline() || HasOpponentJoined() || IsShotRunning())
        return false;
    m_Player2Name = m_Frame->OpponentName();
    m_StartTime = startTime;
    ++m_GameSerial;
    m_AimHeld = false;
    m_CueBallValid = false;
    m_Core.Begin(localBreaks, Players());
    for (const GamePacket& input : inputs)
        ApplyWholeInput(m_Core, input);
    const int before = m_HashMismatches;
    CheckServerHash(hash, "the rejoin");
    DrawPlainFrame();
    m_ChatEdit->setEnabled(true);
    ResetCueControlsForVisit();
    const bool playing = Referee().GameActive() && !Referee().GameOver();
    EnableCueControls(playing && Referee().MyTurn());
    if (playing) {
        StartShotClock();
    } else {
        StopShotClock();
        SetExitCaptionAndAllowLeaving();
    }
    const std::string& said = m_Core.LastCommentary();
    SetCommentary(!said.empty() ? QString::fromStdString(said)
                  : localBreaks ? "Start Game. Your Turn First - Position cue ball"
                                : "Opponent To Start");
    SetVisitFromReferee();
    return m_HashMismatches == before;
}

void CGameView::ShowWatchers(int count) {
    if (count == m_Watchers)
        return;
    m_Watchers = count;
    AppendOpponentChat(count == 1 ? QString("\n1 watching") : QString("\n%1 watching").arg(count));
}

void CGameView::ShowReconnecting(int secondsLeft) {
    if (!IsOnline() || m_Closing)
        return;
    if (!m_Reconnecting) {
        m_CommentaryBeforeLoss = m_Cmtry->m_Commentary;
        m_Reconnecting = true;
        m_AimHeld = false;
        StopShotClock();
        m_HeldTimer.stop();
        EnableCueControls(false);
        m_ChatEdit->setEnabled(false);
        SetVisitFromReferee();
    }
    m_Cmtry->m_Commentary = QString("%1%2 s)").arg(kReconnectingPrefix).arg(secondsLeft);
    RepaintCommentary();
}

void CGameView::ShowReconnected() {
    if (!m_Reconnecting)
        return;
    m_Reconnecting = false;
    AppendOpponentChat("\nReconnected");
    if (AwaitsRejoin() || (IsOnline() && !HasOpponentJoined())) {
        // The game was not given back (or its offer is gone with the old connection).
        OnConnectionGone();
        return;
    }
    m_ChatEdit->setEnabled(HasOpponentJoined());
    SetCommentary(m_CommentaryBeforeLoss);
    SetVisitFromReferee();
}

bool CGameView::AwaitsRejoin() const {
    return IsOnline() && HasOpponentJoined() && Referee().GameActive() && !Referee().GameOver();
}

void CGameView::OnConnectionGone() {
    if (!IsOnline() || m_Closing)
        return;
    const bool wasReconnecting = std::exchange(m_Reconnecting, false);
    m_Held = false;
    m_HeldTimer.stop();
    StopShotClock();
    m_ChatEdit->setEnabled(false);
    const PlayEnd end = m_Core.Abandon();
    if (end.stopped || !HasOpponentJoined())
        SetCommentary("Network connection failed");
    else if (wasReconnecting)
        SetCommentary(m_CommentaryBeforeLoss);
    SetExitCaptionAndAllowLeaving();
    SetVisitFromReferee();
}

void CGameView::ReleaseForRejoin() {
    m_Frame = nullptr;
    m_Reconnecting = false;
    DestroyWindow();
}

void CGameView::SetExitCaptionAndAllowLeaving() {
    m_ExitButton->setText("Exit");
    m_Frame->AllowLeaving();
}

// --- Buttons ------------------------------------------------------------------------------

void CGameView::OnExitConcede() {
    m_Frame->LeaveGame();
}

void CGameView::OnSound() {
    m_StepSounds.SetOn(m_SoundCheck->isChecked());
}

void CGameView::OnReRack() {
    m_Core.ReRack();
    if (!IsShotRunning())
        DrawPlainFrame();
    // Whatever aim was fixed belonged to the old rack.
    m_AimHeld = false;
    m_CueBallValid = false;
    SetVisitFromReferee();
    if (IsCpuGame()) {
        DrawPlainFrame();
        TwoPlayerStart();
    }
}

// --- Destruction --------------------------------------------------------------------------

void CGameView::DestroyWindow() {
    if (m_Destroyed)
        return;
    m_Destroyed = true;
    if (m_Frame) {
        const PlayEnd end = m_Core.Concede();
        if (!IsPractice())
            StopShotClock();
        if (end.stopped) {
            if (end.partnerJoined) {
                m_Frame->SendEndGame(end.localWon ? '1' : '3');
            } else {
                SetCommentary("Network connection failed");
                SetExitCaptionAndAllowLeaving();
            }
            RepaintCommentary();
        }
        if (m_Frame->IsLobbyConnected())
            m_Frame->SendInGame(0);
    }
    m_Closing = true;
    StopShotClock();
    m_HeldTimer.stop();
    m_ShotTimer.stop();
    CancelCpuVisit();
    m_Inbox.Clear();
    TearDownTable();
}

} // namespace quellin

#include "CGameView.h"

#include "GameFormLayout.h"
#include "MessageBox.h"
#include "engine/Clock.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"
#include "shell/ColourEdit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <cstdio>

namespace quellin {

namespace {

using namespace gameform;

// Milliseconds since start, from the clock source the engine and the computer player read,
// so that tests can pin both the shot clock and the pace of a shot.
uint32_t NowMs() {
    return Clock().MillisecondsSinceStart();
}

// A quit request seen while the shot loop pumps events. QCoreApplication::quit() arrives
// as a Quit event on the application object; exit() then ends every running event loop,
// including the framework's outer one once control returns to it.
class QuitWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            m_QuitSeen = true;
        return false;
    }
    bool m_QuitSeen = false;
};

} // namespace

CGameView::CGameView(IGameHost& host, QWidget* parent)
    : QWidget(parent), m_Host(host), m_Referee(false) {
    // All flags as at construction: online, game active and sound on; the rest false.
    m_Referee.m_GameActive = true;
    setFixedSize(ToPixels(kForm).size());
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    CreateControls();
    m_ClockTimer.setInterval(kShotClockPeriodMs);
    connect(&m_ClockTimer, &QTimer::timeout, this, [this] { OnTimer(kShotClockTimerId); });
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
    m_Practice = m_Frame->IsPractice();
    m_Online = m_Frame->IsOnline();
    m_Referee.m_Online = m_Online;
    m_Sounds = m_Frame->SoundIds();
    if (m_Practice) {
        m_ExitButton->setText("Exit");
        m_Referee.m_MyTurn = true;
        m_Referee.m_BallInHand = true;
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
    ShowMessageBox(this, QString::fromLatin1(text), "Pool Engine Error", QMessageBox::Critical);
}

void CGameView::TwoPlayerStart() {
    StopShotClock();
    EnableCueControls(false);
    m_ChatEdit->setEnabled(false);
    const std::string user = m_Frame->UserName();
    if (m_Online) {
        m_Player1Name = user;
        m_Referee.m_MyTurn = false;
        m_OpponentJoined = false;
        m_ReRackButton->setEnabled(false);
        RepaintCommentary();
        return;
    }
    m_ExitButton->setText("Exit");
    m_Player2Name = CpuLabel().toStdString();
    m_Player1Name = user.empty() ? std::string("Player 1") : user;
    BeginGame(m_Frame->BreakOffByPref() == 0);
    m_CpuBreakPending = !m_Referee.m_MyTurn;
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

void CGameView::StartOnlineGame(bool localBreaks) {
    m_Player2Name = m_Frame->OpponentName();
    m_OpponentJoined = true;
    BeginGame(localBreaks);
}

void CGameView::BeginGame(bool localBreaks) {
    ++m_GameSerial;
    m_Referee.BeginGame(localBreaks);
    if (m_Referee.m_MyTurn)
        EnableCueControls(true);
    m_ChatEdit->setEnabled(true);
    StartShotClock();
    SetCommentary(localBreaks ? "Start Game. Your Turn First - Position cue ball"
                              : "Opponent To Start");
}

// --- Shot clock ---------------------------------------------------------------------------

void CGameView::StartShotClock() {
    m_TurnStart = NowMs();
    m_SecondsLeft = kShotClockSeconds;
    m_ClockTimer.start();
    m_ClockRunning = true;
}

void CGameView::StopShotClock() {
    m_ClockTimer.stop();
    m_ClockRunning = false;
}

void CGameView::OnTimer(int id) {
    if (id != kShotClockTimerId || !m_ClockRunning)
        return;
    if (m_SecondsLeft > 0) {
        const uint32_t elapsedSeconds = (NowMs() - m_TurnStart) / 1000u;
        m_SecondsLeft = elapsedSeconds >= static_cast<uint32_t>(kShotClockSeconds)
                            ? 0
                            : kShotClockSeconds - static_cast<int32_t>(elapsedSeconds);
        UpdateCommentaryClock();
        if (m_CpuBreakPending && m_SecondsLeft < 58) {
            m_CpuBreakPending = false;
            PlayCpuTurn(true);
        }
        return;
    }
    StopShotClock();
    if (m_Referee.m_MyTurn && m_Online) {
        m_Frame->SendPlyrTimeOut();
        ApplyTimeOutFoul();
    }
}

// --- The shot loop ------------------------------------------------------------------------

bool CGameView::PumpMessages() {
    QuitWatcher watcher;
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(&watcher);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&watcher);
    return !watcher.m_QuitSeen;
}

void CGameView::PlayGameSound(int32_t id, int32_t volume) {
    m_Frame->SetSoundVolume(id, volume);
    m_Frame->PlaySound(id);
}

// Harder hits give smaller attenuations; the softest audible click is 26.3 dB down.
int32_t CGameView::ImpactAttenuation(int32_t impactSpeed) {
    const int32_t a = (100000 - impactSpeed) / 33 - 400;
    return a < 0 ? 0 : a;
}

void CGameView::PlayClick(int stepsLeft) {
    const int32_t a = ImpactAttenuation(m_Engine.contactSpeed);
    // Hard hits alternate between the two clicks so that a cluster does not sound mechanical.
    const bool clickB = a < 450 && stepsLeft % 2 != 0;
    PlayGameSound(clickB ? m_Sounds.clickB : m_Sounds.clickA, -a);
}

void CGameView::RunStepSounds(int stepsLeft, int& clickCounter, int& cushionCounter) {
    if (m_Engine.ballContact) {
        m_Referee.RecordContact(m_Engine.contactGroupA, m_Engine.contactGroupB);
        if (clickCounter == 100) {
            if (m_SoundOn)
                PlayClick(stepsLeft);
            clickCounter = 0;
        }
    }
    if (m_Engine.cushionContact && cushionCounter == 100) {
        if (m_SoundOn) {
            const int32_t a = ImpactAttenuation(m_Engine.cushionSpeed);
            if (a < 3000)
                PlayGameSound(m_Sounds.cushion, -a);
        }
        cushionCounter = 0;
    }
    if (m_Engine.ballLeftTable && m_SoundOn)
        PlayGameSound(m_Sounds.pocket, -300);
    if (m_Engine.errorCode != 0) {
        ShowError("Pool game engine error: %d", m_Engine.errorCode);
        // Cleared once shown, or every later shot of the game would stop at its first step.
        m_Engine.errorCode = 0;
        m_Engine.anyMoving = 0;
    }
    if (clickCounter < 100)
        ++clickCounter;
    if (cushionCounter < 100)
        ++cushionCounter;
}

bool CGameView::PlayShot() {
    StopShotClock();
    int clickCounter = 100;
    int cushionCounter = 100;
    m_ShotRunning = true;
    m_Referee.m_FirstContact = kGroupUndecided;
    m_Engine.anyMoving = 1;
    uint32_t t = NowMs();
    if (m_SoundOn)
        PlayGameSound(m_Sounds.cueStrike, (PowerValue() - 100) * 20);
    QPointer<CGameView> alive(this);
    while (m_Engine.anyMoving) {
        const uint32_t now = NowMs();
        const int n = static_cast<int>(2u * (now - t));
        t = now;
        for (int i = 0; i < n && m_Engine.anyMoving; ++i) {
            m_Engine.Step();
            RunStepSounds(n - i - 1, clickCounter, cushionCounter);
        }
        DrawShotFrame();
        emit shotFrameDrawn();
        const bool pumped = PumpMessages();
        if (!alive)
            return false;
        if (!pumped || m_Closing)
            return false;
    }
    m_ShotRunning = false;
    if (IsCpuGame() && m_Referee.m_ForcePlacement) {
        m_Referee.m_ForcePlacement = false;
        return false;
    }
    return true;
}

void CGameView::JudgeShot() {
    m_Referee.JudgeShot(m_Engine);
}

void CGameView::CheckCueBallInHand() {
    if (m_Referee.CheckCueBallInHand(m_Engine)) {
        ReportEngineError();
        DrawPlainFrame();
    }
}

void CGameView::AnnounceTurn(bool newVisit) {
    ApplyAnnouncement(m_Referee.AnnounceTurn(m_Engine, newVisit));
}

void CGameView::ApplyAnnouncement(const TurnAnnouncement& a) {
    if (!a.announced)
        return;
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
        ReportEngineError();
        DrawPlainFrame();
    }
    if (a.placementCleared)
        m_CueBallValid = false;
    SetCommentary(QString::fromStdString(a.commentary));
    if (a.activateWindow && m_Frame->ActivatePref() != 0)
        m_Frame->ActivateFrame();
    // Last: the CPU's visit judges and announces again, nesting one level per visit.
    if (a.startCpuTurn)
        PlayCpuTurn(false);
}

// After a local or remote shot has come to rest.
void CGameView::FinishShot() {
    if (m_Practice) {
        CheckCueBallInHand();
        ResetPracticeControls();
        return;
    }
    JudgeShot();
    AnnounceTurn(true);
}

// --- Opponent's messages ------------------------------------------------------------------

void CGameView::PlayOpponentShot(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                                 int32_t top) {
    m_Engine.ShootAt(power, side, top, aimX, aimY);
    DrawPlainFrame();
    ShowShotValues(power, side, top);
    StopShotClock();
    if (PlayShot())
        FinishShot();
}

void CGameView::PlaceOpponentCueBall(int32_t x, int32_t y) {
    if (!m_Referee.m_BallInHand) {
        // The partner placed a ball this client never expected: the two have drifted apart.
        ShowMessageBox(this, "Synchro Error 1", "TCP", QMessageBox::Critical);
        return;
    }
    m_Engine.TryPlaceCueBall(1, 0, x, y);
    DrawPlainFrame();
    m_Referee.m_BallInHand = false;
    AnnounceTurn(false);
}

void CGameView::ShowOpponentAim(int32_t x, int32_t y) {
    DrawAimFrame(QPoint(x, y), false);
}

void CGameView::ApplyTimeOutFoul() {
    m_AimHeld = false;
    m_AimSet = false;
    ApplyAnnouncement(m_Referee.ApplyTimeOutFoul(m_Engine));
    DrawPlainFrame();
}

void CGameView::OnOpponentGone() {
    if (!m_Referee.m_GameActive)
        return;
    m_Referee.m_GameActive = false;
    m_Referee.m_MyTurn = false;
    StopShotClock();
    if (!m_OpponentJoined) {
        SetCommentary("Network connection failed");
        SetExitCaptionAndAllowLeaving();
    } else if (m_Referee.m_GameOver) {
        SetCommentary("Opponent has left the game");
        SetExitCaptionAndAllowLeaving();
        if (m_Referee.m_IWin)
            m_Frame->SendEndGame('2');
    } else {
        SetCommentary("Opponent Concedes: Game Over - You Win");
        SetExitCaptionAndAllowLeaving();
        m_Frame->SendEndGame('2');
    }
    RepaintCommentary();
    m_OpponentJoined = false;
}

void CGameView::AbandonOnlineGame() {
    if (m_Practice || !m_Referee.m_GameActive)
        return;
    m_Referee.m_GameActive = false;
    m_Referee.m_MyTurn = false;
    if (m_OpponentJoined && m_Referee.m_IWin)
        m_Frame->SendEndGame('2');
    if (!m_OpponentJoined) {
        SetCommentary("Network connection failed");
        SetExitCaptionAndAllowLeaving();
    }
    RepaintCommentary();
    m_OpponentJoined = false;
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
    m_SoundOn = m_SoundCheck->isChecked() ? 1 : 0;
}

void CGameView::OnReRack() {
    m_Engine.Rack();
    m_Engine.ResetShotState();
    if (!m_ShotRunning)
        DrawPlainFrame();
    else
        m_Referee.m_ForcePlacement = true;
    m_Referee.m_BallInHand = true;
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
        if (!m_Practice)
            StopShotClock();
        if (m_Online && m_Referee.m_GameActive) {
            m_Referee.m_GameActive = false;
            m_Referee.m_MyTurn = false;
            if (m_OpponentJoined) {
                m_Frame->SendEndGame(m_Referee.m_GameOver && m_Referee.m_IWin ? '1' : '3');
            } else {
                SetCommentary("Network connection failed");
                SetExitCaptionAndAllowLeaving();
            }
            RepaintCommentary();
            m_OpponentJoined = false;
        }
        if (m_Frame->IsLobbyConnected())
            m_Frame->SendInGame(0);
    }
    m_Closing = true;
    StopShotClock();
    TearDownTable();
}

} // namespace quellin

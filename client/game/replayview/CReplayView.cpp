/*
 * Plays a parsed, verified replay on a viewer table, using one timer and a stage field as a state
 * machine. Load checks the text and keeps the verifier's positions, one per shot boundary, so
 * JumpToShot can restore any shot start directly. Each timer tick runs Advance: Idle and Showing
 * start the next event, Aiming strikes the shown shot, and Rolling steps the physics. Every wait
 * is scaled by the speed percentage. The view also supplies the commentary panel's snapshot
 * through CommentaryState.
 */
#include "CReplayView.h"

#include "GameFormLayout.h"
#include "engine/Clock.h"
#include "render/TableRenderer.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace quellin {

using namespace gameform;

namespace {

uint32_t NowMs() {
    return Clock().MillisecondsSinceStart();
}

// Level 0 is high and 1 is medium; any other value is shown as low.
QString CpuLabel(int level) {
    switch (level) {
    case 0:
        return "CPU (Skill Level - High)";
    case 1:
        return "CPU (Skill Level - Medium)";
    default:
        return "CPU (Skill Level - Low)";
    }
}

// A percentage not listed here is shown as 1×.
QString SpeedText(int percent) {
    switch (percent) {
    case 50:
        return QString::fromUtf8("\u00bd\u00d7");
    case 200:
        return QString::fromUtf8("2\u00d7");
    case 400:
        return QString::fromUtf8("4\u00d7");
    default:
        return QString::fromUtf8("1\u00d7");
    }
}

} // namespace

CReplayView::CReplayView(QWidget* parent) : QWidget(parent) {
    setFixedSize(ToPixels(kForm).size());
    // Strong focus lets Space, the arrows, 1-4 and Escape reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    CreateControls();
    connect(&m_Timer, &QTimer::timeout, this, [this] { Advance(); });
}

CReplayView::~CReplayView() {
    // Stopping the timer first keeps Advance from running while members are destroyed.
    m_Timer.stop();
}

void CReplayView::CreateControls() {
    // The renderer gives the balls their starting orientations; the replay starts from them.
    m_Viewer = std::make_unique<CViewerTable>(this, this, kChatLog);
    m_SpeedBox = PlaceControl(new QComboBox(this), kChatEdit, kIdChatEdit);
    for (int percent : kSpeeds)
        m_SpeedBox->addItem("Speed " + SpeedText(percent), percent);
    // Setting the index in code does not emit activated, so this call leaves m_Speed unchanged.
    m_SpeedBox->setCurrentIndex(1);
    m_PlayButton = PlaceControl(new QPushButton("Play", this), kReRack, kIdReRack);
    m_ExitButton = PlaceControl(new QPushButton("Exit", this), kExit, kIdExit);
    // The keyboard stays with the view.
    for (QWidget* w : {static_cast<QWidget*>(m_SpeedBox), static_cast<QWidget*>(m_PlayButton),
                       static_cast<QWidget*>(m_ExitButton)})
        w->setFocusPolicy(Qt::NoFocus);
    connect(m_PlayButton, &QPushButton::clicked, this, [this] { TogglePlay(); });
    connect(m_ExitButton, &QPushButton::clicked, this, [this] { emit leaveRequested(); });
    connect(m_SpeedBox, &QComboBox::activated, this,
            [this](int index) { SetSpeed(m_SpeedBox->itemData(index).toInt()); });
}

bool CReplayView::Load(std::string_view text, QString& message) {
    // Playback stops and the old player is dropped before parsing, so after a failed load Play and
    // JumpToShot do nothing.
    Pause();
    m_Player.reset();
    m_Playable = 0;
    message.clear();
    Replay replay;
    ReplayError error;
    if (!ParseReplay(text, replay, error)) {
        message = QString::fromStdString(error.Message());
        return false;
    }
    // Played with the renderer's ball orientations, so that the table looks as it did.
    const ReplayVerdict verdict = m_Verifier.Verify(replay, &m_Viewer->Engine());
    // A hard verification error rejects the replay. A mismatch still loads it, but returns true
    // with the error text in message.
    if (!verdict.ok && !verdict.mismatch) {
        message = QString::fromStdString(verdict.error.Message());
        return false;
    }
    if (verdict.mismatch)
        message = QString::fromStdString(verdict.error.Message());
    m_Replay = std::move(replay);
    // There is one position per shot boundary, so 11 positions give 10 playable shots.
    m_Playable = static_cast<int>(m_Verifier.Positions().size()) - 1;
    m_Player = std::make_unique<CReplayPlayer>(m_Replay);
    m_Player->Start(&m_Viewer->Engine());
    setWindowTitle(QString("Replay: %1 - %2")
                       .arg(QString::fromStdString(m_Replay.player),
                            QString::fromStdString(FormatReplayTime(m_Replay.startTime))));
    JumpToShot(0);
    return true;
}

// --- Playback -----------------------------------------------------------------------------

void CReplayView::TogglePlay() {
    if (m_Playing)
        Pause();
    else
        Play();
}

void CReplayView::Play() {
    if (!m_Player || m_Playing)
        return;
    // At the end, play starts again from the break.
    if (m_Stage == Stage::Idle && CurrentShot() >= m_Playable)
        JumpToShot(0);
    m_Playing = true;
    if (m_Stage == Stage::Rolling) {
        // A fresh timestamp keeps the paused time from turning into a burst of steps.
        m_LastMs = NowMs();
        m_Timer.start(0);
    } else if (m_Stage == Stage::Aiming) {
        // Resuming while aiming waits the full aim time again.
        Wait(kAimShowMs);
    } else {
        m_Stage = Stage::Idle;
        m_Timer.start(0);
    }
    UpdateStatus();
}

// A shot being shown stays where it is, and goes on from there on Play.
void CReplayView::Pause() {
    m_Playing = false;
    m_Timer.stop();
    // Dropping to Idle means that a pause while the last position is shown lets Play restart from
    // the break.
    if (m_Stage == Stage::Showing)
        m_Stage = Stage::Idle;
    UpdateStatus();
}

void CReplayView::NextShot() {
    JumpToShot(CurrentShot() + 1);
}

void CReplayView::PreviousShot() {
    // During a shot, back to its start; otherwise one shot back.
    JumpToShot(m_Stage == Stage::Idle || m_Stage == Stage::Showing ? CurrentShot() - 1
                                                                   : CurrentShot());
}

void CReplayView::JumpToShot(int shot) {
    if (!m_Player)
        return;
    // Out-of-range shots are clamped, so -1 becomes 0 and anything past the end becomes
    // m_Playable.
    shot = shot < 0 ? 0 : (shot > m_Playable ? m_Playable : shot);
    m_Timer.stop();
    m_Stage = Stage::Idle;
    m_Player->Restore(m_Verifier.Positions()[static_cast<size_t>(shot)]);
    // The cue controls show the shot that produced this position; shot 0 and positions reached by
    // a non-shot event have none.
    if (const ReplayShot* s = ShotLeadingHere())
        ShowShotValues(*s);
    ShowPosition();
    emit shotShown(shot);
    if (m_Playing)
        Wait(kAfterShotMs);
}

void CReplayView::SetSpeed(int percent) {
    // A percentage not in kSpeeds leaves m_Speed as it is, but the status is still refreshed.
    for (int i = 0; i < static_cast<int>(std::size(kSpeeds)); ++i) {
        if (kSpeeds[i] == percent) {
            m_Speed = percent;
            m_SpeedBox->setCurrentIndex(i);
        }
    }
    UpdateStatus();
}

void CReplayView::Wait(int ms) {
    // At 200%, a 1000 ms wait lasts 500 ms; at 50% it lasts 2000 ms.
    m_Timer.start(ms * 100 / m_Speed);
}

void CReplayView::Advance() {
    switch (m_Stage) {
    case Stage::Idle:
    case Stage::Showing:
        StartNextEvent();
        break;
    case Stage::Aiming:
        StrikeShownShot();
        break;
    case Stage::Rolling:
        RollShot();
        break;
    }
}

void CReplayView::StartNextEvent() {
    const ReplayEvent* e = m_Player ? m_Player->Next() : nullptr;
    // Playback halts when paused, when no event is left, or when the next event is a shot beyond
    // the last verified position.
    if (!m_Playing || !e || (e->kind == ReplayEventKind::Shot && CurrentShot() >= m_Playable)) {
        m_Stage = Stage::Idle;
        Pause();
        return;
    }
    if (e->kind == ReplayEventKind::Shot) {
        ShowShotValues(e->shot);
        ShowAim(e->shot);
        m_Stage = Stage::Aiming;
        Wait(kAimShowMs);
        return;
    }
    ReplayError error;
    // A non-shot event, such as a placement, is applied and shown for kPlacementShowMs.
    if (!m_Player->ApplyNext(error)) {
        Pause();
        return;
    }
    ShowPosition();
    m_Stage = Stage::Showing;
    Wait(kPlacementShowMs);
}

void CReplayView::StrikeShownShot() {
    ReplayError error;
    if (!m_Player->StrikeNext(error)) {
        m_Stage = Stage::Idle;
        Pause();
        return;
    }
    m_Stage = Stage::Rolling;
    m_LastMs = NowMs();
    // A zero interval makes RollShot run on every pass of the event loop.
    m_Timer.start(0);
}

// Two engine steps of 0.5 ms per millisecond since the last frame, scaled by the speed.
void CReplayView::RollShot() {
    const uint32_t now = NowMs();
    // Example: 16 ms elapsed at 100% gives 32 steps. Unsigned subtraction keeps the elapsed time
    // right across a wrap of the counter.
    const int n = static_cast<int>(2u * (now - m_LastMs) * static_cast<uint32_t>(m_Speed) / 100u);
    if (n == 0)
        return; // too soon for a step at this speed: keep the time
    m_LastMs = now;
    for (int i = 0; i < n; ++i) {
        if (!m_Player->StepShot()) {
            EndShot();
            return;
        }
    }
    // The viewer's engine is copied and a frame drawn once per batch, not once per step.
    m_Viewer->Engine() = m_Player->Engine();
    m_Viewer->Renderer().ShotFrame();
}

void CReplayView::EndShot() {
    ReplayError error;
    // The final position is shown even if finishing fails, and playback then stops.
    const bool ok = m_Player->FinishShot(error);
    m_Stage = Stage::Showing;
    ShowPosition();
    emit shotShown(CurrentShot());
    if (!ok) {
        Pause();
        return;
    }
    if (m_Playing)
        Wait(kAfterShotMs);
}

// --- Showing ------------------------------------------------------------------------------

const ReplayShot* CReplayView::ShotLeadingHere() const {
    const size_t next = m_Player->Position().nextEvent;
    // The event just before the next one is the event that produced the current position.
    if (CurrentShot() == 0 || next == 0 || next > m_Replay.events.size())
        return nullptr;
    const ReplayEvent& e = m_Replay.events[next - 1];
    return e.kind == ReplayEventKind::Shot ? &e.shot : nullptr;
}

void CReplayView::ShowPosition() {
    m_Viewer->Engine() = m_Player->Engine();
    DrawPlain();
    m_Viewer->SetCommentary(QString::fromStdString(m_Player->Position().commentary));
    UpdateStatus();
}

void CReplayView::ShowShotValues(const ReplayShot& shot) {
    m_Viewer->ShowCue(shot.power, shot.side, shot.top);
}

void CReplayView::ShowAim(const ReplayShot& shot) {
    if (shot.atPoint) {
        m_Viewer->Renderer().AimFrame(shot.aimX, shot.aimY, true);
        return;
    }
    // The computer's arrow points along its direction, as the game form shows it.
    int64_t x = 0;
    int64_t y = 0;
    // An angle aim is drawn as a point 50000 units along that angle.
    m_Viewer->Engine().trig.PolarToXY(shot.angle, 50000, x, y);
    m_Viewer->Renderer().AimFrame(static_cast<int>(x), static_cast<int>(y), false);
}

void CReplayView::DrawPlain() {
    m_Viewer->Renderer().PlainFrame();
}

QString CReplayView::Commentary() const {
    return m_Viewer->CommentaryPanel()->m_Commentary;
}

QString CReplayView::StatusText() const {
    return m_Viewer->Status()->text();
}

void CReplayView::UpdateStatus() {
    m_PlayButton->setText(m_Playing ? "Pause" : "Play");
    // This reads, for example, "Shot 3 of 10 - playing - 2×".
    m_Viewer->Status()->setText(
        QString("Shot %1 of %2 - %3 - %4\nSpace: play/pause   Left/Right: shot   "
                "1-4: speed")
            .arg(CurrentShot())
            .arg(m_Playable)
            .arg(m_Playing ? "playing" : "paused")
            .arg(SpeedText(m_Speed)));
}

CmtryState CReplayView::CommentaryState() const {
    CmtryState s;
    s.practice = m_Replay.mode == GameMode::Practice;
    s.online = m_Replay.mode == GameMode::Online;
    s.opponentJoined = true;
    s.player1Name = QString::fromStdString(m_Replay.player);
    s.player2Name = m_Replay.mode == GameMode::Cpu ? CpuLabel(m_Replay.cpuLevel)
                                                   : QString::fromStdString(m_Replay.opponent);
    // With no player loaded, the defaults stand: running, local turn, both groups open.
    if (m_Player) {
        const CReferee& r = m_Player->Referee();
        s.gameRunning = r.GameActive() && !r.GameOver();
        s.localTurn = r.MyTurn();
        s.player1Group = r.MyGroup();
        s.player2Group = r.OppGroup();
    }
    s.secondsLeft = 60; // no shot clock runs in a replay
    return s;
}

// --- Input --------------------------------------------------------------------------------

void CReplayView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        TogglePlay();
        break;
    case Qt::Key_Right:
        NextShot();
        break;
    case Qt::Key_Left:
        PreviousShot();
        break;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
        // Keys 1-4 select kSpeeds[0] to kSpeeds[3].
        SetSpeed(kSpeeds[event->key() - Qt::Key_1]);
        break;
    case Qt::Key_Escape:
        emit leaveRequested();
        break;
    default:
        // Unhandled keys go to QWidget and are not accepted here.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void CReplayView::closeEvent(QCloseEvent* event) {
    // Pausing stops the timer before the view is left.
    Pause();
    emit leaveRequested();
    QWidget::closeEvent(event);
}

} // namespace quellin

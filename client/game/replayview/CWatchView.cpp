/*
 * Drives the watch window from server inputs. Start rebuilds the game so far on a CGameCore and
 * checks the table hash. Live then feeds each later input through Apply, which draws an aim at
 * once, applies other inputs whole, and starts a shot that RollShot advances from a zero-interval
 * timer. Inputs that arrive while a shot rolls, or while others still wait, go to m_Waiting in
 * arrival order; EndShot settles the shot and ApplyWaiting drains the queue until another shot
 * starts. m_Viewer holds a copy of the core's table that is refreshed and drawn after every
 * change.
 */
#include "CWatchView.h"

#include "GameFormLayout.h"
#include "OnlineInputs.h"
#include "engine/Clock.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace quellin {

using namespace gameform;

namespace {

uint32_t NowMs() {
    return Clock().MillisecondsSinceStart();
}

// The balls of a player's group still on the table; with the table open, the larger colour.
int BallsLeft(const TableEngine& e, int32_t group) {
    // Slots 0 and 1 are not counted, and every counted slot outside the reds group counts as a
    // yellow. Example: 3 reds and 5 yellows on the table give 3 for reds, 5 for yellows and 5 for
    // an open table.
    int reds = 0;
    int yellows = 0;
    for (int i = 2; i < kBallCount; ++i) {
        if (e.balls[i].OffTable())
            continue;
        if (GroupOfSlot(i) == kGroupReds)
            ++reds;
        else
            ++yellows;
    }
    if (group == kGroupReds)
        return reds;
    if (group == kGroupYellows)
        return yellows;
    // The black group counts only slot 1: 1 while it is on the table, else 0.
    if (group == kGroupBlack)
        return e.balls[1].OffTable() ? 0 : 1;
    return reds > yellows ? reds : yellows;
}

QString GroupText(int32_t group) {
    switch (group) {
    case kGroupReds:
        return "reds";
    case kGroupYellows:
        return "yellows";
    case kGroupBlack:
        return "on the black";
    default:
        return "table open";
    }
}

} // namespace

CWatchView::CWatchView(QWidget* parent) : QWidget(parent) {
    setFixedSize(ToPixels(kForm).size());
    // Strong focus lets the view hold the keyboard so Escape reaches keyPressEvent; the Exit
    // button refuses focus to keep it here.
    setFocusPolicy(Qt::StrongFocus);
    // Must run before the core copies the ball looks, because m_Viewer is built here.
    CreateControls();
    // The timer is not single-shot: once started at 0 ms it calls RollShot on every pass of the
    // event loop until something stops it.
    connect(&m_Timer, &QTimer::timeout, this, [this] { RollShot(); });
    // The watched game is not recorded, and the core's table gets the table control's size.
    m_Core.SetRecording(false);
    m_Core.SetUpTable(CStaticTable::kWidth, CStaticTable::kHeight);
    // The balls look as the renderer turned them; their looks are never part of the game.
    m_Core.CopyBallLook(m_Viewer->Engine());
    m_Core.AwaitPartner();
}

CWatchView::~CWatchView() {
    // Stopped so that no RollShot runs on a view being destroyed.
    m_Timer.stop();
}

void CWatchView::CreateControls() {
    // The status takes the chat's place: a watcher does not talk to the players.
    const DialogRect status{kChatLog.x, kChatLog.y, kChatLog.cx,
                            kChatEdit.y + kChatEdit.cy - kChatLog.y};
    // The view is both the form and the commentary source, so the panel reads CommentaryState. The
    // status rect runs from the chat log's top to the chat edit's bottom edge.
    m_Viewer = std::make_unique<CViewerTable>(this, this, status);
    m_Viewer->CommentaryPanel()->m_Commentary = "Watching live";
    m_ExitButton = PlaceControl(new QPushButton("Exit", this), kExit, kIdExit);
    m_ExitButton->setFocusPolicy(Qt::NoFocus);
    connect(m_ExitButton, &QPushButton::clicked, this, [this] { emit leaveRequested(); });
}

bool CWatchView::Start(const WatchedPlayers& players, const std::vector<GamePacket>& history,
                       uint64_t hash) {
    // A restart drops any rolling shot and any inputs queued before it.
    m_Timer.stop();
    m_Waiting.clear();
    m_Players = players;
    m_Ended = false;
    // The breaker is passed as the local side, so the referee's own group and turn belong to
    // names[0].
    m_Core.Begin(true, GameStart{players.names[0], players.names[1], 0, players.startTime});
    // The history is applied whole, with no animation, before the hash is compared.
    for (const GamePacket& input : history)
        ApplyWholeInput(m_Core, input);
    const bool agrees = TableHash() == hash;
    // A mismatch is counted and logged, but the rebuilt table is still shown; only the return
    // value tells the caller.
    if (!agrees) {
        ++m_HashMismatches;
        qWarning("Watch window: the table differs from the server's (hash %016llx, server "
                 "%016llx)",
                 static_cast<unsigned long long>(TableHash()),
                 static_cast<unsigned long long>(hash));
    }
    setWindowTitle(QString("Watching: %1 - %2")
                       .arg(QString::fromStdString(players.names[0]),
                            QString::fromStdString(players.names[1])));
    m_Viewer->CommentaryPanel()->m_Commentary = "Watching live";
    ShowTable();
    return agrees;
}

void CWatchView::Live(const GamePacket& input) {
    if (m_Ended)
        return;
    // An input is applied at once only when no shot rolls and nothing waits, so a later input
    // never overtakes an earlier one.
    if (!IsShotRunning() && m_Waiting.empty()) {
        Apply(input);
        return;
    }
    m_Waiting.push_back(input);
    // At kMaxWaiting (64) queued inputs, the timer stops and the core finishes the running shot.
    // Every queued input then goes through ApplyWholeInput in arrival order, with no aim drawn and
    // no shot rolled here, and the table is shown once.
    if (static_cast<int>(m_Waiting.size()) >= kMaxWaiting) {
        // Far behind the players: catch up at once.
        m_Timer.stop();
        m_Core.FinishShot();
        while (!m_Waiting.empty()) {
            ApplyWholeInput(m_Core, m_Waiting.front());
            m_Waiting.pop_front();
        }
        ShowTable();
        emit caughtUp();
    }
}

// A shot rolls from the event loop; everything else is applied now.
void CWatchView::Apply(const GamePacket& input) {
    const auto& a = input.args;
    switch (input.kind) {
    case GamePacket::Kind::Shot:
        // For a shot the arguments are aim x and y, then power, side and top; the last three
        // appear on the disabled cue controls.
        m_Viewer->ShowCue(a[2], a[3], a[4]);
        m_Core.StrikeAt(a[0], a[1], a[2], a[3], a[4]);
        m_Core.StartShot();
        // m_LastMs is set at the strike, so the first frame counts steps only from now. start(0)
        // leaves the rolling to the event loop, and Apply returns at once.
        m_LastMs = NowMs();
        m_Timer.start(0);
        break;
    case GamePacket::Kind::Aim:
        // An aim only redraws the viewer's frame; the core's table is not touched.
        m_Viewer->Renderer().AimFrame(a[0], a[1], true);
        break;
    default:
        // Other inputs change the core's table, so the viewer's copy is refreshed and redrawn
        // afterwards.
        ApplyWholeInput(m_Core, input);
        ShowTable();
        break;
    }
}

// Two engine steps of 0.5 ms per millisecond since the last frame, as the players see it.
void CWatchView::RollShot() {
    // A tick that comes after the shot has ended stops the timer.
    if (!IsShotRunning()) {
        m_Timer.stop();
        return;
    }
    const uint32_t now = NowMs();
    // The subtraction is unsigned, so it stays right across a wrap of the millisecond counter.
    // Example: 16 ms since the last frame gives 32 steps, and the loop stops early once nothing
    // moves.
    const int n = static_cast<int>(2u * (now - m_LastMs));
    m_LastMs = now;
    bool moving = m_Core.Engine().anyMoving != 0;
    for (int i = 0; i < n && moving; ++i)
        moving = m_Core.Step().moving;
    // The renderer draws only the viewer's own engine, so it gets a fresh copy of the core's table
    // every frame.
    m_Viewer->Engine() = m_Core.Engine();
    m_Viewer->Renderer().ShotFrame();
    if (!moving)
        EndShot();
}

void CWatchView::EndShot() {
    m_Timer.stop();
    // The shot is finished before ShowTable, so the table and the status show its settled result.
    m_Core.FinishShot();
    ShowTable();
    // Inputs queued before End are still applied here, because only Live checks m_Ended. If one of
    // them starts a shot, caughtUp waits for that shot's end.
    ApplyWaiting();
    if (!IsShotRunning())
        emit caughtUp();
}

void CWatchView::ApplyWaiting() {
    while (!IsShotRunning() && !m_Waiting.empty()) {
        // Copied before pop_front, which destroys the element that a reference would point to.
        const GamePacket next = m_Waiting.front();
        m_Waiting.pop_front();
        Apply(next);
    }
}

void CWatchView::End(const QString& text) {
    // From here on, Live drops every later input.
    m_Ended = true;
    // The game's last shot still rolls to its end; nothing more comes.
    m_Viewer->SetCommentary(text);
    UpdateStatus();
}

void CWatchView::ShowTable() {
    m_Viewer->Engine() = m_Core.Engine();
    m_Viewer->Renderer().PlainFrame();
    m_Viewer->CommentaryPanel()->update();
    UpdateStatus();
}

QString CWatchView::PlayerLine(int side) const {
    const CReferee& r = m_Core.Referee();
    // Side 0 is the breaker, whom Start made the local side. Example line: "Name (1500): reds, 3
    // left".
    const int32_t group = side == 0 ? r.MyGroup() : r.OppGroup();
    return QString("%1 (%2): %3, %4 left")
        .arg(QString::fromStdString(m_Players.names[side]))
        .arg(m_Players.ratings[side])
        .arg(GroupText(group))
        .arg(BallsLeft(m_Core.Engine(), group));
}

void CWatchView::UpdateStatus() {
    m_Viewer->Status()->setText((m_Ended ? QString("Watching ended") : QString("Watching live")) +
                                "\n" + PlayerLine(0) + "\n" + PlayerLine(1));
}

QString CWatchView::Commentary() const {
    return m_Viewer->CommentaryPanel()->m_Commentary;
}

QString CWatchView::StatusText() const {
    return m_Viewer->Status()->text();
}

CmtryState CWatchView::CommentaryState() const {
    const CReferee& r = m_Core.Referee();
    CmtryState s;
    s.online = true;
    s.opponentJoined = true;
    s.gameRunning = r.GameActive() && !r.GameOver();
    s.localTurn = r.MyTurn(); // the first row is the breaker
    s.player1Name = QString::fromStdString(m_Players.names[0]);
    s.player2Name = QString::fromStdString(m_Players.names[1]);
    s.player1Group = r.MyGroup();
    s.player2Group = r.OppGroup();
    s.secondsLeft = 60; // no shot clock runs for a watcher
    return s;
}

void CWatchView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        emit leaveRequested();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CWatchView::closeEvent(QCloseEvent* event) {
    // Closing the window asks the owner to leave, as the Exit button does; the close itself still
    // proceeds in the base handler.
    emit leaveRequested();
    QWidget::closeEvent(event);
}

} // namespace quellin

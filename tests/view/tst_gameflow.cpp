// The game form's event flow: packets that arrive while a shot is replayed, Re-Rack with an
// aim fixed, the shot clock's ticks, the CPU's power on the power bar and sounds that did
// not load.

#include "CStaticPwrBar.h"
#include "GameTestSupport.h"
#include "MessageBox.h"
#include "render/StaticTable.h"

#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <csignal>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

using namespace quellin;
using namespace quellin::test;

namespace {

struct ViewDeleter {
    void operator()(CGameView* v) const { delete v; }
};
using ViewPtr = std::unique_ptr<CGameView, ViewDeleter>;

void SetMode(TestGameHost& host, GameMode mode) {
    host.practice = mode == GameMode::Practice;
    host.online = mode == GameMode::Online;
}

int Plays(const TestGameHost& host, int32_t id) {
    int n = 0;
    for (const auto& [played, volume] : host.volumes)
        n += played == id;
    return n;
}

// The break aims tried until one pots a ball legally and keeps the breaker at the table.
const QPoint kBreakAims[] = {{366, 301}, {360, 296}, {372, 306}, {355, 290}, {378, 312},
                             {366, 280}, {366, 322}, {350, 301}, {380, 301}, {340, 285},
                             {390, 317}, {345, 320}, {385, 283}, {362, 270}, {370, 332}};

} // namespace

Q_DECLARE_METATYPE(quellin::GameMode)

namespace {

// How the local player's running shot is set up to end the game.
enum class ShotOutcome { Plays, Loses, Wins };

// The table slot of the black.
int BlackSlot() {
    for (int k = 1; k < kBallCount; ++k)
        if (GroupOfSlot(k) == kGroupBlack)
            return k;
    return -1;
}

// The shot about to be struck pots the black: it is off the table before the shot, so the
// shot's tally counts it. On the colours that loses the game; on the black, with a free ball
// (any first contact is legal), it wins it.
void PrepareOutcome(CGameView& view, ShotOutcome outcome) {
    if (outcome == ShotOutcome::Plays)
        return;
    BallState& black = view.Engine().balls[BlackSlot()];
    black.x = kOffTable;
    black.y = kOffTable;
    if (outcome == ShotOutcome::Wins) {
        ChangeReferee(view, [](RefereeState& s) {
            s.myGroup = kGroupBlack;
            s.oppGroup = kGroupReds;
            s.freeBall = true;
        });
    }
}

QString EndCodes(const TestGameHost& host) {
    QString codes;
    for (const SentPacket& p : host.sent)
        if (p.type == 'f')
            codes += QString::fromStdString(p.payload);
    return codes;
}

} // namespace

Q_DECLARE_METATYPE(ShotOutcome)

class GameFlowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_Clock = std::make_unique<TestClock>();
        m_Clock->milliseconds = 5000;
        m_Clock->stepPerRead = 0;
        m_ScopedClock = std::make_unique<ScopedClock>(*m_Clock);
    }
    void cleanup() {
        m_ScopedClock.reset();
        m_Clock.reset();
    }

    void packetsWhileTheOpponentsShotIsReplayed();
    void reRackDropsTheFixedAim_data();
    void reRackDropsTheFixedAim();
    void clockTicksOnTheTurnsSeconds_data();
    void clockTicksOnTheTurnsSeconds();
    void cpuBreakShowsFullPower();
    void soundsThatDidNotLoadStaySilent();
    void packetInsideAPacketStops();
    void repeatedSynchroErrorsShowOneBox();
    void leavingDuringAShotConcedesAtOnce_data();
    void leavingDuringAShotConcedesAtOnce();
    void fullPacketQueueEndsTheGame();
    void breakAfterReRackDuringCpuVisitStartsAtHalfPower();

private:
    std::unique_ptr<TestClock> m_Clock;
    std::unique_ptr<ScopedClock> m_ScopedClock;
};

// Ann breaks and, still at the table, plays a second shot. Bob's client lags: while it
// replays the break, Ann's arrow, her second shot, a chat line, her leaving and the end of
// the connection all arrive. The chat and the leaving take effect at once (Ann conceded:
// Bob wins and says so); the rest waits for the break to end, then plays out once each, in
// order. Bob's table ends as Ann's, every shot struck once.
void GameFlowTest::packetsWhileTheOpponentsShotIsReplayed() {
    MessageRecorder recorder;
    m_Clock->stepPerRead = 100; // 200 steps per frame: a break lasts many frames
    for (const QPoint& aim : kBreakAims) {
        TestGameHost hostA, hostB;
        hostA.online = hostB.online = true;
        hostA.userName = hostB.opponentName = "Ann";
        hostB.userName = hostA.opponentName = "Bob";
        std::vector<SentPacket> fromAnn;
        hostA.onSend = [&](const SentPacket& p) { fromAnn.push_back(p); };
        ViewPtr ann(MakeShownView(hostA));
        ViewPtr bob(MakeShownView(hostB));
        ann->StartOnlineGame(true);
        bob->StartOnlineGame(false);
        QVERIFY(PlaceCueBallWithMouse(*ann));
        PlayVisitWithMouse(*ann, AimChoice{aim, 100});
        if (!ann->IsMyTurn() || ann->Referee().BallInHand())
            continue; // this break passed the table to Bob; try the next
        const std::size_t breakPackets = fromAnn.size(); // placement, arrow, shot
        QCOMPARE(fromAnn.back().type, 'c');
        PlayVisitWithMouse(*ann, ChooseAim(ann->Engine(), ann->Referee().MyGroup()));
        QCOMPARE(fromAnn.back().type, 'c');
        const std::vector<SentPacket> secondShot(fromAnn.begin() + breakPackets, fromAnn.end());
        const TableEngine annTable = ann->Engine();
        ann->DestroyWindow(); // Ann leaves: "3" goes to Bob
        QCOMPARE(fromAnn.back().type, 'f');
        const SentPacket leaving = fromAnn.back();

        int finished = 0;
        int frames = 0;
        bool midShotChecked = false;
        connect(bob.get(), &CGameView::shotFinished, bob.get(), [&] { ++finished; });
        connect(bob.get(), &CGameView::shotFrameDrawn, bob.get(), [&] {
            if (++frames != 2)
                return;
            const TableEngine before = bob->Engine();
            for (const SentPacket& p : secondShot)
                DeliverPacket(*bob, p);
            DeliverPacket(*bob, {'b', std::string("\nAnn: gg") + '\0'});
            DeliverPacket(*bob, leaving);
            bob->AbandonOnlineGame(); // the connection closes
            // The chat and the leaving took effect: the break runs on untouched.
            QCOMPARE(bob->ChatLogText(), QString("\nAnn: gg"));
            QVERIFY(bob->IsShotRunning());
            QVERIFY(SameBallStates(bob->Engine(), before, nullptr));
            QCOMPARE(bob->PendingPackets(), static_cast<int>(secondShot.size()) + 1);
            QVERIFY(!bob->IsGameActive());
            QCOMPARE(bob->Commentary(), QString("Opponent Concedes: Game Over - You Win"));
            QCOMPARE(hostB.Count('f'), 1);
            midShotChecked = true;
        });
        for (std::size_t i = 0; i < breakPackets; ++i)
            DeliverPacket(*bob, fromAnn[i]);
        QVERIFY(bob->IsShotRunning());
        QVERIFY(ServeUntil([&] { return finished == 2 && !bob->IsShotRunning(); }, 300000));
        QVERIFY(midShotChecked);
        QCOMPARE(bob->PendingPackets(), 0);

        QString difference;
        QVERIFY2(SameBallStates(bob->Engine(), annTable, &difference), qPrintable(difference));
        // Ann's leaving ended the game during the break: nothing was judged after it, and
        // the closed connection changed nothing more.
        QVERIFY(!bob->Referee().GameOver());
        QVERIFY(!bob->IsGameActive());
        QCOMPARE(bob->Visit(), VisitState::GameOver);
        QCOMPARE(bob->Commentary(), QString("Opponent Concedes: Game Over - You Win"));
        QCOMPARE(hostB.allowLeavingCalls, 1);
        // Bob reported his win ("2") once, when Ann left.
        QCOMPARE(hostB.Count('f'), 1);
        QCOMPARE(hostB.sent.back().payload, std::string("2"));
        // Two shots, two strikes of the cue and two completions: nothing played twice.
        QCOMPARE(finished, 2);
        QCOMPARE(Plays(hostB, hostB.soundIds.cueStrike), 2);
        QVERIFY(recorder.messages().isEmpty());
        return;
    }
    QFAIL("no break kept the breaker at the table");
}

void GameFlowTest::reRackDropsTheFixedAim_data() {
    QTest::addColumn<GameMode>("mode");
    QTest::newRow("practice") << GameMode::Practice;
    QTest::newRow("cpu game, the person breaks") << GameMode::Cpu;
}

// With an aim fixed, Re-Rack puts the cue ball back in hand; the right button then shoots
// nothing until the ball is placed again and a new aim is fixed.
void GameFlowTest::reRackDropsTheFixedAim() {
    QFETCH(GameMode, mode);
    m_Clock->stepPerRead = 250;
    TestGameHost host;
    SetMode(host, mode);
    host.breakOffBy = 0;
    ViewPtr view(MakeShownView(host));
    QVERIFY(PlaceCueBallWithMouse(*view));
    LeftDownOnTable(*view, QPoint(500, 300));
    MoveOnTable(*view, QPoint(300, 301), Qt::LeftButton);
    LeftUpOnTable(*view, QPoint(300, 301));
    QVERIFY(view->IsAimSet());
    QTest::mouseClick(view->ReRackButton(), Qt::LeftButton);
    const TableEngine racked = view->Engine();
    QVERIFY(view->Referee().BallInHand());
    QVERIFY(!view->IsAimSet());
    QCOMPARE(view->Visit(), VisitState::Placing);
    RightClickOnTable(*view, QPoint(300, 301));
    QVERIFY(!view->IsShotRunning());
    QVERIFY(WaitForTableAtRest(*view));
    QVERIFY(SameBallStates(view->Engine(), racked, nullptr));
    QVERIFY(view->Referee().BallInHand());
    QVERIFY(host.volumes.empty()); // no cue strike
}

void GameFlowTest::clockTicksOnTheTurnsSeconds_data() {
    QTest::addColumn<GameMode>("mode");
    QTest::addColumn<int>("breakOffBy");
    QTest::addColumn<uint32_t>("firedAt"); // ms since the turn began, as the timer fired
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<int>("nextDue"); // ms to the next tick, at most
    QTest::newRow("cpu break: the third tick fires early")
        << GameMode::Cpu << 1 << 2950u << 58 << 50;
    QTest::newRow("cpu break: the second tick fires late")
        << GameMode::Cpu << 1 << 2020u << 58 << 980;
    QTest::newRow("online: the tick that reaches 0 fires early")
        << GameMode::Online << 0 << 59990u << 1 << 10;
}

// The clock counts whole seconds from the turn's start and arms each tick for the next
// second boundary, so an early tick is followed at once by the one it missed: the CPU's
// break and an online time-out come on time.
void GameFlowTest::clockTicksOnTheTurnsSeconds() {
    QFETCH(GameMode, mode);
    QFETCH(int, breakOffBy);
    QFETCH(uint32_t, firedAt);
    QFETCH(int, secondsLeft);
    QFETCH(int, nextDue);
    TestGameHost host;
    SetMode(host, mode);
    host.breakOffBy = breakOffBy;
    ViewPtr view(MakeShownView(host));
    if (mode == GameMode::Online)
        view->StartOnlineGame(true);
    const uint32_t start = m_Clock->milliseconds;
    m_Clock->milliseconds = start + firedAt;
    view->OnTimer(CGameView::kShotClockTimerId);
    QCOMPARE(view->SecondsLeft(), secondsLeft);
    QVERIFY(!view->IsCpuVisitPending());
    QCOMPARE(host.Count('e'), 0);
    QVERIFY(view->ClockTickDueInMs() >= 0);
    QVERIFY2(view->ClockTickDueInMs() <= nextDue,
             qPrintable(QString::number(view->ClockTickDueInMs())));
    // The boundary passes and the armed tick fires from the event loop.
    m_Clock->milliseconds = start + firedAt + static_cast<uint32_t>(nextDue);
    if (mode == GameMode::Cpu && firedAt > 2900)
        QVERIFY(QTest::qWaitFor([&] { return view->IsCpuVisitPending(); }, 5000));
    if (mode == GameMode::Online) {
        QVERIFY(QTest::qWaitFor([&] { return view->SecondsLeft() == 0; }, 5000));
        QCOMPARE(host.Count('e'), 0);
        // The time-out comes with the next tick, a second after the clock showed 0.
        QVERIFY(view->ClockTickDueInMs() <= 1000);
        m_Clock->milliseconds = start + 61000;
        QVERIFY(QTest::qWaitFor([&] { return host.Count('e') == 1; }, 5000));
    }
}

// The CPU's break goes at full power, and the power bar shows it while the CPU aims.
void GameFlowTest::cpuBreakShowsFullPower() {
    TestGameHost host;
    SetMode(host, GameMode::Cpu);
    host.breakOffBy = 1;
    ViewPtr view(MakeShownView(host));
    CStaticPwrBar* bar = view->PowerBar();
    const TableEngine racked = view->Engine();
    m_Clock->milliseconds += 3000;
    view->OnTimer(CGameView::kShotClockTimerId);
    // The CPU's aim is on the table before its shot.
    QVERIFY(QTest::qWaitFor([&] { return !SameBallStates(view->Engine(), racked, nullptr); }));
    QVERIFY(!view->IsShotRunning());
    QCOMPARE(bar->m_Power, 100);
    // Drawn: the fill reaches the bar's right end, level with where it starts.
    const QImage image = bar->grab().toImage();
    const int y = image.height() / 4;
    QCOMPARE(image.pixelColor(image.width() - 6, y), image.pixelColor(6, y));
    bar->m_Power = 50;
    const QImage half = bar->grab().toImage();
    QVERIFY(half.pixelColor(half.width() - 6, y) != half.pixelColor(6, y));
}

// Only the pocket sound loaded: the cue strike, the clicks and the cushion stay silent
// instead of playing the pocket sound.
void GameFlowTest::soundsThatDidNotLoadStaySilent() {
    m_Clock->stepPerRead = 250;
    TestGameHost host;
    SetMode(host, GameMode::Practice);
    host.soundIds = GameSoundIds{};
    host.soundIds.pocket = 0;
    ViewPtr view(MakeShownView(host));
    QVERIFY(PlaceCueBallWithMouse(*view));
    PlayVisitWithMouse(*view, AimChoice{QPoint(366, 301), 100});
    for (const auto& [id, volume] : host.volumes) {
        QCOMPARE(id, 0);
        QCOMPARE(volume, -300); // the pocket's own volume
    }
    // The sound that did load still plays.
    const int potted = kBallCount - 1 - ObjectBallsOnTable(view->Engine());
    if (potted > 0)
        QVERIFY(Plays(host, 0) > 0);
}

// A game packet handed to the form while it handles another means that something ran an
// event loop inside a handler. Debug and sanitizer builds stop there with a message; the
// form is driven in a child process, which must die of the abort.
void GameFlowTest::packetInsideAPacketStops() {
    if (!CGameView::kReentryStops)
        QSKIP("this build defers the inner packet instead of stopping");
    TestGameHost host;
    SetMode(host, GameMode::Online);
    ViewPtr view(MakeShownView(host));
    view->StartOnlineGame(false);
    // The end-of-game send hands the form a time-out from inside the leaving's handler.
    host.onSend = [&](const SentPacket& p) {
        if (p.type == 'f')
            view->ApplyTimeOutFoul();
    };
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    const pid_t child = fork();
    if (child == 0) {
        alarm(30);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        view->OnOpponentGone();
        _exit(0);
    }
    close(fds[1]);
    std::string output;
    char buf[512];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), output.c_str());
    QCOMPARE(WTERMSIG(status), SIGABRT);
    QVERIFY2(output.find("a game packet handler entered while another runs") != std::string::npos,
             output.c_str());
}

// A peer repeating an unexpected placement raises one real, window-modal box, not a stack
// of them; once it is closed, the next one may show.
void GameFlowTest::repeatedSynchroErrorsShowOneBox() {
    TestGameHost host;
    SetMode(host, GameMode::Online);
    ViewPtr view(MakeShownView(host));
    view->StartOnlineGame(false);
    view->PlaceOpponentCueBall(800, 300); // expected
    auto openBoxes = [&] {
        QList<QMessageBox*> shown;
        for (QMessageBox* box : view->findChildren<QMessageBox*>())
            if (box->isVisible())
                shown.append(box);
        return shown;
    };
    for (int i = 0; i < 5; ++i)
        view->PlaceOpponentCueBall(820, 280 + i);
    QVERIFY(QTest::qWaitFor([&] { return !openBoxes().isEmpty(); }));
    QList<QMessageBox*> boxes = openBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0]->text(), QString("Synchro Error 1"));
    QCOMPARE(boxes[0]->windowTitle(), QString("TCP"));
    QCOMPARE(boxes[0]->windowModality(), Qt::WindowModal);
    boxes[0]->accept();
    QVERIFY(QTest::qWaitFor([&] { return openBoxes().isEmpty(); }));
    view->PlaceOpponentCueBall(830, 290);
    QVERIFY(QTest::qWaitFor([&] { return openBoxes().size() == 1; }));
    QVERIFY(!view->Referee().BallInHand());
}

// The partner's leaving arrives while the local player's shot runs. It counts at once, as a
// concession: the running shot can no longer decide the game, whatever it pots, and leaving
// the game before that shot ends does not turn the win into a concession.
void GameFlowTest::leavingDuringAShotConcedesAtOnce_data() {
    QTest::addColumn<ShotOutcome>("outcome");
    QTest::addColumn<bool>("exitBeforeRest");
    QTest::newRow("the shot pots the black early") << ShotOutcome::Loses << false;
    QTest::newRow("the shot pots the black to win") << ShotOutcome::Wins << false;
    QTest::newRow("exit before the shot ends") << ShotOutcome::Plays << true;
}

void GameFlowTest::leavingDuringAShotConcedesAtOnce() {
    QFETCH(ShotOutcome, outcome);
    QFETCH(bool, exitBeforeRest);
    TestGameHost host;
    SetMode(host, GameMode::Online);
    ViewPtr view(MakeShownView(host));
    host.onLeave = [&] { view->DestroyWindow(); };
    view->StartOnlineGame(true);
    QVERIFY(PlaceCueBallWithMouse(*view));
    PrepareOutcome(*view, outcome);
    m_Clock->stepPerRead = 20; // 40 steps a frame: the shot lasts many frames
    int frames = 0;
    bool goneMidShot = false;
    connect(view.get(), &CGameView::shotFrameDrawn, view.get(), [&] {
        ++frames;
        if (frames == 1) {
            view->OnOpponentGone(); // the partner's "f", a relay failure or his "H"
            goneMidShot = view->IsShotRunning();
        } else if (frames == 2 && exitBeforeRest) {
            QTest::mouseClick(view->ExitButton(), Qt::LeftButton);
        }
    });
    PlayVisitWithMouse(*view, AimChoice{QPoint(366, 301), 60}, false);
    QVERIFY(ServeUntil([&] { return !view->IsShotRunning() || view->IsClosing(); }, 300000));
    QVERIFY(goneMidShot);
    QCOMPARE(view->Commentary(), QString("Opponent Concedes: Game Over - You Win"));
    QCOMPARE(EndCodes(host), QString("2"));
    QVERIFY(!view->IsGameActive());
    QCOMPARE(host.allowLeavingCalls, 1);
    QCOMPARE(host.leaveCalls, exitBeforeRest ? 1 : 0);
    if (!exitBeforeRest) {
        // The shot played out: the black really went down, and the referee stayed out of it.
        QCOMPARE(view->Engine().balls[BlackSlot()].OffTable(), outcome != ShotOutcome::Plays);
        QVERIFY(!view->Referee().GameOver());
        QCOMPARE(view->Visit(), VisitState::GameOver);
    }
}

// A peer that fills the queue of packets waiting for a running shot is broken or hostile:
// the form says so in the log and ends the game as on a failed connection, and nothing the
// peer sends afterwards moves a ball.
void GameFlowTest::fullPacketQueueEndsTheGame() {
    TestGameHost host;
    SetMode(host, GameMode::Online);
    ViewPtr view(MakeShownView(host));
    view->StartOnlineGame(true);
    QVERIFY(PlaceCueBallWithMouse(*view));
    m_Clock->stepPerRead = 20;
    bool checked = false;
    int frames = 0;
    connect(view.get(), &CGameView::shotFrameDrawn, view.get(), [&] {
        if (++frames != 1)
            return;
        for (int i = 0; i < CGameView::kMaxPendingPackets; ++i)
            view->ShowOpponentAim(300, 300);
        QCOMPARE(view->PendingPackets(), CGameView::kMaxPendingPackets);
        QVERIFY(view->IsGameActive());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("queue is full"));
        view->PlayOpponentShot(500, 300, 100, 0, 0);
        QCOMPARE(view->PendingPackets(), 0);
        QVERIFY(!view->IsGameActive());
        QCOMPARE(view->Commentary(), QString("Network connection failed"));
        checked = true;
    });
    PlayVisitWithMouse(*view, AimChoice{QPoint(366, 301), 60}, false);
    QVERIFY(ServeUntil([&] { return !view->IsShotRunning(); }, 300000));
    QVERIFY(checked);
    QCOMPARE(view->ExitButton()->text(), QString("Exit"));
    QCOMPARE(host.allowLeavingCalls, 1);
    QCOMPARE(view->Visit(), VisitState::GameOver);
    QVERIFY(!view->IsClockRunning());
    // Later packets are ignored: no shot starts.
    const TableEngine rest = view->Engine();
    view->PlayOpponentShot(500, 300, 100, 0, 0);
    QVERIFY(!view->IsShotRunning());
    QVERIFY(SameBallStates(view->Engine(), rest, nullptr));
    QCOMPARE(EndCodes(host), QString());
}

// The CPU shows its power on the bar during its visit. A Re-Rack then gives the break to the
// person, whose visit starts at the announced 50, not at the CPU's power.
void GameFlowTest::breakAfterReRackDuringCpuVisitStartsAtHalfPower() {
    TestGameHost host;
    SetMode(host, GameMode::Cpu);
    host.breakOffBy = 1; // the CPU breaks first
    ViewPtr view(MakeShownView(host));
    CStaticPwrBar* bar = view->PowerBar();
    m_Clock->milliseconds += 3000;
    view->OnTimer(CGameView::kShotClockTimerId);
    // The CPU's break is shown (full power) and not yet struck.
    QVERIFY(QTest::qWaitFor([&] { return bar->m_Power == 100; }));
    host.breakOffBy = 0; // the re-racked game is the person's to break
    // During the CPU's visit: its aim still shown, or (on a slow machine) its break running.
    QTest::mouseClick(view->ReRackButton(), Qt::LeftButton);
    QVERIFY(view->IsMyTurn());
    QVERIFY(WaitForTableAtRest(*view));
    QCOMPARE(bar->m_Power, 50);
    QVERIFY(bar->isEnabled());
    QCOMPARE(view->Visit(), VisitState::Placing);
}

QTEST_MAIN(GameFlowTest)
#include "tst_gameflow.moc"

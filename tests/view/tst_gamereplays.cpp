// The game form records what it plays: practice (with shots taken back and a re-rack), a
// game against the computer and an online game between two linked forms. Each saved replay
// verifies on a fresh engine, ends on the table the form ended on, and (watched in the replay
// window and jumped to its last shot) shows the same pixels as the form's table.

#include "CReplayView.h"
#include "GameTestSupport.h"
#include "MessageBox.h"
#include "render/StaticTable.h"
#include "replay/ReplayPlayer.h"

#include <QTest>
#include <memory>
#include <optional>

using namespace quellin;
using namespace quellin::test;

namespace {

constexpr int kMaxShots = 60;

// A host that keeps the replays the form hands it.
class RecordingHost : public TestGameHost {
public:
    std::vector<Replay> replays;
    void GameRecorded(const Replay& replay) override { replays.push_back(replay); }
};

struct ViewDeleter {
    void operator()(CGameView* v) const {
        if (v) {
            v->DestroyWindow();
            delete v;
        }
    }
};
using ViewPtr = std::unique_ptr<CGameView, ViewDeleter>;

QImage TablePixels(CStaticTable* table) {
    return table->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

// Verifies the replay; its last position must hold the form's final balls.
void CheckReplay(const Replay& replay, const TableEngine& finalTable, const QImage& finalPixels,
                 size_t shots) {
    CReplayVerifier verifier;
    const ReplayVerdict verdict = verifier.Verify(replay);
    QVERIFY2(verdict.ok, verdict.error.Message().c_str());
    QCOMPARE(replay.ShotCount(), shots);
    QString difference;
    QVERIFY2(SameBallStates(verifier.Positions().back().engine, finalTable, &difference),
             qPrintable(difference));
    // Watched to its last shot, the table looks as the form's did.
    CReplayView view;
    QString message;
    QVERIFY(view.Load(FormatReplay(replay), message));
    QVERIFY(message.isEmpty());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.JumpToShot(static_cast<int>(shots));
    QCOMPARE(TablePixels(view.TableControl()), finalPixels);
}

} // namespace

class GameReplaysTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_Clock = std::make_unique<TestClock>();
        m_Clock->milliseconds = 5000;
        m_Clock->calendarSeconds = 1001;
        m_Clock->stepPerRead = 250;
        m_ScopedClock = std::make_unique<ScopedClock>(*m_Clock);
    }
    void cleanup() {
        m_ScopedClock.reset();
        m_Clock.reset();
    }

    void practiceKeepsOnlyTheShotsThatStood();
    void cpuGameIsRecorded();
    void onlineReplaysAgreeShotByShot();

private:
    std::unique_ptr<TestClock> m_Clock;
    std::unique_ptr<ScopedClock> m_ScopedClock;
};

void GameReplaysTest::practiceKeepsOnlyTheShotsThatStood() {
    MessageRecorder boxes;
    RecordingHost host;
    host.practice = true;
    ViewPtr view(MakeShownView(host));
    auto shoot = [&view] {
        if (view->Referee().BallInHand())
            QVERIFY(PlaceCueBallWithMouse(*view));
        PlayVisitWithMouse(*view, ChooseAim(view->Engine(), 0));
    };
    QVERIFY(!view->CanUndoShot());
    shoot();
    shoot();
    const TableEngine beforeThird = view->Engine();
    shoot();
    shoot();
    QVERIFY(view->UndoShot());
    QVERIFY(view->UndoShot());
    QVERIFY(SameBallStates(view->Engine(), beforeThird, nullptr));
    QVERIFY(view->IsMyTurn());
    shoot();
    view->OnReRack();
    QVERIFY(!view->CanUndoShot()); // a re-rack starts a new history
    QVERIFY(!view->UndoShot());
    shoot();
    shoot();
    QVERIFY(view->UndoShot());
    shoot();
    const TableEngine finalTable = view->Engine();
    const QImage finalPixels = TablePixels(view->TableControl());
    QVERIFY(host.replays.empty());
    view.reset(); // leaving saves it
    QCOMPARE(host.replays.size(), size_t{1});
    QCOMPARE(host.replays[0].end, ReplayEnd::Left);
    CheckReplay(host.replays[0], finalTable, finalPixels, 5);
    QVERIFY(boxes.messages().isEmpty());
}

void GameReplaysTest::cpuGameIsRecorded() {
    MessageRecorder boxes;
    RecordingHost host;
    host.skill = 1;
    host.breakOffBy = 1; // the computer breaks
    ViewPtr view(MakeShownView(host));
    // The computer breaks once the shot clock has run two seconds (each read moves the test
    // clock on).
    for (int i = 0; i < 40 && view->IsCpuBreakPending(); ++i)
        view->OnTimer(CGameView::kShotClockTimerId);
    QVERIFY(!view->IsCpuBreakPending());
    int visits = 0;
    while (!view->Referee().GameOver() && visits < kMaxShots) {
        QVERIFY(WaitForTableAtRest(*view));
        if (view->Referee().GameOver())
            break;
        if (!view->IsMyTurn())
            continue;
        if (view->Referee().BallInHand())
            QVERIFY(PlaceCueBallWithMouse(*view));
        PlayVisitWithMouse(*view, ChooseAim(view->Engine(), view->Referee().MyGroup()));
        ++visits;
    }
    QVERIFY(WaitForTableAtRest(*view));
    const size_t shots = view->Recorder().Game().ShotCount();
    QVERIFY(shots > static_cast<size_t>(visits)); // the computer's shots are there too
    const TableEngine finalTable = view->Engine();
    const QImage finalPixels = TablePixels(view->TableControl());
    const bool over = view->Referee().GameOver();
    view.reset();
    QCOMPARE(host.replays.size(), size_t{1});
    const Replay& replay = host.replays[0];
    QCOMPARE(replay.mode, GameMode::Cpu);
    QCOMPARE(replay.cpuLevel, 1);
    QVERIFY(!replay.localBreaks);
    if (over)
        QVERIFY(replay.end == ReplayEnd::Win || replay.end == ReplayEnd::Loss);
    else
        QCOMPARE(replay.end, ReplayEnd::Concession);
    CheckReplay(replay, finalTable, finalPixels, shots);
}

// Both players' forms record the same game: both files verify and agree on every input and
// every hash.
void GameReplaysTest::onlineReplaysAgreeShotByShot() {
    MessageRecorder boxes;
    RecordingHost hostA, hostB;
    hostA.online = hostB.online = true;
    hostA.userName = hostB.opponentName = "Ann";
    hostB.userName = hostA.opponentName = "Bob";
    Loopback link(hostA, hostB);
    ViewPtr a(MakeShownView(hostA));
    ViewPtr b(MakeShownView(hostB));
    link.Attach(a.get(), b.get());
    a->StartOnlineGame(true);
    b->StartOnlineGame(false);
    int shots = 0;
    while (!a->Referee().GameOver() && shots < 12) {
        CGameView& shooter = a->IsMyTurn() ? *a : *b;
        if (shooter.Referee().BallInHand()) {
            QVERIFY(PlaceCueBallWithMouse(shooter));
            QVERIFY(ProcessUntil([&] { return !link.Busy(); }));
        }
        PlayVisitWithMouse(shooter, ChooseAim(shooter.Engine(), shooter.Referee().MyGroup()));
        ++shots;
        QVERIFY(ProcessUntil(
            [&] { return !link.Busy() && !a->IsShotRunning() && !b->IsShotRunning(); }));
    }
    const bool over = a->Referee().GameOver();
    const TableEngine finalTable = a->Engine();
    const QImage finalPixels = TablePixels(a->TableControl());
    a.reset(); // Ann leaves first
    QVERIFY(ProcessUntil([&] { return !link.Busy(); }));
    b->OnOpponentGone();
    QVERIFY(ProcessUntil([&] { return !b->IsShotRunning(); }));
    b.reset();
    QCOMPARE(hostA.replays.size(), size_t{1});
    QCOMPARE(hostB.replays.size(), size_t{1});
    const Replay& ra = hostA.replays[0];
    const Replay& rb = hostB.replays[0];
    CheckReplay(ra, finalTable, finalPixels, static_cast<size_t>(shots));
    CReplayVerifier verifier;
    QVERIFY(verifier.Verify(rb).ok);
    QCOMPARE(ra.player, std::string("Ann"));
    QCOMPARE(ra.opponent, std::string("Bob"));
    QCOMPARE(rb.player, std::string("Bob"));
    QVERIFY(ra.localBreaks && !rb.localBreaks);
    if (!over) {
        QCOMPARE(ra.end, ReplayEnd::Concession);
        QCOMPARE(rb.end, ReplayEnd::OpponentLeft);
    }
    QCOMPARE(ra.events.size(), rb.events.size());
    for (size_t i = 0; i < ra.events.size(); ++i) {
        const ReplayEvent& ea = ra.events[i];
        const ReplayEvent& eb = rb.events[i];
        QCOMPARE(ea.kind, eb.kind);
        QCOMPARE(ea.x, eb.x);
        QCOMPARE(ea.y, eb.y);
        QCOMPARE(ea.shot.aimX, eb.shot.aimX);
        QCOMPARE(ea.shot.aimY, eb.shot.aimY);
        QCOMPARE(ea.shot.power, eb.shot.power);
        QCOMPARE(ea.shot.side, eb.shot.side);
        QCOMPARE(ea.shot.top, eb.shot.top);
        QCOMPARE(ea.shot.hash, eb.shot.hash);
    }
}

QTEST_MAIN(GameReplaysTest)
#include "tst_gamereplays.moc"

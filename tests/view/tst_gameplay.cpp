// Whole games played through the form's mouse handlers: a practice game to a cleared table,
// an online game between two linked forms, and the CPU game's re-rack and closing the form
// in the middle of a shot.

#include "CStaticCueSpin.h"
#include "CStaticPwrBar.h"
#include "GameTestSupport.h"
#include "MessageBox.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"

#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

// Practice shots are free, so a practice game always ends once the balls are gone; the
// bound only stops a broken form from looping for ever.
constexpr int kMaxShots = 400;

struct ViewDeleter {
    void operator()(CGameView* v) const { delete v; }
};
using ViewPtr = std::unique_ptr<CGameView, ViewDeleter>;

int32_t ShooterGroup(const CGameView& v) {
    return v.Referee().MyGroup();
}

} // namespace

class GamePlayTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_Clock = std::make_unique<TestClock>();
        m_Clock->milliseconds = 5000;
        // A shot's loop sees 250 ms pass per frame (500 steps per batch): shots run to rest
        // in a few frames, and the shot clock never runs out during a visit of the test.
        m_Clock->stepPerRead = 250;
        m_ScopedClock = std::make_unique<ScopedClock>(*m_Clock);
    }
    void cleanup() {
        m_ScopedClock.reset();
        m_Clock.reset();
    }

    void practiceGameToAClearedTable();
    void rightClickNeedsAFixedAim();
    void placementNeedsALegalSpot();
    void cueStrikeVolumeFollowsPower_data();
    void cueStrikeVolumeFollowsPower();
    void onlineGameBetweenTwoForms();
    void reRackCpuGame_data();
    void reRackCpuGame();
    void reRackDuringCpuGameShot();
    void reRackWhileCpuPauses();
    void closingDuringShot();
    void quitDuringShot();

private:
    std::unique_ptr<TestClock> m_Clock;
    std::unique_ptr<ScopedClock> m_ScopedClock;
};

void GamePlayTest::practiceGameToAClearedTable() {
    MessageRecorder recorder;
    TestGameHost host;
    host.practice = true;
    ViewPtr view(MakeShownView(host));
    int shots = 0;
    int placements = 0;
    while (ObjectBallsOnTable(view->Engine()) > 0 && shots < kMaxShots) {
        if (view->Referee().BallInHand()) {
            QVERIFY(PlaceCueBallWithMouse(*view));
            ++placements;
        }
        PlayVisitWithMouse(*view, ChooseAim(view->Engine(), 0));
        ++shots;
        QVERIFY(!view->IsShotRunning());
        QCOMPARE(view->Engine().anyMoving, uint8_t{0});
        // After each practice shot the cue controls are reset and enabled again.
        QCOMPARE(view->PowerBar()->m_Power, 50);
        QCOMPARE(view->SpinPicker()->m_SpinSide, 0);
        QVERIFY(view->PowerBar()->isEnabled());
        QVERIFY(view->IsMyTurn());
        // A potted cue ball comes back in hand, re-spotted in the D.
        QVERIFY(!view->Engine().balls[0].OffTable());
    }
    QCOMPARE(ObjectBallsOnTable(view->Engine()), 0);
    QVERIFY(placements >= 1);
    QVERIFY(recorder.messages().isEmpty());
    QVERIFY(host.sent.empty());
    QVERIFY(!view->IsClockRunning());
    qInfo("practice game cleared in %d shots", shots);
}

// The right button shoots only with an aim fixed by a release, and not with the ball in hand.
void GamePlayTest::rightClickNeedsAFixedAim() {
    TestGameHost host;
    host.practice = true;
    ViewPtr view(MakeShownView(host));
    const TableEngine racked = view->Engine();
    RightClickOnTable(*view, QPoint(400, 300)); // ball in hand
    QVERIFY(PlaceCueBallWithMouse(*view));
    const TableEngine placed = view->Engine();
    QVERIFY(!SameBallStates(placed, racked, nullptr));
    RightClickOnTable(*view, QPoint(400, 300)); // no aim yet
    QVERIFY(SameBallStates(view->Engine(), placed, nullptr));
    LeftDownOnTable(*view, QPoint(500, 300));
    MoveOnTable(*view, QPoint(300, 301), Qt::LeftButton);
    QVERIFY(view->IsAimHeld());
    RightClickOnTable(*view, QPoint(300, 301)); // aim held, not fixed
    QVERIFY(SameBallStates(view->Engine(), placed, nullptr));
    LeftUpOnTable(*view, QPoint(300, 301));
    QVERIFY(view->IsAimSet());
    MoveOnTable(*view, QPoint(700, 100)); // the fixed aim stays
    RightClickOnTable(*view, QPoint(700, 100));
    QVERIFY(!view->IsAimSet());
    QVERIFY(WaitForTableAtRest(*view));
    QVERIFY(!SameBallStates(view->Engine(), placed, nullptr));
    // The cue ball went left, towards the aim fixed at the release.
    QVERIFY(view->Engine().balls[0].OffTable() || view->Engine().balls[0].x < placed.balls[0].x);
}

void GamePlayTest::placementNeedsALegalSpot() {
    TestGameHost host;
    host.practice = true;
    ViewPtr view(MakeShownView(host));
    const TableEngine& e = view->Engine();
    const int bx = static_cast<int>(e.baulkX / 100000);
    const int cy = static_cast<int>(e.dCentreY / 100000);
    const int r = static_cast<int>(e.dRadius / 100000);
    struct Spot {
        QPoint p;
        bool legal;
    };
    const Spot spots[] = {{{bx - 10, cy}, false},         // the wrong side of the baulk line
                          {{bx + 20, cy + r + 5}, false}, // outside the D
                          {{300, 300}, false},            // among the rack
                          {{bx + r / 2, cy}, true}};
    for (const Spot& s : spots) {
        MoveOnTable(*view, s.p);
        QCOMPARE(view->IsCueBallValid(), s.legal);
        if (!s.legal) {
            QTest::mouseClick(view->TableControl(), Qt::LeftButton, {}, s.p);
            QVERIFY(view->Referee().BallInHand());
        }
    }
    QTest::mouseClick(view->TableControl(), Qt::LeftButton, {}, QPoint(bx + r / 2, cy));
    QVERIFY(!view->Referee().BallInHand());
    QCOMPARE(view->Engine().balls[0].x, int64_t(bx + r / 2) * 100000);
    QCOMPARE(view->Engine().balls[0].y, int64_t(cy) * 100000);
}

void GamePlayTest::cueStrikeVolumeFollowsPower_data() {
    QTest::addColumn<int>("power");
    QTest::addColumn<bool>("soundOn");
    QTest::newRow("full power") << 100 << true;
    QTest::newRow("half power") << 50 << true;
    QTest::newRow("sound off") << 50 << false;
}

void GamePlayTest::cueStrikeVolumeFollowsPower() {
    QFETCH(int, power);
    QFETCH(bool, soundOn);
    TestGameHost host;
    host.practice = true;
    host.soundIds = {10, 11, 12, 13, 14};
    ViewPtr view(MakeShownView(host));
    if (!soundOn)
        QTest::mouseClick(view->SoundCheck(), Qt::LeftButton);
    QVERIFY(PlaceCueBallWithMouse(*view));
    AimChoice aim{QPoint(300, 301), power};
    PlayVisitWithMouse(*view, aim);
    QCOMPARE(view->PowerBar()->m_Power, 50); // reset after the shot
    if (!soundOn) {
        QVERIFY(host.volumes.empty());
        return;
    }
    QVERIFY(!host.volumes.empty());
    QCOMPARE(host.volumes.front(), std::make_pair(12, (power - 100) * 20));
    // The break into the rack clicks, every volume is an attenuation, and a click plays at
    // most once per 100 steps, so there are far fewer clicks than contacts.
    int clicks = 0;
    for (const auto& [id, volume] : host.volumes) {
        QVERIFY(volume <= 0);
        clicks += id == 13 || id == 14;
    }
    QVERIFY(clicks >= 1);
}

// Two forms linked through the in-game packets play a whole game with the mouse. After
// every shot both engines hold the same balls and both referees the same decision.
void GamePlayTest::onlineGameBetweenTwoForms() {
    MessageRecorder recorder;
    TestGameHost hostA, hostB;
    hostA.online = hostB.online = true;
    hostA.userName = "Ann";
    hostA.opponentName = "Bob";
    hostB.userName = "Bob";
    hostB.opponentName = "Ann";
    Loopback link(hostA, hostB);
    ViewPtr a(MakeShownView(hostA));
    ViewPtr b(MakeShownView(hostB));
    link.Attach(a.get(), b.get());
    a->StartOnlineGame(true);
    b->StartOnlineGame(false);
    int shots = 0;
    while (!a->Referee().GameOver() && shots < kMaxShots) {
        CGameView& shooter = a->IsMyTurn() ? *a : *b;
        CGameView& watcher = &shooter == a.get() ? *b : *a;
        QVERIFY(shooter.IsMyTurn() && !watcher.IsMyTurn());
        if (shooter.Referee().BallInHand()) {
            QVERIFY(PlaceCueBallWithMouse(shooter));
            QVERIFY(ProcessUntil([&] { return !link.Busy(); }));
            QVERIFY(!watcher.Referee().BallInHand());
            QVERIFY(SameBallStates(shooter.Engine(), watcher.Engine(), nullptr));
        }
        PlayVisitWithMouse(shooter, ChooseAim(shooter.Engine(), ShooterGroup(shooter)));
        ++shots;
        QVERIFY(ProcessUntil(
            [&] { return !link.Busy() && !a->IsShotRunning() && !b->IsShotRunning(); }));
        QString difference;
        QVERIFY2(SameBallStates(a->Engine(), b->Engine(), &difference),
                 qPrintable(QString("shot %1: %2").arg(shots).arg(difference)));
        const CReferee& ra = a->Referee();
        const CReferee& rb = b->Referee();
        // Exactly one player has the table, or nobody once the game is over.
        QCOMPARE(ra.MyTurn(), !ra.GameOver() && !rb.MyTurn());
        QCOMPARE(rb.MyTurn(), !rb.GameOver() && !ra.MyTurn());
        QCOMPARE(ra.MyGroup(), rb.OppGroup());
        QCOMPARE(ra.OppGroup(), rb.MyGroup());
        QCOMPARE(ra.FreeBall(), rb.FreeBall());
        QCOMPARE(ra.TwoVisits(), rb.TwoVisits());
        QCOMPARE(ra.BallInHand(), rb.BallInHand());
        QCOMPARE(ra.GameOver(), rb.GameOver());
        QVERIFY(ra.Potted() == rb.Potted());
        if (ra.GameOver())
            QCOMPARE(ra.IWin(), !rb.IWin());
    }
    QVERIFY2(a->Referee().GameOver(), "the game did not end");
    QVERIFY(recorder.messages().isEmpty());
    // One arrow per release, one move per shot, in both directions together.
    QCOMPARE(link.Delivered('c'), shots);
    QCOMPARE(link.Delivered('g'), shots);
    CGameView& winner = a->Referee().IWin() ? *a : *b;
    CGameView& loser = &winner == a.get() ? *b : *a;
    QCOMPARE(winner.Commentary(), QString("Game Over - You Win!"));
    QCOMPARE(loser.Commentary(), QString("Game Over - Opponent Wins"));
    QCOMPARE(winner.ExitButton()->text(), QString("Exit"));
    QCOMPARE(loser.ExitButton()->text(), QString("Exit"));
    QVERIFY(!winner.IsClockRunning() && !loser.IsClockRunning());
    // The winner leaves first: "1" goes to the loser, whose form then shows that the
    // opponent has left and sends nothing, having lost.
    TestGameHost& winnerHost = &winner == a.get() ? hostA : hostB;
    TestGameHost& loserHost = &winner == a.get() ? hostB : hostA;
    winner.DestroyWindow();
    QVERIFY(ProcessUntil([&] { return !link.Busy(); }));
    QCOMPARE(winnerHost.sent.back().type, 'f');
    QCOMPARE(winnerHost.sent.back().payload, std::string("1"));
    QCOMPARE(loser.Commentary(), QString("Opponent has left the game"));
    QCOMPARE(loserHost.Count('f'), 0);
    qInfo("online game decided in %d shots", shots);
}

void GamePlayTest::reRackCpuGame_data() {
    QTest::addColumn<int>("breakOffBy");
    QTest::addColumn<QString>("commentary");
    QTest::newRow("person breaks") << 0 << "Start Game. Your Turn First - Position cue ball";
    QTest::newRow("cpu breaks") << 1 << "Opponent To Start";
}

// Re-Rack in a CPU game starts a new game: groups open, clock restarted, the breaker per the
// preference, the balls racked.
void GamePlayTest::reRackCpuGame() {
    QFETCH(int, breakOffBy);
    QFETCH(QString, commentary);
    TestGameHost host;
    host.breakOffBy = 0;
    ViewPtr view(MakeShownView(host));
    const TableEngine racked = view->Engine();
    QVERIFY(PlaceCueBallWithMouse(*view));
    // Play until the CPU has had a turn or two and groups may be set.
    PlayVisitWithMouse(*view, ChooseAim(view->Engine(), kGroupUndecided));
    QVERIFY(!SameBallStates(view->Engine(), racked, nullptr));
    host.breakOffBy = breakOffBy;
    ChangeReferee(*view, [&](RefereeState& s) { s.myGroup = kGroupReds; });
    ChangeReferee(*view, [&](RefereeState& s) { s.oppGroup = kGroupYellows; });
    m_Clock->milliseconds += 20000;
    QTest::mouseClick(view->ReRackButton(), Qt::LeftButton);
    QCOMPARE(view->Commentary(), commentary);
    QCOMPARE(view->MyGroup(), kGroupUndecided);
    QCOMPARE(view->OppGroup(), kGroupUndecided);
    QCOMPARE(view->SecondsLeft(), 60);
    QVERIFY(view->IsClockRunning());
    QCOMPARE(view->IsMyTurn(), breakOffBy == 0);
    QCOMPARE(view->IsCpuBreakPending(), breakOffBy == 1);
    QVERIFY(view->Referee().BallInHand());
    QVERIFY(SameBallStates(view->Engine(), racked, nullptr));
}

// Re-Rack pressed while the local shot runs: the shot ends without judging and a new game
// starts with the balls racked.
void GamePlayTest::reRackDuringCpuGameShot() {
    TestGameHost host;
    ViewPtr view(MakeShownView(host));
    const TableEngine racked = view->Engine();
    QVERIFY(PlaceCueBallWithMouse(*view));
    m_Clock->stepPerRead = 2; // a slow shot: four steps per frame
    int frames = 0;
    connect(view.get(), &CGameView::shotFrameDrawn, view.get(), [&] {
        if (++frames == 3)
            QTest::mouseClick(view->ReRackButton(), Qt::LeftButton);
    });
    PlayVisitWithMouse(*view, AimChoice{QPoint(300, 301), 100});
    QVERIFY(frames >= 3);
    QVERIFY(!view->IsShotRunning());
    QVERIFY(!view->Referee().ForcedPlacementPending());
    QCOMPARE(view->Commentary(), QString("Start Game. Your Turn First - Position cue ball"));
    QVERIFY(view->IsMyTurn());
    QVERIFY(view->Referee().BallInHand());
    QCOMPARE(view->MyGroup(), kGroupUndecided);
    QVERIFY(view->Referee().Potted() == CReferee(false).Potted());
    QVERIFY(SameBallStates(view->Engine(), racked, nullptr));
}

// Re-Rack pressed while the computer pauses before its break: the new game starts with the
// person breaking and the computer's visit is dropped, not played into the new game.
void GamePlayTest::reRackWhileCpuPauses() {
    TestGameHost host;
    host.breakOffBy = 1;
    ViewPtr view(MakeShownView(host));
    const TableEngine racked = view->Engine();
    host.breakOffBy = 0;
    m_Clock->milliseconds += 3000;
    view->OnTimer(CGameView::kShotClockTimerId); // the computer's break begins with its pause
    QVERIFY(view->IsCpuVisitPending());
    // Re-Rack while the computer shows its aim; the visit it had begun is dropped.
    QVERIFY(QTest::qWaitFor([&] { return !SameBallStates(view->Engine(), racked, nullptr); }));
    QVERIFY(view->IsCpuVisitPending());
    QTest::mouseClick(view->ReRackButton(), Qt::LeftButton);
    QVERIFY(!view->IsCpuVisitPending());
    QTest::qWait(2 * CGameView::kCpuAimShowMs);
    QVERIFY(!view->IsShotRunning());
    QCOMPARE(view->Commentary(), QString("Start Game. Your Turn First - Position cue ball"));
    QVERIFY(view->IsMyTurn());
    QVERIFY(view->Referee().BallInHand());
    QVERIFY(!view->IsCpuBreakPending());
    QVERIFY(SameBallStates(view->Engine(), racked, nullptr));
    QVERIFY(view->IsClockRunning());
}

// Closing the form while its shot runs stops the shot where it is: no further frame, no
// judgement, and the form can be deleted afterwards.
void GamePlayTest::closingDuringShot() {
    TestGameHost host;
    host.lobbyConnected = true;
    QPointer<CGameView> view(MakeShownView(host));
    host.onLeave = [&] { view->DestroyWindow(); };
    QVERIFY(PlaceCueBallWithMouse(*view));
    const QString commentary = view->Commentary();
    m_Clock->stepPerRead = 2;
    int frames = 0;
    bool movingWhenClosed = false;
    connect(view.data(), &CGameView::shotFrameDrawn, view.data(), [&] {
        if (++frames == 3) {
            movingWhenClosed = view->Engine().anyMoving != 0;
            QTest::mouseClick(view->ExitButton(), Qt::LeftButton);
        }
    });
    PlayVisitWithMouse(*view, AimChoice{QPoint(300, 301), 100}, false);
    QVERIFY(QTest::qWaitFor([&] { return host.leaveCalls == 1; }));
    // No frame is drawn after the close, however long the event loop runs.
    QTest::qWait(200);
    QCOMPARE(frames, 3);
    QVERIFY(movingWhenClosed);
    QCOMPARE(host.leaveCalls, 1);
    QVERIFY(view);
    QVERIFY(view->IsClosing());
    QVERIFY(view->IsShotRunning()); // stopped where it was, never completed
    QVERIFY(view->Engine().anyMoving != 0);
    QCOMPARE(view->Commentary(), commentary); // nothing judged, nothing announced
    QCOMPARE(host.inGameSent, std::vector<int32_t>{0});
    // The host deletes the form later, from the event loop.
    view->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(view.isNull());
}

// The program quitting in the middle of a shot: the framework's loop ends at once and no
// further frame of the shot is drawn.
void GamePlayTest::quitDuringShot() {
    TestGameHost host;
    host.practice = true;
    ViewPtr view(MakeShownView(host));
    QVERIFY(PlaceCueBallWithMouse(*view));
    m_Clock->stepPerRead = 2;
    int frames = 0;
    int framesAfterQuit = 0;
    connect(view.get(), &CGameView::shotFrameDrawn, view.get(), [&] {
        if (++frames == 3)
            QCoreApplication::quit();
        else if (frames > 3)
            ++framesAfterQuit;
    });
    QTimer::singleShot(0, view.get(), [&] {
        PlayVisitWithMouse(*view, AimChoice{QPoint(300, 301), 100}, false);
    });
    QCoreApplication::exec();
    QCOMPARE(frames, 3);
    QCOMPARE(framesAfterQuit, 0);
    QVERIFY(view->IsShotRunning());
    QVERIFY(view->Engine().anyMoving != 0);
}

QTEST_MAIN(GamePlayTest)
#include "tst_gameplay.moc"

// The game form's own behaviour: its template, the table size check, the error box, chat,
// the shot clock, leaving and the online entry points.

#include "CStaticCmtry.h"
#include "CStaticCueSpin.h"
#include "CStaticPwrBar.h"
#include "GameFormLayout.h"
#include "GameTestSupport.h"
#include "MessageBox.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"
#include "shell/ColourEdit.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

// GameMode::Cpu clears both flags, so Practice and Online each raise exactly one flag and Cpu
// raises neither. The form reads the mode back through IsPractice and IsOnline.
void SetMode(TestGameHost& host, GameMode mode) {
    host.practice = mode == GameMode::Practice;
    host.online = mode == GameMode::Online;
}

// The deleter frees the form with a plain delete when the ViewPtr goes out of scope. That includes
// the early return a failing QVERIFY or QCOMPARE makes.
struct ViewDeleter {
    void operator()(CGameView* v) const { delete v; }
};
using ViewPtr = std::unique_ptr<CGameView, ViewDeleter>;

} // namespace

// Registering GameMode with the meta-type system lets the data functions put it in a QTest column
// and lets QFETCH read it back.
Q_DECLARE_METATYPE(quellin::GameMode)

class GameFormTest : public QObject {
    Q_OBJECT

private slots:
    // Every test starts from the same pinned time of 100000 ms with stepPerRead 0. Time then moves
    // only when the test sets milliseconds or stepPerRead itself.
    void init() {
        m_Clock = std::make_unique<TestClock>();
        m_Clock->milliseconds = 100000;
        m_Clock->stepPerRead = 0;
        m_ScopedClock = std::make_unique<ScopedClock>(*m_Clock);
    }
    // The ScopedClock was built from *m_Clock, so it is ended first. Only then is the TestClock it
    // was given released: the reverse of the order in init.
    void cleanup() {
        m_ScopedClock.reset();
        m_Clock.reset();
    }

    void templateControlsAndSizes();
    void tableOfWrongSizeIsRefused_data();
    void tableOfWrongSizeIsRefused();
    void engineErrorIsShownOnceAndCleared();
    void startOfEachMode_data();
    void startOfEachMode();
    void chatEnterAppendsPerMode_data();
    void chatEnterAppendsPerMode();
    void partnerChatIsPlainText();
    void cpuClockCountsDownAndStops();
    void cpuBreaksAtThirdTick();
    void onlineClockRunsOutAndFouls();
    void synchroErrorChangesNothing();
    void opponentGoneOutcomes_data();
    void opponentGoneOutcomes();
    void destroyingSendsEndOfGameCode_data();
    void destroyingSendsEndOfGameCode();
    void abandonBeforeJoining();

private:
    // The test owns both the clock and the scope that hands it to the code under test. Both are
    // rebuilt for each test function.
    std::unique_ptr<TestClock> m_Clock;
    std::unique_ptr<ScopedClock> m_ScopedClock;
};

// Checks the fixed layout: the form is 1089 by 702, the table control is 1086 by 603, and
// TableOrigin is that control's top-left corner.
void GameFormTest::templateControlsAndSizes() {
    TestGameHost host;
    SetMode(host, GameMode::Practice);
    ViewPtr view(MakeShownView(host));
    QCOMPARE(view->size(), QSize(1089, 702));
    QCOMPARE(view->TableControl()->size(), QSize(1086, 603));
    QCOMPARE(view->TableOrigin(), view->TableControl()->geometry().topLeft());
    // Each control sits inside the form and none overlaps the table.
    const QRect table = view->TableControl()->geometry();
    const QList<QWidget*> others{view->PowerBar(),   view->SpinPicker(),   view->CommentaryPanel(),
                                 view->ExitButton(), view->ReRackButton(), view->SoundCheck(),
                                 view->ChatLog(),    view->ChatEdit()};
    for (QWidget* w : others) {
        QVERIFY2(view->rect().contains(w->geometry()), qPrintable(w->objectName()));
        QVERIFY2(!table.intersects(w->geometry()), qPrintable(w->objectName()));
    }
    // The chat edit accepts at most 155 characters. Sound starts checked, and the chat colours are
    // white on black.
    QCOMPARE(view->ChatEdit()->maxLength(), 155);
    QVERIFY(view->SoundCheck()->isChecked());
    QCOMPARE(view->ExitButton()->text(), QString("Exit"));
    QCOMPARE(view->ChatEdit()->TextColour(), QColor(255, 255, 255));
    QCOMPARE(view->ChatEdit()->BkColour(), QColor(0, 0, 0));
    QVERIFY(view->Renderer()->IsReady());
    QVERIFY(view->IsEngineReady());
}

// Each wrong row is one pixel off in a single dimension. The message puts the height first, so
// 1085 wide by 603 high reads "(H 603, W 1085)". An empty message marks the one size the check
// accepts.
void GameFormTest::tableOfWrongSizeIsRefused_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("message");
    QTest::newRow("one pixel narrow")
        << QSize(1085, 603) << "Pool table size error (H 603, W 1085)";
    QTest::newRow("one pixel short") << QSize(1086, 602) << "Pool table size error (H 602, W 1086)";
    QTest::newRow("exact") << QSize(1086, 603) << QString();
}

void GameFormTest::tableOfWrongSizeIsRefused() {
    QFETCH(QSize, size);
    QFETCH(QString, message);
    MessageRecorder recorder;
    TestGameHost host;
    SetMode(host, GameMode::Practice);
    // The form is built here instead of through MakeShownView. That way the table control can be
    // resized before OnInitialUpdate runs the size check.
    ViewPtr view(new CGameView(host));
    view->TableControl()->setFixedSize(size);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // The check runs only after the window is exposed, in the same order MakeShownView uses: show,
    // then the initial update.
    view->OnInitialUpdate();
    if (message.isEmpty()) {
        QVERIFY(recorder.messages().isEmpty());
        QVERIFY(view->IsEngineReady());
        return;
    }
    // A refused size raises exactly one Critical box captioned "Pool Engine Error". Both the
    // engine and the renderer then stay not ready.
    QCOMPARE(recorder.messages().size(), 1);
    QCOMPARE(recorder.messages()[0].text, message);
    QCOMPARE(recorder.messages()[0].caption, QString("Pool Engine Error"));
    QCOMPARE(recorder.messages()[0].icon, QMessageBox::Critical);
    QVERIFY(!view->IsEngineReady());
    QVERIFY(!view->Renderer()->IsReady());
    // The form stays open and its chat still works.
    QTest::keyClicks(view->ChatEdit(), "hello");
    // Even with the engine refused, Enter in a practice game logs the fixed "\nPractise Game"
    // line, not the typed "hello".
    QTest::keyClick(view->ChatEdit(), Qt::Key_Return);
    QCOMPARE(view->ChatLogText(), QString("\nPractise Game"));
}

// An engine error ends the shot with one box; the code is cleared so the next shot runs.
void GameFormTest::engineErrorIsShownOnceAndCleared() {
    // The recorder collects each box the form raises, with its text, caption and icon, so the test
    // can count them.
    MessageRecorder recorder;
    // Each clock read moves time on by 40 ms. At two steps per millisecond, the shot loop reaches
    // rest without real waiting.
    m_Clock->stepPerRead = 40;
    TestGameHost host;
    SetMode(host, GameMode::Practice);
    ViewPtr view(MakeShownView(host));
    QVERIFY(PlaceCueBallWithMouse(*view));
    // The error code is planted in the engine before the shot. The shot is then expected to end in
    // one box naming code 1005 and to leave errorCode at 0.
    view->Engine().errorCode = kErrOutsideTable;
    PlayVisitWithMouse(*view, ChooseAim(view->Engine(), 0));
    QCOMPARE(recorder.messages().size(), 1);
    QCOMPARE(recorder.messages()[0].text, QString("Pool game engine error: 1005"));
    QCOMPARE(recorder.messages()[0].caption, QString("Pool Engine Error"));
    QCOMPARE(view->Engine().errorCode, 0);
    QVERIFY(!view->IsShotRunning());
    // The next shot plays to rest without any further box.
    if (view->Referee().BallInHand())
        QVERIFY(PlaceCueBallWithMouse(*view));
    // The first shot may have given ball in hand, which is why the cue ball is placed again before
    // this snapshot. The second shot then needs a fresh aim.
    const TableEngine before = view->Engine();
    PlayVisitWithMouse(*view, ChooseAim(view->Engine(), 0));
    QCOMPARE(recorder.messages().size(), 1);
    // Ball states that differ from the snapshot, together with anyMoving at 0, show the second
    // shot both ran and came to rest.
    QVERIFY(!SameBallStates(view->Engine(), before, nullptr));
    QCOMPARE(view->Engine().anyMoving, uint8_t{0});
}

// Each row holds the expected start state for one mode. The skill rows show 2 as High, 1 as Medium
// and 7 as Low. Only the CPU rows run the clock; the online row waits unjoined with "EXIT -
// Concede".
void GameFormTest::startOfEachMode_data() {
    QTest::addColumn<GameMode>("mode");
    QTest::addColumn<int>("breakOffBy");
    QTest::addColumn<int>("skill");
    QTest::addColumn<QString>("commentary");
    QTest::addColumn<bool>("myTurn");
    QTest::addColumn<bool>("clock");
    QTest::addColumn<QString>("player2");
    QTest::addColumn<QString>("exitCaption");
    QTest::newRow("practice") << GameMode::Practice << 0 << 2 << "" << true << false << ""
                              << "Exit";
    QTest::newRow("cpu, person breaks, high")
        << GameMode::Cpu << 0 << 2 << "Start Game. Your Turn First - Position cue ball" << true
        << true << "CPU (Skill Level - High)"
        << "Exit";
    QTest::newRow("cpu, cpu breaks, medium") << GameMode::Cpu << 1 << 1 << "Opponent To Start"
                                             << false << true << "CPU (Skill Level - Medium)"
                                             << "Exit";
    QTest::newRow("cpu, odd skill is low")
        << GameMode::Cpu << 0 << 7 << "Start Game. Your Turn First - Position cue ball" << true
        << true << "CPU (Skill Level - Low)"
        << "Exit";
    QTest::newRow("online, waiting") << GameMode::Online << 0 << 2 << "" << false << false << ""
                                     << "EXIT - Concede";
}

void GameFormTest::startOfEachMode() {
    QFETCH(GameMode, mode);
    QFETCH(int, breakOffBy);
    QFETCH(int, skill);
    QFETCH(QString, commentary);
    QFETCH(bool, myTurn);
    QFETCH(bool, clock);
    QFETCH(QString, player2);
    QFETCH(QString, exitCaption);
    TestGameHost host;
    SetMode(host, mode);
    host.breakOffBy = breakOffBy;
    host.skill = skill;
    // The host's breakOffBy and skill are set before MakeShownView, because the initial update
    // reads them to choose who starts.
    ViewPtr view(MakeShownView(host));
    QCOMPARE(view->Commentary(), commentary);
    QCOMPARE(view->IsMyTurn(), myTurn);
    QCOMPARE(view->IsClockRunning(), clock);
    QCOMPARE(QString::fromStdString(view->Player2Name()), player2);
    QCOMPARE(view->ExitButton()->text(), exitCaption);
    // Every offline mode starts with the cue ball in hand. Online is exempt because
    // StartOnlineGame was never called.
    QVERIFY(view->Referee().BallInHand() || mode == GameMode::Online);
    // The power bar and the spin picker are enabled exactly when the local player has the turn.
    QCOMPARE(view->PowerBar()->isEnabled(), myTurn);
    QCOMPARE(view->SpinPicker()->isEnabled(), myTurn);
    QCOMPARE(view->ChatEdit()->isEnabled(), mode != GameMode::Online);
    QCOMPARE(view->ReRackButton()->isEnabled(), mode != GameMode::Online);
    // A CPU break is pending only in a CPU game where the CPU has the first turn (breakOffBy 1).
    QCOMPARE(view->IsCpuBreakPending(), mode == GameMode::Cpu && !myTurn);
    // Player1Name is the host's user name, "Tester", in CPU and online games. Practice is not
    // checked.
    if (mode != GameMode::Practice)
        QCOMPARE(QString::fromStdString(view->Player1Name()), QString("Tester"));
}

// Offline games and an unjoined online game log a fixed line instead of the typed text. Only the
// joined row shows "Tester: good luck" and sends one 'b' packet.
void GameFormTest::chatEnterAppendsPerMode_data() {
    QTest::addColumn<GameMode>("mode");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("sent");
    QTest::newRow("practice") << GameMode::Practice << false << "\nPractise Game" << false;
    QTest::newRow("cpu") << GameMode::Cpu << false << "\nPractise Game" << false;
    QTest::newRow("online, waiting") << GameMode::Online << false << "\nNot Connected" << false;
    QTest::newRow("online, joined") << GameMode::Online << true << "\nTester: good luck" << true;
}

void GameFormTest::chatEnterAppendsPerMode() {
    QFETCH(GameMode, mode);
    QFETCH(bool, joined);
    QFETCH(QString, shown);
    QFETCH(bool, sent);
    TestGameHost host;
    SetMode(host, mode);
    ViewPtr view(MakeShownView(host));
    if (joined)
        view->StartOnlineGame(false);
    // The edit is enabled by hand so the waiting online row can type at all.
    view->ChatEdit()->setEnabled(true); // waiting online games keep it disabled
    view->ChatEdit()->setFocus();
    // Enter on an empty edit does nothing.
    QTest::keyClick(view->ChatEdit(), Qt::Key_Return);
    // A log that is still empty after Enter on the empty edit shows the form added no line.
    QCOMPARE(view->ChatLogText(), QString());
    QTest::keyClicks(view->ChatEdit(), "good luck");
    QTest::keyClick(view->ChatEdit(), Qt::Key_Return);
    QCOMPARE(view->ChatLogText(), shown);
    QCOMPARE(view->ChatEdit()->text(), QString());
    QCOMPARE(host.Count('b'), sent ? 1 : 0);
    // The sent 'b' payload carries the same text as the log line, plus one trailing NUL byte
    // appended after it.
    if (sent)
        QCOMPARE(host.sent.back().payload, std::string("\nTester: good luck") + '\0');
}

// The partner's line must appear in the log character for character. The tags and the "&amp;" are
// kept as typed, not rendered or decoded.
void GameFormTest::partnerChatIsPlainText() {
    TestGameHost host;
    SetMode(host, GameMode::Online);
    ViewPtr view(MakeShownView(host));
    view->StartOnlineGame(true);
    view->AppendOpponentChat("\nPartner: <b>hi</b> &amp;");
    QCOMPARE(view->ChatLogText(), QString("\nPartner: <b>hi</b> &amp;"));
}

// The CPU game's clock counts down once a second and stops at 0 without a foul.
void GameFormTest::cpuClockCountsDownAndStops() {
    TestGameHost host;
    SetMode(host, GameMode::Cpu);
    ViewPtr view(MakeShownView(host));
    // Each tick below sets an absolute time from this start, so ticks never accumulate drift.
    const uint32_t start = m_Clock->milliseconds;
    const QString before = view->Commentary();
    struct Tick {
        uint32_t elapsed;
        int left;
        bool running;
    };
    // Seconds left is 60 minus the whole seconds elapsed: 1999 ms still shows 59 and 30500 shows
    // 30. At 60000 the clock shows 0 but runs; from 61000 on it has stopped.
    const Tick ticks[] = {{1000, 59, true}, {1999, 59, true},  {30500, 30, true}, {59999, 1, true},
                          {60000, 0, true}, {61000, 0, false}, {62000, 0, false}};
    for (const Tick& t : ticks) {
        m_Clock->milliseconds = start + t.elapsed;
        view->OnTimer(CGameView::kShotClockTimerId);
        QCOMPARE(view->SecondsLeft(), t.left);
        QCOMPARE(view->IsClockRunning(), t.running);
    }
    // In a CPU game, running out keeps the turn and the commentary and sends no packet.
    QVERIFY(view->IsMyTurn());
    QCOMPARE(view->Commentary(), before);
    QVERIFY(host.sent.empty());
    // Other timer ids are not the shot clock's.
    view->OnTimer(86);
    // A tick with an id other than kShotClockTimerId leaves the shown count at 0.
    QCOMPARE(view->SecondsLeft(), 0);
}

// The CPU's break comes on the third whole-second tick. The ticks at 1000 and 2000 ms only count
// down to 59 and 58, while the rack stays as dealt.
void GameFormTest::cpuBreaksAtThirdTick() {
    TestGameHost host;
    SetMode(host, GameMode::Cpu);
    host.breakOffBy = 1;
    ViewPtr view(MakeShownView(host));
    QVERIFY(view->IsCpuBreakPending());
    TableEngine racked = view->Engine();
    const uint32_t start = m_Clock->milliseconds;
    for (int second = 1; second <= 2; ++second) {
        m_Clock->milliseconds = start + 1000u * second;
        view->OnTimer(CGameView::kShotClockTimerId);
        QCOMPARE(view->SecondsLeft(), 60 - second);
        QVERIFY(view->IsCpuBreakPending());
        QVERIFY(SameBallStates(view->Engine(), racked, nullptr));
    }
    m_Clock->milliseconds = start + 3000;
    // stepPerRead is raised only now, so the first two ticks read exact times.
    m_Clock->stepPerRead = 40; // let the break run to rest at once
    int shots = 0;
    // Counting shotFinished tells ServeUntil when the break has ended.
    connect(view.get(), &CGameView::shotFinished, view.get(), [&] { ++shots; });
    view->OnTimer(CGameView::kShotClockTimerId);
    // The third tick turns the pending break into a pending CPU visit.
    QVERIFY(!view->IsCpuBreakPending());
    QVERIFY(view->IsCpuVisitPending());
    QVERIFY(ServeUntil([&] { return shots >= 1; }, 60000));
    QVERIFY(!SameBallStates(view->Engine(), racked, nullptr));
    QVERIFY(!view->IsShotRunning());
    QCOMPARE(view->Engine().anyMoving, uint8_t{0});
    // The break was judged and the next visit announced.
    QVERIFY(view->Commentary() != "Opponent To Start");
}

// The local clock reaching 0 online sends one time-out and passes the turn with free ball
// and two visits; the partner applies the same foul on receipt.
void GameFormTest::onlineClockRunsOutAndFouls() {
    // Loopback links the two hosts: what one form sends is parsed from its payload bytes and
    // handed to the other from the event loop.
    TestGameHost hostA, hostB;
    SetMode(hostA, GameMode::Online);
    SetMode(hostB, GameMode::Online);
    Loopback link(hostA, hostB);
    ViewPtr a(MakeShownView(hostA));
    ViewPtr b(MakeShownView(hostB));
    link.Attach(a.get(), b.get());
    // A starts with true and B with false. Only A's clock is driven here.
    a->StartOnlineGame(true);
    b->StartOnlineGame(false);
    const uint32_t start = m_Clock->milliseconds;
    // Reaching 0 at 60000 ms sends no time-out. Neither do the earlier ticks.
    for (uint32_t elapsed : {1000u, 59000u, 60000u}) {
        m_Clock->milliseconds = start + elapsed;
        a->OnTimer(CGameView::kShotClockTimerId);
        QCOMPARE(hostA.Count('e'), 0);
    }
    QCOMPARE(a->SecondsLeft(), 0);
    m_Clock->milliseconds = start + 61000;
    // The time-out goes out on the first tick past 60 s. The second call at the same time sends no
    // further 'e', so the count stays at 1.
    a->OnTimer(CGameView::kShotClockTimerId);
    a->OnTimer(CGameView::kShotClockTimerId);
    QCOMPARE(hostA.Count('e'), 1);
    // The foul on B comes only through the loopback, so the test waits for the queue to drain
    // first.
    QVERIFY(ProcessUntil([&] { return !link.Busy(); }));
    QCOMPARE(link.Delivered('e'), 1);
    QCOMPARE(a->Commentary(), QString("Foul: Opponent's Turn - Position cue ball"));
    QCOMPARE(b->Commentary(), QString("Foul: Your Turn - Position cue ball"));
    // Both forms must apply the same foul: free ball, two visits, the cue ball in hand and no aim
    // held or set.
    for (CGameView* v : {a.get(), b.get()}) {
        QVERIFY(v->Referee().FreeBall());
        QVERIFY(v->Referee().TwoVisits());
        QVERIFY(v->Referee().BallInHand());
        QVERIFY(!v->IsAimHeld() && !v->IsAimSet());
    }
    QVERIFY(!a->IsMyTurn());
    QVERIFY(b->IsMyTurn());
    QVERIFY(b->IsClockRunning());
    QVERIFY(b->PowerBar()->isEnabled());
    // The clock restarted for the new visit on both sides.
    QCOMPARE(b->SecondsLeft(), 60);
}

// The first placement is the expected one and is accepted. A second raises one Critical "Synchro
// Error 1" box captioned "TCP". It changes neither the balls, the commentary nor ball-in-hand.
void GameFormTest::synchroErrorChangesNothing() {
    MessageRecorder recorder;
    TestGameHost host;
    SetMode(host, GameMode::Online);
    ViewPtr view(MakeShownView(host));
    view->StartOnlineGame(false);
    // The partner's expected placement is accepted...
    view->PlaceOpponentCueBall(800, 300);
    QVERIFY(recorder.messages().isEmpty());
    QVERIFY(!view->Referee().BallInHand());
    const TableEngine placed = view->Engine();
    const QString commentary = view->Commentary();
    // ...a second one was never expected.
    view->PlaceOpponentCueBall(820, 280);
    QCOMPARE(recorder.messages().size(), 1);
    QCOMPARE(recorder.messages()[0].text, QString("Synchro Error 1"));
    QCOMPARE(recorder.messages()[0].caption, QString("TCP"));
    QCOMPARE(recorder.messages()[0].icon, QMessageBox::Critical);
    QVERIFY(SameBallStates(view->Engine(), placed, nullptr));
    QCOMPARE(view->Commentary(), commentary);
    QVERIFY(!view->Referee().BallInHand());
}

// Unjoined gives "Network connection failed" and sends no 'f'. A running game counts as a
// concession and sends "2". A finished game reports "Opponent has left the game" and resends "2"
// only if it was won.
void GameFormTest::opponentGoneOutcomes_data() {
    QTest::addColumn<bool>("joined");
    QTest::addColumn<bool>("gameOver");
    QTest::addColumn<bool>("iWin");
    QTest::addColumn<QString>("commentary");
    QTest::addColumn<QString>("codes");
    QTest::newRow("not joined") << false << false << false << "Network connection failed"
                                << "";
    QTest::newRow("running") << true << false << false << "Opponent Concedes: Game Over - You Win"
                             << "2";
    QTest::newRow("over, won") << true << true << true << "Opponent has left the game"
                               << "2";
    QTest::newRow("over, lost") << true << true << false << "Opponent has left the game"
                                << "";
}

void GameFormTest::opponentGoneOutcomes() {
    QFETCH(bool, joined);
    QFETCH(bool, gameOver);
    QFETCH(bool, iWin);
    QFETCH(QString, commentary);
    QFETCH(QString, codes);
    TestGameHost host;
    SetMode(host, GameMode::Online);
    ViewPtr view(MakeShownView(host));
    if (joined)
        view->StartOnlineGame(true);
    // Each ChangeReferee reads the current state before writing. The second call therefore keeps
    // the gameOver that the first one set.
    ChangeReferee(*view, [&](RefereeState& s) { s.gameOver = gameOver; });
    ChangeReferee(*view, [&](RefereeState& s) { s.iWin = iWin; });
    view->OnOpponentGone();
    QCOMPARE(view->Commentary(), commentary);
    // The payloads of all 'f' packets are joined, so a repeated code would show as "22", not "2".
    QString sent;
    for (const SentPacket& p : host.sent)
        if (p.type == 'f')
            sent += QString::fromStdString(p.payload);
    QCOMPARE(sent, codes);
    QCOMPARE(view->ExitButton()->text(), QString("Exit"));
    QCOMPARE(host.allowLeavingCalls, 1);
    QVERIFY(!view->IsGameActive());
    QVERIFY(!view->IsMyTurn());
    QVERIFY(!view->HasOpponentJoined());
    QVERIFY(!view->IsClockRunning());
    // Only the first notice counts.
    view->OnOpponentGone();
    // A second notice counts for nothing: AllowLeaving was still called only once.
    QCOMPARE(host.allowLeavingCalls, 1);
}

// Online, conceding or having lost sends "3", a win sends "1", and an unjoined game sends nothing.
// The lobby column alone decides whether InGame 0 goes out, even in CPU mode.
void GameFormTest::destroyingSendsEndOfGameCode_data() {
    QTest::addColumn<GameMode>("mode");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<bool>("gameOver");
    QTest::addColumn<bool>("iWin");
    QTest::addColumn<bool>("lobby");
    QTest::addColumn<QString>("codes");
    QTest::newRow("online conceding") << GameMode::Online << true << false << false << true << "3";
    QTest::newRow("online lost") << GameMode::Online << true << true << false << false << "3";
    QTest::newRow("online won") << GameMode::Online << true << true << true << true << "1";
    QTest::newRow("online not joined") << GameMode::Online << false << false << false << true << "";
    QTest::newRow("cpu") << GameMode::Cpu << false << false << false << true << "";
    QTest::newRow("practice") << GameMode::Practice << false << false << false << false << "";
}

void GameFormTest::destroyingSendsEndOfGameCode() {
    QFETCH(GameMode, mode);
    QFETCH(bool, joined);
    QFETCH(bool, gameOver);
    QFETCH(bool, iWin);
    QFETCH(bool, lobby);
    QFETCH(QString, codes);
    TestGameHost host;
    SetMode(host, mode);
    host.lobbyConnected = lobby;
    // The form is held by a raw pointer, not a ViewPtr, so the test can delete it itself right
    // after DestroyWindow.
    CGameView* view = MakeShownView(host);
    if (joined)
        view->StartOnlineGame(false);
    ChangeReferee(*view, [&](RefereeState& s) { s.gameOver = gameOver; });
    ChangeReferee(*view, [&](RefereeState& s) { s.iWin = iWin; });
    view->DestroyWindow();
    QVERIFY(view->IsClosing());
    QVERIFY(!view->Renderer()->IsReady());
    QVERIFY(!view->IsClockRunning());
    delete view; // destruction after DestroyWindow sends nothing more
    QString sent;
    for (const SentPacket& p : host.sent)
        if (p.type == 'f')
            sent += QString::fromStdString(p.payload);
    QCOMPARE(sent, codes);
    // InGame 0 is sent once, and only when the lobby is connected, whatever the mode.
    QCOMPARE(host.inGameSent, lobby ? std::vector<int32_t>{0} : std::vector<int32_t>{});
}

// Unjoined, abandoning gives the failed-connection text and the "Exit" caption. A second form,
// joined and with iWin set, sends exactly one 'f' whose payload is "2".
void GameFormTest::abandonBeforeJoining() {
    TestGameHost host;
    SetMode(host, GameMode::Online);
    ViewPtr view(MakeShownView(host));
    view->AbandonOnlineGame();
    QCOMPARE(view->Commentary(), QString("Network connection failed"));
    QCOMPARE(view->ExitButton()->text(), QString("Exit"));
    QVERIFY(!view->IsGameActive());
    // A joined game that was won reports the win again when abandoned.
    TestGameHost host2;
    SetMode(host2, GameMode::Online);
    ViewPtr won(MakeShownView(host2));
    won->StartOnlineGame(true);
    ChangeReferee(*won, [&](RefereeState& s) { s.iWin = true; });
    won->AbandonOnlineGame();
    QCOMPARE(host2.Count('f'), 1);
    QCOMPARE(host2.sent.back().payload, std::string("2"));
}

// QTEST_MAIN builds the application and runs every private slot. The moc include supplies the
// Q_OBJECT code for the class declared in this file.
QTEST_MAIN(GameFormTest)
#include "tst_gameform.moc"

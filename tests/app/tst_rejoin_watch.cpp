// Rejoin and watching end to end: real clients against "vorlane --headless". A player whose
// connection drops logs in again and finishes the game on the same table, with a watcher who
// joined after the fifth shot; the two clients, the watcher and the server's archive agree
// hash for hash. A player who does not come back loses as today and hears of it when he logs
// in; a player who refuses watchers is not watched.

#include "CGameView.h"
#include "CLobbyView.h"
#include "CMainFrame.h"
#include "CWatchView.h"
#include "ClientTestSupport.h"
#include "GameTestSupport.h"
#include "MessageBox.h"
#include "OnlineGameDriver.h"
#include "ReplayLauncher.h"
#include "engine/Clock.h"
#include "replay/ReplayPlayer.h"
#include "replay/ReplayStore.h"
#include "shell/QuellinApp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

constexpr int kMaxShots = 300;

// The hash at rest of every shot of a replay file.
std::vector<uint64_t> ShotHashes(const QString& path) {
    QFile file(path);
    std::vector<uint64_t> hashes;
    if (!file.open(QIODevice::ReadOnly)) {
        return hashes;
    }
    const QByteArray bytes = file.readAll();
    Replay replay;
    CReplayVerifier verifier;
    const ReplayVerdict verdict = verifier.VerifyText(
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), replay);
    if (verdict.ok) {
        hashes = verifier.Hashes();
    }
    return hashes;
}

} // namespace

class RejoinWatchTest : public QObject {
    Q_OBJECT
private slots:
    void dropRejoinAndWatcher();
    void dropWithoutRejoinAndRefusedWatcher();
};

void RejoinWatchTest::dropRejoinAndWatcher() {
    TestClock clock;
    clock.milliseconds = 5000;
    clock.stepPerRead = 40; // shots run to rest at once; the shot clock never runs out
    ScopedClock scopedClock(clock);
    MessageRecorder recorder;
    ModalWatcher watcher([](QDialog* dialog) { dialog->accept(); });
    VorlaneServer server;
    QVERIFY(server.Start({"--rejoin-grace", "120"}));
    auto ann = Register("Annabel", server.Port());
    auto bob = Register("Bobby", server.Port());
    auto cat = Register("Catrin", server.Port());
    QVERIFY(ann && bob && cat);
    QCOMPARE(ann->Session().Features(), Ext::AllFeatures);
    QCOMPARE(ann->Session().GraceSeconds(), 120);
    QVERIFY(StartGame(*ann, *bob));
    CGameView* a = ann->GameForm();
    CGameView* b = bob->GameForm();

    int shots = 0;
    for (; shots < 5 && !a->Referee().GameOver(); ++shots) {
        QVERIFY2(PlayOneVisit(*a, *b), qPrintable(QString("shot %1").arg(shots + 1)));
    }
    QVERIFY2(!a->Referee().GameOver(), "decided before the watcher came");

    // Catrin watches from the fifth shot on: she starts on the players' table.
    QVERIFY(WaitFor([&] {
        const int row = RowOf(cat->LobbyForm()->Players(), "Annabel");
        return row >= 0 && cat->LobbyForm()->Players()->RecordAt(row)->m_InGame != 0;
    }));
    ClickRow(*cat, "Annabel");
    ClickButton(*cat, CLobbyView::IDC_WATCH);
    QVERIFY(WaitFor([&] { return cat->WatchWindow() != nullptr; }));
    CWatchView* view = cat->WatchWindow();
    QCOMPARE(view->TableHash(), HashBalls(a->Engine()));
    QCOMPARE(view->HashMismatches(), 0);
    QVERIFY(view->StatusText().startsWith("Watching live\nBobby (1500): "));
    QVERIFY(WaitFor([&] { return a->Watchers() == 1 && b->Watchers() == 1; }));

    // Annabel's connection drops. Bobby's game waits for her; she leaves the list but not the
    // game.
    ann->Session().ShutDownGmsSvrCnt(true);
    QVERIFY(WaitFor([&] { return b->IsOpponentHeld(); }));
    QVERIFY(WaitFor([&] { return FindByName(*bob, "Annabel") == nullptr; }));
    QVERIFY(b->ChatLogText().contains("Opponent disconnected: waiting for them to reconnect ("));
    if (!b->IsMyTurn()) {
        QVERIFY(
            b->Commentary().startsWith("Opponent disconnected: waiting for them to reconnect ("));
        QVERIFY(!b->IsClockRunning());
    } else {
        // Bobby plays on through his visit; the server keeps it for her.
        CGameView& shooter = *b;
        for (int visit = 0; visit < 20 && shooter.IsMyTurn() && !shooter.Referee().GameOver();
             ++visit, ++shots) {
            if (shooter.Referee().BallInHand()) {
                QVERIFY(PlaceCueBallWithMouse(shooter));
            }
            PlayVisitWithMouse(shooter, ChooseAim(shooter.Engine(), shooter.Referee().MyGroup()));
            QVERIFY(WaitForTableAtRest(shooter));
        }
    }
    QVERIFY(b->HasOpponentJoined());
    QVERIFY(bob->IsSessionActive());

    // She leaves her dead game for the lobby and logs in again: the game form opens on the
    // table Bobby has, whoever is to play.
    QTest::mouseClick(a->ExitButton(), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return ann->LobbyForm() != nullptr && !ann->IsSessionActive(); }));
    QVERIFY(LogInAgain(*ann, "Annabel"));
    QVERIFY(WaitFor(
        [&] { return ann->GameForm() != nullptr && ann->GameForm()->HasOpponentJoined(); }, 60000));
    a = ann->GameForm();
    QVERIFY(WaitFor([&] { return !b->IsOpponentHeld(); }));
    QVERIFY(WaitFor([&] { return Settled(*a, *b); }));
    QCOMPARE(a->HashMismatches(), 0);
    QCOMPARE(b->HashMismatches(), 0);
    QCOMPARE(QString::fromStdString(a->Player2Name()), QString("Bobby"));
    QVERIFY(a->IsClockRunning() || b->IsClockRunning());
    QVERIFY(ann->LobbyForm() == nullptr);

    // They play the game out; the watcher follows to the end.
    while (!a->Referee().GameOver() && shots < kMaxShots) {
        QVERIFY2(PlayOneVisit(*a, *b), qPrintable(QString("shot %1").arg(shots + 1)));
        ++shots;
    }
    QVERIFY2(a->Referee().GameOver(), "the game was not decided");
    QCOMPARE(a->Referee().IWin(), !b->Referee().IWin());
    QVERIFY(WaitFor([&] {
        return cat->WatchWindow() == view && !view->IsShotRunning() && view->Waiting() == 0 &&
               view->TableHash() == HashBalls(a->Engine());
    }));
    QCOMPARE(view->HashMismatches(), 0);

    // Both leave; the server archives the game from the breaker's side. Bobby's replay (the
    // whole game as played), Annabel's (the game rebuilt at her return, then played on) and
    // the archive agree hash for hash.
    CMainFrame& winner = a->Referee().IWin() ? *ann : *bob;
    CMainFrame& loser = &winner == ann.get() ? *bob : *ann;
    QTest::mouseClick(winner.GameForm()->ExitButton(), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return winner.LobbyForm() != nullptr; }));
    // The winner's claim ends the watching; the window says how and stays open. The claim is
    // decided once the server has followed the whole game: slow under sanitizers.
    QVERIFY2(WaitFor([&] { return view->IsEnded(); }, kRefereeWaitMs),
             qPrintable(server.Output().right(3000)));
    QVERIFY(view->Commentary().startsWith("Game over: "));
    QVERIFY(view->isVisible());
    QVERIFY(WaitFor([&] { return loser.GameForm()->Commentary() == "Opponent has left the game"; },
                    kRefereeWaitMs));
    QTest::mouseClick(loser.GameForm()->ExitButton(), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return loser.LobbyForm() != nullptr; }));
    const QDir archive(server.DbDir() + "/Games");
    auto archived = [&] { return archive.entryList({"*.replay"}, QDir::Files); };
    QVERIFY2(WaitFor([&] { return archived().size() == 1; }, kRefereeWaitMs),
             qPrintable(server.Output()));
    const std::vector<uint64_t> served = ShotHashes(archive.filePath(archived().front()));
    QCOMPARE(served.size(), static_cast<size_t>(shots));
    QCOMPARE(served.back(), HashBalls(b->Engine()));
    int agreeing = 0;
    for (const auto& path : ListReplays(CReplayLauncher::ReplaysFolder().toStdString())) {
        agreeing += ShotHashes(QString::fromStdString(path.string())) == served;
    }
    QCOMPARE(agreeing, 2);
    QTest::mouseClick(view->ExitButton(), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return cat->WatchWindow() == nullptr; }));
    QVERIFY(bob->IsSessionActive() && ann->IsSessionActive() && cat->IsSessionActive());
    qInfo("rejoined game decided in %d shots", shots);
}

// Bobby, to break, drops and does not come back: after the grace period (his turn only)
// Annabel wins with "2" as today, and Bobby is told when he logs in. Annabel refused
// watchers: Catrin's request is refused with the reason.
void RejoinWatchTest::dropWithoutRejoinAndRefusedWatcher() {
    MessageRecorder recorder;
    ModalWatcher watcher([](QDialog* dialog) { dialog->accept(); });
    VorlaneServer server;
    QVERIFY(server.Start({"--rejoin-grace", "3"}));
    auto ann = Register("Annie", server.Port());
    auto bob = Register("Bobbie", server.Port());
    auto cat = Register("Cathy", server.Port());
    QVERIFY(ann && bob && cat);
    ann->CommandAction(CMainFrame::ID_ALLOW_WATCHERS)->setChecked(false);
    QVERIFY(StartGame(*ann, *bob));
    CGameView* a = ann->GameForm();
    QVERIFY(!a->IsMyTurn());

    QVERIFY(WaitFor([&] {
        const int row = RowOf(cat->LobbyForm()->Players(), "Annie");
        return row >= 0 && cat->LobbyForm()->Players()->RecordAt(row)->m_InGame != 0;
    }));
    ClickRow(*cat, "Annie");
    ClickButton(*cat, CLobbyView::IDC_WATCH);
    QVERIFY(WaitFor([&] {
        return Chat(*cat).endsWith("The players do not allow others to watch their game");
    }));
    QVERIFY(cat->WatchWindow() == nullptr);

    bob->Session().ShutDownGmsSvrCnt(true);
    QVERIFY(WaitFor([&] { return a->IsOpponentHeld(); }));
    QVERIFY(a->Commentary().startsWith("Opponent disconnected: waiting for them to reconnect ("));
    QVERIFY(WaitFor(
        [&] { return a->Commentary() == "Opponent did not come back: Game Over - You Win"; },
        30000));
    QVERIFY(!a->IsOpponentHeld());
    QTest::mouseClick(a->ExitButton(), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return ann->LobbyForm() != nullptr; }));
    QTest::mouseClick(bob->GameForm()->ExitButton(), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return bob->LobbyForm() != nullptr && !bob->IsSessionActive(); }));
    QVERIFY(LogInAgain(*bob, "Bobbie"));
    QVERIFY(WaitFor([&] {
        return Chat(*bob).contains("You did not come back to your game against Annie in time");
    }));
    QVERIFY(bob->LobbyForm() != nullptr);
    // The result stands as when a player leaves today.
    QVERIFY(WaitFor([&] { return ann->Session().ThisGamer()->m_Rating == 1510; }));
}

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    RejoinWatchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rejoin_watch.moc"

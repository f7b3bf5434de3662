// Two people meet in the lobby of a real Vorlane server, one offers, the other accepts, and
// they play a whole game through the game forms' mouse handlers, each client running its own
// engine. After every shot both engines hold the same balls. When the game is decided both
// return to the lobby and every list, and the server's own records, show the new ratings.
// Both clients saved a replay of the game: both verify, and they agree shot by shot.

#include "CGameView.h"
#include "CLobbyView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "GameTestSupport.h"
#include "GmrLstCtrl.h"
#include "MessageBox.h"
#include "OfrLstCtrl.h"
#include "PlyrInfoDlg.h"
#include "ReplayLauncher.h"
#include "engine/Clock.h"
#include "replay/ReplayPlayer.h"
#include "replay/ReplayStore.h"
#include "shell/QuellinApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

constexpr int kMaxShots = 300;

std::unique_ptr<CMainFrame> Register(const QString& name, quint16 port) {
    auto frame = std::make_unique<CMainFrame>(nullptr, NewSettingsFile(name));
    frame->show();
    frame->Session().SetServerPort(port);
    frame->Session().SetShutDownPauseMs(0);
    if (!frame->ConnectSession(name, QStringLiteral("pw") + name, QStringLiteral("127.0.0.1"),
                               false) ||
        !WaitFor([&] { return frame->IsLobbyConnected(); })) {
        return nullptr;
    }
    return frame;
}

GamerNode* Find(CMainFrame& frame, const QString& name) {
    for (GamerNode* node = frame.Session().PlayerList(); node != nullptr; node = node->m_pNext) {
        if (QString::fromLatin1(node->m_UserName) == name) {
            return node;
        }
    }
    return nullptr;
}

void ClickRow(QTreeWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(row)).center());
}

int RowOf(CGmrLstCtrl* list, const QString& name) {
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (QString::fromLatin1(list->RecordAt(row)->m_UserName) == name) {
            return row;
        }
    }
    return -1;
}

// The rating the players list shows for a player.
QString ListedRating(CMainFrame& frame, const QString& name) {
    CGmrLstCtrl* list = frame.LobbyForm()->Players();
    const int row = RowOf(list, name);
    return row < 0 ? QString() : list->topLevelItem(row)->text(CGmrLstCtrl::COL_RATING);
}

} // namespace

class OnlineGameTest : public QObject {
    Q_OBJECT
private slots:
    void wholeGameThroughTheServer();
};

void OnlineGameTest::wholeGameThroughTheServer() {
    TestClock clock;
    clock.milliseconds = 5000;
    clock.stepPerRead = 40; // shots run to rest at once; the shot clock never runs out
    ScopedClock scopedClock(clock);
    MessageRecorder recorder;
    ModalWatcher watcher([](QDialog* dialog) { dialog->accept(); });
    VorlaneServer server;
    QVERIFY(server.Start());

    auto ann = Register(QStringLiteral("Annabel"), server.Port());
    auto bob = Register(QStringLiteral("Bobby"), server.Port());
    QVERIFY(ann && bob);
    QVERIFY(WaitFor([&] { return RowOf(ann->LobbyForm()->Players(), "Bobby") >= 0; }));

    // Annabel offers, Bobby accepts.
    ClickRow(ann->LobbyForm()->Players(), RowOf(ann->LobbyForm()->Players(), "Bobby"));
    QTest::mouseClick(qobject_cast<QPushButton*>(ann->LobbyForm()->Control(CLobbyView::IDC_OFFER)),
                      Qt::LeftButton);
    QVERIFY(WaitFor([&] { return bob->LobbyForm()->RcvdOffers()->topLevelItemCount() == 1; }));
    ClickRow(bob->LobbyForm()->RcvdOffers(), 0);
    QTest::mouseClick(qobject_cast<QPushButton*>(bob->LobbyForm()->Control(CLobbyView::IDC_ACCEPT)),
                      Qt::LeftButton);
    QVERIFY(WaitFor([&] {
        return ann->GameForm() != nullptr && bob->GameForm() != nullptr &&
               ann->GameForm()->HasOpponentJoined() && bob->GameForm()->HasOpponentJoined();
    }));
    QCOMPARE(ann->windowTitle(), QString("Tovel Online Game"));
    QCOMPARE(bob->windowTitle(), QString("Tovel Online Game"));
    CGameView& a = *ann->GameForm();
    CGameView& b = *bob->GameForm();
    QCOMPARE(QString::fromStdString(a.Player2Name()), QString("Bobby"));
    QCOMPARE(QString::fromStdString(b.Player2Name()), QString("Annabel"));
    QVERIFY(b.IsMyTurn() && !a.IsMyTurn()); // the one who accepted breaks

    // Both clients have played the shot: both idle, the same balls, and one of them to play.
    auto bothSettled = [&] {
        const bool over = a.Referee().GameOver() && b.Referee().GameOver();
        return !a.IsShotRunning() && !b.IsShotRunning() &&
               SameBallStates(a.Engine(), b.Engine(), nullptr) &&
               (over || a.IsMyTurn() != b.IsMyTurn());
    };
    int shots = 0;
    while (!a.Referee().GameOver() && shots < kMaxShots) {
        CGameView& shooter = a.IsMyTurn() ? a : b;
        CGameView& other = &shooter == &a ? b : a;
        QVERIFY(shooter.IsMyTurn() && !other.IsMyTurn());
        if (shooter.Referee().BallInHand()) {
            QVERIFY(PlaceCueBallWithMouse(shooter));
            QVERIFY(WaitFor([&] { return !other.Referee().BallInHand(); }));
            QVERIFY(SameBallStates(shooter.Engine(), other.Engine(), nullptr));
        }
        PlayVisitWithMouse(shooter, ChooseAim(shooter.Engine(), shooter.Referee().MyGroup()));
        ++shots;
        const bool settled = WaitFor(bothSettled, 60000);
        QString difference;
        QVERIFY2(SameBallStates(a.Engine(), b.Engine(), &difference),
                 qPrintable(QString("shot %1: %2").arg(shots).arg(difference)));
        QVERIFY2(settled, qPrintable(QString("shot %1 did not settle on both").arg(shots)));
        QCOMPARE(a.Referee().GameOver(), b.Referee().GameOver());
        QCOMPARE(a.Referee().MyGroup(), b.Referee().OppGroup());
        QCOMPARE(a.Referee().BallInHand(), b.Referee().BallInHand());
        if (!a.Referee().GameOver()) {
            QCOMPARE(a.IsMyTurn(), !b.IsMyTurn());
        }
    }
    QVERIFY2(a.Referee().GameOver(), "the game was not decided");
    QCOMPARE(a.Referee().IWin(), !b.Referee().IWin());
    CMainFrame& winnerFrame = a.Referee().IWin() ? *ann : *bob;
    CMainFrame& loserFrame = &winnerFrame == ann.get() ? *bob : *ann;
    const QString winner = &winnerFrame == ann.get() ? "Annabel" : "Bobby";
    const QString loser = &winnerFrame == ann.get() ? "Bobby" : "Annabel";
    QCOMPARE(winnerFrame.GameForm()->Commentary(), QString("Game Over - You Win!"));
    QCOMPARE(loserFrame.GameForm()->Commentary(), QString("Game Over - Opponent Wins"));
    QVERIFY(winnerFrame.CommandAction(CMainFrame::ID_LOBBY)->isEnabled());

    // Both go back to the lobby with the exit button; the winner first, which reports "1".
    QTest::mouseClick(winnerFrame.GameForm()->ExitButton(), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return winnerFrame.LobbyForm() != nullptr; }));
    // The claim is decided once the server has followed the whole game: slow under sanitizers.
    QVERIFY(
        WaitFor([&] { return loserFrame.GameForm()->Commentary() == "Opponent has left the game"; },
                kRefereeWaitMs));
    QTest::mouseClick(loserFrame.GameForm()->ExitButton(), Qt::LeftButton);
    QVERIFY(WaitFor([&] { return loserFrame.LobbyForm() != nullptr; }));

    // 1500 against 1500: the winner gains 10, the loser drops 10.
    for (CMainFrame* frame : {ann.get(), bob.get()}) {
        QVERIFY(WaitFor([&] {
            return ListedRating(*frame, winner) == "1510" && ListedRating(*frame, loser) == "1490";
        }));
        QCOMPARE(Find(*frame, winner)->m_Rating, uint16_t(1510));
        QCOMPARE(Find(*frame, loser)->m_Rating, uint16_t(1490));
        QCOMPARE(frame->windowTitle(),
                 "Tovel Games Lobby - " + QString(frame->Session().UserName()) + " Connected");
    }

    // A newcomer sees the same ratings, and the winner's record counts the game.
    auto eve = Register(QStringLiteral("Evelyn"), server.Port());
    QVERIFY(eve);
    QCOMPARE(ListedRating(*eve, winner), QString("1510"));
    QCOMPARE(ListedRating(*eve, loser), QString("1490"));
    int won = -1, lost = -1;
    watcher.SetHandler([&](QDialog* dialog) {
        if (auto* info = qobject_cast<CPlyrInfoDlg*>(dialog)) {
            won = info->m_Won;
            lost = info->m_Lost;
        }
        dialog->accept();
    });
    ClickRow(eve->LobbyForm()->Players(), RowOf(eve->LobbyForm()->Players(), winner));
    QTest::mouseClick(
        qobject_cast<QPushButton*>(eve->LobbyForm()->Control(CLobbyView::IDC_PLAYER_INFO)),
        Qt::LeftButton);
    QVERIFY(WaitFor([&] { return won >= 0; }));
    QCOMPARE(won, 1);
    QCOMPARE(lost, 0);

    // The loser's record on disk: he leaves, logs in again and gets his rating back.
    loserFrame.OnDisconnect();
    QVERIFY(WaitFor([&] { return RowOf(eve->LobbyForm()->Players(), loser) < 0; }));
    QVERIFY(loserFrame.ConnectSession(loser, QStringLiteral("pw") + loser,
                                      QStringLiteral("127.0.0.1"), true));
    QVERIFY(WaitFor([&] { return loserFrame.IsLobbyConnected(); }));
    QCOMPARE(loserFrame.Session().ThisGamer()->m_Rating, uint16_t(1490));
    QVERIFY2(recorder.messages().isEmpty(),
             qPrintable(recorder.messages().isEmpty() ? QString() : recorder.messages()[0].text));

    // Each client saved its replay of the game; both verify and agree on every input and hash.
    // This comes last: verifying runs both games again without the event loop, for longer
    // than the server waits for a heart beat on a slow machine, so the server may drop both.
    const std::vector<std::filesystem::path> files =
        ListReplays(CReplayLauncher::ReplaysFolder().toStdString());
    QCOMPARE(files.size(), size_t{2});
    Replay replays[2];
    for (int i = 0; i < 2; ++i) {
        QFile file(QString::fromStdString(files[static_cast<size_t>(i)].string()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        CReplayVerifier verifier;
        const ReplayVerdict verdict = verifier.VerifyText(
            std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), replays[i]);
        QVERIFY2(verdict.ok, verdict.error.Message().c_str());
        QCOMPARE(replays[i].ShotCount(), static_cast<size_t>(shots));
    }
    const Replay& first = replays[0];
    const Replay& second = replays[1];
    QCOMPARE(first.player, second.opponent);
    QCOMPARE(second.player, first.opponent);
    QCOMPARE(first.localBreaks, !second.localBreaks);
    QCOMPARE(first.end == ReplayEnd::Win, second.end == ReplayEnd::Loss);
    QCOMPARE(first.events.size(), second.events.size());
    for (size_t i = 0; i < first.events.size(); ++i) {
        const ReplayEvent& x = first.events[i];
        const ReplayEvent& y = second.events[i];
        QCOMPARE(x.kind, y.kind);
        QCOMPARE(x.x, y.x);
        QCOMPARE(x.y, y.y);
        QCOMPARE(x.shot.aimX, y.shot.aimX);
        QCOMPARE(x.shot.aimY, y.shot.aimY);
        QCOMPARE(x.shot.power, y.shot.power);
        QCOMPARE(x.shot.side, y.shot.side);
        QCOMPARE(x.shot.top, y.shot.top);
        QCOMPARE(x.shot.hash, y.shot.hash);
    }
    // The server followed the game too and archived it from the breaker's side, once both
    // players had left it: the same inputs and hashes as the breaker's own replay.
    const QDir archive(server.DbDir() + "/Games");
    auto archivedFiles = [&] { return archive.entryList({"*.replay"}, QDir::Files); };
    QVERIFY2(WaitFor([&] { return archivedFiles().size() == 1; }, kRefereeWaitMs),
             qPrintable(server.Output()));
    QFile archived(archive.filePath(archivedFiles().front()));
    QVERIFY(archived.open(QIODevice::ReadOnly));
    const QByteArray bytes = archived.readAll();
    Replay served;
    CReplayVerifier verifier;
    const ReplayVerdict verdict = verifier.VerifyText(
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), served);
    QVERIFY2(verdict.ok, verdict.error.Message().c_str());
    const Replay& breakers = first.localBreaks ? first : second;
    QVERIFY(served.localBreaks);
    QCOMPARE(served.player, breakers.player);
    QCOMPARE(served.opponent, breakers.opponent);
    QCOMPARE(served.end, breakers.end);
    QCOMPARE(served.events.size(), breakers.events.size());
    for (size_t i = 0; i < served.events.size(); ++i) {
        QCOMPARE(served.events[i].kind, breakers.events[i].kind);
        QCOMPARE(served.events[i].x, breakers.events[i].x);
        QCOMPARE(served.events[i].y, breakers.events[i].y);
        QCOMPARE(served.events[i].shot.hash, breakers.events[i].shot.hash);
    }
    qInfo("online game decided in %d shots", shots);
}

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    OnlineGameTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_online_game.moc"

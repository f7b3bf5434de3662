// A player whose own connection is lost comes back by himself: real clients against
// "vorlane --headless", the lost player's connection passing through a relay that the test
// cuts, stalls or takes down. No key is pressed and no button clicked after the loss.

#include "CGameView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "MessageBox.h"
#include "OnlineGameDriver.h"
#include "TcpProxy.h"
#include "engine/Clock.h"
#include "shell/ErrorDlg.h"
#include "shell/QuellinApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

using namespace quellin;
using namespace quellin::test;

namespace {

// How long the server's heart-beat check can take to notice a stalled connection (beats
// every 9 s, checked every 12 s), with room for a slow machine.
constexpr int kServerNoticesMs = 90000;
// Reconnecting, logging in and receiving the game's history under sanitizers.
constexpr int kBackMs = 60000;

const QString kBanner = QStringLiteral("Connection lost: reconnecting (");

enum class Loss { Cut, Stall };

// The error reports the frame showed (the TCP error dialog), one text each.
class ErrorDialogs {
public:
    ErrorDialogs()
        : m_Watcher([this](QDialog* dialog) {
              if (auto* error = qobject_cast<CErrorDlg*>(dialog)) {
                  m_Texts.append(error->TextControl()->toPlainText());
              }
              dialog->accept();
          }) {}
    const QStringList& Texts() const { return m_Texts; }

private:
    QStringList m_Texts;
    ModalWatcher m_Watcher;
};

// A real server with the grace period, Ann's connection through the relay, Bob's direct,
// both in the lobby; every box and error report is recorded.
struct TwoPlayers {
    MessageRecorder recorder;
    ErrorDialogs errors;
    VorlaneServer server;
    std::unique_ptr<TcpProxy> network;
    std::unique_ptr<CMainFrame> ann;
    std::unique_ptr<CMainFrame> bob;

    bool Start(int graceSeconds, const QString& annName, const QString& bobName) {
        if (!server.Start({"--rejoin-grace", QString::number(graceSeconds)})) {
            return false;
        }
        network = std::make_unique<TcpProxy>(server.Port());
        ann = Register(annName, network->Port());
        bob = Register(bobName, server.Port());
        return ann && bob;
    }
};

QStringList Captions(const MessageRecorder& recorder) {
    QStringList captions;
    for (const ShownMessage& shown : recorder.messages()) {
        captions.append(shown.caption + ": " + shown.text);
    }
    return captions;
}

} // namespace

class ReconnectTest : public QObject {
    Q_OBJECT
private slots:
    void lostMidGame_data();
    void lostMidGame();
    void lostInLobby();
    void lostBeyondGrace();
    void refusedLogIn();
};

void ReconnectTest::lostMidGame_data() {
    QTest::addColumn<Loss>("loss");
    QTest::newRow("closed at the socket") << Loss::Cut;
    QTest::newRow("stalled silently") << Loss::Stall;
}

// Ann's connection is lost during the game. Her table stays with the banner and nothing she
// could play; once the network is back she is at the same table as Bob, and they play on.
void ReconnectTest::lostMidGame() {
    QFETCH(Loss, loss);
    TestClock clock;
    clock.milliseconds = 5000;
    clock.stepPerRead = 40; // shots run to rest at once; the shot clock never runs out
    ScopedClock scopedClock(clock);
    TwoPlayers players;
    QVERIFY(players.Start(120, "Anton", "Boris"));
    QVERIFY(StartGame(*players.bob, *players.ann));
    CGameView* a = players.ann->GameForm();
    CGameView* b = players.bob->GameForm();
    for (int shot = 0; shot < 2; ++shot) {
        QVERIFY(PlayOneVisit(*a, *b));
    }
    const uint64_t before = HashBalls(b->Engine());

    players.network->SetDown(true);
    if (loss == Loss::Cut) {
        players.network->CutAll();
    } else {
        players.network->StallAll();
    }
    // The server notices (at once for a close, by the missing heart beats for a stall).
    QVERIFY2(WaitFor([&] { return b->IsOpponentHeld(); }, kServerNoticesMs),
             qPrintable(players.server.Output().right(2000)));
    if (loss == Loss::Stall) {
        QVERIFY(!players.ann->Session().IsReconnecting()); // the relay's sockets still stand
        players.network->ResumeAll();                      // the stalled close now reaches Ann
    }
    QVERIFY(WaitFor([&] { return a->Commentary().startsWith(kBanner); }));
    QVERIFY(players.ann->Session().IsReconnecting());
    QVERIFY(players.ann->IsSessionActive());
    QCOMPARE(players.ann->GameForm(), a);
    QCOMPARE(a->Visit(), VisitState::Idle);
    QVERIFY(!a->IsClockRunning());
    // Attempts fail while the network is down.
    const int attempts = players.network->Accepted();
    QVERIFY(WaitFor([&] { return players.network->Accepted() > attempts; }));

    QElapsedTimer back;
    back.start();
    players.network->SetDown(false);
    QVERIFY(WaitFor(
        [&] {
            return !players.ann->Session().IsReconnecting() && players.ann->GameForm() != nullptr &&
                   players.ann->GameForm() != a && players.ann->GameForm()->HasOpponentJoined();
        },
        kBackMs));
    qInfo("back at the table %lld ms after the network returned", back.elapsed());
    a = players.ann->GameForm();
    QVERIFY(WaitFor([&] { return !b->IsOpponentHeld() && Settled(*a, *b); }));
    QCOMPARE(HashBalls(a->Engine()), before);
    QCOMPARE(a->HashMismatches(), 0);
    QCOMPARE(b->HashMismatches(), 0);
    QVERIFY(a->ChatLogText().endsWith("Reconnected"));
    QVERIFY(a->IsClockRunning() || b->IsClockRunning());
    QVERIFY(!a->Commentary().startsWith(kBanner));
    QVERIFY2(players.recorder.messages().isEmpty(),
             qPrintable(Captions(players.recorder).join('\n')));
    QVERIFY2(players.errors.Texts().isEmpty(), qPrintable(players.errors.Texts().join('\n')));

    // The game goes on from there.
    QVERIFY(PlayOneVisit(*a, *b));
    QVERIFY(players.ann->IsSessionActive() && players.bob->IsSessionActive());
}

// In the lobby the loss is not announced; the lists come back and the chat says so.
void ReconnectTest::lostInLobby() {
    TwoPlayers players;
    QVERIFY(players.Start(60, "Anna", "Bert"));
    QVERIFY(WaitFor([&] { return RowOf(players.ann->LobbyForm()->Players(), "Bert") >= 0; }));

    players.network->CutAll();
    QVERIFY(WaitFor([&] {
        return players.ann->Session().IsReconnecting() || players.network->Accepted() > 1;
    }));
    QVERIFY(WaitFor([&] { return Chat(*players.ann).endsWith("Reconnected"); }, kBackMs));
    QVERIFY(!Chat(*players.ann).contains("Connection Lost"));
    QVERIFY(players.ann->IsLobbyConnected() && players.ann->IsSessionActive());
    QVERIFY(!players.ann->Session().IsReconnecting());
    QVERIFY(RowOf(players.ann->LobbyForm()->Players(), "Bert") >= 0);
    QVERIFY(WaitFor([&] { return FindByName(*players.bob, "Anna") != nullptr; }));
    QVERIFY2(players.recorder.messages().isEmpty(),
             qPrintable(Captions(players.recorder).join('\n')));
    QVERIFY(players.errors.Texts().isEmpty());
}

// The network stays down longer than the grace period: the attempts stop, today's error
// report appears, and the game ends on the dropped player's table. His partner is told that
// he did not come back.
void ReconnectTest::lostBeyondGrace() {
    const int grace = 4;
    TwoPlayers players;
    QVERIFY(players.Start(grace, "Annika", "Bernd"));
    QVERIFY(StartGame(*players.bob,
                      *players.ann)); // Ann breaks: the players.server's countdown runs on her turn
    CGameView* a = players.ann->GameForm();
    CGameView* b = players.bob->GameForm();
    QVERIFY(a->IsMyTurn());

    players.network->SetDown(true);
    players.network->CutAll();
    QVERIFY(WaitFor([&] { return !players.ann->IsSessionActive(); }, kBackMs));
    QVERIFY2(
        WaitFor([&] { return players.errors.Texts().size() == 1; }),
        qPrintable(Captions(players.recorder).join('\n') + players.ann->Session().PendingErrors()));
    QVERIFY2(players.errors.Texts().front().contains("GmsSvr - TCP Error"),
             qPrintable(players.errors.Texts().front()));
    QVERIFY(!players.ann->Session().IsReconnecting());
    // At once, then every two seconds: no more attempts than the grace allows, and none after.
    const int attempts = players.network->Accepted() - 1;
    QVERIFY2(attempts >= 2 && attempts <= 2 + grace / 2, qPrintable(QString::number(attempts)));
    Settle(2 * CGmsSvrCnt::kRetryPeriodMs + 500);
    // The relay may still accept the handshake of the attempt the client gave up, when the
    // kernel completed it first; a retry loop would add one every two seconds.
    QVERIFY2(players.network->Accepted() - 1 <= attempts + 1,
             qPrintable(QString::number(players.network->Accepted() - 1 - attempts)));
    QCOMPARE(players.ann->GameForm(), a);
    QCOMPARE(a->Commentary(), QString("Network connection failed"));
    QCOMPARE(a->ExitButton()->text(), QString("Exit"));
    QVERIFY(WaitFor(
        [&] { return b->Commentary() == "Opponent did not come back: Game Over - You Win"; },
        kBackMs));
    QVERIFY2(players.recorder.messages().isEmpty(),
             qPrintable(Captions(players.recorder).join('\n')));
}

// While Ann's network is down her account logs in elsewhere: her client's attempt is refused
// with the usual box, and it tries no more.
void ReconnectTest::refusedLogIn() {
    TwoPlayers players;
    QVERIFY(players.Start(60, "Anja", "Bodo"));
    players.network->SetDown(true);
    players.network->CutAll();
    QVERIFY(WaitFor([&] { return players.ann->Session().IsReconnecting(); }));

    CMainFrame elsewhere(nullptr, NewSettingsFile("Anja elsewhere"));
    elsewhere.Session().SetServerPort(players.server.Port());
    QVERIFY(LogInAgain(elsewhere, "Anja"));
    QVERIFY(WaitFor([&] { return elsewhere.IsLobbyConnected(); }));

    const int before = players.network->Accepted();
    players.network->SetDown(false);
    QVERIFY(WaitFor([&] { return !players.recorder.messages().isEmpty(); }, kBackMs));
    QCOMPARE(players.recorder.messages().size(), 1);
    QCOMPARE(players.recorder.messages().front().caption, QString("Login Failed"));
    QCOMPARE(players.recorder.messages().front().text, QString("Error: Player already logged in"));
    QVERIFY(WaitFor([&] { return !players.ann->IsSessionActive(); }));
    QVERIFY(!players.ann->Session().IsReconnecting());
    Settle(2 * CGmsSvrCnt::kRetryPeriodMs + 500);
    QCOMPARE(players.network->Accepted(), before + 1);
    QCOMPARE(players.recorder.messages().size(), 1);
    QVERIFY(players.errors.Texts().isEmpty());
    QVERIFY(elsewhere.IsSessionActive());
}

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    ReconnectTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reconnect.moc"

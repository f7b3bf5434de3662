// The client session against a scripted server: identification, loading, refusals,
// malformed packets, framing over the wire, heart beats, the server closing, and the
// online-game packets reaching the game form.

#include "CGameView.h"
#include "CLobbyView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "MessageBox.h"
#include "shell/ErrorDlg.h"
#include "shell/GmrLstCtrl.h"
#include "shell/QuellinApp.h"
#include "shell/StatusBar.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimerEvent>

using namespace quellin;
using namespace quellin::test;

namespace {

QByteArray Gamer(const QByteArray& name, int index, int rating, int inGame) {
    return name + QByteArray(1, '\0') + U16(index) + U16(rating) + QByteArray(1, char(inGame));
}

// A main frame whose session talks to the scripted server, with every dialog answered.
struct Client {
    ScriptedServer server;
    MessageRecorder recorder;
    QStringList errorReports;
    ModalWatcher watcher{[this](QDialog* dialog) {
        if (auto* error = qobject_cast<CErrorDlg*>(dialog)) {
            errorReports.append(error->TextControl()->toPlainText());
        }
        dialog->accept();
    }};
    CMainFrame frame{nullptr, NewSettingsFile(QStringLiteral("session"))};
    ScriptedPeer* peer = nullptr;

    Client() {
        frame.show();
        frame.Session().SetServerPort(server.Port());
        frame.Session().SetShutDownPauseMs(0);
        recorder.clear();
    }
    bool Connect(const QString& name = QStringLiteral("bob")) {
        if (!frame.ConnectSession(name, QStringLiteral("secret"), QStringLiteral("127.0.0.1"),
                                  true)) {
            return false;
        }
        peer = server.WaitForPeer();
        return peer != nullptr && WaitFor([this] { return peer->Packets().size() >= 4; });
    }
    // Identification and a lobby of the given players (the first one is this client).
    bool ConnectAndLoad(const QList<QByteArray>& gamers) {
        if (!Connect()) {
            return false;
        }
        server.Send(Frame('A', QByteArray::number(gamers.size()) + "-10"));
        for (const QByteArray& gamer : gamers) {
            server.Send(Frame('G', gamer));
        }
        return WaitFor([this] { return frame.IsLobbyConnected(); });
    }
    QString Status() const { return frame.StatusText(0); }
    QString Chat() const {
        CLobbyView* lobby = frame.LobbyForm();
        return lobby != nullptr ? lobby->ChatDisplay()->toPlainText() : QString();
    }
    bool Ended() {
        return WaitFor([this] { return !frame.IsSessionActive(); });
    }
};

} // namespace

class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void identificationAndLoading();
    void refusals_data();
    void refusals();
    void malformedPacketsEndTheSession_data();
    void malformedPacketsEndTheSession();
    void packetsSplitAndJoinedOnTheWire();
    void heartBeats();
    void serverClosingTheConnection();
    void onlineGameStartedByTheServer();
    void acceptedGameWhileInLobbyIsEnded();
};

// Identification goes out first; the status bar counts the players in; the lobby fills on
// the announced count and the own entry's spelling is taken.
void SessionTest::identificationAndLoading() {
    Client client;
    QVERIFY(client.Connect());
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Connecting"));
    QCOMPARE(client.Status(), QString("Connecting to games server..."));
    const auto sent = client.peer->Packets();
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent[0].first, 'C');
    QCOMPARE(sent[0].second, QByteArray("LOGIN1"));
    QCOMPARE(sent[1], qMakePair('D', QByteArray("bob")));
    QCOMPARE(sent[2], qMakePair('E', QByteArray("secret")));
    QCOMPARE(sent[3], qMakePair('K', QByteArray("A")));
    QVERIFY(!client.frame.CommandAction(CMainFrame::ID_PRACTICE)->isEnabled());

    client.server.Send(Frame('A', "3-10"));
    QVERIFY(WaitFor([&] { return client.Status() == "Recieving data - 0% complete"; }));
    const QStringList steps = {"Recieving data - 33% complete", "Recieving data - 66% complete"};
    const QList<QByteArray> gamers = {Gamer("Ann", 4, 1500, 0), Gamer("Bob", 7, 1510, 0),
                                      Gamer("Cid", 9, 1490, 1)};
    for (int i = 0; i < 2; ++i) {
        client.server.Send(Frame('G', gamers[i]));
        QVERIFY2(WaitFor([&] { return client.Status() == steps[i]; }), qPrintable(steps[i]));
        QVERIFY(!client.frame.IsLobbyConnected());
        QCOMPARE(client.frame.LobbyForm()->Players()->topLevelItemCount(), 0);
    }
    client.server.Send(Frame('G', gamers[2]));
    QVERIFY(WaitFor([&] { return client.frame.IsLobbyConnected(); }));
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Bob Connected"));
    QCOMPARE(client.Status(), QString("Ready"));
    QCOMPARE(QString(client.frame.Session().UserName()), QString("Bob"));
    QCOMPARE(client.frame.Session().OwnIndex(), uint16_t(7));
    QCOMPARE(client.frame.LobbyForm()->Players()->topLevelItemCount(), 3);
    QVERIFY(client.Chat().endsWith("Welcome to the pool lobby!"));
    QCOMPARE(client.frame.LobbyForm()->ConnectIconId(), 174);
    QVERIFY(client.frame.CommandAction(CMainFrame::ID_PRACTICE)->isEnabled());
    QVERIFY(client.recorder.messages().isEmpty());
    QVERIFY(client.errorReports.isEmpty());
}

void SessionTest::refusals_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("report"); // expected in the TCP/IP error report; empty: none
    const QByteArray a = Frame('A', "1-10");
    QTest::newRow("version 11") << Frame('A', "1-11")
                                << "Please download the latest version of Tovel"
                                << "Version Incompatible"
                                << "";
    QTest::newRow("J 1") << a + Frame('J', "1") << "Incorrect password"
                         << "Login Failed"
                         << "";
    QTest::newRow("J 2") << a + Frame('J', "2") << "Specified username does not exist"
                         << "Login Failed"
                         << "";
    QTest::newRow("J 3") << a + Frame('J', "3") << "Error: Player already logged in"
                         << "Login Failed"
                         << "";
    QTest::newRow("J 4") << a + Frame('J', "4")
                         << "Username taken, please choose a different username."
                         << "Registration Failed"
                         << "";
    QTest::newRow("J 7") << a + Frame('J', "7") << "Unknown error"
                         << "Login Failed"
                         << "ProcSinglePckt Error, PckType J";
}

// Every refusal shows its own box; only an unknown code is followed by the error report.
void SessionTest::refusals() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QFETCH(QString, report);
    Client client;
    QVERIFY(client.Connect());
    client.server.Send(bytes);
    QVERIFY(client.Ended());
    Settle(100);
    QCOMPARE(client.recorder.messages().size(), 1);
    QCOMPARE(client.recorder.messages()[0].text, text);
    QCOMPARE(client.recorder.messages()[0].caption, caption);
    QCOMPARE(client.recorder.messages()[0].icon, QMessageBox::Critical);
    if (report.isEmpty()) {
        QVERIFY2(client.errorReports.isEmpty(), qPrintable(client.errorReports.join("|")));
    } else {
        QCOMPARE(client.errorReports.size(), 1);
        QVERIFY(client.errorReports[0].contains("GmsSvr - TCP Error"));
        QVERIFY(client.errorReports[0].contains(report));
    }
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Disconnected"));
}

void SessionTest::malformedPacketsEndTheSession_data() {
    QTest::addColumn<bool>("loadFirst");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("report");
    QTest::newRow("G before A") << false << Frame('G', Gamer("Ann", 1, 1500, 0))
                                << "ProcSinglePckt Error, PckType G";
    QTest::newRow("A without count") << false << Frame('A', "-10") << "ProcInitialize Failed";
    QTest::newRow("A count 0") << false << Frame('A', "0-10") << "ProcInitialize Failed";
    QTest::newRow("corrupt framing")
        << false << QByteArray("x5;G;abcde") << "GetSinglePckt - Fail: Leading SPCHR, Len";
    QTest::newRow("G too long") << true << Frame('G', "abcdefghijklmnopqrstu")
                                << "ProcAddGamer Failed";
    QTest::newRow("H length 3") << true << Frame('H', "abc") << "ProcRemoveGamer Failed, [3]";
    QTest::newRow("N length 3") << true << Frame('N', "abc") << "ProcRecvOffer bad length [3]";
    QTest::newRow("N unknown index")
        << true << Frame('N', U16(99)) << "ProcRecvOffer bad length [2]";
    QTest::newRow("S length 1") << true << Frame('S', "a") << "ProcRemoveOffer [S] bad length [1]";
    QTest::newRow("R length 2") << true << Frame('R', "ab") << "ProcGetPlyrInfo failed, len [2]";
    QTest::newRow("V unknown index")
        << true << Frame('V', U16(99) + U16(1600)) << "(P)ProcUpdtGmrRslts failed, Len 4";
    QTest::newRow("W length 2") << true << Frame('W', U16(7))
                                << "(P)ProcUpdtGmrInGme failed, Len 2";
    QTest::newRow("h unknown index")
        << true << Frame('h', U16(99)) << "ProcInitGame failed, len [2]";
    QTest::newRow("b without NUL") << true << Frame('b', "hello") << "(P)ProcChatText";
    QTest::newRow("c length 9") << true << Frame('c', "123456789") << "(P)ProcMoveData";
    QTest::newRow("d length 3") << true << Frame('d', "123") << "(P)ProcBallPos";
    QTest::newRow("g length 5") << true << Frame('g', "12345") << "(P)ProcArrowPos";
    QTest::newRow("unknown letter") << true << Frame('Z', "A") << "ProcSinglePckt Error, PckType Z";
}

// A packet that breaks its rule ends the session: the lobby shows the loss and the error
// report carries the dispatcher's text.
void SessionTest::malformedPacketsEndTheSession() {
    QFETCH(bool, loadFirst);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, report);
    Client client;
    if (loadFirst) {
        QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0)}));
    } else {
        QVERIFY(client.Connect());
    }
    client.server.Send(bytes);
    QVERIFY(client.Ended());
    QVERIFY(WaitFor([&] { return !client.errorReports.isEmpty(); }));
    QCOMPARE(client.errorReports.size(), 1);
    QVERIFY(client.errorReports[0].startsWith("\r\nGmsSvr - TCP Error") ||
            client.errorReports[0].startsWith("\nGmsSvr - TCP Error"));
    QVERIFY2(client.errorReports[0].contains(report), qPrintable(client.errorReports[0]));
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Disconnected"));
    QVERIFY(client.Chat().endsWith("**Connection Lost**"));
    QCOMPARE(client.frame.LobbyForm()->Players()->topLevelItemCount(), 0);
    QVERIFY(!client.frame.IsHeartBeatTimerActive());
}

// Two packets in one write are both handled; a packet split over three writes is handled
// once its last piece arrives.
void SessionTest::packetsSplitAndJoinedOnTheWire() {
    Client client;
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0)}));
    client.server.Send(Frame('F', "\nAnn: one") + Frame('F', "\nAnn: two"));
    QVERIFY(WaitFor([&] { return client.Chat().endsWith("Ann: one\nAnn: two"); }));

    const QByteArray split = Frame('F', "\nAnn: three;with;separators");
    client.server.Send(split.left(3));
    Settle(100);
    client.server.Send(split.mid(3, 10));
    Settle(100);
    QVERIFY(!client.Chat().contains("three"));
    client.server.Send(split.mid(13));
    QVERIFY(WaitFor([&] { return client.Chat().endsWith("Ann: three;with;separators"); }));
    QVERIFY(client.frame.IsSessionActive());
}

// The heart beat runs from the first send and stops with the session.
void SessionTest::heartBeats() {
    Client client;
    QVERIFY(client.Connect());
    QVERIFY(client.frame.IsHeartBeatTimerActive());
    QVERIFY(client.frame.Session().IsHeartBeatOn());
    for (int beat = 1; beat <= 2; ++beat) {
        QTimerEvent tick(client.frame.HeartBeatTimerId());
        QCoreApplication::sendEvent(&client.frame, &tick);
        QVERIFY(WaitFor([&] { return client.peer->Packets().size() == 4 + beat; }));
        QCOMPARE(client.peer->Packets().last(), qMakePair('K', QByteArray("A")));
    }
    client.frame.OnDisconnect();
    QVERIFY(!client.frame.IsHeartBeatTimerActive());
    QVERIFY(!client.frame.Session().IsHeartBeatOn());
}

// The server closing the socket ends the session: "Connection Lost" and "Disconnected".
void SessionTest::serverClosingTheConnection() {
    Client client;
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0), Gamer("Ann", 3, 1500, 0)}));
    client.server.ClosePeer();
    QVERIFY(client.Ended());
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Disconnected"));
    QVERIFY(client.Chat().endsWith("**Connection Lost**"));
    QCOMPARE(client.frame.LobbyForm()->ConnectIconId(), 173);
    QVERIFY(client.frame.CommandAction(CMainFrame::ID_CONNECT)->isEnabled());
}

// "h" from the server switches to the game form and answers "i"; the opponent leaving
// ("H") then ends the game in the local player's favour, who reports "2".
void SessionTest::onlineGameStartedByTheServer() {
    Client client;
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0), Gamer("Ann", 3, 1500, 0)}));
    const int before = client.peer->Packets().size();
    client.server.Send(Frame('h', U16(3)));
    QVERIFY(WaitFor([&] { return client.frame.CurrentForm() == CMainFrame::kGameForm; }));
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Online Game"));
    QCOMPARE(QString::fromStdString(client.frame.OpponentName()), QString("Ann"));
    QVERIFY(!client.frame.CommandAction(CMainFrame::ID_LOBBY)->isEnabled());
    QVERIFY(WaitFor([&] { return client.peer->Packets().size() >= before + 2; }));
    const auto sent = client.peer->Packets().mid(before);
    // The lobby form closes as the game form replaces it, before the answer goes out.
    QCOMPARE(sent[0], qMakePair('Q', QByteArray(1, '\1')));
    QCOMPARE(sent[1], qMakePair('i', QByteArray("A")));
    CGameView* game = client.frame.GameForm();
    QVERIFY(game != nullptr);
    QVERIFY(game->HasOpponentJoined());

    client.server.Send(Frame('H', U16(3)));
    QVERIFY(WaitFor([&] { return client.peer->Packets().last().first == 'f'; }));
    QCOMPARE(client.peer->Packets().last().second, QByteArray("2"));
    QCOMPARE(game->Commentary(), QString("Opponent Concedes: Game Over - You Win"));
    QVERIFY(client.frame.CommandAction(CMainFrame::ID_LOBBY)->isEnabled());
    QVERIFY(client.frame.Session().FindGamer(3) == nullptr);
}

// "i" arriving while the lobby is shown answers with the end-of-game code "3".
void SessionTest::acceptedGameWhileInLobbyIsEnded() {
    Client client;
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0)}));
    client.server.Send(Frame('i', "A"));
    QVERIFY(WaitFor([&] { return client.peer->Packets().last().first == 'f'; }));
    QCOMPARE(client.peer->Packets().last().second, QByteArray("3"));
    QCOMPARE(client.frame.CurrentForm(), CMainFrame::kLobbyForm);
}

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    SessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session.moc"

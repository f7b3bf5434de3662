// The client session against a scripted server: identification, loading, refusals,
// malformed packets, framing over the wire, heart beats, the server closing, and the
// online-game packets reaching the game form.

#include "CGameView.h"
#include "CLobbyView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "GmrLstCtrl.h"
#include "MessageBox.h"
#include "OfrLstCtrl.h"
#include "PlyrInfoDlg.h"
#include "net/NetLog.h"
#include "shell/ColourEdit.h"
#include "shell/ConnectDlg.h"
#include "shell/ErrorDlg.h"
#include "shell/QuellinApp.h"
#include "shell/StatusBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>
#include <QTextEdit>
#include <QTimerEvent>
#include <unistd.h>

using namespace quellin;
using namespace quellin::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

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
    // Sends a chat line after everything else and waits for it: all before it was handled.
    bool Drain(const QByteArray& marker = "\nall handled") {
        server.Send(Frame('F', marker));
        return WaitFor([&] { return Chat().endsWith(QString::fromLatin1(marker)); }, 60000);
    }
    void ClickRow(QTreeWidget* list, int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(row)).center());
    }
    void Click(int id) {
        auto* button = qobject_cast<QAbstractButton*>(frame.LobbyForm()->Control(id));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    int PlayerRow(const char* name) const {
        CGmrLstCtrl* list = frame.LobbyForm()->Players();
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (qstrcmp(list->RecordAt(row)->m_UserName, name) == 0) {
                return row;
            }
        }
        return -1;
    }
};

} // namespace

class SessionTest : public QObject {
    Q_OBJECT
private slots:
    void identificationAndLoading();
    void refusals_data();
    void refusals();
    void refusalBoxComesBeforeTheEnd_data();
    void refusalBoxComesBeforeTheEnd();
    void endingHoldsOnlyTheConnectCommand();
    void lobbyWaitsForTheLogInAnswer();
    void malformedPacketsEndTheSession_data();
    void malformedPacketsEndTheSession();
    void packetsSplitAndJoinedOnTheWire();
    void heartBeats();
    void serverClosingTheConnection();
    void onlineGameStartedByTheServer();
    void inGameChatTravelsAsAnsiBytes();
    void acceptedGameWhileInLobbyIsEnded();
    void openBoxesGoWithTheLobbyWhenAGameStarts();
    void offerSelectionFollowsRemovals_data();
    void offerSelectionFollowsRemovals();
    void hostileFloodsStayBounded();
    void duplicatePlayersDoNotGrowMemory();
    void playerListHoldsTheServersSlotsAtMost();
    void shortCountFinishesLoadingAfterAQuietPeriod();
    void socketOnDescriptorZero();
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
    // The first heart beat names the extensions; older servers never read its payload.
    QCOMPARE(sent[3], qMakePair('K', QByteArray("A+rejoin+watch")));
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
    QCOMPARE(client.recorder.messages().size(), 1);
    QCOMPARE(client.recorder.messages()[0].text, text);
    QCOMPARE(client.recorder.messages()[0].caption, caption);
    QCOMPARE(client.recorder.messages()[0].icon, QMessageBox::Critical);
    // The error report, if any, opened before the end was announced: it is open still, or the
    // watcher has read it.
    if (report.isEmpty()) {
        QVERIFY2(client.errorReports.isEmpty(), qPrintable(client.errorReports.join("|")));
        QVERIFY(client.frame.findChildren<CErrorDlg*>().isEmpty());
    } else {
        QVERIFY(WaitFor([&] { return !client.errorReports.isEmpty(); }));
        QCOMPARE(client.errorReports.size(), 1);
        QVERIFY(client.errorReports[0].contains("GmsSvr - TCP Error"));
        QVERIFY(client.errorReports[0].contains(report));
    }
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Disconnected"));
}

void SessionTest::refusalBoxComesBeforeTheEnd_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("report"); // the TCP/IP error report after the box; empty: none
    const QByteArray a = Frame('A', "1-10");
    QTest::newRow("J 1") << a + Frame('J', "1") << "Login Failed"
                         << "";
    QTest::newRow("J 7") << a + Frame('J', "7") << "Login Failed"
                         << "ProcSinglePckt Error, PckType J";
    QTest::newRow("version 11") << Frame('A', "1-11") << "Version Incompatible"
                                << "";
}

// A refusal shows its box on a window that still answers, with the lobby as it was; the
// session's end ("Connection Lost", the error report) follows once the box is closed. The
// connection itself is closed at once, so nothing more arrives meanwhile.
void SessionTest::refusalBoxComesBeforeTheEnd() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, caption);
    QFETCH(QString, report);
    Client client;
    client.watcher.SetPaused(true);
    SetMessageCapture({}); // real boxes
    QVERIFY(client.Connect());
    client.server.Send(bytes);
    QMessageBox* box = nullptr;
    QVERIFY(WaitFor([&] {
        const QList<QMessageBox*> shown = VisibleTopLevels<QMessageBox>();
        box = shown.isEmpty() ? nullptr : shown.first();
        return box != nullptr;
    }));
    QCOMPARE(box->windowTitle(), caption);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QVERIFY(!client.frame.Session().IsOpen());
    QVERIFY(client.frame.IsSessionActive());
    QVERIFY(!client.Chat().contains("Connection Lost"));
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Connecting"));
    QVERIFY(client.frame.findChildren<CErrorDlg*>().isEmpty());

    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    client.watcher.SetPaused(false); // it reads the error report, if one opens
    QVERIFY(client.Ended());
    QVERIFY(client.Chat().endsWith("**Connection Lost**"));
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Disconnected"));
    if (report.isEmpty()) {
        QVERIFY(client.frame.findChildren<CErrorDlg*>().isEmpty());
        QVERIFY(client.errorReports.isEmpty());
    } else {
        QVERIFY(WaitFor([&] { return !client.errorReports.isEmpty(); }));
        QVERIFY2(client.errorReports[0].contains(report), qPrintable(client.errorReports[0]));
    }
}

// Ending a session does not hold the window for the pause after it: only the connect command
// waits for the pause to run out.
void SessionTest::endingHoldsOnlyTheConnectCommand() {
    Client client;
    client.watcher.SetHandler([](QDialog* dialog) { dialog->reject(); });
    constexpr int kLongPauseMs = 60000;
    client.frame.Session().SetShutDownPauseMs(kLongPauseMs);
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0)}));
    QElapsedTimer held;
    held.start();
    client.frame.OnDisconnect();
    QVERIFY2(held.elapsed() < kLongPauseMs, "the window was held for the whole pause");
    QVERIFY(!client.frame.IsSessionActive());
    QVERIFY(client.Chat().endsWith("**Connection Lost**"));
    QVERIFY(client.frame.Session().IsPausing());
    client.frame.OnConnect();
    QVERIFY(client.frame.findChildren<CConnectDlg*>().isEmpty());

    // A short pause runs out by itself, and the command opens the dialog again.
    client.frame.Session().SetShutDownPauseMs(100);
    QVERIFY(client.frame.ConnectSession(QStringLiteral("bob"), QStringLiteral("secret"),
                                        QStringLiteral("127.0.0.1"), true));
    client.frame.OnDisconnect();
    QVERIFY(WaitFor([&] { return !client.frame.Session().IsPausing(); }));
    const int seen = client.watcher.Seen();
    client.frame.OnConnect();
    QVERIFY(WaitFor([&] { return client.watcher.Seen() == seen + 1; }));
    QCOMPARE(client.watcher.Classes().last(), QString("quellin::CConnectDlg"));
}

// "A" comes before the server has checked the password; the players come once it has. However
// long the check takes, the lobby waits for them: it loads with every player listed, and
// announces none of them as newcomers.
void SessionTest::lobbyWaitsForTheLogInAnswer() {
    Client client;
    QVERIFY(client.Connect());
    client.server.Send(Frame('A', "2-10"));
    QVERIFY(WaitFor([&] { return client.Status() == "Recieving data - 0% complete"; }));
    QVERIFY(!client.frame.Session().IsLoadingQuietRunning());
    Settle(CGmsSvrCnt::kLoadingQuietMs + 1000); // a log-in slower than the quiet period
    QVERIFY(!client.frame.IsLobbyConnected());
    QCOMPARE(client.Status(), QString("Recieving data - 0% complete"));
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Connecting"));
    QVERIFY(!client.Chat().contains("Welcome"));

    client.server.Send(Frame('G', Gamer("Ann", 3, 1500, 0)));
    QVERIFY(WaitFor([&] { return client.Status() == "Recieving data - 50% complete"; }));
    QVERIFY(client.frame.Session().IsLoadingQuietRunning());
    client.server.Send(Frame('G', Gamer("Bob", 7, 1500, 0)));
    QVERIFY(WaitFor([&] { return client.frame.IsLobbyConnected(); }));
    QCOMPARE(client.frame.LobbyForm()->Players()->topLevelItemCount(), 2);
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Bob Connected"));
    QVERIFY(client.Chat().endsWith("Welcome to the pool lobby!"));
    QVERIFY(!client.Chat().contains("has entered the games lobby"));
    QVERIFY(client.frame.Session().ThisGamer() != nullptr);
    QVERIFY(client.recorder.messages().isEmpty());
    QVERIFY(client.errorReports.isEmpty());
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
    QTest::newRow("G name not ended")
        << true << Frame('G', "abcdefghijklmnop") << "GamerIdFromBuf Failed";
    QTest::newRow("length over 999")
        << true << ";1000;F;" + QByteArray(1000, 'x') << "GetSinglePckt - Fail";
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

// In-game chat travels as ANSI bytes both ways: a line the partner cannot read is shown here
// with the lobby's "Use ANSI characters only" box and not sent; Latin-1 bytes arrive as typed.
void SessionTest::inGameChatTravelsAsAnsiBytes() {
    Client client;
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0), Gamer("Ann", 3, 1500, 0)}));
    client.server.Send(Frame('h', U16(3)));
    QVERIFY(WaitFor([&] {
        return client.frame.GameForm() != nullptr && client.frame.GameForm()->HasOpponentJoined();
    }));
    CGameView* game = client.frame.GameForm();
    const int before = client.peer->Packets().size();
    auto say = [&](const QString& text) {
        game->ChatEdit()->setEnabled(true);
        game->ChatEdit()->setText(text);
        QTest::keyClick(game->ChatEdit(), Qt::Key_Return);
    };
    say(QString::fromUtf8("caf\u00e9"));
    QCOMPARE(client.recorder.messages().size(), 1);
    QCOMPARE(client.recorder.messages()[0].text, QString("Use ANSI characters only"));
    QCOMPARE(client.recorder.messages()[0].caption, QString("Text Error"));
    QVERIFY(game->ChatLogText().endsWith(QString::fromUtf8("Bob: caf\u00e9")));
    say(QStringLiteral("gg"));
    // The line after it arrives alone: the first one was never sent.
    auto chatSent = [&] {
        QList<QByteArray> lines;
        for (const auto& packet : client.peer->Packets().mid(before)) {
            if (packet.first == 'b') {
                lines.append(packet.second);
            }
        }
        return lines;
    };
    QVERIFY(WaitFor([&] { return !chatSent().isEmpty(); }));
    QCOMPARE(chatSent(), QList<QByteArray>{QByteArray("\nBob: gg", 9)});

    client.server.Send(Frame('b', QByteArray("\nAnn: caf\xe9", 11)));
    QVERIFY(WaitFor(
        [&] { return game->ChatLogText().endsWith(QString::fromUtf8("\nAnn: caf\u00e9")); }));
    QVERIFY(client.frame.IsSessionActive());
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

// Boxes open over the lobby when the partner accepts an offer: the Player Info box, "Use ANSI
// characters only" and the web-site failure. The lobby goes, its boxes go with it, and the
// client carries on into the game.
void SessionTest::openBoxesGoWithTheLobbyWhenAGameStarts() {
    Client client;
    QVERIFY(client.ConnectAndLoad(
        {Gamer("Bob", 7, 1500, 0), Gamer("Ann", 3, 1500, 0), Gamer("Cid", 9, 1500, 0)}));
    client.watcher.SetPaused(true);
    SetMessageCapture({}); // real boxes
    const QString settings = NewSettingsFile(QStringLiteral("session"));
    QSettings(settings, QSettings::IniFormat)
        .setValue("Web/Site", "file:///no/such/folder/page.html");
    CLobbyView* lobby = client.frame.LobbyForm();

    client.ClickRow(lobby->Players(), client.PlayerRow("Ann"));
    client.Click(CLobbyView::IDC_PLAYER_INFO); // a reply opens the box only when asked for
    client.server.Send(Frame('R', U16(4) + U16(6)));
    QVERIFY(WaitFor([&] { return lobby->PlayerInfoBox() != nullptr; }));
    lobby->ChatInput()->setText(QString::fromUtf8("caf\u00e9"));
    lobby->OnChatEnter();
    lobby->OnWebSite();
    QVERIFY(WaitFor([] { return VisibleTopLevels<QMessageBox>().size() == 2; }));
    QStringList captions;
    for (QMessageBox* box : VisibleTopLevels<QMessageBox>()) {
        captions.append(box->windowTitle());
    }
    captions.sort();
    QCOMPARE(captions, (QStringList{"Quellin", "Text Error"}));
    QVERIFY(VisibleTopLevels<CPlyrInfoDlg>().size() == 1);

    const int before = client.peer->Packets().size();
    client.server.Send(Frame('h', U16(9)));
    QVERIFY(WaitFor([&] { return client.frame.CurrentForm() == CMainFrame::kGameForm; }));
    QVERIFY(WaitFor([] {
        return VisibleTopLevels<QMessageBox>().isEmpty() &&
               VisibleTopLevels<CPlyrInfoDlg>().isEmpty();
    }));
    Settle(300);
    QVERIFY(client.frame.IsSessionActive());
    QVERIFY(client.frame.GameForm() != nullptr);
    const auto sent = client.peer->Packets().mid(before);
    QVERIFY(sent.size() >= 2);
    QCOMPARE(sent[0], qMakePair('Q', QByteArray(1, '\1')));
    QCOMPARE(sent[1], qMakePair('i', QByteArray("A")));
    QSettings(settings, QSettings::IniFormat).remove("Web/Site");
}

void SessionTest::offerSelectionFollowsRemovals_data() {
    QTest::addColumn<bool>("sentList");
    QTest::addColumn<QByteArray>("removal"); // takes the first offer (Ann's) away
    QTest::addColumn<int>("button");
    QTest::addColumn<char>("letter"); // what the button sends, for Cid's index
    const int accept = CLobbyView::IDC_ACCEPT;
    const int removeRcvd = CLobbyView::IDC_REMOVE_RCVD;
    const int removeSent = CLobbyView::IDC_REMOVE_SENT;
    QTest::newRow("received, O, Accept") << false << Frame('O', U16(3)) << accept << 'h';
    QTest::newRow("received, H, Remove") << false << Frame('H', U16(3)) << removeRcvd << 'P';
    QTest::newRow("received, W, Accept")
        << false << Frame('W', U16(3) + QByteArray(1, '\1')) << accept << 'h';
    QTest::newRow("sent, P, Remove") << true << Frame('P', U16(3)) << removeSent << 'O';
    QTest::newRow("sent, S, Remove") << true << Frame('S', U16(3)) << removeSent << 'O';
    QTest::newRow("sent, H, Remove") << true << Frame('H', U16(3)) << removeSent << 'O';
    QTest::newRow("sent, W, Remove")
        << true << Frame('W', U16(3) + QByteArray(1, '\1')) << removeSent << 'O';
}

// Three offers; the user selects the second (Cid), then the first (Ann) goes. The buttons act
// on Cid, the row the user selected, and the selected row shows its name.
void SessionTest::offerSelectionFollowsRemovals() {
    QFETCH(bool, sentList);
    QFETCH(QByteArray, removal);
    QFETCH(int, button);
    QFETCH(char, letter);
    Client client;
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0), Gamer("Ann", 3, 1500, 0),
                                   Gamer("Cid", 9, 1600, 0), Gamer("Dan", 11, 1700, 0)}));
    CLobbyView* lobby = client.frame.LobbyForm();
    COfrLstCtrl* list = sentList ? lobby->SentOffers() : lobby->RcvdOffers();
    for (const char* name : {"Ann", "Cid", "Dan"}) {
        if (sentList) {
            client.ClickRow(lobby->Players(), client.PlayerRow(name));
            client.Click(CLobbyView::IDC_OFFER);
        } else {
            const int index = name[0] == 'A' ? 3 : name[0] == 'C' ? 9 : 11;
            client.server.Send(Frame('N', U16(index)));
        }
        QVERIFY(WaitFor([&] {
            return list->topLevelItemCount() == (name[0] == 'A' ? 1 : name[0] == 'C' ? 2 : 3);
        }));
    }
    client.ClickRow(list, 1);
    QCOMPARE(list->SelectedRow(), 1);
    client.server.Send(removal);
    QVERIFY(WaitFor([&] { return list->topLevelItemCount() == 2; }));
    QCOMPARE(list->SelectedRow(), 0);
    QCOMPARE(QString::fromLatin1(list->RecordAt(list->SelectedRow())->m_Name), QString("Cid"));
    const int before = client.peer->Packets().size();
    client.Click(button);
    QVERIFY(WaitFor([&] { return client.peer->Packets().size() > before; }));
    QCOMPARE(client.peer->Packets()[before], qMakePair(letter, U16(9)));
}

// A hostile server floods the lobby: "R" in hundreds, "G" and "N" for one index, "O" for an
// offer that is not there. One Player Info box opens, each list keeps one entry per index,
// and the client still answers a click.
void SessionTest::hostileFloodsStayBounded() {
    Client client;
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0), Gamer("Ann", 3, 1500, 0)}));
    client.watcher.SetPaused(true);
    CLobbyView* lobby = client.frame.LobbyForm();
    client.ClickRow(lobby->Players(), client.PlayerRow("Ann"));
    client.Click(CLobbyView::IDC_PLAYER_INFO); // the first "R" answers it
    QByteArray burst;
    for (int i = 0; i < 200; ++i) {
        client.server.Send(Frame('R', U16(i) + U16(i))); // one per write
    }
    for (int i = 0; i < 2000; ++i) {
        burst += Frame('R', U16(1) + U16(2));
        burst += Frame('O', U16(3));
    }
    for (int i = 0; i < 20000; ++i) {
        burst += Frame('G', Gamer("Ann", 3, 1500 + i % 100, 0));
        burst += Frame('N', U16(3));
    }
    client.server.Send(burst);
    QVERIFY(client.Drain());
    QVERIFY(client.frame.IsSessionActive());
    QCOMPARE(lobby->findChildren<CPlyrInfoDlg*>().size(), 1);
    QCOMPARE(lobby->Players()->topLevelItemCount(), 2);
    QCOMPARE(client.frame.Session().PlayerCount(), 2);
    QCOMPARE(lobby->RcvdOffers()->topLevelItemCount(), 1);
    QCOMPARE(lobby->Players()->topLevelItem(client.PlayerRow("Ann"))->text(CGmrLstCtrl::COL_RATING),
             QString::number(1500 + 19999 % 100));

    // The box answers a click, and the lobby behind it is usable again.
    CPlyrInfoDlg* box = lobby->findChildren<CPlyrInfoDlg*>().first();
    QVERIFY(WaitFor([&] { return box->isVisible(); }));
    QPointer<CPlyrInfoDlg> watched = box;
    box->accept();
    QVERIFY(WaitFor([&] { return watched.isNull(); }));
    client.ClickRow(lobby->Players(), client.PlayerRow("Ann"));
    QVERIFY(WaitFor([&] { return lobby->Control(CLobbyView::IDC_OFFER)->isEnabled(); }));
}

// Duplicates replace their entry and the chat keeps its last lines only: the memory taken
// does not grow with the number of packets.
void SessionTest::duplicatePlayersDoNotGrowMemory() {
    Client client;
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0), Gamer("Ann", 3, 1500, 0)}));
    QByteArray burst;
    for (int i = 0; i < 5000; ++i) {
        burst += Frame('G', Gamer("Ann", 3, 1500, 0));
        if (i % 50 == 0) {
            burst += Frame('F', "\nAnn: " + QByteArray(60, 'x'));
        }
    }
    client.server.Send(burst);
    QVERIFY(client.Drain("\nwarm"));
    const long before = ResidentKiB();
    for (int round = 0; round < 12; ++round) {
        client.server.Send(burst);
    }
    QVERIFY(client.Drain("\ncold"));
    const long grown = ResidentKiB() - before;
    // A list that grew with every duplicate took 65 MB for this many. The bound leaves room
    // for the web view and the allocator; the address sanitizer keeps freed memory on
    // purpose, so its builds check the counts only.
    if (!kAddressSanitizer) {
        QVERIFY2(grown < 32 * 1024, qPrintable(QString::number(grown) + " KiB more"));
    }
    QCOMPARE(client.frame.Session().PlayerCount(), 2);
}

// The list holds 150 players, as many as the server has slots; one more is a broken server.
void SessionTest::playerListHoldsTheServersSlotsAtMost() {
    Client client;
    QVERIFY(client.ConnectAndLoad({Gamer("Bob", 7, 1500, 0)}));
    QByteArray burst;
    for (int i = 0; i < CGmsSvrCnt::kMaxPlayers - 1; ++i) {
        burst += Frame('G', Gamer("P" + QByteArray::number(i), 100 + i, 1500, 0));
    }
    client.server.Send(burst);
    QVERIFY(client.Drain());
    QCOMPARE(client.frame.LobbyForm()->Players()->topLevelItemCount(), CGmsSvrCnt::kMaxPlayers);
    QVERIFY(client.errorReports.isEmpty());
    client.server.Send(Frame('G', Gamer("Extra", 999, 1500, 0)));
    QVERIFY(client.Ended());
    QVERIFY(WaitFor([&] { return !client.errorReports.isEmpty(); }));
    QVERIFY(client.errorReports[0].contains("ProcAddGamer Failed"));
}

// "A" announces one player more than the server sends. Once no player has come for the quiet
// period, the lobby loads with those received; a late one joins as a new player.
void SessionTest::shortCountFinishesLoadingAfterAQuietPeriod() {
    Client client;
    StringLogControl commentary;
    QVERIFY(client.Connect());
    client.frame.Session().SetLogsOn(true, true);
    client.frame.Session().SetCommentaryControl(&commentary);
    client.server.Send(Frame('A', "4-10") + Frame('G', Gamer("Ann", 3, 1500, 0)) +
                       Frame('G', Gamer("Bob", 7, 1500, 0)));
    QVERIFY(WaitFor([&] { return client.Status() == "Recieving data - 50% complete"; }));
    // The quiet period counts from the last player: the lobby loads no sooner than that after
    // the last one was sent, however slowly this machine runs.
    QElapsedTimer sinceLast;
    sinceLast.start();
    client.server.Send(Frame('G', Gamer("Cid", 9, 1500, 1)));
    QVERIFY(WaitFor([&] { return client.Status() == "Recieving data - 75% complete"; }));
    QVERIFY(!client.frame.CommandAction(CMainFrame::ID_PRACTICE)->isEnabled());
    QVERIFY(WaitFor([&] { return client.frame.IsLobbyConnected(); }, 60000));
    QVERIFY2(sinceLast.elapsed() >= CGmsSvrCnt::kLoadingQuietMs,
             qPrintable(QString::number(sinceLast.elapsed()) + " ms"));
    QCOMPARE(client.frame.windowTitle(), QString("Tovel Games Lobby - Bob Connected"));
    QCOMPARE(client.frame.LobbyForm()->Players()->topLevelItemCount(), 3);
    QVERIFY(client.frame.CommandAction(CMainFrame::ID_PRACTICE)->isEnabled());
    QVERIFY(client.Chat().endsWith("Welcome to the pool lobby!"));
    QCOMPARE(client.frame.LobbyForm()->ConnectIconId(), 174);
    QCOMPARE(QString::fromStdString(commentary.Text()).count("Player count short"), 1);
    QVERIFY(client.errorReports.isEmpty());

    client.server.Send(Frame('G', Gamer("Dan", 11, 1500, 0)));
    QVERIFY(WaitFor([&] { return client.PlayerRow("Dan") >= 0; }));
    QVERIFY(client.Chat().endsWith("[ Dan ]  has entered the games lobby"));
    client.frame.Session().SetCommentaryControl(nullptr);
}

// With stdin closed, the session's socket may be descriptor 0: it is a socket like any other.
void SessionTest::socketOnDescriptorZero() {
    Client client;
    // Gives stdin back once the session, which may hold descriptor 0, has closed.
    struct StdinBack {
        int saved;
        CGmsSvrCnt& session;
        ~StdinBack() {
            if (session.IsOpen()) {
                session.ShutDownGmsSvrCnt(true);
            }
            ::dup2(saved, 0);
            ::close(saved);
        }
    } back{::dup(0), client.frame.Session()};
    QVERIFY(back.saved > 0);
    ::close(0);
    QVERIFY(client.frame.ConnectSession(QStringLiteral("bob"), QStringLiteral("secret"),
                                        QStringLiteral("127.0.0.1"), true));
    client.peer = client.server.WaitForPeer();
    QVERIFY(client.peer != nullptr);
    QVERIFY(WaitFor([&] { return client.peer->Packets().size() >= 4; }));
    client.server.Send(Frame('A', "1-10") + Frame('G', Gamer("Bob", 7, 1500, 0)));
    QVERIFY(WaitFor([&] { return client.frame.IsLobbyConnected(); }));
    QVERIFY(client.recorder.messages().isEmpty());
}

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    SessionTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_session.moc"

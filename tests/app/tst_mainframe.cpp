// The main frame: window, menu, titles and enabling rules in every state, the connect
// command with its dialog against a real server (registration, log-in and every refusal),
// its gate and character checks, keeping or dropping the connection when a game starts,
// the preferences, and leaving during an online game.

#include "CGameView.h"
#include "CLobbyView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "GmrLstCtrl.h"
#include "MessageBox.h"
#include "shell/ConnectDlg.h"
#include "shell/ErrorDlg.h"
#include "shell/IpAddressEdit.h"
#include "shell/QuellinApp.h"
#include "shell/QuellinSettings.h"
#include "shell/SettingsDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

// A player record as the scripted server sends it: the name, a zero byte, U16(index), U16(1500)
// and a closing zero byte.
QByteArray Gamer(const QByteArray& name, int index) {
    return name + QByteArray(1, '\0') + U16(index) + U16(1500) + QByteArray(1, '\0');
}

// What the connect dialog should be filled with.
struct Entry {
    QString user;
    QString password;
    // Chooses the Register mode rather than Connect.
    bool registering = false;
    // Applied only while the dialog enables its check box.
    bool remember = true;
};

// Answers any dialog the watcher sees. A dialog that is not the connect dialog is simply accepted,
// so error boxes close with OK.
void FillConnectDialog(QDialog* dialog, const Entry& entry) {
    auto* connect = qobject_cast<CConnectDlg*>(dialog);
    if (connect == nullptr) {
        dialog->accept();
        return;
    }
    auto edit = [connect](int id) { return qobject_cast<QLineEdit*>(connect->GetDlgItem(id)); };
    const int mode = entry.registering ? CConnectDlg::IDC_REGISTER : CConnectDlg::IDC_CONNECT;
    qobject_cast<QRadioButton*>(connect->GetDlgItem(mode))->click();
    qobject_cast<CIpAddressEdit*>(connect->GetDlgItem(CConnectDlg::IDC_IPADDRESS))
        ->SetAddress(QStringLiteral("127.0.0.1"));
    edit(CConnectDlg::IDC_USERNAME)->setText(entry.user);
    edit(CConnectDlg::IDC_PASSWORD)->setText(entry.password);
    // Both password fields get the same text, whichever mode is chosen.
    edit(CConnectDlg::IDC_PASSWORD2)->setText(entry.password);
    if (auto* remember = qobject_cast<QCheckBox*>(connect->GetDlgItem(CConnectDlg::IDC_REMEMBER));
        remember->isEnabled()) {
        remember->setChecked(entry.remember);
    }
    // accept is virtual in QDialog, so the call through the base pointer still runs the dialog's
    // own accept and its checks.
    static_cast<QDialog*>(connect)->accept(); // the dialog's own OK checks
}

// A frame on its own settings file, aimed at port, made active and with no pause on shutdown; it
// is not connected yet.
std::unique_ptr<CMainFrame> NewFrame(const QString& name, quint16 port) {
    auto frame = std::make_unique<CMainFrame>(nullptr, NewSettingsFile(name));
    MakeActive(frame.get());
    frame->Session().SetServerPort(port);
    frame->Session().SetShutDownPauseMs(0);
    return frame;
}

} // namespace

class MainFrameTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void windowAndMenu_data();
    void windowAndMenu();
    void titlesAndEnablingInEveryState_data();
    void titlesAndEnablingInEveryState();
    void registerThenLogInThroughTheDialog();
    void refusalsThroughTheDialog_data();
    void refusalsThroughTheDialog();
    void registrationsOverTheLimitShowTheRegistrationBox();
    void connectCommandOpensOnceWithinTwoSeconds();
    void serverOptionFillsTheConnectDialogUntilConfirmed();
    void nonAnsiEntriesAreRefusedAndNotStored_data();
    void nonAnsiEntriesAreRefusedAndNotStored();
    void serverOfflineGivesTheConnectFailure();
    void startingAGameWhileConnected_data();
    void startingAGameWhileConnected();
    void preferences();
    void closingDuringAnOnlineGameConcedes();

private:
    // One real server for the whole run; tests that need their own use a ScriptedServer or a
    // second VorlaneServer.
    VorlaneServer m_Server;
    std::unique_ptr<MessageRecorder> m_Recorder;
    std::unique_ptr<ModalWatcher> m_Watcher;
    // Bumped to make names unique, since the shared server keeps every registration for the whole
    // run.
    int m_Unique = 0;
};

// The server starts first. The recorder and watcher then answer every message box and modal dialog
// for all tests.
void MainFrameTest::initTestCase() {
    QVERIFY(m_Server.Start());
    m_Recorder = std::make_unique<MessageRecorder>();
    m_Watcher = std::make_unique<ModalWatcher>([](QDialog* dialog) { dialog->reject(); });
}

void MainFrameTest::cleanupTestCase() {
    m_Server.Stop();
}

// Each test starts with no recorded messages, boxes answered OK and dialogs rejected; tests that
// need something else change these themselves.
void MainFrameTest::init() {
    m_Recorder->clear();
    m_Recorder->setAnswer(QMessageBox::Ok);
    m_Watcher->SetHandler([](QDialog* dialog) { dialog->reject(); });
}

// Each row is one menu command: its id, its text with mnemonic, its shortcut (empty for none) and
// whether it shows an icon.
void MainFrameTest::windowAndMenu_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<bool>("hasIcon");
    QTest::newRow("Play CPU") << int(CMainFrame::ID_PLAY_CPU) << "Pl&ay CPU"
                              << QKeySequence(Qt::Key_F4) << true;
    QTest::newRow("Lobby") << int(CMainFrame::ID_LOBBY) << "&Lobby" << QKeySequence(Qt::Key_F3)
                           << false;
    QTest::newRow("Practice") << int(CMainFrame::ID_PRACTICE) << "&Practice"
                              << QKeySequence(Qt::Key_F2) << false;
    QTest::newRow("Connect") << int(CMainFrame::ID_CONNECT) << "&Connect/Register"
                             << QKeySequence(Qt::Key_F1) << true;
    QTest::newRow("Disconnect") << int(CMainFrame::ID_DISCONNECT) << "&Disconnect" << QKeySequence()
                                << true;
    QTest::newRow("Exit") << int(CMainFrame::ID_APP_EXIT) << "Exit" << QKeySequence() << false;
    QTest::newRow("Preferences") << int(CMainFrame::ID_PREFERENCES) << "&Preferences"
                                 << QKeySequence() << true;
    QTest::newRow("Rules") << int(CMainFrame::ID_RULES) << "&Rules" << QKeySequence() << false;
    QTest::newRow("About") << int(CMainFrame::ID_APP_ABOUT) << "&About Tovel..." << QKeySequence()
                           << true;
}

// A fixed window of the frame's size with the menu's texts, keys and icons.
void MainFrameTest::windowAndMenu() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QKeySequence, key);
    QFETCH(bool, hasIcon);
    CMainFrame frame(nullptr, NewSettingsFile("menu"));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.width(), CMainFrame::kClientWidth);
    // The client height excludes the menu bar, so the frame's height is the client height plus the
    // bar's.
    QCOMPARE(frame.height() - frame.menuBar()->height(), CMainFrame::kClientHeight);
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(frame.minimumSize(), frame.maximumSize());
    QAction* action = frame.CommandAction(id);
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut(), key);
    QCOMPARE(!action->icon().isNull(), hasIcon);
    QCOMPARE(frame.StatusText(0), QString("Ready"));
}

void MainFrameTest::titlesAndEnablingInEveryState_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("title");
    // Enabled commands, in the order Play CPU, Lobby, Practice, Connect, Disconnect,
    // Preferences.
    QTest::addColumn<QString>("enabled");
    // Each digit is one command, in the order the column's comment gives; e.g. "101101" enables
    // only Play CPU, Practice, Connect and Preferences.
    QTest::newRow("no session") << "none"
                                << "Tovel Games Lobby - Disconnected"
                                << "101101";
    QTest::newRow("connecting") << "connecting"
                                << "Tovel Games Lobby - Connecting"
                                << "100011";
    QTest::newRow("lobby connected") << "connected"
                                     << "Tovel Games Lobby - Ann Connected"
                                     << "101011";
    QTest::newRow("practice game") << "practice"
                                   << "Tovel Practice Game"
                                   << "010000";
    QTest::newRow("CPU game") << "cpu"
                              << "Tovel CPU Game"
                              << "010000";
    QTest::newRow("online game running") << "online"
                                         << "Tovel Online Game"
                                         << "000000";
    QTest::newRow("online game ended") << "online ended"
                                       << "Tovel Online Game"
                                       << "010000";
}

void MainFrameTest::titlesAndEnablingInEveryState() {
    QFETCH(QString, state);
    QFETCH(QString, title);
    QFETCH(QString, enabled);
    ScriptedServer server;
    // Each row gets its own scripted server, so the frame sees only the frames this test sends.
    auto frame = NewFrame("states", server.Port());
    // Any message box raised on the way is answered Yes.
    m_Recorder->setAnswer(QMessageBox::Yes);
    // Only the no-session, practice and CPU states need no connection.
    if (state != "none" && state != "practice" && state != "cpu") {
        QVERIFY(frame->ConnectSession("ann", "secret", "127.0.0.1", true));
        ScriptedPeer* peer = server.WaitForPeer();
        QVERIFY(peer != nullptr);
        // The connecting state stops once the peer is accepted, before the server sends anything.
        if (state != "connecting") {
            // An 'A' frame followed by two player records, after which the frame is expected to
            // report the lobby connected.
            server.Send(Frame('A', "2-10") + Frame('G', Gamer("Cid", 2)) +
                        Frame('G', Gamer("Ann", 1)));
            QVERIFY(WaitFor([&] { return frame->IsLobbyConnected(); }));
        }
        if (state.startsWith("online")) {
            // An 'h' frame carrying U16(2) brings up the game form, and the status bar is hidden
            // while it shows.
            server.Send(Frame('h', U16(2)));
            QVERIFY(WaitFor([&] { return frame->GameForm() != nullptr; }));
            QVERIFY(!frame->statusBar()->isVisible());
        }
        if (state == "online ended") {
            server.Send(Frame('f', "A")); // the opponent conceded
            QVERIFY(WaitFor([&] { return frame->IsLeaveAllowed(); }));
        }
    } else if (state == "practice") {
        QTest::keyClick(frame.get(), Qt::Key_F2);
    } else if (state == "cpu") {
        QTest::keyClick(frame.get(), Qt::Key_F4);
    }
    QCOMPARE(frame->windowTitle(), title);
    const int ids[] = {CMainFrame::ID_PLAY_CPU,   CMainFrame::ID_LOBBY,
                       CMainFrame::ID_PRACTICE,   CMainFrame::ID_CONNECT,
                       CMainFrame::ID_DISCONNECT, CMainFrame::ID_PREFERENCES};
    QString actual;
    for (int id : ids) {
        // Builds a digit string the same way from the actions, so a mismatch shows which command
        // differs.
        actual += frame->CommandAction(id)->isEnabled() ? '1' : '0';
    }
    QCOMPARE(actual, enabled);
    // Rules is disabled and About is enabled in every state.
    QVERIFY(!frame->CommandAction(CMainFrame::ID_RULES)->isEnabled());
    QVERIFY(frame->CommandAction(CMainFrame::ID_APP_ABOUT)->isEnabled());

    // The Lobby key works exactly when its command is enabled.
    // A box shown by the game's end may have taken the focus; the key goes to the frame.
    const bool lobbyAllowed = enabled[1] == '1';
    // With no game running, F3 is expected to show the lobby even though the Lobby command is
    // disabled there.
    const bool lobbyExpected =
        lobbyAllowed || state == "none" || state == "connecting" || state == "connected";
    QVERIFY(MakeActive(frame.get()));
    QTest::keyClick(frame.get(), Qt::Key_F3);
    if (lobbyExpected) {
        QVERIFY(WaitFor([&] { return frame->CurrentForm() == CMainFrame::kLobbyForm; }));
    } else {
        // Gives a key that was handled wrongly time to switch forms before checking that it did
        // not.
        Settle(50);
        QVERIFY(frame->CurrentForm() != CMainFrame::kLobbyForm);
    }
    // Where the Lobby command was enabled, going back to it restores the status bar and the lobby
    // title.
    if (lobbyAllowed) {
        QVERIFY(frame->statusBar()->isVisible());
        QVERIFY(frame->windowTitle().startsWith("Tovel Games Lobby - "));
    }
}

// A newcomer registers through the dialog, leaves, and logs in again; the settings keep the
// name and a protected password.
void MainFrameTest::registerThenLogInThroughTheDialog() {
    // A fresh name, because the shared server would refuse a name registered earlier in the run.
    const QString name = QStringLiteral("Newbie%1").arg(++m_Unique);
    const QString settings = NewSettingsFile(name);
    // Both passes share one settings file: the first registers, and the second logs in with the
    // same name and password.
    for (bool registering : {true, false}) {
        auto frame = std::make_unique<CMainFrame>(nullptr, settings);
        QVERIFY(MakeActive(frame.get()));
        frame->Session().SetServerPort(m_Server.Port());
        frame->Session().SetShutDownPauseMs(0);
        // The handler captures registering by reference and runs while its pass is current.
        m_Watcher->SetHandler([&](QDialog* dialog) {
            FillConnectDialog(dialog, Entry{name, QStringLiteral("Cue4Me"), registering});
        });
        QTest::keyClick(frame.get(), Qt::Key_F1);
        // The dialog answers after the key's handler has returned.
        QVERIFY(WaitFor([&] { return frame->IsSessionActive(); }));
        // Right after the session starts, the frame is either already connected or still shows
        // Connecting.
        QVERIFY(frame->IsLobbyConnected() ||
                frame->windowTitle() == QString("Tovel Games Lobby - Connecting"));
        QVERIFY(WaitFor([&] { return frame->IsLobbyConnected(); }));
        QCOMPARE(frame->windowTitle(), "Tovel Games Lobby - " + name + " Connected");
        // No box of any kind was raised in either pass.
        QVERIFY(m_Recorder->messages().isEmpty());
    }
    // The settings keep the name, the address, and a password that is stored but not as its plain
    // text.
    QSettings ini(settings, QSettings::IniFormat);
    QCOMPARE(ini.value("Connect/UserName").toString(), name);
    QCOMPARE(ini.value("Connect/IP Adres").toString(), QString("127.0.0.1"));
    const QString stored = ini.value("Connect/Password").toString();
    QVERIFY(!stored.isEmpty());
    QVERIFY(!stored.contains("Cue4Me"));
}

void MainFrameTest::refusalsThroughTheDialog_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    // situation selects how the test sets up the refusal; text and caption are the box expected.
    QTest::newRow("wrong password") << "wrong password"
                                    << "Incorrect password"
                                    << "Login Failed";
    QTest::newRow("unknown user") << "unknown user"
                                  << "Specified username does not exist"
                                  << "Login Failed";
    QTest::newRow("already logged in") << "logged in"
                                       << "Error: Player already logged in"
                                       << "Login Failed";
    QTest::newRow("name taken") << "taken"
                                << "Username taken, please choose a different username."
                                << "Registration Failed";
}

// The real server's refusals reach the player as their boxes, and nothing else follows.
void MainFrameTest::refusalsThroughTheDialog() {
    QFETCH(QString, situation);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    const QString owner = QStringLiteral("Owner%1").arg(++m_Unique);
    // first registers owner with the password right1 and, except in the logged-in row, disconnects
    // again.
    auto first = NewFrame(owner, m_Server.Port());
    QVERIFY(first->ConnectSession(owner, "right1", "127.0.0.1", false));
    QVERIFY(WaitFor([&] { return first->IsLobbyConnected(); }));
    if (situation != "logged in") {
        first->OnDisconnect();
    }
    // Starts from the correct name and password and changes one thing per situation: the password,
    // the name, or registering a name that exists.
    Entry entry{owner, QStringLiteral("right1"), false};
    if (situation == "wrong password") {
        entry.password = QStringLiteral("wrong1");
    } else if (situation == "unknown user") {
        entry.user = QStringLiteral("Nobody%1").arg(m_Unique);
    } else if (situation == "taken") {
        entry.registering = true;
    }
    // The second frame uses its own settings file, named after owner with b appended.
    auto second = NewFrame(owner + "b", m_Server.Port());
    int reports = 0;
    // reports counts every dialog other than the connect dialog, such as an error report.
    m_Watcher->SetHandler([&](QDialog* dialog) {
        // The bool adds 0 or 1.
        reports += qobject_cast<CConnectDlg*>(dialog) == nullptr;
        FillConnectDialog(dialog, entry);
    });
    m_Recorder->clear();
    second->OnConnect();
    QVERIFY(WaitFor([&] { return !m_Recorder->messages().isEmpty(); }));
    // Also waits for the session to end, so any later box would have appeared before the counts
    // below.
    QVERIFY(WaitFor([&] { return !second->IsSessionActive(); }));
    QCOMPARE(m_Recorder->messages().size(), 1);
    QCOMPARE(m_Recorder->messages()[0].text, text);
    QCOMPARE(m_Recorder->messages()[0].caption, caption);
    // No TCP/IP error report after a refusal: one would have opened before the end.
    QCOMPARE(reports, 0);
    QVERIFY(second->findChildren<CErrorDlg*>().isEmpty());
    QCOMPARE(second->windowTitle(), QString("Tovel Games Lobby - Disconnected"));
}

// A server that limits registrations per address: the refusal reaches the player as the
// registration box, and nothing else follows.
void MainFrameTest::registrationsOverTheLimitShowTheRegistrationBox() {
    // A separate server with loopback throttling and a limit of one registration, so the shared
    // one is untouched.
    VorlaneServer limited;
    QVERIFY(limited.Start({QStringLiteral("--throttle-loopback"),
                           QStringLiteral("--max-registrations"), QStringLiteral("1")}));
    auto first = NewFrame("limitedfirst", limited.Port());
    // This first registration from the loopback address uses up the limit of one.
    QVERIFY(first->ConnectSession("Firstcomer", "right1", "127.0.0.1", false));
    QVERIFY(WaitFor([&] { return first->IsLobbyConnected(); }));
    first->OnDisconnect();

    auto second = NewFrame("limitedsecond", limited.Port());
    m_Recorder->clear();
    // A second registration from the same address is refused.
    QVERIFY(second->ConnectSession("Secondcomer", "right1", "127.0.0.1", false));
    QVERIFY(WaitFor([&] { return !m_Recorder->messages().isEmpty(); }));
    QVERIFY(WaitFor([&] { return !second->IsSessionActive(); }));
    QCOMPARE(m_Recorder->messages().size(), 1);
    QCOMPARE(m_Recorder->messages()[0].text,
             QString("Username taken, please choose a different username."));
    QCOMPARE(m_Recorder->messages()[0].caption, QString("Registration Failed"));
    QCOMPARE(m_Recorder->messages()[0].icon, QMessageBox::Critical);
    QVERIFY(!second->IsLobbyConnected());
    // The server is stopped before its output is read; the output must log the refusal with the
    // address.
    limited.Stop();
    QVERIFY(limited.Output().contains("Registration refused, [127.0.0.1]"));
}

// F1 pressed twice within two seconds opens the dialog once.
void MainFrameTest::connectCommandOpensOnceWithinTwoSeconds() {
    auto frame = NewFrame("gate", m_Server.Port());
    // Seen counts the dialogs the watcher has handled so far; the default handler rejects them.
    const int before = m_Watcher->Seen();
    QTest::keyClick(frame.get(), Qt::Key_F1);
    QVERIFY(WaitFor([&] { return m_Watcher->Seen() == before + 1; }));
    QCOMPARE(m_Watcher->Classes().last(), QString("quellin::CConnectDlg"));
    // The second F1 falls within the gate, so no dialog has opened even after 50 ms.
    QTest::keyClick(frame.get(), Qt::Key_F1);
    Settle(50);
    QCOMPARE(m_Watcher->Seen(), before + 1);
}

// quellin --server: the dialog shows the given address in place of the remembered one; once
// the user has confirmed the dialog, the address entered there is the one shown.
void MainFrameTest::serverOptionFillsTheConnectDialogUntilConfirmed() {
    const QString name = QStringLiteral("Opt%1").arg(++m_Unique);
    auto frame = NewFrame(name, m_Server.Port());
    QSettings(NewSettingsFile(name), QSettings::IniFormat).setValue("Connect/IP Adres", "10.9.8.7");
    QStringList shown;
    // Records the text of the address field each time the connect dialog opens.
    auto showAddress = [&shown](QDialog* dialog) {
        auto* connect = qobject_cast<CConnectDlg*>(dialog);
        QVERIFY(connect != nullptr);
        shown << qobject_cast<CIpAddressEdit*>(connect->GetDlgItem(CConnectDlg::IDC_IPADDRESS))
                     ->text();
    };

    m_Watcher->SetHandler([&](QDialog* dialog) {
        showAddress(dialog);
        dialog->reject();
    });
    frame->OnConnect();
    QTRY_COMPARE_WITH_TIMEOUT(shown, QStringList{"10.9.8.7"}, 10000); // no option: remembered

    frame->SetServerAddressOption(QStringLiteral("192.168.77.1"));
    Settle(CMainFrame::kConnectGateMs + 100); // F1 is ignored within two seconds of the last
    frame->OnConnect();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 10000);
    QCOMPARE(shown[1], QString("192.168.77.1"));

    // Cancelled: the option still holds. Confirmed with another address: that one is kept.
    Settle(CMainFrame::kConnectGateMs + 100);
    m_Watcher->SetHandler([&](QDialog* dialog) {
        showAddress(dialog);
        // This time the dialog is filled and confirmed as a registration, and FillConnectDialog
        // sets the address to 127.0.0.1.
        FillConnectDialog(dialog, Entry{name, QStringLiteral("secret1"), true});
    });
    frame->OnConnect();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 3, 10000);
    QCOMPARE(shown[2], QString("192.168.77.1"));
    // The confirmed registration reaches the lobby; the session is then ended before the last
    // check.
    QVERIFY(WaitFor([&] { return frame->IsLobbyConnected(); }));
    frame->OnDisconnect();
    QVERIFY(WaitFor([&] { return !frame->IsSessionActive(); }));

    Settle(CMainFrame::kConnectGateMs + 100);
    m_Watcher->SetHandler([&](QDialog* dialog) {
        showAddress(dialog);
        dialog->reject();
    });
    frame->OnConnect();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 4, 10000);
    // After a confirmed dialog, the address entered there is shown rather than the option.
    QCOMPARE(shown[3], QString("127.0.0.1"));
}

void MainFrameTest::nonAnsiEntriesAreRefusedAndNotStored_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");
    QTest::newRow("user name") << "J\u00f6rg1"
                               << "secret"
                               << "Illegal characters used in Username. Please use the ANSI "
                                  "character set.";
    QTest::newRow("password") << "Jorg1"
                              << "s\u00e9cret"
                              << "Illegal characters used in Password. Please use the ANSI "
                                 "character set.";
}

void MainFrameTest::nonAnsiEntriesAreRefusedAndNotStored() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, text);
    const QString settings = NewSettingsFile(QStringLiteral("ansi%1").arg(++m_Unique));
    // No port is set on this frame; the test expects the refusal box and no session.
    CMainFrame frame(nullptr, settings);
    frame.show();
    m_Watcher->SetHandler([&](QDialog* dialog) {
        FillConnectDialog(dialog, Entry{user, password, true});
    });
    frame.OnConnect();
    QVERIFY(WaitFor([&] { return !m_Recorder->messages().isEmpty(); }));
    // A short pause so that a second box, if any, would be counted.
    Settle(50);
    QCOMPARE(m_Recorder->messages().size(), 1);
    QCOMPARE(m_Recorder->messages()[0].text, text);
    QCOMPARE(m_Recorder->messages()[0].caption, QString("Connect/Register Failed"));
    QVERIFY(!frame.IsSessionActive());
    // Neither entry was written to the settings.
    QSettings ini(settings, QSettings::IniFormat);
    QVERIFY(!ini.contains("Connect/UserName"));
    QVERIFY(!ini.contains("Connect/Password"));
}

// Nobody listening: the connect command's failure message, and no session.
void MainFrameTest::serverOfflineGivesTheConnectFailure() {
    // Gets a free port by listening on port 0. The QTcpServer is destroyed at the end of the
    // block, so nothing listens there unless another process takes the port meanwhile.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    auto frame = NewFrame("offline", closedPort);
    // ConnectSession's result is not checked; the failure is expected to arrive as a message box.
    frame->ConnectSession("ann", "secret", "127.0.0.1", true);
    QVERIFY(WaitFor([&] { return !m_Recorder->messages().isEmpty(); }));
    QCOMPARE(m_Recorder->messages()[0].text,
             QString("Connection to server failed. Possible Causes: Server is offline. Server "
                     "IP address incorrect."));
    QVERIFY(WaitFor([&] { return !frame->IsSessionActive(); }));
    QCOMPARE(frame->windowTitle(), QString("Tovel Games Lobby - Disconnected"));
}

void MainFrameTest::startingAGameWhileConnected_data() {
    // answer is the reply to the keep-connection question; keeps is whether the session should
    // survive it.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("Yes keeps the connection") << int(QMessageBox::Yes) << true;
    QTest::newRow("No ends it") << int(QMessageBox::No) << false;
}

// Practice while connected asks whether to keep the connection; returning shows the lobby
// again with the players when it was kept.
void MainFrameTest::startingAGameWhileConnected() {
    QFETCH(int, answer);
    QFETCH(bool, keeps);
    const QString name = QStringLiteral("Keep%1").arg(++m_Unique);
    auto frame = NewFrame(name, m_Server.Port());
    QVERIFY(frame->ConnectSession(name, "secret1", "127.0.0.1", false));
    QVERIFY(WaitFor([&] { return frame->IsLobbyConnected(); }));
    // The recorder's answer becomes the reply to the question that F2 raises.
    m_Recorder->setAnswer(static_cast<QMessageBox::StandardButton>(answer));
    QTest::keyClick(frame.get(), Qt::Key_F2);
    // The question box is already recorded when the key click returns.
    QCOMPARE(m_Recorder->messages().size(), 1);
    QCOMPARE(m_Recorder->messages()[0].text, QString("Maintain connection to the games lobby?"));
    QCOMPARE(m_Recorder->messages()[0].caption, QString("Connected to games lobby"));
    QCOMPARE(m_Recorder->messages()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // The answer arrives once the key's handler has returned.
    QCOMPARE(frame->CurrentForm(), CMainFrame::kLobbyForm);
    QVERIFY(WaitFor([&] { return frame->CurrentForm() == CMainFrame::kGameForm; }));
    // Yes keeps the session and No ends it.
    QCOMPARE(frame->IsSessionActive(), keeps);
    QTest::keyClick(frame.get(), Qt::Key_F3);
    // F3 from the practice game returns to the lobby form.
    QVERIFY(WaitFor([&] { return frame->LobbyForm() != nullptr; }));
    const QString expected = keeps ? "Tovel Games Lobby - " + name + " Connected"
                                   : QString("Tovel Games Lobby - Disconnected");
    QCOMPARE(frame->windowTitle(), expected);
    // The player list is filled only when the connection was kept.
    QCOMPARE(frame->LobbyForm()->Players()->topLevelItemCount() > 0, keeps);
}

// Preferences open from the stored values and store what OK returns.
void MainFrameTest::preferences() {
    const QString settings = NewSettingsFile(QStringLiteral("prefs%1").arg(++m_Unique));
    {
        QSettings ini(settings, QSettings::IniFormat);
        ini.setValue("Prefs/Skill", 1);
    }
    CMainFrame frame(nullptr, settings);
    frame.show();
    QCOMPARE(frame.SkillPref(), 1);
    int shownSkill = -1;
    // Records the skill the dialog opened with, changes all four controls, then accepts.
    m_Watcher->SetHandler([&](QDialog* dialog) {
        auto* prefs = qobject_cast<CSettingsDlg*>(dialog);
        QVERIFY(prefs != nullptr);
        shownSkill = qobject_cast<QSlider*>(prefs->GetDlgItem(CSettingsDlg::IDC_SKILL))->value();
        qobject_cast<QSlider*>(prefs->GetDlgItem(CSettingsDlg::IDC_SKILL))->setValue(0);
        qobject_cast<QRadioButton*>(prefs->GetDlgItem(CSettingsDlg::IDC_BREAK_CPU))->click();
        qobject_cast<QCheckBox*>(prefs->GetDlgItem(CSettingsDlg::IDC_CHATONLY))->setChecked(true);
        qobject_cast<QCheckBox*>(prefs->GetDlgItem(CSettingsDlg::IDC_ACTIVATE))->setChecked(false);
        static_cast<QDialog*>(prefs)->accept();
    });
    frame.OnPreferences();
    // Waits for the frame to apply the dialog's result.
    QVERIFY(WaitFor([&] { return frame.SkillPref() == 0; }));
    QCOMPARE(shownSkill, 1);
    QCOMPARE(frame.SkillPref(), 0);
    QCOMPARE(frame.BreakOffByPref(), 1);
    QCOMPARE(frame.ChatOnly(), 1);
    QCOMPARE(frame.ActivatePref(), 0);
    // Every changed value is also written under Prefs in the settings file.
    QSettings ini(settings, QSettings::IniFormat);
    QCOMPARE(ini.value("Prefs/Skill").toInt(), 0);
    QCOMPARE(ini.value("Prefs/Break").toInt(), 1);
    QCOMPARE(ini.value("Prefs/ChatOnly").toInt(), 1);
    QCOMPARE(ini.value("Prefs/Activate").toInt(), 0);
}

// Closing the window while an online game runs concedes it with "3", and that is the last
// thing the session sends: no "Q" 0 follows, so the lobby sees no extra in-game change
// before the player leaves.
void MainFrameTest::closingDuringAnOnlineGameConcedes() {
    ScriptedServer server;
    auto frame = NewFrame("closing", server.Port());
    QVERIFY(frame->ConnectSession("ann", "secret", "127.0.0.1", true));
    ScriptedPeer* peer = server.WaitForPeer();
    QVERIFY(peer != nullptr);
    // The same scripted lobby as in the state test, then an 'h' frame that puts the frame into an
    // online game.
    server.Send(Frame('A', "2-10") + Frame('G', Gamer("Cid", 2)) + Frame('G', Gamer("Ann", 1)));
    QVERIFY(WaitFor([&] { return frame->IsLobbyConnected(); }));
    server.Send(Frame('h', U16(2)));
    QVERIFY(WaitFor([&] { return frame->GameForm() != nullptr; }));
    QVERIFY(frame->GameForm()->HasOpponentJoined());
    // close returns true, and the session has ended by the time it returns.
    QVERIFY(frame->close());
    QVERIFY(!frame->IsSessionActive());
    // Everything the client sent has arrived once its connection is closed.
    QVERIFY(WaitFor([&] {
        return peer->socket.isNull() ||
               (peer->socket->state() == QAbstractSocket::UnconnectedState &&
                peer->socket->bytesAvailable() == 0);
    }));
    const auto packets = peer->Packets();
    QVERIFY(!packets.isEmpty());
    QCOMPARE(packets.last(), qMakePair('f', QByteArray("3")));
}

int main(int argc, char** argv) {
    // The environment and the process are prepared before QApplication is created.
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    MainFrameTest test;
    // qExec runs initTestCase first, init before each test function, each _data slot before its
    // test, and cleanupTestCase last.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainframe.moc"

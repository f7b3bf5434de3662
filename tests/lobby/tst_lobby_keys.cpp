// The frame's keys with the pointer anywhere over the lobby, the noticeboard's page included.
// The keys are real X key events (xdotool), so the X server decides which window gets them,
// on the test display, which has no window manager.

#include "CLobbyView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "Explorer1.h"
#include "MessageBox.h"
#include "shell/ConnectDlg.h"
#include "shell/QuellinApp.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

// The page's background colour (noticeboard.css).
bool IsPageBackground(QRgb c) {
    return qAbs(qRed(c) - 0x0c) <= 3 && qAbs(qGreen(c) - 0x4a) <= 3 && qAbs(qBlue(c) - 0x22) <= 3;
}

// Whether the page shows in the control's place on the screen: mostly its background. The
// window is raised first: other tests' windows may have been shown over it since.
bool ShowsPage(QWidget* board) {
    board->window()->raise();
    const QPoint at = board->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), board->width(), board->height())
                            .toImage();
    int background = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            background += IsPageBackground(shot.pixel(x, y));
    return background > shot.width() * shot.height() * 6 / 10;
}

// Game > Connect/Register, whose key is F1.
QAction* ConnectCommand(const CMainFrame& frame) {
    for (QAction* action : frame.findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence(Qt::Key_F1)) {
            return action;
        }
    }
    return nullptr;
}

QMenu* GameMenu(const CMainFrame& frame) {
    return frame.menuBar()->actions().first()->menu();
}

} // namespace

class LobbyKeysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void keysReachTheFrame_data();
    void keysReachTheFrame();
    void focusReturnsAfterABox_data();
    void focusReturnsAfterABox();

private:
    std::unique_ptr<MessageRecorder> m_Recorder;
    std::unique_ptr<CMainFrame> m_Frame;
    CExplorer1* m_Board = nullptr;
};

// One frame, offline, with the noticeboard drawn by the real helper program.
void LobbyKeysTest::initTestCase() {
    qputenv("QUELLIN_NOTICEBOARD_HELPER", NOTICEBOARD_HELPER);
    m_Recorder = std::make_unique<MessageRecorder>();
    m_Frame = std::make_unique<CMainFrame>(nullptr, NewSettingsFile(QStringLiteral("keys")));
    m_Frame->move(0, 0);
    QVERIFY(MakeActive(m_Frame.get()));
    CLobbyView* lobby = m_Frame->LobbyForm();
    QVERIFY(lobby != nullptr);
    m_Board = qobject_cast<CExplorer1*>(lobby->Control(CLobbyView::IDC_NOTICEBOARD));
    QVERIFY(m_Board != nullptr);
    QVERIFY(WaitFor([&] { return m_Board->DrawnByHelper() && ShowsPage(m_Board); }, 60000));
    QCOMPARE(GameMenu(*m_Frame)->title(), QString("&Game"));
}

void LobbyKeysTest::cleanupTestCase() {
    m_Frame.reset();
}

void LobbyKeysTest::keysReachTheFrame_data() {
    QTest::addColumn<QString>("over");
    QTest::addColumn<QString>("key");
    QTest::newRow("F1 over the noticeboard") << "noticeboard"
                                             << "F1";
    QTest::newRow("F1 over the chat") << "chat"
                                      << "F1";
    QTest::newRow("Alt+G over the noticeboard") << "noticeboard"
                                                << "alt+g";
    QTest::newRow("Alt+G over the chat") << "chat"
                                         << "alt+g";
}

// F1 gives the connect command and Alt+G opens the Game menu, wherever the pointer is.
void LobbyKeysTest::keysReachTheFrame() {
    QFETCH(QString, over);
    QFETCH(QString, key);
    // Over any window another test may have shown since, and with the keyboard's focus.
    m_Frame->raise();
    QVERIFY(MakeActive(m_Frame.get()));
    QWidget* target = over == "noticeboard" ? static_cast<QWidget*>(m_Board)
                                            : m_Frame->LobbyForm()->ChatDisplay();
    const QPoint point = target->mapToGlobal(target->rect().center());
    QAction* connect = ConnectCommand(*m_Frame);
    QVERIFY(connect != nullptr);
    QSignalSpy connectCommands(connect, &QAction::triggered);
    QCursor::setPos(point);
    QTRY_COMPARE(QCursor::pos(), point);
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key}), 0);
    if (key == "F1") {
        // The command opens its dialog at most once in 2 s; the key fires it each time.
        QVERIFY(WaitFor([&] { return connectCommands.size() == 1; }));
        for (CConnectDlg* dialog : VisibleTopLevels<CConnectDlg>()) {
            dialog->reject();
        }
        QVERIFY(WaitFor([] { return VisibleTopLevels<CConnectDlg>().isEmpty(); }));
    } else {
        QMenu* menu = GameMenu(*m_Frame);
        QVERIFY(WaitFor([menu] { return menu->isVisible(); }));
        menu->hide();
        QVERIFY(WaitFor([menu] { return !menu->isVisible(); }));
    }
}

void LobbyKeysTest::focusReturnsAfterABox_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("closingKey");
    QTest::newRow("message box closed with Return") << "message"
                                                    << "Return";
    QTest::newRow("connect dialog closed with Escape") << "connect"
                                                       << "Escape";
}

// A box opens over the lobby and is closed with a real key; the next F1 reaches the frame
// with no click in between, although no window manager hands the focus back.
void LobbyKeysTest::focusReturnsAfterABox() {
    QFETCH(QString, box);
    QFETCH(QString, closingKey);
    m_Frame->raise();
    QVERIFY(MakeActive(m_Frame.get()));
    m_Recorder.reset(); // real boxes
    QAction* connect = ConnectCommand(*m_Frame);
    QVERIFY(connect != nullptr);
    QSignalSpy connectCommands(connect, &QAction::triggered);
    QPointer<QWidget> opened;
    if (box == "message") {
        opened = ShowMessageBox(m_Frame.get(), QStringLiteral("Sound initialization failed"),
                                QStringLiteral("DirectSound Error"), QMessageBox::Critical);
    } else {
        // The command opens its dialog once its own gate since the last F1 has passed.
        QVERIFY(WaitFor([&] {
            if (VisibleTopLevels<CConnectDlg>().isEmpty()) {
                connect->trigger();
            }
            return VisibleTopLevels<CConnectDlg>().size() == 1;
        }));
        opened = VisibleTopLevels<CConnectDlg>().front();
    }
    QVERIFY(opened != nullptr);
    QVERIFY(WaitFor([&] { return QApplication::activeWindow() == opened; }));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), closingKey}), 0);
    QVERIFY(WaitFor([&] { return opened == nullptr || !opened->isVisible(); }));
    const int before = connectCommands.size();
    QVERIFY(WaitFor([&] { return QApplication::activeWindow() == m_Frame.get(); }));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), "F1"}), 0);
    QVERIFY(WaitFor([&] { return connectCommands.size() == before + 1; }));
    for (CConnectDlg* dialog : VisibleTopLevels<CConnectDlg>()) {
        dialog->reject();
    }
    QVERIFY(WaitFor([] { return VisibleTopLevels<CConnectDlg>().isEmpty(); }));
    m_Recorder = std::make_unique<MessageRecorder>();
}

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    LobbyKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lobby_keys.moc"

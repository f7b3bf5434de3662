// The noticeboard browser: the page we ship loads and shows on screen, drawn by the helper
// program inside the control's own window, or by a web view in this process where there is
// no helper or it stops; a missing page fails to load; and the helper ends after the control,
// without the control waiting for it.

#include "Explorer1.h"
#include "TerminalCapture.h"
#include "shell/QuellinApp.h"
#include "shell/QuellinSettings.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace quellin;

namespace {

// The page's background colour (noticeboard.css).
bool IsPageBackground(QRgb c) {
    return qAbs(qRed(c) - 0x0c) <= 3 && qAbs(qGreen(c) - 0x4a) <= 3 && qAbs(qBlue(c) - 0x22) <= 3;
}

// A window holding the control at an offset, as the lobby form holds it.
struct Board {
    QWidget window;
    CExplorer1* view = nullptr;
    Board() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(20, 30, 20, 10);
        view = new CExplorer1;
        view->setFixedSize(500, 300);
        layout->addWidget(view);
        // Away from the screen's corner, where a page in a window of its own would land.
        window.move(400, 300);
    }
    // The share of the control's area that shows the page's background, read from the screen.
    // The window is raised first: other tests' windows may have been shown over it since.
    double BackgroundShare() {
        window.raise();
        const QPoint at = view->mapToGlobal(QPoint(0, 0));
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, at.x(), at.y(), view->width(), view->height())
                                .toImage();
        int background = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                background += IsPageBackground(shot.pixel(x, y));
        return double(background) / double(qMax(1, shot.width() * shot.height()));
    }
    // Mostly the page's background, with its text on it.
    bool ShowsPage() {
        const double share = BackgroundShare();
        return share > 0.6 && share < 0.99;
    }
};

} // namespace

class ExplorerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void showsLocalNoticeboard_data();
    void showsLocalNoticeboard();
    void missingPageFailsToLoad_data();
    void missingPageFailsToLoad();
    void withNeitherHelperNorModuleThePageFails();
    void helperEndsWithTheControl();
    void helperThatStopsHandsThePageToThisProcess_data();
    void helperThatStopsHandsThePageToThisProcess();
    void closingDoesNotWaitForTheHelper();
    void helperChatterGoesToTheLogNotTheTerminal_data();
    void helperChatterGoesToTheLogNotTheTerminal();
    void helperEndsWhenItsInputCloses();
    void helperRefusesBadArguments_data();
    void helperRefusesBadArguments();

private:
    QTemporaryDir m_Dir;
    QString m_BrokenHelper;   // executable, but not a program the system can start
    QString m_CrashingHelper; // starts, then crashes at once
    QString m_DeafHelper;     // starts, and ignores its input closing
};

void ExplorerTest::initTestCase() {
    QVERIFY(m_Dir.isValid());
    m_BrokenHelper = m_Dir.filePath("broken-helper");
    QFile file(m_BrokenHelper);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64, '\x7f'));
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const struct {
        QString* path;
        const char* name;
        const char* script;
    } scripts[] = {{&m_CrashingHelper, "crashing-helper", "#!/bin/sh\nkill -SEGV $$\n"},
                   {&m_DeafHelper, "deaf-helper", "#!/bin/sh\nexec sleep 600\n"}};
    for (const auto& script : scripts) {
        *script.path = m_Dir.filePath(script.name);
        QFile program(*script.path);
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write(script.script);
        program.close();
        QVERIFY(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
}

void ExplorerTest::showsLocalNoticeboard_data() {
    QTest::addColumn<QString>("helper");
    QTest::addColumn<bool>("byHelper");
    QTest::newRow("helper program") << QStringLiteral(NOTICEBOARD_HELPER) << true;
    QTest::newRow("no helper: in this process") << QStringLiteral("/nonexistent/helper") << false;
    QTest::newRow("a helper that cannot start: in this process") << m_BrokenHelper << false;
}

void ExplorerTest::showsLocalNoticeboard() {
    QFETCH(QString, helper);
    QFETCH(bool, byHelper);
    qputenv("QUELLIN_NOTICEBOARD_HELPER", helper.toUtf8());
    QTemporaryDir config;
    QVERIFY(config.isValid());
    CQuellinSettings settings(config.filePath("Quellin.ini"), CPasswordProtector());
    Board board;
    QSignalSpy loaded(board.view, &CExplorer1::loadFinished);
    // Asked before the control shows, as the lobby form asks.
    board.view->Navigate(settings.NoticeboardUrl());
    board.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board.window));
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.last().at(0).toBool(), true);
    QCOMPARE(board.view->DrawnByHelper(), byHelper);
    QCOMPARE(board.view->InProcessView() == nullptr, byHelper);
    if (!byHelper) {
        QCOMPARE(board.view->InProcessView()->property("url").toUrl(),
                 QUrl("qrc:/noticeboard/index.html"));
        QCOMPARE(board.view->InProcessView()->property("title").toString(),
                 QString("Tovel Noticeboard"));
    }
    // The page shows in the control's place: mostly its background, with its text on it.
    QTRY_VERIFY_WITH_TIMEOUT(board.ShowsPage(), 20000);
}

void ExplorerTest::missingPageFailsToLoad_data() {
    showsLocalNoticeboard_data();
}

void ExplorerTest::missingPageFailsToLoad() {
    QFETCH(QString, helper);
    QFETCH(bool, byHelper);
    qputenv("QUELLIN_NOTICEBOARD_HELPER", helper.toUtf8());
    Board board;
    board.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board.window));
    QSignalSpy loaded(board.view, &CExplorer1::loadFinished);
    board.view->Navigate("qrc:/noticeboard/no-such-page.html");
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.last().at(0).toBool(), false);
    QCOMPARE(board.view->DrawnByHelper(), byHelper);
}

void ExplorerTest::withNeitherHelperNorModuleThePageFails() {
    const QByteArray module = qgetenv("QUELLIN_WEBVIEW_MODULE");
    qputenv("QUELLIN_NOTICEBOARD_HELPER", "/nonexistent/helper");
    qputenv("QUELLIN_WEBVIEW_MODULE", "/nonexistent/module.so");
    Board board;
    board.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board.window));
    QSignalSpy loaded(board.view, &CExplorer1::loadFinished);
    board.view->Navigate("qrc:/noticeboard/index.html");
    qputenv("QUELLIN_WEBVIEW_MODULE", module);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.last().at(0).toBool(), false);
    QVERIFY(!board.view->DrawnByHelper());
    QVERIFY(board.view->InProcessView() == nullptr);
    // Not a blank page: the control says what is wrong.
    QVERIFY(board.view->FailureText() != nullptr);
    QVERIFY(board.view->FailureText()->isVisible());
}

// The web engine lasts only as long as the page is shown: the helper is gone once the
// control is.
void ExplorerTest::helperEndsWithTheControl() {
    qputenv("QUELLIN_NOTICEBOARD_HELPER", NOTICEBOARD_HELPER);
    auto board = std::make_unique<Board>();
    board->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board->window));
    QSignalSpy loaded(board->view, &CExplorer1::loadFinished);
    board->view->Navigate("qrc:/noticeboard/index.html");
    QVERIFY(loaded.wait(60000));
    const qint64 pid = board->view->HelperProcessId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    board.reset();
    QTRY_COMPARE_WITH_TIMEOUT(::kill(pid_t(pid), 0), -1, 30000);
}

void ExplorerTest::helperThatStopsHandsThePageToThisProcess_data() {
    QTest::addColumn<QString>("helper");
    QTest::addColumn<bool>("killAfterLoading");
    QTest::newRow("crashes as it starts") << m_CrashingHelper << false;
    QTest::newRow("killed while the page shows") << QStringLiteral(NOTICEBOARD_HELPER) << true;
}

// A helper that stops while the page shows would leave a blank control: the page is drawn in
// this process instead.
void ExplorerTest::helperThatStopsHandsThePageToThisProcess() {
    QFETCH(QString, helper);
    QFETCH(bool, killAfterLoading);
    qputenv("QUELLIN_NOTICEBOARD_HELPER", helper.toUtf8());
    Board board;
    board.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board.window));
    QSignalSpy loaded(board.view, &CExplorer1::loadFinished);
    board.view->Navigate("qrc:/noticeboard/index.html");
    // The control's own warning shows whatever the logging rules for the helper's chatter.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("The noticeboard's helper (crashed|ended).*drawn by "
                                            "the client itself"));
    if (killAfterLoading) {
        QVERIFY(loaded.wait(60000));
        QTRY_VERIFY_WITH_TIMEOUT(board.ShowsPage(), 20000);
        const qint64 pid = board.view->HelperProcessId();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        loaded.clear();
    }
    QTRY_VERIFY_WITH_TIMEOUT(board.view->InProcessView() != nullptr, 30000);
    QVERIFY(!board.view->DrawnByHelper());
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 60000);
    QCOMPARE(loaded.last().at(0).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(board.ShowsPage(), 20000);
}

// The control lets its helper go without waiting for it: the helper is still there, not yet
// reaped, when the control is gone. One that ignores its input closing is stopped later.
void ExplorerTest::closingDoesNotWaitForTheHelper() {
    qputenv("QUELLIN_NOTICEBOARD_HELPER", m_DeafHelper.toUtf8());
    auto board = std::make_unique<Board>();
    board->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board->window));
    board->view->Navigate("qrc:/noticeboard/index.html");
    QTRY_VERIFY_WITH_TIMEOUT(board->view->HelperProcessId() > 0, 20000);
    const qint64 pid = board->view->HelperProcessId();
    board.reset();
    QCOMPARE(::kill(pid_t(pid), 0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(::kill(pid_t(pid), 0), -1, 60000);
}

// A client that dies without stopping its helper closes the helper's input: the helper ends
// by itself, the page in its window and all.
void ExplorerTest::helperChatterGoesToTheLogNotTheTerminal_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("logged");
    QTest::newRow("by default") << QString() << false;
    QTest::newRow("asked for") << QStringLiteral("quellin.noticeboard.helper.debug=true") << true;
}

// What the helper and its web engine print is kept off the terminal and goes to the log,
// where it shows only when asked for.
void ExplorerTest::helperChatterGoesToTheLogNotTheTerminal() {
    QFETCH(QString, rules);
    QFETCH(bool, logged);
    const QString chatty = m_Dir.filePath("chatty-helper");
    QFile script(chatty);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'quellin-test-chatter from the web engine' >&2\nexec '" +
                 QByteArray(NOTICEBOARD_HELPER) + "' \"$@\"\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("QUELLIN_NOTICEBOARD_HELPER", chatty.toUtf8());

    test::LogCapture log(rules);
    test::StandardErrorCapture terminal(m_Dir.filePath("stderr.txt"));
    auto chatter = [&] { return log.Messages().filter(QStringLiteral("quellin-test-chatter")); };
    {
        Board board;
        board.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board.window));
        QSignalSpy loaded(board.view, &CExplorer1::loadFinished);
        board.view->Navigate("qrc:/noticeboard/index.html");
        QVERIFY(loaded.wait(60000));
        QVERIFY(board.view->DrawnByHelper());
        if (logged) {
            QTRY_VERIFY_WITH_TIMEOUT(!chatter().isEmpty(), 20000);
        }
    }
    const QByteArray printed = terminal.Take();
    QVERIFY2(!printed.contains("quellin-test-chatter"), printed.constData());
    QCOMPARE(chatter(), logged ? QStringList{"quellin.noticeboard.helper: quellin-test-chatter "
                                             "from the web engine"}
                               : QStringList());
}

void ExplorerTest::helperEndsWhenItsInputCloses() {
    Board board;
    board.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board.window));
    QProcess helper;
    helper.start(NOTICEBOARD_HELPER, {QString::number(quint64(board.view->winId())),
                                      QStringLiteral("500"), QStringLiteral("300")});
    QVERIFY(helper.waitForStarted());
    helper.write("qrc:/noticeboard/index.html\n");
    QTRY_VERIFY_WITH_TIMEOUT(board.BackgroundShare() > 0.6, 30000);
    helper.closeWriteChannel();
    QVERIFY(helper.waitForFinished(20000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
}

void ExplorerTest::helperRefusesBadArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("none") << QStringList();
    QTest::newRow("no window") << QStringList{"0", "500", "300"};
    QTest::newRow("not a number") << QStringList{"window", "500", "300"};
    QTest::newRow("no size") << QStringList{"1234", "0", "300"};
    QTest::newRow("too large") << QStringList{"1234", "500", "99999"};
}

void ExplorerTest::helperRefusesBadArguments() {
    QFETCH(QStringList, args);
    QProcess helper;
    helper.start(NOTICEBOARD_HELPER, args);
    QVERIFY(helper.waitForFinished(20000));
    QCOMPARE(helper.exitCode(), 2);
}

int main(int argc, char** argv) {
    // As the program does: shared GL contexts, and no browser sandbox when run as root.
    CQuellinApp app(argc, argv);
    ExplorerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_explorer.moc"

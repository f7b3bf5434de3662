// A plain main window run by the application object, as the client runs its frame. It
// reports on standard output what happens to it, for test_single_instance:
//   "first" / "second"        which copy this is (the second exits straight away)
//   "ready minimized=N active=N"  the window is registered (with --no-window: the lock is
//                             held and no window registered)
//   "activated minimized=N visible=N active=N"  after another copy asked for the window
// Options: --minimized shows the window minimised; --behind gives the focus to another window
// of ours; --no-window holds the lock but never registers a window.

#include "shell/QuellinApp.h"

#include <QLabel>
#include <QMainWindow>
#include <QThread>
#include <QTimer>
#include <cstdio>

using quellin::CQuellinApp;

namespace {
void Say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    CQuellinApp app(argc, argv);
    const QStringList args = app.arguments();
    if (!app.ClaimSingleInstance()) {
        Say("second");
        return 0;
    }
    Say("first");
    if (args.contains("--no-window")) {
        Say("ready minimized=0 active=0");
        return app.exec();
    }
    QMainWindow window;
    window.setWindowTitle("Instance probe");
    window.setCentralWidget(new QLabel("probe"));
    window.resize(300, 200);
    if (args.contains("--minimized")) {
        window.showMinimized();
    } else {
        window.show();
    }
    app.SetInstanceWindow(&window);
    // With --behind another window of ours takes the focus first, so that the main window
    // has to be brought forward when asked.
    QWidget decoy;
    if (args.contains("--behind")) {
        decoy.setWindowTitle("Decoy");
        decoy.resize(400, 300);
        decoy.show();
        decoy.raise();
        decoy.activateWindow();
        for (int i = 0; i < 100 && !decoy.isActiveWindow(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(20);
        }
    }
    Say(QString("ready minimized=%1 active=%2")
            .arg(window.isMinimized() ? 1 : 0)
            .arg(window.isActiveWindow() ? 1 : 0));
    QObject::connect(&app, &CQuellinApp::activationRequested, &app, [&window] {
        // Give the window system a moment to hand over the focus before reporting.
        auto* poll = new QTimer(&window);
        auto* left = new int(50);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, left] {
            if (window.isActiveWindow() || --*left == 0) {
                poll->stop();
                delete left;
                Say(QString("activated minimized=%1 visible=%2 active=%3")
                        .arg(window.isMinimized() ? 1 : 0)
                        .arg(window.isVisible() ? 1 : 0)
                        .arg(window.isActiveWindow() ? 1 : 0));
            }
        });
        poll->start(20);
    });
    return app.exec();
}

// Without a usable audio device the frame says "Sound initialization failed" once and runs
// on: the lobby and a practice game still work, silently.

#include "CGameView.h"
#include "CMainFrame.h"
#include "ClientTestSupport.h"
#include "MessageBox.h"
#include "shell/QuellinApp.h"

#include <QApplication>
#include <QTest>

using namespace quellin;
using namespace quellin::test;

class NoSoundTest : public QObject {
    Q_OBJECT
private slots:
    void soundFailureIsReportedAndTheFrameRunsOn();
};

void NoSoundTest::soundFailureIsReportedAndTheFrameRunsOn() {
    MessageRecorder recorder;
    CMainFrame frame(nullptr, NewSettingsFile(QStringLiteral("nosound")));
    QVERIFY(MakeActive(&frame));
    QCOMPARE(recorder.messages().size(), 1);
    QCOMPARE(recorder.messages()[0].text, QString("Sound initialization failed"));
    QCOMPARE(recorder.messages()[0].caption, QString("DirectSound Error"));
    QCOMPARE(recorder.messages()[0].icon, QMessageBox::Critical);
    QVERIFY(frame.SoundManager() != nullptr); // kept, without sounds
    QVERIFY(!frame.PlaySound(frame.SoundIds().cueStrike));
    QCOMPARE(frame.windowTitle(), QString("Tovel Games Lobby - Disconnected"));
    QTest::keyClick(&frame, Qt::Key_F2);
    QVERIFY(frame.GameForm() != nullptr);
    QCOMPARE(frame.windowTitle(), QString("Tovel Practice Game"));
    QCOMPARE(recorder.messages().size(), 1);
}

int main(int argc, char** argv) {
    PrepareTestEnvironment();
    // An audio driver that does not exist: OpenAL finds no device.
    qputenv("ALSOFT_DRIVERS", "no-such-driver");
    CQuellinApp::PrepareProcess();
    QApplication app(argc, argv);
    NoSoundTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nosound.moc"

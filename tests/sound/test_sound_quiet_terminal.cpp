// What the audio libraries say about a device they cannot open goes to our log, off unless
// asked for, and not to the terminal; the failure still reaches the caller.

#include "CSoundManager.h"
#include "SoundTestSupport.h"
#include "TerminalCapture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace quellin;

class SoundQuietTerminalTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void deviceFailureStaysOffTheTerminal();

private:
    QTemporaryDir m_Dir;
};

// ALSA with a device that exists nowhere: ALSA reports it whatever the machine has.
void SoundQuietTerminalTest::initTestCase() {
    QVERIFY(m_Dir.isValid());
    QVERIFY(test::SelectAudioDriver(m_Dir.filePath("alsoft.conf"),
                                    "[general]\n[alsa]\ndevice = quellin-no-such-device\n",
                                    "alsa"));
}

void SoundQuietTerminalTest::deviceFailureStaysOffTheTerminal() {
    test::LogCapture log(QStringLiteral("quellin.sound.library.debug=true"));
    test::StandardErrorCapture terminal(m_Dir.filePath("stderr.txt"));
    CSoundManager manager;
    const bool opened = manager.Initialise() && manager.CreateDevice();
    const QByteArray printed = terminal.Take();

    QVERIFY(!opened);
    QVERIFY2(!printed.contains("ALSA lib"), printed.constData());
    QVERIFY2(!printed.contains("AL lib"), printed.constData());
    const QStringList logged = log.Messages();
    const QStringList fromAlsa = logged.filter(QStringLiteral("quellin.sound.library: ALSA"));
    QVERIFY2(!fromAlsa.filter(QStringLiteral("quellin-no-such-device")).isEmpty(),
             qPrintable(logged.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(SoundQuietTerminalTest)
#include "test_sound_quiet_terminal.moc"

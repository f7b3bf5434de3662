// One running copy per user, checked with real processes: the probe program runs the
// application object with a plain main window, exactly as the client does.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Each test starts probe processes in a private runtime folder and reads their standard output
// line by line for the words they print. Cleanup kills any process still running.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondCopy_data();
    void secondCopy();
    void lockOfDeadCopyIsTakenOver();

private:
    QProcess* Start(const QStringList& args);
    static bool WaitForLine(QProcess* process, const QByteArray& prefix, QByteArray& line);

    // Recreated by init before every test function, so each test sees a fresh lock and socket. The
    // old folder is released when the pointer is replaced.
    std::unique_ptr<QTemporaryDir> m_Runtime;
    // Holds every process Start creates until cleanup kills and deletes it, even when a QVERIFY
    // has returned early.
    QList<QProcess*> m_Processes;
};

void SingleInstanceTest::init() {
    // A runtime folder of our own, so that the lock and the socket belong to this test.
    m_Runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_Runtime->isValid());
    // Mode 0700 makes the folder private to the user, as a runtime folder is expected to be. The
    // test fails if chmod fails.
    QVERIFY(::chmod(QFile::encodeName(m_Runtime->path()).constData(), 0700) == 0);
}

void SingleInstanceTest::cleanup() {
    for (QProcess* process : m_Processes) {
        // Only processes still running are killed. The wait of up to 5 s lets each one be reaped
        // before its QProcess is deleted.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        delete process;
    }
    m_Processes.clear();
}

QProcess* SingleInstanceTest::Start(const QStringList& args) {
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only XDG_RUNTIME_DIR is replaced, so every copy started within one test shares this folder
    // and therefore the same lock. The rest of the environment is inherited.
    env.insert("XDG_RUNTIME_DIR", m_Runtime->path());
    process->setProcessEnvironment(env);
    // Separate channels keep stderr out of the stdout lines that WaitForLine and the output
    // comparisons read.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(INSTANCE_PROBE, args);
    // Recorded before returning, so cleanup reaches it whatever the test does next.
    m_Processes.append(process);
    return process;
}

// Reads complete lines until one starts with prefix. Earlier lines are discarded, and line holds
// the last one read. Returns false after 30 s, or once the process has exited with nothing more to
// read.
bool SingleInstanceTest::WaitForLine(QProcess* process, const QByteArray& prefix,
                                     QByteArray& line) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        while (process->canReadLine()) {
            line = process->readLine().trimmed();
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        // The 500 ms wait keeps the outer loop checking its deadline. A timed-out wait only ends
        // the search if the process has also stopped.
        if (!process->waitForReadyRead(500) && process->state() == QProcess::NotRunning) {
            return false;
        }
    }
    return false;
}

// firstArgs start the first copy, and firstReady is its whole expected ready line. activates says
// whether starting a second copy must make the first copy report activation.
void SingleInstanceTest::secondCopy_data() {
    QTest::addColumn<QStringList>("firstArgs");
    QTest::addColumn<QByteArray>("firstReady");
    QTest::addColumn<bool>("activates");
    QTest::newRow("running minimised: restored and raised")
        << QStringList{"--minimized"} << QByteArray("ready minimized=1 active=0") << true;
    QTest::newRow("running behind another window: raised")
        << QStringList{"--behind"} << QByteArray("ready minimized=0 active=0") << true;
    QTest::newRow("minimised behind another window")
        << QStringList{"--minimized", "--behind"} << QByteArray("ready minimized=1 active=0")
        << true;
    QTest::newRow("lock held, no window yet: simply exits")
        << QStringList{"--no-window"} << QByteArray("ready minimized=0 active=0") << false;
}

void SingleInstanceTest::secondCopy() {
    QFETCH(QStringList, firstArgs);
    QFETCH(QByteArray, firstReady);
    QFETCH(bool, activates);

    QProcess* first = Start(firstArgs);
    QByteArray line;
    // The first copy must report being first before its ready line, and the ready line must match
    // the row exactly.
    QVERIFY(WaitForLine(first, "first", line));
    QVERIFY(WaitForLine(first, "ready", line));
    QCOMPARE(line, firstReady);

    // Started only after the first copy is ready, so the lock is already held.
    QProcess* second = Start({});
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    const QByteArray secondOutput = second->readAllStandardOutput();
    QCOMPARE(secondOutput.trimmed(), QByteArray("second")); // no window, nothing else

    if (activates) {
        QVERIFY(WaitForLine(first, "activated", line));
        QCOMPARE(line, QByteArray("activated minimized=0 visible=1 active=1"));
    } else {
        // No output for 1 s while still running means the first copy neither reacted nor exited.
        QVERIFY(!first->waitForReadyRead(1000));
        QCOMPARE(first->state(), QProcess::Running);
    }
}

void SingleInstanceTest::lockOfDeadCopyIsTakenOver() {
    QProcess* crashed = Start({});
    QByteArray line;
    QVERIFY(WaitForLine(crashed, "ready", line));
    crashed->kill(); // leaves its lock file and socket file behind
    QVERIFY(crashed->waitForFinished(10000));

    // A fresh copy must still become first despite the files the killed copy left behind. It must
    // then hand a further copy off exactly as a normal first copy does.
    QProcess* next = Start({});
    QVERIFY(WaitForLine(next, "first", line));
    QVERIFY(WaitForLine(next, "ready", line));
    QProcess* another = Start({});
    QVERIFY(another->waitForFinished(30000));
    QCOMPARE(another->readAllStandardOutput().trimmed(), QByteArray("second"));
    QVERIFY(WaitForLine(next, "activated", line));
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"

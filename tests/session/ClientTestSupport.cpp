/*
 * Holds the helpers the client tests share. One temporary folder per run, made on first use and
 * removed at exit, holds the config, data, runtime and cache folders that the per-user environment
 * variables point at. VorlaneServer finds a free port, starts the server on it and makes test
 * connections until one succeeds or the process exits; if the process exits it tries again on
 * another port. ScriptedServer keeps only its latest connection and collects that connection's
 * bytes, and ScriptedPeer::Packets cuts them into frames. ModalWatcher checks the active modal
 * widget every 5 ms, passes each new dialog to its handler once, and rejects the dialog if it is
 * still open.
 */
#include "ClientTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

namespace quellin::test {

namespace {
// The function-local static is made on the first call and deleted at program exit, so every helper
// gets paths below one folder for the whole run.
QTemporaryDir& Root() {
    static QTemporaryDir root;
    return root;
}
} // namespace

void PrepareTestEnvironment() {
    const QString root = Root().path();
    for (const char* sub : {"config", "data", "runtime", "cache"}) {
        QDir(root).mkpath(QString::fromLatin1(sub));
    }
    qputenv("XDG_CONFIG_HOME", (root + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + "/data").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toLocal8Bit());
    // Owner-only access (0700) on the runtime folder, because Qt's standard paths warn about a
    // runtime folder with other permissions.
    QFile::setPermissions(root + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("ALSOFT_DRIVERS", "null");
}

QString TestRoot() {
    return Root().path();
}

QString NewSettingsFile(const QString& name) {
    return Root().path() + QStringLiteral("/config/") + name + QStringLiteral(".ini");
}

bool MakeActive(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // Returns false if the window is not active within QTest's default wait.
    return QTest::qWaitForWindowActive(window);
}

// The predicate is checked before any events are processed, so one that is already true returns at
// once. The timeout is checked only after a false result, so the last check can come slightly
// after timeoutMs.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The short sleep stops the loop from spinning when no events are waiting.
        QThread::msleep(1);
    }
    return true;
}

// Unlike WaitFor it never returns early: events are processed for at least ms milliseconds.
void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// Linux only. A line "VmRSS:    12345 kB" becomes " 12345 kB" after mid(6), "12345 kB" after
// trimming, and 12345 after the split. It returns 0 when the file cannot be opened or has no such
// line.
long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

QByteArray Frame(char type, const QByteArray& payload) {
    // Frame('X', "abc") gives ";3;X;abc": the length is the payload's byte count, written in
    // decimal.
    return ";" + QByteArray::number(payload.size()) + ";" + QByteArray(1, type) + ";" + payload;
}

// Low byte first: U16(0x1234) gives 0x34 then 0x12. Only the low 16 bits of value are kept.
QByteArray U16(int value) {
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(value & 0xFF);
    bytes[1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

// ---- VorlaneServer ----

VorlaneServer::VorlaneServer() {
    // Stderr is merged into stdout, so Output returns both in one stream.
    m_Process.setProcessChannelMode(QProcess::MergedChannels);
}

// Members are destroyed in reverse order, so the process is stopped and gone before its database
// folder is removed.
VorlaneServer::~VorlaneServer() {
    Stop();
}

// A port free a moment ago can be taken before the server binds it (by any connection's
// ephemeral port, from the same range): a server that exits at once is started again on
// another port.
bool VorlaneServer::Start(const QStringList& extraArgs) {
    constexpr int kTries = 5;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (StartOnFreePort(extraArgs)) {
            return true;
        }
        if (m_Process.state() != QProcess::NotRunning) {
            return false; // running but not answering: not a port clash
        }
        qWarning("vorlane did not start on port %u, trying another: %s", unsigned(m_Port),
                 qPrintable(Output()));
    }
    return false;
}

// The probe is destroyed at the end of its block, which frees the port before the server binds it.
// Another socket can take the port in that gap.
bool VorlaneServer::StartOnFreePort(const QStringList& extraArgs) {
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            return false;
        }
        m_Port = probe.serverPort();
    }
    m_Process.start(QStringLiteral(VORLANE_PATH),
                    QStringList{QStringLiteral("--headless"), QStringLiteral("--port"),
                                QString::number(m_Port), QStringLiteral("--db-dir"), m_Db.path()} +
                        extraArgs);
    if (!m_Process.waitForStarted(10000)) {
        return false;
    }
    // The loop ends when a connection succeeds or when the process stops, and the final state
    // check tells the two apart. An exit returns false with the process NotRunning, which makes
    // Start retry. A timeout while the process still runs makes Start give up.
    return WaitFor(
               [this] {
                   if (m_Process.state() != QProcess::Running) {
                       return true;
                   }
                   QTcpSocket socket;
                   socket.connectToHost(QHostAddress::LocalHost, m_Port);
                   const bool up = socket.waitForConnected(200);
                   socket.abort();
                   return up;
               },
               15000) &&
           m_Process.state() == QProcess::Running;
}

// If the process has not exited 5 s after terminate, it is killed. The second wait lets it be
// reaped before anything else uses m_Process.
void VorlaneServer::Stop() {
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.terminate();
        if (!m_Process.waitForFinished(5000)) {
            m_Process.kill();
            m_Process.waitForFinished(5000);
        }
    }
}

QString VorlaneServer::Output() const {
    // readAll consumes the buffered output, hence the const_cast. Each call returns only output
    // that was not read before.
    return QString::fromLocal8Bit(const_cast<QProcess&>(m_Process).readAll());
}

// ---- ScriptedServer ----

QList<QPair<char, QByteArray>> ScriptedPeer::Packets() const {
    // The whole buffer is parsed again on every call, and parsing stops at the first incomplete
    // frame. Example: ";3;X;abc;5;Y;de" gives ('X', "abc"), and the second frame waits for 3 more
    // bytes.
    QList<QPair<char, QByteArray>> packets;
    int at = 0;
    while (at < received.size() && received[at] == ';') {
        const int lengthEnd = received.indexOf(';', at + 1);
        // After the length there must be at least the type byte and the separator that follows it.
        if (lengthEnd < 0 || lengthEnd + 3 > received.size()) {
            break;
        }
        const int length = received.mid(at + 1, lengthEnd - at - 1).toInt();
        const char type = received[lengthEnd + 1];
        const int payloadAt = lengthEnd + 3;
        if (payloadAt + length > received.size()) {
            break;
        }
        packets.append({type, received.mid(payloadAt, length)});
        at = payloadAt + length;
    }
    return packets;
}

ScriptedServer::ScriptedServer() {
    m_Server.listen(QHostAddress::LocalHost, 0);
    // Each accepted connection replaces m_Peer, so Send and WaitForPeer only ever use the newest
    // connection.
    connect(&m_Server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_Server.nextPendingConnection()) {
            m_Peer = std::make_unique<ScriptedPeer>();
            m_Peer->socket = socket;
            ScriptedPeer* peer = m_Peer.get();
            connect(socket, &QTcpSocket::readyRead, this,
                    [peer, socket] { peer->received += socket->readAll(); });
        }
    });
}

// Does not wait for a new connection: once any peer exists, it returns the latest one at once.
ScriptedPeer* ScriptedServer::WaitForPeer(int timeoutMs) {
    if (!WaitFor([this] { return m_Peer != nullptr; }, timeoutMs)) {
        return nullptr;
    }
    return m_Peer.get();
}

bool ScriptedServer::Send(const QByteArray& bytes) {
    if (!m_Peer || !m_Peer->socket) {
        return false;
    }
    // True only if write buffered every byte. flush then sends what it can without blocking.
    const bool written = m_Peer->socket->write(bytes) == bytes.size();
    m_Peer->socket->flush();
    return written;
}

void ScriptedServer::ClosePeer() {
    if (m_Peer && m_Peer->socket) {
        // Pending writes are sent before the close. m_Peer is kept, so its received bytes can
        // still be read.
        m_Peer->socket->disconnectFromHost();
    }
}

// ---- ModalWatcher ----

ModalWatcher::ModalWatcher(Handler handler) : m_Handler(std::move(handler)) {
    // A modal dialog's exec runs its own event loop, and this timer fires inside it, so the
    // handler runs while the dialog is open.
    connect(&m_Timer, &QTimer::timeout, this, &ModalWatcher::Poll);
    m_Timer.start(5);
}

ModalWatcher::~ModalWatcher() {
    m_Timer.stop();
}

void ModalWatcher::SetPaused(bool paused) {
    if (paused) {
        m_Timer.stop();
    } else {
        m_Timer.start(5);
    }
}

void ModalWatcher::Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // m_Current stops an open dialog from being handled twice. Because it is a QPointer it becomes
    // null when the dialog is deleted, so a later dialog at the same address still counts as new.
    // Modal widgets that are not QDialogs are ignored.
    if (dialog == nullptr || dialog == m_Current || !dialog->isVisible()) {
        return;
    }
    m_Current = dialog;
    ++m_Seen;
    m_Classes.append(QString::fromLatin1(dialog->metaObject()->className()));
    if (m_Handler) {
        m_Handler(dialog);
    }
    // reject ends the dialog's exec with Rejected when the handler left it open.
    if (dialog->isVisible()) {
        dialog->reject();
    }
}

} // namespace quellin::test

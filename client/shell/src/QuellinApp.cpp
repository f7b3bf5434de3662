#include "shell/QuellinApp.h"

#include "WebEngineSetup.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace quellin {

namespace {

// The one request a second copy sends.
constexpr char ACTIVATE_REQUEST[] = "activate\n";
constexpr int REQUEST_TIMEOUT_MS = 2000;

QString RuntimeFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return folder;
}

int& ArgcBeforeQt(int& argc) {
    CQuellinApp::PrepareProcess();
    return argc;
}

} // namespace

CQuellinApp::CQuellinApp(int& argc, char** argv) : QApplication(ArgcBeforeQt(argc), argv) {
    setApplicationName(AppTitle());
    setOrganizationName(QStringLiteral("Tovel - Pirrel Software"));
}

CQuellinApp::~CQuellinApp() {
    if (m_pServer != nullptr) {
        m_pServer->close();
    }
}

void CQuellinApp::PrepareProcess() {
    PrepareWebEngine();
    // A control given a native window (the noticeboard's) leaves its siblings without one.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
}

QString CQuellinApp::LockFilePath() {
    return RuntimeFolder() + QLatin1Char('/') + QLatin1String(INSTANCE_NAME) +
           QStringLiteral(".lock");
}

QString CQuellinApp::ServerPath() {
    return RuntimeFolder() + QLatin1Char('/') + QLatin1String(INSTANCE_NAME);
}

bool CQuellinApp::ClaimSingleInstance() {
    if (m_pLock) {
        return true;
    }
    auto lock = std::make_unique<QLockFile>(LockFilePath());
    // Held for the whole run, so never judge it stale by age; a lock left by a copy that
    // died is still taken over, since its process no longer exists.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_pLock = std::move(lock);
        return true;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        return true; // no lock could be made at all: only a running copy stops start-up
    }
    AskRunningCopyToActivate();
    return false;
}

bool CQuellinApp::AskRunningCopyToActivate() {
    QLocalSocket socket;
    socket.connectToServer(ServerPath());
    if (!socket.waitForConnected(REQUEST_TIMEOUT_MS)) {
        return false; // the first copy has no window yet: simply leave
    }
    socket.write(ACTIVATE_REQUEST);
    const bool sent = socket.waitForBytesWritten(REQUEST_TIMEOUT_MS);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(REQUEST_TIMEOUT_MS);
    }
    return sent;
}

bool CQuellinApp::SetInstanceWindow(QWidget* window) {
    m_pInstanceWindow = window;
    if (m_pServer != nullptr || !m_pLock) {
        return m_pServer != nullptr;
    }
    // We hold the lock, so a socket file left behind belongs to a copy that is gone.
    QLocalServer::removeServer(ServerPath());
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_pServer->listen(ServerPath())) {
        delete m_pServer;
        m_pServer = nullptr;
        return false;
    }
    connect(m_pServer, &QLocalServer::newConnection, this, &CQuellinApp::OnNewConnection);
    return true;
}

void CQuellinApp::OnNewConnection() {
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket] { OnActivationMessage(socket); });
    }
}

void CQuellinApp::OnActivationMessage(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > static_cast<qint64>(sizeof(ACTIVATE_REQUEST))) {
            socket->abort(); // not one of ours
        }
        return;
    }
    const QByteArray line = socket->readLine(sizeof(ACTIVATE_REQUEST));
    socket->disconnectFromServer();
    if (line != ACTIVATE_REQUEST) {
        return;
    }
    if (m_pInstanceWindow) {
        ActivateWindow(m_pInstanceWindow);
    }
    emit activationRequested();
}

void CQuellinApp::ActivateWindow(QWidget* window) {
    if (window->isMinimized()) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace quellin

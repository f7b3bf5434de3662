#pragma once
// Shared pieces of the client tests: a private environment (settings, data and runtime
// folders, the silent audio driver), a real Vorlane server run as a child process on a free
// port with its own database folder, a small scripted server for what the real one never
// sends, a watcher that answers modal dialogs, and waiting helpers.

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

class QDialog;
class QObject;
class QWidget;

namespace quellin::test {

// Points the per-user folders at a temporary folder and selects OpenAL's null driver. Call
// before the application object exists.
void PrepareTestEnvironment();
// The temporary folder all settings files of this test run live in.
QString TestRoot();
// A settings file of its own for one main frame.
QString NewSettingsFile(const QString& name);

// Shows the window and makes it the active one, so that its keyboard shortcuts work.
bool MakeActive(QWidget* window);

// Processes events until pred holds; false after timeoutMs of trying.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 15000);
// The bound for what waits on the server's referee following a whole game (a claim, the
// archive): slow under sanitizers.
inline constexpr int kRefereeWaitMs = 180000;
// Processes events for a while (for checking that something does NOT happen).
void Settle(int ms = 200);

// The visible top-level widgets of a class (boxes and dialogs on screen).
template <typename T> QList<T*> VisibleTopLevels();
// The resident memory of this process, in KiB (0 if unknown).
long ResidentKiB();

// A packet as it travels: ";" length ";" type ";" payload.
QByteArray Frame(char type, const QByteArray& payload);
QByteArray U16(int value);

// A real games server: "vorlane --headless" on a free port with its own database folder.
class VorlaneServer {
public:
    VorlaneServer();
    ~VorlaneServer();
    // extraArgs: further command-line options for the server.
    bool Start(const QStringList& extraArgs = {});
    void Stop();
    quint16 Port() const { return m_Port; }
    QString DbDir() const { return m_Db.path(); }
    QString Output() const;

private:
    bool StartOnFreePort(const QStringList& extraArgs);

    QTemporaryDir m_Db;
    QProcess m_Process;
    quint16 m_Port = 0;
};

// One connection to the scripted server, with the packets received so far.
struct ScriptedPeer {
    QPointer<QTcpSocket> socket;
    QByteArray received; // raw bytes
    // The packets cut from received, as (type, payload).
    QList<QPair<char, QByteArray>> Packets() const;
};

// Listens on 127.0.0.1 on a free port; the test sends exactly the bytes it wants.
class ScriptedServer : public QObject {
    Q_OBJECT
public:
    ScriptedServer();
    quint16 Port() const { return m_Server.serverPort(); }
    // The latest connection (waits for it).
    ScriptedPeer* WaitForPeer(int timeoutMs = 10000);
    bool Send(const QByteArray& bytes);
    void ClosePeer();

private:
    QTcpServer m_Server;
    std::unique_ptr<ScriptedPeer> m_Peer;
};

// Answers modal dialogs as they open: each opened dialog is passed to the handler, which
// fills it and closes it (the dialog is closed with reject() if the handler leaves it open).
class ModalWatcher : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QDialog*)>;
    explicit ModalWatcher(Handler handler);
    ~ModalWatcher() override;
    int Seen() const { return m_Seen; }
    QList<QString> Classes() const { return m_Classes; }
    void SetHandler(Handler handler) { m_Handler = std::move(handler); }
    // While paused, dialogs stay open for the test to look at.
    void SetPaused(bool paused);

private:
    void Poll();
    Handler m_Handler;
    QTimer m_Timer;
    QPointer<QDialog> m_Current;
    int m_Seen = 0;
    QList<QString> m_Classes;
};

template <typename T> QList<T*> VisibleTopLevels() {
    QList<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* match = qobject_cast<T*>(widget); match != nullptr && match->isVisible()) {
            found.append(match);
        }
    }
    return found;
}

} // namespace quellin::test

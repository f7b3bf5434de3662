#pragma once
// The application object: one running copy per user. A second copy asks the first to show,
// restore and raise its main window, then exits without opening a window.

#include <QApplication>
#include <QLockFile>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace quellin {

inline constexpr char INSTANCE_NAME[] = "QuellinApp-7K3MVQ28-TPNH-51X9-RD47-620914385517";

class CQuellinApp : public QApplication {
    Q_OBJECT
public:
    // Prepares the process for the embedded browser before Qt starts (see PrepareProcess).
    CQuellinApp(int& argc, char** argv);
    ~CQuellinApp() override;

    // Sets what must be set before any QApplication exists: what the web engine needs
    // (PrepareWebEngine: shared OpenGL contexts, also for the web view next to the table's GL
    // widget, and --no-sandbox as root), and no native windows for the siblings of the
    // noticeboard's. CQuellinApp calls it itself; tests that build their own QApplication call
    // it first.
    static void PrepareProcess();

    // Start-up step 1. Returns true when this is the first copy and start-up may go on (also
    // when the user's runtime folder allows no lock file at all). Otherwise the running copy (if
    // its window is known) has been asked to come to the front, and the caller should exit quietly
    // with code 0.
    bool ClaimSingleInstance();

    // The instance record: the main frame registers itself once its status bar exists.
    // From then on a second copy's request shows, restores and raises this window.
    bool SetInstanceWindow(QWidget* window);
    QWidget* InstanceWindow() const { return m_pInstanceWindow; }

    // Brings a window to the front, restoring it when minimised.
    static void ActivateWindow(QWidget* window);

    // Where the lock file and the local socket live (the user's runtime folder).
    static QString LockFilePath();
    static QString ServerPath();

    // Application title (string 57344).
    static QString AppTitle() { return QStringLiteral("Quellin"); }

signals:
    // Emitted after another copy asked this one to come to the front.
    void activationRequested();

private:
    void OnNewConnection();
    void OnActivationMessage(QLocalSocket* socket);
    static bool AskRunningCopyToActivate();

    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer* m_pServer = nullptr;
    QPointer<QWidget> m_pInstanceWindow;
};

} // namespace quellin

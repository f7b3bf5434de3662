/*
 * Connects the frame to replay files. OpenDialog shows a non-blocking file dialog on the replays
 * folder and hands the accepted path to OpenFile, which reads the file, loads it into a new
 * CReplayView and shows that as a window-modal window over the frame. OpenFile closes any previous
 * view first. CloseView runs on the view's leaveRequested and on this object's destruction; it
 * releases the view and emits replayClosed. SaveGame writes finished games into the same folder.
 */
#include "ReplayLauncher.h"

#include "CReplayView.h"
#include "MessageBox.h"
#include "replay/ReplayStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

namespace quellin {

namespace {

constexpr char kBoxCaption[] = "Watch Replay";

} // namespace

CReplayLauncher::CReplayLauncher(QWidget* frame) : QObject(frame), m_Frame(frame) {}

CReplayLauncher::~CReplayLauncher() {
    CloseView();
}

QString CReplayLauncher::ReplaysFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath("Replays");
}

bool CReplayLauncher::SaveGame(const Replay& replay, QString& error) {
    std::string reason;
    // The local offset from UTC in seconds goes along with the replay. An empty path means
    // failure, and error takes the reason either way.
    const int64_t offset = QDateTime::currentDateTime().offsetFromUtc();
    const auto path =
        SaveReplay(ReplaysFolder().toStdString(), replay, offset, reason, kReplaysKept);
    error = QString::fromStdString(reason);
    return !path.empty();
}

void CReplayLauncher::OpenDialog() {
    // m_Dialog is a QPointer and goes null when the dialog deletes itself on close; while the
    // dialog lives, a second request only raises it.
    if (m_Dialog) {
        m_Dialog->raise();
        return;
    }
    // Created first, so the dialog can open inside the folder even on a first run.
    QDir().mkpath(ReplaysFolder());
    m_Dialog = new QFileDialog(m_Frame, "Watch Replay", ReplaysFolder(),
                               QString("Replays (*%1);;All files (*)").arg(kReplayExtension));
    m_Dialog->setFileMode(QFileDialog::ExistingFile);
    m_Dialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_Dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_Dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { OpenFile(path); });
    // open() returns at once; the choice arrives later through fileSelected.
    m_Dialog->open();
}

bool CReplayLauncher::OpenFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessageBox(m_Frame, QString("Cannot open %1.").arg(path), kBoxCaption,
                       QMessageBox::Warning);
        return false;
    }
    // One byte beyond the largest replay is enough to tell that a file is too large.
    const QByteArray bytes = file.read(static_cast<qint64>(kReplayMaxBytes) + 1);
    // The previous replay window goes before the new file is loaded, even if the new file then
    // fails.
    CloseView();
    auto* view = new CReplayView(m_Frame);
    // A top-level window owned by the frame, which blocks input to the frame while it is open.
    view->setWindowFlag(Qt::Window);
    view->setWindowModality(Qt::WindowModal);
    view->setAttribute(Qt::WA_DeleteOnClose);
    QString message;
    if (!view->Load(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                    message)) {
        // A failed load never showed the view, so it is deleted at once.
        delete view;
        ShowMessageBox(m_Frame, message, kBoxCaption, QMessageBox::Warning);
        return false;
    }
    m_View = view;
    connect(view, &CReplayView::leaveRequested, this, [this] { CloseView(); });
    view->show();
    view->setFocus();
    // A replay that stops early says why, over the table it stops at.
    if (!message.isEmpty())
        ShowMessageBox(view, message, kBoxCaption, QMessageBox::Warning);
    return true;
}

void CReplayLauncher::CloseView() {
    if (!m_View)
        return;
    CReplayView* view = m_View;
    // Cleared before hiding, so any further call finds nothing to close.
    m_View.clear();
    view->hide();
    // deleteLater, because CloseView can run inside the view's own Exit, key or close handler,
    // which must not lose its object while it runs.
    view->deleteLater();
    emit replayClosed();
}

} // namespace quellin

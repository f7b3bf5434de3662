#pragma once
// "Watch Replay...": a file dialog on the replays folder, opened without blocking, then the
// replay window over the frame. A file that does not verify gets its box; a bad one opens
// nothing. Closing the replay window returns to whatever the frame was showing.
//
// Also where finished games are saved: the "Replays" folder under the application's data
// folder, keeping the newest files.

#include "replay/ReplayFormat.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include "CReplayView.h"

namespace quellin {

class CReplayLauncher : public QObject {
    Q_OBJECT

public:
    // frame: the window the dialog, the boxes and the replay window belong to.
    explicit CReplayLauncher(QWidget* frame);
    ~CReplayLauncher() override;

    // The folder replays are saved in and the dialog opens on.
    static QString ReplaysFolder();
    // Saves a finished game; false (and the reason) when it could not be written.
    static bool SaveGame(const Replay& replay, QString& error);

    // Opens the file dialog; the chosen file opens when the dialog is accepted.
    void OpenDialog();
    // Reads, verifies and shows a file. False when nothing was opened (a bad file).
    bool OpenFile(const QString& path);

    QFileDialog* Dialog() const { return m_Dialog; }
    CReplayView* View() const { return m_View; }

signals:
    // The replay window was closed.
    void replayClosed();

private:
    void CloseView();

    QWidget* m_Frame;
    QPointer<QFileDialog> m_Dialog;
    QPointer<CReplayView> m_View;
};

} // namespace quellin

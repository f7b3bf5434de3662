#pragma once
// Every message box the user sees goes through ShowMessageBox, so that tests can capture
// the text and caption instead of waiting on a box.
//
// Boxes never run an event loop of their own: ShowMessageBox opens the box (window-modal
// over its parent's window) and returns at once; the answer arrives later through `done`.

#include <QMessageBox>
#include <QString>
#include <functional>

namespace quellin {

struct ShownMessage {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

// Called once with the button that closed the box. It is never called once `parent` has
// gone, so it may use the parent freely.
using MessageDone = std::function<void(QMessageBox::StandardButton)>;

// Opens the box and returns the box (null while a capture is installed). The box deletes
// itself when closed and goes with its parent.
QMessageBox* ShowMessageBox(QWidget* parent, const QString& text, const QString& caption,
                            QMessageBox::Icon icon,
                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                            MessageDone done = {});

using MessageCapture = std::function<QMessageBox::StandardButton(const ShownMessage&)>;

// Installs a capture for tests; an empty function restores real boxes. With a capture, the
// box is not shown: the capture decides the answer, and `done` gets it on the next turn of
// the event loop, as it would from a real box.
void SetMessageCapture(MessageCapture capture);

// A capture that records every message and answers each with a fixed button.
class MessageRecorder {
public:
    explicit MessageRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    const QList<ShownMessage>& messages() const { return m_Messages; }
    void clear() { m_Messages.clear(); }
    void setAnswer(QMessageBox::StandardButton answer) { m_Answer = answer; }

private:
    QList<ShownMessage> m_Messages;
    QMessageBox::StandardButton m_Answer;
};

} // namespace quellin

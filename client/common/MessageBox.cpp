/*
 * Sends message boxes through one process-wide capture slot. While the slot holds a function, that
 * function gives the answer and no modal box is shown. MessageRecorder fills the slot for its
 * lifetime.
 */
#include "MessageBox.h"

namespace quellin {

namespace {
MessageCapture& Capture() {
    static MessageCapture capture;
    return capture;
}
} // namespace

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text,
                                           const QString& caption, QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons) {
    if (Capture()) {
        return Capture()(ShownMessage{text, caption, icon, buttons});
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    // Plain text, so markup characters in a message show as typed.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetMessageCapture(MessageCapture capture) { Capture() = std::move(capture); }

MessageRecorder::MessageRecorder(QMessageBox::StandardButton answer) : m_Answer(answer) {
    SetMessageCapture([this](const ShownMessage& message) {
        m_Messages.append(message);
        return m_Answer;
    });
}

// Empties the slot, so the lambda holding this cannot run once the recorder is gone. A second
// recorder replaces the first, and destroying either one brings back real boxes.
MessageRecorder::~MessageRecorder() { SetMessageCapture({}); }

} // namespace quellin

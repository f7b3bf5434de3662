#pragma once
// Every message box the user sees goes through ShowMessageBox, so that tests can capture
// the text and caption instead of blocking on a modal box.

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

// Returns the button pressed. With a capture installed, the box is not shown; the capture
// decides the answer.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& text,
                                           const QString& caption, QMessageBox::Icon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

using MessageCapture = std::function<QMessageBox::StandardButton(const ShownMessage&)>;

// Installs a capture for tests; an empty function restores real boxes.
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

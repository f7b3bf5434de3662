/*
 * Every message box is routed through ShowMessageBox. With a capture installed, the capture picks
 * the answer and `done` receives it on a zero-delay timer. Otherwise a plain-text, self-deleting,
 * modal QMessageBox is opened without blocking and reports the button that finished it.
 * SetMessageCapture replaces the single function-local capture. MessageRecorder installs a
 * recording capture for its lifetime and removes it in its destructor.
 */
#include "MessageBox.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace quellin {

namespace {
// A function-local static, so the capture exists on first use whatever the order of static
// initialisation.
MessageCapture& Capture() {
    static MessageCapture capture;
    return capture;
}

// The captured answer reaches `done` the way a real box's would: after the caller returned,
// and not at all if the parent went meanwhile.
void DeliverLater(QWidget* parent, QMessageBox::StandardButton answer, MessageDone done) {
    if (!done) {
        return;
    }
    QObject* context = parent != nullptr ? static_cast<QObject*>(parent)
                                         : static_cast<QObject*>(QCoreApplication::instance());
    // The timer call is tied to context, so Qt drops it if the parent is deleted before the next
    // event-loop turn; with no parent, the application object keeps it alive.
    QTimer::singleShot(0, context, [answer, done = std::move(done)] { done(answer); });
}
} // namespace

QMessageBox* ShowMessageBox(QWidget* parent, const QString& text, const QString& caption,
                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                            MessageDone done) {
    if (Capture()) {
        const QMessageBox::StandardButton answer =
            Capture()(ShownMessage{text, caption, icon, buttons});
        DeliverLater(parent, answer, std::move(done));
        return nullptr;
    }
    auto* box = new QMessageBox(icon, caption, text, buttons, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    if (done) {
        // The box is the context: a box deleted with its parent never calls back.
        QObject::connect(box, &QDialog::finished, box, [box, done = std::move(done)](int) {
            const QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
            // When no standard button was clicked, the escape button's value is reported in its
            // place.
            done(pressed != QMessageBox::NoButton ? pressed
                                                  : box->standardButton(box->escapeButton()));
        });
    }
    box->open();
    return box;
}

void SetMessageCapture(MessageCapture capture) {
    Capture() = std::move(capture);
}

MessageRecorder::MessageRecorder(QMessageBox::StandardButton answer) : m_Answer(answer) {
    // The lambda captures this, so the recorder must outlive every box shown while it is
    // installed; its destructor removes it.
    SetMessageCapture([this](const ShownMessage& message) {
        m_Messages.append(message);
        return m_Answer;
    });
}

MessageRecorder::~MessageRecorder() {
    SetMessageCapture({});
}

} // namespace quellin

#include "FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace quellin {

namespace {

class FocusReturn : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            auto* closed = static_cast<QWidget*>(watched);
            if (closed->isWindow() && closed->parentWidget() != nullptr) {
                GiveBackLater(closed, closed->parentWidget()->window());
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // After the hide has been handled: the owner takes the focus unless another window of
    // ours has it meanwhile (a box that opened in place of the one that closed).
    static void GiveBackLater(QWidget* closed, QWidget* owner) {
        QPointer<QWidget> gone(closed);
        QPointer<QWidget> target(owner);
        QTimer::singleShot(0, owner, [gone, target] {
            QWidget* active = QApplication::activeWindow();
            const bool taken = active != nullptr && active != gone && active->isVisible();
            if (target && target->isVisible() && !taken) {
                target->activateWindow();
            }
        });
    }
};

} // namespace

void InstallFocusReturn() {
    static FocusReturn* installed = nullptr;
    if (installed != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    installed = new FocusReturn(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

} // namespace quellin

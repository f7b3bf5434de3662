// quellin-noticeboard: the lobby's noticeboard page, drawn by a process of its own inside a
// window of the client's. The web engine's memory, processes and threads then last only as
// long as the lobby shows the page, and the client's own window never composes web content.
//
//   quellin-noticeboard WINDOW-ID WIDTH HEIGHT
//
// WINDOW-ID is the native window to draw in, WIDTH and HEIGHT the page's size in that
// window's logical pixels. Addresses to show come on standard input, one a line. Each page
// that finishes loading is reported on standard output as "loaded 1" or "loaded 0". The
// program ends when standard input closes: the client has let go of the page, or has gone.
//
// The page is read-only, and its window never takes the keyboard: the X server hands a key
// to the window under the pointer when the client's window has the focus (and always
// without a window manager), so a key pressed with the pointer over the page goes on to the
// client's window, and the client's keys (F1 to F4, the menus' keys) work there too.

#include "WebEngineSetup.h"

#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEngineView>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

#ifdef QUELLIN_HELPER_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

// An address longer than this is not one the client sends; it is dropped.
constexpr qsizetype kMaxLine = 8192;

struct Arguments {
    WId parent = 0;
    int width = 0;
    int height = 0;
};

bool ParseArguments(const QStringList& args, Arguments& out) {
    if (args.size() != 4)
        return false;
    bool ok[3] = {};
    out.parent = WId(args[1].toULongLong(&ok[0]));
    out.width = args[2].toInt(&ok[1]);
    out.height = args[3].toInt(&ok[2]);
    return ok[0] && ok[1] && ok[2] && out.parent != 0 && out.width > 0 && out.width <= 16384 &&
           out.height > 0 && out.height <= 16384;
}

// Reads standard input as it arrives and loads each whole line as an address.
class AddressReader {
public:
    explicit AddressReader(QWebEngineView& view)
        : m_View(view), m_Notifier(0, QSocketNotifier::Read) {
        QObject::connect(&m_Notifier, &QSocketNotifier::activated, [this] { Read(); });
    }

private:
    void Read() {
        char buffer[4096];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            m_Notifier.setEnabled(false);
            QCoreApplication::exit(0); // unconditional, unlike quit()
            return;
        }
        m_Pending.append(buffer, n);
        for (qsizetype end = m_Pending.indexOf('\n'); end >= 0; end = m_Pending.indexOf('\n')) {
            const QByteArray line = m_Pending.left(end).trimmed();
            m_Pending.remove(0, end + 1);
            if (!line.isEmpty())
                m_View.load(QUrl(QString::fromUtf8(line)));
        }
        if (m_Pending.size() > kMaxLine)
            m_Pending.clear();
    }

    QWebEngineView& m_View;
    QSocketNotifier m_Notifier;
    QByteArray m_Pending;
};

// Stops the window from selecting key events, so that the X server passes them on to the
// nearest window that does: the client's, which holds this one.
void RefuseKeyboard(QWindow* window) {
#ifdef QUELLIN_HELPER_XCB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || window == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id), nullptr);
    if (attributes == nullptr)
        return;
    const uint32_t mask = attributes->your_event_mask &
                          ~uint32_t(XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    std::free(attributes);
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}

void PlaceInParent(QWidget& view, QWindow* parent) {
    view.winId();
    view.windowHandle()->setParent(parent);
    view.windowHandle()->setPosition(0, 0);
    RefuseKeyboard(view.windowHandle());
}

// The view's native window is made anew when the page's renderer arrives and the window's
// surface type changes; a new one is a top-level window, so it is put back in the client's.
class KeepInParent : public QObject {
public:
    KeepInParent(QWidget& view, QWindow* parent) : m_View(view), m_Parent(parent) {
        view.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_View && event->type() == QEvent::WinIdChange)
            QMetaObject::invokeMethod(
                this, [this] { PlaceInParent(m_View, m_Parent); }, Qt::QueuedConnection);
        return false;
    }

private:
    QWidget& m_View;
    QWindow* m_Parent;
};

} // namespace

int main(int argc, char** argv) {
    quellin::PrepareWebEngine();
    QApplication app(argc, argv);
    Arguments args;
    if (!ParseArguments(app.arguments(), args)) {
        std::fputs("usage: quellin-noticeboard WINDOW-ID WIDTH HEIGHT\n", stderr);
        return 2;
    }
    QWindow* parent = QWindow::fromWinId(args.parent);
    if (parent == nullptr)
        return 1;
    QWebEngineView view;
    view.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    view.setAttribute(Qt::WA_ShowWithoutActivating);
    view.setGeometry(0, 0, args.width, args.height);
    PlaceInParent(view, parent);
    view.show();
    KeepInParent keeper(view, parent);
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        std::printf("loaded %d\n", ok ? 1 : 0);
        std::fflush(stdout);
    });
    AddressReader reader(view);
    // The helper's one event loop, entered once here as in any program's main().
    return app.exec();
}

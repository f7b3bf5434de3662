// The in-process web view, in a module of its own. The client loads it only when the
// noticeboard's helper program cannot be used (see Explorer1.h): a web engine linked into the
// client would cost its memory in every run, page or no page.

#include <QWebEngineView>
#include <QWidget>

extern "C" Q_DECL_EXPORT QWidget* quellin_new_web_view(QWidget* parent) {
    return new QWebEngineView(parent);
}

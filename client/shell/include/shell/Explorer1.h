#pragma once
// The embedded web browser of the lobby form's noticeboard.

#include <QString>
#include <QWebEngineView>

namespace quellin {

class CExplorer1 : public QWebEngineView {
    Q_OBJECT
public:
    explicit CExplorer1(QWidget* parent = nullptr);

    // Loads the page at url (any scheme the browser knows, including our qrc: pages).
    void Navigate(const QString& url);
};

} // namespace quellin

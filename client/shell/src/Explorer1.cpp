/*
 * A web view whose Navigate loads the given address string as a URL.
 */
#include "shell/Explorer1.h"

#include <QUrl>

namespace quellin {

CExplorer1::CExplorer1(QWidget* parent) : QWebEngineView(parent) {}

void CExplorer1::Navigate(const QString& url) {
    load(QUrl(url));
}

} // namespace quellin

// The noticeboard browser: the page we ship loads in a real web view, and the address comes
// from the settings.

#include "shell/Explorer1.h"
#include "shell/QuellinApp.h"
#include "shell/QuellinSettings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace quellin;

class ExplorerTest : public QObject {
    Q_OBJECT

private slots:
    void showsLocalNoticeboard();
    void missingPageFailsToLoad();
};

void ExplorerTest::showsLocalNoticeboard() {
    QTemporaryDir config;
    QVERIFY(config.isValid());
    CQuellinSettings settings(config.filePath("Quellin.ini"), CPasswordProtector());
    CExplorer1 view;
    view.resize(500, 300);
    view.show();
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.Navigate(settings.NoticeboardUrl());
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.last().at(0).toBool(), true);
    QCOMPARE(view.url(), QUrl("qrc:/noticeboard/index.html"));
    QCOMPARE(view.title(), QString("Tovel Noticeboard"));
}

void ExplorerTest::missingPageFailsToLoad() {
    CExplorer1 view;
    view.resize(300, 200);
    view.show();
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.Navigate("qrc:/noticeboard/no-such-page.html");
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.last().at(0).toBool(), false);
}

int main(int argc, char** argv) {
    // As the program does: shared GL contexts, and no browser sandbox when run as root.
    CQuellinApp app(argc, argv);
    ExplorerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_explorer.moc"

// The chat log append, the coloured edit, the status-bar progress bar, the about box and
// the resource icons, on real widgets and real rendered pixels.

#include "shell/AboutDlg.h"
#include "shell/ChatText.h"
#include "shell/ColourEdit.h"
#include "shell/HyperLink.h"
#include "shell/ProgressBar.h"
#include "shell/QuellinSettings.h"
#include "shell/Resources.h"
#include "shell/StatusBar.h"

#include <QMainWindow>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

using namespace quellin;

namespace {

// Builds exactly length characters of numbered lines, cutting the last one short. For example, 25
// gives one 19-character line plus 6 characters of the next. Filler(0) is empty because the loop
// never runs.
QString Filler(int length) {
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        text += QString("line %1 of the chat\n").arg(i);
    }
    return text.left(length);
}

// Returns the foreground colour of the character at position, read from a cursor placed just after
// it.
QColor ColourAt(QTextEdit& log, int position) {
    QTextCursor cursor(log.document());
    cursor.setPosition(position + 1); // the format of the character before the cursor
    return cursor.charFormat().foreground().color();
}

} // namespace

class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void chatLogKeepsLastThousand_data();
    void chatLogKeepsLastThousand();
    void chatLogColoursEachAppend();
    void chatLogScrollsToNewLines();
    void colourEditDrawsItsColours();
    void progressBarInStatusPane();
    void progressBarNeedsStatusBar();
    void aboutBoxLinks();
    void resourceIcons();
};

// Each row gives how many characters the log already holds and the text to append. The lengths sit
// on either side of the CHAT_LOG_KEEP limit.
void WidgetsTest::chatLogKeepsLastThousand_data() {
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("appended");
    QTest::newRow("empty log") << 0 << "\nfirst";
    QTest::newRow("just under") << 999 << "\nabc";
    QTest::newRow("exactly 1000") << 1000 << "\nabc";
    QTest::newRow("one over") << 1001 << "\nabc";
    QTest::newRow("1500 characters") << 1500 << "\nhello there";
    QTest::newRow("long append stays whole") << 1200 << QString(1500, QChar('x'));
}

void WidgetsTest::chatLogKeepsLastThousand() {
    QFETCH(int, before);
    QFETCH(QString, appended);
    QTextEdit log;
    log.setReadOnly(true);
    const QString existing = Filler(before);
    log.setPlainText(existing);
    QCOMPARE(log.toPlainText().size(), before);
    AppendChatText(&log, appended, Qt::cyan);
    // Expected result: only the last CHAT_LOG_KEEP characters of the old text survive. The
    // appended text is kept whole even when it is longer than that limit, as the 1500-character
    // row checks.
    const QString kept = existing.right(qMin(before, CHAT_LOG_KEEP));
    QCOMPARE(log.toPlainText(), kept + appended);
}

void WidgetsTest::chatLogColoursEachAppend() {
    QTextEdit log;
    AppendChatText(&log, "\nme: hi", QColor(255, 255, 255));
    AppendChatText(&log, "\nyou: hello", QColor(0, 255, 255));
    // The CR LF pair is expected to come out as a single line break, as the comparison below
    // shows.
    AppendChatText(&log, "\r\nnotice", QColor(255, 0, 0));
    const QString text = log.toPlainText();
    QCOMPARE(text, QString("\nme: hi\nyou: hello\nnotice"));
    // Each piece keeps its own colour, so a later append must not recolour earlier text.
    QCOMPARE(ColourAt(log, text.indexOf("me")), QColor(255, 255, 255));
    QCOMPARE(ColourAt(log, text.indexOf("you")), QColor(0, 255, 255));
    QCOMPARE(ColourAt(log, text.indexOf("notice")), QColor(255, 0, 0));
    // Colour only: no bold, italic or underline comes with it.
    QTextCursor cursor(log.document());
    cursor.setPosition(text.indexOf("notice") + 1);
    QVERIFY(!cursor.charFormat().font().bold());
    QVERIFY(!cursor.charFormat().font().underline());
}

void WidgetsTest::chatLogScrollsToNewLines() {
    QTextEdit log;
    log.setReadOnly(true);
    // Small enough that 30 lines overflow it, giving the scroll bar a non-zero maximum.
    log.resize(200, 80);
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    for (int i = 0; i < 30; ++i) {
        AppendChatText(&log, QString("\nline %1").arg(i), Qt::white);
    }
    QScrollBar* bar = log.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // The newest line is in view.
    QTextCursor last(log.document());
    last.movePosition(QTextCursor::End);
    // The cursor rect at the end of the document must lie inside the viewport.
    QVERIFY(log.viewport()->rect().contains(log.cursorRect(last).center()));
}

void WidgetsTest::colourEditDrawsItsColours() {
    CColourEdit edit;
    edit.resize(120, 24);
    edit.SetTextColour(QColor(255, 255, 255));
    edit.SetBkColour(QColor(0, 0, 0));
    edit.setText("WWWWWW");
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    const QImage image = edit.grab().toImage();
    // A 4-pixel margin keeps the frame out of the counted area.
    const QRect inside = image.rect().adjusted(4, 4, -4, -4);
    int dark = 0;
    int bright = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Grey below 40 counts as dark and above 200 as bright. More than half the area dark
            // shows the background, and more than 20 bright pixels show the text.
            const int grey = qGray(image.pixel(x, y));
            dark += grey < 40;
            bright += grey > 200;
        }
    }
    const int area = inside.width() * inside.height();
    QVERIFY2(dark > area / 2, "the background is black");
    QVERIFY2(bright > 20, "the text is white");
    QCOMPARE(edit.TextColour(), QColor(255, 255, 255));
    QCOMPARE(edit.BkColour(), QColor(0, 0, 0));
}

void WidgetsTest::progressBarInStatusPane() {
    QMainWindow frame;
    auto* status = new CStatusBar(&frame);
    frame.setStatusBar(status);
    // Two panes. Pane 1 is the one the bar is expected to use, and Clear must later restore its
    // text.
    QVERIFY(status->SetIndicators(2));
    status->SetPaneInfo(0, 150, true);
    status->SetPaneInfo(1, 800, true);
    status->SetPaneText(1, "before");
    frame.resize(1094, 300);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    CProgressBar progress;
    // The range becomes 0 to 12, and the pane's text must become a single space while the bar is
    // shown.
    QVERIFY(progress.Create(status, 12));
    QVERIFY(progress.IsWindow());
    QProgressBar* bar = progress.Control();
    QCOMPARE(bar->parentWidget(), status);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 12);
    QCOMPARE(status->GetPaneText(1), QString(" "));

    // Recomputes the bar's place from the pane's current rect. Left is one space plus four more
    // space widths in from the pane; right is 60 % of the remaining width back from the pane's
    // right edge, never left of left; a tenth of the height is trimmed top and bottom. Example:
    // pane left 0, width 800, space 4 px gives left 20, right 800 - 60*780/100 = 332, width 312.
    auto expectedPlace = [&]() {
        const QRect pane = status->GetItemRect(1);
        const QFontMetrics metrics(status->font());
        const int left =
            pane.left() + metrics.horizontalAdvance(" ") + 4 * metrics.horizontalAdvance(' ');
        const int paneRight = pane.left() + pane.width();
        const int right = qMax(left, paneRight - (60 * (paneRight - left)) / 100);
        const int tenth = pane.height() / 10;
        return QRect(left, pane.top() + tenth, right - left, pane.height() - 2 * tenth);
    };
    QCOMPARE(bar->geometry(), expectedPlace());
    // The bar takes 40 % of the width after the left offset, so it is always under half the pane.
    QVERIFY(bar->geometry().width() < status->GetItemRect(1).width() / 2);

    for (int i = 0; i < 3; ++i) {
        progress.StepIt();
    }
    QCOMPARE(bar->value(), 3);
    QVERIFY(bar->isVisible());

    // The bar follows its pane when the panes change.
    status->SetPaneInfo(1, 400, true);
    // QTRY_COMPARE retries for a while, so the bar may follow the narrower 400-pixel pane after
    // this call returns.
    QTRY_COMPARE(bar->geometry(), expectedPlace());

    progress.Clear();
    QVERIFY(!bar->isVisible());
    QCOMPARE(status->GetPaneText(1), QString("before"));
    progress.Destroy();
    QVERIFY(!progress.IsWindow());

    // In pane 0 the bar gives back the idle text.
    QVERIFY(progress.Create(status, 5));
    // The pane is changed by writing m_Pane directly; Clear must then leave Ready in pane 0.
    progress.m_Pane = 0;
    progress.Clear();
    QCOMPARE(status->GetPaneText(0), QString("Ready"));
}

void WidgetsTest::progressBarNeedsStatusBar() {
    CProgressBar progress;
    // Create needs a status bar with panes. Both null and a bar without panes fail and leave no
    // window.
    QVERIFY(!progress.Create(nullptr, 10));
    QVERIFY(!progress.IsWindow());
    progress.StepIt(); // harmless without a window
    progress.Clear();
    CStatusBar empty; // no panes
    QVERIFY(!progress.Create(&empty, 10));
}

void WidgetsTest::aboutBoxLinks() {
    WebSettings web;
    web.contact = "mailto:someone@games.test";
    web.questions = "mailto:help@games.test";
    web.site = "https://games.test/";
    CAboutDlg about(web);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const struct {
        int id;
        QString url;
        QString shown;
    } links[] = {{CAboutDlg::IDC_CONTACT, web.contact, "someone@games.test"},
                 {CAboutDlg::IDC_QUESTIONS, web.questions, "help@games.test"},
                 {CAboutDlg::IDC_WEBSITE, web.site, "games.test/"}};
    for (const auto& link : links) {
        CHyperLink* control = about.Link(link.id);
        QVERIFY(control != nullptr);
        QCOMPARE(control->GetURL(), link.url);
        QCOMPARE(control->text(), link.shown);
        QCOMPARE(control->toolTip(), link.url);
    }
}

void WidgetsTest::resourceIcons() {
    // Each listed id must load a non-null icon. A failure reports the id.
    for (int id : {128, 172, 173, 174, 179, 181, 32776, 32777, 32786, 32789, 57664}) {
        QVERIFY2(!LoadIcon(id).isNull(), qPrintable(QString::number(id)));
    }
    QVERIFY(LoadIcon(32785).isNull()); // "Rules" has no icon
    QVERIFY(LoadIconByName("No Such Item").isNull());
    // Both bitmaps must be 16 by 16 with a transparent top-left pixel, which shows the mask was
    // applied.
    for (int id : {131, 132}) {
        const QPixmap bitmap = LoadMaskedBitmap(id);
        QCOMPARE(bitmap.size(), QSize(16, 16));
        QCOMPARE(bitmap.toImage().pixelColor(0, 0).alpha(), 0);
    }
}

QTEST_MAIN(WidgetsTest)
#include "test_widgets.moc"

// The hyperlink control: set-up, colours, hover underlining with its timer, and opening its
// URL through the system, with real failures (no opener on the PATH, missing files).

#include "MessageBox.h"
#include "shell/HyperLink.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace quellin;

// Stands in for the desktop's opener of one URL scheme, registered with the system's URL
// opening so that a successful open launches nothing.
class SchemeHandler : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the handler, in order, so a test can compare the count before and after
    // a click.
    QList<QUrl> opened;
public slots:
    // The slot's name must match the "open" given to setUrlHandler, which calls it by that name.
    void open(const QUrl& url) { opened.append(url); }
};

namespace {

// Sends an enter event straight to the control at its centre, giving the point in the control's,
// its window's and the screen's coordinates. This way the hover handling runs without waiting for
// the window system.
void Hover(CHyperLink& link) {
    const QPointF inside(link.width() / 2.0, link.height() / 2.0);
    QEnterEvent enter(inside, link.mapTo(link.window(), inside), link.mapToGlobal(inside));
    QCoreApplication::sendEvent(&link, &enter);
}

// Renders the control with grab() and counts the pixels within 40 of the colour on every channel,
// so blended text-edge pixels still count. A count of zero means the colour is not drawn at all.
int CountPixels(CHyperLink& link, const QColor& colour) {
    const QImage image = link.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += qAbs(pixel.red() - colour.red()) < 40 &&
                     qAbs(pixel.green() - colour.green()) < 40 &&
                     qAbs(pixel.blue() - colour.blue()) < 40;
        }
    }
    return count;
}

} // namespace

// m_Dir and m_Handler last for the whole run. initTestCase changes the process environment once,
// so every later test opens URLs with no browser or mail program to be found.
class HyperLinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void setUpFromTextOrUrl_data();
    void setUpFromTextOrUrl();
    void failedOpenShowsReason_data();
    void failedOpenShowsReason();
    void reasonsTable_data();
    void reasonsTable();
    void successfulOpenMarksVisited();
    void hoverUnderlines_data();
    void hoverUnderlines();

private:
    QTemporaryDir m_Dir;
    SchemeHandler m_Handler;
};

void HyperLinkTest::initTestCase() {
    QVERIFY(m_Dir.isValid());
    // Nothing on this desktop can open a web address or a mail address.
    qputenv("PATH", QFile::encodeName(m_Dir.filePath("no-programs-here")));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    // Only the "quellintest" scheme goes to m_Handler, which gives the tests a URL that opens
    // successfully.
    QDesktopServices::setUrlHandler("quellintest", &m_Handler, "open");
}

// With no URL set, the text is used as the URL. With no text, the URL is shown as the text.
void HyperLinkTest::setUpFromTextOrUrl_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("usedUrl");
    QTest::newRow("text only") << "https://games.test"
                               << ""
                               << "https://games.test"
                               << "https://games.test";
    QTest::newRow("URL only") << ""
                              << "mailto:a@games.test"
                              << "mailto:a@games.test"
                              << "mailto:a@games.test";
    QTest::newRow("both") << "Our site"
                          << "https://games.test/"
                          << "Our site"
                          << "https://games.test/";
}

// Checks that the control sizes itself to the font metrics of its text and keeps the x given to
// setGeometry. It also checks that the URL is the tool tip and that the text is drawn in (0,0,238)
// with no hover red.
void HyperLinkTest::setUpFromTextOrUrl() {
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(QString, shownText);
    QFETCH(QString, usedUrl);
    QWidget parent;
    parent.resize(400, 100);
    CHyperLink link(text, &parent);
    link.setGeometry(10, 10, 300, 40);
    if (!url.isEmpty()) {
        link.SetURL(url);
    }
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(link.text(), shownText);
    QCOMPARE(link.GetURL(), usedUrl);
    QCOMPARE(link.toolTip(), usedUrl);
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    // Fitted to its text.
    const QFontMetrics metrics(link.font());
    QCOMPARE(link.width(), metrics.horizontalAdvance(shownText));
    QCOMPARE(link.height(), metrics.height());
    QCOMPARE(link.x(), 10);
    QVERIFY(CountPixels(link, QColor(0, 0, 238)) > 0);
    QCOMPARE(CountPixels(link, QColor(255, 0, 0)), 0);
}

// Each row pairs a URL that cannot be opened here with the reason expected under the fixed
// heading. The unreadable-file row is added only when not running as root.
void HyperLinkTest::failedOpenShowsReason_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no web browser")
        << "https://games.test/Noticeboard/"
        << "There is no application associated\nwith the given filename extension.";
    QTest::newRow("no mail program")
        << "mailto:someone@games.test"
        << "There is no application associated\nwith the given filename extension.";
    QTest::newRow("missing file") << "file://" + m_Dir.filePath("missing.htm")
                                  << "The specified file was not found.";
    QTest::newRow("missing folder")
        << "file://" + m_Dir.filePath("nowhere/page.htm") << "The specified path was not found.";
    if (::geteuid() != 0) { // root reads every file
        const QString locked = m_Dir.filePath("locked.htm");
        QFile file(locked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Only the owner's write bit is left, so even the owner cannot read the file.
        QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        QTest::newRow("unreadable file")
            << "file://" + locked << "The operating system denied\naccess to the specified file.";
    }
    // An empty URL and a host name containing spaces both report a missing file.
    QTest::newRow("no address") << ""
                                << "The specified file was not found.";
    QTest::newRow("not an address") << "http://bad host name/"
                                    << "The specified file was not found.";
}

// A click whose open fails must show exactly one warning and leave the link unvisited, in its
// normal colour.
void HyperLinkTest::failedOpenShowsReason() {
    QFETCH(QString, url);
    QFETCH(QString, reason);
    MessageRecorder recorder;
    QWidget parent;
    CHyperLink link("Click here", &parent);
    link.SetURL(url);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QTest::mouseClick(&link, Qt::LeftButton);
    QCOMPARE(recorder.messages().size(), 1);
    QCOMPARE(recorder.messages()[0].text, "Unable to open hyperlink:\n\n" + reason);
    QCOMPARE(recorder.messages()[0].icon, QMessageBox::Warning);
    QVERIFY(!link.IsVisited());
    QCOMPARE(link.CurrentTextColour(), QColor(0, 0, 238));
}

// The listed codes map to fixed texts. Any other code, negative ones included, gives "Unknown
// Error (n) occurred." with the number inserted, as with 1234.
void HyperLinkTest::reasonsTable_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("0") << 0 << "The operating system is out\nof memory or resources.";
    QTest::newRow("5") << 5 << "The operating system denied\naccess to the specified file.";
    QTest::newRow("8") << 8 << "There was not enough memory to complete the operation.";
    QTest::newRow("11") << 11
                        << "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    QTest::newRow("26") << 26 << "A sharing violation occurred. ";
    QTest::newRow("27") << 27 << "The filename association is\nincomplete or invalid.";
    QTest::newRow("28")
        << 28 << "The DDE transaction could not\nbe completed because the request timed out.";
    QTest::newRow("29") << 29 << "The DDE transaction failed.";
    QTest::newRow("30") << 30
                        << "The DDE transaction could not\nbe completed because other DDE "
                           "transactions\nwere being processed.";
    QTest::newRow("32") << 32 << "The specified dynamic-link library was not found.";
    QTest::newRow("other") << 1234 << "Unknown Error (1234) occurred.";
    QTest::newRow("negative") << -7 << "Unknown Error (-7) occurred.";
}

// FailureText is static, so the table is checked without a control or a click.
void HyperLinkTest::reasonsTable() {
    QFETCH(int, code);
    QFETCH(QString, reason);
    QCOMPARE(CHyperLink::FailureText(code), "Unable to open hyperlink:\n\n" + reason);
}

// Opening through the registered handler must pass the exact URL once, show no message, mark the
// link visited and switch it to m_VisitedColour. QTRY_VERIFY waits for the repaint to show that
// colour.
void HyperLinkTest::successfulOpenMarksVisited() {
    MessageRecorder recorder;
    QWidget parent;
    CHyperLink link("Visit", &parent);
    link.SetURL("quellintest://games.test/page");
    link.m_VisitedColour = QColor(128, 0, 128);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    // Compared with a count taken first, because m_Handler is shared by all tests.
    const qsizetype before = m_Handler.opened.size();
    QTest::mouseClick(&link, Qt::LeftButton);
    QCOMPARE(m_Handler.opened.size(), before + 1);
    QCOMPARE(m_Handler.opened.last(), QUrl("quellintest://games.test/page"));
    QVERIFY(recorder.messages().isEmpty());
    QVERIFY(link.IsVisited());
    QCOMPARE(link.CurrentTextColour(), QColor(128, 0, 128));
    QTRY_VERIFY(CountPixels(link, QColor(128, 0, 128)) > 0);
}

// Mode -1 underlines only while the pointer is over the link, 0 never and 1 always. The text turns
// red while hovering in every mode.
void HyperLinkTest::hoverUnderlines_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("underlinedWhileOver");
    QTest::addColumn<bool>("underlinedAfter");
    QTest::newRow("underline while hovering") << -1 << true << false;
    QTest::newRow("never") << 0 << false << false;
    QTest::newRow("always") << 1 << true << true;
}

// The real cursor is put over the link before the enter event, so the timer's checks find it
// inside. Moving the cursor to the parent's far corner lets a check see the exit, which must stop
// the timer and restore the underline and the unvisited colour.
void HyperLinkTest::hoverUnderlines() {
    QFETCH(int, mode);
    QFETCH(bool, underlinedWhileOver);
    QFETCH(bool, underlinedAfter);
    QWidget parent;
    parent.resize(300, 120);
    CHyperLink link("Hover me", &parent);
    link.move(20, 20);
    link.SetURL("quellintest://games.test/");
    link.SetUnderline(mode);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCursor::setPos(link.mapToGlobal(QPoint(link.width() / 2, link.height() / 2)));
    Hover(link);
    QVERIFY(link.IsOverControl());
    QVERIFY(link.IsHoverTimerActive());
    QCOMPARE(link.font().underline(), underlinedWhileOver);
    QCOMPARE(link.CurrentTextColour(), QColor(255, 0, 0));
    QTRY_VERIFY(CountPixels(link, QColor(255, 0, 0)) > 0);
    // While the pointer stays, the timer's checks change nothing.
    QTest::qWait(3 * CHyperLink::HOVER_CHECK_MS);
    QVERIFY(link.IsOverControl());

    QCursor::setPos(parent.mapToGlobal(QPoint(280, 110)));
    QTRY_VERIFY(!link.IsOverControl());
    QVERIFY(!link.IsHoverTimerActive());
    QCOMPARE(link.font().underline(), underlinedAfter);
    QCOMPARE(link.CurrentTextColour(), QColor(0, 0, 238));
}

QTEST_MAIN(HyperLinkTest)
#include "test_hyperlink.moc"

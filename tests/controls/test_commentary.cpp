// The commentary panel: what each kind of game shows, the player rows and group markers,
// the name column, and the shot clock, all read back from rendered pixels.

#include "CStaticCmtry.h"
#include "ControlDraw.h"
#include "ControlsTestSupport.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QtTest>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

// The colours the panel paints with; probes compare pixels exactly against them, so a change in
// any drawing colour breaks the checks.
const QColor HEADING(180, 0, 0);
const QColor CUE_BALL(220, 220, 220);
const QColor RED(230, 0, 0);
const QColor YELLOW(230, 230, 0);
const QColor BLACK(0, 0, 0);
// Default panel size, whose width Panel can override; ROW1 and ROW2 are the top y of the two
// player rows, and probes add offsets to them.
constexpr int PANEL_W = 700, PANEL_H = 85;
constexpr int ROW1 = 9, ROW2 = 31;

// A game form as the panel sees it: a fixed snapshot the test sets.
class FixedGame : public CCmtrySource {
public:
    // Returned by value each time it is asked for, so a test can change the snapshot between
    // paints, as the clock test does.
    CmtryState state;
    CmtryState CommentaryState() const override { return state; }
};

// Baseline state used by every test: two names, with every other field at CmtryState's defaults.
CmtryState CpuGame() {
    CmtryState s;
    s.player1Name = QStringLiteral("Player 1");
    s.player2Name = QStringLiteral("CPU (Skill Level - High)");
    return s;
}

// The game is declared before the widget, so the widget is destroyed first and never outlives the
// source pointer SetSource gave it.
struct Panel {
    FixedGame game;
    std::unique_ptr<CStaticCmtry> widget;

    explicit Panel(const CmtryState& state, int width = PANEL_W) {
        game.state = state;
        widget = std::make_unique<CStaticCmtry>();
        UseSystemColours(*widget);
        widget->resize(width, PANEL_H);
        widget->SetSource(&game);
    }
    QImage Image() { return Render(*widget); }
};

// Two shadow probes on a row's frame: one at x 55 halfway down the row, and one at x 300 on its
// top edge.
bool HasRowFrame(const QImage& image, int y0) {
    return Pixel(image, 55, y0 + 10) == SHADOW && Pixel(image, 300, y0) == SHADOW;
}
// Shadow probes on the clock frame's left edge (8, 30) and top edge (30, 9).
bool HasClockBox(const QImage& image) {
    return Pixel(image, 8, 30) == SHADOW && Pixel(image, 30, 9) == SHADOW;
}
QRect HeadingText(const QImage& image) {
    return BoundsOf(image, HEADING, QRect(14, 14, 600, 22));
}
// The commentary line is drawn in the heading colour, so the two are told apart only by the area
// searched.
QRect CommentaryText(const QImage& image) {
    return BoundsOf(image, HEADING, QRect(0, 55, PANEL_W, 30));
}

// The four quarter points of the clock square, well away from the number and the radials.
const QPoint CLOCK_NE(44, 15), CLOCK_SE(44, 45), CLOCK_SW(13, 45), CLOCK_NW(13, 15);

} // namespace

// Each test with a _data slot runs once per row added there.
class CommentaryTest : public QObject {
    Q_OBJECT
private slots:
    void whatEachGameShows_data();
    void whatEachGameShows();
    void turnMarkerFollowsTheTurn();
    void groupMarkers_data();
    void groupMarkers();
    void nameColumnNarrowsForWideNames_data();
    void nameColumnNarrowsForWideNames();
    void clockSector_data();
    void clockSector();
    void clockNumberAndClipping();
    void updateClockRepaintsOnlyTheClock();
    void commentaryLineClippedToItsBox();
};

// An empty heading stands for the normal view, with rows, commentary line and clock. A game that
// ended before the opponent joined shows that view too, not the connecting heading.
void CommentaryTest::whatEachGameShows_data() {
    QTest::addColumn<bool>("practice");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("joined");
    QTest::addColumn<QString>("heading"); // empty: the rows, the line and the clock
    QTest::newRow("practice") << true << false << true << false << "Practice Game";
    QTest::newRow("online, waiting for the opponent")
        << false << true << true << false << "Connecting To Opponent...";
    QTest::newRow("online, opponent joined") << false << true << true << true << "";
    QTest::newRow("online, ended before the opponent joined")
        << false << true << false << false << "";
    QTest::newRow("against the CPU") << false << false << true << false << "";
}

void CommentaryTest::whatEachGameShows() {
    QFETCH(bool, practice);
    QFETCH(bool, online);
    QFETCH(bool, running);
    QFETCH(bool, joined);
    QFETCH(QString, heading);
    CmtryState state = CpuGame();
    state.practice = practice;
    state.online = online;
    state.gameRunning = running;
    state.opponentJoined = joined;
    state.secondsLeft = 60;
    Panel panel(state);
    panel.widget->m_Commentary = QStringLiteral("Your Turn");
    const QImage image = panel.Image();

    // Face and etched edge in every case.
    QCOMPARE(Pixel(image, 1, 40), SHADOW);
    QCOMPARE(Pixel(image, 2, 40), HIGHLIGHT);
    QCOMPARE(Pixel(image, PANEL_W - 1, 40), HIGHLIGHT);
    QCOMPARE(Pixel(image, PANEL_W - 2, 40), SHADOW);
    QCOMPARE(Pixel(image, 600, 70), FACE);

    // A heading replaces the whole normal view: neither row frame, the clock box nor the
    // commentary line is drawn under it.
    const bool rows = heading.isEmpty();
    QCOMPARE(HasRowFrame(image, ROW1), rows);
    QCOMPARE(HasRowFrame(image, ROW2), rows);
    QCOMPARE(HasClockBox(image), rows);
    QCOMPARE(!CommentaryText(image).isNull(), rows);
    if (rows)
        return;
    // The heading, in its own font, starting at x 14.
    const QRect text = HeadingText(image);
    QVERIFY(!text.isNull());
    // The heading may start up to 3 px right of x 14 for the first glyph's bearing, and its width
    // must be within 2 px of what CellFont(22) measures.
    QVERIFY(text.left() >= 14 && text.left() <= 17);
    const QFontMetrics metrics(draw::CellFont(22));
    QVERIFY(qAbs(text.width() - metrics.boundingRect(heading).width()) <= 2);
}

// The row of the player to move shows the cue ball at x 68 and a dark pixel at x 60, where the
// other row shows plain face.
void CommentaryTest::turnMarkerFollowsTheTurn() {
    for (const bool localTurn : {true, false}) {
        CmtryState state = CpuGame();
        state.localTurn = localTurn;
        Panel panel(state);
        const QImage image = panel.Image();
        const int toPlay = localTurn ? ROW1 : ROW2;
        const int waiting = localTurn ? ROW2 : ROW1;
        QCOMPARE(Pixel(image, 68, toPlay + 10), CUE_BALL);
        QCOMPARE(Pixel(image, 60, toPlay + 10), QColor(50, 50, 50));
        QCOMPARE(Pixel(image, 68, waiting + 10), FACE);
        QCOMPARE(Pixel(image, 60, waiting + 10), FACE);
    }
}

// Group -1 draws the split open-table square. Every other code draws a round marker with a dark
// rim, and 30 is drawn black like 40.
void CommentaryTest::groupMarkers_data() {
    QTest::addColumn<int>("group");
    QTest::addColumn<QColor>("top");    // at the marker's centre column, upper part
    QTest::addColumn<QColor>("bottom"); // lower part
    QTest::addColumn<QColor>("rim");    // just inside the box edge, above the square
    QTest::newRow("table open") << -1 << RED << YELLOW << FACE;
    QTest::newRow("reds") << 10 << RED << RED << QColor(50, 50, 50);
    QTest::newRow("yellows") << 20 << YELLOW << YELLOW << QColor(50, 50, 50);
    QTest::newRow("on the black") << 40 << BLACK << BLACK << QColor(50, 50, 50);
    QTest::newRow("cue ball code") << 30 << BLACK << BLACK << QColor(50, 50, 50);
}

void CommentaryTest::groupMarkers() {
    QFETCH(int, group);
    QFETCH(QColor, top);
    QFETCH(QColor, bottom);
    QFETCH(QColor, rim);
    CmtryState state = CpuGame();
    state.player1Group = group;
    // Row two shows the open square too when the table is open, and the reds otherwise.
    state.player2Group = group == -1 ? -1 : 10;
    Panel panel(state);
    const QImage image = panel.Image();
    QCOMPARE(Pixel(image, 88, ROW1 + 7), top);
    QCOMPARE(Pixel(image, 88, ROW1 + 12), bottom);
    QCOMPARE(Pixel(image, 88, ROW1 + 2), rim);
    // The open table's square has no outline and spans the box's width, not its height.
    if (group == -1) {
        QCOMPARE(Pixel(image, 81, ROW1 + 5), RED);
        QCOMPARE(Pixel(image, 95, ROW1 + 14), YELLOW);
        QCOMPARE(Pixel(image, 96, ROW1 + 14), FACE);
        QCOMPARE(Pixel(image, 88, ROW1 + 15), FACE);
    } else {
        QCOMPARE(Pixel(image, 81, ROW1 + 2), FACE); // a round ball leaves the corner clear
    }
    // The second row has its own marker: the open square, or the reds.
    if (group == -1) {
        QCOMPARE(Pixel(image, 88, ROW2 + 7), RED);
        QCOMPARE(Pixel(image, 88, ROW2 + 12), YELLOW);
    } else {
        QCOMPARE(Pixel(image, 88, ROW2 + 10), RED);
    }
}

void CommentaryTest::nameColumnNarrowsForWideNames_data() {
    // With slack 1 the panel is wide + 132 px and the names start at x 112; at 0 or below the
    // column moves to x 102.
    QTest::addColumn<int>("slack"); // (R - 4) - (widest name + 127)
    QTest::addColumn<int>("column");
    QTest::newRow("one pixel short of the edge") << 1 << 112;
    QTest::newRow("reaching the edge") << 0 << 102;
    QTest::newRow("past the edge") << -20 << 102;
}

void CommentaryTest::nameColumnNarrowsForWideNames() {
    QFETCH(int, slack);
    QFETCH(int, column);
    CmtryState state = CpuGame();
    state.player1Name = QStringLiteral("Il");
    state.player2Name = QStringLiteral("Wilhelmina Wax");
    // Only the second name is measured, being the wider of the two.
    const int wide = QFontMetrics(draw::CellFont(16)).horizontalAdvance(state.player2Name);
    const int width = wide + 127 + 4 + slack;
    Panel panel(state, width);
    const QImage image = panel.Image();
    for (const int y0 : {ROW1, ROW2}) {
        // Black text is searched per row from x 99 to 8 px short of the right edge, in a 16 px
        // band.
        const QRect name = BoundsOf(image, BUTTON_TEXT, QRect(99, y0 + 2, width - 107, 16));
        QVERIFY2(!name.isNull(), "the name is drawn");
        QVERIFY2(name.left() >= column && name.left() <= column + 2,
                 qPrintable(QStringLiteral("name starts at %1").arg(name.left())));
    }
}

// The lit sector starts at 12 o'clock and runs clockwise in proportion to the seconds left. The NE
// point sits 45 degrees round, about 7.5 s, so 5 s misses it; 59 s reaches about 354 degrees, past
// the NW point near 313.
void CommentaryTest::clockSector_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("ne");
    QTest::addColumn<bool>("se");
    QTest::addColumn<bool>("sw");
    QTest::addColumn<bool>("nw");
    QTest::newRow("60: the whole square") << 60 << true << true << true << true;
    QTest::newRow("59: all but a sliver") << 59 << true << true << true << true;
    QTest::newRow("45: three quarters") << 45 << true << true << true << false;
    QTest::newRow("30: 12 to 6 o'clock") << 30 << true << true << false << false;
    QTest::newRow("15: 12 to 3 o'clock") << 15 << true << false << false << false;
    QTest::newRow("5: a narrow wedge") << 5 << false << false << false << false;
    QTest::newRow("0: plain face") << 0 << false << false << false << false;
}

void CommentaryTest::clockSector() {
    QFETCH(int, seconds);
    QFETCH(bool, ne);
    QFETCH(bool, se);
    QFETCH(bool, sw);
    QFETCH(bool, nw);
    CmtryState state = CpuGame();
    state.secondsLeft = seconds;
    Panel panel(state);
    const QImage image = panel.Image();
    auto lit = [&](QPoint p) { return Pixel(image, p.x(), p.y()) == HIGHLIGHT; };
    QCOMPARE(lit(CLOCK_NE), ne);
    QCOMPARE(lit(CLOCK_SE), se);
    QCOMPARE(lit(CLOCK_SW), sw);
    QCOMPARE(lit(CLOCK_NW), nw);
    // Along 12 o'clock, just right of the vertical through the centre: lit whenever any
    // time is left.
    QCOMPARE(Pixel(image, 31, 12) == HIGHLIGHT, seconds > 0);
    // Just left of 12 o'clock only the full minute reaches.
    QCOMPARE(Pixel(image, 28, 12) == HIGHLIGHT, seconds == 60);
    // The sector's clockwise edge: at 15 s it is the 3 o'clock radial.
    if (seconds == 15) {
        QCOMPARE(Pixel(image, 46, 27), HIGHLIGHT);
        QCOMPARE(Pixel(image, 46, 33), FACE);
    }
}

// The loop order matters: 60 comes first, so its digits set the width that the single digits of 7
// and 0 are compared against.
void CommentaryTest::clockNumberAndClipping() {
    QRect sixty;
    for (const int seconds : {60, 7, 0}) {
        CmtryState state = CpuGame();
        state.secondsLeft = seconds;
        Panel panel(state);
        const QImage image = panel.Image();
        // The frame, and nothing of the sector outside the square it encloses.
        QVERIFY(HasClockBox(image));
        QCOMPARE(Pixel(image, 49, 30), SHADOW);
        QCOMPARE(Pixel(image, 29, 50), SHADOW);
        const QRect lit = BoundsOf(image, HIGHLIGHT, QRect(3, 4, 60, 55));
        if (seconds == 60)
            QCOMPARE(lit, QRect(9, 10, 40, 40));
        if (seconds == 0)
            QVERIFY(lit.isNull());
        // The number, centred at the top of (19, 20, 39, 40).
        const QRect digits = BoundsOf(image, BUTTON_TEXT, QRect(9, 10, 40, 40));
        QVERIFY(!digits.isNull());
        QVERIFY(digits.left() >= 19 && digits.right() <= 38);
        QVERIFY(digits.top() >= 20 && digits.bottom() <= 39);
        QVERIFY(qAbs((digits.left() - 19) - (38 - digits.right())) <= 2);
        if (seconds == 60)
            sixty = digits;
        else
            QVERIFY(digits.width() < sixty.width()); // one digit against two
    }
}

// The panel is shown, exposed and initialised, and pending events are processed first, so the
// startup paints end before the filter is installed.
void CommentaryTest::updateClockRepaintsOnlyTheClock() {
    CmtryState state = CpuGame();
    Panel panel(state);
    panel.widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.widget.get()));
    QTRY_VERIFY(panel.widget->IsInitialised());
    QCoreApplication::processEvents();

    // Watch the paint events the panel gets after the one-second tick.
    struct PaintWatch : QObject {
        QRegion painted;
        // Returning false lets each paint event still reach the panel; the filter only adds up the
        // regions.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } watch;
    panel.widget->installEventFilter(&watch);
    panel.game.state.secondsLeft = 15;
    panel.widget->UpdateClock();
    QTRY_VERIFY(!watch.painted.isEmpty());
    // The union of every region painted after the tick must be exactly the clock's rectangle.
    QCOMPARE(watch.painted.boundingRect(), CStaticCmtry::ClockRect());
    panel.widget->removeEventFilter(&watch);
}

// 200 capitals in a 900 px panel. The line must start at x 10 to 12, stay in the 16 px band from y
// 61, and be cut just short of x 610, well inside the panel's width.
void CommentaryTest::commentaryLineClippedToItsBox() {
    CmtryState state = CpuGame();
    Panel panel(state, 900);
    panel.widget->m_Commentary = QString(200, QLatin1Char('M'));
    const QImage image = panel.Image();
    const QRect line = BoundsOf(image, HEADING, image.rect());
    QVERIFY(!line.isNull());
    QVERIFY(line.left() >= 10 && line.left() <= 12);
    QVERIFY(line.top() >= 61 && line.bottom() < 61 + 16);
    QVERIFY(line.right() < 610);
    QVERIFY(line.right() > 600); // the text runs up to the edge of its box and is cut there
}

QTEST_MAIN(CommentaryTest)
#include "test_commentary.moc"

// The spin picker and the power bar: geometry, drawing read back from rendered pixels, and
// the pointer rules driven by real mouse events.

#include "CStaticCueSpin.h"
#include "CStaticPwrBar.h"
#include "ControlsTestSupport.h"

#include <QtTest>
#include <memory>

using namespace quellin;
using namespace quellin::test;

namespace {

const QColor BALL_FILL(210, 210, 210);
const QColor BALL_OUTLINE(145, 145, 145);
const QColor CROSS_HAIRS(170, 170, 170);
const QColor MARKER_OUTER(0, 0, 255);
const QColor MARKER_INNER(70, 130, 200);
const QColor BAR_FILL(150, 150, 150);
const QColor BLUE(0, 0, 255);
const QColor POWER_FILL(70, 130, 200);
const QColor CAPTION_LIGHT(200, 200, 200);
const QColor CAPTION_DARK(0, 0, 0);

std::unique_ptr<CStaticCueSpin> MakeSpin(int w, int h, bool painted = true) {
    auto spin = std::make_unique<CStaticCueSpin>();
    UseSystemColours(*spin);
    spin->resize(w, h);
    if (painted)
        Render(*spin); // the first paint measures the control
    return spin;
}

std::unique_ptr<CStaticPwrBar> MakeBar(int w, int h, bool painted = true) {
    auto bar = std::make_unique<CStaticPwrBar>();
    UseSystemColours(*bar);
    bar->resize(w, h);
    if (painted)
        Render(*bar);
    return bar;
}

} // namespace

class CueControlsTest : public QObject {
    Q_OBJECT
private slots:
    void spinGeometryAndDrawing_data();
    void spinGeometryAndDrawing();
    void spinPress_data();
    void spinPress();
    void spinDragLeavesAndReentersDisc();
    void spinShowSpin_data();
    void spinShowSpin();
    void spinResetAndFirstPaint();
    void spinPressBeforeFirstPaint();
    void powerFromPointer_data();
    void powerFromPointer();
    void powerDragPastEdges();
    void powerBarDrawing_data();
    void powerBarDrawing();
    void powerCaptionEmbossedInLowerBand();
    void resetPowerAndRealClicks();
    void disabledControlsKeepTheirLook();
};

void CueControlsTest::spinGeometryAndDrawing_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("centre");
    QTest::addColumn<int>("ballRadius");
    QTest::addColumn<int>("activeRadius");
    QTest::newRow("square") << QSize(80, 80) << QPoint(40, 40) << 39 << 35;
    QTest::newRow("wide, odd width") << QSize(81, 60) << QPoint(40, 30) << 29 << 26;
    QTest::newRow("tall, odd height") << QSize(60, 91) << QPoint(30, 45) << 29 << 26;
}

void CueControlsTest::spinGeometryAndDrawing() {
    QFETCH(QSize, size);
    QFETCH(QPoint, centre);
    QFETCH(int, ballRadius);
    QFETCH(int, activeRadius);
    auto spin = MakeSpin(size.width(), size.height(), false);
    QVERIFY(!spin->IsInitialised());
    const QImage image = Render(*spin);
    QVERIFY(spin->IsInitialised());
    QCOMPARE(spin->Centre(), centre);
    QCOMPARE(spin->BallRadius(), ballRadius);
    QCOMPARE(spin->ActiveRadius(), activeRadius);
    QCOMPARE(spin->MarkerPos(), centre);

    const int cx = centre.x(), cy = centre.y(), r = ballRadius;
    QCOMPARE(Pixel(image, 0, 0), FACE);
    QCOMPARE(Pixel(image, size.width() - 1, size.height() - 1), FACE);
    // Marker: the light inner disc on the darker blue one, at the centre.
    QCOMPARE(Pixel(image, cx, cy), MARKER_INNER);
    QCOMPARE(Pixel(image, cx - r / 7, cy), MARKER_OUTER);
    QCOMPARE(Pixel(image, cx - r / 9, cy), MARKER_INNER);
    // Cross-hairs across the whole ball.
    QCOMPARE(Pixel(image, cx + r / 2, cy), CROSS_HAIRS);
    QCOMPARE(Pixel(image, cx - r, cy), CROSS_HAIRS);
    QCOMPARE(Pixel(image, cx, cy - r / 2), CROSS_HAIRS);
    QCOMPARE(Pixel(image, cx, cy + r - 1), CROSS_HAIRS);
    // The ball's face, and its outline as the first pixel met from the left off the hairs.
    QCOMPARE(Pixel(image, cx + r / 2, cy + r / 3), BALL_FILL);
    const int row = cy + r / 2;
    int x = 0;
    while (x < cx && Pixel(image, x, row) == FACE)
        ++x;
    QCOMPARE(Pixel(image, x, row), BALL_OUTLINE);
    QVERIFY(x > cx - r);
    // Outside the ball towards a corner, the face shows.
    QCOMPARE(Pixel(image, cx + r * 8 / 10, cy + r * 8 / 10), FACE);
}

void CueControlsTest::spinPress_data() {
    // An 80 x 80 picker: centre (40, 40), active radius 35.
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("counts");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("top");
    QTest::newRow("on the active radius, right") << QPoint(75, 40) << true << 100 << 0;
    QTest::newRow("on the active radius, above") << QPoint(40, 5) << true << 0 << 100;
    QTest::newRow("on the active radius, below") << QPoint(40, 75) << true << 0 << -100;
    QTest::newRow("on the active radius, left") << QPoint(5, 40) << true << -100 << 0;
    QTest::newRow("inside, diagonal") << QPoint(64, 16) << true << 68 << 68;
    QTest::newRow("truncates toward zero, +-") << QPoint(43, 44) << true << 8 << -11;
    QTest::newRow("truncates toward zero, -+") << QPoint(37, 36) << true << -8 << 11;
    QTest::newRow("rim between 90% and 100%") << QPoint(77, 40) << false << 0 << 0;
    QTest::newRow("just past the radius, diagonal") << QPoint(65, 15) << false << 0 << 0;
    QTest::newRow("corner") << QPoint(1, 1) << false << 0 << 0;
    QTest::newRow("left of the control") << QPoint(-5, 40) << false << 0 << 0;
    QTest::newRow("above the control") << QPoint(40, -1) << false << 0 << 0;
    // Coordinates are unsigned 16-bit: 65536 pixels further left wraps onto the same point.
    QTest::newRow("wraps at 16 bits") << QPoint(40 - 65536, 30) << true << 0 << 28;
}

void CueControlsTest::spinPress() {
    QFETCH(QPoint, pos);
    QFETCH(bool, counts);
    QFETCH(int, side);
    QFETCH(int, top);
    auto spin = MakeSpin(80, 80);
    spin->m_SpinSide = 7;
    spin->m_SpinTop = -7;
    const QPoint centre = spin->Centre();

    Press(*spin, pos);
    QCOMPARE(spin->IsDragging(), counts);
    const QPoint marker(static_cast<uint16_t>(pos.x()), static_cast<uint16_t>(pos.y()));
    QCOMPARE(spin->MarkerPos(), counts ? marker : centre);
    QCOMPARE(spin->m_SpinSide, counts ? side : 7);
    QCOMPARE(spin->m_SpinTop, counts ? top : -7);

    Release(*spin, pos);
    QVERIFY(!spin->IsDragging());
    QCOMPARE(spin->MarkerPos(), counts ? marker : centre);
    const QImage image = Render(*spin);
    QCOMPARE(Pixel(image, spin->MarkerPos().x(), spin->MarkerPos().y()), MARKER_INNER);
    if (counts && (marker - centre).manhattanLength() > 12)
        QCOMPARE(Pixel(image, centre.x(), centre.y()), CROSS_HAIRS);
}

void CueControlsTest::spinDragLeavesAndReentersDisc() {
    auto spin = MakeSpin(80, 80);
    Press(*spin, QPoint(50, 40));
    QCOMPARE(spin->m_SpinSide, 28);
    Move(*spin, QPoint(60, 40));
    QCOMPARE(spin->MarkerPos(), QPoint(60, 40));
    QCOMPARE(spin->m_SpinSide, 57);

    // Out of the active disc, and off the control on the left and at the top: the marker
    // stays at the last position that counted.
    for (const QPoint outside : {QPoint(79, 40), QPoint(-3, 40), QPoint(40, -2)}) {
        Move(*spin, outside);
        QCOMPARE(spin->MarkerPos(), QPoint(60, 40));
        QCOMPARE(spin->m_SpinSide, 57);
        QCOMPARE(spin->m_SpinTop, 0);
    }
    // Back inside with the button still held: it follows again.
    Move(*spin, QPoint(40, 20));
    QCOMPARE(spin->MarkerPos(), QPoint(40, 20));
    QCOMPARE(spin->m_SpinSide, 0);
    QCOMPARE(spin->m_SpinTop, 57);

    Release(*spin, QPoint(90, 90));
    QVERIFY(!spin->IsDragging());
    QCOMPARE(spin->MarkerPos(), QPoint(40, 20));
    // Without the button, movement changes nothing.
    Move(*spin, QPoint(50, 50));
    QCOMPARE(spin->MarkerPos(), QPoint(40, 20));
    QCOMPARE(spin->m_SpinTop, 57);
    const QImage image = Render(*spin);
    QCOMPARE(Pixel(image, 40, 20), MARKER_INNER);
}

void CueControlsTest::spinShowSpin_data() {
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("top");
    QTest::addColumn<QPoint>("marker");
    QTest::newRow("no spin") << 0 << 0 << QPoint(40, 40);
    QTest::newRow("full right, full back spin") << 100 << -100 << QPoint(75, 75);
    QTest::newRow("full left, full top spin") << -100 << 100 << QPoint(5, 5);
    QTest::newRow("truncating, left and up") << -33 << 50 << QPoint(29, 23);
    QTest::newRow("truncating, right and down") << 33 << -50 << QPoint(51, 57);
}

void CueControlsTest::spinShowSpin() {
    QFETCH(int, side);
    QFETCH(int, top);
    QFETCH(QPoint, marker);
    auto spin = MakeSpin(80, 80);
    spin->m_SpinSide = 12;
    spin->m_SpinTop = -34;
    spin->ShowSpin(side, top);
    QCOMPARE(spin->MarkerPos(), marker);
    // Only the marker moves; the local player's chosen spin stays.
    QCOMPARE(spin->m_SpinSide, 12);
    QCOMPARE(spin->m_SpinTop, -34);
    const QImage image = Render(*spin);
    QCOMPARE(Pixel(image, marker.x(), marker.y()), MARKER_INNER);
}

void CueControlsTest::spinResetAndFirstPaint() {
    // Before the first paint nothing is measured; the first paint centres the marker,
    // overriding an earlier ShowSpin.
    auto fresh = MakeSpin(80, 80, false);
    fresh->ShowSpin(100, 100);
    QImage image = Render(*fresh);
    QCOMPARE(fresh->MarkerPos(), QPoint(40, 40));
    QCOMPARE(Pixel(image, 40, 40), MARKER_INNER);

    auto spin = MakeSpin(80, 80);
    Press(*spin, QPoint(60, 30));
    Release(*spin, QPoint(60, 30));
    QVERIFY(spin->m_SpinSide != 0 && spin->m_SpinTop != 0);
    spin->ResetSpin();
    QCOMPARE(spin->m_SpinSide, 0);
    QCOMPARE(spin->m_SpinTop, 0);
    QCOMPARE(spin->MarkerPos(), QPoint(40, 40));
    image = Render(*spin);
    QCOMPARE(Pixel(image, 40, 40), MARKER_INNER);
    QCOMPARE(Pixel(image, 60, 30), BALL_FILL);
}

void CueControlsTest::spinPressBeforeFirstPaint() {
    // A click that arrives before the control has been measured has no disc to land in
    // (at the unmeasured centre the active radius is 0 and must not be divided by).
    auto spin = MakeSpin(80, 80, false);
    for (const QPoint pos : {QPoint(0, 0), QPoint(40, 40)}) {
        Press(*spin, pos);
        QVERIFY(!spin->IsDragging());
        QCOMPARE(spin->m_SpinSide, 0);
        QCOMPARE(spin->m_SpinTop, 0);
        Release(*spin, pos);
    }
}

void CueControlsTest::powerFromPointer_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("power");
    QTest::newRow("x 0") << 100 << 0 << 1;
    QTest::newRow("x 1") << 100 << 1 << 1;
    QTest::newRow("x 2") << 100 << 2 << 3;
    QTest::newRow("x 49 of 100") << 100 << 49 << 50;
    QTest::newRow("x 98 of 100") << 100 << 98 << 99;
    QTest::newRow("rightmost pixel of 100") << 100 << 99 << 100;
    QTest::newRow("x equal to the width") << 100 << 100 << 100;
    QTest::newRow("past the right edge") << 100 << 150 << 100;
    QTest::newRow("rightmost pixel of 173") << 173 << 172 << 100;
    QTest::newRow("middle of 173") << 173 << 86 << 50;
    QTest::newRow("left of the control") << 100 << -1 << 1;
    QTest::newRow("far left of the control") << 100 << -20 << 1;
    QTest::newRow("largest x on the right") << 100 << 15000 << 100;
    QTest::newRow("beyond the largest x") << 100 << 15001 << 1;
    QTest::newRow("wraps at 16 bits") << 100 << 49 - 65536 << 50;
}

void CueControlsTest::powerFromPointer() {
    QFETCH(int, width);
    QFETCH(int, x);
    QFETCH(int, power);
    auto bar = MakeBar(width, 40);
    QCOMPARE(bar->MeasuredWidth(), width);
    bar->m_Power = 77;
    // A press and release without movement sets the power to the point clicked.
    Press(*bar, QPoint(x, 10));
    QVERIFY(bar->IsDragging());
    QCOMPARE(bar->m_Power, power);
    bar->m_Power = 77;
    Release(*bar, QPoint(x, 10));
    QVERIFY(!bar->IsDragging());
    QCOMPARE(bar->m_Power, power);
}

void CueControlsTest::powerDragPastEdges() {
    auto bar = MakeBar(100, 40);
    Press(*bar, QPoint(50, 10));
    QCOMPARE(bar->m_Power, 51);
    Move(*bar, QPoint(300, 10));
    QCOMPARE(bar->m_Power, 100);
    Move(*bar, QPoint(-20, 10));
    QCOMPARE(bar->m_Power, 1);
    Move(*bar, QPoint(30, 60));
    QCOMPARE(bar->m_Power, 31);
    Release(*bar, QPoint(-5, 10));
    QCOMPARE(bar->m_Power, 1);
    QVERIFY(!bar->IsDragging());
    Move(*bar, QPoint(60, 10));
    QCOMPARE(bar->m_Power, 1);
}

void CueControlsTest::powerBarDrawing_data() {
    QTest::addColumn<int>("power");
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("37") << 37;
    QTest::newRow("50") << 50;
    QTest::newRow("100") << 100;
}

void CueControlsTest::powerBarDrawing() {
    QFETCH(int, power);
    const int w = 200, h = 60;
    const int mid = (h * 55) / 100; // 33: the fill ends here and the caption band begins
    const int fillRight = (w * power) / 100;
    auto bar = MakeBar(w, h);
    bar->m_Power = power;
    const QImage image = Render(*bar);

    // Rounded bar with a blue frame; the corner outside the rounding shows the face.
    QCOMPARE(Pixel(image, 0, 0), FACE);
    QCOMPARE(Pixel(image, w / 2, 0), BLUE);
    QCOMPARE(Pixel(image, 0, h / 2), BLUE);
    QCOMPARE(Pixel(image, w - 1, h / 2), BLUE);
    QCOMPARE(Pixel(image, w / 2, h - 1), BLUE);
    // Row by row across the inside of the bar: the fill runs from x 1 to fillRight - 3 with
    // a blue line on its top, right and bottom edges and none on its left.
    const int y = (6 + mid - 1) / 2;
    auto expected = [&](int x, int row) {
        const bool edgeRow = row == 6 || row == mid - 1;
        if (fillRight <= 1)
            return BAR_FILL;
        if (x <= fillRight - 2 && (edgeRow || x == fillRight - 2))
            return BLUE;
        if (x <= fillRight - 3 && row > 6 && row < mid - 1)
            return POWER_FILL;
        return BAR_FILL;
    };
    for (const int row : {6, y, mid - 1}) {
        for (int x = 1; x < w - 1; ++x) {
            if (Pixel(image, x, row) != expected(x, row))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(row)));
        }
    }
    for (const int row : {5, mid}) {
        for (int x = 6; x < w - 6; ++x)
            QCOMPARE(Pixel(image, x, row), BAR_FILL);
    }
    // No fill colour below the fill's bottom edge.
    QVERIFY(BoundsOf(image, POWER_FILL, QRect(0, mid - 1, w, h - mid + 1)).isNull());
}

void CueControlsTest::powerCaptionEmbossedInLowerBand() {
    const int w = 200, h = 60, mid = (h * 55) / 100;
    QRect previous;
    for (const int power : {1, 50, 100}) {
        auto bar = MakeBar(w, h);
        bar->m_Power = power;
        const QImage image = Render(*bar);
        const QRect dark = BoundsOf(image, CAPTION_DARK, image.rect());
        const QRect light = BoundsOf(image, CAPTION_LIGHT, image.rect());
        QVERIFY2(!dark.isNull() && !light.isNull(), "the caption is drawn");
        // In the band below the fill, centred across the bar.
        QVERIFY(dark.top() >= mid && dark.bottom() < h);
        QVERIFY(qAbs(dark.left() - (w - 1 - dark.right())) <= 2);
        // The light copy sits one pixel up and to the left of the dark one.
        QCOMPARE(light.topLeft(), dark.topLeft() - QPoint(1, 1));
        // More digits make a wider caption.
        if (!previous.isNull())
            QVERIFY(dark.width() >= previous.width());
        previous = dark;
    }
}

void CueControlsTest::resetPowerAndRealClicks() {
    // Both controls on a shown window, clicked through the platform's own event path.
    QWidget window;
    auto* bar = new CStaticPwrBar(&window);
    auto* spin = new CStaticCueSpin(&window);
    UseSystemColours(*bar);
    UseSystemColours(*spin);
    bar->setGeometry(10, 10, 100, 40);
    spin->setGeometry(10, 60, 80, 80);
    window.resize(200, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(bar->IsInitialised() && spin->IsInitialised());

    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(49, 20));
    QCOMPARE(bar->m_Power, 50);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(98, 20));
    QCOMPARE(bar->m_Power, 99);
    QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, QPoint(75, 40));
    QCOMPARE(spin->m_SpinSide, 100);
    QCOMPARE(spin->m_SpinTop, 0);
    QVERIFY(!spin->IsDragging());

    bar->ResetPower();
    QCOMPARE(bar->m_Power, 50);
    const QImage image = Render(*bar);
    const int y = (6 + (40 * 55) / 100 - 1) / 2;
    QCOMPARE(Pixel(image, 45, y), POWER_FILL);
    QCOMPARE(Pixel(image, 52, y), BAR_FILL);
}

void CueControlsTest::disabledControlsKeepTheirLook() {
    // The game form disables both controls while a shot runs; they are drawn as before, in
    // the system colours, not in the palette's greyed-out ones.
    auto bar = MakeBar(100, 40);
    auto spin = MakeSpin(80, 80);
    for (QWidget* control : {static_cast<QWidget*>(bar.get()), static_cast<QWidget*>(spin.get())}) {
        QPalette palette = control->palette();
        palette.setColor(QPalette::Disabled, QPalette::Button, QColor(90, 20, 20));
        control->setPalette(palette);
        const QImage enabled = Render(*control);
        control->setEnabled(false);
        const QImage disabled = Render(*control);
        QCOMPARE(Pixel(disabled, 0, 0), FACE);
        QCOMPARE(disabled, enabled);
    }
}

QTEST_MAIN(CueControlsTest)
#include "test_cue_controls.moc"

/*
 * Paints a grey ball with cross-hairs and a blue marker, and turns left-button presses and drags
 * inside an active disc into side and top spin. The first paint calls Measure, which fixes the
 * centre, the ball radius and the active radius; until then SpinFromPointer rejects every pointer.
 * A press starts a drag only inside the disc. Moves and the release then update the spins and the
 * marker while the pointer stays inside. ShowSpin moves only the marker from given spin values,
 * and ResetSpin recentres it and zeroes both spins.
 */
#include "CStaticCueSpin.h"

#include "ControlDraw.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quellin {

namespace {

const QColor BALL_FILL(210, 210, 210);
const QColor BALL_OUTLINE(145, 145, 145);
const QColor CROSS_HAIRS(170, 170, 170);
const QColor MARKER_OUTER(0, 0, 255);
const QColor MARKER_INNER(70, 130, 200);

// Pointer positions reach the controls as unsigned 16-bit values, so a position left of or
// above the control is a very large number.
uint16_t PointerCoordinate(qreal value) {
    // The floor comes first, then the wrap to 16 bits, so -0.5 becomes -1 and then 65535, a value
    // far outside any disc.
    return static_cast<uint16_t>(static_cast<int32_t>(std::floor(value)));
}

void SolidDisc(QPainter& painter, int32_t x, int32_t y, int32_t radius, const QColor& colour) {
    draw::Ellipse(painter, x - radius, y - radius, x + radius, y + radius, colour, colour);
}

} // namespace

CStaticCueSpin::CStaticCueSpin(QWidget* parent) : QWidget(parent) {}

// For a 60 x 60 control the centre is (30, 30), the ball radius is min(30, 30) - 1 = 29 and the
// active radius is 29 * 90 / 100 = 26. The marker is also put at the centre, so any marker
// position set before the first paint is replaced.
void CStaticCueSpin::Measure() {
    m_Left = 0;
    m_Top = 0;
    m_Right = width();
    m_Bottom = height();
    m_Width = m_Right - m_Left;
    m_Height = m_Bottom - m_Top;
    m_CentreX = m_Width / 2;
    m_CentreY = m_Height / 2;
    m_BallRadius = std::min(m_Width / 2, m_Height / 2) - 1;
    m_ActiveRadius = (m_BallRadius * 90) / 100;
    m_MarkerX = m_CentreX;
    m_MarkerY = m_CentreY;
    m_Initialised = true;
}

void CStaticCueSpin::ResetSpin() {
    m_MarkerX = m_CentreX;
    m_MarkerY = m_CentreY;
    m_SpinSide = 0;
    m_SpinTop = 0;
    update();
}

void CStaticCueSpin::ShowSpin(int32_t side, int32_t top) {
    // Screen y grows downwards, so top spin subtracts. With an active radius of 26, side 50 and
    // top -100 put the marker 13 px right of and 26 px below the centre.
    m_MarkerX = m_CentreX + (m_ActiveRadius * side) / 100;
    m_MarkerY = m_CentreY - (m_ActiveRadius * top) / 100;
    update();
}

void CStaticCueSpin::paintEvent(QPaintEvent*) {
    if (!m_Initialised)
        Measure();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor face = draw::SystemColour(*this, QPalette::Button);
    // Passing right + 1 and bottom + 1 makes the fill cover every client pixel, because
    // FillNoOutline stops one pixel short.
    draw::FillNoOutline(painter, m_Left, m_Top, m_Right + 1, m_Bottom + 1, face);
    // A control too small for a ball (min(w, h) / 2 <= 1) shows only its face.
    if (m_BallRadius <= 0)
        return;

    draw::Ellipse(painter, m_CentreX - m_BallRadius, m_CentreY - m_BallRadius,
                  m_CentreX + m_BallRadius, m_CentreY + m_BallRadius, BALL_FILL, BALL_OUTLINE);
    draw::Line(painter, m_CentreX - m_BallRadius, m_CentreY, m_CentreX + m_BallRadius, m_CentreY,
               CROSS_HAIRS);
    draw::Line(painter, m_CentreX, m_CentreY - m_BallRadius, m_CentreX, m_CentreY + m_BallRadius,
               CROSS_HAIRS);
    // The outer disc is larger, so a ring of MARKER_OUTER shows around the inner one; with a
    // radius of 29 the two discs have radii 4 and 3.
    SolidDisc(painter, m_MarkerX, m_MarkerY, m_BallRadius / 7, MARKER_OUTER);
    SolidDisc(painter, m_MarkerX, m_MarkerY, m_BallRadius / 9, MARKER_INNER);
}

bool CStaticCueSpin::SpinFromPointer(uint16_t x, uint16_t y) {
    // Until the first paint has measured the control there is no disc to point into.
    if (m_ActiveRadius <= 0)
        return false;
    const int32_t dx = m_CentreX - x;
    const int32_t dy = m_CentreY - y;
    const double distance = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    if (distance > m_ActiveRadius)
        return false;
    // The quotient truncates toward zero. With the centre at 30 and an active radius of 26, x = 43
    // gives dx = -13 and side = 1300 / 26 = 50, right of centre.
    m_SpinSide = std::clamp((dx * -100) / m_ActiveRadius, -100, 100);
    // A pointer above the centre gives a positive dy and so top spin; y = centre - 26 gives 100.
    m_SpinTop = std::clamp((dy * 100) / m_ActiveRadius, -100, 100);
    return true;
}

void CStaticCueSpin::MoveMarker(uint16_t x, uint16_t y) {
    // The marker follows the raw pointer position, not the truncated spin values.
    m_MarkerX = x;
    m_MarkerY = y;
    update();
}

void CStaticCueSpin::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const uint16_t x = PointerCoordinate(event->position().x());
    const uint16_t y = PointerCoordinate(event->position().y());
    // A press outside the active disc starts no drag, and the spin is left unchanged.
    if (!SpinFromPointer(x, y))
        return;
    m_Dragging = true;
    MoveMarker(x, y);
}

void CStaticCueSpin::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_Dragging)
        return;
    const uint16_t x = PointerCoordinate(event->position().x());
    const uint16_t y = PointerCoordinate(event->position().y());
    // While dragging, positions outside the disc are ignored, so the marker stays at the last
    // inside point.
    if (SpinFromPointer(x, y))
        MoveMarker(x, y);
}

void CStaticCueSpin::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !m_Dragging)
        return;
    const uint16_t x = PointerCoordinate(event->position().x());
    const uint16_t y = PointerCoordinate(event->position().y());
    if (SpinFromPointer(x, y))
        MoveMarker(x, y);
    // The drag ends even when the release point lies outside the disc.
    m_Dragging = false;
    // Qt releases its implicit mouse grab with the button.
}

} // namespace quellin

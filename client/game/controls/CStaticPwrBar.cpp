/*
 * Paints the power bar and sets m_Power from the pointer's x on press, drag and release. The first
 * paint fixes m_Width; every pointer handler then converts x through PowerForPointer. A press
 * anywhere on the control sets the power, with no region test. m_LastX and m_LastY record the raw
 * position, but nothing in this file reads them.
 */
#include "CStaticPwrBar.h"

#include "ControlDraw.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quellin {

namespace {

const QColor BAR_FILL(150, 150, 150);
const QColor BAR_FRAME(0, 0, 255);
const QColor POWER_FILL(70, 130, 200);
const QColor POWER_EDGE(0, 0, 255);
const QColor CAPTION_LIGHT(200, 200, 200);
const QColor CAPTION_DARK(0, 0, 0);
constexpr int32_t CAPTION_HEIGHT = 22;
constexpr int32_t FILL_TOP_OFFSET = 6;
constexpr int32_t CORNER = 10;
// Pointer x values from 2 to this are positions on or right of the bar; anything else is left
// of it (a drag past the left edge arrives as a large unsigned value).
constexpr uint16_t MAX_POINTER_X = 15000;

// Negative positions wrap to large values such as 65535, which PowerForPointer treats as left of
// the bar.
uint16_t PointerCoordinate(qreal value) {
    return static_cast<uint16_t>(static_cast<int32_t>(std::floor(value)));
}

} // namespace

CStaticPwrBar::CStaticPwrBar(QWidget* parent) : QWidget(parent) {}

void CStaticPwrBar::ResetPower() {
    m_Power = 50;
    update();
}

// Example with a width of 200: x = 99 gives 100 * 100 / 200 = 50, and x = 250 gives 100. An x of 0
// or 1, or above MAX_POINTER_X, gives 1. The clamp also lifts small quotients, such as x = 2 on a
// width of 400 (0), up to 1. When x exceeds the width, no division takes place.
int32_t CStaticPwrBar::PowerForPointer(uint16_t x, int32_t width) {
    int32_t power = 1;
    if (x >= 2 && x <= MAX_POINTER_X)
        power = x > width ? 100 : ((x + 1) * 100) / width;
    return std::clamp(power, 1, 100);
}

void CStaticPwrBar::SetPowerFromPointer(uint16_t x) {
    // Before the first paint m_Width is 1, so any x from 2 to 15000 selects 100.
    m_Power = PowerForPointer(x, m_Width);
    update();
}

void CStaticPwrBar::paintEvent(QPaintEvent*) {
    if (!m_Initialised) {
        m_Left = 0;
        m_Top = 0;
        m_Right = width();
        m_Bottom = height();
        m_Width = m_Right - m_Left;
        m_Initialised = true;
    }
    const int32_t l = m_Left, t = m_Top, r = m_Right, b = m_Bottom;
    // The fill occupies the band from 6 px below the top down to 55% of the height; the caption
    // uses the rest.
    const int32_t mid = t + ((b - t) * 55) / 100;
    // With a width of 200 at 50%, fillRight is 100 and the fill covers pixels 1..98.
    const int32_t fillRight = (m_Width * m_Power) / 100;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    draw::FillNoOutline(painter, l, t, r + 1, b + 1, draw::SystemColour(*this, QPalette::Button));
    draw::RoundRect(painter, l, t, r, b, CORNER, CORNER, BAR_FILL, BAR_FRAME);
    draw::FillNoOutline(painter, l + 1, t + FILL_TOP_OFFSET, fillRight, mid, POWER_FILL);
    // The edge lines are drawn only when the fill is at least one pixel wide; otherwise they would
    // run backwards.
    if (l + 1 < fillRight) {
        draw::Line(painter, l + 1, t + FILL_TOP_OFFSET, fillRight - 1, t + FILL_TOP_OFFSET,
                   POWER_EDGE);
        draw::Line(painter, fillRight - 2, t + FILL_TOP_OFFSET, fillRight - 2, mid - 1, POWER_EDGE);
        draw::Line(painter, l + 1, mid - 1, fillRight - 1, mid - 1, POWER_EDGE);
    }
    // Light text one pixel up and left, dark text on top: an embossed caption.
    const QString caption = QStringLiteral("Power %1%").arg(m_Power);
    painter.setFont(draw::CellFont(CAPTION_HEIGHT));
    // The light copy is shifted one pixel up and left, so the dark copy on top leaves a light rim.
    draw::Text(painter, l - 1, mid - 1, r - 1, b - 1, caption, Qt::AlignCenter, CAPTION_LIGHT);
    draw::Text(painter, l, mid, r, b, caption, Qt::AlignCenter, CAPTION_DARK);
}

void CStaticPwrBar::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_Dragging = true;
    m_LastX = static_cast<int32_t>(event->position().x());
    m_LastY = static_cast<int32_t>(event->position().y());
    SetPowerFromPointer(PointerCoordinate(event->position().x()));
}

void CStaticPwrBar::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!m_Dragging)
        return;
    m_LastX = static_cast<int32_t>(event->position().x());
    m_LastY = static_cast<int32_t>(event->position().y());
    SetPowerFromPointer(PointerCoordinate(event->position().x()));
}

void CStaticPwrBar::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !m_Dragging)
        return;
    // The drag flag is cleared before the final value is set, so the release position still
    // counts.
    m_Dragging = false;
    m_LastX = static_cast<int32_t>(event->position().x());
    m_LastY = static_cast<int32_t>(event->position().y());
    SetPowerFromPointer(PointerCoordinate(event->position().x()));
}

} // namespace quellin

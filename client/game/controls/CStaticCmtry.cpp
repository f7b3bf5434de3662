/*
 * Paints the commentary panel: a flat face with an etched edge. When a source is set, the
 * CmtryState it returns chooses between a single heading and the full layout: two player rows, the
 * commentary line and a countdown clock. DrawPlayerRow places a turn marker, a group marker from
 * DrawGroupMarker and a name. UpdateClock(painter, ...) draws the clock as a highlighted pie
 * sector from ClockSector, under a clip, with the seconds written on top.
 */
#include "CStaticCmtry.h"

#include "ControlDraw.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace quellin {

namespace {

const QColor HEADING_COLOUR(180, 0, 0);
const QColor CUE_BALL_FILL(220, 220, 220);
const QColor BALL_OUTLINE(50, 50, 50);
const QColor RED_BALL(230, 0, 0);
const QColor YELLOW_BALL(230, 230, 0);
const QColor BLACK_BALL(0, 0, 0);

constexpr int32_t HEADING_X = 14, HEADING_Y = 14, HEADING_HEIGHT = 22;
constexpr int32_t LINE_X = 10, LINE_Y = 61, LINE_HEIGHT = 16;
constexpr int32_t TEXT_BOX_WIDTH = 600;
constexpr int32_t ROW1_Y = 9, ROW2_Y = 31;
constexpr int32_t NAME_HEIGHT = 16;
constexpr int32_t NAME_X = 112, NAME_X_NARROW = 102;
constexpr int32_t CLOCK_TEXT_HEIGHT = 20;

// The clock face is a 42-pixel square centred on (29, 30); its sector is drawn as a pie of
// radius 750/1000 of 42 pixels, which reaches past the square's corners.
constexpr double CLOCK_CENTRE_X = 29.0, CLOCK_CENTRE_Y = 30.0;
// 750 units at 42/1000 pixel each give a radius of 31.5 pixels, so the pie's bounding square is 63
// pixels wide around (29, 30).
constexpr double CLOCK_PIXELS_PER_UNIT = 42.0 / 1000.0;
constexpr double PIE_RADIUS_UNITS = 750.0;
constexpr double START_RADIAL_UNITS = 350.0;
constexpr double DEGREES_TO_RADIANS = 0.017453292;
constexpr int32_t DEGREES_PER_SECOND = 6;

QColor Face(const QWidget& w) {
    return draw::SystemColour(w, QPalette::Button);
}
QColor Shadow(const QWidget& w) {
    return draw::SystemColour(w, QPalette::Dark);
}
QColor Highlight(const QWidget& w) {
    return draw::SystemColour(w, QPalette::Light);
}
QColor ButtonText(const QWidget& w) {
    return draw::SystemColour(w, QPalette::ButtonText);
}

// The sector of the clock for s seconds left: from 12 o'clock clockwise through 6 degrees a
// second, as a start angle and a counter-clockwise span in degrees (Qt's convention, 0 at 3
// o'clock). A sector whose two radials coincide is the whole disc.
void ClockSector(int32_t secondsLeft, double& startDegrees, double& spanDegrees) {
    // For s = 15, a is 90 degrees: sx = 350 and sy truncates to 0, so start is 0 (3 o'clock) and
    // span is 90, the quarter from 12 to 3 o'clock. For s = 60, sx truncates to 0 and sy = 350, so
    // start is 90 and span is 0, which the first loop raises to 360.
    const double a = DEGREES_PER_SECOND * secondsLeft * DEGREES_TO_RADIANS;
    // Logical units with y pointing up, truncated to whole units.
    const int32_t sx = static_cast<int32_t>(START_RADIAL_UNITS * std::sin(a));
    const int32_t sy = static_cast<int32_t>(START_RADIAL_UNITS * std::cos(a));
    startDegrees =
        std::atan2(static_cast<double>(sy), static_cast<double>(sx)) * 180.0 / std::numbers::pi;
    spanDegrees = 90.0 - startDegrees;
    while (spanDegrees <= 0.0)
        spanDegrees += 360.0;
    while (spanDegrees > 360.0)
        spanDegrees -= 360.0;
}

} // namespace

CStaticCmtry::CStaticCmtry(QWidget* parent) : QWidget(parent) {}

void CStaticCmtry::paintEvent(QPaintEvent*) {
    // The bounds come from the first paint only and later resizes leave them unchanged. The row
    // frames and the narrow-name test both depend on m_Right.
    if (!m_Initialised) {
        m_Left = 0;
        m_Top = 0;
        m_Right = width();
        m_Bottom = height();
        m_Initialised = true;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    draw::FillNoOutline(painter, m_Left, m_Top, m_Right, m_Bottom, Face(*this));
    draw::EtchedEdge(painter, m_Left + 1, m_Top + 1, m_Right, m_Bottom, Shadow(*this),
                     Highlight(*this));
    // With no source set, only the empty etched panel is drawn.
    if (m_Source != nullptr)
        DrawPanel(painter, m_Source->CommentaryState());
}

void CStaticCmtry::DrawPanel(QPainter& painter, const CmtryState& state) {
    // Practice is tested first, so it wins over the online waiting heading. Either heading takes
    // the place of the rows, the commentary line and the clock.
    if (state.practice) {
        DrawHeading(painter, QStringLiteral("Practice Game"));
        return;
    }
    if (state.online && state.gameRunning && !state.opponentJoined) {
        DrawHeading(painter, QStringLiteral("Connecting To Opponent..."));
        return;
    }
    // The two rows pass the names in swapped order, so both compare the same pair and use the same
    // name column. The turn marker goes on row 1 when localTurn is set and on row 2 otherwise.
    DrawPlayerRow(painter, ROW1_Y, state.player1Name, state.player2Name, state.player1Group,
                  state.localTurn);
    DrawPlayerRow(painter, ROW2_Y, state.player2Name, state.player1Name, state.player2Group,
                  !state.localTurn);
    painter.setFont(draw::CellFont(LINE_HEIGHT));
    draw::Text(painter, LINE_X, LINE_Y, LINE_X + TEXT_BOX_WIDTH, LINE_Y + LINE_HEIGHT, m_Commentary,
               Qt::AlignLeft | Qt::AlignTop, HEADING_COLOUR);
    UpdateClock(painter, state.secondsLeft);
}

void CStaticCmtry::DrawHeading(QPainter& painter, const QString& text) {
    painter.setFont(draw::CellFont(HEADING_HEIGHT));
    draw::Text(painter, HEADING_X, HEADING_Y, HEADING_X + TEXT_BOX_WIDTH,
               HEADING_Y + HEADING_HEIGHT, text, Qt::AlignLeft | Qt::AlignTop, HEADING_COLOUR);
}

void CStaticCmtry::DrawPlayerRow(QPainter& painter, int32_t y0, const QString& name,
                                 const QString& other, int32_t group, bool toPlay) {
    const QFont font = draw::CellFont(NAME_HEIGHT);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int32_t widest =
        std::max(metrics.horizontalAdvance(name), metrics.horizontalAdvance(other));
    // With m_Right at 300 and the widest name at 170 pixels, 297 >= 296 picks column 102 instead
    // of 112.
    const int32_t nameX = widest + 127 >= m_Right - 4 ? NAME_X_NARROW : NAME_X;

    draw::FrameRect(painter, 55, y0, m_Right - 8, y0 + 20, Shadow(*this));
    if (toPlay)
        draw::Ellipse(painter, 60, y0 + 2, 76, y0 + 18, CUE_BALL_FILL, BALL_OUTLINE);
    DrawGroupMarker(painter, y0, group);
    draw::Text(painter, nameX, y0 + 2, m_Right - 8, y0 + 18, name, Qt::AlignLeft | Qt::AlignTop,
               ButtonText(*this));
}

void CStaticCmtry::DrawGroupMarker(QPainter& painter, int32_t y0, int32_t group) {
    // Any group value other than the three named ones draws the black ball.
    switch (group) {
    case CMTRY_GROUP_REDS:
        draw::Ellipse(painter, 81, y0 + 2, 97, y0 + 18, RED_BALL, BALL_OUTLINE);
        break;
    case CMTRY_GROUP_YELLOWS:
        draw::Ellipse(painter, 81, y0 + 2, 97, y0 + 18, YELLOW_BALL, BALL_OUTLINE);
        break;
    case CMTRY_GROUP_OPEN:
        // Table open: a red-over-yellow square.
        draw::FillNoOutline(painter, 81, y0 + 5, 97, y0 + 16, RED_BALL);
        // The yellow fill covers y0+10 to y0+16 over the red one, so red is left only in the top
        // band.
        draw::FillNoOutline(painter, 81, y0 + 10, 97, y0 + 16, YELLOW_BALL);
        break;
    default:
        draw::Ellipse(painter, 81, y0 + 2, 97, y0 + 18, BLACK_BALL, BALL_OUTLINE);
        break;
    }
}

void CStaticCmtry::UpdateClock() {
    // Asks for a repaint of the clock's rectangle only; paintEvent still runs the whole drawing,
    // which Qt clips to that area.
    update(ClockRect());
}

void CStaticCmtry::UpdateClock(QPainter& painter, int32_t secondsLeft) {
    // The clamp keeps the sector within one full turn. At 0 no sector is drawn and only the number
    // shows.
    const int32_t s = std::clamp(secondsLeft, 0, 60);
    draw::FrameRect(painter, 8, 9, 50, 51, Shadow(*this));
    draw::FillNoOutline(painter, 9, 10, 50, 51, Face(*this));

    painter.save();
    // QRect(9, 10, 40, 40) spans x 9 to 48 and y 10 to 49, so only the part of the 63-pixel pie
    // inside the clock face shows.
    painter.setClipRect(QRect(9, 10, 40, 40), Qt::IntersectClip);
    if (s > 0) {
        double start = 0.0, span = 0.0;
        ClockSector(s, start, span);
        const double radius = PIE_RADIUS_UNITS * CLOCK_PIXELS_PER_UNIT;
        const QRectF box(CLOCK_CENTRE_X - radius, CLOCK_CENTRE_Y - radius, 2 * radius, 2 * radius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Highlight(*this));
        // drawPie takes sixteenths of a degree, so a 90-degree span becomes 1440.
        painter.drawPie(box, static_cast<int>(std::lround(start * 16)),
                        static_cast<int>(std::lround(span * 16)));
    }
    painter.setFont(draw::CellFont(CLOCK_TEXT_HEIGHT));
    draw::Text(painter, 19, 20, 39, 40, QString::number(s), Qt::AlignHCenter | Qt::AlignTop,
               ButtonText(*this));
    // Removes the clip so it does not stay on the painter.
    painter.restore();
}

} // namespace quellin

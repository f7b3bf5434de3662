#include "ControlDraw.h"

#include <QFontMetrics>
#include <QPen>

namespace quellin::draw {

namespace {

// A box of pixels (l .. r - 1, t .. b - 1) as the rectangle Qt outlines with a 1-pixel pen.
QRect OutlineBox(int32_t l, int32_t t, int32_t r, int32_t b) {
    return QRect(l, t, r - l - 1, b - t - 1);
}

QPen OnePixelPen(const QColor& colour) {
    QPen pen(colour);
    pen.setWidth(1);
    pen.setCosmetic(true);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

} // namespace

void FillNoOutline(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b,
                   const QColor& colour) {
    if (r - l > 1 && b - t > 1)
        painter.fillRect(QRect(l, t, r - l - 1, b - t - 1), colour);
}

void FrameRect(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b,
               const QColor& colour) {
    if (r - l < 1 || b - t < 1)
        return;
    painter.setPen(OnePixelPen(colour));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(OutlineBox(l, t, r, b));
}

void Ellipse(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b, const QColor& fill,
             const QColor& outline) {
    if (r - l < 1 || b - t < 1)
        return;
    painter.setPen(OnePixelPen(outline));
    painter.setBrush(fill);
    painter.drawEllipse(OutlineBox(l, t, r, b));
}

void RoundRect(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b, int32_t cw,
               int32_t ch, const QColor& fill, const QColor& outline) {
    if (r - l < 1 || b - t < 1)
        return;
    painter.setPen(OnePixelPen(outline));
    painter.setBrush(fill);
    painter.drawRoundedRect(OutlineBox(l, t, r, b), cw / 2.0, ch / 2.0);
}

void Line(QPainter& painter, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QColor& colour) {
    // The end point is not drawn: step one pixel back towards the start.
    const int32_t ex = x2 + (x2 > x1 ? -1 : (x2 < x1 ? 1 : 0));
    const int32_t ey = y2 + (y2 > y1 ? -1 : (y2 < y1 ? 1 : 0));
    if (x1 == x2 && y1 == y2)
        return;
    painter.setPen(OnePixelPen(colour));
    painter.drawLine(x1, y1, ex, ey);
}

void EtchedEdge(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b, const QColor& shadow,
                const QColor& highlight) {
    if (r - l < 4 || b - t < 4)
        return;
    // Outer line: shadow on the top and left, highlight on the bottom and right.
    Line(painter, l, t, r - 1, t, shadow);
    Line(painter, l, t, l, b - 1, shadow);
    Line(painter, l, b - 1, r, b - 1, highlight);
    Line(painter, r - 1, t, r - 1, b - 1, highlight);
    // Inner line: the other way round.
    Line(painter, l + 1, t + 1, r - 2, t + 1, highlight);
    Line(painter, l + 1, t + 1, l + 1, b - 2, highlight);
    Line(painter, l + 1, b - 2, r - 1, b - 2, shadow);
    Line(painter, r - 2, t + 1, r - 2, b - 2, shadow);
}

QColor SystemColour(const QWidget& widget, QPalette::ColorRole role) {
    return widget.palette().color(QPalette::Active, role);
}

QFont CellFont(int32_t cellHeight) {
    QFont font(QStringLiteral("Ariel"));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    // Crisp glyphs in exactly the colours asked for, as the controls have always looked.
    font.setStyleStrategy(QFont::NoAntialias);
    // The cell is ascent plus descent; shrink the em size until the cell fits.
    for (int32_t pixels = cellHeight; pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        if (metrics.ascent() + metrics.descent() <= cellHeight)
            break;
    }
    return font;
}

void Text(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b, const QString& text,
          Qt::Alignment alignment, const QColor& colour) {
    if (r <= l || b <= t)
        return;
    const QRect box(l, t, r - l, b - t);
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setPen(colour);
    painter.drawText(box, static_cast<int>(alignment) | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace quellin::draw

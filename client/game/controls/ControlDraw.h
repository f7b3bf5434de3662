#pragma once
// Drawing helpers for the owner-drawn controls. Rectangles are given as (left, top, right,
// bottom) with right and bottom exclusive, the way the controls' geometry is laid out, and
// each helper puts exactly those pixels on screen. Painters must have antialiasing off.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace quellin::draw {

// Fills a shape drawn without an outline: such a rectangle covers (left .. right - 2,
// top .. bottom - 2), one pixel short of its box on the right and at the bottom.
void FillNoOutline(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b,
                   const QColor& colour);
// A 1-pixel frame along the inside of the box, not filled.
void FrameRect(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b, const QColor& colour);
// An ellipse inscribed in the box, filled, with a 1-pixel outline inside it.
void Ellipse(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b, const QColor& fill,
             const QColor& outline);
// A rounded rectangle (corner ellipses cw x ch) filled, with a 1-pixel outline inside it.
void RoundRect(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b, int32_t cw,
               int32_t ch, const QColor& fill, const QColor& outline);
// A 1-pixel horizontal or vertical line from (x1, y1) up to but not including (x2, y2).
void Line(QPainter& painter, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QColor& colour);
// An etched edge: a sunken outer line and a raised inner one.
void EtchedEdge(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b, const QColor& shadow,
                const QColor& highlight);

// A system colour (face, shadow, highlight, text) as the palette gives it, whatever the
// control's enabled or active state: disabled controls keep the colours of enabled ones.
QColor SystemColour(const QWidget& widget, QPalette::ColorRole role);

// The font of the controls: face "Ariel" (the nearest face the font matcher finds), of the
// given cell height in pixels (ascent plus descent).
QFont CellFont(int32_t cellHeight);

// Single-line text in the box, clipped to it, with transparent background.
void Text(QPainter& painter, int32_t l, int32_t t, int32_t r, int32_t b, const QString& text,
          Qt::Alignment alignment, const QColor& colour);

} // namespace quellin::draw

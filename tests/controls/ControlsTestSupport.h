#pragma once
// Shared pieces of the control tests: a fixed system palette, rendering a widget to an
// image through its own paint code, and real mouse events at any position (also outside
// the widget, where a drag can take the pointer).

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

namespace quellin::test {

// The button face, shadow, highlight and text colours the controls are drawn with.
inline const QColor FACE(240, 240, 240);
inline const QColor SHADOW(160, 160, 160);
inline const QColor HIGHLIGHT(255, 255, 255);
inline const QColor BUTTON_TEXT(0, 0, 0);

inline void UseSystemColours(QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Button, FACE);
    palette.setColor(QPalette::Dark, SHADOW);
    palette.setColor(QPalette::Light, HIGHLIGHT);
    palette.setColor(QPalette::ButtonText, BUTTON_TEXT);
    widget.setPalette(palette);
}

inline QImage Render(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor Pixel(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

// Sends a real mouse event to the widget at a position in its client pixels.
inline void SendMouse(QWidget& widget, QEvent::Type type, QPoint pos,
                      Qt::MouseButton button = Qt::LeftButton) {
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(pos), widget.mapToGlobal(QPointF(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

inline void Press(QWidget& w, QPoint p) {
    SendMouse(w, QEvent::MouseButtonPress, p);
}
inline void Move(QWidget& w, QPoint p) {
    SendMouse(w, QEvent::MouseMove, p);
}
inline void Release(QWidget& w, QPoint p) {
    SendMouse(w, QEvent::MouseButtonRelease, p);
}

// The smallest rectangle holding every pixel of the colour inside the area; null if none.
inline QRect BoundsOf(const QImage& image, const QColor& colour, const QRect& area) {
    QRect bounds;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (Pixel(image, x, y) == colour)
                bounds = bounds.united(QRect(x, y, 1, 1));
    return bounds;
}

} // namespace quellin::test

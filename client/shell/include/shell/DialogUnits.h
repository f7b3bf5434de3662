#pragma once
// Dialog layouts are given in dialog units of the 8-point dialog font (6 x 13 pixel base
// units at 96 dpi): one unit is 1.5 pixels across and 1.625 pixels down.

#include <QAbstractButton>
#include <QFont>
#include <QGuiApplication>
#include <QPushButton>
#include <QRect>
#include <cmath>

namespace quellin {

inline int DluToPixelsX(int x) {
    return static_cast<int>(std::lround(x * 1.5));
}
inline int DluToPixelsY(int y) {
    return static_cast<int>(std::lround(y * 1.625));
}

inline QRect DluRect(int x, int y, int width, int height) {
    return QRect(DluToPixelsX(x), DluToPixelsY(y), DluToPixelsX(width), DluToPixelsY(height));
}

// The 8-point font the dialog layouts are measured in: a face with the metrics of the usual
// dialog fonts where installed, else the desktop's own.
inline QFont DialogFont() {
    QFont font = QGuiApplication::font();
    font.setFamilies({QStringLiteral("Liberation Sans"), font.family()});
    font.setPointSize(8);
    return font;
}

// Places a control at a rectangle given in dialog units. Check boxes and radio buttons grow
// to their text when this toolkit's indicator and spacing need more room than the layout
// gives them, so no caption is cut.
template <typename Widget> Widget* PlaceDlu(Widget* widget, int x, int y, int width, int height) {
    QRect place = DluRect(x, y, width, height);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (button != nullptr && qobject_cast<QPushButton*>(widget) == nullptr) {
        place.setWidth(qMax(place.width(), button->sizeHint().width()));
    }
    widget->setGeometry(place);
    return widget;
}

} // namespace quellin

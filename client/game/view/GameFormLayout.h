#pragma once
// The game form's template: control ids and their rectangles in dialog units, converted to
// pixels with the 6 x 13 base units of the 8-point dialog font (x * 1.5, y * 1.625, rounded).

#include <QRect>
#include <QString>
#include <cmath>

namespace quellin::gameform {

inline constexpr int kIdTable = 1024;
inline constexpr int kIdPower = 1025;
inline constexpr int kIdSpin = 1026;
inline constexpr int kIdExit = 1027;
inline constexpr int kIdCommentary = 1028;
inline constexpr int kIdChatLog = 1029;
inline constexpr int kIdChatEdit = 1030;
inline constexpr int kIdSound = 1031;
inline constexpr int kIdReRack = 1049;

inline constexpr int kChatMaxChars = 155;

struct DialogRect {
    int x, y, cx, cy;
};

inline int DialogXToPixels(int units) {
    return static_cast<int>(std::lround(units * 1.5));
}
inline int DialogYToPixels(int units) {
    return static_cast<int>(std::lround(units * 1.625));
}

// Left and right edges are converted separately, as the dialog manager does, so that
// neighbouring controls never overlap by a rounding pixel.
inline QRect ToPixels(DialogRect r) {
    const int left = DialogXToPixels(r.x);
    const int top = DialogYToPixels(r.y);
    return QRect(left, top, DialogXToPixels(r.x + r.cx) - left, DialogYToPixels(r.y + r.cy) - top);
}

// Puts a control on the form at r, named by its id so that tests can find it.
template <typename T> T* PlaceControl(T* widget, DialogRect r, int id) {
    widget->setGeometry(ToPixels(r));
    widget->setObjectName(QString::number(id));
    return widget;
}

// Client area of the form: 726 x 432 dialog units.
inline constexpr DialogRect kForm{0, 0, 726, 432};
// 724 x 371 units come to 1086 x 603 pixels, the size the engine is built for.
inline constexpr DialogRect kTable{1, 1, 724, 371};
inline constexpr DialogRect kCommentary{1, 374, 300, 54};
inline constexpr DialogRect kCueGroup{304, 372, 150, 58};
inline constexpr DialogRect kPower{310, 385, 96, 40};
inline constexpr DialogRect kSpin{412, 384, 36, 34};
inline constexpr DialogRect kChatLog{458, 374, 196, 41};
inline constexpr DialogRect kChatEdit{458, 417, 196, 12};
inline constexpr DialogRect kSound{660, 375, 62, 10};
inline constexpr DialogRect kReRack{660, 390, 62, 15};
inline constexpr DialogRect kExit{660, 410, 62, 17};

} // namespace quellin::gameform

#pragma once
// Dialog layouts are given in dialog units of the 8-point dialog font (6 x 13 pixel base
// units at 96 dpi): one unit is 1.5 pixels across and 1.625 pixels down.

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

} // namespace quellin

#pragma once
// The client's icons and bitmaps, each named after its resource id.
//   bitmaps: 131 green tick, 132 red cross (16 x 16, magenta transparent)
//   icons:   128 application; 172 practice, 173 connect, 174 connected, 179 CPU, 181 web
//            site (lobby buttons); 32776, 32777, 32786, 32789, 57664 (menu commands)

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace quellin {

// A bitmap with its magenta (255, 0, 255) pixels made transparent; null when absent.
QPixmap LoadMaskedBitmap(int id);
// The icon with that id; null when there is none.
QIcon LoadIcon(int id);
// The icon named after a menu text with spaces turned into underscores; null when none.
QIcon LoadIconByName(const QString& name);
// Whether a resource icon exists for the id.
bool HasIcon(int id);

} // namespace quellin

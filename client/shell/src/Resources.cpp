/*
 * Loads images from the Qt resource path ":/icons/<name>.png", keyed by a number or by a name. A
 * missing file gives a null pixmap or an empty icon.
 */
#include "shell/Resources.h"

#include <QBitmap>
#include <QFile>
#include <QImage>

namespace quellin {

namespace {
QString IconPath(const QString& name) {
    return QStringLiteral(":/icons/%1.png").arg(name);
}
} // namespace

QPixmap LoadMaskedBitmap(int id) {
    QPixmap bitmap(IconPath(QString::number(id)));
    if (bitmap.isNull()) {
        return bitmap;
    }
    // Magenta pixels become transparent.
    bitmap.setMask(bitmap.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
    return bitmap;
}

bool HasIcon(int id) {
    return QFile::exists(IconPath(QString::number(id)));
}

QIcon LoadIcon(int id) {
    return HasIcon(id) ? QIcon(IconPath(QString::number(id))) : QIcon();
}

QIcon LoadIconByName(const QString& name) {
    QString file = name;
    // "Save Game" looks up ":/icons/Save_Game.png".
    file.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = IconPath(file);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace quellin

// Draws the client's icons and list bitmaps and writes them as PNG files named after their
// resource ids, and the program's icon at the desktop's usual sizes under hicolor/ (installed
// into the icon theme). Run it from this folder to refresh the committed images:
//   cmake --build <build> --target generate_shell_icons &&
//   <build>/client/shell/generate_shell_icons .
// The list bitmaps keep a magenta background, which the list masks out when it loads them.

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

const QColor MAGENTA(255, 0, 255);
const QColor FELT(24, 120, 56);
const QColor FELT_DARK(12, 74, 34);

using Painter = std::function<void(QPainter&, double)>;

// Renders a square image of `size` pixels and hands the painter a scale of size / 16, so every
// painter below draws on a 16 by 16 grid: size 32 gives s = 2, and a point at 8 * s lands on pixel
// 16. A failed save is reported on stderr and gives false.
bool Write(const QString& folder, const QString& name, int size, const QColor& background,
           const Painter& paint) {
    // ARGB32 keeps the alpha channel that the transparent backgrounds rely on.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(background);
    QPainter painter(&image);
    // The masked bitmaps must keep pure magenta around the drawing, so no smoothing there.
    painter.setRenderHint(QPainter::Antialiasing, background.alpha() == 0);
    paint(painter, size / 16.0);
    painter.end();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    // QImage::save picks the PNG format from the file's suffix.
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

void Tick(QPainter& p, double s) {
    // Square caps and a mitre join keep the tick's ends and corner sharp, which matters at 16
    // pixels.
    p.setPen(QPen(QColor(0, 160, 0), 2.5 * s, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(
        QPolygonF({QPointF(3 * s, 8 * s), QPointF(6.5 * s, 12 * s), QPointF(13 * s, 3.5 * s)}));
}

void Cross(QPainter& p, double s) {
    p.setPen(QPen(QColor(210, 0, 0), 2.5 * s, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(QPointF(3.5 * s, 3.5 * s), QPointF(12.5 * s, 12.5 * s));
    p.drawLine(QPointF(12.5 * s, 3.5 * s), QPointF(3.5 * s, 12.5 * s));
}

void Ball(QPainter& p, QPointF centre, double radius, const QColor& colour) {
    // The gradient's centre sits a third of the radius up and to the left of the ball, and its
    // reach is 1.4 radii, so the highlight falls upper left and the rim darkens.
    QRadialGradient shade(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    shade.setColorAt(0, colour.lighter(160));
    shade.setColorAt(1, colour.darker(140));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(centre, radius, radius);
}

void Felt(QPainter& p, double s) {
    p.setPen(QPen(FELT_DARK, 1 * s));
    p.setBrush(FELT);
    // Inset by half a unit so that the 1-unit pen stays inside the 16-unit image.
    p.drawRoundedRect(QRectF(0.5 * s, 0.5 * s, 15 * s, 15 * s), 3 * s, 3 * s);
}

void EightBall(QPainter& p, double s) {
    Felt(p, s);
    Ball(p, QPointF(8 * s, 8 * s), 6 * s, QColor(20, 20, 20));
    p.setBrush(Qt::white);
    // A white disc just above centre, with two stacked outlined ellipses on it forming the figure.
    p.drawEllipse(QPointF(8 * s, 7.5 * s), 2.6 * s, 2.6 * s);
    p.setPen(QPen(Qt::black, 0.7 * s));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8 * s, 6.6 * s), 1.0 * s, 0.9 * s);
    p.drawEllipse(QPointF(8 * s, 8.5 * s), 1.2 * s, 1.0 * s);
}

void Practice(QPainter& p, double s) {
    Felt(p, s);
    p.setPen(QPen(QColor(200, 160, 90), 1.2 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(1.5 * s, 14.5 * s), QPointF(6 * s, 10 * s));
    Ball(p, QPointF(8 * s, 8 * s), 2.4 * s, QColor(240, 240, 240));
    Ball(p, QPointF(11.8 * s, 4.2 * s), 2.4 * s, QColor(220, 30, 30));
}

// `gap` is in pixels, not grid units, so callers pass 3 * s. It narrows each half by gap / 2, so
// the halves move gap apart in all, and the prongs lengthen by gap to span it while still stopping
// 2 units short of the right half.
void Plug(QPainter& p, double s, const QColor& colour, double gap) {
    p.setPen(QPen(colour.darker(150), 0.8 * s));
    p.setBrush(colour);
    const double mid = 8 * s;
    p.drawRoundedRect(QRectF(1.5 * s, mid - 3 * s, 5 * s - gap / 2, 6 * s), 1 * s, 1 * s);
    p.drawRoundedRect(QRectF(9.5 * s + gap / 2, mid - 3 * s, 5 * s - gap / 2, 6 * s), 1 * s, 1 * s);
    p.setPen(QPen(colour.darker(150), 1.2 * s));
    p.drawLine(QPointF(6.5 * s - gap / 2, mid - 1.5 * s),
               QPointF(9.5 * s + gap / 2 - 2 * s, mid - 1.5 * s));
    p.drawLine(QPointF(6.5 * s - gap / 2, mid + 1.5 * s),
               QPointF(9.5 * s + gap / 2 - 2 * s, mid + 1.5 * s));
}

void Connect(QPainter& p, double s) {
    // An open red plug; Connected below draws the same plug closed, with a gap of 0, in green.
    Plug(p, s, QColor(200, 60, 40), 3 * s);
}
void Connected(QPainter& p, double s) {
    Plug(p, s, QColor(40, 170, 60), 0);
}

void Disconnect(QPainter& p, double s) {
    Plug(p, s, QColor(150, 150, 150), 3 * s);
    // A red slash from bottom left to top right over the grey open plug.
    p.setPen(QPen(QColor(210, 0, 0), 1.5 * s));
    p.drawLine(QPointF(3 * s, 13 * s), QPointF(13 * s, 3 * s));
}

void Chip(QPainter& p, double s) {
    p.setPen(QPen(QColor(120, 120, 120), 0.8 * s));
    // Four lines each way at 4.5, 6.8, 9.1 and 11.4 units run across the image; the body drawn
    // next covers their middles, so only their ends show as pins.
    for (int i = 0; i < 4; ++i) {
        const double x = (4.5 + 2.3 * i) * s;
        p.drawLine(QPointF(x, 1 * s), QPointF(x, 15 * s));
        p.drawLine(QPointF(1 * s, x), QPointF(15 * s, x));
    }
    p.setPen(QPen(QColor(20, 20, 20), 0.6 * s));
    p.setBrush(QColor(50, 50, 60));
    p.drawRoundedRect(QRectF(3 * s, 3 * s, 10 * s, 10 * s), 1 * s, 1 * s);
    Ball(p, QPointF(8 * s, 8 * s), 2.6 * s, QColor(240, 200, 30));
}

// An outer disc, a narrower ellipse for a meridian, then the axis, the equator and two parallels.
void Globe(QPainter& p, double s) {
    p.setPen(QPen(QColor(20, 70, 150), 0.9 * s));
    p.setBrush(QColor(120, 180, 240));
    p.drawEllipse(QPointF(8 * s, 8 * s), 6.5 * s, 6.5 * s);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8 * s, 8 * s), 3 * s, 6.5 * s);
    p.drawLine(QPointF(8 * s, 1.5 * s), QPointF(8 * s, 14.5 * s));
    p.drawLine(QPointF(1.5 * s, 8 * s), QPointF(14.5 * s, 8 * s));
    p.drawLine(QPointF(2.5 * s, 4.8 * s), QPointF(13.5 * s, 4.8 * s));
    p.drawLine(QPointF(2.5 * s, 11.2 * s), QPointF(13.5 * s, 11.2 * s));
}

void Sliders(QPainter& p, double s) {
    p.setPen(QPen(QColor(80, 80, 80), 1.2 * s));
    for (int i = 0; i < 3; ++i) {
        // Tracks at 3.5, 8 and 12.5 units; each knob starts 1.7 units above its track and is 3.4
        // tall, so it sits centred on it.
        const double y = (3.5 + 4.5 * i) * s;
        p.drawLine(QPointF(2 * s, y), QPointF(14 * s, y));
    }
    p.setPen(QPen(QColor(30, 30, 30), 0.7 * s));
    p.setBrush(QColor(60, 120, 200));
    const double knobs[] = {5, 10.5, 7.5};
    for (int i = 0; i < 3; ++i) {
        p.drawRect(QRectF((knobs[i] - 1.3) * s, (1.8 + 4.5 * i) * s, 2.6 * s, 3.4 * s));
    }
}

void Info(QPainter& p, double s) {
    p.setPen(QPen(QColor(20, 70, 150), 0.8 * s));
    p.setBrush(QColor(50, 110, 200));
    p.drawEllipse(QPointF(8 * s, 8 * s), 6.5 * s, 6.5 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8 * s, 4.6 * s), 1.2 * s, 1.2 * s);
    p.drawRect(QRectF(6.9 * s, 6.8 * s, 2.2 * s, 6 * s));
}

// The desktop icon: the eight ball on its felt, at each size the icon theme commonly asks for.
bool WriteThemeIcons(const QString& folder) {
    bool ok = true;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        // Writing `&& ok` last keeps every size attempted after a failure; a failed mkpath skips
        // only that size's image.
        ok = QDir().mkpath(dir) &&
             Write(dir, QStringLiteral("quellin"), size, QColor(0, 0, 0, 0), EightBall) && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Set before the application is built, since the platform is chosen then, so the tool runs
    // without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QColor clear(0, 0, 0, 0);
    struct Item {
        const char* name;
        int size;
        QColor background;
        Painter paint;
    };
    // Names are resource ids; Connect and Chip are each drawn at two sizes.
    const Item items[] = {
        {"131", 16, MAGENTA, Tick},    {"132", 16, MAGENTA, Cross},
        {"128", 32, clear, EightBall}, {"172", 32, clear, Practice},
        {"173", 32, clear, Connect},   {"174", 32, clear, Connected},
        {"179", 32, clear, Chip},      {"181", 32, clear, Globe},
        {"32776", 16, clear, Connect}, {"32777", 16, clear, Disconnect},
        {"32786", 16, clear, Chip},    {"32789", 16, clear, Sliders},
        {"57664", 16, clear, Info},
    };
    bool ok = true;
    for (const Item& item : items) {
        // As with the theme icons, each item is still written after an earlier one fails.
        ok =
            Write(folder, QString::fromLatin1(item.name), item.size, item.background, item.paint) &&
            ok;
    }
    ok = WriteThemeIcons(folder) && ok;
    // Exit status 1 if any image could not be written.
    return ok ? 0 : 1;
}

// Renders a racked table with the cue ball aimed at the pack and saves the frame as a PNG:
//   table_snapshot OUTPUT.png
// Used for the picture of the table in the documentation.

#include "engine/TableEngine.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cstdio>

using namespace quellin;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    TableEngine engine;
    engine.Setup(CStaticTable::kWidth, CStaticTable::kHeight);
    CStaticTable table;
    CTableRenderer renderer(engine);
    if (!renderer.Init(&table)) {
        std::fprintf(stderr, "graphics initialization error %d\n", renderer.ErrorNumber());
        return 1;
    }
    table.show();
    if (!QTest::qWaitForWindowExposed(&table))
        return 1;
    // A ball dropping into the top right pocket and one close by, for the look of both.
    engine.balls[12].x = engine.pockets[kPocketTopRight].x - 600000;
    engine.balls[12].y = engine.pockets[kPocketTopRight].y + 500000;
    engine.balls[12].dropScale = 5000;
    engine.balls[7].x = 70000000;
    engine.balls[7].y = 12000000;
    renderer.AimFrame(400, 330, true);
    const QImage frame = table.grabFramebuffer();
    return frame.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

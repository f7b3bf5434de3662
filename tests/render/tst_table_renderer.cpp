// The table renderer and its host, checked from pixels read back from the real OpenGL
// framebuffer (Mesa under Xvfb) and from the real OpenGL state.

#include "BitmapFile.h"
#include "engine/TableEngine.h"
#include "render/StaticTable.h"
#include "render/TableRenderer.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <GL/gl.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace quellin;

namespace {

constexpr int64_t kUnit = 100000;
const int kTextureIds[] = {139, 141, 147, 148, 150, 151};

struct Rgb {
    int r, g, b;
};

bool IsCloth(Rgb c) {
    return c.g > 95 && c.g > c.r + 50 && c.g > c.b + 25;
}
// The arrow is drawn in blue 0.6 (153); the aim line in 155.
bool IsArrow(Rgb c) {
    return c.r < 10 && c.g < 10 && c.b >= 151 && c.b <= 154;
}
bool IsWhiteBall(Rgb c) {
    return c.r > 140 && c.g > 140 && c.b > 140;
}

// One game form's worth of table: engine, host widget and renderer.
struct Table {
    TableEngine engine;
    QWidget window;
    CStaticTable* host = nullptr;
    std::unique_ptr<CTableRenderer> renderer;

    explicit Table(const QString& textureFolder = QString()) {
        engine.Setup(CStaticTable::kWidth, CStaticTable::kHeight);
        host = new CStaticTable(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(host);
        renderer = std::make_unique<CTableRenderer>(engine);
        if (!textureFolder.isEmpty())
            renderer->SetTextureFolder(textureFolder);
    }
    // The form may set up the renderer before its window is shown (the usual case) or after.
    bool InitAndShow(bool initFirst = true) {
        bool ok = initFirst && renderer->Init(host);
        window.show();
        const bool exposed = QTest::qWaitForWindowExposed(&window);
        if (!initFirst)
            ok = renderer->Init(host);
        return exposed && ok;
    }
    // Everything but the cue ball off the table, the cue ball at (x, y) engine units.
    void OnlyCueBallAt(int64_t x, int64_t y) {
        for (int i = 1; i < kBallCount; ++i)
            engine.balls[i].x = engine.balls[i].y = kOffTable;
        engine.balls[0].x = x;
        engine.balls[0].y = y;
    }
};

// A frame as the table shows it, read back from the framebuffer, addressed in logical table
// pixels (x right, y down from the top-left corner).
class Frame {
public:
    explicit Frame(CStaticTable* host) : Frame(host->grabFramebuffer()) {}
    explicit Frame(const QImage& image)
        : m_Image(image.convertToFormat(QImage::Format_RGB32)),
          m_Ratio(double(m_Image.width()) / CStaticTable::kWidth) {}
    bool Valid() const { return !m_Image.isNull(); }
    Rgb At(double x, double y) const {
        const int dx = int(std::floor(x * m_Ratio + m_Ratio / 2));
        const int dy = int(std::floor(y * m_Ratio + m_Ratio / 2));
        const QRgb p = m_Image.pixel(dx, dy);
        return {qRed(p), qGreen(p), qBlue(p)};
    }
    // Centre of the pixels that pass `test` within a square of half-size `reach` around
    // (cx, cy), in logical pixels; count receives how many passed.
    template <class Test>
    QPointF Centroid(double cx, double cy, int reach, Test test, int* count) const {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = int(cy) - reach; y <= int(cy) + reach; ++y)
            for (int x = int(cx) - reach; x <= int(cx) + reach; ++x)
                if (x >= 0 && y >= 0 && x < CStaticTable::kWidth && y < CStaticTable::kHeight &&
                    test(At(x, y))) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        *count = n;
        return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
    }
    double MeanBrightness(double cx, double cy, int radius) const {
        double sum = 0;
        int n = 0;
        for (int y = int(cy) - radius; y <= int(cy) + radius; ++y)
            for (int x = int(cx) - radius; x <= int(cx) + radius; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) {
                    const Rgb c = At(x, y);
                    sum += c.r + c.g + c.b;
                    ++n;
                }
        return sum / n;
    }

private:
    QImage m_Image;
    double m_Ratio;
};

void ReadLight(CStaticTable* host, GLenum which, float out[4]) {
    host->makeCurrent();
    glGetLightfv(GL_LIGHT0, which, out);
    host->doneCurrent();
}

bool ListExists(CStaticTable* host, GLuint list) {
    host->makeCurrent();
    const bool exists = glIsList(list) == GL_TRUE;
    host->doneCurrent();
    return exists;
}

} // namespace

class TestTableRenderer : public QObject {
    Q_OBJECT
private slots:
    void staticTableLayout_data();
    void staticTableLayout();
    void baulkLineAt791();
    void ballAtItsEnginePosition_data();
    void ballAtItsEnginePosition();
    void ballOffTableNotDrawn_data();
    void ballOffTableNotDrawn();
    void droppingBallDarkensAndLightIsRestored();
    void arrowOnFarSideFromAimPoint_data();
    void arrowOnFarSideFromAimPoint();
    void brokenTextureGives4521_data();
    void brokenTextureGives4521();
    void successfulInitBuildsEverything();
    void startingOrientationsAreRotations();
    void renderingLeavesGameStateAlone();
    void teardownAndHostDestruction();
    void mouseForwardedInTablePixels_data();
    void mouseForwardedInTablePixels();
    void bitmapParsing_data();
    void bitmapParsing();
    void cachedStaticTableGivesTheSamePicture();
    void shotFramesLeaveNoTraceOfTheLastFrame();
    void twoTablesInOneWindowKeepTheirOwnLists();
    void sharedBallMeshGivesTheListsPicture_data();
    void sharedBallMeshGivesTheListsPicture();
    void clickOnTheTableGivesTheFormTheKeyboard();
    void clickOnScreenAimsWhereThePointerIs_data();
    void clickOnScreenAimsWhereThePointerIs();
};

// Colours at fixed places of the static table, where nothing but the table is drawn.
void TestTableRenderer::staticTableLayout_data() {
    QTest::addColumn<bool>("initFirst");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QString>("expect");
    TableEngine engine;
    engine.Setup(CStaticTable::kWidth, CStaticTable::kHeight);
    const char* names[] = {"top middle", "bottom middle", "bottom right",
                           "top right",  "top left",      "bottom left"};
    for (int p = 0; p < kPocketCount; ++p)
        QTest::addRow("pocket hole %s", names[p]) << true << double(engine.pockets[p].x / kUnit)
                                                  << double(engine.pockets[p].y / kUnit) << "hole";
    QTest::addRow("cloth, left half") << true << 200.0 << 200.0 << "cloth";
    QTest::addRow("cloth, right of the D") << true << 1000.0 << 300.0 << "cloth";
    QTest::addRow("cloth, middle") << true << 543.0 << 420.0 << "cloth";
    QTest::addRow("cushion strip, top") << true << 300.0 << 40.0 << "cloth";
    QTest::addRow("cushion strip, left") << true << 38.0 << 300.0 << "cloth";
    QTest::addRow("wood rail, top") << true << 300.0 << 10.0 << "wood";
    QTest::addRow("wood rail, bottom") << true << 800.0 << 595.0 << "wood";
    QTest::addRow("wood rail, left") << true << 10.0 << 300.0 << "wood";
    QTest::addRow("wood rail, right") << true << 1075.0 << 300.0 << "wood";
    QTest::addRow("baulk spot") << true << 791.0 << 301.0 << "spot";
    QTest::addRow("black's spot") << true << 294.0 << 301.0 << "spot";
    QTest::addRow("pocket hole, set up after showing")
        << false << double(engine.pockets[0].x / kUnit) << double(engine.pockets[0].y / kUnit)
        << "hole";
    QTest::addRow("cloth, set up after showing") << false << 200.0 << 200.0 << "cloth";
}

void TestTableRenderer::staticTableLayout() {
    QFETCH(bool, initFirst);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QString, expect);
    Table table;
    QVERIFY(table.InitAndShow(initFirst));
    table.OnlyCueBallAt(kOffTable, kOffTable);
    table.renderer->PlainFrame();
    const Frame frame(table.host);
    QVERIFY(frame.Valid());
    const Rgb c = frame.At(x, y);
    const QString seen = QStringLiteral("(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b);
    if (expect == "hole") {
        QVERIFY2(c.r == 20 && c.g == 20 && c.b == 20, qPrintable(seen));
    } else if (expect == "cloth") {
        QVERIFY2(IsCloth(c), qPrintable(seen));
    } else if (expect == "wood") {
        QVERIFY2(c.r > c.g + 20 && c.g >= c.b && c.r < 160, qPrintable(seen));
    } else if (expect == "spot") {
        // The inner radius-1 disc of a spot is light grey on the dark radius-4 disc.
        QVERIFY2(c.r == 140 && c.g == 140 && c.b == 140, qPrintable(seen));
        const Rgb ring = frame.At(x + 3, y);
        QVERIFY(ring.r == 20 && ring.g == 20 && ring.b == 20);
    }
}

// The baulk line is a 1-pixel line at x = 791 (the boundary between columns 790 and 791),
// top to bottom of the bed, with cloth on both sides of it.
void TestTableRenderer::baulkLineAt791() {
    Table table;
    QVERIFY(table.InitAndShow());
    table.OnlyCueBallAt(kOffTable, kOffTable);
    table.renderer->PlainFrame();
    const Frame frame(table.host);
    auto isLine = [](Rgb c) { return c.r == 50 && c.g == 50 && c.b == 50; };
    for (int y : {60, 120, 170, 440, 500, 540}) {
        int lineColumns = 0;
        for (int x = 780; x <= 802; ++x) {
            const Rgb c = frame.At(x, y);
            if (isLine(c)) {
                QVERIFY2(x == 790 || x == 791, qPrintable(QString("line at x %1").arg(x)));
                ++lineColumns;
            } else {
                QVERIFY2(IsCloth(c), qPrintable(QString("no cloth at %1,%2").arg(x).arg(y)));
            }
        }
        QCOMPARE(lineColumns, 1);
    }
}

void TestTableRenderer::ballAtItsEnginePosition_data() {
    QTest::addColumn<qint64>("x");
    QTest::addColumn<qint64>("y");
    QTest::newRow("upper left of the bed") << qint64(150 * kUnit) << qint64(120 * kUnit);
    QTest::newRow("lower half, off-pixel") << qint64(70050 * 1000) << qint64(42025 * 1000);
    QTest::newRow("right of the baulk line") << qint64(950 * kUnit) << qint64(480 * kUnit);
    QTest::newRow("near the bottom cushion") << qint64(400 * kUnit) << qint64(535 * kUnit);
}

// A ball centred at engine (x, y) appears centred at table pixel (x, y) / 100000.
void TestTableRenderer::ballAtItsEnginePosition() {
    QFETCH(qint64, x);
    QFETCH(qint64, y);
    Table table;
    QVERIFY(table.InitAndShow());
    table.OnlyCueBallAt(x, y);
    table.renderer->PlainFrame();
    const Frame frame(table.host);
    const double px = double(x) / kUnit, py = double(y) / kUnit;
    int count = 0;
    const QPointF centre = frame.Centroid(px, py, 30, IsWhiteBall, &count);
    // A disc of radius 15 covers about 700 pixels.
    QVERIFY2(count > 600 && count < 800, qPrintable(QString::number(count)));
    QVERIFY2(std::abs(centre.x() - px) <= 1.0 && std::abs(centre.y() - py) <= 1.0,
             qPrintable(QString("centre %1,%2").arg(centre.x()).arg(centre.y())));
    QVERIFY(IsCloth(frame.At(px + 20, py)));
    QVERIFY(IsCloth(frame.At(px, py - 20)));
}

void TestTableRenderer::ballOffTableNotDrawn_data() {
    QTest::addColumn<QString>("sequence");
    QTest::newRow("plain frame") << "plain";
    QTest::newRow("aim frame") << "aim";
    QTest::newRow("shot frame") << "shot";
}

// A potted ball (x = y = the off-table marker) is drawn by no frame sequence, while the
// balls still on the table are.
void TestTableRenderer::ballOffTableNotDrawn() {
    QFETCH(QString, sequence);
    Table table;
    QVERIFY(table.InitAndShow());
    const BallState& apex = table.engine.balls[3];
    const double apexX = double(apex.x) / kUnit, apexY = double(apex.y) / kUnit;
    const double cueX = double(table.engine.balls[0].x) / kUnit;
    const double cueY = double(table.engine.balls[0].y) / kUnit;
    auto draw = [&] {
        if (sequence == "plain")
            table.renderer->PlainFrame();
        else if (sequence == "aim")
            table.renderer->AimFrame(int(apexX), int(apexY) - 100, true);
        else
            table.renderer->ShotFrame();
    };
    draw();
    const Frame before(table.host);
    QVERIFY(!IsCloth(before.At(apexX, apexY)));
    table.engine.balls[3].x = table.engine.balls[3].y = kOffTable;
    draw();
    const Frame after(table.host);
    QVERIFY(IsCloth(after.At(apexX, apexY)));
    QVERIFY(IsWhiteBall(after.At(cueX, cueY)));
}

void TestTableRenderer::droppingBallDarkensAndLightIsRestored() {
    Table table;
    QVERIFY(table.InitAndShow());
    table.OnlyCueBallAt(kOffTable, kOffTable);
    BallState& red = table.engine.balls[2];
    red.x = 400 * kUnit;
    red.y = 200 * kUnit;
    double previous = 1e9;
    for (int64_t scale : {10000, 7500, 5000, 2500}) {
        red.dropScale = scale;
        table.renderer->PlainFrame();
        const Frame frame(table.host);
        const double brightness = frame.MeanBrightness(400, 200, 13);
        QVERIFY2(
            brightness < previous - 5,
            qPrintable(QString("drop %1: %2 after %3").arg(scale).arg(brightness).arg(previous)));
        previous = brightness;

        float ambient[4], diffuse[4];
        ReadLight(table.host, GL_AMBIENT, ambient);
        ReadLight(table.host, GL_DIFFUSE, diffuse);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(ambient[i], table.renderer->LightAmbient()[i]);
            QCOMPARE(diffuse[i], table.renderer->LightDiffuse()[i]);
        }
        QCOMPARE(table.renderer->LightAmbient()[0], 0.02f);
        QCOMPARE(table.renderer->LightDiffuse()[0], 0.8f);
    }
}

void TestTableRenderer::arrowOnFarSideFromAimPoint_data() {
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("aimLine");
    QTest::newRow("aim straight above, arrow below") << 0 << -150 << false;
    QTest::newRow("aim to the right, arrow to the left") << 200 << 0 << false;
    QTest::newRow("aim below, arrow above") << 0 << 180 << true;
    QTest::newRow("aim to the left, arrow to the right") << -250 << 0 << true;
    QTest::newRow("aim up and left") << -120 << -90 << false;
    QTest::newRow("aim down and right, far away") << 300 << 200 << true;
}

// The arrow lies behind the cue ball, on the line from the aim point through the ball;
// the aim line runs from the aim point to the ball only when asked for.
void TestTableRenderer::arrowOnFarSideFromAimPoint() {
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, aimLine);
    Table table;
    QVERIFY(table.InitAndShow());
    const int cx = 560, cy = 300;
    table.OnlyCueBallAt(cx * kUnit, cy * kUnit);
    table.renderer->AimFrame(cx + dx, cy + dy, aimLine);
    const Frame frame(table.host);

    int count = 0;
    const QPointF arrow = frame.Centroid(cx, cy, 110, IsArrow, &count);
    QVERIFY2(count > 100, qPrintable(QString::number(count)));
    const double len = std::hypot(dx, dy);
    const double ux = dx / len, uy = dy / len;
    const double ax = arrow.x() - cx, ay = arrow.y() - cy;
    const double along = ax * ux + ay * uy;   // towards the aim point
    const double across = -ax * uy + ay * ux; // sideways
    QVERIFY2(along < -40 && along > -90, qPrintable(QString("along %1").arg(along)));
    QVERIFY2(std::abs(across) < 3, qPrintable(QString("across %1").arg(across)));
    // Nothing of the arrow on the aim point's side.
    QVERIFY(!IsArrow(frame.At(cx + 40 * ux, cy + 40 * uy)));

    auto isAimLine = [](Rgb c) { return c.r == 0 && c.g == 0 && c.b == 155; };
    int linePixels = 0;
    frame.Centroid(cx + dx * 0.6, cy + dy * 0.6, 2, isAimLine, &linePixels);
    QCOMPARE(linePixels > 0, aimLine);
}

void TestTableRenderer::brokenTextureGives4521_data() {
    QTest::addColumn<int>("brokenId");
    QTest::addColumn<QString>("damage");
    for (int id : kTextureIds)
        QTest::addRow("%d missing", id) << id << "missing";
    QTest::newRow("141 cut short") << 141 << "truncated";
    QTest::newRow("148 not 24-bit") << 148 << "8-bit";
    QTest::newRow("150 not a bitmap") << 150 << "garbage";
}

// Any texture that cannot be loaded stops the set-up with 4521: no display lists, no
// projection, a blank table, and the game form's drawing calls do nothing harmful.
void TestTableRenderer::brokenTextureGives4521() {
    QFETCH(int, brokenId);
    QFETCH(QString, damage);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int id : kTextureIds) {
        const QString target = dir.filePath(QString("%1.bmp").arg(id));
        QFile source(QString(":/textures/%1.bmp").arg(id));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        if (id == brokenId) {
            if (damage == "missing")
                continue;
            if (damage == "truncated")
                bytes.chop(bytes.size() / 3);
            else if (damage == "8-bit")
                bytes[28] = 8;
            else
                bytes = QByteArray(bytes.size(), 'x');
        }
        QFile out(target);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
    }
    Table table(dir.path() + "/");
    QVERIFY(!table.InitAndShow());
    QCOMPARE(table.renderer->ErrorNumber(), int32_t(kRenderErrTexture));
    QVERIFY(table.renderer->IsReady());
    for (GLuint list = 1; list <= 5; ++list)
        QVERIFY(!ListExists(table.host, list));
    table.host->makeCurrent();
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    table.host->doneCurrent();
    for (int i = 0; i < 16; ++i)
        QCOMPARE(projection[i], (i % 5 == 0) ? 1.0f : 0.0f);

    table.renderer->AimFrame(300, 300, true);
    table.renderer->ShotFrame();
    const Frame frame(table.host);
    for (QPointF p : {QPointF(200, 200), QPointF(543, 24), QPointF(900, 500)}) {
        const Rgb c = frame.At(p.x(), p.y());
        QVERIFY(c.r == 0 && c.g == 0 && c.b == 0);
    }
}

void TestTableRenderer::successfulInitBuildsEverything() {
    Table table;
    QVERIFY(table.InitAndShow());
    QCOMPARE(table.renderer->ErrorNumber(), 0);
    QVERIFY(table.renderer->IsReady());
    // The frame covers every device pixel of the table (two per logical pixel on a 2x screen).
    const QImage image = table.host->grabFramebuffer();
    QCOMPARE(image.width(), qRound(CStaticTable::kWidth * table.host->devicePixelRatioF()));
    QCOMPARE(image.height(), qRound(CStaticTable::kHeight * table.host->devicePixelRatioF()));
    // In a context of its own the lists are numbered 1 to 5.
    for (GLuint list = 1; list <= 5; ++list) {
        QCOMPARE(table.renderer->ListName(int(list)), list);
        QVERIFY(ListExists(table.host, list));
    }
    table.host->makeCurrent();
    for (int slot = 0; slot < CTableRenderer::kTextureSlots; ++slot) {
        QVERIFY(glIsTexture(table.renderer->Texture(slot)));
        glBindTexture(GL_TEXTURE_2D, table.renderer->Texture(slot));
        GLint width = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        QCOMPARE(width, slot == CTableRenderer::kTexWood ? 256 : 128);
    }
    table.host->doneCurrent();
    // The table list ends eleven units above the bed.
    QVERIFY(std::abs(table.renderer->LayerDepth() - 11.2f) < 1e-3f);
}

// Each ball gets a rotation by 45 degrees (one way for even slots, the other for odd ones)
// about an axis whose x and z components are equal.
void TestTableRenderer::startingOrientationsAreRotations() {
    Table table;
    QVERIFY(table.InitAndShow());
    const double cos45 = std::cos(M_PI / 4);
    for (int i = 0; i < kBallCount; ++i) {
        const float* m = table.engine.balls[i].orientation;
        auto at = [m](int row, int col) { return double(m[col * 4 + row]); };
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double dot = 0;
                for (int k = 0; k < 3; ++k)
                    dot += at(k, a) * at(k, b);
                QVERIFY(std::abs(dot - (a == b ? 1.0 : 0.0)) < 1e-5);
            }
        QVERIFY(std::abs(at(0, 0) + at(1, 1) + at(2, 2) - (1 + 2 * cos45)) < 1e-5);
        // Axis direction from the antisymmetric part, sign giving the turning sense.
        const double axisX = at(2, 1) - at(1, 2), axisY = at(0, 2) - at(2, 0);
        const double axisZ = at(1, 0) - at(0, 1);
        QVERIFY(std::abs(axisX - axisZ) < 1e-5);
        QVERIFY((i % 2 ? axisY : -axisY) > 0 || (std::abs(axisY) < 1e-6));
        QVERIFY(std::abs(at(3, 3) - 1.0) < 1e-6);
    }
}

// Drawing reads the engine and never changes what the game computes.
void TestTableRenderer::renderingLeavesGameStateAlone() {
    Table table;
    const uint64_t before = HashBalls(table.engine);
    const int32_t error = table.engine.errorCode;
    QVERIFY(table.InitAndShow());
    table.engine.balls[5].dropScale = 3000;
    const uint64_t racked = HashBalls(table.engine);
    table.renderer->PlainFrame();
    table.renderer->AimFrame(100, 100, true);
    table.renderer->ShotFrame();
    QVERIFY(Frame(table.host).Valid());
    QCOMPARE(HashBalls(table.engine), racked);
    QVERIFY(racked != before);
    QCOMPARE(table.engine.errorCode, error);
}

void TestTableRenderer::teardownAndHostDestruction() {
    {
        Table table;
        QVERIFY(table.InitAndShow());
        table.renderer->Teardown();
        QVERIFY(!table.renderer->IsReady());
        QCOMPARE(table.host->Renderer(), nullptr);
        for (GLuint list = 1; list <= 5; ++list)
            QVERIFY(!ListExists(table.host, list));
        table.renderer->PlainFrame(); // no longer drawn, no harm
        table.renderer->Teardown();   // twice is harmless
    }
    {
        // The form may destroy the host first: the renderer lets go of it.
        Table table;
        QVERIFY(table.InitAndShow());
        delete table.host;
        QVERIFY(!table.renderer->IsReady());
        table.renderer->AimFrame(10, 10, true);
    }
    {
        TableEngine engine;
        engine.Setup(CStaticTable::kWidth, CStaticTable::kHeight);
        CTableRenderer renderer(engine);
        QVERIFY(!renderer.Init(nullptr));
        QVERIFY(!renderer.IsReady());
        QCOMPARE(renderer.ErrorNumber(), 0);
    }
}

void TestTableRenderer::mouseForwardedInTablePixels_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("left press") << "left down" << QPoint(120, 340);
    QTest::newRow("left release") << "left up" << QPoint(1000, 20);
    QTest::newRow("right release") << "right up" << QPoint(543, 301);
    QTest::newRow("move, no button") << "move" << QPoint(791, 301);
}

void TestTableRenderer::mouseForwardedInTablePixels() {
    QFETCH(QString, action);
    QFETCH(QPoint, pos);
    Table table;
    QVERIFY(table.InitAndShow());
    QSignalSpy down(table.host, &CStaticTable::leftButtonDown);
    QSignalSpy up(table.host, &CStaticTable::leftButtonUp);
    QSignalSpy right(table.host, &CStaticTable::rightButtonUp);
    QSignalSpy moved(table.host, &CStaticTable::mouseMoved);
    QSignalSpy* expected = nullptr;
    if (action == "left down") {
        QTest::mousePress(table.host, Qt::LeftButton, {}, pos);
        expected = &down;
    } else if (action == "left up") {
        QTest::mousePress(table.host, Qt::LeftButton, {}, QPoint(5, 5));
        down.clear();
        QTest::mouseRelease(table.host, Qt::LeftButton, {}, pos);
        expected = &up;
    } else if (action == "right up") {
        QTest::mousePress(table.host, Qt::RightButton, {}, pos);
        QTest::mouseRelease(table.host, Qt::RightButton, {}, pos);
        expected = &right;
    } else {
        QTest::mouseMove(table.host, pos);
        expected = &moved;
    }
    QTRY_COMPARE(expected->count(), 1);
    QCOMPARE(expected->at(0).at(0).toPoint(), pos);
    for (QSignalSpy* other : {&down, &up, &right})
        if (other != expected)
            QCOMPARE(other->count(), 0);
}

namespace {

// A 24-bit bitmap file of width x height whose pixel (x, row) has blue x, green row, red 7,
// rows stored bottom-up and padded to 4 bytes.
QByteArray MakeBitmap(int width, int height) {
    const int stride = (width * 3 + 3) / 4 * 4;
    QByteArray bytes(54 + stride * height, '\0');
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, uint32_t(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            const int at = 54 + row * stride + x * 3;
            bytes[at] = char(x);
            bytes[at + 1] = char(row);
            bytes[at + 2] = 7;
        }
    return bytes;
}

} // namespace

void TestTableRenderer::bitmapParsing_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("rows padded to 4 bytes") << MakeBitmap(3, 2) << true;
    QTest::newRow("rows without padding") << MakeBitmap(4, 3) << true;
    QByteArray topDown = MakeBitmap(4, 3);
    topDown[25] = topDown[24] = topDown[23] = char(0xFF);
    topDown[22] = char(0xFD); // height -3
    QTest::newRow("top-down rows") << topDown << false;
    QByteArray shortData = MakeBitmap(4, 3);
    shortData.chop(1);
    QTest::newRow("pixel data cut short") << shortData << false;
    QByteArray farOffset = MakeBitmap(4, 3);
    farOffset[11] = char(0x7F);
    QTest::newRow("pixel data offset past the end") << farOffset << false;
    QByteArray huge = MakeBitmap(4, 3);
    huge[20] = 0x01; // width 65540
    QTest::newRow("too wide") << huge << false;
    QByteArray compressed = MakeBitmap(4, 3);
    compressed[30] = 1;
    QTest::newRow("compressed") << compressed << false;
    QTest::newRow("header only") << MakeBitmap(4, 3).left(40) << false;
}

// The texture reader turns blue-green-red rows into red-green-blue rows, keeps the
// bottom-up order, drops the row padding, and refuses anything it cannot read safely.
void TestTableRenderer::bitmapParsing() {
    QFETCH(QByteArray, file);
    QFETCH(bool, accepted);
    RgbBitmap bitmap;
    const bool ok = ParseBitmap(reinterpret_cast<const uint8_t*>(file.constData()),
                                std::size_t(file.size()), bitmap);
    QCOMPARE(ok, accepted);
    if (!ok)
        return;
    QCOMPARE(bitmap.rgb.size(), std::size_t(bitmap.width * bitmap.height * 3));
    for (int row = 0; row < bitmap.height; ++row)
        for (int x = 0; x < bitmap.width; ++x) {
            const uint8_t* p = &bitmap.rgb[std::size_t((row * bitmap.width + x) * 3)];
            QCOMPARE(int(p[0]), 7);
            QCOMPARE(int(p[1]), row);
            QCOMPARE(int(p[2]), x);
        }
}

// Frames that start from the kept copy of the static table look exactly like frames that
// replay list 5, depth included: a ball over a pocket mouth still passes under the rim.
void TestTableRenderer::cachedStaticTableGivesTheSamePicture() {
    Table table;
    QVERIFY(table.InitAndShow());
    TableEngine& engine = table.engine;
    const Pocket& corner = engine.pockets[kPocketTopRight];
    engine.balls[12].x = corner.x - 600000;
    engine.balls[12].y = corner.y + 500000;
    engine.balls[12].dropScale = 5000;
    const Pocket& middle = engine.pockets[kPocketBottomMiddle];
    engine.balls[6].x = middle.x + 1200000;
    engine.balls[6].y = middle.y - 300000;
    auto grab = [&] {
        table.renderer->AimFrame(400, 330, true);
        return table.host->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    };
    const QImage cached = grab();
    QVERIFY(table.renderer->StaticTableCached());
    const QImage again = grab();
    table.renderer->SetStaticTableCache(false);
    QVERIFY(!table.renderer->StaticTableCached());
    const QImage replayed = grab();
    QVERIFY(!replayed.isNull());
    QCOMPARE(cached, replayed);
    QCOMPARE(again, replayed);
}

// Shot frames restore the table only where the previous frame's balls were. Once balls have
// moved, left the table, or dropped into a pocket, and after an aim frame's arrow and line,
// every pixel matches a frame drawn over the whole table.
void TestTableRenderer::shotFramesLeaveNoTraceOfTheLastFrame() {
    Table table;
    QVERIFY(table.InitAndShow());
    TableEngine& engine = table.engine;
    QWindow* surface = table.host->Surface();
    QVERIFY(QTest::qWaitForWindowExposed(surface));
    // At scale 2 the table is wider than the test screen, and what is off screen shows nothing.
    const double ratio = surface->devicePixelRatio();
    const QPoint origin = surface->mapToGlobal(QPoint(0, 0));
    const QRect visible = QRect(origin, surface->size())
                              .intersected(surface->screen()->geometry())
                              .translated(-origin);
    const QRect visibleDevice(visible.topLeft() * ratio, visible.size() * ratio);
    auto plain = [](QImage image) {
        image = image.convertToFormat(QImage::Format_RGB32);
        image.setDevicePixelRatio(1.0);
        return image;
    };
    // The frame as the window shows it and as it is drawn, after a shot frame that follows
    // another one with the balls moved in between.
    QImage shown, drawn;
    auto frameAfter = [&](const std::function<void()>& move) {
        table.renderer->ShotFrame();
        move();
        table.renderer->ShotFrame();
        shown =
            plain(surface->screen()->grabWindow(surface->winId()).toImage()).copy(visibleDevice);
        drawn = plain(table.host->grabFramebuffer());
    };
    auto wholeFrame = [&] {
        table.renderer->SetStaticTableCache(false);
        const QImage whole = plain(table.host->grabFramebuffer());
        table.renderer->SetStaticTableCache(true);
        return whole;
    };
    table.renderer->AimFrame(300, 200, true);
    frameAfter([&] {
        for (int i = 0; i < kBallCount; i += 2)
            engine.balls[i].x += 2500000;
        engine.balls[3].x = engine.balls[3].y = kOffTable;
        const Pocket& corner = engine.pockets[kPocketTopRight];
        engine.balls[5].x = corner.x - 600000;
        engine.balls[5].y = corner.y + 500000;
        engine.balls[5].dropScale = 5000;
    });
    const QImage moved = drawn;
    QCOMPARE(moved, wholeFrame());
    QCOMPARE(shown, moved.copy(visibleDevice));
    // Back where they were: the areas the moved balls covered are restored too.
    frameAfter([&] { engine.Setup(CStaticTable::kWidth, CStaticTable::kHeight); });
    QCOMPARE(drawn, wholeFrame());
    QCOMPARE(shown, drawn.copy(visibleDevice));
    QVERIFY(drawn != moved);
}

// Tables in one window share their OpenGL lists; each renderer keeps its own, so tearing
// one down leaves the other drawing.
void TestTableRenderer::twoTablesInOneWindowKeepTheirOwnLists() {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    TableEngine engines[2];
    CStaticTable* hosts[2];
    std::unique_ptr<CTableRenderer> renderers[2];
    for (int i = 0; i < 2; ++i) {
        engines[i].Setup(CStaticTable::kWidth, CStaticTable::kHeight);
        hosts[i] = new CStaticTable(&window);
        layout->addWidget(hosts[i]);
        renderers[i] = std::make_unique<CTableRenderer>(engines[i]);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 2; ++i)
        QVERIFY(renderers[i]->Init(hosts[i]));
    QVERIFY(renderers[0]->ListName(1) != renderers[1]->ListName(1));

    renderers[0]->Teardown();
    QVERIFY(ListExists(hosts[1], renderers[1]->ListName(CTableRenderer::kTableList)));
    const BallState& cue = engines[1].balls[0];
    renderers[1]->PlainFrame();
    const Frame frame(hosts[1]);
    const Rgb hole =
        frame.At(double(engines[1].pockets[0].x / kUnit), double(engines[1].pockets[0].y / kUnit));
    QVERIFY(hole.r == 20 && hole.g == 20 && hole.b == 20);
    QVERIFY(IsWhiteBall(frame.At(double(cue.x) / kUnit, double(cue.y) / kUnit)));
}

void TestTableRenderer::sharedBallMeshGivesTheListsPicture_data() {
    QTest::addColumn<double>("axisX");
    QTest::addColumn<double>("axisY");
    QTest::addColumn<double>("axisZ");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<int>("shift"); // engine units added to every ball's x, half of it to y
    QTest::newRow("starting orientations") << 0.0 << 0.0 << 0.0 << 0.0 << 0;
    QTest::newRow("pole to the viewer") << 1.0 << 0.0 << 0.0 << 90.0 << 0;
    QTest::newRow("pole away from the viewer") << 1.0 << 0.0 << 0.0 << -90.0 << 37123;
    QTest::newRow("spun about the view axis") << 0.0 << 0.0 << 1.0 << 33.0 << 50000;
    QTest::newRow("rolled across") << 0.3 << 0.9 << 0.1 << 137.0 << 99999;
    QTest::newRow("rolled a little") << -0.7 << 0.2 << 0.5 << 4.0 << 25000;
}

// Balls drawn from the shared mesh, with the triangles that face away left out, look exactly
// like balls drawn from their lists, whichever way they have rolled (edge-on triangles
// included), wherever they stand between pixel centres, and next to a ball dimmed in a
// pocket mouth.
void TestTableRenderer::sharedBallMeshGivesTheListsPicture() {
    QFETCH(double, axisX);
    QFETCH(double, axisY);
    QFETCH(double, axisZ);
    QFETCH(double, degrees);
    QFETCH(int, shift);
    Table table;
    QVERIFY(table.InitAndShow());
    QVERIFY(table.renderer->BallBufferUsed());
    TableEngine& engine = table.engine;
    for (BallState& ball : engine.balls) {
        ball.x += shift;
        ball.y += shift / 2;
    }
    if (degrees != 0.0) {
        // Each ball turned a little further than the one before, about the same axis.
        const double len = std::hypot(axisX, axisY, axisZ);
        const double x = axisX / len, y = axisY / len, z = axisZ / len;
        for (int i = 0; i < kBallCount; ++i) {
            const double a = (degrees + 7.0 * i) * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
            const double t = 1 - c;
            const double m[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                                    {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                                    {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
            float* o = engine.balls[i].orientation;
            for (int col = 0; col < 3; ++col)
                for (int row = 0; row < 3; ++row)
                    o[col * 4 + row] = float(m[row][col]);
        }
    }
    engine.balls[12].x = engine.pockets[kPocketTopRight].x - 600000;
    engine.balls[12].y = engine.pockets[kPocketTopRight].y + 500000;
    engine.balls[12].dropScale = 5000;
    auto grab = [&] {
        table.renderer->ShotFrame();
        return table.host->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    };
    const QImage fromMesh = grab();
    table.renderer->SetBallBuffer(false);
    QVERIFY(!table.renderer->BallBufferUsed());
    const QImage fromLists = grab();
    QVERIFY(!fromLists.isNull());
    QCOMPARE(fromMesh, fromLists);
    // The picture has balls in it at all: the cue ball's centre is white.
    const Frame frame(fromMesh);
    QVERIFY(IsWhiteBall(
        frame.At(double(engine.balls[0].x) / kUnit, double(engine.balls[0].y) / kUnit)));
}

// The table's window never takes the keyboard itself; a click on it gives the keyboard to the
// form around it (which takes focus on a click), as a click on an ordinary control would, so
// keys typed after aiming reach the form rather than the chat line that had them before.
void TestTableRenderer::clickOnTheTableGivesTheFormTheKeyboard() {
    Table table;
    table.window.setFocusPolicy(Qt::ClickFocus);
    auto* chat = new QLineEdit(&table.window);
    table.window.layout()->addWidget(chat);
    QVERIFY(table.InitAndShow());
    table.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&table.window));
    chat->setFocus();
    QTRY_VERIFY(chat->hasFocus());
    QWindow* surface = table.host->Surface();
    QVERIFY(QTest::qWaitForWindowExposed(surface));
    QVERIFY(surface->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(300, 200));
    QTRY_VERIFY(table.window.hasFocus());
    QVERIFY(!chat->hasFocus());
    QCOMPARE(QGuiApplication::focusWindow(), table.window.windowHandle());
}

void TestTableRenderer::clickOnScreenAimsWhereThePointerIs_data() {
    QTest::addColumn<QPoint>("aim");
    QTest::newRow("up and right") << QPoint(800, 120);
    QTest::newRow("down and left") << QPoint(250, 480);
}

// The whole path as a player meets it, at whatever scale the screen has: a click delivered by
// the window system to the table's own window comes out in logical table pixels, and the aim
// frame drawn for that point reaches the screen at device resolution with the aim line
// running to the pixel that was clicked and the cue ball where the engine has it.
void TestTableRenderer::clickOnScreenAimsWhereThePointerIs() {
    QFETCH(QPoint, aim);
    Table table;
    QVERIFY(table.InitAndShow());
    QWindow* surface = table.host->Surface();
    QVERIFY(QTest::qWaitForWindowExposed(surface));
    const int cx = 560, cy = 300;
    table.OnlyCueBallAt(cx * kUnit, cy * kUnit);
    QSignalSpy down(table.host, &CStaticTable::leftButtonDown);
    QTest::mouseClick(surface, Qt::LeftButton, {}, aim);
    QTRY_COMPARE(down.count(), 1);
    const QPoint clicked = down.at(0).at(0).toPoint();
    QCOMPARE(clicked, aim);

    table.renderer->AimFrame(clicked.x(), clicked.y(), true);
    const QImage screen = surface->screen()->grabWindow(surface->winId()).toImage();
    const double ratio = table.host->devicePixelRatioF();
    QCOMPARE(screen.width(), qRound(CStaticTable::kWidth * ratio));
    QCOMPARE(screen.height(), qRound(CStaticTable::kHeight * ratio));
    const Frame frame(screen);
    QVERIFY(IsWhiteBall(frame.At(cx, cy)));
    auto isAimLine = [](Rgb c) { return c.r == 0 && c.g == 0 && c.b == 155; };
    int nearClick = 0;
    frame.Centroid(clicked.x(), clicked.y(), 2, isAimLine, &nearClick);
    QVERIFY2(nearClick > 0, "the aim line does not reach the clicked pixel");
    // The line ends there: nothing of it beyond the clicked point.
    const double len = std::hypot(clicked.x() - cx, clicked.y() - cy);
    const double ux = (clicked.x() - cx) / len, uy = (clicked.y() - cy) / len;
    int beyond = 0;
    frame.Centroid(clicked.x() + 12 * ux, clicked.y() + 12 * uy, 3, isAimLine, &beyond);
    QCOMPARE(beyond, 0);
}

QTEST_MAIN(TestTableRenderer)
#include "tst_table_renderer.moc"

#include "render/TableRenderer.h"

#include "BallMesh.h"
#include "BitmapFile.h"
#include "engine/TableEngine.h"
#include "render/StaticTable.h"

#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace quellin {
namespace {

// 180 / 3.1416: the engine's PI, so that its angles turn into the degrees OpenGL expects.
constexpr double kDegPerEngineRad = 57.295827908797776;
constexpr float kBallHeight = 9.0f;
constexpr float kAimDepth = 24.5f;
constexpr int kWholeBall = 10000; // dropScale of a ball on the cloth

// Texture slot for each resource, in loading order.
struct TextureSource {
    int resourceId;
    int slot;
};
constexpr TextureSource kTextureSources[] = {
    {139, CTableRenderer::kTexWood}, {141, CTableRenderer::kTexBaize},
    {147, CTableRenderer::kTexCue},  {148, CTableRenderer::kTexBlack},
    {151, CTableRenderer::kTexRed},  {150, CTableRenderer::kTexYellow},
};

// Ball display lists: list number and texture slot, in building order.
struct BallList {
    int list;
    int slot;
};
constexpr BallList kBallListSources[] = {
    {1, CTableRenderer::kTexCue},
    {2, CTableRenderer::kTexBlack},
    {3, CTableRenderer::kTexRed},
    {4, CTableRenderer::kTexYellow},
};

int TextureOfList(int list) {
    for (const BallList& ball : kBallListSources)
        if (ball.list == list)
            return ball.slot;
    return CTableRenderer::kTexCue;
}

int ListForBall(int slot) {
    if (slot == 0)
        return 1;
    if (slot == 1)
        return 2;
    return slot <= 8 ? 3 : 4;
}

// Sphere of radius r in independent triangles, with one face normal per triangle.
void SphereMesh(double r, GLuint texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_TRIANGLES);
    for (const SphereTriangle& triangle : SphereTriangles(r)) {
        glNormal3d(triangle.normal[0], triangle.normal[1], triangle.normal[2]);
        for (const SphereCorner& c : triangle.corners) {
            glTexCoord2d(c.s, c.t);
            glVertex3d(c.x, c.y, c.z);
        }
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// The arrow in its own frame: an open chevron pointing at the ball, two shafts behind it.
constexpr float kArrowShape[6][4][2] = {
    {{8, 50}, {10, 50}, {10, 100}, {8, 100}}, {{-8, 50}, {-10, 50}, {-10, 100}, {-8, 100}},
    {{8, 48}, {8, 50}, {20, 50}, {20, 48}},   {{-8, 48}, {-8, 50}, {-20, 50}, {-20, 48}},
    {{0, 20}, {0, 23}, {-20, 50}, {-23, 50}}, {{0, 20}, {0, 23}, {20, 50}, {23, 50}},
};

} // namespace

CTableRenderer::CTableRenderer(TableEngine& engine) : m_Engine(engine) {}

CTableRenderer::~CTableRenderer() {
    Teardown();
}

bool CTableRenderer::Init(CStaticTable* table) {
    if (!table)
        return false;
    m_pClientDC = table;
    m_ErrorNumber = 0;
    m_GlReady = false;
    m_Height = m_Engine.heightPx;
    m_Width = m_Engine.widthPx;
    table->SetRenderer(this);
    // The table's context is created on first use, shown or not.
    if (!table->makeCurrent()) {
        m_ErrorNumber = ContextFailure();
    } else {
        if (QOpenGLContext::currentContext() == table->context())
            SetUpGl();
        else
            m_ErrorNumber = kRenderErrMakeCurrent;
        table->doneCurrent();
    }
    return m_ErrorNumber == 0;
}

int32_t CTableRenderer::ContextFailure() const {
    const QOpenGLContext* context = m_pClientDC ? m_pClientDC->context() : nullptr;
    if (!context || !context->isValid())
        return kRenderErrCreateContext;
    return kRenderErrMakeCurrent;
}

bool CTableRenderer::ContextUsable() const {
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || context->isOpenGLES())
        return false;
    const QSurfaceFormat format = context->format();
    // Display lists, lights and immediate mode need the fixed-function pipeline.
    return format.profile() != QSurfaceFormat::CoreProfile && format.version() >= qMakePair(1, 1);
}

void CTableRenderer::SetUpGl() {
    m_GlReady = false;
    m_pTableCache.reset();
    if (!ContextUsable()) {
        m_ErrorNumber = kRenderErrPixelFormat;
        return;
    }
    if (QOpenGLContext::currentContext() != m_pClientDC->context()) {
        m_ErrorNumber = kRenderErrMakeCurrent;
        return;
    }
    if (!LoadAllTextures()) {
        m_ErrorNumber = kRenderErrTexture;
        return;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    if (m_Width > 0)
        SetProjection(m_Width, m_Height);
    if (m_pQuadric)
        gluDeleteQuadric(m_pQuadric);
    m_pQuadric = gluNewQuadric();
    gluQuadricDrawStyle(m_pQuadric, GLU_FILL);
    // A fresh block: lists of an earlier context went with it.
    m_ListBase = glGenLists(kTableList);
    m_LayerDepth = 0.1f;
    BuildTableList();
    SetLightAndMaterial();
    BuildAllBallLists();
    BuildBallBuffer();
    SetStartingOrientations();
    m_ErrorNumber = 0;
    m_GlReady = true;
}

bool CTableRenderer::LoadAllTextures() {
    for (const TextureSource& source : kTextureSources)
        if (!LoadTexture(source.resourceId, source.slot))
            return false;
    return true;
}

void CTableRenderer::SetProjection(int width, int height) {
    m_Width = width;
    m_Height = height;
    ApplyViewport();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, 0.0, height, 0.1, 50.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -25.0f);
}

void CTableRenderer::ApplyViewport() {
    // The projection stays in logical pixels; the viewport covers the device pixels.
    const double ratio = m_pClientDC ? m_pClientDC->devicePixelRatioF() : 1.0;
    glViewport(0, 0, GLsizei(std::lround(m_Width * ratio)), GLsizei(std::lround(m_Height * ratio)));
    glLineWidth(GLfloat(ratio));
}

bool CTableRenderer::LoadTexture(int resourceId, int slot) {
    if (slot < 0 || slot >= kTextureSlots)
        return false;
    QFile file(m_TextureFolder + QString::number(resourceId) + QStringLiteral(".bmp"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    RgbBitmap bitmap;
    if (!ParseBitmap(reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                     bitmap))
        return false;
    GLuint name = 0;
    glGenTextures(1, &name);
    m_Textures[slot] = name;
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, bitmap.width, bitmap.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 bitmap.rgb.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;
}

void CTableRenderer::SetLightAndMaterial() {
    glLightfv(GL_LIGHT0, GL_AMBIENT, m_LightAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, m_LightDiffuse);
    const GLfloat specular[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat emission[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT, GL_SHININESS, 128.0f);
    glMaterialfv(GL_FRONT, GL_EMISSION, emission);
}

void CTableRenderer::BuildAllBallLists() {
    for (const BallList& ball : kBallListSources)
        BuildBallList(ball.list, ball.slot);
}

void CTableRenderer::BuildBallList(int list, int slot) {
    if (!IsReady() || slot < 0 || slot >= kTextureSlots || list < 1 || list > kBallLists)
        return;
    const double radius = double((m_Engine.ballDiameter / kUnitsPerPixel) / 2);
    glNewList(ListName(list), GL_COMPILE);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    // The sphere is closed and its triangles face outwards, so the far half can never be
    // seen: skipping it halves the rasterising work without changing the picture.
    glEnable(GL_CULL_FACE);
    SphereMesh(radius, m_Textures[slot]);
    glEndList();
}

// The shared ball mesh, and one vertex buffer per ball for the triangles it draws; without
// buffers the balls are drawn from their lists. Each buffer gets its storage once, large
// enough for the whole mesh: storage given anew each frame would have the driver allocate,
// free and fault in fresh memory for every ball of every frame.
void CTableRenderer::BuildBallBuffer() {
    m_BallBuffers.fill(0);
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context->hasExtension("GL_ARB_vertex_buffer_object") &&
        context->format().version() < qMakePair(1, 5))
        return;
    m_pBallMesh = std::make_unique<BallMesh>();
    m_pBallMesh->Build(double((m_Engine.ballDiameter / kUnitsPerPixel) / 2));
    QOpenGLFunctions* gl = context->functions();
    gl->glGenBuffers(kBallSlots, m_BallBuffers.data());
    const auto capacity = GLsizeiptr(std::size_t(BallMesh::kTriangles) * 3 * sizeof(BallVertex));
    for (GLuint buffer : m_BallBuffers) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl->glBufferData(GL_ARRAY_BUFFER, capacity, nullptr, GL_DYNAMIC_DRAW);
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_FacingIndices.reserve(std::size_t(BallMesh::kTriangles) * 3);
    for (BallTriangles& kept : m_BallTriangles) {
        kept.valid = false;
        kept.vertices.reserve(std::size_t(BallMesh::kTriangles) * 3);
    }
}

void CTableRenderer::SetStartingOrientations() {
    if (m_OrientationsSet)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    for (int i = 0; i < kBallCount; ++i) {
        const float a = float(m_Cosmetic() % 100) * 0.01f;
        const float angle = (i % 2) ? 45.0f : -45.0f;
        glLoadIdentity();
        glRotatef(angle, a, 1.0f - a, a);
        glGetFloatv(GL_MODELVIEW_MATRIX, m_Engine.balls[i].orientation);
    }
    glPopMatrix();
    m_OrientationsSet = true;
}

void CTableRenderer::Teardown() {
    CStaticTable* table = m_pClientDC.data();
    m_pClientDC.clear();
    if (table) {
        if (table->Renderer() == this)
            table->SetRenderer(nullptr);
        // Without the table its context has gone, and the lists and textures with it.
        if (table->isValid()) {
            table->makeCurrent();
            if (QOpenGLContext::currentContext() == table->context()) {
                if (m_ListBase)
                    glDeleteLists(m_ListBase, kTableList);
                if (m_BallBuffers[0])
                    QOpenGLContext::currentContext()->functions()->glDeleteBuffers(
                        kBallSlots, m_BallBuffers.data());
                glDeleteTextures(kTextureSlots, m_Textures);
                m_pTableCache.reset();
            }
            table->doneCurrent();
        }
    }
    // A cache whose context has gone only frees its wrapper.
    m_pTableCache.reset();
    if (m_pQuadric)
        gluDeleteQuadric(m_pQuadric);
    m_pQuadric = nullptr;
    m_ListBase = 0;
    m_BallBuffers.fill(0);
    m_GlReady = false;
    for (uint32_t& texture : m_Textures)
        texture = 0;
}

// --- Frames ---

void CTableRenderer::RequestFrame(FrameKind kind) {
    if (!IsReady())
        return;
    m_Frame = kind;
    m_pClientDC->Present(true);
}

void CTableRenderer::PlainFrame() {
    RequestFrame(FrameKind::Plain);
}

void CTableRenderer::AimFrame(int px, int py, bool aimLine) {
    m_AimX = px;
    m_AimY = py;
    m_AimLine = aimLine;
    RequestFrame(FrameKind::Aim);
}

void CTableRenderer::ShotFrame() {
    RequestFrame(FrameKind::Shot);
}

void CTableRenderer::NoteChanges(TableDamage& damage) {
    // The arrow and line may reach anywhere: the frame that draws them and the one that
    // takes them away are drawn whole.
    const bool aim = m_Frame == FrameKind::Aim;
    if (aim || m_AimDrawn || !m_GlReady)
        damage.MarkEverything();
    m_AimDrawn = aim;
    for (int i = 0; i < kBallCount; ++i) {
        const DrawnBall now = DrawnState(m_Engine.balls[i]);
        DrawnBall& before = m_Drawn[std::size_t(i)];
        const bool same =
            now.onTable == before.onTable &&
            (!now.onTable ||
             (now.x == before.x && now.y == before.y && now.dropScale == before.dropScale &&
              now.area == before.area &&
              std::memcmp(now.orientation, before.orientation, sizeof now.orientation) == 0));
        if (same)
            continue;
        if (before.onTable)
            damage.Add(before.area);
        if (now.onTable)
            damage.Add(now.area);
        before = now;
    }
}

CTableRenderer::DrawnBall CTableRenderer::DrawnState(const BallState& ball) const {
    DrawnBall drawn;
    drawn.onTable = ball.x != kOffTable;
    if (!drawn.onTable)
        return drawn;
    drawn.x = ball.x;
    drawn.y = ball.y;
    drawn.dropScale = ball.dropScale;
    std::memcpy(drawn.orientation, ball.orientation, sizeof drawn.orientation);
    drawn.area = BallArea(ball);
    return drawn;
}

bool CTableRenderer::PaintFrame(const std::vector<QRect>* areas) {
    if (!IsReady())
        return false;
    if (!m_GlReady) {
        // A failed set-up leaves the table blank.
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return false;
    }
    ApplyViewport();
    const bool partial = RestoreStaticTable(areas);
    if (m_Frame == FrameKind::Aim)
        DrawAim(m_AimX, m_AimY, m_AimLine);
    // A ball outside the restored areas is still there, as the last frame drew it.
    for (int i = 0; i < kBallCount; ++i) {
        if (m_Engine.balls[i].x != kOffTable && (!partial || BallInAreas(i, *areas)))
            DrawBall(i);
    }
    glFinish();
    return partial;
}

bool CTableRenderer::BallInAreas(int slot, const std::vector<QRect>& areas) const {
    const QRect& ball = m_Drawn[std::size_t(slot)].area;
    for (const QRect& area : areas) {
        if (area.intersects(ball))
            return true;
    }
    return false;
}

void CTableRenderer::SetStaticTableCache(bool on) {
    m_UseTableCache = on;
    if (m_pClientDC)
        m_pClientDC->Damage().MarkEverything();
    if (!on && m_pTableCache && m_pClientDC && m_pClientDC->isValid()) {
        m_pClientDC->makeCurrent();
        m_pTableCache.reset();
        m_pClientDC->doneCurrent();
    }
}

// The static table, restored from the cache (only inside `areas` when given) or replayed
// from list 5 over the whole frame. Returns true when only the areas were restored.
bool CTableRenderer::RestoreStaticTable(const std::vector<QRect>* areas) {
    if (m_UseTableCache && CopyCachedStaticTable(areas)) {
        // What list 5 switches off at its start, so that the arrow and line stay unlit.
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_CULL_FACE);
        return areas != nullptr;
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glCallList(ListName(kTableList));
    return false;
}

bool CTableRenderer::CopyCachedStaticTable(const std::vector<QRect>* areas) {
    if (!QOpenGLFramebufferObject::hasOpenGLFramebufferBlit())
        return false;
    const double ratio = m_pClientDC->devicePixelRatioF();
    const int width = int(std::lround(m_Width * ratio));
    const int height = int(std::lround(m_Height * ratio));
    if (!m_pTableCache || m_pTableCache->size() != QSize(width, height)) {
        if (!BuildStaticTableCache(width, height)) {
            m_UseTableCache = false;
            return false;
        }
    }
    QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
    const GLuint target = m_pClientDC->defaultFramebufferObject();
    while (glGetError() != GL_NO_ERROR) {
    }
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_pTableCache->handle());
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    if (areas) {
        for (const QRect& area : *areas)
            CopyFromCache(area);
    } else {
        CopyFromCache(QRect(0, 0, width, height));
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, target);
    if (glGetError() != GL_NO_ERROR) {
        // The table's depth buffer is not of a kind the copy can fill: replay the list.
        m_pTableCache.reset();
        m_UseTableCache = false;
        return false;
    }
    return true;
}

// Colour and depth of one area, from the cache bound for reading to the frame bound for
// drawing.
void CTableRenderer::CopyFromCache(const QRect& area) {
    const int x1 = area.x() + area.width();
    const int y1 = area.y() + area.height();
    QOpenGLContext::currentContext()->extraFunctions()->glBlitFramebuffer(
        area.x(), area.y(), x1, y1, area.x(), area.y(), x1, y1,
        GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// The device pixels a ball may cover, with a margin for rounding, clipped to the table.
QRect CTableRenderer::BallArea(const BallState& ball) const {
    const double ratio = m_pClientDC->devicePixelRatioF();
    const int width = int(std::lround(m_Width * ratio));
    const int height = int(std::lround(m_Height * ratio));
    const double radius = double(m_Engine.ballDiameter) / double(kUnitsPerPixel) / 2.0 * ratio;
    const double cx = double(ball.x) * 0.00001 * (double(width) / m_Width);
    const double cy = (m_Height - double(ball.y) * 0.00001) * (double(height) / m_Height);
    constexpr int kMargin = 2;
    const QRect area(
        QPoint(int(std::floor(cx - radius)) - kMargin, int(std::floor(cy - radius)) - kMargin),
        QPoint(int(std::ceil(cx + radius)) + kMargin, int(std::ceil(cy + radius)) + kMargin));
    return area.intersected(QRect(0, 0, width, height));
}

bool CTableRenderer::BuildStaticTableCache(int width, int height) {
    m_pTableCache.reset();
    // The same attachments as the table's own framebuffer, so that depth can be copied.
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    auto cache = std::make_unique<QOpenGLFramebufferObject>(QSize(width, height), format);
    if (!cache->isValid() || !cache->bind())
        return false;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glCallList(ListName(kTableList));
    QOpenGLContext::currentContext()->functions()->glBindFramebuffer(
        GL_FRAMEBUFFER, m_pClientDC->defaultFramebufferObject());
    m_pTableCache = std::move(cache);
    return true;
}

// --- Balls and aim ---

void CTableRenderer::SetLight(float factor) {
    const GLfloat ambient[4] = {m_LightAmbient[0] * factor, m_LightAmbient[1] * factor,
                                m_LightAmbient[2] * factor, m_LightAmbient[3]};
    const GLfloat diffuse[4] = {m_LightDiffuse[0] * factor, m_LightDiffuse[1] * factor,
                                m_LightDiffuse[2] * factor, m_LightDiffuse[3]};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
}

void CTableRenderer::DrawBall(int slot) {
    if (!IsReady() || m_ListBase == 0 || slot < 0 || slot >= kBallCount)
        return;
    const BallState& ball = m_Engine.balls[slot];
    // A ball dropping into a pocket darkens with its drop scale.
    const bool dimmed = ball.dropScale < kWholeBall;
    if (dimmed)
        SetLight(float(ball.dropScale) * 0.0001f);
    glPushMatrix();
    glTranslated(double(ball.x) * 0.00001, m_Height - double(ball.y) * 0.00001, kBallHeight);
    glMultMatrixf(ball.orientation);
    if (BallBufferUsed())
        DrawBallMesh(m_Textures[TextureOfList(ListForBall(slot))], ball, slot);
    else
        glCallList(ListName(ListForBall(slot)));
    glPopMatrix();
    if (dimmed)
        SetLight(1.0f);
}

// What the ball's list does, from the shared mesh, leaving out the triangles that plainly
// face away or fall between pixel centres: the same state, the same vertices, the same
// pixels, a fifth of the triangles.
void CTableRenderer::DrawBallMesh(GLuint texture, const BallState& ball, int slot) {
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glEnable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    BallTriangles& drawn = BallTrianglesAt(slot, ball);
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_BallBuffers[std::size_t(slot)]);
    // A ball lying still draws what its buffer already holds.
    if (!drawn.uploaded) {
        gl->glBufferSubData(GL_ARRAY_BUFFER, 0,
                            GLsizeiptr(drawn.vertices.size() * sizeof(BallVertex)),
                            drawn.vertices.data());
        drawn.uploaded = true;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const auto field = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    glVertexPointer(3, GL_FLOAT, sizeof(BallVertex), field(offsetof(BallVertex, pos)));
    glNormalPointer(GL_FLOAT, sizeof(BallVertex), field(offsetof(BallVertex, normal)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(BallVertex), field(offsetof(BallVertex, tex)));
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(drawn.vertices.size()));
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisable(GL_TEXTURE_2D);
}

// The vertices of the triangles a ball puts on screen, in the mesh's order. They depend only
// on where the ball is and how it is turned, so a ball lying still keeps its own.
CTableRenderer::BallTriangles& CTableRenderer::BallTrianglesAt(int slot, const BallState& ball) {
    static_assert(kBallSlots == kBallCount);
    // Where the ball's centre lands in window pixels, as the matrices place it.
    const double ratio = m_pClientDC->devicePixelRatioF();
    BallMesh::Placement at;
    at.x = double(ball.x) * 0.00001;
    at.y = m_Height - double(ball.y) * 0.00001;
    at.scaleX = double(std::lround(m_Width * ratio)) / m_Width;
    at.scaleY = double(std::lround(m_Height * ratio)) / m_Height;
    BallTriangles& kept = m_BallTriangles[std::size_t(slot)];
    if (kept.valid && kept.x == at.x && kept.y == at.y && kept.scaleX == at.scaleX &&
        kept.scaleY == at.scaleY &&
        std::memcmp(kept.orientation, ball.orientation, sizeof kept.orientation) == 0)
        return kept;
    m_pBallMesh->TrianglesToDraw(ball.orientation, at, m_FacingIndices);
    const std::vector<BallVertex>& vertices = m_pBallMesh->Vertices();
    kept.vertices.clear();
    for (uint16_t index : m_FacingIndices)
        kept.vertices.push_back(vertices[index]);
    kept.x = at.x;
    kept.y = at.y;
    kept.scaleX = at.scaleX;
    kept.scaleY = at.scaleY;
    std::memcpy(kept.orientation, ball.orientation, sizeof kept.orientation);
    kept.valid = true;
    kept.uploaded = false;
    return kept;
}

void CTableRenderer::DrawBalls() {
    for (int i = 0; i < kBallCount; ++i)
        if (m_Engine.balls[i].x != kOffTable)
            DrawBall(i);
}

void CTableRenderer::DrawArrowShape() {
    for (const auto& polygon : kArrowShape) {
        glBegin(GL_POLYGON);
        for (const auto& corner : polygon)
            glVertex3f(corner[0], corner[1], 0.0f);
        glEnd();
    }
}

void CTableRenderer::DrawAim(int px, int py, bool aimLine) {
    if (!IsReady() || m_Engine.trig.scale == 0)
        return;
    m_LayerDepth = kAimDepth;
    const BallState& cue = m_Engine.balls[0];
    const int64_t dx = int64_t(px) * kUnitsPerPixel - cue.x;
    const int64_t dy = (int64_t(m_Height) - py) * kUnitsPerPixel - (m_Engine.tableHeight - cue.y);
    const int64_t angle = m_Engine.trig.DirectionOf(dx, dy);
    const double degrees = double(angle) / double(m_Engine.trig.scale) * kDegPerEngineRad;

    glColor4f(0.0f, 0.0f, 0.6f, 1.0f);
    glPushMatrix();
    glTranslatef(float(cue.x / kUnitsPerPixel), float(m_Height - cue.y / kUnitsPerPixel),
                 kAimDepth);
    // The arrow's local -y axis now points from the cue ball at the aim point.
    glRotated(degrees, 0.0, 0.0, 1.0);
    DrawArrowShape();
    glPopMatrix();

    if (aimLine) {
        glColor4ub(0, 0, 155, 255);
        glBegin(GL_LINES);
        glVertex3f(float(px), float(m_Height - py), m_LayerDepth);
        glVertex3f(float(cue.x / kUnitsPerPixel),
                   float((m_Engine.tableHeight - cue.y) / kUnitsPerPixel), m_LayerDepth);
        glEnd();
        LayerStep();
    }
}

} // namespace quellin

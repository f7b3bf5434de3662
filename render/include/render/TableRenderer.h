#pragma once
// The OpenGL table renderer of the game form.
//
// CTableRenderer draws the table, the balls and the aim picture into a CStaticTable. It reads
// the engine's ball table and geometry and never writes game state: the only engine field it
// writes is each ball's drawing-only orientation, once, in Init.
//
// Coordinates: one unit of the orthographic projection is one logical pixel of the
// 1086 x 603 table. The engine's y runs down the screen and OpenGL's up, so a ball at engine
// (x, y) is drawn at (x / 100000, height - y / 100000). On HiDPI screens the viewport covers
// the device pixels while the projection stays in logical pixels.
//
// Frames: the frame sequences (PlainFrame, AimFrame, ShotFrame) record what the next frame
// shows and ask the table to present it at once. The table replays that frame (the static
// table, the aim picture of an aim frame, the balls), so a repaint by the window system shows
// the same picture again. Where the table's framebuffer keeps the last frame, the renderer
// adds to the table's damage record what changed (NoteChanges) and redraws only inside the
// damage the frame takes: the picture is the same as a frame drawn whole.

#include "render/StaticTable.h"
#include "render/TableDamage.h"

#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

class QOpenGLFramebufferObject;

struct GLUquadric;

namespace quellin {

class BallMesh;
struct BallState;
struct BallVertex;
struct TableEngine;

// Why Init failed (ErrorNumber); 0 after a successful Init.
enum RenderError : int32_t {
    kRenderErrTexture = 4521,       // a texture bitmap could not be loaded
    kRenderErrMakeCurrent = 4531,   // the rendering context could not be made current
    kRenderErrCreateContext = 4541, // the rendering context could not be created
    kRenderErrPixelFormat = 4551,   // no usable pixel format (context without fixed function)
};

class CTableRenderer {
public:
    static constexpr int kTextureSlots = 6;
    // Display lists 1 to 4 are the balls (cue, black, red, yellow), 5 the static table. They
    // are allocated as one block of five; in a context of its own the block is 1 to 5, and
    // where contexts share their lists (two tables at once) each table gets its own block.
    // Frames draw the balls from one shared mesh through a vertex buffer per ball, which gives
    // the lists' pixels; the lists draw them where the context has no vertex buffers.
    static constexpr int kBallLists = 4;
    static constexpr int kTableList = 5;
    static constexpr int kSphereSlices = 64; // longitude steps of 5.625 degrees
    static constexpr int kSphereStacks = 32; // latitude steps of 5.625 degrees

    // Texture slots and the bitmap resource each one is loaded from.
    enum TextureSlot : int {
        kTexBlack = 0,  // resource 148
        kTexCue = 1,    // resource 147
        kTexRed = 2,    // resource 151
        kTexYellow = 3, // resource 150
        kTexWood = 4,   // resource 139, 256 x 256
        kTexBaize = 5,  // resource 141
    };

    explicit CTableRenderer(TableEngine& engine);
    ~CTableRenderer();
    CTableRenderer(const CTableRenderer&) = delete;
    CTableRenderer& operator=(const CTableRenderer&) = delete;

    // Sets up OpenGL on the table: context check, textures, projection, quadric, display
    // lists 1 to 5, light and material, and the balls' starting orientations. Call after
    // the engine's Setup. Returns false with ErrorNumber() set on failure; with no table at
    // all it returns false and leaves the error number as it was.
    bool Init(CStaticTable* table);
    // Viewport and orthographic projection for a table of width x height logical pixels.
    // Needs the table's context current.
    void SetProjection(int width, int height);
    // Loads bitmap resource `resourceId` into texture slot `slot`. Needs the context current.
    bool LoadTexture(int resourceId, int slot);
    // True once Init has been given the table, until Teardown.
    bool IsReady() const { return m_pClientDC != nullptr; }
    // Frees display lists, quadric and textures and lets go of the table.
    void Teardown();
    int32_t ErrorNumber() const { return m_ErrorNumber; }

    // Where the texture bitmaps "<id>.bmp" are read from; the built-in resources by default.
    // Set before Init.
    void SetTextureFolder(const QString& folder) { m_TextureFolder = folder; }

    // The static table never changes, so the first frame keeps the colour and depth that list
    // 5 leaves and later frames restore them from that copy instead of replaying the list (on
    // by default; without framebuffer blits the list is replayed). The picture is the same
    // either way, depth included, so balls still pass under the pocket rims. Only the copy
    // lets a frame redraw part of the table; without it every frame is drawn whole.
    void SetStaticTableCache(bool on);
    bool StaticTableCached() const { return m_pTableCache != nullptr; }

    // Balls from the shared mesh (on by default where the context has vertex buffers) or
    // from their display lists; the pixels are the same.
    void SetBallBuffer(bool on) { m_UseBallBuffer = on; }
    bool BallBufferUsed() const { return m_UseBallBuffer && m_BallBuffers[0] != 0; }

    // --- Frame sequences (no-ops unless IsReady) ---
    // Clear, static table, balls.
    void PlainFrame();
    // Clear, static table, the arrow behind the cue ball for aim point (px, py) (table
    // pixels, y down) and, when aimLine is set, the line from the aim point to the cue ball;
    // then the balls.
    void AimFrame(int px, int py, bool aimLine);
    // The shot loop's frame: clear, static table, every ball on the table.
    void ShotFrame();

    // --- Drawing operations: only with the table's context current, inside a frame ---
    void BuildTableList();
    void BuildBallList(int list, int slot);
    void DrawBall(int slot);
    void DrawBalls();
    void DrawAim(int px, int py, bool aimLine);

    // --- Called by CStaticTable ---
    // Adds to the table's damage what changed since the last frame: where each ball that
    // moved, turned, dimmed or left was and is; everything around an aim frame.
    void NoteChanges(TableDamage& damage);
    // Draws the last requested frame into the current context's framebuffer: only inside
    // `areas` when given and the framebuffer holds this renderer's previous frame, else
    // whole. Returns true when it drew only inside the areas.
    bool PaintFrame(const std::vector<QRect>* areas);

    // The stored light 0 colours (dimmed only while a dropping ball is drawn).
    const float* LightAmbient() const { return m_LightAmbient; }
    const float* LightDiffuse() const { return m_LightDiffuse; }
    float LayerDepth() const { return m_LayerDepth; }
    uint32_t Texture(int slot) const { return m_Textures[slot]; }
    // The OpenGL name of display list n (1 to 5).
    uint32_t ListName(int n) const { return m_ListBase + uint32_t(n) - 1; }

private:
    enum class FrameKind { Plain, Aim, Shot };

    // A ball as the last frame drew it, to tell what the next one changes.
    struct DrawnBall {
        bool onTable = false;
        int64_t x = 0, y = 0;
        int32_t dropScale = 0;
        float orientation[16]{};
        QRect area; // device pixels it may cover
    };

    void SetUpGl();
    bool RestoreStaticTable(const std::vector<QRect>* areas);
    bool CopyCachedStaticTable(const std::vector<QRect>* areas);
    void CopyFromCache(const QRect& area);
    DrawnBall DrawnState(const BallState& ball) const;
    QRect BallArea(const BallState& ball) const;
    bool BallInAreas(int slot, const std::vector<QRect>& areas) const;
    bool BuildStaticTableCache(int width, int height);
    bool ContextUsable() const;
    bool LoadAllTextures();
    void SetLightAndMaterial();
    void BuildAllBallLists();
    void BuildBallBuffer();
    void DrawBallMesh(uint32_t texture, const BallState& ball, int slot);
    void SetStartingOrientations();
    void RequestFrame(FrameKind kind);
    void ApplyViewport();
    void DrawArrowShape();
    void SetLight(float factor);
    int32_t ContextFailure() const;

    // Flat primitives of the table list; coordinates in pixels, each raises the layer depth.
    void LayerStep() { m_LayerDepth += 0.1f; }
    void Rectangle(int x0, int y0, int x1, int y1, bool textured);
    void SideRail(const int corners[4][2]);
    void Line(int x0, int y0, int x1, int y1);
    void Disc(int cx, int cy, double radius);
    void Triangle(const int corners[3][2]);
    void RingArc(int cx, int cy, float depth, double inner, double outer, double start,
                 double sweep);
    void ClothTiling();
    void CushionStrip(int x0, int y0, int x1, int y1, bool upright);

    // Table list steps.
    void DrawTableBed();
    void DrawD();
    void DrawPocketShadows();
    void DrawJaws();
    void DrawCushionsAndRails();
    void DrawPocketRims();
    void DrawEdgeLines();
    void DrawJawArcs();
    void DrawSpotsAndHoles();

    TableEngine& m_Engine;
    QPointer<CStaticTable> m_pClientDC; // the table; non-null means ready
    uint32_t m_Textures[kTextureSlots]{};
    uint32_t m_ListBase = 0; // OpenGL name of list 1; 0 while no lists exist
    // The balls' shared mesh and each ball's vertex buffer of the triangles it draws (0:
    // the balls are drawn from their lists); the vectors are reused from ball to ball.
    std::unique_ptr<BallMesh> m_pBallMesh;
    std::vector<uint16_t> m_FacingIndices;
    // Each ball's drawn triangles, for as long as it keeps its place and turn.
    struct BallTriangles {
        double x = 0, y = 0, scaleX = 0, scaleY = 0; // where it was drawn (BallMesh::Placement)
        float orientation[16]{};
        bool valid = false;
        bool uploaded = false; // the ball's vertex buffer holds them
        std::vector<BallVertex> vertices;
    };
    static constexpr int kBallSlots = 16; // the engine's kBallCount
    BallTriangles& BallTrianglesAt(int slot, const BallState& ball);
    std::array<BallTriangles, kBallSlots> m_BallTriangles;
    std::array<uint32_t, kBallSlots> m_BallBuffers{};
    bool m_UseBallBuffer = true;
    int32_t m_ErrorNumber = 0;
    float m_LightAmbient[4] = {0.02f, 0.02f, 0.02f, 1.0f};
    float m_LightDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    GLUquadric* m_pQuadric = nullptr;
    float m_LayerDepth = 0.1f;
    int32_t m_Height = 0;
    int32_t m_Width = 0;

    bool m_GlReady = false;         // lists and textures exist in the current context
    bool m_OrientationsSet = false; // starting orientations are given once
    FrameKind m_Frame = FrameKind::Plain;
    int m_AimX = 0;
    int m_AimY = 0;
    bool m_AimLine = false;
    QString m_TextureFolder = QStringLiteral(":/textures/");
    bool m_UseTableCache = true;
    std::unique_ptr<QOpenGLFramebufferObject> m_pTableCache;
    std::array<DrawnBall, kBallSlots> m_Drawn;
    bool m_AimDrawn = false; // the last frame noted was an aim frame
    // Cosmetic only (ball markings); kept apart from every generator the game uses.
    std::minstd_rand m_Cosmetic;
};

} // namespace quellin

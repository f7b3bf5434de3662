#pragma once
// The table host: the 1086 x 603 control on the game form that shows the table.
//
// Frames are drawn into an off-screen framebuffer that keeps them, and only what changed is
// redrawn and shown: the table owns the record of damage (TableDamage) that the renderer adds
// to and each frame takes. Where that framebuffer cannot be made, every frame is drawn whole
// into the window's back buffer and swapped.
//
// The table is drawn into a native window of its own (an OpenGL surface embedded in the form
// through a window container), so its frames go straight to the screen with a buffer swap
// and a repaint of the form's other controls never touches them. The host draws nothing of
// its own. Once a CTableRenderer has been set up on it (CTableRenderer::Init), every frame
// replays the renderer's last requested frame: clear, the static table, then the moving
// scene (balls, and the arrow and aim line when the last frame was an aim frame). The
// renderer asks for frames through Present(); the game form never draws into the table.
//
// Mouse input: the host takes no decisions about the mouse. It forwards the four events the
// game form's aiming and placement handlers need as Qt signals, with the position in table
// pixels (x to the right, y downwards from the table's top-left corner; logical pixels on
// HiDPI screens). That is the form position minus the table's origin on the form. While a
// button is held, the moves keep coming to the table even outside it (implicit grab), so
// positions may then be negative or beyond the table. Moves are forwarded with or without a
// button held, so a cue ball in hand can follow the pointer. A press on the table gives the
// keyboard to the nearest enclosing control that takes focus on a click, as a click on an
// ordinary control would.

#include "render/TableDamage.h"

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSurfaceFormat>
#include <QWidget>

#include <memory>
#include <vector>

class QOpenGLContext;
class QOpenGLFramebufferObject;
class QWindow;

namespace quellin {

class CTableRenderer;
class TableSurface;
class SubBufferCopy;

class CStaticTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1086;
    static constexpr int kHeight = 603;

    // Fixed size 1086 x 603, with the surface in the format the renderer needs.
    explicit CStaticTable(QWidget* parent = nullptr);
    ~CStaticTable() override;

    // Non-owning; set by CTableRenderer::Init, cleared by its Teardown (and so by its
    // destructor). Whoever sets it otherwise clears it before that renderer goes away.
    void SetRenderer(CTableRenderer* renderer);
    CTableRenderer* Renderer() const { return m_pRenderer; }

    // Shows the renderer's current frame. immediate: draw and swap before returning (shot
    // loop, aiming) when the table is on screen; otherwise draw at the window system's next
    // update. Either way, a table that is not on screen draws once it is exposed.
    void Present(bool immediate);

    // The surface format the table asks for: compatibility profile, RGBA with 8 bits per
    // colour channel (24-bit colour), no alpha, 16-bit depth, no stencil, double buffer,
    // swaps stepped by the display where the platform offers it.
    static QSurfaceFormat TableFormat();

    // The table's OpenGL context. It is created on the first makeCurrent, shown or not;
    // tables in one window share their lists and textures.
    bool isValid() const;
    QOpenGLContext* context() const { return m_pContext.get(); }
    // Makes the table's context current on its surface; false when that cannot be done.
    bool makeCurrent();
    void doneCurrent();
    // The framebuffer frames are drawn into (see DrawFrame); the window's own without one.
    unsigned defaultFramebufferObject() const;
    // Draws the current frame and reads it back: device pixels, top row first.
    QImage grabFramebuffer();
    // What the next frame must redraw and show.
    TableDamage& Damage() { return m_Damage; }
    // Whether frames are drawn into a framebuffer that keeps them, so that only the damage
    // needs redrawing; otherwise every frame is drawn whole.
    bool FramesKept() const { return m_pScene != nullptr; }
    // Partial frames (on by default): off, every frame is redrawn and shown whole.
    void SetPartialFrames(bool on);
    // Frames that reached the window (a swap or a copy of what changed); a frame that changed
    // nothing shows nothing and is not counted.
    quint64 FramesShown() const { return m_FramesShown; }

    // The native window the table is drawn into (what the window system's input reaches).
    QWindow* Surface() const;

    // A picture of `widget` as it shows on screen, its tables included (QWidget::grab
    // leaves their native surfaces out).
    static QPixmap GrabWithTables(QWidget* widget);

signals:
    void leftButtonDown(QPoint tablePos);
    void mouseMoved(QPoint tablePos);
    void leftButtonUp(QPoint tablePos);
    void rightButtonUp(QPoint tablePos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TableSurface;

    bool CreateContext();
    QSize DevicePixels() const;
    bool BindScene();
    bool DrawFrame();
    void DrawAndSwap();
    void ShowScene();
    void ShowAreas(const std::vector<QRect>& areas);
    void CopySceneToWindow(const QRect& area);
    void PressFromSurface(QMouseEvent* event);
    void GiveFocusForClick();

    CTableRenderer* m_pRenderer = nullptr;
    TableSurface* m_pSurface = nullptr; // owned by its container, a child of this control
    QWidget* m_pContainer = nullptr;
    std::unique_ptr<QOpenGLContext> m_pContext;
    std::unique_ptr<QOpenGLFramebufferObject> m_pScene; // in m_pContext
    bool m_ContextFailed = false;
    bool m_SceneFailed = false;
    TableDamage m_Damage;
    std::vector<QRect> m_Taken; // the damage a frame took; reused from frame to frame
    bool m_PartialFrames = true;
    quint64 m_FramesShown = 0;
    // Software rendering on X11 shows frames by copying from a back buffer that is never
    // swapped (see ShowScene).
    std::unique_ptr<SubBufferCopy> m_pSubBufferCopy;
    bool m_SubBufferProbed = false;
    bool m_SurfaceSwapped = false;
};

} // namespace quellin

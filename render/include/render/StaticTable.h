#pragma once
// The table host: the 1086 x 603 OpenGL widget on the game form that shows the table.
//
// The host draws nothing of its own. Once a CTableRenderer has been set up on it
// (CTableRenderer::Init), every repaint replays the renderer's last requested frame:
// clear, the static table, then the moving scene (balls, and the arrow and aim line when the
// last frame was an aim frame). The renderer asks for frames through Present(); the game
// form never draws into the widget directly.
//
// Mouse input: the host takes no decisions about the mouse. It forwards the four events the
// game form's aiming and placement handlers need as Qt signals, with the position in table
// pixels (x to the right, y downwards from the widget's top-left corner; logical pixels on
// HiDPI screens). That is the form position minus the table's origin on the form. While a
// button is held, Qt keeps sending the moves to the host even outside it (implicit grab), so
// positions may then be negative or beyond the table. Moves are forwarded with or without a
// button held (mouse tracking is on), so a cue ball in hand can follow the pointer.

#include <QOpenGLWidget>
#include <QPoint>

namespace quellin {

class CTableRenderer;

class CStaticTable : public QOpenGLWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 1086;
    static constexpr int kHeight = 603;

    // Fixed size 1086 x 603; requests the context format the renderer needs.
    explicit CStaticTable(QWidget* parent = nullptr);
    ~CStaticTable() override;

    // Non-owning; set by CTableRenderer::Init, cleared by its Teardown (and so by its
    // destructor). Whoever sets it otherwise clears it before that renderer goes away.
    void SetRenderer(CTableRenderer* renderer) { m_pRenderer = renderer; }
    CTableRenderer* Renderer() const { return m_pRenderer; }

    // Shows the renderer's current frame. immediate: paint before returning (shot loop,
    // aiming); otherwise schedule a repaint with the event loop.
    void Present(bool immediate);

    // The surface format the table asks for: compatibility profile, RGBA with 8 bits per
    // colour channel (24-bit colour), no alpha, 16-bit depth, no stencil, double buffer.
    static QSurfaceFormat TableFormat();

signals:
    void leftButtonDown(QPoint tablePos);
    void mouseMoved(QPoint tablePos);
    void leftButtonUp(QPoint tablePos);
    void rightButtonUp(QPoint tablePos);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CTableRenderer* m_pRenderer = nullptr;
};

} // namespace quellin

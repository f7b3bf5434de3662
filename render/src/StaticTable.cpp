#include "render/StaticTable.h"

#include "render/TableRenderer.h"

#include "SubBufferCopy.h"

#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QPixmap>
#include <QWindow>

#include <GL/gl.h>

namespace quellin {

// The native surface the table is drawn into. It hands everything to its control: expose and
// update requests become frames, and pointer events the control's own.
class TableSurface : public QWindow {
public:
    explicit TableSurface(CStaticTable& host) : m_Host(host) {
        setSurfaceType(QSurface::OpenGLSurface);
        setFormat(CStaticTable::TableFormat());
        // The keyboard stays with the form: a click on the table must not take it away.
        setFlag(Qt::WindowDoesNotAcceptFocus);
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        // What the window showed may be gone.
        m_Host.m_Damage.MarkEverything();
        if (isExposed())
            m_Host.DrawAndSwap();
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            m_Host.DrawAndSwap();
            return true;
        }
        return QWindow::event(event);
    }
    void mousePressEvent(QMouseEvent* event) override { m_Host.PressFromSurface(event); }
    void mouseMoveEvent(QMouseEvent* event) override { m_Host.mouseMoveEvent(event); }
    void mouseReleaseEvent(QMouseEvent* event) override { m_Host.mouseReleaseEvent(event); }

private:
    CStaticTable& m_Host;
};

CStaticTable::CStaticTable(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setMouseTracking(true);
    m_pSurface = new TableSurface(*this);
    m_pContainer = QWidget::createWindowContainer(m_pSurface, this);
    m_pContainer->setGeometry(0, 0, kWidth, kHeight);
    // Whatever reaches the container (synthesised input) goes on to this control.
    m_pContainer->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The renderer's lists and textures live in this control's context and go with it; the
// renderer notices through its guarded pointer that the table has gone.
CStaticTable::~CStaticTable() {
    if (m_pScene && makeCurrent()) {
        m_pScene.reset();
        m_pContext->doneCurrent();
    }
}

QSurfaceFormat CStaticTable::TableFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(0);
    format.setDepthBufferSize(16);
    format.setStencilBufferSize(0);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);
    return format;
}

void CStaticTable::SetRenderer(CTableRenderer* renderer) {
    m_pRenderer = renderer;
    // The framebuffer holds another painter's frame, or none.
    m_Damage.MarkEverything();
}

void CStaticTable::SetPartialFrames(bool on) {
    m_PartialFrames = on;
    m_Damage.MarkEverything();
}

QWindow* CStaticTable::Surface() const {
    return m_pSurface;
}

bool CStaticTable::isValid() const {
    return m_pContext && m_pContext->isValid();
}

// Tables in one window share one set of lists and textures, as they would in one window's
// context; each renderer allocates its own names in it.
bool CStaticTable::CreateContext() {
    if (m_pContext)
        return m_pContext->isValid();
    if (m_ContextFailed)
        return false;
    // A native window now, so that the renderer can be set up before the form is shown.
    m_pSurface->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(TableFormat());
    for (const CStaticTable* other : window()->findChildren<CStaticTable*>()) {
        if (other != this && other->isValid()) {
            context->setShareContext(other->context());
            break;
        }
    }
    if (!context->create()) {
        m_ContextFailed = true;
        return false;
    }
    m_pContext = std::move(context);
    return true;
}

bool CStaticTable::makeCurrent() {
    return CreateContext() && m_pContext->makeCurrent(m_pSurface);
}

void CStaticTable::doneCurrent() {
    if (m_pContext)
        m_pContext->doneCurrent();
}

unsigned CStaticTable::defaultFramebufferObject() const {
    if (m_pScene)
        return m_pScene->handle();
    return m_pContext ? m_pContext->defaultFramebufferObject() : 0;
}

void CStaticTable::Present(bool immediate) {
    if (immediate)
        DrawAndSwap();
    else
        m_pSurface->requestUpdate();
}

QSize CStaticTable::DevicePixels() const {
    const qreal ratio = m_pSurface->devicePixelRatio();
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

// The frame is drawn off screen, in a framebuffer like the ones the table has always been
// drawn into (8-bit RGBA, 24-bit depth with stencil), then copied to the window: a window's
// buffer is addressed upside down by the rasteriser, which rounds some pixels differently.
bool CStaticTable::BindScene() {
    const QSize size = DevicePixels();
    if (!m_SceneFailed && (!m_pScene || m_pScene->size() != size)) {
        m_pScene.reset();
        m_Damage.MarkEverything();
        if (QOpenGLFramebufferObject::hasOpenGLFramebufferObjects() &&
            QOpenGLFramebufferObject::hasOpenGLFramebufferBlit()) {
            auto scene = std::make_unique<QOpenGLFramebufferObject>(
                size, QOpenGLFramebufferObject::CombinedDepthStencil);
            if (scene->isValid())
                m_pScene = std::move(scene);
        }
        m_SceneFailed = !m_pScene;
    }
    return m_pScene && m_pScene->bind();
}

// The frame into the off-screen framebuffer when there is one, else into the back buffer.
// Returns true when only the damage taken into m_Taken was redrawn.
bool CStaticTable::DrawFrame() {
    BindScene();
    // A window's back buffer is not kept from frame to frame; the off-screen one is.
    if (!m_pScene || !m_PartialFrames)
        m_Damage.MarkEverything();
    if (m_pRenderer && m_pRenderer->IsReady()) {
        m_pRenderer->NoteChanges(m_Damage);
        const bool partial = m_Damage.Take(m_Taken);
        return m_pRenderer->PaintFrame(partial ? &m_Taken : nullptr);
    }
    // Whatever is drawn next is drawn over the whole of this blank frame.
    m_Damage.MarkEverything();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return false;
}

void CStaticTable::DrawAndSwap() {
    // A table off screen draws when it is exposed again.
    if (!m_pSurface->isExposed() || !makeCurrent())
        return;
    if (!m_SubBufferProbed) {
        m_SubBufferProbed = true;
        m_pSubBufferCopy = SubBufferCopy::Probe(*m_pContext, *m_pSurface);
    }
    const bool partial = DrawFrame();
    if (!m_pScene) {
        ++m_FramesShown;
        m_pContext->swapBuffers(m_pSurface);
        return;
    }
    // Where the window's back buffer is never swapped, it still holds the last frame shown:
    // only what this frame redrew needs copying there and showing.
    if (partial && m_pSubBufferCopy && m_SurfaceSwapped)
        ShowAreas(m_Taken);
    else
        ShowScene();
}

// The whole off-screen frame to the window.
void CStaticTable::ShowScene() {
    ++m_FramesShown;
    const QRect whole(QPoint(0, 0), m_pScene->size());
    CopySceneToWindow(whole);
    if (!m_pSubBufferCopy) {
        m_pContext->swapBuffers(m_pSurface);
        return;
    }
    if (!m_SurfaceSwapped) {
        // The rasteriser takes the window's size from its first swap: until then a copy shows
        // nothing. A swap leaves the back buffer undefined, so the frame goes there again.
        m_pContext->swapBuffers(m_pSurface);
        m_SurfaceSwapped = true;
        CopySceneToWindow(whole);
    } else {
        m_pSubBufferCopy->Copy(whole);
        m_pSubBufferCopy->Flush();
    }
}

void CStaticTable::ShowAreas(const std::vector<QRect>& areas) {
    if (areas.empty())
        return;
    ++m_FramesShown;
    for (const QRect& area : areas)
        CopySceneToWindow(area);
    for (const QRect& area : areas)
        m_pSubBufferCopy->Copy(area);
    m_pSubBufferCopy->Flush();
}

void CStaticTable::CopySceneToWindow(const QRect& area) {
    const int x1 = area.x() + area.width();
    const int y1 = area.y() + area.height();
    QOpenGLExtraFunctions* gl = m_pContext->extraFunctions();
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_pScene->handle());
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_pContext->defaultFramebufferObject());
    gl->glBlitFramebuffer(area.x(), area.y(), x1, y1, area.x(), area.y(), x1, y1,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_pContext->defaultFramebufferObject());
}

QImage CStaticTable::grabFramebuffer() {
    if (!makeCurrent())
        return {};
    DrawFrame();
    // The scene has moved on to a frame the window does not show.
    m_Damage.MarkEverything();
    const QSize size = DevicePixels();
    QImage image(size, QImage::Format_RGBX8888);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // OpenGL's rows run bottom-up.
    image = image.mirrored();
    image.setDevicePixelRatio(m_pSurface->devicePixelRatio());
    if (m_pScene)
        m_pScene->release();
    return image;
}

void CStaticTable::PressFromSurface(QMouseEvent* event) {
    GiveFocusForClick();
    mousePressEvent(event);
}

// What a click on an ordinary control does: the nearest enclosing control in this window
// that takes focus on a click gets the keyboard.
void CStaticTable::GiveFocusForClick() {
    for (QWidget* w = this; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
    }
}

void CStaticTable::mousePressEvent(QMouseEvent* event) {
    // Every press is taken, so that its release comes back here too.
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit leftButtonDown(event->position().toPoint());
}

void CStaticTable::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    emit mouseMoved(event->position().toPoint());
}

void CStaticTable::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit leftButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        emit rightButtonUp(event->position().toPoint());
}

QPixmap CStaticTable::GrabWithTables(QWidget* widget) {
    QPixmap picture = widget->grab();
    QPainter painter(&picture);
    for (CStaticTable* table : widget->findChildren<CStaticTable*>()) {
        if (table->isVisibleTo(widget))
            painter.drawImage(QRect(table->mapTo(widget, QPoint(0, 0)), table->size()),
                              table->grabFramebuffer());
    }
    return picture;
}

} // namespace quellin

#include "render/StaticTable.h"

#include "render/TableRenderer.h"

#include <QMouseEvent>

#include <GL/gl.h>

namespace quellin {

CStaticTable::CStaticTable(QWidget* parent) : QOpenGLWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setFormat(TableFormat());
    setMouseTracking(true);
}

// The renderer's lists and textures live in this widget's context and go with it; the
// renderer notices through its guarded pointer that the table has gone.
CStaticTable::~CStaticTable() = default;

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
    return format;
}

void CStaticTable::Present(bool immediate) {
    if (immediate)
        repaint();
    else
        update();
}

void CStaticTable::initializeGL() {
    if (m_pRenderer)
        m_pRenderer->OnContextCreated();
}

void CStaticTable::resizeGL(int, int) {}

void CStaticTable::paintGL() {
    if (m_pRenderer && m_pRenderer->IsReady()) {
        m_pRenderer->PaintFrame();
        return;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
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

} // namespace quellin

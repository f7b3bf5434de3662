/*
 * Decides whether a window's frames can be shown by copying areas of its back buffer with
 * glXCopySubBufferMESA instead of swapping. If so, the display, the window's id and the function
 * pointer go into a copier. Probe returns a copier only for an llvmpipe or softpipe renderer on an
 * X11 GLX context whose screen-0 extension string names GLX_MESA_copy_sub_buffer. In every other
 * case it returns null and the caller swaps. Built without Qt's xcb_glx plugin, Probe always
 * returns null.
 */
#include "SubBufferCopy.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QWindow>

#include <GL/gl.h>

#include <cstring>

// Last: Xlib's macros would clash with names in the headers above.
#if QT_CONFIG(xcb_glx_plugin)
#include <X11/Xlib.h>
#endif

namespace quellin {

#if QT_CONFIG(xcb_glx_plugin)
namespace {

class GlxSubBufferCopy final : public SubBufferCopy {
public:
    using CopyFn = void (*)(Display*, unsigned long, int, int, int, int);
    GlxSubBufferCopy(Display* display, unsigned long drawable, CopyFn copy)
        : m_Display(display), m_Drawable(drawable), m_Copy(copy) {}
    void Copy(const QRect& area) override {
        // The rectangle goes over unchanged, so it must already be in the back buffer's bottom-up
        // device pixels.
        m_Copy(m_Display, m_Drawable, area.x(), area.y(), area.width(), area.height());
    }
    // The copies wait in Xlib's queue until flushed.
    void Flush() override { XFlush(m_Display); }

private:
    Display* m_Display;
    unsigned long m_Drawable;
    CopyFn m_Copy;
};

bool SoftwareRasteriser() {
    // glGetString reads the current context, which is why Probe needs the context current on the
    // window.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
}

} // namespace

std::unique_ptr<SubBufferCopy> SubBufferCopy::Probe(QOpenGLContext& context, QWindow& surface) {
    if (!SoftwareRasteriser())
        return nullptr;
    // The X11 interface is null when the application runs on another platform plugin, and the GLX
    // one is null for a non-GLX context.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display() || !context.nativeInterface<QNativeInterface::QGLXContext>())
        return nullptr;
    using QueryFn = const char* (*)(Display*, int);
    const auto query =
        reinterpret_cast<QueryFn>(context.getProcAddress("glXQueryExtensionsString"));
    const auto copy =
        reinterpret_cast<GlxSubBufferCopy::CopyFn>(context.getProcAddress("glXCopySubBufferMESA"));
    if (!query || !copy)
        return nullptr;
    // Screen 0's extension string decides for the window.
    const char* extensions = query(x11->display(), 0);
    if (!extensions || !std::strstr(extensions, "GLX_MESA_copy_sub_buffer"))
        return nullptr;
    // The window's native id is the GLX drawable that copies go to.
    return std::make_unique<GlxSubBufferCopy>(x11->display(), surface.winId(), copy);
}

#else

std::unique_ptr<SubBufferCopy> SubBufferCopy::Probe(QOpenGLContext&, QWindow&) {
    return nullptr;
}

#endif

} // namespace quellin

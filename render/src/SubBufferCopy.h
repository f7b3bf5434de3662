#pragma once
// Frames shown without a swap, for software rasterisers on X11.
//
// Software rasterisers spend more on copying a whole frame to the window than on drawing a
// shot frame's balls, and they have no display to step their swaps by. There, frames are
// shown by copying only what changed from the window's back buffer to the screen
// (GLX_MESA_copy_sub_buffer); the back buffer keeps what it holds, since it is never
// swapped. Hardware drivers keep their swaps. Built without Xlib, Probe finds nothing.

#include <QRect>

#include <memory>

class QOpenGLContext;
class QWindow;

namespace quellin {

class SubBufferCopy {
public:
    virtual ~SubBufferCopy() = default;
    // A copier for the window, or null where frames should be swapped. Needs the context
    // current on the window.
    static std::unique_ptr<SubBufferCopy> Probe(QOpenGLContext& context, QWindow& surface);
    // Queues the copy of one area of the back buffer (device pixels, bottom-up rows).
    virtual void Copy(const QRect& area) = 0;
    // Sends the queued copies to the display, as a swap would have.
    virtual void Flush() = 0;
};

} // namespace quellin

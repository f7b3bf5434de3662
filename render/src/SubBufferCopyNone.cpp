#include "SubBufferCopy.h"

namespace quellin {

// Built without Xlib: frames are always swapped.
std::unique_ptr<SubBufferCopy> SubBufferCopy::Probe(QOpenGLContext&, QWindow&) {
    return nullptr;
}

} // namespace quellin

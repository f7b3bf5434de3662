#pragma once
// What the next frame must redraw and show: the one record of change in the table's
// framebuffer. Whoever changes what a part of the table shows adds that area (a ball that
// moved adds where it was and where it is); whoever cannot tell what changed (a new
// framebuffer, an exposed window, an arrow that may reach anywhere) marks everything. The
// frame takes the record: it restores and redraws inside the areas taken, and shows them.
//
// Areas are device pixels in OpenGL's bottom-up rows.

#include <QRect>

#include <vector>

namespace quellin {

class TableDamage {
public:
    // Everything is damaged until the first frame has been drawn and shown whole.
    void Add(const QRect& area);
    void MarkEverything() {
        m_Everything = true;
        m_Areas.clear();
    }
    bool Everything() const { return m_Everything; }
    bool Empty() const { return !m_Everything && m_Areas.empty(); }

    // Takes the damage recorded so far into `taken`, overlapping areas joined so that each
    // pixel is handled about once, and starts a new record. Returns false when everything is
    // damaged (`taken` is then empty).
    bool Take(std::vector<QRect>& taken);

private:
    bool m_Everything = true;
    std::vector<QRect> m_Areas; // reused from frame to frame
};

} // namespace quellin

/*
 * Gathers the areas of the table that need redrawing, or a flag that all of it does. Take hands
 * the caller the gathered list, with overlaps joined, and starts afresh. Once everything is
 * marked, Add ignores further areas.
 */
#include "render/TableDamage.h"

#include <cstddef>

namespace quellin {

namespace {

// Overlapping areas joined, so that each pixel is copied about once.
void JoinOverlapping(std::vector<QRect>& areas) {
    // After a join, i stays put: the grown area may now meet a later area that it missed before.
    for (std::size_t i = 0; i < areas.size();) {
        bool joined = false;
        for (std::size_t j = i + 1; j < areas.size(); ++j) {
            if (areas[i].intersects(areas[j])) {
                areas[i] = areas[i].united(areas[j]);
                areas.erase(areas.begin() + std::ptrdiff_t(j));
                joined = true;
                break;
            }
        }
        if (!joined)
            ++i;
    }
}

} // namespace

void TableDamage::Add(const QRect& area) {
    if (m_Everything || area.isEmpty())
        return;
    m_Areas.push_back(area);
}

// Returns false, with `taken` empty, when everything was marked and the whole frame must be
// redrawn.
bool TableDamage::Take(std::vector<QRect>& taken) {
    taken.clear();
    const bool everything = m_Everything;
    m_Everything = false;
    if (everything) {
        m_Areas.clear();
        return false;
    }
    JoinOverlapping(m_Areas);
    taken.swap(m_Areas);
    m_Areas.clear();
    return true;
}

} // namespace quellin

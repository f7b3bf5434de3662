/*
 * A QStatusBar with no size grip that holds sunken QLabel panes, added left to right and addressed
 * by index. Each accessor checks the index, so a bad index gives nullptr, an empty string or an
 * empty rectangle, and setters do nothing.
 */
#include "shell/StatusBar.h"

#include <QLayout>

namespace quellin {

CStatusBar::CStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
}

bool CStatusBar::SetIndicators(int count) {
    if (count <= 0) {
        return false;
    }
    // A count of zero or less returns false earlier and keeps the existing panes; any other count
    // replaces them all.
    qDeleteAll(m_Panes);
    m_Panes.clear();
    for (int i = 0; i < count; ++i) {
        auto* pane = new QLabel(this);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        addWidget(pane, 0);
        m_Panes.append(pane);
    }
    return true;
}

QLabel* CStatusBar::Pane(int index) const {
    return index >= 0 && index < m_Panes.size() ? m_Panes[index] : nullptr;
}

void CStatusBar::SetPaneInfo(int index, int width, bool noBorder) {
    if (QLabel* pane = Pane(index)) {
        pane->setFixedWidth(width);
        pane->setFrameShape(noBorder ? QFrame::NoFrame : QFrame::Panel);
        // Running the layout at once updates the pane's geometry, so GetItemRect reports the new
        // width straight away.
        layout()->activate();
    }
}

void CStatusBar::SetPaneText(int index, const QString& text) {
    if (QLabel* pane = Pane(index)) {
        pane->setText(text);
    }
}

QString CStatusBar::GetPaneText(int index) const {
    const QLabel* pane = Pane(index);
    return pane != nullptr ? pane->text() : QString();
}

QRect CStatusBar::GetItemRect(int index) const {
    const QLabel* pane = Pane(index);
    return pane != nullptr ? pane->geometry() : QRect();
}

} // namespace quellin

/*
 * Lays a QProgressBar over a pane of a CStatusBar, beside a message in that pane, and keeps it
 * placed as the status bar changes. Create must run first: it needs the status bar to have a pane
 * 1, saves that pane's text and installs an event filter on the status bar so that Paint, Resize
 * and LayoutRequest events re-run Resize. StepIt and SetRange drive the bar's value. Clear hides
 * the bar and puts the pane text back. Destroy, which the destructor also runs, removes the filter
 * and deletes the bar.
 */
#include "shell/ProgressBar.h"

#include "shell/StatusBar.h"

#include <QEvent>
#include <QFontMetrics>

namespace quellin {

CProgressBar::CProgressBar(QObject* parent) : QObject(parent) {}

CProgressBar::~CProgressBar() {
    Destroy();
}

// A missing pane 1 returns false before any current state is touched.
bool CProgressBar::Create(CStatusBar* statusBar, int maximum) {
    if (statusBar == nullptr || statusBar->Pane(1) == nullptr) {
        return false;
    }
    // Tearing down first means a repeated Create restores the earlier pane text and removes the
    // old filter before taking new ones.
    Destroy();
    m_pStatusBar = statusBar;
    m_pBar = new QProgressBar(statusBar);
    m_pBar->setTextVisible(false); // a plain, smooth bar
    m_pBar->setGeometry(statusBar->GetItemRect(1));
    m_Rect = m_pBar->geometry();
    SetRange(maximum);
    m_Message = QStringLiteral(" ");
    m_Size = 40;
    m_Pane = 1;
    // Saved before Resize writes m_Message into the pane, so that Clear can give the pane back its
    // old text.
    m_PrevText = statusBar->GetPaneText(m_Pane);
    statusBar->installEventFilter(this);
    m_pBar->show();
    // Resize writes the message into the pane only while the bar is visible, so it runs after
    // show.
    Resize();
    return true;
}

void CProgressBar::StepIt() {
    if (!m_pBar) {
        return;
    }
    m_pBar->show();
    // Past the end the bar starts over, as a stepped progress control does.
    const int next = m_pBar->value() + 1;
    // With range 0..10 and value 10, next is 11, which is past the maximum, so the value wraps to
    // 0.
    m_pBar->setValue(next > m_pBar->maximum() ? m_pBar->minimum() : next);
}

void CProgressBar::SetRange(int maximum) {
    if (m_pBar) {
        m_pBar->setRange(0, maximum);
        m_pBar->setValue(0);
    }
}

void CProgressBar::Clear() {
    if (!m_pBar) {
        return;
    }
    m_pBar->hide();
    if (m_pStatusBar) {
        // Pane 0 gets the status bar's idle text instead of the saved text.
        m_pStatusBar->SetPaneText(m_Pane, m_Pane == 0 ? CStatusBar::IdleText() : m_PrevText);
        m_pStatusBar->update();
    }
}

void CProgressBar::Destroy() {
    Clear();
    if (m_pStatusBar) {
        m_pStatusBar->removeEventFilter(this);
    }
    delete m_pBar;
    m_pBar = nullptr;
    m_Rect = QRect();
}

void CProgressBar::Resize() {
    if (!m_pBar || !m_pStatusBar) {
        return;
    }
    if (m_pBar->isVisible()) {
        m_pStatusBar->SetPaneText(m_Pane, m_Message);
    }
    const QFontMetrics metrics(m_pStatusBar->font());
    const int messageWidth = metrics.horizontalAdvance(m_Message);
    const int spaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));

    // Work in left/top/right/bottom edges, right and bottom exclusive.
    const QRect pane = m_pStatusBar->GetItemRect(m_Pane);
    int left = pane.left();
    int top = pane.top();
    int right = pane.left() + pane.width();
    int bottom = pane.top() + pane.height();
    if (!m_Message.isEmpty()) {
        // The bar starts after the message's width plus four spaces.
        left += messageWidth + 4 * spaceWidth;
    }
    // The bar takes m_Size percent of the room left: with left 100, right 300 and m_Size 40, right
    // becomes 300 - (60*200)/100 = 180. qMax keeps the width from going negative.
    right = qMax(left, right - ((100 - m_Size) * (right - left)) / 100);
    // A tenth of the height is trimmed from top and bottom, so 20 px gives a 16 px bar.
    const int tenth = (bottom - top) / 10;
    top += tenth;
    bottom -= tenth;

    const QRect placed(left, top, right - left, bottom - top);
    // Because Resize runs on every status bar paint, the geometry is set only when it actually
    // changes.
    if (placed != m_Rect) {
        m_pBar->setGeometry(placed);
        m_Rect = placed;
    }
}

bool CProgressBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pStatusBar &&
        (event->type() == QEvent::Paint || event->type() == QEvent::Resize ||
         event->type() == QEvent::LayoutRequest)) {
        Resize();
    }
    // The event is passed on, never consumed.
    return QObject::eventFilter(watched, event);
}

} // namespace quellin

#pragma once
// The main frame's status bar: a row of text panes of fixed widths, addressed by index.

#include <QLabel>
#include <QList>
#include <QRect>
#include <QStatusBar>

namespace quellin {

class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusBar(QWidget* parent = nullptr);

    // Makes count plain text panes; false when count is not positive.
    bool SetIndicators(int count);
    int PaneCount() const { return static_cast<int>(m_Panes.size()); }

    void SetPaneInfo(int index, int width, bool noBorder);
    void SetPaneText(int index, const QString& text);
    QString GetPaneText(int index) const;
    // The pane's rectangle in the status bar's coordinates (empty for a bad index).
    QRect GetItemRect(int index) const;
    QLabel* Pane(int index) const;

    // The text pane 0 shows when idle.
    static QString IdleText() { return QStringLiteral("Ready"); }

private:
    QList<QLabel*> m_Panes;
};

} // namespace quellin

#pragma once
// The progress bar shown in a status-bar pane while the lobby's player list loads. The
// frame keeps one for its whole life; the bar's window exists from Create to Destroy.

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QRect>
#include <QString>

namespace quellin {

class CStatusBar;

class CProgressBar : public QObject {
    Q_OBJECT
public:
    explicit CProgressBar(QObject* parent = nullptr);
    ~CProgressBar() override;

    // Creates the bar over pane 1 of the status bar, range 0..maximum, step 1. Fails
    // (silently) without a status bar.
    bool Create(CStatusBar* statusBar, int maximum);
    void StepIt();
    void SetRange(int maximum);
    // Hides the bar and gives the pane its previous text back ("Ready" for pane 0).
    void Clear();
    // Clears and destroys the bar's window.
    void Destroy();
    // Places the bar in its pane (run whenever the status bar repaints).
    void Resize();

    bool IsWindow() const { return !m_pBar.isNull(); }
    QProgressBar* Control() const { return m_pBar; }
    QRect CurrentRect() const { return m_Rect; }

    int m_Size = 40; // percent of the pane's free width
    int m_Pane = 1;
    QString m_Message = " "; // the text before the bar

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<CStatusBar> m_pStatusBar;
    QPointer<QProgressBar> m_pBar;
    QString m_PrevText;
    QRect m_Rect;
};

} // namespace quellin

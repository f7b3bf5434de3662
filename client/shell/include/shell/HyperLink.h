#pragma once
// A text link: coloured, underlined while the pointer is over it, opens its URL through the
// system's handler when clicked.

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QWidget;

namespace quellin {

class CHyperLink : public QLabel {
    Q_OBJECT
public:
    enum UnderlineMode { UNDERLINE_HOVER = -1, UNDERLINE_NEVER = 0, UNDERLINE_ALWAYS = 1 };
    static constexpr int HOVER_TIMER_ID = 100;
    static constexpr int HOVER_CHECK_MS = 100;

    explicit CHyperLink(QWidget* parent = nullptr);
    CHyperLink(const QString& text, QWidget* parent = nullptr);

    void SetURL(const QString& url, bool showTooltip = true);
    QString GetURL() const { return m_Url; }
    void SetUnderline(int mode);
    void SetAutoSize(bool fit) { m_FitToText = fit; }

    bool IsVisited() const { return m_Visited; }
    bool IsOverControl() const { return m_OverControl; }
    bool IsHoverTimerActive() const { return m_HoverTimer.isActive(); }
    QColor CurrentTextColour() const;

    // Opens url through the system's handler. On failure, errorCode gets the code of the
    // reason (see ReasonText): 2 a missing or unusable address or file, 3 a missing folder,
    // 5 a file that cannot be read, 31 no application to open it with.
    static bool OpenURL(const QString& url, int& errorCode);
    // The failure message: "Unable to open hyperlink:\n\n" and the reason for code.
    static QString FailureText(int code);
    static QString ReasonText(int code);

    // The click: open, then mark visited, or beep and report the failure.
    void OnClicked();

    QColor m_LinkColour{0, 0, 238};
    QColor m_VisitedColour{0, 0, 238};
    QColor m_HoverColour{255, 0, 0};

protected:
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SetUp();
    void FitToText();
    void CheckHover();

    bool m_ShowTooltip = true;
    bool m_OverControl = false;
    bool m_Visited = false;
    int m_Underline = UNDERLINE_HOVER;
    bool m_FitToText = true;
    QString m_Url;
    QFont m_UnderlineFont;
    QFont m_PlainFont;
    bool m_SetUpDone = false;
    QBasicTimer m_HoverTimer;
};

} // namespace quellin

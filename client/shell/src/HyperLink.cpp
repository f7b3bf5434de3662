/*
 * A label that acts as a hyperlink: it draws its own text in a link, hover or visited colour and
 * opens its URL with the desktop's handler when clicked. Setup is put off until the first show,
 * when fonts are copied, the text and URL fill each other in, and the size is fitted. Until then
 * SetURL and SetUnderline only store their values. Hover is tracked by enterEvent and then a
 * polling timer that notices when the cursor has left. Failures to open are reported as numbered
 * codes that ReasonText turns into text.
 */
#include "shell/HyperLink.h"

#include "MessageBox.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace quellin {

namespace {
// OpenURL sets only these four codes; ReasonText also has text for others.
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_ACCESS_DENIED = 5;
constexpr int ERROR_NO_ASSOCIATION = 31;
} // namespace

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent) {}

CHyperLink::CHyperLink(const QString& text, QWidget* parent) : QLabel(text, parent) {}

// Before the first show this only stores the values; SetUp applies them later.
void CHyperLink::SetURL(const QString& url, bool showTooltip) {
    m_Url = url;
    m_ShowTooltip = showTooltip;
    if (m_SetUpDone) {
        FitToText();
        setToolTip(m_ShowTooltip ? m_Url : QString());
    }
}

void CHyperLink::SetUnderline(int mode) {
    m_Underline = mode;
    if (m_SetUpDone) {
        setFont(m_Underline == UNDERLINE_ALWAYS ? m_UnderlineFont : m_PlainFont);
    }
}

// Setup runs once, on the first show, when the font and geometry are final.
void CHyperLink::showEvent(QShowEvent* event) {
    if (!m_SetUpDone) {
        SetUp();
    }
    QLabel::showEvent(event);
}

void CHyperLink::SetUp() {
    m_SetUpDone = true;
    // A link with no URL opens its own text, and a link with no text shows its URL.
    if (m_Url.isEmpty()) {
        m_Url = text();
    }
    if (text().isEmpty()) {
        setText(m_Url);
    }
    // Both fonts come from the current font, so they differ only in underlining.
    m_PlainFont = font();
    m_PlainFont.setUnderline(false);
    m_UnderlineFont = m_PlainFont;
    m_UnderlineFont.setUnderline(true);
    setFont(m_Underline == UNDERLINE_ALWAYS ? m_UnderlineFont : m_PlainFont);
    FitToText();
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_ShowTooltip ? m_Url : QString());
}

void CHyperLink::FitToText() {
    if (!m_FitToText) {
        return;
    }
    // The size is measured with the underlined font, so the fitted width is the same whether or
    // not the link is underlined.
    const QFontMetrics metrics(m_UnderlineFont);
    const QSize textSize(metrics.horizontalAdvance(text()), metrics.height());
    QRect frame = geometry();
    // The frame is kept where its alignment points. With left 10 and width 100, a 40-pixel text
    // aligned right gets left 70. Centred, it gets left 39 and width 40.
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight) {
        frame.setLeft(frame.right() + 1 - textSize.width());
    } else if (horizontal & Qt::AlignHCenter) {
        frame.setLeft(frame.center().x() - textSize.width() / 2);
        frame.setWidth(textSize.width());
    } else {
        frame.setWidth(textSize.width());
    }
    frame.setHeight(textSize.height());
    setGeometry(frame);
}

// Hover wins over visited; the visited colour shows only while the cursor is away.
QColor CHyperLink::CurrentTextColour() const {
    if (m_OverControl) {
        return m_HoverColour;
    }
    return m_Visited ? m_VisitedColour : m_LinkColour;
}

void CHyperLink::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The background is filled with the Button colour before the text is drawn in the current
    // state's colour.
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setFont(font());
    painter.setPen(CurrentTextColour());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

void CHyperLink::enterEvent(QEnterEvent* event) {
    m_OverControl = true;
    if (m_Underline == UNDERLINE_HOVER) {
        setFont(m_UnderlineFont);
    }
    update();
    // The timer keeps checking the cursor, because CheckHover is what clears the hover state.
    m_HoverTimer.start(HOVER_CHECK_MS, this);
    QLabel::enterEvent(event);
}

// Only this widget's hover timer is handled here; other timers go to QLabel.
void CHyperLink::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_HoverTimer.timerId()) {
        CheckHover();
        return;
    }
    QLabel::timerEvent(event);
}

void CHyperLink::CheckHover() {
    // While the cursor is still inside, nothing changes and the timer keeps running.
    if (rect().contains(mapFromGlobal(QCursor::pos()))) {
        return;
    }
    m_OverControl = false;
    m_HoverTimer.stop();
    if (m_Underline != UNDERLINE_ALWAYS) {
        setFont(m_PlainFont);
    }
    update(rect().adjusted(0, 0, 0, 10));
}

// A release counts as a click only for the left button inside the widget, so dragging off before
// releasing opens nothing.
void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        OnClicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

// Success marks the link visited and repaints it; failure beeps and shows the reason for the code.
void CHyperLink::OnClicked() {
    int errorCode = 0;
    if (OpenURL(m_Url, errorCode)) {
        m_Visited = true;
        update();
        return;
    }
    QApplication::beep();
    ShowMessageBox(this, FailureText(errorCode), QStringLiteral("Quellin"), QMessageBox::Warning);
}

bool CHyperLink::OpenURL(const QString& url, int& errorCode) {
    // The URL is parsed strictly, so text without a scheme, such as a bare host name, fails as
    // file not found.
    const QUrl target(url.trimmed(), QUrl::StrictMode);
    if (url.trimmed().isEmpty() || !target.isValid() || target.scheme().isEmpty()) {
        errorCode = ERROR_FILE_NOT_FOUND;
        return false;
    }
    // Local files are checked folder first, then the file itself, then readability, so each
    // failure gets its own code.
    if (target.isLocalFile()) {
        const QFileInfo file(target.toLocalFile());
        if (!file.dir().exists()) {
            errorCode = ERROR_PATH_NOT_FOUND;
            return false;
        }
        if (!file.exists()) {
            errorCode = ERROR_FILE_NOT_FOUND;
            return false;
        }
        if (!file.isReadable()) {
            errorCode = ERROR_ACCESS_DENIED;
            return false;
        }
    }
    // Fails when the desktop has no handler (no browser, mail program or opener) for it.
    if (!QDesktopServices::openUrl(target)) {
        errorCode = ERROR_NO_ASSOCIATION;
        return false;
    }
    return true;
}

// Codes not listed, such as 4, give "Unknown Error (4) occurred."
QString CHyperLink::ReasonText(int code) {
    switch (code) {
    case 0:
        return QStringLiteral("The operating system is out\nof memory or resources.");
    case 2:
        return QStringLiteral("The specified file was not found.");
    case 3:
        return QStringLiteral("The specified path was not found.");
    case 5:
        return QStringLiteral("The operating system denied\naccess to the specified file.");
    case 8:
        return QStringLiteral("There was not enough memory to complete the operation.");
    case 11:
        return QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).");
    case 26:
        return QStringLiteral("A sharing violation occurred. ");
    case 27:
        return QStringLiteral("The filename association is\nincomplete or invalid.");
    case 28:
        return QStringLiteral(
            "The DDE transaction could not\nbe completed because the request timed out.");
    case 29:
        return QStringLiteral("The DDE transaction failed.");
    case 30:
        return QStringLiteral("The DDE transaction could not\nbe completed because other DDE "
                              "transactions\nwere being processed.");
    case 31:
        return QStringLiteral(
            "There is no application associated\nwith the given filename extension.");
    case 32:
        return QStringLiteral("The specified dynamic-link library was not found.");
    default:
        return QStringLiteral("Unknown Error (%1) occurred.").arg(code);
    }
}

// The reason text follows a fixed heading and a blank line.
QString CHyperLink::FailureText(int code) {
    return QStringLiteral("Unable to open hyperlink:\n\n") + ReasonText(code);
}

} // namespace quellin

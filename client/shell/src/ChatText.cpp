/*
 * Appends coloured text to a chat log edit and keeps the log bounded and scrolled. Before each
 * append the oldest characters are cut so at most CHAT_LOG_KEEP remain. Afterwards, the log
 * scrolls by the number of laid-out lines the append added.
 */
#include "shell/ChatText.h"

#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace quellin {

namespace {

// Lines as laid out (wrapped lines count), as the log scrolls by them.
int LaidOutLineCount(QTextEdit* log) {
    QTextDocument* document = log->document();
    document->documentLayout(); // makes sure a layout exists
    return document->lineCount();
}

// Cuts from the start so only the last keep characters remain; for example, with 100 characters
// and keep 60, characters 0 to 39 are removed.
void TrimToLast(QTextEdit* log, int keep) {
    const int length = log->document()->characterCount() - 1; // minus the final separator
    if (length <= keep) {
        return;
    }
    QTextCursor cursor(log->document());
    cursor.setPosition(0);
    cursor.setPosition(length - keep, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// CR LF and lone CR both become a line feed, which insertText turns into a new paragraph;
// "a\r\nb\rc" becomes three paragraphs.
QString WithParagraphBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

void AppendChatText(QTextEdit* log, const QString& text, const QColor& colour) {
    if (log == nullptr) {
        return;
    }
    // Trimming comes before the line count, so the count is not skewed by lines the trim removes.
    TrimToLast(log, CHAT_LOG_KEEP);
    const int linesBefore = LaidOutLineCount(log);

    QTextCursor cursor(log->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(colour);
    cursor.setCharFormat(format);
    cursor.insertText(WithParagraphBreaks(text), format);
    log->setTextCursor(cursor);

    // Three added wrapped lines with a 15-pixel line spacing move the scroll bar down 45 pixels;
    // an append that adds no line leaves the position alone.
    const int linesAdded = LaidOutLineCount(log) - linesBefore;
    if (linesAdded > 0) {
        QScrollBar* bar = log->verticalScrollBar();
        bar->setValue(bar->value() + linesAdded * log->fontMetrics().lineSpacing());
    }
}

} // namespace quellin

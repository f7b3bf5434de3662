#pragma once
// Appending to the game form's chat log.

#include <QColor>
#include <QString>

class QTextEdit;

namespace quellin {

// The chat log keeps no more than this many characters before each append.
constexpr int CHAT_LOG_KEEP = 1000;

// Trims the log to its last CHAT_LOG_KEEP characters, appends text in colour at the end and
// scrolls down by the lines added.
void AppendChatText(QTextEdit* log, const QString& text, const QColor& colour);

} // namespace quellin

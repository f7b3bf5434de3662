/*
 * Formats printf-style lines into fixed stack buffers and appends them to the attached error and
 * commentary controls, trimming the oldest text. With no error control attached, errors collect in
 * m_ErrAccum. Commentary with no control attached is dropped.
 */
#include "net/NetLog.h"

#include <cstdarg>
#include <cstdio>

void StringLogControl::RemoveLeading(int count) {
    if (count <= 0)
        return;
    // A count beyond the text's length clears the whole string.
    m_Text.erase(0, static_cast<size_t>(count));
}

void StringLogControl::AppendAtEnd(std::string_view text) {
    m_Text.append(text);
}

void NetLog::AttachControls(NetLogControl* errCtrl, NetLogControl* cmtCtrl) {
    m_pErrCtrl = errCtrl;
    m_pCmtCtrl = cmtCtrl;
    if (m_pErrCtrl)
        m_pErrCtrl->ClearAll();
    if (m_pCmtCtrl)
        m_pCmtCtrl->ClearAll();
    // The counters restart at 0 to match the controls just cleared.
    m_ErrChars = 0;
    m_CmtChars = 0;
}

void NetLog::AppendToControl(NetLogControl& ctrl, int& chars, std::string_view line) {
    // Drop the oldest characters first so that the control never holds more than the
    // display limit plus the line being appended.
    if (chars > LOG_DISPLAY_CHARS) {
        ctrl.RemoveLeading(chars - LOG_DISPLAY_CHARS);
        chars = LOG_DISPLAY_CHARS;
    }
    ctrl.AppendAtEnd(line);
    chars += static_cast<int>(line.size());
}

static std::string_view FormatInto(char* buf, size_t size, const char* fmt, va_list args) {
    int n = std::vsnprintf(buf, size, fmt, args);
    // On a formatting error the line is empty.
    if (n < 0)
        return {};
    // vsnprintf returns the full length it wanted, so truncated output is clamped. For example,
    // size 256 and n 300 give 255.
    size_t len = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
    return std::string_view(buf, len);
}

void NetLog::LogError(const char* fmt, ...) {
    if (!m_ErrOn || fmt == nullptr)
        return;
    char buf[ERROR_LINE_SZ];
    va_list args;
    va_start(args, fmt);
    std::string_view line = FormatInto(buf, sizeof buf, fmt, args);
    va_end(args);
    if (m_pErrCtrl) {
        AppendToControl(*m_pErrCtrl, m_ErrChars, line);
    } else {
        // Each accumulated error starts on a new line.
        m_ErrAccum += "\r\n";
        m_ErrAccum += line;
    }
}

void NetLog::LogCommentary(const char* fmt, ...) {
    if (!m_CmtOn || fmt == nullptr)
        return;
    char buf[COMMENTARY_LINE_SZ];
    va_list args;
    va_start(args, fmt);
    std::string_view line = FormatInto(buf, sizeof buf, fmt, args);
    va_end(args);
    if (m_pCmtCtrl)
        AppendToControl(*m_pCmtCtrl, m_CmtChars, line);
}

// The two-channel network log (errors and commentary) that all network code writes to.
#pragma once

#include <string>
#include <string_view>

// A text control that shows one log channel. The log tracks the character count itself and
// tells the control which oldest characters to drop before each append.
class NetLogControl {
public:
    virtual ~NetLogControl() = default;
    virtual void RemoveLeading(int count) = 0;
    virtual void AppendAtEnd(std::string_view text) = 0;
    virtual void ClearAll() = 0;
};

// A control that keeps its text in memory: for programs without a window and for tests.
class StringLogControl : public NetLogControl {
public:
    void RemoveLeading(int count) override;
    void AppendAtEnd(std::string_view text) override;
    void ClearAll() override { m_Text.clear(); }
    const std::string& Text() const { return m_Text; }

private:
    std::string m_Text;
};

class NetLog {
public:
    static constexpr int LOG_DISPLAY_CHARS = 3000;
    static constexpr int ERROR_LINE_SZ = 256;
    static constexpr int COMMENTARY_LINE_SZ = 500;

    NetLogControl* m_pErrCtrl = nullptr;
    NetLogControl* m_pCmtCtrl = nullptr;
    int m_ErrChars = 0;
    int m_CmtChars = 0;
    std::string m_ErrAccum;
    int m_ErrOn = 1;
    int m_CmtOn = 0;

    void LogError(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void LogCommentary(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Attaches the two controls, clears them and zeroes both character counts.
    void AttachControls(NetLogControl* errCtrl, NetLogControl* cmtCtrl);

    // What the few entries written by the shared framing start with: the server's log
    // starts every entry on a new line ("\r\n"), the client's entries stand alone ("").
    const char* EntryBreak() const { return m_EntryBreak; }
    void SetEntryBreak(const char* text) { m_EntryBreak = text ? text : ""; }

    bool ErrorOn() const { return m_ErrOn != 0; }
    bool CommentaryOn() const { return m_CmtOn != 0; }
    void SetErrorOn(bool on) { m_ErrOn = on ? 1 : 0; }
    void SetCommentaryOn(bool on) { m_CmtOn = on ? 1 : 0; }

private:
    const char* m_EntryBreak = "";
    static void AppendToControl(NetLogControl& ctrl, int& chars, std::string_view line);
};

#pragma once
// The client's persistent settings: one INI file per user, organisation
// "Tovel - Pirrel Software", application "Quellin", sections "Prefs", "Connect" and "Web".

#include "shell/PasswordProtector.h"

#include <QSettings>
#include <QString>
#include <cstdint>
#include <memory>

namespace quellin {

inline constexpr char SETTINGS_ORGANISATION[] = "Tovel - Pirrel Software";
inline constexpr char SETTINGS_APPLICATION[] = "Quellin";

// "Prefs": copied into the main frame at its creation.
struct PrefsSettings {
    int32_t skill = 2;    // "Skill": CPU opponent 0 low, 1 medium, 2 high
    int32_t breakOff = 0; // "Break": 0 the person breaks off, 1 the CPU
    int32_t chatOnly = 0; // "ChatOnly": 1 hides the join and leave messages
    int32_t activate = 1; // "Activate": 1 raises the window when the local turn comes
};

// "Connect": read each time the connect dialog opens.
struct ConnectSettings {
    int32_t remPswd = 1;         // "RemPswd"
    QString userName;            // "UserName"
    QString password;            // "Password", in the clear here; protected in the file
    QString ipAdres = "0.0.0.0"; // "IP Adres"
};

// "Web": the maker's addresses. The lobby shows the noticeboard page we ship unless
// "LocalNoticeboard" is 0, when it shows "/Noticeboard/" on the web site.
struct WebSettings {
    QString site = "https://www.tovel.example";
    QString contact = "mailto:contact@tovel.example";
    QString questions = "mailto:questions@tovel.example";
    int32_t localNoticeboard = 1;
};

inline constexpr char LOCAL_NOTICEBOARD_URL[] = "qrc:/noticeboard/index.html";
inline constexpr char NOTICEBOARD_PATH[] = "/Noticeboard/";

class CQuellinSettings {
public:
    // The user's settings file in the standard configuration folder.
    CQuellinSettings();
    // A given settings file and protector (tests, tools).
    CQuellinSettings(const QString& iniFile, const CPasswordProtector& protector);
    ~CQuellinSettings();
    CQuellinSettings(const CQuellinSettings&) = delete;
    CQuellinSettings& operator=(const CQuellinSettings&) = delete;

    // Plain store access. A missing or non-numeric integer reads as its default; a value out
    // of range is returned as read.
    int32_t ReadInt(const QString& section, const QString& name, int32_t def) const;
    QString ReadString(const QString& section, const QString& name, const QString& def) const;
    void WriteInt(const QString& section, const QString& name, int32_t value);
    void WriteString(const QString& section, const QString& name, const QString& value);

    PrefsSettings ReadPrefs() const;
    void WritePrefs(const PrefsSettings& prefs);

    // The password comes back unprotected; one that cannot be unprotected reads as empty.
    ConnectSettings ReadConnect() const;
    // Writes the password protected, or empty when remPswd is 0 or protection fails.
    void WriteConnect(const ConnectSettings& connect);

    WebSettings ReadWeb() const;
    void WriteWeb(const WebSettings& web);
    QString NoticeboardUrl() const;

    // Flushes to disk; false when the file could not be written.
    bool Sync();
    QString FileName() const;

private:
    std::unique_ptr<QSettings> m_pStore;
    CPasswordProtector m_Protector;
};

} // namespace quellin

/*
 * Reads and writes the program's preferences through an INI-format QSettings store, using keys of
 * the form "Section/Name". The default constructor opens the per-user store for the organisation
 * and application names. The other constructor opens a given INI file and takes a password
 * protector. Read/Write pairs for the Prefs, Connect and Web groups map each struct field to one
 * key. Reads fall back to the value in a default-constructed struct. Sync flushes the store and
 * reports its status.
 */
#include "shell/QuellinSettings.h"

namespace quellin {

namespace {
const QString PREFS = QStringLiteral("Prefs");
const QString CONNECT = QStringLiteral("Connect");
const QString WEB = QStringLiteral("Web");

// Key("Prefs", "Skill") gives "Prefs/Skill", which QSettings stores as key Skill in INI section
// [Prefs].
QString Key(const QString& section, const QString& name) {
    return section + QLatin1Char('/') + name;
}
} // namespace

CQuellinSettings::CQuellinSettings()
    : m_pStore(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QLatin1String(SETTINGS_ORGANISATION),
                                           QLatin1String(SETTINGS_APPLICATION))) {}

CQuellinSettings::CQuellinSettings(const QString& iniFile, const CPasswordProtector& protector)
    : m_pStore(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)), m_Protector(protector) {
}

CQuellinSettings::~CQuellinSettings() = default;

int32_t CQuellinSettings::ReadInt(const QString& section, const QString& name, int32_t def) const {
    const QVariant value = m_pStore->value(Key(section, name));
    // An absent key gives the caller's default.
    if (!value.isValid()) {
        return def;
    }
    bool ok = false;
    const int result = value.toInt(&ok);
    // Stored text that does not parse as a number, such as "abc", gives def rather than 0.
    return ok ? result : def;
}

QString CQuellinSettings::ReadString(const QString& section, const QString& name,
                                     const QString& def) const {
    const QVariant value = m_pStore->value(Key(section, name));
    // Any stored value wins, even an empty string; def is used only when the key is absent.
    return value.isValid() ? value.toString() : def;
}

void CQuellinSettings::WriteInt(const QString& section, const QString& name, int32_t value) {
    m_pStore->setValue(Key(section, name), value);
}

void CQuellinSettings::WriteString(const QString& section, const QString& name,
                                   const QString& value) {
    m_pStore->setValue(Key(section, name), value);
}

PrefsSettings CQuellinSettings::ReadPrefs() const {
    // def supplies each field's fallback, so a missing key keeps the struct's own default.
    const PrefsSettings def;
    PrefsSettings prefs;
    prefs.skill = ReadInt(PREFS, QStringLiteral("Skill"), def.skill);
    prefs.breakOff = ReadInt(PREFS, QStringLiteral("Break"), def.breakOff);
    prefs.chatOnly = ReadInt(PREFS, QStringLiteral("ChatOnly"), def.chatOnly);
    prefs.activate = ReadInt(PREFS, QStringLiteral("Activate"), def.activate);
    return prefs;
}

void CQuellinSettings::WritePrefs(const PrefsSettings& prefs) {
    WriteInt(PREFS, QStringLiteral("Skill"), prefs.skill);
    WriteInt(PREFS, QStringLiteral("Break"), prefs.breakOff);
    WriteInt(PREFS, QStringLiteral("ChatOnly"), prefs.chatOnly);
    WriteInt(PREFS, QStringLiteral("Activate"), prefs.activate);
}

ConnectSettings CQuellinSettings::ReadConnect() const {
    const ConnectSettings def;
    ConnectSettings connect;
    connect.remPswd = ReadInt(CONNECT, QStringLiteral("RemPswd"), def.remPswd);
    connect.userName = ReadString(CONNECT, QStringLiteral("UserName"), def.userName);
    // The password has no struct default: an absent key reads as an empty string, and that is
    // still passed through Unprotect.
    connect.password = m_Protector.Unprotect(ReadString(CONNECT, QStringLiteral("Password"), {}));
    connect.ipAdres = ReadString(CONNECT, QStringLiteral("IP Adres"), def.ipAdres);
    return connect;
}

void CQuellinSettings::WriteConnect(const ConnectSettings& connect) {
    WriteInt(CONNECT, QStringLiteral("RemPswd"), connect.remPswd);
    WriteString(CONNECT, QStringLiteral("UserName"), connect.userName);
    // When remembering is off, an empty password is written, which overwrites any password stored
    // earlier.
    const QString stored = connect.remPswd != 0 ? m_Protector.Protect(connect.password) : QString();
    WriteString(CONNECT, QStringLiteral("Password"), stored);
    WriteString(CONNECT, QStringLiteral("IP Adres"), connect.ipAdres);
}

WebSettings CQuellinSettings::ReadWeb() const {
    const WebSettings def;
    WebSettings web;
    web.site = ReadString(WEB, QStringLiteral("Site"), def.site);
    web.contact = ReadString(WEB, QStringLiteral("Contact"), def.contact);
    web.questions = ReadString(WEB, QStringLiteral("Questions"), def.questions);
    web.localNoticeboard = ReadInt(WEB, QStringLiteral("LocalNoticeboard"), def.localNoticeboard);
    return web;
}

void CQuellinSettings::WriteWeb(const WebSettings& web) {
    WriteString(WEB, QStringLiteral("Site"), web.site);
    WriteString(WEB, QStringLiteral("Contact"), web.contact);
    WriteString(WEB, QStringLiteral("Questions"), web.questions);
    WriteInt(WEB, QStringLiteral("LocalNoticeboard"), web.localNoticeboard);
}

QString CQuellinSettings::NoticeboardUrl() const {
    const WebSettings web = ReadWeb();
    // The local noticeboard is used when it is switched on or when no site is set.
    if (web.localNoticeboard != 0 || web.site.isEmpty()) {
        return QLatin1String(LOCAL_NOTICEBOARD_URL);
    }
    QString site = web.site;
    // Every trailing slash is removed before NOTICEBOARD_PATH is appended, so "site//" and "site"
    // give the same URL.
    while (site.endsWith(QLatin1Char('/'))) {
        site.chop(1);
    }
    return site + QLatin1String(NOTICEBOARD_PATH);
}

bool CQuellinSettings::Sync() {
    m_pStore->sync();
    // True only when the flush left the store with no error.
    return m_pStore->status() == QSettings::NoError;
}

QString CQuellinSettings::FileName() const {
    return m_pStore->fileName();
}

} // namespace quellin

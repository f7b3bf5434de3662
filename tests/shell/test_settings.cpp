// Settings in a real INI file under a temporary configuration folder, with the password
// protected under a real key file in a temporary data folder.

#include "shell/PasswordProtector.h"
#include "shell/QuellinSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace quellin;

namespace {
// Without a machine id nothing can be protected, so no password is remembered.
bool SystemHasMachineId() {
    // Tries the two usual machine-id paths. A file that holds only whitespace counts as no id.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && !file.readAll().trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

// The password a read should give back after storing this one with the default protector: the
// password itself when the system has a machine id, otherwise empty.
QString Remembered(const QString& password) {
    return SystemHasMachineId() ? password : QString();
}
} // namespace

// Every store lives under m_Root, and init wipes the config and data folders before each test, so
// each test starts as a fresh user with no INI and no key file. m_MachineId is a machine-id file
// written once and used by the tests that build their own protector.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void freshUserGetsDefaults();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void storedNamesAndSections();
    void unreadableIntegersReadAsDefault_data();
    void unreadableIntegersReadAsDefault();
    void rememberOffWritesEmptyPassword();
    void passwordNeverInTheClear();
    void keyFileIsPrivate();
    void noMachineIdStoresNothing();
    void copiedSettingsReadAsNoPassword_data();
    void copiedSettingsReadAsNoPassword();
    void noticeboardAddress_data();
    void noticeboardAddress();

private:
    void WriteMachineId(const QString& path, const QByteArray& id);
    QTemporaryDir m_Root;
    QString m_MachineId;
};

// Truncates the file and writes the id with a trailing newline. If opening fails, QVERIFY returns
// only from this helper, not from the calling test.
void SettingsTest::WriteMachineId(const QString& path, const QByteArray& id) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(id + "\n");
}

void SettingsTest::initTestCase() {
    QVERIFY(m_Root.isValid());
    // The standard locations of this process: set before the first settings object exists.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_Root.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_Root.filePath("data")));
    // The path and content of this id never change during the run, so every protector given it
    // sees the same machine.
    m_MachineId = m_Root.filePath("machine-id");
    WriteMachineId(m_MachineId, "0123456789abcdef0123456789abcdef");
}

// Runs before each test. Removing the data folder also removes the default key file, so no test
// reads a password protected by an earlier one.
void SettingsTest::init() {
    QDir(m_Root.filePath("config")).removeRecursively();
    QDir(m_Root.filePath("data")).removeRecursively();
}

// With no file, reads give skill 2, break 0, chat-only 0, activate 1, remember on, an empty name
// and password, and address 0.0.0.0. The file path lies under XDG_CONFIG_HOME.
void SettingsTest::freshUserGetsDefaults() {
    CQuellinSettings settings;
    QVERIFY(settings.FileName().startsWith(m_Root.filePath("config")));
    QVERIFY(settings.FileName().endsWith("Tovel - Pirrel Software/Quellin.ini"));
    const PrefsSettings prefs = settings.ReadPrefs();
    QCOMPARE(prefs.skill, 2);
    QCOMPARE(prefs.breakOff, 0);
    QCOMPARE(prefs.chatOnly, 0);
    QCOMPARE(prefs.activate, 1);
    const ConnectSettings connect = settings.ReadConnect();
    QCOMPARE(connect.remPswd, 1);
    QCOMPARE(connect.userName, QString());
    QCOMPARE(connect.password, QString());
    QCOMPARE(connect.ipAdres, QString("0.0.0.0"));
    // Reading writes nothing.
    QVERIFY(settings.Sync());
    // Sync succeeds yet no file exists, which shows that reading puts no defaults into the store.
    QVERIFY(!QFile::exists(settings.FileName()));
}

// Values outside any dialog range, such as skill 7, and text with spaces, '=', '/' and '+' must
// come back unchanged. The longest row uses a 14-character name and an 11-character password.
void SettingsTest::valuesRoundTrip_data() {
    QTest::addColumn<int>("skill");
    QTest::addColumn<int>("breakOff");
    QTest::addColumn<int>("chatOnly");
    QTest::addColumn<int>("activate");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("address");
    QTest::newRow("all changed") << 0 << 1 << 1 << 0 << "Alice"
                                 << "Secret1"
                                 << "10.0.0.7";
    QTest::newRow("medium") << 1 << 0 << 0 << 1 << "bob_the_great"
                            << "abcd"
                            << "127.0.0.1";
    QTest::newRow("out of range kept") << 7 << -3 << 5 << 9 << "x y"
                                       << "pa ss=w/+d"
                                       << "1.2.3.4";
    QTest::newRow("longest") << 2 << 1 << 0 << 1 << "ABCDEFGHIJKLMN"
                             << "elevenchars"
                             << "255.255.255.255";
}

// The first store is destroyed at the end of its block before the second opens, so the values are
// read back from the file.
void SettingsTest::valuesRoundTrip() {
    QFETCH(int, skill);
    QFETCH(int, breakOff);
    QFETCH(int, chatOnly);
    QFETCH(int, activate);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, address);
    {
        CQuellinSettings settings;
        settings.WritePrefs({skill, breakOff, chatOnly, activate});
        settings.WriteConnect({1, user, password, address});
        QVERIFY(settings.Sync());
    }
    CQuellinSettings reread;
    const PrefsSettings prefs = reread.ReadPrefs();
    QCOMPARE(prefs.skill, skill);
    QCOMPARE(prefs.breakOff, breakOff);
    QCOMPARE(prefs.chatOnly, chatOnly);
    QCOMPARE(prefs.activate, activate);
    const ConnectSettings connect = reread.ReadConnect();
    QCOMPARE(connect.remPswd, 1);
    QCOMPARE(connect.userName, user);
    // Whether the password comes back depends on the system having a machine id.
    QCOMPARE(connect.password, Remembered(password));
    QCOMPARE(connect.ipAdres, address);
}

// Reads the file with plain QSettings to pin the section and key names, including the space in "IP
// Adres". The Password key must exist even with remembering off.
void SettingsTest::storedNamesAndSections() {
    {
        CQuellinSettings settings;
        settings.WritePrefs({0, 1, 1, 0});
        settings.WriteConnect({0, "carol", "", "192.168.1.2"});
        QVERIFY(settings.Sync());
    }
    // Another reader of the file sees the sections and value names of the store.
    QSettings raw(CQuellinSettings().FileName(), QSettings::IniFormat);
    QCOMPARE(raw.value("Prefs/Skill").toInt(), 0);
    QCOMPARE(raw.value("Prefs/Break").toInt(), 1);
    QCOMPARE(raw.value("Prefs/ChatOnly").toInt(), 1);
    QCOMPARE(raw.value("Prefs/Activate").toInt(), 0);
    QCOMPARE(raw.value("Connect/RemPswd").toInt(), 0);
    QCOMPARE(raw.value("Connect/UserName").toString(), QString("carol"));
    QCOMPARE(raw.value("Connect/IP Adres").toString(), QString("192.168.1.2"));
    QVERIFY(raw.contains("Connect/Password"));
}

// Text or an empty value that does not parse gives the default skill of 2, while "0" and "-1" are
// read as written.
void SettingsTest::unreadableIntegersReadAsDefault_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("text") << "high" << 2;
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("number") << "0" << 0;
    QTest::newRow("negative") << "-1" << -1;
}

void SettingsTest::unreadableIntegersReadAsDefault() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    CQuellinSettings settings;
    // Written through the raw string writer, not WritePrefs, so the test exercises how ReadPrefs
    // parses what it finds.
    settings.WriteString("Prefs", "Skill", stored);
    QCOMPARE(settings.ReadPrefs().skill, expected);
}

// Turning remembering off must overwrite the stored password with an empty value, not leave it or
// remove the key. Passing "absent" as the default tells an empty value from a missing key.
void SettingsTest::rememberOffWritesEmptyPassword() {
    CQuellinSettings settings;
    settings.WriteConnect({1, "dave", "hunter22", "1.2.3.4"});
    QVERIFY(settings.Sync());
    QCOMPARE(settings.ReadConnect().password, Remembered("hunter22"));

    settings.WriteConnect({0, "dave", "hunter22", "1.2.3.4"});
    QVERIFY(settings.Sync());
    QCOMPARE(settings.ReadString("Connect", "Password", "absent"), QString());
    QCOMPARE(settings.ReadConnect().password, QString());
    QCOMPARE(settings.ReadConnect().remPswd, 0);
}

// Uses its own protector with the test machine-id file, so the result does not depend on the
// system. The raw file must not hold the password in either case or as plain base64.
void SettingsTest::passwordNeverInTheClear() {
    const QString password = "Zq8xWv3Lp";
    CQuellinSettings settings(m_Root.filePath("config/clear-check.ini"),
                              CPasswordProtector(m_Root.filePath("data/key"), {m_MachineId}));
    settings.WriteConnect({1, "erin", password, "1.1.1.1"});
    QVERIFY(settings.Sync());
    QFile file(settings.FileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.contains("erin"));
    QVERIFY(!content.contains(password.toUtf8()));
    QVERIFY(!content.toLower().contains(password.toLower().toUtf8()));
    QVERIFY(!content.contains(password.toUtf8().toBase64()));
    // Stored as base64 of a 12-byte nonce, the ciphertext and a 16-byte tag.
    const QString stored = settings.ReadString("Connect", "Password", {});
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(decoded);
    // For "Zq8xWv3Lp" this is 12 + 9 + 16 = 37 decoded bytes. The password is ASCII, so its length
    // in characters equals its length in bytes.
    QCOMPARE(decoded.decoded.size(), 12 + password.size() + 16);
    // A fresh nonce each time: the same password never gives the same stored text.
    settings.WriteConnect({1, "erin", password, "1.1.1.1"});
    QVERIFY(settings.ReadString("Connect", "Password", {}) != stored);
    QCOMPARE(settings.ReadConnect().password, password);
}

// The default key file lies under XDG_DATA_HOME, is 32 bytes long and has mode 0600. At 0644 a
// read gives an empty password, and restoring 0600 brings it back, so the mode is checked on every
// read.
void SettingsTest::keyFileIsPrivate() {
    if (!SystemHasMachineId()) {
        QSKIP("no machine id on this system: no key file is made (see noMachineIdStoresNothing)");
    }
    CQuellinSettings settings;
    settings.WriteConnect({1, "fay", "longpass", "2.2.2.2"});
    const QString keyFile = CPasswordProtector::DefaultKeyFile();
    QVERIFY(keyFile.startsWith(m_Root.filePath("data")));
    // Zero-initialised so the fields are defined even if stat fails.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    QCOMPARE(info.st_size, 32);

    // A key file that others may read is not trusted.
    QVERIFY(::chmod(QFile::encodeName(keyFile).constData(), 0644) == 0);
    QCOMPARE(settings.ReadConnect().password, QString());
    QVERIFY(::chmod(QFile::encodeName(keyFile).constData(), 0600) == 0);
    QCOMPARE(settings.ReadConnect().password, QString("longpass"));
}

// The protector's only machine-id path does not exist, so WriteConnect stores an empty password
// but still keeps the user name.
void SettingsTest::noMachineIdStoresNothing() {
    CQuellinSettings settings(
        m_Root.filePath("config/no-id.ini"),
        CPasswordProtector(m_Root.filePath("data/no-id.key"), {m_Root.filePath("absent-id")}));
    settings.WriteConnect({1, "hal", "Pw-5678", "4.4.4.4"});
    QVERIFY(settings.Sync());
    QCOMPARE(settings.ReadString("Connect", "Password", "absent"), QString());
    QCOMPARE(settings.ReadConnect().password, QString());
    QCOMPARE(settings.ReadConnect().userName, QString("hal"));
}

// Only the unchanged copy, read with the same key and machine id, gives back the password. Another
// key, another machine id, a flipped byte, text that is not base64 or a password stored as plain
// text all read as empty.
void SettingsTest::copiedSettingsReadAsNoPassword_data() {
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<bool>("otherMachine");
    QTest::addColumn<QByteArray>("tamper");
    QTest::addColumn<QString>("expected");
    QTest::newRow("same user, same machine") << false << false << QByteArray() << "Pw-1234";
    QTest::newRow("another user's key") << true << false << QByteArray() << "";
    QTest::newRow("another machine") << false << true << QByteArray() << "";
    QTest::newRow("altered text") << false << false << QByteArray("flip") << "";
    QTest::newRow("not base64") << false << false << QByteArray("garbage") << "";
    QTest::newRow("clear text stored") << false << false << QByteArray("clear") << "";
}

// Stores the password with a.key and the test machine id, copies the INI, then reads the copy
// through a protector chosen by the row.
void SettingsTest::copiedSettingsReadAsNoPassword() {
    QFETCH(bool, otherKey);
    QFETCH(bool, otherMachine);
    QFETCH(QByteArray, tamper);
    QFETCH(QString, expected);

    const QString firstIni = m_Root.filePath("config/first.ini");
    {
        CQuellinSettings first(firstIni,
                               CPasswordProtector(m_Root.filePath("data/a.key"), {m_MachineId}));
        first.WriteConnect({1, "gil", "Pw-1234", "3.3.3.3"});
        QVERIFY(first.Sync());
    }
    const QString copiedIni = m_Root.filePath("config/copied.ini");
    QVERIFY(QFile::copy(firstIni, copiedIni));

    const QString otherMachineId = m_Root.filePath("other-machine-id");
    WriteMachineId(otherMachineId, "ffffffffffffffffffffffffffffffff");
    // The other user's key exists (that user has remembered a password of their own).
    CPasswordProtector(m_Root.filePath("data/b.key"), {m_MachineId}).Protect("theirs");

    CQuellinSettings copied(
        copiedIni, CPasswordProtector(m_Root.filePath(otherKey ? "data/b.key" : "data/a.key"),
                                      {otherMachine ? otherMachineId : m_MachineId}));
    if (tamper == "flip") {
        QByteArray stored =
            QByteArray::fromBase64(copied.ReadString("Connect", "Password", {}).toLatin1());
        QVERIFY(stored.size() > 12 + 16); // nonce, some ciphertext, tag
        // Byte 14 lies past the 12-byte nonce, inside the ciphertext, so the flip changes
        // protected data. The size check above makes sure that index exists.
        stored[14] = static_cast<char>(stored[14] ^ 0x01);
        copied.WriteString("Connect", "Password", QString::fromLatin1(stored.toBase64()));
    } else if (tamper == "garbage") {
        copied.WriteString("Connect", "Password", "***not base64***");
    } else if (tamper == "clear") {
        copied.WriteString("Connect", "Password", "Pw-1234");
    }
    const ConnectSettings connect = copied.ReadConnect();
    QCOMPARE(connect.password, expected);
    QCOMPARE(connect.userName, QString("gil"));
    QFile::remove(copiedIni);
}

void SettingsTest::noticeboardAddress_data() {
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("site");
    QTest::addColumn<int>("local");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fresh user: the page we ship")
        << false << "" << 1 << "qrc:/noticeboard/index.html";
    QTest::newRow("site configured")
        << true << "http://games.test" << 0 << "http://games.test/Noticeboard/";
    QTest::newRow("trailing slash")
        << true << "https://games.test/" << 0 << "https://games.test/Noticeboard/";
    QTest::newRow("local page chosen")
        << true << "http://games.test" << 1 << "qrc:/noticeboard/index.html";
    QTest::newRow("no site") << true << "" << 0 << "qrc:/noticeboard/index.html";
}

void SettingsTest::noticeboardAddress() {
    QFETCH(bool, write);
    QFETCH(QString, site);
    QFETCH(int, local);
    QFETCH(QString, expected);
    CQuellinSettings settings;
    if (write) {
        WebSettings web = settings.ReadWeb();
        web.site = site;
        web.localNoticeboard = local;
        settings.WriteWeb(web);
        QVERIFY(settings.Sync());
    }
    // A fresh store does the read, so the address must come from the file synced above.
    QCOMPARE(CQuellinSettings().NoticeboardUrl(), expected);
    const WebSettings web = CQuellinSettings().ReadWeb();
    // The contact and questions entries are never empty, even for a fresh user with nothing
    // written.
    QVERIFY(!web.contact.isEmpty());
    QVERIFY(!web.questions.isEmpty());
}

QTEST_GUILESS_MAIN(SettingsTest)
#include "test_settings.moc"

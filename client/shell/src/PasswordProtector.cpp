/*
 * Protects the remembered password for the settings file. A random 32-byte key in a private
 * per-user file is combined by HMAC-SHA256 with the machine id to make an AES-256-GCM key. Protect
 * creates the key file when needed, encrypts with a fresh nonce and returns base64 of nonce,
 * ciphertext and tag. Unprotect never creates the key file. Any failure there, such as a missing
 * key file, another machine id or altered text, gives an empty string, as does any failure in
 * Protect.
 */
#include "shell/PasswordProtector.h"

#include "shell/QuellinSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quellin {

namespace {

// KEY_BYTES matches both the SHA-256 output and the AES-256 key length. NONCE_BYTES is the GCM
// nonce length set below, and TAG_BYTES is the tag length.
constexpr int KEY_BYTES = 32;
constexpr int NONCE_BYTES = 12;
constexpr int TAG_BYTES = 16;
// Binds the ciphertext to its use.
constexpr char ASSOCIATED_DATA[] = "Quellin remembered password";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// It asks for one byte more than expected, so a longer file shows up. A 33-byte file reads 33
// bytes and fails where 32 are wanted, and a 31-byte one fails as short.
bool ReadWholeFd(int fd, QByteArray& out, int expected) {
    out.resize(expected + 1);
    int total = 0;
    while (total < out.size()) {
        const ssize_t got = ::read(fd, out.data() + total, static_cast<size_t>(out.size() - total));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        total += static_cast<int>(got);
    }
    out.resize(total);
    return total == expected;
}

// Reads the key file only when it is a regular file of the right size that belongs to this
// user and that nobody else can read or write.
bool ReadKeyFile(const QString& path, QByteArray& key) {
    // O_NOFOLLOW refuses a symbolic link at the path; checks and reads then both use this one
    // descriptor.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // Mode bits 077 are the group and other permissions, so a file with mode 0640 is refused.
    const bool private_file = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                              info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
    const bool ok = private_file && ReadWholeFd(fd, key, KEY_BYTES);
    ::close(fd);
    return ok;
}

// Makes the folder, draws 32 random bytes, and creates the file with mode 0600.
bool CreateKeyFile(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return false;
    }
    QByteArray key(KEY_BYTES, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), KEY_BYTES) != 1) {
        return false;
    }
    // O_EXCL makes creation fail rather than overwrite a key file that already exists.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno == EEXIST; // another copy made it first: use theirs
    }
    const bool ok = ::write(fd, key.constData(), KEY_BYTES) == KEY_BYTES && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file is removed so that later reads do not find a key of the wrong length.
    if (!ok) {
        ::unlink(QFile::encodeName(path).constData());
    }
    return ok;
}

// The result is accepted only when it is 32 bytes, the SHA-256 size; the buffer is first sized for
// the largest digest and then cut to the real length.
bool Hmac(const QByteArray& key, const QByteArray& data, QByteArray& out) {
    out.resize(EVP_MAX_MD_SIZE);
    size_t outLength = 0;
    const unsigned char* result = EVP_Q_mac(
        nullptr, "HMAC", nullptr, "SHA256", nullptr, key.constData(),
        static_cast<size_t>(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
        static_cast<size_t>(data.size()), reinterpret_cast<unsigned char*>(out.data()),
        static_cast<size_t>(out.size()), &outLength);
    out.resize(static_cast<int>(outLength));
    return result != nullptr && outLength == KEY_BYTES;
}

const unsigned char* Bytes(const QByteArray& array) {
    return reinterpret_cast<const unsigned char*>(array.constData());
}

unsigned char* Bytes(QByteArray& array) {
    return reinterpret_cast<unsigned char*>(array.data());
}

// Each call draws a new nonce, so the same password encrypts differently every time.
bool Encrypt(const QByteArray& key, const QByteArray& plain, QByteArray& sealed) {
    QByteArray nonce(NONCE_BYTES, '\0');
    if (RAND_bytes(Bytes(nonce), NONCE_BYTES) != 1) {
        return false;
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // GCM output is as long as its input; the 16 spare bytes leave room for the final call.
    QByteArray cipher(plain.size() + 16, '\0');
    QByteArray tag(TAG_BYTES, '\0');
    int length = 0;
    int finalLength = 0;
    // The associated data is authenticated but not stored, so the result decrypts only with the
    // same constant.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_BYTES, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA),
                          sizeof(ASSOCIATED_DATA) - 1) == 1 &&
        EVP_EncryptUpdate(ctx.get(), Bytes(cipher), &length, Bytes(plain), plain.size()) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), Bytes(cipher) + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_BYTES, tag.data()) == 1;
    if (!ok) {
        return false;
    }
    cipher.resize(length + finalLength);
    // A 6-byte password gives 12 + 6 + 16 = 34 sealed bytes, which is 48 base64 characters.
    sealed = nonce + cipher + tag;
    return true;
}

bool Decrypt(const QByteArray& key, const QByteArray& sealed, QByteArray& plain) {
    // Anything shorter than nonce plus tag, 28 bytes, cannot be a sealed value.
    if (sealed.size() < NONCE_BYTES + TAG_BYTES) {
        return false;
    }
    const QByteArray nonce = sealed.left(NONCE_BYTES);
    QByteArray tag = sealed.right(TAG_BYTES);
    const QByteArray cipher = sealed.mid(NONCE_BYTES, sealed.size() - NONCE_BYTES - TAG_BYTES);
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The plaintext is at most the ciphertext length; the 16 extra bytes are room for the final
    // call.
    plain = QByteArray(cipher.size() + 16, '\0');
    int length = 0;
    int finalLength = 0;
    // The tag is set before the final call, which fails when the key, nonce, data or associated
    // data differ from encryption.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NONCE_BYTES, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &length,
                          reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA),
                          sizeof(ASSOCIATED_DATA) - 1) == 1 &&
        EVP_DecryptUpdate(ctx.get(), Bytes(plain), &length, Bytes(cipher), cipher.size()) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_BYTES, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), Bytes(plain) + length, &finalLength) == 1;
    // On failure no partial plaintext is left in the output.
    if (!ok) {
        plain.clear();
        return false;
    }
    plain.resize(length + finalLength);
    return true;
}

} // namespace

// The default uses the per-user key file and two machine-id locations, tried in order.
CPasswordProtector::CPasswordProtector()
    : CPasswordProtector(DefaultKeyFile(), {QStringLiteral("/etc/machine-id"),
                                            QStringLiteral("/var/lib/dbus/machine-id")}) {}

CPasswordProtector::CPasswordProtector(const QString& keyFile, const QStringList& machineIdFiles)
    : m_KeyFile(keyFile), m_MachineIdFiles(machineIdFiles) {}

// The key file sits under the generic data folder, in a folder path made from the settings
// organisation and application names.
QString CPasswordProtector::DefaultKeyFile() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data + QLatin1Char('/') + QLatin1String(SETTINGS_ORGANISATION) + QLatin1Char('/') +
           QLatin1String(SETTINGS_APPLICATION) + QStringLiteral("/password.key");
}

// The first file that opens and holds non-blank text wins; at most 256 bytes are read and
// surrounding whitespace is trimmed.
bool CPasswordProtector::ReadMachineId(QByteArray& id) const {
    for (const QString& path : m_MachineIdFiles) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            id = file.read(256).trimmed();
            if (!id.isEmpty()) {
                return true;
            }
        }
    }
    return false;
}

// With no machine id there is no key, even when the key file exists.
bool CPasswordProtector::DeriveKey(bool createKeyFile, QByteArray& key) const {
    QByteArray machineId;
    if (!ReadMachineId(machineId)) {
        return false;
    }
    QByteArray fileKey;
    if (!ReadKeyFile(m_KeyFile, fileKey)) {
        // The new file is read back through ReadKeyFile, so a key file that another process
        // created first is checked like any other.
        if (!createKeyFile || !CreateKeyFile(m_KeyFile) || !ReadKeyFile(m_KeyFile, fileKey)) {
            return false;
        }
    }
    return Hmac(fileKey, machineId, key);
}

// An empty password is not encrypted and stays empty.
QString CPasswordProtector::Protect(const QString& plain) const {
    if (plain.isEmpty()) {
        return {};
    }
    QByteArray key;
    QByteArray sealed;
    if (!DeriveKey(true, key) || !Encrypt(key, plain.toUtf8(), sealed)) {
        return {};
    }
    // Base64 keeps the sealed bytes to Latin-1 characters, which the settings file stores as text.
    return QString::fromLatin1(sealed.toBase64());
}

// An empty stored value gives an empty password without reading any key.
QString CPasswordProtector::Unprotect(const QString& stored) const {
    if (stored.isEmpty()) {
        return {};
    }
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QByteArray key;
    QByteArray plain;
    // Invalid base64 stops decoding entirely, and a missing key file is not created here.
    if (!decoded || !DeriveKey(false, key) || !Decrypt(key, *decoded, plain)) {
        return {};
    }
    return QString::fromUtf8(plain);
}

} // namespace quellin

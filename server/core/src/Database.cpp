/*
 * Stores player records in per-letter files in the database folder and checks passwords against
 * salted verifiers. Each file is a run of fixed-size entries, each a CR LF separator followed by
 * one record encoded with fixed offsets and little-endian 16-bit fields. CDatabase opens the file
 * that the user name selects, lets the player index sync with it and locate the entry, and then
 * reads, appends or rewrites that entry with pread, lseek and write. Appends and updates are
 * fsynced before they report success. Password verifiers are a random salt followed by a truncated
 * SHA-256 of salt and password.
 */
#include "server/Database.h"

#include "net/Packets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint8_t ENTRY_SEPARATOR[2] = {0x0D, 0x0A};
// The bytes of the verifier that follow the salt: the stored, truncated part of the digest.
constexpr int DIGEST_PART = PSWD_LEN - PSWD_SALT_SZ;

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t GetLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The name stops at the first NUL, or at RECORD_NAME_SZ bytes if there is none.
std::string_view RecordName(const PlayerRecord& rec) {
    return std::string_view(rec.UserName, strnlen(rec.UserName, RECORD_NAME_SZ));
}

// SHA-256 over the salt and then the password; only the first DIGEST_PART bytes are kept in out.
// It fails if any EVP step fails or the digest is shorter than DIGEST_PART, and the full digest is
// wiped either way.
bool SaltedDigest(const uint8_t salt[PSWD_SALT_SZ], std::string_view password,
                  uint8_t out[DIGEST_PART]) {
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, salt, PSWD_SALT_SZ) == 1 &&
              EVP_DigestUpdate(ctx, password.data(), password.size()) == 1 &&
              EVP_DigestFinal_ex(ctx, digest, &digestLen) == 1 && digestLen >= DIGEST_PART;
    EVP_MD_CTX_free(ctx);
    if (ok)
        std::memcpy(out, digest, DIGEST_PART);
    OPENSSL_cleanse(digest, sizeof digest);
    return ok;
}

// Only the UTC month (1 to 12) and the full year are kept, so a record shows when it last changed
// only to the month.
void StampNow(PlayerRecord* rec) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    rec->Month = static_cast<uint8_t>(utc.tm_mon + 1);
    rec->Year = static_cast<uint16_t>(utc.tm_year + 1900);
}

// Loops over partial writes and retries on EINTR; a write that returns 0 counts as a failure, so
// the loop cannot spin.
bool WriteAll(int fd, const uint8_t* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Layout: name from 0, verifier from 15, won at 27, lost at 29, rating at 31, month at 33, year at
// 34. Zero-filling first leaves unused name bytes and gaps as zeros. The name is cut to
// RECORD_NAME_SZ - 1 bytes so that a NUL always ends it.
void EncodePlayerRecord(const PlayerRecord& rec, uint8_t out[PLAYER_RECORD_SZ]) {
    std::memset(out, 0, PLAYER_RECORD_SZ);
    std::string_view name = RecordName(rec);
    std::memcpy(out, name.data(), name.size() < RECORD_NAME_SZ ? name.size() : RECORD_NAME_SZ - 1);
    std::memcpy(out + 15, rec.Pswd, PSWD_LEN);
    PutLe16(out + 27, rec.GamesWon);
    PutLe16(out + 29, rec.GamesLost);
    PutLe16(out + 31, rec.Rating);
    out[33] = rec.Month;
    PutLe16(out + 34, rec.Year);
}

void DecodePlayerRecord(const uint8_t in[PLAYER_RECORD_SZ], PlayerRecord* rec) {
    // The terminator is forced so that a damaged entry cannot leave the name unterminated.
    std::memcpy(rec->UserName, in, RECORD_NAME_SZ);
    rec->UserName[RECORD_NAME_SZ - 1] = '\0';
    std::memcpy(rec->Pswd, in + 15, PSWD_LEN);
    rec->GamesWon = GetLe16(in + 27);
    rec->GamesLost = GetLe16(in + 29);
    rec->Rating = GetLe16(in + 31);
    rec->Month = in[33];
    rec->Year = GetLe16(in + 34);
}

// The salt goes in the first PSWD_SALT_SZ bytes and the digest in the rest, so the verifier
// carries its own salt.
bool MakePasswordVerifier(std::string_view password, uint8_t out[PSWD_LEN]) {
    if (RAND_bytes(out, PSWD_SALT_SZ) != 1)
        return false;
    return SaltedDigest(out, password, out + PSWD_SALT_SZ);
}

// Hashes with the salt stored in the verifier, then compares in constant time with CRYPTO_memcmp.
bool CheckPasswordVerifier(std::string_view password, const uint8_t verifier[PSWD_LEN]) {
    uint8_t digest[DIGEST_PART];
    if (!SaltedDigest(verifier, password, digest))
        return false;
    bool same = CRYPTO_memcmp(digest, verifier + PSWD_SALT_SZ, DIGEST_PART) == 0;
    OPENSSL_cleanse(digest, sizeof digest);
    return same;
}

// Only ASCII A-Z fold to lower case, and names of different lengths never match.
bool UserNamesMatch(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// XDG_DATA_HOME is used only if it is absolute. Otherwise HOME/.local/share is used, or
// ./.local/share when HOME is unset; for example, HOME=/home/u gives /home/u/.local/share/Tovel
// Database.
std::filesystem::path DefaultDbDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share";
    }
    return base / "Tovel Database";
}

// Errors from creating the folder are ignored: the result is whether a folder is there afterwards,
// so one that already exists also returns true.
bool CreateDbFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return std::filesystem::is_directory(dir, ec);
}

CDatabase::CDatabase(NetLog& log, std::filesystem::path dir, CPlayerIndex* index)
    : m_Log(log), m_Dir(std::move(dir)), m_pIndex(index) {
    // Without a shared index, the database makes and owns its own.
    if (m_pIndex == nullptr) {
        m_OwnIndex = std::make_unique<CPlayerIndex>(log);
        m_pIndex = m_OwnIndex.get();
    }
}

// The first character picks the file: a lower-case letter is upper-cased, an upper-case letter or
// digit is kept, and anything else, or an empty name, gives '#'. So "alice" and "Alice" both map
// to DB_A.txt, and "_x" maps to DB_#.txt.
std::string CDatabase::FileName(std::string_view userName) {
    char c = userName.empty() ? '#' : userName[0];
    char key = '#';
    if (c >= 'a' && c <= 'z')
        key = static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        key = c;
    return std::string("DB_") + key + ".txt";
}

void CDatabase::Close() {
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    m_Opened = false;
}

bool CDatabase::Open(std::string_view userName, bool readOnly) {
    // Only one file is open at a time; any earlier one is closed first.
    Close();
    std::filesystem::path path = m_Dir / FileName(userName);
    // O_CREAT is set even for read-only opens, so a look-up in a letter that has no file yet
    // leaves an empty file behind.
    int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CREAT | O_CLOEXEC;
    // Records hold password verifiers: only the server's user may read them.
    m_Fd = ::open(path.c_str(), flags, S_IRUSR | S_IWUSR);
    if (m_Fd < 0) {
        m_Log.LogError("\r\nCDatabase::Open Fail");
        return false;
    }
    m_Opened = true;
    return true;
}

bool CDatabase::ReadRecordAt(int64_t entry, uint8_t rec[PLAYER_RECORD_SZ]) {
    // The + 2 skips the entry's CR LF separator; pread leaves the file offset where it was. Any
    // short read, such as one past the end, returns false.
    off_t pos = static_cast<off_t>(entry * PLAYER_ENTRY_SZ + 2);
    size_t left = PLAYER_RECORD_SZ;
    while (left > 0) {
        ssize_t n = ::pread(m_Fd, rec + (PLAYER_RECORD_SZ - left), left, pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        left -= static_cast<size_t>(n);
        pos += n;
    }
    return true;
}

bool CDatabase::GetPlayerRecord(std::string_view userName, PlayerRecord* out) {
    if (!Open(userName, true))
        return false;
    // The index has to be synced with this file before it can be asked for an entry.
    m_pIndex->Sync(m_Dir, userName, m_Fd);
    const int64_t entry = m_pIndex->FindEntry(userName, m_Fd);
    uint8_t raw[PLAYER_RECORD_SZ];
    if (entry == CPlayerIndex::NOT_FOUND || !ReadRecordAt(entry, raw))
        return false;
    DecodePlayerRecord(raw, out);
    return true;
}

bool CDatabase::AddPlayerRecord(std::string_view userName, std::string_view password,
                                uint16_t rating) {
    // The name needs room for its NUL terminator in the record.
    if (userName.size() >= RECORD_NAME_SZ)
        return false;
    // Zero-initialised, so a new player starts with no games won or lost.
    PlayerRecord rec{};
    std::memcpy(rec.UserName, userName.data(), userName.size());
    if (!MakePasswordVerifier(password, rec.Pswd))
        return false;
    rec.Rating = rating;
    StampNow(&rec);
    if (!Open(userName, false))
        return false;
    uint8_t entry[PLAYER_ENTRY_SZ];
    std::memcpy(entry, ENTRY_SEPARATOR, 2);
    EncodePlayerRecord(rec, entry + 2);
    OPENSSL_cleanse(rec.Pswd, sizeof rec.Pswd);
    m_pIndex->Sync(m_Dir, userName, m_Fd);
    // A torn last entry (an interrupted write) is never found by a look-up; the new entry
    // goes over it, so that it lands on an entry boundary where look-ups will find it.
    const int64_t n = m_pIndex->AppendEntry(userName);
    const int64_t torn = m_pIndex->TornBytes(userName);
    if (torn > 0)
        m_Log.LogError("\r\nCDatabase, [%s] ends in %lld bytes of a partial entry; the new "
                       "entry replaces them",
                       FileName(userName).c_str(), static_cast<long long>(torn));
    const off_t pos = static_cast<off_t>(n * PLAYER_ENTRY_SZ);
    if (::lseek(m_Fd, pos, SEEK_SET) != pos || !WriteAll(m_Fd, entry, sizeof entry) ||
        ::fsync(m_Fd) != 0)
        return false;
    // Tells the index the new entry's number and the file size that now ends after it.
    m_pIndex->Added(RecordName(rec), n, (n + 1) * PLAYER_ENTRY_SZ, m_Fd);
    return true;
}

bool CDatabase::UpdatePlayerRecord(std::string_view userName, uint16_t gamesWon, uint16_t gamesLost,
                                   uint16_t rating) {
    if (!Open(userName, false))
        return false;
    m_pIndex->Sync(m_Dir, userName, m_Fd);
    // The exact match is what is updated; unlike GetPlayerRecord, this does not use FindEntry.
    const int64_t entry = m_pIndex->FindExactEntry(userName, m_Fd);
    uint8_t raw[PLAYER_RECORD_SZ];
    if (entry == CPlayerIndex::NOT_FOUND || !ReadRecordAt(entry, raw))
        return false;
    PlayerRecord rec{};
    // The stored name and verifier are kept as they are; only the counts, rating and stamp change.
    DecodePlayerRecord(raw, &rec);
    rec.GamesWon = gamesWon;
    rec.GamesLost = gamesLost;
    rec.Rating = rating;
    StampNow(&rec);
    EncodePlayerRecord(rec, raw);
    // The update counts as done only once it has reached the disk.
    const off_t pos = static_cast<off_t>(entry * PLAYER_ENTRY_SZ + 2);
    return ::lseek(m_Fd, pos, SEEK_SET) == pos && WriteAll(m_Fd, raw, sizeof raw) &&
           ::fsync(m_Fd) == 0;
}

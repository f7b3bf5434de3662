// The player database: one flat file per first character of the user name, each a sequence
// of 38-byte entries (a CR LF separator and a 36-byte record), little-endian integers.
#pragma once

#include "net/NetLog.h"
#include "server/PlayerIndex.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

inline constexpr int PSWD_LEN = 12;
inline constexpr int PLAYER_RECORD_SZ = 36;
inline constexpr int PLAYER_ENTRY_SZ = 38;
inline constexpr int RECORD_NAME_SZ = 15;
inline constexpr int PSWD_SALT_SZ = 4;
inline constexpr uint16_t NEW_PLAYER_RATING = 1500;

struct PlayerRecord {
    char UserName[RECORD_NAME_SZ]; // NUL-terminated, zero-filled after the terminator
    uint8_t Pswd[PSWD_LEN];        // 4 bytes salt, then 8 bytes of SHA-256(salt + password)
    uint16_t GamesWon;
    uint16_t GamesLost;
    uint16_t Rating;
    uint8_t Month; // 1 to 12, UTC, of the last write
    uint16_t Year;
};

void EncodePlayerRecord(const PlayerRecord& rec, uint8_t out[PLAYER_RECORD_SZ]);
void DecodePlayerRecord(const uint8_t in[PLAYER_RECORD_SZ], PlayerRecord* rec);

// Makes a fresh password verifier (random salt). False when no random bytes were available.
bool MakePasswordVerifier(std::string_view password, uint8_t out[PSWD_LEN]);
bool CheckPasswordVerifier(std::string_view password, const uint8_t verifier[PSWD_LEN]);

// Case-insensitive equality of user names (equal length, equal after lower-casing ASCII).
bool UserNamesMatch(std::string_view a, std::string_view b);

// The folder used when none is given: "Tovel Database" in the user's data directory.
std::filesystem::path DefaultDbDir();
// Creates the folder (and its parents) if missing. False when it cannot be made.
bool CreateDbFolder(const std::filesystem::path& dir);

// One operation on one file: made, used once and destroyed. The server passes its index, so
// that the operation goes straight to the entry; without one, the file is indexed for this
// operation alone.
class CDatabase {
public:
    CDatabase(NetLog& log, std::filesystem::path dir, CPlayerIndex* index = nullptr);
    ~CDatabase() { Close(); }
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;

    // "DB_X.txt": X is the upper-case ASCII letter, the digit, or '#'.
    static std::string FileName(std::string_view userName);

    bool Open(std::string_view userName, bool readOnly);
    bool GetPlayerRecord(std::string_view userName, PlayerRecord* out);
    bool AddPlayerRecord(std::string_view userName, std::string_view password, uint16_t rating);
    bool UpdatePlayerRecord(std::string_view userName, uint16_t gamesWon, uint16_t gamesLost,
                            uint16_t rating);

private:
    void Close();
    bool ReadRecordAt(int64_t entry, uint8_t rec[PLAYER_RECORD_SZ]);

    NetLog& m_Log;
    std::filesystem::path m_Dir;
    std::unique_ptr<CPlayerIndex> m_OwnIndex;
    CPlayerIndex* m_pIndex;
    int m_Fd = -1;
    bool m_Opened = false;
};

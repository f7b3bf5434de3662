// An in-memory index of the player files: for each file, where each user name's entry lies,
// so that a look-up, an addition or an update touches one entry instead of reading the file.
//
// Names are compared as look-ups compare them (equal length, equal after lower-casing ASCII).
// Each file's table maps a keyed hash of the lower-cased name to the entry number; the name
// itself is read back from the file to confirm a match, so the table holds 8 bytes a slot.
// Every use first checks the file's identity and size against what was indexed, and re-reads
// a file that changed under the server.
#pragma once

#include "net/NetLog.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

class CPlayerIndex {
public:
    // The 37 files: 'A' to 'Z', '0' to '9' and '#'.
    static constexpr int FILE_COUNT = 37;
    // Where an entry lies: its number in the file (entry n starts at byte n * 38).
    static constexpr int64_t NOT_FOUND = -1;

    explicit CPlayerIndex(NetLog& log);

    // Forgets everything and indexes every player file in dir now.
    void Build(const std::filesystem::path& dir);
    const std::filesystem::path& Dir() const { return m_Dir; }

    // Brings the index of the file open on fd (the file of userName, in dir) up to date:
    // indexes it if it was never seen, re-reads it if its identity or size changed.
    void Sync(const std::filesystem::path& dir, std::string_view userName, int fd);

    // The first entry whose name matches userName without regard to case, or NOT_FOUND.
    int64_t FindEntry(std::string_view userName, int fd);
    // The first entry whose name equals userName byte for byte, or NOT_FOUND.
    int64_t FindExactEntry(std::string_view userName, int fd);
    // Where the next entry of userName's file is written: after its last whole entry.
    int64_t AppendEntry(std::string_view userName) const;
    // Bytes after the last whole entry of userName's file (an interrupted write leaves some).
    int64_t TornBytes(std::string_view userName) const;
    // Records that an entry for userName was written at entry number n of its file (open on
    // fd), whose size is now fileSize bytes.
    void Added(std::string_view userName, int64_t n, int64_t fileSize, int fd);

    // Entries indexed over all files, and the bytes the index holds.
    int64_t EntryCount() const;
    size_t MemoryBytes() const;

private:
    struct FileIndex {
        bool Known = false; // indexed at least once
        bool Present = false;
        uint64_t Ino = 0;
        uint64_t Dev = 0;
        int64_t Size = 0;
        int64_t Entries = 0;
        int64_t Used = 0;              // slots in use
        std::vector<uint64_t> Slots;   // hash << 32 | (entry + 1); 0 is empty
        std::vector<uint64_t> Repeats; // later entries whose name an earlier entry has
    };

    static int FileNumber(std::string_view userName);
    uint32_t Hash(std::string_view lowerName) const;
    void IndexFile(FileIndex& f, int fd, const char* fileName);
    void Insert(FileIndex& f, uint32_t hash, uint32_t entry, int fd, std::string_view name);
    void Grow(FileIndex& f);
    int64_t Probe(const FileIndex& f, std::string_view userName, int fd) const;

    NetLog& m_Log;
    std::filesystem::path m_Dir;
    std::array<FileIndex, FILE_COUNT> m_Files;
    uint64_t m_Key[2] = {0, 0};
};

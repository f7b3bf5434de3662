// The standings: every registered player's record, kept in two orders (by rating, and by
// name) that stay sorted as registrations and results arrive, so that a page of the table, a
// player's rank or a name search costs a few microseconds at a million players and never a
// sort or a read of the player files.
//
// Each order is a list of chunks of at most a few hundred entries: finding a position costs
// a binary search over the chunks' last entries and one inside a chunk; counting the entries
// before it adds up the chunk sizes before it.
#pragma once

#include "net/NetLog.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Standing {
    char name[16] = {}; // NUL-terminated user name, as stored
    uint16_t won = 0;
    uint16_t lost = 0;
    uint16_t rating = 0;

    std::string_view Name() const;
};

// Entries (numbers into a pool) kept in the order `less` gives.
class CChunkedOrder {
public:
    using Less = std::function<bool(uint32_t, uint32_t)>;
    // True when the entry comes before the probe the search is for.
    using Before = std::function<bool(uint32_t)>;

    explicit CChunkedOrder(Less less) : m_Less(std::move(less)) {}

    void Clear();
    // Replaces the whole order by the entries given (in any order).
    void Assign(std::vector<uint32_t> entries);
    void Insert(uint32_t entry);
    // The entry must be in the order, with the key it was inserted with.
    void Erase(uint32_t entry);
    size_t Size() const { return m_Size; }
    // The number of entries that come before the probe.
    size_t LowerBound(const Before& before) const;
    // The first entry that does not come before the probe, if any (cheaper than LowerBound).
    bool First(const Before& before, uint32_t* entry) const;
    // The entry at position k (k < Size()).
    uint32_t At(size_t k) const;
    // Up to count entries from position k on.
    std::vector<uint32_t> Range(size_t k, size_t count) const;

private:
    // Chunks hold CHUNK to 2 * CHUNK entries: a million players make about 700 chunks.
    static constexpr size_t CHUNK = 1024;
    // The chunk the probe falls into, and the position inside it.
    size_t ChunkFor(const Before& before) const;
    void SplitIfFull(size_t chunk);

    Less m_Less;
    std::vector<std::vector<uint32_t>> m_Chunks;
    size_t m_Size = 0;
};

class CStandings {
public:
    CStandings();

    void Clear();
    // Reads every player file of dir once (at start); the first entry of a name counts, as
    // look-ups find it. False when the folder cannot be read.
    bool Load(const std::filesystem::path& dir, NetLog& log);
    // Adds the player, or updates his record; names match without regard to case.
    void Set(std::string_view name, uint16_t won, uint16_t lost, uint16_t rating);

    size_t Size() const { return m_ByRating.Size(); }
    const Standing* Find(std::string_view name) const;
    // 1 + the number of players rated higher: equal ratings share a rank.
    size_t Rank(const Standing& s) const;
    // Players in table order: highest rating first, then most games won, then by name.
    std::vector<const Standing*> Page(size_t offset, size_t count) const;
    // The ranks of a page that starts at offset, cheaper than one Rank for each.
    std::vector<size_t> PageRanks(size_t offset, const std::vector<const Standing*>& page) const;
    // Players whose name starts with prefix (without regard to case), by name.
    std::vector<const Standing*> Search(std::string_view prefix, size_t offset, size_t count) const;
    size_t SearchCount(std::string_view prefix) const;
    size_t MemoryBytes() const;

private:
    static std::array<char, 16> LowerName(std::string_view name);
    std::string_view Lower(uint32_t entry) const;
    bool RatingLess(uint32_t a, uint32_t b) const;
    bool NameLess(uint32_t a, uint32_t b) const;
    // Position of the first name not below lowerProbe.
    size_t NameLowerBound(std::string_view lowerProbe) const;
    std::vector<const Standing*> Entries(const std::vector<uint32_t>& ids) const;

    std::vector<Standing> m_Pool;
    std::vector<std::array<char, 16>> m_Lower; // lower-cased names, by pool entry
    CChunkedOrder m_ByRating;
    CChunkedOrder m_ByName;
};

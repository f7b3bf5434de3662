/*
 * Keeps every player's won, lost and rating in memory in a pool, whose entries go only all at once
 * by Clear, so a pool index names a player for good. Two CChunkedOrder indexes hold pool indices:
 * one by lower-cased name, one by rating, then wins, then name. Load fills the pool from the
 * player files, Set updates or adds one player afterwards, and Find, Rank, Page and Search only
 * read. Each order keeps its sorted entries in chunks, so an insert or erase shifts one chunk
 * rather than the whole list.
 */
#include "server/Standings.h"

#include "server/Database.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string_view Standing::Name() const {
    return std::string_view(name, strnlen(name, sizeof name));
}

void CChunkedOrder::Clear() {
    m_Chunks.clear();
    m_Size = 0;
}

// Sorts once and cuts the run into chunks of CHUNK, the last taking the rest: with a CHUNK of 4,
// ten entries give chunks of 4, 4 and 2.
void CChunkedOrder::Assign(std::vector<uint32_t> entries) {
    std::sort(entries.begin(), entries.end(), m_Less);
    m_Chunks.clear();
    m_Size = entries.size();
    for (size_t i = 0; i < entries.size(); i += CHUNK) {
        const size_t end = std::min(entries.size(), i + CHUNK);
        m_Chunks.emplace_back(entries.begin() + static_cast<ptrdiff_t>(i),
                              entries.begin() + static_cast<ptrdiff_t>(end));
    }
}

// Chunks are in order and never empty, since Erase drops an emptied one, so a binary search on
// each chunk's last entry finds the one chunk holding the probe's place; m_Chunks.size() means the
// probe is after every entry.
size_t CChunkedOrder::ChunkFor(const Before& before) const {
    // The first chunk whose last entry is not before the probe.
    auto it =
        std::partition_point(m_Chunks.begin(), m_Chunks.end(),
                             [&](const std::vector<uint32_t>& c) { return before(c.back()); });
    return static_cast<size_t>(it - m_Chunks.begin());
}

void CChunkedOrder::Insert(uint32_t entry) {
    const Before before = [&](uint32_t other) { return m_Less(other, entry); };
    ++m_Size;
    if (m_Chunks.empty()) {
        m_Chunks.push_back({entry});
        return;
    }
    size_t c = ChunkFor(before);
    if (c == m_Chunks.size())
        c = m_Chunks.size() - 1;
    std::vector<uint32_t>& chunk = m_Chunks[c];
    chunk.insert(std::partition_point(chunk.begin(), chunk.end(), before), entry);
    SplitIfFull(c);
}

void CChunkedOrder::SplitIfFull(size_t c) {
    // A chunk may hold up to 2 * CHUNK - 1 entries; at 2 * CHUNK it splits into CHUNK entries and
    // an upper part placed right after it, keeping the chunks in order.
    if (m_Chunks[c].size() < 2 * CHUNK)
        return;
    std::vector<uint32_t> upper(m_Chunks[c].begin() + CHUNK, m_Chunks[c].end());
    m_Chunks[c].resize(CHUNK);
    m_Chunks.insert(m_Chunks.begin() + static_cast<ptrdiff_t>(c) + 1, std::move(upper));
}

void CChunkedOrder::Erase(uint32_t entry) {
    const Before before = [&](uint32_t other) { return m_Less(other, entry); };
    const size_t c = ChunkFor(before);
    if (c == m_Chunks.size())
        return;
    std::vector<uint32_t>& chunk = m_Chunks[c];
    auto it = std::partition_point(chunk.begin(), chunk.end(), before);
    // The order has no ties between different entries, so the first entry not before this one is
    // it when present; an absent entry leaves everything unchanged.
    if (it == chunk.end() || *it != entry)
        return;
    chunk.erase(it);
    --m_Size;
    if (chunk.empty())
        m_Chunks.erase(m_Chunks.begin() + static_cast<ptrdiff_t>(c));
}

size_t CChunkedOrder::LowerBound(const Before& before) const {
    const size_t c = ChunkFor(before);
    size_t k = 0;
    // Counts every entry before the probe: the sizes of the chunks before c, plus the probe's
    // place inside chunk c.
    for (size_t i = 0; i < c; ++i)
        k += m_Chunks[i].size();
    if (c < m_Chunks.size()) {
        const std::vector<uint32_t>& chunk = m_Chunks[c];
        k += static_cast<size_t>(std::partition_point(chunk.begin(), chunk.end(), before) -
                                 chunk.begin());
    }
    return k;
}

bool CChunkedOrder::First(const Before& before, uint32_t* entry) const {
    const size_t c = ChunkFor(before);
    if (c == m_Chunks.size())
        return false;
    // The chunk's last entry is not before the probe, so the partition point lies inside the chunk
    // and can be read.
    const std::vector<uint32_t>& chunk = m_Chunks[c];
    *entry = *std::partition_point(chunk.begin(), chunk.end(), before);
    return true;
}

uint32_t CChunkedOrder::At(size_t k) const {
    for (const std::vector<uint32_t>& chunk : m_Chunks) {
        if (k < chunk.size())
            return chunk[k];
        k -= chunk.size();
    }
    return 0;
}

std::vector<uint32_t> CChunkedOrder::Range(size_t k, size_t count) const {
    std::vector<uint32_t> out;
    size_t c = 0;
    // Skips whole chunks to reach the k-th entry, then copies up to count entries from there,
    // across chunk ends.
    while (c < m_Chunks.size() && k >= m_Chunks[c].size())
        k -= m_Chunks[c++].size();
    for (; c < m_Chunks.size() && out.size() < count; ++c, k = 0) {
        for (size_t i = k; i < m_Chunks[c].size() && out.size() < count; ++i)
            out.push_back(m_Chunks[c][i]);
    }
    return out;
}

CStandings::CStandings()
    : m_ByRating([this](uint32_t a, uint32_t b) { return RatingLess(a, b); }),
      m_ByName([this](uint32_t a, uint32_t b) { return NameLess(a, b); }) {}

// Lower-cases ASCII letters only and keeps at most 15 characters, so the last of the 16 stays zero
// as a terminator.
std::array<char, 16> CStandings::LowerName(std::string_view name) {
    std::array<char, 16> out{};
    for (size_t i = 0; i < name.size() && i < out.size() - 1; ++i) {
        const char c = name[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

std::string_view CStandings::Lower(uint32_t entry) const {
    const std::array<char, 16>& l = m_Lower[entry];
    return std::string_view(l.data(), strnlen(l.data(), l.size()));
}

bool CStandings::RatingLess(uint32_t a, uint32_t b) const {
    const Standing& x = m_Pool[a];
    const Standing& y = m_Pool[b];
    // Higher rating comes first, then more wins, then name: 1600 with 3 wins comes before 1600
    // with 2, and both before 1550.
    if (x.rating != y.rating)
        return x.rating > y.rating;
    if (x.won != y.won)
        return x.won > y.won;
    return NameLess(a, b);
}

bool CStandings::NameLess(uint32_t a, uint32_t b) const {
    // Names are unique without regard to case, so the lower-cased name decides.
    return Lower(a) < Lower(b);
}

void CStandings::Clear() {
    m_Pool.clear();
    m_Lower.clear();
    m_ByRating.Clear();
    m_ByName.Clear();
}

namespace {

// Every entry of one player file, in file order, handed to take(name, record).
template <class Take> void ReadPlayerFile(int fd, Take take) {
    constexpr size_t ENTRIES_PER_READ = 8192;
    std::vector<uint8_t> buf(ENTRIES_PER_READ * PLAYER_ENTRY_SZ);
    size_t have = 0;
    // Reads what fits, decodes each whole entry starting 2 bytes into it, and moves a partial tail
    // to the front for the next read to complete; end of file or an error ends the loop and drops
    // that tail.
    for (;;) {
        const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        have += static_cast<size_t>(n);
        size_t used = 0;
        for (; used + PLAYER_ENTRY_SZ <= have; used += PLAYER_ENTRY_SZ) {
            PlayerRecord rec{};
            DecodePlayerRecord(buf.data() + used + 2, &rec);
            take(rec);
        }
        std::memmove(buf.data(), buf.data() + used, have - used);
        have -= used;
    }
}

} // namespace

bool CStandings::Load(const std::filesystem::path& dir, NetLog& log) {
    Clear();
    std::vector<uint32_t> all;
    std::vector<uint32_t> byName;
    auto add = [&](const PlayerRecord& rec) {
        const std::string_view name(rec.UserName, strnlen(rec.UserName, RECORD_NAME_SZ));
        if (name.empty())
            return;
        Standing s;
        std::memcpy(s.name, name.data(), name.size());
        s.won = rec.GamesWon;
        s.lost = rec.GamesLost;
        s.rating = rec.Rating;
        m_Pool.push_back(s);
        m_Lower.push_back(LowerName(name));
        all.push_back(static_cast<uint32_t>(m_Pool.size() - 1));
    };
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#";
    for (char c : letters) {
        const std::filesystem::path file = dir / (std::string("DB_") + c + ".txt");
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ReadPlayerFile(fd, add);
        ::close(fd);
    }
    // A name may appear twice in old files; look-ups find the first, and so do we.
    std::stable_sort(all.begin(), all.end(),
                     [&](uint32_t a, uint32_t b) { return Lower(a) < Lower(b); });
    // stable_sort kept file order among equal names, so unique keeps the first; later duplicates
    // stay in the pool but in neither index.
    all.erase(std::unique(all.begin(), all.end(),
                          [&](uint32_t a, uint32_t b) { return Lower(a) == Lower(b); }),
              all.end());
    m_ByName.Assign(all);
    m_ByRating.Assign(std::move(all));
    log.LogCommentary("\r\nStandings loaded, %d players", static_cast<int>(m_ByName.Size()));
    return true;
}

size_t CStandings::NameLowerBound(std::string_view lowerProbe) const {
    return m_ByName.LowerBound([&](uint32_t e) { return Lower(e) < lowerProbe; });
}

const Standing* CStandings::Find(std::string_view name) const {
    if (name.empty() || name.size() > 15)
        return nullptr;
    const std::array<char, 16> lower = LowerName(name);
    // The probe has the name's own length, without the array's trailing zeros; First gives the
    // first name not below it, and only an equal one matches.
    const std::string_view probe(lower.data(), name.size());
    uint32_t e = 0;
    if (!m_ByName.First([&](uint32_t other) { return Lower(other) < probe; }, &e))
        return nullptr;
    return Lower(e) == probe ? &m_Pool[e] : nullptr;
}

void CStandings::Set(std::string_view name, uint16_t won, uint16_t lost, uint16_t rating) {
    // A known name keeps its pool slot and only moves in the rating order; a new one is appended
    // and joins both orders.
    if (name.empty() || name.size() > 15)
        return;
    if (const Standing* found = Find(name)) {
        const uint32_t e = static_cast<uint32_t>(found - m_Pool.data());
        // Erase runs before the values change, because it finds the entry by comparing with its
        // current rating and wins.
        m_ByRating.Erase(e);
        m_Pool[e].won = won;
        m_Pool[e].lost = lost;
        m_Pool[e].rating = rating;
        m_ByRating.Insert(e);
        return;
    }
    Standing s;
    std::memcpy(s.name, name.data(), name.size());
    s.won = won;
    s.lost = lost;
    s.rating = rating;
    m_Pool.push_back(s);
    m_Lower.push_back(LowerName(name));
    const uint32_t e = static_cast<uint32_t>(m_Pool.size() - 1);
    m_ByName.Insert(e);
    m_ByRating.Insert(e);
}

// Ties share a rank, one plus the count rated strictly higher: ratings 1500, 1400, 1400, 1300 rank
// 1, 2, 2, 4.
size_t CStandings::Rank(const Standing& s) const {
    const uint16_t rating = s.rating;
    return 1 + m_ByRating.LowerBound([&](uint32_t e) { return m_Pool[e].rating > rating; });
}

// Takes page as the slice of the rating table at offset: with offset 50 and ratings 1400, 1400,
// 1390, the first two share Rank of row one and the third is 53.
std::vector<size_t> CStandings::PageRanks(size_t offset,
                                          const std::vector<const Standing*>& page) const {
    std::vector<size_t> ranks;
    for (size_t i = 0; i < page.size(); ++i) {
        // In table order a rating's first player ranks by his position.
        if (i == 0)
            ranks.push_back(Rank(*page[0]));
        else if (page[i]->rating == page[i - 1]->rating)
            ranks.push_back(ranks.back());
        else
            ranks.push_back(offset + i + 1);
    }
    return ranks;
}

std::vector<const Standing*> CStandings::Entries(const std::vector<uint32_t>& ids) const {
    std::vector<const Standing*> out;
    out.reserve(ids.size());
    for (uint32_t e : ids)
        out.push_back(&m_Pool[e]);
    return out;
}

std::vector<const Standing*> CStandings::Page(size_t offset, size_t count) const {
    return Entries(m_ByRating.Range(offset, count));
}

size_t CStandings::SearchCount(std::string_view prefix) const {
    if (prefix.empty())
        return Size();
    if (prefix.size() > 15)
        return 0;
    const std::array<char, 16> lower = LowerName(prefix);
    const std::string_view probe(lower.data(), prefix.size());
    // With names aa, ab, abc, ac and prefix ab, first is 1 and end is 3, since aa, ab and abc
    // begin at or below ab: 2 matches.
    const size_t first = NameLowerBound(probe);
    // The end of the range: the first name that is above every name with this prefix.
    const size_t end = m_ByName.LowerBound([&](uint32_t e) {
        const std::string_view l = Lower(e);
        return l.substr(0, probe.size()) <= probe;
    });
    return end > first ? end - first : 0;
}

std::vector<const Standing*> CStandings::Search(std::string_view prefix, size_t offset,
                                                size_t count) const {
    if (prefix.size() > 15)
        return {};
    const std::array<char, 16> lower = LowerName(prefix);
    const std::string_view probe(lower.data(), prefix.size());
    const size_t first = NameLowerBound(probe);
    const size_t matching = SearchCount(prefix);
    // Matching names run on from first in name order, so a page is a slice of that run, cut to
    // what remains after offset.
    if (offset >= matching)
        return {};
    return Entries(m_ByName.Range(first + offset, std::min(count, matching - offset)));
}

// An estimate: both arrays by capacity plus one uint32_t per player in each index, without the
// chunks' own overhead.
size_t CStandings::MemoryBytes() const {
    return m_Pool.capacity() * sizeof(Standing) + m_Lower.capacity() * sizeof(m_Lower[0]) +
           2 * Size() * sizeof(uint32_t);
}

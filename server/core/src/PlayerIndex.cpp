/*
 * Keeps an in-memory lookup from player names to entry numbers for each DB_ file in a directory,
 * so a name is found without scanning the file. Each file gets an open-addressed table of 64-bit
 * slots that hold a keyed hash of the name and its entry number. A candidate is confirmed by
 * reading the stored name back from the open file with pread. Build indexes every file at once,
 * Sync re-reads one file when its inode, device or size no longer match, and Added records an
 * entry the caller has just appended. Entries whose names match an earlier entry go to a separate
 * Repeats list that only FindExactEntry searches.
 */
#include "server/PlayerIndex.h"

#include "server/Database.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest name an entry can hold (its 15th byte is always read as the terminator).
constexpr size_t MAX_STORED_NAME = RECORD_NAME_SZ - 1;
// Must be a power of two: every table index is taken with size minus one as a mask, and Grow only
// ever doubles it.
constexpr size_t MIN_SLOTS = 64;
// Sets the read buffer in IndexFile to this many entries times PLAYER_ENTRY_SZ bytes.
constexpr int64_t ENTRIES_PER_READ = 32768;
// The low half of a slot stores entry plus one, so entry numbers stay below this to keep that sum
// within 32 bits and never zero.
constexpr uint32_t MAX_ENTRIES = 0xFFFFFFFEu;

// Takes b from 1 to 63 only; with b equal to 0 the right shift would be by 64, which C++ leaves
// undefined.
uint64_t Rotl(uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

void SipRound(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1;
    v1 = Rotl(v1, 13);
    v1 ^= v0;
    v0 = Rotl(v0, 32);
    v2 += v3;
    v3 = Rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = Rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = Rotl(v1, 17);
    v1 ^= v2;
    v2 = Rotl(v2, 32);
}

// SipHash-2-4 of exactly two 64-bit words: keyed, so that names chosen by players cannot be
// made to pile up on one slot.
uint64_t SipHash16(const uint64_t key[2], uint64_t m0, uint64_t m1) {
    // The standard SipHash initialisation constants, combined with the per-process key.
    uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL;
    uint64_t v1 = key[1] ^ 0x646f72616e646f6dULL;
    uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL;
    uint64_t v3 = key[1] ^ 0x7465646279746573ULL;
    for (uint64_t m : {m0, m1}) {
        v3 ^= m;
        SipRound(v0, v1, v2, v3);
        SipRound(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The final SipHash block carries the message length, 16 bytes, in its top byte and no
    // leftover message bytes.
    const uint64_t last = 16ULL << 56;
    v3 ^= last;
    SipRound(v0, v1, v2, v3);
    SipRound(v0, v1, v2, v3);
    v0 ^= last;
    // Finalisation: four more rounds, then all four state words are folded into the result.
    v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        SipRound(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

// Folds only ASCII capitals; every other byte, including those of 0x80 and above, is left as it
// is.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view StoredName(const uint8_t* nameField) {
    const char* p = reinterpret_cast<const char*>(nameField);
    // strnlen caps the view at MAX_STORED_NAME, so a field with no terminator still gives a
    // bounded name.
    return std::string_view(p, strnlen(p, MAX_STORED_NAME));
}

// Retries on EINTR and continues after short reads; end of file or any other error returns false.
bool PreadAll(int fd, uint8_t* data, size_t len, off_t pos) {
    while (len > 0) {
        ssize_t n = ::pread(fd, data, len, pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
        pos += n;
    }
    return true;
}

// The name stored in entry n; false when it cannot be read.
bool ReadEntryName(int fd, int64_t n, uint8_t field[RECORD_NAME_SZ]) {
    // The name field starts two bytes into each entry, so entry 3 is read from 3 * PLAYER_ENTRY_SZ
    // + 2.
    return PreadAll(fd, field, RECORD_NAME_SZ, static_cast<off_t>(n * PLAYER_ENTRY_SZ + 2));
}

// Slot layout: hash in the high 32 bits and entry plus one in the low 32, so that 0 can mark an
// empty slot. MakeSlot(h, 0) has 1 in its low half.
uint32_t SlotHash(uint64_t slot) {
    return static_cast<uint32_t>(slot >> 32);
}
int64_t SlotEntry(uint64_t slot) {
    return static_cast<int64_t>(slot & 0xFFFFFFFFu) - 1;
}
uint64_t MakeSlot(uint32_t hash, uint32_t entry) {
    return (static_cast<uint64_t>(hash) << 32) | (static_cast<uint64_t>(entry) + 1);
}

} // namespace

CPlayerIndex::CPlayerIndex(NetLog& log) : m_Log(log) {
    // Falls back to std::random_device only when RAND_bytes reports failure.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(m_Key), sizeof m_Key) != 1) {
        std::random_device rd;
        m_Key[0] = (static_cast<uint64_t>(rd()) << 32) ^ rd();
        m_Key[1] = (static_cast<uint64_t>(rd()) << 32) ^ rd();
    }
}

// Uses the fourth character of the database file name. For example, 'C' gives 2, '7' gives 33, and
// any other character gives the last file. This matches the names Build opens.
int CPlayerIndex::FileNumber(std::string_view userName) {
    const char key = CDatabase::FileName(userName)[3];
    if (key >= 'A' && key <= 'Z')
        return key - 'A';
    if (key >= '0' && key <= '9')
        return 26 + (key - '0');
    return FILE_COUNT - 1;
}

uint32_t CPlayerIndex::Hash(std::string_view name) const {
    // Lowercased name bytes fill bytes 0 to 14, and byte 15 holds the length. For example, "Bob"
    // and "BOB" both become 'b','o','b' with 3 in byte 15, so they hash the same.
    uint8_t bytes[16] = {};
    const size_t len = name.size() < MAX_STORED_NAME ? name.size() : MAX_STORED_NAME;
    for (size_t i = 0; i < len; ++i)
        bytes[i] = static_cast<uint8_t>(LowerAscii(name[i]));
    bytes[15] = static_cast<uint8_t>(len);
    uint64_t m0 = 0;
    uint64_t m1 = 0;
    // Packs each half little-endian: bytes[0] becomes the lowest byte of m0.
    for (int i = 7; i >= 0; --i) {
        m0 = (m0 << 8) | bytes[i];
        m1 = (m1 << 8) | bytes[8 + i];
    }
    return static_cast<uint32_t>(SipHash16(m_Key, m0, m1));
}

// A file that cannot be opened is left Known but not Present. Sync then indexes it on the first fd
// it sees with zero size.
void CPlayerIndex::Build(const std::filesystem::path& dir) {
    m_Dir = dir;
    for (int i = 0; i < FILE_COUNT; ++i) {
        FileIndex& f = m_Files[static_cast<size_t>(i)];
        f = FileIndex{};
        const char key =
            i < 26 ? static_cast<char>('A' + i) : (i < 36 ? static_cast<char>('0' + i - 26) : '#');
        const std::string name = std::string("DB_") + key + ".txt";
        const int fd = ::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
        f.Known = true;
        if (fd < 0)
            continue; // indexed when it is first made
        IndexFile(f, fd, name.c_str());
        ::close(fd);
    }
}

// A new directory clears every table, because entry numbers from another directory mean nothing
// here.
void CPlayerIndex::Sync(const std::filesystem::path& dir, std::string_view userName, int fd) {
    if (dir != m_Dir) {
        m_Dir = dir;
        for (FileIndex& f : m_Files)
            f = FileIndex{};
    }
    FileIndex& f = m_Files[static_cast<size_t>(FileNumber(userName))];
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    const std::string name = CDatabase::FileName(userName);
    // An unindexed file, or one that was absent and is now empty, is indexed without logging it as
    // changed.
    if (!f.Known || (!f.Present && st.st_size == 0)) {
        IndexFile(f, fd, name.c_str());
        return;
    }
    // The same inode, device and size are taken as proof that nobody else wrote the file.
    if (f.Present && f.Ino == st.st_ino && f.Dev == st.st_dev && f.Size == st.st_size)
        return;
    m_Log.LogError("\r\nCDatabase, [%s] changed under the server (%lld bytes, now %lld); "
                   "its index is rebuilt",
                   name.c_str(), static_cast<long long>(f.Size),
                   static_cast<long long>(st.st_size));
    IndexFile(f, fd, name.c_str());
}

void CPlayerIndex::IndexFile(FileIndex& f, int fd, const char* fileName) {
    f = FileIndex{};
    f.Known = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    f.Present = true;
    f.Ino = st.st_ino;
    f.Dev = st.st_dev;
    f.Size = st.st_size;
    // Trailing bytes that do not make a whole entry are ignored but remain counted in Size, and
    // TornBytes reports them.
    int64_t whole = f.Size / PLAYER_ENTRY_SZ;
    if (f.Size % PLAYER_ENTRY_SZ != 0)
        m_Log.LogError("\r\nCDatabase, [%s] is not a whole number of entries (%lld bytes)",
                       fileName, static_cast<long long>(f.Size));
    if (whole > MAX_ENTRIES)
        whole = MAX_ENTRIES;
    // Gives at least twice as many slots as entries. For example, 100 entries gives 64, then 128,
    // then 256 slots, so Insert does not grow the table while indexing.
    size_t slots = MIN_SLOTS;
    while (slots < static_cast<size_t>(whole) * 2)
        slots *= 2;
    f.Slots.assign(slots, 0);

    std::vector<uint8_t> chunk(static_cast<size_t>(ENTRIES_PER_READ * PLAYER_ENTRY_SZ));
    for (int64_t first = 0; first < whole; first += ENTRIES_PER_READ) {
        const int64_t count = whole - first < ENTRIES_PER_READ ? whole - first : ENTRIES_PER_READ;
        if (!PreadAll(fd, chunk.data(), static_cast<size_t>(count * PLAYER_ENTRY_SZ),
                      static_cast<off_t>(first * PLAYER_ENTRY_SZ))) {
            // The file shrank while it was read: what was read so far is what a reader finds.
            whole = first;
            break;
        }
        for (int64_t i = 0; i < count; ++i) {
            const std::string_view name =
                StoredName(chunk.data() + static_cast<size_t>(i * PLAYER_ENTRY_SZ) + 2);
            Insert(f, Hash(name), static_cast<uint32_t>(first + i), fd, name);
        }
    }
    f.Entries = whole;
}

// Rehashes from the stored hash alone, with no file reads. Repeats is left as it is.
void CPlayerIndex::Grow(FileIndex& f) {
    std::vector<uint64_t> old;
    old.swap(f.Slots);
    f.Slots.assign(old.empty() ? MIN_SLOTS : old.size() * 2, 0);
    const size_t mask = f.Slots.size() - 1;
    for (uint64_t slot : old) {
        if (slot == 0)
            continue;
        size_t i = SlotHash(slot) & mask;
        while (f.Slots[i] != 0)
            i = (i + 1) & mask;
        f.Slots[i] = slot;
    }
}

void CPlayerIndex::Insert(FileIndex& f, uint32_t hash, uint32_t entry, int fd,
                          std::string_view name) {
    // Keeps Used + 1 at no more than half the slots, so probing always reaches an empty slot. For
    // example, Used 32 with 64 slots gives 66 > 64, so the table grows to 128.
    if (static_cast<size_t>(f.Used + 1) * 2 > f.Slots.size())
        Grow(f);
    const size_t mask = f.Slots.size() - 1;
    size_t i = hash & mask;
    for (; f.Slots[i] != 0; i = (i + 1) & mask) {
        // Names are read from disk only on a full 32-bit hash match.
        if (SlotHash(f.Slots[i]) != hash)
            continue;
        uint8_t field[RECORD_NAME_SZ];
        if (ReadEntryName(fd, SlotEntry(f.Slots[i]), field) &&
            UserNamesMatch(StoredName(field), name)) {
            // A look-up finds the earlier entry; an update may still want this one.
            f.Repeats.push_back(MakeSlot(hash, entry));
            return;
        }
    }
    f.Slots[i] = MakeSlot(hash, entry);
    ++f.Used;
}

int64_t CPlayerIndex::Probe(const FileIndex& f, std::string_view userName, int fd) const {
    // A longer name matches no entry, since stored names stop at MAX_STORED_NAME bytes. Such names
    // are also truncated by Hash.
    if (f.Slots.empty() || userName.size() > MAX_STORED_NAME)
        return NOT_FOUND;
    const uint32_t hash = Hash(userName);
    const size_t mask = f.Slots.size() - 1;
    // Returns the entry that holds the slot: the earliest of the names UserNamesMatch treats as
    // equal, because IndexFile inserts entries in file order.
    for (size_t i = hash & mask; f.Slots[i] != 0; i = (i + 1) & mask) {
        if (SlotHash(f.Slots[i]) != hash)
            continue;
        uint8_t field[RECORD_NAME_SZ];
        const int64_t entry = SlotEntry(f.Slots[i]);
        if (ReadEntryName(fd, entry, field) && UserNamesMatch(StoredName(field), userName))
            return entry;
    }
    return NOT_FOUND;
}

int64_t CPlayerIndex::FindEntry(std::string_view userName, int fd) {
    return Probe(m_Files[static_cast<size_t>(FileNumber(userName))], userName, fd);
}

// Returns an entry whose stored name is byte-for-byte userName, searching Repeats when the first
// match is spelled differently.
int64_t CPlayerIndex::FindExactEntry(std::string_view userName, int fd) {
    const FileIndex& f = m_Files[static_cast<size_t>(FileNumber(userName))];
    const int64_t first = Probe(f, userName, fd);
    if (first == NOT_FOUND)
        return NOT_FOUND;
    uint8_t field[RECORD_NAME_SZ];
    if (ReadEntryName(fd, first, field) && StoredName(field) == userName)
        return first;
    // Another spelling of the name came first; a later entry may have this one.
    const uint32_t hash = Hash(userName);
    for (uint64_t slot : f.Repeats) {
        if (SlotHash(slot) == hash && ReadEntryName(fd, SlotEntry(slot), field) &&
            StoredName(field) == userName)
            return SlotEntry(slot);
    }
    return NOT_FOUND;
}

// The number the next appended entry gets: one past the last whole entry.
int64_t CPlayerIndex::AppendEntry(std::string_view userName) const {
    return m_Files[static_cast<size_t>(FileNumber(userName))].Entries;
}

int64_t CPlayerIndex::TornBytes(std::string_view userName) const {
    const FileIndex& f = m_Files[static_cast<size_t>(FileNumber(userName))];
    // For example, a Size of 3 * PLAYER_ENTRY_SZ + 10 with 3 Entries gives 10.
    return f.Size - f.Entries * PLAYER_ENTRY_SZ;
}

// Expects the caller to have just written entry n at the end of the file, with fileSize as the new
// length.
void CPlayerIndex::Added(std::string_view userName, int64_t n, int64_t fileSize, int fd) {
    FileIndex& f = m_Files[static_cast<size_t>(FileNumber(userName))];
    if (n != f.Entries || n >= MAX_ENTRIES) {
        f.Known = false; // not where the index expected it: re-read the file next time
        return;
    }
    Insert(f, Hash(userName), static_cast<uint32_t>(n), fd, userName);
    f.Entries = n + 1;
    f.Size = fileSize;
    f.Present = true;
}

int64_t CPlayerIndex::EntryCount() const {
    int64_t n = 0;
    for (const FileIndex& f : m_Files)
        n += f.Entries;
    return n;
}

// Counts vector capacities, not sizes, because that is what is actually allocated.
size_t CPlayerIndex::MemoryBytes() const {
    size_t bytes = sizeof *this;
    for (const FileIndex& f : m_Files)
        bytes += f.Slots.capacity() * sizeof(uint64_t) + f.Repeats.capacity() * sizeof(uint64_t);
    return bytes;
}

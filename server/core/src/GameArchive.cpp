/*
 * Keeps finished games as replay files in one folder and a list of them in memory, in ascending id
 * order, capped at a number of games. Open rebuilds that list from the file names and contents,
 * drops leftover temporary files and sets the next id. Store writes a new file under a temporary
 * name, renames it into place, appends to the list and removes the oldest files beyond the cap.
 * Find's binary search depends on that order, which Open gets by sorting and Store keeps by
 * handing out ever larger ids. The look-ups return pointers into the list, newest first.
 */
#include "server/GameArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char EXTENSION[] = ".replay";
constexpr char TEMP_EXTENSION[] = ".tmp";

// Only ASCII letters, digits and '-' pass through into a file name unchanged.
bool PlainFileByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Bytes outside [A-Za-z0-9-] as "=XX": user names may hold '/', '.', blanks and any other
// ANSI character, and none of them may shape the path.
std::string FileSafe(std::string_view name) {
    // Each other byte becomes '=' and two upper-case hex digits; for example, a blank becomes
    // "=20".
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char c : name) {
        if (PlainFileByte(c)) {
            out.push_back(c);
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '=';
            out += HEX[b >> 4];
            out += HEX[b & 15];
        }
    }
    return out;
}

// A failed conversion still gives 15 characters with '-' at index 8, which keeps the layout that
// IdFromFileName checks.
std::string Stamp(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr)
        return "00000000-000000";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buf;
}

// The id from "YYYYMMDD-HHMMSS_<id>_...replay", or 0.
uint64_t IdFromFileName(const std::string& name) {
    const std::string ext = EXTENSION;
    // The name must end in ".replay", and be long enough for the stamp, an '_' and that extension.
    if (name.size() < 16 + ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext))
        return 0;
    if (name[8] != '-' || name[15] != '_')
        return 0;
    uint64_t id = 0;
    size_t i = 16;
    // At most 18 digits are read, so the id stays below 10^18 and cannot overflow uint64_t.
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && i < 16 + 18; ++i)
        id = id * 10 + static_cast<uint64_t>(name[i] - '0');
    // The digits must be followed by '_'; an empty or unterminated id gives 0, which the callers
    // treat as no id.
    return (i > 16 && i < name.size() && name[i] == '_') ? id : 0;
}

bool NamesMatch(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        x = (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x;
        y = (y >= 'A' && y <= 'Z') ? static_cast<char>(y - 'A' + 'a') : y;
        if (x != y)
            return false;
    }
    return true;
}

// Reads the whole file but fails once it grows past kReplayMaxBytes, or on a read error; on
// failure, out may hold part of the file.
bool ReadBounded(const fs::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buf[16384];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > quellin::kReplayMaxBytes) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

bool WriteNewFile(const fs::path& path, const std::string& text) {
    // O_EXCL makes this fail if the file already exists, rather than overwriting it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Succeeds only if every byte was written and close succeeded.
    return ::close(fd) == 0 && done == text.size();
}

} // namespace

const std::string& ArchivedGame::Winner() const {
    // The breaker wins on Win or OpponentLeft; for any other end, the opponent is named.
    return (end == ReplayEnd::Win || end == ReplayEnd::OpponentLeft) ? breaker : opponent;
}

CGameArchive::CGameArchive(NetLog& log, fs::path folder, size_t keep)
    : m_Log(log), m_Folder(std::move(folder)), m_Keep(keep == 0 ? 1 : keep) {}

std::string CGameArchive::FileNameFor(const Replay& game, uint64_t id) {
    return Stamp(game.startTime) + "_" + std::to_string(id) + "_" +
           FileSafe(quellin::SanitizeReplayName(game.player)) + "_" +
           FileSafe(quellin::SanitizeReplayName(game.opponent)) + EXTENSION;
}

bool CGameArchive::Open() {
    m_Games.clear();
    m_NextId = 1;
    std::error_code ec;
    // The folder is made with the first game; until then there is nothing to index.
    if (!fs::exists(m_Folder, ec))
        return true;
    if (!fs::is_directory(m_Folder, ec)) {
        m_Log.LogError("\r\nGame archive folder is not a folder [%s]", m_Folder.c_str());
        return false;
    }
    std::vector<std::pair<uint64_t, fs::path>> files;
    // Iteration stops on the first directory error, and the index then holds what was found up to
    // that point.
    for (fs::directory_iterator it(m_Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (const uint64_t id = IdFromFileName(name); id > 0 && it->is_regular_file(ec))
            files.emplace_back(id, it->path());
        else if (name.size() > 4 && name.ends_with(TEMP_EXTENSION))
            fs::remove(it->path(), ec); // a write the server did not finish
    }
    // Sorts by id, so that m_Games ends up in the ascending order that Find relies on.
    std::sort(files.begin(), files.end());
    for (const auto& [id, path] : files) {
        // Files that fail to parse still raise the next id, so a new game never reuses their id.
        m_NextId = std::max(m_NextId, id + 1);
        if (!IndexFile(path))
            m_Log.LogError("\r\nGame archive skips [%s]", path.filename().c_str());
    }
    // Old files beyond the cap are deleted now, not just left out of the list.
    DropOldest();
    m_Log.LogCommentary("\r\nGame archive holds %d games", static_cast<int>(m_Games.size()));
    return true;
}

bool CGameArchive::IndexFile(const fs::path& path) {
    std::string text;
    Replay game;
    quellin::ReplayError error;
    if (!ReadBounded(path, text) || !quellin::ParseReplay(text, game, error))
        return false;
    ArchivedGame g;
    g.id = IdFromFileName(path.filename().string());
    g.startTime = game.startTime;
    g.breaker = game.player;
    g.opponent = game.opponent;
    g.end = game.end;
    g.shots = static_cast<int>(game.ShotCount());
    g.fileName = path.filename().string();
    m_Games.push_back(std::move(g));
    return true;
}

// Returns the new id, or 0 if writing failed; ids start at 1, so 0 never names a game, and a
// failed store does not use up an id.
uint64_t CGameArchive::Store(const Replay& game) {
    const uint64_t id = m_NextId;
    const std::string fileName = FileNameFor(game, id);
    const fs::path temp = m_Folder / (fileName + TEMP_EXTENSION);
    const fs::path final = m_Folder / fileName;
    std::error_code ec;
    fs::create_directories(m_Folder, ec);
    // Written aside and renamed, so that no reader ever sees half a game.
    if (!WriteNewFile(temp, quellin::FormatReplay(game)) || (fs::rename(temp, final, ec), ec)) {
        fs::remove(temp, ec);
        m_Log.LogError("\r\nGame archive cannot write [%s]", fileName.c_str());
        return 0;
    }
    ++m_NextId;
    ArchivedGame g;
    g.id = id;
    g.startTime = game.startTime;
    // As the file holds them, so that the index reads the same after a restart.
    g.breaker = quellin::SanitizeReplayName(game.player);
    g.opponent = quellin::SanitizeReplayName(game.opponent);
    g.end = game.end;
    g.shots = static_cast<int>(game.ShotCount());
    g.fileName = fileName;
    m_Games.push_back(std::move(g));
    DropOldest();
    return id;
}

void CGameArchive::DropOldest() {
    std::error_code ec;
    // The oldest entry is dropped even if deleting its file fails.
    while (m_Games.size() > m_Keep) {
        fs::remove(m_Folder / m_Games.front().fileName, ec);
        m_Games.pop_front();
    }
}

const ArchivedGame* CGameArchive::Find(uint64_t id) const {
    // A binary search that needs m_Games sorted by id.
    auto it = std::lower_bound(m_Games.begin(), m_Games.end(), id,
                               [](const ArchivedGame& g, uint64_t v) { return g.id < v; });
    return (it != m_Games.end() && it->id == id) ? &*it : nullptr;
}

// Newest first, after skipping the newest skip games. For example, with ids 1 to 5, Recent(2, 1)
// gives 4 and then 3.
std::vector<const ArchivedGame*> CGameArchive::Recent(size_t count, size_t skip) const {
    std::vector<const ArchivedGame*> out;
    for (size_t i = skip; i < m_Games.size() && out.size() < count; ++i)
        out.push_back(&m_Games[m_Games.size() - 1 - i]);
    return out;
}

// Newest first, up to count games, where the name matches either side without regard to ASCII
// case.
std::vector<const ArchivedGame*> CGameArchive::ForPlayer(std::string_view name,
                                                         size_t count) const {
    std::vector<const ArchivedGame*> out;
    for (auto it = m_Games.rbegin(); it != m_Games.rend() && out.size() < count; ++it) {
        if (NamesMatch(it->breaker, name) || NamesMatch(it->opponent, name))
            out.push_back(&*it);
    }
    return out;
}

bool CGameArchive::ReadText(uint64_t id, std::string& out) const {
    const ArchivedGame* g = Find(id);
    return g != nullptr && ReadBounded(m_Folder / g->fileName, out);
}

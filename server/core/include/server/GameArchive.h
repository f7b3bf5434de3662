// The archive of finished online games: one replay file per game in a folder of its own,
// written from the breaker's side, bounded to the newest `keep` files. Each game has an id
// that increases and survives restarts (it is part of the file name); the id is the only
// handle the web side accepts, so nothing a request holds ever becomes a path.
//
// File names: "20261217-081502_42_<breaker>_<opponent>.replay" (start time in UTC, the id,
// the players with every byte outside [A-Za-z0-9-] written as "=XX" in hex).
#pragma once

#include "net/NetLog.h"
#include "replay/ReplayFormat.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using quellin::Replay;
using quellin::ReplayEnd;

struct ArchivedGame {
    uint64_t id = 0;       // stable, increasing
    int64_t startTime = 0; // Replay::startTime (seconds, UTC)
    std::string breaker;   // Replay::player (archived games are written from the breaker's side)
    std::string opponent;  // Replay::opponent
    ReplayEnd end = ReplayEnd::Win; // from the breaker's side
    int shots = 0;                  // Replay::ShotCount()
    std::string fileName;           // inside the archive folder only

    // The winner's name: the breaker for Win and OpponentLeft, else the opponent.
    const std::string& Winner() const;
};

inline constexpr size_t GAMES_KEPT_DEFAULT = 10000;
inline constexpr size_t GAMES_KEPT_MAX = 1000000;

class CGameArchive {
public:
    CGameArchive(NetLog& log, std::filesystem::path folder, size_t keep = GAMES_KEPT_DEFAULT);

    void SetFolder(std::filesystem::path folder) { m_Folder = std::move(folder); }
    void SetKeep(size_t keep) { m_Keep = keep == 0 ? 1 : keep; }
    const std::filesystem::path& Folder() const { return m_Folder; }

    // Indexes the games in the folder (once, at start). False when the folder's place holds
    // something else; files that do not parse are left alone and not listed.
    bool Open();
    // Writes FormatReplay(game) to a new file (making the folder with the first game); 0 on
    // failure. Drops the oldest files beyond `keep`.
    uint64_t Store(const Replay& game);
    const ArchivedGame* Find(uint64_t id) const;
    // Newest first.
    std::vector<const ArchivedGame*> Recent(size_t count, size_t skip = 0) const;
    // Newest first; names match without regard to case.
    std::vector<const ArchivedGame*> ForPlayer(std::string_view name, size_t count) const;
    // The file's text, for /games/ID.replay.
    bool ReadText(uint64_t id, std::string& out) const;
    size_t Size() const { return m_Games.size(); }

    // The file name a game is stored under (exposed for the tests).
    static std::string FileNameFor(const Replay& game, uint64_t id);

private:
    bool IndexFile(const std::filesystem::path& path);
    void DropOldest();

    NetLog& m_Log;
    std::filesystem::path m_Folder;
    size_t m_Keep;
    std::deque<ArchivedGame> m_Games; // oldest first, ids increasing
    uint64_t m_NextId = 1;
};

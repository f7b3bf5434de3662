/*
 * Names, lists, saves and prunes replay files in a folder. A file name is built from the start
 * time shifted by the UTC offset, the player, and the mode or opponent, with unsafe characters
 * replaced. Listing accepts only names of that dated form and sorts them oldest first. SaveReplay
 * writes the formatted text to a partial file, renames it to the first free name, then removes the
 * oldest files beyond the number kept.
 */
#include "replay/ReplayStore.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace quellin {

namespace fs = std::filesystem;

namespace {

std::string FileSafe(std::string_view name) {
    std::string out;
    // Each byte outside letters, digits, '-' and '_' becomes '_', so a multi-byte character yields
    // several; an empty name becomes "_" so no field of the file name is empty.
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        out.push_back(plain ? c : '_');
    }
    return out.empty() ? std::string("_") : out;
}

// A replay file name starts with a date: "YYYY-MM-DD_" and ends with the extension.
bool IsReplayFileName(const std::string& name) {
    const std::string ext = kReplayExtension;
    // The 11 characters are the date and its trailing '_'; compare is nonzero when the name does
    // not end with the extension.
    if (name.size() < 11 + ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext))
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (name[static_cast<size_t>(i)] < '0' || name[static_cast<size_t>(i)] > '9')
            return false;
    }
    return name[4] == '-' && name[7] == '-' && name[10] == '_';
}

bool WriteWhole(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    // A failed open, write or close all show in the stream's fail flag.
    return !out.fail();
}

} // namespace

std::string ReplayFileName(const Replay& replay, int64_t utcOffsetSeconds) {
    // The offset shifts the UTC start time before formatting, and the first 19 characters drop the
    // zone suffix.
    std::string stamp = FormatReplayTime(replay.startTime + utcOffsetSeconds);
    // "2026-12-16T19:40:05Z" -> "2026-12-16_19-40-05"
    stamp = stamp.substr(0, 19);
    stamp[10] = '_';
    stamp[13] = '-';
    stamp[16] = '-';
    std::string name = stamp + "_" + FileSafe(replay.player);
    switch (replay.mode) {
    case GameMode::Practice:
        name += "_practice";
        break;
    case GameMode::Cpu:
        name += std::string("_vs_Computer-") + CpuLevelName(replay.cpuLevel);
        break;
    case GameMode::Online:
        name += "_vs_" + FileSafe(replay.opponent);
        break;
    }
    return name + kReplayExtension;
}

std::vector<fs::path> ListReplays(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // An error opening or advancing the iterator ends the listing with what was found so far
    // instead of throwing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && IsReplayFileName(it->path().filename().string()))
            files.push_back(it->path());
    }
    // The names start with the date and time, so their order is the games' order; a name's
    // "-2" comes after the name itself.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.stem().string() < b.stem().string();
    });
    return files;
}

fs::path SaveReplay(const fs::path& folder, const Replay& replay, int64_t utcOffsetSeconds,
                    std::string& error, size_t keep) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return {};
    }
    const std::string name = ReplayFileName(replay, utcOffsetSeconds);
    const std::string stem = name.substr(0, name.size() - std::string(kReplayExtension).size());
    fs::path target = folder / name;
    // While the name is taken, the candidates are the stem with -2, -3 and so on up to -999 before
    // the extension.
    for (int n = 2; fs::exists(target, ec) && n < 1000; ++n)
        target = folder / (stem + "-" + std::to_string(n) + kReplayExtension);
    // Written beside the target and renamed, so a crash never leaves half a replay.
    const fs::path partial = folder / (stem + ".partial");
    if (!WriteWhole(partial, FormatReplay(replay))) {
        fs::remove(partial, ec);
        error = "cannot write " + partial.string();
        return {};
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        error = "cannot write " + target.string();
        return {};
    }
    std::vector<fs::path> files = ListReplays(folder);
    // Removes from the oldest end until keep files remain: with 12 files and keep 10, files 0 and
    // 1 go.
    for (size_t i = 0; i + keep < files.size(); ++i)
        fs::remove(files[i], ec);
    return target;
}

} // namespace quellin

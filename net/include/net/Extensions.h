// The protocol extensions (rejoin, watching): the announcement in the first heart beat and the
// "X" packets, built and checked here for both programs. docs/protocol-extensions.md describes
// them; nothing here is ever sent to a peer that has not shown it knows them.
#pragma once

#include "net/Packets.h"

#include <cstdint>
#include <string_view>

namespace Ext {

inline constexpr char Letter = 'X';

// Kinds, the first payload byte. Server to client:
inline constexpr char Enabled = 'E';
inline constexpr char GameStart = 'G';
inline constexpr char Input = 'I';
inline constexpr char HistoryEnd = 'F';
inline constexpr char OpponentDropped = 'D';
inline constexpr char OpponentBack = 'B';
inline constexpr char OpponentGone = 'Q';
inline constexpr char Watchers = 'C';
inline constexpr char WatchEnded = 'Z';
inline constexpr char Notice = 'N';
// Client to server:
inline constexpr char Watch = 'W';
inline constexpr char StopWatching = 'S';
inline constexpr char AllowWatchers = 'A';

// Why watching ended (the first body byte of WatchEnded).
inline constexpr char EndGameOver = 'O';
inline constexpr char EndStopped = 'S';
inline constexpr char EndRefused = 'R';
inline constexpr char EndCutOff = 'K';

// GameStart's role for a watcher; a rejoining player's role is '0' or '1', his side.
inline constexpr char RoleWatcher = 'W';

// Feature bits.
inline constexpr uint8_t FeatureRejoin = 1;
inline constexpr uint8_t FeatureWatch = 2;
inline constexpr uint8_t AllFeatures = FeatureRejoin | FeatureWatch;

// Texts (WatchEnded, Notice) are at most this long.
inline constexpr int MaxText = 200;
// The longest payload any kind has.
inline constexpr int MaxPayload = 1 + 1 + MaxText;

// The heart beat's payload: "A", then "+name" for each feature. Returns its length.
int BuildAnnouncement(uint8_t features, char* out, int cap);
// The features a heart beat's payload names (names not known here are skipped).
uint8_t ParseAnnouncement(const char* p, int len);

// Each Build* writes the whole payload (kind first) and returns its length, 0 when it does not
// fit. Each Parse* takes the whole payload and checks its kind and length.
struct EnabledMsg {
    uint16_t graceSeconds = 0;
    uint8_t features = 0;
};
int BuildEnabled(const EnabledMsg& m, char* out, int cap);
bool ParseEnabled(const char* p, int len, EnabledMsg* m);

struct GameStartMsg {
    char role = RoleWatcher;  // '0', '1' or RoleWatcher
    uint16_t ratings[2] = {}; // breaker, other
    int64_t startTime = 0;    // seconds since 1970
    char names[2][16] = {};   // breaker, other; NUL-terminated
};
int BuildGameStart(const GameStartMsg& m, char* out, int cap);
bool ParseGameStart(const char* p, int len, GameStartMsg* m);

// One input: side '0' or '1', the game letter (c, d, e or g) and its payload as relayed.
struct InputMsg {
    char side = '0';
    char letter = 0;
    int len = 0;
    char payload[MOVE_DATA_SZ] = {};
};
int BuildInput(const InputMsg& m, char* out, int cap);
bool ParseInput(const char* p, int len, InputMsg* m);

struct HistoryEndMsg {
    uint16_t inputs = 0;
    uint64_t hash = 0;
};
int BuildHistoryEnd(const HistoryEndMsg& m, char* out, int cap);
bool ParseHistoryEnd(const char* p, int len, HistoryEndMsg* m);

// OpponentDropped (seconds) and Watchers (count): a u16. Watch: a GmrIdx, also a u16.
int BuildU16(char kind, uint16_t value, char* out, int cap);
bool ParseU16(char kind, const char* p, int len, uint16_t* value);
// OpponentBack: the table's hash.
int BuildHash(char kind, uint64_t hash, char* out, int cap);
bool ParseHash(char kind, const char* p, int len, uint64_t* hash);
// WatchEnded: reason and text. Notice: text only (reason 0).
int BuildText(char kind, char reason, std::string_view text, char* out, int cap);
bool ParseText(char kind, const char* p, int len, char* reason, std::string_view* text);
// OpponentGone, StopWatching: the kind alone. AllowWatchers: '0' or '1'.
int BuildBare(char kind, char* out, int cap);
int BuildAllow(bool allow, char* out, int cap);
bool ParseAllow(const char* p, int len, bool* allow);

} // namespace Ext

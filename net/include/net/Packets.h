// The packet catalogue: every type letter both programs exchange, the fixed texts, the gamer
// identity codec and the builders and parsers of the fixed-layout payloads. Integers on the
// wire are little-endian; "u16" is unsigned and "s16" signed 16-bit.
#pragma once

#include "net/NetLog.h"

#include <cstdint>
#include <string_view>

namespace Pckt {
// Identification (client to server, before identification).
inline constexpr char RegisterToken = 'B';
inline constexpr char LoginToken = 'C';
inline constexpr char UserName = 'D';
inline constexpr char Password = 'E';
// Lobby.
inline constexpr char HeartBeat = 'K';
inline constexpr char ChatText = 'F';
inline constexpr char Offer = 'M';
inline constexpr char RecvOffer = 'N';
inline constexpr char RemoveSentOffer = 'O';
inline constexpr char FilterRcvdOffer = 'S';
inline constexpr char RemoveRcvdOffer = 'P';
inline constexpr char InGame = 'Q';
inline constexpr char GetPlyrInfo = 'R';
inline constexpr char Initialize = 'A';
inline constexpr char LoginFailed = 'J';
inline constexpr char AddGamer = 'G';
inline constexpr char RemoveGamer = 'H';
inline constexpr char UpdtGmrInGme = 'W';
inline constexpr char UpdtGmrRslts = 'V';
// Game set-up and end.
inline constexpr char InitGame = 'h';
inline constexpr char EndGame = 'f';
inline constexpr char InitGameFailed = 'T';
inline constexpr char RelayFailed = 'U';
// In-game, forwarded unchanged between partners.
inline constexpr char MoveData = 'c';
inline constexpr char CueBallPos = 'd';
inline constexpr char ArrowPosition = 'g';
inline constexpr char PlyrTimeOut = 'e';
inline constexpr char ChatTextP2P = 'b';
inline constexpr char GameAccepted = 'i';
inline constexpr char GameRefused = 'j';

inline constexpr char GameRangeFirst = 'a';
inline constexpr char GameRangeLast = 'j';
inline bool InGameRange(char type) {
    return type >= GameRangeFirst && type <= GameRangeLast;
}
} // namespace Pckt

// The fixed texts both programs use.
inline constexpr std::string_view REG_TOKEN = "REG1";
inline constexpr std::string_view LOGIN_TOKEN = "LOGIN1";
inline constexpr std::string_view PROTOCOL_VERSION = "10";

// Codes carried by LoginFailed ("J").
inline constexpr char LOGIN_FAILED_PASSWORD = '1';
inline constexpr char LOGIN_FAILED_UNKNOWN_USER = '2';
inline constexpr char LOGIN_FAILED_LOGGED_IN = '3';
inline constexpr char LOGIN_FAILED_NAME_TAKEN = '4';

// End-of-game codes of EndGame ("f") from a client.
inline constexpr char END_WON_OPPONENT_PRESENT = '1';
inline constexpr char END_WON_OPPONENT_GONE = '2';
inline constexpr char END_NO_WIN = '3';

// Reasons of InitGameFailed ("T").
inline constexpr char INIT_FAILED_OFFERER_LOST = 'A';
inline constexpr char INIT_FAILED_OFFERER_UNAVAILABLE = 'B';
inline constexpr char INIT_FAILED_ALREADY_PAIRED = 'C';

inline constexpr int MIN_USER_NAME = 4;
inline constexpr int MAX_USER_NAME = 14;
inline constexpr int MIN_PASSWORD = 4;
inline constexpr int MAX_PASSWORD = 11;
inline constexpr int MAX_CHAT_TEXT = 209;

// ---- little-endian integers ----
inline void PutU16(char* dst, uint16_t v) {
    dst[0] = static_cast<char>(v & 0xFF);
    dst[1] = static_cast<char>(v >> 8);
}
inline uint16_t GetU16(const char* src) {
    return static_cast<uint16_t>(static_cast<uint8_t>(src[0]) |
                                 (static_cast<uint8_t>(src[1]) << 8));
}
// Writes the low 16 bits of the value.
inline void PutS16(char* dst, int v) {
    PutU16(dst, static_cast<uint16_t>(v & 0xFFFF));
}
inline int16_t GetS16(const char* src) {
    return static_cast<int16_t>(GetU16(src));
}

// ---- gamer identity: user name, NUL, GmrIdx u16, Rating u16, InGame u8 ----
struct GamerId {
    char UserName[16];
    uint16_t GmrIdx;
    uint16_t Rating;
    uint8_t InGame;
};
inline constexpr int GAMER_ID_MAX_SZ = 20;

// dst must hold GAMER_ID_MAX_SZ bytes. log may be null.
bool GamerIdToBuf(NetLog* log, const GamerId& gamer, char* dst, int* outLen);
bool GamerIdFromBuf(NetLog* log, const char* src, int len, GamerId* gamer);

// ---- Initialize ("A"): "<clients>-<version>", 3 to 9 characters ----
inline constexpr int INITIALIZE_BUF_SZ = 10;
// Returns the payload length (without a terminator), 0 when it does not fit.
int BuildInitialize(int totalClients, char out[INITIALIZE_BUF_SZ]);
// Checks the shape (3 to 9 characters, a "-" that is not the first) and splits it.
bool ParseInitialize(const char* p, int len, int* clientCount, std::string_view* version);

// ---- fixed-layout payloads ----
struct MoveDataMsg {
    int AimX, AimY, Power, SideSpin, TopSpin;
};
inline constexpr int MOVE_DATA_SZ = 10;
void BuildMoveData(const MoveDataMsg& m, char out[MOVE_DATA_SZ]);
bool ParseMoveData(const char* p, int len, MoveDataMsg* m);

// CueBallPos ("d") and ArrowPosition ("g"): two s16 in table pixels.
struct PixelPoint {
    int X, Y;
};
inline constexpr int PIXEL_POINT_SZ = 4;
void BuildPixelPoint(const PixelPoint& pt, char out[PIXEL_POINT_SZ]);
bool ParsePixelPoint(const char* p, int len, PixelPoint* pt);

// A payload that is exactly one u16 GmrIdx (M, N, O, S, P, R request, H, h).
inline constexpr int GMR_IDX_SZ = 2;
bool ParseGmrIdx(const char* p, int len, uint16_t* idx);

// UpdtGmrInGme ("W"): GmrIdx u16, InGame u8.
inline constexpr int UPDT_IN_GAME_SZ = 3;
void BuildUpdtGmrInGme(uint16_t idx, uint8_t inGame, char out[UPDT_IN_GAME_SZ]);
bool ParseUpdtGmrInGme(const char* p, int len, uint16_t* idx, uint8_t* inGame);

// UpdtGmrRslts ("V"): GmrIdx u16, Rating u16. GetPlyrInfo reply ("R"): lost u16, won u16.
inline constexpr int TWO_U16_SZ = 4;
void BuildTwoU16(uint16_t first, uint16_t second, char out[TWO_U16_SZ]);
bool ParseTwoU16(const char* p, int len, uint16_t* first, uint16_t* second);

// ChatTextP2P ("b"): the text and a final NUL, at least 2 bytes.
bool IsValidChatTextP2P(const char* p, int len);

// The length rule the server applies on receipt: true when the length is acceptable for the
// letter (letters without a fixed length accept any length the framing allows).
bool ServerPayloadLengthOk(char type, int len);

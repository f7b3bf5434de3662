/*
 * Packs and unpacks the fixed-layout payloads of network messages: a gamer record, the initialize
 * string, move data, pixel points, gamer indices and pairs of 16-bit values. Each Build writes
 * into a caller buffer sized by a header constant. Each Parse checks the payload length first and
 * returns false before writing any output when it is wrong. Multi-byte fields go through
 * PutU16/PutS16 and GetU16/GetS16, so both ends share one byte order.
 */
#include "net/Packets.h"

#include <cstdio>
#include <cstring>

bool GamerIdToBuf(NetLog* log, const GamerId& gamer, char* dst, int* outLen) {
    const size_t nameLen = strnlen(gamer.UserName, sizeof gamer.UserName);
    // A name may hold at most 14 bytes so that it fits in 15 with its terminator, which keeps the
    // record at 14 + 6 = 20 bytes at most.
    if (nameLen + 1 > 15) {
        if (log)
            log->LogError("\r\nGamerIdToBuf Failed");
        return false;
    }
    std::memcpy(dst, gamer.UserName, nameLen);
    char* p = dst + nameLen;
    *p++ = '\0';
    PutU16(p, gamer.GmrIdx);
    PutU16(p + 2, gamer.Rating);
    p[4] = static_cast<char>(gamer.InGame);
    *outLen = static_cast<int>(nameLen) + 6;
    return true;
}

bool GamerIdFromBuf(NetLog* log, const char* src, int len, GamerId* gamer) {
    auto fail = [log] {
        if (log)
            log->LogError("\r\nGamerIdFromBuf Failed");
        return false;
    };
    if (len > GAMER_ID_MAX_SZ || len < 6)
        return fail();
    int nameLen = 0;
    while (nameLen < len && nameLen < 15 && src[nameLen] != '\0')
        ++nameLen;
    // This fails when no terminator lies inside the payload.
    if (nameLen >= len || src[nameLen] != '\0')
        return fail();
    // Exactly five bytes must follow the terminator: the two 16-bit fields and the flag.
    if (len - nameLen - 1 != 5)
        return fail();
    // Zeroing first leaves the copied name terminated.
    std::memset(gamer->UserName, 0, sizeof gamer->UserName);
    std::memcpy(gamer->UserName, src, static_cast<size_t>(nameLen));
    const char* p = src + nameLen + 1;
    gamer->GmrIdx = GetU16(p);
    gamer->Rating = GetU16(p + 2);
    gamer->InGame = static_cast<uint8_t>(p[4]);
    return true;
}

int BuildInitialize(int totalClients, char out[INITIALIZE_BUF_SZ]) {
    int n = std::snprintf(out, INITIALIZE_BUF_SZ, "%d-%.*s", totalClients,
                          static_cast<int>(PROTOCOL_VERSION.size()), PROTOCOL_VERSION.data());
    // snprintf returns the length it wanted, so a truncated or failed write gives 0 instead of a
    // short message.
    return (n > 0 && n < INITIALIZE_BUF_SZ) ? n : 0;
}

bool ParseInitialize(const char* p, int len, int* clientCount, std::string_view* version) {
    // Taking "4-1.0" as an example, the dash is at 1, so the count is 4 and the version is "1.0".
    // Nine bytes allow at most eight digits, so the count cannot overflow.
    if (len < 3 || len > 9)
        return false;
    const void* dash = std::memchr(p, '-', static_cast<size_t>(len));
    // A dash in the first byte leaves no digits for the count.
    if (dash == nullptr || dash == p)
        return false;
    const int dashAt = static_cast<int>(static_cast<const char*>(dash) - p);
    int count = 0;
    for (int i = 0; i < dashAt; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        count = count * 10 + (p[i] - '0');
    }
    *clientCount = count;
    *version = std::string_view(p + dashAt + 1, static_cast<size_t>(len - dashAt - 1));
    return true;
}

void BuildMoveData(const MoveDataMsg& m, char out[MOVE_DATA_SZ]) {
    PutS16(out, m.AimX);
    PutS16(out + 2, m.AimY);
    PutS16(out + 4, m.Power);
    PutS16(out + 6, m.SideSpin);
    PutS16(out + 8, m.TopSpin);
}

bool ParseMoveData(const char* p, int len, MoveDataMsg* m) {
    if (len != MOVE_DATA_SZ)
        return false;
    m->AimX = GetS16(p);
    m->AimY = GetS16(p + 2);
    m->Power = GetS16(p + 4);
    m->SideSpin = GetS16(p + 6);
    m->TopSpin = GetS16(p + 8);
    return true;
}

void BuildPixelPoint(const PixelPoint& pt, char out[PIXEL_POINT_SZ]) {
    PutS16(out, pt.X);
    PutS16(out + 2, pt.Y);
}

bool ParsePixelPoint(const char* p, int len, PixelPoint* pt) {
    if (len != PIXEL_POINT_SZ)
        return false;
    pt->X = GetS16(p);
    pt->Y = GetS16(p + 2);
    return true;
}

bool ParseGmrIdx(const char* p, int len, uint16_t* idx) {
    if (len != GMR_IDX_SZ)
        return false;
    *idx = GetU16(p);
    return true;
}

void BuildUpdtGmrInGme(uint16_t idx, uint8_t inGame, char out[UPDT_IN_GAME_SZ]) {
    PutU16(out, idx);
    out[2] = static_cast<char>(inGame);
}

bool ParseUpdtGmrInGme(const char* p, int len, uint16_t* idx, uint8_t* inGame) {
    if (len != UPDT_IN_GAME_SZ)
        return false;
    *idx = GetU16(p);
    *inGame = static_cast<uint8_t>(p[2]);
    return true;
}

void BuildTwoU16(uint16_t first, uint16_t second, char out[TWO_U16_SZ]) {
    PutU16(out, first);
    PutU16(out + 2, second);
}

bool ParseTwoU16(const char* p, int len, uint16_t* first, uint16_t* second) {
    if (len != TWO_U16_SZ)
        return false;
    *first = GetU16(p);
    *second = GetU16(p + 2);
    return true;
}

bool IsValidChatTextP2P(const char* p, int len) {
    // The text must hold at least one character, and its last byte must be the terminator.
    return len >= 2 && p[len - 1] == '\0';
}

bool ServerPayloadLengthOk(char type, int len) {
    switch (type) {
    case Pckt::Offer:
    case Pckt::RemoveSentOffer:
    case Pckt::FilterRcvdOffer:
    case Pckt::RemoveRcvdOffer:
    case Pckt::GetPlyrInfo:
    case Pckt::InitGame:
        // These types carry only a gamer index, InGame and EndGame carry one byte, and every other
        // type needs a non-empty payload.
        return len == GMR_IDX_SZ;
    case Pckt::InGame:
    case Pckt::EndGame:
        return len == 1;
    default:
        return len >= 1;
    }
}

/*
 * Tests the fixed texts and binary layouts of Packets.h. GamerId records encode as a name, a NUL
 * and five further bytes. The initialize payload is "count-version". Move, point and
 * in-game-update records use little-endian 16-bit fields. A table checks which payload lengths the
 * server accepts for each type letter. Failed GamerId conversions are also checked for the
 * messages they log.
 */
#include "net/Packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Packets, TokensAndVersionAreTheFixedTexts) {
    EXPECT_EQ(REG_TOKEN, "REG1");
    EXPECT_EQ(LOGIN_TOKEN, "LOGIN1");
    EXPECT_EQ(PROTOCOL_VERSION, "10");
}

TEST(Packets, GamerIdRoundTripsAndRefusesMalformedEntries) {
    struct Case {
        const char* name;
        uint16_t idx;
        uint16_t rating;
        uint8_t inGame;
    } good[] = {{"al", 1, 1500, 0}, {"fourteen_chars", 65000, 3000, 1}, {"Bob", 0, 1000, 0}};
    for (const Case& c : good) {
        GamerId g{};
        std::strncpy(g.UserName, c.name, sizeof g.UserName - 1);
        g.GmrIdx = c.idx;
        g.Rating = c.rating;
        g.InGame = c.inGame;
        char buf[GAMER_ID_MAX_SZ];
        int len = 0;
        // A null log is passed here, which the success path accepts.
        ASSERT_TRUE(GamerIdToBuf(nullptr, g, buf, &len));
        // A name of n characters encodes to n + 6 bytes: the name, its NUL, then five bytes
        // starting with the little-endian index.
        EXPECT_EQ(len, static_cast<int>(std::strlen(c.name)) + 6);
        EXPECT_EQ(buf[std::strlen(c.name)], '\0');
        EXPECT_EQ(GetU16(buf + std::strlen(c.name) + 1), c.idx) << "little-endian index";
        GamerId back{};
        ASSERT_TRUE(GamerIdFromBuf(nullptr, buf, len, &back));
        EXPECT_STREQ(back.UserName, c.name);
        EXPECT_EQ(back.GmrIdx, c.idx);
        EXPECT_EQ(back.Rating, c.rating);
        EXPECT_EQ(back.InGame, c.inGame);
    }

    NetLog log;
    StringLogControl errors;
    log.AttachControls(&errors, nullptr);
    GamerId tooLong{};
    // A 15-character name is refused and logged, while a 14-character name round-trips in the good
    // cases.
    std::memcpy(tooLong.UserName, "fifteen_chars__", 15);
    char buf[GAMER_ID_MAX_SZ + 8];
    int len = 0;
    EXPECT_FALSE(GamerIdToBuf(&log, tooLong, buf, &len));
    EXPECT_NE(errors.Text().find("GamerIdToBuf Failed"), std::string::npos);

    // Decoding needs a NUL followed by exactly five bytes within at most 20 bytes in all. Four or
    // six trailing bytes, 21 bytes in all, or no NUL each fail with a logged message.
    const std::string bad[] = {
        std::string("alice\0\1\0\2\0", 10),             // only 4 bytes after the NUL
        std::string("alice\0\1\0\2\0\0\0", 12),         // 6 bytes after the NUL
        std::string("fifteen_chars__\0\1\0\2\0\0", 21), // over 20 bytes
        std::string("abcdefghijklmnopqrst", 20),        // no NUL at all
    };
    for (const std::string& b : bad) {
        errors.ClearAll();
        GamerId g{};
        EXPECT_FALSE(GamerIdFromBuf(&log, b.data(), static_cast<int>(b.size()), &g));
        EXPECT_NE(errors.Text().find("GamerIdFromBuf Failed"), std::string::npos);
    }
}

TEST(Packets, InitializePayloadShape) {
    char buf[INITIALIZE_BUF_SZ];
    // The built text is the count, '-' and PROTOCOL_VERSION, and the returned length counts no
    // terminator.
    ASSERT_EQ(BuildInitialize(1, buf), 4);
    EXPECT_EQ(std::string(buf, 4), "1-10");
    ASSERT_EQ(BuildInitialize(150, buf), 6);
    EXPECT_EQ(std::string(buf, 6), "150-10");

    struct Case {
        std::string text;
        bool ok;
        int count;
        const char* version;
    } cases[] = {{"1-10", true, 1, "10"},      {"150-10", true, 150, "10"}, {"3-9", true, 3, "9"},
                 {"-10", false, 0, ""},        {"110", false, 0, ""},       {"1-", false, 0, ""},
                 {"1234567-10", false, 0, ""}, {"x-10", false, 0, ""}};
    for (const Case& c : cases) {
        int count = -1;
        std::string_view version;
        EXPECT_EQ(ParseInitialize(c.text.data(), static_cast<int>(c.text.size()), &count, &version),
                  c.ok)
            << c.text;
        if (c.ok) {
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(version, c.version);
        }
    }
}

TEST(Packets, FixedLayoutsAreLittleEndianLow16Bits) {
    // 70000 does not fit in 16 bits and -1 travels as 0xFFFF, so only the low 16 bits of each
    // field are sent.
    MoveDataMsg m{543, -1, 100, -100, 70000};
    char buf[MOVE_DATA_SZ];
    BuildMoveData(m, buf);
    EXPECT_EQ(static_cast<uint8_t>(buf[0]), 543 & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(buf[1]), 543 >> 8);
    EXPECT_EQ(static_cast<uint8_t>(buf[2]), 0xFF);
    MoveDataMsg back{};
    ASSERT_TRUE(ParseMoveData(buf, MOVE_DATA_SZ, &back));
    EXPECT_EQ(back.AimX, 543);
    EXPECT_EQ(back.AimY, -1);
    EXPECT_EQ(back.Power, 100);
    EXPECT_EQ(back.SideSpin, -100);
    EXPECT_EQ(back.TopSpin, static_cast<int16_t>(70000 & 0xFFFF)) << "only the low 16 bits travel";
    // Parsing requires exactly MOVE_DATA_SZ bytes; nine are refused.
    EXPECT_FALSE(ParseMoveData(buf, 9, &back));

    PixelPoint pt{-30, 1085};
    char pbuf[PIXEL_POINT_SZ];
    BuildPixelPoint(pt, pbuf);
    PixelPoint pback{};
    ASSERT_TRUE(ParsePixelPoint(pbuf, 4, &pback));
    EXPECT_EQ(pback.X, -30);
    EXPECT_EQ(pback.Y, 1085);
    // A point is exactly four bytes, and a fifth byte is refused.
    EXPECT_FALSE(ParsePixelPoint(pbuf, 5, &pback));

    char w[UPDT_IN_GAME_SZ];
    // 513 is 0x0201, sent as two index bytes, followed by one in-game byte: three bytes in all.
    BuildUpdtGmrInGme(513, 1, w);
    uint16_t idx = 0;
    uint8_t inGame = 0;
    ASSERT_TRUE(ParseUpdtGmrInGme(w, 3, &idx, &inGame));
    EXPECT_EQ(idx, 513);
    EXPECT_EQ(inGame, 1);

    // Chat text must contain something before its NUL, and the NUL must fall within the given
    // length.
    EXPECT_TRUE(IsValidChatTextP2P("hi\0", 3));
    EXPECT_FALSE(IsValidChatTextP2P("\0", 1));
    EXPECT_FALSE(IsValidChatTextP2P("hi", 2));
}

TEST(Packets, ReceiptLengthRules) {
    // Each row pairs a type letter and length with whether the server accepts it. M, S, R and h
    // accept only 2, and Q and f accept only 1. H, N, V, W, c and A accept more than one length,
    // and O and P are refused at the lengths shown.
    struct Case {
        char type;
        int len;
        bool server;
    } cases[] = {
        {'M', 2, true},  {'M', 3, false}, {'O', 1, false}, {'S', 2, true},   {'P', 4, false},
        {'R', 2, true},  {'R', 4, false}, {'h', 2, true},  {'h', 1, false},  {'Q', 1, true},
        {'Q', 2, false}, {'f', 1, true},  {'f', 2, false}, {'H', 2, true},   {'H', 3, true},
        {'N', 2, true},  {'N', 1, true},  {'V', 4, true},  {'V', 3, true},   {'W', 3, true},
        {'W', 2, true},  {'c', 10, true}, {'c', 8, true},  {'d', 4, true},   {'g', 5, true},
        {'A', 3, true},  {'A', 10, true}, {'A', 2, true},  {'F', 209, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerPayloadLengthOk(c.type, c.len), c.server) << c.type << c.len;
    }
    // The in-game range includes 'a' and 'j' but not 'k' or the uppercase 'F'.
    EXPECT_TRUE(Pckt::InGameRange('a'));
    EXPECT_TRUE(Pckt::InGameRange('j'));
    EXPECT_FALSE(Pckt::InGameRange('k'));
    EXPECT_FALSE(Pckt::InGameRange('F'));
}

} // namespace

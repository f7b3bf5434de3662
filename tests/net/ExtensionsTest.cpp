/*
 * Tests the Ext extension helpers in three ways: the feature announcement carried in a heart beat
 * payload, a round trip of each message builder through its parser, and the refusal of malformed
 * input payloads. Each round trip builds into one stack buffer and passes the builder's returned
 * length straight to the matching parser. Because the parsers check lengths exactly, a builder and
 * its parser must agree on every byte count.
 */
#include "net/Extensions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Turns a builder's returned byte count into a string, so a whole payload can be compared at once,
// including any bytes after an embedded NUL.
std::string Built(int len, const char* buf) {
    return std::string(buf, static_cast<size_t>(len));
}

TEST(Extensions, AnnouncementIsAHeartBeatWithFeatureNames) {
    char buf[64];
    const int len = Ext::BuildAnnouncement(Ext::AllFeatures, buf, sizeof buf);
    // The announcement is the heart beat letter "A" followed by each feature name, with '+' before
    // every name.
    EXPECT_EQ(Built(len, buf), "A+rejoin+watch");
    struct Case {
        std::string payload;
        uint8_t features;
    };
    // A bare "A" and an empty payload both mean no features. Names must match exactly, so
    // "rejoinx" counts for nothing. A first letter other than 'A' gives 0, and so does a trailing
    // '+' with no name after it.
    const Case cases[] = {
        {"A", 0},                                 // an older client's heart beat
        {"", 0},                                  //
        {"A+watch", Ext::FeatureWatch},           //
        {"A+rejoin+fly+watch", Ext::AllFeatures}, // unknown names are skipped
        {"A+rejoinx", 0},                         //
        {"B+rejoin", 0},                          //
        {"A+", 0},                                //
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ext::ParseAnnouncement(c.payload.data(), static_cast<int>(c.payload.size())),
                  c.features)
            << c.payload;
}

TEST(Extensions, MessagesRoundTrip) {
    char buf[Ext::MaxPayload];
    Ext::EnabledMsg enabled{60, Ext::FeatureWatch};
    Ext::EnabledMsg enabledBack;
    // The builder's return value is used directly as the parse length, so a wrong built length
    // fails the round trip.
    ASSERT_TRUE(Ext::ParseEnabled(buf, Ext::BuildEnabled(enabled, buf, sizeof buf), &enabledBack));
    EXPECT_EQ(enabledBack.graceSeconds, 60);
    EXPECT_EQ(enabledBack.features, Ext::FeatureWatch);

    Ext::GameStartMsg start;
    start.role = '1';
    start.ratings[0] = 1510;
    start.ratings[1] = 2999;
    start.startTime = 1800000000;
    std::strcpy(start.names[0], "breaker");
    // A 15-character name must come back intact with its terminator.
    std::strcpy(start.names[1], "fifteen_chars_x");
    Ext::GameStartMsg startBack;
    const int startLen = Ext::BuildGameStart(start, buf, sizeof buf);
    ASSERT_TRUE(Ext::ParseGameStart(buf, startLen, &startBack));
    EXPECT_EQ(startBack.role, '1');
    EXPECT_EQ(startBack.ratings[1], 2999);
    EXPECT_EQ(startBack.startTime, 1800000000);
    EXPECT_STREQ(startBack.names[0], "breaker");
    EXPECT_STREQ(startBack.names[1], "fifteen_chars_x");
    // The parser insists on the exact built length: one byte short and one byte extra are both
    // refused.
    EXPECT_FALSE(Ext::ParseGameStart(buf, startLen - 1, &startBack));
    EXPECT_FALSE(Ext::ParseGameStart(buf, startLen + 1, &startBack));

    Ext::InputMsg shot;
    shot.side = '0';
    // The input message wraps an in-game packet letter and its payload. Here the payload is a shot
    // encoded by BuildMoveData.
    shot.letter = Pckt::MoveData;
    shot.len = MOVE_DATA_SZ;
    BuildMoveData({540, 300, 50, -3, 4}, shot.payload);
    Ext::InputMsg shotBack;
    ASSERT_TRUE(Ext::ParseInput(buf, Ext::BuildInput(shot, buf, sizeof buf), &shotBack));
    EXPECT_EQ(std::string(shotBack.payload, MOVE_DATA_SZ), std::string(shot.payload, MOVE_DATA_SZ));

    // The full 64-bit hash is checked, so every byte of it must survive the round trip.
    Ext::HistoryEndMsg end{123, 0x0123456789ABCDEFull};
    Ext::HistoryEndMsg endBack;
    ASSERT_TRUE(Ext::ParseHistoryEnd(buf, Ext::BuildHistoryEnd(end, buf, sizeof buf), &endBack));
    EXPECT_EQ(endBack.inputs, 123);
    EXPECT_EQ(endBack.hash, 0x0123456789ABCDEFull);

    char reason = 0;
    std::string_view text;
    const int zLen = Ext::BuildText(Ext::WatchEnded, Ext::EndCutOff, "too slow", buf, sizeof buf);
    ASSERT_TRUE(Ext::ParseText(Ext::WatchEnded, buf, zLen, &reason, &text));
    EXPECT_EQ(reason, Ext::EndCutOff);
    EXPECT_EQ(text, "too slow");
    const std::string longText(Ext::MaxText + 50, 'x');
    // Text longer than MaxText is truncated rather than refused. The result is MaxText text bytes
    // plus one leading byte.
    EXPECT_EQ(Ext::BuildText(Ext::Notice, 0, longText, buf, sizeof buf), 1 + Ext::MaxText);
}

TEST(Extensions, MalformedPayloadsAreRefused) {
    struct Case {
        const char* what;
        std::string payload;
    };
    // The payload must start with 'I', then a side of '0' or '1', then a known letter. That
    // letter's payload must have its exact size: a shot with nine bytes is one short, and a
    // time-out letter may not carry an extra byte.
    const Case inputs[] = {
        {"no letter", std::string("I0")},
        {"bad side", std::string("I2e")},
        {"unknown letter", std::string("I0b")},
        {"short shot", std::string("I0c") + std::string(9, '\0')},
        {"long time-out", std::string("I0ex")},
        {"wrong kind", std::string("F0e")},
    };
    Ext::InputMsg in;
    for (const Case& c : inputs)
        EXPECT_FALSE(Ext::ParseInput(c.payload.data(), static_cast<int>(c.payload.size()), &in))
            << c.what;
    bool allow = true;
    // "A2" has a value outside what is accepted, and "A11" is one byte too long.
    EXPECT_FALSE(Ext::ParseAllow("A2", 2, &allow));
    EXPECT_FALSE(Ext::ParseAllow("A11", 3, &allow));
    uint16_t v = 0;
    // The first payload has only one value byte after the letter. The second has two value bytes
    // but the wrong letter.
    EXPECT_FALSE(Ext::ParseU16(Ext::Watch, "W\x01", 2, &v));
    EXPECT_FALSE(Ext::ParseU16(Ext::Watch, "C\x01\x00", 3, &v));
}

} // namespace

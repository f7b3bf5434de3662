/*
 * Tests NetLog's two channels, commentary and errors. Each channel writes to its own
 * StringLogControl attached by AttachControls, and each control keeps only about its newest 3000
 * characters. Without controls, error text accumulates in m_ErrAccum instead. On/off switches
 * decide whether a channel writes anything at all.
 */
#include "net/NetLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(NetLog, ControlKeepsTheLast3000CharactersPlusTheNewLine) {
    NetLog log;
    log.SetCommentaryOn(true);
    StringLogControl errors;
    StringLogControl commentary;
    log.AttachControls(&errors, &commentary);
    std::string all;
    // About 28 characters per line over 400 lines far exceeds 3000, so trimming must happen. Each
    // round checks that the shown text is a suffix of everything written and is no longer than
    // 3000 plus the newest line.
    for (int i = 0; i < 400; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "\r\nline %d of the commentary", i);
        log.LogCommentary("\r\nline %d of the commentary", i);
        all += line;
        const std::string& shown = commentary.Text();
        EXPECT_LE(shown.size(), 3000u + std::strlen(line));
        ASSERT_GE(all.size(), shown.size());
        EXPECT_EQ(all.substr(all.size() - shown.size()), shown) << "the newest text is kept";
    }
    EXPECT_GT(commentary.Text().size(), 3000u);
    EXPECT_EQ(errors.Text(), "") << "commentary never reaches the error log";
}

TEST(NetLog, ChannelSwitchesAndTheErrorAccumulator) {
    NetLog log; // error logging on, commentary off
    log.LogCommentary("\r\nnot kept %d", 1);
    log.LogError("\r\nrecv error, %d", 104);
    log.LogError("Unknown send error");
    // Every error gains a leading "\r\n". The first message already starts with one, so it ends up
    // with two. The commentary line is absent because commentary starts off.
    EXPECT_EQ(log.m_ErrAccum, "\r\n\r\nrecv error, 104\r\nUnknown send error")
        << "without a control every error is kept with a line break in front";

    StringLogControl errors;
    log.AttachControls(&errors, nullptr);
    log.SetErrorOn(false);
    log.LogError("\r\nhidden");
    EXPECT_EQ(errors.Text(), "");
    log.SetErrorOn(true);
    log.LogError("\r\nshown %s", "now");
    EXPECT_EQ(errors.Text(), "\r\nshown now");
    // A null format adds nothing and does not disturb the text already shown.
    log.LogError(nullptr);
    EXPECT_EQ(errors.Text(), "\r\nshown now");

    // Lines are cut to the channel's buffer.
    log.LogError("%s", std::string(1000, 'e').c_str());
    // The 1000-character line arrives cut to 255 characters.
    EXPECT_EQ(errors.Text().size(), std::string("\r\nshown now").size() + 255);

    // Reattaching clears the control's text and resets the character count to 0.
    log.AttachControls(&errors, nullptr);
    EXPECT_EQ(errors.Text(), "") << "attaching clears the control";
    EXPECT_EQ(log.m_ErrChars, 0);
}

} // namespace

/*
 * Tests the framing layer, which carries packets as ";len;type;payload" frames. TakeNextPacket
 * cuts one frame from a connection's receive buffer, and LoadPcktInSendBuf queues a frame into the
 * send buffer. SendData and RecieveData move bytes across a real loopback socket pair, and
 * GetSinglePckt cuts frames and hands them to a PacketDispatcher. The tests build against server
 * or client connection sizes, chosen by NET_TEST_SERVER_SIZES. Any expectation that depends on
 * capacity therefore branches on SND_BUF_SZ or RCV_BUF_SZ rather than on fixed numbers.
 */
#include "net/Framing.h"
#include "LoopbackPair.h"

#include <gtest/gtest.h>

#include "RawFrame.h"
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

#if defined(NET_TEST_SERVER_SIZES)
using TestConnection = ServerConnection;
#else
using TestConnection = ClientConnection;
#endif
// These are the capacities of whichever connection type was chosen, so size-dependent cases adapt
// to either build.
constexpr int SND_BUF_SZ = TestConnection::SND_BUF_SZ;
constexpr int RCV_BUF_SZ = TestConnection::RCV_BUF_SZ;

// Connection records are large; keep them off the stack.
std::unique_ptr<TestConnection> NewConnection() {
    auto pTC = std::make_unique<TestConnection>();
    // Every test starts from a freshly Reset record before any buffer is touched.
    pTC->Reset();
    return pTC;
}

// Places the bytes as if a single read had delivered them: the size becomes the byte count and the
// offset goes back to 0. Bytes that would overflow RcvBuf stop the test instead of being copied.
void LoadReceived(TcpConnection* pTC, const std::string& bytes) {
    ASSERT_LE(bytes.size(), static_cast<size_t>(RCV_BUF_SZ));
    std::memcpy(pTC->RcvBuf, bytes.data(), bytes.size());
    pTC->RcvSz = static_cast<int>(bytes.size());
    pTC->RcvOfst = 0;
}

// result is the exact status text TakeNextPacket returns for these bytes.
struct CutCase {
    const char* name;
    std::string bytes;
    const char* result;
};

class TakeNextPacketTable : public ::testing::TestWithParam<CutCase> {};

TEST_P(TakeNextPacketTable, GivesTheResultAndConsumesOnlyOnPass) {
    const CutCase& c = GetParam();
    auto pTC = NewConnection();
    LoadReceived(pTC.get(), c.bytes);
    EXPECT_STREQ(TakeNextPacket(pTC.get()), c.result);
    // Only a "Pass" may advance the offset. Every incomplete or failed result must leave both
    // offset and size untouched, so more bytes can still complete the frame.
    if (c.result[0] != 'P') {
        EXPECT_EQ(pTC->RcvOfst, 0) << "bytes must be kept when nothing was cut";
        EXPECT_EQ(pTC->RcvSz, static_cast<int>(c.bytes.size()));
    }
}

// Each case stops at a different parse stage. ";12" lacks the second separator, ";12;G" lacks the
// third, and 11 of 12 payload bytes is still incomplete. Four length digits are refused, and a
// length of zero, of letters or of nothing all read as zero. The type must be one character and
// may not be '?'. A 100-byte payload checks a three-digit length.
INSTANTIATE_TEST_SUITE_P(
    Framing, TakeNextPacketTable,
    ::testing::Values(CutCase{"short", ";12", "Recv: Incomplete 1"},
                      CutCase{"noType", ";12;G", "Recv: Incomplete 2"},
                      CutCase{"shortPayload", ";12;G;" + std::string(11, 'x'),
                              "Recv: Incomplete 3"},
                      CutCase{"longLength", ";1234;G;abcdef", "Fail: Length prefix too long"},
                      CutCase{"zeroLength", ";0;G;x", "Fail: Len == 0"},
                      CutCase{"letters", ";ab;G;x", "Fail: Len == 0"},
                      CutCase{"emptyLength", ";;G;xx", "Fail: Len == 0"},
                      CutCase{"leading", "x5;G;abcde", "Fail: Leading SPCHR, Len"},
                      CutCase{"longType", ";5;GH;abcde", "Fail: Type prefix wrong length"},
                      CutCase{"emptyType", ";5;;abcde", "Fail: Type prefix wrong length"},
                      CutCase{"question", ";1;?;x", "Fail: Bad Type"},
                      CutCase{"whole", ";5;G;abcde", "Pass"},
                      CutCase{"threeDigits", Frame('c', std::string(100, 'p')), "Pass"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST(Framing, CutsConsecutivePacketsAndResetsTheBufferWhenAllIsConsumed) {
    auto pTC = NewConnection();
    // The length is given explicitly so the embedded NUL stays part of the six-byte payload.
    const std::string binary("a;b\0c;", 6);
    // The trailing ";3;K" is an unfinished third frame with no payload separator yet.
    LoadReceived(pTC.get(), Frame('G', "hello") + Frame('b', binary) + ";3;K");

    ASSERT_STREQ(TakeNextPacket(pTC.get()), "Pass");
    EXPECT_EQ(pTC->PcktType, 'G');
    EXPECT_EQ(std::string(pTC->pPckt, pTC->PcktLen), "hello");

    ASSERT_STREQ(TakeNextPacket(pTC.get()), "Pass");
    EXPECT_EQ(pTC->PcktType, 'b');
    EXPECT_EQ(std::string(pTC->pPckt, pTC->PcktLen), binary) << "';' and NUL pass unchanged";

    EXPECT_STREQ(TakeNextPacket(pTC.get()), "Recv: Incomplete 1");
    // The four bytes of ";3;K" remain unread at the end of the buffer.
    EXPECT_EQ(pTC->RcvSz - pTC->RcvOfst, 4) << "the partial third packet stays";

    // When one frame consumes everything, offset and size both drop to zero, so the next read
    // starts at the front of the buffer.
    auto single = NewConnection();
    LoadReceived(single.get(), Frame('K', "A"));
    ASSERT_STREQ(TakeNextPacket(single.get()), "Pass");
    EXPECT_EQ(single->RcvOfst, 0);
    EXPECT_EQ(single->RcvSz, 0);
}

// Records the type letter plus the payload of each dispatched packet. It returns false for the
// failOn type, which lets a test make dispatch fail on a chosen letter.
class Recorder : public PacketDispatcher {
public:
    // The packet is recorded before the result is returned, so a failing packet still appears in
    // packets.
    bool ProcSinglePckt(TcpConnection* pTC) override {
        packets.push_back(std::string(1, pTC->PcktType) + std::string(pTC->pPckt, pTC->PcktLen));
        return failOn != pTC->PcktType;
    }
    std::vector<std::string> packets;
    char failOn = 0;
};

TEST(Framing, QueuesRefusesImpossiblePacketsWithoutLooping) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    auto pTC = NewConnection();
    NetLog log;
    const std::string big(MAX_PCKT_PAYLOAD, 'x');
    // Refused cases are a zero length, one byte over MAX_PCKT_PAYLOAD, the separator ';' as a
    // type, and '?'. The one-byte 'G' frame is ";1;G;x", which is 6 bytes.
    struct Case {
        char type;
        int len;
        bool ok;
    } cases[] = {
        {'G', 0, false},
        {'G', MAX_PCKT_PAYLOAD + 1, false},
        {';', 1, false},
        {'?', 1, false},
        {'G', 1, true},
        // ";999;G;" and 999 bytes fit only a send buffer larger than 1006 bytes.
        {'G', MAX_PCKT_PAYLOAD, 7 + MAX_PCKT_PAYLOAD < SND_BUF_SZ},
    };
    for (const Case& c : cases) {
        // SndSz is taken before each call so a refusal can be shown to add nothing.
        const int before = pTC->SndSz;
        EXPECT_EQ(LoadPcktInSendBuf(log, &pair.a, pTC.get(), c.type, c.len, big.data()), c.ok)
            << c.type << " " << c.len;
        if (!c.ok) {
            EXPECT_EQ(pTC->SndSz, before) << "a refused packet queues nothing";
        }
    }
    // The expected queue is the 6-byte frame, plus the largest frame only if it was strictly
    // smaller than the send buffer.
    const int bigFrame = 7 + MAX_PCKT_PAYLOAD;
    EXPECT_EQ(pTC->SndSz, 6 + (bigFrame < SND_BUF_SZ ? bigFrame : 0))
        << "only the accepted packets are queued";
}

TEST(Framing, SendsAndReceivesAcrossRealSocketsInPieces) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    auto out = NewConnection();
    auto in = NewConnection();
    NetLog log;
    const std::string payload("x;y\0z", 5);
    ASSERT_TRUE(LoadPcktInSendBuf(log, &pair.a, out.get(), 'g', 5, payload.data()));
    ASSERT_TRUE(LoadPcktInSendBuf(log, &pair.a, out.get(), 'K', 1, "A"));
    // A successful flush empties the queue, resetting both size and offset to zero.
    ASSERT_TRUE(SendData(log, &pair.a, out.get()));
    EXPECT_EQ(out->SndSz, 0);
    EXPECT_EQ(out->SndOfst, 0);

    // Both packets went out in one send and arrive in one read: both are dispatched.
    Recorder rec;
    ASSERT_TRUE(WaitReadable(pair.b.Fd()));
    ASSERT_TRUE(RecieveData(log, &pair.b, in.get()));
    // One call dispatches every complete frame in the buffer, so both frames from the single read
    // reach the recorder.
    ASSERT_TRUE(GetSinglePckt(log, in.get(), rec));
    ASSERT_EQ(rec.packets.size(), 2u);
    EXPECT_EQ(rec.packets[0], "g" + payload) << "';' and NUL pass unchanged";
    EXPECT_EQ(rec.packets[1], "KA");

    // A packet split over three reads is dispatched after the third.
    const std::string split = Frame('F', "\nalice: hi");
    // The pieces cover bytes 0-2, 2-7 and 7 to the end. After each of the first two, GetSinglePckt
    // succeeds with the frame still incomplete and dispatches nothing new. The count rises from 2
    // to 3 only after the third piece arrives.
    const size_t cuts[] = {0, 2, 7, split.size()};
    for (int piece = 0; piece < 3; ++piece) {
        const size_t len = cuts[piece + 1] - cuts[piece];
        ASSERT_EQ(NetSend(pair.a.Fd(), split.data() + cuts[piece], static_cast<long>(len)),
                  static_cast<long>(len));
        ASSERT_TRUE(WaitReadable(pair.b.Fd()));
        ASSERT_TRUE(RecieveData(log, &pair.b, in.get()));
        ASSERT_TRUE(GetSinglePckt(log, in.get(), rec));
        EXPECT_EQ(rec.packets.size(), piece < 2 ? 2u : 3u);
    }
    EXPECT_EQ(rec.packets.back(), "F\nalice: hi");
}

TEST(Framing, GetSinglePcktStopsAtCorruptFramingOrAFailedPacket) {
    NetLog log;
    StringLogControl errors;
    log.AttachControls(&errors, nullptr);
    // In the first case a good frame is dispatched and then corrupt framing stops the call with a
    // logged failure. In the second, dispatch failing on 'Z' stops before the third frame, so two
    // packets are recorded. In the third, the trailing ";9;G;ab" is only incomplete, so the call
    // succeeds and logs nothing.
    struct Case {
        std::string bytes;
        char failOn;
        bool ok;
        size_t dispatched;
        const char* logged;
    } cases[] = {
        {Frame('K', "A") + "x5;G;abcde", 0, false, 1, "GetSinglePckt - Fail: Leading SPCHR, Len"},
        {Frame('K', "A") + Frame('Z', "1") + Frame('K', "A"), 'Z', false, 2,
         "ProcSinglePckt Error, PckType Z"},
        {Frame('K', "A") + ";9;G;ab", 0, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        auto pTC = NewConnection();
        LoadReceived(pTC.get(), c.bytes);
        Recorder rec;
        rec.failOn = c.failOn;
        errors.ClearAll();
        EXPECT_EQ(GetSinglePckt(log, pTC.get(), rec), c.ok);
        EXPECT_EQ(rec.packets.size(), c.dispatched);
        if (c.logged) {
            EXPECT_NE(errors.Text().find(c.logged), std::string::npos) << errors.Text();
        } else {
            EXPECT_EQ(errors.Text(), "");
        }
    }
}

TEST(Framing, FullSendQueueWithABlockedPeerFailsThenFlushesExactlyTheRest) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    // Small kernel buffers make sends go partial early, so the send queue actually fills.
    ShrinkBuffers(pair.a.Fd(), pair.b.Fd());
    auto pTC = NewConnection();
    NetLog log;
    StringLogControl errors;
    log.AttachControls(&errors, nullptr);

    // Fill the kernel buffers and then the send queue until queuing fails.
    std::string queued;
    const std::string payload(200, 'q');
    bool failed = false;
    // Each 200-byte frame starts with a letter cycling through 26 values, so loss, duplication or
    // reordering shows up in the final comparison. Only frames that were both queued and sent
    // count toward queued. The loop ends at the first refusal, which the log check expects to be
    // the full queue.
    for (int i = 0; i < 10000 && !failed; ++i) {
        std::string p = payload;
        p[0] = static_cast<char>('a' + i % 26);
        if (LoadPcktInSendBuf(log, &pair.a, pTC.get(), 'b', 200, p.data()) &&
            SendData(log, &pair.a, pTC.get()))
            queued += Frame('b', p);
        else
            failed = true;
    }
    ASSERT_TRUE(failed);
    EXPECT_NE(errors.Text().find("LoadPcktInSendBuf buffer full, freeup space FAILED"),
              std::string::npos);
    // After the refusal the queue still holds a part, neither empty nor full to capacity.
    EXPECT_GT(pTC->SndSz, 0);
    EXPECT_LT(pTC->SndSz, SND_BUF_SZ);

    // The reader drains; each writable moment sends exactly what is still queued.
    std::string received;
    // Each round reads at least one byte and then calls SendData again. The bound of 5000 rounds
    // keeps a stalled writer from hanging the test.
    for (int i = 0; i < 5000 && received.size() < queued.size(); ++i) {
        received += ReadAvailable(pair.b.Fd(), 1);
        ASSERT_TRUE(SendData(log, &pair.a, pTC.get()));
    }
    EXPECT_EQ(received, queued) << "nothing lost, duplicated or reordered";
    EXPECT_EQ(pTC->SndSz, 0);
    EXPECT_EQ(pTC->SndOfst, 0);
}

TEST(Framing, ReceiveFailsWhenThePeerClosesOrAPacketCanNeverFit) {
    NetLog log;
    StringLogControl errors;
    log.AttachControls(&errors, nullptr);
    {
        LoopbackPair pair;
        ASSERT_TRUE(pair.Open());
        auto pTC = NewConnection();
        // The writer closes, and the short sleep lets the close reach the reader. The read then
        // returns zero bytes, which RecieveData reports as failure with nothing stored.
        pair.a.Close();
        usleep(20000);
        EXPECT_FALSE(RecieveData(log, &pair.b, pTC.get()));
        EXPECT_NE(errors.Text().find("recv error (BytesRcvd == 0)"), std::string::npos);
        EXPECT_EQ(pTC->RcvSz, 0);
    }
    {
        errors.ClearAll();
        LoopbackPair pair;
        ASSERT_TRUE(pair.Open());
        auto pTC = NewConnection();
        // The frame is 7 header bytes plus MAX_PCKT_PAYLOAD bytes. It is sent in whatever pieces
        // the socket accepts, and each pass tries to receive and dispatch.
        const std::string huge = Frame('F', std::string(MAX_PCKT_PAYLOAD, 'z'));
        std::string sent;
        bool ok = true;
        Recorder rec;
        for (int i = 0; i < 100 && ok; ++i) {
            if (sent.size() < huge.size()) {
                long n = NetSend(pair.a.Fd(), huge.data() + sent.size(),
                                 static_cast<long>(huge.size() - sent.size()));
                if (n > 0)
                    sent.append(huge.data() + sent.size(), static_cast<size_t>(n));
            }
            usleep(2000);
            ok = RecieveData(log, &pair.b, pTC.get()) && GetSinglePckt(log, pTC.get(), rec);
        }
        // With a receive buffer smaller than the frame, no complete frame can ever form. The test
        // expects the connection to fail with the same zero-bytes message as a closed peer.
        // Otherwise the frame arrives whole and is dispatched once.
        if (RCV_BUF_SZ < static_cast<int>(huge.size())) {
            EXPECT_FALSE(ok) << "a packet larger than the receive buffer closes the connection";
            EXPECT_NE(errors.Text().find("recv error (BytesRcvd == 0)"), std::string::npos);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(rec.packets.size(), 1u);
        }
    }
}

// Both programs' sizes live side by side in one binary, each framing by its own capacity.
TEST(Framing, ClientAndServerSizesWorkSideBySide) {
    auto client = std::make_unique<ClientConnection>();
    auto server = std::make_unique<ServerConnection>();
    // The client has a small send buffer and a large receive buffer; the server has the reverse.
    EXPECT_EQ(client->SndBufSz, 1000);
    EXPECT_EQ(client->RcvBufSz, 3000);
    EXPECT_EQ(server->SndBufSz, 5000);
    EXPECT_EQ(server->RcvBufSz, 250);
    NetLog log;
    LoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    const std::string payload(MAX_PCKT_PAYLOAD, 'x');
    // 7 header bytes and 999 payload bytes fit only in the server's send buffer.
    EXPECT_FALSE(
        LoadPcktInSendBuf(log, &pair.a, client.get(), 'G', MAX_PCKT_PAYLOAD, payload.data()));
    EXPECT_EQ(client->SndSz, 0);
    EXPECT_TRUE(
        LoadPcktInSendBuf(log, &pair.a, server.get(), 'G', MAX_PCKT_PAYLOAD, payload.data()));
    // The accepted frame occupies exactly 7 header bytes plus its payload in the server's queue.
    EXPECT_EQ(server->SndSz, 7 + MAX_PCKT_PAYLOAD);
}

} // namespace

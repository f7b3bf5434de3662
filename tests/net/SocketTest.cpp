#include "LoopbackPair.h"
#include "net/NetSocket.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace {

struct Event {
    int sck;
    int event;
    int error;
};

class EventLog : public NetSocketSink {
public:
    void OnSocketMessage(int sck, int event, int error) override {
        events.push_back({sck, event, error});
        if (onEvent)
            onEvent(sck, event);
    }
    void OnSocketBatchBegin() override {
        if (recordBatches)
            events.push_back({-1, BatchBegin, 0});
    }
    void OnSocketBatchEnd() override {
        if (recordBatches)
            events.push_back({-1, BatchEnd, 0});
    }
    bool recordBatches = false;
    static constexpr int BatchBegin = -100;
    static constexpr int BatchEnd = -101;
    int Count(int sck, int event) const {
        int n = 0;
        for (const Event& e : events)
            n += e.sck == sck && e.event == event;
        return n;
    }
    std::vector<Event> events;
    std::function<void(int, int)> onEvent;
};

// Runs the event loop until the condition holds (bounded by a number of rounds).
template <class Pred> bool PumpUntil(Pred done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        usleep(1000);
    }
    return done();
}

void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        usleep(1000);
    }
}

TEST(NetSocket, ReportsAcceptConnectReadAndOneClose) {
    QObject parent;
    EventLog log;
    NetSocket listener;
    ASSERT_TRUE(listener.Create() && listener.Bind(0) && listener.Listen());
    listener.Watch(&log, &parent, true);

    NetSocket client;
    ASSERT_TRUE(client.Create());
    client.Watch(&log, &parent, false);
    ASSERT_TRUE(client.ConnectTo("127.0.0.1", listener.LocalPort()));
    ASSERT_TRUE(PumpUntil([&] { return log.Count(listener.Fd(), NetEventAccept) > 0; }));
    std::string ip;
    NetSocket server = listener.Accept(&ip);
    ASSERT_TRUE(server.IsOpen());
    EXPECT_EQ(ip, "127.0.0.1");
    server.Watch(&log, &parent, false);

    ASSERT_TRUE(PumpUntil([&] { return log.Count(client.Fd(), NetEventConnect) > 0; }));
    for (const Event& e : log.events) {
        if (e.sck == client.Fd() && e.event == NetEventConnect) {
            EXPECT_EQ(e.error, 0);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return log.Count(client.Fd(), NetEventWrite) > 0; }))
        << "a finished connect is followed by the first writable event";

    // Nothing queued: writability is not watched, so no further write events arrive.
    const int writes = log.Count(client.Fd(), NetEventWrite);
    Pump(50);
    EXPECT_EQ(log.Count(client.Fd(), NetEventWrite), writes);
    EXPECT_EQ(log.Count(server.Fd(), NetEventWrite), 0);

    ASSERT_EQ(NetSend(client.Fd(), "abc", 3), 3);
    ASSERT_TRUE(PumpUntil([&] { return log.Count(server.Fd(), NetEventRead) > 0; }));
    char buf[8];
    ASSERT_EQ(NetRecv(server.Fd(), buf, sizeof buf), 3);

    // The peer closes: the close is reported once, and the readable socket does not spin.
    const int serverFd = server.Fd();
    client.Close();
    ASSERT_TRUE(PumpUntil([&] { return log.Count(serverFd, NetEventClose) > 0; }));
    const size_t before = log.events.size();
    Pump(50);
    EXPECT_EQ(log.Count(serverFd, NetEventClose), 1);
    EXPECT_EQ(log.events.size(), before) << "no events after the close";
}

TEST(NetSocket, OneBatchReportsDataThenCloseAndAcceptsLast) {
    QObject parent;
    EventLog log;
    log.recordBatches = true;
    NetSocket listener;
    ASSERT_TRUE(listener.Create() && listener.Bind(0) && listener.Listen());
    listener.Watch(&log, &parent, true);
    LoopbackPair leaver;
    ASSERT_TRUE(leaver.Open());
    leaver.b.Watch(&log, &parent, false);
    const int leaverFd = leaver.b.Fd();
    log.onEvent = [&](int sck, int event) {
        char buf[16];
        if (sck == leaverFd && event == NetEventRead)
            NetRecv(sck, buf, sizeof buf);
    };

    // Last words, the close and a new connection all wait before the loop's next turn.
    ASSERT_EQ(NetSend(leaver.a.Fd(), "bye", 3), 3);
    leaver.a.Close();
    NetSocket newcomer;
    ASSERT_TRUE(newcomer.Create() && newcomer.ConnectTo("127.0.0.1", listener.LocalPort()));
    usleep(20000);
    ASSERT_TRUE(PumpUntil([&] { return log.Count(listener.Fd(), NetEventAccept) > 0; }));

    std::vector<int> order;
    for (const Event& e : log.events)
        order.push_back(e.event);
    const std::vector<int> expected{EventLog::BatchBegin, NetEventRead, NetEventClose,
                                    NetEventAccept, EventLog::BatchEnd};
    EXPECT_EQ(order, expected);
}

// The client's shot loop pumps events inside a socket handler: events that arrive
// meanwhile are still delivered, and the outer batch survives a socket closed in between.
TEST(NetSocket, AHandlerThatPumpsEventsStillGetsTheOthersEvents) {
    QObject parent;
    EventLog log;
    LoopbackPair first, second;
    ASSERT_TRUE(first.Open() && second.Open());
    first.b.Watch(&log, &parent, false);
    second.b.Watch(&log, &parent, false);
    const int firstFd = first.b.Fd();
    const int secondFd = second.b.Fd();
    bool seenInside = false;
    log.onEvent = [&](int sck, int event) {
        char buf[16];
        if (event != NetEventRead)
            return;
        NetRecv(sck, buf, sizeof buf);
        if (sck != firstFd)
            return;
        ASSERT_EQ(NetSend(second.a.Fd(), "two", 3), 3);
        seenInside = PumpUntil([&] { return log.Count(secondFd, NetEventRead) > 0; });
        second.b.Close();
    };
    ASSERT_EQ(NetSend(first.a.Fd(), "one", 3), 3);
    ASSERT_TRUE(PumpUntil([&] { return log.Count(firstFd, NetEventRead) > 0; }));
    EXPECT_TRUE(seenInside);
    Pump(20);
    EXPECT_EQ(log.Count(secondFd, NetEventRead), 1);
}

TEST(NetSocket, WriteEventsOnlyWhileBytesAreQueued) {
    QObject parent;
    EventLog log;
    LoopbackPair pair;
    ASSERT_TRUE(pair.Open());
    pair.b.Watch(&log, &parent, false);
    Pump(20);
    EXPECT_EQ(log.Count(pair.b.Fd(), NetEventWrite), 0);
    pair.b.WantWrite(true);
    ASSERT_TRUE(PumpUntil([&] { return log.Count(pair.b.Fd(), NetEventWrite) > 0; }));
    pair.b.WantWrite(false);
    Pump(5);
    const int writes = log.Count(pair.b.Fd(), NetEventWrite);
    Pump(50);
    EXPECT_EQ(log.Count(pair.b.Fd(), NetEventWrite), writes);
}

TEST(NetSocket, ConnectToAClosedPortReportsTheError) {
    QObject parent;
    EventLog log;
    // A port held but not listened on refuses connections (and cannot be our source port).
    NetSocket probe;
    ASSERT_TRUE(probe.Create() && probe.Bind(0));
    const unsigned short port = probe.LocalPort();
    NetSocket client;
    ASSERT_TRUE(client.Create());
    client.Watch(&log, &parent, false);
    if (!client.ConnectTo("127.0.0.1", port)) {
        EXPECT_EQ(errno, ECONNREFUSED);
        return;
    }
    ASSERT_TRUE(PumpUntil([&] { return log.Count(client.Fd(), NetEventConnect) > 0; }));
    EXPECT_EQ(log.events.back().error, ECONNREFUSED);
    EXPECT_EQ(log.Count(client.Fd(), NetEventWrite), 0);
}

} // namespace

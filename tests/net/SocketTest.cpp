#include "LoopbackPair.h"
#include "net/NetSocket.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace {

struct Event {
    int sck;
    int event;
    int error;
    void* cookie = nullptr;
};

class EventLog : public NetSocketSink {
public:
    void OnSocketEvent(int sck, int event, int error, void* cookie) override {
        events.push_back({sck, event, error, cookie});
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

// A handler that runs the event loop would start a batch inside the batch being dispatched.
// Debug builds stop there; release builds deliver the inner events only once the handler
// has returned, and the outer batch survives a socket closed in between.
void PumpInsideAHandler() {
    QObject parent;
    EventLog log;
    LoopbackPair first, second;
    ASSERT_TRUE(first.Open() && second.Open());
    first.b.Watch(&log, &parent, false);
    second.b.Watch(&log, &parent, false);
    const int firstFd = first.b.Fd();
    const int secondFd = second.b.Fd();
    bool seenInside = true;
    log.onEvent = [&](int sck, int event) {
        char buf[16];
        if (event != NetEventRead)
            return;
        NetRecv(sck, buf, sizeof buf);
        if (sck != firstFd)
            return;
        ASSERT_EQ(NetSend(second.a.Fd(), "two", 3), 3);
        ASSERT_TRUE(WaitReadable(secondFd));
        Pump(20);
        seenInside = log.Count(secondFd, NetEventRead) > 0;
    };
    ASSERT_EQ(NetSend(first.a.Fd(), "one", 3), 3);
    ASSERT_TRUE(PumpUntil([&] { return log.Count(firstFd, NetEventRead) > 0; }));
    EXPECT_FALSE(seenInside);
    ASSERT_TRUE(PumpUntil([&] { return log.Count(secondFd, NetEventRead) > 0; }));
    EXPECT_EQ(log.Count(secondFd, NetEventRead), 1);
}

TEST(NetSocketDeathTest, AHandlerThatRunsTheEventLoopIsAFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEBUG_DEATH(PumpInsideAHandler(), "inside a socket event handler");
}

TEST(NetSocket, EachEventCarriesItsSocketsCookieAlsoAfterAMove) {
    QObject parent;
    EventLog log;
    LoopbackPair first, second;
    ASSERT_TRUE(first.Open() && second.Open());
    int firstRecord = 0;
    int secondRecord = 0;
    first.b.Watch(&log, &parent, false, &firstRecord);
    second.b.Watch(&log, &parent, false, &secondRecord);
    // The owner's record of a connection may take the socket over from a temporary.
    NetSocket moved = std::move(second.b);
    log.onEvent = [](int sck, int) {
        char buf[16];
        NetRecv(sck, buf, sizeof buf);
    };
    ASSERT_EQ(NetSend(first.a.Fd(), "one", 3), 3);
    ASSERT_EQ(NetSend(second.a.Fd(), "two", 3), 3);
    ASSERT_TRUE(PumpUntil([&] {
        return log.Count(first.b.Fd(), NetEventRead) > 0 && log.Count(moved.Fd(), NetEventRead) > 0;
    }));
    for (const Event& e : log.events) {
        EXPECT_EQ(e.cookie, e.sck == moved.Fd() ? static_cast<void*>(&secondRecord)
                                                : static_cast<void*>(&firstRecord));
    }
}

// What an epoll call refuses reaches the owner as an event carrying the errno, on a later
// turn of the loop, with the socket's cookie; a socket closed before then hears nothing.
TEST(NetSocket, ASocketTheEventSetRefusesIsReportedOnce) {
    QObject parent;
    EventLog log;
    int record = 0;
    // A regular file cannot be watched by epoll.
    NetSocket file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(file.IsOpen());
    errno = 0;
    EXPECT_FALSE(file.Watch(&log, &parent, false, &record));
    EXPECT_EQ(errno, EPERM);
    EXPECT_TRUE(log.events.empty()) << "never inside the call that asked";
    ASSERT_TRUE(PumpUntil([&] { return !log.events.empty(); }));
    Pump(20);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].sck, file.Fd());
    EXPECT_EQ(log.events[0].event, NetEventRead);
    EXPECT_EQ(log.events[0].error, EPERM);
    EXPECT_EQ(log.events[0].cookie, &record);

    NetSocket closedFirst(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(closedFirst.Watch(&log, &parent, true));
    closedFirst.Close();
    Pump(20);
    EXPECT_EQ(log.events.size(), 1u);
}

// Out of descriptors, the event set itself cannot be made: watching fails with that error,
// and works again under the same parent once descriptors are free.
TEST(NetSocket, AnEventSetThatCannotBeMadeIsReportedAndRetried) {
    QObject parent;
    EventLog log;
    NetSocket listener;
    ASSERT_TRUE(listener.Create() && listener.Bind(0) && listener.Listen());
    // A set made while descriptors are plenty (this also lets the undefined-behaviour
    // sanitizer check these types before it has no descriptor left for its own checks).
    QObject earlier;
    NetSocket earlierListener;
    ASSERT_TRUE(earlierListener.Create() && earlierListener.Bind(0) && earlierListener.Listen());
    ASSERT_TRUE(earlierListener.Watch(&log, &earlier, true));
    // A low limit, so that running out takes a few descriptors, not a million.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(listener.Fd()) + 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    int fd;
    while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0)
        fillers.push_back(fd);
    const int openError = errno;
    errno = 0;
    const bool watched = listener.Watch(&log, &parent, true);
    const int error = errno;
    for (int f : fillers)
        ::close(f);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(openError, EMFILE);
    EXPECT_FALSE(watched);
    EXPECT_EQ(error, EMFILE);
    ASSERT_TRUE(PumpUntil([&] { return !log.events.empty(); }));
    EXPECT_EQ(log.events[0].event, NetEventAccept);
    EXPECT_EQ(log.events[0].error, EMFILE);

    EXPECT_TRUE(listener.Watch(&log, &parent, true));
    NetSocket client;
    ASSERT_TRUE(client.Create() && client.ConnectTo("127.0.0.1", listener.LocalPort()));
    EXPECT_TRUE(PumpUntil([&] { return log.Count(listener.Fd(), NetEventAccept) > 0; }));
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

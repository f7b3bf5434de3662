// A peer that vanishes without closing is noticed on both sides of a connection within 15 s,
// and the detection adds no byte to what the peer's program reads.

#include "net/NetSocket.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int kNoticeBoundMs = 15000;
// The child's exit codes.
constexpr int kNoNamespace = 77;
constexpr int kSetUpFailed = 70;

int IntOption(int fd, int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    return getsockopt(fd, level, name, &value, &len) == 0 ? value : -1;
}

// A connected pair on 127.0.0.1: the connecting side and the accepted side.
struct Pair {
    NetSocket listener;
    NetSocket client;
    NetSocket server;
};

bool WaitWritable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 5000) == 1;
}

bool Connect(Pair& pair) {
    if (!pair.listener.Create() || !pair.listener.Bind(0) || !pair.listener.Listen())
        return false;
    if (!pair.client.Create() || !pair.client.ConnectTo("127.0.0.1", pair.listener.LocalPort()) ||
        !WaitWritable(pair.client.Fd()))
        return false;
    pollfd p{pair.listener.Fd(), POLLIN, 0};
    if (poll(&p, 1, 5000) != 1)
        return false;
    pair.server = pair.listener.Accept(nullptr);
    return pair.server.IsOpen();
}

bool SetLoopbackUp(bool up) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        req.ifr_flags =
            static_cast<short>(up ? (req.ifr_flags | IFF_UP) : (req.ifr_flags & ~IFF_UP));
        ok = ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    }
    if (fd >= 0)
        close(fd);
    return ok;
}

// Milliseconds until the socket reports ETIMEDOUT, or -1 when it reported anything else or
// nothing within the wait.
long MsUntilTimedOut(int fd, std::chrono::steady_clock::time_point from, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) != 1)
        return -1;
    char byte;
    if (recv(fd, &byte, 1, MSG_DONTWAIT) >= 0 || errno != ETIMEDOUT)
        return -1;
    const auto elapsed = std::chrono::steady_clock::now() - from;
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// In a network of its own (a new user and network namespace), so that taking its loopback
// down silences exactly this connection: no close, no reset, nothing at all arrives. The
// client has data in flight (as after a heart beat); the server side is idle.
int SilentDropInOwnNetwork() {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return kNoNamespace;
    Pair pair;
    if (!SetLoopbackUp(true) || !Connect(pair))
        return kSetUpFailed;
    if (!SetLoopbackUp(false) || NetSend(pair.client.Fd(), "K", 1) != 1)
        return kSetUpFailed;
    const auto from = std::chrono::steady_clock::now();
    const long server = MsUntilTimedOut(pair.server.Fd(), from, 2 * kNoticeBoundMs);
    const long client = MsUntilTimedOut(pair.client.Fd(), from, 2 * kNoticeBoundMs);
    const bool serverOk = server >= 0 && server <= kNoticeBoundMs;
    const bool clientOk = client >= 0 && client <= kNoticeBoundMs;
    return (serverOk ? 0 : 1) | (clientOk ? 0 : 2);
}

} // namespace

TEST(SilentDrop, BothSidesOfAConnectionProbeAndTimeOut) {
    Pair pair;
    ASSERT_TRUE(Connect(pair));
    for (const NetSocket* side : {&pair.client, &pair.server}) {
        const int fd = side->Fd();
        EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), NetSocket::kKeepAliveIdleSeconds);
        EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), NetSocket::kKeepAliveIntervalSeconds);
        EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT), NetSocket::kKeepAliveProbes);
        EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), NetSocket::kSilentDropMs);
        EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    }
}

// The keep-alive probes carry no data: an idle connection, probed for longer than its idle
// time, gives its peer nothing to read.
TEST(SilentDrop, ProbesGiveThePeerNothingToRead) {
    Pair pair;
    ASSERT_TRUE(Connect(pair));
    pollfd p[2] = {{pair.client.Fd(), POLLIN, 0}, {pair.server.Fd(), POLLIN, 0}};
    const int waitMs =
        (NetSocket::kKeepAliveIdleSeconds + 2 * NetSocket::kKeepAliveIntervalSeconds) * 1000;
    EXPECT_EQ(poll(p, 2, waitMs), 0);
}

TEST(SilentDrop, BothSidesNoticeAVanishedPeerWithinFifteenSeconds) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(SilentDropInOwnNetwork());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    if (code == kNoNamespace)
        GTEST_SKIP() << "this system gives no network namespace to the test";
    ASSERT_NE(code, kSetUpFailed);
    EXPECT_EQ(code & 1, 0) << "the idle side did not notice within " << kNoticeBoundMs << " ms";
    EXPECT_EQ(code & 2, 0) << "the sending side did not notice within " << kNoticeBoundMs << " ms";
}

#include "net/NetSocket.h"

#include "NetPoller.h"

#include <QObject>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

NetSocket::~NetSocket() {
    Close();
}

NetSocket::NetSocket(NetSocket&& other) noexcept {
    *this = std::move(other);
}

NetSocket& NetSocket::operator=(NetSocket&& other) noexcept {
    if (this == &other)
        return *this;
    Close();
    // The epoll set refers to the socket object, so the registration follows it.
    QObject* parent = other.m_pPoller ? other.m_pPoller->parent() : nullptr;
    NetSocketSink* sink = other.m_pSink;
    void* cookie = other.m_pCookie;
    const bool reading = other.m_Reading;
    other.StopWatching();
    m_Fd = std::exchange(other.m_Fd, -1);
    m_Listening = std::exchange(other.m_Listening, false);
    m_ConnectPending = std::exchange(other.m_ConnectPending, false);
    m_WriteQueued = std::exchange(other.m_WriteQueued, false);
    if (parent) {
        Watch(sink, parent, m_Listening, cookie);
        if (!reading)
            PauseReading();
    }
    return *this;
}

static bool SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool NetSocket::Create() {
    Close();
    m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return m_Fd >= 0;
}

bool NetSocket::Bind(unsigned short port) {
    int on = 1;
    setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    return ::bind(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

bool NetSocket::Listen() {
    return ::listen(m_Fd, SOMAXCONN) == 0;
}

unsigned short NetSocket::LocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (m_Fd < 0 || getsockname(m_Fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

bool NetSocket::ConnectTo(const std::string& ipv4, unsigned short port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    PrepareConnection();
    if (::connect(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    m_ConnectPending = true;
    UpdateInterest();
    return true;
}

// Best effort: a kernel that refuses an option still carries the connection as before.
static void DetectSilentDrop(int fd) {
    const int on = 1;
    const int idle = NetSocket::kKeepAliveIdleSeconds;
    const int interval = NetSocket::kKeepAliveIntervalSeconds;
    const int probes = NetSocket::kKeepAliveProbes;
    const unsigned int timeout = NetSocket::kSilentDropMs;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
}

void NetSocket::PrepareConnection() {
    if (m_Fd < 0)
        return;
    SetNonBlocking(m_Fd);
    int on = 1;
    // Packets are small and latency-bound: never wait for a delayed acknowledgement.
    setsockopt(m_Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    DetectSilentDrop(m_Fd);
}

NetSocket NetSocket::Accept(std::string* peerIp) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int fd =
        ::accept4(m_Fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    NetSocket accepted(fd);
    if (fd < 0)
        return accepted;
    accepted.PrepareConnection();
    if (peerIp) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        *peerIp = text;
    }
    return accepted;
}

bool NetSocket::Watch(NetSocketSink* sink, QObject* parent, bool listening, void* cookie) {
    StopWatching();
    if (m_Fd < 0 || parent == nullptr) {
        errno = EBADF;
        return false;
    }
    m_pSink = sink;
    m_pCookie = cookie;
    m_Listening = listening;
    m_Reading = true;
    m_pPoller = NetPoller::For(parent);
    m_pPoller->Add(this);
    return UpdateInterest();
}

bool NetSocket::UpdateInterest() {
    if (!m_pPoller)
        return true;
    uint32_t events = 0;
    if (m_Reading)
        events |= m_Listening ? EPOLLIN : (EPOLLIN | EPOLLRDHUP);
    if (!m_Listening && WritabilityWanted())
        events |= EPOLLOUT;
    return m_pPoller->SetInterest(this, events);
}

void NetSocket::WantWrite(bool queued) {
    if (m_WriteQueued == queued)
        return;
    m_WriteQueued = queued;
    UpdateInterest();
}

void NetSocket::PauseReading() {
    if (!m_Reading)
        return;
    m_Reading = false;
    UpdateInterest();
}

void NetSocket::ResumeReading() {
    if (m_Reading || !m_pPoller)
        return;
    m_Reading = true;
    UpdateInterest();
}

void NetSocket::StopWatching() {
    if (m_pPoller)
        m_pPoller->Remove(this);
    m_pPoller = nullptr;
    m_pSink = nullptr;
    m_pCookie = nullptr;
    m_Reading = false;
}

bool NetSocket::Close() {
    StopWatching();
    m_ConnectPending = false;
    m_WriteQueued = false;
    m_Listening = false;
    if (m_Fd < 0)
        return true;
    int fd = std::exchange(m_Fd, -1);
    return ::close(fd) == 0;
}

// 1 when the peer has sent data (or the socket has an error to report), 0 when it has
// closed, -1 when there is nothing to read after all.
static int PeekState(int fd) {
    char probe;
    long n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return -1;
    return n == 0 ? 0 : 1;
}

void NetSocket::OnReadable(bool peerClosed) {
    NetSocketSink* sink = m_pSink;
    void* cookie = m_pCookie;
    int fd = m_Fd;
    if (!sink || fd < 0)
        return;
    if (m_Listening) {
        sink->OnSocketEvent(fd, NetEventAccept, 0, cookie);
        return;
    }
    if (m_ConnectPending) {
        // A failed connect also makes the socket readable; reading would clear its error.
        OnWritable();
        return;
    }
    int state = PeekState(fd);
    if (state > 0) {
        // Data, or a socket error that the owner's receive reports with its errno.
        sink->OnSocketEvent(fd, NetEventRead, 0, cookie);
        // Data followed by the peer's close: report the close in the same batch when the
        // owner has taken everything, so that it is not left for a later turn.
        if (!peerClosed || m_Fd != fd || m_pSink != sink || !m_Reading)
            return;
        state = PeekState(fd);
    }
    if (state == 0) {
        // A closed socket stays readable for ever: report the close once, then stop reading.
        PauseReading();
        sink->OnSocketEvent(fd, NetEventClose, 0, cookie);
    }
}

void NetSocket::OnWritable() {
    NetSocketSink* sink = m_pSink;
    void* cookie = m_pCookie;
    int fd = m_Fd;
    if (!sink || fd < 0)
        return;
    if (m_ConnectPending) {
        m_ConnectPending = false;
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        UpdateInterest();
        sink->OnSocketEvent(fd, NetEventConnect, err, cookie);
        if (err != 0 || m_Fd != fd)
            return;
        // As after any finished connect, the socket is now writable for a first send.
        sink->OnSocketEvent(fd, NetEventWrite, 0, cookie);
        return;
    }
    if (!m_WriteQueued) {
        UpdateInterest();
        return;
    }
    sink->OnSocketEvent(fd, NetEventWrite, 0, cookie);
}

long NetSend(int fd, const char* data, long len) {
    return ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
}

long NetRecv(int fd, char* data, long len) {
    return ::recv(fd, data, static_cast<size_t>(len), 0);
}

#include "net/NetSocket.h"

#include <QObject>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <unordered_map>
#include <utility>

// One epoll set for the sockets watched under one parent object. The Qt loop watches the
// set's descriptor; each time it is ready, one batch of events is read and dispatched.
class NetPoller : public QObject {
public:
    // The poller owned by parent, created on first use.
    static NetPoller* For(QObject* parent) {
        for (QObject* child : parent->children()) {
            if (auto* poller = dynamic_cast<NetPoller*>(child))
                return poller;
        }
        return new NetPoller(parent);
    }

    ~NetPoller() override {
        // Sockets that outlive their parent stop being watched instead of dangling.
        for (auto& [sck, unused] : m_Sockets)
            sck->m_pPoller = nullptr;
        if (m_EpollFd >= 0)
            ::close(m_EpollFd);
    }

    void Add(NetSocket* sck) {
        m_Sockets.emplace(sck, false);
        ++m_SinkUsers[sck->m_pSink];
    }

    void Remove(NetSocket* sck) {
        auto it = m_Sockets.find(sck);
        if (it == m_Sockets.end())
            return;
        if (it->second)
            epoll_ctl(m_EpollFd, EPOLL_CTL_DEL, sck->m_Fd, nullptr);
        m_Sockets.erase(it);
        auto users = m_SinkUsers.find(sck->m_pSink);
        if (users != m_SinkUsers.end() && --users->second == 0)
            m_SinkUsers.erase(users);
        // Events of this batch still waiting for the socket must not reach whatever takes its
        // place (a slot reused by an accept in the same batch).
        for (int d = 0; d < m_Depth; ++d) {
            Frame& frame = *m_Frames[d];
            for (int i = 0; i < frame.n; ++i) {
                if (frame.ev[i].data.ptr == sck)
                    frame.ev[i].data.ptr = nullptr;
            }
        }
    }

    // Asks the kernel for exactly the events wanted. A socket that wants none leaves the set,
    // since a hung-up descriptor would otherwise be reported on every wake-up.
    void SetInterest(NetSocket* sck, uint32_t events) {
        auto it = m_Sockets.find(sck);
        if (it == m_Sockets.end())
            return;
        if (events == 0) {
            if (it->second)
                epoll_ctl(m_EpollFd, EPOLL_CTL_DEL, sck->m_Fd, nullptr);
            it->second = false;
            return;
        }
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = sck;
        epoll_ctl(m_EpollFd, it->second ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, sck->m_Fd, &ev);
        it->second = true;
    }

private:
    static constexpr int MAX_BATCH = 256;
    static constexpr int MAX_DEPTH = 8;

    explicit NetPoller(QObject* parent) : QObject(parent) {
        m_EpollFd = epoll_create1(EPOLL_CLOEXEC);
        if (m_EpollFd < 0)
            return;
        m_pNotifier = new QSocketNotifier(m_EpollFd, QSocketNotifier::Read, this);
        QObject::connect(m_pNotifier, &QSocketNotifier::activated, [this] { RunBatch(); });
    }

    bool SinkAlive(NetSocketSink* sink) const { return m_SinkUsers.count(sink) != 0; }

    // One wake-up's events. A handler that runs a nested event loop (the client's shot loop
    // does) gets the events that arrive meanwhile in a nested batch, as it did with one
    // notifier per socket; the outer batch then finds those sockets drained, or gone.
    struct Frame {
        std::array<epoll_event, MAX_BATCH> ev;
        int n = 0;
    };

    void RunBatch() {
        if (m_Depth == MAX_DEPTH)
            return; // the set stays ready: an outer turn picks the rest up
        Frame frame;
        frame.n = epoll_wait(m_EpollFd, frame.ev.data(), MAX_BATCH, 0);
        if (frame.n <= 0)
            return;
        const int n = frame.n;
        std::array<NetSocketSink*, MAX_BATCH> sinks{};
        int sinkCount = 0;
        for (int i = 0; i < n; ++i) {
            auto* sck = static_cast<NetSocket*>(frame.ev[i].data.ptr);
            NetSocketSink* sink = sck->m_pSink;
            bool seen = false;
            for (int k = 0; k < sinkCount && !seen; ++k)
                seen = sinks[k] == sink;
            if (!seen && sink)
                sinks[sinkCount++] = sink;
        }
        m_Frames[m_Depth++] = &frame;
        for (int k = 0; k < sinkCount; ++k) {
            if (SinkAlive(sinks[k]))
                sinks[k]->OnSocketBatchBegin();
        }
        // Connections first, listening sockets last: closes and failures are handled before
        // the accepts that arrived with them.
        for (bool listening : {false, true}) {
            for (int i = 0; i < n; ++i) {
                auto* sck = static_cast<NetSocket*>(frame.ev[i].data.ptr);
                if (sck && sck->m_Listening == listening)
                    Dispatch(frame, i);
            }
        }
        --m_Depth;
        for (int k = 0; k < sinkCount; ++k) {
            if (SinkAlive(sinks[k]))
                sinks[k]->OnSocketBatchEnd();
        }
    }

    void Dispatch(Frame& frame, int i) {
        auto* sck = static_cast<NetSocket*>(frame.ev[i].data.ptr);
        const uint32_t ev = frame.ev[i].events;
        if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
            if (sck->m_Listening || sck->m_Reading)
                Readable(sck, ev);
        }
        // The read may have closed or replaced the socket.
        sck = static_cast<NetSocket*>(frame.ev[i].data.ptr);
        if (sck && !sck->m_Listening && (ev & (EPOLLOUT | EPOLLHUP | EPOLLERR)) &&
            sck->WritabilityWanted())
            sck->OnWritable();
    }

    static void Readable(NetSocket* sck, uint32_t ev) {
        const bool plainData = (ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) == 0;
        if (plainData && !sck->m_Listening && !sck->m_ConnectPending && sck->m_pSink) {
            // Readable without a hang-up or an error can only mean that bytes wait: no need
            // to look at them first.
            sck->m_pSink->OnSocketMessage(sck->m_Fd, NetEventRead, 0);
            return;
        }
        sck->OnReadable((ev & (EPOLLRDHUP | EPOLLHUP)) != 0);
    }

    int m_EpollFd = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    std::unordered_map<NetSocket*, bool> m_Sockets; // socket -> in the kernel's set
    std::unordered_map<NetSocketSink*, int> m_SinkUsers;
    std::array<Frame*, MAX_DEPTH> m_Frames{};
    int m_Depth = 0;
};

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
    const bool reading = other.m_Reading;
    other.StopWatching();
    m_Fd = std::exchange(other.m_Fd, -1);
    m_Listening = std::exchange(other.m_Listening, false);
    m_ConnectPending = std::exchange(other.m_ConnectPending, false);
    m_WriteQueued = std::exchange(other.m_WriteQueued, false);
    if (parent) {
        Watch(sink, parent, m_Listening);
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

void NetSocket::PrepareConnection() {
    if (m_Fd < 0)
        return;
    SetNonBlocking(m_Fd);
    int on = 1;
    // Packets are small and latency-bound: never wait for a delayed acknowledgement.
    setsockopt(m_Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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

void NetSocket::Watch(NetSocketSink* sink, QObject* parent, bool listening) {
    StopWatching();
    if (m_Fd < 0 || parent == nullptr)
        return;
    m_pSink = sink;
    m_Listening = listening;
    m_Reading = true;
    m_pPoller = NetPoller::For(parent);
    m_pPoller->Add(this);
    UpdateInterest();
}

void NetSocket::UpdateInterest() {
    if (!m_pPoller)
        return;
    uint32_t events = 0;
    if (m_Reading)
        events |= m_Listening ? EPOLLIN : (EPOLLIN | EPOLLRDHUP);
    if (!m_Listening && WritabilityWanted())
        events |= EPOLLOUT;
    m_pPoller->SetInterest(this, events);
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

void NetSocket::StopWatching() {
    if (m_pPoller)
        m_pPoller->Remove(this);
    m_pPoller = nullptr;
    m_pSink = nullptr;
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
    int fd = m_Fd;
    if (!sink || fd < 0)
        return;
    if (m_Listening) {
        sink->OnSocketMessage(fd, NetEventAccept, 0);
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
        sink->OnSocketMessage(fd, NetEventRead, 0);
        // Data followed by the peer's close: report the close in the same batch when the
        // owner has taken everything, so that it is not left for a later turn.
        if (!peerClosed || m_Fd != fd || m_pSink != sink || !m_Reading)
            return;
        state = PeekState(fd);
    }
    if (state == 0) {
        // A closed socket stays readable for ever: report the close once, then stop reading.
        PauseReading();
        sink->OnSocketMessage(fd, NetEventClose, 0);
    }
}

void NetSocket::OnWritable() {
    NetSocketSink* sink = m_pSink;
    int fd = m_Fd;
    if (!sink || fd < 0)
        return;
    if (m_ConnectPending) {
        m_ConnectPending = false;
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        UpdateInterest();
        sink->OnSocketMessage(fd, NetEventConnect, err);
        if (err != 0 || m_Fd != fd)
            return;
        // As after any finished connect, the socket is now writable for a first send.
        sink->OnSocketMessage(fd, NetEventWrite, 0);
        return;
    }
    if (!m_WriteQueued) {
        UpdateInterest();
        return;
    }
    sink->OnSocketMessage(fd, NetEventWrite, 0);
}

long NetSend(int fd, const char* data, long len) {
    return ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
}

long NetRecv(int fd, char* data, long len) {
    return ::recv(fd, data, static_cast<size_t>(len), 0);
}

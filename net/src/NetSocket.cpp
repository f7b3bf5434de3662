#include "net/NetSocket.h"

#include <QObject>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
    m_Fd = std::exchange(other.m_Fd, -1);
    m_Listening = other.m_Listening;
    m_ConnectPending = other.m_ConnectPending;
    m_WriteQueued = other.m_WriteQueued;
    m_pSink = std::exchange(other.m_pSink, nullptr);
    m_pReadNtf = std::exchange(other.m_pReadNtf, nullptr);
    m_pWriteNtf = std::exchange(other.m_pWriteNtf, nullptr);
    // The notifiers' callbacks capture the socket object, so they must follow it.
    if (m_pReadNtf || m_pWriteNtf) {
        QObject* parent = m_pReadNtf ? m_pReadNtf->parent() : m_pWriteNtf->parent();
        NetSocketSink* sink = m_pSink;
        bool listening = m_Listening;
        StopWatching();
        Watch(sink, parent, listening);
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
    if (m_pWriteNtf)
        m_pWriteNtf->setEnabled(true);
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
    if (m_Fd < 0)
        return;
    m_pSink = sink;
    m_Listening = listening;
    m_pReadNtf = new QSocketNotifier(m_Fd, QSocketNotifier::Read, parent);
    QObject::connect(m_pReadNtf, &QSocketNotifier::activated, [this] { OnReadable(); });
    if (!listening) {
        m_pWriteNtf = new QSocketNotifier(m_Fd, QSocketNotifier::Write, parent);
        m_pWriteNtf->setEnabled(m_ConnectPending || m_WriteQueued);
        QObject::connect(m_pWriteNtf, &QSocketNotifier::activated, [this] { OnWritable(); });
    }
}

void NetSocket::WantWrite(bool queued) {
    m_WriteQueued = queued;
    if (m_pWriteNtf)
        m_pWriteNtf->setEnabled(m_ConnectPending || m_WriteQueued);
}

void NetSocket::PauseReading() {
    if (m_pReadNtf)
        m_pReadNtf->setEnabled(false);
}

static void Retire(QSocketNotifier*& ntf) {
    if (!ntf)
        return;
    // A notifier may be retired from inside its own signal, so it is deleted later.
    ntf->setEnabled(false);
    QObject::disconnect(ntf, nullptr, nullptr, nullptr);
    ntf->deleteLater();
    ntf = nullptr;
}

void NetSocket::StopWatching() {
    Retire(m_pReadNtf);
    Retire(m_pWriteNtf);
    m_pSink = nullptr;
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

void NetSocket::OnReadable() {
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
    char probe;
    long n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (n == 0) {
        // A closed socket stays readable for ever: report the close once, then stop reading.
        PauseReading();
        sink->OnSocketMessage(fd, NetEventClose, 0);
        return;
    }
    // Data, or a socket error that the owner's receive reports with its errno.
    sink->OnSocketMessage(fd, NetEventRead, 0);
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
        m_pWriteNtf->setEnabled(m_WriteQueued);
        sink->OnSocketMessage(fd, NetEventConnect, err);
        if (err != 0 || m_Fd != fd)
            return;
        // As after any finished connect, the socket is now writable for a first send.
        sink->OnSocketMessage(fd, NetEventWrite, 0);
        return;
    }
    if (!m_WriteQueued) {
        m_pWriteNtf->setEnabled(false);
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

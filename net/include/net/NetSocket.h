// Non-blocking POSIX TCP sockets watched by the program's single-threaded Qt event loop.
//
// Each NetSocket owns one file descriptor. Watched sockets that share a parent object share
// one epoll set (NetPoller); the Qt loop watches only that set's descriptor, so a wake-up
// costs in proportion to the sockets that are ready, not to all the sockets open. Readiness
// is turned into the events the rest of the network code expects and handed to a
// NetSocketSink, together with the cookie the socket was watched with:
//   - listening socket readable          -> NetEvent::Accept
//   - connected socket readable          -> NetEvent::Read, or NetEvent::Close once the peer
//                                           has closed (reading is then no longer watched)
//   - pending connect finished           -> NetEvent::Connect (error = errno), then Write
//   - writable while bytes are queued    -> NetEvent::Write
// Writability is watched only while a connect is pending or the owner says bytes are queued,
// so the loop never spins. Error codes are errno values; EAGAIN is "would block". When the
// epoll set itself fails for a socket, its sink hears so on a later turn of the loop, as an
// event carrying the errno (Accept for a listening socket, Connect while a connect is
// pending, Read otherwise).
//
// The events of one wake-up form a batch. Within a batch, connected sockets are handled
// before listening ones, so a close that arrived together with a new connection is seen
// first. Each sink hears OnSocketBatchBegin before its first event of a batch and
// OnSocketBatchEnd after the last, which lets it hold back output until the batch is done.
// Handlers run to completion: a handler that runs the event loop, and so would start a
// batch inside a batch, is a fault (debug builds abort).
#pragma once

#include <memory>
#include <string>

class QObject;
class NetPoller;

// Event values as the notification's event field carries them (they appear in log lines).
enum NetEvent : int {
    NetEventRead = 1,
    NetEventWrite = 2,
    NetEventAccept = 8,
    NetEventConnect = 16,
    NetEventClose = 32,
};

class NetSocketSink {
public:
    virtual ~NetSocketSink() = default;
    // sck is the socket's file descriptor; error is 0 or an errno value; cookie is what the
    // socket was watched with. Sinks that tell their sockets apart by descriptor alone may
    // implement OnSocketMessage instead.
    virtual void OnSocketEvent(int sck, int event, int error, void* cookie) {
        (void)cookie;
        OnSocketMessage(sck, event, error);
    }
    virtual void OnSocketMessage(int sck, int event, int error) {
        (void)sck;
        (void)event;
        (void)error;
    }
    virtual void OnSocketBatchBegin() {}
    virtual void OnSocketBatchEnd() {}
};

class NetSocket {
public:
    NetSocket() = default;
    explicit NetSocket(int fd) : m_Fd(fd) {}
    ~NetSocket();
    NetSocket(NetSocket&& other) noexcept;
    NetSocket& operator=(NetSocket&& other) noexcept;
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    int Fd() const { return m_Fd; }
    bool IsOpen() const { return m_Fd >= 0; }

    // Creates a non-blocking IPv4 TCP socket. Returns false with errno set.
    bool Create();
    // Binds to any local address (SO_REUSEADDR) on the port and listens with the system's
    // largest backlog. Port 0 takes an ephemeral port. Returns false with errno set.
    bool Bind(unsigned short port);
    bool Listen();
    // The local port the socket is bound to, 0 when unknown.
    unsigned short LocalPort() const;
    // Starts a non-blocking connect to a dotted IPv4 address. Returns false with errno set
    // unless the connect completed or is in progress.
    bool ConnectTo(const std::string& ipv4, unsigned short port);
    // Accepts one pending connection as a non-blocking socket with TCP_NODELAY. Returns an
    // invalid socket with errno set when none could be accepted.
    NetSocket Accept(std::string* peerIp);

    // Sets TCP_NODELAY, O_NONBLOCK and the silent-drop detection below on an adopted
    // descriptor (accepted and connecting sockets get all of them).
    void PrepareConnection();

    // A peer that vanishes without closing (a pulled cable, a closed lid, a Wi-Fi hand-over)
    // fails the connection within kSilentDropMs, on whichever side: keep-alive probes start
    // after kKeepAliveIdleSeconds without traffic, and the kernel gives up on unacknowledged
    // data or probes after kSilentDropMs (TCP_USER_TIMEOUT). The failure is reported as a
    // receive error (ETIMEDOUT). Probes carry no data: the peer's program never sees them.
    static constexpr int kKeepAliveIdleSeconds = 4;
    static constexpr int kKeepAliveIntervalSeconds = 2;
    static constexpr int kKeepAliveProbes = 3;
    static constexpr int kSilentDropMs = 10000;

    // Watches the socket and reports events to sink, each with cookie (the owner's record of
    // the connection, so that no handler looks it up again). Listening sockets report Accept.
    // parent owns the epoll set shared by all sockets watched with the same parent, so that
    // it does not outlive the event loop's objects. Returns false with errno set when the
    // set refused the socket; the sink also hears of that failure unless the socket is
    // closed first.
    bool Watch(NetSocketSink* sink, QObject* parent, bool listening, void* cookie = nullptr);
    // Tells the layer whether bytes wait to be sent, so writability is watched only then.
    void WantWrite(bool queued);
    // Stops reporting readability (used when reading can make no further progress).
    void PauseReading();
    // Reports readability again after PauseReading.
    void ResumeReading();

    // Closes the descriptor. Returns false with errno set when close failed.
    bool Close();

private:
    friend class NetPoller;
    void StopWatching();
    bool UpdateInterest();
    // peerClosed: the readiness also said that the peer has shut down its side.
    void OnReadable(bool peerClosed);
    void OnWritable();
    void Notify(int event, int error) { m_pSink->OnSocketEvent(m_Fd, event, error, m_pCookie); }
    bool WritabilityWanted() const { return m_ConnectPending || m_WriteQueued; }

    int m_Fd = -1;
    bool m_Listening = false;
    bool m_ConnectPending = false;
    bool m_WriteQueued = false;
    bool m_Reading = false;
    NetSocketSink* m_pSink = nullptr;
    void* m_pCookie = nullptr;
    NetPoller* m_pPoller = nullptr;
};

// Sends with MSG_NOSIGNAL, so a closed peer gives EPIPE instead of a signal.
long NetSend(int fd, const char* data, long len);
long NetRecv(int fd, char* data, long len);

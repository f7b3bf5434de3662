// Non-blocking POSIX TCP sockets watched by the program's single-threaded Qt event loop.
//
// Each NetSocket owns one file descriptor. When it is watched, readiness is turned into the
// events the rest of the network code expects and handed to a NetSocketSink:
//   - listening socket readable          -> NetEvent::Accept
//   - connected socket readable          -> NetEvent::Read, or NetEvent::Close once the peer
//                                           has closed (reading is then no longer watched)
//   - pending connect finished           -> NetEvent::Connect (error = errno), then Write
//   - writable while bytes are queued    -> NetEvent::Write
// Writability is watched only while a connect is pending or the owner says bytes are queued,
// so the loop never spins. Error codes are errno values; EAGAIN is "would block".
#pragma once

#include <memory>
#include <string>

class QObject;
class QSocketNotifier;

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
    // sck is the socket's file descriptor; error is 0 or an errno value.
    virtual void OnSocketMessage(int sck, int event, int error) = 0;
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

    // Sets TCP_NODELAY and O_NONBLOCK on an adopted descriptor (accepted sockets get both).
    void PrepareConnection();

    // Watches the socket and reports events to sink. Listening sockets report Accept.
    // parent owns the notifiers so that none outlives the event loop's objects.
    void Watch(NetSocketSink* sink, QObject* parent, bool listening);
    // Tells the layer whether bytes wait to be sent, so writability is watched only then.
    void WantWrite(bool queued);
    // Stops reporting readability (used when reading can make no further progress).
    void PauseReading();

    // Closes the descriptor. Returns false with errno set when close failed.
    bool Close();

private:
    void StopWatching();
    void OnReadable();
    void OnWritable();

    int m_Fd = -1;
    bool m_Listening = false;
    bool m_ConnectPending = false;
    bool m_WriteQueued = false;
    NetSocketSink* m_pSink = nullptr;
    QSocketNotifier* m_pReadNtf = nullptr;
    QSocketNotifier* m_pWriteNtf = nullptr;
};

// Sends with MSG_NOSIGNAL, so a closed peer gives EPIPE instead of a signal.
long NetSend(int fd, const char* data, long len);
long NetRecv(int fd, char* data, long len);

#pragma once
// A small TCP relay for the tests: clients connect to it and it forwards every byte, both
// ways, to a server on 127.0.0.1. The test plays the network between them: it cuts every
// connection (both sides see a close), stalls them silently (nothing passes, nothing closes)
// and takes the link down (new connections are accepted and closed at once, so that each
// attempt is counted and fails).

#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <vector>

namespace quellin::test {

class TcpProxy {
public:
    explicit TcpProxy(quint16 serverPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    quint16 Port() const { return m_Listener.serverPort(); }
    // Connections accepted so far, forwarded or not.
    int Accepted() const { return m_Accepted; }
    // Connections being forwarded now.
    int Open() const;

    void SetDown(bool down) { m_Down = down; }
    void CutAll();
    void StallAll();
    // Forwards again what the stall held back, closes included.
    void ResumeAll();

private:
    struct Link {
        std::unique_ptr<QTcpSocket> client;
        std::unique_ptr<QTcpSocket> server;
        bool stalled = false;
    };
    void Accept();
    void Pump(Link& link);

    quint16 m_ServerPort;
    QTcpServer m_Listener;
    std::vector<std::unique_ptr<Link>> m_Links;
    int m_Accepted = 0;
    bool m_Down = false;
};

} // namespace quellin::test

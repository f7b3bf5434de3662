/*
 * Relays each accepted connection to the server port on 127.0.0.1. Accept pairs the accepted
 * socket with a new outgoing socket in a Link. Every readyRead, disconnected, errorOccurred and
 * connected signal on either socket runs Pump, which copies the waiting bytes across and closes
 * both sides once either side is no longer connected. While a link is stalled, Pump does nothing,
 * so bytes stay buffered in the sockets until ResumeAll. The destructor closes the listener before
 * cutting the links, so no connection arrives during teardown.
 */
#include "TcpProxy.h"

#include <QHostAddress>

namespace quellin::test {

TcpProxy::TcpProxy(quint16 serverPort) : m_ServerPort(serverPort) {
    QObject::connect(&m_Listener, &QTcpServer::newConnection, &m_Listener, [this] { Accept(); });
    m_Listener.listen(QHostAddress::LocalHost, 0);
}

TcpProxy::~TcpProxy() {
    m_Listener.close();
    CutAll();
}

int TcpProxy::Open() const {
    int open = 0;
    for (const auto& link : m_Links) {
        // Only the client side's state is counted.
        open += link->client->state() == QAbstractSocket::ConnectedState;
    }
    return open;
}

void TcpProxy::Accept() {
    while (QTcpSocket* accepted = m_Listener.nextPendingConnection()) {
        ++m_Accepted;
        // Connections refused while down still add to m_Accepted, so the test can count each
        // attempt.
        if (m_Down) {
            accepted->abort();
            accepted->deleteLater();
            continue;
        }
        auto link = std::make_unique<Link>();
        link->client.reset(accepted);
        // The accepted socket is a child of the listener; removing the parent makes the Link's
        // unique_ptr its only owner.
        accepted->setParent(nullptr);
        link->server = std::make_unique<QTcpSocket>();
        // Each Link is heap-held, so raw stays valid as m_Links grows. Using the socket as the
        // context object ends each connection when that socket is destroyed.
        Link* raw = link.get();
        for (QTcpSocket* side : {raw->client.get(), raw->server.get()}) {
            QObject::connect(side, &QTcpSocket::readyRead, side, [this, raw] { Pump(*raw); });
            QObject::connect(side, &QTcpSocket::disconnected, side, [this, raw] { Pump(*raw); });
            QObject::connect(side, &QTcpSocket::errorOccurred, side, [this, raw] { Pump(*raw); });
        }
        QObject::connect(raw->server.get(), &QTcpSocket::connected, raw->server.get(),
                         [this, raw] { Pump(*raw); });
        raw->server->connectToHost(QHostAddress::LocalHost, m_ServerPort);
        m_Links.push_back(std::move(link));
    }
}

// Each side's bytes to the other, then a close that either side made to the other.
void TcpProxy::Pump(Link& link) {
    // Client bytes sent while the outgoing socket is still connecting wait in the client socket's
    // buffer. The connected signal pumps them through afterwards.
    if (link.stalled || link.server->state() == QAbstractSocket::ConnectingState ||
        link.server->state() == QAbstractSocket::HostLookupState) {
        return;
    }
    QTcpSocket& client = *link.client;
    QTcpSocket& server = *link.server;
    if (server.state() == QAbstractSocket::ConnectedState && client.bytesAvailable() > 0) {
        server.write(client.readAll());
    }
    if (client.state() == QAbstractSocket::ConnectedState && server.bytesAvailable() > 0) {
        client.write(server.readAll());
    }
    // disconnectFromHost sends what is already written before closing, so bytes copied just above
    // still arrive.
    if (client.state() != QAbstractSocket::ConnectedState ||
        server.state() != QAbstractSocket::ConnectedState) {
        client.disconnectFromHost();
        server.disconnectFromHost();
    }
}

void TcpProxy::CutAll() {
    for (auto& link : m_Links) {
        // abort closes at once without sending pending data, so both ends see the cut before the
        // sockets are destroyed.
        link->client->abort();
        link->server->abort();
    }
    m_Links.clear();
}

void TcpProxy::StallAll() {
    for (auto& link : m_Links) {
        link->stalled = true;
    }
}

void TcpProxy::ResumeAll() {
    for (auto& link : m_Links) {
        link->stalled = false;
        // One pump per link forwards what was held back, and closes both sides if either went away
        // during the stall.
        Pump(*link);
    }
}

} // namespace quellin::test

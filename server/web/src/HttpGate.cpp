#include "web/HttpGate.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

namespace web {

namespace {

constexpr int SWEEP_MS = 500;

const char* ReasonPhrase(int status) {
    switch (status) {
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Bad Request";
    }
}

} // namespace

CHttpGate::CHttpGate(const HttpLimits& limits, HttpCounters& counters, QObject* parent)
    : QTcpServer(parent), m_Limits(limits), m_Counters(counters) {
    m_Clock.start();
    m_SweepTimer.setInterval(SWEEP_MS);
    connect(&m_SweepTimer, &QTimer::timeout, this, [this] { Sweep(); });
    m_SweepTimer.start();
}

CHttpGate::~CHttpGate() {
    // The sockets are our children and go with us; nothing may call back into the tables.
    for (auto it = m_Connections.begin(); it != m_Connections.end(); ++it)
        it.key()->disconnect(this);
}

QString CHttpGate::AddressKey(QTcpSocket* socket) {
    QHostAddress a = socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = a.toIPv4Address(&mapped);
    if (mapped)
        a = QHostAddress(v4);
    return a.toString();
}

void CHttpGate::Refuse(QTcpSocket* socket, int status) {
    const QByteArray body = QByteArray::number(status) + ' ' + ReasonPhrase(status) + '\n';
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(reply);
    socket->disconnectFromHost();
}

void CHttpGate::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    const QString address = AddressKey(socket);
    const bool overTotal = m_Connections.size() >= m_Limits.maxConnections;
    const bool overAddress = m_PerAddress.value(address) >= m_Limits.maxConnectionsPerAddress;
    if (overTotal || overAddress) {
        ++(overTotal ? m_Counters.refusedTotal : m_Counters.refusedPerAddress);
        ++m_Counters.responses[503];
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        Refuse(socket, 503);
        return;
    }
    // Bounds what the socket holds of an unfinished request (the library keeps it all).
    socket->setReadBufferSize(m_Limits.maxRequestBytes + 1);
    m_Connections.insert(socket, Connection{address, Now() + m_Limits.idleMs, 0});
    ++m_PerAddress[address];
    m_Counters.openConnections = static_cast<uint64_t>(m_Connections.size());
    // Connected before the library's own handler, so it sees every read first.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { Forget(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Forget(socket); });
    addPendingConnection(socket);
}

void CHttpGate::OnReadyRead(QTcpSocket* socket) {
    auto it = m_Connections.find(socket);
    if (it == m_Connections.end())
        return;
    // The library reads everything on each notice, so what is available now is new.
    const qint64 fresh = socket->bytesAvailable();
    it->pendingBytes += fresh;
    const bool headOk = it->headDone || HeadWithinLimit(*it, socket->peek(fresh));
    if (it->pendingBytes <= m_Limits.maxRequestBytes && headOk)
        return;
    ++m_Counters.responses[431];
    // The library must not parse what is left of it.
    QObject::disconnect(socket, &QTcpSocket::readyRead, parent(), nullptr);
    Forget(socket);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    Refuse(socket, 431);
}

bool CHttpGate::HeadWithinLimit(Connection& c, const QByteArray& fresh) const {
    for (char ch : fresh) {
        if (ch == '\r')
            continue;
        if (ch != '\n') {
            ++c.lineLength;
            continue;
        }
        if (c.lineLength == 0 && c.headLines > 0) {
            c.headDone = true; // the blank line after the headers
            return true;
        }
        c.headLines += c.lineLength > 0;
        c.lineLength = 0;
        // The request line and maxHeaders header lines.
        if (c.headLines > m_Limits.maxHeaders + 1)
            return false;
    }
    return true;
}

void CHttpGate::RequestArrived(QTcpSocket* socket) {
    auto it = m_Connections.find(socket);
    if (it == m_Connections.end())
        return;
    it->pendingBytes = 0;
    it->headLines = 0;
    it->lineLength = 0;
    it->headDone = false;
    it->deadlineMs = Now() + m_Limits.idleMs;
}

void CHttpGate::Forget(QTcpSocket* socket) {
    auto it = m_Connections.find(socket);
    if (it == m_Connections.end())
        return;
    auto count = m_PerAddress.find(it->address);
    if (count != m_PerAddress.end() && --*count <= 0)
        m_PerAddress.erase(count);
    m_Connections.erase(it);
    m_Counters.openConnections = static_cast<uint64_t>(m_Connections.size());
}

void CHttpGate::Refill(Bucket& b, int64_t now) const {
    // Tokens in thousandths: requestsPerSecond tokens a second is that many per millisecond.
    const int64_t capacity = 2000LL * m_Limits.requestsPerSecond;
    b.milliTokens = std::min(capacity, b.milliTokens + (now - b.atMs) * m_Limits.requestsPerSecond);
    b.atMs = now;
}

bool CHttpGate::TakeRequestToken(const QString& address) {
    const int64_t now = Now();
    auto it = m_Buckets.find(address);
    if (it == m_Buckets.end()) {
        if (m_Buckets.size() >= m_Limits.maxAddresses)
            Sweep();
        if (m_Buckets.size() >= m_Limits.maxAddresses)
            return false; // every slot is an address still spending: refuse rather than forget
        it = m_Buckets.insert(address, Bucket{2000LL * m_Limits.requestsPerSecond, now});
    }
    Refill(*it, now);
    if (it->milliTokens < 1000)
        return false;
    it->milliTokens -= 1000;
    return true;
}

void CHttpGate::Sweep() {
    const int64_t now = Now();
    QList<QTcpSocket*> late;
    for (auto it = m_Connections.begin(); it != m_Connections.end(); ++it) {
        const bool idle = now > it->deadlineMs;
        const bool unread = it.key()->bytesToWrite() > m_Limits.maxUnsentBytes;
        if (idle || unread)
            late.append(it.key());
    }
    for (QTcpSocket* socket : late) {
        ++m_Counters.closedIdle;
        Forget(socket);
        socket->abort();
        // The library lets go of a socket whose request it cannot parse without deleting
        // it; the socket is our child, so it is ours to delete.
        socket->deleteLater();
    }
    // Addresses whose allowance is whole again are forgotten.
    const int64_t full = 2000LL * m_Limits.requestsPerSecond;
    for (auto it = m_Buckets.begin(); it != m_Buckets.end();) {
        Refill(*it, now);
        it = it->milliTokens >= full ? m_Buckets.erase(it) : std::next(it);
    }
}

} // namespace web

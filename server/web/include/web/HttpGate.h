// The listening socket of the web side, and the limits the HTTP library does not keep:
// - connections: at most maxConnections in all and maxConnectionsPerAddress from one remote
//   address; a connection over either gets a 503 and is closed at once;
// - request size: a socket never buffers more than maxRequestBytes + 1 of an unfinished
//   request; a request that grows past maxRequestBytes gets a 431 and is closed before the
//   library has parsed it;
// - time: a connection must complete a request within idleMs of opening or of its previous
//   request, so idle keep-alive connections and clients that dribble a request both go;
// - replies: a connection that leaves more than maxUnsentBytes of replies unread is closed;
// - rate: requestsPerSecond per remote address, with bursts of twice that (token bucket);
//   the server answers 429 beyond it. The table of addresses holds at most maxAddresses.
// - header lines: at most maxHeaders after the request line, counted as the bytes arrive
//   (the library keeps only one header of each name, so its count cannot be trusted);
// The URL length is checked on the parsed request (WebServer), within the request-size bound.
#pragma once

#include "web/WebContent.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <cstdint>

class QTcpSocket;

namespace web {

struct HttpLimits {
    int maxConnections = 256;
    int maxConnectionsPerAddress = 8;
    int requestsPerSecond = 20;
    int maxRequestBytes = 16 * 1024;
    int maxHeaders = 48;
    int maxUrlBytes = 2048;
    int idleMs = 10000;
    int64_t maxUnsentBytes = 1024 * 1024;
    int maxAddresses = 10000;
};

class CHttpGate : public QTcpServer {
public:
    CHttpGate(const HttpLimits& limits, HttpCounters& counters, QObject* parent = nullptr);
    ~CHttpGate() override;

    // A whole request arrived on socket: its time and size allowances start again.
    void RequestArrived(QTcpSocket* socket);
    // Takes one request from the address's allowance; false when it has none left.
    bool TakeRequestToken(const QString& address);
    // Answers with a bare status and closes the connection.
    static void Refuse(QTcpSocket* socket, int status);
    static QString AddressKey(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection {
        QString address;
        int64_t deadlineMs = 0;
        int64_t pendingBytes = 0;
        // The request's head as it streams in: lines seen and the current line's length.
        int headLines = 0;
        int lineLength = 0;
        bool headDone = false;
    };
    struct Bucket {
        int64_t milliTokens = 0;
        int64_t atMs = 0;
    };

    void OnReadyRead(QTcpSocket* socket);
    // Counts the head's lines in fresh bytes; false once they are more than the limit.
    bool HeadWithinLimit(Connection& c, const QByteArray& fresh) const;
    void Forget(QTcpSocket* socket);
    void Sweep();
    void Refill(Bucket& b, int64_t now) const;
    int64_t Now() const { return m_Clock.elapsed(); }

    HttpLimits m_Limits;
    HttpCounters& m_Counters;
    QHash<QTcpSocket*, Connection> m_Connections;
    QHash<QString, int> m_PerAddress;
    QHash<QString, Bucket> m_Buckets;
    QTimer m_SweepTimer;
    QElapsedTimer m_Clock;
};

} // namespace web

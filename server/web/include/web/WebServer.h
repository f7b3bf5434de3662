// The read-only web site of the games server: Qt's HTTP server module, run in the server's
// own event loop, so that every page is built from the loop's data as it stands between two
// socket events, with no locks and no copies. Each request costs microseconds (the standings
// come from an ordered index), so the loop never waits on the web side for long.
#pragma once

#include "web/HttpGate.h"
#include "web/WebContent.h"

#include <QAbstractHttpServer>
#include <QHostAddress>

#include <memory>

namespace web {

class CWebServer : public QAbstractHttpServer {
public:
    CWebServer(const CGmsSvr& svr, const HttpLimits& limits, QObject* parent = nullptr);

    // Listens on address:port (0: any free port). False with a message on failure.
    bool Listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 Port() const;
    const HttpCounters& Counters() const { return m_Counters; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Response Answer(const QHttpServerRequest& request, QTcpSocket* socket);
    void Send(const QHttpServerRequest& request, QTcpSocket* socket, const Response& response);

    HttpLimits m_Limits;
    HttpCounters m_Counters;
    CWebContent m_Content;
    CHttpGate* m_Gate = nullptr; // owned by the QAbstractHttpServer once bound
};

} // namespace web

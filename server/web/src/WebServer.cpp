/*
 * Serves read-only HTTP pages. Listen creates the gate, makes it listen and binds it to the
 * server. After that, each request goes through handleRequest, which tells the gate a request
 * arrived, builds a Response in Answer and writes it with Send. Answer refuses requests in a fixed
 * order (method, request token, header count, URL length, path form) before it hands the encoded
 * path and query to the content object. Send counts each response it writes by status, in the
 * counters shared with the gate and the content, and puts fixed headers before the response's own.
 */
#include "web/WebServer.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

namespace web {

CWebServer::CWebServer(const CGmsSvr& svr, const HttpLimits& limits, QObject* parent)
    : QAbstractHttpServer(parent), m_Limits(limits), m_Content(svr, m_Counters) {}

// Returns false and fills error, when one is given, if the gate cannot listen. m_Gate is set only
// on success, so Port stays 0 and Answer must not run before a successful call.
bool CWebServer::Listen(const QHostAddress& address, quint16 port, QString* error) {
    auto gate = std::make_unique<CHttpGate>(m_Limits, m_Counters, this);
    if (!gate->listen(address, port)) {
        if (error)
            *error = gate->errorString();
        return false;
    }
    // The gate leaves the unique_ptr only after listen succeeded; on failure it is destroyed when
    // gate goes out of scope.
    m_Gate = gate.release();
    bind(m_Gate);
    return true;
}

quint16 CWebServer::Port() const {
    return m_Gate ? m_Gate->serverPort() : 0;
}

Response CWebServer::Answer(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString address = CHttpGate::AddressKey(socket);
    // The method is checked before the token is taken, so a non-GET request answered with 405 uses
    // no token.
    if (request.method() != QHttpServerRequest::Method::Get)
        return CWebContent::Error(405);
    if (!m_Gate->TakeRequestToken(address))
        return CWebContent::Error(429);
    if (request.headers().size() > m_Limits.maxHeaders)
        return CWebContent::Error(431);
    // Path and query are measured in percent-encoded form, so a non-ASCII byte counts as three;
    // e.g. a 10-byte path with a 5-byte query totals 15 against maxUrlBytes.
    const QByteArray path = request.url().path(QUrl::FullyEncoded).toLatin1();
    const QByteArray query = request.url().query(QUrl::FullyEncoded).toLatin1();
    if (path.size() + query.size() > m_Limits.maxUrlBytes)
        return CWebContent::Error(414);
    if (!path.startsWith('/'))
        return CWebContent::Error(400);
    // The views point into path and query, which live until Get returns.
    return m_Content.Get(std::string_view(path.constData(), static_cast<size_t>(path.size())),
                         std::string_view(query.constData(), static_cast<size_t>(query.size())));
}

bool CWebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The gate hears of the request before any check in Answer, so refused requests are reported
    // to it as well.
    m_Gate->RequestArrived(socket);
    Send(request, socket, Answer(request, socket));
    // Returning true tells the base class the request was handled, so missingHandler is not
    // reached for it.
    return true;
}

void CWebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    Send(request, socket, CWebContent::Error(404));
}

void CWebServer::Send(const QHttpServerRequest& request, QTcpSocket* socket, const Response& r) {
    // The status is counted before anything is written, for error pages as well as content.
    ++m_Counters.responses[r.status];
    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(r.status));
    responder.writeHeader("Content-Type", QByteArray::fromStdString(r.contentType));
    responder.writeHeader("Content-Length", QByteArray::number(static_cast<qint64>(r.body.size())));
    // Pages load nothing but their own style sheet, and never run a script.
    responder.writeHeader("Content-Security-Policy",
                          "default-src 'none'; style-src 'self'; form-action 'self'; "
                          "base-uri 'none'; frame-ancestors 'none'");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader("Cache-Control", "no-cache");
    // The response's own headers are written after the fixed ones.
    for (const auto& [name, value] : r.headers)
        responder.writeHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    responder.writeBody(r.body.data(), static_cast<qint64>(r.body.size()));
}

} // namespace web

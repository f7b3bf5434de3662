/*
 * Creates and starts the web server only when a nonzero HttpPort was given, passing on the
 * per-address connection and request limits.
 */
#include "WebSite.h"

std::unique_ptr<web::CWebServer> StartWebSite(const CGmsSvr& svr, const VorlaneOptions& opts,
                                              std::string* error) {
    if (opts.HttpPort == 0)
        return nullptr;
    web::HttpLimits limits;
    limits.maxConnectionsPerAddress = opts.HttpConnectionsPerAddress;
    limits.requestsPerSecond = opts.HttpRequestsPerSecond;
    auto site = std::make_unique<web::CWebServer>(svr, limits);
    QString why;
    // On failure the reason Listen reports is joined with the address and port, and the server
    // object is discarded.
    if (!site->Listen(QHostAddress(QString::fromStdString(opts.HttpAddress)), opts.HttpPort,
                      &why)) {
        *error = "Cannot serve the web site on " + opts.HttpAddress + " port " +
                 std::to_string(opts.HttpPort) + ": " + why.toStdString();
        return nullptr;
    }
    return site;
}

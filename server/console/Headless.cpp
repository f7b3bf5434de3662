/*
 * Runs the game server without a window, driven by a QCoreApplication event loop. RunHeadless
 * configures CGmsSvr from the options and routes its error and commentary logs to stderr and
 * stdout through StreamLogControl. It also starts the optional web site. SIGINT and SIGTERM only
 * write a byte to a pipe. A QSocketNotifier on the pipe's read end quits the event loop, and then
 * the server is shut down.
 */
#include "Headless.h"
#include "WebSite.h"

#include "server/GmsSvr.h"
#include "server/ServerTimerHost.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int g_SignalPipe[2] = {-1, -1};

// Writes one byte and nothing else, because write is async-signal-safe and Qt calls are not. The
// result is ignored: the pipe is non-blocking, so a full pipe already holds a pending byte that
// will wake the loop.
void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_SignalPipe[1], &byte, 1);
}

// Writes each log entry as one line to a stream.
class StreamLogControl : public NetLogControl {
public:
    explicit StreamLogControl(FILE* stream) : m_Stream(stream) {}
    void RemoveLeading(int) override {}
    void ClearAll() override {}
    // Drops every carriage return and then skips leading newlines; newlines inside the text are
    // kept. For example, "\r\n\nready" prints "ready" plus one newline, and text made only of CR
    // and LF prints nothing.
    void AppendAtEnd(std::string_view text) override {
        std::string line;
        line.reserve(text.size() + 1);
        for (char c : text) {
            if (c != '\r')
                line += c;
        }
        size_t start = line.find_first_not_of('\n');
        if (start == std::string::npos)
            return;
        std::fputs(line.c_str() + start, m_Stream);
        std::fputc('\n', m_Stream);
        // Flushes after each entry so lines appear at once even when the stream is piped or
        // redirected.
        std::fflush(m_Stream);
    }

private:
    FILE* m_Stream;
};

bool InstallStopSignals() {
    // O_NONBLOCK keeps the handler from blocking on a full pipe.
    if (::pipe2(g_SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    return sigaction(SIGINT, &sa, nullptr) == 0 && sigaction(SIGTERM, &sa, nullptr) == 0;
}

} // namespace

int RunHeadless(int argc, char** argv, const VorlaneOptions& opts) {
    QCoreApplication app(argc, argv);
    CGmsSvr svr;
    svr.SetPort(opts.Port);
    if (!opts.DbDir.empty())
        svr.SetDbDir(opts.DbDir);
    svr.SetThrottleSettings(opts.Throttle);
    svr.SetGamesKept(opts.GamesKept);
    svr.SetExtensionSettings(opts.Extensions);
    if (!CreateDbFolder(svr.DbDir()))
        std::fprintf(stderr, "Cannot create the database folder %s\n", svr.DbDir().c_str());

    StreamLogControl errors(stderr);
    StreamLogControl commentary(stdout);
    svr.Log().SetErrorOn(true);
    svr.Log().SetCommentaryOn(opts.Commentary);
    // The commentary stream is attached only when commentary was requested.
    CHeadlessSvrWindow window(svr, &errors, opts.Commentary ? &commentary : nullptr);

    if (!InstallStopSignals()) {
        std::fprintf(stderr, "Cannot install the signal handlers\n");
        return 1;
    }
    // This must come after InstallStopSignals, since the notifier needs the pipe's read end to
    // exist.
    QSocketNotifier stopNotifier(g_SignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    if (!svr.StartGmsSvr(&window, true))
        return 1;
    std::string error;
    std::unique_ptr<web::CWebServer> site = StartWebSite(svr, opts, &error);
    // A non-empty error means the site failed, so the already running game server is shut down
    // before exiting.
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        svr.ShutDownGmsSvr(false);
        return 1;
    }
    std::fprintf(stderr, "Tovel Games Server Active.  PORT: %d\n", svr.ListeningPort());
    if (site)
        std::fprintf(stderr, "Web site on %s port %d\n", opts.HttpAddress.c_str(), site->Port());
    // Returns once a stop signal has triggered quit.
    app.exec();
    svr.ShutDownGmsSvr(false);
    return 0;
}

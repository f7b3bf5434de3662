// Load client for the games server.
//
// Starts the server (the same core the vorlane program runs) in a child process on a free
// loopback port with a scratch database, then connects 150 clients that register, pair up
// into 75 games and run for a while:
//   - every client sends a heart beat every 9 s and a lobby chat line every 2 s;
//   - each pair exchanges an ArrowPosition every 100 ms and a MoveData every 2 s,
//     alternating direction.
// It then shows that a 151st connection is refused while the 150 keep working, and prints
// the relay latency of ArrowPosition (p50, p99, max) and the server's CPU time.
//
// Usage: vorlane_load [--seconds N] [--lobby]   (--lobby: players stay in the lobby state,
// so that every chat line fans out to all the others)
#include "server/GmsSvr.h"
#include "server/ServerTimerHost.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RawFrame.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 150;
constexpr int64_t MS = 1000000;
constexpr int64_t HEART_BEAT_NS = 9000 * MS;
constexpr int64_t CHAT_NS = 2000 * MS;
constexpr int64_t ARROW_NS = 100 * MS;
constexpr int64_t MOVE_NS = 2000 * MS;

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

struct Client {
    int fd = -1;
    std::string name;
    std::string in;
    std::string out;
    uint16_t idx = 0;
    bool gotInit = false;
    bool identified = false;
    bool closed = false;
    int partner = -1;
    bool paired = false;
    int64_t nextBeat = 0;
    int64_t nextChat = 0;
    long received = 0;
};

struct Stats {
    std::vector<int64_t> arrowSentAt; // by sequence number
    std::vector<int64_t> latencies;
    long moves = 0;
    long chats = 0;
    long relayFailed = 0;
};

int ConnectTo(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

void Queue(Client& c, char type, const std::string& payload) {
    c.out += Frame(type, payload);
}

void Flush(Client& c) {
    while (!c.out.empty() && !c.closed) {
        ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0)
            c.out.erase(0, static_cast<size_t>(n));
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        else
            c.closed = true;
    }
}

bool Cut(std::string& buf, char* type, std::string* payload) {
    if (buf.size() < 5 || buf[0] != ';')
        return false;
    size_t lenEnd = buf.find(';', 1);
    if (lenEnd == std::string::npos || lenEnd + 2 >= buf.size())
        return false;
    size_t len = std::stoul(buf.substr(1, lenEnd - 1));
    if (buf.size() < lenEnd + 3 + len)
        return false;
    *type = buf[lenEnd + 1];
    *payload = buf.substr(lenEnd + 3, len);
    buf.erase(0, lenEnd + 3 + len);
    return true;
}

void Handle(std::vector<Client>& all, Client& c, char type, const std::string& p, Stats& st) {
    ++c.received;
    switch (type) {
    case 'A':
        c.gotInit = true;
        break;
    case 'G': {
        GamerId g{};
        if (GamerIdFromBuf(nullptr, p.data(), static_cast<int>(p.size()), &g) &&
            c.name == g.UserName) {
            c.idx = g.GmrIdx;
            c.identified = true;
        }
        break;
    }
    case 'h':
        c.paired = true;
        if (c.partner >= 0)
            all[c.partner].paired = true;
        break;
    case 'g': {
        const int64_t at = Now();
        const uint32_t seq = static_cast<uint32_t>(GetU16(p.data())) |
                             (static_cast<uint32_t>(GetU16(p.data() + 2)) << 16);
        if (seq < st.arrowSentAt.size())
            st.latencies.push_back(at - st.arrowSentAt[seq]);
        break;
    }
    case 'c':
        ++st.moves;
        break;
    case 'F':
        ++st.chats;
        break;
    case 'U':
        ++st.relayFailed;
        break;
    default:
        break;
    }
}

void Pump(std::vector<Client>& all, Stats& st, int timeoutMs) {
    std::vector<pollfd> fds;
    for (Client& c : all) {
        short ev = POLLIN;
        if (!c.out.empty())
            ev |= POLLOUT;
        fds.push_back({c.closed ? -1 : c.fd, ev, 0});
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
        return;
    for (size_t i = 0; i < all.size(); ++i) {
        Client& c = all[i];
        if (fds[i].revents & POLLOUT)
            Flush(c);
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[16384];
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                c.closed = true;
            continue;
        }
        c.in.append(buf, static_cast<size_t>(n));
        char type;
        std::string payload;
        while (Cut(c.in, &type, &payload))
            Handle(all, c, type, payload, st);
    }
}

template <class Pred> bool PumpUntil(std::vector<Client>& all, Stats& st, Pred done) {
    const int64_t deadline = Now() + 20000 * MS;
    while (!done() && Now() < deadline) {
        for (Client& c : all)
            Flush(c);
        Pump(all, st, 10);
    }
    return done();
}

pid_t StartServer(unsigned short* port, const std::filesystem::path& db) {
    NetSocket probe;
    probe.Create();
    probe.Bind(0);
    *port = probe.LocalPort();
    probe.Close();
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    int argc = 1;
    char name[] = "vorlane-load-server";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CGmsSvr svr;
    svr.SetPort(*port);
    svr.SetDbDir(db);
    CreateDbFolder(db);
    svr.Log().SetErrorOn(false);
    CHeadlessSvrWindow window(svr, nullptr, nullptr);
    if (!svr.StartGmsSvr(&window, true))
        _exit(1);
    app.exec();
    _exit(0);
}

double CpuSeconds(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return -1;
    unsigned long utime = 0, stime = 0;
    // Fields after the command: state, then 10 numbers, then utime and stime.
    std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int64_t Percentile(std::vector<int64_t> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t at = static_cast<size_t>(q * static_cast<double>(v.size() - 1));
    return v[at];
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool lobby = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--lobby") == 0)
            lobby = true;
    }
    char tmpl[] = "/tmp/vorlane-load-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const std::filesystem::path db = std::filesystem::path(tmpl) / "db";
    unsigned short port = 0;
    const pid_t server = StartServer(&port, db);
    Stats st;
    std::vector<Client> all(CLIENTS);
    int failures = 0;
    auto fail = [&](const char* what) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    };

    // Connect and register everyone.
    for (int i = 0; i < CLIENTS; ++i) {
        Client& c = all[i];
        for (int attempt = 0; attempt < 500 && c.fd < 0; ++attempt) {
            c.fd = ConnectTo(port);
            if (c.fd < 0)
                usleep(10000);
        }
        if (c.fd < 0) {
            fail("connect");
            kill(server, SIGKILL);
            return 1;
        }
        char name[16];
        std::snprintf(name, sizeof name, "load%03d", i);
        c.name = name;
        Queue(c, 'B', "REG1");
        Queue(c, 'D', c.name);
        Queue(c, 'E', "pass1");
        Queue(c, 'K', "A");
        c.partner = i ^ 1;
    }
    if (!PumpUntil(all, st, [&] {
            return std::all_of(all.begin(), all.end(),
                               [](const Client& c) { return c.identified; });
        }))
        fail("not every client was identified");

    // The 151st connection is refused at once.
    int extra = ConnectTo(port);
    bool refused = false;
    if (extra >= 0) {
        pollfd pfd{extra, POLLIN, 0};
        char b[64];
        if (::poll(&pfd, 1, 5000) == 1 && ::recv(extra, b, sizeof b, 0) == 0)
            refused = true;
        ::close(extra);
    }
    if (!refused)
        fail("the 151st connection was not refused");

    // Pair up: the odd client accepts its even neighbour's offer.
    for (int i = 1; i < CLIENTS; i += 2)
        Queue(all[i], 'h',
              std::string{static_cast<char>(all[i - 1].idx & 0xFF),
                          static_cast<char>(all[i - 1].idx >> 8)});
    if (!PumpUntil(all, st, [&] {
            return std::all_of(all.begin(), all.end(), [](const Client& c) { return c.paired; });
        }))
        fail("not every pair was made");
    if (!lobby) {
        for (Client& c : all)
            Queue(c, 'Q', std::string(1, '\1'));
    }

    // The measured run.
    const int64_t start = Now();
    const double cpuStart = CpuSeconds(server);
    for (int i = 0; i < CLIENTS; ++i) {
        all[i].nextBeat = start + HEART_BEAT_NS * i / CLIENTS;
        all[i].nextChat = start + CHAT_NS * i / CLIENTS;
    }
    std::vector<int64_t> nextArrow(CLIENTS / 2), nextMove(CLIENTS / 2);
    std::vector<int> turn(CLIENTS / 2, 0);
    for (int p = 0; p < CLIENTS / 2; ++p) {
        nextArrow[p] = start + ARROW_NS * p / (CLIENTS / 2);
        nextMove[p] = start + MOVE_NS * p / (CLIENTS / 2);
    }
    long arrowsSent = 0, movesSent = 0, chatsSent = 0;
    const int64_t end = start + static_cast<int64_t>(seconds) * 1000 * MS;
    while (Now() < end) {
        const int64_t now = Now();
        int64_t next = end;
        for (Client& c : all) {
            if (now >= c.nextBeat) {
                Queue(c, 'K', "A");
                c.nextBeat += HEART_BEAT_NS;
            }
            if (now >= c.nextChat) {
                Queue(c, 'F', "\n" + c.name + ": load test line");
                ++chatsSent;
                c.nextChat += CHAT_NS;
            }
            next = std::min({next, c.nextBeat, c.nextChat});
        }
        for (int p = 0; p < CLIENTS / 2; ++p) {
            Client& from = all[2 * p + (turn[p] & 1)];
            if (now >= nextArrow[p]) {
                const uint32_t seq = static_cast<uint32_t>(st.arrowSentAt.size());
                char payload[4];
                PutU16(payload, static_cast<uint16_t>(seq & 0xFFFF));
                PutU16(payload + 2, static_cast<uint16_t>(seq >> 16));
                Queue(from, 'g', std::string(payload, 4));
                Flush(from);
                st.arrowSentAt.push_back(Now());
                ++arrowsSent;
                ++turn[p];
                nextArrow[p] += ARROW_NS;
            }
            if (now >= nextMove[p]) {
                char move[MOVE_DATA_SZ];
                BuildMoveData({540, 300, 50, 0, 0}, move);
                Queue(from, 'c', std::string(move, MOVE_DATA_SZ));
                ++movesSent;
                nextMove[p] += MOVE_NS;
            }
            next = std::min({next, nextArrow[p], nextMove[p]});
        }
        for (Client& c : all)
            Flush(c);
        const int64_t wait = next - Now();
        Pump(all, st, wait > 0 ? static_cast<int>((wait + MS - 1) / MS) : 0);
    }
    // Let the last packets arrive.
    PumpUntil(all, st, [&] { return static_cast<long>(st.latencies.size()) >= arrowsSent; });
    const double elapsed = static_cast<double>(Now() - start) / 1e9;
    const double cpu = CpuSeconds(server) - cpuStart;

    int alive = 0;
    for (const Client& c : all)
        alive += !c.closed;
    if (alive != CLIENTS)
        fail("a client lost its connection");
    if (static_cast<long>(st.latencies.size()) != arrowsSent)
        fail("arrow positions were lost");
    if (st.relayFailed != 0)
        fail("the relay answered U");

    std::printf("clients connected            %d (151st refused: %s)\n", alive,
                refused ? "yes" : "no");
    std::printf("players state                %s\n", lobby ? "lobby" : "in game");
    std::printf("run time                     %.1f s\n", elapsed);
    std::printf("sent: arrows %ld, moves %ld, chat lines %ld\n", arrowsSent, movesSent, chatsSent);
    std::printf("received: arrows %zu, moves %ld, chat lines %ld\n", st.latencies.size(), st.moves,
                st.chats);
    std::printf("relay latency (ArrowPosition) p50 %.1f us, p99 %.1f us, max %.1f us\n",
                static_cast<double>(Percentile(st.latencies, 0.50)) / 1e3,
                static_cast<double>(Percentile(st.latencies, 0.99)) / 1e3,
                static_cast<double>(Percentile(st.latencies, 1.0)) / 1e3);
    std::printf("server CPU time              %.2f s = %.2f%% of one core\n", cpu,
                100.0 * cpu / elapsed);

    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return failures == 0 ? 0 : 1;
}

// Load and latency client for the server's web site.
//
//   vorlane_web_load --seed DIR --players N
//       writes a player database of N players (names p0000000...) with spread ratings
//   vorlane_web_load --port P --target T [--connections C] [--seconds S] [--players N]
//       keeps C keep-alive connections to 127.0.0.1:P busy for S seconds, each sending its next
//       request as soon as the reply is in, and prints the requests per second and the p50 and
//       p99 latency; T is standings (a random page), player (a random player's page), metrics,
//       or mix (all three in turn)
// The last line starts "RESULT" with the figures in key=value form.
#include "server/Database.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Writes DB_P.txt as a run of encoded records, each preceded by "\r\n". The fixed seed makes the
// same database every time. Returns 0 if the stream is still good after the last write, otherwise
// 1.
int Seed(const std::filesystem::path& dir, long players) {
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / "DB_P.txt", std::ios::binary | std::ios::trunc);
    std::mt19937 rng(12345);
    std::normal_distribution<double> rating(1500, 250);
    std::string chunk;
    for (long i = 0; i < players; ++i) {
        PlayerRecord rec{};
        std::snprintf(rec.UserName, sizeof rec.UserName, "p%07d", static_cast<int>(i % 10000000));
        for (uint8_t& b : rec.Pswd)
            b = static_cast<uint8_t>(rng());
        rec.GamesWon = static_cast<uint16_t>(rng() % 500);
        rec.GamesLost = static_cast<uint16_t>(rng() % 500);
        rec.Rating = static_cast<uint16_t>(std::clamp(rating(rng), 1000.0, 3000.0));
        rec.Month = 12;
        rec.Year = 2026;
        uint8_t raw[PLAYER_RECORD_SZ];
        EncodePlayerRecord(rec, raw);
        chunk += "\r\n";
        chunk.append(reinterpret_cast<const char*>(raw), sizeof raw);
        // The output is buffered in memory and written in pieces of a little over 1 MiB, so a
        // million players do not mean a million small writes.
        if (chunk.size() > (1 << 20)) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            chunk.clear();
        }
    }
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return out.good() ? 0 : 1;
}

int Connect(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // Turns off Nagle's algorithm, so each small request goes out at once and the measured latency
    // is not stretched by send coalescing.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One client connection. It keeps at most one request in flight. The in field collects received
// bytes until a whole reply is there, sentAt times that request, and kind indexes both kinds and
// latency.
struct Conn {
    int fd = -1;
    std::string in;
    Clock::time_point sentAt;
    int kind = 0;
};

// Bytes of a whole reply at the front of buf, or 0 while it is incomplete.
size_t WholeReply(const std::string& buf, int* status) {
    // A reply is whole once its header block is ended by a blank line and the body bytes named by
    // Content-Length have arrived; with no Content-Length the body is taken as empty. For example,
    // a blank line at offset 100 and Content-Length: 20 need 124 bytes. Offset 9 skips the
    // "HTTP/1.1 " status prefix to read the code.
    const size_t end = buf.find("\r\n\r\n");
    if (end == std::string::npos)
        return 0;
    size_t length = 0;
    const size_t cl = buf.find("Content-Length: ");
    if (cl != std::string::npos && cl < end)
        length = std::strtoul(buf.c_str() + cl + 16, nullptr, 10);
    if (buf.size() < end + 4 + length)
        return 0;
    *status = std::atoi(buf.c_str() + 9);
    return end + 4 + length;
}

// Sorts v in place and takes the element at p times the count, clamped to the last element. With
// 100 values, p 0.5 picks index 50 and p 0.99 picks index 99.
double Percentile(std::vector<double>& v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

int Run(unsigned short port, const std::string& target, int connections, int seconds,
        long players) {
    const char* kinds[] = {"standings", "player", "metrics"};
    std::mt19937 rng(99);
    // Page count rounded up, at least 1: 1001 players give 21 pages. Pages in requests are
    // numbered from 1.
    const long pages = std::max(1L, (players + 49) / 50);
    auto request = [&](int kind) {
        std::string path;
        if (kind == 0)
            path = "/?page=" + std::to_string(1 + static_cast<long>(rng() % pages));
        else if (kind == 1)
            path = "/player/p" + [&] {
                char n[16];
                // A random player number is reduced in the same way as Seed, so it names a player
                // that a database seeded with the same count contains.
                std::snprintf(n, sizeof n, "%07d", static_cast<int>(rng() % players % 10000000));
                return std::string(n);
            }();
        else
            path = "/metrics";
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    };
    int fixed = -1;
    // fixed ends as the index of the target in kinds, or −1 for mix, where kinds rotate across all
    // connections in turn.
    for (int k = 0; k < 3; ++k)
        fixed = target == kinds[k] ? k : fixed;
    if (fixed < 0 && target != "mix") {
        std::fprintf(stderr, "vorlane_web_load: unknown target %s\n", target.c_str());
        return 2;
    }
    std::vector<Conn> conns(static_cast<size_t>(connections));
    std::vector<std::vector<double>> latency(3);
    long errors = 0;
    long next = 0;
    auto send = [&](Conn& c) {
        c.kind = fixed >= 0 ? fixed : static_cast<int>(next++ % 3);
        const std::string req = request(c.kind);
        c.sentAt = Clock::now();
        // MSG_NOSIGNAL makes a write to a closed socket return an error instead of raising
        // SIGPIPE. A partial send counts as failure, and that ends the run with exit 1.
        return ::send(c.fd, req.data(), req.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(req.size());
    };
    for (Conn& c : conns) {
        c.fd = Connect(port);
        if (c.fd < 0 || !send(c)) {
            std::fprintf(stderr, "vorlane_web_load: cannot connect to port %d\n", port);
            return 1;
        }
    }
    const auto start = Clock::now();
    const auto stop = start + std::chrono::seconds(seconds);
    std::vector<pollfd> pfds(conns.size());
    char buf[65536];
    while (Clock::now() < stop) {
        for (size_t i = 0; i < conns.size(); ++i)
            pfds[i] = pollfd{conns[i].fd, POLLIN, 0};
        // The 100 ms timeout lets the stop time be checked even while no reply arrives.
        if (::poll(pfds.data(), pfds.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < conns.size(); ++i) {
            if (!(pfds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Conn& c = conns[i];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            // On a closed or failed connection, the request in flight is dropped as an error, and
            // a fresh connection sends a new request. If reconnecting fails, the whole run stops.
            if (n <= 0) {
                ++errors;
                ::close(c.fd);
                c.in.clear();
                c.fd = Connect(port);
                if (c.fd < 0 || !send(c))
                    return 1;
                continue;
            }
            c.in.append(buf, static_cast<size_t>(n));
            int status = 0;
            if (const size_t whole = WholeReply(c.in, &status)) {
                const double us =
                    std::chrono::duration<double, std::micro>(Clock::now() - c.sentAt).count();
                // Only 200 replies are timed. Any other status is counted as an error and kept out
                // of the percentiles.
                if (status == 200)
                    latency[static_cast<size_t>(c.kind)].push_back(us);
                else
                    ++errors;
                c.in.erase(0, whole);
                // The next request goes out only after this reply is removed, which keeps each
                // connection to one outstanding request.
                if (!send(c))
                    return 1;
            }
        }
    }
    // Requests per second counts only the timed 200 replies, divided by the wall time from the
    // first poll until the loop ends.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    long total = 0;
    for (int k = 0; k < 3; ++k) {
        if (latency[static_cast<size_t>(k)].empty())
            continue;
        total += static_cast<long>(latency[static_cast<size_t>(k)].size());
        std::printf("%-9s %8zu requests, p50 %8.1f us, p99 %8.1f us\n", kinds[k],
                    latency[static_cast<size_t>(k)].size(),
                    Percentile(latency[static_cast<size_t>(k)], 0.50),
                    Percentile(latency[static_cast<size_t>(k)], 0.99));
    }
    std::vector<double> all;
    for (auto& v : latency)
        all.insert(all.end(), v.begin(), v.end());
    std::printf("RESULT target=%s connections=%d players=%ld rps=%.0f p50_us=%.1f p99_us=%.1f "
                "errors=%ld\n",
                target.c_str(), connections, players, static_cast<double>(total) / elapsed,
                Percentile(all, 0.50), Percentile(all, 0.99), errors);
    for (Conn& c : conns)
        ::close(c.fd);
    // The exit status is nonzero if any request failed, even when figures were printed.
    return errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string seedDir;
    std::string target = "standings";
    long players = 1000;
    int connections = 1;
    int seconds = 10;
    unsigned short port = 0;
    // Options are read as name/value pairs. An unknown name is skipped along with its value, and a
    // trailing lone argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const char* v = argv[i + 1];
        if (opt == "--seed")
            seedDir = v;
        else if (opt == "--players")
            players = std::atol(v);
        else if (opt == "--port")
            port = static_cast<unsigned short>(std::atoi(v));
        else if (opt == "--target")
            target = v;
        else if (opt == "--connections")
            connections = std::max(1, std::atoi(v));
        else if (opt == "--seconds")
            seconds = std::max(1, std::atoi(v));
    }
    // --seed takes precedence: seeding runs instead of the load test even if a port is also given.
    if (!seedDir.empty())
        return Seed(seedDir, players);
    // Port 0 is the value when --port is not given, so it is refused here along with a player
    // count below 1.
    if (port == 0 || players < 1) {
        std::fprintf(stderr, "usage: vorlane_web_load --seed DIR --players N | --port P "
                             "--target standings|player|metrics|mix [--connections C] "
                             "[--seconds S] [--players N]\n");
        return 2;
    }
    return Run(port, target, connections, seconds, players);
}

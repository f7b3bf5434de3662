// Log-in benchmark for the games server: how fast a log-in is found among many records, how
// long the server's loop stalls meanwhile, how long the index takes to build, and how many
// password guesses an attacker can make.
//
// For each record count it seeds a scratch database with that many entries in one file (the
// player logged in is the last of them), then:
//   - builds the index in this process and times it (and times the scan of the whole file
//     that a look-up without the index costs);
//   - runs the server (the core of this build in a child process, or the program given with
//     --server) and logs the last player in and out --logins times, while a second, identified
//     client sends Player Info requests back to back: the longest of those round trips is the
//     longest the loop stalled;
//   - unless --no-guess: for --guess-seconds each, an attacker guesses the player's password
//     over 8 connections from one address, then over 100 connections from 100 addresses
//     (127.0.0.1 to 127.0.0.100). Guesses actually checked are counted from the back-off lines
//     of the server's error log (every 5th checked failure of an address and every 20th of an
//     account starts one), or are all of them when the server has no limits.
//
// Usage: vorlane_login_bench [--records N,N,...] [--logins N] [--guess-seconds S]
//                            [--no-guess] [--no-limits] [--server PATH]
//   --no-limits  the in-process server runs without guessing limits (as before they existed)
//   --server     run this vorlane program instead (given --headless, --port, --db-dir and,
//                unless --no-limits, --throttle-loopback)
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
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* TARGET = "Kz_target";
constexpr const char* TARGET_PSWD = "s3cret";
constexpr const char* PINGER = "Pinger";
constexpr const char* PINGER_PSWD = "pingpw";

double CpuNowMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

struct Options {
    std::vector<long> records = {1000, 100000, 1000000};
    int logins = 200;
    int guessSeconds = 20;
    bool guess = true;
    bool limits = true;
    std::string server; // empty: this build's core in a child process
};

// ---- The seeded folder.

std::string EntryBytes(const char* name, const char* pswd) {
    PlayerRecord rec{};
    std::snprintf(rec.UserName, sizeof rec.UserName, "%s", name);
    if (pswd != nullptr)
        MakePasswordVerifier(pswd, rec.Pswd);
    rec.GamesWon = 3;
    rec.GamesLost = 4;
    rec.Rating = 1500;
    rec.Month = 6;
    rec.Year = 2024;
    uint8_t raw[PLAYER_RECORD_SZ];
    EncodePlayerRecord(rec, raw);
    return "\r\n" + std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

void Seed(const std::filesystem::path& dir, long records) {
    std::filesystem::create_directories(dir);
    std::ofstream k(dir / "DB_K.txt", std::ios::binary);
    std::string filler = EntryBytes("K0000000", nullptr);
    for (long i = 0; i + 1 < records; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "K%07ld", i % 10000000);
        std::memcpy(filler.data() + 2, name, 8);
        k.write(filler.data(), static_cast<std::streamsize>(filler.size()));
    }
    k << EntryBytes(TARGET, TARGET_PSWD);
    std::ofstream(dir / "DB_P.txt", std::ios::binary) << EntryBytes(PINGER, PINGER_PSWD);
}

long RssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The look-up as it was before the index: two reads per entry from the start of the file.
bool ScanLookUp(const std::filesystem::path& dir, std::string_view name) {
    const int fd = ::open((dir / CDatabase::FileName(name)).c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    uint8_t sep[2];
    uint8_t rec[PLAYER_RECORD_SZ];
    bool found = false;
    while (!found && ::read(fd, sep, 2) == 2 && ::read(fd, rec, sizeof rec) == sizeof rec) {
        PlayerRecord r{};
        DecodePlayerRecord(rec, &r);
        found = UserNamesMatch(std::string_view(r.UserName, strnlen(r.UserName, 15)), name);
    }
    ::close(fd);
    return found;
}

void MeasureIndex(const std::filesystem::path& dir, long records) {
    NetLog log;
    double best = 1e18;
    double bestCpu = 1e18;
    size_t bytes = 0;
    long rss = 0;
    for (int run = 0; run < 3; ++run) {
        const long before = RssKb();
        CPlayerIndex index(log);
        const double t0 = NowMs();
        const double c0 = CpuNowMs();
        index.Build(dir);
        bestCpu = std::min(bestCpu, CpuNowMs() - c0);
        best = std::min(best, NowMs() - t0);
        bytes = index.MemoryBytes();
        rss = std::max(rss, RssKb() - before);
    }
    // Look-ups through the index, as the server makes them, timed one by one.
    CPlayerIndex index(log);
    index.Build(dir);
    std::vector<double> lookUps;
    int missing = 0;
    for (long i = 0; i < 20000; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "k%07ld", (i * 7919) % std::max(records - 1, 1L));
        PlayerRecord rec{};
        const double t0 = NowMs();
        missing += CDatabase(log, dir, &index).GetPlayerRecord(name, &rec) ? 0 : 1;
        lookUps.push_back(NowMs() - t0);
    }
    std::sort(lookUps.begin(), lookUps.end());
    std::printf("  %zu indexed look-ups (open, find, read, close): p50 %.4f ms, p99 %.4f ms, "
                "max %.4f ms%s\n",
                lookUps.size(), lookUps[lookUps.size() / 2], lookUps[lookUps.size() * 99 / 100],
                lookUps.back(), missing ? " (some not found!)" : "");
    const double t0 = NowMs();
    const bool found = ScanLookUp(dir, TARGET);
    const double scan = NowMs() - t0;
    std::printf("  index build %.1f ms (%.1f ms of CPU); index holds %.2f MB (resident growth "
                "%.2f MB)\n",
                best, bestCpu, static_cast<double>(bytes) / 1e6, static_cast<double>(rss) / 1024.0);
    std::printf("  look-up of the last of %ld by scanning the file (no index): %.2f ms%s\n",
                records, scan, found ? "" : " (not found!)");
}

// ---- The server.

pid_t StartServer(const Options& o, const std::filesystem::path& db, unsigned short port,
                  const std::filesystem::path& errFile) {
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    if (!o.server.empty()) {
        const std::string p = std::to_string(port);
        std::vector<const char*> argv = {o.server.c_str(), "--headless", "--port",
                                         p.c_str(),        "--db-dir",   db.c_str()};
        if (o.limits)
            argv.push_back("--throttle-loopback");
        argv.push_back(nullptr);
        ::execv(o.server.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int argc = 1;
    char name[] = "vorlane";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CGmsSvr svr;
    svr.SetPort(port);
    svr.SetDbDir(db);
    ThrottleSettings limits;
    limits.ThrottleLoopback = true;
    if (!o.limits)
        limits.AddrFailures = limits.AcctFailures = limits.RegsPerWindow = 0;
    svr.SetThrottleSettings(limits);
    // Error lines to standard error, one a line, as the headless program writes them.
    class ErrLines : public NetLogControl {
    public:
        void RemoveLeading(int) override {}
        void ClearAll() override {}
        void AppendAtEnd(std::string_view text) override {
            std::string line;
            for (char c : text)
                if (c != '\r' && c != '\n')
                    line += c;
            if (!line.empty())
                std::fprintf(stderr, "%s\n", line.c_str());
        }
    } errors;
    CHeadlessSvrWindow window(svr, &errors, nullptr);
    svr.Log().SetErrorOn(true);
    if (!svr.StartGmsSvr(&window, true))
        _exit(1);
    app.exec();
    _exit(0);
}

unsigned short FreePort() {
    NetSocket probe;
    if (!probe.Create() || !probe.Bind(0))
        return 0;
    return probe.LocalPort();
}

// ---- Clients.

struct Conn {
    int fd = -1;
    std::string in;
    std::string name;
    uint16_t idx = 0;
};

int Connect(unsigned short port, const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Thousands of connections a second: close with a reset so that none lingers in
    // TIME-WAIT holding a port, and take the port only at connect time.
    const linger noLinger{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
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

void SendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

bool Cut(std::string& buf, char* type, std::string* payload) {
    if (buf.size() < 5 || buf[0] != ';')
        return false;
    const size_t lenEnd = buf.find(';', 1);
    if (lenEnd == std::string::npos || lenEnd + 2 >= buf.size())
        return false;
    const size_t len = std::stoul(buf.substr(1, lenEnd - 1));
    if (buf.size() < lenEnd + 3 + len)
        return false;
    *type = buf[lenEnd + 1];
    *payload = buf.substr(lenEnd + 3, len);
    buf.erase(0, lenEnd + 3 + len);
    return true;
}

// Reads what is there; false when the connection closed.
bool ReadSome(Conn& c) {
    char buf[8192];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0)
        c.in.append(buf, static_cast<size_t>(n));
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

std::string FirstSend(bool reg, const char* name, const char* pswd) {
    return Frame(reg ? 'B' : 'C', reg ? "REG1" : "LOGIN1") + Frame('D', name) + Frame('E', pswd) +
           Frame('K', "A");
}

// Packets of c until one satisfies done (true) or the connection closes or 30 s pass.
template <class Done> bool WaitFor(Conn& c, Done done) {
    const double deadline = NowMs() + 30000;
    for (;;) {
        char type;
        std::string payload;
        while (Cut(c.in, &type, &payload)) {
            if (done(type, payload))
                return true;
        }
        pollfd p{c.fd, POLLIN, 0};
        if (NowMs() > deadline || ::poll(&p, 1, 100) < 0 || ((p.revents & POLLIN) && !ReadSome(c)))
            return false;
    }
}

bool IsOwnEntry(const Conn& c, char type, const std::string& payload, uint16_t* idx) {
    GamerId g{};
    if (type != 'G' ||
        !GamerIdFromBuf(nullptr, payload.data(), static_cast<int>(payload.size()), &g) ||
        !UserNamesMatch(g.UserName, c.name))
        return false;
    *idx = g.GmrIdx;
    return true;
}

bool Identify(Conn& c, unsigned short port, const char* name, const char* pswd) {
    c.fd = Connect(port, nullptr);
    c.name = name;
    if (c.fd < 0)
        return false;
    SendAll(c.fd, FirstSend(false, name, pswd));
    return WaitFor(c, [&](char t, const std::string& p) { return IsOwnEntry(c, t, p, &c.idx); });
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// Log-ins of the last player while the pinger measures the loop.
// CPU time (user + system) a process has used, in milliseconds.
double CpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::atof(field.c_str());
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void MeasureLogins(const Options& o, unsigned short port, long records, pid_t server) {
    const double cpuBefore = CpuMs(server);
    Conn pinger;
    if (!Identify(pinger, port, PINGER, PINGER_PSWD)) {
        std::printf("  the pinger could not log in\n");
        return;
    }
    std::vector<double> logins;
    double longestPing = 0;
    double longestDuringLogIn = 0; // replies that came while a log-in was being answered
    bool loggingIn = false;
    double pingSent = NowMs();
    bool removalSeen = false;
    SendAll(pinger.fd, Frame('R', std::string{static_cast<char>(pinger.idx & 0xFF),
                                              static_cast<char>(pinger.idx >> 8)}));
    auto pumpPinger = [&] {
        if (!ReadSome(pinger))
            return false;
        char type;
        std::string payload;
        while (Cut(pinger.in, &type, &payload)) {
            removalSeen = removalSeen || type == 'H';
            if (type != 'R')
                continue;
            longestPing = std::max(longestPing, NowMs() - pingSent);
            if (loggingIn)
                longestDuringLogIn = std::max(longestDuringLogIn, NowMs() - pingSent);
            pingSent = NowMs();
            SendAll(pinger.fd, Frame('R', std::string{static_cast<char>(pinger.idx & 0xFF),
                                                      static_cast<char>(pinger.idx >> 8)}));
        }
        return true;
    };
    int failed = 0;
    for (int i = 0; i < o.logins; ++i) {
        Conn c;
        c.name = TARGET;
        c.fd = Connect(port, nullptr);
        bool gotA = false;
        bool done = false;
        double sentAt = 0;
        const double deadline = NowMs() + 30000;
        while (!done && NowMs() < deadline && c.fd >= 0) {
            pollfd fds[2] = {{c.fd, POLLIN, 0}, {pinger.fd, POLLIN, 0}};
            ::poll(fds, 2, 100);
            if ((fds[1].revents & POLLIN) && !pumpPinger())
                break;
            if (!(fds[0].revents & POLLIN))
                continue;
            if (!ReadSome(c))
                break;
            char type;
            std::string payload;
            uint16_t idx = 0;
            while (!done && Cut(c.in, &type, &payload)) {
                if (type == 'A' && !gotA) {
                    gotA = true;
                    sentAt = NowMs();
                    loggingIn = true;
                    SendAll(c.fd, FirstSend(false, TARGET, TARGET_PSWD));
                } else if (IsOwnEntry(c, type, payload, &idx)) {
                    logins.push_back(NowMs() - sentAt);
                    done = true;
                    loggingIn = false;
                    // The pinger's reply may already be waiting behind the log-in.
                    pollfd p{pinger.fd, POLLIN, 0};
                    if (::poll(&p, 1, 0) > 0)
                        pumpPinger();
                }
            }
        }
        failed += done ? 0 : 1;
        if (c.fd >= 0)
            ::close(c.fd);
        // The next log-in would be refused as a second one until this one has gone.
        removalSeen = false;
        const double gone = NowMs() + 5000;
        while (done && !removalSeen && NowMs() < gone) {
            pollfd p{pinger.fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && !pumpPinger())
                break;
        }
    }
    // Let the last removal (and its record write) happen under the pinger's eye.
    const double until = NowMs() + 50;
    while (NowMs() < until) {
        pollfd p{pinger.fd, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0 && !pumpPinger())
            break;
    }
    ::close(pinger.fd);
    std::printf("  server CPU time per log-in and log-out: %.3f ms\n",
                (CpuMs(server) - cpuBefore) / std::max(1, o.logins));
    std::printf("  %zu log-ins of the last of %ld records: p50 %.3f ms, p99 %.3f ms, max %.3f ms"
                "%s\n",
                logins.size(), records, Percentile(logins, 0.5), Percentile(logins, 0.99),
                logins.empty() ? 0.0 : *std::max_element(logins.begin(), logins.end()),
                failed ? " (some failed!)" : "");
    std::printf("  longest Player Info round trip (the loop's longest stall): %.3f ms while a "
                "log-in was answered, %.3f ms over the whole run (log-outs write and flush "
                "the record)\n",
                longestDuringLogIn, longestPing);
}

// ---- Guessing.

int CountLines(const std::filesystem::path& file, const std::string& text) {
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.find(text) != std::string::npos;
    return n;
}

// Wrong-password log-ins as fast as the server answers them, over the given connections'
// addresses, for the given time; returns the answers received.
long Guess(unsigned short port, const std::vector<std::string>& from, int seconds) {
    struct Attacker {
        Conn c;
        const char* addr;
    };
    std::vector<Attacker> all(from.size());
    auto reconnect = [&](Attacker& a) {
        if (a.c.fd >= 0)
            ::close(a.c.fd);
        a.c.in.clear();
        a.c.fd = Connect(port, a.addr);
        if (a.c.fd >= 0)
            SendAll(a.c.fd, Frame('C', "LOGIN1") + Frame('D', TARGET) + Frame('E', "guess1"));
    };
    for (size_t i = 0; i < all.size(); ++i) {
        all[i].addr = from[i].c_str();
        reconnect(all[i]);
    }
    long answers = 0;
    const double end = NowMs() + seconds * 1000.0;
    while (NowMs() < end) {
        std::vector<pollfd> fds;
        for (Attacker& a : all)
            fds.push_back({a.c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Attacker& a = all[i];
            const bool open = ReadSome(a.c);
            char type;
            std::string payload;
            bool answered = false;
            while (Cut(a.c.in, &type, &payload))
                answered = answered || type == 'J';
            if (answered) {
                ++answers;
                reconnect(a);
            } else if (!open) {
                reconnect(a);
            }
        }
    }
    for (Attacker& a : all)
        ::close(a.c.fd);
    return answers;
}

void MeasureGuessing(const Options& o, const std::filesystem::path& db,
                     const std::filesystem::path& errFile) {
    struct Run {
        const char* what;
        std::vector<std::string> from;
    } runs[2] = {{"1 address, 8 connections", {}}, {"100 addresses", {}}};
    for (int i = 0; i < 8; ++i)
        runs[0].from.push_back("127.0.0.1");
    for (int i = 1; i <= 100; ++i)
        runs[1].from.push_back("127.0.0." + std::to_string(i));
    for (const Run& r : runs) {
        const unsigned short port = FreePort();
        const pid_t server = StartServer(o, db, port, errFile);
        int probe = -1;
        for (int i = 0; i < 500 && probe < 0; ++i) {
            probe = Connect(port, nullptr);
            if (probe < 0)
                usleep(10000);
        }
        ::close(probe);
        const long answers = Guess(port, r.from, o.guessSeconds);
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        const double s = o.guessSeconds;
        std::printf("  guessing, %s: %.1f answers/s", r.what, static_cast<double>(answers) / s);
        if (!o.limits) {
            std::printf(", every one a checked guess\n");
            continue;
        }
        // Every 5th checked failure of an address and every 20th of the account back off.
        const int addrLines = CountLines(errFile, "Log-in back-off, address");
        const int acctLines = CountLines(errFile, "Log-in back-off, user");
        const long lo = std::max(5L * addrLines, 20L * acctLines);
        const long hi =
            std::min(5L * addrLines + 4L * static_cast<long>(r.from.size()), 20L * acctLines + 19);
        std::printf("; checked guesses %ld to %ld in %d s (%.3f to %.3f a second); back-offs: "
                    "%d of addresses, %d of the account\n",
                    lo, hi, o.guessSeconds, lo / s, hi / s, addrLines, acctLines);
    }
}

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--records" && hasValue) {
            o->records.clear();
            for (char* p = argv[++i]; *p;) {
                o->records.push_back(std::strtol(p, &p, 10));
                if (*p == ',')
                    ++p;
            }
        } else if (a == "--logins" && hasValue) {
            o->logins = std::atoi(argv[++i]);
        } else if (a == "--guess-seconds" && hasValue) {
            o->guessSeconds = std::atoi(argv[++i]);
        } else if (a == "--no-guess") {
            o->guess = false;
        } else if (a == "--no-limits") {
            o->limits = false;
        } else if (a == "--server" && hasValue) {
            o->server = argv[++i];
        } else {
            return false;
        }
    }
    return !o->records.empty() && o->logins > 0 && o->guessSeconds > 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr, "usage: vorlane_login_bench [--records N,N,...] [--logins N] "
                             "[--guess-seconds S] [--no-guess] [--no-limits] [--server PATH]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/vorlane-login-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        return 1;
    const std::filesystem::path root = tmpl;
    const std::filesystem::path errFile = root / "server-errors.txt";
    std::printf("server: %s; guessing limits %s\n",
                o.server.empty() ? "this build, in a child process" : o.server.c_str(),
                o.limits ? "on (loopback included)" : "off");
    for (long records : o.records) {
        const std::filesystem::path db = root / ("db" + std::to_string(records));
        Seed(db, records);
        std::printf("%ld records (%.1f MB in DB_K.txt)\n", records,
                    static_cast<double>(records * PLAYER_ENTRY_SZ) / 1e6);
        if (o.server.empty())
            MeasureIndex(db, records);
        const unsigned short port = FreePort();
        const pid_t server = StartServer(o, db, port, errFile);
        usleep(200000);
        for (int i = 0; i < 3000; ++i) {
            const int probe = Connect(port, nullptr);
            if (probe >= 0) {
                ::close(probe);
                break;
            }
            usleep(10000);
        }
        MeasureLogins(o, port, records, server);
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        std::filesystem::remove_all(db);
    }
    if (o.guess) {
        const std::filesystem::path db = root / "guess";
        Seed(db, 1000);
        MeasureGuessing(o, db, errFile);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}

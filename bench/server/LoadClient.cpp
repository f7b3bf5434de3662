// Load client for the games server.
//
// Starts the server (the same core the vorlane program runs) in a child process on a free
// loopback port with a scratch database, then connects 150 clients that register, pair up
// into 75 games and run for a while:
//   - every client sends a heart beat every 9 s and a lobby chat line every 2 s;
//   - each pair exchanges an in-game chat probe every 100 ms, alternating direction, and
//     plays a computer-chosen game: the player to play sends his next visit (placement and
//     shot) every 2 s (--shot-ms), which the server's referee simulates.
// The server relays only what a client sends in its turn, so the probes that measure the relay
// are in-game chat, which either player may send at any time.
// It then shows that a 151st connection is refused while the 150 keep working, and prints
// the relay latency of ArrowPosition (p50, p99, max) and the server's CPU time.
//
// Usage: vorlane_load [--seconds N] [--lobby] [--independent] [--connect PORT --server-pid PID]
//                     [--irc] [--games N] [--watchers N] [--shot-ms N]
//   --lobby        players stay in the lobby state, so that every chat line fans out to all
//                  the others
//   --independent  every client keeps its own clock, as separate machines do: each one sends
//                  a relay message to its partner every 100 ms, a bigger one every 2 s and a
//                  chat line every 2 s, each at its own phase with a little jitter, and every
//                  message in a send of its own (the default paces all clients in lock-step)
//   --connect      drive a server that is already running on 127.0.0.1:PORT, whose process
//                  PID is measured, instead of starting one
//   --irc          speak IRC to that server instead (with --connect and --independent): the
//                  same pattern as private messages to the partner and lines in one channel
//   --games N      only the first 2N clients pair up into N games (default 75); the others
//                  stay in the lobby
//   --shot-ms N    one visit every N ms in each game (default 2000; 15000 is a real game's
//                  pace)
//   --watchers N   N of the clients in the lobby watch the games, spread over them: they
//                  announce the extensions and ask to watch once the server has answered (an
//                  older server never does, and they stay plain lobby clients)
// With --independent, a last line starting "RESULT" gives the figures in key=value form.
#include "server/GmsSvr.h"
#include "server/ServerTimerHost.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "HonestGame.h"
#include "RawFrame.h"
#include "net/Extensions.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CLIENTS = 150;
constexpr int64_t MS = 1000000;
constexpr int64_t HEART_BEAT_NS = 9000 * MS;
constexpr int64_t CHAT_NS = 2000 * MS;
constexpr int64_t ARROW_NS = 100 * MS;
int64_t g_MoveNs = 2000 * MS;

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
    int watches = -1; // the client whose game this one watches (-1: none)
    bool extEnabled = false;
    bool watching = false;
    bool begun = false; // the partner accepted: the game began
};

struct Stats {
    std::vector<int64_t> arrowSentAt; // by sequence number
    std::vector<int64_t> latencies;
    long moves = 0;
    long chats = 0;
    long relayFailed = 0;
    long watchInputs = 0;
    long watchEnded = 0;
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

const HonestGame& LoadGame() {
    static const HonestGame game = PlayHonestGame();
    return game;
}

// The next visit of the game whose offerer is all[offerer] (his partner breaks): the inputs of
// the side to play up to and including his shot. Returns the shots sent (0 once it is over).
long SendVisit(std::vector<Client>& all, int offerer, const HonestGame& game, size_t& next,
               bool lobby) {
    if (lobby || next >= game.inputs.size())
        return 0;
    const int side = game.inputs[next].side;
    Client& player = all[static_cast<size_t>(side == 0 ? offerer + 1 : offerer)];
    while (next < game.inputs.size() && game.inputs[next].side == side) {
        const GameInput& in = game.inputs[next++];
        Queue(player, in.type, in.payload);
        if (in.type == Pckt::MoveData)
            break;
    }
    return 1;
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

// A relay probe: in-game chat "g<seq>" with its terminating NUL.
std::string Probe(uint32_t seq) {
    return "g" + std::to_string(seq) + std::string(1, '\0');
}
bool ProbeSeq(std::string_view p, uint32_t* seq) {
    if (p.size() < 3 || p[0] != 'g' || p.back() != '\0')
        return false;
    *seq = static_cast<uint32_t>(std::strtoul(p.data() + 1, nullptr, 10));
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
    case 'i':
        c.begun = true;
        break;
    case 'h':
        c.paired = true;
        if (c.partner >= 0)
            all[c.partner].paired = true;
        break;
    case 'b': {
        const int64_t at = Now();
        uint32_t seq = 0;
        if (ProbeSeq(p, &seq) && seq < st.arrowSentAt.size())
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
    case Ext::Letter:
        if (p.empty() || c.watches < 0)
            break;
        if (p[0] == Ext::Enabled) {
            c.extEnabled = true;
        } else if (p[0] == Ext::HistoryEnd) {
            c.watching = true;
        } else if (p[0] == Ext::Input) {
            ++st.watchInputs;
        } else if (p[0] == Ext::WatchEnded) {
            ++st.watchEnded;
        }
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

// ---- Independent pacing ----------------------------------------------------------------

constexpr int64_t RELAY_NS = 100 * MS;
constexpr int64_t BIG_NS = 2000 * MS;

enum class Kind { Relay, Big, Chat, Beat };

struct Due {
    int64_t at;
    int client;
    Kind kind;
    bool operator>(const Due& o) const { return at > o.at; }
};

// What one protocol needs from the independent driver.
struct Speaker {
    virtual ~Speaker() = default;
    virtual std::string Relay(const Client& c, const Client& partner, uint32_t seq) = 0;
    virtual std::string Big(const Client& c, const Client& partner) = 0;
    virtual std::string Chat(const Client& c, uint32_t seq) = 0;
    virtual std::string Beat(const Client& c) = 0; // empty when the protocol has none
    // Cuts and handles every whole message in c.in.
    virtual void Take(Client& c) = 0;
};

struct IndependentStats {
    std::vector<int64_t> relaySentAt;
    std::vector<int64_t> chatSentAt;
    std::vector<int64_t> relayLatency;
    std::vector<int64_t> chatLatency;
    long bigReceived = 0;
    long bigSent = 0;
    long relayFailed = 0;
};

void RecordRelay(IndependentStats& st, uint32_t seq, int64_t at) {
    if (seq < st.relaySentAt.size())
        st.relayLatency.push_back(at - st.relaySentAt[seq]);
}

void RecordChat(IndependentStats& st, uint32_t seq, int64_t at) {
    if (seq < st.chatSentAt.size())
        st.chatLatency.push_back(at - st.chatSentAt[seq]);
}

// The chat line carries its sequence number after '#'.
bool ChatSeq(std::string_view text, uint32_t* seq) {
    size_t at = text.find('#');
    if (at == std::string_view::npos || at + 1 >= text.size())
        return false;
    uint32_t v = 0;
    size_t i = at + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    *seq = v;
    return i > at + 1;
}

class VorlaneSpeaker : public Speaker {
public:
    explicit VorlaneSpeaker(IndependentStats& st) : m_St(st) {}
    // Either player may chat at any time; shots and arrows only in his turn.
    std::string Relay(const Client&, const Client&, uint32_t seq) override {
        return Frame('b', Probe(seq));
    }
    std::string Big(const Client&, const Client&) override {
        return Frame('b', "c" + std::string(8, 'm') + std::string(1, '\0'));
    }
    std::string Chat(const Client& c, uint32_t seq) override {
        return Frame('F', "\n" + c.name + ": load test line #" + std::to_string(seq));
    }
    std::string Beat(const Client&) override { return Frame('K', "A"); }
    void Take(Client& c) override {
        char type;
        std::string p;
        while (Cut(c.in, &type, &p)) {
            const int64_t at = Now();
            uint32_t seq = 0;
            if (type == 'b' && ProbeSeq(p, &seq))
                RecordRelay(m_St, seq, at);
            else if (type == 'b')
                ++m_St.bigReceived;
            else if (type == 'F' && ChatSeq(p, &seq))
                RecordChat(m_St, seq, at);
            else if (type == 'U')
                ++m_St.relayFailed;
        }
    }

private:
    IndependentStats& m_St;
};

// IRC: relay and big messages are private messages to the partner, chat lines go to one
// channel that every client has joined.
class IrcSpeaker : public Speaker {
public:
    explicit IrcSpeaker(IndependentStats& st) : m_St(st) {}
    std::string Relay(const Client&, const Client& partner, uint32_t seq) override {
        return "PRIVMSG " + partner.name + " :g" + std::to_string(seq) + "\r\n";
    }
    std::string Big(const Client&, const Client& partner) override {
        // As long as the game's move message: 58 bytes of text.
        return "PRIVMSG " + partner.name + " :c" + std::string(57, 'm') + "\r\n";
    }
    std::string Chat(const Client& c, uint32_t seq) override {
        return "PRIVMSG #lobby :" + c.name + ": load test line #" + std::to_string(seq) + "\r\n";
    }
    std::string Beat(const Client&) override { return {}; }
    void Take(Client& c) override {
        size_t end;
        while ((end = c.in.find("\r\n")) != std::string::npos) {
            const std::string line = c.in.substr(0, end);
            c.in.erase(0, end + 2);
            Handle(c, line);
        }
    }
    // Log-in progress: registered after 001, ready after the end of the channel's names.
    static void Handle(Client& c, const std::string& line, IndependentStats* st) {
        if (line.rfind("PING ", 0) == 0) {
            c.out += "PONG " + line.substr(5) + "\r\n";
            return;
        }
        const size_t sp = line.find(' ');
        if (sp == std::string::npos)
            return;
        const std::string rest = line.substr(sp + 1);
        if (rest.rfind("001 ", 0) == 0) {
            c.gotInit = true;
            c.out += "JOIN #lobby\r\n";
        } else if (rest.rfind("366 ", 0) == 0) {
            c.identified = true;
        } else if (st && rest.rfind("PRIVMSG ", 0) == 0) {
            const size_t colon = rest.find(" :");
            if (colon == std::string::npos)
                return;
            const std::string_view text(rest.data() + colon + 2, rest.size() - colon - 2);
            const int64_t at = Now();
            uint32_t seq = 0;
            if (!text.empty() && text[0] == 'g')
                RecordRelay(*st, static_cast<uint32_t>(std::strtoul(text.data() + 1, nullptr, 10)),
                            at);
            else if (!text.empty() && text[0] == 'c')
                ++st->bigReceived;
            else if (ChatSeq(text, &seq))
                RecordChat(*st, seq, at);
        }
    }

private:
    void Handle(Client& c, const std::string& line) { Handle(c, line, &m_St); }
    IndependentStats& m_St;
};

// Logs every client in to an IRC server and into the channel.
bool IrcLogIn(std::vector<Client>& all) {
    const int64_t deadline = Now() + 30000 * MS;
    for (size_t i = 0; i < all.size(); ++i)
        all[i].out += "NICK " + all[i].name + "\r\nUSER " + all[i].name + " 0 * :load\r\n";
    while (Now() < deadline) {
        bool ready = true;
        std::vector<pollfd> fds;
        for (Client& c : all) {
            Flush(c);
            ready = ready && c.identified;
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (ready)
            return true;
        if (::poll(fds.data(), fds.size(), 10) <= 0)
            continue;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char buf[16384];
            ssize_t n = ::recv(all[i].fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            all[i].in.append(buf, static_cast<size_t>(n));
            size_t end;
            while ((end = all[i].in.find("\r\n")) != std::string::npos) {
                const std::string line = all[i].in.substr(0, end);
                all[i].in.erase(0, end + 2);
                IrcSpeaker::Handle(all[i], line, nullptr);
            }
        }
    }
    return false;
}

// Sends each message at its own time in a send of its own; reads with epoll so that the
// driver's own cost does not grow with the number of clients.
void RunIndependent(std::vector<Client>& all, Speaker& speaker, IndependentStats& st, int seconds,
                    bool beats, long* chatsSent) {
    std::mt19937 rng(12345);
    auto uniform = [&](int64_t range) {
        return static_cast<int64_t>(rng() % static_cast<uint64_t>(range));
    };
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> queue;
    const int64_t start = Now();
    const int64_t end = start + static_cast<int64_t>(seconds) * 1000 * MS;
    auto periodOf = [](Kind k) {
        switch (k) {
        case Kind::Relay:
            return RELAY_NS;
        case Kind::Big:
            return BIG_NS;
        case Kind::Chat:
            return CHAT_NS;
        case Kind::Beat:
            return HEART_BEAT_NS;
        }
        return RELAY_NS;
    };
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        for (Kind k : {Kind::Relay, Kind::Big, Kind::Chat, Kind::Beat}) {
            if (k != Kind::Beat || beats)
                queue.push({start + uniform(periodOf(k)), i, k});
        }
    }
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = static_cast<uint32_t>(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, all[i].fd, &ev);
    }
    auto send = [&](Client& c, const std::string& bytes) {
        c.out += bytes;
        Flush(c);
    };
    auto receive = [&](int timeoutMs) {
        epoll_event evs[64];
        const int n = epoll_wait(ep, evs, 64, timeoutMs);
        for (int k = 0; k < n; ++k) {
            Client& c = all[evs[k].data.u32];
            char buf[65536];
            ssize_t got = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    c.closed = true;
                    epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                }
                continue;
            }
            c.in.append(buf, static_cast<size_t>(got));
            speaker.Take(c);
            Flush(c); // answers such as PONG
        }
    };
    while (Now() < end) {
        int64_t now = Now();
        while (!queue.empty() && queue.top().at <= now) {
            Due d = queue.top();
            queue.pop();
            Client& c = all[d.client];
            Client& partner = all[c.partner];
            switch (d.kind) {
            case Kind::Relay:
                send(c, speaker.Relay(c, partner, static_cast<uint32_t>(st.relaySentAt.size())));
                st.relaySentAt.push_back(Now());
                break;
            case Kind::Big:
                send(c, speaker.Big(c, partner));
                ++st.bigSent;
                break;
            case Kind::Chat:
                send(c, speaker.Chat(c, static_cast<uint32_t>(st.chatSentAt.size())));
                st.chatSentAt.push_back(Now());
                ++*chatsSent;
                break;
            case Kind::Beat:
                send(c, speaker.Beat(c));
                break;
            }
            const int64_t period = periodOf(d.kind);
            queue.push({d.at + period - period / 20 + uniform(period / 10), d.client, d.kind});
            now = Now();
        }
        const int64_t wait = queue.empty() ? 0 : queue.top().at - Now();
        // epoll waits in whole milliseconds; the last part of a wait spins on a zero timeout.
        receive(wait > MS ? static_cast<int>(wait / MS) : 0);
    }
    // Let the last messages arrive.
    const size_t expectChats = st.chatSentAt.size() * (all.size() - 1);
    const int64_t drain = Now() + 5000 * MS;
    while (Now() < drain &&
           (st.relayLatency.size() < st.relaySentAt.size() || st.chatLatency.size() < expectChats))
        receive(10);
    ::close(ep);
}

double RssMiB(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    }
    std::fclose(f);
    return kib < 0 ? -1 : static_cast<double>(kib) / 1024.0;
}

double Ms(int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// Runs the independent pattern and prints its figures; the exit status of the program.
int RunAndReport(std::vector<Client>& all, int seconds, bool irc, pid_t server, bool ownServer,
                 const char* tmpl, int failures) {
    IndependentStats st;
    VorlaneSpeaker vorlane(st);
    IrcSpeaker ircSpeaker(st);
    Speaker& speaker = irc ? static_cast<Speaker&>(ircSpeaker) : vorlane;
    long chatsSent = 0;
    const int64_t start = Now();
    const double cpuStart = CpuSeconds(server);
    RunIndependent(all, speaker, st, seconds, !irc, &chatsSent);
    const double elapsed = static_cast<double>(Now() - start) / 1e9;
    const double cpu = CpuSeconds(server) - cpuStart;
    const double rss = RssMiB(server);
    int alive = 0;
    for (const Client& c : all)
        alive += !c.closed;
    const long relayLost =
        static_cast<long>(st.relaySentAt.size()) - static_cast<long>(st.relayLatency.size());
    const long chatLost = static_cast<long>(st.chatSentAt.size() * (all.size() - 1)) -
                          static_cast<long>(st.chatLatency.size());
    const long bigLost = st.bigSent - st.bigReceived;
    const long lost = relayLost + chatLost + bigLost;
    if (alive != static_cast<int>(all.size())) {
        std::fprintf(stderr, "FAILED: a client lost its connection\n");
        ++failures;
    }
    if (lost != 0 || st.relayFailed != 0) {
        std::fprintf(stderr, "FAILED: messages were lost\n");
        ++failures;
    }
    std::printf("server                       %s, independent clients\n", irc ? "IRC" : "Vorlane");
    std::printf("clients connected            %d\n", alive);
    std::printf("run time                     %.1f s\n", elapsed);
    std::printf("sent: relay %zu, big %ld, chat lines %ld (deliveries %zu)\n",
                st.relaySentAt.size(), st.bigSent, chatsSent,
                st.chatSentAt.size() * (all.size() - 1));
    std::printf("relay latency p50 %.2f ms, p99 %.2f ms; chat latency p99 %.2f ms\n",
                Ms(Percentile(st.relayLatency, 0.50)), Ms(Percentile(st.relayLatency, 0.99)),
                Ms(Percentile(st.chatLatency, 0.99)));
    std::printf("server CPU                   %.2f s = %.2f%% of one core, RSS %.1f MiB\n", cpu,
                100.0 * cpu / elapsed, rss);
    std::printf("RESULT relay_p50_ms=%.3f relay_p99_ms=%.3f chat_p99_ms=%.3f cpu_pct=%.2f "
                "rss_mib=%.1f lost=%ld\n",
                Ms(Percentile(st.relayLatency, 0.50)), Ms(Percentile(st.relayLatency, 0.99)),
                Ms(Percentile(st.chatLatency, 0.99)), 100.0 * cpu / elapsed, rss, lost);
    if (ownServer) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 60;
    bool lobby = false;
    bool independent = false;
    bool irc = false;
    unsigned short port = 0;
    pid_t server = 0;
    int games = CLIENTS / 2;
    int watchers = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--lobby") == 0)
            lobby = true;
        else if (std::strcmp(argv[i], "--independent") == 0)
            independent = true;
        else if (std::strcmp(argv[i], "--irc") == 0)
            irc = true;
        else if (std::strcmp(argv[i], "--connect") == 0 && i + 1 < argc)
            port = static_cast<unsigned short>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--server-pid") == 0 && i + 1 < argc)
            server = static_cast<pid_t>(std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--games") == 0 && i + 1 < argc)
            games = std::clamp(std::atoi(argv[++i]), 0, CLIENTS / 2);
        else if (std::strcmp(argv[i], "--shot-ms") == 0 && i + 1 < argc)
            g_MoveNs = std::max(1, std::atoi(argv[++i])) * MS;
        else if (std::strcmp(argv[i], "--watchers") == 0 && i + 1 < argc)
            watchers = std::max(std::atoi(argv[++i]), 0);
    }
    const int players = 2 * games;
    watchers = std::min(watchers, games > 0 ? CLIENTS - players : 0);
    const bool ownServer = port == 0;
    if ((port == 0) != (server == 0) || (irc && (ownServer || !independent))) {
        std::fprintf(stderr, "vorlane_load: --connect and --server-pid go together; --irc needs "
                             "both and --independent\n");
        return 2;
    }
    char tmpl[] = "/tmp/vorlane-load-XXXXXX";
    if (!::mkdtemp(tmpl))
        return 1;
    const std::filesystem::path db = std::filesystem::path(tmpl) / "db";
    if (ownServer)
        server = StartServer(&port, db);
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
            if (ownServer)
                kill(server, SIGKILL);
            return 1;
        }
        char name[16];
        std::snprintf(name, sizeof name, irc ? "p%03d" : "load%03d", i);
        c.name = name;
        c.partner = i ^ 1;
        if (irc)
            continue;
        Queue(c, 'B', "REG1");
        Queue(c, 'D', c.name);
        Queue(c, 'E', "pass1");
        // With watchers, the players announce watching too: only games whose players could
        // refuse watchers can be watched.
        const bool watcher = i >= players && i < players + watchers;
        if (watcher)
            c.watches = 2 * ((i - players) % games);
        if (watcher || (watchers > 0 && i < players)) {
            char announce[32];
            Queue(c, 'K',
                  std::string(announce, Ext::BuildAnnouncement(Ext::FeatureWatch, announce,
                                                               sizeof announce)));
        } else {
            Queue(c, 'K', "A");
        }
    }
    if (irc) {
        if (!IrcLogIn(all))
            fail("not every IRC client was logged in");
        return RunAndReport(all, seconds, true, server, ownServer, tmpl, failures);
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
    for (int i = 1; i < players; i += 2)
        Queue(all[i], 'h',
              std::string{static_cast<char>(all[i - 1].idx & 0xFF),
                          static_cast<char>(all[i - 1].idx >> 8)});
    if (!PumpUntil(all, st, [&] {
            return std::all_of(all.begin(), all.begin() + players,
                               [](const Client& c) { return c.paired; });
        }))
        fail("not every pair was made");
    if (!lobby) {
        for (int i = 0; i < players; ++i)
            Queue(all[i], 'Q', std::string(1, '\1'));
        // The offerers accept and the games begin.
        for (int i = 0; i < players; i += 2)
            Queue(all[i], 'i', "A");
    }
    // Watchers ask once the server has shown it knows the extension; an older server never
    // does, so they wait for nothing there.
    int watchingNow = 0;
    if (!lobby) {
        if (!PumpUntil(all, st, [&] {
                for (int i = 1; i < players; i += 2) {
                    if (!all[i].begun)
                        return false;
                }
                return true;
            }))
            fail("not every game began");
    }
    if (watchers > 0) {
        int asked = 0;
        for (Client& c : all) {
            if (c.watches < 0 || !c.extEnabled)
                continue;
            char req[3];
            Queue(c, Ext::Letter,
                  std::string(req, Ext::BuildU16(Ext::Watch, all[c.watches].idx, req, 3)));
            ++asked;
        }
        PumpUntil(all, st, [&] {
            watchingNow = static_cast<int>(
                std::count_if(all.begin(), all.end(), [](const Client& c) { return c.watching; }));
            return watchingNow == asked;
        });
        if (watchingNow != asked)
            fail("not every watcher was let in");
    }
    if (independent) {
        for (Client& c : all)
            Flush(c);
        return RunAndReport(all, seconds, false, server, ownServer, tmpl, failures);
    }

    // The measured run.
    const int64_t start = Now();
    const double cpuStart = CpuSeconds(server);
    for (int i = 0; i < CLIENTS; ++i) {
        all[i].nextBeat = start + HEART_BEAT_NS * i / CLIENTS;
        all[i].nextChat = start + CHAT_NS * i / CLIENTS;
    }
    std::vector<int64_t> nextArrow(static_cast<size_t>(games)),
        nextMove(static_cast<size_t>(games));
    std::vector<int> turn(static_cast<size_t>(games), 0);
    for (int p = 0; p < games; ++p) {
        nextArrow[p] = start + ARROW_NS * p / games;
        nextMove[p] = start + g_MoveNs * p / games;
    }
    // Every game is the same computer-chosen game, one visit at a time from the player to play.
    const HonestGame& played = LoadGame();
    std::vector<size_t> nextInput(static_cast<size_t>(games), 0);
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
        for (int p = 0; p < games; ++p) {
            Client& from = all[2 * p + (turn[p] & 1)];
            if (now >= nextArrow[p]) {
                const uint32_t seq = static_cast<uint32_t>(st.arrowSentAt.size());
                Queue(from, 'b', Probe(seq));
                Flush(from);
                st.arrowSentAt.push_back(Now());
                ++arrowsSent;
                ++turn[p];
                nextArrow[p] += ARROW_NS;
            }
            if (now >= nextMove[p]) {
                movesSent += SendVisit(all, 2 * p, played, nextInput[p], lobby);
                nextMove[p] += g_MoveNs;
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
    std::printf("players state                %s, %d games, %d watching\n",
                lobby ? "lobby" : "in game", games, watchingNow);
    if (watchers > 0)
        std::printf("watchers received            %ld inputs live, %ld cut off\n", st.watchInputs,
                    st.watchEnded);
    std::printf("run time                     %.1f s\n", elapsed);
    std::printf("sent: arrows %ld, moves %ld, chat lines %ld\n", arrowsSent, movesSent, chatsSent);
    std::printf("received: arrows %zu, moves %ld, chat lines %ld\n", st.latencies.size(), st.moves,
                st.chats);
    std::printf("relay latency (in-game chat) p50 %.1f us, p99 %.1f us, max %.1f us\n",
                static_cast<double>(Percentile(st.latencies, 0.50)) / 1e3,
                static_cast<double>(Percentile(st.latencies, 0.99)) / 1e3,
                static_cast<double>(Percentile(st.latencies, 1.0)) / 1e3);
    std::printf("server CPU time              %.2f s = %.2f%% of one core\n", cpu,
                100.0 * cpu / elapsed);

    if (ownServer) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return failures == 0 ? 0 : 1;
}

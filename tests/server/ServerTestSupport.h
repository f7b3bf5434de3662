// A real server on an ephemeral loopback port with a temporary database folder, and raw
// clients that speak the wire protocol. Timers are driven by calling the server's handler.
#pragma once

#include <chrono>
#include <thread>

#include "net/Packets.h"
#include "server/GmsSvr.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "RawFrame.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct Packet {
    char type = 0;
    std::string payload;
};

inline std::string U16(uint16_t v) {
    char b[2];
    PutU16(b, v);
    return std::string(b, 2);
}

// The timers as the server asks for them; tests fire them by calling OnTimer.
class RecordingWindow : public CGmsSvrWindow {
public:
    NetLogControl* ErrorLogControl() override { return &errors; }
    NetLogControl* CommentaryLogControl() override { return &commentary; }
    void SetSvrTimer(int id, int) override { active.insert(id); }
    void KillSvrTimer(int id) override { active.erase(id); }
    StringLogControl errors;
    StringLogControl commentary;
    std::set<int> active;
};

inline void PumpServer() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A loopback port that was free a moment ago, for a server started by the test.
inline unsigned short FreePort() {
    NetSocket probe;
    if (!probe.Create() || !probe.Bind(0))
        return 0;
    return probe.LocalPort();
}

// One raw client; every wait pumps the server's event loop and is bounded.
class RawClient {
public:
    ~RawClient() { Close(); }
    // from: the local loopback address to connect from (127.0.0.1 when null).
    bool Connect(unsigned short port, const char* from = nullptr) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(m_Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
                ::bind(m_Fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
                return false;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_Fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    void Close() {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
    }
    int Fd() const { return m_Fd; }
    void SendRaw(const std::string& bytes) {
        ASSERT_EQ(::send(m_Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    void Send(char type, const std::string& payload) { SendRaw(Frame(type, payload)); }

    // Next packet, or type 0 when the connection closed or nothing came within the bound.
    Packet Next() {
        for (int round = 0; round < 3000; ++round) {
            Packet p;
            if (Cut(&p))
                return p;
            if (m_Closed)
                return {};
            PumpServer();
            pollfd pfd{m_Fd, POLLIN, 0};
            if (::poll(&pfd, 1, 1) == 1) {
                char buf[8192];
                ssize_t n = ::recv(m_Fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0)
                    m_Buf.append(buf, static_cast<size_t>(n));
                else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                    m_Closed = true;
            }
        }
        return {};
    }
    // Packets up to (not including) the first of the given type, which is returned in *last.
    std::vector<Packet> Until(char type, Packet* last = nullptr) {
        std::vector<Packet> before;
        for (;;) {
            Packet p = Next();
            if (p.type == 0 || p.type == type) {
                if (last)
                    *last = p;
                return before;
            }
            before.push_back(p);
        }
    }
    // True when the server closed the connection; packets that came first go to *before.
    bool WaitClosed(std::vector<Packet>* before = nullptr) {
        for (;;) {
            Packet p = Next();
            if (p.type == 0)
                return m_Closed;
            if (before)
                before->push_back(p);
        }
    }
    bool Closed() const { return m_Closed; }

    // Identification state, once known.
    uint16_t idx = 0;
    std::string name;
    int announced = 0;

private:
    bool Cut(Packet* p) {
        // Minimal client-side framing, independent of the server's code.
        if (m_Buf.size() < 5 || m_Buf[0] != ';')
            return false;
        size_t lenEnd = m_Buf.find(';', 1);
        if (lenEnd == std::string::npos || lenEnd + 2 >= m_Buf.size())
            return false;
        size_t len = std::stoul(m_Buf.substr(1, lenEnd - 1));
        size_t start = lenEnd + 3;
        if (m_Buf.size() < start + len)
            return false;
        p->type = m_Buf[lenEnd + 1];
        p->payload = m_Buf.substr(start, len);
        m_Buf.erase(0, start + len);
        return true;
    }
    int m_Fd = -1;
    bool m_Closed = false;
    std::string m_Buf;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vorlane-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dbDir = tmpl;
        svr = std::make_unique<CGmsSvr>();
        svr->SetPort(0);
        svr->SetDbDir(dbDir);
        ASSERT_TRUE(svr->StartGmsSvr(&window, true));
        port = svr->ListeningPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        clients.clear();
        svr.reset();
        std::error_code ec;
        std::filesystem::remove_all(dbDir, ec);
    }

    RawClient& NewClient(const char* from = nullptr) {
        clients.push_back(std::make_unique<RawClient>());
        RawClient& c = *clients.back();
        EXPECT_TRUE(c.Connect(port, from)) << (from ? from : "");
        return c;
    }
    // Connects (from the given loopback address) and reads "A"; returns the Initialize payload.
    RawClient& Connected(std::string* init = nullptr, const char* from = nullptr) {
        RawClient& c = NewClient(from);
        Packet a = c.Next();
        EXPECT_EQ(a.type, 'A');
        if (init)
            *init = a.payload;
        int count = 0;
        std::string_view version;
        if (ParseInitialize(a.payload.data(), static_cast<int>(a.payload.size()), &count, &version))
            c.announced = count;
        return c;
    }
    // The first send of a client in one write: token, name, password, heart beat.
    static void FirstSend(RawClient& c, bool registering, const std::string& name,
                          const std::string& pswd) {
        c.SendRaw(
            Frame(registering ? 'B' : 'C', std::string(registering ? REG_TOKEN : LOGIN_TOKEN)) +
            Frame('D', name) + Frame('E', pswd) + Frame('K', "A"));
    }
    // Identifies and reads the whole player list; returns it. The list ends with the
    // entry of the last identified slot, so it is read up to the client's own entry and then
    // closed off with a round trip.
    std::vector<GamerId> Identify(RawClient& c, bool registering, const std::string& name,
                                  const std::string& pswd) {
        FirstSend(c, registering, name, pswd);
        std::vector<GamerId> list;
        auto take = [&](const Packet& p) {
            GamerId g{};
            EXPECT_EQ(p.type, 'G') << "got '" << p.type << "' " << p.payload;
            if (p.type != 'G' ||
                !GamerIdFromBuf(nullptr, p.payload.data(), static_cast<int>(p.payload.size()), &g))
                return false;
            list.push_back(g);
            if (UserNamesMatch(g.UserName, name)) {
                c.idx = g.GmrIdx;
                c.name = g.UserName;
            }
            return true;
        };
        while (c.name.empty() && take(c.Next())) {
        }
        if (c.name.empty())
            return list;
        for (const Packet& p : Sync(c))
            take(p);
        return list;
    }
    RawClient& Player(const std::string& name, bool registering = true,
                      const std::string& pswd = "pass1") {
        RawClient& c = Connected();
        Identify(c, registering, name, pswd);
        EXPECT_FALSE(c.name.empty()) << name << " was not identified";
        return c;
    }
    // Round trip through the server on this client's own stream: everything the server
    // sent to it before handling this is returned, in order.
    // Waits (bounded, generously for a slow machine) until the referee has followed every
    // input handed to it and decided every claim.
    void SettleReferee() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!svr->RefereeIdle() && std::chrono::steady_clock::now() < deadline) {
            PumpServer();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        PumpServer();
        ASSERT_TRUE(svr->RefereeIdle());
    }
    std::vector<Packet> Sync(RawClient& c) {
        c.Send('R', U16(c.idx));
        Packet last;
        std::vector<Packet> before = c.Until('R', &last);
        EXPECT_EQ(last.type, 'R') << "no player-info reply: connection lost?";
        return before;
    }
    // b accepts o's offer, so b breaks; both clients enter their game forms and o accepts.
    void BeginGame(RawClient& o, RawClient& b) {
        b.Send('h', U16(o.idx));
        Packet h;
        o.Until('h', &h);
        ASSERT_EQ(h.type, 'h');
        o.Send('Q', std::string(1, '\1'));
        b.Send('Q', std::string(1, '\1'));
        o.Send('i', "A");
        Sync(o);
        Sync(b);
    }
    // After an action by actor, what observer received because of it.
    std::vector<Packet> Received(RawClient& actor, RawClient& observer) {
        Sync(actor);
        return Sync(observer);
    }
    int SlotOf(const RawClient& c) const {
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            if (svr->Client(i).InUse && svr->Client(i).GmrIdx == c.idx)
                return i;
        }
        return -1;
    }
    std::string ReadDbFile(const std::string& name) const {
        std::ifstream in(dbDir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool ErrorLogged(const std::string& text) const {
        return window.errors.Text().find(text) != std::string::npos;
    }
    PlayerRecord FileRecord(const std::string& name) {
        NetLog log;
        PlayerRecord rec{};
        EXPECT_TRUE(CDatabase(log, dbDir).GetPlayerRecord(name, &rec)) << name;
        return rec;
    }

    std::filesystem::path dbDir;
    RecordingWindow window;
    std::unique_ptr<CGmsSvr> svr;
    unsigned short port = 0;
    std::vector<std::unique_ptr<RawClient>> clients;
};

inline int CountType(const std::vector<Packet>& packets, char type) {
    int n = 0;
    for (const Packet& p : packets)
        n += p.type == type;
    return n;
}

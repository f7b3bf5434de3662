// Feeds arbitrary byte streams from several clients through the server's framing and
// dispatcher, with timers and closes mixed in. Each input runs against a fresh start of one
// server whose player files live in a scratch folder.
//
// Input: byte 0 picks the number of clients (1 to 4); then a sequence of operations, each a
// byte whose low two bits pick the client and whose next three bits pick the kind:
//   0-3  raw bytes: a length byte, then that many bytes sent on the client's stream
//   4    a well-formed first send (registration or log-in as one of four names)
//   5    the heart-beat check
//   6    the identification check of the client's slot
//   7    the client closes its connection (a new one takes its place at next use)
#include "net/Packets.h"
#include "server/GmsSvr.h"

#include <QCoreApplication>

#include <sys/socket.h>
#include <unistd.h>

#include "RawFrame.h"
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class FuzzWindow : public CGmsSvrWindow {
public:
    NetLogControl* ErrorLogControl() override { return &m_Errors; }
    NetLogControl* CommentaryLogControl() override { return nullptr; }
    void SetSvrTimer(int, int) override {}
    void KillSvrTimer(int) override {}
    void Clear() { m_Errors.ClearAll(); }

private:
    StringLogControl m_Errors;
};

struct Peer {
    int serverFd = -1;
    int clientFd = -1;
};

QCoreApplication* g_App = nullptr;
CGmsSvr* g_Svr = nullptr;
FuzzWindow* g_Window = nullptr;
std::filesystem::path g_DbDir;

void Drain(Peer& p) {
    char buf[8192];
    while (p.clientFd >= 0 && ::recv(p.clientFd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
}

bool Alive(const Peer& p) {
    return p.serverFd >= 0 && g_Svr->GetClientElmtSckt(p.serverFd) >= 0;
}

void Disconnect(Peer& p) {
    if (p.clientFd >= 0)
        ::close(p.clientFd);
    p = Peer{};
}

bool Connect(Peer& p) {
    Disconnect(p);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    p.serverFd = fds[0];
    p.clientFd = fds[1];
    if (!g_Svr->NewClientAccepted(NetSocket(fds[0]), "10.0.0.1")) {
        ::close(p.clientFd);
        p = Peer{};
        return false;
    }
    return true;
}

void SendBytes(Peer& p, const std::string& bytes) {
    if (!Alive(p) && !Connect(p))
        return;
    [[maybe_unused]] ssize_t n = ::send(p.clientFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The server may read several times, as the notifier would keep reporting data.
    for (int i = 0; i < 4 && Alive(p); ++i)
        g_Svr->OnSocketMessage(p.serverFd, NetEventRead, 0);
    Drain(p);
}

std::string FirstSend(uint8_t choice) {
    static const char* names[] = {"alice", "BOBBY", "carol", "Alice"};
    const bool registering = (choice & 0x10) != 0;
    return Frame(registering ? 'B' : 'C', std::string(registering ? REG_TOKEN : LOGIN_TOKEN)) +
           Frame('D', names[choice & 3]) + Frame('E', (choice & 0x20) ? "wrong1" : "pass1") +
           Frame('K', "A");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    g_App = new QCoreApplication(*argc, *argv);
    const char* shm = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(shm) + "/vorlane-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    g_DbDir = tmpl;
    g_Svr = new CGmsSvr;
    g_Svr->SetPort(0);
    g_Svr->SetDbDir(g_DbDir);
    g_Window = new FuzzWindow;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_DbDir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    g_Window->Clear();
    if (!g_Svr->StartGmsSvr(g_Window, true))
        std::abort();
    const int clients = 1 + data[0] % 4;
    Peer peers[4];
    size_t at = 1;
    while (at < size) {
        const uint8_t op = data[at++];
        Peer& p = peers[(op & 3) % clients];
        const int kind = (op >> 2) & 7;
        if (kind <= 3) {
            const size_t len = at < size ? data[at++] : 0;
            const size_t take = len < size - at ? len : size - at;
            SendBytes(p, std::string(reinterpret_cast<const char*>(data + at), take));
            at += take;
        } else if (kind == 4) {
            SendBytes(p, FirstSend(at < size ? data[at++] : 0));
        } else if (kind == 5) {
            g_Svr->OnTimer(HEART_BEAT_TIMER);
        } else if (kind == 6) {
            if (Alive(p))
                g_Svr->OnTimer(INIT_CHECK_TIMER_BASE + g_Svr->GetClientElmtSckt(p.serverFd));
        } else if (Alive(p)) {
            ::shutdown(p.clientFd, SHUT_RDWR);
            g_Svr->OnSocketMessage(p.serverFd, NetEventClose, 0);
            Disconnect(p);
        }
        for (Peer& each : peers)
            Drain(each);
    }
    g_Svr->ShutDownGmsSvr(false);
    for (Peer& each : peers)
        Disconnect(each);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Each input starts from an empty database.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(g_DbDir, ec))
        std::filesystem::remove(entry.path(), ec);
    return 0;
}

// The protocol extensions on the server's side (docs/protocol-extensions.md): the
// announcement and the extension packets, handed to the pairings. Nothing here sends an "X" to
// a connection that has not announced the extensions.
#include "net/Extensions.h"
#include "server/GmsSvr.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>

namespace {

constexpr int kWatchRequestsPerWindow = 10;
constexpr int64_t kWatchWindowSeconds = 60;

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool CGmsSvr::SendExt(int slot, const char* payload, int len) {
    ClientData* pCD = &m_Clients[slot];
    if (len <= 0 || !pCD->InUse || !pCD->ExtAnnounced)
        return false;
    if (SendTo(slot, Ext::Letter, len, payload))
        return true;
    m_Log.LogError("\r\nSend extension %c to [%s] failed", payload[0], pCD->UserName);
    return false;
}

// A watcher's connection that could not take `more` bytes now without its send failing, or that
// holds more than a watcher may leave untaken.
bool CGmsSvr::Backlogged(int slot, int more) const {
    const ClientData& c = m_Clients[slot];
    int queued = 0;
    if (ioctl(c.Sckt.Fd(), SIOCOUTQ, &queued) != 0)
        queued = 0;
    int kernelRoom = 0;
    socklen_t size = sizeof kernelRoom;
    if (getsockopt(c.Sckt.Fd(), SOL_SOCKET, SO_SNDBUF, &kernelRoom, &size) != 0)
        kernelRoom = 0;
    const int64_t unsent = c.TC.SndSz - c.TC.SndOfst;
    // Half of each buffer stays free for what the game itself sends him.
    return unsent + static_cast<int64_t>(WireBytes(more)) > c.TC.SndBufSz / 2 ||
           queued > kernelRoom / 2 || unsent + queued > MAX_WATCHER_BACKLOG;
}

// The first heart beat of a client that knows extensions names them; an older client's "A"
// names none and changes nothing.
void CGmsSvr::ProcAnnouncement(ClientData* pCD, const char* p, int len) {
    uint8_t features = Ext::ParseAnnouncement(p, len) & Ext::AllFeatures;
    if (m_Ext.rejoinGraceSeconds <= 0)
        features &= static_cast<uint8_t>(~Ext::FeatureRejoin);
    if (features == 0)
        return;
    const int slot = SlotOf(pCD);
    pCD->ExtAnnounced = 1;
    pCD->ExtFeatures = features;
    const int grace = features & Ext::FeatureRejoin ? m_Ext.rejoinGraceSeconds : 0;
    char buf[Ext::MaxPayload];
    if (!SendExt(slot, buf,
                 Ext::BuildEnabled({static_cast<uint16_t>(grace), features}, buf, sizeof buf)))
        return;
    const std::string outcome = m_Pairings.TakeOutcome(pCD->Name());
    if (!outcome.empty() &&
        !SendExt(slot, buf, Ext::BuildText(Ext::Notice, 0, outcome, buf, sizeof buf)))
        return;
    if (features & Ext::FeatureRejoin)
        m_Pairings.Announced(slot);
}

bool CGmsSvr::ProcExtension(ClientData* pCD, const char* p, int len) {
    if (!pCD->ExtAnnounced || len < 1) {
        m_Log.LogError("\r\nExtension packet from [%s], who did not announce it", pCD->UserName);
        return false;
    }
    switch (p[0]) {
    case Ext::Watch:
        return ProcWatch(pCD, p, len);
    case Ext::StopWatching:
        if (len != 1)
            return false;
        if (pCD->WatchingId != 0)
            m_Pairings.StopWatching(SlotOf(pCD), Ext::EndStopped, "You stopped watching");
        return true;
    case Ext::AllowWatchers: {
        bool allow = true;
        if (!Ext::ParseAllow(p, len, &allow))
            return false;
        m_Pairings.AllowWatchers(SlotOf(pCD), allow);
        return true;
    }
    default:
        m_Log.LogError("\r\nUnknown extension packet %c from [%s]", p[0], pCD->UserName);
        return false;
    }
}

bool CGmsSvr::WatchRequestAllowed(ClientData* pCD) {
    const int64_t now = NowSeconds();
    if (now - pCD->WatchWindowStart >= kWatchWindowSeconds) {
        pCD->WatchWindowStart = now;
        pCD->WatchRequests = 0;
    }
    if (pCD->WatchRequests >= kWatchRequestsPerWindow)
        return false;
    ++pCD->WatchRequests;
    return true;
}

bool CGmsSvr::ProcWatch(ClientData* pCD, const char* p, int len) {
    uint16_t idx = 0;
    if (!Ext::ParseU16(Ext::Watch, p, len, &idx) || !(pCD->ExtFeatures & Ext::FeatureWatch))
        return false;
    if (!WatchRequestAllowed(pCD)) {
        if (pCD->WatchRequests == kWatchRequestsPerWindow) {
            ++pCD->WatchRequests; // refused once; later requests in the window are ignored
            char buf[Ext::MaxPayload];
            SendExt(SlotOf(pCD), buf,
                    Ext::BuildText(Ext::WatchEnded, Ext::EndRefused,
                                   "Too many watch requests: wait a minute", buf, sizeof buf));
        }
        return true;
    }
    const ClientData* target = FindByGmrIdx(idx);
    return m_Pairings.Watch(SlotOf(pCD), target != nullptr ? SlotOf(target) : -1);
}

void CGmsSvr::DropClient(int slot) {
    m_Clients[slot].Dropped = 1;
    RemoveClient(slot, true);
}

// The protocol extensions on the server's side (docs/protocol-extensions.md): the
// announcement, holding a game for a dropped player, and watching. Nothing here sends an "X" to
// a connection that has not announced the extensions.
#include "net/Extensions.h"
#include "server/GmsSvr.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr size_t kMaxOutcomes = 1000;
constexpr int kWatchRequestsPerWindow = 10;
constexpr int64_t kWatchWindowSeconds = 60;

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CopyName(char (&dst)[15], const ClientData* from) {
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, from->UserName, strnlen(from->UserName, sizeof dst - 1));
}

bool IsTableInput(char type) {
    return type == Pckt::MoveData || type == Pckt::CueBallPos || type == Pckt::PlyrTimeOut;
}

char SideChar(int side) {
    return side == 0 ? '0' : '1';
}

} // namespace

bool CGmsSvr::SendExt(ClientData* pCD, const char* payload, int len) {
    if (len <= 0 || !pCD->InUse || !pCD->ExtAnnounced)
        return false;
    if (SendTo(pCD, Ext::Letter, len, payload))
        return true;
    m_Log.LogError("\r\nSend extension %c to [%s] failed", payload[0], pCD->UserName);
    RemoveClient(SlotOf(pCD), false);
    return false;
}

int CGmsSvr::HeldGames() const {
    int held = 0;
    for (const auto& [id, g] : m_Pairings)
        held += g.held >= 0;
    return held;
}

// --- The announcement ---------------------------------------------------------------------

// The first heart beat of a client that knows extensions names them; an older client's "A"
// names none and changes nothing.
void CGmsSvr::ProcAnnouncement(ClientData* pCD, const char* p, int len) {
    uint8_t features = Ext::ParseAnnouncement(p, len) & Ext::AllFeatures;
    if (m_Ext.rejoinGraceSeconds <= 0)
        features &= static_cast<uint8_t>(~Ext::FeatureRejoin);
    if (features == 0)
        return;
    pCD->ExtAnnounced = 1;
    pCD->ExtFeatures = features;
    const int grace = features & Ext::FeatureRejoin ? m_Ext.rejoinGraceSeconds : 0;
    char buf[Ext::MaxPayload];
    if (!SendExt(pCD, buf,
                 Ext::BuildEnabled({static_cast<uint16_t>(grace), features}, buf, sizeof buf)))
        return;
    const auto outcome = m_Outcomes.find(std::string(pCD->Name()));
    if (outcome != m_Outcomes.end()) {
        const std::string text = std::move(outcome->second);
        m_Outcomes.erase(outcome);
        if (!SendExt(pCD, buf, Ext::BuildText(Ext::Notice, 0, text, buf, sizeof buf)))
            return;
    }
    if (features & Ext::FeatureRejoin)
        FindHeldGame(pCD);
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
            StopWatching(pCD, Ext::EndStopped, "You stopped watching");
        return true;
    case Ext::AllowWatchers: {
        bool allow = true;
        if (!Ext::ParseAllow(p, len, &allow))
            return false;
        pCD->AllowWatchers = allow ? 1 : 0;
        const auto found = m_Pairings.find(pCD->GameId);
        if (found == m_Pairings.end())
            return true;
        RefereedPairing& g = found->second;
        g.allow[pCD->GameSide] = allow && (pCD->ExtFeatures & Ext::FeatureWatch);
        if (!g.allow[pCD->GameSide])
            EndWatching(g, Ext::EndRefused, "The players no longer allow watching");
        return true;
    }
    default:
        m_Log.LogError("\r\nUnknown extension packet %c from [%s]", p[0], pCD->UserName);
        return false;
    }
}

// --- Every input, for those who were not there ---------------------------------------------

void CGmsSvr::LogInput(RefereedPairing& g, const ClientData* from, char type, const char* p,
                       int len) {
    if (!IsTableInput(type) || len < 0 || len > MOVE_DATA_SZ)
        return;
    if (g.inputs.size() >= MAX_LOGGED_INPUTS) {
        g.inputsOverflowed = true;
        return;
    }
    RefereedPairing::Input in;
    in.side = SideChar(from->GameSide);
    in.letter = type;
    in.len = static_cast<uint8_t>(len);
    std::memcpy(in.payload, p, static_cast<size_t>(len));
    g.inputs.push_back(in);
}

bool CGmsSvr::WatcherBacklogged(const ClientData* pCD) const {
    int queued = 0;
    if (ioctl(pCD->Sckt.Fd(), SIOCOUTQ, &queued) != 0)
        queued = 0;
    const int64_t unsent = pCD->TC.SndSz - pCD->TC.SndOfst;
    return unsent + queued > MAX_WATCHER_BACKLOG;
}

void CGmsSvr::ForwardToWatchers(uint32_t id, RefereedPairing& g, char side, char type,
                                const char* p, int len) {
    if (g.watchers.empty() || (!IsTableInput(type) && type != Pckt::ArrowPosition))
        return;
    Ext::InputMsg in;
    in.side = side;
    in.letter = type;
    in.len = len;
    if (len < 0 || len > MOVE_DATA_SZ)
        return;
    std::memcpy(in.payload, p, static_cast<size_t>(len));
    char buf[Ext::MaxPayload];
    const int n = Ext::BuildInput(in, buf, sizeof buf);
    if (n == 0)
        return;
    // A send may remove a watcher, which edits the list: walk a copy.
    const std::vector<int> watchers = g.watchers;
    for (const int slot : watchers) {
        ClientData* w = &m_Clients[slot];
        if (!w->InUse || w->WatchingId != id)
            continue;
        if (WatcherBacklogged(w))
            StopWatching(w, Ext::EndCutOff,
                         "Your connection fell behind the game: you no longer watch it");
        else
            SendExt(w, buf, n);
    }
}

// --- Rejoin -------------------------------------------------------------------------------

// A dropped player's game waits for him when both clients can rejoin and the game is still
// open; his partner is told, before everyone hears that he left the lobby.
bool CGmsSvr::HoldForRejoin(ClientData* pCD, uint32_t id, RefereedPairing& g) {
    const int side = pCD->GameSide;
    const int partnerSlot = g.slot[1 - side];
    if (m_Ext.rejoinGraceSeconds <= 0 || partnerSlot < 0 || g.startTime == 0 || g.over ||
        g.held >= 0 || g.inputsOverflowed || g.claim.pending || g.conceded[0] || g.conceded[1])
        return false;
    ClientData* partner = &m_Clients[partnerSlot];
    const bool partnerHere = partner->InUse && partner->GameId == id && partner->pGmeOpnt == pCD &&
                             !partner->RsltRecorded;
    const bool bothRejoin = (pCD->ExtFeatures & partner->ExtFeatures & Ext::FeatureRejoin) != 0;
    if (!partnerHere || !bothRejoin || !Followed(id) || pCD->RsltRecorded)
        return false;
    g.held = side;
    g.graceLeft = m_Ext.rejoinGraceSeconds;
    g.slot[side] = -1;
    m_Referee->CatchUp(id);
    m_Log.LogCommentary("\r\nGame of [%s] and [%s] held for [%s]", g.names[0].c_str(),
                        g.names[1].c_str(), g.names[side].c_str());
    char buf[Ext::MaxPayload];
    SendExt(
        partner, buf,
        Ext::BuildU16(Ext::OpponentDropped, static_cast<uint16_t>(g.graceLeft), buf, sizeof buf));
    return true;
}

// The partner plays on while the other is away: his inputs are kept, relayed to nobody.
bool CGmsSvr::KeepForAbsent(ClientData* pCD, char type, const char* p, int len) {
    const auto found = m_Pairings.find(pCD->GameId);
    if (pCD->GameId == 0 || found == m_Pairings.end() || found->second.held != 1 - pCD->GameSide)
        return false;
    if (IsTableInput(type) || type == Pckt::ArrowPosition)
        FollowRelayed(pCD, type, p, len);
    return true;
}

void CGmsSvr::FindHeldGame(ClientData* pCD) {
    for (auto& [id, g] : m_Pairings) {
        if (g.held < 0 || g.rejoinSlot >= 0 || g.names[g.held] != pCD->Name())
            continue;
        g.rejoinSlot = SlotOf(pCD);
        pCD->GameId = id;
        pCD->GameSide = static_cast<uint8_t>(g.held);
        m_Log.LogCommentary("\r\n[%s] is back for his game against [%s]", pCD->UserName,
                            g.names[1 - g.held].c_str());
        m_Referee->CatchUp(id);
        ServeWaiting(id, g);
        return;
    }
}

bool CGmsSvr::Followed(uint32_t id) const {
    RefereeStatus status;
    return m_Referee && m_Referee->Status(id, status) && !status.faulted;
}

bool CGmsSvr::CaughtUp(uint32_t id) {
    RefereeStatus status;
    return m_Referee && m_Referee->Status(id, status) && !status.faulted &&
           status.applied >= m_Referee->Sent(id);
}

// Those who wait for a game's history get it once the referee has followed every input, so
// that the hash sent with it is the table's after exactly those inputs.
void CGmsSvr::ServeWaiting(uint32_t id, RefereedPairing& g) {
    if (g.rejoinSlot < 0 && g.pendingWatchers.empty())
        return;
    RefereeStatus status;
    if (!CaughtUp(id) || !m_Referee->Status(id, status))
        return;
    if (g.rejoinSlot >= 0)
        CompleteRejoin(id, g, status.hash);
    const std::vector<int> waiting = std::move(g.pendingWatchers);
    g.pendingWatchers.clear();
    for (const int slot : waiting) {
        ClientData* w = &m_Clients[slot];
        if (!w->InUse || w->WatchingId != id)
            continue;
        g.watchers.push_back(slot);
        SendHistory(w, g, Ext::RoleWatcher, status.hash);
    }
    if (!waiting.empty())
        SendWatcherCount(g);
}

bool CGmsSvr::SendHistory(ClientData* to, const RefereedPairing& g, char role, uint64_t hash) {
    Ext::GameStartMsg start;
    start.role = role;
    start.ratings[0] = g.ratings[0];
    start.ratings[1] = g.ratings[1];
    start.startTime = g.startTime;
    for (int i = 0; i < 2; ++i)
        std::snprintf(start.names[i], sizeof start.names[i], "%s", g.names[i].c_str());
    char buf[Ext::MaxPayload];
    if (!SendExt(to, buf, Ext::BuildGameStart(start, buf, sizeof buf)))
        return false;
    for (const RefereedPairing::Input& logged : g.inputs) {
        Ext::InputMsg in;
        in.side = logged.side;
        in.letter = logged.letter;
        in.len = logged.len;
        std::memcpy(in.payload, logged.payload, logged.len);
        if (!SendExt(to, buf, Ext::BuildInput(in, buf, sizeof buf)))
            return false;
    }
    const Ext::HistoryEndMsg end{static_cast<uint16_t>(g.inputs.size()), hash};
    return SendExt(to, buf, Ext::BuildHistoryEnd(end, buf, sizeof buf));
}

void CGmsSvr::CompleteRejoin(uint32_t id, RefereedPairing& g, uint64_t hash) {
    ClientData* back = &m_Clients[g.rejoinSlot];
    g.rejoinSlot = -1;
    const int side = g.held;
    const int partnerSlot = g.slot[1 - side];
    if (!back->InUse || back->GameId != id || side < 0 || partnerSlot < 0)
        return;
    ClientData* partner = &m_Clients[partnerSlot];
    back->pGmeOpnt = partner;
    partner->pGmeOpnt = back;
    CopyName(back->OpntName, partner);
    CopyName(partner->OpntName, back);
    back->RsltRecorded = 0;
    g.slot[side] = SlotOf(back);
    g.held = -1;
    g.allow[side] = back->AllowWatchers && (back->ExtFeatures & Ext::FeatureWatch);
    if (!g.allow[side])
        EndWatching(g, Ext::EndRefused, "The players no longer allow watching");
    back->InGame = 1;
    char payload[UPDT_IN_GAME_SZ];
    BuildUpdtGmrInGme(back->GmrIdx, back->InGame, payload);
    SendToAllClients(Pckt::UpdtGmrInGme, UPDT_IN_GAME_SZ, payload, back, false);
    m_Log.LogCommentary("\r\n[%s] rejoined his game against [%s]", back->UserName,
                        partner->UserName);
    if (!SendHistory(back, g, SideChar(side), hash))
        return;
    char buf[Ext::MaxPayload];
    SendExt(partner, buf, Ext::BuildHash(Ext::OpponentBack, hash, buf, sizeof buf));
    SendWatcherCount(g);
}

// Once a second: a held game's countdown runs while it is the absent player's turn (or once
// the table has decided the game); at zero he is gone, as if he had left.
void CGmsSvr::TickHeldGames() {
    for (auto& [id, g] : m_Pairings) {
        if (g.held < 0 || g.rejoinSlot >= 0)
            continue;
        RefereeStatus status;
        if (!CaughtUp(id) || !m_Referee->Status(id, status))
            continue;
        const bool absentToPlay = status.breakerToPlay == (g.held == 0);
        if (status.decided || absentToPlay)
            --g.graceLeft;
        if (g.graceLeft <= 0)
            EndHold(id, g);
    }
}

void CGmsSvr::EndHold(uint32_t id, RefereedPairing& g) {
    const int side = g.held;
    m_Log.LogCommentary("\r\n[%s] did not come back for his game against [%s]",
                        g.names[side].c_str(), g.names[1 - side].c_str());
    // He leaves the pairing now, as he would have at the drop.
    ReleaseHeld(g, "You did not come back to your game against " + g.names[1 - side] +
                       " in time: it was given to him");
    const int partnerSlot = g.slot[1 - side];
    if (partnerSlot >= 0) {
        char buf[Ext::MaxPayload];
        SendExt(&m_Clients[partnerSlot], buf, Ext::BuildBare(Ext::OpponentGone, buf, sizeof buf));
    }
    CloseIfBothLeft(id, g); // the pairing itself goes once the referee has caught up
}

void CGmsSvr::NoteOutcome(const std::string& name, std::string text) {
    if (m_Outcomes.size() >= kMaxOutcomes && m_Outcomes.find(name) == m_Outcomes.end())
        m_Outcomes.erase(m_Outcomes.begin());
    m_Outcomes[name] = std::move(text);
}

// --- Watching -----------------------------------------------------------------------------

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

void CGmsSvr::RefuseWatch(ClientData* pCD, std::string_view why) {
    char buf[Ext::MaxPayload];
    SendExt(pCD, buf, Ext::BuildText(Ext::WatchEnded, Ext::EndRefused, why, buf, sizeof buf));
}

bool CGmsSvr::ProcWatch(ClientData* pCD, const char* p, int len) {
    uint16_t idx = 0;
    if (!Ext::ParseU16(Ext::Watch, p, len, &idx) || !(pCD->ExtFeatures & Ext::FeatureWatch))
        return false;
    if (!WatchRequestAllowed(pCD)) {
        if (pCD->WatchRequests == kWatchRequestsPerWindow) {
            ++pCD->WatchRequests; // refused once; later requests in the window are ignored
            RefuseWatch(pCD, "Too many watch requests: wait a minute");
        }
        return true;
    }
    if (pCD->WatchingId != 0) {
        RefuseWatch(pCD, "You are already watching a game");
        return true;
    }
    if (pCD->pGmeOpnt != nullptr || pCD->GameId != 0 || pCD->InGame) {
        RefuseWatch(pCD, "You cannot watch a game while you are in one");
        return true;
    }
    const ClientData* target = FindByGmrIdx(idx);
    const auto found = target != nullptr && target->Identified ? m_Pairings.find(target->GameId)
                                                               : m_Pairings.end();
    if (found == m_Pairings.end() || found->second.startTime == 0 || found->second.over) {
        RefuseWatch(pCD, "That player is not playing a game");
        return true;
    }
    RefereedPairing& g = found->second;
    const size_t watching = g.watchers.size() + g.pendingWatchers.size();
    if (!g.allow[0] || !g.allow[1])
        RefuseWatch(pCD, "The players do not allow others to watch their game");
    else if (g.inputsOverflowed || !Followed(found->first))
        RefuseWatch(pCD, "That game cannot be watched");
    else if (watching >= static_cast<size_t>(m_Ext.maxWatchersPerGame))
        RefuseWatch(pCD, "That game has as many watchers as it may have");
    else if (m_TotalWatchers >= m_Ext.maxWatchers)
        RefuseWatch(pCD, "The server has as many watchers as it may have");
    else {
        pCD->WatchingId = found->first;
        g.pendingWatchers.push_back(SlotOf(pCD));
        ++m_TotalWatchers;
        m_Referee->CatchUp(found->first);
        ServeWaiting(found->first, g);
    }
    return true;
}

void CGmsSvr::StopWatching(ClientData* pCD, char reason, std::string_view text) {
    const uint32_t id = pCD->WatchingId;
    pCD->WatchingId = 0;
    const auto found = m_Pairings.find(id);
    if (found != m_Pairings.end()) {
        RefereedPairing& g = found->second;
        const int slot = SlotOf(pCD);
        const auto before = g.watchers.size() + g.pendingWatchers.size();
        std::erase(g.watchers, slot);
        std::erase(g.pendingWatchers, slot);
        m_TotalWatchers -= static_cast<int>(before - g.watchers.size() - g.pendingWatchers.size());
        SendWatcherCount(g);
    }
    if (reason != 0 && pCD->InUse) {
        char buf[Ext::MaxPayload];
        SendExt(pCD, buf, Ext::BuildText(Ext::WatchEnded, reason, text, buf, sizeof buf));
    }
}

void CGmsSvr::EndWatching(RefereedPairing& g, char reason, std::string_view how) {
    std::vector<int> all = std::move(g.watchers);
    all.insert(all.end(), g.pendingWatchers.begin(), g.pendingWatchers.end());
    g.watchers.clear();
    g.pendingWatchers.clear();
    m_TotalWatchers -= static_cast<int>(all.size());
    char buf[Ext::MaxPayload];
    const int n = Ext::BuildText(Ext::WatchEnded, reason, how, buf, sizeof buf);
    for (const int slot : all) {
        ClientData* w = &m_Clients[slot];
        w->WatchingId = 0;
        if (w->InUse)
            SendExt(w, buf, n);
    }
    if (!all.empty())
        SendWatcherCount(g);
}

void CGmsSvr::SendWatcherCount(const RefereedPairing& g) {
    const auto count = static_cast<uint16_t>(g.watchers.size());
    char buf[Ext::MaxPayload];
    const int n = Ext::BuildU16(Ext::Watchers, count, buf, sizeof buf);
    for (const int slot : g.slot) {
        if (slot < 0)
            continue;
        ClientData* player = &m_Clients[slot];
        if (player->InUse && (player->ExtFeatures & Ext::FeatureWatch))
            SendExt(player, buf, n);
    }
}

void CGmsSvr::DropClient(int slot) {
    m_Clients[slot].Dropped = 1;
    RemoveClient(slot, true);
}

// Server core: start and shutdown, accepting, socket events, removal and the timers.
#include "server/GmsSvr.h"

#include "net/Extensions.h"

#include <QMetaObject>

#include <QObject>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Slots that never held a connection carry an index the counter never hands out, so that
// every index from 0 to 65000 stays available.
constexpr uint16_t NEVER_USED_GMR_IDX = 0xFFFF;

int64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CGmsSvr::CGmsSvr()
    : m_Clients(new ClientData[MAX_CLIENTS]), m_DbDir(DefaultDbDir()),
      m_NotifierParent(new QObject) {
    for (int i = 0; i < MAX_CLIENTS; ++i)
        m_Clients[i].GmrIdx = NEVER_USED_GMR_IDX;
    m_PendingFlush.reserve(MAX_CLIENTS);
    m_Log.SetEntryBreak("\r\n");
}

CGmsSvr::~CGmsSvr() {
    for (int i = 0; i < MAX_CLIENTS; ++i)
        m_Clients[i].Sckt.Close();
    m_LstngSck.Close();
}

bool CGmsSvr::StartGmsSvr(CGmsSvrWindow* console, bool initLogs) {
    m_pConsole = console;
    m_LstngSck.Close();
    m_MaxClients = 0;
    m_TotClients = 0;
    if (initLogs) {
        // A start asked for by the operator may be followed by one automatic restart.
        m_RestartsLeft = 1;
        if (console)
            m_Log.AttachControls(console->ErrorLogControl(), console->CommentaryLogControl());
    }
    for (int i = 0; i < MAX_CLIENTS; ++i)
        m_Clients[i].InUse = 0;
    m_Index.Build(m_DbDir);
    m_Standings.Load(m_DbDir, m_Log);
    m_Archive.SetFolder(m_DbDir / "Games");
    m_Archive.Open();

    if (!StartSocketLayer(m_Log) || !OpenListeningSocket()) {
        m_Log.LogError("\r\nStart Games Server Failed");
        ShutDownGmsSvr(true);
        // The automatic restart may have brought the service up after all.
        return IsRunning();
    }
    // Only a server that listens needs the referee's worker thread.
    m_Pairings.Start([this] {
        // Called from the worker: one call waits in the loop at a time.
        if (m_RefereeWakePosted.exchange(true))
            return;
        QMetaObject::invokeMethod(
            m_NotifierParent.get(), [this] { OnRefereeProgress(); }, Qt::QueuedConnection);
    });
    if (m_pConsole) {
        m_pConsole->SetSvrTimer(HEART_BEAT_TIMER, HEART_BEAT_PERIOD_MS);
        m_pConsole->SetSvrTimer(EXT_TICK_TIMER, EXT_TICK_MS);
    }
    return true;
}

bool CGmsSvr::OpenListeningSocket() {
    NetSocket sck;
    if (!sck.Create()) {
        m_Log.LogError("\r\nServer error at socket(): %d", errno);
        return false;
    }
    if (!sck.Bind(m_Port)) {
        m_Log.LogError("\r\nServer bind failed: %d", errno);
        return false;
    }
    if (!sck.Listen()) {
        m_Log.LogError("\r\nServer listen failed: %d", errno);
        return false;
    }
    if (!sck.Watch(this, m_NotifierParent.get(), true)) {
        m_Log.LogError("\r\nServer AsyncSelect failed: %d", errno);
        return false;
    }
    m_LstngSck = std::move(sck);
    m_Log.LogCommentary("\r\nServer listening (s %d)", m_LstngSck.Fd());
    return true;
}

void CGmsSvr::ShutDownGmsSvr(bool restart) {
    if (m_pConsole) {
        m_pConsole->KillSvrTimer(HEART_BEAT_TIMER);
        m_pConsole->KillSvrTimer(EXT_TICK_TIMER);
    }
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        ClientData* pCD = &m_Clients[i];
        if (!pCD->InUse)
            continue;
        // Results and ratings won since log-in would otherwise be lost.
        if (pCD->Identified)
            WritePlayerRecord(pCD);
        m_Pairings.Leave(i);
        pCD->InUse = 0;
        if (!CloseClientSocket(pCD))
            m_Log.LogError("\r\nShutDownGmsSvr closesocket [%s] failed: %d", pCD->IpAddr, errno);
    }
    m_TotClients = 0;
    // The games in progress are followed to where they stand and archived.
    m_Pairings.Stop();
    m_DeferredRemovals.clear();
    if (m_LstngSck.IsOpen() && !m_LstngSck.Close())
        m_Log.LogError("\r\nShutDownGmsSvr closesocket m_LstngSck failed: %d", errno);
    m_Log.LogCommentary("\r\nShutDownGmsSvr - close all sockets and call WSACleanup");

    if (restart && m_RestartsLeft > 0) {
        --m_RestartsLeft;
        m_Log.LogError("\r\n********AUTOMATIC SERVER RESTART********");
        StartGmsSvr(m_pConsole, false);
    }
}

void CGmsSvr::OnSocketMessage(int sck, int event, int error) {
    const int slot = GetClientElmtSckt(sck);
    OnSocketEvent(sck, event, error, slot >= 0 ? &m_Clients[slot] : nullptr);
}

void CGmsSvr::OnSocketEvent(int sck, int event, int error, void* cookie) {
    if (error != 0) {
        m_Log.LogError("\r\nSocket Msg %d, Error, %d", event, error);
        return;
    }
    const int lstng = m_LstngSck.Fd();
    m_Log.LogCommentary("\r\n\r\nwParam Sckt %d, m_LstngSck %d, (Eql %d), Msg %d", sck, lstng,
                        sck == lstng ? 1 : 0, event);
    if (sck < 0)
        return;
    switch (event) {
    case NetEventRead:
        FdRead(sck, cookie);
        break;
    case NetEventWrite:
        FdWrite(sck, cookie);
        break;
    case NetEventAccept:
        if (sck == lstng)
            FdAccept();
        else
            m_Log.LogError("\r\nFdAccept wrong sckt");
        break;
    case NetEventClose:
        if (sck == lstng) {
            m_Log.LogError("\r\nFdClose wrong sckt");
        } else {
            m_Log.LogCommentary("\r\nFdClose");
            FdClose(sck, cookie);
        }
        break;
    default:
        break;
    }
}

void CGmsSvr::FdAccept() {
    std::string ip;
    NetSocket sck = m_LstngSck.Accept(&ip);
    if (!sck.IsOpen()) {
        m_Log.LogError("\r\nFDA accept error, %d", errno);
        return;
    }
    m_Log.LogCommentary("\r\nFD_ACCEPT. Connection accepted from Sckt %d", sck.Fd());
    NewClientAccepted(std::move(sck), ip.c_str());
}

bool CGmsSvr::NewClientAccepted(NetSocket sck, const char* ipAddr) {
    int slot = -1;
    if (m_TotClients < MAX_CLIENTS) {
        for (int i = 0; i < MAX_CLIENTS && slot < 0; ++i) {
            if (!m_Clients[i].InUse)
                slot = i;
        }
    }
    auto refuse = [&](NetSocket& s) {
        if (!s.Close())
            m_Log.LogError("\r\n(ANC) closesocket failed: %d", errno);
        m_Log.LogError("\r\nNewClientAccepted FAILED, m_TotClients %d, MAX_CLIENTS %d",
                       m_TotClients, MAX_CLIENTS);
        return false;
    };
    if (slot < 0)
        return refuse(sck);

    ClientData* pCD = &m_Clients[slot];
    pCD->TC.Reset();
    pCD->FlushPending = 0;
    pCD->GmrIdx = NewGmrIdx();
    pCD->Sckt = std::move(sck);
    if (!SendClientInitData(slot))
        return refuse(pCD->Sckt);
    // A socket the event loop cannot watch would never be heard from again.
    if (!pCD->Sckt.Watch(this, m_NotifierParent.get(), false, pCD)) {
        m_Log.LogError("\r\nServer AsyncSelect failed: %d", errno);
        return refuse(pCD->Sckt);
    }

    pCD->Reg = pCD->Exst = pCD->NameOk = pCD->AlreadyLoggedIn = pCD->PswdOk = 0;
    pCD->pGmeOpnt = nullptr;
    pCD->RsltRecorded = 0;
    pCD->GameId = 0;
    pCD->ExtFeatures = pCD->ExtAnnounced = pCD->FirstBeatSeen = pCD->Dropped = 0;
    pCD->Stalled = pCD->DropWhenResumed = pCD->RemovalDeferred = pCD->Leaving = 0;
    pCD->AllowWatchers = 1;
    pCD->WatchingId = 0;
    pCD->WatchRequests = 0;
    pCD->WatchWindowStart = 0;
    pCD->Identified = 0;
    pCD->HeartBeat = 0;
    pCD->InGame = 0;
    // The previous player's name must not make his own log-in look like a second one.
    std::memset(pCD->UserName, 0, sizeof pCD->UserName);
    std::snprintf(pCD->IpAddr, sizeof pCD->IpAddr, "%s", ipAddr ? ipAddr : "");
    pCD->InUse = 1;

    ++m_TotClients;
    if (m_TotClients > m_MaxClients)
        m_MaxClients = m_TotClients;
    m_Log.LogCommentary("\r\nNewClientAccepted at index %d, GmrIdx %d, IP[%s], m_TotClients %d",
                        slot, pCD->GmrIdx, pCD->IpAddr, m_TotClients);
    if (m_pConsole)
        m_pConsole->SetSvrTimer(INIT_CHECK_TIMER_BASE + slot, INIT_CHECK_DELAY_MS);
    return true;
}

bool CGmsSvr::SendClientInitData(int slot) {
    ClientData* pCD = &m_Clients[slot];
    char payload[INITIALIZE_BUF_SZ];
    // The newcomer waits for one "G" per identified client before its lobby is complete, so
    // connections that have not identified themselves are not counted.
    int len = BuildInitialize(IdentifiedClients() + 1, payload);
    m_Log.LogCommentary("\r\nSendClientInitData [%.*s]", len, payload);
    return len > 0 && SendTo(pCD, Pckt::Initialize, len, payload);
}

int CGmsSvr::IdentifiedClients() const {
    int count = 0;
    for (int i = 0; i < MAX_CLIENTS; ++i)
        count += m_Clients[i].InUse && m_Clients[i].Identified;
    return count;
}

uint16_t CGmsSvr::NewGmrIdx() {
    for (;;) {
        m_GmrIdxCounter = m_GmrIdxCounter >= MAX_GMR_IDX ? 0 : m_GmrIdxCounter + 1;
        bool taken = false;
        for (int i = 0; i < MAX_CLIENTS && !taken; ++i)
            taken = m_Clients[i].GmrIdx == m_GmrIdxCounter;
        if (!taken)
            return m_GmrIdxCounter;
    }
}

int CGmsSvr::GetClientElmtSckt(int sck) const {
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        if (m_Clients[i].InUse && m_Clients[i].Sckt.Fd() == sck)
            return i;
    }
    return -1;
}

// The client an event is for: its cookie, checked against the table, since an event for a
// freed slot must find nothing.
ClientData* CGmsSvr::EventClient(int sck, void* cookie) {
    auto* pCD = static_cast<ClientData*>(cookie);
    if (pCD == nullptr || !pCD->InUse || pCD->Sckt.Fd() != sck)
        return nullptr;
    return pCD;
}

void CGmsSvr::FdRead(int sck, void* cookie) {
    if (sck == m_LstngSck.Fd()) {
        m_Log.LogError("\r\nFdRead wrong sckt");
        return;
    }
    m_Log.LogCommentary("\r\nFdRead");
    ClientData* pCD = EventClient(sck, cookie);
    if (pCD == nullptr) {
        m_Log.LogError("\r\nFdRead GetClientElmtSckt client not found");
        return;
    }
    m_Log.LogCommentary(" IP [%s]", pCD->IpAddr);
    const int slot = SlotOf(pCD);

    // A receive buffer that is full of unconsumed bytes cannot take more.
    const bool jammed = pCD->TC.RcvSz == pCD->TC.RcvBufSz && pCD->TC.RcvOfst == 0;
    const int32_t unread = pCD->TC.RcvSz - pCD->TC.RcvOfst;
    if (pCD->Stalled)
        return; // its packets wait for the referee; the socket keeps the rest meanwhile
    const bool received = RecieveData(m_Log, &pCD->Sckt, &pCD->TC);
    m_Counters.bytesIn += static_cast<uint64_t>(pCD->TC.RcvSz - pCD->TC.RcvOfst - unread);
    if (received && ProcessReceived(slot))
        return;
    if (!pCD->InUse || pCD->Sckt.Fd() != sck)
        return; // already removed while its packets were handled
    if (pCD->Identified) {
        pCD->Dropped = received ? 0 : 1; // a protocol error is no drop
        RemoveClient(slot, false);
    } else if (!received && !jammed) {
        // The peer closed the connection or the socket failed: nothing more can come.
        RemoveClient(slot, true);
    } else if (!received) {
        // Left to the identification check; stop the readable socket from spinning.
        pCD->Sckt.PauseReading();
    }
}

// Every whole packet received, in order, until one has to wait for the referee: that one stays
// in the buffer, with everything after it, and nothing more is read until the game's table has
// caught up. False on corrupt framing or a failed packet.
bool CGmsSvr::ProcessReceived(int slot) {
    ClientData* pCD = &m_Clients[slot];
    const int fd = pCD->Sckt.Fd();
    for (;;) {
        const int32_t offset = pCD->TC.RcvOfst;
        const int32_t size = pCD->TC.RcvSz;
        const char* result = TakeNextPacket(&pCD->TC);
        if (result[0] == 'R')
            return true;
        if (result[0] == 'F') {
            LogFramingFailure(m_Log, result);
            return false;
        }
        ++m_Counters.packetsIn;
        if (!ProcSinglePckt(slot)) {
            LogPacketFailure(m_Log, &pCD->TC);
            return false;
        }
        if (!pCD->InUse || pCD->Sckt.Fd() != fd)
            return true; // removed while its packet was handled
        if (pCD->Stalled) {
            pCD->TC.RcvOfst = offset;
            pCD->TC.RcvSz = size;
            --m_Counters.packetsIn;
            pCD->Sckt.PauseReading();
            return true;
        }
    }
}

// The stalled connection's game has caught up: its packets are handled from where they
// stopped, and reading goes on unless one stalls again.
void CGmsSvr::Resume(int slot) {
    ClientData* pCD = &m_Clients[slot];
    if (!pCD->Stalled)
        return;
    pCD->Stalled = 0;
    if (!pCD->InUse)
        return;
    const int fd = pCD->Sckt.Fd();
    const bool ok = ProcessReceived(slot);
    if (!pCD->InUse || pCD->Sckt.Fd() != fd || pCD->Stalled)
        return;
    if (!ok) {
        pCD->Dropped = 0; // a protocol error is no drop
        RemoveClient(slot, true);
    } else if (pCD->DropWhenResumed) {
        DropClient(slot);
    } else {
        pCD->Sckt.ResumeReading();
    }
}

void CGmsSvr::OnRefereeProgress() {
    m_RefereeWakePosted = false;
    const bool outer = !m_InBatch;
    if (outer)
        OnSocketBatchBegin();
    m_Pairings.OnProgress();
    if (outer)
        OnSocketBatchEnd();
}

bool CGmsSvr::RefereeIdle() const {
    return !m_RefereeWakePosted && m_Pairings.Idle();
}

void CGmsSvr::LeaveVerb() {
    if (--m_VerbDepth > 0)
        return;
    // A removal may queue more; each is done once, in the order asked.
    for (size_t i = 0; i < m_DeferredRemovals.size(); ++i) {
        const int slot = m_DeferredRemovals[i];
        if (!m_Clients[slot].RemovalDeferred)
            continue;
        m_Clients[slot].RemovalDeferred = 0;
        RemoveClient(slot, false);
    }
    m_DeferredRemovals.clear();
}

void CGmsSvr::FdWrite(int sck, void* cookie) {
    if (sck == m_LstngSck.Fd()) {
        m_Log.LogError("\r\nFdWrite wrong sckt");
        return;
    }
    m_Log.LogCommentary("\r\nFdWrite");
    ClientData* pCD = EventClient(sck, cookie);
    if (pCD == nullptr) {
        m_Log.LogError("\r\nFdWrite GetClientElmtSckt client not found");
        return;
    }
    if (!SendData(m_Log, &pCD->Sckt, &pCD->TC))
        DropClient(SlotOf(pCD)); // a failed socket goes at once, identified or not
}

void CGmsSvr::FdClose(int sck, void* cookie) {
    ClientData* pCD = EventClient(sck, cookie);
    if (pCD == nullptr) {
        m_Log.LogError("\r\nRemoveClient(S) Client Not Found");
        return;
    }
    // A closed connection can never identify itself: free its slot now.
    DropClient(SlotOf(pCD));
}

void CGmsSvr::RemoveClient(int sck) {
    const int slot = GetClientElmtSckt(sck);
    if (slot < 0) {
        m_Log.LogError("\r\nRemoveClient(S) Client Not Found");
        return;
    }
    if (m_Clients[slot].Identified)
        RemoveClient(slot, false);
}

void CGmsSvr::RemoveClient(int slot, bool force) {
    if (slot < 0 || slot >= MAX_CLIENTS)
        return;
    ClientData* pCD = &m_Clients[slot];
    if (!pCD->InUse)
        return;
    if (!pCD->Identified && !force)
        return;
    // Inside a pairing's verb, or while its packets wait for the referee, the client goes
    // later: nothing it sent is lost, and no pairing is freed under a verb's feet.
    if (pCD->Identified && m_VerbDepth > 0) {
        if (!pCD->RemovalDeferred)
            m_DeferredRemovals.push_back(slot);
        pCD->RemovalDeferred = 1;
        return;
    }
    if (pCD->Stalled && m_Pairings.Referee() != nullptr) {
        pCD->DropWhenResumed = 1;
        return;
    }
    // Freed first, so that a removal nested in the broadcast below cannot remove it again.
    pCD->InUse = 0;
    --m_TotClients;
    if (pCD->WatchingId != 0)
        m_Pairings.StopWatching(slot, 0, {});
    // A result his leaving decides is his slot's, which is written to his record below.
    pCD->Leaving = 1;
    m_Pairings.Leave(slot);
    pCD->Leaving = 0;
    if (pCD->Identified) {
        char payload[GMR_IDX_SZ];
        PutU16(payload, pCD->GmrIdx);
        SendToAllClients(Pckt::RemoveGamer, GMR_IDX_SZ, payload, pCD, false);
        WritePlayerRecord(pCD);
    }
    if (!CloseClientSocket(pCD))
        m_Log.LogError("\r\nRemoveClient(CD) closesocket failed: %d", errno);
    m_Log.LogCommentary("\r\nRemoveClient(CD), m_TotClients %d", m_TotClients);
}

void CGmsSvr::WritePlayerRecord(const ClientData* pCD) {
    CDatabase db(m_Log, m_DbDir, &m_Index);
    db.UpdatePlayerRecord(pCD->Name(), pCD->GamesWon, pCD->GamesLost, pCD->Rating);
}

bool CGmsSvr::SendTo(int slot, char type, int len, const char* payload) {
    if (SendTo(&m_Clients[slot], type, len, payload))
        return true;
    m_Log.LogError("\r\nSend to [%s] DataType %c - Failed", m_Clients[slot].UserName, type);
    RemoveClient(slot, false);
    return false;
}

bool CGmsSvr::SendTo(ClientData* pCD, char type, int len, const char* payload) {
    if (!LoadPcktInSendBuf(m_Log, &pCD->Sckt, &pCD->TC, type, len, payload))
        return false;
    ++m_Counters.packetsOut;
    m_Counters.bytesOut += WireBytes(len);
    if (!m_InBatch)
        return SendData(m_Log, &pCD->Sckt, &pCD->TC);
    if (!pCD->FlushPending) {
        pCD->FlushPending = 1;
        m_PendingFlush.push_back(SlotOf(pCD));
    }
    return true;
}

void CGmsSvr::OnSocketBatchBegin() {
    m_InBatch = true;
    m_BatchStartUs = SteadyMicros();
    m_RelaysInBatch = 0;
}

void CGmsSvr::OnSocketBatchEnd() {
    FlushPendingOutput();
    m_InBatch = false;
    // Every packet relayed in this batch waited from the batch's start until now.
    if (m_RelaysInBatch > 0) {
        const int64_t waited = SteadyMicros() - m_BatchStartUs;
        for (uint32_t i = 0; i < m_RelaysInBatch; ++i)
            m_Counters.relayLatency.Observe(waited);
        m_Counters.packetsRelayed += m_RelaysInBatch;
        m_RelaysInBatch = 0;
    }
}

void CGmsSvr::FlushPendingOutput() {
    // A failed send removes its client, which may queue more output: the list can grow while
    // it is walked.
    for (size_t i = 0; i < m_PendingFlush.size(); ++i) {
        const int slot = m_PendingFlush[i];
        ClientData* pCD = &m_Clients[slot];
        if (!pCD->FlushPending)
            continue;
        pCD->FlushPending = 0;
        if (pCD->InUse && !SendData(m_Log, &pCD->Sckt, &pCD->TC))
            DropClient(slot); // a failed socket goes at once, identified or not
    }
    m_PendingFlush.clear();
}

// What was queued for the client goes out before its socket closes, as if sent at once.
bool CGmsSvr::CloseClientSocket(ClientData* pCD) {
    if (pCD->FlushPending) {
        pCD->FlushPending = 0;
        SendData(m_Log, &pCD->Sckt, &pCD->TC);
    }
    return pCD->Sckt.Close();
}

void CGmsSvr::SendToAllClients(char type, int len, const char* payload, const ClientData* excluded,
                               bool skipInGame) {
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        ClientData* pCD = &m_Clients[i];
        if (!pCD->InUse || !pCD->Identified || pCD == excluded)
            continue;
        if (skipInGame && pCD->InGame == 1)
            continue;
        if (!SendTo(pCD, type, len, payload)) {
            m_Log.LogError("\r\nSend client [%s] DataType %c - Failed", pCD->IpAddr, type);
            RemoveClient(i, false);
        }
    }
}

ClientData* CGmsSvr::FindByGmrIdx(uint16_t idx) {
    for (int i = 0; i < MAX_CLIENTS; ++i) {
        if (m_Clients[i].InUse && m_Clients[i].GmrIdx == idx)
            return &m_Clients[i];
    }
    return nullptr;
}

GamerId CGmsSvr::GamerEntry(const ClientData* pCD) const {
    GamerId g{};
    std::memcpy(g.UserName, pCD->UserName, sizeof g.UserName);
    g.UserName[sizeof g.UserName - 1] = '\0';
    g.GmrIdx = pCD->GmrIdx;
    g.Rating = pCD->Rating;
    g.InGame = pCD->InGame;
    return g;
}

void CGmsSvr::OnTimer(int id) {
    if (id == EXT_TICK_TIMER) {
        const bool outer = !m_InBatch;
        if (outer)
            OnSocketBatchBegin();
        m_Pairings.Tick();
        if (outer)
            OnSocketBatchEnd();
        return;
    }
    if (id == HEART_BEAT_TIMER) {
        m_Log.LogCommentary("\r\n\r\nOnTimer. Heart beat");
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            ClientData* pCD = &m_Clients[i];
            if (pCD->InUse && pCD->Identified && !pCD->HeartBeat) {
                m_Log.LogError("\r\nClient removed for not sending heart beat, [%s]", pCD->IpAddr);
                DropClient(i);
            }
        }
        for (int i = 0; i < MAX_CLIENTS; ++i) {
            if (m_Clients[i].Identified)
                m_Clients[i].HeartBeat = 0;
        }
        return;
    }
    const int slot = id - INIT_CHECK_TIMER_BASE;
    if (slot < 0 || slot >= MAX_CLIENTS)
        return;
    m_Log.LogCommentary("\r\n\r\nOnTimer. Init check for client %d", slot);
    ClientData* pCD = &m_Clients[slot];
    if (pCD->InUse && !pCD->Identified) {
        m_Log.LogError("\r\nClient %d being removed for not identifying there self, [%s]", slot,
                       pCD->IpAddr);
        RemoveClient(slot, true);
    }
    if (m_pConsole)
        m_pConsole->KillSvrTimer(id);
}

void ApplyRatingRule(uint16_t& loser, uint16_t& winner) {
    int L = loser;
    int W = winner;
    int change = 10;
    if (L > W) {
        int bonus = (L - W) / 10;
        change += bonus > 40 ? 40 : bonus;
    }
    auto clamp = [](int r) {
        if (r > MAX_RATING)
            r = MAX_RATING;
        if (r < MIN_RATING)
            r = MIN_RATING;
        return static_cast<uint16_t>(r);
    };
    loser = clamp(L - change);
    winner = clamp(W + change);
}

/*
 * Runs the client's session with the games server over one socket: it logs in, keeps the list of
 * announced players, turns each received packet into calls on the frame's lobby or game form, and
 * sends the player's requests and moves. Socket events enter at OnSocketMessage, and
 * ProcSinglePckt and Dispatch handle received packets one at a time, routing by type letter and,
 * for the extension letter, by a kind byte. A lost connection either ends the session or, when the
 * server granted rejoining with a grace period, starts timed attempts to log in again as an
 * existing player. While a refusal box is open, the report of a session's end waits in
 * m_ReportPending and m_NotifyPending until the box is closed.
 */
#include "GmsSvrCnt.h"

#include "SessionNet.h"
#include "game/ReentryGuard.h"

#include "net/Extensions.h"
#include "net/NetSocket.h"
#include "net/Packets.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace quellin {

namespace {

// Colour of the lobby chat lines that arrive as ChatText packets.
const QColor kCyan(0, 255, 255);

// A history longer than any recordable game (3 events for each of 4000 shots) is not a game
// this client can follow.
constexpr size_t kMaxTransferInputs = 12000;

} // namespace

// The network layer gets a reference back to this object and is owned by it through the unique
// pointer.
CGmsSvrCnt::CGmsSvrCnt() : m_pImpl(std::make_unique<SessionNet>(*this)) {}

// Releases the player list and closes the socket without reporting anything to the frame, unlike
// ShutDownGmsSvrCnt.
CGmsSvrCnt::~CGmsSvrCnt() {
    // The frame ends the session before it goes; this only releases what is left.
    m_HeartBeatOn = false;
    FreeGamers();
    m_pImpl->Close();
}

// Error text collected but not yet shown and cleared by ReportEnd.
QString CGmsSvrCnt::PendingErrors() const {
    return m_pImpl->Errors();
}

// Starts a new session: checks the lengths, reports a previous end still held back by a refusal
// box, resets the state and opens the socket. True means the connect has begun; the log-in itself
// goes out later, from FirstSend, on the first write event.
bool CGmsSvrCnt::Connect(ISessionHost* frame, const QString& userName, const QString& password,
                         const QString& serverAddress, bool existingPlayer) {
    const QByteArray name = userName.toLatin1();
    const QByteArray pass = password.toLatin1();
    // The limits apply to Latin-1 bytes: a 14-byte name and an 11-byte password pass, while 15 or
    // 12 bytes fail before any state changes and without ending a session.
    if (name.size() >= 15 || pass.size() >= 12) {
        return false;
    }
    if (m_ReportPending) {
        // The previous session's end has not been reported yet: report it before this one.
        m_ReportPending = false;
        ReportEnd(m_NotifyPending);
    }
    // A new session starts with no box open and no reconnection running; the old session's timers
    // are stopped first.
    m_RefusalOpen = false;
    StopReconnectTimers();
    m_Reconnect = {};
    m_pFrame = frame;
    m_SckGS = kNoSocket;
    ResetForLogIn(existingPlayer);
    // The buffers are zeroed before the copy, so the stored name and password end in the zero that
    // strlen in FirstSend needs.
    std::memset(m_UserName, 0, sizeof m_UserName);
    std::memset(m_Password, 0, sizeof m_Password);
    std::memcpy(m_UserName, name.constData(), static_cast<size_t>(name.size()));
    std::memcpy(m_Password, pass.constData(), static_cast<size_t>(pass.size()));
    m_ServerAddress = serverAddress;

    // A failed open ends the session with notification, so the frame hears of it, and its errors
    // are shown, as for any other end.
    if (!ConnectSocket(serverAddress)) {
        ShutDownGmsSvrCnt(true);
        return false;
    }
    return true;
}

// A new connection starts with no player list, no features and nothing received.
void CGmsSvrCnt::ResetForLogIn(bool existingPlayer) {
    // The log-in packets go out on the first write event. Until Initialize arrives, Dispatch
    // accepts nothing else but extension packets.
    m_FirstSendPending = true;
    m_Initialised = false;
    m_ExistingPlayer = existingPlayer;
    m_pThisGmr = nullptr;
    ResetExtensions();
    // FreeGamers also clears the player count and the own entry.
    FreeGamers();
    m_pImpl->ResetCounters();
}

// Returns false, with m_SckGS unchanged, when the socket layer cannot start or the open gives a
// negative handle.
bool CGmsSvrCnt::ConnectSocket(const QString& serverAddress) {
    if (!m_pImpl->StartSocketLayer()) {
        return false;
    }
    const int socket = m_pImpl->Open(serverAddress, m_ServerPort);
    if (socket < 0) {
        return false;
    }
    m_SckGS = socket;
    m_pImpl->LogCommentary("\r\nConnected to Remote Host (s %d)", m_SckGS);
    return true;
}

// Ends the session: cancels any reconnection, closes the connection, then reports the end, unless
// a refusal box is open. In that case OnRefusalClosed makes the report later.
void CGmsSvrCnt::ShutDownGmsSvrCnt(bool notify) {
    if (m_Reconnect.active) {
        StopReconnectTimers();
        m_Reconnect = {};
    }
    CloseConnection();
    if (m_RefusalOpen) {
        // The refusal box comes first; the rest of the end follows once it is closed.
        m_ReportPending = true;
        // Or-ed, so a later call asking for no notification cannot cancel one that an earlier call
        // asked for.
        m_NotifyPending = m_NotifyPending || notify;
        return;
    }
    ReportEnd(notify);
}

// Tears down the connection only (heart beats, loading timer, players, socket, per-connection
// state) and reports nothing. The end of a session and reconnection both use it for that reason.
void CGmsSvrCnt::CloseConnection() {
    if (m_pFrame != nullptr) {
        m_pFrame->StopHeartBeatTimer();
    }
    m_HeartBeatOn = false;
    m_pImpl->StopLoadingTimer();
    FreeGamers();
    // The close is attempted only for an open socket. A failed close is logged, and the handle is
    // dropped all the same.
    if (m_SckGS != kNoSocket) {
        if (!m_pImpl->Close()) {
            m_pImpl->LogError("ShutDownGmsSvrCnt closesocket m_SckGS failed: %d",
                              m_pImpl->LastError());
        }
        m_SckGS = kNoSocket;
    }
    m_pImpl->ReleaseSocketLayer();
    m_pImpl->LogCommentary("ShutDownGmsSvrCnt/WSACleanup");
    // Whatever is still buffered belongs to the connection just closed.
    m_pImpl->ResetCounters();
    m_Initialised = false;
    // Cleared so that FdWrite does not take a later write event for the log-in.
    m_FirstSendPending = false;
    ResetExtensions();
}

// Forgets what the extension handshake set up: the announcement, the features, the grace period, a
// transfer in progress and watching. m_AllowWatchers stays, because it is the player's choice, and
// ProcEnabled sends it again.
void CGmsSvrCnt::ResetExtensions() {
    m_Announced = false;
    m_Features = 0;
    m_GraceSeconds = 0;
    m_Transfer.reset();
    m_Watching = false;
}

// The collected errors and the frame's notice. The pause that follows does not hold the
// window: it only keeps the connect command waiting.
void CGmsSvrCnt::ReportEnd(bool notify) {
    // Errors are shown once and then cleared, so the next session starts without them.
    m_NotifyPending = false;
    const QString errors = m_pImpl->Errors();
    if (!errors.isEmpty()) {
        m_pImpl->ClearErrors();
        if (m_pFrame != nullptr) {
            m_pFrame->ShowTcpErrorDialog(QStringLiteral("\r\nGmsSvr - TCP Error") + errors +
                                         QStringLiteral("\r\n"));
        }
    }
    // Each report starts the pause afresh: IsPausing stays true for m_ShutDownPauseMs from here.
    m_PauseEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_ShutDownPauseMs);
    if (notify && m_pFrame != nullptr) {
        m_pFrame->OnSessionEnded();
    }
}

// Uses the steady clock, so a change of wall-clock time neither lengthens nor cuts the pause.
bool CGmsSvrCnt::IsPausing() const {
    return std::chrono::steady_clock::now() < m_PauseEnds;
}

bool CGmsSvrCnt::IsLoadingQuietRunning() const {
    return m_pImpl->IsLoadingTimerActive();
}

// ---- reconnection ----

bool CGmsSvrCnt::CanReconnect() const {
    // Needs a session past Initialize, the rejoin feature granted, a grace period above 0, no
    // refusal box open and a frame to tell. If any one is missing, a lost connection ends the
    // session.
    return m_Initialised && (m_Features & Ext::FeatureRejoin) != 0 && m_GraceSeconds > 0 &&
           !m_RefusalOpen && m_pFrame != nullptr;
}

// The one path for a broken connection. During reconnection it means an attempt failed. Otherwise
// it starts reconnection where allowed, or ends the session.
void CGmsSvrCnt::LoseConnection() {
    if (m_Reconnect.active) {
        RetryLater(); // an attempt failed: the next one follows
        return;
    }
    if (!CanReconnect()) {
        ShutDownGmsSvrCnt(true);
        return;
    }
    BeginReconnect();
}

// The lost connection's errors wait: they are shown only if the player does not get back.
void CGmsSvrCnt::BeginReconnect() {
    m_Reconnect.active = true;
    // The deadline is fixed once for the whole grace period and retries do not move it: a grace
    // period of 30 gives 30 s from the loss, however many attempts fail.
    m_Reconnect.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_GraceSeconds);
    m_pImpl->LogCommentary("Connection lost: reconnecting for %d s", m_GraceSeconds);
    // CloseConnection resets m_Initialised and the features, so CanReconnect would now be false.
    // From here on, m_Reconnect.active carries the decision.
    CloseConnection();
    // The lost connection's errors are taken out of the layer so that errors of failed attempts do
    // not mix with them; GiveUpReconnecting puts them back.
    m_Reconnect.lostErrors = m_pImpl->TakeErrors();
    m_pImpl->StartReconnectTicks();
    m_pFrame->OnReconnecting(ReconnectSecondsLeft());
    // The frame may end the session while it reacts, which clears m_Reconnect. Only a reconnection
    // still active goes on to its first attempt.
    if (m_Reconnect.active) {
        TryReconnect();
    }
}

// Rounds up to whole seconds, so a last fraction still counts as one: 1200 ms left gives 2, 1 ms
// gives 1, and 0 or less gives 0.
int CGmsSvrCnt::ReconnectSecondsLeft() const {
    if (!m_Reconnect.active) {
        return 0;
    }
    const auto left = m_Reconnect.deadline - std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    return ms <= 0 ? 0 : static_cast<int>((ms + 999) / 1000);
}

// A log-in as an existing player, whatever the first connection did: the account exists now.
void CGmsSvrCnt::TryReconnect() {
    // Errors of the previous attempt are dropped. Only the lost connection's errors are kept, in
    // m_Reconnect.
    m_pImpl->ClearErrors();
    // ResetForLogIn(true) sets the first send as pending, so the next write event logs in again as
    // an existing player.
    ResetForLogIn(true);
    m_pImpl->LogCommentary("Reconnect attempt, %d s left", ReconnectSecondsLeft());
    // An open that fails at once counts as a failed attempt. A connect that fails later arrives at
    // OnSocketMessage with an error and goes to RetryLater too.
    if (!ConnectSocket(m_ServerAddress)) {
        RetryLater();
    }
}

// Closes whatever the failed attempt had open. Then it either gives up, if the deadline has
// passed, or waits kRetryPeriodMs for OnRetryDue.
void CGmsSvrCnt::RetryLater() {
    CloseConnection();
    m_pImpl->ClearErrors();
    if (ReconnectSecondsLeft() <= 0) {
        GiveUpReconnecting();
        return;
    }
    m_pImpl->StartRetryTimer(kRetryPeriodMs);
}

void CGmsSvrCnt::OnRetryDue() {
    // Skipped once reconnection has ended, or while an attempt already has a socket open, so a
    // late timer cannot start a second connection.
    if (m_Reconnect.active && m_SckGS == kNoSocket) {
        TryReconnect();
    }
}

// Refreshes the frame's countdown while time is left. At the deadline, IsLoggedInAgain decides
// between staying in the lobby without the game and ending the session.
void CGmsSvrCnt::OnReconnectTick() {
    if (!m_Reconnect.active) {
        StopReconnectTimers();
        return;
    }
    if (ReconnectSecondsLeft() > 0) {
        m_pFrame->OnReconnecting(ReconnectSecondsLeft());
        return;
    }
    if (IsLoggedInAgain()) {
        // Back in the lobby, but the game did not come back with the log-in.
        m_pFrame->OnReconnectExpired();
        EndReconnecting();
        return;
    }
    GiveUpReconnecting();
}

// The grace period is over: the session ends with the lost connection's errors, as it did
// before there was reconnection.
void CGmsSvrCnt::GiveUpReconnecting() {
    // Copied before m_Reconnect is cleared, since clearing it would drop them.
    const QByteArray errors = m_Reconnect.lostErrors;
    StopReconnectTimers();
    m_Reconnect = {};
    CloseConnection();
    // Put back after CloseConnection, so these errors are the ones that ReportEnd shows through
    // ShutDownGmsSvrCnt.
    m_pImpl->RestoreErrors(errors);
    if (errors.isEmpty()) {
        // A plain close left no error to show, but the player must hear why play stopped.
        m_pImpl->LogError("\r\nConnection lost: the server could not be reached again in time");
    }
    m_pImpl->LogCommentary("Reconnection given up");
    ShutDownGmsSvrCnt(true);
}

// Leaves the connection open; only the reconnection state and its timers go.
void CGmsSvrCnt::EndReconnecting() {
    StopReconnectTimers();
    m_Reconnect = {};
}

void CGmsSvrCnt::StopReconnectTimers() {
    m_pImpl->StopReconnectTimers();
}

// Shown while the packet that caused it is being handled; the session ends right after, but
// reports its end only once the user has closed the box.
void CGmsSvrCnt::ShowRefusal(const QString& text, const QString& caption) {
    // Without a frame no box opens and m_RefusalOpen stays false, so the session's end is reported
    // at once.
    if (m_pFrame == nullptr) {
        return;
    }
    m_RefusalOpen = true;
    // Each box gets a new serial, and a close callback from an older box no longer matches.
    // Example: box 3 is still open when a new session opens box 4; closing box 3 then does
    // nothing.
    const unsigned serial = ++m_RefusalSerial;
    m_pFrame->ShowSessionMessage(text, caption, [this, serial] { OnRefusalClosed(serial); });
}

// Releases the end report that ShutDownGmsSvrCnt held back while the box was open.
void CGmsSvrCnt::OnRefusalClosed(unsigned serial) {
    if (serial != m_RefusalSerial || !m_RefusalOpen) {
        return; // a box of an earlier session
    }
    m_RefusalOpen = false;
    if (m_ReportPending) {
        m_ReportPending = false;
        ReportEnd(m_NotifyPending);
    }
}

// Deletes every node of the list. m_pThisGmr is cleared as well, because it points into the list.
void CGmsSvrCnt::FreeGamers() {
    GamerNode* node = m_pGamerList;
    while (node != nullptr) {
        GamerNode* next = node->m_pNext;
        delete node;
        node = next;
    }
    m_pGamerList = nullptr;
    m_PlayerCount = 0;
    m_pThisGmr = nullptr;
}

// A linear search from the newest node. ProcAddGamer replaces an entry when its index comes again,
// so each index appears at most once.
GamerNode* CGmsSvrCnt::FindGamer(uint16_t index) const {
    for (GamerNode* node = m_pGamerList; node != nullptr; node = node->m_pNext) {
        if (node->m_GmrIdx == index) {
            return node;
        }
    }
    return nullptr;
}

void CGmsSvrCnt::SetLogsOn(bool errors, bool commentary) {
    m_pImpl->SetLogsOn(errors, commentary);
}

void CGmsSvrCnt::SetCommentaryControl(NetLogControl* control) {
    m_pImpl->SetCommentaryControl(control);
}

// ---- socket events ----

int CGmsSvrCnt::OnSocketMessage(int socket, int event, int error) {
    // Marks the handler as running for the whole call; if it is entered again while running, the
    // guard reports it under this name.
    const ReentryGuard guard(m_InHandler, "Session", "the socket handler entered while it runs");
    // An error on any event. During reconnection it is a failed attempt. A failed connect before
    // the log-in is sent is reported by the frame. Anything else is a lost connection.
    if (error != 0) {
        if (m_Reconnect.active) {
            m_pImpl->LogCommentary("Reconnect attempt failed, Msg %d, Error %d", event, error);
            RetryLater();
            return 0;
        }
        if (event == NetEventConnect && m_FirstSendPending) {
            // The connect itself failed: the frame reports it with its own message.
            ISessionHost* frame = m_pFrame;
            ShutDownGmsSvrCnt(true);
            if (frame != nullptr) {
                frame->OnConnectFailed();
            }
            return 0;
        }
        m_pImpl->LogError("Socket Msg %d, Error, %d", event, error);
        LoseConnection();
        return 0;
    }
    m_pImpl->LogCommentary("\nwParam Sckt %d, m_SckGS %d, Msg %d", socket, m_SckGS, event);
    // A negative socket is ignored quietly. A socket other than this session's ends the session.
    if (socket < 0) {
        return 0;
    }
    if (socket != m_SckGS) {
        m_pImpl->LogError("wParam bad sckt, (Sckt != m_SckGS)");
        ShutDownGmsSvrCnt(true);
        return 0;
    }
    switch (event) {
    case NetEventRead:
        FdRead();
        break;
    case NetEventWrite:
        FdWrite();
        break;
    case NetEventConnect:
        m_pImpl->LogCommentary("FD_CONNECT");
        break;
    case NetEventClose:
        m_pImpl->LogCommentary("FdClose Sckt %d", socket);
        LoseConnection();
        break;
    default:
        break;
    }
    // 1 only for an event on this session's socket that came without an error; every other path
    // returns 0.
    return 1;
}

void CGmsSvrCnt::FdRead() {
    m_pImpl->LogCommentary("FdRead");
    // A receive that failed lost the connection; a packet that broke the protocol ends it.
    if (!m_pImpl->Receive()) {
        // The connection counts as lost only while the socket is still open, so a session that
        // already ended during the receive is not ended twice.
        if (m_SckGS != kNoSocket) {
            LoseConnection();
        }
        return;
    }
    // False from DrainPackets is a protocol error: the session ends outright, without
    // reconnection.
    if (!m_pImpl->DrainPackets() && m_SckGS != kNoSocket) {
        ShutDownGmsSvrCnt(true);
    }
}

void CGmsSvrCnt::FdWrite() {
    // The first write event after the connect sends the log-in; later ones send the queue.
    if (m_FirstSendPending) {
        FirstSend();
        return;
    }
    if (!m_pImpl->Send()) {
        LoseConnection();
    }
}

void CGmsSvrCnt::FirstSend() {
    // Queues four packets in order: the token, the name, the password, then a heart beat carrying
    // the announcement. The && chain skips the rest after the first failure.
    const std::string_view token = m_ExistingPlayer ? LOGIN_TOKEN : REG_TOKEN;
    bool queued = Queue(m_ExistingPlayer ? Pckt::LoginToken : Pckt::RegisterToken, token.data(),
                        static_cast<int32_t>(token.size()));
    queued =
        queued && Queue(Pckt::UserName, m_UserName, static_cast<int32_t>(std::strlen(m_UserName)));
    queued =
        queued && Queue(Pckt::Password, m_Password, static_cast<int32_t>(std::strlen(m_Password)));
    // The first heart beat names the extensions this client speaks; older servers never
    // read a heart beat's payload.
    char announcement[32];
    const int announced =
        Ext::BuildAnnouncement(Ext::AllFeatures, announcement, sizeof announcement);
    queued = queued && announced > 0 && Queue(Pckt::HeartBeat, announcement, announced);
    // ProcExtension accepts extension packets only when this announcement was queued.
    m_Announced = queued;
    m_pImpl->LogCommentary("First send to GS");
    if (m_pFrame != nullptr) {
        m_pFrame->StartHeartBeatTimer();
    }
    // Heart beats start even after a failed queue, but the session then ends at once, and
    // CloseConnection stops them again.
    m_HeartBeatOn = true;
    m_FirstSendPending = false;
    if (!queued) {
        m_pImpl->LogError("Load first send buffer failed");
        ShutDownGmsSvrCnt(true);
        return;
    }
    if (!m_pImpl->Send()) {
        LoseConnection();
    }
}

void CGmsSvrCnt::SendHeartBeat() {
    // Does nothing before the log-in is sent or after the connection closes. A plain heart beat
    // carries the single byte A.
    if (!m_HeartBeatOn) {
        return;
    }
    m_pImpl->LogCommentary("Send heart beat");
    if (!Queue(Pckt::HeartBeat, "A", 1) || !m_pImpl->Send()) {
        m_pImpl->LogError("Send heart beat, Error");
        LoseConnection();
    }
}

// ---- sends ----

bool CGmsSvrCnt::Queue(char type, const void* payload, int32_t length) {
    // Refused when no socket is open, so nothing is queued for a closed connection.
    return m_SckGS != kNoSocket && m_pImpl->Queue(type, static_cast<const char*>(payload), length);
}

bool CGmsSvrCnt::QueueAndSend(char type, const void* payload, int32_t length, const char* failure) {
    // While reconnecting, with heart beats not yet back on, nothing is sent and the connection is
    // left alone. Every other failure logs the failure text and is handled as a lost connection,
    // so callers only see false.
    if (m_Reconnect.active && !m_HeartBeatOn) {
        // Nothing goes out between two connections; the game waits with its controls off.
        m_pImpl->LogCommentary("%s while reconnecting: not sent", failure);
        return false;
    }
    if (Queue(type, payload, length) && m_pImpl->Send()) {
        return true;
    }
    m_pImpl->LogError("%s", failure);
    LoseConnection();
    return false;
}

bool CGmsSvrCnt::QueueIndex(char type, uint16_t index, const char* failure) {
    char buf[GMR_IDX_SZ];
    // The index goes out as GMR_IDX_SZ bytes written by PutU16.
    PutU16(buf, index);
    return QueueAndSend(type, buf, GMR_IDX_SZ, failure);
}

bool CGmsSvrCnt::QueuePoint(char type, int32_t x, int32_t y, const char* failure) {
    char buf[PIXEL_POINT_SZ];
    BuildPixelPoint(PixelPoint{x, y}, buf);
    return QueueAndSend(type, buf, PIXEL_POINT_SZ, failure);
}

bool CGmsSvrCnt::SendOffer(uint16_t index) {
    return QueueIndex(Pckt::Offer, index, "SendOffer Error");
}

bool CGmsSvrCnt::SendRemoveSentOffer(uint16_t index) {
    return QueueIndex(Pckt::RemoveSentOffer, index, "SendRemoveSentOffer Error");
}

// The caller chooses the packet letter, and so which removal is sent.
bool CGmsSvrCnt::SendRemoveRcvdOffer(char letter, uint16_t index) {
    return QueueIndex(letter, index, "SendRemoveRcvdOffer Error");
}

bool CGmsSvrCnt::SendGetPlyrInfo(uint16_t index) {
    return QueueIndex(Pckt::GetPlyrInfo, index, "SendGetPlyrInfo Error");
}

bool CGmsSvrCnt::SendChatText(const QByteArray& line) {
    return QueueAndSend(Pckt::ChatText, line.constData(), static_cast<int32_t>(line.size()),
                        "SendChatText Error");
}

bool CGmsSvrCnt::SendInGame(uint8_t value) {
    m_pImpl->LogCommentary("SendInGame");
    // During reconnection there is no own entry until the log-in returns, so the call is simply
    // refused. At any other time, a missing own entry ends the session.
    if (m_pThisGmr == nullptr && m_Reconnect.active) {
        return false; // the lobby's flags come anew with the log-in
    }
    if (m_pThisGmr == nullptr) {
        m_pImpl->LogError("SendInGame Error");
        ShutDownGmsSvrCnt(true);
        return false;
    }
    // The own entry is updated before sending, so the local list already shows the new flag.
    m_pThisGmr->m_InGame = value;
    const char payload = static_cast<char>(value);
    return QueueAndSend(Pckt::InGame, &payload, 1, "SendInGame Error");
}

bool CGmsSvrCnt::SendStartGame(uint16_t index) {
    return QueueIndex(Pckt::InitGame, index, "SendStartGame Error");
}

bool CGmsSvrCnt::SendEndGame(char code) {
    char failure[32];
    // snprintf cuts the text to 31 characters and always ends it with a zero.
    std::snprintf(failure, sizeof failure, "SendEndGame Error, %c", code);
    return QueueAndSend(Pckt::EndGame, &code, 1, failure);
}

bool CGmsSvrCnt::SendMoveData(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                              int32_t top) {
    char buf[MOVE_DATA_SZ];
    BuildMoveData(MoveDataMsg{aimX, aimY, power, side, top}, buf);
    return QueueAndSend(Pckt::MoveData, buf, MOVE_DATA_SZ, "(P)SendMoveData");
}

bool CGmsSvrCnt::SendCueBallPos(int32_t x, int32_t y) {
    return QueuePoint(Pckt::CueBallPos, x, y, "(P)SendCueBallPos");
}

bool CGmsSvrCnt::SendArrowPosition(int32_t x, int32_t y) {
    return QueuePoint(Pckt::ArrowPosition, x, y, "(P)SendArrowPosition");
}

bool CGmsSvrCnt::SendPlyrTimeOut() {
    return QueueAndSend(Pckt::PlyrTimeOut, "A", 1, "(P)SendPlyrTimeOut");
}

bool CGmsSvrCnt::QueueExtension(const char* payload, int length, const char* failure) {
    // A length of 0 or less from a Build function sends nothing and returns false without ending
    // the session.
    return length > 0 && QueueAndSend(Ext::Letter, payload, length, failure);
}

bool CGmsSvrCnt::SendWatch(uint16_t index) {
    // Nothing is sent unless the server has granted watching.
    if (!CanWatch()) {
        return false;
    }
    char buf[8];
    return QueueExtension(buf, Ext::BuildU16(Ext::Watch, index, buf, sizeof buf),
                          "SendWatch Error");
}

bool CGmsSvrCnt::SendStopWatching() {
    if (!CanWatch()) {
        return false;
    }
    // Watching stops here, before the server answers. A watcher's transfer in progress is dropped;
    // a rejoin transfer is kept.
    m_Watching = false;
    if (m_Transfer && m_Transfer->start.role == Ext::RoleWatcher) {
        m_Transfer.reset();
    }
    char buf[4];
    return QueueExtension(buf, Ext::BuildBare(Ext::StopWatching, buf, sizeof buf),
                          "SendStopWatching Error");
}

void CGmsSvrCnt::SetAllowWatchers(bool allow) {
    // The choice is kept in every case, so that ProcEnabled can send it once watching is granted.
    m_AllowWatchers = allow;
    if (!CanWatch()) {
        return; // sent once the server has listed watching
    }
    char buf[4];
    QueueExtension(buf, Ext::BuildAllow(allow, buf, sizeof buf), "SendAllowWatchers Error");
}

bool CGmsSvrCnt::SendChatTextP2P(const QByteArray& text) {
    QByteArray payload = text;
    // The appended zero byte ends the text for ProcGameRange, which reads the received text with
    // fromLatin1(payload) and no length.
    payload.append('\0');
    return QueueAndSend(Pckt::ChatTextP2P, payload.constData(),
                        static_cast<int32_t>(payload.size()), "(P)SendChatTextP2P");
}

// ---- dispatcher ----

bool CGmsSvrCnt::ProcSinglePckt(char type, const char* payload, int32_t length) {
    if (m_SckGS == kNoSocket) {
        return true; // the session ended earlier in this read: nothing more is dispatched
    }
    const bool handled = Dispatch(type, payload, length);
    // A session that ended inside the handler has already reported its errors.
    return handled || m_SckGS == kNoSocket;
}

// Extension packets are taken at any time. Before Initialize only Initialize is accepted, and any
// other letter, LoginFailed included, is a protocol error. False means a protocol error.
bool CGmsSvrCnt::Dispatch(char type, const char* payload, int32_t length) {
    // A server that read the announcement may answer before the log-in's "A".
    if (type == Ext::Letter) {
        return ProcExtension(payload, length);
    }
    if (!m_Initialised) {
        return type == Pckt::Initialize && ProcInitialize(payload, length);
    }
    switch (type) {
    case Pckt::AddGamer:
        return ProcAddGamer(payload, length);
    case Pckt::RemoveGamer:
        return ProcRemoveGamer(payload, length);
    case Pckt::LoginFailed:
        // The false return ends the session after the refusal box has opened; the end is reported
        // once the box is closed.
        ProcLoginFailed(payload, length);
        return false;
    case Pckt::ChatText:
        if (ILobbyEvents* lobby = m_pFrame->ShownLobby()) {
            lobby->ShowChatLine(QString::fromLatin1(payload, length), kCyan);
        }
        return true;
    case Pckt::RecvOffer:
        return ProcRecvOffer(payload, length);
    case Pckt::RemoveSentOffer:
    case Pckt::FilterRcvdOffer:
    case Pckt::RemoveRcvdOffer:
        return ProcRemoveOffer(type, payload, length);
    case Pckt::GetPlyrInfo:
        return ProcGetPlyrInfo(payload, length);
    case Pckt::UpdtGmrRslts:
        return ProcUpdtGmrRslts(payload, length);
    case Pckt::UpdtGmrInGme:
        return ProcUpdtGmrInGme(payload, length);
    case Pckt::InitGame:
        return ProcInitGame(payload, length);
    default:
        return ProcGameRange(type, payload, length);
    }
}

// Takes the number of players the server is about to send and its protocol version. A different
// version opens the refusal box and fails the packet, which ends the session.
bool CGmsSvrCnt::ProcInitialize(const char* payload, int32_t length) {
    int total = 0;
    std::string_view version;
    // A count of 0 would leave nothing to wait for and nothing to divide the progress by.
    if (!ParseInitialize(payload, length, &total, &version) || total < 1) {
        m_pImpl->LogError("ProcInitialize Failed");
        return false;
    }
    if (version != PROTOCOL_VERSION) {
        SetLogsOn(false, false);
        ShowRefusal(QStringLiteral("Please download the latest version of Tovel"),
                    QStringLiteral("Version Incompatible"));
        return false;
    }
    // The total that the loading progress counts toward; LoadingStep and OnLoadingQuiet use it.
    m_TotCliOnArrival = total;
    m_pImpl->LogCommentary("ProcInitialize Cli/Svr versions match, V %.*s. TotCliOnArrival %d",
                           static_cast<int>(version.size()), version.data(), total);
    if (m_pFrame->ShownLobby() != nullptr) {
        m_pFrame->OnLoadingStarted(m_TotCliOnArrival);
    }
    // The quiet period waits for the first player: the log-in may still be being checked.
    m_Initialised = true;
    return true;
}

// Adds or replaces one player. The first new entry whose name matches the log-in name, ignoring
// case, becomes the own entry. The server's spelling then replaces the typed one, and the entry's
// index goes to m_OwnIdx.
bool CGmsSvrCnt::ProcAddGamer(const char* payload, int32_t length) {
    GamerNode entry;
    if (!m_pImpl->DecodeGamer(payload, length, entry)) {
        m_pImpl->LogError("ProcAddGamer Failed");
        return false;
    }
    if (GamerNode* known = FindGamer(entry.m_GmrIdx)) {
        // The same index again replaces its entry; it is not a further player.
        std::memcpy(known->m_UserName, entry.m_UserName, sizeof known->m_UserName);
        known->m_Rating = entry.m_Rating;
        known->m_InGame = entry.m_InGame;
        m_pImpl->LogCommentary("ProcAddGamer, GrmIdx %d replaced", entry.m_GmrIdx);
        if (ILobbyEvents* lobby = m_pFrame->ShownLobby()) {
            lobby->UpdatePlayerEntry(known);
        }
        // While the lobby is still loading, a replaced entry restarts the quiet timer as a new
        // player would.
        if (!m_pFrame->IsLobbyConnected()) {
            m_pImpl->StartLoadingTimer(kLoadingQuietMs);
        }
        return true;
    }
    // A player beyond kMaxPlayers is a protocol error, which ends the session.
    if (m_PlayerCount >= kMaxPlayers) {
        m_pImpl->LogError("ProcAddGamer Failed, more than %d players", kMaxPlayers);
        return false;
    }
    // New nodes go to the head, which keeps the list newest first.
    auto* node = new GamerNode(entry);
    node->m_pNext = m_pGamerList;
    m_pGamerList = node;
    ++m_PlayerCount;
    if (m_pThisGmr == nullptr && strcasecmp(node->m_UserName, m_UserName) == 0) {
        std::memcpy(m_UserName, node->m_UserName, sizeof m_UserName);
        m_OwnIdx = node->m_GmrIdx;
        m_pThisGmr = node;
        m_pImpl->LogCommentary("m_pThisGmr Loaded");
        // During reconnection, finding the own entry means the log-in has succeeded again. The
        // frame may end the session while it reacts, freeing this node, so the node is looked up
        // again before it is used.
        if (m_Reconnect.active) {
            m_pFrame->OnLoggedInAgain();
            if (m_SckGS == kNoSocket || FindGamer(entry.m_GmrIdx) != node) {
                return true; // the host ended the session while reacting
            }
        }
    }
    LoadingStep(node);
    m_pImpl->LogCommentary("ProcAddGamer, UserName [%s], GrmIdx %d, Rating %d, InGame %d",
                           entry.m_UserName, entry.m_GmrIdx, entry.m_Rating, entry.m_InGame);
    return true;
}

// With the lobby already connected, the player is simply added. While it loads, the frame's
// OnPlayerLoaded, given the announced total, decides whether to fill the lobby now; otherwise the
// quiet timer restarts.
void CGmsSvrCnt::LoadingStep(GamerNode* node) {
    ILobbyEvents* lobby = m_pFrame->ShownLobby();
    if (lobby == nullptr) {
        return;
    }
    if (m_pFrame->IsLobbyConnected()) {
        lobby->AddPlayer(node);
        return;
    }
    if (m_pFrame->OnPlayerLoaded(m_TotCliOnArrival)) {
        FinishLoading();
    } else {
        m_pImpl->StartLoadingTimer(kLoadingQuietMs);
    }
}

// Hands the whole list to the lobby at once, then tells the lobby and the frame that loading is
// over. With no lobby shown, only the timer stops.
void CGmsSvrCnt::FinishLoading() {
    m_pImpl->StopLoadingTimer();
    if (ILobbyEvents* lobby = m_pFrame->ShownLobby()) {
        lobby->AddLoadedPlayers(m_pGamerList);
        lobby->OnLobbyLoaded();
        m_pFrame->OnLobbyFilled();
    }
}

void CGmsSvrCnt::OnLoadingQuiet() {
    // Runs when no player has arrived for kLoadingQuietMs and fills the lobby with those that
    // came. Skipped after the session has ended, before Initialize, or once the lobby is
    // connected.
    if (m_SckGS == kNoSocket || !m_Initialised || m_pFrame->IsLobbyConnected()) {
        return;
    }
    if (m_pFrame->ShownLobby() == nullptr) {
        // The lobby fills when it is shown again; until then keep waiting.
        m_pImpl->StartLoadingTimer(kLoadingQuietMs);
        return;
    }
    m_pImpl->LogCommentary("Player count short: no player for %d ms, lobby loaded with %d of "
                           "the %d announced",
                           kLoadingQuietMs, m_PlayerCount, m_TotCliOnArrival);
    FinishLoading();
}

bool CGmsSvrCnt::ProcRemoveGamer(const char* payload, int32_t length) {
    uint16_t index = 0;
    if (!ParseGmrIdx(payload, length, &index)) {
        m_pImpl->LogError("ProcRemoveGamer Failed, [%d]", length);
        return false;
    }
    GamerNode* node = FindGamer(index);
    // An unknown index is ignored, not treated as an error.
    if (node == nullptr) {
        return true;
    }
    if (ILobbyEvents* lobby = m_pFrame->ShownLobby()) {
        lobby->RemovePlayer(node);
    } else if (IOnlineGameEvents* game = m_pFrame->ShownGame()) {
        // A partner whose game the server holds for him leaves the list but not the game.
        if (game->IsOnlineGame() && !game->IsOpponentHeld() &&
            QString::fromLatin1(node->m_UserName) == m_pFrame->OpponentNameText()) {
            game->OnOpponentGone();
        }
    }
    // The game form may have ended the session while reacting; the node went with it.
    if (FindGamer(index) != node) {
        return true;
    }
    m_pImpl->LogCommentary("ProcRemoveGamer [%s]", node->m_UserName);
    // The FindGamer check above proves the node is in the list, so this walk reaches its link.
    GamerNode** link = &m_pGamerList;
    while (*link != node) {
        link = &(*link)->m_pNext;
    }
    *link = node->m_pNext;
    --m_PlayerCount;
    // The own entry is cleared along with the node, so m_pThisGmr never points at freed memory.
    if (m_pThisGmr == node) {
        m_pThisGmr = nullptr;
    }
    delete node;
    return true;
}

void CGmsSvrCnt::ProcLoginFailed(const char* payload, int32_t length) {
    m_pImpl->LogCommentary("Login Failed");
    SetLogsOn(false, false);
    // A payload of any length other than one byte counts as an unknown code, which turns error
    // logging back on after the switch above turned it off.
    const char code = length == 1 ? payload[0] : '\0';
    QString text = QStringLiteral("Unknown error");
    QString caption = QStringLiteral("Login Failed");
    switch (code) {
    case LOGIN_FAILED_PASSWORD:
        text = QStringLiteral("Incorrect password");
        break;
    case LOGIN_FAILED_UNKNOWN_USER:
        text = QStringLiteral("Specified username does not exist");
        break;
    case LOGIN_FAILED_LOGGED_IN:
        text = QStringLiteral("Error: Player already logged in");
        break;
    case LOGIN_FAILED_NAME_TAKEN:
        text = QStringLiteral("Username taken, please choose a different username.");
        caption = QStringLiteral("Registration Failed");
        break;
    default:
        SetLogsOn(true, false);
        break;
    }
    ShowRefusal(text, caption);
}

bool CGmsSvrCnt::ProcRecvOffer(const char* payload, int32_t length) {
    uint16_t index = 0;
    // A payload that does not parse and an unknown index both fail, logged as a bad length.
    GamerNode* node = ParseGmrIdx(payload, length, &index) ? FindGamer(index) : nullptr;
    if (node == nullptr) {
        m_pImpl->LogError("ProcRecvOffer bad length [%d]", length);
        return false;
    }
    m_pImpl->LogCommentary("ProcRecvOffer UsrNm [%s]", node->m_UserName);
    if (ILobbyEvents* lobby = m_pFrame->ShownLobby()) {
        lobby->OfferReceived(node->m_GmrIdx);
    }
    return true;
}

bool CGmsSvrCnt::ProcRemoveOffer(char type, const char* payload, int32_t length) {
    uint16_t index = 0;
    if (!ParseGmrIdx(payload, length, &index)) {
        m_pImpl->LogError("ProcRemoveOffer [%c] bad length [%d]", type, length);
        return false;
    }
    ILobbyEvents* lobby = m_pFrame->ShownLobby();
    if (lobby == nullptr) {
        return true;
    }
    // The letters name the other player's side: a sent offer they removed is one we received. A
    // received offer they removed or filtered is one we sent, and the flag tells DropSentOffer
    // which of the two.
    if (type == Pckt::RemoveSentOffer) {
        lobby->DropRcvdOffer(index);
    } else {
        lobby->DropSentOffer(index, type == Pckt::FilterRcvdOffer);
    }
    return true;
}

bool CGmsSvrCnt::ProcGetPlyrInfo(const char* payload, int32_t length) {
    uint16_t lost = 0;
    uint16_t won = 0;
    if (!ParseTwoU16(payload, length, &lost, &won)) {
        m_pImpl->LogError("ProcGetPlyrInfo failed, len [%d]", length);
        return false;
    }
    if (ILobbyEvents* lobby = m_pFrame->ShownLobby()) {
        // The packet carries lost before won; the lobby takes won first.
        lobby->ShowPlayerInfo(won, lost);
    }
    return true;
}

bool CGmsSvrCnt::ProcUpdtGmrRslts(const char* payload, int32_t length) {
    uint16_t index = 0;
    uint16_t rating = 0;
    // A payload that does not parse and an unknown index are both protocol errors.
    GamerNode* node = ParseTwoU16(payload, length, &index, &rating) ? FindGamer(index) : nullptr;
    if (node == nullptr) {
        m_pImpl->LogError("(P)ProcUpdtGmrRslts failed, Len %d", length);
        return false;
    }
    node->m_Rating = rating;
    m_pImpl->LogCommentary("ProcUpdtGmrRslts %s", node->m_UserName);
    UpdateEntry(node);
    return true;
}

bool CGmsSvrCnt::ProcUpdtGmrInGme(const char* payload, int32_t length) {
    uint16_t index = 0;
    uint8_t inGame = 0;
    GamerNode* node =
        ParseUpdtGmrInGme(payload, length, &index, &inGame) ? FindGamer(index) : nullptr;
    if (node == nullptr) {
        m_pImpl->LogError("(P)ProcUpdtGmrInGme failed, Len %d", length);
        return false;
    }
    node->m_InGame = inGame;
    m_pImpl->LogCommentary("ProcUpdtGmrInGme %s", node->m_UserName);
    UpdateEntry(node);
    return true;
}

void CGmsSvrCnt::UpdateEntry(GamerNode* node) {
    ILobbyEvents* lobby = m_pFrame->ShownLobby();
    if (lobby == nullptr) {
        return;
    }
    lobby->UpdatePlayerEntry(node);
    // Offers either way with a player whose flag becomes 1 are dropped; other non-zero values
    // leave them.
    if (node->m_InGame == 1) {
        const uint16_t index = node->m_GmrIdx;
        lobby->DropSentOffer(index, false);
        lobby->DropRcvdOffer(index);
    }
}

// Names the opponent, cut to 14 characters, and asks the frame to switch to the game, then answers
// GameAccepted or GameRefused. The game starts, as the side that did not send the offer, only
// after the answer has gone out.
bool CGmsSvrCnt::ProcInitGame(const char* payload, int32_t length) {
    uint16_t index = 0;
    GamerNode* node = ParseGmrIdx(payload, length, &index) ? FindGamer(index) : nullptr;
    if (node == nullptr) {
        m_pImpl->LogError("ProcInitGame failed, len [%d]", length);
        return false;
    }
    m_pFrame->SetOpponentName(QString::fromLatin1(node->m_UserName).left(14));
    const bool started = m_pFrame->StartOnlineGameFromSession();
    if (m_SckGS == kNoSocket) {
        return true; // the switch ended the session (a send failed while leaving the lobby)
    }
    if (!Queue(started ? Pckt::GameAccepted : Pckt::GameRefused, "A", 1) || !m_pImpl->Send()) {
        m_pImpl->LogError("ProcInitGame failed, len [%d]", length);
        return false;
    }
    if (started) {
        if (IOnlineGameEvents* game = m_pFrame->ShownGame()) {
            game->StartOnlineGame(false);
        }
    }
    return true;
}

// Packets relayed from the opponent. Each is checked even when no game form is shown, so a
// malformed one still ends the session; a valid one is dropped when there is no form.
bool CGmsSvrCnt::ProcGameRange(char type, const char* payload, int32_t length) {
    IOnlineGameEvents* game = m_pFrame->ShownGame();
    switch (type) {
    case Pckt::GameAccepted:
        if (game != nullptr) {
            game->StartOnlineGame(true);
        } else {
            // An acceptance with no game form shown is answered with END_NO_WIN.
            SendEndGame(END_NO_WIN);
        }
        return true;
    case Pckt::InitGameFailed:
    case Pckt::GameRefused:
        if (game != nullptr) {
            game->AbandonOnlineGame();
        }
        return true;
    case Pckt::RelayFailed:
    case Pckt::EndGame:
        if (game != nullptr && game->IsOnlineGame()) {
            game->OnOpponentGone();
        }
        return true;
    case Pckt::ChatTextP2P:
        if (!IsValidChatTextP2P(payload, length)) {
            m_pImpl->LogError("(P)ProcChatText");
            return false;
        }
        if (game != nullptr) {
            game->AppendOpponentChat(QString::fromLatin1(payload));
        }
        return true;
    case Pckt::MoveData: {
        MoveDataMsg move{};
        if (!ParseMoveData(payload, length, &move)) {
            m_pImpl->LogError("(P)ProcMoveData");
            return false;
        }
        if (game != nullptr) {
            game->PlayOpponentShot(move.AimX, move.AimY, move.Power, move.SideSpin, move.TopSpin);
        }
        return true;
    }
    case Pckt::CueBallPos: {
        PixelPoint at{};
        if (!ParsePixelPoint(payload, length, &at)) {
            m_pImpl->LogError("(P)ProcBallPos");
            return false;
        }
        if (game != nullptr) {
            game->PlaceOpponentCueBall(at.X, at.Y);
        }
        return true;
    }
    case Pckt::PlyrTimeOut:
        if (game != nullptr) {
            game->ApplyTimeOutFoul();
        }
        return true;
    case Pckt::ArrowPosition: {
        PixelPoint at{};
        if (!ParsePixelPoint(payload, length, &at)) {
            m_pImpl->LogError("(P)ProcArrowPos");
            return false;
        }
        if (game != nullptr) {
            game->ShowOpponentAim(at.X, at.Y);
        }
        return true;
    }
    // An unknown letter is a protocol error.
    default:
        return false;
    }
}

// ---- protocol extensions ----

// An X before the announcement, or any kind but E before E, comes from a server that does not
// keep the handshake: a protocol error, as an unknown letter is. Kinds this client does not
// know are skipped, so that later servers may add some.
bool CGmsSvrCnt::ProcExtension(const char* payload, int32_t length) {
    if (!m_Announced || length < 1) {
        m_pImpl->LogError("ProcExtension unexpected, len [%d]", length);
        return false;
    }
    const char kind = payload[0];
    // m_Features stays 0 until Enabled arrives, so a server that grants no feature has every later
    // kind refused.
    if (m_Features == 0 && kind != Ext::Enabled) {
        m_pImpl->LogError("ProcExtension [%c] before the features", kind);
        return false;
    }
    switch (kind) {
    case Ext::Enabled:
        return ProcEnabled(payload, length);
    case Ext::GameStart:
        return ProcGameStart(payload, length);
    case Ext::Input:
        return ProcInput(payload, length);
    case Ext::HistoryEnd:
        return ProcHistoryEnd(payload, length);
    case Ext::OpponentDropped:
    case Ext::OpponentBack:
    case Ext::OpponentGone:
    case Ext::Watchers:
        return ProcOpponentState(kind, payload, length);
    case Ext::WatchEnded:
    case Ext::Notice:
        return ProcText(kind, payload, length);
    default:
        m_pImpl->LogCommentary("ProcExtension, kind [%c] skipped", kind);
        return true;
    }
}

bool CGmsSvrCnt::ProcEnabled(const char* payload, int32_t length) {
    Ext::EnabledMsg m;
    if (!Ext::ParseEnabled(payload, length, &m)) {
        m_pImpl->LogError("ProcEnabled failed, len [%d]", length);
        return false;
    }
    // Only what this client announced can be in use.
    m_Features = m.features & Ext::AllFeatures;
    // The grace period from here is what CanReconnect and BeginReconnect use.
    m_GraceSeconds = m.graceSeconds;
    m_pImpl->LogCommentary("ProcEnabled, features %d, grace %d s", m_Features, m_GraceSeconds);
    if (CanWatch()) {
        char buf[4];
        // Sent on each Enabled, so the server learns a choice made before watching was granted.
        if (!QueueExtension(buf, Ext::BuildAllow(m_AllowWatchers, buf, sizeof buf),
                            "SendAllowWatchers Error")) {
            return true; // the session has ended
        }
    }
    m_pFrame->OnFeaturesEnabled(m_Features);
    return true;
}

// Begins collecting a game's history. A watcher's history needs the watch feature, any other role
// the rejoin one. emplace replaces any transfer still in progress.
bool CGmsSvrCnt::ProcGameStart(const char* payload, int32_t length) {
    Ext::GameStartMsg m;
    if (!Ext::ParseGameStart(payload, length, &m)) {
        m_pImpl->LogError("ProcGameStart failed, len [%d]", length);
        return false;
    }
    const bool watching = m.role == Ext::RoleWatcher;
    const uint8_t needed = watching ? Ext::FeatureWatch : Ext::FeatureRejoin;
    if ((m_Features & needed) == 0) {
        m_pImpl->LogError("ProcGameStart, role [%c] without its feature", m.role);
        return false;
    }
    if (watching) {
        m_Watching = false; // a new game replaces the one watched
    }
    m_Transfer.emplace();
    m_Transfer->start = m;
    m_pImpl->LogCommentary("ProcGameStart, role [%c]", m.role);
    return true;
}

namespace {

// The game letters an input may carry, checked as the relayed packets are.
bool DecodeInput(const Ext::InputMsg& m, GameInput& out) {
    out.side = m.side;
    out.letter = m.letter;
    // Only these four letters are accepted. Their values go into five args, with unused places set
    // to 0.
    switch (m.letter) {
    case Pckt::MoveData: {
        MoveDataMsg move{};
        if (!ParseMoveData(m.payload, m.len, &move)) {
            return false;
        }
        out.args = {move.AimX, move.AimY, move.Power, move.SideSpin, move.TopSpin};
        return true;
    }
    case Pckt::CueBallPos:
    case Pckt::ArrowPosition: {
        PixelPoint at{};
        if (!ParsePixelPoint(m.payload, m.len, &at)) {
            return false;
        }
        out.args = {at.X, at.Y, 0, 0, 0};
        return true;
    }
    case Pckt::PlyrTimeOut:
        return true;
    default:
        return false;
    }
}

} // namespace

bool CGmsSvrCnt::ProcInput(const char* payload, int32_t length) {
    Ext::InputMsg m;
    GameInput input;
    if (!Ext::ParseInput(payload, length, &m) || !DecodeInput(m, input)) {
        m_pImpl->LogError("ProcInput failed, len [%d]", length);
        return false;
    }
    // While a transfer is open, inputs are stored; one beyond kMaxTransferInputs ends the session.
    // Outside a transfer, a live input reaches the frame only while watching.
    if (m_Transfer) {
        if (m_Transfer->inputs.size() >= kMaxTransferInputs) {
            m_pImpl->LogError("ProcInput failed, more than %d inputs",
                              static_cast<int>(kMaxTransferInputs));
            return false;
        }
        m_Transfer->inputs.push_back(input);
        return true;
    }
    // Inputs after watching has stopped may still be on their way: they are dropped.
    if (m_Watching) {
        m_pFrame->OnWatchInput(input);
    }
    return true;
}

// Closes the open transfer and hands it to the frame. A count that differs from the inputs
// received is logged, but the game is still handed over.
bool CGmsSvrCnt::ProcHistoryEnd(const char* payload, int32_t length) {
    Ext::HistoryEndMsg m;
    if (!Ext::ParseHistoryEnd(payload, length, &m) || !m_Transfer) {
        m_pImpl->LogError("ProcHistoryEnd failed, len [%d]", length);
        return false;
    }
    // Moved out and reset before the frame is called, so no transfer is open while the frame
    // handles the game.
    GameTransfer game = std::move(*m_Transfer);
    m_Transfer.reset();
    game.end = m;
    if (game.inputs.size() != m.inputs) {
        m_pImpl->LogError("ProcHistoryEnd, %d inputs received of %d",
                          static_cast<int>(game.inputs.size()), m.inputs);
    }
    // Watching begins only now, and only for a watcher's transfer; a rejoin transfer clears it.
    m_Watching = game.start.role == Ext::RoleWatcher;
    m_pFrame->OnGameTransferred(game);
    return true;
}

bool CGmsSvrCnt::ProcOpponentState(char kind, const char* payload, int32_t length) {
    uint16_t value = 0;
    uint64_t hash = 0;
    // Each kind has its own payload: Back a hash, Gone only the kind byte, Dropped and Watchers a
    // 16-bit value. The check comes before the game lookup, so a malformed packet ends the session
    // even with no online game shown.
    const bool ok = kind == Ext::OpponentBack   ? Ext::ParseHash(kind, payload, length, &hash)
                    : kind == Ext::OpponentGone ? length == 1
                                                : Ext::ParseU16(kind, payload, length, &value);
    if (!ok) {
        m_pImpl->LogError("ProcExtension [%c] failed, len [%d]", kind, length);
        return false;
    }
    IOnlineGameEvents* game = m_pFrame->ShownGame();
    if (game == nullptr || !game->IsOnlineGame()) {
        return true;
    }
    switch (kind) {
    case Ext::OpponentDropped:
        game->OnOpponentDropped(value);
        break;
    case Ext::OpponentBack:
        game->OnOpponentBack(hash);
        break;
    case Ext::OpponentGone:
        game->OnOpponentNotBack();
        break;
    default:
        game->ShowWatchers(value);
        break;
    }
    return true;
}

bool CGmsSvrCnt::ProcText(char kind, const char* payload, int32_t length) {
    char reason = 0;
    std::string_view text;
    // Both kinds carry a reason byte and a text; Notice ignores the reason.
    if (!Ext::ParseText(kind, payload, length, &reason, &text)) {
        m_pImpl->LogError("ProcExtension [%c] failed, len [%d]", kind, length);
        return false;
    }
    const QString shown = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
    if (kind == Ext::Notice) {
        m_pFrame->ShowNotice(shown);
        return true;
    }
    // A refusal answers a new request; a game already watched goes on.
    if (reason != Ext::EndRefused) {
        m_Watching = false;
        if (m_Transfer && m_Transfer->start.role == Ext::RoleWatcher) {
            m_Transfer.reset();
        }
    }
    m_pFrame->OnWatchEnded(reason, shown);
    return true;
}

} // namespace quellin

#include "GmsSvrCnt.h"

#include "MessageBox.h"
#include "SessionNet.h"

#include "net/NetSocket.h"

#include <QThread>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace quellin {

namespace {

uint16_t ReadU16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}

int32_t ReadS16(const char* p) {
    return static_cast<int16_t>(ReadU16(p));
}

void WriteU16(char* p, int32_t value) {
    p[0] = static_cast<char>(value & 0xFF);
    p[1] = static_cast<char>((value >> 8) & 0xFF);
}

// Parses a run of decimal digits that fills [begin, end) exactly; false if empty or not digits.
bool ParseDigits(const char* begin, const char* end, int32_t& value) {
    if (begin == end || end - begin > 4) {
        return false;
    }
    value = 0;
    for (const char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + (*p - '0');
    }
    return true;
}

const QColor kCyan(0, 255, 255);

} // namespace

CGmsSvrCnt::CGmsSvrCnt() : m_pImpl(std::make_unique<SessionNet>(*this)) {}

CGmsSvrCnt::~CGmsSvrCnt() {
    // The frame ends the session before it goes; this only releases what is left.
    m_HeartBeatOn = false;
    FreeGamers();
    m_pImpl->Close();
}

QString CGmsSvrCnt::PendingErrors() const {
    return m_pImpl->Errors();
}

bool CGmsSvrCnt::Connect(ISessionHost* frame, const QString& userName, const QString& password,
                         const QString& serverAddress, bool existingPlayer) {
    const QByteArray name = userName.toLatin1();
    const QByteArray pass = password.toLatin1();
    if (name.size() >= 15 || pass.size() >= 12) {
        return false;
    }
    m_pFrame = frame;
    m_SckGS = 0;
    m_FirstSendPending = true;
    m_Initialised = false;
    m_ExistingPlayer = existingPlayer;
    m_pThisGmr = nullptr;
    FreeGamers();
    m_pImpl->ResetCounters();
    std::memset(m_UserName, 0, sizeof m_UserName);
    std::memset(m_Password, 0, sizeof m_Password);
    std::memcpy(m_UserName, name.constData(), static_cast<size_t>(name.size()));
    std::memcpy(m_Password, pass.constData(), static_cast<size_t>(pass.size()));

    if (!ConnectSocket(serverAddress)) {
        ShutDownGmsSvrCnt(true);
        return false;
    }
    return true;
}

bool CGmsSvrCnt::ConnectSocket(const QString& serverAddress) {
    if (!m_pImpl->StartSocketLayer()) {
        return false;
    }
    const int socket = m_pImpl->Open(serverAddress, m_ServerPort);
    if (socket <= 0) {
        return false;
    }
    m_SckGS = socket;
    m_pImpl->LogCommentary("\r\nConnected to Remote Host (s %d)", m_SckGS);
    return true;
}

void CGmsSvrCnt::ShutDownGmsSvrCnt(bool notify) {
    if (m_pFrame != nullptr) {
        m_pFrame->StopHeartBeatTimer();
    }
    m_HeartBeatOn = false;
    FreeGamers();
    if (m_SckGS != 0) {
        if (!m_pImpl->Close()) {
            m_pImpl->LogError("ShutDownGmsSvrCnt closesocket m_SckGS failed: %d",
                              m_pImpl->LastError());
        }
        m_SckGS = 0;
    }
    m_pImpl->ReleaseSocketLayer();
    m_pImpl->LogCommentary("ShutDownGmsSvrCnt/WSACleanup");
    // Whatever is still buffered belongs to the connection just closed.
    m_pImpl->ResetCounters();
    m_Initialised = false;
    m_FirstSendPending = false;

    const QString errors = m_pImpl->Errors();
    if (!errors.isEmpty()) {
        m_pImpl->ClearErrors();
        if (m_pFrame != nullptr) {
            m_pFrame->ShowTcpErrorDialog(QStringLiteral("\r\nGmsSvr - TCP Error") + errors +
                                         QStringLiteral("\r\n"));
        }
    }
    if (notify && m_pFrame != nullptr) {
        m_pFrame->OnSessionEnded();
    }
    if (m_ShutDownPauseMs > 0) {
        QThread::msleep(static_cast<unsigned long>(m_ShutDownPauseMs));
    }
}

void CGmsSvrCnt::FreeGamers() {
    GamerNode* node = m_pGamerList;
    while (node != nullptr) {
        GamerNode* next = node->m_pNext;
        delete node;
        node = next;
    }
    m_pGamerList = nullptr;
    m_pLastAdded = nullptr;
    m_pThisGmr = nullptr;
}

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

// ---- socket events ----

int CGmsSvrCnt::OnSocketMessage(int socket, int event, int error) {
    if (error != 0) {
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
        ShutDownGmsSvrCnt(true);
        return 0;
    }
    m_pImpl->LogCommentary("\nwParam Sckt %d, m_SckGS %d, Msg %d", socket, m_SckGS, event);
    if (socket == 0 || socket == -1) {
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
        ShutDownGmsSvrCnt(true);
        break;
    default:
        break;
    }
    return 1;
}

void CGmsSvrCnt::FdRead() {
    m_pImpl->LogCommentary("FdRead");
    if (!m_pImpl->Receive() || !m_pImpl->DrainPackets()) {
        if (m_SckGS != 0) {
            ShutDownGmsSvrCnt(true);
        }
    }
}

void CGmsSvrCnt::FdWrite() {
    if (m_FirstSendPending) {
        FirstSend();
        return;
    }
    if (!m_pImpl->Send()) {
        ShutDownGmsSvrCnt(true);
    }
}

void CGmsSvrCnt::FirstSend() {
    bool queued = m_ExistingPlayer ? Queue('C', kLoginToken, kLoginTokenLength)
                                   : Queue('B', kRegisterToken, kRegisterTokenLength);
    queued = queued && Queue('D', m_UserName, static_cast<int32_t>(std::strlen(m_UserName)));
    queued = queued && Queue('E', m_Password, static_cast<int32_t>(std::strlen(m_Password)));
    queued = queued && Queue('K', "A", 1);
    m_pImpl->LogCommentary("First send to GS");
    if (m_pFrame != nullptr) {
        m_pFrame->StartHeartBeatTimer();
    }
    m_HeartBeatOn = true;
    m_FirstSendPending = false;
    if (!queued) {
        m_pImpl->LogError("Load first send buffer failed");
        ShutDownGmsSvrCnt(true);
        return;
    }
    if (!m_pImpl->Send()) {
        ShutDownGmsSvrCnt(true);
    }
}

void CGmsSvrCnt::SendHeartBeat() {
    if (!m_HeartBeatOn) {
        return;
    }
    m_pImpl->LogCommentary("Send heart beat");
    if (!Queue('K', "A", 1) || !m_pImpl->Send()) {
        m_pImpl->LogError("Send heart beat, Error");
        ShutDownGmsSvrCnt(true);
    }
}

// ---- sends ----

bool CGmsSvrCnt::Queue(char type, const void* payload, int32_t length) {
    return m_SckGS != 0 && m_pImpl->Queue(type, static_cast<const char*>(payload), length);
}

bool CGmsSvrCnt::QueueAndSend(char type, const void* payload, int32_t length, const char* failure) {
    if (Queue(type, payload, length) && m_pImpl->Send()) {
        return true;
    }
    m_pImpl->LogError("%s", failure);
    ShutDownGmsSvrCnt(true);
    return false;
}

bool CGmsSvrCnt::SendOffer(uint16_t index) {
    char buf[2];
    WriteU16(buf, index);
    return QueueAndSend('M', buf, 2, "SendOffer Error");
}

bool CGmsSvrCnt::SendRemoveSentOffer(uint16_t index) {
    char buf[2];
    WriteU16(buf, index);
    return QueueAndSend('O', buf, 2, "SendRemoveSentOffer Error");
}

bool CGmsSvrCnt::SendRemoveRcvdOffer(char letter, uint16_t index) {
    char buf[2];
    WriteU16(buf, index);
    return QueueAndSend(letter, buf, 2, "SendRemoveRcvdOffer Error");
}

bool CGmsSvrCnt::SendGetPlyrInfo(uint16_t index) {
    char buf[2];
    WriteU16(buf, index);
    return QueueAndSend('R', buf, 2, "SendGetPlyrInfo Error");
}

bool CGmsSvrCnt::SendChatText(const QByteArray& line) {
    return QueueAndSend('F', line.constData(), static_cast<int32_t>(line.size()),
                        "SendChatText Error");
}

bool CGmsSvrCnt::SendInGame(uint8_t value) {
    m_pImpl->LogCommentary("SendInGame");
    if (m_pThisGmr == nullptr) {
        m_pImpl->LogError("SendInGame Error");
        ShutDownGmsSvrCnt(true);
        return false;
    }
    m_pThisGmr->m_InGame = value;
    const char payload = static_cast<char>(value);
    return QueueAndSend('Q', &payload, 1, "SendInGame Error");
}

bool CGmsSvrCnt::SendStartGame(uint16_t index) {
    char buf[2];
    WriteU16(buf, index);
    return QueueAndSend('h', buf, 2, "SendStartGame Error");
}

bool CGmsSvrCnt::SendEndGame(char code) {
    if (Queue('f', &code, 1) && m_pImpl->Send()) {
        return true;
    }
    m_pImpl->LogError("SendEndGame Error, %c", code);
    ShutDownGmsSvrCnt(true);
    return false;
}

bool CGmsSvrCnt::SendMoveData(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                              int32_t top) {
    char buf[10];
    WriteU16(buf, aimX);
    WriteU16(buf + 2, aimY);
    WriteU16(buf + 4, power);
    WriteU16(buf + 6, side);
    WriteU16(buf + 8, top);
    return QueueAndSend('c', buf, 10, "(P)SendMoveData");
}

bool CGmsSvrCnt::SendCueBallPos(int32_t x, int32_t y) {
    char buf[4];
    WriteU16(buf, x);
    WriteU16(buf + 2, y);
    return QueueAndSend('d', buf, 4, "(P)SendCueBallPos");
}

bool CGmsSvrCnt::SendArrowPosition(int32_t x, int32_t y) {
    char buf[4];
    WriteU16(buf, x);
    WriteU16(buf + 2, y);
    return QueueAndSend('g', buf, 4, "(P)SendArrowPosition");
}

bool CGmsSvrCnt::SendPlyrTimeOut() {
    return QueueAndSend('e', "A", 1, "(P)SendPlyrTimeOut");
}

bool CGmsSvrCnt::SendChatTextP2P(const QByteArray& text) {
    QByteArray payload = text;
    payload.append('\0');
    return QueueAndSend('b', payload.constData(), static_cast<int32_t>(payload.size()),
                        "(P)SendChatTextP2P");
}

// ---- dispatcher ----

bool CGmsSvrCnt::ProcSinglePckt(char type, const char* payload, int32_t length) {
    if (m_SckGS == 0) {
        return true; // the session ended earlier in this read: nothing more is dispatched
    }
    const bool handled = Dispatch(type, payload, length);
    // A session that ended inside the handler has already reported its errors.
    return handled || m_SckGS == 0;
}

bool CGmsSvrCnt::Dispatch(char type, const char* payload, int32_t length) {
    if (!m_Initialised) {
        return type == 'A' && ProcInitialize(payload, length);
    }
    switch (type) {
    case 'G':
        return ProcAddGamer(payload, length);
    case 'H':
        return ProcRemoveGamer(payload, length);
    case 'J':
        ProcLoginFailed(payload, length);
        return false;
    case 'F':
        if (ILobbyEvents* lobby = m_pFrame->ShownLobby()) {
            lobby->ShowChatLine(QString::fromLatin1(payload, length), kCyan);
        }
        return true;
    case 'N':
        return ProcRecvOffer(payload, length);
    case 'O':
    case 'S':
    case 'P':
        return ProcRemoveOffer(type, payload, length);
    case 'R':
        return ProcGetPlyrInfo(payload, length);
    case 'V':
        return ProcUpdtGmrRslts(payload, length);
    case 'W':
        return ProcUpdtGmrInGme(payload, length);
    case 'h':
        return ProcInitGame(payload, length);
    default:
        return ProcGameRange(type, payload, length);
    }
}

bool CGmsSvrCnt::ProcInitialize(const char* payload, int32_t length) {
    const char* dash = length >= 3 && length <= 9
                           ? static_cast<const char*>(std::memchr(payload, '-', length))
                           : nullptr;
    int32_t total = 0;
    int32_t version = 0;
    // A count of 0 would leave nothing to wait for and nothing to divide the progress by.
    if (dash == nullptr || dash == payload || !ParseDigits(payload, dash, total) ||
        !ParseDigits(dash + 1, payload + length, version) || total < 1) {
        m_pImpl->LogError("ProcInitialize Failed");
        return false;
    }
    if (version != kProtocolVersion) {
        SetLogsOn(false, false);
        ShowMessageBox(nullptr, QStringLiteral("Please download the latest version of Tovel"),
                       QStringLiteral("Version Incompatible"), QMessageBox::Critical);
        return false;
    }
    m_TotCliOnArrival = total;
    m_pImpl->LogCommentary("ProcInitialize Cli/Svr versions match, V %d. TotCliOnArrival %d",
                           version, total);
    if (m_pFrame->ShownLobby() != nullptr) {
        m_pFrame->OnLoadingStarted(m_TotCliOnArrival);
    }
    m_Initialised = true;
    return true;
}

bool CGmsSvrCnt::ProcAddGamer(const char* payload, int32_t length) {
    GamerNode entry;
    if (!m_pImpl->DecodeGamer(payload, length, entry)) {
        m_pImpl->LogError("ProcAddGamer Failed");
        return false;
    }
    auto* node = new GamerNode(entry);
    node->m_pNext = m_pGamerList;
    m_pGamerList = node;
    m_pLastAdded = node;
    if (m_pThisGmr == nullptr && strcasecmp(node->m_UserName, m_UserName) == 0) {
        std::memcpy(m_UserName, node->m_UserName, sizeof m_UserName);
        m_OwnIdx = node->m_GmrIdx;
        m_pThisGmr = node;
        m_pImpl->LogCommentary("m_pThisGmr Loaded");
    }
    LoadingStep(node);
    m_pImpl->LogCommentary("ProcAddGamer, UserName [%s], GrmIdx %d, Rating %d, InGame %d",
                           entry.m_UserName, entry.m_GmrIdx, entry.m_Rating, entry.m_InGame);
    return true;
}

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
        lobby->AddLoadedPlayers(m_pGamerList);
        lobby->OnLobbyLoaded();
        m_pFrame->OnLobbyFilled();
    }
}

bool CGmsSvrCnt::ProcRemoveGamer(const char* payload, int32_t length) {
    if (length != 2) {
        m_pImpl->LogError("ProcRemoveGamer Failed, [%d]", length);
        return false;
    }
    GamerNode* node = FindGamer(ReadU16(payload));
    if (node == nullptr) {
        return true;
    }
    if (ILobbyEvents* lobby = m_pFrame->ShownLobby()) {
        lobby->RemovePlayer(node);
    } else if (IOnlineGameEvents* game = m_pFrame->ShownGame()) {
        if (game->IsOnlineGame() &&
            QString::fromLatin1(node->m_UserName) == m_pFrame->OpponentNameText()) {
            game->OnOpponentGone();
        }
    }
    // The game form may have ended the session while reacting; the node went with it.
    if (FindGamer(ReadU16(payload)) != node) {
        return true;
    }
    m_pImpl->LogCommentary("ProcRemoveGamer [%s]", node->m_UserName);
    GamerNode** link = &m_pGamerList;
    while (*link != node) {
        link = &(*link)->m_pNext;
    }
    *link = node->m_pNext;
    if (m_pThisGmr == node) {
        m_pThisGmr = nullptr;
    }
    if (m_pLastAdded == node) {
        m_pLastAdded = nullptr;
    }
    delete node;
    return true;
}

void CGmsSvrCnt::ProcLoginFailed(const char* payload, int32_t length) {
    m_pImpl->LogCommentary("Login Failed");
    SetLogsOn(false, false);
    const char code = length == 1 ? payload[0] : '\0';
    QString text = QStringLiteral("Unknown error");
    QString caption = QStringLiteral("Login Failed");
    switch (code) {
    case '1':
        text = QStringLiteral("Incorrect password");
        break;
    case '2':
        text = QStringLiteral("Specified username does not exist");
        break;
    case '3':
        text = QStringLiteral("Error: Player already logged in");
        break;
    case '4':
        text = QStringLiteral("Username taken, please choose a different username.");
        caption = QStringLiteral("Registration Failed");
        break;
    default:
        SetLogsOn(true, false);
        break;
    }
    ShowMessageBox(nullptr, text, caption, QMessageBox::Critical);
}

bool CGmsSvrCnt::ProcRecvOffer(const char* payload, int32_t length) {
    GamerNode* node = length == 2 ? FindGamer(ReadU16(payload)) : nullptr;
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
    if (length != 2) {
        m_pImpl->LogError("ProcRemoveOffer [%c] bad length [%d]", type, length);
        return false;
    }
    ILobbyEvents* lobby = m_pFrame->ShownLobby();
    if (lobby == nullptr) {
        return true;
    }
    const uint16_t index = ReadU16(payload);
    if (type == 'O') {
        lobby->DropRcvdOffer(index);
    } else {
        lobby->DropSentOffer(index, type == 'S');
    }
    return true;
}

bool CGmsSvrCnt::ProcGetPlyrInfo(const char* payload, int32_t length) {
    if (length != 4) {
        m_pImpl->LogError("ProcGetPlyrInfo failed, len [%d]", length);
        return false;
    }
    if (ILobbyEvents* lobby = m_pFrame->ShownLobby()) {
        lobby->ShowPlayerInfo(ReadU16(payload + 2), ReadU16(payload));
    }
    return true;
}

bool CGmsSvrCnt::ProcUpdtGmrRslts(const char* payload, int32_t length) {
    GamerNode* node = length == 4 ? FindGamer(ReadU16(payload)) : nullptr;
    if (node == nullptr) {
        m_pImpl->LogError("(P)ProcUpdtGmrRslts failed, Len %d", length);
        return false;
    }
    node->m_Rating = ReadU16(payload + 2);
    m_pImpl->LogCommentary("ProcUpdtGmrRslts %s", node->m_UserName);
    UpdateEntry(node);
    return true;
}

bool CGmsSvrCnt::ProcUpdtGmrInGme(const char* payload, int32_t length) {
    GamerNode* node = length == 3 ? FindGamer(ReadU16(payload)) : nullptr;
    if (node == nullptr) {
        m_pImpl->LogError("(P)ProcUpdtGmrInGme failed, Len %d", length);
        return false;
    }
    node->m_InGame = static_cast<uint8_t>(payload[2]);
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
    if (node->m_InGame == 1) {
        const uint16_t index = node->m_GmrIdx;
        lobby->DropSentOffer(index, false);
        lobby->DropRcvdOffer(index);
    }
}

bool CGmsSvrCnt::ProcInitGame(const char* payload, int32_t length) {
    GamerNode* node = length == 2 ? FindGamer(ReadU16(payload)) : nullptr;
    if (node == nullptr) {
        m_pImpl->LogError("ProcInitGame failed, len [%d]", length);
        return false;
    }
    m_pFrame->SetOpponentName(QString::fromLatin1(node->m_UserName).left(14));
    const bool started = m_pFrame->StartOnlineGameFromSession();
    if (m_SckGS == 0) {
        return true; // the switch ended the session (a send failed while leaving the lobby)
    }
    if (!Queue(started ? 'i' : 'j', "A", 1) || !m_pImpl->Send()) {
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

bool CGmsSvrCnt::ProcGameRange(char type, const char* payload, int32_t length) {
    IOnlineGameEvents* game = m_pFrame->ShownGame();
    switch (type) {
    case 'i':
        if (game != nullptr) {
            game->StartOnlineGame(true);
        } else {
            SendEndGame('3');
        }
        return true;
    case 'T':
    case 'j':
        if (game != nullptr) {
            game->AbandonOnlineGame();
        }
        return true;
    case 'U':
    case 'f':
        if (game != nullptr && game->IsOnlineGame()) {
            game->OnOpponentGone();
        }
        return true;
    case 'b':
        if (length < 2 || payload[length - 1] != '\0') {
            m_pImpl->LogError("(P)ProcChatText");
            return false;
        }
        if (game != nullptr) {
            game->AppendOpponentChat(QString::fromLatin1(payload));
        }
        return true;
    case 'c':
        if (length != 10) {
            m_pImpl->LogError("(P)ProcMoveData");
            return false;
        }
        if (game != nullptr) {
            game->PlayOpponentShot(ReadS16(payload), ReadS16(payload + 2), ReadS16(payload + 4),
                                   ReadS16(payload + 6), ReadS16(payload + 8));
        }
        return true;
    case 'd':
        if (length != 4) {
            m_pImpl->LogError("(P)ProcBallPos");
            return false;
        }
        if (game != nullptr) {
            game->PlaceOpponentCueBall(ReadS16(payload), ReadS16(payload + 2));
        }
        return true;
    case 'e':
        if (game != nullptr) {
            game->ApplyTimeOutFoul();
        }
        return true;
    case 'g':
        if (length != 4) {
            m_pImpl->LogError("(P)ProcArrowPos");
            return false;
        }
        if (game != nullptr) {
            game->ShowOpponentAim(ReadS16(payload), ReadS16(payload + 2));
        }
        return true;
    default:
        return false;
    }
}

} // namespace quellin

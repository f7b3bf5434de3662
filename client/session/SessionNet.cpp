/*
 * Joins the session's socket, connection record and log to the shared framing code, and sends
 * socket events and each complete packet back to the owning CGmsSvrCnt. Open starts a non-blocking
 * connect, Queue adds packets to the send buffer, and Send flushes them. Three timers (loading
 * quiet period, retry, once-a-second tick) also report to the session.
 */
#include "SessionNet.h"

#include "GmsSvrCnt.h"

#include <cerrno>
#include <cstring>

namespace quellin {

SessionNet::SessionNet(CGmsSvrCnt& session) : m_Session(session) {
    m_Conn.Reset();
    m_LoadingTimer.setSingleShot(true);
    // The quiet period never ends early (a coarse timer may fire a little before its time).
    m_LoadingTimer.setTimerType(Qt::PreciseTimer);
    // Each timer lambda uses m_NotifierOwner as its context object, so the connection is removed
    // when that member is destroyed.
    QObject::connect(&m_LoadingTimer, &QTimer::timeout, &m_NotifierOwner,
                     [this] { m_Session.OnLoadingQuiet(); });
    m_RetryTimer.setSingleShot(true);
    QObject::connect(&m_RetryTimer, &QTimer::timeout, &m_NotifierOwner,
                     [this] { m_Session.OnRetryDue(); });
    // Not single-shot: it repeats every second to drive the reconnection countdown until
    // StopReconnectTimers.
    m_TickTimer.setInterval(1000);
    QObject::connect(&m_TickTimer, &QTimer::timeout, &m_NotifierOwner,
                     [this] { m_Session.OnReconnectTick(); });
}

int SessionNet::Open(const QString& address, unsigned short port) {
    // IsConnectPending reports true from here until the first connect or write event without an
    // error.
    m_Connected = false;
    if (!m_Sock.Create()) {
        m_Log.LogError("\r\nClient error at socket(): %d", errno);
        return -1;
    }
    // Only dotted IPv4 addresses are accepted: no name look-up.
    if (!m_Sock.ConnectTo(address.toStdString(), port)) {
        // errno is saved before Close, which could change it.
        m_LastError = errno;
        m_Sock.Close();
        return -1;
    }
    m_Sock.Watch(this, &m_NotifierOwner, false);
    // The identification packets go out when the socket first reports it is writable.
    m_Sock.WantWrite(true);
    return m_Sock.Fd();
}

bool SessionNet::Close() {
    if (!m_Sock.IsOpen()) {
        return true;
    }
    const bool closed = m_Sock.Close();
    m_LastError = closed ? 0 : errno;
    return closed;
}

bool SessionNet::Queue(char type, const char* payload, int32_t length) {
    // Returns false without queuing when no socket is open.
    return m_Sock.IsOpen() && LoadPcktInSendBuf(m_Log, &m_Sock, &m_Conn, type, length, payload);
}

bool SessionNet::Send() {
    const bool sent = SendData(m_Log, &m_Sock, &m_Conn);
    if (m_Sock.IsOpen()) {
        // Write notifications stay on only while bytes remain in the send buffer.
        m_Sock.WantWrite(m_Conn.SndSz > 0);
    }
    return sent;
}

bool SessionNet::DecodeGamer(const char* payload, int32_t length, GamerNode& node) {
    GamerId id{};
    if (!GamerIdFromBuf(&m_Log, payload, length, &id)) {
        return false;
    }
    std::memcpy(node.m_UserName, id.UserName, sizeof node.m_UserName);
    // Forces a terminator even when the received name fills the whole field.
    node.m_UserName[sizeof node.m_UserName - 1] = '\0';
    node.m_GmrIdx = id.GmrIdx;
    node.m_Rating = id.Rating;
    node.m_InGame = id.InGame;
    return true;
}

void SessionNet::OnSocketMessage(int sck, int event, int error) {
    if ((event == NetEventConnect || event == NetEventWrite) && error == 0) {
        m_Connected = true;
    }
    m_Session.OnSocketMessage(sck, event, error);
}

bool SessionNet::ProcSinglePckt(TcpConnection* pTC) {
    return m_Session.ProcSinglePckt(pTC->PcktType, pTC->pPckt, pTC->PcktLen);
}

} // namespace quellin

#pragma once
// The session's connection: its network log, its connection record with the client's buffer
// sizes and its socket, joined to the shared framing code. Private to the session library.

#include "net/Framing.h"
#include "net/NetLog.h"
#include "net/NetSocket.h"
#include "net/Packets.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace quellin {

class CGmsSvrCnt;
struct GamerNode;

class SessionNet : public NetSocketSink, public PacketDispatcher {
public:
    explicit SessionNet(CGmsSvrCnt& session);

    // Log.
    template <typename... Args> void LogError(const char* fmt, Args... args) {
        m_Log.LogError(fmt, args...);
    }
    template <typename... Args> void LogCommentary(const char* fmt, Args... args) {
        m_Log.LogCommentary(fmt, args...);
    }
    void LogError(const char* text) { m_Log.LogError("%s", text); }
    void LogCommentary(const char* text) { m_Log.LogCommentary("%s", text); }
    void SetLogsOn(bool errors, bool commentary) {
        m_Log.SetErrorOn(errors);
        m_Log.SetCommentaryOn(commentary);
    }
    void SetCommentaryControl(NetLogControl* control) {
        m_Log.AttachControls(m_Log.m_pErrCtrl, control);
    }
    QString Errors() const { return QString::fromLatin1(m_Log.m_ErrAccum); }
    void ClearErrors() { m_Log.m_ErrAccum.clear(); }
    QByteArray TakeErrors() {
        QByteArray taken = QByteArray::fromStdString(m_Log.m_ErrAccum);
        m_Log.m_ErrAccum.clear();
        return taken;
    }
    void RestoreErrors(const QByteArray& errors) { m_Log.m_ErrAccum = errors.toStdString(); }

    // Socket.
    bool StartSocketLayer() { return ::StartSocketLayer(m_Log); }
    void ReleaseSocketLayer() {}
    // Starts a non-blocking connect; returns the socket's descriptor, or -1 after a failure.
    int Open(const QString& address, unsigned short port);
    bool Close();
    int LastError() const { return m_LastError; }
    bool IsConnectPending() const { return !m_Connected; }
    void ResetCounters() { m_Conn.Reset(); }

    // Framing.
    bool Queue(char type, const char* payload, int32_t length);
    bool Send();
    bool Receive() { return RecieveData(m_Log, &m_Sock, &m_Conn); }
    bool DrainPackets() { return GetSinglePckt(m_Log, &m_Conn, *this); }
    bool DecodeGamer(const char* payload, int32_t length, GamerNode& node);

    // The quiet period of a lobby still loading: restarted by every player that arrives.
    void StartLoadingTimer(int ms) { m_LoadingTimer.start(ms); }
    void StopLoadingTimer() { m_LoadingTimer.stop(); }
    bool IsLoadingTimerActive() const { return m_LoadingTimer.isActive(); }

    // Reconnection: the next attempt, and the once-a-second countdown.
    void StartRetryTimer(int ms) { m_RetryTimer.start(ms); }
    void StartReconnectTicks() { m_TickTimer.start(); }
    void StopReconnectTimers() {
        m_RetryTimer.stop();
        m_TickTimer.stop();
    }

    void OnSocketMessage(int sck, int event, int error) override;
    bool ProcSinglePckt(TcpConnection* pTC) override;

private:
    CGmsSvrCnt& m_Session;
    NetLog m_Log;
    ClientConnection m_Conn;
    NetSocket m_Sock;
    QObject m_NotifierOwner;
    QTimer m_LoadingTimer;
    QTimer m_RetryTimer;
    QTimer m_TickTimer;
    int m_LastError = 0;
    bool m_Connected = false;
};

} // namespace quellin

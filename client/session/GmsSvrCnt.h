#pragma once
// The client's side of the games-server connection: connects and identifies the player, keeps
// the connection alive with heart beats, dispatches every server packet to the frame and the
// form on screen, keeps the list of players online and offers one send per client packet.

#include "GamerNode.h"
#include "SessionHost.h"

#include "net/Framing.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace quellin {

class SessionNet;

class CGmsSvrCnt {
public:
    static constexpr int kHeartBeatPeriodMs = 9000;
    // A connection lost during a session that offered rejoin is tried again at once, then at
    // this period, until the server's grace period is over.
    static constexpr int kRetryPeriodMs = 2000;
    // After a session has ended, the connect command waits this long before it opens another.
    static constexpr int kShutDownPauseMs = 1500;
    // The server has this many slots: the player list never holds more.
    static constexpr int kMaxPlayers = 150;
    // A lobby still loading finishes with the players received once no player has arrived
    // for this long (a server may announce more players than it sends). The wait starts with
    // the first player, not with "A": until then the server may still be checking the
    // password, which can take longer than this on a busy server.
    static constexpr int kLoadingQuietMs = 3000;

    CGmsSvrCnt();
    ~CGmsSvrCnt();
    CGmsSvrCnt(const CGmsSvrCnt&) = delete;
    CGmsSvrCnt& operator=(const CGmsSvrCnt&) = delete;

    bool Connect(ISessionHost* frame, const QString& userName, const QString& password,
                 const QString& serverAddress, bool existingPlayer);
    // Ends the session on the player's or the program's request: any reconnection stops, and
    // the lost connection's errors are not shown.
    void ShutDownGmsSvrCnt(bool notify);

    // Reconnection. A connection whose server listed rejoin, lost without anyone asking,
    // comes back by itself: it logs in again with the name and password of this session
    // (kept in memory only) until the grace period is over. The host hears OnReconnecting
    // at the loss and once a second, and ends the wait with EndReconnecting once the player
    // has his lobby or his game back.
    bool IsReconnecting() const { return m_Reconnect.active; }
    // Seconds of the grace period left (0 when not reconnecting).
    int ReconnectSecondsLeft() const;
    // True once the new connection has logged in (its own player entry arrived).
    bool IsLoggedInAgain() const { return m_Reconnect.active && m_pThisGmr != nullptr; }
    void EndReconnecting();
    // The reconnection's timers (SessionNet runs them).
    void OnRetryDue();
    void OnReconnectTick();
    void SendHeartBeat();

    // A socket event as the socket layer reports it; returns 1 when it was handled.
    int OnSocketMessage(int socket, int event, int error);

    // Send operations; each ends the session on failure.
    bool SendOffer(uint16_t index);
    bool SendRemoveSentOffer(uint16_t index);
    bool SendRemoveRcvdOffer(char letter, uint16_t index);
    bool SendGetPlyrInfo(uint16_t index);
    bool SendChatText(const QByteArray& line);
    bool SendInGame(uint8_t value);
    bool SendStartGame(uint16_t index);
    bool SendEndGame(char code);
    bool SendMoveData(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top);
    bool SendCueBallPos(int32_t x, int32_t y);
    bool SendArrowPosition(int32_t x, int32_t y);
    bool SendPlyrTimeOut();
    bool SendChatTextP2P(const QByteArray& text);
    // The extensions' sends. None goes out before the server has listed the feature in X E:
    // SendWatch then returns false, the setting is only kept (and sent once X E arrives).
    bool SendWatch(uint16_t index);
    bool SendStopWatching();
    void SetAllowWatchers(bool allow);

    // The dispatcher for one received packet.
    bool ProcSinglePckt(char type, const char* payload, int32_t length);

    // State read by the frame and the forms.
    bool IsOpen() const { return m_SckGS != kNoSocket; }
    bool IsInitialised() const { return m_Initialised; }
    bool IsHeartBeatOn() const { return m_HeartBeatOn; }
    // True for the pause after a session has ended (the connect command waits for it).
    bool IsPausing() const;
    // True from the first player received until the lobby has loaded.
    bool IsLoadingQuietRunning() const;
    const char* UserName() const { return m_UserName; }
    uint16_t OwnIndex() const { return m_OwnIdx; }
    GamerNode* ThisGamer() const { return m_pThisGmr; }
    // The features the server listed in X E (Ext::Feature*), 0 before it or with an older
    // server; the grace period it gave for rejoin.
    uint8_t Features() const { return m_Features; }
    bool CanWatch() const { return (m_Features & Ext::FeatureWatch) != 0; }
    int GraceSeconds() const { return m_GraceSeconds; }
    bool AllowsWatchers() const { return m_AllowWatchers; }
    // A watched game's live inputs are arriving (from its X F to its X Z).
    bool IsWatching() const { return m_Watching; }
    GamerNode* PlayerList() const { return m_pGamerList; }
    GamerNode* FindGamer(uint16_t index) const;
    int PlayerCount() const { return m_PlayerCount; }
    int32_t TotCliOnArrival() const { return m_TotCliOnArrival; }
    // Accumulated error text not yet shown (tests read it).
    QString PendingErrors() const;

    // Switches the session's error and commentary logs on or off.
    void SetLogsOn(bool errors, bool commentary);
    // Shows the commentary in a control (tests read it there); null detaches it.
    void SetCommentaryControl(NetLogControl* control);

    // The server's port: the games port unless a test server listens elsewhere.
    void SetServerPort(uint16_t port) { m_ServerPort = port; }

    // The loading step that runs when players stop arriving (SessionNet's quiet timer).
    void OnLoadingQuiet();

    // Tests change the pause after a shut-down; the program keeps the default.
    void SetShutDownPauseMs(int ms) { m_ShutDownPauseMs = ms; }

private:
    bool ConnectSocket(const QString& serverAddress);
    void ResetForLogIn(bool existingPlayer);
    void FirstSend();
    void FdRead();
    void FdWrite();
    bool Dispatch(char type, const char* payload, int32_t length);
    bool QueueAndSend(char type, const void* payload, int32_t length, const char* failure);
    bool Queue(char type, const void* payload, int32_t length);
    void CloseConnection();
    // A transport failure (the peer closed, a receive or send failed): reconnects when it
    // can, otherwise ends the session as before.
    void LoseConnection();
    bool CanReconnect() const;
    void BeginReconnect();
    void TryReconnect();
    void RetryLater();
    void GiveUpReconnecting();
    void StopReconnectTimers();
    void ReportEnd(bool notify);
    void ShowRefusal(const QString& text, const QString& caption);
    void OnRefusalClosed(unsigned serial);
    bool ProcInitialize(const char* payload, int32_t length);
    bool ProcAddGamer(const char* payload, int32_t length);
    bool ProcRemoveGamer(const char* payload, int32_t length);
    void ProcLoginFailed(const char* payload, int32_t length);
    bool ProcRecvOffer(const char* payload, int32_t length);
    bool ProcRemoveOffer(char type, const char* payload, int32_t length);
    bool ProcGetPlyrInfo(const char* payload, int32_t length);
    bool ProcUpdtGmrRslts(const char* payload, int32_t length);
    bool ProcUpdtGmrInGme(const char* payload, int32_t length);
    bool ProcInitGame(const char* payload, int32_t length);
    bool ProcGameRange(char type, const char* payload, int32_t length);
    bool ProcExtension(const char* payload, int32_t length);
    bool ProcEnabled(const char* payload, int32_t length);
    bool ProcGameStart(const char* payload, int32_t length);
    bool ProcInput(const char* payload, int32_t length);
    bool ProcHistoryEnd(const char* payload, int32_t length);
    bool ProcOpponentState(char kind, const char* payload, int32_t length);
    bool ProcText(char kind, const char* payload, int32_t length);
    bool QueueExtension(const char* payload, int length, const char* failure);
    void ResetExtensions();
    void LoadingStep(GamerNode* node);
    void FinishLoading();
    void UpdateEntry(GamerNode* node);
    void FreeGamers();
    bool QueueIndex(char type, uint16_t index, const char* failure);
    bool QueuePoint(char type, int32_t x, int32_t y, const char* failure);

    std::unique_ptr<SessionNet> m_pImpl; // log, connection record and socket
    GamerNode* m_pGamerList = nullptr;
    int m_PlayerCount = 0;
    char m_Password[12] = {};
    char m_UserName[16] = {};
    uint16_t m_OwnIdx = 0;
    int32_t m_TotCliOnArrival = 0;
    GamerNode* m_pThisGmr = nullptr;
    ISessionHost* m_pFrame = nullptr;
    bool m_ExistingPlayer = false;
    bool m_FirstSendPending = false;
    bool m_Initialised = false;
    bool m_HeartBeatOn = false;
    // Descriptor 0 is a valid socket (when stdin is closed): "none" is -1.
    static constexpr int kNoSocket = -1;
    int m_SckGS = kNoSocket;
    int m_ShutDownPauseMs = kShutDownPauseMs;
    std::chrono::steady_clock::time_point m_PauseEnds{};
    // A refusal or version box on screen holds back the end's report (the error dialog and
    // "Connection Lost") until it is closed; the serial tells its box from any later one.
    bool m_RefusalOpen = false;
    unsigned m_RefusalSerial = 0;
    bool m_ReportPending = false;
    bool m_NotifyPending = false;
    uint16_t m_ServerPort = GS_PORT;
    bool m_InHandler = false; // the re-entrancy guard's flag
    QString m_ServerAddress;

    // A reconnection under way: when the grace period ends, and the error text of the
    // connection lost (shown only if the player does not get back in time).
    struct Reconnect {
        bool active = false;
        std::chrono::steady_clock::time_point deadline{};
        QByteArray lostErrors;
    };
    Reconnect m_Reconnect;

    // The protocol extensions on this connection: the announcement went out with the first
    // send; the features are usable once X E listed them.
    bool m_Announced = false;
    uint8_t m_Features = 0;
    int m_GraceSeconds = 0;
    bool m_AllowWatchers = true;
    // The game being received (between X G and X F), and whether a watched game is live.
    std::optional<GameTransfer> m_Transfer;
    bool m_Watching = false;
};

} // namespace quellin

#pragma once
// What the lobby form needs from the main frame: the session, the connection state, the
// chat-only preference, the game modes and the frame's commands.

#include <QString>
#include <cstdint>

namespace quellin {

class CGmsSvrCnt;

class ILobbyHost {
public:
    virtual ~ILobbyHost() = default;

    virtual CGmsSvrCnt& Session() = 0;
    virtual bool IsSessionActive() const = 0;
    virtual bool IsLobbyConnected() const = 0;
    virtual int32_t ChatOnly() const = 0;

    virtual void SetPractice(bool on) = 0;
    virtual void SetLeaveAllowed(bool on) = 0;
    virtual void SetOnline(bool on) = 0;
    virtual void StartGame() = 0;
    // Starts the online game after an accepted offer: switches to the game form.
    virtual bool StartOnlineGame() = 0;
    virtual void SetOpponentName(const QString& name) = 0;
    virtual void OnConnect() = 0;
    // Watch the game of the player with this lobby index (the server must have listed
    // watching).
    virtual void WatchPlayer(uint16_t index) = 0;

    // Status-bar pane 0.
    virtual void SetStatusText(const QString& text) = 0;
    // The maker's web site and the noticeboard page.
    virtual QString WebSiteUrl() const = 0;
    virtual QString NoticeboardUrl() const = 0;
};

} // namespace quellin

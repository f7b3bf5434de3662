#pragma once
// What the client session needs from the window that owns it (the main frame) and from the
// form it shows. The session reaches the forms only through these calls, and only while the
// form concerned is the one on screen.

#include "net/Extensions.h"

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace quellin {

struct GamerNode;

// The lobby form's side of the session: every call is made only while the lobby is shown.
class ILobbyEvents {
public:
    virtual ~ILobbyEvents() = default;
    virtual void AddPlayer(GamerNode* node) = 0;
    virtual void RemovePlayer(GamerNode* node) = 0;
    virtual void OfferReceived(uint16_t index) = 0;
    virtual void DropSentOffer(uint16_t index, bool refusedByFilter) = 0;
    virtual void DropRcvdOffer(uint16_t index) = 0;
    virtual void ShowPlayerInfo(int32_t won, int32_t lost) = 0;
    virtual void ShowChatLine(const QString& text, const QColor& colour) = 0;
    virtual void UpdatePlayerEntry(GamerNode* node) = 0;
    virtual void AddLoadedPlayers(GamerNode* head) = 0;
    virtual void OnLobbyLoaded() = 0;
    virtual void OnConnectionLost() = 0;
    // The connection was lost and is being tried again: the lists empty, without a word.
    virtual void OnReconnecting() = 0;
    // The server listed the extensions' features (X E): watching may be offered.
    virtual void OnFeaturesEnabled() = 0;
};

// The game form's online entry points, as the session calls them for in-game packets.
class IOnlineGameEvents {
public:
    virtual ~IOnlineGameEvents() = default;
    // True for a game against a person through the server (not practice, not CPU).
    virtual bool IsOnlineGame() const = 0;
    virtual void StartOnlineGame(bool localBreaks) = 0;
    virtual void PlayOpponentShot(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                                  int32_t top) = 0;
    virtual void PlaceOpponentCueBall(int32_t x, int32_t y) = 0;
    virtual void ShowOpponentAim(int32_t x, int32_t y) = 0;
    virtual void ApplyTimeOutFoul() = 0;
    virtual void OnOpponentGone() = 0;
    virtual void AbandonOnlineGame() = 0;
    virtual void AppendOpponentChat(const QString& text) = 0;
    // Rejoin: the partner's connection dropped and the server holds the game for him for
    // `seconds` of his own turns; while held, his leaving the lobby list ends nothing.
    virtual void OnOpponentDropped(int seconds) = 0;
    // He is back, on the table with this hash.
    virtual void OnOpponentBack(uint64_t hash) = 0;
    // He did not come back within the grace period (X Q): the game is won.
    virtual void OnOpponentNotBack() = 0;
    virtual bool IsOpponentHeld() const = 0;
    // How many watch this game.
    virtual void ShowWatchers(int count) = 0;
};

// One input of an online game as the server passes it on (X I), checked and decoded.
struct GameInput {
    char side = '0'; // '0' the breaker, '1' the other
    char letter = 0; // Pckt::MoveData, CueBallPos, PlyrTimeOut or ArrowPosition
    std::array<int32_t, 5> args{};
};

// A game the server sends whole (X G, its inputs, X F): a player's own game to rejoin, or a
// game to watch (role Ext::RoleWatcher).
struct GameTransfer {
    Ext::GameStartMsg start;
    std::vector<GameInput> inputs;
    Ext::HistoryEndMsg end;
};

class ISessionHost {
public:
    virtual ~ISessionHost() = default;

    // The form on screen, or null when the other one is shown.
    virtual ILobbyEvents* ShownLobby() = 0;
    virtual IOnlineGameEvents* ShownGame() = 0;

    virtual QString OpponentNameText() const = 0;
    virtual void SetOpponentName(const QString& name) = 0;
    // Starts the online game when the lobby is shown; false otherwise.
    virtual bool StartOnlineGameFromSession() = 0;

    // Connection state kept by the frame.
    virtual bool IsLobbyConnected() const = 0;
    virtual void OnSessionEnded() = 0;

    // The loading display while the player list arrives.
    virtual void OnLoadingStarted(int32_t totalPlayers) = 0;
    // Returns true once the announced number of players has arrived (the lobby is filled).
    virtual bool OnPlayerLoaded(int32_t totalPlayers) = 0;
    virtual void OnLobbyFilled() = 0;

    virtual void StartHeartBeatTimer() = 0;
    virtual void StopHeartBeatTimer() = 0;

    // The TCP/IP error dialog, shown modally.
    virtual void ShowTcpErrorDialog(const QString& text) = 0;
    // A refusal or version box with the error icon. The box does not block: `closed` runs
    // once it has been closed, and never if the host goes first.
    virtual void ShowSessionMessage(const QString& text, const QString& caption,
                                    std::function<void()> closed) = 0;
    // A connect attempt that failed after Connect had returned (the socket is non-blocking).
    virtual void OnConnectFailed() = 0;

    // Reconnection. The connection was lost and is being tried again, with `secondsLeft` of
    // the grace period left (called at the loss, then once a second).
    virtual void OnReconnecting(int secondsLeft) = 0;
    // The new connection has logged in; its own player entry has arrived.
    virtual void OnLoggedInAgain() = 0;
    // The grace period is over: the connection is back but no game came back with it.
    virtual void OnReconnectExpired() = 0;
    // A notice from the server (X N), such as the result of a game the player dropped out of.
    virtual void ShowNotice(const QString& text) = 0;

    // The protocol extensions. The server listed these features (Ext::Feature*) in X E.
    virtual void OnFeaturesEnabled(uint8_t features) = 0;
    // A whole game arrived: rejoin it (role '0' or '1') or watch it (role 'W').
    virtual void OnGameTransferred(const GameTransfer& game) = 0;
    // A live input of the game being watched.
    virtual void OnWatchInput(const GameInput& input) = 0;
    // Watching ended (reason Ext::End*), with the server's text.
    virtual void OnWatchEnded(char reason, const QString& text) = 0;
};

} // namespace quellin

#pragma once
// What the game form needs from the window that hosts it: the game mode, the player names,
// the preferences, the sounds and the in-game network sends. The main frame implements it;
// the tests use a small host of their own. The form never reaches the frame any other way.

#include <cstdint>
#include <string>

#include "replay/ReplayFormat.h"

namespace quellin {

// The five sound identifiers handed out when the frame loaded the game sounds. 0 is a valid
// identifier; a sound that did not load keeps kNoSound and is never played.
constexpr int32_t kNoSound = -1;
struct GameSoundIds {
    int32_t pocket = kNoSound;
    int32_t cushion = kNoSound;
    int32_t cueStrike = kNoSound;
    int32_t clickA = kNoSound;
    int32_t clickB = kNoSound;
};

class IGameHost {
public:
    virtual ~IGameHost() = default;

    // Game mode, fixed before the form is created. CPU mode is neither practice nor online.
    virtual bool IsPractice() const = 0;
    virtual bool IsOnline() const = 0;

    // The local user name (empty when not logged in) and the online opponent's name.
    virtual std::string UserName() const = 0;
    virtual std::string OpponentName() const = 0;

    // "Prefs": skill 2 High, 1 Medium, anything else Low; break off by 0 the person, 1 the
    // CPU; activate 1 brings the window to the front when the turn comes back in a CPU game.
    virtual int32_t SkillPref() const = 0;
    virtual int32_t BreakOffByPref() const = 0;
    virtual int32_t ActivatePref() const = 0;

    // Sounds: the identifiers, and the sound manager's set-volume and play. Volume is in
    // hundredths of a decibel of attenuation (0 full, negative quieter).
    virtual GameSoundIds SoundIds() const = 0;
    virtual bool SetSoundVolume(int32_t id, int32_t volume) = 0;
    virtual bool PlaySound(int32_t id) = 0;

    // The session's in-game sends. A false return means the connection is broken; the
    // session ends it and the form learns of it through OnOpponentGone/AbandonOnlineGame.
    virtual bool IsLobbyConnected() const = 0;
    virtual bool SendMoveData(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                              int32_t top) = 0;
    virtual bool SendCueBallPos(int32_t x, int32_t y) = 0;
    virtual bool SendArrowPosition(int32_t x, int32_t y) = 0;
    virtual bool SendPlyrTimeOut() = 0;
    // The line as shown locally, starting with "\n", in ANSI bytes (codes 1 to 127); the
    // session sends it with its terminating NUL.
    virtual bool SendChatTextP2P(const std::string& line) = 0;
    // code is '1' (won), '2' (opponent conceded or left) or '3' (conceded or lost).
    virtual bool SendEndGame(char code) = 0;
    virtual bool SendInGame(int32_t value) = 0;

    // The game may now be left from the frame's Lobby command without conceding.
    virtual void AllowLeaving() = 0;
    // Bring the frame to the front (the "activate" preference in a CPU game).
    virtual void ActivateFrame() = 0;
    // The exit button: show the status bar again and switch to the lobby form, which
    // destroys the game form. Called from inside a handler of the form, so the host must
    // destroy the form later (deleteLater), never from within this call.
    virtual void LeaveGame() = 0;
    // A game ended or was left: its replay, for the host to save if it keeps replays.
    virtual void GameRecorded(const Replay& replay) { (void)replay; }
};

} // namespace quellin

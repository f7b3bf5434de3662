#pragma once
// The eight-ball referee: turn, groups, fouls, free ball, two visits, ball in hand and the
// end of the game, decided from the engine's state after each shot and from nothing else.
//
// Both online clients run the same referee on the same shots and must reach the same
// decisions, so every operation below follows one fixed order of steps and reads only the
// engine and the referee's own fields. The referee never moves a ball itself except through
// the engine's automatic cue-ball re-spot when the cue ball is in hand.
//
// How the game form drives it (practice games have no referee):
//   - BeginGame(localBreaks) when a two-player game (re)starts, BeginPractice() for practice;
//   - StartShot() when a shot is struck;
//   - RecordContact(contactGroupA, contactGroupB) after every engine step that reported
//     ballContact;
//   - once the balls are at rest: JudgeShot(engine), then AnnounceTurn(engine, true);
//   - after a confirmed ball-in-hand placement: ConfirmPlacement(), then
//     AnnounceTurn(engine, false);
//   - when the shot clock runs out (online): ApplyTimeOutFoul(engine);
//   - on a re-rack: PutCueBallInHand(), and ForcePlacement() when a shot is running;
//   - when an online game is abandoned or ended from the other side: EndPlay().
// AnnounceTurn and ApplyTimeOutFoul return a TurnAnnouncement that lists the user-interface
// effects the form carries out; the referee itself never touches a widget.

#include <array>
#include <cstdint>
#include <string>

#include "engine/TableEngine.h"

namespace quellin {

// Group codes (kGroupUndecided, kGroupReds, ...) are the engine's; for a player, kGroupBlack
// means "on the black".

// What the game form must do after an announcement, in this order: the new-visit reset, the
// end of the game, the cue controls, the redraw after a re-spot, the placement flag, the new
// commentary and a repaint of the panel, the window activation, and last the CPU's visit
// (which may nest further visits). Every flag is false and the text empty when the referee
// did nothing (game not active).
struct TurnAnnouncement {
    bool announced = false;         // the referee ran; show `commentary` and repaint the panel
    bool newVisit = false;          // power back to 50, spin to centre, restart the shot clock
    bool gameEnded = false;         // stop the clock, concede caption "Exit", allow leaving
    bool enableCueControls = false; // the local player shoots: enable power bar and spin picker
    bool cueBallRespotted = false;  // the cue ball was re-spotted: redraw the table and balls
    bool placementCleared = false;  // CPU in hand cleared: clear the cue-ball-position-valid flag
    bool activateWindow = false;    // local turn offline: bring the frame to the front if the
                                    // "activate inactive window" preference is on
    bool startCpuTurn = false;      // CPU game, CPU to shoot: start its visit now
    std::string commentary;         // the new commentary line
};

// Everything the referee knows about one game. A value, so that undo, the replay viewer and
// tests can take it and put it back whole.
struct RefereeState {
    bool online = false;
    bool myTurn = false;
    std::int32_t myGroup = kGroupUndecided;
    std::int32_t oppGroup = kGroupUndecided;
    // kGroupUndecided: nothing touched yet in the running shot.
    std::int32_t firstContact = kGroupUndecided;
    bool freeBall = false;
    bool twoVisits = false;
    bool ballInHand = false;
    bool noInHandCheck = false;
    bool forcePlacement = false;
    bool gameOver = false;
    bool iWin = false;
    bool gameActive = true;
    std::array<std::uint8_t, 16> potted{};
};

class CReferee {
public:
    // online: both players are people on two clients; otherwise the opponent is the CPU.
    explicit CReferee(bool online = false);

    // Resets the per-game state; localBreaks says whether the local player breaks.
    void BeginGame(bool localBreaks);
    // A new rack of a game that is played from now on: active, no forced placement, then
    // BeginGame.
    void StartNewRack(bool localBreaks);

    // First-contact bookkeeping, fed from each engine step that reported a ball contact.
    void RecordContact(std::int32_t groupA, std::int32_t groupB);

    // Tallies the finished shot into the potted record and judges it. Returns whether the
    // shot was a foul (false when the game is not active).
    bool JudgeShot(TableEngine& engine);
    // Judges a shot from an already taken tally.
    bool JudgeShot(const ShotTally& tally);

    // Announces the next visit (newVisit) or the state after a confirmed placement.
    TurnAnnouncement AnnounceTurn(TableEngine& engine, bool newVisit);

    // The shot-clock foul. The form also clears its aiming flags and redraws the table.
    TurnAnnouncement ApplyTimeOutFoul(TableEngine& engine);

    // Decides whether the player to shoot has ball in hand, re-spotting the cue ball if so.
    // Returns true when the cue ball was re-spotted.
    bool CheckCueBallInHand(TableEngine& engine);

    // Practice: the one player always has the table and starts with the cue ball in hand.
    void BeginPractice() {
        m_S.myTurn = true;
        m_S.ballInHand = true;
    }
    void SetOnline(bool online) { m_S.online = online; }
    // Online, before the partner has joined: nobody has the table yet.
    void AwaitPartner() { m_S.myTurn = false; }
    // A shot is struck: nothing touched yet.
    void StartShot() { m_S.firstContact = kGroupUndecided; }
    // The player to shoot has placed the cue ball.
    void ConfirmPlacement() { m_S.ballInHand = false; }
    void PutCueBallInHand() { m_S.ballInHand = true; }
    // A re-rack during a running shot: that shot ends with the cue ball in hand.
    void ForcePlacement() { m_S.forcePlacement = true; }
    // A re-rack with no shot running: nothing is forced any more.
    void ClearForcedPlacement() { m_S.forcePlacement = false; }
    // Whether a re-rack forced a placement during the shot just ended; clears it.
    bool TakeForcedPlacement() {
        const bool forced = m_S.forcePlacement;
        m_S.forcePlacement = false;
        return forced;
    }
    // The game stops being played (abandoned, or ended from the other side): nobody has the
    // table and later announcements do nothing.
    void EndPlay() {
        m_S.gameActive = false;
        m_S.myTurn = false;
    }

    // The group of the player to shoot.
    std::int32_t ShooterGroup() const { return m_S.myTurn ? m_S.myGroup : m_S.oppGroup; }

    bool Online() const { return m_S.online; }
    bool MyTurn() const { return m_S.myTurn; }
    std::int32_t MyGroup() const { return m_S.myGroup; }
    std::int32_t OppGroup() const { return m_S.oppGroup; }
    std::int32_t FirstContact() const { return m_S.firstContact; }
    bool FreeBall() const { return m_S.freeBall; }
    bool TwoVisits() const { return m_S.twoVisits; }
    bool BallInHand() const { return m_S.ballInHand; }
    bool ForcedPlacementPending() const { return m_S.forcePlacement; }
    bool GameOver() const { return m_S.gameOver; }
    bool IWin() const { return m_S.iWin; }
    bool GameActive() const { return m_S.gameActive; }
    const std::array<std::uint8_t, 16>& Potted() const { return m_S.potted; }

    // The whole state, for snapshots; Restore puts one back.
    const RefereeState& State() const { return m_S; }
    void Restore(const RefereeState& state) { m_S = state; }

private:
    void AssignOpenTableGroup(const ShotTally& tally);
    bool IsFoul(const ShotTally& tally, bool groupsAssigned, std::int32_t shooterGroup) const;
    void ApplyFoul(const ShotTally& tally);
    void ApplyLegalShot(const ShotTally& tally);
    void PromoteToBlack(const ShotTally& tally);
    std::string TurnText() const;

    RefereeState m_S;
};

} // namespace quellin

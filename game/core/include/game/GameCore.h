#pragma once
// One game of eight-ball, played through one sequence of calls: the engine, the referee, the
// game mode and the recording of the game's inputs. Every table drives this class the same
// way: the game form, the replay player and viewer, the headless match runner, the
// command-line verifier and the server's referee. Drivers add only what is theirs (drawing,
// sounds, clocks, packets); the order of the engine and referee calls lives here alone, so
// the two clients of an online game, the server and every replay reach the same table.
//
// The sequence of a game:
//   BeginPractice, or AwaitPartner and Begin (online), or Begin (against the computer);
//   per visit: TryMoveCueBall and ConfirmPlacement (or PlaceOpponentCueBall) while the cue
//   ball is in hand; StrikeAt, StrikeBreak, StrikeComputer or StrikeAngle; StartShot; Step
//   until it reports no movement; FinishShot;
//   at any time: ReRack, TimeOut, OpponentGone, Abandon, Concede; Save and Restore.
//
// No call may be made from inside another (the recording callback included); debug and
// sanitizer builds stop on that, and on a broken invariant at the end of each call.

#include "cpu/CpuPlayer.h"
#include "engine/TableEngine.h"
#include "game/GameMode.h"
#include "replay/ReplayRecorder.h"
#include "rules/Referee.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quellin {

// Who plays, for the recording.
struct GameStart {
    std::string player;    // the local player ("Player 1" when empty)
    std::string opponent;  // online: the partner
    int cpuLevel = 0;      // computer games: 0 High, 1 Medium, 2 Low
    int64_t startTime = 0; // seconds since 1970 (UTC)
};

// What one engine step did, for sounds and boxes.
struct StepReport {
    bool ballContact = false;
    int32_t contactSpeed = 0;
    bool cushionContact = false;
    int32_t cushionSpeed = 0;
    bool ballLeftTable = false;
    // The step raised this engine error; the shot ended where it stands.
    int32_t engineError = 0;
    // Balls are still moving: step again.
    bool moving = false;
};

// How a shot ended.
struct ShotResult {
    uint64_t hash = 0;   // HashBalls at rest
    bool voided = false; // a computer game was re-racked during the shot: nothing judged
    bool judged = false; // a two-player shot was judged (practice and void shots are not)
    bool foul = false;
    bool cueBallRespotted = false; // practice: the cue ball went back to the D
    // An automatic re-spot that found no room (shown once; already cleared in the engine).
    int32_t engineError = 0;
    TurnAnnouncement announcement; // two-player games: what the form shows and does next
};

// How play stopped when the game ended from outside the table.
struct PlayEnd {
    bool stopped = false;       // play was running and stops now (false: nothing changed)
    bool partnerJoined = false; // online: the partner had joined the game
    bool decided = false;       // the black had already decided the game
    bool localWon = false;      // decided, for the local player
};

// The game at one moment, for undo and for jumping about a replay.
struct GameSnapshot {
    TableEngine engine{};
    RefereeState referee;
    bool partnerJoined = false;
};

class CGameCore {
public:
    explicit CGameCore(GameMode mode);
    CGameCore(const CGameCore&) = delete;
    CGameCore& operator=(const CGameCore&) = delete;

    GameMode Mode() const { return m_Mode; }
    bool IsPractice() const { return m_Mode == GameMode::Practice; }

    // The table for a drawing area of this many pixels, racked.
    void SetUpTable(int64_t widthPx, int64_t heightPx);
    // Lends the balls a drawing-only orientation (never part of the game's state).
    void CopyBallLook(const TableEngine& look);
    // Whether the game's inputs are recorded, with practice's undo history (on by default);
    // set before the game begins.
    void SetRecording(bool on) { m_RecordingWanted = on; }
    // Called once when the recording of a game with at least one shot ends.
    void SetRecordedCallback(std::function<void(const Replay&)> callback) {
        m_OnRecorded = std::move(callback);
    }

    // --- Begin ---
    void BeginPractice(const GameStart& who);
    // Online, before the partner has joined: nobody has the table.
    void AwaitPartner();
    // A two-player game (re)starts; online, the partner has joined. A computer game
    // re-racked while recording goes on in the same recording.
    void Begin(bool localBreaks, const GameStart& who);
    // A new rack: the cue ball in hand; during a shot, that shot ends with it in hand. A
    // computer game then begins again with Begin.
    void ReRack();

    // --- Placing the cue ball ---
    // Moves the cue ball to a table pixel if that is a legal spot; false leaves it.
    bool TryMoveCueBall(int32_t xPx, int32_t yPx);
    // The local player takes the cue ball where it lies.
    TurnAnnouncement ConfirmPlacement();
    // The partner's placement: false (nothing changes) when the cue ball is not in hand here,
    // which means the two tables have drifted apart.
    bool PlaceOpponentCueBall(int32_t xPx, int32_t yPx, TurnAnnouncement& announcement);

    // --- Striking (then StartShot) ---
    // A player's shot at a table pixel, either side's.
    void StrikeAt(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top);
    // The computer's full-power break.
    void StrikeBreak();
    // The computer chooses and sets up its shot for group at level; false when it found none.
    bool StrikeComputer(int32_t group, int level, CpuShot* chosen = nullptr);
    // A computer shot as recorded: set up along `intended`, its aim turned to `angle`.
    void StrikeAngle(int64_t angle, int64_t intended, int32_t power, int32_t side, int32_t top);
    // Starts the shot set up; false when one is already running.
    bool StartShot();

    // --- The running shot ---
    StepReport Step();
    // Ends the shot (stepping it to rest first if needed), judges it and announces the next
    // visit.
    ShotResult FinishShot();
    bool ShotRunning() const { return m_ShotRunning; }

    // --- Events from outside the table ---
    // The shot clock ran out on the player to shoot.
    TurnAnnouncement TimeOut();
    // Online: the partner left, conceded or could not be reached.
    PlayEnd OpponentGone();
    // Online: the game could not go on (the partner never came, or the connection is gone).
    PlayEnd Abandon();
    // The local player leaves: the recording ends as a concession (practice: left).
    PlayEnd Concede();

    // --- Snapshots ---
    GameSnapshot Save() const;
    void Restore(const GameSnapshot& snapshot);
    // Practice: back to the position before the last shot since the last re-rack.
    bool UndoShot();
    bool CanUndoShot() const { return IsPractice() && !m_ShotRunning && !m_History.empty(); }
    size_t UndoableShots() const { return m_History.size(); }

    // --- State ---
    const TableEngine& Engine() const { return m_Engine; }
    // For the drawing-only ball orientations and for tests that set a table up.
    TableEngine& MutableEngine() { return m_Engine; }
    const CReferee& Referee() const { return m_Referee; }
    // Tests and tools that set a referee position up directly.
    void RestoreReferee(const RefereeState& state) { m_Referee.Restore(state); }
    const CReplayRecorder& Recorder() const { return m_Recorder; }
    bool PartnerJoined() const { return m_PartnerJoined; }
    // The last announcement's commentary ("" before the first).
    const std::string& LastCommentary() const { return m_Commentary; }

private:
    class Call;
    TurnAnnouncement Announced(const TurnAnnouncement& a);
    int32_t TakeEngineError();
    void EndRecording(ReplayEnd end);
    PlayEnd StopPlay();
    void CheckInvariants() const;

    GameMode m_Mode;
    TableEngine m_Engine{};
    CReferee m_Referee;
    std::unique_ptr<CCpuPlayer> m_Cpu; // made at the computer's first shot
    CReplayRecorder m_Recorder;
    std::vector<GameSnapshot> m_History; // practice: before each shot since the last re-rack
    std::function<void(const Replay&)> m_OnRecorded;
    std::string m_Commentary;
    bool m_RecordingWanted = true;
    bool m_ShotRunning = false;
    bool m_PartnerJoined = false;
    bool m_InCall = false;
};

} // namespace quellin

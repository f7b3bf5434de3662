#pragma once
// Plays a recorded game back through the game core, the same sequence of calls the game form
// made when it was recorded, so that every shot comes to rest in the recorded state. The verifier
// runs a whole file this way and keeps the table and the referee after every shot, so a viewer can
// jump to any shot at once.

#include "engine/TableEngine.h"
#include "game/GameCore.h"
#include "replay/ReplayFormat.h"
#include "rules/Referee.h"

#include <string>
#include <vector>

namespace quellin {

// The game as it stood at one point of a replay.
struct ReplayPosition {
    TableEngine engine{};
    CReferee referee{false};
    size_t nextEvent = 0;   // index of the first event not yet applied
    int shots = 0;          // shots finished
    std::string commentary; // the referee's last announcement
};

class CReplayPlayer {
public:
    // The replay must outlive the player.
    explicit CReplayPlayer(const Replay& replay);

    // The table and the referee as the game began. look, when given, lends the balls their
    // drawing-only orientations (a viewer's renderer sets them), so that a replayed table
    // looks exactly like the one that was played.
    void Start(const TableEngine* look = nullptr);
    bool AtEnd() const { return m_NextEvent >= m_Replay.events.size(); }
    const ReplayEvent* Next() const;

    // Applies the next event whole (a shot runs to rest and is judged). False, with the error
    // set and nothing applied, when the event is impossible at this point; false when a shot
    // comes to rest in another state than the recorded one (error names the shot).
    bool ApplyNext(ReplayError& error);

    // A shot in three pieces, for a viewer that draws its frames: StrikeNext when Next() is a
    // shot, StepShot until it returns false, then FinishShot.
    bool StrikeNext(ReplayError& error);
    bool StepShot();
    bool FinishShot(ReplayError& error);

    // After the last event: does the recorded end agree with the referee?
    bool CheckEnd(ReplayError& error) const;

    // Shots finished so far.
    int ShotsPlayed() const { return m_Shots; }
    bool ShotRunning() const { return m_Core.ShotRunning(); }
    // The last FinishShot found another state than the recorded one.
    bool Mismatched() const { return m_Mismatched; }
    // The game as it stands now.
    ReplayPosition Position() const;
    size_t NextEvent() const { return m_NextEvent; }
    const std::string& Commentary() const { return m_Commentary; }
    void Restore(const ReplayPosition& pos);
    const TableEngine& Engine() const { return m_Core.Engine(); }
    const CReferee& Referee() const { return m_Core.Referee(); }

private:
    bool Fail(const ReplayEvent& e, const char* text, ReplayError& error) const;
    bool Place(const ReplayEvent& e, ReplayError& error);
    void ReRack(const ReplayEvent& e);
    bool TimeOut(const ReplayEvent& e, ReplayError& error);
    void NoteCommentary(const TurnAnnouncement& a);

    const Replay& m_Replay;
    CGameCore m_Core;
    size_t m_NextEvent = 0;
    int m_Shots = 0;
    std::string m_Commentary;
    bool m_Mismatched = false;
};

// The outcome of verifying a file.
struct ReplayVerdict {
    bool ok = false;
    bool mismatch = false; // a shot's hash differed (the error says which)
    ReplayError error;
};

// Verifies a replay and keeps every position: positions()[0] is the start, positions()[k] the
// table after shot k. On a mismatch the positions end with the last good shot.
class CReplayVerifier {
public:
    ReplayVerdict Verify(const Replay& replay, const TableEngine* look = nullptr);
    // Reads and verifies a file's text; a bad file gives its parser error.
    ReplayVerdict VerifyText(std::string_view text, Replay& replay);

    const std::vector<ReplayPosition>& Positions() const { return m_Positions; }
    // Each finished shot's hash, in order.
    const std::vector<uint64_t>& Hashes() const { return m_Hashes; }

private:
    std::vector<ReplayPosition> m_Positions;
    std::vector<uint64_t> m_Hashes;
};

// "This replay does not match this version's physics (shot N)."
std::string ReplayMismatchText(int shot);

} // namespace quellin

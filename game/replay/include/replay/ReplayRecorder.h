#pragma once
// Records a game as it is played: the game form (or the headless match runner) tells it of
// every placement, strike, rest, re-rack, time-out foul and the end, and it keeps the replay.
// A shot is kept only once it came to rest (with its hash); a re-rack during a shot drops it.
//
// Practice players may take shots back: UndoShot forgets the recorded shot and everything
// after it, so the saved replay keeps only the shots that stood (the game core keeps the
// positions to go back to).

#include "engine/TableEngine.h"
#include "replay/ReplayFormat.h"
#include "rules/Referee.h"

#include <vector>

namespace quellin {

class CReplayRecorder {
public:
    // Starts a new recording (the previous one is dropped).
    void Begin(GameMode mode, int cpuLevel, std::string_view player, std::string_view opponent,
               bool localBreaks, int64_t startTime);
    // An online game learns who breaks when the opponent arrives.
    void SetLocalBreaks(bool localBreaks) { m_Replay.localBreaks = localBreaks; }

    bool Recording() const { return m_Recording && !m_Ended; }
    bool HasGame() const { return m_Recording; }
    bool Ended() const { return m_Ended; }

    // A confirmed placement: the cue ball's engine coordinates.
    void Place(int64_t x, int64_t y);
    // A shot struck at a table pixel (players) or set up along an angle (the computer and
    // its break): kept when it comes to rest.
    void StrikeAt(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top);
    void StrikeAngle(int64_t angle, int64_t intended, int32_t power, int32_t side, int32_t top);
    // The struck cue ball of the engine as the computer left it (angle, follow direction).
    void StrikeComputer(const TableEngine& engine, int32_t power);
    // The shot came to rest; hash is HashBalls of the engine at rest.
    void AtRest(uint64_t hash);
    void ReRack(bool localBreaks);
    void TimeOut();
    void End(ReplayEnd end);

    // Practice: forgets the last shot that stood since the last re-rack and everything
    // recorded after it. False when there is none.
    bool UndoShot();
    size_t UndoableShots() const { return m_ShotMarks.size(); }

    const Replay& Game() const { return m_Replay; }
    std::string Text() const { return FormatReplay(m_Replay); }

private:
    void Add(const ReplayEvent& e);
    void HoldShot(const ReplayShot& shot);

    Replay m_Replay;
    bool m_Recording = false;
    bool m_Ended = false;
    bool m_Pending = false;
    ReplayShot m_PendingShot;
    std::vector<size_t> m_ShotMarks; // event counts before each shot since the last re-rack
};

} // namespace quellin

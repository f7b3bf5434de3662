/*
 * Builds a Replay from the game's inputs as they happen. Begin resets it; placements, re-racks and
 * time-outs are appended at once, while a struck shot is held until AtRest supplies its hash. The
 * event index of each appended shot is remembered so UndoShot can cut the events back to just
 * before the last shot, and a re-rack forgets these marks. Every input after Begin is ignored
 * unless Recording() is true.
 */
#include "replay/ReplayRecorder.h"

namespace quellin {

void CReplayRecorder::Begin(GameMode mode, int cpuLevel, std::string_view player,
                            std::string_view opponent, bool localBreaks, int64_t startTime) {
    m_Replay = Replay{};
    m_Replay.mode = mode;
    // A level outside 0 to 2 is stored as 2, and only an online game keeps the opponent's name.
    // The end defaults to Left for practice and Concession otherwise until End sets it.
    m_Replay.cpuLevel = cpuLevel < 0 || cpuLevel > 2 ? 2 : cpuLevel;
    m_Replay.player = SanitizeReplayName(player);
    m_Replay.opponent = mode == GameMode::Online ? SanitizeReplayName(opponent) : std::string();
    m_Replay.localBreaks = localBreaks;
    m_Replay.startTime = startTime;
    m_Replay.end = mode == GameMode::Practice ? ReplayEnd::Left : ReplayEnd::Concession;
    m_Recording = true;
    m_Ended = false;
    m_Pending = false;
    m_ShotMarks.clear();
}

void CReplayRecorder::Add(const ReplayEvent& e) {
    // A file has room for a bounded number of events; a longer session stops recording
    // (its file still verifies up to there).
    if (m_Replay.events.size() >= kReplayMaxEvents || m_Replay.ShotCount() >= kReplayMaxShots)
        return;
    m_Replay.events.push_back(e);
}

void CReplayRecorder::Place(int64_t x, int64_t y) {
    if (!Recording())
        return;
    ReplayEvent e;
    e.kind = ReplayEventKind::Place;
    e.x = x;
    e.y = y;
    Add(e);
}

void CReplayRecorder::StrikeAt(int32_t aimX, int32_t aimY, int32_t power, int32_t side,
                               int32_t top) {
    HoldShot(
        {.atPoint = true, .aimX = aimX, .aimY = aimY, .power = power, .side = side, .top = top});
}

void CReplayRecorder::StrikeAngle(int64_t angle, int64_t intended, int32_t power, int32_t side,
                                  int32_t top) {
    HoldShot({.atPoint = false,
              .angle = angle,
              .intended = intended,
              .power = power,
              .side = side,
              .top = top});
}

// A struck shot is written once it has come to rest, with its hash.
void CReplayRecorder::HoldShot(const ReplayShot& shot) {
    if (!Recording())
        return;
    m_PendingShot = shot;
    m_Pending = true;
}

void CReplayRecorder::StrikeComputer(const TableEngine& engine, int32_t power) {
    // The cue ball's direction and follow direction become the angle and intended angle, struck
    // with no side or top spin.
    StrikeAngle(engine.balls[0].dir, engine.balls[0].followDir, power, 0, 0);
}

void CReplayRecorder::AtRest(uint64_t hash) {
    if (!Recording() || !m_Pending)
        return;
    m_Pending = false;
    m_PendingShot.hash = hash;
    ReplayEvent e;
    e.kind = ReplayEventKind::Shot;
    e.shot = m_PendingShot;
    const size_t before = m_Replay.events.size();
    Add(e);
    // The mark is kept only if Add actually appended the shot, so a full replay gains no undo
    // point.
    if (m_Replay.events.size() > before)
        m_ShotMarks.push_back(before);
}

void CReplayRecorder::ReRack(bool localBreaks) {
    if (!Recording())
        return;
    // A re-rack drops any held shot and all undo points, so UndoShot cannot reach back across it.
    m_Pending = false;
    m_ShotMarks.clear();
    ReplayEvent e;
    e.kind = ReplayEventKind::ReRack;
    e.localBreaks = localBreaks;
    Add(e);
}

void CReplayRecorder::TimeOut() {
    if (!Recording())
        return;
    ReplayEvent e;
    e.kind = ReplayEventKind::TimeOut;
    Add(e);
}

void CReplayRecorder::End(ReplayEnd end) {
    if (!Recording())
        return;
    // A shot still held when the game ends is never written.
    m_Pending = false;
    m_Replay.end = end;
    m_Ended = true;
}

bool CReplayRecorder::UndoShot() {
    if (!Recording() || m_ShotMarks.empty())
        return false;
    m_Pending = false;
    // Truncates to the index where the last recorded shot was appended, removing it and every
    // event after it.
    m_Replay.events.resize(m_ShotMarks.back());
    m_ShotMarks.pop_back();
    return true;
}

} // namespace quellin

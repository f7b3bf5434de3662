/*
 * Replays a recorded game's events through a non-recording game core and checks each shot against
 * its recorded hash. Start resets the core to the recorded mode's opening, then ApplyNext applies
 * one event at a time, striking a shot and stepping it to rest in a single call. Position and
 * Restore take and put back the whole playback state. CReplayVerifier runs one player over every
 * event, keeps the position after each verified shot, and finally checks the recorded end against
 * the referee.
 */
#include "replay/ReplayPlayer.h"

#include <cstdio>

namespace quellin {

// shot is one-based: FinishShot passes the count of shots already matched plus one.
std::string ReplayMismatchText(int shot) {
    char text[96];
    std::snprintf(text, sizeof text, "This replay does not match this version's physics (shot %d).",
                  shot);
    return text;
}

CReplayPlayer::CReplayPlayer(const Replay& replay) : m_Replay(replay), m_Core(replay.mode) {
    m_Core.SetRecording(false);
}

// As the game form begins each mode.
void CReplayPlayer::Start(const TableEngine* look) {
    // Every counter, the commentary and the mismatch flag are reset, and the blank snapshot clears
    // the core before the table is set up, so Start can be called again on the same player.
    m_NextEvent = 0;
    m_Shots = 0;
    m_Commentary.clear();
    m_Mismatched = false;
    m_Core.Restore(GameSnapshot{TableEngine{}, RefereeState{}, false});
    m_Core.SetUpTable(kReplayTableWidth, kReplayTableHeight);
    if (look)
        m_Core.CopyBallLook(*look);
    RefereeState fresh;
    // The referee is online only for an online replay; practice begins without a breaker, and
    // other modes begin with the recorded one.
    fresh.online = m_Replay.mode == GameMode::Online;
    m_Core.RestoreReferee(fresh);
    if (m_Replay.mode == GameMode::Practice)
        m_Core.BeginPractice({});
    else
        m_Core.Begin(m_Replay.localBreaks, {});
}

const ReplayEvent* CReplayPlayer::Next() const {
    return AtEnd() ? nullptr : &m_Replay.events[m_NextEvent];
}

// Holds everything ApplyNext changes except the mismatch flag, so Restore can seek to a stored
// position and play on from there.
ReplayPosition CReplayPlayer::Position() const {
    ReplayPosition pos;
    pos.engine = m_Core.Engine();
    pos.referee.Restore(m_Core.Referee().State());
    pos.nextEvent = m_NextEvent;
    pos.shots = m_Shots;
    pos.commentary = m_Commentary;
    return pos;
}

void CReplayPlayer::Restore(const ReplayPosition& pos) {
    m_Core.Restore(GameSnapshot{pos.engine, pos.referee.State(), false});
    m_NextEvent = pos.nextEvent;
    m_Shots = pos.shots;
    m_Commentary = pos.commentary;
}

// Always false, so a caller can return it directly.
bool CReplayPlayer::Fail(const ReplayEvent& e, const char* text, ReplayError& error) const {
    error.line = e.line;
    error.text = text;
    return false;
}

// False at the end of the replay or when an event is rejected. A shot returns through FinishShot,
// which advances m_NextEvent itself and only on a matching hash. Other events advance here only on
// success, so after a failure Next still gives the rejected event.
bool CReplayPlayer::ApplyNext(ReplayError& error) {
    const ReplayEvent* e = Next();
    if (!e)
        return false;
    switch (e->kind) {
    case ReplayEventKind::Place:
        if (!Place(*e, error))
            return false;
        break;
    case ReplayEventKind::Shot:
        if (!StrikeNext(error))
            return false;
        while (StepShot()) {
        }
        return FinishShot(error);
    case ReplayEventKind::ReRack:
        ReRack(*e);
        break;
    case ReplayEventKind::TimeOut:
        if (!TimeOut(*e, error))
            return false;
        break;
    }
    ++m_NextEvent;
    return true;
}

// A recorded placement was a legal spot in the D when it was made, so it must be one here.
bool CReplayPlayer::Place(const ReplayEvent& e, ReplayError& error) {
    const CReferee& r = m_Core.Referee();
    if (r.GameOver())
        return Fail(e, "a cue-ball placement after the game was decided", error);
    if (!r.BallInHand())
        return Fail(e, "a cue-ball placement while the cue ball is not in hand", error);
    // The recorded coordinates are engine units that must fall exactly on a pixel; for example, 3
    // times kUnitsPerPixel is tried as pixel 3. The snapshot lets a refused placement leave the
    // core as it was.
    const bool onGrid = e.x % kUnitsPerPixel == 0 && e.y % kUnitsPerPixel == 0;
    const GameSnapshot before = m_Core.Save();
    if (!onGrid || !m_Core.TryMoveCueBall(static_cast<int32_t>(e.x / kUnitsPerPixel),
                                          static_cast<int32_t>(e.y / kUnitsPerPixel))) {
        m_Core.Restore(before);
        return Fail(e, "the cue ball cannot be placed there", error);
    }
    NoteCommentary(m_Core.ConfirmPlacement());
    return true;
}

void CReplayPlayer::ReRack(const ReplayEvent& e) {
    m_Core.ReRack();
    m_Commentary.clear();
    // Only a CPU game starts play again after the re-rack, with the event's breaker, and the
    // referee is marked active before Begin.
    if (m_Replay.mode == GameMode::Cpu) {
        RefereeState active = m_Core.Referee().State();
        active.gameActive = true;
        m_Core.RestoreReferee(active);
        m_Core.Begin(e.localBreaks, {});
    }
}

bool CReplayPlayer::TimeOut(const ReplayEvent& e, ReplayError& error) {
    const CReferee& r = m_Core.Referee();
    if (r.GameOver() || !r.GameActive())
        return Fail(e, "a time-out foul after the game was decided", error);
    NoteCommentary(m_Core.TimeOut());
    return true;
}

void CReplayPlayer::NoteCommentary(const TurnAnnouncement& a) {
    if (a.announced)
        m_Commentary = a.commentary;
}

bool CReplayPlayer::StrikeNext(ReplayError& error) {
    const ReplayEvent* e = Next();
    if (!e || e->kind != ReplayEventKind::Shot)
        return false;
    if (m_Core.Referee().GameOver())
        return Fail(*e, "a shot after the game was decided", error);
    const ReplayShot& s = e->shot;
    if (s.atPoint)
        m_Core.StrikeAt(s.aimX, s.aimY, s.power, s.side, s.top);
    else
        m_Core.StrikeAngle(s.angle, s.intended, s.power, s.side, s.top);
    return m_Core.StartShot();
}

bool CReplayPlayer::StepShot() {
    return m_Core.ShotRunning() && m_Core.Step().moving;
}

bool CReplayPlayer::FinishShot(ReplayError& error) {
    if (!m_Core.ShotRunning())
        return false;
    const ShotResult result = m_Core.FinishShot();
    const ReplayEvent& e = m_Replay.events[m_NextEvent];
    // On a mismatch the shot count and event index stay where they were.
    if (result.hash != e.shot.hash) {
        m_Mismatched = true;
        error.line = 0; // the message names the shot
        error.text = ReplayMismatchText(m_Shots + 1);
        return false;
    }
    ++m_Shots;
    ++m_NextEvent;
    NoteCommentary(result.announcement);
    return true;
}

bool CReplayPlayer::CheckEnd(ReplayError& error) const {
    const CReferee& r = m_Core.Referee();
    const ReplayEnd end = m_Replay.end;
    bool agrees = true;
    // Win and Loss need a decided game with the matching winner, and Concession and OpponentLeft
    // need an undecided one; any other recorded end agrees whatever the referee says.
    if (end == ReplayEnd::Win)
        agrees = r.GameOver() && r.IWin();
    else if (end == ReplayEnd::Loss)
        agrees = r.GameOver() && !r.IWin();
    else if (end == ReplayEnd::Concession || end == ReplayEnd::OpponentLeft)
        agrees = !r.GameOver();
    if (agrees)
        return true;
    error.line = m_Replay.endLine;
    error.text = "the recorded end does not agree with the referee";
    return false;
}

ReplayVerdict CReplayVerifier::Verify(const Replay& replay, const TableEngine* look) {
    ReplayVerdict verdict;
    m_Positions.clear();
    m_Hashes.clear();
    // Position 0 is the opening and position k follows the k-th shot, so n shots give n+1
    // positions; m_Hashes[k-1] is the recorded hash for position k.
    m_Positions.reserve(replay.ShotCount() + 1);
    CReplayPlayer player(replay);
    player.Start(look);
    m_Positions.push_back(player.Position());
    while (!player.AtEnd()) {
        // Taken before ApplyNext advances the index, so it names the event just applied.
        const ReplayEvent& event = *player.Next();
        if (!player.ApplyNext(verdict.error)) {
            verdict.mismatch = player.Mismatched();
            return verdict;
        }
        if (event.kind == ReplayEventKind::Shot) {
            m_Positions.push_back(player.Position());
            m_Hashes.push_back(event.shot.hash);
        }
    }
    // The end of the game is part of the file: it must agree too.
    if (!player.CheckEnd(verdict.error))
        return verdict;
    verdict.ok = true;
    return verdict;
}

ReplayVerdict CReplayVerifier::VerifyText(std::string_view text, Replay& replay) {
    // Cleared first so that text which fails to parse leaves no positions from an earlier run.
    m_Positions.clear();
    m_Hashes.clear();
    ReplayVerdict verdict;
    if (!ParseReplay(text, replay, verdict.error))
        return verdict;
    return Verify(replay);
}

} // namespace quellin

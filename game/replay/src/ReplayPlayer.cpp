#include "replay/ReplayPlayer.h"

#include <cstdio>

namespace quellin {

namespace {

constexpr int64_t kUnitsPerPixel = 100000;

} // namespace

std::string ReplayMismatchText(int shot) {
    char text[96];
    std::snprintf(text, sizeof text, "This replay does not match this version's physics (shot %d).",
                  shot);
    return text;
}

CReplayPlayer::CReplayPlayer(const Replay& replay) : m_Replay(replay) {}

// As the game form begins each mode: practice with the cue ball in hand and no referee
// decisions, the two-player modes with the referee's new game.
void CReplayPlayer::Start(const TableEngine* look) {
    m_Pos = ReplayPosition{};
    m_ShotRunning = false;
    m_Mismatched = false;
    TableEngine& e = m_Pos.engine;
    CReferee& r = m_Pos.referee;
    e.Setup(kReplayTableWidth, kReplayTableHeight);
    if (look) {
        for (int k = 0; k < kBallCount; ++k) {
            for (int i = 0; i < 16; ++i)
                e.balls[k].orientation[i] = look->balls[k].orientation[i];
        }
    }
    r.m_Online = m_Replay.mode == ReplayMode::Online;
    r.m_GameActive = true;
    if (m_Replay.mode == ReplayMode::Practice) {
        r.m_MyTurn = true;
        r.m_BallInHand = true;
        return;
    }
    r.BeginGame(m_Replay.localBreaks);
}

const ReplayEvent* CReplayPlayer::Next() const {
    return AtEnd() ? nullptr : &m_Replay.events[m_Pos.nextEvent];
}

void CReplayPlayer::Restore(const ReplayPosition& pos) {
    m_Pos = pos;
    m_ShotRunning = false;
}

bool CReplayPlayer::Fail(const ReplayEvent& e, const char* text, ReplayError& error) const {
    error.line = e.line;
    error.text = text;
    return false;
}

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
    ++m_Pos.nextEvent;
    return true;
}

// The form's placement: a legal spot in the D, then the referee's announcement of the
// visit (practice has none).
bool CReplayPlayer::Place(const ReplayEvent& e, ReplayError& error) {
    CReferee& r = m_Pos.referee;
    TableEngine& engine = m_Pos.engine;
    if (r.m_GameOver)
        return Fail(e, "a cue-ball placement after the game was decided", error);
    if (!r.m_BallInHand)
        return Fail(e, "a cue-ball placement while the cue ball is not in hand", error);
    const bool onGrid = e.x % kUnitsPerPixel == 0 && e.y % kUnitsPerPixel == 0;
    const TableEngine before = engine;
    if (!onGrid || !engine.TryPlaceCueBall(1, 0, static_cast<int32_t>(e.x / kUnitsPerPixel),
                                           static_cast<int32_t>(e.y / kUnitsPerPixel))) {
        engine = before;
        return Fail(e, "the cue ball cannot be placed there", error);
    }
    r.m_BallInHand = false;
    if (m_Replay.mode != ReplayMode::Practice)
        Announce(r.AnnounceTurn(engine, false));
    return true;
}

void CReplayPlayer::ReRack(const ReplayEvent& e) {
    TableEngine& engine = m_Pos.engine;
    CReferee& r = m_Pos.referee;
    engine.Rack();
    engine.ResetShotState();
    r.m_ForcePlacement = false;
    r.m_BallInHand = true;
    m_Pos.commentary.clear();
    if (m_Replay.mode == ReplayMode::Cpu) {
        r.m_GameActive = true;
        r.BeginGame(e.localBreaks);
    }
}

bool CReplayPlayer::TimeOut(const ReplayEvent& e, ReplayError& error) {
    CReferee& r = m_Pos.referee;
    if (r.m_GameOver || !r.m_GameActive)
        return Fail(e, "a time-out foul after the game was decided", error);
    Announce(r.ApplyTimeOutFoul(m_Pos.engine));
    return true;
}

void CReplayPlayer::Announce(const TurnAnnouncement& a) {
    // An automatic re-spot that found no room is shown and cleared by the form.
    m_Pos.engine.errorCode = 0;
    if (a.announced)
        m_Pos.commentary = a.commentary;
}

bool CReplayPlayer::StrikeNext(ReplayError& error) {
    const ReplayEvent* e = Next();
    if (!e || e->kind != ReplayEventKind::Shot)
        return false;
    if (m_Pos.referee.m_GameOver)
        return Fail(*e, "a shot after the game was decided", error);
    TableEngine& engine = m_Pos.engine;
    const ReplayShot& s = e->shot;
    if (s.atPoint) {
        engine.ShootAt(s.power, s.side, s.top, s.aimX, s.aimY);
    } else {
        // The computer sets its shot up along the intended angle; an erring aim then turns
        // only the direction, the follow still pushing along the intended line.
        engine.Shoot(s.intended, s.power, s.side, s.top);
        if (s.angle != s.intended) {
            engine.balls[0].dir = s.angle;
            engine.trig.VelocityFromSpeed(engine.balls[0]);
        }
    }
    m_Pos.referee.m_FirstContact = kGroupUndecided;
    engine.anyMoving = 1;
    m_ShotRunning = true;
    return true;
}

// One step of the running shot as the form takes it: the referee hears of the first
// contact, and an engine error ends the shot where it stands.
bool CReplayPlayer::StepShot() {
    if (!m_ShotRunning)
        return false;
    TableEngine& engine = m_Pos.engine;
    if (!engine.anyMoving)
        return false;
    engine.Step();
    if (engine.ballContact)
        m_Pos.referee.RecordContact(engine.contactGroupA, engine.contactGroupB);
    if (engine.errorCode != 0) {
        engine.errorCode = 0;
        engine.anyMoving = 0;
    }
    return engine.anyMoving != 0;
}

bool CReplayPlayer::FinishShot(ReplayError& error) {
    if (!m_ShotRunning)
        return false;
    while (StepShot()) {
    }
    m_ShotRunning = false;
    const ReplayEvent& e = m_Replay.events[m_Pos.nextEvent];
    TableEngine& engine = m_Pos.engine;
    CReferee& r = m_Pos.referee;
    if (HashBalls(engine) != e.shot.hash) {
        m_Mismatched = true;
        error.line = 0; // the message names the shot
        error.text = ReplayMismatchText(m_Pos.shots + 1);
        return false;
    }
    ++m_Pos.shots;
    ++m_Pos.nextEvent;
    if (m_Replay.mode == ReplayMode::Practice) {
        r.CheckCueBallInHand(engine);
        engine.errorCode = 0;
        return true;
    }
    r.JudgeShot(engine);
    Announce(r.AnnounceTurn(engine, true));
    return true;
}

bool CReplayPlayer::CheckEnd(ReplayError& error) const {
    const CReferee& r = m_Pos.referee;
    const ReplayEnd end = m_Replay.end;
    bool agrees = true;
    if (end == ReplayEnd::Win)
        agrees = r.m_GameOver && r.m_IWin;
    else if (end == ReplayEnd::Loss)
        agrees = r.m_GameOver && !r.m_IWin;
    else if (end == ReplayEnd::Concession || end == ReplayEnd::OpponentLeft)
        agrees = !r.m_GameOver;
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
    m_Positions.reserve(replay.ShotCount() + 1);
    CReplayPlayer player(replay);
    player.Start(look);
    m_Positions.push_back(player.Position());
    while (!player.AtEnd()) {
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
    m_Positions.clear();
    m_Hashes.clear();
    ReplayVerdict verdict;
    if (!ParseReplay(text, replay, verdict.error))
        return verdict;
    return Verify(replay);
}

} // namespace quellin

/*
 * Runs every game operation through one Call object, which stops nested entry and checks the
 * invariants when the outermost operation returns, then drives the referee, the engine and the
 * recorder in a fixed order. A shot flows through a strike method, which sets the cue ball moving
 * in the engine and records the input, then StartShot, repeated Step calls that pass contacts to
 * the referee, and FinishShot, which hashes the table at rest and voids, re-spots or judges the
 * shot. m_ShotRunning gates placement, striking and stepping. Announced and EndRecording are the
 * single route by which a game's end reaches the recording callback.
 */
#include "game/GameCore.h"

#include "game/ReentryGuard.h"

namespace quellin {

// Every public operation runs inside one Call: it refuses to nest and checks the game's
// invariants as it returns.
class CGameCore::Call {
public:
    // The guard sets m_InCall for the call's lifetime; if it was already set, the guard marks
    // itself reentered and leaves the flag to the outer call.
    Call(CGameCore& core, const char* what)
        : m_Core(core), m_Guard(core.m_InCall, "Game core", what) {}
    ~Call() {
        // Only the outermost call checks invariants, so a refused inner call never checks a
        // half-finished state.
        if (!m_Guard.Reentered())
            m_Core.CheckInvariants();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool Refused() const { return m_Guard.Reentered(); }

private:
    CGameCore& m_Core;
    ReentryGuard m_Guard;
};

// The referee is told whether the game is online only from the mode given here.
CGameCore::CGameCore(GameMode mode) : m_Mode(mode), m_Referee(mode == GameMode::Online) {}

void CGameCore::SetUpTable(int64_t widthPx, int64_t heightPx) {
    Call call(*this, "SetUpTable entered while another call runs");
    m_Engine.Setup(widthPx, heightPx);
}

// Opens no Call and copies only the 16 orientation values of each ball, so positions, velocities
// and game state stay untouched.
void CGameCore::CopyBallLook(const TableEngine& look) {
    for (int k = 0; k < kBallCount; ++k) {
        for (int i = 0; i < 16; ++i)
            m_Engine.balls[k].orientation[i] = look.balls[k].orientation[i];
    }
}

// --- Begin --------------------------------------------------------------------------------

void CGameCore::BeginPractice(const GameStart& who) {
    Call call(*this, "BeginPractice entered while another call runs");
    if (call.Refused())
        return;
    // The referee is reset before recording starts; the practice recording is begun as if the
    // local player breaks, with no opponent.
    m_Referee.BeginPractice();
    if (m_RecordingWanted)
        m_Recorder.Begin(GameMode::Practice, who.cpuLevel,
                         who.player.empty() ? "Player 1" : who.player, "", true, who.startTime);
    // Undo must not reach back into a previous game.
    m_History.clear();
}

void CGameCore::AwaitPartner() {
    Call call(*this, "AwaitPartner entered while another call runs");
    m_Referee.AwaitPartner();
    m_PartnerJoined = false;
}

void CGameCore::Begin(bool localBreaks, const GameStart& who) {
    Call call(*this, "Begin entered while another call runs");
    if (call.Refused())
        return;
    // In online mode, beginning a game is what marks the partner as joined.
    m_Referee.BeginGame(localBreaks);
    if (m_Mode == GameMode::Online)
        m_PartnerJoined = true;
    m_History.clear();
    if (!m_RecordingWanted)
        return;
    // A computer game whose recording is still running keeps one file across re-racks instead of
    // starting a new recording.
    if (m_Mode == GameMode::Cpu && m_Recorder.Recording()) {
        m_Recorder.ReRack(localBreaks);
        return;
    }
    m_Recorder.Begin(m_Mode, who.cpuLevel, who.player.empty() ? "Player 1" : who.player,
                     who.opponent, localBreaks, who.startTime);
}

void CGameCore::ReRack() {
    Call call(*this, "ReRack entered while another call runs");
    if (call.Refused())
        return;
    // A practice re-rack starts a new history; a computer game's is recorded as its new
    // game begins.
    if (IsPractice()) {
        // Practice recordings note each re-rack themselves; computer games note theirs later,
        // through Begin.
        m_Recorder.ReRack(true);
        m_History.clear();
    }
    m_Engine.Rack();
    m_Engine.ResetShotState();
    // A re-rack during a shot leaves a forced placement that FinishShot consumes in computer games
    // to void that shot. Otherwise any stale mark is cleared so a later shot is not voided.
    if (m_ShotRunning)
        m_Referee.ForcePlacement();
    else
        m_Referee.ClearForcedPlacement();
    m_Referee.PutCueBallInHand();
}

// --- Placing the cue ball -----------------------------------------------------------------

bool CGameCore::TryMoveCueBall(int32_t xPx, int32_t yPx) {
    Call call(*this, "TryMoveCueBall entered while another call runs");
    if (call.Refused() || !m_Referee.BallInHand() || m_ShotRunning)
        return false;
    // The engine's answer is returned as is; on false the ball stays where it was.
    return m_Engine.TryPlaceCueBall(1, 0, xPx, yPx);
}

TurnAnnouncement CGameCore::ConfirmPlacement() {
    Call call(*this, "ConfirmPlacement entered while another call runs");
    if (call.Refused())
        return {};
    m_Referee.ConfirmPlacement();
    // Records the ball's resulting engine position, not the pixel asked for.
    m_Recorder.Place(m_Engine.balls[0].x, m_Engine.balls[0].y);
    if (IsPractice())
        return {};
    const TurnAnnouncement a = Announced(m_Referee.AnnounceTurn(m_Engine, false));
    // A re-spot error raised while announcing is cleared here and not passed on.
    TakeEngineError();
    return a;
}

// The partner's client checked the spot; this one places the ball as told, legal here or
// not, so that both tables stay the same.
bool CGameCore::PlaceOpponentCueBall(int32_t xPx, int32_t yPx, TurnAnnouncement& announcement) {
    Call call(*this, "PlaceOpponentCueBall entered while another call runs");
    // Cleared first so every false return leaves the caller with no announcement.
    announcement = {};
    if (call.Refused() || !m_Referee.BallInHand() || m_ShotRunning)
        return false;
    m_Engine.TryPlaceCueBall(1, 0, xPx, yPx);
    m_Referee.ConfirmPlacement();
    m_Recorder.Place(m_Engine.balls[0].x, m_Engine.balls[0].y);
    announcement = Announced(m_Referee.AnnounceTurn(m_Engine, false));
    TakeEngineError();
    return true;
}

// --- Striking -----------------------------------------------------------------------------

void CGameCore::StrikeAt(int32_t aimX, int32_t aimY, int32_t power, int32_t side, int32_t top) {
    Call call(*this, "StrikeAt entered while another call runs");
    if (call.Refused() || m_ShotRunning)
        return;
    // Save opens no Call, so it can run inside this one. When the history already holds
    // kReplayMaxShots entries, the oldest is dropped before the new snapshot is added.
    if (IsPractice() && m_RecordingWanted) {
        // Bounded like a recording: the oldest position goes first.
        if (m_History.size() >= kReplayMaxShots)
            m_History.erase(m_History.begin());
        m_History.push_back(Save());
    }
    m_Engine.ShootAt(power, side, top, aimX, aimY);
    m_Recorder.StrikeAt(aimX, aimY, power, side, top);
}

void CGameCore::StrikeBreak() {
    Call call(*this, "StrikeBreak entered while another call runs");
    if (call.Refused() || m_ShotRunning)
        return;
    m_Engine.BreakShot();
    // The break is recorded as a computer shot at power 100, taken from the engine as it was set
    // up.
    m_Recorder.StrikeComputer(m_Engine, 100);
}

bool CGameCore::StrikeComputer(int32_t group, int level, CpuShot* chosen) {
    Call call(*this, "StrikeComputer entered while another call runs");
    if (call.Refused() || m_ShotRunning)
        return false;
    // The computer player is created lazily, so games that never need it do not build one.
    if (!m_Cpu)
        m_Cpu = std::make_unique<CCpuPlayer>();
    CpuShot shot;
    if (!m_Cpu->ChooseShot(m_Engine, group, level, &shot))
        return false;
    // Nothing is recorded when no shot was found.
    m_Recorder.StrikeComputer(m_Engine, static_cast<int32_t>(shot.power));
    if (chosen)
        *chosen = shot;
    return true;
}

void CGameCore::StrikeAngle(int64_t angle, int64_t intended, int32_t power, int32_t side,
                            int32_t top) {
    Call call(*this, "StrikeAngle entered while another call runs");
    if (call.Refused() || m_ShotRunning)
        return;
    // The computer sets its shot up along the intended angle; an erring aim then turns only
    // the direction, the follow still pushing along the intended line.
    m_Engine.Shoot(intended, power, side, top);
    // Only an erring aim rewrites the direction and recomputes the velocity from the speed. The
    // spin set by Shoot stays along the intended line.
    if (angle != intended) {
        m_Engine.balls[0].dir = angle;
        m_Engine.trig.VelocityFromSpeed(m_Engine.balls[0]);
    }
    m_Recorder.StrikeAngle(angle, intended, power, side, top);
}

bool CGameCore::StartShot() {
    Call call(*this, "StartShot entered while another call runs");
    if (call.Refused() || m_ShotRunning)
        return false;
    m_Referee.StartShot();
    // Forcing the moving flag ensures that the first Step advances the engine.
    m_Engine.anyMoving = 1;
    m_ShotRunning = true;
    return true;
}

// --- The running shot ---------------------------------------------------------------------

// The referee hears of the first contact; an engine error ends the shot where it stands and
// is cleared once reported, or every later shot would stop at its first step.
StepReport CGameCore::Step() {
    Call call(*this, "Step entered while another call runs");
    StepReport r;
    // Returns an empty report with moving false when refused, when no shot runs, or when nothing
    // moves.
    if (call.Refused() || !m_ShotRunning || !m_Engine.anyMoving)
        return r;
    m_Engine.Step();
    r.ballContact = m_Engine.ballContact != 0;
    r.contactSpeed = static_cast<int32_t>(m_Engine.contactSpeed);
    r.cushionContact = m_Engine.cushionContact != 0;
    r.cushionSpeed = static_cast<int32_t>(m_Engine.cushionSpeed);
    r.ballLeftTable = m_Engine.ballLeftTable != 0;
    // Every contact reaches the referee, which decides for itself which contact counts.
    if (r.ballContact)
        m_Referee.RecordContact(m_Engine.contactGroupA, m_Engine.contactGroupB);
    // Clearing both the error and the moving flag stops FinishShot's loop and keeps the next shot
    // from halting at its first step.
    if (m_Engine.errorCode != 0) {
        r.engineError = m_Engine.errorCode;
        m_Engine.errorCode = 0;
        m_Engine.anyMoving = 0;
    }
    r.moving = m_Engine.anyMoving != 0;
    return r;
}

// The stepping loop runs before this call's Call opens, because each Step opens its own Call and
// would otherwise be refused as nested.
ShotResult CGameCore::FinishShot() {
    ShotResult result;
    {
        // Steps left over run here, each as Step runs them.
        while (m_ShotRunning && m_Engine.anyMoving)
            Step();
    }
    Call call(*this, "FinishShot entered while another call runs");
    if (call.Refused() || !m_ShotRunning)
        return result;
    // Cleared before judging so that the table counts as at rest for every later call.
    m_ShotRunning = false;
    result.hash = HashBalls(m_Engine);
    m_Recorder.AtRest(result.hash);
    // A re-rack during a computer game's shot started a new game: the shot's result is void.
    if (m_Mode == GameMode::Cpu && m_Referee.TakeForcedPlacement()) {
        result.voided = true;
        return result;
    }
    if (IsPractice()) {
        result.cueBallRespotted = m_Referee.CheckCueBallInHand(m_Engine);
        result.engineError = TakeEngineError();
        return result;
    }
    // Records whether the game was active before the shot is judged.
    result.judged = m_Referee.GameActive();
    result.foul = m_Referee.JudgeShot(m_Engine);
    result.announcement = Announced(m_Referee.AnnounceTurn(m_Engine, true));
    result.engineError = TakeEngineError();
    return result;
}

// --- Events from outside the table --------------------------------------------------------

TurnAnnouncement CGameCore::TimeOut() {
    Call call(*this, "TimeOut entered while another call runs");
    if (call.Refused())
        return {};
    // A time-out enters the recording only while the game is active and undecided, but the referee
    // applies the foul in every case.
    if (m_Referee.GameActive() && !m_Referee.GameOver())
        m_Recorder.TimeOut();
    const TurnAnnouncement a = Announced(m_Referee.ApplyTimeOutFoul(m_Engine));
    TakeEngineError();
    return a;
}

PlayEnd CGameCore::OpponentGone() {
    Call call(*this, "OpponentGone entered while another call runs");
    if (call.Refused() || !m_Referee.GameActive())
        return {};
    const bool undecided = !m_Referee.GameOver();
    // A partner who never joined, or a decided game, does not end the recording as a leaving.
    if (m_PartnerJoined && undecided)
        EndRecording(ReplayEnd::OpponentLeft);
    return StopPlay();
}

PlayEnd CGameCore::Abandon() {
    Call call(*this, "Abandon entered while another call runs");
    if (call.Refused() || IsPractice() || !m_Referee.GameActive())
        return {};
    return StopPlay();
}

PlayEnd CGameCore::Concede() {
    Call call(*this, "Concede entered while another call runs");
    if (call.Refused())
        return {};
    // Runs in every mode, even when play does not stop; EndRecording does nothing once the
    // recording has ended.
    EndRecording(IsPractice() ? ReplayEnd::Left : ReplayEnd::Concession);
    if (m_Mode != GameMode::Online || !m_Referee.GameActive())
        return {};
    return StopPlay();
}

// Nobody has the table any more; says how play stood when it stopped.
PlayEnd CGameCore::StopPlay() {
    // The outcome is read before EndPlay changes the referee's state.
    PlayEnd end;
    end.stopped = true;
    end.partnerJoined = m_PartnerJoined;
    end.decided = m_Referee.GameOver();
    end.localWon = end.decided && m_Referee.IWin();
    m_Referee.EndPlay();
    m_PartnerJoined = false;
    return end;
}

// --- Snapshots ----------------------------------------------------------------------------

GameSnapshot CGameCore::Save() const {
    // Opens no Call, so it is usable from inside other operations.
    return GameSnapshot{m_Engine, m_Referee.State(), m_PartnerJoined};
}

void CGameCore::Restore(const GameSnapshot& snapshot) {
    Call call(*this, "Restore entered while another call runs");
    if (call.Refused())
        return;
    // History and recording are left untouched; a running shot is simply dropped.
    m_Engine = snapshot.engine;
    m_Referee.Restore(snapshot.referee);
    m_PartnerJoined = snapshot.partnerJoined;
    m_ShotRunning = false;
}

bool CGameCore::UndoShot() {
    Call call(*this, "UndoShot entered while another call runs");
    if (call.Refused() || !CanUndoShot())
        return false;
    // The snapshot is copied into the engine and referee before pop_back destroys the referenced
    // entry.
    const GameSnapshot& before = m_History.back();
    m_Engine = before.engine;
    m_Referee.Restore(before.referee);
    m_History.pop_back();
    m_Recorder.UndoShot();
    return true;
}

// --- Helpers ------------------------------------------------------------------------------

TurnAnnouncement CGameCore::Announced(const TurnAnnouncement& a) {
    if (a.announced)
        m_Commentary = a.commentary;
    // Every announced end of a game goes to the recording as a win or a loss from the local side.
    if (a.gameEnded)
        EndRecording(m_Referee.IWin() ? ReplayEnd::Win : ReplayEnd::Loss);
    return a;
}

// An automatic re-spot that found no room leaves its error in the engine; it is reported
// once and cleared.
int32_t CGameCore::TakeEngineError() {
    const int32_t error = m_Engine.errorCode;
    m_Engine.errorCode = 0;
    return error;
}

// A game without a single shot is not worth a file.
void CGameCore::EndRecording(ReplayEnd end) {
    // The recording is closed even with no shots, but the callback fires only when at least one
    // shot exists.
    if (!m_Recorder.Recording())
        return;
    m_Recorder.End(end);
    if (m_Recorder.Game().ShotCount() > 0 && m_OnRecorded)
        m_OnRecorded(m_Recorder.Game());
}

void CGameCore::CheckInvariants() const {
    // Release builds without sanitizers skip these checks entirely.
    if (!kStopOnReentry)
        return;
    const RefereeState& s = m_Referee.State();
    auto validGroup = [](int32_t g) {
        return g == kGroupUndecided || g == kGroupReds || g == kGroupYellows || g == kGroupBlack;
    };
    if (!validGroup(s.myGroup) || !validGroup(s.oppGroup))
        StopOnBrokenRule("Game core", "a player's group is not a group");
    // Groups are assigned to both players at once or to neither.
    if ((s.myGroup == kGroupUndecided) != (s.oppGroup == kGroupUndecided))
        StopOnBrokenRule("Game core", "one player has a group and the other has none");
    // Each ball's potted count must stay 0 or 1.
    for (const uint8_t potted : s.potted) {
        if (potted > 1)
            StopOnBrokenRule("Game core", "a ball was counted as potted twice");
    }
    if (m_Recorder.Game().events.size() > kReplayMaxEvents)
        StopOnBrokenRule("Game core", "the recording outgrew its bound");
}

} // namespace quellin

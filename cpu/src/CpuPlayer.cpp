/*
 * Attach snapshots the whole engine record, and Sweep steps the cue direction round the circle in
 * floating mode. At each angle, a chain of straight-line predictions and the engine's own
 * collision response adds candidates and opens or closes contact windows, then restores the slots
 * it moved. ChooseShot then restores the integer-mode record and tries candidate lists and windows
 * in order of preference. Each try shoots, may run the shot to rest in VerifyShot, and rolls back
 * before setting the accepted shot up again. Aim error or a fixed fallback finishes the choice.
 */
#include "cpu/CpuPlayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Clock.h"

namespace quellin {

namespace {

constexpr int64_t kPotPower = 60;
constexpr int64_t kBankPower = 80;
constexpr int64_t kDirectWindowPower = 50;
constexpr int64_t kOneCushionWindowPower = 70;
constexpr int64_t kFarWindowPower = 80;
constexpr int64_t kFallbackPower = 80;
constexpr int kWindowTries = 6;
// Sweep divides 2PI by these counts, so High samples 4500 directions and the others 3500; the
// constructor reserves the larger count for each list.
constexpr int kHighSweepSteps = 4500;
// Far wider than the few length units by which the fixed-point path test can round.
constexpr double kPrefilterMargin = 10000.0;
constexpr int kOtherSweepSteps = 3500;

bool IsBallSlot(int code) {
    return code >= 0 && code < kBallCount;
}

bool IsJawSlot(int code) {
    return code >= kFirstJawSlot && code < kObjectSlots;
}

bool OnTable(const BallState& b) {
    return b.x != kOffTable;
}

// Angle between two directions, 0 to PI.
int64_t AngleApart(const FixedTrig& trig, int64_t a, int64_t b) {
    // E.g. with a twoPi of 360, directions 350 and 10 are 340 apart directly, which is past pi, so
    // 20 is returned.
    int64_t delta = a > b ? a - b : b - a;
    return delta > trig.pi ? trig.twoPi - delta : delta;
}

int64_t WrapTurn(const FixedTrig& trig, int64_t a) {
    // C++ % keeps the dividend's sign, so a negative angle needs twoPi added: -30 becomes twoPi -
    // 30.
    a %= trig.twoPi;
    return a < 0 ? a + trig.twoPi : a;
}

// Pocket code of the mouth that holds point (x, y), or kPathNothing.
int MouthAt(const TableEngine& e, int64_t x, int64_t y) {
    // The jaw slots share the balls array with the ball slots; their coordinates mark the edges of
    // each mouth.
    const BallState* jaw = e.balls;
    if (y > jaw[kJawBottomLeftSide].y && x < jaw[kJawBottomLeftFoot].x)
        return kPathPocketBottomLeft;
    if (y > jaw[kJawBottomRightSide].y && x > jaw[kJawBottomRightFoot].x)
        return kPathPocketBottomRight;
    if (y < jaw[kJawTopLeftSide].y && x < jaw[kJawTopLeftHead].x)
        return kPathPocketTopLeft;
    if (y < jaw[kJawTopRightSide].y && x > jaw[kJawTopRightHead].x)
        return kPathPocketTopRight;
    // The middle mouths need x between the two middle jaws and y within a fixed margin past the
    // top or bottom rebound line.
    const bool middle = jaw[kJawTopMiddleLeft].x < x && x < jaw[kJawTopMiddleRight].x;
    if (middle && y < e.reboundY + 100000)
        return kPathPocketTopMiddle;
    if (middle && y > e.tableHeight - e.reboundY - 100000)
        return kPathPocketBottomMiddle;
    return kPathNothing;
}

// The pocket a ball at b heading along d is already running into, judged only from the
// mouth it is in and whether d points into the pocket (within a quarter turn of its axis,
// less a margin of half a degree).
int MouthHeading(const TableEngine& e, const BallState& b, int64_t d) {
    const FixedTrig& t = e.trig;
    // twoPi/360 is one degree in the trig's units, so m is half a degree; the middle pockets use
    // twice m.
    const int64_t m = t.twoPi / 360 / 2;
    const BallState* jaw = e.balls;
    // Directions run 0 up, PI/2 right, PI down, 3PI/2 left. Bottom left, whose axis is 5PI/4,
    // therefore takes d strictly between 3PI/4 and 7PI/4, less the margin.
    if (b.y > jaw[kJawBottomLeftSide].y && b.x < jaw[kJawBottomLeftFoot].x && t.pi34 + m < d &&
        d < t.pi74 - m)
        return kPathPocketBottomLeft;
    if (b.y > jaw[kJawBottomRightSide].y && b.x > jaw[kJawBottomRightFoot].x && t.pi4 + m < d &&
        d < t.pi54 - m)
        return kPathPocketBottomRight;
    // The top pockets' ranges straddle 0, so each is written as two open intervals joined by or.
    if (b.y < jaw[kJawTopLeftSide].y && b.x < jaw[kJawTopLeftHead].x &&
        (d > t.pi54 + m || d < t.pi4 - m))
        return kPathPocketTopLeft;
    if (b.y < jaw[kJawTopRightSide].y && b.x > jaw[kJawTopRightHead].x &&
        (d > t.pi74 + m || d < t.pi34 - m))
        return kPathPocketTopRight;
    const bool middle = jaw[kJawTopMiddleLeft].x < b.x && b.x < jaw[kJawTopMiddleRight].x;
    // The bottom middle pocket accepts d within a quarter turn of PI, and the top middle within a
    // quarter turn of 0, each less one degree.
    if (middle && b.y > e.tableHeight - e.reboundY && t.pi2 + 2 * m < d && d < t.pi32 - 2 * m)
        return kPathPocketBottomMiddle;
    if (middle && b.y < e.reboundY && (d < t.pi2 - 2 * m || d > t.pi32 + 2 * m))
        return kPathPocketTopMiddle;
    return kPathNothing;
}

// Where the line from (x, y) along d first meets a rebound line. Within each quadrant the
// "lead" line is the one the ball would meet moving straight along the quadrant's start
// direction; the tangent of the angle past that start gives the offset along it.
void RayToRebound(const TableEngine& e, int64_t x, int64_t y, int64_t d, int64_t& px, int64_t& py) {
    const FixedTrig& t = e.trig;
    const int64_t top = e.reboundY;
    const int64_t bottom = e.tableHeight - e.reboundY;
    const int64_t left = e.reboundX;
    const int64_t right = e.tableWidth - e.reboundX;
    if (d >= t.twoPi)
        d -= t.twoPi;
    // Quadrant 0 runs from up to right, 1 from right to down, 2 from down to left, and 3 from left
    // to up.
    const int quadrant = d < t.pi2 ? 0 : d < t.pi1 ? 1 : d < t.pi32 ? 2 : 3;
    const int64_t f = d - quadrant * t.pi2;
    // tan takes radians, and scale is the trig's units per radian, as the sin and cos in
    // PredictPath also take it.
    const double tangent = std::tan(static_cast<double>(f) / static_cast<double>(t.scale));
    // Distances to the lead line and to the side line of this quadrant, and their signs.
    double lead = 0, side = 0;
    switch (quadrant) {
    case 0:
        lead = double(y - top), side = double(right - x);
        break;
    case 1:
        lead = double(right - x), side = double(bottom - y);
        break;
    case 2:
        lead = double(bottom - y), side = double(x - left);
        break;
    default:
        lead = double(x - left), side = double(y - top);
        break;
    }
    const double along = lead * tangent;
    // A zero tangent means the direction is exactly the quadrant's start, so only the lead line
    // can be met, and side / tangent is not evaluated.
    const bool hitsLead = tangent == 0.0 || along <= side;
    const int64_t offset = static_cast<int64_t>(hitsLead ? along : side / tangent);
    switch (quadrant) {
    case 0:
        px = hitsLead ? x + offset : right;
        py = hitsLead ? top : y - offset;
        break;
    case 1:
        px = hitsLead ? right : x + offset;
        py = hitsLead ? y + offset : bottom;
        break;
    case 2:
        px = hitsLead ? x - offset : left;
        py = hitsLead ? bottom : y + offset;
        break;
    default:
        px = hitsLead ? left : x - offset;
        py = hitsLead ? y - offset : top;
        break;
    }
}

} // namespace

CCpuPlayer::CCpuPlayer() {
    for (auto& list : m_Lists)
        list.reserve(kHighSweepSteps);
}

// Must come before any step method: they all dereference m_Engine, and trials undo to the snapshot
// taken here.
void CCpuPlayer::Attach(TableEngine& engine, int32_t group) {
    m_Engine = &engine;
    m_Group = group;
    SaveTable();
}

PathResult CCpuPlayer::PredictPath(int ball, int32_t group, bool checkMouth) const {
    const TableEngine& e = *m_Engine;
    const FixedTrig& t = e.trig;
    const BallState& b = e.balls[ball];
    const int64_t d = b.dir;
    PathResult out;
    if (d < 0)
        return out; // a ball at rest goes nowhere
    // Only the mouth the ball already lies in counts here; the jaw-pot path uses this after the
    // jaw contact.
    if (checkMouth) {
        out.code = MouthHeading(e, b, d);
        return out;
    }
    const int64_t diameter = e.ballDiameter;
    // A cheap floating-point look along the path first: a slot well behind the ball or well
    // off to the side cannot pass the exact test below, whose rounding is far finer than
    // the margin, so skipping it changes no result.
    const double heading = static_cast<double>(d) / static_cast<double>(t.scale);
    const double ux = std::sin(heading);
    const double uy = -std::cos(heading);
    const double reach = static_cast<double>(diameter + kPrefilterMargin);
    int nearest = -1;
    int64_t nearestS = std::numeric_limits<int64_t>::max();
    for (int j = 0; j < kObjectSlots; ++j) {
        const BallState& q = e.balls[j];
        if (j == ball || !OnTable(q))
            continue;
        // The dot product is the slot's distance ahead along the path and the cross term its
        // distance off the line. A slot beyond either bound is skipped.
        const double dx = static_cast<double>(q.x - b.x);
        const double dy = static_cast<double>(q.y - b.y);
        if (dx * ux + dy * uy < -kPrefilterMargin || std::fabs(dx * uy - dy * ux) > reach)
            continue;
        int64_t dist = 0;
        const int64_t theta = t.AngleBetween(b.x, b.y, q.x, q.y, &dist);
        const int64_t delta = AngleApart(t, d, theta);
        // Slots a quarter turn or more off the heading are beside or behind the ball.
        if (delta >= t.pi2)
            continue;
        // p is the slot's offset from the path. Centres one diameter apart meet after s =
        // dist·cos(delta) - sqrt(diameter² - p²). E.g. dist 300, delta 0, diameter 100: p 0, s
        // 200.
        const int64_t p = dist * t.Sin(delta) / t.scale;
        if (p >= diameter)
            continue;
        const int64_t room = diameter * diameter - p * p;
        const int64_t s = dist * t.Cos(delta) / t.scale - (room > 0 ? FixedTrig::ISqrt(room) : 0);
        if (s < nearestS) {
            nearest = j;
            nearestS = s;
        }
    }
    // Only the nearest slot counts: an illegal first ball returns kPathNothing, so the sweep
    // records nothing more for that angle.
    if (IsBallSlot(nearest)) {
        const int32_t g = GroupOfSlot(nearest);
        // While groups are undecided, any ball but the cue ball and the black is legal.
        const bool legal =
            g == group || (group == kGroupUndecided && g != kGroupCue && g != kGroupBlack);
        if (!legal)
            return out;
        int64_t dx = 0, dy = 0;
        // The contact point is the moving ball's centre at impact, s along its heading.
        t.PolarToXY(d, nearestS, dx, dy);
        out.code = nearest;
        out.x = b.x + dx;
        out.y = b.y + dy;
        return out;
    }
    // With no ball ahead, the point where the path reaches a rebound line decides between a
    // cushion and a pocket mouth.
    int64_t px = 0, py = 0;
    RayToRebound(e, b.x, b.y, d, px, py);
    const int pocket = MouthAt(e, px, py);
    if (pocket == kPathNothing) {
        out.code = kPathCushion;
        out.x = px;
        out.y = py;
        return out;
    }
    // A jaw ahead counts only when the path ends in a mouth; otherwise the cushion result above
    // has already been returned.
    if (IsJawSlot(nearest)) {
        int64_t dx = 0, dy = 0;
        t.PolarToXY(d, nearestS, dx, dy);
        out.code = nearest;
        out.x = b.x + dx;
        out.y = b.y + dy;
        return out;
    }
    out.code = pocket;
    return out;
}

// Only y is used. A point on the top or bottom line mirrors the direction to PI - dir, any other
// point to 2PI - dir. E.g. PI/4 into the top becomes 3PI/4, and into the right side 7PI/4.
void CCpuPlayer::ReflectAtCushion(int ball, int64_t /*x*/, int64_t y) const {
    const TableEngine& e = *m_Engine;
    const FixedTrig& t = e.trig;
    BallState& b = m_Engine->balls[ball];
    const bool topOrBottom = y == e.reboundY || y == e.tableHeight - e.reboundY;
    b.dir = WrapTurn(t, topOrBottom ? t.pi - b.dir : t.twoPi - b.dir);
}

void CCpuPlayer::MoveBall(int ball, int64_t x, int64_t y) const {
    m_Engine->balls[ball].x = x;
    m_Engine->balls[ball].y = y;
}

// The engine's own ball-to-ball response: with every pair's gap unknown after the per-shot
// reset, marking just this pair as in contact makes the collision pass respond to it alone.
void CCpuPlayer::CollideBallWithBall(int a, int b) const {
    // Pair data is stored on the lower slot, hence the ordering.
    const int lo = std::min(a, b);
    const int hi = std::max(a, b);
    BallState& first = m_Engine->balls[lo];
    first.touching[hi] = 0;
    first.gap[hi] = m_Engine->ballDiameter;
    m_Engine->closePairsValid = 0; // no contact pass ran: the collision pass scans every pair
    m_Engine->CollideBalls();
}

// A ball glancing off a fixed jaw point keeps its part across the line of centres and
// reverses three quarters of its part along it.
void CCpuPlayer::CollideBallWithJaw(int ball, int jaw) const {
    const FixedTrig& t = m_Engine->trig;
    BallState& b = m_Engine->balls[ball];
    const BallState& j = m_Engine->balls[jaw];
    if (b.dir < 0)
        return;
    const int64_t line = t.AngleBetween(b.x, b.y, j.x, j.y);
    // normal is the speed along the line of centres. Subtracting it removes it, and the extra
    // kJawRestitution/100 share sends it back the other way.
    const int64_t normal = b.speed * t.Cos(AngleApart(t, b.dir, line)) / t.scale;
    int64_t vx = 0, vy = 0, nx = 0, ny = 0;
    t.PolarToXY(b.dir, b.speed, vx, vy);
    t.PolarToXY(line, normal, nx, ny);
    vx = vx - nx - nx * kJawRestitution / 100;
    vy = vy - ny - ny * kJawRestitution / 100;
    b.vx = vx;
    b.vy = vy;
    b.speed = FixedTrig::Distance(vx, vy);
    // Speed and direction are rebuilt from the new velocity; a ball left without speed gets -1, at
    // rest.
    b.dir = b.speed > 0 ? t.DirectionOf(vx, vy) : -1;
}

void CCpuPlayer::SaveTable() {
    // The snapshot every trial is undone to; balls already off the table here are exempt from the
    // foul test.
    m_Saved = *m_Engine;
    for (int i = 0; i < kBallCount; ++i)
        m_PottedBefore[i] = !OnTable(m_Engine->balls[i]);
}

void CCpuPlayer::RestoreSlot(int slot) {
    // Per-slot undo, used by the sweep for the slots it moved.
    m_Engine->balls[slot] = m_Saved.balls[slot];
}

// Undoes a trial: the whole record, so that the trial's events, step count and any error
// it raised are gone as well as its ball movements.
void CCpuPlayer::RestoreBalls() {
    *m_Engine = m_Saved;
}

// Only the first start is kept, and an end is taken only after a start, so each window records the
// first run of angles; later runs are ignored.
void CCpuPlayer::StartWindow(WindowKind kind, int64_t a) {
    if (m_Windows[kind].start < 0)
        m_Windows[kind].start = a;
}

void CCpuPlayer::EndWindow(WindowKind kind, int64_t a) {
    ContactWindow& w = m_Windows[kind];
    if (w.start >= 0 && w.end < 0)
        w.end = a;
}

// Neighbouring sweep angles into the same pocket give one candidate, the first of the run.
void CCpuPlayer::AddCandidate(CandidateKind kind, const Candidate& c) {
    std::vector<Candidate>& list = m_Lists[kind];
    // Only the last entry is compared, so a run into another pocket and back adds a second
    // candidate for the first pocket.
    if (!list.empty() && list.back().pocket == c.pocket)
        return;
    list.push_back(c);
}

void CCpuPlayer::Sweep(int level) {
    for (auto& list : m_Lists)
        list.clear();
    for (auto& w : m_Windows)
        w = ContactWindow{};
    const int64_t twoPi = m_Engine->trig.twoPi;
    // Angles are in floating-mode units; twoPi / steps rounds down, so the last step may stop
    // short of 2PI.
    const int64_t step = twoPi / (level == kSkillHigh ? kHighSweepSteps : kOtherSweepSteps);
    for (int64_t a = 0; a < twoPi; a += step)
        SweepAngle(a);
}

void CCpuPlayer::SweepAngle(int64_t a) {
    TableEngine& e = *m_Engine;
    // Each angle starts from a reset shot state, which the single-pair marking in
    // CollideBallWithBall depends on.
    e.ResetShotState();
    BallState& cue = e.balls[0];
    cue.dir = a;
    cue.speed = e.maxSpeed;
    e.trig.VelocityFromSpeed(cue);
    const PathResult r = PredictPath(0, m_Group, false);
    if (IsBallSlot(r.code)) {
        StartWindow(kWindowDirect, a);
        MoveBall(0, r.x, r.y);
        FollowObjectBall(a, r.code);
        return;
    }
    // Any angle without a legal first ball closes the direct window if it is open; a cushion
    // result goes on to the kick search.
    EndWindow(kWindowDirect, a);
    if (r.code == kPathCushion)
        FollowKick(a, r);
}

void CCpuPlayer::FollowObjectBall(int64_t a, int k) {
    TableEngine& e = *m_Engine;
    CollideBallWithBall(0, k);
    BallState& object = e.balls[k];
    const PathResult r2 = PredictPath(k, m_Group, false);
    int touched = -1;
    if (IsPocketCode(r2.code)) {
        // The cue angle and the object's direction after contact are what TryCandidates ranks
        // straightness on.
        AddCandidate(kCandidatePot, {a, object.dir, 0, r2.code});
    } else if (IsBallSlot(r2.code)) {
        touched = r2.code;
        MoveBall(k, r2.x, r2.y);
        CollideBallWithBall(k, touched);
        const PathResult r3 = PredictPath(touched, m_Group, false);
        if (IsPocketCode(r3.code))
            AddCandidate(kCandidateCombination, {a, e.balls[touched].dir, 0, r3.code});
    } else if (r2.code == kPathCushion) {
        // A bank keeps the object's direction before the cushion, so it is ranked on the cut, not
        // the rebound.
        const int64_t before = object.dir;
        MoveBall(k, r2.x, r2.y);
        ReflectAtCushion(k, r2.x, r2.y);
        const PathResult r3 = PredictPath(k, m_Group, false);
        if (IsPocketCode(r3.code))
            AddCandidate(kCandidateBank, {a, before, 0, r3.code});
    } else if (IsJawSlot(r2.code)) {
        touched = r2.code;
        MoveBall(k, r2.x, r2.y);
        CollideBallWithJaw(k, touched);
        const PathResult r3 = PredictPath(k, m_Group, true);
        if (IsPocketCode(r3.code))
            AddCandidate(kCandidateJawPot, {a, object.dir, 0, r3.code});
    }
    // Puts the moved slots back so the next angle sees the table as saved.
    RestoreSlot(0);
    RestoreSlot(k);
    if (touched >= 0)
        RestoreSlot(touched);
}

void CCpuPlayer::FollowKick(int64_t a, const PathResult& cushion) {
    TableEngine& e = *m_Engine;
    MoveBall(0, cushion.x, cushion.y);
    ReflectAtCushion(0, cushion.x, cushion.y);
    // Kicks rank on the direction after the cushion, while third keeps the cue angle actually
    // shot.
    const int64_t afterCushion = e.balls[0].dir;
    const PathResult r2 = PredictPath(0, m_Group, false);
    if (IsBallSlot(r2.code)) {
        const int k = r2.code;
        StartWindow(kWindowOneCushion, a);
        MoveBall(0, r2.x, r2.y);
        CollideBallWithBall(0, k);
        const PathResult r3 = PredictPath(k, m_Group, false);
        if (IsPocketCode(r3.code))
            AddCandidate(kCandidateKick, {afterCushion, e.balls[k].dir, a, r3.code});
        RestoreSlot(k);
    } else {
        EndWindow(kWindowOneCushion, a);
        if (r2.code == kPathCushion)
            ExtendKickWindows(a, r2);
    }
    RestoreSlot(0);
}

// Two- and three-cushion windows: only whether a legal ball is met first is of interest.
void CCpuPlayer::ExtendKickWindows(int64_t a, const PathResult& secondCushion) {
    // Once the two-cushion window has closed, later angles do no work here; the three-cushion
    // search likewise stops once its window closes.
    if (m_Windows[kWindowTwoCushions].end >= 0)
        return;
    MoveBall(0, secondCushion.x, secondCushion.y);
    ReflectAtCushion(0, secondCushion.x, secondCushion.y);
    const PathResult r3 = PredictPath(0, m_Group, false);
    if (IsBallSlot(r3.code))
        StartWindow(kWindowTwoCushions, a);
    else
        EndWindow(kWindowTwoCushions, a);
    if (r3.code != kPathCushion || m_Windows[kWindowThreeCushions].end >= 0)
        return;
    MoveBall(0, r3.x, r3.y);
    ReflectAtCushion(0, r3.x, r3.y);
    const PathResult r4 = PredictPath(0, m_Group, false);
    if (IsBallSlot(r4.code))
        StartWindow(kWindowThreeCushions, a);
    else
        EndWindow(kWindowThreeCushions, a);
}

int64_t ToIntegerAngle(int64_t floatAngle) {
    FixedTrig floating{};
    floating.Init(true);
    FixedTrig integer{};
    integer.Init(false);
    // ratio is the number of floating units per integer unit, and adding half of it rounds halves
    // up. E.g. with a ratio of 10, 25 gives 3 and 24 gives 2.
    const int64_t ratio = floating.scale / integer.scale;
    const int64_t angle = (WrapTurn(floating, floatAngle) + ratio / 2) / ratio;
    return angle >= integer.twoPi ? angle - integer.twoPi : angle;
}

int64_t AimWithError(const FixedTrig& trig, int64_t dir, int64_t seconds, int level) {
    if (level <= kSkillHigh)
        return dir;
    // E.g. level 1 at second 123: range 40, r 3 (odd), so 3 is added; at second 124, r 4 (even),
    // so 4 is subtracted.
    const int64_t range = 40 * static_cast<int64_t>(level);
    int64_t r = seconds % range;
    // A negative seconds value leaves a negative remainder, which is brought into range here.
    if (r < 0)
        r += range;
    if (r % 2 == 0)
        r = -r;
    dir += r;
    if (dir < 0)
        dir += trig.twoPi;
    else if (dir >= trig.twoPi)
        dir -= trig.twoPi;
    return dir;
}

void CCpuPlayer::SetUpShot(int64_t floatAngle, int64_t power) {
    const int64_t angle = ToIntegerAngle(floatAngle);
    // The cue ball is set up with no spin; m_Shot records what was set up.
    m_Engine->Shoot(angle, power, 0, 0);
    m_Shot = CpuShot{angle, power, false};
}

bool CCpuPlayer::TrySetUpShot(int64_t floatAngle, int64_t power, bool skipVerify) {
    SetUpShot(floatAngle, power);
    if (skipVerify)
        return true;
    // The verify run moves the whole table, so the record is restored first. An accepted shot is
    // then set up again on the restored table.
    const bool foul = VerifyShot();
    RestoreBalls();
    if (foul)
        return false;
    SetUpShot(floatAngle, power);
    return true;
}

bool CCpuPlayer::TryCandidates(CandidateKind kind, int64_t power, bool useThird, bool skipVerify) {
    FixedTrig floating{};
    floating.Init(true);
    std::vector<Candidate>& list = m_Lists[kind];
    while (!list.empty()) {
        size_t best = 0;
        int64_t bestBend = std::numeric_limits<int64_t>::max();
        for (size_t i = 0; i < list.size(); ++i) {
            const int64_t lo = std::min(list[i].first, list[i].second);
            const int64_t hi = std::max(list[i].first, list[i].second);
            // Directions either side of "up" are compared across zero.
            const int64_t bend =
                (hi >= floating.pi32 && lo <= floating.pi2) ? lo + floating.twoPi - hi : hi - lo;
            if (bend < bestBend) {
                best = i;
                bestBend = bend;
            }
        }
        const Candidate c = list[best];
        if (TrySetUpShot(useThird ? c.third : c.first, power, skipVerify))
            return true;
        // A rejected candidate is removed and the next straightest is tried. Lists are consumed,
        // so a later call sees only what is left.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return false;
}

bool CCpuPlayer::TryWindow(WindowKind kind, int64_t power, bool skipVerify) {
    const ContactWindow w = m_Windows[kind];
    if (w.start < 0 || w.end < 0)
        return false;
    // Offsets from the start double each try: 1/8, 1/4, 1/2, 1, 2 and 4 times the window's width.
    // A width under 8 gives d 0 for every try.
    int64_t d = (w.end - w.start) / 8;
    for (int i = 0; i < kWindowTries; ++i, d *= 2) {
        if (TrySetUpShot(w.start + d, power, skipVerify))
            return true;
    }
    return false;
}

bool CCpuPlayer::IsFoulPot(int ball) const {
    const int32_t g = GroupOfSlot(ball);
    // The cue ball is always a foul, and the black is a foul unless the CPU is on it. A red or
    // yellow is a foul only when the CPU holds a decided group other than that ball's.
    if (g == kGroupCue)
        return true;
    if (g == kGroupBlack)
        return m_Group != kGroupBlack;
    if (g == kGroupReds)
        return m_Group != kGroupReds && m_Group != kGroupUndecided;
    return m_Group != kGroupYellows && m_Group != kGroupUndecided;
}

bool CCpuPlayer::VerifyShot() {
    TableEngine& e = *m_Engine;
    // anyMoving is forced on so that Step runs at least once; the loop ends when the engine
    // reports every ball at rest.
    e.anyMoving = 1;
    while (e.anyMoving)
        e.Step();
    for (int i = 0; i < kBallCount; ++i) {
        // Only balls newly off the table since Attach count.
        if (!m_PottedBefore[i] && !OnTable(e.balls[i]) && IsFoulPot(i))
            return true;
    }
    return false;
}

void CCpuPlayer::ApplyAimError(int level) {
    TableEngine& e = *m_Engine;
    BallState& cue = e.balls[0];
    // Runs after the accepted shot is set up, so it turns the cue ball's direction and rebuilds
    // its velocity at the same speed.
    cue.dir = AimWithError(e.trig, cue.dir, Clock().CalendarSeconds(), level);
    e.trig.VelocityFromSpeed(cue);
    m_Shot.angle = cue.dir;
}

void CCpuPlayer::PlayFallback() {
    TableEngine& e = *m_Engine;
    // The argument is a tangent of 5 in the trig's fixed point; a result of exactly 2PI folds to
    // 0.
    int64_t angle = e.trig.Atan(e.trig.scale * 150 / 30);
    if (angle == e.trig.twoPi)
        angle = 0;
    e.Shoot(angle, kFallbackPower, 0, 0);
    m_Shot = CpuShot{angle, kFallbackPower, true};
}

bool CCpuPlayer::ChooseShot(TableEngine& engine, int32_t group, int level, CpuShot* chosen) {
    Attach(engine, group);
    // Floating mode serves the sweep; RestoreBalls below brings back the saved integer-mode
    // record.
    engine.trig.Init(true);
    Sweep(level);
    RestoreBalls(); // integer mode again, every slot as it was
    // Low skips verification in every try, so its first candidate or window direction is taken
    // unchecked.
    const bool low = level >= kSkillLow;
    // Each || stops at the first accepted shot. Combinations and two-cushion windows need Medium
    // or High, while kicks and three-cushion windows need High.
    const bool accepted =
        TryCandidates(kCandidatePot, kPotPower, false, low) ||
        TryCandidates(kCandidateJawPot, kPotPower, false, low) ||
        (level < kSkillLow && TryCandidates(kCandidateCombination, kPotPower, false, low)) ||
        TryCandidates(kCandidateBank, kBankPower, false, low) ||
        (level < kSkillMedium && TryCandidates(kCandidateKick, kBankPower, true, low)) ||
        TryWindow(kWindowDirect, kDirectWindowPower, low) ||
        TryWindow(kWindowOneCushion, kOneCushionWindowPower, low) ||
        (level < kSkillLow && TryWindow(kWindowTwoCushions, kFarWindowPower, low)) ||
        (level < kSkillMedium && TryWindow(kWindowThreeCushions, kFarWindowPower, low));
    if (accepted && level > kSkillHigh)
        ApplyAimError(level);
    if (!accepted)
        PlayFallback();
    // A failure raised by a trial must not stop the real shot at its first step.
    engine.errorCode = m_Saved.errorCode;
    if (chosen)
        *chosen = m_Shot;
    return true;
}

bool ChooseShot(TableEngine& engine, int32_t group, int level, CpuShot* chosen) {
    // A fresh player per call, so no candidate list or window carries over from an earlier choice.
    CCpuPlayer player;
    return player.ChooseShot(engine, group, level, chosen);
}

} // namespace quellin

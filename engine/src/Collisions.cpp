// Contacts between balls and jaw points, the ball-pair response, cushions, pocket throats
// and the capture of balls into pockets.

#include "engine/TableEngine.h"

#include "BroadPhase.h"
#include "WideRow.h"

#include <atomic>
#include <cstddef>
#include <type_traits>

#include <initializer_list>

namespace quellin {

namespace {

constexpr int64_t kGapRefreshMargin = 206000; // closer than D + this: measure exactly
constexpr int64_t kApproachFactor = 102;      // gap estimate shrinks 2% faster than speeds
constexpr int64_t kPairTolerance = 100000;
constexpr int64_t kBallRestitution = 95;
constexpr int64_t kCushionKeep = 92;
constexpr int64_t kPocketLip = 200000;
constexpr int64_t kPocketRattleKeep = 60;

int64_t Abs(int64_t v) {
    return v < 0 ? -v : v;
}

// speedSum * 102 / 100 for a positive sum; unsigned division gives the same quotient and
// saves the sign fix-up in the hottest loop of the step.
int64_t EstimatedApproach(int64_t speedSum) {
    return static_cast<int64_t>(static_cast<uint64_t>(speedSum) * kApproachFactor / 100u);
}

// True when every ball-to-jaw pair of a row is far apart and stays out of reach after
// shrinking by `approach`: then each of them would take the estimate and nothing else,
// so the row can subtract it from all twelve gaps in one sweep.
bool AllJawsFar(const int64_t* gap, const uint8_t* touching, int64_t estimateAbove, int64_t reach,
                int64_t approach) {
    bool touchingAny = false;
    int64_t nearest = gap[kFirstJawSlot];
    for (int j = kFirstJawSlot; j < kObjectSlots; ++j) {
        touchingAny |= touching[j] != 0;
        nearest = gap[j] < nearest ? gap[j] : nearest;
    }
    return !touchingAny && nearest > estimateAbove && nearest - approach > reach;
}

// Set on first use, not by a static constructor: the processor check must not run before
// the runtime has looked at the processor.
std::atomic<bool>& WideRowsFlag() {
    static std::atomic<bool> flag{WideRowAvailable()};
    return flag;
}

} // namespace

bool WideRowsEnabled() {
    return WideRowsFlag().load(std::memory_order_relaxed);
}

void EnableWideRows(bool enabled) {
    WideRowsFlag().store(enabled && WideRowAvailable(), std::memory_order_relaxed);
}

int64_t TableEngine::Wrap(int64_t a) const {
    int64_t r = a % trig.twoPi;
    return r < 0 ? r + trig.twoPi : r;
}

// ---------------------------------------------------------------------------------------
// Contact bookkeeping

bool TableEngine::TakesPartInContacts(int slot) const {
    return !balls[slot].OffTable() && !balls[slot].falling;
}

void TableEngine::UpdateContacts() {
    // Per-slot facts read once: the pair loop below is the hottest part of the step.
    SlotMask takesPart = 0;
    SlotMask withSpeed = 0;
    int64_t speed[kObjectSlots];
    uint64_t speedBits = 0;
    for (int k = 0; k < kObjectSlots; ++k) {
        takesPart |= TakesPartInContacts(k) ? SlotBit(k) : 0;
        withSpeed |= SpeedBit(balls[k], k);
        speed[k] = balls[k].speed;
        speedBits |= static_cast<uint64_t>(speed[k]);
        reachRows[k] = 0;
    }
    const bool wide = WideRowsEnabled() && speedBits < static_cast<uint64_t>(kWideRowSpeedLimit);
    // A row has partners only if its own slot or a later one has a speed.
    const SlotMask rows = withSpeed == 0 ? 0 : takesPart & SlotsUpTo(HighestSlot(withSpeed));
    SlotMask rowsInReach = 0;
    for (SlotMask is = rows; is != 0; is &= is - 1) {
        const int i = LowestSlot(is);
        const SlotMask partners = PartnersAbove(i, takesPart, withSpeed);
        if (partners == 0)
            continue;
        reachRows[i] =
            wide ? UpdateRowWide(i, partners, speed) : UpdateRow(i, partners, speed, withSpeed);
        rowsInReach |= reachRows[i] != 0 ? SlotBit(i) : 0;
    }
    reachMeasured = withSpeed & takesPart;
    reachRowsMask = rowsInReach;
    closePairsValid = 1;
    for (int k = 0; k < kBallCount; ++k) {
        BallState& b = balls[k];
        if ((takesPart & SlotBit(k)) && b.onCushion)
            UpdateCushionFlag(b);
    }
}

// The pairs (i, j) of one row, j in `partners`. A pair with a positive speed sum that is
// far apart has its gap estimated without a square root; close, touching or unknown, it
// is measured. Returns the partners then within reach.
uint32_t TableEngine::UpdateRow(int i, uint32_t partners, const int64_t* speed,
                                uint32_t withSpeed) {
    int64_t* gap = balls[i].gap;
    const uint8_t* touching = balls[i].touching;
    const int64_t D = ballDiameter;
    const int64_t estimateAbove = D + kGapRefreshMargin;
    // The far pairs are estimated in tight loops; the rest are collected and finished
    // afterwards: to be measured, or only to be checked for reach.
    SlotMask measure = 0;
    SlotMask check = 0;
    const auto estimate = [&](int j, int64_t approach) {
        if (touching[j] || gap[j] <= estimateAbove) {
            measure |= SlotBit(j);
            return;
        }
        gap[j] -= approach;
        if (gap[j] <= D)
            check |= SlotBit(j);
    };
    // Jaw points never move: with all of them at rest, every ball-to-jaw pair's speed sum
    // is the ball's own speed, and so is its estimated approach.
    const SlotMask jaws = partners & kJawSlots;
    if (jaws != 0 && speed[i] > 0 && (jaws & withSpeed) == 0) {
        const int64_t approach = EstimatedApproach(speed[i]);
        if (jaws == kJawSlots && AllJawsFar(gap, touching, estimateAbove, D, approach)) {
            for (int j = kFirstJawSlot; j < kObjectSlots; ++j)
                gap[j] -= approach;
        } else {
            for (SlotMask m = jaws; m != 0; m &= m - 1)
                estimate(LowestSlot(m), approach);
        }
        partners &= ~kJawSlots;
    }
    for (SlotMask m = partners; m != 0; m &= m - 1) {
        const int j = LowestSlot(m);
        const int64_t speedSum = speed[i] + speed[j];
        if (speedSum > 0)
            estimate(j, EstimatedApproach(speedSum));
        else
            check |= SlotBit(j);
    }
    return FinishRow(i, measure, check);
}

// The same row four pairs at a time (WideRow.h).
uint32_t TableEngine::UpdateRowWide(int i, uint32_t partners, const int64_t* speed) {
    BallState& a = balls[i];
    const RowVerdict v = EstimateRowWide(i, partners, speed, a.gap, a.touching,
                                         ballDiameter + kGapRefreshMargin, ballDiameter);
    return FinishRow(i, v.measure, v.check);
}

// Measures the pairs the estimate left open and returns the partners within reach.
uint32_t TableEngine::FinishRow(int i, uint32_t measure, uint32_t check) {
    for (SlotMask m = measure; m != 0; m &= m - 1)
        UpdatePairGap(i, LowestSlot(m));
    SlotMask reach = 0;
    for (SlotMask m = measure | check; m != 0; m &= m - 1) {
        const int j = LowestSlot(m);
        reach |= InReach(balls[i], j) ? SlotBit(j) : 0;
    }
    return reach;
}

// Within reach: close enough to collide and not already in contact.
bool TableEngine::InReach(const BallState& a, int j) const {
    return a.gap[j] <= ballDiameter && a.gap[j] != -1 && !a.touching[j];
}

// Flags and gaps of a pair live in the record of the lower slot.
// A pair that touches, is close, or has no gap yet: measured exactly.
void TableEngine::UpdatePairGap(int i, int j) {
    BallState& a = balls[i];
    const int64_t D = ballDiameter;
    const BallState& b = balls[j];
    if (a.touching[j]) {
        const int64_t d = FixedTrig::Distance(a.x - b.x, a.y - b.y);
        // Apart, or approaching again while still overlapping: the pair may collide again.
        if (d > D || (d < a.gap[j] && d < D))
            a.touching[j] = 0;
        a.gap[j] = d;
    } else {
        a.gap[j] = FixedTrig::Distance(a.x - b.x, a.y - b.y);
    }
}

void TableEngine::UpdateCushionFlag(BallState& b) {
    const bool inBand = b.y >= tableHeight - reboundY || b.y <= reboundY ||
                        b.x >= tableWidth - reboundX || b.x <= reboundX;
    const int region = MouthRegionAt(b.x, b.y);
    const bool inCornerMouth = region >= kPocketBottomRight;
    const bool betweenMiddleJaws =
        balls[kJawTopMiddleLeft].x < b.x && b.x < balls[kJawTopMiddleRight].x;
    if (!inBand || inCornerMouth || betweenMiddleJaws)
        b.onCushion = 0;
}

// ---------------------------------------------------------------------------------------
// Ball and jaw collisions

bool TableEngine::CanCollide(int slot) const {
    const BallState& b = balls[slot];
    return !b.OffTable() && !b.falling && !b.onCushion;
}

void TableEngine::CollideBalls() {
    ballContact = 0;
    SlotMask withSpeed = SpeedMask(balls);
    // Pairs the contact pass measured: every pair of slots taking part with a speed then.
    // Those it left within reach are in its rows; the rest are looked at only once one of
    // their slots has gained a speed.
    const bool measuredNow = closePairsValid != 0;
    const SlotMask measured = measuredNow ? reachMeasured : 0;
    closePairsValid = 0;
    if (measuredNow && reachRowsMask == 0 && (withSpeed & ~measured) == 0)
        return; // nothing within reach, and no speed the contact pass did not see
    // Responses change only velocities, so who may collide is fixed for this pass; who has
    // a speed is not, and is brought up to date after every response.
    SlotMask eligible = 0;
    for (int k = 0; k < kObjectSlots; ++k)
        eligible |= CanCollide(k) ? SlotBit(k) : 0;
    const SlotMask rowsInReach = measuredNow ? reachRowsMask : eligible;
    const auto candidates = [&](int i) {
        const SlotMask unmeasured =
            (measured & SlotBit(i)) ? 0 : PartnersAbove(i, eligible & ~measured, withSpeed);
        return (measuredNow ? reachRows[i] : 0) | unmeasured;
    };
    SlotMask rows = eligible;
    while (rows != 0) {
        // Until a slot gains a speed the contact pass did not see, only its rows matter.
        const bool gained = (withSpeed & eligible & ~measured) != 0;
        const SlotMask next = gained ? rows : rows & rowsInReach;
        if (next == 0)
            break;
        const int i = LowestSlot(next);
        rows &= SlotsAbove(i);
        SlotMask js = candidates(i);
        while (js != 0) {
            const int j = LowestSlot(js);
            if (!TryCollide(i, j, eligible)) {
                js &= js - 1;
                continue;
            }
            withSpeed &= ~(SlotBit(i) | SlotBit(j));
            withSpeed |= SpeedBit(balls[i], i) | SpeedBit(balls[j], j);
            js = candidates(i) & SlotsAbove(j);
        }
    }
}

bool TableEngine::TryCollide(int i, int j, SlotMask eligible) {
    const BallState& a = balls[i];
    if (a.gap[j] > ballDiameter || a.gap[j] == -1 || !(eligible & SlotBit(i)) ||
        !(eligible & SlotBit(j)) || a.touching[j])
        return false;
    if (a.speed + balls[j].speed <= 0) // read afresh: earlier responses change speeds
        return false;
    CollidePair(i, j);
    return true;
}

void TableEngine::CollidePair(int i, int j) {
    DecomposePair(i, j);
    const CollisionScratch& s = scratch;
    if (j < kFirstJawSlot) {
        const int64_t sum = balls[i].speed + balls[j].speed;
        ballContact = 1;
        contactGroupA = GroupOfSlot(i);
        contactGroupB = GroupOfSlot(j);
        contactSpeed = static_cast<int32_t>(sum < maxSpeed ? sum : maxSpeed);
        const int64_t p = kBallRestitution;
        StoreResponse(balls[i], s.tangentX[0] + s.normalX[1] * p / 100,
                      s.tangentY[0] + s.normalY[1] * p / 100, kErrCollisionFirstBall);
        StoreResponse(balls[j], s.tangentX[1] + s.normalX[0] * p / 100,
                      s.tangentY[1] + s.normalY[0] * p / 100, kErrCollisionSecondBall);
    } else if (i < kFirstJawSlot && MouthRegionAt(balls[i].x, balls[i].y) >= 0) {
        RecordCushionEvent(balls[i].speed);
        const int64_t p = kJawRestitution;
        StoreResponse(balls[i], s.tangentX[0] - s.normalX[0] * p / 100,
                      s.tangentY[0] - s.normalY[0] * p / 100, kErrCollisionFirstBall);
        StoreResponse(balls[j], 0, 0, kErrCollisionSecondBall);
    }
    balls[i].touching[j] = 1;
}

void TableEngine::DecomposePair(int i, int j) {
    const BallState& a = balls[i];
    const BallState& b = balls[j];
    const int64_t reach = ballDiameter + kPairTolerance;
    if (Abs(a.x - b.x) > reach || Abs(a.y - b.y) > reach)
        errorCode = kErrCollisionTooFar;
    scratch.first = a;
    scratch.second = b;
    scratch.lineAngle = trig.AngleBetween(a.x, a.y, b.x, b.y);
    SplitVelocity(0, scratch.first, scratch.lineAngle);
    SplitVelocity(1, scratch.second, Wrap(scratch.lineAngle + trig.pi));
}

// Splits a ball's velocity into the part along `line` (pointing at the other ball; negative
// when moving away) and the part across it, on the side the ball is heading.
void TableEngine::SplitVelocity(int which, const BallState& b, int64_t line) {
    int64_t& nx = scratch.normalX[which];
    int64_t& ny = scratch.normalY[which];
    int64_t& tx = scratch.tangentX[which];
    int64_t& ty = scratch.tangentY[which];
    nx = ny = tx = ty = 0;
    if (b.dir == -1)
        return;
    int64_t delta = Wrap(b.dir) - line;
    if (delta > trig.pi)
        delta -= trig.twoPi;
    else if (delta <= -trig.pi)
        delta += trig.twoPi;
    const int64_t off = Abs(delta);
    const int64_t normal = b.speed * trig.Cos(off) / trig.scale;
    const int64_t tangent = b.speed * trig.Sin(off) / trig.scale;
    trig.PolarToXY(line, normal, nx, ny);
    const int64_t across = Wrap(delta >= 0 ? line + trig.pi2 : line - trig.pi2);
    trig.PolarToXY(across, tangent, tx, ty);
}

void TableEngine::StoreResponse(BallState& b, int64_t vx, int64_t vy, int32_t zeroSpeedError) {
    b.vx = vx;
    b.vy = vy;
    b.speed = FixedTrig::Distance(vx, vy);
    b.dir = trig.DirectionOf(vx, vy);
    if ((vx != 0 || vy != 0) && b.speed == 0)
        errorCode = zeroSpeedError;
}

void TableEngine::RecordCushionEvent(int64_t speed) {
    if (!cushionContact || speed > cushionSpeed)
        cushionSpeed = static_cast<int32_t>(speed);
    cushionContact = 1;
}

// ---------------------------------------------------------------------------------------
// Cushions and pocket throats

void TableEngine::HitCushions() {
    HitCushions(FindQuietZone());
}

void TableEngine::HitCushions(const QuietZone& quiet) {
    for (int k = 0; k < kBallCount; ++k) {
        const BallState& b = balls[k];
        if (!b.OffTable() && !b.falling && !b.onCushion && !quiet.Holds(b.x, b.y))
            HitCushionsFor(k);
    }
}

// Right of both left-hand corner jaws and left of both right-hand ones, no corner mouth
// region can hold the point; between the top and bottom rebound lines neither can a middle
// one, nor a cushion band; and inside the side rebound lines no side band either.
QuietZone TableEngine::FindQuietZone() const {
    const auto larger = [](int64_t a, int64_t b) { return a > b ? a : b; };
    const auto smaller = [](int64_t a, int64_t b) { return a < b ? a : b; };
    QuietZone z;
    z.left = larger(reboundX + 1, larger(balls[kJawBottomLeftFoot].x, balls[kJawTopLeftHead].x));
    z.right = smaller(tableWidth - reboundX - 1,
                      smaller(balls[kJawBottomRightFoot].x, balls[kJawTopRightHead].x));
    z.top = reboundY;
    z.bottom = tableHeight - reboundY;
    return z;
}

void TableEngine::HitCushionsFor(int k) {
    BallState& b = balls[k];
    const int pocket = MouthRegionAt(b.x, b.y);
    if (pocket >= 0)
        PocketMouth(b, pocket);
    else if (InCushionBand(b))
        StraightCushion(b);
}

// A ball outside every band is left alone by the straight cushions.
bool TableEngine::InCushionBand(const BallState& b) const {
    return b.y <= reboundY || b.y >= tableHeight - reboundY || b.x <= reboundX ||
           b.x >= tableWidth - reboundX;
}

void TableEngine::StraightCushion(BallState& b) {
    const int64_t pi = trig.pi;
    const int64_t dir = b.dir;
    int64_t newDir = dir;
    int64_t incidence = 0;
    if (b.y <= reboundY || b.y >= tableHeight - reboundY) {
        b.vy = -b.vy;
        if (b.y <= reboundY) { // top
            if (dir >= 0 && dir < trig.pi2) {
                newDir = pi - dir;
                incidence = dir;
            } else if (dir > trig.pi32 && dir < trig.twoPi) {
                newDir = 3 * pi - dir;
                incidence = trig.twoPi - dir;
            }
        } else { // bottom
            if (dir > trig.pi2 && dir <= pi) {
                newDir = pi - dir;
                incidence = pi - dir;
            } else if (dir > pi && dir < trig.pi32) {
                newDir = 3 * pi - dir;
                incidence = dir - pi;
            }
        }
    } else if (b.x <= reboundX) { // left
        b.vx = -b.vx;
        if (dir > pi && dir <= trig.pi32) {
            newDir = trig.twoPi - dir;
            incidence = trig.pi32 - dir;
        } else if (dir >= trig.pi32 && dir < trig.twoPi) {
            newDir = trig.twoPi - dir;
            incidence = dir - trig.pi32;
        }
    } else if (b.x >= tableWidth - reboundX) { // right
        b.vx = -b.vx;
        if (dir > 0 && dir <= trig.pi2) {
            newDir = trig.twoPi - dir;
            incidence = trig.pi2 - dir;
        } else if (dir >= trig.pi2 && dir < pi) {
            newDir = trig.twoPi - dir;
            incidence = dir - trig.pi2;
        }
    } else {
        return;
    }
    b.dir = newDir == trig.twoPi ? 0 : newDir;
    b.onCushion = 1;
    ApplySideSpin(b, incidence);
    RecordCushionEvent(b.speed);
    b.speed = b.speed * kCushionKeep / 100;
    b.vx = b.vx * kCushionKeep / 100;
    b.vy = b.vy * kCushionKeep / 100;
    if ((b.vx == 0 && b.vy == 0) || b.speed == 0) {
        b.speed = 0;
        b.vx = 0;
        b.vy = 0;
    }
}

// A straight hit with side spin s turns the ball by -s; a glancing one hardly at all.
void TableEngine::ApplySideSpin(BallState& b, int64_t incidence) {
    if (b.sideSpin == 0)
        return;
    if (incidence < 0 || incidence > trig.pi2)
        errorCode = kErrCushionIncidence;
    b.dir += ((trig.pi2 - incidence) * -100 / trig.pi2) * b.sideSpin / 100;
    if (b.dir < 0)
        b.dir += trig.twoPi;
    else if (b.dir >= trig.twoPi)
        b.dir -= trig.twoPi;
    trig.VelocityFromSpeed(b);
    b.sideSpin = 0;
}

void TableEngine::PocketMouth(BallState& b, int pocket) {
    b.sideSpin = 0;
    const int64_t before = b.dir;
    if (pocket == kPocketTopMiddle || pocket == kPocketBottomMiddle)
        MiddleThroat(b, pocket == kPocketBottomMiddle);
    else
        CornerThroat(b, pocket);
    if (b.dir != before)
        trig.VelocityFromSpeed(b);
}

// The side walls of a middle pocket's throat, more than D beyond the rebound line.
void TableEngine::MiddleThroat(BallState& b, bool bottom) {
    const int64_t D = ballDiameter;
    const int64_t dir = b.dir;
    const bool deep = bottom ? b.y >= tableHeight - reboundY + D : b.y <= reboundY - D;
    if (!deep)
        return;
    bool towardsWall = false;
    if (b.x <= balls[kJawTopMiddleLeft].x + D)
        towardsWall =
            bottom ? (dir >= trig.pi && dir <= trig.pi32) : (dir >= trig.pi32 && dir <= trig.twoPi);
    else if (b.x >= balls[kJawTopMiddleRight].x - D)
        towardsWall = bottom ? (dir >= trig.pi2 && dir <= trig.pi) : (dir >= 0 && dir <= trig.pi2);
    if (towardsWall)
        b.dir = Wrap(trig.twoPi - dir);
}

// The two side walls of a corner throat. The rule is written for the bottom-left pocket;
// the other corners are its mirror images in the table's centre lines.
void TableEngine::CornerThroat(BallState& b, int pocket) {
    const bool mirrorX = pocket == kPocketBottomRight || pocket == kPocketTopRight;
    const bool mirrorY = pocket == kPocketTopLeft || pocket == kPocketTopRight;
    if (b.dir < 0)
        return; // at rest: nothing to reflect
    int64_t x = mirrorX ? tableWidth - b.x : b.x;
    int64_t y = mirrorY ? tableHeight - b.y : b.y;
    int64_t dir = b.dir;
    if (mirrorX)
        dir = Wrap(trig.twoPi - dir);
    if (mirrorY)
        dir = Wrap(trig.pi - dir);

    const BallState& jawBottom =
        balls[kJawBottomLeftFoot]; // on the bottom cushion, right of the pocket
    const BallState& jawSide = balls[kJawBottomLeftSide]; // on the left cushion, above the pocket
    const int64_t a = 2 * jawDiagX;
    const int64_t wallOffset = a + a;
    const int64_t reflect = trig.pi * 5 / 2;
    bool reflected = false;
    if (y >= jawBottom.y - a && x + y >= jawBottom.x + jawBottom.y - wallOffset) {
        if (dir >= trig.pi34 && dir <= trig.pi54) {
            dir = reflect - dir;
            reflected = true;
        }
    } else if (y >= jawSide.y + a && x + y <= jawSide.x + jawSide.y + wallOffset) {
        if (dir >= trig.pi54 && dir <= trig.pi74) {
            dir = reflect - dir;
            reflected = true;
        }
    }
    if (!reflected)
        return;
    if (mirrorY)
        dir = Wrap(trig.pi - dir);
    if (mirrorX)
        dir = Wrap(trig.twoPi - dir);
    b.dir = Wrap(dir);
}

// ---------------------------------------------------------------------------------------
// Pockets

void TableEngine::CapturePocket(int ball, int pocketIndex) {
    BallState& b = balls[ball];
    const Pocket& p = pockets[pocketIndex];
    const int64_t capture = p.r + kPocketLip;
    if (Abs(b.x - p.x) > capture || Abs(b.y - p.y) > capture)
        return;
    int64_t d = FixedTrig::Distance(b.x - p.x, b.y - p.y);
    b.pocketDist = d;
    if (d > capture)
        return;
    const int64_t hole = ballDiameter * 29 / 100;
    if (d <= hole) {
        b.falling = 1;
        b.lastPocketDist = 0;
    }
    if (b.falling && d > hole + kPocketLip) {
        b.dropScale = 0;
        errorCode = kErrPocketEscape;
        d = 0;
    }
    if (!b.falling) {
        // On the lip: pulled towards the hole, harder the nearer it is.
        const int64_t k = 100000 - d * 100000 / capture;
        if (k > 5000)
            AddVelocity(ball, (p.x - b.x) * k / 100000 / 5000, (p.y - b.y) * k / 100000 / 5000);
        return;
    }
    RattleInPocket(b, p, d, hole);
}

namespace {

int QuadrantOf(const FixedTrig& t, int64_t a) {
    if (a < t.pi2)
        return 0;
    if (a < t.pi)
        return 1;
    if (a < t.pi32)
        return 2;
    return 3;
}

} // namespace

void TableEngine::RattleInPocket(BallState& b, const Pocket& p, int64_t d, int64_t hole) {
    if (d > hole && d > b.lastPocketDist) {
        // Moving out of the hole: bounce off the pocket's wall back inwards.
        const int64_t phi = trig.AngleBetween(p.x, p.y, b.x, b.y);
        const bool opposite =
            b.dir >= 0 && (QuadrantOf(trig, b.dir) - QuadrantOf(trig, phi) + 4) % 4 == 2;
        if (b.dir >= 0 && !opposite)
            b.dir = Wrap(2 * phi - b.dir + trig.pi);
        b.lastPocketDist = d;
        b.speed = b.speed * kPocketRattleKeep / 100;
        trig.VelocityFromSpeed(b);
    }
    b.dropScale = b.dropScale * 980 / 1000;
    if (b.dropScale <= 10)
        b.dropScale = 0;
    b.falling = 1;
}

// ---------------------------------------------------------------------------------------
// Determinism hash

namespace {

struct Fnv1a {
    uint64_t h = 14695981039346656037ull;
    void Add(int64_t v) {
        auto u = static_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i) {
            h ^= (u >> (8 * i)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
};

} // namespace

// HashBalls lists BallState's fields by hand. A field added, removed, resized or moved
// changes the size or one of these offsets and stops the build: hash the new field (or say
// here why it stays out, as the drawing-only orientation does), then update the figures.
static_assert(std::is_standard_layout_v<BallState>);
static_assert(sizeof(BallState) == 512);
static_assert(offsetof(BallState, orientation) == 0);
static_assert(offsetof(BallState, rollDx) == 64);
static_assert(offsetof(BallState, rollDy) == 72);
static_assert(offsetof(BallState, rollSteps) == 80);
static_assert(offsetof(BallState, x) == 88);
static_assert(offsetof(BallState, y) == 96);
static_assert(offsetof(BallState, speed) == 104);
static_assert(offsetof(BallState, dir) == 112);
static_assert(offsetof(BallState, cachedDir) == 120);
static_assert(offsetof(BallState, vx) == 128);
static_assert(offsetof(BallState, vy) == 136);
static_assert(offsetof(BallState, dropScale) == 144);
static_assert(offsetof(BallState, pocketDist) == 152);
static_assert(offsetof(BallState, lastPocketDist) == 160);
static_assert(offsetof(BallState, cachedCos) == 168);
static_assert(offsetof(BallState, cachedSin) == 176);
static_assert(offsetof(BallState, falling) == 184);
static_assert(offsetof(BallState, onCushion) == 185);
static_assert(offsetof(BallState, touching) == 186);
static_assert(offsetof(BallState, gap) == 216);
static_assert(offsetof(BallState, drawMode) == 440);
static_assert(offsetof(BallState, cushionLatch) == 441);
static_assert(offsetof(BallState, spinActive) == 442);
static_assert(offsetof(BallState, spinVectorPending) == 443);
static_assert(offsetof(BallState, spinVx) == 448);
static_assert(offsetof(BallState, spinVy) == 456);
static_assert(offsetof(BallState, spinStore) == 464);
static_assert(offsetof(BallState, spinCost) == 472);
static_assert(offsetof(BallState, followPercent) == 480);
static_assert(offsetof(BallState, followDir) == 488);
static_assert(offsetof(BallState, speedBeforeHit) == 496);
static_assert(offsetof(BallState, sideSpin) == 504);

uint64_t HashBalls(const TableEngine& engine) {
    Fnv1a f;
    for (int k = 0; k < kBallCount; ++k) {
        const BallState& b = engine.balls[k];
        for (int64_t v : {b.rollDx,
                          b.rollDy,
                          int64_t{b.rollSteps},
                          b.x,
                          b.y,
                          b.speed,
                          b.dir,
                          b.cachedDir,
                          b.vx,
                          b.vy,
                          b.dropScale,
                          b.pocketDist,
                          b.lastPocketDist,
                          b.cachedCos,
                          b.cachedSin,
                          int64_t{b.falling},
                          int64_t{b.onCushion},
                          int64_t{b.drawMode},
                          int64_t{b.cushionLatch},
                          int64_t{b.spinActive},
                          int64_t{b.spinVectorPending},
                          b.spinVx,
                          b.spinVy,
                          b.spinStore,
                          b.spinCost,
                          b.followPercent,
                          b.followDir,
                          b.speedBeforeHit,
                          b.sideSpin})
            f.Add(v);
        for (int j = 0; j < kObjectSlots; ++j) {
            f.Add(b.touching[j]);
            f.Add(b.gap[j]);
        }
    }
    return f.h;
}

} // namespace quellin

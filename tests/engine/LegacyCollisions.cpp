// Reference copy of the old step's contacts, collisions, cushions and pockets (see
// LegacyStep.h). The bodies are verbatim; only TableEngine became LegacyEngine and
// FixedTrig became LegacyTrig, and the state hash is left out. Never edit them: they are
// what the new step must match.

// Contacts between balls and jaw points, the ball-pair response, cushions, pocket throats
// and the capture of balls into pockets.

#include "LegacyStep.h"

namespace quellin::legacy {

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

} // namespace

int64_t LegacyEngine::Wrap(int64_t a) const {
    int64_t r = a % trig.twoPi;
    return r < 0 ? r + trig.twoPi : r;
}

int LegacyEngine::MouthRegionAt(int64_t x, int64_t y) const {
    const BallState* j = balls;
    if (y > j[kJawBottomLeftSide].y && x < j[kJawBottomLeftFoot].x)
        return kPocketBottomLeft;
    if (y > j[kJawBottomRightSide].y && x > j[kJawBottomRightFoot].x)
        return kPocketBottomRight;
    if (y < j[kJawTopLeftSide].y && x < j[kJawTopLeftHead].x)
        return kPocketTopLeft;
    if (y < j[kJawTopRightSide].y && x > j[kJawTopRightHead].x)
        return kPocketTopRight;
    const bool betweenMiddleJaws = j[kJawTopMiddleLeft].x < x && x < j[kJawTopMiddleRight].x;
    if (betweenMiddleJaws && y < reboundY)
        return kPocketTopMiddle;
    if (betweenMiddleJaws && y > tableHeight - reboundY)
        return kPocketBottomMiddle;
    return -1;
}

// ---------------------------------------------------------------------------------------
// Contact bookkeeping

bool LegacyEngine::TakesPartInContacts(int slot) const {
    return !balls[slot].OffTable() && !balls[slot].falling;
}

void LegacyEngine::UpdateContacts() {
    // Per-slot facts read once: the pair loop below touches every pair of 28 slots.
    bool takesPart[kObjectSlots];
    int64_t speed[kObjectSlots];
    for (int k = 0; k < kObjectSlots; ++k) {
        takesPart[k] = TakesPartInContacts(k);
        speed[k] = balls[k].speed;
    }
    const int64_t D = ballDiameter;
    const int64_t estimateAbove = D + kGapRefreshMargin;
    closePairCount = 0;
    for (int i = 0; i < kObjectSlots; ++i) {
        if (!takesPart[i])
            continue;
        int64_t* gap = balls[i].gap;
        const uint8_t* touching = balls[i].touching;
        for (int j = i + 1; j < kObjectSlots; ++j) {
            if (!takesPart[j])
                continue;
            const int64_t speedSum = speed[i] + speed[j];
            if (speedSum > 0) {
                if (!touching[j] && gap[j] > estimateAbove) { // far apart: no square root
                    gap[j] -= EstimatedApproach(speedSum);
                    if (gap[j] > D)
                        continue;
                } else {
                    UpdatePairGap(i, j);
                }
            }
            if (gap[j] <= D && gap[j] != -1 && !touching[j]) {
                closePairs[closePairCount][0] = static_cast<uint8_t>(i);
                closePairs[closePairCount][1] = static_cast<uint8_t>(j);
                ++closePairCount;
            }
        }
    }
    closePairsValid = 1;
    for (int k = 0; k < kBallCount; ++k) {
        BallState& b = balls[k];
        if (takesPart[k] && b.onCushion)
            UpdateCushionFlag(b);
    }
}

// Flags and gaps of a pair live in the record of the lower slot.
// A pair that touches, is close, or has no gap yet: measured exactly.
void LegacyEngine::UpdatePairGap(int i, int j) {
    BallState& a = balls[i];
    const int64_t D = ballDiameter;
    const BallState& b = balls[j];
    if (a.touching[j]) {
        const int64_t d = LegacyTrig::Distance(a.x - b.x, a.y - b.y);
        // Apart, or approaching again while still overlapping: the pair may collide again.
        if (d > D || (d < a.gap[j] && d < D))
            a.touching[j] = 0;
        a.gap[j] = d;
    } else {
        a.gap[j] = LegacyTrig::Distance(a.x - b.x, a.y - b.y);
    }
}

void LegacyEngine::UpdateCushionFlag(BallState& b) {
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

bool LegacyEngine::CanCollide(int slot) const {
    const BallState& b = balls[slot];
    return !b.OffTable() && !b.falling && !b.onCushion;
}

void LegacyEngine::CollideBalls() {
    ballContact = 0;
    // Responses change only velocities, so who may collide is fixed for this pass.
    bool eligible[kObjectSlots];
    for (int k = 0; k < kObjectSlots; ++k)
        eligible[k] = CanCollide(k);
    if (closePairsValid) {
        closePairsValid = 0;
        for (int n = 0; n < closePairCount; ++n)
            TryCollide(closePairs[n][0], closePairs[n][1], eligible);
        return;
    }
    for (int i = 0; i < kObjectSlots; ++i) {
        for (int j = i + 1; j < kObjectSlots; ++j)
            TryCollide(i, j, eligible);
    }
}

void LegacyEngine::TryCollide(int i, int j, const bool eligible[kObjectSlots]) {
    const BallState& a = balls[i];
    if (a.gap[j] > ballDiameter || a.gap[j] == -1 || !eligible[i] || !eligible[j] || a.touching[j])
        return;
    if (a.speed + balls[j].speed > 0) // read afresh: earlier responses change speeds
        CollidePair(i, j);
}

void LegacyEngine::CollidePair(int i, int j) {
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

void LegacyEngine::DecomposePair(int i, int j) {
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
void LegacyEngine::SplitVelocity(int which, const BallState& b, int64_t line) {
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

void LegacyEngine::StoreResponse(BallState& b, int64_t vx, int64_t vy, int32_t zeroSpeedError) {
    b.vx = vx;
    b.vy = vy;
    b.speed = LegacyTrig::Distance(vx, vy);
    b.dir = trig.DirectionOf(vx, vy);
    if ((vx != 0 || vy != 0) && b.speed == 0)
        errorCode = zeroSpeedError;
}

void LegacyEngine::RecordCushionEvent(int64_t speed) {
    if (!cushionContact || speed > cushionSpeed)
        cushionSpeed = static_cast<int32_t>(speed);
    cushionContact = 1;
}

// ---------------------------------------------------------------------------------------
// Cushions and pocket throats

void LegacyEngine::HitCushions() {
    for (int k = 0; k < kBallCount; ++k) {
        const BallState& b = balls[k];
        if (!b.OffTable() && !b.falling && !b.onCushion)
            HitCushionsFor(k);
    }
}

void LegacyEngine::HitCushionsFor(int k) {
    BallState& b = balls[k];
    const int pocket = MouthRegionAt(b.x, b.y);
    if (pocket >= 0)
        PocketMouth(b, pocket);
    else
        StraightCushion(b);
}

void LegacyEngine::StraightCushion(BallState& b) {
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
void LegacyEngine::ApplySideSpin(BallState& b, int64_t incidence) {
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

void LegacyEngine::PocketMouth(BallState& b, int pocket) {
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
void LegacyEngine::MiddleThroat(BallState& b, bool bottom) {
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
void LegacyEngine::CornerThroat(BallState& b, int pocket) {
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

void LegacyEngine::CapturePocket(int ball, int pocketIndex) {
    BallState& b = balls[ball];
    const Pocket& p = pockets[pocketIndex];
    const int64_t capture = p.r + kPocketLip;
    if (Abs(b.x - p.x) > capture || Abs(b.y - p.y) > capture)
        return;
    int64_t d = LegacyTrig::Distance(b.x - p.x, b.y - p.y);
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

int QuadrantOf(const LegacyTrig& t, int64_t a) {
    if (a < t.pi2)
        return 0;
    if (a < t.pi)
        return 1;
    if (a < t.pi32)
        return 2;
    return 3;
}

} // namespace

void LegacyEngine::RattleInPocket(BallState& b, const Pocket& p, int64_t d, int64_t hole) {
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

} // namespace quellin::legacy

// The strike, the fixed simulation step and the cue ball's follow, draw and side spin.

#include "engine/Clock.h"
#include "engine/TableEngine.h"

#include <cmath>

namespace quellin {

namespace {

// Power, side and vertical are percentages meant to lie in [-100, 100]; Shoot records
// kErrShotInput for anything beyond.
constexpr int64_t kInputLimit = 100;
// Out-of-range shot inputs are reported and still played, but never beyond this, so that
// nonsense input cannot overflow the 64-bit arithmetic.
constexpr int64_t kInputEnvelope = 1000;
// Likewise for a nonsense aim angle (the step reports it; it must not overflow).
constexpr int64_t kAngleEnvelope = 1000000000000;
constexpr int64_t kSlightDrawLimit = -15; // a back spin above this has no effect
constexpr int64_t kFullSpinInput = 90;    // ShootAt treats 90 and more as 100
// Lengths of the push vectors used after contact: PolarToXY splits 153 along the reversed shot
// line for draw, and 117 along followDir for follow, into spinVx and spinVy.
constexpr int64_t kDrawVectorLength = 153;
constexpr int64_t kFollowVectorLength = 117;
// Each release spends maxSpeed / 170 of the spin store; with the maxSpeed of 100000 that Setup
// sets, that is 588.
constexpr int64_t kSpinCostDivisor = 170;
// followPercent counts hundredths of a percent, so 10000 is full follow; growing by 26 from zero
// it reaches full after 385 build-up calls.
constexpr int64_t kFollowFull = 10000;
constexpr int64_t kFollowGrowth = 26;
constexpr int64_t kFastBallSpeed = 10000;
// Per-step speed factors out of 100000: a ball at 50000 goes to 50000 * 99973 / 100000 = 49986,
// and a ball at or below 10000 loses slightly less.
constexpr int64_t kFastFriction = 99973;
constexpr int64_t kSlowFriction = 99979;
constexpr int64_t kFrictionBase = 100000;
constexpr int32_t kOrientationPeriod = 57;
// Degrees the markings turn per pixel rolled.
constexpr float kDegreesPerPixel = 2.9f;

int64_t Abs(int64_t v) {
    return v < 0 ? -v : v;
}

// Compared without negating: the most negative value has no magnitude.
bool OutOfRange(int64_t input) {
    return input > kInputLimit || input < -kInputLimit;
}

// Whether b touches any slot in [from, to). Every flag is read, without a branch each.
bool AnyTouching(const BallState& b, int from, int to) {
    // The flags are ORed together with no early exit; an empty range (from >= to) gives false.
    uint8_t any = 0;
    for (int j = from; j < to; ++j)
        any |= b.touching[j];
    return any != 0;
}

// Clamps to [-1000, 1000]: 5000 becomes 1000 and -2000 becomes -1000, while in-range values pass
// through.
int64_t Envelope(int64_t v) {
    return v > kInputEnvelope ? kInputEnvelope : (v < -kInputEnvelope ? -kInputEnvelope : v);
}

// out = rotation(angleDeg about axis) * m, column-major like a GL rotate call.
void RotateMatrix(float m[16], float angleDeg, float ax, float ay, float az) {
    const float len = std::sqrt(ax * ax + ay * ay + az * az);
    // A zero-length axis leaves m unchanged.
    if (len == 0.0f)
        return;
    ax /= len;
    ay /= len;
    az /= len;
    const float rad = angleDeg * 3.14159265358979f / 180.0f;
    const float c = std::cos(rad);
    const float s = std::sin(rad);
    const float t = 1.0f - c;
    // Axis-angle rotation stored column-major, so each group of four entries is one column.
    const float r[16] = {ax * ax * t + c,
                         ay * ax * t + az * s,
                         ax * az * t - ay * s,
                         0.0f,
                         ax * ay * t - az * s,
                         ay * ay * t + c,
                         ay * az * t + ax * s,
                         0.0f,
                         ax * az * t + ay * s,
                         ay * az * t - ax * s,
                         az * az * t + c,
                         0.0f,
                         0.0f,
                         0.0f,
                         0.0f,
                         1.0f};
    float out[16];
    // out[col][row] sums r[row][k] * m[k][col], which gives r * m; the temporary is needed because
    // m is still being read.
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += r[k * 4 + row] * m[col * 4 + k];
            out[col * 4 + row] = sum;
        }
    }
    for (int i = 0; i < 16; ++i)
        m[i] = out[i];
}

} // namespace

// ---------------------------------------------------------------------------------------
// Strike

void TableEngine::Shoot(int64_t angle, int64_t power, int64_t side, int64_t vertical) {
    // Only the error is recorded here; the shot still plays with the clamped values.
    if (OutOfRange(power) || OutOfRange(side) || OutOfRange(vertical)) {
        errorCode = kErrShotInput;
        power = Envelope(power);
        side = Envelope(side);
        vertical = Envelope(vertical);
    }
    // The angle is clamped without setting an error.
    if (angle > kAngleEnvelope || angle < -kAngleEnvelope)
        angle = angle > 0 ? kAngleEnvelope : -kAngleEnvelope;
    // Clears every ball's motion, spin and contacts, so it has to run before the cue ball gets its
    // new direction and speed.
    ResetShotState();
    BallState& cue = balls[0];
    cue.dir = angle;
    // Power is a percentage of maxSpeed: 40 with maxSpeed 100000 gives 40000.
    cue.speed = maxSpeed * power / 100;
    trig.VelocityFromSpeed(cue);

    // Positive vertical is follow. From -1 to -14 it counts as zero follow, and from -15 down it
    // is draw of magnitude -vertical, so -10 gives no spin and -40 gives draw 40.
    if (vertical >= 0)
        SetVerticalSpin(vertical, false);
    else if (vertical > kSlightDrawLimit)
        SetVerticalSpin(0, false);
    else
        SetVerticalSpin(-vertical, true);
    SetSideSpin(Abs(side), side < 0);
}

void TableEngine::ShootAt(int64_t power, int64_t side, int64_t vertical, int32_t xPx, int32_t yPx) {
    // Inputs near the ends snap to full: 95 becomes 100 and -92 becomes -100.
    if (vertical >= kFullSpinInput)
        vertical = kInputLimit;
    else if (vertical <= -kFullSpinInput)
        vertical = -kInputLimit;
    const BallState& cue = balls[0];
    // Pixels become table units at 100000 per pixel, measured from the cue ball's centre.
    const int64_t dir =
        trig.DirectionOf(int64_t{xPx} * 100000 - cue.x, int64_t{yPx} * 100000 - cue.y);
    Shoot(dir, power, side, vertical);
}

void TableEngine::BreakShot() {
    const uint32_t ms = Clock().MillisecondsSinceStart();
    // The clock picks a small deviation, capped at pi4. An even value is negated, so 7 stays +7
    // while 8 becomes -8, which spreads breaks to both sides of the 3pi/2 line.
    int64_t deviation = static_cast<int64_t>(ms % static_cast<uint32_t>(trig.scale / 20));
    if (deviation > trig.pi4)
        deviation = trig.pi4;
    if (deviation % 2 == 0)
        deviation = -deviation;

    ResetShotState();
    BallState& cue = balls[0];
    cue.dir = trig.pi * 3 / 2 + deviation;
    cue.speed = maxSpeed * 100 / 100;
    trig.VelocityFromSpeed(cue);
    SetVerticalSpin(0, false);
    SetSideSpin(0, false);
}

// A negative magnitude is flagged but still used below.
void TableEngine::SetVerticalSpin(int64_t magnitude, bool draw) {
    if (magnitude < 0)
        errorCode = kErrVerticalSpinInput;
    BallState& cue = balls[0];
    // All spin state is rebuilt so nothing carries over from the last shot. spinVectorPending
    // makes the first follow release compute its vector.
    cue.spinStore = 0;
    cue.spinActive = 0;
    cue.spinVectorPending = 1;
    cue.followPercent = 0;
    cue.spinCost = maxSpeed / kSpinCostDivisor;
    cue.drawMode = draw ? 1 : 0;
    if (draw) {
        // Draw stores magnitude percent of the speed Shoot just set: speed 80000 with magnitude 50
        // stores 40000.
        cue.spinStore = cue.speed * magnitude / 100;
        // Opposite of the shot direction, kept below 2pi when dir exceeds pi: dir pi/2 gives
        // 3pi/2.
        const int64_t reverse = cue.dir > trig.pi ? cue.dir - trig.pi : cue.dir + trig.pi;
        trig.PolarToXY(reverse, kDrawVectorLength, cue.spinVx, cue.spinVy);
    } else {
        // Converts a percentage to hundredths: 30 becomes 3000.
        cue.followPercent = magnitude * 100;
        cue.followDir = cue.dir;
    }
}

void TableEngine::SetSideSpin(int64_t magnitude, bool negative) {
    if (magnitude < 0)
        errorCode = kErrSideSpinInput;
    // Full side spin is 0.6 of pi4, so magnitude 50 gives (pi4 * 6 / 10) * 50 / 100.
    const int64_t spin = (trig.pi4 * 6 / 10) * magnitude / 100;
    balls[0].sideSpin = negative ? -spin : spin;
}

// ---------------------------------------------------------------------------------------
// The step

void TableEngine::Step() {
    // Contacts are refreshed before collisions, and one quiet zone is shared by the cushion pass
    // and every ball's pocket test.
    UpdateContacts();
    ClearCushionEvent();
    CollideBalls();
    const QuietZone quiet = FindQuietZone();
    HitCushions(quiet);
    StartBallPass();
    // stepCount has already been advanced by StartBallPass, so this is true on steps 10, 20 and so
    // on, and RunCueSpin's every-fifth test counts the same way.
    const bool tenth = stepCount % 10 == 0;
    const int64_t spinLimit = trig.scale * 6 / 10;
    for (int k = 0; k < kBallCount; ++k) {
        if (!balls[k].OffTable())
            AdvanceBall(k, tenth, quiet, spinLimit);
    }
}

void TableEngine::ClearCushionEvent() {
    cushionContact = 0;
}

void TableEngine::StartBallPass() {
    stepCount += 1;
    ballLeftTable = 0;
    anyMoving = 0;
}

void TableEngine::AdvanceBall(int k, bool tenth, const QuietZone& quiet, int64_t spinLimit) {
    BallState& b = balls[k];
    // Uses the speed before friction, so a ball that stops this step still counts as moving.
    if (b.speed > 0)
        anyMoving = 1;
    // Inside the quiet zone no pocket mouth is looked up; -1 means no pocket.
    const int pocket = quiet.Holds(b.x, b.y) ? -1 : MouthRegionAt(b.x, b.y);
    if (pocket >= 0)
        CapturePocket(k, pocket);
    RemoveIfDropped(b);
    if (k == 0 && !b.falling)
        RunCueSpin();
    CheckConsistency(b, spinLimit);
    if (b.speed > 0)
        ApplyFriction(b);
    else
        b.rollSteps = 0;
    DecaySideSpin(b, tenth);
    // Moves by the velocity left after spin and friction.
    b.x += b.vx;
    b.y += b.vy;
}

void TableEngine::RemoveIfDropped(BallState& b) {
    // A falling ball leaves once its dropScale or its speed reaches zero; with dropScale 5000 and
    // speed 200 it stays.
    if (!b.falling || (b.dropScale != 0 && b.speed != 0))
        return;
    b.x = kOffTable;
    b.y = kOffTable;
    b.vx = 0;
    b.vy = 0;
    b.speed = 0;
    ballLeftTable = 1;
}

// spinLimit: scale * 6 / 10, worked out once a step (the floor is its negation exactly).
void TableEngine::CheckConsistency(const BallState& b, int64_t spinLimit) {
    // Each failing check overwrites errorCode, so the last failure in this order is the one that
    // survives.
    if (b.sideSpin < -spinLimit || b.sideSpin > spinLimit)
        errorCode = kErrSideSpinRange;
    if (Abs(b.vx) > maxSpeed || Abs(b.vy) > maxSpeed || b.speed > maxSpeed)
        errorCode = kErrSpeedLimit;
    const bool hasVelocity = b.vx != 0 || b.vy != 0;
    // -1 is the direction ResetShotState gives a ball at rest.
    if ((b.speed != 0 || hasVelocity) && b.dir == -1)
        errorCode = kErrNoDirection;
    if (hasVelocity && b.speed == 0)
        errorCode = kErrVelocityWithoutSpeed;
    const bool outside = b.x < 0 || b.x > tableWidth || b.y < 0 || b.y > tableHeight;
    // Balls already removed sit at kOffTable and are expected to lie outside.
    if (outside && !b.OffTable())
        errorCode = kErrOutsideTable;
    if (b.dir == trig.twoPi)
        errorCode = kErrDirectionTwoPi;
}

void TableEngine::ApplyFriction(BallState& b) {
    const int64_t k = b.speed > kFastBallSpeed ? kFastFriction : kSlowFriction;
    b.speed = b.speed * k / kFrictionBase;
    trig.VelocityFromSpeed(b);
    // The markings turn only when fixed-point trig is in use.
    if (!trig.useFpu)
        UpdateOrientation(b);
}

// Turns the drawn markings once every 57 steps by the distance rolled since the last turn.
void TableEngine::UpdateOrientation(BallState& b) {
    // Turns happen at rollSteps 0, 57, 114 and so on; between them velocities build up. Step 0 has
    // nothing rolled yet, so it only restarts the running total with the current velocity.
    if (b.rollSteps % kOrientationPeriod != 0) {
        b.rollDx += b.vx;
        b.rollDy += b.vy;
        b.rollSteps += 1;
        return;
    }
    if (b.rollSteps > 0) {
        // Multiplying by 0.00001 turns table units into pixels before scaling to degrees.
        const float fx = static_cast<float>(b.rollDx) * 0.00001f;
        const float fy = static_cast<float>(b.rollDy) * 0.00001f;
        const float angle = std::sqrt(fx * fx + fy * fy) * kDegreesPerPixel;
        RotateMatrix(b.orientation, angle, fy, fx, 0.0f);
    }
    b.rollDx = b.vx;
    b.rollDy = b.vy;
    b.rollSteps += 1;
}

void TableEngine::DecaySideSpin(BallState& b, bool tenth) {
    if (b.sideSpin != 0 && tenth)
        b.sideSpin = b.sideSpin * 996 / 1000;
}

void TableEngine::AddVelocity(int ball, int64_t dvx, int64_t dvy) {
    BallState& b = balls[ball];
    const int64_t vx = b.vx + dvx;
    const int64_t vy = b.vy + dvy;
    // If either component or the resulting speed would pass maxSpeed, the whole change is dropped
    // and the ball keeps its old motion.
    if (Abs(vx) > maxSpeed || Abs(vy) > maxSpeed)
        return;
    const int64_t s = FixedTrig::Distance(vx, vy);
    if (s > maxSpeed)
        return;
    b.vx = vx;
    b.vy = vy;
    // Direction and speed are recomputed from the new components.
    b.dir = trig.DirectionOf(vx, vy);
    b.speed = s;
    if ((vx != 0 || vy != 0) && s == 0)
        errorCode = kErrAddVelocity;
}

// ---------------------------------------------------------------------------------------
// Cue-ball spin

void TableEngine::RunCueSpin() {
    BallState& cue = balls[0];
    // Slots below kFirstJawSlot are balls and the rest up to kObjectSlots are jaws, which count
    // together with onCushion as cushion contact.
    const bool ballHit = AnyTouching(cue, 1, kFirstJawSlot);
    const bool cushionHit = cue.onCushion != 0 || AnyTouching(cue, kFirstJawSlot, kObjectSlots);

    bool checkNewCushion = true;
    // Before activation, any ball hit activates spin, but a cushion activates only draw; follow
    // just turns to the new line. speedBeforeHit keeps tracking speed until spin activates.
    if (!cue.spinActive) {
        if (ballHit)
            cue.spinActive = 1;
        if (cushionHit) {
            if (cue.drawMode)
                cue.spinActive = 1;
            else
                cue.followDir = cue.dir; // the follow pushes along the line off the cushion
        }
        if (!cue.spinActive)
            cue.speedBeforeHit = cue.speed;
        cue.cushionLatch = 0;
        checkNewCushion = cue.spinActive != 0;
    }
    if (checkNewCushion) {
        // Acts only when cushion contact begins. Draw loses 20% (40000 becomes 32000), including
        // on the step a cushion activates it, while follow ends. The latch stops a lasting contact
        // from repeating this.
        if (cushionHit && !cue.cushionLatch) {
            if (cue.drawMode)
                cue.spinStore -= cue.spinStore * 20 / 100;
            else
                StopSpin(cue);
        }
        cue.cushionLatch = cushionHit ? 1 : 0;
    }

    // Build-up and release run every fifth step, and release pauses while the ball is on a
    // cushion.
    if (stepCount % 5 != 0)
        return;
    if (!cue.spinActive)
        BuildUpSpin(cue);
    else if (!cue.onCushion)
        ReleaseSpin();
}

// Before the first contact: draw wears off, follow grows with the rolling ball.
void TableEngine::BuildUpSpin(BallState& cue) {
    if (cue.drawMode) {
        // Draw wears 0.5% of its store per call at speeds up to 65000 and 0.2% above, with at
        // least 25: a store of 40000 at speed 50000 loses 200, and a store of 4000 loses 25.
        int64_t wear = cue.spinStore * (cue.speed <= 65000 ? 5 : 2) / 1000;
        if (wear < 25)
            wear = 25;
        cue.spinStore -= wear;
    }
    if (cue.spinStore <= 0) {
        cue.spinStore = 0;
        cue.drawMode = 0; // a spent draw turns into natural follow
    }
    if (!cue.drawMode) {
        if (cue.followPercent < kFollowFull)
            cue.followPercent += kFollowGrowth;
        // The follow store is whole percents of the current speed: followPercent 3000 at speed
        // 60000 gives 18000.
        cue.spinStore = (cue.followPercent / 100) * cue.speed / 100;
    }
}

// After contact: a constant push along the shot (follow) or back (draw) every fifth step.
void TableEngine::ReleaseSpin() {
    BallState& cue = balls[0];
    if (cue.spinStore <= 0) {
        StopSpin(cue);
        return;
    }
    // The follow vector is built once, from followDir, at the first release; the draw vector was
    // set in SetVerticalSpin.
    if (!cue.drawMode && cue.spinVectorPending) {
        trig.PolarToXY(cue.followDir, kFollowVectorLength, cue.spinVx, cue.spinVy);
        cue.spinVectorPending = 0;
    }
    // With a cost of 588, a store of 18000 gives 31 pushes; the last leaves -228 and the next call
    // stops.
    cue.spinStore -= cue.spinCost;
    AddVelocity(0, cue.spinVx, cue.spinVy);
    // Spin ends once a push makes the ball faster than before contact, or when speed reaches
    // maxSpeed.
    if (cue.speed > cue.speedBeforeHit || cue.speed == maxSpeed)
        StopSpin(cue);
}

void TableEngine::StopSpin(BallState& cue) {
    // drawMode is left as it is, and the pending flag makes a later follow rebuild its vector.
    cue.followPercent = 0;
    cue.spinVectorPending = 1;
    cue.spinActive = 0;
    cue.spinStore = 0;
}

} // namespace quellin

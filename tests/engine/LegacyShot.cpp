// Reference copy of the old step, friction and cue-ball spin (see LegacyStep.h). The bodies
// are verbatim; only TableEngine became LegacyEngine and FixedTrig became LegacyTrig, and
// the strike, which did not change, is left out with its constants. Never edit them: they
// are what the new step must match.

// The strike, the fixed simulation step and the cue ball's follow, draw and side spin.

#include "LegacyStep.h"

#include <cmath>

namespace quellin::legacy {

namespace {

// Length of the follow push. ReleaseSpin turns it into spinVx and spinVy along followDir, so each
// release adds a vector of about this length to the cue ball's velocity.
constexpr int64_t kFollowVectorLength = 117;
// Cap on followPercent, which holds hundredths of a percent. BuildUpSpin divides it by 100, so the
// full value gives a store equal to the speed.
constexpr int64_t kFollowFull = 10000;
// Added to followPercent on each build-up call. Growth only stops once the cap is reached or
// passed, so 384 calls give 9984 and the 385th overshoots to 10010.
constexpr int64_t kFollowGrowth = 26;
// Only speeds strictly above this use the fast factor; a speed of exactly 10000 takes the slow
// one.
constexpr int64_t kFastBallSpeed = 10000;
// Each factor is divided by kFrictionBase with truncation: 100000 becomes 99973 under the fast
// factor, and 10000 becomes 9997 under the slow one.
constexpr int64_t kFastFriction = 99973;
constexpr int64_t kSlowFriction = 99979;
constexpr int64_t kFrictionBase = 100000;
constexpr int32_t kOrientationPeriod = 57;
constexpr float kDegreesPerPixel = 2.9f;

int64_t Abs(int64_t v) {
    return v < 0 ? -v : v;
}

// out = rotation(angleDeg about axis) * m, column-major like a GL rotate call.
void RotateMatrix(float m[16], float angleDeg, float ax, float ay, float az) {
    const float len = std::sqrt(ax * ax + ay * ay + az * az);
    if (len == 0.0f)
        return;
    ax /= len;
    ay /= len;
    az /= len;
    const float rad = angleDeg * 3.14159265358979f / 180.0f;
    const float c = std::cos(rad);
    const float s = std::sin(rad);
    const float t = 1.0f - c;
    // Axis-angle rotation stored column-major, with element (row, col) at index col * 4 + row.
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
    // The product goes to a temporary because every output element reads a whole column of m.
    // Writing into m in place would mix old and new values.
    float out[16];
    // out(row, col) is the sum of r(row, k) times m(k, col), so the rotation is applied after
    // whatever m already holds.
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
// The step

void LegacyEngine::Step() {
    // Contacts are refreshed first so the cue spin sees this step's touching flags. The collision
    // and cushion passes finish before any ball moves.
    UpdateContacts();
    ClearCushionEvent();
    CollideBalls();
    HitCushions();
    StartBallPass();
    // Taken after StartBallPass has incremented stepCount, so with a count starting at 0 the decay
    // falls on the 10th, 20th and later steps.
    const bool tenth = stepCount % 10 == 0;
    for (int k = 0; k < kBallCount; ++k) {
        if (!balls[k].OffTable())
            AdvanceBall(k, tenth);
    }
}

void LegacyEngine::ClearCushionEvent() {
    cushionContact = 0;
}

// Resets the flags that AdvanceBall and RemoveIfDropped set, so after the pass they describe this
// step only.
void LegacyEngine::StartBallPass() {
    stepCount += 1;
    ballLeftTable = 0;
    anyMoving = 0;
}

void LegacyEngine::AdvanceBall(int k, bool tenth) {
    BallState& b = balls[k];
    // Tested before friction, so the step in which a ball slows to 0 still reports movement; the
    // next step is the first to report rest.
    if (b.speed > 0)
        anyMoving = 1;
    const int pocket = MouthRegionAt(b.x, b.y);
    // A negative result means no mouth region holds this point.
    if (pocket >= 0)
        CapturePocket(k, pocket);
    RemoveIfDropped(b);
    // The spin runs before friction, so BuildUpSpin sees the speed the ball had at the start of
    // its advance.
    if (k == 0 && !b.falling)
        RunCueSpin();
    CheckConsistency(b);
    // A resting ball gets no friction and its rollSteps is zeroed. Its next roll therefore starts
    // in UpdateOrientation's turning branch, which rotates nothing at count 0 and only opens a new
    // window.
    if (b.speed > 0)
        ApplyFriction(b);
    else
        b.rollSteps = 0;
    DecaySideSpin(b, tenth);
    // Moves by the velocity left after any spin push and friction.
    b.x += b.vx;
    b.y += b.vy;
}

void LegacyEngine::RemoveIfDropped(BallState& b) {
    // Only a falling ball is removed, and only once its dropScale or its speed has reached 0.
    if (!b.falling || (b.dropScale != 0 && b.speed != 0))
        return;
    b.x = kOffTable;
    b.y = kOffTable;
    b.vx = 0;
    b.vy = 0;
    b.speed = 0;
    ballLeftTable = 1;
}

// Each failing check overwrites errorCode and nothing here clears it. When several fail, the last
// in this order wins, and the 2PI direction test comes last.
void LegacyEngine::CheckConsistency(const BallState& b) {
    // With scale 10000 the allowed range is -6000 to 6000, both ends included.
    const int64_t spinLimit = trig.scale * 6 / 10;
    const int64_t spinFloor = trig.scale * -6 / 10;
    if (b.sideSpin < spinFloor || b.sideSpin > spinLimit)
        errorCode = kErrSideSpinRange;
    if (Abs(b.vx) > maxSpeed || Abs(b.vy) > maxSpeed || b.speed > maxSpeed)
        errorCode = kErrSpeedLimit;
    const bool hasVelocity = b.vx != 0 || b.vy != 0;
    // A direction of -1 is only allowed while the ball has neither speed nor velocity.
    if ((b.speed != 0 || hasVelocity) && b.dir == -1)
        errorCode = kErrNoDirection;
    if (hasVelocity && b.speed == 0)
        errorCode = kErrVelocityWithoutSpeed;
    // A ball parked off the table is exempt. Positions exactly at 0 or at the table size count as
    // inside.
    const bool outside = b.x < 0 || b.x > tableWidth || b.y < 0 || b.y > tableHeight;
    if (outside && !b.OffTable())
        errorCode = kErrOutsideTable;
    if (b.dir == trig.twoPi)
        errorCode = kErrDirectionTwoPi;
}

void LegacyEngine::ApplyFriction(BallState& b) {
    // Example: 10001 is above the threshold, so 10001 * 99973 / 100000 truncates to 9998. A speed
    // of 1 becomes 0.
    const int64_t k = b.speed > kFastBallSpeed ? kFastFriction : kSlowFriction;
    b.speed = b.speed * k / kFrictionBase;
    // The velocity is rebuilt from the reduced speed and the stored direction rather than scaled
    // on its own.
    trig.VelocityFromSpeed(b);
    // The markings are turned only in integer mode.
    if (!trig.useFpu)
        UpdateOrientation(b);
}

// Turns the drawn markings once every 57 steps by the distance rolled since the last turn.
void LegacyEngine::UpdateOrientation(BallState& b) {
    // Turns happen when rollSteps is a multiple of 57. In between, each step's velocity is summed,
    // so a turn covers the 57 steps since the last one.
    if (b.rollSteps % kOrientationPeriod != 0) {
        b.rollDx += b.vx;
        b.rollDy += b.vy;
        b.rollSteps += 1;
        return;
    }
    if (b.rollSteps > 0) {
        const float fx = static_cast<float>(b.rollDx) * 0.00001f;
        const float fy = static_cast<float>(b.rollDy) * 0.00001f;
        const float angle = std::sqrt(fx * fx + fy * fy) * kDegreesPerPixel;
        // The axis takes the summed offsets with x and y swapped. A zero sum gives a zero axis,
        // which RotateMatrix ignores.
        RotateMatrix(b.orientation, angle, fy, fx, 0.0f);
    }
    // This step's velocity opens the next window instead of being dropped.
    b.rollDx = b.vx;
    b.rollDy = b.vy;
    b.rollSteps += 1;
}

void LegacyEngine::DecaySideSpin(BallState& b, bool tenth) {
    // The division truncates toward zero: 4712 becomes 4693 and -4712 becomes -4693.
    if (b.sideSpin != 0 && tenth)
        b.sideSpin = b.sideSpin * 996 / 1000;
}

void LegacyEngine::AddVelocity(int ball, int64_t dvx, int64_t dvy) {
    BallState& b = balls[ball];
    const int64_t vx = b.vx + dvx;
    const int64_t vy = b.vy + dvy;
    // The sum is refused whole, leaving the ball unchanged, when a component or the resulting
    // distance exceeds maxSpeed.
    if (Abs(vx) > maxSpeed || Abs(vy) > maxSpeed)
        return;
    const int64_t s = LegacyTrig::Distance(vx, vy);
    if (s > maxSpeed)
        return;
    b.vx = vx;
    b.vy = vy;
    // Direction and speed are recomputed from the summed velocity, not kept from before.
    b.dir = trig.DirectionOf(vx, vy);
    b.speed = s;
    if ((vx != 0 || vy != 0) && s == 0)
        errorCode = kErrAddVelocity;
}

// ---------------------------------------------------------------------------------------
// Cue-ball spin

void LegacyEngine::RunCueSpin() {
    BallState& cue = balls[0];
    bool ballHit = false;
    // Slots below kFirstJawSlot count as balls and slots from it on count as cushions, along with
    // the ball's own onCushion flag.
    bool cushionHit = cue.onCushion != 0;
    for (int j = 1; j < kObjectSlots; ++j) {
        if (!cue.touching[j])
            continue;
        if (j < kFirstJawSlot)
            ballHit = true;
        else
            cushionHit = true;
    }

    bool checkNewCushion = true;
    // While the spin is inactive, a ball contact starts the release, but a cushion starts it only
    // for draw. speedBeforeHit keeps tracking the current speed and becomes the cap in
    // ReleaseSpin.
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
        // The new-cushion penalty below runs in this step only if the spin has just become active.
        checkNewCushion = cue.spinActive != 0;
    }
    if (checkNewCushion) {
        // The latch fires the penalty once per stretch of cushion contact. A draw store loses 20
        // percent (80000 becomes 64000), while follow is stopped outright.
        if (cushionHit && !cue.cushionLatch) {
            if (cue.drawMode)
                cue.spinStore -= cue.spinStore * 20 / 100;
            else
                StopSpin(cue);
        }
        cue.cushionLatch = cushionHit ? 1 : 0;
    }

    // stepCount has already been incremented, so build-up and release happen on steps 5, 10 and so
    // on.
    if (stepCount % 5 != 0)
        return;
    // Release waits while the cue ball is on a cushion.
    if (!cue.spinActive)
        BuildUpSpin(cue);
    else if (!cue.onCushion)
        ReleaseSpin();
}

// Before the first contact: draw wears off, follow grows with the rolling ball.
void LegacyEngine::BuildUpSpin(BallState& cue) {
    if (cue.drawMode) {
        // Wear is 0.5 percent of the store at speeds up to 65000 and 0.2 percent above, never less
        // than 25. A store of 80000 at full speed loses 160; a store of 4000 loses 25.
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
        // Integer division turns any followPercent below 100 into 0, so the store stays 0 until
        // the fourth increment gives 104. Then a speed of 40000 gives a store of 400.
        cue.spinStore = (cue.followPercent / 100) * cue.speed / 100;
    }
}

// After contact: a constant push along the shot (follow) or back (draw) every fifth step.
void LegacyEngine::ReleaseSpin() {
    BallState& cue = balls[0];
    if (cue.spinStore <= 0) {
        StopSpin(cue);
        return;
    }
    // The follow vector is computed once from followDir and reused until StopSpin sets the pending
    // flag again. Draw uses the spinVx and spinVy already stored.
    if (!cue.drawMode && cue.spinVectorPending) {
        trig.PolarToXY(cue.followDir, kFollowVectorLength, cue.spinVx, cue.spinVy);
        cue.spinVectorPending = 0;
    }
    // The cost is charged even when AddVelocity refuses the push.
    cue.spinStore -= cue.spinCost;
    AddVelocity(0, cue.spinVx, cue.spinVy);
    // Stops once the pushes have made the ball faster than it was before the contact, or it has
    // reached maxSpeed.
    if (cue.speed > cue.speedBeforeHit || cue.speed == maxSpeed)
        StopSpin(cue);
}

void LegacyEngine::StopSpin(BallState& cue) {
    // Clearing followPercent makes any later follow build up from zero again.
    cue.followPercent = 0;
    cue.spinVectorPending = 1;
    cue.spinActive = 0;
    cue.spinStore = 0;
}

} // namespace quellin::legacy

// Table geometry, the rack, the per-shot reset and ball-in-hand placement.

#include "engine/TableEngine.h"

namespace quellin {

namespace {

// Lengths are in table units; Setup multiplies pixels by kUnitsPerPixel.
constexpr int64_t kBallDiameter = 3000000;
constexpr int64_t kCushionInsetX = 4650000;
constexpr int64_t kCushionInsetY = 4800000;
constexpr int64_t kReboundX = 6150000;
constexpr int64_t kReboundY = 6300000;
constexpr int64_t kMaxSpeed = 100000;
constexpr int64_t kRackRowGap = 10000; // keeps racked rows a hair apart
// Full dropScale, restored each shot and on every placement attempt.
constexpr int64_t kFullDropScale = 10000;
// Extra pixels auto placement keeps between the cue ball and other balls.
constexpr int32_t kAutoPlaceMarginPx = 5;

} // namespace

int32_t GroupOfSlot(int slot) {
    // Slot 0 is the cue, 1 the black, 2 to 8 reds and 9 to 15 yellows; any other slot maps to 0.
    if (slot == 0)
        return kGroupCue;
    if (slot == 1)
        return kGroupBlack;
    if (slot >= 2 && slot <= 8)
        return kGroupReds;
    if (slot >= 9 && slot <= 15)
        return kGroupYellows;
    return 0;
}

void TableEngine::Setup(int64_t width, int64_t height) {
    widthPx = static_cast<int32_t>(width);
    heightPx = static_cast<int32_t>(height);
    tableWidth = width * kUnitsPerPixel;
    tableHeight = height * kUnitsPerPixel;
    halfWidth = tableWidth / 2;
    halfHeight = tableHeight / 2;
    errorCode = 0;
    // trig must be ready before the Sin and Cos below and before Rack.
    trig.Init(false);

    ballDiameter = kBallDiameter;
    ballRadius = kBallDiameter / 2;
    cushionInsetX = kCushionInsetX;
    cushionInsetY = kCushionInsetY;
    reboundX = kReboundX;
    reboundY = kReboundY;
    maxSpeed = kMaxSpeed;
    // 78% of the diameter: 2340000.
    pocketRadius = ballDiameter * 78 / 100;

    const int64_t r = pocketRadius;
    // Corner pocket centres sit a quarter diameter (750000) outside the cushion insets, at 3900000
    // and 4050000; middle pockets sit one pocket radius beyond the long cushions.
    const int64_t cornerOffset = ballDiameter * 25 / 100;
    const int64_t cornerX = cushionInsetX - cornerOffset;
    const int64_t cornerY = cushionInsetY - cornerOffset;
    pockets[kPocketTopMiddle] = {halfWidth, cushionInsetY - r, r};
    pockets[kPocketBottomMiddle] = {halfWidth, tableHeight - cushionInsetY + r, r};
    pockets[kPocketBottomRight] = {tableWidth - cornerX, tableHeight - cornerY, r};
    pockets[kPocketTopRight] = {tableWidth - cornerX, cornerY, r};
    pockets[kPocketTopLeft] = {cornerX, cornerY, r};
    pockets[kPocketBottomLeft] = {cornerX, tableHeight - cornerY, r};

    // 2 sin45 (r + R) - D, with sin scaled by trig.scale: about 2 * 0.7071 * 3840000 - 3000000, or
    // roughly 2430000.
    cornerJawOffset = 2 * trig.Sin(trig.pi4) * (r + ballRadius) / trig.scale - ballDiameter;
    jawDiagX = ballRadius * trig.Cos(trig.pi4) / trig.scale;
    jawDiagY = ballRadius * trig.Sin(trig.pi4) / trig.scale;
    drawDiagX = (9000000 / 4) * trig.Cos(trig.pi4) / trig.scale;
    drawDiagY = (9000000 / 4) * trig.Sin(trig.pi4) / trig.scale;

    // Three quarters of the length between the 4650000 insets: a width of 60000000 gives 50700000
    // * 75 / 100 + 4650000 = 42675000. dRadius is a quarter of the height between the insets.
    baulkX = (tableWidth - 9300000) * 75 / 100 + 4650000;
    dCentreY = tableHeight / 2;
    dRadius = (tableHeight - 9600000) * 25 / 100;

    // Rack reads cornerJawOffset, so it must come after it.
    Rack();
    ResetShotState();
}

void TableEngine::Rack() {
    const int64_t W = tableWidth;
    const int64_t H = tableHeight;
    const int64_t D = ballDiameter;
    const int64_t R = ballRadius;
    auto place = [this](int slot, int64_t x, int64_t y) {
        balls[slot].x = x;
        balls[slot].y = y;
    };

    place(0, W - W / 4, H / 2);

    const int64_t spot = (W - 9300000) / 4 + 4650000;
    // Row spacing of a tight triangle, D cos30, plus the small gap.
    const int64_t rowStep = D * trig.Cos(trig.pi / 6) / trig.scale + kRackRowGap;
    const int64_t mid = H / 2;
    // Five rows of 1 to 5 balls, with the apex nearest the cue ball and the black in the middle of
    // the third row.
    place(3, spot + 2 * rowStep, mid);
    place(14, spot + rowStep, mid - R);
    place(2, spot + rowStep, mid + R);
    place(8, spot, mid - D);
    place(1, spot, mid);
    place(9, spot, mid + D);
    place(15, spot - rowStep, mid - 3 * R);
    place(4, spot - rowStep, mid - R);
    place(10, spot - rowStep, mid + R);
    place(6, spot - rowStep, mid + 3 * R);
    place(5, spot - 2 * rowStep, mid - 2 * D);
    place(13, spot - 2 * rowStep, mid - D);
    place(7, spot - 2 * rowStep, mid);
    place(11, spot - 2 * rowStep, mid + D);
    place(12, spot - 2 * rowStep, mid + 2 * D);

    // Jaw points: ball-sized circles whose centres lie R outside the cushion faces.
    const int64_t middleOffset = pocketRadius + R;
    const int64_t faceX = cushionInsetX - R;
    const int64_t faceY = cushionInsetY - R;
    const int64_t J = cornerJawOffset;
    place(kJawBottomMiddleLeft, W / 2 - middleOffset, H - faceY);
    place(kJawBottomMiddleRight, W / 2 + middleOffset, H - faceY);
    place(kJawTopMiddleLeft, W / 2 - middleOffset, faceY);
    place(kJawTopMiddleRight, W / 2 + middleOffset, faceY);
    // Corner jaws are offset by J beyond the rebound lines.
    place(kJawBottomLeftSide, faceX, H - reboundY - J);
    place(kJawBottomLeftFoot, reboundX + J, H - faceY);
    place(kJawTopLeftSide, faceX, reboundY + J);
    place(kJawTopLeftHead, reboundX + J, faceY);
    place(kJawTopRightHead, W - reboundX - J, faceY);
    place(kJawTopRightSide, W - faceX, reboundY + J);
    place(kJawBottomRightFoot, W - reboundX - J, H - faceY);
    place(kJawBottomRightSide, W - faceX, H - reboundY - J);
}

void TableEngine::ResetShotState() {
    for (BallState& b : balls) {
        b.rollDx = 0;
        b.rollDy = 0;
        b.rollSteps = 0;
        b.vx = 0;
        b.vy = 0;
        b.onCushion = 0;
        b.speed = 0;
        b.dir = -1;
        b.cachedDir = -2;
        // Positions are kept; balls already off the table start out falling.
        b.falling = b.OffTable() ? 1 : 0;
        b.dropScale = kFullDropScale;
        b.spinActive = 0;
        b.spinVx = 0;
        b.spinVy = 0;
        b.sideSpin = 0;
        for (int j = 0; j < kObjectSlots; ++j) {
            b.touching[j] = 0;
            b.gap[j] = -1;
        }
    }
    anyMoving = 0;
    // Restarts the fifth-step and tenth-step cadences.
    stepCount = 0;
}

bool TableEngine::TryPlaceCueBall(int32_t marginPx, int32_t /*reserved*/, int32_t xPx,
                                  int32_t yPx) {
    BallState& cue = balls[0];
    // Reset even when the placement is refused.
    cue.dropScale = kFullDropScale;
    const int64_t x = int64_t{xPx} * kUnitsPerPixel;
    const int64_t y = int64_t{yPx} * kUnitsPerPixel;
    // A box test comes first: the D reaches only from baulkX rightward. The exact distance test
    // follows, and a point at distance exactly dRadius is accepted.
    if (x < baulkX || x > baulkX + dRadius || y < dCentreY - dRadius || y > dCentreY + dRadius)
        return false;
    if (FixedTrig::Distance(x - baulkX, y - dCentreY) > dRadius)
        return false;
    // One diameter plus the margin, in units.
    const int64_t clearance = ballDiameter + int64_t{marginPx} * kUnitsPerPixel;
    for (int k = 1; k < kBallCount; ++k) {
        const BallState& b = balls[k];
        if (b.OffTable() || b.x <= halfWidth)
            continue; // balls left of the middle cannot reach the D
        if (FixedTrig::Distance(b.x - x, b.y - y) <= clearance)
            return false;
    }
    cue.x = x;
    cue.y = y;
    return true;
}

// Scans columns one pixel apart rightward from baulkX. Each column is searched from the centre
// downward, then from the centre upward, stopping 50000 short of the rim. The first fit wins; if
// none fits, the error is set.
void TableEngine::PlaceCueBallAuto() {
    auto tryAt = [this](int64_t x, int64_t y) {
        return TryPlaceCueBall(kAutoPlaceMarginPx, 0, static_cast<int32_t>(x / kUnitsPerPixel),
                               static_cast<int32_t>(y / kUnitsPerPixel));
    };
    for (int64_t x = baulkX; x < baulkX + dRadius; x += kUnitsPerPixel) {
        for (int64_t y = dCentreY; y < dCentreY + dRadius - 50000; y += kUnitsPerPixel) {
            if (tryAt(x, y))
                return;
        }
        for (int64_t y = dCentreY; y > dCentreY - dRadius + 50000; y -= kUnitsPerPixel) {
            if (tryAt(x, y))
                return;
        }
    }
    errorCode = kErrNoPlaceInD;
}

ShotTally TableEngine::TallyShot(uint8_t counted[kBallCount]) const {
    ShotTally tally{};
    for (int k = 0; k < kBallCount; ++k) {
        const int32_t group = GroupOfSlot(k);
        if (balls[k].OffTable()) {
            // counted persists across calls, so each potted ball is tallied only once; cuePotted
            // is reported every time.
            if (counted[k])
                continue;
            counted[k] = 1;
            if (group == kGroupBlack)
                tally.blackPotted = true;
            else if (group == kGroupReds)
                ++tally.potted10;
            else if (group == kGroupYellows)
                ++tally.potted20;
        } else if (group == kGroupReds) {
            ++tally.onTable10;
        } else if (group == kGroupYellows) {
            ++tally.onTable20;
        }
    }
    tally.cuePotted = balls[0].OffTable();
    return tally;
}

} // namespace quellin

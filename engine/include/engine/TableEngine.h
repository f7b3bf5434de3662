#pragma once
// The deterministic pool table: ball records, table geometry, the strike and the fixed
// 0.5 ms simulation step with its collisions, cushions and pockets.
//
// Every shot that both players see runs in integer mode, so two clients fed the same shot
// inputs reach bit-identical ball states. Floating mode exists only for the computer
// player's trial shots.

#include "engine/FixedTrig.h"

#include <cstdint>

namespace quellin {

inline constexpr int kObjectSlots = 28; // balls 0..15, jaw points 16..27
inline constexpr int kBallCount = 16;
inline constexpr int kFirstJawSlot = 16;
inline constexpr int kPocketCount = 6;
// Engine length units in one pixel of the table control.
inline constexpr int64_t kUnitsPerPixel = 100000;
inline constexpr int64_t kOffTable = -30000; // x and y of a ball that has left the table

// Jaw points: the ball-sized circles at the pocket mouths, by object slot. "Bottom" is the
// high-y cushion, "left" the low-x one; a corner pocket has a jaw on its side cushion and
// one on its head or foot cushion.
inline constexpr int kJawBottomMiddleLeft = 16;
inline constexpr int kJawBottomMiddleRight = 17;
inline constexpr int kJawTopMiddleLeft = 18;
inline constexpr int kJawTopMiddleRight = 19;
inline constexpr int kJawBottomLeftSide = 20;
inline constexpr int kJawBottomLeftFoot = 21;
inline constexpr int kJawTopLeftSide = 22;
inline constexpr int kJawTopLeftHead = 23;
inline constexpr int kJawTopRightHead = 24;
inline constexpr int kJawTopRightSide = 25;
inline constexpr int kJawBottomRightFoot = 26;
inline constexpr int kJawBottomRightSide = 27;
static_assert(kJawBottomMiddleLeft == kFirstJawSlot && kJawBottomRightSide == kObjectSlots - 1);
// Percentage of a ball's normal speed that a jaw point gives back.
inline constexpr int64_t kJawRestitution = 75;

// Group codes.
inline constexpr int32_t kGroupUndecided = -1;
inline constexpr int32_t kGroupReds = 10;
inline constexpr int32_t kGroupYellows = 20;
inline constexpr int32_t kGroupCue = 30;
inline constexpr int32_t kGroupBlack = 40;

// Group code of object slot k (0 cue, 1 black, 2..8 reds, 9..15 yellows; 0 for jaw slots).
int32_t GroupOfSlot(int slot);

// Engine error codes.
enum EngineError : int32_t {
    kErrSpeedLimit = 1001,
    kErrNoDirection = 1003,
    kErrVelocityWithoutSpeed = 1004,
    kErrOutsideTable = 1005,
    kErrDirectionTwoPi = 1006,
    kErrPocketEscape = 1007,
    kErrNoPlaceInD = 1088,
    kErrDirectionSigns = 1103,
    kErrCollisionFirstBall = 1200,
    kErrCollisionSecondBall = 1201,
    kErrAddVelocity = 1245,
    kErrSideSpinRange = 1401,
    kErrShotInput = 2203,
    kErrVerticalSpinInput = 4547,
    kErrSideSpinInput = 5547,
    kErrCollisionTooFar = 6758,
    kErrCushionIncidence = 7653,
};

struct BallState {
    float orientation[16]{}; // drawing only: column-major rotation of the ball's markings
    int64_t rollDx{};
    int64_t rollDy{};
    int32_t rollSteps{};
    int64_t x{};
    int64_t y{};
    int64_t speed{};
    int64_t dir{};
    int64_t cachedDir{};
    int64_t vx{};
    int64_t vy{};
    int64_t dropScale{};
    int64_t pocketDist{};
    int64_t lastPocketDist{};
    int64_t cachedCos{};
    int64_t cachedSin{};
    uint8_t falling{};
    uint8_t onCushion{};
    uint8_t touching[kObjectSlots]{};
    int64_t gap[kObjectSlots]{};
    uint8_t drawMode{};
    uint8_t cushionLatch{};
    uint8_t spinActive{};
    uint8_t spinVectorPending{};
    int64_t spinVx{};
    int64_t spinVy{};
    int64_t spinStore{};
    int64_t spinCost{};
    int64_t followPercent{};
    int64_t followDir{};
    int64_t speedBeforeHit{};
    int64_t sideSpin{};

    // The off-table marker is tested on x alone.
    bool OffTable() const { return x == kOffTable; }
};

struct Pocket {
    int64_t x{};
    int64_t y{};
    int64_t r{};
};

// Pocket order in TableEngine::pockets.
enum PocketIndex : int {
    kPocketTopMiddle = 0,
    kPocketBottomMiddle = 1,
    kPocketBottomRight = 2,
    kPocketTopRight = 3,
    kPocketTopLeft = 4,
    kPocketBottomLeft = 5,
};

struct ShotTally {
    int32_t potted10{};
    int32_t potted20{};
    int32_t onTable10{};
    int32_t onTable20{};
    bool cuePotted{};
    bool blackPotted{};
};

// Working values of one ball-pair response.
struct CollisionScratch {
    BallState first{};
    BallState second{};
    int64_t lineAngle{};  // line of centres from the first ball to the second
    int64_t normalX[2]{}; // per ball: component along the line of centres
    int64_t normalY[2]{};
    int64_t tangentX[2]{}; // per ball: component across it
    int64_t tangentY[2]{};
};

// The part of the table where a ball is in no pocket mouth and no cushion band: there the
// cushion pass and the pocket capture have nothing to do. Worked out from the jaw points
// and rebound lines every step, so that it always agrees with MouthRegionAt.
struct QuietZone {
    int64_t left{}, right{}, top{}, bottom{};
    bool Holds(int64_t x, int64_t y) const {
        return x >= left && x <= right && y > top && y < bottom;
    }
};

struct TableEngine {
    FixedTrig trig{};
    uint8_t anyMoving{};
    int32_t errorCode{};
    uint8_t ballContact{};
    int32_t contactGroupA{};
    int32_t contactGroupB{};
    int32_t contactSpeed{};
    uint8_t cushionContact{};
    int32_t cushionSpeed{};
    uint8_t ballLeftTable{};
    int32_t stepCount{};
    int32_t heightPx{};
    int32_t widthPx{};
    BallState balls[kObjectSlots]{};
    Pocket pockets[kPocketCount]{};
    int64_t ballDiameter{};
    int64_t ballRadius{};
    int64_t cushionInsetX{};
    int64_t cushionInsetY{};
    int64_t cornerJawOffset{};
    int64_t pocketRadius{};
    int64_t reboundX{};
    int64_t reboundY{};
    int64_t maxSpeed{};
    int64_t jawDiagX{};
    int64_t jawDiagY{};
    int64_t drawDiagX{};
    int64_t drawDiagY{};
    int64_t tableWidth{};
    int64_t tableHeight{};
    int64_t halfWidth{};
    int64_t halfHeight{};
    CollisionScratch scratch{};
    // Left by UpdateContacts for the CollideBalls that follows it: per slot, the higher slots
    // it found within reach and not touching; the slots whose pairs it measured; the slots
    // whose row holds any pair within reach. closePairsValid says they are fresh: a caller
    // that clears it makes CollideBalls look at every pair with a speed.
    uint32_t reachRows[kObjectSlots]{};
    uint32_t reachMeasured{};
    uint32_t reachRowsMask{};
    uint8_t closePairsValid{};
    int64_t baulkX{};
    int64_t dCentreY{};
    int64_t dRadius{};

    // --- Table and balls ---
    // Geometry for a drawing area of widthPx x heightPx, then Rack and ResetShotState.
    void Setup(int64_t widthPx, int64_t heightPx);
    // All 16 balls to their starting places; jaw points placed.
    void Rack();
    // Clears the per-shot state of all 28 slots.
    void ResetShotState();
    // Puts the cue ball at (xPx, yPx) table pixels if that is a legal ball-in-hand spot.
    bool TryPlaceCueBall(int32_t marginPx, int32_t reserved, int32_t xPx, int32_t yPx);
    // Takes the first legal spot of a fixed scan of the D; errorCode 1088 if none.
    void PlaceCueBallAuto();

    // --- Strike ---
    void Shoot(int64_t angle, int64_t power, int64_t side, int64_t vertical);
    void ShootAt(int64_t power, int64_t side, int64_t vertical, int32_t xPx, int32_t yPx);
    // The computer's full-power break to the left, deviated by the clock.
    void BreakShot();
    // Vertical spin set-up (magnitude >= 0; draw = back spin) and side spin set-up.
    void SetVerticalSpin(int64_t magnitude, bool draw);
    void SetSideSpin(int64_t magnitude, bool negative);

    // --- Simulation ---
    // Advances every ball by one step (0.5 ms of play).
    void Step();
    // Adds (dvx, dvy) to ball's velocity unless that exceeds the speed limits.
    void AddVelocity(int ball, int64_t dvx, int64_t dvy);

    // --- Collisions, cushions and pockets (called by Step in this order) ---
    void UpdateContacts();
    void CollideBalls();
    void HitCushions();
    void CapturePocket(int ball, int pocket);

    // Counts what the last shot potted; counted (one flag per ball) spans a rack.
    ShotTally TallyShot(uint8_t counted[kBallCount]) const;

    // Pocket whose mouth region holds (x, y), or -1.
    int MouthRegionAt(int64_t x, int64_t y) const;

private:
    // Step phases.
    void ClearCushionEvent();
    void StartBallPass();
    void AdvanceBall(int ball, bool tenth, const QuietZone& quiet, int64_t spinLimit);
    void RemoveIfDropped(BallState& b);
    void CheckConsistency(const BallState& b, int64_t spinLimit);
    void ApplyFriction(BallState& b);
    void UpdateOrientation(BallState& b);
    void DecaySideSpin(BallState& b, bool tenth);

    // Cue-ball spin.
    void RunCueSpin();
    void BuildUpSpin(BallState& cue);
    void ReleaseSpin();
    void StopSpin(BallState& cue);

    // Contacts and collisions.
    bool TakesPartInContacts(int slot) const;
    void UpdatePairGap(int i, int j);
    uint32_t UpdateRow(int i, uint32_t partners, const int64_t* speed, uint32_t withSpeed);
    uint32_t UpdateRowWide(int i, uint32_t partners, const int64_t* speed);
    uint32_t FinishRow(int i, uint32_t measure, uint32_t check);
    bool InReach(const BallState& a, int j) const;
    void UpdateCushionFlag(BallState& b);
    bool CanCollide(int slot) const;
    bool TryCollide(int i, int j, uint32_t eligible); // eligible: one bit per slot
    void CollidePair(int i, int j);
    void DecomposePair(int i, int j);
    void SplitVelocity(int which, const BallState& b, int64_t line);
    void StoreResponse(BallState& b, int64_t vx, int64_t vy, int32_t zeroSpeedError);
    void RecordCushionEvent(int64_t speed);

    // Cushions and throats.
    QuietZone FindQuietZone() const;
    void HitCushions(const QuietZone& quiet);
    void HitCushionsFor(int ball);
    bool InCushionBand(const BallState& b) const;
    void StraightCushion(BallState& b);
    void ApplySideSpin(BallState& b, int64_t incidence);
    void PocketMouth(BallState& b, int pocket);
    void MiddleThroat(BallState& b, bool bottom);
    void CornerThroat(BallState& b, int pocket);
    int64_t Wrap(int64_t a) const;

    // Pocket rattle.
    void RattleInPocket(BallState& b, const Pocket& p, int64_t d, int64_t capture);
};

// Inline: the step asks it for every ball twice.
inline int TableEngine::MouthRegionAt(int64_t x, int64_t y) const {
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

// The contact pass estimates four pairs at a time where the processor has the instructions
// for it, one at a time otherwise; the results are the same. Tests turn the wide form off
// to compare the two.
bool WideRowsEnabled();
void EnableWideRows(bool enabled);

// FNV-1a hash over every ball's integer state (not the drawing-only orientation), for
// determinism checks and desync hunting.
uint64_t HashBalls(const TableEngine& engine);

} // namespace quellin

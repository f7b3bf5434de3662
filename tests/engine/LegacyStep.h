#pragma once
// The engine's step as it was before it was made faster, kept verbatim in LegacyTrig.cpp,
// LegacyCollisions.cpp and LegacyShot.cpp so that the equivalence test can run the old and
// the new step side by side on the same records. LegacyEngine is a TableEngine whose step
// and trigonometry are the old ones: its own `trig` hides the engine's (keep the two
// equal), and it carries the old collision pass's pair list, which the engine no longer
// has.

#include "engine/TableEngine.h"

namespace quellin::legacy {

struct LegacyTrig : FixedTrig {
    int64_t Sin(int64_t a) const;
    int64_t Cos(int64_t a) const;
    int64_t Atan(int64_t r) const;
    int64_t DirectionOf(int64_t dx, int64_t dy) const;
    int64_t AngleBetween(int64_t px, int64_t py, int64_t qx, int64_t qy,
                         int64_t* distance = nullptr) const;
    void PolarToXY(int64_t a, int64_t len, int64_t& x, int64_t& y) const;
    void VelocityFromSpeed(BallState& ball) const;
    static int64_t ISqrt(int64_t n);
    static int64_t Distance(int64_t dx, int64_t dy);
};

struct LegacyEngine : TableEngine {
    LegacyTrig trig{};
    uint8_t closePairs[kObjectSlots * (kObjectSlots - 1) / 2][2]{};
    int32_t closePairCount{};
    uint8_t closePairsValid{};

    // Takes over the engine's state, trigonometry included.
    void CopyFrom(const TableEngine& engine) {
        static_cast<TableEngine&>(*this) = engine;
        static_cast<FixedTrig&>(trig) = engine.trig;
        closePairsValid = 0;
    }

    void Step();
    void AddVelocity(int ball, int64_t dvx, int64_t dvy);
    void UpdateContacts();
    void CollideBalls();
    void HitCushions();
    void CapturePocket(int ball, int pocket);
    int MouthRegionAt(int64_t x, int64_t y) const;

private:
    // Step phases.
    void ClearCushionEvent();
    void StartBallPass();
    void AdvanceBall(int ball, bool tenth);
    void RemoveIfDropped(BallState& b);
    void CheckConsistency(const BallState& b);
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
    void UpdateCushionFlag(BallState& b);
    bool CanCollide(int slot) const;
    void TryCollide(int i, int j, const bool eligible[kObjectSlots]);
    void CollidePair(int i, int j);
    void DecomposePair(int i, int j);
    void SplitVelocity(int which, const BallState& b, int64_t line);
    void StoreResponse(BallState& b, int64_t vx, int64_t vy, int32_t zeroSpeedError);
    void RecordCushionEvent(int64_t speed);

    // Cushions and throats.
    void HitCushionsFor(int ball);
    void StraightCushion(BallState& b);
    void ApplySideSpin(BallState& b, int64_t incidence);
    void PocketMouth(BallState& b, int pocket);
    void MiddleThroat(BallState& b, bool bottom);
    void CornerThroat(BallState& b, int pocket);
    int64_t Wrap(int64_t a) const;

    // Pocket rattle.
    void RattleInPocket(BallState& b, const Pocket& p, int64_t d, int64_t capture);
};

} // namespace quellin::legacy

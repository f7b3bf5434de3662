#pragma once
// Fixed-point angle basis and table-driven trigonometry of the pool engine.
//
// Units: lengths are 1/100000 of a table pixel; in integer mode angles are 1/10000 radian
// (PI = 31416), in floating mode 1/10,000,000 radian. A direction a points along
// (sin a, -cos a): 0 is up the screen, angles grow clockwise. -1 means "no direction".

#include <cstdint>

namespace quellin {

struct BallState;

inline constexpr int kCosTableSize = 15708;
inline constexpr int kSinTableSize = 15708;
inline constexpr int kAtanTableSize = 61693;

// Generated once by tools/trig_tables and stored in the source (TrigTables.cpp).
extern const int16_t kCosTable[kCosTableSize];
extern const int16_t kSinTable[kSinTableSize];
extern const int16_t kAtanTable[kAtanTableSize];

// Upper bounds of the coarse arc-tangent range: entry k covers the angle 14150 + 50 k.
inline constexpr int kCoarseAtanBoundCount = 32;
extern const int64_t kCoarseAtanBounds[kCoarseAtanBoundCount];

struct FixedTrig {
    int64_t scale{};
    int64_t pi{};
    int64_t zero{};
    int64_t pi4{};
    int64_t pi2{};
    int64_t pi34{};
    int64_t pi1{};
    int64_t pi54{};
    int64_t pi32{};
    int64_t pi74{};
    int64_t twoPi{};
    uint8_t useFpu{};

    // Fills the block for integer mode (false) or floating mode (true).
    void Init(bool floating);

    // a in [0, 2PI]; result in units of scale.
    int64_t Sin(int64_t a) const;
    int64_t Cos(int64_t a) const;
    // r >= 0, a tangent in units of scale; result in [0, PI/2].
    int64_t Atan(int64_t r) const;
    // Direction of the vector (dx, dy), or -1 for the zero vector.
    int64_t DirectionOf(int64_t dx, int64_t dy) const;
    // Direction from (px, py) to (qx, qy); when distance is given it receives the distance.
    int64_t AngleBetween(int64_t px, int64_t py, int64_t qx, int64_t qy,
                         int64_t* distance = nullptr) const;
    // Components of a vector of length len along a; leaves x and y alone when a is
    // outside [0, 2PI].
    void PolarToXY(int64_t a, int64_t len, int64_t& x, int64_t& y) const;
    // Ball velocity from its speed and direction, caching the quadrant sine and cosine.
    void VelocityFromSpeed(BallState& ball) const;

    // Integer square root by Newton's iteration, n >= 1.
    static int64_t ISqrt(int64_t n);
    // ISqrt of dx^2 + dy^2, or 0 when that sum is below 1.
    static int64_t Distance(int64_t dx, int64_t dy);
};

} // namespace quellin

#include "engine/FixedTrig.h"

#include "engine/TableEngine.h"

#include <bit>
#include <cmath>

namespace quellin {

namespace {

constexpr int64_t kIntegerScale = 10000;
constexpr int64_t kIntegerPi = 31416;
constexpr int64_t kFloatScale = 10000000;
constexpr int64_t kFloatPi = 31415926;
constexpr int kCoarseAtanFirst = 14150;
constexpr int kCoarseAtanStep = 50;

// Beyond this a coordinate difference cannot come from a ball on the table, and its square
// would not fit in 64 bits.
constexpr int64_t kLargestSquaredComponent = int64_t{1} << 31;

int64_t Abs(int64_t v) {
    return v < 0 ? -v : v;
}

int64_t TruncLong(long double v) {
    return static_cast<int64_t>(std::trunc(v));
}

} // namespace

void FixedTrig::Init(bool floating) {
    useFpu = floating ? 1 : 0;
    scale = floating ? kFloatScale : kIntegerScale;
    pi = floating ? kFloatPi : kIntegerPi;
    zero = 0;
    pi4 = pi / 4;
    pi2 = pi / 2;
    pi34 = pi * 3 / 4;
    pi1 = pi;
    pi54 = pi * 5 / 4;
    pi32 = pi * 6 / 4;
    pi74 = pi * 7 / 4;
    twoPi = pi * 2;
}

// Callers pass angles in [0, 2PI]; anything else is folded into range first so that a
// faulty caller can never index outside the tables.
static int64_t FoldAngle(int64_t a, int64_t twoPi) {
    if (a >= 0 && a <= twoPi)
        return a;
    int64_t folded = a % twoPi;
    return folded < 0 ? folded + twoPi : folded;
}

int64_t FixedTrig::Sin(int64_t a) const {
    a = FoldAngle(a, twoPi);
    if (useFpu)
        return TruncLong(std::sin(static_cast<long double>(a) / scale) * scale);
    if (a < pi2)
        return kSinTable[a];
    if (a < pi)
        return kSinTable[pi - a - 1];
    if (a < pi32)
        return -kSinTable[a - pi];
    if (a == twoPi)
        return -kSinTable[0];
    return -kSinTable[twoPi - a - 1];
}

int64_t FixedTrig::Cos(int64_t a) const {
    a = FoldAngle(a, twoPi);
    if (useFpu)
        return TruncLong(std::cos(static_cast<long double>(a) / scale) * scale);
    if (a < pi2)
        return kCosTable[a];
    if (a < pi)
        return -kCosTable[pi - a - 1];
    if (a < pi32)
        return -kCosTable[a - pi];
    if (a == twoPi)
        return kCosTable[0];
    return kCosTable[twoPi - a - 1];
}

int64_t FixedTrig::Atan(int64_t r) const {
    if (r < 0) // caller error; answered by symmetry rather than by reading before the table
        return r == INT64_MIN ? -pi2 : -Atan(-r);
    if (useFpu)
        return TruncLong(std::atan(static_cast<long double>(r) / scale) * scale);
    if (r < kAtanTableSize)
        return kAtanTable[r];
    for (int k = 0; k < kCoarseAtanBoundCount; ++k) {
        if (r <= kCoarseAtanBounds[k])
            return kCoarseAtanFirst + kCoarseAtanStep * k;
    }
    return pi2;
}

int64_t FixedTrig::DirectionOf(int64_t dx, int64_t dy) const {
    int64_t a = -1;
    if (dx == 0 && dy == 0)
        a = -1;
    else if (dx == 0)
        a = dy < 0 ? 0 : pi;
    else if (dy == 0)
        a = dx > 0 ? pi2 : pi32;
    else if (dx > 0 && dy < 0)
        a = Atan(scale * dx / -dy);
    else if (dx > 0)
        a = pi2 + Atan(scale * dy / dx);
    else if (dy > 0)
        a = pi + Atan(scale * -dx / dy);
    else
        a = pi32 + Atan(scale * dy / dx);
    return a == twoPi ? 0 : a;
}

int64_t FixedTrig::AngleBetween(int64_t px, int64_t py, int64_t qx, int64_t qy,
                                int64_t* distance) const {
    const int64_t dx = qx - px;
    const int64_t dy = qy - py;
    if (distance)
        *distance = Distance(dx, dy);
    const int64_t ax = Abs(dx);
    const int64_t ay = Abs(dy);
    if (dx > 0) {
        if (dy > 0)
            return pi - Atan(scale * ax / ay);
        if (dy < 0)
            return Atan(scale * ax / ay);
        return pi2;
    }
    if (dx < 0) {
        if (dy > 0)
            return pi32 - Atan(scale * ay / ax);
        if (dy < 0)
            return pi32 + Atan(scale * ay / ax);
        return pi32;
    }
    return dy > 0 ? pi : 0;
}

namespace {

// Quadrant start of a (the lower quadrant owns a boundary angle), or -1 outside [0, 2PI].
int64_t QuadrantStart(const FixedTrig& t, int64_t a) {
    if (a < 0 || a > t.twoPi)
        return -1;
    if (a <= t.pi2)
        return 0;
    if (a <= t.pi)
        return t.pi2;
    if (a <= t.pi32)
        return t.pi;
    return t.pi32;
}

// v / scale. The two modes' scales as constants let the compiler divide by multiplying;
// the quotient is the same truncated one.
int64_t DivideByScale(const FixedTrig& t, int64_t v) {
    if (t.scale == kIntegerScale)
        return v / kIntegerScale;
    if (t.scale == kFloatScale)
        return v / kFloatScale;
    return v / t.scale;
}

void ComponentsInQuadrant(const FixedTrig& t, int64_t q, int64_t len, int64_t s, int64_t c,
                          int64_t& x, int64_t& y) {
    const int64_t byS = DivideByScale(t, len * s);
    const int64_t byC = DivideByScale(t, len * c);
    if (q == 0) {
        x = byS;
        y = -byC;
    } else if (q == t.pi2) {
        x = byC;
        y = byS;
    } else if (q == t.pi) {
        x = -byS;
        y = byC;
    } else {
        x = -byC;
        y = -byS;
    }
}

} // namespace

void FixedTrig::PolarToXY(int64_t a, int64_t len, int64_t& x, int64_t& y) const {
    const int64_t q = QuadrantStart(*this, a);
    if (q < 0)
        return;
    ComponentsInQuadrant(*this, q, len, Sin(a - q), Cos(a - q), x, y);
}

void FixedTrig::VelocityFromSpeed(BallState& ball) const {
    const int64_t q = QuadrantStart(*this, ball.dir);
    if (q < 0)
        return;
    if (ball.dir != ball.cachedDir) {
        ball.cachedSin = Sin(ball.dir - q);
        ball.cachedCos = Cos(ball.dir - q);
        ball.cachedDir = ball.dir;
    }
    ComponentsInQuadrant(*this, q, ball.speed, ball.cachedSin, ball.cachedCos, ball.vx, ball.vy);
}

namespace {

// The defining iteration: Newton's from n / 2, at most 32 rounds, each with a division.
int64_t NewtonSqrt(int64_t n) {
    int64_t x = n >> 1;
    int64_t next = x;
    for (int round = 0; round < 32; ++round) {
        next = (n / x + x) >> 1;
        if (next == x)
            return x;
        x = next;
    }
    return next;
}

// floor(sqrt(n)) digit by digit, without a division.
int64_t FloorSqrt(uint64_t n) {
    uint64_t root = 0;
    for (uint64_t bit = uint64_t{1} << ((63 - std::countl_zero(n)) & ~1); bit != 0; bit >>= 2) {
        const uint64_t trial = root + bit;
        const bool fits = n >= trial;
        n -= fits ? trial : 0;
        root = (root >> 1) + (fits ? bit : 0);
    }
    return static_cast<int64_t>(root);
}

// Below this Newton's iteration from n / 2 settles within 29 of its 32 rounds.
constexpr int64_t kSettledRootLimit = int64_t{1} << 48;

} // namespace

// Newton's iteration from above settles on floor(sqrt(n)) and returns it, except for
// n = k^2 + 2k, where it alternates between k and k + 1 and the parity of its rounds
// decides, and for n so large that 32 rounds do not reach the root. Everywhere else the
// root found digit by digit is the same number, at a fraction of the cost; those two
// cases run the iteration itself.
int64_t FixedTrig::ISqrt(int64_t n) {
    if (n < 1) // callers pass 0 for an empty sum; never divide by zero
        return 0;
    if (n == 1)
        return 1;
    if (n < kSettledRootLimit) {
        const int64_t k = FloorSqrt(static_cast<uint64_t>(n));
        if (n != k * k + 2 * k)
            return k;
    }
    return NewtonSqrt(n);
}

int64_t FixedTrig::Distance(int64_t dx, int64_t dy) {
    if (dx == INT64_MIN || dy == INT64_MIN)
        return INT64_MAX;
    const int64_t ax = Abs(dx);
    const int64_t ay = Abs(dy);
    // Far outside the table (only reachable from corrupt input): a safe upper estimate.
    if (ax > kLargestSquaredComponent || ay > kLargestSquaredComponent)
        return ax > ay ? ax : ay;
    const int64_t sum = dx * dx + dy * dy;
    return sum < 1 ? 0 : ISqrt(sum);
}

} // namespace quellin

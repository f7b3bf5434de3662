#pragma once
// The gap estimates of one contact row, four pairs at a time.
//
// This does exactly what the scalar row loop does for each partner j of row i: with speed
// sum s = speed[i] + speed[j] positive, a pair that touches or is closer than
// `estimateAbove` is left to be measured; any other pair shrinks its gap by s * 102 / 100
// and is left to be checked for reach once it is within `reach`. A pair whose sum is not
// positive is left to be checked. The lanes hold whole 64-bit integers, so nothing rounds
// differently: a result cannot depend on which form ran.
//
// s * 102 / 100 is taken as s + s / 50, with s / 50 by a multiply and a shift that are
// exact for every s below 2^32. Callers therefore hand over speeds in [0, 2^31) only, and
// use the scalar loop when some speed is outside that range.

#include "BroadPhase.h"

#include <cstdint>

namespace quellin {

// Speeds (exclusive bound) the wide row accepts.
inline constexpr int64_t kWideRowSpeedLimit = int64_t{1} << 31;

struct RowVerdict {
    SlotMask measure = 0; // partners to measure exactly
    SlotMask check = 0;   // partners whose estimate may have brought them within reach
};

// True when this processor can run the wide row.
bool WideRowAvailable();

// Row i's gaps updated for `partners` (all above i). speed, gap and touching are indexed by
// slot, kObjectSlots entries each.
RowVerdict EstimateRowWide(int i, SlotMask partners, const int64_t* speed, int64_t* gap,
                           const uint8_t* touching, int64_t estimateAbove, int64_t reach);

} // namespace quellin

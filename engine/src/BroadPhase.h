#pragma once
// Which pairs of object slots the contact pass and the collision pass visit.
//
// Both passes act on a pair only while the sum of its two speeds is positive, and both
// still test that sum themselves for every pair they are handed. A pair whose two speeds
// are both zero can never pass that test, so leaving it out cannot change a result; every
// other pair is still handed over, in the same (i, j) order as a full double loop over
// the slots. The masks are rebuilt from the ball records whenever speeds may have changed
// and nothing is kept between steps, so a caller that writes ball records directly (a
// restored trial shot, a test) is seen at once.

#include "engine/TableEngine.h"

#include <bit>
#include <cstdint>

namespace quellin {

static_assert(kObjectSlots <= 32, "slot masks hold one bit per object slot");

using SlotMask = uint32_t;

inline constexpr SlotMask kAllSlots = (SlotMask{1} << kObjectSlots) - 1;
inline constexpr SlotMask kJawSlots = kAllSlots & ~((SlotMask{1} << kFirstJawSlot) - 1);

inline SlotMask SlotBit(int slot) {
    return SlotMask{1} << slot;
}

// Slots numbered above `slot`.
inline SlotMask SlotsAbove(int slot) {
    return ~((SlotMask{2} << slot) - 1);
}

// Slots numbered `slot` and below.
inline SlotMask SlotsUpTo(int slot) {
    return (SlotMask{2} << slot) - 1;
}

inline int LowestSlot(SlotMask m) {
    return std::countr_zero(m);
}

inline int HighestSlot(SlotMask m) {
    return 31 - std::countl_zero(m);
}

// The slot's bit when its speed is not zero (only such a slot can make a pair's speed sum
// positive).
inline SlotMask SpeedBit(const BallState& b, int slot) {
    return b.speed != 0 ? SlotBit(slot) : 0;
}

inline SlotMask SpeedMask(const BallState* balls) {
    SlotMask m = 0;
    for (int k = 0; k < kObjectSlots; ++k)
        m |= SpeedBit(balls[k], k);
    return m;
}

// The partners j > i of slot i worth visiting among `candidates`: all of them when i
// itself has a speed, otherwise only those that have one.
inline SlotMask PartnersAbove(int i, SlotMask candidates, SlotMask withSpeed) {
    const SlotMask later = candidates & SlotsAbove(i);
    return (withSpeed & SlotBit(i)) ? later : later & withSpeed;
}

} // namespace quellin

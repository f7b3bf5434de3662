#include "WideRow.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUELLIN_WIDE_ROW 1
#include <immintrin.h>
#endif

namespace quellin {

#ifdef QUELLIN_WIDE_ROW

namespace {

// floor(s / 50) = (s * kDivide50) >> 36 for every s below 2^32 (the constant compilers use
// for a 32-bit division by 50).
constexpr int64_t kDivide50 = 0x51EB851F;
constexpr int kDivide50Shift = 36;

__attribute__((target("avx2"))) inline __m256i LoadTouching(const uint8_t* touching) {
    uint32_t four = 0;
    std::memcpy(&four, touching, sizeof four);
    return _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(four)));
}

__attribute__((target("avx2"))) inline SlotMask LaneBits(__m256i lanes) {
    return static_cast<SlotMask>(_mm256_movemask_pd(_mm256_castsi256_pd(lanes)));
}

} // namespace

bool WideRowAvailable() {
    __builtin_cpu_init(); // safe to repeat; needed when called before static constructors
    return __builtin_cpu_supports("avx2") != 0;
}

__attribute__((target("avx2"))) RowVerdict EstimateRowWide(int i, SlotMask partners,
                                                           const int64_t* speed, int64_t* gap,
                                                           const uint8_t* touching,
                                                           int64_t estimateAbove, int64_t reach) {
    const __m256i laneBit = _mm256_setr_epi64x(1, 2, 4, 8);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ownSpeed = _mm256_set1_epi64x(speed[i]);
    const __m256i above = _mm256_set1_epi64x(estimateAbove);
    const __m256i within = _mm256_set1_epi64x(reach);
    const __m256i divide50 = _mm256_set1_epi64x(kDivide50);
    RowVerdict verdict;
    // Groups of four slots; in the group that holds i, i and the slots below it are not
    // partners and keep their values.
    for (int first = (i + 1) & ~3; first < kObjectSlots; first += 4) {
        const auto bits = static_cast<int64_t>((partners >> first) & 15u);
        if (bits == 0)
            continue;
        const __m256i partner =
            _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), laneBit), laneBit);
        auto* gaps = reinterpret_cast<__m256i*>(gap + first);
        const __m256i g = _mm256_loadu_si256(gaps);
        const __m256i sum = _mm256_add_epi64(
            ownSpeed, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(speed + first)));
        // No speed is negative here, so a positive sum is one other than zero.
        const __m256i moving = _mm256_andnot_si256(_mm256_cmpeq_epi64(sum, zero), partner);
        const __m256i apart = _mm256_cmpeq_epi64(LoadTouching(touching + first), zero);
        const __m256i far =
            _mm256_and_si256(_mm256_and_si256(moving, apart), _mm256_cmpgt_epi64(g, above));
        const __m256i approach = _mm256_add_epi64(
            sum, _mm256_srli_epi64(_mm256_mul_epu32(sum, divide50), kDivide50Shift));
        const __m256i shrunk = _mm256_sub_epi64(g, _mm256_and_si256(far, approach));
        _mm256_storeu_si256(gaps, shrunk);
        const __m256i nowWithin = _mm256_andnot_si256(_mm256_cmpgt_epi64(shrunk, within), far);
        const __m256i still = _mm256_andnot_si256(moving, partner);
        verdict.measure |= LaneBits(_mm256_andnot_si256(far, moving)) << first;
        verdict.check |= LaneBits(_mm256_or_si256(nowWithin, still)) << first;
    }
    return verdict;
}

#else

bool WideRowAvailable() {
    return false;
}

RowVerdict EstimateRowWide(int, SlotMask, const int64_t*, int64_t*, const uint8_t*, int64_t,
                           int64_t) {
    return {}; // never called: WideRowAvailable() is false
}

#endif

} // namespace quellin

// The weather front in eight AVX2 lanes, chosen at run time where the processor has them.

// Every header comes before the switch of instruction set below, so that the inline
// functions they define keep the baseline set in this file as in every other.
#include "sim/kivaro/land.h"
#include "sim/kivaro/weather_sweep.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "sim/kivaro/weather_front.h"

namespace kivaro {

namespace {

// Supplies the vector operations that `front_cycle` is instantiated with, offering the same set as
// `lanes_portable` and `lanes_sse2` but at twice their width. Each operation has to give the same
// lane values as its counterparts there, or the field would depend on the processor.
struct lanes_avx2 {
    static constexpr int32_t width = 8;
    using vec = __m256i;

    static vec load(const int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const vec*>(p));
    }
    static void store(int32_t* p, vec x) { _mm256_storeu_si256(reinterpret_cast<vec*>(p), x); }
    // Reads 16 bytes and widens without sign, so a stored 65535 stays 65535 instead of becoming
    // -1.
    static vec load_source(const uint16_t* p) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static vec broadcast(int32_t value) { return _mm256_set1_epi32(value); }
    static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi32(a, b); }
    static vec bit_or(vec a, vec b) { return _mm256_or_si256(a, b); }
    // The blend takes its second operand where the mask is set, hence `b` before `a`. It looks
    // only at the top bit of each mask byte, so it matches the bitwise selects of the other lane
    // sets only when every mask lane is all ones or all zeros.
    static vec select(vec mask, vec a, vec b) { return _mm256_blendv_epi8(b, a, mask); }
    // Arithmetic shift, rounding towards minus infinity: -1 stays -1, as with `>>` in the
    // reference cycle.
    static vec shift_right_8(vec a) { return _mm256_srai_epi32(a, 8); }
    static vec shift_left_8(vec a) { return _mm256_slli_epi32(a, 8); }
    static vec shift_in_first(vec a, int32_t first) {
        // A byte shift would work within each 128-bit half and lose the step from lane 3 to lane
        // 4, so the lanes are permuted across the whole vector. Lanes 10..17 with `first` 9 become
        // 9, 10..16.
        vec moved = _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
        return _mm256_blend_epi32(moved, _mm256_set1_epi32(first), 0x01);
    }
    static vec shift_in_last(vec a, int32_t last) {
        vec moved = _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7));
        // Bit 7 of the blend mask replaces lane 7, which the permutation filled only with a
        // placeholder.
        return _mm256_blend_epi32(moved, _mm256_set1_epi32(last), 0x80);
    }
    static int64_t sum_lanes(vec a) {
        // Widened before adding: eight lanes of 2147483647 give 17179869176, far past 32 bits.
        __m256i wide = _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(a)),
                                        _mm256_cvtepi32_epi64(_mm256_extracti128_si256(a, 1)));
        __m128i half =
            _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        return _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
    }
    static void transpose(vec* m) {
        vec t0 = _mm256_unpacklo_epi32(m[0], m[1]);
        vec t1 = _mm256_unpackhi_epi32(m[0], m[1]);
        vec t2 = _mm256_unpacklo_epi32(m[2], m[3]);
        vec t3 = _mm256_unpackhi_epi32(m[2], m[3]);
        vec t4 = _mm256_unpacklo_epi32(m[4], m[5]);
        vec t5 = _mm256_unpackhi_epi32(m[4], m[5]);
        vec t6 = _mm256_unpacklo_epi32(m[6], m[7]);
        vec t7 = _mm256_unpackhi_epi32(m[6], m[7]);
        // Within each 128-bit half, u[k] and u[k + 4] now hold columns k and k + 4 of
        // rows 0..3 and rows 4..7.
        vec u0 = _mm256_unpacklo_epi64(t0, t2);
        vec u1 = _mm256_unpackhi_epi64(t0, t2);
        vec u2 = _mm256_unpacklo_epi64(t1, t3);
        vec u3 = _mm256_unpackhi_epi64(t1, t3);
        vec u4 = _mm256_unpacklo_epi64(t4, t6);
        vec u5 = _mm256_unpackhi_epi64(t4, t6);
        vec u6 = _mm256_unpacklo_epi64(t5, t7);
        vec u7 = _mm256_unpackhi_epi64(t5, t7);
        // 0x20 joins the low halves, giving columns 0 to 3; 0x31 below joins the high halves,
        // giving columns 4 to 7.
        m[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
        m[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
        m[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
        m[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
        m[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
        m[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
        m[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
        m[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
    }
};

} // namespace
} // namespace kivaro

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace kivaro {

__attribute__((target("avx2"))) void weather_front_avx2(land* l) {
    front_cycle<lanes_avx2>(l);
}

// Asked in the baseline set: this runs on processors without AVX2.
bool weather_front_avx2_available() {
    return __builtin_cpu_supports("avx2");
}

} // namespace kivaro

#else

#include "sim/kivaro/weather_front.h"

namespace kivaro {

bool weather_front_avx2_available() {
    return false;
}
// Exists so that the call in `weather_cycle_with` links; the false above makes that function
// return its error before getting here.
void weather_front_avx2(land*) {}

} // namespace kivaro

#endif

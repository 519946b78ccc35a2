// The sixteen-lane sweep of brain_lanes_sweep.h on 512-bit vectors, sixteen apes to a
// group, so that each instruction does the work of two of the eight-lane sweep.  Compiled
// for every x86 processor; only its functions carry the vector instructions, and they run
// only after `brain_path_available` has said yes.
#include "sim/entity/brain_lanes.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// GCC 12's 512-bit unpack intrinsics pass an undefined vector as the unused masked source,
// and its warning takes that for a read of an uninitialised value.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw")
#endif

namespace kivaro {

namespace {

struct avx512_ops {
    using vec = __m512i;
    static constexpr uint32_t lanes = brain_wide_lanes;
    static constexpr int32_t span = 64;

    [[gnu::always_inline]] static vec load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    [[gnu::always_inline]] static void store(uint8_t* p, vec v) { _mm512_storeu_si512(p, v); }

    // Transposes sixteen rows of 64 bytes as four 16 × 16 blocks of bytes, one in each 128-bit
    // quarter, so nothing crosses the quarters.  Bytes, then pairs, quads and eights of rows
    // come together; column j of a block ends in the register whose index has the bits of j
    // as the four steps left them: j = 8h + 4q + 2s + u.
    [[gnu::always_inline]] static void transpose(vec* r) {
        __m512i a[16]; // a[2k + h]: rows 2k, 2k+1 in words, columns 8h..8h+7
#pragma GCC unroll 8
        for (int k = 0; k < 8; k++) {
            a[2 * k] = _mm512_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
            a[2 * k + 1] = _mm512_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
        }
        __m512i b[16]; // b[8h + 2m + q]: rows 4m..4m+3 in dwords, columns 8h + 4q ..
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
#pragma GCC unroll 4
            for (int m = 0; m < 4; m++) {
                b[8 * h + 2 * m] = _mm512_unpacklo_epi16(a[4 * m + h], a[4 * m + 2 + h]);
                b[8 * h + 2 * m + 1] = _mm512_unpackhi_epi16(a[4 * m + h], a[4 * m + 2 + h]);
            }
        }
        __m512i c[16]; // c[8h + 4p + 2q + s]: rows 8p..8p+7 in qwords, columns 8h + 4q + 2s ..
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
#pragma GCC unroll 2
            for (int p = 0; p < 2; p++) {
#pragma GCC unroll 2
                for (int q = 0; q < 2; q++) {
                    __m512i lo = b[8 * h + 2 * (2 * p) + q];
                    __m512i hi = b[8 * h + 2 * (2 * p + 1) + q];
                    c[8 * h + 4 * p + 2 * q] = _mm512_unpacklo_epi32(lo, hi);
                    c[8 * h + 4 * p + 2 * q + 1] = _mm512_unpackhi_epi32(lo, hi);
                }
            }
        }
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
#pragma GCC unroll 2
            for (int q = 0; q < 2; q++) {
#pragma GCC unroll 2
                for (int s = 0; s < 2; s++) {
                    __m512i first = c[8 * h + 2 * q + s];      // rows 0..7
                    __m512i second = c[8 * h + 4 + 2 * q + s]; // rows 8..15
                    int j = 8 * h + 4 * q + 2 * s;
                    r[j] = _mm512_unpacklo_epi64(first, second);
                    r[j + 1] = _mm512_unpackhi_epi64(first, second);
                }
            }
        }
    }

    [[gnu::always_inline]] static vec cell(const uint8_t* p) {
        return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    [[gnu::always_inline]] static vec weights(const int32_t* w) {
        return _mm512_load_si512(w);
    }
    [[gnu::always_inline]] static vec add(vec a, vec b) {
        return _mm512_add_epi32(a, b);
    }
    [[gnu::always_inline]] static vec sub(vec a, vec b) {
        return _mm512_sub_epi32(a, b);
    }
    [[gnu::always_inline]] static vec mul(vec a, vec b) {
        return _mm512_mullo_epi32(a, b);
    }

    // Byte 2 of every 32-bit lane, as that lane's new cell.  A shuffle works within each
    // 128-bit quarter: dword t takes byte 4t + 2, and the index bytes with the top bit set
    // clear the other three.
    [[gnu::always_inline]] static vec chain(vec v) {
        const __m512i pick = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(0xffffff02u)),
                                              _mm512_set4_epi32(12, 8, 4, 0));
        return _mm512_shuffle_epi8(v, pick);
    }
    // The chain's lanes each hold one byte: narrowed, they are the sixteen new cells.
    [[gnu::always_inline]] static void store_cell(uint8_t* p, vec, vec chain) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(chain));
    }
};

} // namespace

} // namespace kivaro

#include "sim/entity/brain_lanes_sweep.h"

namespace kivaro {

void brain_lanes_sweep_avx512(uint8_t* const* brains, const brain_weights* weights,
                              uint32_t groups) {
    lane_sweep<avx512_ops>::sweep(brains, weights, groups);
}

} // namespace kivaro

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace kivaro {

// Never called: `brain_path_available` says no on other processors.
void brain_lanes_sweep_avx512(uint8_t* const*, const brain_weights*, uint32_t) {}

} // namespace kivaro

#endif

// The eight-lane sweep of brain_lanes_sweep.h on 256-bit vectors.  Compiled for every x86
// processor; only its functions carry the vector instructions, and they run only after
// `brain_path_available` has said yes.
#include "sim/entity/brain_lanes.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace kivaro {

namespace {

struct avx2_ops {
    using vec = __m256i;
    static constexpr uint32_t lanes = brain_lanes;
    static constexpr int32_t span = 32;

    [[gnu::always_inline]] static vec load(const uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    [[gnu::always_inline]] static void store(uint8_t* p, vec v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }

    // Transposes eight rows of 32 bytes as four 8 × 8 blocks of bytes.  Bytes, then pairs,
    // then quads of lanes come together; each 128-bit half holds two blocks throughout, so
    // nothing crosses the halves.
    [[gnu::always_inline]] static void transpose(vec* r) {
        __m256i t[8];
#pragma GCC unroll 8
        for (int k = 0; k < 4; k++) {
            t[2 * k] = _mm256_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
            t[2 * k + 1] = _mm256_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
        }
        __m256i u[8];
#pragma GCC unroll 8
        for (int h = 0; h < 2; h++) { // h: the first or the second block of each half
            u[4 * h + 0] = _mm256_unpacklo_epi16(t[h], t[h + 2]);
            u[4 * h + 1] = _mm256_unpackhi_epi16(t[h], t[h + 2]);
            u[4 * h + 2] = _mm256_unpacklo_epi16(t[h + 4], t[h + 6]);
            u[4 * h + 3] = _mm256_unpackhi_epi16(t[h + 4], t[h + 6]);
        }
        __m256i v[8];
#pragma GCC unroll 8
        for (int h = 0; h < 2; h++) {
            v[4 * h + 0] = _mm256_unpacklo_epi32(u[4 * h], u[4 * h + 2]);     // cells 0, 1
            v[4 * h + 1] = _mm256_unpackhi_epi32(u[4 * h], u[4 * h + 2]);     // cells 2, 3
            v[4 * h + 2] = _mm256_unpacklo_epi32(u[4 * h + 1], u[4 * h + 3]); // cells 4, 5
            v[4 * h + 3] = _mm256_unpackhi_epi32(u[4 * h + 1], u[4 * h + 3]); // cells 6, 7
        }
#pragma GCC unroll 8
        for (int k = 0; k < 4; k++) {
            r[2 * k] = _mm256_unpacklo_epi64(v[k], v[k + 4]);
            r[2 * k + 1] = _mm256_unpackhi_epi64(v[k], v[k + 4]);
        }
    }

    [[gnu::always_inline]] static vec cell(const uint8_t* p) {
        return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    [[gnu::always_inline]] static vec weights(const int32_t* w) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
    }
    [[gnu::always_inline]] static vec add(vec a, vec b) {
        return _mm256_add_epi32(a, b);
    }
    [[gnu::always_inline]] static vec sub(vec a, vec b) {
        return _mm256_sub_epi32(a, b);
    }
    [[gnu::always_inline]] static vec mul(vec a, vec b) {
        return _mm256_mullo_epi32(a, b);
    }

    // Byte 2 of every 32-bit lane, as that lane's new cell.
    [[gnu::always_inline]] static vec chain(vec v) {
        const __m256i cell_byte =
            _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1,
                             -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
        return _mm256_shuffle_epi8(v, cell_byte);
    }
    // The same bytes packed, four to each half, and the halves joined.
    [[gnu::always_inline]] static void store_cell(uint8_t* p, vec v, vec) {
        const __m256i packed_bytes =
            _mm256_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 6, 10,
                             14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i join_halves = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
        __m256i out =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, packed_bytes), join_halves);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(out));
    }
};

} // namespace

} // namespace kivaro

#include "sim/entity/brain_lanes_sweep.h"

namespace kivaro {

void brain_lanes_sweep_avx2(uint8_t* const* brains, const brain_weights* weights, uint32_t groups) {
    lane_sweep<avx2_ops>::sweep(brains, weights, groups);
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
void brain_lanes_sweep_avx2(uint8_t* const*, const brain_weights*, uint32_t) {}

} // namespace kivaro

#endif

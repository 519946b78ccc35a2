// The eight-lane sweep.  Compiled for every x86 processor; only its functions carry the
// vector instructions, and they run only after `brain_path_available` has said yes.
#include "sim/entity/brain_lanes.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#define KIVARO_AVX2 gnu::target("avx2")
#define KIVARO_AVX2_INLINE gnu::target("avx2"), gnu::always_inline

namespace kivaro {

namespace {

constexpr int32_t cell_mask = brain_volume - 1;
constexpr int32_t row = brain_side;
constexpr int32_t plane = brain_side * brain_side;
constexpr int32_t planes = brain_side;
constexpr int32_t span = 32; // bytes of one brain that one transposition moves

// Interleaved, cell i of the eight apes of a group lies in the eight bytes at offset
// i − i mod 8 of the brain of lane i mod 8, byte k belonging to lane k.  So the layout
// is made by transposing each 8 × 8 block of bytes that the eight brains hold at one
// offset, in place, and undone by the same transposition.  Plane z of a volume occupies
// the same 1,024 bytes of every brain in both layouts, so a plane can be moved alone.

[[KIVARO_AVX2_INLINE]] inline void load_rows(__m256i* r, uint8_t* const* from, int32_t offset) {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < brain_lanes; k++) {
        r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[k] + offset));
    }
}

[[KIVARO_AVX2_INLINE]] inline void store_rows(const __m256i* r, uint8_t* const* to,
                                              int32_t offset) {
#pragma GCC unroll 8
    for (uint32_t k = 0; k < brain_lanes; k++) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to[k] + offset), r[k]);
    }
}

// Transposes eight rows of 32 bytes as four 8 × 8 blocks of bytes.  Bytes, then pairs,
// then quads of lanes come together; each 128-bit half holds two blocks throughout, so
// nothing crosses the halves.
[[KIVARO_AVX2_INLINE]] inline void transpose_rows(__m256i* r) {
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

// Brings plane `z` of the group into the sweep.  The current plane is interleaved in
// place; as it was, it is already what the previous volume must hold once the update is
// over, so it goes there unchanged, and the previous plane it replaces goes, interleaved,
// to `old` (1,024 bytes for each lane, at the same offsets within the plane).
[[KIVARO_AVX2]] void plane_in(uint8_t* const* lanes, uint8_t* const* old, int32_t z) {
    for (int32_t offset = z * plane; offset < (z + 1) * plane; offset += span) {
        __m256i r[8];
        load_rows(r, lanes, brain_volume + offset);
        transpose_rows(r);
        store_rows(r, old, offset - z * plane);
        load_rows(r, lanes, offset);
        store_rows(r, lanes, brain_volume + offset);
        transpose_rows(r);
        store_rows(r, lanes, offset);
    }
}

// Returns current plane `z` of the group to the layout of one brain to each ape.
[[KIVARO_AVX2]] void plane_out(uint8_t* const* lanes, int32_t z) {
    for (int32_t offset = z * plane; offset < (z + 1) * plane; offset += span) {
        __m256i r[8];
        load_rows(r, lanes, offset);
        transpose_rows(r);
        store_rows(r, lanes, offset);
    }
}

// The weights of a group, one lane per ape, each multiplied by 64 (in 32 bits, wrapping).
// A cell's new value is bits 10..17 of v; of 64·v those are bits 16..23, a whole byte that
// one shuffle moves into place, and the low 32 bits of 64·v are exact however far it wraps.
struct lane_weights {
    __m256i a;
    __m256i bc; // b + c, for the current value
    __m256i c;  // for the previous value, taken off
};

[[KIVARO_AVX2]] lane_weights lane_weights_of(const brain_weights* w) {
    alignas(32) int32_t a[brain_lanes], bc[brain_lanes], c[brain_lanes];
    for (uint32_t k = 0; k < brain_lanes; k++) {
        a[k] = static_cast<int32_t>(static_cast<uint32_t>(w[k].a) * 64u);
        bc[k] = static_cast<int32_t>(static_cast<uint32_t>(w[k].b + w[k].c) * 64u);
        c[k] = static_cast<int32_t>(static_cast<uint32_t>(w[k].c) * 64u);
    }
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(a)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(bc)),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(c))};
}

// The eight lanes of one interleaved cell, widened to 32 bits.
[[KIVARO_AVX2_INLINE]] inline __m256i lanes_at(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Sweeps plane `z` of every group, cell by cell, the groups taking turns at each cell so
// that their chains overlap.  `old` holds each group's previous plane z as `plane_in`
// left it; `before` each group's new value of the cell before.
template <uint32_t groups>
[[KIVARO_AVX2]] void sweep_plane(uint8_t* const* brains, uint8_t* const* old, const lane_weights* w,
                                 __m256i* before, int32_t z) {
    // Byte 2 of every 32-bit lane, as that lane's new cell: the chain.
    const __m256i cell_byte =
        _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1,
                         -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    // The same bytes packed, four to each half, and the halves joined: the store.
    const __m256i packed_bytes =
        _mm256_setr_epi8(2, 6, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 6, 10, 14,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i join_halves = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    // The +x neighbour of a cell is the next cell as it still is, so each cell's own
    // value was loaded as the neighbour of the one before.
    __m256i chain[groups];
    __m256i ahead[groups];
#pragma GCC unroll 8
    for (uint32_t g = 0; g < groups; g++) {
        chain[g] = before[g];
        ahead[g] = lanes_at(brains[g * brain_lanes] + z * plane);
    }
    for (int32_t offset = z * plane; offset < (z + 1) * plane; offset += brain_lanes) {
        // The neighbours wrap on the whole volume; the lane of a cell does not change by
        // a step of a row or a plane, only its offset.
        int32_t minus_z = (offset - plane) & cell_mask;
        int32_t minus_y = (offset - row) & cell_mask;
        int32_t plus_y = (offset + row) & cell_mask;
        int32_t plus_z = (offset + plane) & cell_mask;
        int32_t next = (offset + static_cast<int32_t>(brain_lanes)) & cell_mask;
        int32_t within = offset - z * plane;
#pragma GCC unroll 8
        for (uint32_t l = 0; l < brain_lanes; l++) {
#pragma GCC unroll 8
            for (uint32_t g = 0; g < groups; g++) {
                uint8_t* const* lanes = brains + g * brain_lanes;
                uint8_t* cell = lanes[l];
                const uint8_t* plus_x =
                    l + 1 < brain_lanes ? lanes[l + 1] + offset : lanes[0] + next;
                __m256i current = ahead[g];
                ahead[g] = lanes_at(plus_x);
                __m256i s = _mm256_add_epi32(
                    _mm256_add_epi32(lanes_at(cell + minus_z), lanes_at(cell + minus_y)),
                    _mm256_add_epi32(_mm256_add_epi32(ahead[g], lanes_at(cell + plus_y)),
                                     lanes_at(cell + plus_z)));
                __m256i own = _mm256_sub_epi32(
                    _mm256_mullo_epi32(w[g].bc, current),
                    _mm256_mullo_epi32(w[g].c, lanes_at(old[g * brain_lanes + l] + within)));
                __m256i v = _mm256_add_epi32(
                    _mm256_mullo_epi32(w[g].a, _mm256_add_epi32(s, chain[g])), own);
                chain[g] = _mm256_shuffle_epi8(v, cell_byte);
                __m256i out =
                    _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, packed_bytes), join_halves);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(cell + offset),
                                 _mm256_castsi256_si128(out));
            }
        }
    }
#pragma GCC unroll 8
    for (uint32_t g = 0; g < groups; g++) {
        before[g] = chain[g];
    }
}

// Where the previous planes wait, interleaved, for their sweep: the last plane's for the
// whole update, and the others two at a time, the one being swept and the next.
constexpr int32_t old_slots = 3;

int32_t old_slot(int32_t z) {
    return z == planes - 1 ? 2 : z & 1;
}

// The whole update of `groups` groups.  Each plane is brought into the interleaved layout
// just before the sweep needs it and returned as soon as no later cell reads it, so the
// brains pass through the cache once.  The sweep of a plane reads the planes on either
// side; the first plane also reads the last one as it was, and the last plane reads the
// first one as it has become, so those two stay interleaved for the whole sweep.
template <uint32_t groups>
[[KIVARO_AVX2]] void sweep_groups(uint8_t* const* brains, const brain_weights* weights) {
    // 24 KiB a group on the calling thread's stack, private to the call.
    alignas(32) uint8_t old_planes[groups][old_slots][brain_lanes][plane];
    uint8_t* old[old_slots][groups * brain_lanes];
    for (int32_t slot = 0; slot < old_slots; slot++) {
        for (uint32_t k = 0; k < groups * brain_lanes; k++) {
            old[slot][k] = old_planes[k / brain_lanes][slot][k % brain_lanes];
        }
    }
    lane_weights w[groups];
    __m256i before[groups];
#pragma GCC unroll 8
    for (uint32_t g = 0; g < groups; g++) {
        uint8_t* const* lanes = brains + g * brain_lanes;
        w[g] = lane_weights_of(weights + g * brain_lanes);
        plane_in(lanes, old[old_slot(planes - 1)] + g * brain_lanes, planes - 1);
        plane_in(lanes, old[old_slot(0)] + g * brain_lanes, 0);
        // Cell 0's −x neighbour is the last cell, as it was.
        before[g] = lanes_at(lanes[brain_lanes - 1] + brain_volume - brain_lanes);
    }
    for (int32_t z = 0; z < planes; z++) {
        if (z + 1 < planes - 1) {
#pragma GCC unroll 8
            for (uint32_t g = 0; g < groups; g++) {
                plane_in(brains + g * brain_lanes, old[old_slot(z + 1)] + g * brain_lanes, z + 1);
            }
        }
        sweep_plane<groups>(brains, old[old_slot(z)], w, before, z);
        if (z >= 2) {
#pragma GCC unroll 8
            for (uint32_t g = 0; g < groups; g++) {
                plane_out(brains + g * brain_lanes, z - 1);
            }
        }
    }
#pragma GCC unroll 8
    for (uint32_t g = 0; g < groups; g++) {
        plane_out(brains + g * brain_lanes, planes - 1);
        plane_out(brains + g * brain_lanes, 0);
    }
}

} // namespace

void brain_lanes_sweep_avx2(uint8_t* const* brains, const brain_weights* weights, uint32_t groups) {
    switch (groups) {
    case 1:
        sweep_groups<1>(brains, weights);
        break;
    case 2:
        sweep_groups<2>(brains, weights);
        break;
    case 3:
        sweep_groups<3>(brains, weights);
        break;
    case 4:
        sweep_groups<4>(brains, weights);
        break;
    default:
        break;
    }
}

} // namespace kivaro

#else

namespace kivaro {

// Never called: `brain_path_available` says no on other processors.
void brain_lanes_sweep_avx2(uint8_t* const*, const brain_weights*, uint32_t) {}

} // namespace kivaro

#endif

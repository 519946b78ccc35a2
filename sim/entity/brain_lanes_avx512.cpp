// The sixteen-lane sweep: the eight-lane sweep of brain_lanes_avx2.cpp on 512-bit vectors,
// sixteen apes to a group, so that each instruction does the work of two.  Compiled for
// every x86 processor; only its functions carry the vector instructions, and they run
// only after `brain_path_available` has said yes.
#include "sim/entity/brain_lanes.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// GCC 12's 512-bit unpack intrinsics pass an undefined vector as the unused masked source,
// and its warning takes that for a read of an uninitialised value.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#define KIVARO_AVX512 gnu::target("avx512f,avx512bw")
#define KIVARO_AVX512_INLINE gnu::target("avx512f,avx512bw"), gnu::always_inline

namespace kivaro {

namespace {

constexpr uint32_t lanes = brain_wide_lanes;
constexpr int32_t cell_mask = brain_volume - 1;
constexpr int32_t row = brain_side;
constexpr int32_t plane = brain_side * brain_side;
constexpr int32_t planes = brain_side;
constexpr int32_t span = 64; // bytes of one brain that one transposition moves

// Interleaved, cell i of the sixteen apes of a group lies in the sixteen bytes at offset
// i − i mod 16 of the brain of lane i mod 16, byte k belonging to lane k.  So the layout
// is made by transposing each 16 × 16 block of bytes that the sixteen brains hold at one
// offset, in place, and undone by the same transposition.  Plane z of a volume occupies
// the same 1,024 bytes of every brain in both layouts, so a plane can be moved alone.

[[KIVARO_AVX512_INLINE]] inline void load_rows(__m512i* r, uint8_t* const* from, int32_t offset) {
#pragma GCC unroll 16
    for (uint32_t k = 0; k < lanes; k++) {
        r[k] = _mm512_loadu_si512(from[k] + offset);
    }
}

[[KIVARO_AVX512_INLINE]] inline void store_rows(const __m512i* r, uint8_t* const* to,
                                                int32_t offset) {
#pragma GCC unroll 16
    for (uint32_t k = 0; k < lanes; k++) {
        _mm512_storeu_si512(to[k] + offset, r[k]);
    }
}

// Transposes sixteen rows of 64 bytes as four 16 × 16 blocks of bytes, one in each 128-bit
// quarter, so nothing crosses the quarters.  Bytes, then pairs, quads and eights of rows
// come together; column j of a block ends in the register whose index has the bits of j
// as the four steps left them: j = 8h + 4q + 2s + u.
[[KIVARO_AVX512_INLINE]] inline void transpose_rows(__m512i* r) {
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

// Brings plane `z` of the group into the sweep.  The current plane is interleaved in
// place; as it was, it is already what the previous volume must hold once the update is
// over, so it goes there unchanged, and the previous plane it replaces goes, interleaved,
// to `old` (1,024 bytes for each lane, at the same offsets within the plane).
[[KIVARO_AVX512]] void plane_in(uint8_t* const* brains, uint8_t* const* old, int32_t z) {
    for (int32_t offset = z * plane; offset < (z + 1) * plane; offset += span) {
        __m512i r[16];
        load_rows(r, brains, brain_volume + offset);
        transpose_rows(r);
        store_rows(r, old, offset - z * plane);
        load_rows(r, brains, offset);
        store_rows(r, brains, brain_volume + offset);
        transpose_rows(r);
        store_rows(r, brains, offset);
    }
}

// Returns current plane `z` of the group to the layout of one brain to each ape.
[[KIVARO_AVX512]] void plane_out(uint8_t* const* brains, int32_t z) {
    for (int32_t offset = z * plane; offset < (z + 1) * plane; offset += span) {
        __m512i r[16];
        load_rows(r, brains, offset);
        transpose_rows(r);
        store_rows(r, brains, offset);
    }
}

// The weights of a group, one lane per ape, each multiplied by 64 (in 32 bits, wrapping),
// as in the eight-lane sweep: the new cell is then byte 2 of each lane of 64·v.
struct lane_weights {
    __m512i a;
    __m512i bc; // b + c, for the current value
    __m512i c;  // for the previous value, taken off
};

[[KIVARO_AVX512]] lane_weights lane_weights_of(const brain_weights* w) {
    alignas(64) int32_t a[lanes], bc[lanes], c[lanes];
    for (uint32_t k = 0; k < lanes; k++) {
        a[k] = static_cast<int32_t>(static_cast<uint32_t>(w[k].a) * 64u);
        bc[k] = static_cast<int32_t>(static_cast<uint32_t>(w[k].b + w[k].c) * 64u);
        c[k] = static_cast<int32_t>(static_cast<uint32_t>(w[k].c) * 64u);
    }
    return {_mm512_load_si512(a), _mm512_load_si512(bc), _mm512_load_si512(c)};
}

// The sixteen lanes of one interleaved cell, widened to 32 bits.
[[KIVARO_AVX512_INLINE]] inline __m512i lanes_at(const uint8_t* p) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sweeps plane `z` of every group, cell by cell, the groups taking turns at each cell so
// that their chains overlap.  `old` holds each group's previous plane z as `plane_in`
// left it; `before` each group's new value of the cell before.
template <uint32_t groups>
[[KIVARO_AVX512]] void sweep_plane(uint8_t* const* brains, uint8_t* const* old,
                                   const lane_weights* w, __m512i* before, int32_t z) {
    // Byte 2 of every 32-bit lane, as that lane's new cell: the chain, which the store
    // then packs to bytes.
    // A shuffle works within each 128-bit quarter: dword t takes byte 4t + 2, and the
    // index bytes with the top bit set clear the other three.
    const __m512i pick = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(0xffffff02u)),
                                          _mm512_set4_epi32(12, 8, 4, 0));
    // The +x neighbour of a cell is the next cell as it still is, so each cell's own
    // value was loaded as the neighbour of the one before.
    __m512i chain[groups];
    __m512i ahead[groups];
#pragma GCC unroll 4
    for (uint32_t g = 0; g < groups; g++) {
        chain[g] = before[g];
        ahead[g] = lanes_at(brains[g * lanes] + z * plane);
    }
    for (int32_t offset = z * plane; offset < (z + 1) * plane; offset += lanes) {
        // The neighbours wrap on the whole volume; the lane of a cell does not change by
        // a step of a row or a plane, only its offset.
        int32_t minus_z = (offset - plane) & cell_mask;
        int32_t minus_y = (offset - row) & cell_mask;
        int32_t plus_y = (offset + row) & cell_mask;
        int32_t plus_z = (offset + plane) & cell_mask;
        int32_t next = (offset + static_cast<int32_t>(lanes)) & cell_mask;
        int32_t within = offset - z * plane;
#pragma GCC unroll 16
        for (uint32_t l = 0; l < lanes; l++) {
#pragma GCC unroll 4
            for (uint32_t g = 0; g < groups; g++) {
                uint8_t* const* group_brains = brains + g * lanes;
                uint8_t* cell = group_brains[l];
                const uint8_t* plus_x =
                    l + 1 < lanes ? group_brains[l + 1] + offset : group_brains[0] + next;
                __m512i current = ahead[g];
                ahead[g] = lanes_at(plus_x);
                __m512i s = _mm512_add_epi32(
                    _mm512_add_epi32(lanes_at(cell + minus_z), lanes_at(cell + minus_y)),
                    _mm512_add_epi32(_mm512_add_epi32(ahead[g], lanes_at(cell + plus_y)),
                                     lanes_at(cell + plus_z)));
                __m512i own = _mm512_sub_epi32(
                    _mm512_mullo_epi32(w[g].bc, current),
                    _mm512_mullo_epi32(w[g].c, lanes_at(old[g * lanes + l] + within)));
                __m512i v = _mm512_add_epi32(
                    _mm512_mullo_epi32(w[g].a, _mm512_add_epi32(s, chain[g])), own);
                chain[g] = _mm512_shuffle_epi8(v, pick);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + offset),
                                 _mm512_cvtepi32_epi8(chain[g]));
            }
        }
    }
#pragma GCC unroll 4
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

// The whole update of `groups` groups, plane by plane as in the eight-lane sweep, so the
// brains pass through the cache once.
template <uint32_t groups>
[[KIVARO_AVX512]] void sweep_groups(uint8_t* const* brains, const brain_weights* weights) {
    // 48 KiB a group on the calling thread's stack, private to the call.
    alignas(64) uint8_t old_planes[groups][old_slots][lanes][plane];
    uint8_t* old[old_slots][groups * lanes];
    for (int32_t slot = 0; slot < old_slots; slot++) {
        for (uint32_t k = 0; k < groups * lanes; k++) {
            old[slot][k] = old_planes[k / lanes][slot][k % lanes];
        }
    }
    lane_weights w[groups];
    __m512i before[groups];
#pragma GCC unroll 4
    for (uint32_t g = 0; g < groups; g++) {
        uint8_t* const* group_brains = brains + g * lanes;
        w[g] = lane_weights_of(weights + g * lanes);
        plane_in(group_brains, old[old_slot(planes - 1)] + g * lanes, planes - 1);
        plane_in(group_brains, old[old_slot(0)] + g * lanes, 0);
        // Cell 0's −x neighbour is the last cell, as it was.
        before[g] = lanes_at(group_brains[lanes - 1] + brain_volume - lanes);
    }
    for (int32_t z = 0; z < planes; z++) {
        if (z + 1 < planes - 1) {
#pragma GCC unroll 4
            for (uint32_t g = 0; g < groups; g++) {
                plane_in(brains + g * lanes, old[old_slot(z + 1)] + g * lanes, z + 1);
            }
        }
        sweep_plane<groups>(brains, old[old_slot(z)], w, before, z);
        if (z >= 2) {
#pragma GCC unroll 4
            for (uint32_t g = 0; g < groups; g++) {
                plane_out(brains + g * lanes, z - 1);
            }
        }
    }
#pragma GCC unroll 4
    for (uint32_t g = 0; g < groups; g++) {
        plane_out(brains + g * lanes, planes - 1);
        plane_out(brains + g * lanes, 0);
    }
}

} // namespace

void brain_lanes_sweep_avx512(uint8_t* const* brains, const brain_weights* weights,
                              uint32_t groups) {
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
void brain_lanes_sweep_avx512(uint8_t* const*, const brain_weights*, uint32_t) {}

} // namespace kivaro

#endif

// The vector sweep of brain_lanes.h written once for any width of vector: included by
// brain_lanes_avx2.cpp (eight apes to a group) and brain_lanes_avx512.cpp (sixteen), each
// inside its own processor target and after defining the operations of its vectors:
//
//   vec            the vector of `lanes` 32-bit lanes
//   lanes, span    apes in a group; bytes of one brain that one transposition moves
//   load, store    `span` bytes
//   transpose      `lanes` rows of `span` bytes as blocks of lanes × lanes bytes
//   cell           the `lanes` bytes of one interleaved cell, widened to 32 bits
//   weights        `lanes` 32-bit values from an array aligned to the vector
//   add, sub, mul  32-bit lane arithmetic, wrapping
//   chain          byte 2 of each 32-bit lane, alone in its lane: the new cell
//   store_cell     the new cells of a chain as `lanes` bytes
//
// Interleaved, cell i of the apes of a group lies in the `lanes` bytes at offset
// i − i mod lanes of the brain of lane i mod lanes, byte k belonging to lane k.  So the
// layout is made by transposing each block of lanes × lanes bytes that the brains hold at
// one offset, in place, and undone by the same transposition.  Plane z of a volume
// occupies the same 1,024 bytes of every brain in both layouts, so a plane can be moved
// alone.  Each plane is brought into the interleaved layout just before the sweep needs
// it and returned as soon as no later cell reads it, so the brains pass through the cache
// once.  The sweep of a plane reads the planes on either side; the first plane also reads
// the last one as it was, and the last plane reads the first one as it has become, so
// those two stay interleaved for the whole sweep.
//
// No include guard: each including file instantiates it for its own vectors, and brings
// brain_lanes.h and its intrinsics first.

namespace kivaro {
namespace {

template <class ops> struct lane_sweep {
    using vec = typename ops::vec;
    static constexpr uint32_t lanes = ops::lanes;
    static constexpr int32_t span = ops::span;
    static constexpr int32_t cell_mask = brain_volume - 1;
    static constexpr int32_t row = brain_side;
    static constexpr int32_t plane = brain_side * brain_side;
    static constexpr int32_t planes = brain_side;

    // Where the previous planes wait, interleaved, for their sweep: the last plane's for
    // the whole update, and the others two at a time, the one being swept and the next.
    static constexpr int32_t old_slots = 3;
    static constexpr int32_t old_slot(int32_t z) { return z == planes - 1 ? 2 : z & 1; }

    [[gnu::always_inline]] static void load_rows(vec* r, uint8_t* const* from, int32_t offset) {
#pragma GCC unroll 16
        for (uint32_t k = 0; k < lanes; k++) {
            r[k] = ops::load(from[k] + offset);
        }
    }

    [[gnu::always_inline]] static void store_rows(const vec* r, uint8_t* const* to,
                                                  int32_t offset) {
#pragma GCC unroll 16
        for (uint32_t k = 0; k < lanes; k++) {
            ops::store(to[k] + offset, r[k]);
        }
    }

    // Brings plane `z` of a group into the sweep.  The current plane is interleaved in
    // place; as it was, it is already what the previous volume must hold once the update
    // is over, so it goes there unchanged, and the previous plane it replaces goes,
    // interleaved, to `old` (1,024 bytes for each lane, at the same offsets in the plane).
    static void plane_in(uint8_t* const* brains, uint8_t* const* old, int32_t z) {
        for (int32_t offset = z * plane; offset < (z + 1) * plane; offset += span) {
            vec r[lanes];
            load_rows(r, brains, brain_volume + offset);
            ops::transpose(r);
            store_rows(r, old, offset - z * plane);
            load_rows(r, brains, offset);
            store_rows(r, brains, brain_volume + offset);
            ops::transpose(r);
            store_rows(r, brains, offset);
        }
    }

    // Returns current plane `z` of a group to the layout of one brain to each ape.
    static void plane_out(uint8_t* const* brains, int32_t z) {
        for (int32_t offset = z * plane; offset < (z + 1) * plane; offset += span) {
            vec r[lanes];
            load_rows(r, brains, offset);
            ops::transpose(r);
            store_rows(r, brains, offset);
        }
    }

    // The weights of a group, one lane per ape, each multiplied by 64 (in 32 bits,
    // wrapping).  A cell's new value is bits 10..17 of v; of 64·v those are bits 16..23,
    // a whole byte that one shuffle moves into place, and the low 32 bits of 64·v are
    // exact however far it wraps.
    struct group_weights {
        vec a;
        vec bc; // b + c, for the current value
        vec c;  // for the previous value, taken off
    };

    static group_weights weights_of(const brain_weights* w) {
        alignas(64) int32_t a[lanes], bc[lanes], c[lanes];
        for (uint32_t k = 0; k < lanes; k++) {
            a[k] = static_cast<int32_t>(static_cast<uint32_t>(w[k].a) * 64u);
            bc[k] = static_cast<int32_t>(static_cast<uint32_t>(w[k].b + w[k].c) * 64u);
            c[k] = static_cast<int32_t>(static_cast<uint32_t>(w[k].c) * 64u);
        }
        return {ops::weights(a), ops::weights(bc), ops::weights(c)};
    }

    // Sweeps plane `z` of every group, cell by cell, the groups taking turns at each cell
    // so that their chains overlap.  `old` holds each group's previous plane z as
    // `plane_in` left it; `before` each group's new value of the cell before.
    template <uint32_t groups>
    static void sweep_plane(uint8_t* const* brains, uint8_t* const* old, const group_weights* w,
                            vec* before, int32_t z) {
        // The +x neighbour of a cell is the next cell as it still is, so each cell's own
        // value was loaded as the neighbour of the one before.
        vec chain[groups];
        vec ahead[groups];
#pragma GCC unroll 16
        for (uint32_t g = 0; g < groups; g++) {
            chain[g] = before[g];
            ahead[g] = ops::cell(brains[g * lanes] + z * plane);
        }
        for (int32_t offset = z * plane; offset < (z + 1) * plane; offset += lanes) {
            // The neighbours wrap on the whole volume; the lane of a cell does not change
            // by a step of a row or a plane, only its offset.
            int32_t minus_z = (offset - plane) & cell_mask;
            int32_t minus_y = (offset - row) & cell_mask;
            int32_t plus_y = (offset + row) & cell_mask;
            int32_t plus_z = (offset + plane) & cell_mask;
            int32_t next = (offset + static_cast<int32_t>(lanes)) & cell_mask;
            int32_t within = offset - z * plane;
#pragma GCC unroll 16
            for (uint32_t l = 0; l < lanes; l++) {
#pragma GCC unroll 16
                for (uint32_t g = 0; g < groups; g++) {
                    uint8_t* const* group_brains = brains + g * lanes;
                    uint8_t* cell = group_brains[l];
                    const uint8_t* plus_x =
                        l + 1 < lanes ? group_brains[l + 1] + offset : group_brains[0] + next;
                    vec current = ahead[g];
                    ahead[g] = ops::cell(plus_x);
                    vec s = ops::add(ops::add(ops::cell(cell + minus_z), ops::cell(cell + minus_y)),
                                     ops::add(ops::add(ahead[g], ops::cell(cell + plus_y)),
                                              ops::cell(cell + plus_z)));
                    vec own = ops::sub(ops::mul(w[g].bc, current),
                                       ops::mul(w[g].c, ops::cell(old[g * lanes + l] + within)));
                    vec v = ops::add(ops::mul(w[g].a, ops::add(s, chain[g])), own);
                    chain[g] = ops::chain(v);
                    ops::store_cell(cell + offset, v, chain[g]);
                }
            }
        }
#pragma GCC unroll 16
        for (uint32_t g = 0; g < groups; g++) {
            before[g] = chain[g];
        }
    }

    // The whole update of `groups` groups (lane k of group g being `brains`[lanes·g + k]).
    template <uint32_t groups>
    static void sweep_groups(uint8_t* const* brains, const brain_weights* weights) {
        // On the calling thread's stack, private to the call: 3 KiB a lane.
        alignas(64) uint8_t old_planes[groups][old_slots][lanes][plane];
        uint8_t* old[old_slots][groups * lanes];
        for (int32_t slot = 0; slot < old_slots; slot++) {
            for (uint32_t k = 0; k < groups * lanes; k++) {
                old[slot][k] = old_planes[k / lanes][slot][k % lanes];
            }
        }
        group_weights w[groups];
        vec before[groups];
        for (uint32_t g = 0; g < groups; g++) {
            uint8_t* const* group_brains = brains + g * lanes;
            w[g] = weights_of(weights + g * lanes);
            plane_in(group_brains, old[old_slot(planes - 1)] + g * lanes, planes - 1);
            plane_in(group_brains, old[old_slot(0)] + g * lanes, 0);
            // Cell 0's −x neighbour is the last cell, as it was.
            before[g] = ops::cell(group_brains[lanes - 1] + brain_volume - lanes);
        }
        for (int32_t z = 0; z < planes; z++) {
            if (z + 1 < planes - 1) {
                for (uint32_t g = 0; g < groups; g++) {
                    plane_in(brains + g * lanes, old[old_slot(z + 1)] + g * lanes, z + 1);
                }
            }
            sweep_plane<groups>(brains, old[old_slot(z)], w, before, z);
            if (z >= 2) {
                for (uint32_t g = 0; g < groups; g++) {
                    plane_out(brains + g * lanes, z - 1);
                }
            }
        }
        for (uint32_t g = 0; g < groups; g++) {
            plane_out(brains + g * lanes, planes - 1);
            plane_out(brains + g * lanes, 0);
        }
    }

    // 1 to 4 groups; any other count sweeps nothing.
    static void sweep(uint8_t* const* brains, const brain_weights* weights, uint32_t groups) {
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
};

} // namespace
} // namespace kivaro

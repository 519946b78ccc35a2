// The brain pass over many apes at once.
//
// One ape's sweep is a chain: every cell waits for the new value of the cell before it.
// Different apes do not wait on each other, so on a processor with 256-bit integer
// vectors eight apes are swept in lockstep, one ape to each 32-bit lane, each lane with
// its own three weights.  For the sweep the eight brains are moved, a plane at a time,
// into an interleaved layout (cell i of all eight apes in eight adjacent bytes) and back
// again, so that every neighbour of a cell is one eight-byte load.  Several groups of
// eight run in one loop, so that while one group's chain waits on a multiplication the
// others have work.  Where the vectors are missing the apes go one by one through
// `brain_update`.  Both paths leave exactly the bytes `brain_cycle_reference` leaves.
#pragma once

#include "sim/entity/brain.h"

#include <cstdint>

namespace kivaro {

// --- the paths ---

enum class brain_path : uint8_t {
    portable, // ape by ape through `brain_update`
    avx2,     // eight apes to a group in the lanes of 256-bit vectors
    avx512,   // sixteen apes to a group in 512-bit vectors, the rest as avx2
};

// True when this processor can run `path`.
bool brain_path_available(brain_path path);
// The fastest path this processor can run.
brain_path brain_path_best();

constexpr uint32_t brain_lanes = 8;            // apes in one group
constexpr uint32_t brain_groups_most = 4;      // groups swept in one loop
constexpr uint32_t brain_groups_usual = 2;     // what the cycle uses: see bench_brain
constexpr uint32_t brain_wide_lanes = 16;      // apes in one group of the avx512 path
constexpr uint32_t brain_wide_groups_most = 4; // its groups swept in one loop

// --- the pass ---

// The brain update of `count` consecutive apes from `first`, each as `brain_cycle` would
// do it: the weights for its awake level, nothing for the identity weights.  The apes
// that need a sweep are taken `groups` × 8 at a time (on the avx512 path `groups` × 16,
// at most `brain_wide_groups_most` groups); what is left at the end in full groups is
// swept together (of sixteen, then of eight) and the last few apes in one group of eight
// filled up with brains of zeros (one ape alone goes by itself).  A path
// this processor lacks falls back to the best one it has below it.  Writes only the
// brains of these apes.
void brain_cycle_run(const pass_context& pass, being* first, uint32_t count, brain_path path,
                     uint32_t groups = brain_groups_usual);

// --- the vector sweep ---

// One update of the 8 × `groups` brains (1 ≤ `groups` ≤ `brain_groups_most`), lane k of
// group g being `brains`[8g + k] with `weights`[8g + k]; no weights may be the identity and
// no brain may appear twice.  Only where `brain_path_available(brain_path::avx2)`.
void brain_lanes_sweep_avx2(uint8_t* const* brains, const brain_weights* weights, uint32_t groups);

// The same for 16 × `groups` brains (1 ≤ `groups` ≤ `brain_wide_groups_most`), lane k of
// group g being `brains`[16g + k].  Only where `brain_path_available(brain_path::avx512)`.
void brain_lanes_sweep_avx512(uint8_t* const* brains, const brain_weights* weights,
                              uint32_t groups);

} // namespace kivaro

// The volumetric brain: a 32 × 32 × 32 cube of byte cells in every ape, and the sixteen
// probes that join it to the ape's braincode.
//
// `brain` holds two volumes, the current one in its first 32,768 bytes and the one from
// before the last update in its last 32,768.  Once a simulated minute every cell takes a
// weighted sum of its six neighbours, its own value and its value before, with one set of
// three weights (`brain_state` 0..2) while the ape sleeps and another (3..5) while it is
// awake.  The sweep runs in ascending cell order and works in place, so a cell already
// swept gives its new value to the cells after it, and the volume wraps from its last cell
// to its first.  The probes copy single bytes between the brain and the braincode of the
// social graph entry the ape attends to.  What a brain holds after a cycle is part of the
// world, so the sweep below cannot change without changing every world.
#pragma once

#include "sim/entity/ape_array.h"

#include <cstdint>

namespace kivaro {

// --- the volume ---

constexpr int32_t brain_side = 32;
constexpr int32_t brain_volume = brain_side * brain_side * brain_side; // cells in one volume
static_assert(2 * brain_volume == brain_bytes);

// The index of cell (x, y, z), each 0..31, in a volume: x varies fastest.  Scripts and the
// brain display address cells of the current volume by it.
constexpr int32_t brain_cell(int32_t x, int32_t y, int32_t z) {
    return x + brain_side * y + brain_side * brain_side * z;
}

// --- the update ---

// The three weights of one sweep: a for the sum of the six neighbours, b for the cell's
// current value, c for damping (added to b for the current value, taken off for the
// previous one).
struct brain_weights {
    int32_t a;
    int32_t b;
    int32_t c;
};

// The weights an ape's brain runs with now: `brain_state` 3..5 while it is awake (any
// awake level above 0), 0..2 while it sleeps.
brain_weights brain_cycle_weights(const ape_array& apes, const being* ape);

// True for (0, 1024, 0): weights that would give every cell its own value back.  The
// update does nothing at all for them, so the previous volume keeps its old contents too.
bool brain_weights_identity(brain_weights w);

// One update of the 65,536 brain bytes `brain` (current volume first) with weights `w`;
// nothing for the identity weights.  Reads and writes only those bytes and needs no
// scratch volume.  The cycle sweeps most apes eight at a time (brain_lanes.h) and the
// rest with this; every form must give the same bytes as `brain_cycle_reference`.
void brain_update(uint8_t* brain, brain_weights w);

// The per-ape brain update of one simulation cycle: the weights for the ape's awake level,
// then `brain_update` on its own brain.  Writes only this ape's brain, so different apes
// can be updated at the same time.
void brain_cycle(const pass_context& pass, being* ape);

// The same update written plainly: a scratch copy of the current volume swept in place
// with every neighbour index wrapped, then the two block copies.  Kept as the measure
// that every faster form of the sweep is held to, byte for byte.
void brain_cycle_reference(const pass_context& pass, being* ape);

// --- the probes ---

// The 16 probes applied once, in probe order.  Probe 0 first turns input when fewer than
// four probes are inputs, or else output when fewer than four are outputs.  Every probe's
// counter then advances; a probe whose counter reaches its frequency fires and restarts:
// an input adds its offset to brain cell `position` × 128 and stores it in the attended
// braincode at `address` modulo 128, an output does the same the other way.  A probe type
// other than 0 or 1 (only a damaged file gives one) counts as neither and moves nothing.
// Writes only this ape's brain, probes and attended braincode.
void brain_probes_cycle(being* ape);

} // namespace kivaro

#include "sim/entity/brain.h"

#include "sim/entity/being_cycle.h"

#include <cstdint>
#include <cstring>

namespace kivaro {

namespace {

constexpr int32_t cell_mask = brain_volume - 1;    // neighbour indices wrap on the whole volume
constexpr int32_t row = brain_side;                // +y neighbour
constexpr int32_t plane = brain_side * brain_side; // +z neighbour
constexpr int32_t identity_b = 1024;

// v = a·s + (b + c)·cell − c·previous stays inside int32 for every pair of 16-bit weight
// sets: the largest magnitudes are 65535 × 1530 + 131070 × 255 and 65535 × 255.
static_assert(int64_t{65535} * 1530 + int64_t{131070} * 255 < INT32_MAX);

uint8_t next_cell(int32_t v) {
    // The arithmetic shift rounds towards minus infinity; the cell keeps the low 8 bits.
    return static_cast<uint8_t>(v >> 10);
}

// The part of a cell's sum that does not wait on the cell just before it: the other five
// neighbours (new where the sweep has passed them, old where it has not), its own value and
// its previous value.  The head and the tail of the volume wrap; the middle never does.
template <bool wrap>
int32_t cell_rest(const uint8_t* current, const uint8_t* previous, int32_t i, brain_weights w) {
    auto at = [current](int32_t j) { return int32_t{current[wrap ? (j & cell_mask) : j]}; };
    int32_t s = at(i - plane) + at(i - row) + at(i + 1) + at(i + row) + at(i + plane);
    return w.a * s + (w.b + w.c) * current[i] - w.c * previous[i];
}

// Sweeps the row of 32 cells from `start`, given the new value of the cell before it, and
// returns the new value of the row's last cell.  The sweep works on the brain itself: when
// cell i is reached its previous value has just been read for the last time, so its slot
// in the previous volume takes the cell's old value, and the cell its new one.  What a
// sweep over a scratch copy and the two block copies after it would leave is then already
// in place, and the call needs no scratch at all.
//
// The terms that do not depend on the cell before are formed for the whole row first;
// only the chain through the −x neighbour is left to run cell by cell.
template <bool wrap>
int32_t sweep_row(uint8_t* __restrict current, uint8_t* __restrict previous, int32_t start,
                  int32_t before, brain_weights w) {
    int32_t rest[row];
    for (int32_t k = 0; k < row; k++) {
        rest[k] = cell_rest<wrap>(current, previous, start + k, w);
    }
    std::memcpy(previous + start, current + start, row);
    for (int32_t k = 0; k < row; k++) {
        uint8_t value = next_cell(w.a * before + rest[k]);
        current[start + k] = value;
        before = value;
    }
    return before;
}

} // namespace

brain_weights brain_cycle_weights(const ape_array& apes, const being* ape) {
    const uint16_t* set = ape->brain_state + (ape_awake_level(apes, ape) != awake_asleep ? 3 : 0);
    return {set[0], set[1], set[2]};
}

bool brain_weights_identity(brain_weights w) {
    return w.a == 0 && w.b == identity_b && w.c == 0;
}

void brain_update(uint8_t* brain, brain_weights w) {
    if (brain_weights_identity(w)) {
        return;
    }
    uint8_t* current = brain;
    uint8_t* previous = brain + brain_volume;
    // Cell 0's −x neighbour is the last cell, not yet swept.
    int32_t before = current[brain_volume - 1];
    // The first and last planes reach across the ends of the volume; the cells between
    // them have all six neighbours inside it.
    int32_t i = 0;
    for (; i < plane; i += row) {
        before = sweep_row<true>(current, previous, i, before, w);
    }
    for (; i < brain_volume - plane; i += row) {
        before = sweep_row<false>(current, previous, i, before, w);
    }
    for (; i < brain_volume; i += row) {
        before = sweep_row<true>(current, previous, i, before, w);
    }
}

void brain_cycle(const pass_context& pass, being* ape) {
    brain_update(ape->brain, brain_cycle_weights(pass.apes, ape));
}

void brain_cycle_reference(const pass_context& pass, being* ape) {
    const uint16_t* state = ape->brain_state;
    int32_t a, b, c;
    if (ape_awake_level(pass.apes, ape) != awake_asleep) {
        a = state[3];
        b = state[4];
        c = state[5];
    } else {
        a = state[0];
        b = state[1];
        c = state[2];
    }
    if (a == 0 && b == 1024 && c == 0) {
        return;
    }
    uint8_t* current = ape->brain;
    uint8_t* previous = ape->brain + 32768;
    // 32 KiB on the calling thread's stack: private to the call, and gone with it.
    uint8_t n[32768];
    std::memcpy(n, current, 32768);
    auto wrap = [](int32_t index) { return index & 32767; };
    for (int32_t i = 0; i < 32768; i++) {
        int32_t s = n[wrap(i - 1024)] + n[wrap(i - 1)] + n[wrap(i - 32)] + n[wrap(i + 1)] +
                    n[wrap(i + 32)] + n[wrap(i + 1024)];
        int32_t v = a * s + (b + c) * n[i] - c * previous[i];
        n[i] = static_cast<uint8_t>(v >> 10);
    }
    std::memcpy(previous, current, 32768);
    std::memcpy(current, n, 32768);
}

void brain_probes_cycle(being* ape) {
    brainprobe* probes = ape->brainprobe;
    int32_t inputs = 0;
    int32_t outputs = 0;
    for (int32_t k = 0; k < brainprobe_count; k++) {
        inputs += probes[k].type == 0;
        outputs += probes[k].type == 1;
    }
    if (inputs < 4) {
        probes[0].type = 0;
    } else if (outputs < 4) {
        probes[0].type = 1;
    }
    // A script or a file may leave any byte in `attention`[0]; the entry index wraps.
    uint8_t* braincode = ape->social[ape->attention[0] % social_size].braincode;
    for (int32_t k = 0; k < brainprobe_count; k++) {
        brainprobe& probe = probes[k];
        probe.state++;
        if (probe.state < probe.frequency) {
            continue;
        }
        probe.state = 0;
        uint8_t& cell = ape->brain[probe.position * 128];
        uint8_t& code = braincode[probe.address % braincode_bytes];
        if (probe.type == 0) {
            code = static_cast<uint8_t>(cell + probe.offset);
        } else if (probe.type == 1) {
            cell = static_cast<uint8_t>(code + probe.offset);
        }
    }
}

} // namespace kivaro

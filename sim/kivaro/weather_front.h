// The staggered front that sweeps the pressure field with vector lanes.
//
// The row-by-row sweep gives cell (r, c) the new values of (r, c - 1) and (r - 1, c) and
// the old values of (r, c + 1) and (r + 1, c).  So a cell only has to wait for the cell
// to its west and the cell to its north, and a front that keeps each row one step behind
// the row above it meets every dependency.  The columns are cut into `lanes` chunks;
// in step t, lane j updates chunk j of row t - j.  Within a lane the cells of its chunk
// follow one another as in the literal sweep; the row above was finished by the same
// lane in step t - 1, and the chunk to the west by lane j - 1 in step t - 1.  The wrap at
// the edges falls out of the same order: column 255 of a row is reached after column 0,
// row 255 after row 0.
//
// Each lane reads a run of consecutive cells of its own row, so a step loads `lanes` runs
// of `lanes` cells and transposes them into vectors that hold one cell of every lane;
// results are transposed back before they are stored.
//
// The lanes add in 32 bits.  That is exact only for fields within the bound that
// `front_fits` checks (see `front_pressure_bound`); any other field goes to the literal
// sweep.
//
// This header is compiled once per instruction set: everything in it has internal
// linkage, and a file that includes it under a target switch includes every other header
// first.  A lane set `L` offers:
//   vec, width                          the vector type and its number of lanes
//   load, store (int32_t*)              unaligned
//   load_source (const uint16_t*)       `width` unsigned 16-bit values, widened
//   broadcast, add, sub (wrapping), bit_or, select (mask, if set, if clear)
//   shift_right_8, shift_left_8
//   shift_in_first (v, x)               x, then lanes 0 .. width - 2 of v
//   shift_in_last (v, x)                lanes 1 .. width - 1 of v, then x
//   sum_lanes                           the sum of the lanes, as a 64-bit value
//   transpose (vec* block)              a `width` × `width` block in place
#pragma once

#include "sim/kivaro/land.h"

#include <cstdint>

namespace kivaro {

// The scaled mean from the sum of every cell, as the literal sweep computes it.
int32_t weather_average_of(int64_t sum);

namespace {

// The bound of the 32-bit sweep.  With every old pressure in [-2^27, 2^27) and the scaled
// mean a within ±2^29, every value the sweep reads stays below 2^28 in magnitude: the
// source term (s - 512) × 256 lies in [-2^17, 2^24), so a cell's change is at most
// 4 × 2^28 + 2^24 + 2^29 < 2^31 in magnitude, and the new value at most
// 2^27 + 6,356,992 < 2^28.  Every partial sum is bounded the same way, so no sum wraps
// and the 32-bit result is the 64-bit one.  A settled island's field stays far inside.
constexpr int32_t front_pressure_bound = 1 << 27;
constexpr int32_t front_average_bound = 1 << 29;

struct front_survey_result {
    int64_t sum;
    bool bounded; // every cell in [-2^27, 2^27)
};

// The sum of the field and its bound check in one pass.  Lanes add 16 cells at a time:
// 16 cells within the bound sum to within 32 bits, and a field that is not within it is
// handed to the literal sweep, which sums on its own.
template <class L> front_survey_result front_survey(const int32_t* pressure) {
    using vec = typename L::vec;
    constexpr int32_t run = 16;
    // x + 2^27 is below 2^28, read unsigned, exactly when x is within the bound, and the
    // OR of such values is below 2^28 exactly when all of them are.
    const vec offset = L::broadcast(front_pressure_bound);
    vec offsets = L::broadcast(0);
    int64_t sum = 0;
    for (int32_t k = 0; k < weather_area; k += run * L::width) {
        vec partial[2] = {L::broadcast(0), L::broadcast(0)};
#pragma GCC unroll 16
        for (int32_t i = 0; i < run; i++) {
            vec x = L::load(pressure + k + i * L::width);
            partial[i & 1] = L::add(partial[i & 1], x);
            offsets = L::bit_or(offsets, L::add(x, offset));
        }
        sum += L::sum_lanes(L::add(partial[0], partial[1]));
    }
    int32_t any[L::width];
    L::store(any, offsets);
    uint32_t all = 0;
    for (int32_t j = 0; j < L::width; j++) {
        all |= static_cast<uint32_t>(any[j]);
    }
    return {sum, all < 2u * front_pressure_bound};
}

// Whether the lanes take the surveyed field; if so, `average` receives its scaled mean.
// The sum of a field out of bounds may have wrapped, so it is not even scaled then.
inline bool front_fits(const front_survey_result& survey, int32_t* average) {
    if (!survey.bounded) {
        return false;
    }
    *average = weather_average_of(survey.sum);
    return *average >= -front_average_bound && *average <= front_average_bound;
}

template <class L> struct front {
    using vec = typename L::vec;
    static constexpr int32_t lanes = L::width;
    static constexpr int32_t chunk = weather_dimension / lanes; // columns per lane
    static constexpr int32_t steps = weather_dimension + lanes - 1;
    static constexpr int32_t mask = weather_dimension - 1;
    static_assert(weather_dimension % (lanes * lanes) == 0);

    int32_t* pressure;
    const uint16_t* source;
    vec bias; // 512 × 256 + the scaled mean, taken off each source term

    // Cell offsets of the first cell of each lane's chunk in step `step`.  Rows wrap, so
    // the steps before the first and after the last name real rows; their lanes are
    // masked off.
    void runs(int32_t step, int32_t* offsets) const {
        for (int32_t j = 0; j < lanes; j++) {
            offsets[j] = ((step - j) & mask) * weather_dimension + chunk * j;
        }
    }

    // Columns q .. q + lanes - 1 of every lane's run: block[i] holds column q + i.
    static void load_block(const int32_t* cells, const int32_t* offsets, int32_t q, vec* block) {
#pragma GCC unroll 8
        for (int32_t j = 0; j < lanes; j++) {
            block[j] = L::load(cells + offsets[j] + q);
        }
        L::transpose(block);
    }

    // The source terms (s - 512) × 256 less the mean of the same columns.
    void load_source_block(const int32_t* offsets, int32_t q, vec* block) const {
#pragma GCC unroll 8
        for (int32_t j = 0; j < lanes; j++) {
            block[j] = L::sub(L::shift_left_8(L::load_source(source + offsets[j] + q)), bias);
        }
        L::transpose(block);
    }

    void store_block(const int32_t* offsets, int32_t q, const vec* columns) const {
        vec block[lanes];
#pragma GCC unroll 8
        for (int32_t i = 0; i < lanes; i++) {
            block[i] = columns[i];
        }
        L::transpose(block);
#pragma GCC unroll 8
        for (int32_t j = 0; j < lanes; j++) {
            L::store(pressure + offsets[j] + q, block[j]);
        }
    }

    // Updates every lane's chunk of step `step`.  `above` holds the rows above as the
    // previous step left them and receives this step's rows; `here` holds this step's
    // cells as they were (and one slot more), `below` receives the next step's.
    template <bool masked> void advance(int32_t step, vec* above, vec* here, vec* below) const {
        int32_t offsets[lanes];
        int32_t next_offsets[lanes];
        runs(step, offsets);
        runs(step + 1, next_offsets);
        // West of each chunk's first cell: the last cell of the chunk before, which the
        // lane before finished in the previous step.  Lane 0 wraps to column 255 of its
        // own row, which is only reached later.
        vec west = L::shift_in_first(
            above[chunk - 1], pressure[(step & mask) * weather_dimension + weather_dimension - 1]);
        vec active = L::broadcast(-1);
        if constexpr (masked) {
            int32_t flags[lanes];
            for (int32_t j = 0; j < lanes; j++) {
                flags[j] = (step - j >= 0 && step - j < weather_dimension) ? -1 : 0;
            }
            active = L::load(flags);
        }
        for (int32_t q = 0; q < chunk; q += lanes) {
            load_block(pressure, next_offsets, q, below + q);
            if (q == 0) {
                // East of each chunk's last cell: the first cell of the next chunk in the
                // same row, which the next lane reaches in the next step.  The last lane
                // wraps to column 0 of its own row, done `lanes` - 1 steps ago.
                here[chunk] = L::shift_in_last(
                    below[0], pressure[((step - lanes + 1) & mask) * weather_dimension]);
            }
            vec sources[lanes];
            load_source_block(offsets, q, sources);
#pragma GCC unroll 8
            for (int32_t i = 0; i < lanes; i++) {
                const int32_t s = q + i;
                vec pull = L::add(L::sub(above[s], here[s + 1]), L::sub(sources[i], below[s]));
                vec value = L::add(here[s], L::shift_right_8(L::add(west, pull)));
                if constexpr (masked) {
                    value = L::select(active, value, here[s]);
                }
                above[s] = value;
                west = value;
            }
            store_block(offsets, q, above + q);
        }
    }

    void sweep() const {
        vec above[chunk];
        vec tiles[2][chunk + 1];
        vec* here = tiles[0];
        vec* below = tiles[1];
        int32_t offsets[lanes];
        // Before the first step the rows above are the last rows, as they were.
        runs(-1, offsets);
        for (int32_t q = 0; q < chunk; q += lanes) {
            load_block(pressure, offsets, q, above + q);
        }
        runs(0, offsets);
        for (int32_t q = 0; q < chunk; q += lanes) {
            load_block(pressure, offsets, q, here + q);
        }
        for (int32_t step = 0; step < steps; step++) {
            if (step >= lanes - 1 && step < weather_dimension) {
                advance<false>(step, above, here, below);
            } else {
                advance<true>(step, above, here, below);
            }
            vec* next = here;
            here = below;
            below = next;
        }
    }
};

// One weather cycle with lane set `L`.
template <class L> void front_cycle(land* l) {
    int32_t average = 0;
    if (!front_fits(front_survey<L>(l->weather_pressure), &average)) {
        weather_cycle_reference(l);
        return;
    }
    const front<L> f{l->weather_pressure, l->weather_source, L::broadcast(512 * 256 + average)};
    f.sweep();
}

} // namespace
} // namespace kivaro

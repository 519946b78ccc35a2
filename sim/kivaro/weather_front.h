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
// `front_fits` checks (see there); any other field goes to the literal sweep.
//
// This header is compiled once per instruction set: everything in it has internal
// linkage, and a file that includes it under a target switch includes every other header
// first.  A lane set `L` offers:
//   vec, width                          the vector type and its number of lanes
//   load, store (int32_t*)              unaligned
//   load_source (const uint16_t*)       `width` unsigned 16-bit values, widened
//   broadcast, add, sub, bit_and, bit_or, bit_xor, select (mask, if set, if clear)
//   shift_right_8, shift_right_16, sign (arithmetic shift by 31), shift_left_8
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
// and the 32-bit result is the 64-bit one.  A settled island's field stays far inside
// (below 2^18).
constexpr int32_t front_pressure_bound = 1 << 27;
constexpr int32_t front_average_bound = 1 << 29;

struct front_survey_result {
    int64_t sum;
    bool bounded; // every cell in [-2^27, 2^27)
};

// The sum of the field and its bound check in one pass.  The sum is exact in 32-bit lanes
// because each cell is split into its high half (signed, at most 2^15 in magnitude) and
// its low half (0..65535), and no lane adds more than 2^14 of either.
template <class L> front_survey_result front_survey(const int32_t* pressure) {
    using vec = typename L::vec;
    static_assert(weather_area / L::width * int64_t{65535} <= INT32_MAX);
    vec high = L::broadcast(0);
    vec low = L::broadcast(0);
    vec magnitude = L::broadcast(0); // the OR of x ^ (x >> 31): below 2^27 iff in bounds
    const vec low_half = L::broadcast(0xFFFF);
    for (int32_t k = 0; k < weather_area; k += L::width) {
        vec x = L::load(pressure + k);
        high = L::add(high, L::shift_right_16(x));
        low = L::add(low, L::bit_and(x, low_half));
        magnitude = L::bit_or(magnitude, L::bit_xor(x, L::sign(x)));
    }
    int32_t highs[L::width];
    int32_t lows[L::width];
    int32_t magnitudes[L::width];
    L::store(highs, high);
    L::store(lows, low);
    L::store(magnitudes, magnitude);
    int64_t sum = 0;
    int32_t any = 0;
    for (int32_t j = 0; j < L::width; j++) {
        sum += int64_t{highs[j]} * 65536 + lows[j];
        any |= magnitudes[j];
    }
    return {sum, any < front_pressure_bound};
}

inline bool front_fits(const front_survey_result& survey, int32_t average) {
    return survey.bounded && average >= -front_average_bound && average <= front_average_bound;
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

    void load_tile(int32_t step, vec* tile) const {
        int32_t offsets[lanes];
        runs(step, offsets);
        for (int32_t q = 0; q < chunk; q += lanes) {
            vec block[lanes];
#pragma GCC unroll 8
            for (int32_t j = 0; j < lanes; j++) {
                block[j] = L::load(pressure + offsets[j] + q);
            }
            L::transpose(block);
#pragma GCC unroll 8
            for (int32_t i = 0; i < lanes; i++) {
                tile[q + i] = block[i];
            }
        }
    }

    // The source term (s - 512) × 256 less the mean, per cell.
    void load_source_tile(int32_t step, vec* tile) const {
        int32_t offsets[lanes];
        runs(step, offsets);
        for (int32_t q = 0; q < chunk; q += lanes) {
            vec block[lanes];
#pragma GCC unroll 8
            for (int32_t j = 0; j < lanes; j++) {
                block[j] = L::sub(L::shift_left_8(L::load_source(source + offsets[j] + q)), bias);
            }
            L::transpose(block);
#pragma GCC unroll 8
            for (int32_t i = 0; i < lanes; i++) {
                tile[q + i] = block[i];
            }
        }
    }

    void store_tile(int32_t step, const vec* tile) const {
        int32_t offsets[lanes];
        runs(step, offsets);
        for (int32_t q = 0; q < chunk; q += lanes) {
            vec block[lanes];
#pragma GCC unroll 8
            for (int32_t i = 0; i < lanes; i++) {
                block[i] = tile[q + i];
            }
            L::transpose(block);
#pragma GCC unroll 8
            for (int32_t j = 0; j < lanes; j++) {
                L::store(pressure + offsets[j] + q, block[j]);
            }
        }
    }

    // Updates every lane's chunk of step `step`.  `above` holds the rows above as the
    // previous step left them and receives this step's rows; `here` and `below` hold
    // this step's and the next step's cells as they were.
    template <bool masked>
    void advance(int32_t step, vec* above, const vec* here, const vec* below,
                 const vec* sources) const {
        int32_t lane_values[lanes];
        // West of each chunk's first cell: the last cell of the chunk before, which the
        // lane before finished in the previous step.  Lane 0 wraps to column 255 of its
        // own row, which is only reached later.
        L::store(lane_values, above[chunk - 1]);
        for (int32_t j = lanes - 1; j > 0; j--) {
            lane_values[j] = lane_values[j - 1];
        }
        lane_values[0] = pressure[(step & mask) * weather_dimension + weather_dimension - 1];
        vec west = L::load(lane_values);
        // East of each chunk's last cell: the first cell of the next chunk in the same
        // row, which the next lane reaches in the next step.  The last lane wraps to
        // column 0 of its own row, done `lanes` - 1 steps ago.
        L::store(lane_values, below[0]);
        for (int32_t j = 0; j < lanes - 1; j++) {
            lane_values[j] = lane_values[j + 1];
        }
        lane_values[lanes - 1] = pressure[((step - lanes + 1) & mask) * weather_dimension];
        const vec east_edge = L::load(lane_values);

        vec active = L::broadcast(-1);
        if constexpr (masked) {
            for (int32_t j = 0; j < lanes; j++) {
                lane_values[j] = (step - j >= 0 && step - j < weather_dimension) ? -1 : 0;
            }
            active = L::load(lane_values);
        }
        auto cell = [&](int32_t s, vec east) {
            vec pull = L::add(L::sub(above[s], east), L::sub(sources[s], below[s]));
            vec value = L::add(here[s], L::shift_right_8(L::add(west, pull)));
            if constexpr (masked) {
                value = L::select(active, value, here[s]);
            }
            above[s] = value;
            west = value;
        };
        for (int32_t s = 0; s < chunk - 1; s++) {
            cell(s, here[s + 1]);
        }
        cell(chunk - 1, east_edge);
    }

    void sweep() const {
        vec tiles[4][chunk];
        vec* above = tiles[0];
        vec* here = tiles[1];
        vec* below = tiles[2];
        vec* sources = tiles[3];
        // Before the first step the rows above are the last rows, as they were.
        load_tile(-1, above);
        load_tile(0, here);
        for (int32_t step = 0; step < steps; step++) {
            load_tile(step + 1, below);
            load_source_tile(step, sources);
            if (step >= lanes - 1 && step < weather_dimension) {
                advance<false>(step, above, here, below, sources);
            } else {
                advance<true>(step, above, here, below, sources);
            }
            store_tile(step, above);
            vec* next = here;
            here = below;
            below = next;
        }
    }
};

// One weather cycle with lane set `L`.
template <class L> void front_cycle(land* l) {
    front_survey_result survey = front_survey<L>(l->weather_pressure);
    int32_t average = weather_average_of(survey.sum);
    if (!front_fits(survey, average)) {
        weather_cycle_reference(l);
        return;
    }
    const front<L> f{l->weather_pressure, l->weather_source, L::broadcast(512 * 256 + average)};
    f.sweep();
}

} // namespace
} // namespace kivaro

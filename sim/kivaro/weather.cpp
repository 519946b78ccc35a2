// The air-pressure field: the land disturbs it through `weather_source`, and each cycle
// spreads the disturbance across the island.

#include "sim/kivaro/land.h"

#include <cassert>
#include <cstring>

namespace kivaro {

namespace {

constexpr int32_t weather_mask = weather_dimension - 1;
constexpr int32_t weather_settle_cycles = 512;
constexpr int32_t rain_pressure = 98304;  // above: rain
constexpr int32_t cloud_pressure = 32768; // above: cloud

int32_t weather_index(int32_t row, int32_t column) {
    return (row & weather_mask) * weather_dimension + (column & weather_mask);
}

// The mean pressure, scaled: the sum of every cell shifted right by 8.
int32_t weather_average(const int32_t* pressure) {
    // Summed wide: a loaded or unusual field could pass the 32-bit range, where the sum of
    // a generated island's field stays far inside it.
    int64_t sum = 0;
    for (int32_t k = 0; k < weather_area; k++) {
        sum += pressure[k];
    }
    assert(sum >= INT32_MIN && sum <= INT32_MAX);
    return static_cast<int32_t>(sum >> 8);
}

} // namespace

void weather_init(land* l) {
    int32_t* pressure = l->weather_pressure;
    uint16_t* source = l->weather_source;
    std::memset(pressure, 0, sizeof(l->weather_pressure));
    std::memset(source, 0, sizeof(l->weather_source));
    // The pressure field holds the 2 × 2 height sums of the topography meanwhile.
    const uint8_t* t = l->topography;
    for (int32_t r = 0; r < weather_dimension; r++) {
        for (int32_t c = 0; c < weather_dimension; c++) {
            const uint8_t* top = t + 2 * r * map_dimension + 2 * c;
            pressure[r * weather_dimension + c] =
                top[0] + top[1] + top[map_dimension] + top[map_dimension + 1];
        }
    }
    for (int32_t r = 0; r < weather_dimension; r++) {
        for (int32_t c = 0; c < weather_dimension; c++) {
            int32_t sum = pressure[weather_index(r, c + 1)] - pressure[weather_index(r, c - 1)] +
                          pressure[weather_index(r + 1, c)] - pressure[weather_index(r - 1, c)] +
                          512;
            // Stored modulo 65536 and read back unsigned.
            source[r * weather_dimension + c] = static_cast<uint16_t>(sum);
        }
    }
    std::memset(pressure, 0, sizeof(l->weather_pressure));
    for (int32_t n = 0; n < weather_settle_cycles; n++) {
        weather_cycle(l);
    }
}

void weather_cycle(land* l) {
    int32_t* p = l->weather_pressure;
    const uint16_t* source = l->weather_source;
    int64_t average = weather_average(p);
    // In place: the cells to the west and north were already updated in this sweep and
    // are read with their new values.  That drift is part of the weather's character.
    for (int32_t r = 0; r < weather_dimension; r++) {
        const int32_t* above = p + ((r - 1) & weather_mask) * weather_dimension;
        int32_t* row = p + r * weather_dimension;
        const int32_t* below = p + ((r + 1) & weather_mask) * weather_dimension;
        for (int32_t c = 0; c < weather_dimension; c++) {
            int64_t change = int64_t{row[(c - 1) & weather_mask]} - row[(c + 1) & weather_mask] +
                             above[c] - below[c] +
                             (int64_t{source[r * weather_dimension + c]} - 512) * 256 - average;
            row[c] = static_cast<int32_t>(row[c] + (change >> 8));
        }
    }
}

int32_t weather_at(int32_t y, int32_t x, const land* l) {
    int32_t phase = l->time / 32;
    if (phase == 11 || phase == 36) {
        return weather_dawn_dusk;
    }
    int32_t base = (phase >= 12 && phase <= 35) ? weather_day_clear : weather_night_clear;
    int32_t p = l->weather_pressure[weather_index(y / 128, x / 128)];
    if (p == -1) {
        return weather_unknown;
    }
    if (p > rain_pressure) {
        return base + 2;
    }
    if (p > cloud_pressure) {
        return base + 1;
    }
    return base;
}

void weather_gradient(int32_t row2, int32_t column2, const land* l, int32_t* west, int32_t* north) {
    if (west == nullptr || north == nullptr) {
        return;
    }
    int32_t r = (row2 >> 1) & weather_mask;
    int32_t c = (column2 >> 1) & weather_mask;
    int32_t k = r * weather_dimension + c;
    const int32_t* p = l->weather_pressure;
    // The cell before in row order: for column 0 the last cell of the row above, and for
    // the very first cell the last cell of the field.  The cell above row 0 is row 255.
    uint32_t here = static_cast<uint32_t>(p[k]);
    uint32_t before = static_cast<uint32_t>(p[(k - 1) & (weather_area - 1)]);
    uint32_t above = static_cast<uint32_t>(p[weather_index(r - 1, c)]);
    *west = static_cast<int32_t>(here - before);
    *north = static_cast<int32_t>(here - above);
}

} // namespace kivaro

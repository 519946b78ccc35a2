// The land: the island, its clock, tide and weather.
//
// The island is generated from the two seed words in `genetics` by a fixed integer
// algorithm, so the same two words always give the same island.  Heights are unsigned
// bytes; 128 is mean sea level and cells below `tide_level` are water.  Every map is a
// torus: neighbour lookups wrap at the edges.
//
// The record lives inside the simulation block at a fixed size; its layout cannot change
// without changing the block's regions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivaro {

constexpr int32_t map_dimension = 512;      // topography cells per side
constexpr int32_t highres_dimension = 4096; // high-resolution cells per side
constexpr int32_t weather_dimension = 256;  // weather cells per side
constexpr int32_t map_area = map_dimension * map_dimension;
constexpr int32_t highres_area = highres_dimension * highres_dimension;
constexpr int32_t weather_area = weather_dimension * weather_dimension;

constexpr uint16_t days_per_millennium = 36400;
constexpr uint16_t minutes_per_day = 1440;

struct land {
    uint16_t time;                            // minute of the day, 0..1439
    uint16_t date[2];                         // day 0..36399, millennium 0..65535
    uint16_t genetics[2];                     // the seed words the island is generated from
    uint8_t tide_level;                       // current water level, 118..138
    uint8_t topography[map_area];             // row y, column x at y * 512 + x
    uint8_t highres[2 * highres_area];        // per cell: height, then colour
    uint32_t highres_tide[highres_area / 32]; // bit k set: cell k is in the intertidal band
    uint16_t weather_source[weather_area];
    int32_t weather_pressure[weather_area];
};

static_assert(offsetof(land, time) == 0);
static_assert(offsetof(land, date) == 2);
static_assert(offsetof(land, genetics) == 6);
static_assert(offsetof(land, tide_level) == 10);
static_assert(offsetof(land, topography) == 11);
static_assert(offsetof(land, highres) == 262155);
static_assert(offsetof(land, highres_tide) == 33816588);
static_assert(offsetof(land, weather_source) == 35913740);
static_assert(offsetof(land, weather_pressure) == 36044812);
static_assert(sizeof(land) == 36306956);

// --- generation (the island and its derived maps) ---

// Fills the topography with 128; with a scratch area of 262,144 bytes generates the
// island from `seed` and sets the tide; then rebuilds `highres` and `highres_tide`.
// The caller sets `time` and `date` first, since the tide depends on them.
void land_init(land* l, uint8_t* scratch, const uint16_t* seed);

// --- time, tide and weather ---

void land_cycle(land* l);
void land_tide(land* l);
void weather_init(land* l);
void weather_cycle(land* l);

} // namespace kivaro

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

// A date of two words ([0] day, [1] millennium) as a count of days, for ages and for
// comparing dates.
inline int64_t land_days(const uint16_t* date) {
    return date[0] + int64_t{days_per_millennium} * date[1];
}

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

// --- heights ---

constexpr uint8_t land_water_level = 128;    // mean sea level
constexpr uint8_t land_intertidal_low = 106; // heights 106..150 form the intertidal band
constexpr uint8_t land_intertidal_high = 150;
constexpr int32_t land_scratch_bytes = map_area; // scratch for generation and smoothing

// --- generation (the island and its derived maps) ---

// Fills the topography with 128; with a scratch area of 262,144 bytes generates the
// island from `seed` and sets the tide; then rebuilds `highres` and `highres_tide`.
// The caller sets `time` and `date` first, since the tide depends on them.  `seed` is
// read, never changed, so passing the land's own `genetics` leaves them as they were.
void land_init(land* l, uint8_t* scratch, const uint16_t* seed);

// Builds `topography` (512 × 512) from the two words at `seed`, advancing them by
// exactly 21,844 draws; `scratch` holds 262,144 bytes.  An absent seed draws 0 every
// time, which lowers every block.
void land_generate(uint8_t* topography, uint8_t* scratch, uint16_t* seed);

// Fills `highres` (4096 × 4096 cells of height and colour) by interpolating the
// topography; both bytes of a cell get the height.
void land_highres(const uint8_t* topography, uint8_t* highres);

// Rebuilds the intertidal bitmap: bit k is set when cell k of `highres` has a height
// in 106..150.
void land_tide_bitmap(const uint8_t* highres, uint32_t* highres_tide);

// --- time and tide ---

// Advances the clock one minute (days, then millennia, roll over; millennium 65535 is
// followed by 0) and sets the tide.
void land_cycle(land* l);
// Sets `tide_level` (118..138) from the clock.
void land_tide(land* l);

// --- weather ---

// Codes of `weather_at`.
enum weather_code : int32_t {
    weather_unknown = -1, // the cell's pressure is exactly -1
    weather_day_clear = 0,
    weather_day_cloudy = 1,
    weather_day_rain = 2,
    weather_night_clear = 3,
    weather_night_cloudy = 4,
    weather_night_rain = 5,
    weather_dawn_dusk = 6,
};

// Derives `weather_source` from the topography and settles `weather_pressure` by 512
// cycles from calm.
void weather_init(land* l);
// One update of the pressure, swept in place row by row: each cell reads the cells
// already updated in this sweep with their new values.  Runs the fastest form of the
// sweep this processor offers (sim/kivaro/weather_sweep.h); every form gives the bytes of
// `weather_cycle_reference`.
void weather_cycle(land* l);
// The same update in its literal form: one cell after another, in 64-bit arithmetic.
void weather_cycle_reference(land* l);

// The weather code at ape coordinates (y, x), 0..32767 each.
int32_t weather_at(int32_t y, int32_t x, const land* l);
// Pressure differences from weather cell (row2 >> 1, column2 >> 1) (the arguments are in
// map cells) to the cell before it in row order and to the cell above it, wrapping at
// the ends of the array.  Nothing is written when either result is absent.
void weather_gradient(int32_t row2, int32_t column2, const land* l, int32_t* west, int32_t* north);

// --- land queries ---

// Temperature at weather cell (column, row): the season and the hour, less the pressure.
int32_t land_temperature(const land* l, int32_t column, int32_t row);

// At the map cell under ape position `location` (x, y): `slope` gets the height less
// the cell to the east and less the cell to the south, `height` (may be absent) the
// height.  Nothing happens when the location, the slope or the land is absent.
void land_slope(const uint16_t* location, int32_t* slope, int32_t* height, const land* l);

// Biology operators: how attractive a place is for one kind of life.  A code is six
// characters, one per term (area, height, water, moving sun, total sun, salt): '+' adds
// the term, '-' adds 256 less the term, '.' skips it.
enum biology_operator : int32_t {
    biology_area,
    biology_height,
    biology_water,
    biology_moving_sun,
    biology_total_sun,
    biology_salt,
    biology_bush,
    biology_grass,
    biology_tree,
    biology_seaweed,
    biology_rockpool,
    biology_beach,
    biology_insect,
    biology_mouse,
    biology_parrot,
    biology_lizard,
    biology_eagle,
    biology_operators // the number of codes
};

// The code of each biology operator, by index.
inline constexpr const char* biology_codes[biology_operators] = {
    "+.....", ".+....", "..+...", "...+..", "....+.", ".....+", ".-+.+-", "..+.+-", "-++.+-",
    "-++.-+", "+.-.-+", "+-+-++", "..+-.-", "..--.-", "..+++-", "-+.-.-", "..+-+-",
};

// The operator `code` at map cell (x, y), typically 0..256; 0 for an absent code or
// land.  Coordinates wrap at the map's edges.
int32_t land_operator(const land* l, int32_t x, int32_t y, const char* code);
// The operator at ape position (x, y), blended from the four map cells around the one
// under it (north, west, south, east; not the cell itself).
int32_t land_operator_interpolated(const land* l, int32_t x, int32_t y, const char* code);

} // namespace kivaro

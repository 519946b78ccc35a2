#include "sim/kivaro/land.h"

#include "sim/kivaro/math.h"

#include <cstring>

namespace kivaro {

namespace {

constexpr int32_t map_mask = map_dimension - 1;
constexpr int32_t generation_levels = 7;
constexpr int32_t level_step = 20;

// Levels whose blocks are turned by 45°; they touch only cells whose row + column is
// even, and the smoothing after them spreads the change to the others.
constexpr bool level_turned(int32_t level) {
    return level == 2 || level == 3 || level == 6;
}

// One 3 × 3 box-filter pass over the torus: each output cell is the floor of the mean of
// the nine cells around it.
void smooth(const uint8_t* in, uint8_t* out) {
    for (int32_t r = 0; r < map_dimension; r++) {
        const uint8_t* above = in + ((r - 1) & map_mask) * map_dimension;
        const uint8_t* row = in + r * map_dimension;
        const uint8_t* below = in + ((r + 1) & map_mask) * map_dimension;
        for (int32_t c = 0; c < map_dimension; c++) {
            int32_t west = (c - 1) & map_mask;
            int32_t east = (c + 1) & map_mask;
            int32_t sum = above[west] + above[c] + above[east] + row[west] + row[c] + row[east] +
                          below[west] + below[c] + below[east];
            out[r * map_dimension + c] = static_cast<uint8_t>(sum / 9);
        }
    }
}

// Raises or lowers every cell of one block of a tile by `step`, clamped to a byte.
void raise_block(uint8_t* map, int32_t level, int32_t origin_row, int32_t origin_column, int32_t u0,
                 int32_t v0, int32_t size, int32_t step) {
    bool turned = level_turned(level);
    for (int32_t j = 0; j < size; j++) {
        for (int32_t i = 0; i < size; i++) {
            int32_t u = u0 + i;
            int32_t v = v0 + j;
            // u − v goes down to −255: the mask wraps it onto the torus where a
            // remainder would keep the sign.
            int32_t row = turned ? origin_row + (u - v) : origin_row + v;
            int32_t column = turned ? origin_column + (u + v) : origin_column + u;
            uint8_t* cell = map + (row & map_mask) * map_dimension + (column & map_mask);
            int32_t value = *cell + step;
            *cell = static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
        }
    }
}

// Minutes since the start of the millennium count, wrapping at 32 bits for large
// millennia.
uint32_t land_total_minutes(const land* l) {
    return (uint32_t{l->date[1]} * days_per_millennium + l->date[0]) * minutes_per_day + l->time;
}

// The operator's slopes at map cell (x, y): the height differences to the east and south
// cells, times 8.
struct operator_cell {
    int32_t z;
    int32_t sx;
    int32_t sy;
};

operator_cell operator_cell_at(const land* l, int32_t x, int32_t y) {
    x &= map_mask;
    y &= map_mask;
    const uint8_t* t = l->topography;
    int32_t z = t[y * map_dimension + x];
    int32_t east = t[y * map_dimension + ((x + 1) & map_mask)];
    int32_t south = t[((y + 1) & map_mask) * map_dimension + x];
    return {z, (east - z) * 8, (south - z) * 8};
}

// The sun on a slope as it moves over the day; clouds and rain dim it.
int32_t moving_sun(const land* l, int32_t x, int32_t y, const operator_cell& cell) {
    uint8_t angle = static_cast<uint8_t>((l->time * 64 / 180 + 32) & 255);
    // The remainder keeps the sign, so the unknown weather (−1) brightens the sun.
    int32_t w = weather_at(y * 64, x * 64, l) % 3;
    int32_t k = w * 30 + 105;
    int32_t sun_x = math_sine(angle) / (32 * k) + 840 / k;
    int32_t sun_z = math_cosine(angle) / (32 * k) + 840 / k;
    return ((sun_x * cell.sx + sun_z * (cell.z - 128)) >> 4) + 128;
}

} // namespace

// --- generation ---

void land_generate(uint8_t* topography, uint8_t* scratch, uint16_t* seed) {
    static constexpr int32_t origins[4][2] = {{0, 0}, {0, 256}, {256, 0}, {256, 256}};
    std::memset(topography, 128, map_area);
    std::memset(scratch, 128, map_area);
    for (int32_t level = 0; level < generation_levels; level++) {
        int32_t size = 64 >> level;
        int32_t tiles = 1 << level;
        for (const auto& origin : origins) {
            for (int32_t ty = 0; ty < tiles; ty++) {
                for (int32_t tx = 0; tx < tiles; tx++) {
                    // One draw per tile, in this order: the island depends on it.
                    uint16_t r = math_random(seed);
                    for (int32_t by = 0; by < 4; by++) {
                        for (int32_t bx = 0; bx < 4; bx++) {
                            int32_t step = ((r >> (4 * by + bx)) & 1) ? level_step : -level_step;
                            raise_block(topography, level, origin[0], origin[1],
                                        tx * 4 * size + bx * size, ty * 4 * size + by * size, size,
                                        step);
                        }
                    }
                }
            }
        }
        smooth(topography, scratch);
        smooth(scratch, topography);
        smooth(topography, scratch);
        smooth(scratch, topography);
    }
}

void land_highres(const uint8_t* topography, uint8_t* highres) {
    for (int32_t y = 0; y < highres_dimension; y++) {
        int32_t cy = y >> 3;
        int32_t fy = y & 7;
        const uint8_t* row0 = topography + cy * map_dimension;
        const uint8_t* row1 = topography + ((cy + 1) & map_mask) * map_dimension;
        uint8_t* out = highres + 2 * y * highres_dimension;
        for (int32_t x = 0; x < highres_dimension; x++) {
            int32_t cx = x >> 3;
            int32_t fx = x & 7;
            int32_t cx1 = (cx + 1) & map_mask;
            int32_t h00 = row0[cx];
            int32_t h01 = row0[cx1];
            int32_t h10 = row1[cx];
            int32_t h11 = row1[cx1];
            int32_t value =
                h00 +
                ((((h11 - h10 + h00 - h01) * fx + (h10 - h00) * 8) * fy + (h01 - h00) * fx * 8) >>
                 6);
            out[2 * x] = static_cast<uint8_t>(value);
            out[2 * x + 1] = static_cast<uint8_t>(value);
        }
    }
}

void land_tide_bitmap(const uint8_t* highres, uint32_t* highres_tide) {
    for (int32_t word = 0; word < highres_area / 32; word++) {
        uint32_t bits = 0;
        for (int32_t bit = 0; bit < 32; bit++) {
            uint8_t height = highres[2 * (word * 32 + bit)];
            if (height >= land_intertidal_low && height <= land_intertidal_high) {
                bits |= uint32_t{1} << bit;
            }
        }
        highres_tide[word] = bits;
    }
}

void land_init(land* l, uint8_t* scratch, const uint16_t* seed) {
    std::memset(l->topography, 128, map_area);
    if (scratch != nullptr) {
        // The generator advances its own copy, so the caller's words stay as they were.
        uint16_t words[2] = {0, 0};
        uint16_t* copy = nullptr;
        if (seed != nullptr) {
            words[0] = seed[0];
            words[1] = seed[1];
            copy = words;
        }
        land_generate(l->topography, scratch, copy);
        land_tide(l);
    }
    land_highres(l->topography, l->highres);
    land_tide_bitmap(l->highres, l->highres_tide);
}

// --- time and tide ---

void land_cycle(land* l) {
    l->time++;
    if (l->time >= minutes_per_day) {
        l->time = 0;
        l->date[0]++;
        if (l->date[0] >= days_per_millennium) {
            l->date[0] = 0;
            // Millennium 65535 is followed by 0: the 16-bit field wraps.
            l->date[1] = static_cast<uint16_t>(l->date[1] + 1);
        }
    }
    land_tide(l);
}

void land_tide(land* l) {
    // The minute count wraps in 32 bits from millennium 40 on; it is formed unsigned and
    // read as signed, so a wrapped count gives a negative remainder below, which the
    // angle masks fold back into the table.
    int32_t total = static_cast<int32_t>(land_total_minutes(l));
    int32_t lunar = ((total % 39312) * 255) / 39312;
    int32_t daily = (int32_t{l->time} * 255) / 720;
    int32_t yearly = ((total % 524160) * 255) / 524160;
    int32_t level = 128 + math_sine(static_cast<uint8_t>((lunar + daily) & 255)) / 3360 +
                    math_sine(static_cast<uint8_t>(yearly & 255)) / 13440;
    l->tide_level = static_cast<uint8_t>(level & 255);
}

// --- land queries ---

int32_t land_temperature(const land* l, int32_t column, int32_t row) {
    uint32_t total = land_total_minutes(l);
    uint32_t yearly = ((total % 524160) * 255) / 524160;
    int32_t s = math_sine(static_cast<uint8_t>((yearly - 64) & 255)); // coldest at new year
    int32_t k = s / 26 + 2000;
    int32_t m = 26880 / k;
    int32_t daily = (int32_t{l->time} * 255) / 1440;
    int32_t d = math_sine(static_cast<uint8_t>((daily - 64) & 255)) / m; // coldest at midnight
    int32_t pressure = l->weather_pressure[(row & (weather_dimension - 1)) * weather_dimension +
                                           (column & (weather_dimension - 1))];
    return d - pressure / 32 + s / 8 + 18000;
}

void land_slope(const uint16_t* location, int32_t* slope, int32_t* height, const land* l) {
    if (location == nullptr || slope == nullptr || l == nullptr) {
        return;
    }
    int32_t c = (location[0] >> 6) & map_mask;
    int32_t r = (location[1] >> 6) & map_mask;
    const uint8_t* t = l->topography;
    int32_t z = t[r * map_dimension + c];
    if (height != nullptr) {
        *height = z;
    }
    slope[0] = z - t[r * map_dimension + ((c + 1) & map_mask)];
    slope[1] = z - t[((r + 1) & map_mask) * map_dimension + c];
}

int32_t land_operator(const land* l, int32_t x, int32_t y, const char* code) {
    if (l == nullptr || code == nullptr) {
        return 0;
    }
    operator_cell cell = operator_cell_at(l, x, y);
    int32_t z = cell.z;
    int32_t total = 0;
    int32_t count = 0;
    for (int32_t n = 0; n < 6 && code[n] != '\0'; n++) {
        char sign = code[n];
        if (sign != '+' && sign != '-') {
            continue;
        }
        int32_t term = 0;
        switch (n) {
        case 0: // area
            term = (cell.sy * cell.sy + cell.sx * cell.sx) / 64;
            break;
        case 1: // height
            term = z * z / 256;
            break;
        case 2: // water
            term = (256 - z) * (256 - z) / 256;
            break;
        case 3: // moving sun: only in daylight, and only then does it count
            if (l->time / 32 < 11 || l->time / 32 > 36) {
                continue;
            }
            term = moving_sun(l, x & map_mask, y & map_mask, cell);
            break;
        case 4: // total sun
            term = (((cell.sx + z - 128) * 11) >> 4) + 128;
            break;
        default: // salt: the shore between 118 and 138
            if (z >= 118 && z <= 138) {
                if (sign == '+') {
                    total += ((138 - z) * (138 - z) + cell.sy * cell.sx) >> 4;
                }
                count++;
            } else if (sign == '+') {
                total = 0; // salt demanded away from the shore wipes the place out
            }
            continue;
        }
        total += sign == '+' ? term : 256 - term;
        count++;
    }
    return count == 0 ? total : total / count;
}

int32_t land_operator_interpolated(const land* l, int32_t x, int32_t y, const char* code) {
    int32_t cx = x >> 6;
    int32_t cy = y >> 6;
    int32_t fx = x - 64 * cx;
    int32_t fy = y - 64 * cy;
    int32_t north = land_operator(l, cx & map_mask, (cy - 1) & map_mask, code);
    int32_t west = land_operator(l, (cx - 1) & map_mask, cy & map_mask, code);
    int32_t south = land_operator(l, cx & map_mask, (cy + 1) & map_mask, code);
    int32_t east = land_operator(l, (cx + 1) & map_mask, cy & map_mask, code);
    return (((north * (64 - fy)) >> 6) + ((west * (64 - fx)) >> 6) + ((south * fy) >> 6) +
            ((east * fx) >> 6)) >>
           1;
}

} // namespace kivaro

// One frame of both views: the palette, the erase list, the tide colouring, the ape
// marks on the map and on the ground, the death marks and the weather marks.

#include "sim/gui/draw.h"

#include "sim/entity/being_cycle.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"

#include <cstring>
#include <vector>

namespace kivaro {

namespace {

// --- the palette's keys: index, then red, green and blue in 8 bits ---

struct palette_key {
    int32_t index;
    int32_t red;
    int32_t green;
    int32_t blue;
};

constexpr palette_key palette_keys[] = {
    {0, 0, 0, 0},       {106, 43, 70, 120}, {125, 107, 201, 202}, {128, 255, 255, 239},
    {150, 88, 169, 79}, {190, 8, 15, 7},    {208, 208, 216, 206}, {255, 255, 255, 255},
};

constexpr int32_t intertidal_low = land_intertidal_low;
constexpr int32_t intertidal_high = land_intertidal_high;
constexpr int32_t intertidal_span = intertidal_high - intertidal_low; // 44

// --- where a mark goes: the map frame or the colour bytes of `highres` ---

struct mark_target {
    draw_view* view;
    uint8_t* map_frame; // the map frame, or none to draw into `highres`
    uint8_t* highres;
    int32_t mask; // cells per side less one: 511 or 4095
};

// Writes one cell of a mark; the cell wraps onto the opposite edge.
void mark_cell(const mark_target& target, int32_t x, int32_t y, uint8_t colour) {
    int32_t cx = x & target.mask;
    int32_t cy = y & target.mask;
    if (target.map_frame != nullptr) {
        target.map_frame[cx + cy * draw_width] = colour;
        return;
    }
    uint8_t* address = target.highres + 2 * (cx + cy * (target.mask + 1)) + 1;
    draw_view* view = target.view;
    if (view->erase_count == draw_erase_limit) {
        KIVARO_ERROR("Erase count outside limit");
        return;
    }
    view->erase_list[view->erase_count].address = address;
    view->erase_list[view->erase_count].value = *address;
    view->erase_count++;
    *address = colour;
}

// The speaking marker's two cells around (x, y) for octant o of the ape's heading, h
// cells out: each row of the marker table names the two octants that draw it.
struct speaking_cell {
    int32_t along_x; // 1: x ± h, 0: x ± 2
    int32_t sign_x;
    int32_t sign_y;
    uint8_t octants[2];
};

constexpr speaking_cell speaking_cells[8] = {
    {1, +1, -1, {0, 7}}, // (x + h, y − 2)
    {1, +1, +1, {0, 1}}, // (x + h, y + 2)
    {0, +1, +1, {1, 2}}, // (x + 2, y + h)
    {0, -1, +1, {2, 3}}, // (x − 2, y + h)
    {1, -1, +1, {3, 4}}, // (x − h, y + 2)
    {1, -1, -1, {4, 5}}, // (x − h, y − 2)
    {0, -1, -1, {5, 6}}, // (x − 2, y − h)
    {0, +1, -1, {6, 7}}, // (x + 2, y − h)
};

void mark_ape(const ape_array& apes, uint32_t real_time, being* ape, uint8_t colour,
              const mark_target& target, int32_t shift) {
    being* selected = apes.select;
    int32_t x = ape->location[0] >> shift;
    int32_t y = ape->location[1] >> shift;
    for (int32_t dy = -1; dy <= 1; dy++) {
        for (int32_t dx = -1; dx <= 1; dx++) {
            mark_cell(target, x + dx, y + dy, colour);
        }
    }
    bool is_selected = ape == selected;
    if (is_selected) {
        for (int32_t d = -1; d <= 1; d++) {
            mark_cell(target, x + d, y - 2, colour);
            mark_cell(target, x + d, y + 2, colour);
            mark_cell(target, x - 2, y + d, colour);
            mark_cell(target, x + 2, y + d, colour);
        }
    }
    if (ape_awake_level(apes, ape) == awake_asleep || (ape->macro_state & state_speaking) == 0) {
        return;
    }
    // The marker pulses between 3 and 6 cells out, one further for the selected ape.
    int32_t h = static_cast<int32_t>((real_time / 16) & 3) + 3 + (is_selected ? 1 : 0);
    int32_t octant = (((ape->direction_facing / 4) + 4) / 8) & 7;
    for (const speaking_cell& cell : speaking_cells) {
        if (cell.octants[0] != octant && cell.octants[1] != octant) {
            continue;
        }
        int32_t far = cell.along_x ? h : 2;
        int32_t near = cell.along_x ? 2 : h;
        int32_t cx = x + cell.sign_x * far;
        int32_t cy = y + cell.sign_y * near;
        mark_cell(target, cx, cy, colour_weather);
    }
}

// Whether the selected ape sees each ape, worked out once a frame for both maps.
const std::vector<uint8_t>& mark_colours(draw_view* view, const ape_array& apes) {
    std::vector<uint8_t>& colours = view->colours;
    colours.resize(apes.num);
    if (apes.select == nullptr) {
        return colours;
    }
    for (uint32_t i = 0; i < apes.num; i++) {
        const being* ape = &apes.beings[i];
        colours[i] = ape_can_see(apes, apes.select, ape->location[0], ape->location[1]) == 1
                         ? colour_seen
                         : colour_unseen;
    }
    return colours;
}

void mark_apes(const ape_array& apes, uint32_t real_time, const std::vector<uint8_t>& colours,
               const mark_target& target, int32_t shift) {
    if (apes.select == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < apes.num; i++) {
        mark_ape(apes, real_time, &apes.beings[i], colours[i], target, shift);
    }
}

// Writes back every overwritten colour byte, the last first, so that where marks
// overlap the oldest value is the one that stays.
void erase_marks(draw_view* view) {
    while (view->erase_count > 0) {
        view->erase_count--;
        *view->erase_list[view->erase_count].address = view->erase_list[view->erase_count].value;
    }
}

void colour_highres_tide(land* l) {
    uint8_t table[intertidal_span + 1];
    draw_intertidal_table(l->tide_level, table);
    constexpr uint32_t words = highres_area / 32;
    for (uint32_t word = 0; word < words; word++) {
        uint32_t bits = l->highres_tide[word];
        while (bits != 0) {
            int32_t bit = __builtin_ctz(bits);
            bits &= bits - 1;
            uint32_t cell = word * 32 + static_cast<uint32_t>(bit);
            int32_t height = l->highres[2 * cell];
            if (height >= intertidal_low && height <= intertidal_high) {
                l->highres[2 * cell + 1] = table[height - intertidal_low];
            }
        }
    }
}

void draw_map_land(const land* l, uint8_t* map) {
    std::memcpy(map, l->topography, frame_bytes);
    uint8_t table[intertidal_span + 1];
    draw_intertidal_table(l->tide_level, table);
    for (uint32_t k = 0; k < frame_bytes; k++) {
        int32_t height = map[k];
        if (height >= intertidal_low && height <= intertidal_high) {
            map[k] = table[height - intertidal_low];
        }
    }
}

// A plus of nine pixels at the map cell of each recent death.
void draw_remains(const remains* r, uint8_t* map) {
    int32_t count = r->count > remains_entries ? remains_entries : r->count;
    for (int32_t k = 0; k < count; k++) {
        int32_t cx = (r->location[k].x >> 6) & 511;
        int32_t cy = (r->location[k].y >> 6) & 511;
        for (int32_t d = -2; d <= 2; d++) {
            map[((cx + d) & 511) + cy * draw_width] = colour_text;
            map[cx + ((cy + d) & 511) * draw_width] = colour_text;
        }
    }
}

// One weather cell covers 2 × 2 map pixels: cloud marks one, rain two.
void draw_weather(const land* l, uint8_t* map) {
    for (int32_t r = 0; r < weather_dimension; r++) {
        for (int32_t c = 0; c < weather_dimension; c++) {
            int32_t p = l->weather_pressure[r * weather_dimension + c];
            if (p > 32768) {
                map[(2 * c + 1) + (2 * r + 1) * draw_width] = colour_weather;
            }
            if (p > 98304) {
                map[2 * c + 2 * r * draw_width] = colour_weather;
            }
        }
    }
}

} // namespace

void draw_palette(draw_colour* palette) {
    if (palette == nullptr) {
        return;
    }
    constexpr int keys = sizeof(palette_keys) / sizeof(palette_keys[0]);
    int k = 0;
    for (int32_t i = 0; i < 256; i++) {
        while (k + 1 < keys - 1 && palette_keys[k + 1].index <= i) {
            k++;
        }
        const palette_key& low = palette_keys[k];
        const palette_key& high = palette_keys[k + 1];
        if (i == high.index) {
            palette[i] = {static_cast<uint16_t>(high.red * 257),
                          static_cast<uint16_t>(high.green * 257),
                          static_cast<uint16_t>(high.blue * 257)};
            continue;
        }
        int32_t span = high.index - low.index;
        auto blend = [&](int32_t a, int32_t b) {
            return static_cast<uint16_t>(((high.index - i) * a * 257 + (i - low.index) * b * 257) /
                                         span);
        };
        palette[i] = {blend(low.red, high.red), blend(low.green, high.green),
                      blend(low.blue, high.blue)};
    }
    palette[252] = {52428, 52428, 52428}; // light grey
    palette[253] = {61183, 61183, 0};     // yellow
    palette[254] = {45887, 0, 0};         // dark red
    palette[255] = {61183, 0, 0};         // red
}

void draw_intertidal_table(uint8_t tide_level, uint8_t* table) {
    // The tide stays within 118..138; a level outside the band is held just inside it
    // so that neither half of the table divides by zero.
    int32_t water = tide_level - intertidal_low;
    if (water < 1) {
        water = 1;
    }
    if (water > intertidal_span - 1) {
        water = intertidal_span - 1;
    }
    for (int32_t i = 0; i <= intertidal_span; i++) {
        uint32_t value;
        if (i <= water) {
            value = static_cast<uint32_t>(i * land_water_level + (water - i) * intertidal_low) /
                    static_cast<uint32_t>(water);
        } else {
            value = static_cast<uint32_t>((i - water) * intertidal_high +
                                          (intertidal_span - i) * land_water_level) /
                    static_cast<uint32_t>(intertidal_span - water);
        }
        table[i] = static_cast<uint8_t>(value);
    }
}

void draw_erase_reset(draw_view* view) {
    view->erase_count = 0;
    view->coloured_tide = 0;
}

uint32_t draw_erase_count(const draw_view* view) {
    return view->erase_count;
}

bool draw_weather_shown(const draw_view* view) {
    return view->weather_shown;
}

bool draw_weather_toggle(draw_view* view) {
    view->weather_shown = !view->weather_shown;
    return view->weather_shown;
}

void draw_cycle(draw_view* view, world* w, uint8_t* display_block, uint8_t terrain_turn) {
    const ape_array& apes = w->apes;
    if (display_block == nullptr || w->initializing.load() || view->about_shown ||
        apes.land == nullptr) {
        return;
    }
    land* l = apes.land;
    uint8_t* terrain = display_block + terrain_frame_offset;
    uint8_t* map = display_block + map_frame_offset;

    erase_marks(view);
    if (l->tide_level != view->coloured_tide) {
        view->coloured_tide = l->tide_level;
        colour_highres_tide(l);
    }
    const std::vector<uint8_t>& colours = mark_colours(view, apes);
    mark_apes(apes, w->rate.real_time, colours, {view, nullptr, l->highres, highres_dimension - 1},
              3);

    draw_map_land(l, map);
    if (apes.remains != nullptr) {
        draw_remains(apes.remains, map);
    }
    mark_apes(apes, w->rate.real_time, colours, {view, map, nullptr, map_dimension - 1}, 6);

    draw_terrain(view, apes, &w->exec, terrain, terrain_turn);
    draw_instruments(apes, terrain, terrain_turn);
    draw_errors(&w->errors, terrain);
    draw_brain(view, apes, w->rate.delta_cycles, &w->errors, terrain);
    if (view->weather_shown) {
        draw_weather(l, map);
    }
}

} // namespace kivaro

// Drawing: the map and terrain views as two 512 × 512 frames of palette indices.
//
// The frames live in the display area at the front of the simulation block: the terrain
// view at offset 0, the map view at offset 3,145,728, one byte per pixel, rows top to
// bottom.  A shell shows them through the one palette built here.  Land heights are their
// own palette index; the four indices at the top of the palette are fixed colours for the
// marks, the instruments and the text.
//
// Apes are drawn twice: on the map frame, and into the colour bytes of the land's
// high-resolution map so that they stand on the ground in the terrain view.  Those marks
// are written back from an erase list before the next frame, so the high-resolution map
// itself is never rebuilt per frame.  The terrain view is rendered one column per work
// item on the workers.
//
// What the drawing keeps from frame to frame (the erase list, the tide the map was
// coloured for, whether the weather and the about panel are shown, the brain display's
// spin) is a `draw_view` beside the world, never part of what a world saves.
//
// Every pixel written here is clipped to its frame, whatever the value that places it.
#pragma once

#include "sim/universe/sim.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivaro {

// --- frames ---

// The frames' places in the display area are `terrain_frame_offset` and
// `map_frame_offset` (sim/universe/sim.h).
constexpr int32_t draw_width = 512;
constexpr int32_t draw_height = 512;

// Palette indices with a fixed meaning.
constexpr uint8_t colour_weather = 252; // weather marks and the speaking marker
constexpr uint8_t colour_text = 253;    // death marks, instruments and text
constexpr uint8_t colour_unseen = 254;  // apes that the selected ape cannot see
constexpr uint8_t colour_seen = 255;    // apes that the selected ape can see

// --- the palette ---

struct draw_colour {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

// Fills `palette` (256 entries of 16-bit components; a shell uses the high bytes).
void draw_palette(draw_colour* palette);

// --- state kept between frames ---

constexpr uint32_t draw_erase_limit = 100000;

// A colour byte of `highres` that an ape mark overwrote, and its value before.
struct draw_erase_entry {
    uint8_t* address;
    uint8_t value;
};

// Everything one terrain column needs, copied, so that the columns share nothing they
// write.
struct draw_terrain_column {
    const uint8_t* highres;
    uint8_t* frame;
    int32_t column; // screen column, 0..511
    int32_t u;      // sample position across and along the view, in 1/256 cells
    int32_t v;
    int32_t step_u;
    int32_t step_v;
    int32_t eye; // m: the row of the horizon plus the sample's height
    int32_t x;   // the selected ape's high-resolution cell
    int32_t y;
};

struct draw_view {
    std::unique_ptr<draw_erase_entry[]> erase_list =
        std::make_unique<draw_erase_entry[]>(draw_erase_limit);
    uint32_t erase_count = 0;
    // The tide level `highres` was last coloured for; 0 (never a tide) forces a recolouring.
    uint8_t coloured_tide = 0;
    bool weather_shown = true;
    bool about_shown = false;     // no frame is drawn meanwhile
    uint8_t brain_spin = 0;       // the brain display turns two steps a frame
    std::vector<uint8_t> colours; // this frame's colour of each ape's mark
    draw_terrain_column columns[draw_width];
};

// Forgets the ape marks and the tide colouring; call whenever the land's high-resolution
// map has been rebuilt (a new world, a loaded file), so that nothing of the old map is
// written back into the new one.
void draw_erase_reset(draw_view* view);
// Entries in the erase list (colour bytes to write back before the next frame).
uint32_t draw_erase_count(const draw_view* view);

// The weather marks on the map view (shown at start).
bool draw_weather_shown(const draw_view* view);
// Switches the weather marks on or off; returns true when they are now shown.
bool draw_weather_toggle(draw_view* view);

// --- one frame ---

// Draws both views of `w` into the display area at `display_block`, looking the way
// `terrain_turn` turns the terrain view.  Does nothing while the block is absent, while a
// world is being made, or while the about panel is shown.
void draw_cycle(draw_view* view, world* w, uint8_t* display_block, uint8_t terrain_turn);

// --- the land's colours ---

// The 45 colours for heights 106..150 at `tide_level`: the water line shows as 128, the
// band below it is stretched over 106..128 and the band above over 128..150.
void draw_intertidal_table(uint8_t tide_level, uint8_t* table);

// --- the terrain view ---

// Renders the oblique view around the selected ape into `terrain_frame`, one column per
// work item on `exec`'s workers (none: all on the calling thread), and waits for every
// column; clears the frame when no ape is selected.
void draw_terrain(draw_view* view, const ape_array& apes, executor* exec, uint8_t* terrain_frame,
                  uint8_t terrain_turn);

// --- text ---

// A pixel writer: puts one pixel of text at (x, y) of whatever `context` names.
using draw_pixel_function = void (*)(int32_t x, int32_t y, void* context);

// The writer for a 512 × 512 frame (`context` is the frame): colour 253, clipped.
void draw_frame_pixel(int32_t x, int32_t y, void* frame);

// Draws `text` with its first character cell at (x, y), 8 pixels per character, up to
// the first character outside 32..127.
void draw_string(draw_pixel_function pixel, void* context, const char* text, int32_t x, int32_t y);
// The 16-segment mask of character `c` (lower case draws as upper case).
uint16_t draw_glyph(char c);

// The about panel's line on the platform and the workers, e.g. "Linux 4 Cores".
std::string draw_cores_line(int workers);
// Shows the about panel on the map frame with `cores_line`, or hides it when shown.
void draw_about(draw_view* view, uint8_t* display_block, const char* cores_line);
// True while the about panel is shown; no frame is drawn meanwhile.
bool draw_about_shown(const draw_view* view);
// Hides the about panel; the next frame redraws the map.
void draw_about_hide(draw_view* view);

// Draws the error list on the terrain frame, one line per slot from (40, 62).
void draw_errors(error_list* errors, uint8_t* terrain_frame);

// The counter's 18 characters (and a terminating zero) for `count` cycles per second.
void draw_counter_text(uint32_t count, char* text);
// Draws the counter at (402, 142) of the terrain frame.
void draw_counter(uint8_t* terrain_frame, uint32_t count);

// --- instruments and brain ---

// The 32 × 32 one-bit icon of weather `code` (32 rows of 4 bytes, the first byte's top
// bit leftmost), or none for a code outside 0..6.
const uint8_t* draw_weather_icon(int32_t code);

// The clock, the weather icon and, for the selected ape, the compass, the gauges, the
// genome code and the sex sign.
void draw_instruments(const ape_array& apes, uint8_t* terrain_frame, uint8_t terrain_turn);
// With an ape selected and the error list empty: the counter (the apes cycled a second,
// `sim_cycle_rate::delta_cycles`) and the selected ape's brain as a slowly spinning cloud of the
// cells that just changed.
void draw_brain(draw_view* view, const ape_array& apes, int32_t cycles_per_second,
                error_list* errors, uint8_t* terrain_frame);

} // namespace kivaro

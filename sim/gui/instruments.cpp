// The instrument overlay on the terrain view (clock, weather icon, compass, gauges,
// genome code, sex sign) and the spinning display of the selected ape's brain.

#include "sim/gui/draw.h"

#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"

#include <array>

namespace kivaro {

namespace {

// Short names for the frame's size. Positions given as w minus something hang on the right edge,
// so the ape's instruments keep their distance from it whatever the width.
constexpr int32_t w = draw_width;
constexpr int32_t h = draw_height;
constexpr int32_t icon_codes = 7;
constexpr int32_t icon_size = 32;
// One bit a pixel makes 32 * 32 / 8 = 128 bytes an icon, four bytes to a row.
constexpr int32_t icon_bytes = icon_size * icon_size / 8;

// The weather icons by code of `weather_at`, '#' for a drawn pixel.
// clang-format off
constexpr const char* icon_art[icon_codes][icon_size] = {
    {// 0: sun with rays
     "................................",
     "................................",
     "................#...............",
     "................#...............",
     "................#...............",
     "................#...............",
     "......#.........#.........#.....",
     ".......#........#........#......",
     "........#...............#.......",
     ".........#.............#........",
     "..........#.....#.....#.........",
     ".............#######............",
     "............#########...........",
     "...........###########..........",
     "...........###########..........",
     "...........###########..........",
     "..######..#############..######.",
     "...........###########..........",
     "...........###########..........",
     "...........###########..........",
     "............#########...........",
     ".............#######............",
     "..........#.....#.....#.........",
     ".........#.............#........",
     "........#...............#.......",
     ".......#........#........#......",
     "......#.........#.........#.....",
     "................#...............",
     "................#...............",
     "................#...............",
     "................#...............",
     "................................",
    },
    {// 1: sun behind a cloud
     "....................#...........",
     "....................#...........",
     "............#.......#.......#...",
     ".............#.............#....",
     "..............#.....#.....#.....",
     ".................#######........",
     "................#########.......",
     "...............###########......",
     "...............###########......",
     "...............###########......",
     "........#####.#############.####",
     "...........###.###########......",
     "..........#.......########......",
     ".........#.........#######......",
     "........#............####.......",
     ".....###................#.......",
     "....#...................#.......",
     "....#...................#.......",
     "....#....................#......",
     "...#....................#.......",
     "...#.....................##.....",
     "...#......................#.....",
     "..#........................#....",
     "...#......................#.....",
     "...##....................##.....",
     ".....####################.......",
     "................................",
     "................................",
     "................................",
     "................................",
     "................................",
     "................................",
    },
    {// 2: rain cloud
     "................................",
     "...............#................",
     "............#######.............",
     "...........#########............",
     "..........############..........",
     ".........################.......",
     "......####################......",
     ".....#####################......",
     ".....#####################......",
     ".....######################.....",
     "....######################......",
     "....########################....",
     "....########################....",
     "...##########################...",
     "....########################....",
     "....########################....",
     "......####################......",
     "................................",
     "................................",
     ".......#...........#............",
     "......#......#....#......#......",
     "......#.....#.....#.....#.......",
     "......#.....#.....#.....#.......",
     ".....#......#....#......#.......",
     "...........#...........#........",
     "..........#...........#.........",
     "..........#.....#.....#.........",
     ".........#......#....#..........",
     "........#......#....#...........",
     "........#.....#.....#...........",
     "..............#.................",
     "................................",
    },
    {// 3: night sky: crescent moon and stars
     "################################",
     "################################",
     "################################",
     "################################",
     "######.##################.######",
     "########################...#####",
     "#########################.######",
     "#########..#####################",
     "########...#####################",
     "#######...######################",
     "######....######################",
     "#####.....######################",
     "#####....#######################",
     "#####.....######################",
     "#####.....##################.###",
     "####......######################",
     "#####......#####################",
     "#####......#####################",
     "#####.......####################",
     "#####.........#######.##########",
     "######...........#...###########",
     "#######.............############",
     "########...........#############",
     "#########.........#####.########",
     "#############.########...#######",
     "#######################.########",
     "################################",
     "###########################.####",
     "################################",
     "################################",
     "################################",
     "################################",
    },
    {// 4: night sky: moon and a dithered cloud
     "################################",
     "################################",
     "################################",
     "################################",
     "#######.################.#######",
     "######..########################",
     "#####...########################",
     "####...#########################",
     "####....########################",
     "####....####################.###",
     "###.....########################",
     "####.....#######################",
     "####......#######.##############",
     "####.........#.......###########",
     "#####..........#.#.#..##########",
     "######........#.#.#.#...########",
     "#######......#.#.#.#.#.#...#####",
     "########....#.#.#.#.#.#.#.#.####",
     "#######..#.#.#.#.#.#.#.#.#..####",
     "#######.#.#.#.#.#.#.#.#.#.#.####",
     "#######..#.#.#.#.#.#.#.#.#.#.###",
     "######..#.#.#.#.#.#.#.#.#.#.####",
     "######.#.#.#.#.#.#.#.#.#.#.#..##",
     "######..#.#.#.#.#.#.#.#.#.#.#.##",
     "#####..#.#.#.#.#.#.#.#.#.#.#.#.#",
     "######..#.#.#.#.#.#.#.#.#.#.#.##",
     "######...#.#.#.#.#.#.#.#.#.#..##",
     "########....................####",
     "################################",
     "################################",
     "################################",
     "################################",
    },
    {// 5: night sky with rain
     "###############.################",
     "############.......#############",
     "###########..#.#.#..############",
     "##########..#.#.#.#...##########",
     "#########..#.#.#.#.#.#...#######",
     "######....#.#.#.#.#.#.#.#.######",
     "#####..#.#.#.#.#.#.#.#.#..######",
     "#####.#.#.#.#.#.#.#.#.#.#.######",
     "#####..#.#.#.#.#.#.#.#.#.#.#####",
     "####..#.#.#.#.#.#.#.#.#.#.######",
     "####.#.#.#.#.#.#.#.#.#.#.#..####",
     "####..#.#.#.#.#.#.#.#.#.#.#.####",
     "###..#.#.#.#.#.#.#.#.#.#.#.#.###",
     "####..#.#.#.#.#.#.#.#.#.#.#.####",
     "####...#.#.#.#.#.#.#.#.#.#..####",
     "######....................######",
     "################################",
     "################################",
     "################################",
     "#######.###########.############",
     "######.######.####.######.######",
     "######.#####.#####.#####.#######",
     "######.#####.#####.#####.#######",
     "#####.######.####.######.#######",
     "###########.###########.########",
     "##########.###########.#########",
     "##########.#####.#####.#########",
     "#########.######.####.##########",
     "########.######.####.###########",
     "########.#####.#####.###########",
     "##############.#################",
     "################################",
    },
    {// 6: half sun on the horizon under a dithered sky
     "#...#...#...#...#...#...#...#...",
     "................................",
     "................................",
     "................................",
     "#...#...#...#...#...#...#...#...",
     "................................",
     "................................",
     "................................",
     "#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.",
     "................................",
     "#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.",
     "................................",
     "#.#.#.#.#.............#.#.#.#.#.",
     ".............######.............",
     ".#.#.#.#...##########....#.#.#.#",
     "#.#.#.#...############....#.#.#.",
     ".#.#.#...##############....#.#.#",
     "#.#.#...################..#.#.#.",
     ".#.#...##################..#.#.#",
     "#.#.#..##################...#.#.",
     ".#.#...##################..#.#.#",
     "#.#.#..##################...#.#.",
     "################################",
     "................................",
     "###...###...###...###...###...##",
     "................................",
     "................................",
     "...###...###...###...###...###..",
     "................................",
     "................................",
     "###...###...###...###...###...##",
     "................................",
    },
};
// clang-format on

constexpr std::array<std::array<uint8_t, icon_bytes>, icon_codes> icon_bits_from_art() {
    // The braces start all bits at zero, which the packing needs because it only ever sets bits.
    std::array<std::array<uint8_t, icon_bytes>, icon_codes> bits{};
    for (int32_t code = 0; code < icon_codes; code++) {
        for (int32_t row = 0; row < icon_size; row++) {
            for (int32_t column = 0; column < icon_size; column++) {
                if (icon_art[code][row][column] == '#') {
                    // Rows are packed with the leftmost pixel in the highest bit. For row 2,
                    // column 10 this is byte 2 * 4 + 1 = 9 and mask 0x80 >> 2 = 0x20. draw_icon
                    // reads the bits back with the same arithmetic, so both must change together.
                    bits[code][row * 4 + column / 8] |= static_cast<uint8_t>(0x80 >> (column % 8));
                }
            }
        }
    }
    return bits;
}

// Being constexpr, the table is packed at compile time and lives as long as the program, so
// draw_weather_icon can hand out pointers into it.
constexpr auto icon_bits = icon_bits_from_art();

// The brain display's angles: the tilt never changes, the spin turns two steps a frame.
constexpr uint8_t brain_tilt = 118;

// Nothing here checks bounds: draw_frame_pixel drops a pixel outside the frame, and the gauges and
// the brain display rely on that.
void put(uint8_t* frame, int32_t x, int32_t y) {
    draw_frame_pixel(x, y, frame);
}

// Adapter with the signature math_line calls for each point. The frame travels through the untyped
// last argument, the two unnamed values are ignored, and the result is 0 even for a point that
// falls outside the frame.
uint8_t line_point(int32_t x, int32_t y, int32_t, int32_t, void* frame) {
    draw_frame_pixel(x, y, frame);
    return 0;
}

// Here dx and dy are the extent from the start, not an end point: a line from (10, 20) with 5, -11
// heads for (15, 9).
void line(uint8_t* frame, int32_t x, int32_t y, int32_t dx, int32_t dy) {
    math_line(x, y, dx, dy, line_point, frame);
}

// Both ends are included, so x0 to x0 + 7 is eight pixels. With x0 greater than x1 nothing is
// drawn.
void row(uint8_t* frame, int32_t x0, int32_t x1, int32_t y) {
    for (int32_t x = x0; x <= x1; x++) {
        put(frame, x, y);
    }
}

// Twelve ticks round a dial centred at (cx, cy), or eight for the compass.
void dial_ticks(uint8_t* frame, int32_t cx, int32_t cy, int32_t ticks) {
    // A full turn is 256 angle steps. Twelve ticks do not divide it evenly, so they fall at 0, 21,
    // 42, 64 and so on, while eight ticks fall on exact multiples of 32. The largest value stays
    // below 256, so the cast loses nothing.
    for (int32_t b = 0; b < ticks; b++) {
        auto a = static_cast<uint8_t>((b * 256) / ticks);
        int32_t c = math_cosine(a) / 320;
        int32_t s = math_sine(a) / 320;
        // The tick starts at 1/1600 of the sine and cosine values (320 * 5) and runs outward by a
        // further 1/5440 (320 * 17). That makes it about as long as a hand drawn with the divisor
        // 5440.
        line(frame, cx + c / 5, cy + s / 5, c / 17, s / 17);
    }
}

// A hand from (cx, cy): angle 0 points up, a quarter turn points right.
void hand(uint8_t* frame, int32_t cx, int32_t cy, uint32_t angle, int32_t divisor) {
    // The cast drops whole turns, so callers may pass an angle that keeps growing: 914 becomes
    // 146. A larger divisor gives a shorter hand. The cosine is negated because y grows downward
    // on the frame.
    auto a = static_cast<uint8_t>(angle);
    line(frame, cx, cy, math_sine(a) / divisor, -(math_cosine(a) / divisor));
}

// Each side is 21 dots, two pixels apart, from 5 to 45. The middle is therefore (25, 25), which
// the ticks and the two longer hands share.
void draw_clock_box(uint8_t* frame) {
    for (int32_t k = 0; k <= 20; k++) {
        put(frame, 5, 5 + 2 * k);
        put(frame, 45, 5 + 2 * k);
        put(frame, 5 + 2 * k, 45);
        put(frame, 5 + 2 * k, 5);
    }
    dial_ticks(frame, 25, 25, 12);
}

// Turns the day and the minute of the day into four angles. At minute 90 the hour hand gets 90 *
// 64 / 180 = 32, an eighth of a turn, and the minute hand gets 90 * 64 / 15 = 384, which wraps to
// 128 and points straight down.
void draw_clock_hands(uint8_t* frame, const land* l) {
    uint32_t day = l->date[0];
    uint32_t minute = l->time;
    // The fractions are 256 steps over the period in lowest terms: 256 / 364 is 64 / 91.
    // Multiplying before dividing matters, since 64 / 91 alone would be 0 in whole numbers. The
    // two calendar hands sit 8 pixels left and right of the dial's middle.
    hand(frame, 17, 25, (day * 64) / 91, 5440);     // the year: a turn in 364 days
    hand(frame, 33, 25, (day * 64) / 7, 5440);      // the lunar month: a turn in 28 days
    hand(frame, 25, 25, (minute * 64) / 180, 2688); // hours: two turns a day
    hand(frame, 25, 25, (minute * 64) / 15, 2016);  // minutes: a turn an hour
}

// Only set bits are written, so the terrain shows through the clear pixels of the icon.
void draw_icon(uint8_t* frame, int32_t code) {
    const uint8_t* bits = draw_weather_icon(code);
    if (bits == nullptr) {
        return; // no icon for an unknown weather
    }
    for (int32_t i = 0; i < icon_size; i++) {
        for (int32_t j = 0; j < icon_size; j++) {
            if (bits[i * 4 + j / 8] & (0x80 >> (j % 8))) {
                // The icon covers columns 5 to 36 and rows 55 to 86, below the clock box that ends
                // at row 45.
                put(frame, 5 + j, 55 + i);
            }
        }
    }
}

// The compass, the speed and energy gauges, the genome code and the sex sign.
void draw_ape_instruments(uint8_t* frame, const being* ape, uint8_t terrain_turn) {
    // One loop draws eight dotted lines because they share their rows or their length: the four
    // sides of the compass box, then the upright sides of the speed gauge (w - 82 and w - 74) and
    // of the energy gauge (w - 64 and w - 56).
    for (int32_t k = 0; k <= 20; k++) {
        put(frame, w - 46, 5 + 2 * k);
        put(frame, w - 6, 5 + 2 * k);
        put(frame, w - 46 + 2 * k, 45);
        put(frame, w - 46 + 2 * k, 5);
        put(frame, w - 74, 5 + 2 * k);
        put(frame, w - 82, 5 + 2 * k);
        put(frame, w - 56, 5 + 2 * k);
        put(frame, w - 64, 5 + 2 * k);
    }
    // Closes both gauges at top and bottom, with the same two-pixel spacing as their sides.
    for (int32_t d = 0; d <= 8; d += 2) {
        put(frame, w - 82 + d, 5);
        put(frame, w - 82 + d, 45);
        put(frame, w - 64 + d, 5);
        put(frame, w - 64 + d, 45);
    }
    dial_ticks(frame, w - 26, 25, 8);

    // Scale marks beside the energy bar: long at a quarter and three quarters.
    put(frame, w - 64, 25);
    put(frame, w - 65, 25);
    put(frame, w - 56, 25);
    put(frame, w - 55, 25);
    // The energy bar rises one row for each 128 units from row 45, so row 35 marks 1280, row 25
    // marks 2560 and row 15 marks 3840. These marks must move if that divisor changes.
    for (int32_t y : {15, 35}) {
        row(frame, w - 66, w - 64, y);
        row(frame, w - 56, w - 54, y);
    }

    // The genome as four columns of sixteen nucleotides: none, a thin or a thick bar.
    for (int32_t k = 0; k < 4; k++) {
        // Each word holds sixteen two-bit values, the lowest pair drawn at the top. A word of
        // 0x0000000D gives 1 and then 3: a thin bar at row 56 and a thick one at rows 61 and 62.
        // The values 1 and 2 look alike.
        uint32_t word = ape->genetics[k];
        for (int32_t j = 0; j < 16; j++) {
            uint32_t r = (word >> (2 * j)) & 3;
            int32_t x = w - 45 + 10 * k;
            int32_t y = 56 + 5 * j;
            if (r != 0) {
                row(frame, x, x + 7, y);
            }
            if (r == 3) {
                row(frame, x, x + 7, y + 1);
            }
        }
    }

    // Three lines form a triangle standing on its point: the flat side lies on row 70 and the tip
    // is at row 81.
    line(frame, w - 75, 70, 5, 11);
    line(frame, w - 70, 81, 5, -11);
    line(frame, w - 65, 70, -10, 0);
    // The lowest pair of the first word decides the sign, the same pair that is drawn as the top
    // bar of the first genome column. The value 3 puts a cross under the tip. Any other value puts
    // an arrow at the upper right corner.
    if ((ape->genetics[0] & 3) == 3) {
        line(frame, w - 70, 80, 0, 6);
        line(frame, w - 72, 83, 4, 0);
    } else {
        line(frame, w - 65, 70, 4, -4);
        line(frame, w - 61, 66, -2, 0);
        line(frame, w - 61, 66, 0, 2);
    }

    // Up when the ape faces the way the view looks.
    auto d = static_cast<uint8_t>(ape->direction_facing - terrain_turn);
    // The difference of the two angles wraps in eight bits, so facing 10 in a view turned by 250
    // gives 16, a sixteenth of a turn to the right of up.
    line(frame, w - 26, 25, math_sine(d) / 2016, -(math_cosine(d) / 2016));

    // Gauges: a fast ape or a well-fed one reaches above the frame's top; the writer
    // clips what lies outside.
    if (ape->velocity != 0) {
        // One row for each unit of velocity: 10 is drawn at row 35. A standing ape gets no bar,
        // which would otherwise lie on the gauge's bottom line.
        row(frame, w - 81, w - 75, 45 - ape->velocity);
    }
    // Below 128 the division gives 0 and the bar would fall on the bottom line, so it is left out.
    // An energy of 2560 lands on row 25, between the middle marks.
    if (ape->stored_energy >= 128) {
        row(frame, w - 63, w - 57, 45 - ape->stored_energy / 128);
    }
}

} // namespace

// The result points at 128 bytes of the static table, four to a row, which the caller must not
// free. A code outside 0 to 6 gives null.
const uint8_t* draw_weather_icon(int32_t code) {
    if (code < 0 || code >= icon_codes) {
        return nullptr;
    }
    return icon_bits[code].data();
}

// Needs a frame and a land, but no selected ape: without one the clock and the weather are still
// drawn. Everything here sets pixels to the one text colour, so the order of the calls does not
// alter the picture.
void draw_instruments(const ape_array& apes, uint8_t* terrain_frame, uint8_t terrain_turn) {
    const land* l = apes.land;
    if (terrain_frame == nullptr || l == nullptr) {
        return;
    }
    draw_clock_box(terrain_frame);
    const being* ape = apes.select;
    if (ape != nullptr) {
        draw_ape_instruments(terrain_frame, ape, terrain_turn);
    }
    draw_clock_hands(terrain_frame, l);
    // With no ape selected the weather is taken at location (0, 0). Note that weather_at is given
    // location[1] before location[0].
    int32_t y = ape ? ape->location[1] : 0;
    int32_t x = ape ? ape->location[0] : 0;
    draw_icon(terrain_frame, weather_at(y, x, l));
}

// Shows the selected ape's brain as a turning cloud of the cells that differ between its two
// halves. While the error list has entries nothing is drawn, not even the cycle counter, and the
// spin stands still because the return comes before it is advanced.
void draw_brain(draw_view* view, const ape_array& apes, int32_t cycles_per_second,
                error_list* errors, uint8_t* terrain_frame) {
    const being* ape = apes.select;
    if (terrain_frame == nullptr || ape == nullptr || error_count(errors) != 0) {
        return;
    }
    draw_counter(terrain_frame, static_cast<uint32_t>(cycles_per_second));

    // The tilt and the spin are scaled by different divisors, 105 and 23. The shifts that fit
    // their products together depend on both, so neither can be changed alone.
    int32_t ct = math_cosine(brain_tilt) / 105;
    int32_t st = math_sine(brain_tilt) / 105;
    int32_t cs = math_cosine(view->brain_spin) / 23;
    int32_t ss = math_sine(view->brain_spin) / 23;
    // The projection's coefficients do not depend on the cell.
    int32_t rx = (cs * ct) >> 8;
    int32_t rz = (ss * ct) >> 8;
    // Y is the axis of the spin, so it takes the constant 1152 where X and Z take the spin's
    // cosine and sine. The same holds for qy below.
    int32_t ry = (st * 1152) >> 8;
    int32_t qx = (cs * st) >> 8;
    int32_t qz = (ss * st) >> 8;
    int32_t qy = (ct * 1152) >> 8;

    // The brain's bytes are two halves of equal size, and a cell has the same index in each.
    constexpr int32_t volume = brain_bytes / 2;
    const uint8_t* current = ape->brain;
    const uint8_t* previous = ape->brain + volume;
    for (int32_t index = 0; index < volume; index++) {
        // The mask 224 compares bands of 32 values, not distances: 31 against 32 is shown,
        // although they differ by one, while 32 against 63 is not.
        if (((current[index] ^ previous[index]) & 224) == 0) {
            continue; // only cells that changed in their top three bits are shown
        }
        // The index holds X in its low five bits, Y in the next five and Z above them. Subtracting
        // 16 puts the origin in the middle, so that the cloud turns about its own centre. Index
        // 3252 gives 20, 5 and 3, hence X = 4, Y = -11 and Z = -13.
        int32_t X = (index & 31) - 16;
        int32_t Y = ((index >> 5) & 31) - 16;
        int32_t Z = (index >> 10) - 16;
        // After the rotation p runs across the frame, q runs down it and r is the depth, larger
        // towards the eye. Y has no part in p because the spin leaves it in place.
        int32_t p = cs * Z + ss * X;
        int32_t r = rx * X - rz * Z + ry * Y;
        int32_t q = -qx * X + qz * Z + qy * Y;
        // Weak perspective: 256 is the neutral scale and nearer cells get more. With p = 25600 a
        // cell at r = 0 lies 100 pixels from the centre, and one at r = 20480 has the scale 266
        // and lies 103 away.
        int32_t scale = (r >> 11) + 256;
        int32_t px = ((p * scale) >> 16) + w / 2;
        // The cloud is centred 120 rows above the middle of the frame.
        int32_t py = ((q * scale) >> 16) + h / 2 - 120;
        put(terrain_frame, px, py);
        // The extra four pixels make a plus sign. All cells share one colour, so they need no
        // sorting by depth.
        if (r > 0) {
            // Cells nearer the eye are drawn larger.
            put(terrain_frame, px - 1, py);
            put(terrain_frame, px + 1, py);
            put(terrain_frame, px, py - 1);
            put(terrain_frame, px, py + 1);
        }
    }
    // The spin is kept in the view between calls and wraps in eight bits, so a full turn takes 128
    // drawn frames.
    view->brain_spin = static_cast<uint8_t>(view->brain_spin + 2);
}

} // namespace kivaro

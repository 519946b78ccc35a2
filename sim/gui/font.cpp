// The sixteen-segment font and the texts drawn with it: the about panel, the error list
// and the cycle counter.

#include "sim/gui/draw.h"

#include "sim/kivaro/error.h"
#include "sim/kivaro/execute.h"

#include <cstdio>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/utsname.h>
#endif

namespace kivaro {

namespace {

constexpr int32_t font_advance = 8; // characters are placed 8 pixels apart

// Glyph masks for the characters 32..127; lower case is folded onto upper case before
// the lookup.  A zero mask draws nothing.
constexpr uint16_t font_glyphs[96] = {
    0x0000, 0x8001, 0x0101, 0x0000, 0x0000, 0x0000, 0x0000, 0x0001, // space ! " # $ % & '
    0x0014, 0x000A, 0x00FF, 0x00E1, 0x0008, 0x00C0, 0x8000, 0x000C, // ( ) * + , - . /
    0x3F00, 0x1800, 0x36C0, 0x3CC0, 0x19C0, 0x2DC0, 0x2FC0, 0x3800, // 0 .. 7
    0x3FC0, 0x3DC0, 0xC000, 0x4008, 0x0000, 0x04C0, 0x0000, 0xA004, // 8 9 : ; < = > ?
    0x0000, 0x3BC0, 0x3CA1, 0x2700, 0x3C21, 0x27C0, 0x23C0, 0x2F80, // @ A .. G
    0x1BC0, 0x2421, 0x1E00, 0x0354, 0x0700, 0x1B06, 0x1B12, 0x3F00, // H .. O
    0x33C0, 0x3F10, 0x33D0, 0x2DC0, 0x2021, 0x1F00, 0x030C, 0x1B18, // P .. W
    0x001E, 0x11E0, 0x240C, 0x2700, 0x0012, 0x3402, 0x0000, 0x0400, // X Y Z [ \ ] ^ _
    0x0002, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, // ` (lower case)
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x244A, 0x0021, 0x2494, 0x0000, 0x0000, // { | } ~ (delete)
};

// The pixels of one segment, relative to the cell's top-left corner.
struct font_segment {
    int8_t count;
    int8_t x[5];
    int8_t y[5];
};

// Segment of mask bit 0 first.
constexpr font_segment font_segments[16] = {
    {3, {3, 3, 3}, {1, 2, 3}},             // centre stroke, upper
    {2, {2, 1}, {2, 1}},                   // diagonal to upper left
    {2, {4, 5}, {2, 1}},                   // diagonal to upper right
    {2, {2, 1}, {6, 7}},                   // diagonal to lower left
    {2, {4, 5}, {6, 7}},                   // diagonal to lower right
    {3, {3, 3, 3}, {5, 6, 7}},             // centre stroke, lower
    {2, {1, 2}, {4, 4}},                   // middle bar, left half
    {2, {4, 5}, {4, 4}},                   // middle bar, right half
    {3, {0, 0, 0}, {1, 2, 3}},             // left side, upper
    {3, {0, 0, 0}, {5, 6, 7}},             // left side, lower
    {5, {1, 2, 3, 4, 5}, {8, 8, 8, 8, 8}}, // bottom bar
    {3, {6, 6, 6}, {5, 6, 7}},             // right side, lower
    {3, {6, 6, 6}, {1, 2, 3}},             // right side, upper
    {5, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}}, // top bar
    {1, {3}, {2}},                         // dot high in the middle
    {1, {3}, {8}},                         // dot at the bottom
};

// The about panel's rectangle on the map frame.
constexpr int32_t about_left = 56;
constexpr int32_t about_right = 455;
constexpr int32_t about_top = 128;
constexpr int32_t about_bottom = 341;

struct about_line {
    int32_t x;
    int32_t y;
    const char* text; // none: the cores line
};

constexpr about_line about_lines[] = {
    {84, 152, "Kivaro 0.696 "},
    {120, 176, "Apes, land and weather"},
    {120, 188, "in whole numbers only."},
    {84, 212, "Feb 16 2014"},
    {120, 236, nullptr},
    {84, 260, "Built piece by piece: first the island,"},
    {84, 272, "then the apes, their minds and their words."},
    {84, 296, "No apes or cats were harmed in the writing "},
    {84, 308, "of this software."},
};

// The name of the system the program runs on, as the system gives it.
std::string platform_name() {
#if defined(__unix__) || defined(__APPLE__)
    utsname system{};
    if (uname(&system) == 0 && system.sysname[0] != 0) {
        return system.sysname;
    }
#endif
#if defined(_WIN32)
    return "Windows";
#elif defined(__APPLE__)
    return "Darwin";
#elif defined(__linux__)
    return "Linux";
#else
    return "Unknown";
#endif
}

} // namespace

uint16_t draw_glyph(char c) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 'a' && code <= 'z') {
        code = static_cast<unsigned char>(code - 'a' + 'A');
    }
    if (code < 32 || code > 127) {
        return 0;
    }
    return font_glyphs[code - 32];
}

void draw_frame_pixel(int32_t x, int32_t y, void* frame) {
    if (frame == nullptr || x < 0 || y < 0 || x >= draw_width || y >= draw_height) {
        return;
    }
    static_cast<uint8_t*>(frame)[x + y * draw_width] = colour_text;
}

void draw_string(draw_pixel_function pixel, void* context, const char* text, int32_t x, int32_t y) {
    if (pixel == nullptr || text == nullptr) {
        return;
    }
    for (int32_t i = 0;; i++) {
        auto code = static_cast<unsigned char>(text[i]);
        // The text ends at its zero, at a tab or a line end, or at any byte above 127.
        if (code < 32 || code > 127) {
            return;
        }
        uint16_t mask = draw_glyph(static_cast<char>(code));
        int32_t cell_x = x + font_advance * i;
        for (int bit = 0; bit < 16; bit++) {
            if ((mask >> bit) & 1) {
                const font_segment& s = font_segments[bit];
                for (int k = 0; k < s.count; k++) {
                    pixel(cell_x + s.x[k], y + s.y[k], context);
                }
            }
        }
    }
}

std::string draw_cores_line(int workers) {
    char line[128];
    std::snprintf(line, sizeof(line), "%s %ld Cores", platform_name().c_str(),
                  static_cast<long>(workers));
    return line;
}

void draw_about(draw_view* view, uint8_t* display_block, const char* cores_line) {
    if (display_block == nullptr || view->about_shown) {
        view->about_shown = false;
        return;
    }
    uint8_t* map = display_block + map_frame_offset;
    for (int32_t y = about_top; y <= about_bottom; y++) {
        std::memset(map + y * draw_width + about_left, 0, about_right - about_left + 1);
    }
    for (const about_line& line : about_lines) {
        const char* text = line.text ? line.text : cores_line;
        draw_string(draw_frame_pixel, map, text, line.x, line.y);
    }
    view->about_shown = true;
}

bool draw_about_shown(const draw_view* view) {
    return view->about_shown;
}

void draw_about_hide(draw_view* view) {
    view->about_shown = false;
}

void draw_errors(error_list* errors, uint8_t* terrain_frame) {
    error_lines_each(errors, 0, [&](int32_t slot, const char* text) {
        draw_string(draw_frame_pixel, terrain_frame, text, 40, 62 + 12 * slot);
    });
}

void draw_counter_text(uint32_t count, char* text) {
    constexpr uint32_t places[6] = {1000000, 100000, 10000, 1000, 100, 10};
    for (int i = 0; i < 6; i++) {
        // The highest place keeps only its own digit: 12,345,678 shows as 2345678.
        text[i] = count >= places[i] ? static_cast<char>('0' + (count / places[i]) % 10) : ' ';
    }
    text[6] = static_cast<char>('0' + count % 10);
    std::memcpy(text + 7, " BCPS      ", 11);
    text[18] = 0;
}

void draw_counter(uint8_t* terrain_frame, uint32_t count) {
    char text[19];
    draw_counter_text(count, text);
    draw_string(draw_frame_pixel, terrain_frame, text, draw_width - 110, 142);
}

} // namespace kivaro

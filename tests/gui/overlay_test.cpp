// Text, the about panel, the error list, the counter, the instruments and the brain.

#include "draw_world.h"

#include <set>
#include <string>
#include <utility>

#if defined(__unix__)
#include <sys/utsname.h>
#endif

namespace kivaro {
namespace {

using pixel_set = std::set<std::pair<int32_t, int32_t>>;

void record_pixel(int32_t x, int32_t y, void* context) {
    static_cast<pixel_set*>(context)->insert({x, y});
}

pixel_set text_pixels(const char* text, int32_t x = 0, int32_t y = 0) {
    pixel_set pixels;
    draw_string(record_pixel, &pixels, text, x, y);
    return pixels;
}

// The pixels of value `colour` within the rectangle [x0, x1] × [y0, y1] of a frame.
pixel_set frame_pixels(const uint8_t* frame, uint8_t colour, int32_t x0 = 0, int32_t y0 = 0,
                       int32_t x1 = 511, int32_t y1 = 511) {
    pixel_set pixels;
    for (int32_t y = y0; y <= y1; y++) {
        for (int32_t x = x0; x <= x1; x++) {
            if (frame[x + y * 512] == colour) {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

TEST(DrawFont, GlyphsDrawTheirSegments) {
    struct row {
        const char* text;
        pixel_set pixels;
    };
    const row rows[] = {
        {"1", {{6, 1}, {6, 2}, {6, 3}, {6, 5}, {6, 6}, {6, 7}}},
        {"-", {{1, 4}, {2, 4}, {4, 4}, {5, 4}}},
        {".", {{3, 8}}},
        {":", {{3, 2}, {3, 8}}},
        {"/", {{4, 2}, {5, 1}, {2, 6}, {1, 7}}},
        {"X", {{2, 2}, {1, 1}, {4, 2}, {5, 1}, {2, 6}, {1, 7}, {4, 6}, {5, 7}}},
        {"|", {{3, 1}, {3, 2}, {3, 3}, {3, 5}, {3, 6}, {3, 7}}},
        {"_", {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}}},
        {" #$%&<>@^~", {}},
        // the second character's cell starts 8 pixels on
        {" 1", {{14, 1}, {14, 2}, {14, 3}, {14, 5}, {14, 6}, {14, 7}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(text_pixels(r.text), r.pixels);
    }
    EXPECT_EQ(text_pixels("kivaro 0.696"), text_pixels("KIVARO 0.696"));
    EXPECT_EQ(draw_glyph('A'), 0x3BC0);
    EXPECT_EQ(draw_glyph('z'), 0x240C);
    EXPECT_EQ(draw_glyph('}'), 0x2494);
}

TEST(DrawFont, TextEndsAtATabALineEndOrAByteAbove127) {
    EXPECT_EQ(text_pixels("1\t1"), text_pixels("1"));
    EXPECT_EQ(text_pixels("1\n1"), text_pixels("1"));
    EXPECT_EQ(text_pixels("1\xC3\xA9X"), text_pixels("1"));
    EXPECT_EQ(text_pixels(""), pixel_set{});
}

TEST(DrawFont, FrameWriterClipsTextAtTheEdges) {
    std::vector<uint8_t> frame(512 * 512 + 512, 0);
    // Eight characters from x = 496: two fit, the rest would run into the next rows.
    draw_string(draw_frame_pixel, frame.data(), "88888888", 496, 100);
    draw_string(draw_frame_pixel, frame.data(), "8", -4, -4);
    draw_string(draw_frame_pixel, frame.data(), "8", 100, 508);
    EXPECT_EQ(frame_pixels(frame.data(), colour_text, 0, 101, 100, 111), pixel_set{});
    EXPECT_EQ(frame[505 + 100 * 512], colour_text); // second character's top bar
    EXPECT_EQ(frame[511 + 101 * 512], 0);
    EXPECT_EQ(frame[1 + 4 * 512], colour_text); // "8" at (−4, −4): its right side shows
    EXPECT_EQ(frame[101 + 508 * 512], colour_text);
    for (size_t k = 512 * 512; k < frame.size(); k++) {
        ASSERT_EQ(frame[k], 0) << "written past the frame at " << k;
    }
}

TEST(DrawCounter, CounterTextShowsSevenDigitsAndTheUnit) {
    struct row {
        uint32_t count;
        const char* text;
    };
    const row rows[] = {
        {0, "      0 BCPS      "},        {5432, "   5432 BCPS      "},
        {12345678, "2345678 BCPS      "}, // the millions digit only
        {1000000, "1000000 BCPS      "},  {10, "     10 BCPS      "},
    };
    for (const row& r : rows) {
        char text[19];
        draw_counter_text(r.count, text);
        EXPECT_STREQ(text, r.text);
    }
}

using DrawOverlay = draw_world;

TEST_F(DrawOverlay, CounterIsDrawnAtItsPlaceOnTheTerrainFrame) {
    draw_counter(terrain(), 5432);
    pixel_set expected;
    for (auto [x, y] : text_pixels("   5432 BCPS", 402, 142)) {
        if (x < 512) {
            expected.insert({x, y});
        }
    }
    EXPECT_EQ(frame_pixels(terrain(), colour_text), expected);
}

TEST_F(DrawOverlay, AboutPanelShowsItsLinesAndASecondCallHidesIt) {
    std::fill(map(), map() + frame_bytes, 77);
    draw_about(&view, block(), "Linux 4 Cores");
    ASSERT_TRUE(draw_about_shown(&view));
    EXPECT_EQ(map_at(56, 128), 0);
    EXPECT_EQ(map_at(455, 341), 0);
    EXPECT_EQ(map_at(55, 128), 77);
    EXPECT_EQ(map_at(456, 341), 77);
    EXPECT_EQ(map_at(56, 342), 77);
    pixel_set version = text_pixels("Kivaro 0.696 ", 84, 152);
    pixel_set cores = text_pixels("Linux 4 Cores", 120, 236);
    for (const pixel_set* line : {&version, &cores}) {
        for (auto [x, y] : *line) {
            EXPECT_EQ(map_at(x, y), colour_text);
        }
    }
    // Every text pixel lies inside the panel.
    EXPECT_EQ(frame_pixels(map(), colour_text),
              frame_pixels(map(), colour_text, 56, 128, 455, 341));

    // While it is shown no frame is drawn, so the panel stays.
    std::vector<uint8_t> panel(map(), map() + frame_bytes);
    std::fill(terrain(), terrain() + frame_bytes, 9);
    cycle();
    EXPECT_EQ(terrain_at(300, 300), 9);
    EXPECT_EQ(0, std::memcmp(panel.data(), map(), frame_bytes));

    draw_about(&view, block(), "Linux 4 Cores");
    EXPECT_FALSE(draw_about_shown(&view));
    EXPECT_EQ(0, std::memcmp(panel.data(), map(), frame_bytes)); // hidden without drawing
    cycle();
    EXPECT_EQ(map_at(300, 300), 160);

    draw_about(&view, nullptr, "Linux 4 Cores");
    EXPECT_FALSE(draw_about_shown(&view));
}

TEST(DrawAbout, CoresLineNamesThisPlatformAndTheWorkers) {
    std::string line = draw_cores_line(4);
#if defined(__unix__)
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(line, std::string(system.sysname) + " 4 Cores");
#endif
#if defined(__linux__)
    EXPECT_EQ(line, "Linux 4 Cores");
#endif
}

TEST_F(DrawOverlay, ErrorLinesAreDrawnClippedAndClearedWithTheList) {
    std::string long_line(120, 'W');
    error_report("No land", __FILE__, __LINE__);
    error_report(long_line.c_str(), __FILE__, __LINE__);
    draw_errors(&w.errors, terrain());
    char first[error_line_bytes];
    error_line(0, first);
    pixel_set expected = text_pixels(first, 40, 62);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(frame_pixels(terrain(), colour_text, 0, 62, 511, 70), expected);
    // The long line reaches the right edge and stops there: nothing wraps into the rows
    // below, and nothing is written past the display area.
    EXPECT_EQ(frame_pixels(terrain(), colour_text, 0, 75, 39, 90), pixel_set{});
    EXPECT_FALSE(frame_pixels(terrain(), colour_text, 500, 74, 511, 82).empty());
    EXPECT_TRUE(guards_intact());

    std::memset(terrain(), 0, frame_bytes);
    error_clear();
    draw_errors(&w.errors, terrain());
    EXPECT_EQ(frame_pixels(terrain(), colour_text), pixel_set{});
}

TEST_F(DrawOverlay, FullErrorListDrawsTheLimitLineInTheLastSlot) {
    for (int k = 0; k < 40; k++) {
        error_report("Failure", __FILE__, __LINE__);
    }
    ASSERT_EQ(error_count(), 35);
    draw_errors(&w.errors, terrain());
    char last[error_line_bytes];
    error_line(35, last);
    ASSERT_NE(std::string(last).find("Maximum errors reached"), std::string::npos);
    EXPECT_EQ(frame_pixels(terrain(), colour_text, 0, 482, 511, 490),
              text_pixels(last, 40, 62 + 12 * 35));
}

// The clock, drawn alone: no ape selected, day 0.
struct clock_case {
    uint16_t minute;
    bool hour_hand_right; // a quarter turn: three o'clock
};

void PrintTo(const clock_case& c, std::ostream* out) {
    *out << "minute " << c.minute;
}

class DrawClock : public draw_world, public ::testing::WithParamInterface<clock_case> {};

TEST_P(DrawClock, HourAndMinuteHands) {
    l->time = GetParam().minute;
    cycle();
    // The minute hand points up at the full hour, 13 pixels long; at minute 0 the hour
    // hand lies along it (10 pixels), at minute 180 it points right.
    for (int y = 12; y <= 25; y++) {
        EXPECT_EQ(terrain_at(25, y), colour_text) << "row " << y;
    }
    EXPECT_NE(terrain_at(25, 11), colour_text);
    for (int x = 26; x <= 35; x++) {
        if (x == 33) {
            continue; // the month hand starts there
        }
        EXPECT_EQ(terrain_at(x, 25) == colour_text, GetParam().hour_hand_right) << "x " << x;
    }
    EXPECT_NE(terrain_at(36, 25), colour_text);
}

INSTANTIATE_TEST_SUITE_P(Minutes, DrawClock,
                         ::testing::Values(clock_case{0, false}, clock_case{180, true}));

struct alone_case {
    int32_t pressure_at_origin;
    uint16_t minute;
    int32_t icon; // -1: none
};

void PrintTo(const alone_case& c, std::ostream* out) {
    *out << "pressure " << c.pressure_at_origin << " at minute " << c.minute;
}

class DrawAlone : public draw_world, public ::testing::WithParamInterface<alone_case> {};

TEST_P(DrawAlone, WithoutASelectionOnlyTheClockAndTheIconAtTheOriginAreDrawn) {
    const alone_case& c = GetParam();
    l->time = c.minute;
    l->weather_pressure[0] = c.pressure_at_origin;
    l->weather_pressure[100 * 256 + 100] = 200000; // rain where the ape stands
    place(0, 100 * 128, 100 * 128);
    apes[0].brain[16 + 32 * 16 + 1024 * 16] = 255; // a changed brain cell
    std::fill(terrain(), terrain() + frame_bytes, 77);
    cycle();

    pixel_set icon_area = frame_pixels(terrain(), colour_text, 5, 55, 36, 86);
    pixel_set expected_icon;
    if (const uint8_t* bits = draw_weather_icon(c.icon)) {
        for (int i = 0; i < 32; i++) {
            for (int j = 0; j < 32; j++) {
                if (bits[i * 4 + j / 8] & (0x80 >> (j % 8))) {
                    expected_icon.insert({5 + j, 55 + i});
                }
            }
        }
    }
    EXPECT_EQ(icon_area, expected_icon);

    pixel_set clock = frame_pixels(terrain(), colour_text, 5, 5, 45, 45);
    EXPECT_TRUE(clock.count({5, 5}) && clock.count({45, 45}) && clock.count({43, 25}));
    pixel_set drawn = clock;
    drawn.insert(icon_area.begin(), icon_area.end());
    EXPECT_EQ(frame_pixels(terrain(), colour_text), drawn);
    // Everything else is cleared.
    EXPECT_EQ(frame_pixels(terrain(), 0).size() + drawn.size(), frame_bytes);
    EXPECT_TRUE(frame_pixels(map(), colour_seen).empty());
    EXPECT_TRUE(frame_pixels(map(), colour_unseen).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Weather, DrawAlone,
    ::testing::Values(alone_case{0, 600, 0}, alone_case{50000, 600, 1}, alone_case{100000, 600, 2},
                      alone_case{0, 100, 3}, alone_case{50000, 100, 4}, alone_case{100000, 1300, 5},
                      alone_case{100000, 360, 6},
                      alone_case{-1, 600, -1})); // an unknown weather shows no icon

TEST(DrawIcon, EachWeatherHasItsOwnIconAndUnknownCodesNone) {
    std::set<std::string> pictures;
    for (int code = 0; code < 7; code++) {
        const uint8_t* bits = draw_weather_icon(code);
        ASSERT_NE(bits, nullptr);
        std::string picture(reinterpret_cast<const char*>(bits), 128);
        EXPECT_NE(picture, std::string(128, '\0')) << code;
        pictures.insert(picture);
    }
    EXPECT_EQ(pictures.size(), 7u);
    EXPECT_EQ(draw_weather_icon(-1), nullptr);
    EXPECT_EQ(draw_weather_icon(7), nullptr);
}

TEST_F(DrawOverlay, SelectedApeGetsCompassGaugesGenomeAndSexSign) {
    being& ape = place(0, 16000, 16000);
    ape.genetics[0] = 0x3;        // first nucleotide 3: female; thick bar in row 0
    ape.genetics[1] = 0x1u << 30; // a thin bar in the last row of the second column
    ape.velocity = 20;
    ape.stored_energy = 128 * 30;
    ape.direction_facing = 64;
    select(0);
    cycle(64); // the ape faces the way the view looks: the needle points up
    const int w = 512;
    EXPECT_EQ(terrain_at(w - 46, 5), colour_text); // compass box
    EXPECT_EQ(terrain_at(w - 6, 45), colour_text);
    for (int x = w - 45; x <= w - 38; x++) {
        EXPECT_EQ(terrain_at(x, 56), colour_text);
        EXPECT_EQ(terrain_at(x, 57), colour_text);
        EXPECT_EQ(terrain_at(x + 10, 56 + 5 * 15), colour_text);
        EXPECT_NE(terrain_at(x + 10, 57 + 5 * 15), colour_text);
    }
    EXPECT_NE(terrain_at(w - 45, 61), colour_text); // nucleotide 0 draws no bar
    for (int y = 12; y <= 25; y++) {
        EXPECT_EQ(terrain_at(w - 26, y), colour_text) << "needle row " << y;
    }
    for (int x = w - 81; x <= w - 75; x++) {
        EXPECT_EQ(terrain_at(x, 45 - 20), colour_text); // speed
    }
    for (int x = w - 63; x <= w - 57; x++) {
        EXPECT_EQ(terrain_at(x, 45 - 30), colour_text); // energy
    }
    EXPECT_EQ(terrain_at(w - 70, 86), colour_text); // the female sign's cross
    EXPECT_NE(terrain_at(w - 61, 66), colour_text); // not the male sign's arrow

    ape.genetics[0] = 0x2;
    cycle(64);
    EXPECT_EQ(terrain_at(w - 61, 66), colour_text);
    EXPECT_NE(terrain_at(w - 70, 86), colour_text);
}

TEST_F(DrawOverlay, GaugesBeyondTheFrameAreClipped) {
    being& ape = place(0, 16000, 16000);
    ape.velocity = 255;
    ape.stored_energy = 65535;
    select(0);
    std::fill(terrain(), terrain() + frame_bytes, 0);
    cycle();
    EXPECT_TRUE(guards_intact());
    for (int x = 512 - 81; x <= 512 - 57; x++) {
        EXPECT_NE(terrain_at(x, 0), colour_text) << x; // nothing wrapped to the top row
    }
}

TEST_F(DrawOverlay, BrainShowsChangedCellsOnlyWhileTheErrorListIsEmpty) {
    being& ape = place(0, 16000, 16000);
    select(0);
    // The centre cell projects onto (256, 136) at every spin.
    ape.brain[16 + 32 * 16 + 1024 * 16] = 0xE0;
    ape.brain[32768 + 5] = 0x1F; // changed below the top three bits: not shown
    w.rate.delta_cycles = 5432;
    cycle();
    EXPECT_EQ(terrain_at(256, 136), colour_text);
    EXPECT_FALSE(frame_pixels(terrain(), colour_text, 402, 142, 511, 150).empty());

    std::vector<uint8_t> with_brain(terrain(), terrain() + frame_bytes);
    ape.brain[16 + 32 * 16 + 1024 * 16] = 0;
    cycle();
    EXPECT_NE(terrain_at(256, 136), colour_text);

    ape.brain[16 + 32 * 16 + 1024 * 16] = 0xE0;
    error_report("No land", __FILE__, __LINE__);
    cycle();
    EXPECT_NE(terrain_at(256, 136), colour_text);
    EXPECT_TRUE(frame_pixels(terrain(), colour_text, 402, 142, 511, 150).empty());
}

TEST_F(DrawOverlay, BrainSpinsTwoStepsAFrameAndStandsStillBehindErrors) {
    being& ape = place(0, 16000, 16000);
    select(0);
    ape.brain[31 + 32 * 16 + 1024 * 16] = 0xE0; // a cell off the axis moves as it spins
    auto brain_pixels = [&] { return frame_pixels(terrain(), colour_text, 150, 30, 362, 242); };
    cycle();
    pixel_set first = brain_pixels();
    ASSERT_FALSE(first.empty());

    error_report("No land", __FILE__, __LINE__);
    cycle(); // not drawn, and the spin does not advance
    error_clear();
    cycle();
    EXPECT_NE(brain_pixels(), first);
    // 128 frames of two steps are a whole turn: back where the first frame was.
    for (int k = 0; k < 126; k++) {
        cycle();
    }
    cycle();
    EXPECT_EQ(brain_pixels(), first);
}

} // namespace
} // namespace kivaro

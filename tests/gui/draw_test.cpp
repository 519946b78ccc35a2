// The map frame, the ape marks on both maps, the erase list and the land's colours.

#include "draw_world.h"

#include <set>
#include <utility>

namespace kivaro {
namespace {

TEST(DrawPalette, KeysAreExactBetweenThemBlendedAndTheTopFourFixed) {
    struct entry {
        int index;
        uint16_t red, green, blue;
    };
    const entry expected[] = {
        {0, 0, 0, 0},
        {106, 43 * 257, 70 * 257, 120 * 257},
        {125, 107 * 257, 201 * 257, 202 * 257},
        {128, 255 * 257, 255 * 257, 239 * 257},
        {150, 88 * 257, 169 * 257, 79 * 257},
        {190, 8 * 257, 15 * 257, 7 * 257},
        {208, 208 * 257, 216 * 257, 206 * 257},
        // blended: (k' − i) × c(k) × 257 + (i − k) × c(k') × 257, over k' − k, truncated
        {53, 5525, 8995, 15420},
        {117, 20573, 37481, 43040},
        {140, 42124, 53479, 38993},
        {230, 59110, 60203, 58836},
        {252, 52428, 52428, 52428}, // light grey
        {253, 61183, 61183, 0},     // yellow
        {254, 45887, 0, 0},         // dark red
        {255, 61183, 0, 0},         // red
    };
    draw_colour palette[256];
    draw_palette(palette);
    for (const entry& e : expected) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(palette[e.index].red, e.red);
        EXPECT_EQ(palette[e.index].green, e.green);
        EXPECT_EQ(palette[e.index].blue, e.blue);
    }
}

TEST(DrawIntertidal, TheWaterLineIs128AndTheBandKeepsItsEnds) {
    // Tides of this land lie in 118..138; the other levels are values the record can
    // hold, at or beyond the band's ends, and still give a band from 106 to 150.
    for (int level : {118, 128, 138, 0, 106, 150, 255}) {
        SCOPED_TRACE(level);
        uint8_t table[45];
        draw_intertidal_table(static_cast<uint8_t>(level), table);
        EXPECT_EQ(table[0], 106);
        EXPECT_EQ(table[44], 150);
        if (level >= 118 && level <= 138) {
            EXPECT_EQ(table[level - 106], 128);
        }
        for (int i = 1; i < 45; i++) {
            EXPECT_LE(table[i - 1], table[i]) << "at height " << 106 + i;
        }
    }
    uint8_t table[45];
    draw_intertidal_table(128, table);
    // At mean sea level the band is drawn as the heights themselves.
    for (int i = 0; i < 45; i++) {
        EXPECT_EQ(table[i], 106 + i);
    }
}

using DrawMap = draw_world;

TEST_F(DrawMap, MapShowsTheHeightsWithTheBandRecolouredForTheTide) {
    l->tide_level = 118;
    const std::pair<uint8_t, uint8_t> height_to_colour[] = {
        {105, 105}, {106, 106}, {112, 117}, {118, 128}, {150, 150}, {151, 151}, {200, 200},
    };
    for (size_t k = 0; k < std::size(height_to_colour); k++) {
        l->topography[10 + 7 * 512 + static_cast<int>(k)] = height_to_colour[k].first;
    }
    cycle();
    for (size_t k = 0; k < std::size(height_to_colour); k++) {
        SCOPED_TRACE(int{height_to_colour[k].first});
        EXPECT_EQ(map_at(10 + static_cast<int>(k), 7), height_to_colour[k].second);
    }
    EXPECT_EQ(map_at(0, 0), 160);
}

TEST_F(DrawMap, HighresBandIsRecolouredOncePerTideLevel) {
    flat_in_detail(118); // every cell in the band
    l->tide_level = 118;
    cycle();
    EXPECT_EQ(colour_at(100, 100), 128); // the water line
    EXPECT_EQ(height_at(100, 100), 118);

    // Only a change of tide recolours: a colour written meanwhile stays.
    colour_at(5, 5) = 42;
    cycle();
    EXPECT_EQ(colour_at(5, 5), 42);

    l->tide_level = 128;
    cycle();
    EXPECT_EQ(colour_at(5, 5), 118);
    EXPECT_EQ(colour_at(100, 100), 118);
}

TEST_F(DrawMap, ApeAtTheMapEdgeIsDrawnWrappedOntoTheOppositeEdges) {
    place(0, 32767, 100); // map cell (511, 1), high-resolution cell (4095, 12)
    place(1, 0, 20000);   // map cell (0, 312): far out of sight of the selected ape
    select(0);
    cycle();

    // The selected ape sees itself: its 3 × 3 cells and its ring are drawn seen.
    for (auto [x, y] : {std::pair{510, 0}, {511, 1}, {0, 1}, {0, 2}, {510, 2}}) {
        EXPECT_EQ(map_at(x, y), colour_seen) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{1, 0}, {1, 2}, {509, 1}, {511, 511}, {0, 3}}) {
        EXPECT_EQ(map_at(x, y), colour_seen) << "ring " << x << "," << y;
    }
    for (auto [x, y] : {std::pair{511, 311}, {0, 312}, {1, 313}}) {
        EXPECT_EQ(map_at(x, y), colour_unseen) << x << "," << y;
    }
    EXPECT_EQ(map_at(2, 312), 160);
    EXPECT_EQ(map_at(509, 312), 160);

    // The same ape on the ground of the terrain view, wrapped at 4096.
    EXPECT_EQ(colour_at(4094, 11), colour_seen);
    EXPECT_EQ(colour_at(0, 13), colour_seen);
    EXPECT_EQ(colour_at(1, 12), colour_seen); // ring
    EXPECT_EQ(colour_at(4095, 2500), colour_unseen);
    EXPECT_EQ(colour_at(1, 2501), colour_unseen);
    EXPECT_TRUE(guards_intact());
}

TEST_F(DrawMap, UndoingTheMarksRestoresHighresExactlyWhereMarksOverlap) {
    l->tide_level = 120;
    flat_in_detail(140);  // in the band, so the undo has to bring back the tide's colours
    place(0, 1000, 1000); // high-resolution cell (125, 125)
    place(1, 1008, 1000); // (126, 125): its 3 × 3 overlaps the first ape's
    place(2, 1000, 1016); // (125, 127): on the first ape's ring
    apes[1].macro_state = state_speaking;
    select_none();
    cycle();
    std::vector<uint8_t> before(l->highres, l->highres + sizeof(l->highres));

    select(0);
    cycle();
    EXPECT_EQ(colour_at(125, 125), colour_seen);
    EXPECT_EQ(colour_at(127, 125), colour_seen);
    EXPECT_GT(draw_erase_count(&view), 27u);

    // Marks are undone every frame, so moving apes leave no trails.
    apes[0].location[0] = 1040;
    apes[1].direction_facing = 128;
    cycle();
    EXPECT_EQ(colour_at(123, 125), before[2 * (123 + 125 * 4096) + 1]);

    select_none();
    cycle();
    EXPECT_EQ(draw_erase_count(&view), 0u);
    EXPECT_EQ(0, std::memcmp(before.data(), l->highres, before.size()));
}

TEST_F(DrawMap, SpeakingMarkerSitsInTheOctantOfTheHeading) {
    struct row {
        uint8_t facing;
        bool selected;
        uint32_t real_time;
        std::vector<std::pair<int, int>> cells; // offsets from the ape's map cell
    };
    // h = ((real_time ÷ 16) AND 3) + 3, and one more for the selected ape.
    const row rows[] = {
        {0, true, 0, {{4, -2}, {4, 2}}},       {0, false, 0, {{3, -2}, {3, 2}}},
        {64, false, 0, {{2, 3}, {-2, 3}}},     {128, false, 48, {{-6, 2}, {-6, -2}}},
        {192, false, 16, {{-2, -4}, {2, -4}}}, {224, false, 0, {{2, -3}, {3, -2}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int{r.facing});
        clear_apes();
        place(0, 16000, 16000); // map cell (250, 250)
        place(1, 20000, 20000);
        being& speaker = r.selected ? apes[0] : place(2, 16000, 16000);
        speaker.direction_facing = r.facing;
        speaker.macro_state = state_awake | state_speaking;
        select(r.selected ? 0 : 1);
        w.rate.real_time = r.real_time;
        cycle();
        std::set<std::pair<int, int>> drawn;
        for (int dy = -8; dy <= 8; dy++) {
            for (int dx = -8; dx <= 8; dx++) {
                if (map_at(250 + dx, 250 + dy) == colour_weather) {
                    drawn.insert({dx, dy});
                }
            }
        }
        const std::set<std::pair<int, int>> expected(r.cells.begin(), r.cells.end());
        EXPECT_EQ(drawn, expected);
    }
}

TEST_F(DrawMap, ASleepingApeShowsNoSpeakingMarker) {
    place(0, 16000, 16000).macro_state = state_speaking;
    apes[0].stored_energy = 0; // no energy: asleep
    select(0);
    cycle();
    for (int dy = -8; dy <= 8; dy++) {
        for (int dx = -8; dx <= 8; dx++) {
            EXPECT_NE(map_at(250 + dx, 250 + dy), colour_weather);
        }
    }
}

TEST_F(DrawMap, DeathsArePlusesAndWeatherMarksFollowThePressure) {
    deaths.location[0] = {64 * 511, 64 * 300}; // at the right edge: the plus wraps
    deaths.location[1] = {64 * 20, 64 * 20};
    deaths.count = 1;                           // only the first entry is in use
    l->weather_pressure[10 * 256 + 20] = 32769; // cloud: one pixel
    l->weather_pressure[30 * 256 + 40] = 98305; // rain: two pixels
    l->weather_pressure[50 * 256 + 60] = 32768; // calm
    cycle();
    for (auto [x, y] : {std::pair{509, 300},
                        {510, 300},
                        {511, 300},
                        {0, 300},
                        {1, 300},
                        {511, 298},
                        {511, 299},
                        {511, 301},
                        {511, 302}}) {
        EXPECT_EQ(map_at(x, y), colour_text) << x << "," << y;
    }
    EXPECT_EQ(map_at(2, 300), 160);
    EXPECT_EQ(map_at(20, 20), 160);

    EXPECT_EQ(map_at(41, 21), colour_weather);
    EXPECT_EQ(map_at(40, 20), 160);
    EXPECT_EQ(map_at(81, 61), colour_weather);
    EXPECT_EQ(map_at(80, 60), colour_weather);
    EXPECT_EQ(map_at(121, 101), 160);

    // Without the weather display only the pressure marks go.
    EXPECT_FALSE(draw_weather_toggle(&view));
    cycle();
    EXPECT_EQ(map_at(41, 21), 160);
    EXPECT_EQ(map_at(511, 300), colour_text);
}

TEST_F(DrawMap, NothingIsDrawnWithoutADisplayBlock) {
    place(0, 1000, 1000);
    select(0);
    draw_cycle(&view, &w, nullptr, 0);
    EXPECT_EQ(draw_erase_count(&view), 0u);
    EXPECT_EQ(map_at(0, 0), 0);
    cycle();
    EXPECT_EQ(map_at(0, 0), 160);
    EXPECT_TRUE(guards_intact());
}

TEST_F(DrawMap, ResetForgetsTheMarksAndTheTideColouring) {
    flat_in_detail(140);
    l->tide_level = 120;
    place(0, 1000, 1000);
    select(0);
    cycle();
    ASSERT_GT(draw_erase_count(&view), 0u);

    // A rebuilt map: nothing of the old marks may be written into it.
    flat_in_detail(170);
    draw_erase_reset(&view);
    EXPECT_EQ(draw_erase_count(&view), 0u);
    select_none();
    cycle();
    EXPECT_EQ(colour_at(125, 125), 170);

    // And its band is coloured for the tide, though the tide has not changed.
    flat_in_detail(140);
    draw_erase_reset(&view);
    cycle();
    uint8_t table[45];
    draw_intertidal_table(120, table);
    ASSERT_NE(table[140 - 106], 140);
    EXPECT_EQ(colour_at(125, 125), table[140 - 106]);
    EXPECT_EQ(colour_at(4000, 17), table[140 - 106]);
}

} // namespace
} // namespace kivaro

#include "sim/kivaro/land.h"

#include "kivaro/island_land.h"

#include "sim/kivaro/math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kivaro {
namespace {

uint64_t fingerprint(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 0xcbf29ce484222325u;
    for (size_t k = 0; k < bytes; k++) {
        h = (h ^ p[k]) * 0x100000001b3u;
    }
    return h;
}

// The island of one seed, built once for the whole program.
class Island : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { island = make_island(12345, 54321).release(); }
    static void TearDownTestSuite() {
        delete island;
        island = nullptr;
    }
    static land* island;
};
land* Island::island = nullptr;

// The fingerprints of seed (12345, 54321), computed independently of this program from
// the generation rules.  Every world made from this seed must keep them.
TEST_F(Island, SeedFixesEveryDerivedMap) {
    EXPECT_EQ(fingerprint(island->topography, sizeof(island->topography)), 0x67d351ec5491e449u);
    EXPECT_EQ(fingerprint(island->highres, sizeof(island->highres)), 0xfce633541b8ef6a1u);
    EXPECT_EQ(fingerprint(island->highres_tide, sizeof(island->highres_tide)), 0xb99509f92f0f33f4u);
    EXPECT_EQ(fingerprint(island->weather_source, sizeof(island->weather_source)),
              0x8619f15f7dea93a7u);
    EXPECT_EQ(fingerprint(island->weather_pressure, sizeof(island->weather_pressure)),
              0x9ca940be781688d7u);

    const struct {
        int row, column, height;
    } cells[] = {{0, 0, 139},     {0, 511, 143},  {511, 0, 142},  {255, 256, 155},
                 {100, 200, 115}, {300, 17, 168}, {511, 511, 146}};
    for (auto c : cells) {
        EXPECT_EQ(island->topography[c.row * map_dimension + c.column], c.height)
            << "row " << c.row << " column " << c.column;
    }
    const int32_t source[] = {376, 413, 356, 352, 426};
    const int32_t pressure[] = {-44790, -37917, -53668, -5212, -33740};
    const int32_t at[] = {0, 255, 256, 30000, 65535};
    for (int n = 0; n < 5; n++) {
        EXPECT_EQ(island->weather_source[at[n]], source[n]) << "cell " << at[n];
        EXPECT_EQ(island->weather_pressure[at[n]], pressure[n]) << "cell " << at[n];
    }
}

TEST_F(Island, GenerationKeepsTheLandWordsAndSetsTheTide) {
    EXPECT_EQ(island->genetics[0], 12345);
    EXPECT_EQ(island->genetics[1], 54321);
    EXPECT_EQ(island->tide_level, 132); // minute 0 of day 30
}

// The names of the derived maps in which two lands differ.
std::vector<std::string> differing_maps(const land& a, const land& b) {
    const struct {
        const char* name;
        const void* a;
        const void* b;
        size_t bytes;
    } maps[] = {
        {"topography", a.topography, b.topography, sizeof(a.topography)},
        {"highres", a.highres, b.highres, sizeof(a.highres)},
        {"highres_tide", a.highres_tide, b.highres_tide, sizeof(a.highres_tide)},
        {"weather_source", a.weather_source, b.weather_source, sizeof(a.weather_source)},
        {"weather_pressure", a.weather_pressure, b.weather_pressure, sizeof(a.weather_pressure)},
    };
    std::vector<std::string> names;
    for (const auto& m : maps) {
        if (std::memcmp(m.a, m.b, m.bytes) != 0) {
            names.emplace_back(m.name);
        }
    }
    return names;
}

TEST_F(Island, SameSeedSameBytesOtherSeedOtherIsland) {
    auto again = make_island(12345, 54321);
    EXPECT_EQ(differing_maps(*again, *island), std::vector<std::string>{});

    auto other = make_island(12345, 54322);
    EXPECT_EQ(differing_maps(*other, *island),
              (std::vector<std::string>{"topography", "highres", "highres_tide", "weather_source",
                                        "weather_pressure"}));
}

TEST(LandGenerate, DrawsExactlyOncePerTile) {
    std::vector<uint8_t> map(map_area);
    std::vector<uint8_t> scratch(map_area);
    uint16_t seed[2] = {1, 2};
    land_generate(map.data(), scratch.data(), seed);

    // 4 quadrants × (1 + 4 + 16 + … + 4096) tiles.
    uint16_t expected[2] = {1, 2};
    for (int n = 0; n < 21844; n++) {
        math_random(expected);
    }
    EXPECT_EQ(seed[0], expected[0]);
    EXPECT_EQ(seed[1], expected[1]);
    EXPECT_EQ(seed[0], 17215);
    EXPECT_EQ(seed[1], 8919);
    EXPECT_EQ(fingerprint(map.data(), map.size()), 0x37f88276459f797eu);
    EXPECT_EQ(map[300 * map_dimension + 17], 144);
}

TEST(LandGenerate, AbsentSeedLowersEveryBlock) {
    // Every draw is 0, so every block of every level goes down by 20 and the island sinks
    // evenly; a single raised block anywhere would leave a mark after the smoothing.
    std::vector<uint8_t> map(map_area);
    std::vector<uint8_t> scratch(map_area);
    land_generate(map.data(), scratch.data(), nullptr);
    for (int32_t k = 0; k < map_area; k++) {
        ASSERT_EQ(map[k], 2) << "cell " << k;
    }
}

TEST(LandInit, WithoutScratchTheIslandIsFlatAndTheTideUntouched) {
    auto l = std::make_unique<land>();
    l->tide_level = 77;
    std::memset(l->highres_tide, 0, sizeof(l->highres_tide));
    const uint16_t seed[2] = {12345, 54321};
    land_init(l.get(), nullptr, seed);
    EXPECT_EQ(l->tide_level, 77);
    for (int32_t k = 0; k < map_area; k++) {
        ASSERT_EQ(l->topography[k], 128) << "cell " << k;
    }
    for (int32_t k = 0; k < 2 * highres_area; k++) {
        ASSERT_EQ(l->highres[k], 128) << "byte " << k;
    }
    for (uint32_t word : l->highres_tide) {
        ASSERT_EQ(word, 0xFFFFFFFFu); // 128 lies in the intertidal band
    }
}

TEST(LandHighres, InterpolatesBetweenMapCellsAndWraps) {
    std::vector<uint8_t> map(map_area, 100);
    std::vector<uint8_t> highres(2 * highres_area);
    auto at = [&](int row, int column) -> uint8_t& { return map[row * map_dimension + column]; };
    at(0, 0) = 200;   // east of column 511 and south of row 511
    at(10, 20) = 50;  // a pit: slopes down into it from the west
    at(40, 40) = 180; // a knoll: corner blends
    land_highres(map.data(), highres.data());

    const struct {
        int y, x, height;
    } cells[] = {
        {0, 0, 200},       // on a map cell: its own height
        {0, 4095, 187},    // 100 + (100 · 7 · 8 >> 6): towards column 0
        {4095, 0, 187},    // towards row 0
        {4095, 4095, 176}, // the far corner blends towards cell (0, 0)
        {80, 159, 56},     // 100 + (−50 · 7 · 8 >> 6): −43.75 rounds down to −44
        {80, 153, 93},   // −50 · 8 >> 6 = −6.25 → −7 (an arithmetic shift, not a division)
        {324, 324, 120}, // half way in both directions from (40, 40)
        {100, 100, 100}, // flat
    };
    for (auto c : cells) {
        size_t k = 2 * (static_cast<size_t>(c.y) * highres_dimension + c.x);
        EXPECT_EQ(highres[k], c.height) << "Y " << c.y << " X " << c.x;
        EXPECT_EQ(highres[k + 1], c.height) << "colour of Y " << c.y << " X " << c.x;
    }
}

TEST(LandTideBitmap, MarksTheIntertidalBandOnly) {
    std::vector<uint8_t> highres(2 * highres_area, 200);
    std::vector<uint32_t> bits(highres_area / 32, 0xFFFFFFFFu); // stale bits are cleared
    const struct {
        int32_t cell;
        uint8_t height;
        bool set;
    } cells[] = {
        {0, 106, true},
        {1, 105, false},
        {31, 150, true},
        {32, 151, false},
        {33, 128, true},
        {63, 0, false},
        {64, 255, false},
        {highres_area - 1, 106, true},
        {highres_area - 2, 150, true},
    };
    for (auto c : cells) {
        highres[2 * c.cell] = c.height;
        highres[2 * c.cell + 1] = 128; // the colour byte plays no part
    }
    land_tide_bitmap(highres.data(), bits.data());
    for (auto c : cells) {
        bool set = (bits[c.cell / 32] >> (c.cell % 32)) & 1;
        EXPECT_EQ(set, c.set) << "cell " << c.cell << " height " << int{c.height};
    }
    EXPECT_EQ(bits[100], 0u);
}

} // namespace
} // namespace kivaro

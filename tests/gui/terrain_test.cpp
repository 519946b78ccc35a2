// The terrain view: which way it looks, the eye level, and the workers.

#include "draw_world.h"

#include "sim/kivaro/execute.h"
#include "sim/kivaro/math.h"

#include <algorithm>
#include <set>

namespace kivaro {
namespace {

struct view_case {
    uint8_t turn;
    int32_t ahead_x; // the high-resolution cell 100 cells ahead, relative to the ape
    int32_t ahead_y;
};

void PrintTo(const view_case& c, std::ostream* out) {
    *out << "turn " << int{c.turn};
}

class DrawTerrain : public draw_world, public ::testing::WithParamInterface<view_case> {
  protected:
    static constexpr int32_t ape_x = 2000; // the ape's high-resolution cell
    static constexpr int32_t ape_y = 1500;
    static constexpr uint8_t post_colour = 77;

    void SetUp() override {
        draw_world::SetUp();
        place(0, ape_x * 8 + 3, ape_y * 8 + 5);
        select(0);
        // Half the map away stands a high peak: the eye level does not follow it.
        height_at((ape_x - 2048) & 4095, (ape_y - 2048) & 4095) = 220;
    }

    // The screen rows in column 256 that show `colour`.
    std::vector<int32_t> rows_of(uint8_t colour) {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < 512; y++) {
            if (terrain_at(256, y) == colour) {
                rows.push_back(y);
            }
        }
        return rows;
    }
};

std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> rows;
    for (int32_t y = first; y <= last; y++) {
        rows.push_back(y);
    }
    return rows;
}

TEST_P(DrawTerrain, APostAheadOfTheApeStandsInTheMiddleColumn) {
    const view_case& c = GetParam();
    // On flat ground each step of two cells ahead climbs one row, and the ape's own cell
    // is row 257; a post 100 cells ahead is 12 higher than the ground: rows 195..207.
    height_at(ape_x + c.ahead_x, ape_y + c.ahead_y) = 172;
    colour_at(ape_x + c.ahead_x, ape_y + c.ahead_y) = post_colour;
    cycle(c.turn);
    EXPECT_EQ(rows_of(post_colour), range(195, 207));
    EXPECT_EQ(terrain_at(256, 257), colour_seen); // the ape's own mark on the ground
    EXPECT_EQ(terrain_at(256, 300), 160);
}

INSTANTIATE_TEST_SUITE_P(Turns, DrawTerrain,
                         ::testing::Values(view_case{0, 100, 0}, view_case{64, 0, 100},
                                           view_case{128, -100, 0}, view_case{192, 0, -100}));

using DrawTerrainEye = draw_world;

TEST_F(DrawTerrainEye, EyeStandsAboveTheApesOwnCellAndNeverBelowTheSea) {
    struct row {
        uint8_t ground;    // the whole land
        uint8_t own_cell;  // the ape's cell
        int32_t first_row; // the post's top row
        int32_t last_row;
    };
    // The post is 100 cells ahead and 12 above the ground.  A higher eye lowers the land
    // on the screen; below sea level the eye stays at 128.
    const row rows[] = {
        {160, 160, 195, 207},
        {160, 180, 215, 227},
        {100, 100, 223, 235},
        {100, 90, 223, 235},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(int{r.own_cell});
        clear_apes();
        flat_in_detail(r.ground);
        place(0, 2000 * 8, 1500 * 8);
        select(0);
        height_at(2000, 1500) = r.own_cell;
        height_at(2100, 1500) = static_cast<uint8_t>(r.ground + 12);
        colour_at(2100, 1500) = 77;
        cycle(0);
        std::vector<int32_t> shown;
        for (int32_t y = 0; y < 512; y++) {
            if (terrain_at(256, y) == 77) {
                shown.push_back(y);
            }
        }
        EXPECT_EQ(shown, range(r.first_row, r.last_row));
    }
}

TEST_F(DrawTerrainEye, NoSelectionClearsTheView) {
    std::fill(terrain(), terrain() + frame_bytes, 9);
    draw_terrain(&view, w.apes, &w.exec, terrain(), 0);
    EXPECT_EQ(std::count(terrain(), terrain() + frame_bytes, 0), frame_bytes);
}

TEST_F(DrawTerrainEye, TheWorkersDrawTheSameViewAsOneThread) {
    // A rugged land, so that every column hides and shows something different.
    uint16_t seed[2] = {1234, 5678};
    for (uint32_t k = 0; k < sizeof(l->topography); k++) {
        l->topography[k] = static_cast<uint8_t>(math_random(seed) & 255);
    }
    land_highres(l->topography, l->highres);
    land_tide_bitmap(l->highres, l->highres_tide);
    place(0, 9000, 23000).direction_facing = 40;
    place(1, 9100, 23050);
    select(0);

    execute_init(&w.exec);
    cycle(37);
    std::vector<uint8_t> parallel(terrain(), terrain() + frame_bytes);
    execute_set_serial(&w.exec, true);
    cycle(37);
    execute_set_serial(&w.exec, false);
    EXPECT_EQ(0, std::memcmp(parallel.data(), terrain(), frame_bytes));
    EXPECT_GT(std::set<uint8_t>(parallel.begin(), parallel.end()).size(), 100u);
    EXPECT_TRUE(guards_intact());
}

} // namespace
} // namespace kivaro

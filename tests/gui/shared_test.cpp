// The control interface without windows: picking apes on the map, turning the terrain
// view, the key table of both views, what a cycle of each view does, pause, about and
// a new world.  One world is made for the whole program, as a shell makes it.
#include "sim/gui/shared.h"

#include "sim/entity/ape.h"
#include "sim/entity/names.h"
#include "sim/gui/draw.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"
#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace kivaro {
namespace {

constexpr uint32_t world_seed = 0x5EED0001;
// Below 2^26, so the 26-bit limit on the wall clock that the pause test shows leaves it unchanged:
// 1000001 gives a real_time of 60000060.
constexpr uint32_t wall_clock = 1000000;
// Both extremes serve as mouse coordinates for which a plain 32-bit subtraction overflows: int_min
// - 256 does not fit.
constexpr int32_t int_max = std::numeric_limits<int32_t>::max();
constexpr int32_t int_min = std::numeric_limits<int32_t>::min();

// Writes the coordinates straight into the ape, without the rounding that the movement keys apply.
void place(being* ape, uint16_t x, uint16_t y) {
    ape->location[0] = x;
    ape->location[1] = y;
}

// An ape's location in the middle of map pixel (x, y).
void place_on_pixel(being* ape, int x, int y) {
    // A map pixel covers 64 location units and 32 is half of that, so pixel 100 becomes 6432.
    // Pixels up to 1023 fit the 16-bit coordinate: 1023 * 64 + 32 = 65504.
    place(ape, static_cast<uint16_t>(x * 64 + 32), static_cast<uint16_t>(y * 64 + 32));
}

class Shared : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        state = new shared_state;
        // The map view goes first on purpose: it has to succeed while leaving the simulation block
        // null. The terrain call that follows makes the world, and its block doubles as the
        // display block.
        ASSERT_EQ(shared_init(state, view_map, world_seed), int32_t{view_map});
        ASSERT_EQ(state->simulation.block, nullptr) << "the map view's call makes no world";
        ASSERT_EQ(shared_init(state, view_terrain, world_seed), int32_t{view_terrain});
        ASSERT_NE(state->display_block, nullptr);
        ASSERT_EQ(state->display_block, state->simulation.block);
    }
    static void TearDownTestSuite() {
        delete state;
        state = nullptr;
    }

    void SetUp() override {
        world_make_current(&state->simulation);
        ASSERT_GT(apes()->num, 3u);
        saved_num_ = apes()->num;
        saved_select_ = apes()->select;
        state->pause_flag = 0;
        state->terrain_turn = 0;
        state->input = control_input{};
        if (draw_about_shown(&state->view)) {
            draw_about_hide(&state->view);
        }
    }
    void TearDown() override {
        apes()->num = saved_num_;
        apes()->select = saved_select_;
        state->pause_flag = 0;
        state->input = control_input{};
        error_set_console_mode(false);
    }

    static shared_state* state;
    static ape_array* apes() { return &state->simulation.apes; }
    static being* ape(uint32_t index) { return apes()->beings + index; }
    static int32_t selected() {
        return apes()->select == nullptr ? -1 : static_cast<int32_t>(apes()->select - ape(0));
    }

  private:
    uint32_t saved_num_ = 0;
    being* saved_select_ = nullptr;
};

shared_state* Shared::state = nullptr;

TEST_F(Shared, MapClickPicksTheNearestApeNearerThanSixPixels) {
    // Three apes: 0 and 1 four pixels apart, 2 far away and selected before each click.
    apes()->num = 3;
    place_on_pixel(ape(0), 100, 100);
    place_on_pixel(ape(1), 104, 100);
    place_on_pixel(ape(2), 300, 300);
    struct {
        int32_t x, y;
        int32_t picked;
    } const clicks[] = {
        {102, 100, 0},         // equal distances: the first in the array
        {104, 101, 1},         // the nearer one
        {100, 105, 0},         // d = 25
        {95, 102, 0},          // d = 29
        {96, 96, 2},           // d = 32: out of reach, nothing changes
        {100, 94, 2},          // d = 36
        {300, 300, 2},         // already selected
        {int_min, int_max, 2}, // dragged far outside the view
    };
    for (const auto& click : clicks) {
        apes()->select = ape(2);
        shared_mouse(state, click.x, click.y, view_map);
        EXPECT_EQ(selected(), click.picked) << "click at " << click.x << ", " << click.y;
    }

    // Through a map cycle: the held button acts in its own view's cycle only.
    apes()->select = ape(2);
    state->input.mouse_down = 1;
    state->input.mouse_window = view_map;
    state->input.mouse_x = 105;
    state->input.mouse_y = 100;
    state->pause_flag = 1;
    shared_cycle(state, wall_clock, view_terrain);
    EXPECT_EQ(selected(), 2);
    shared_cycle(state, wall_clock, view_map);
    EXPECT_EQ(selected(), 1);
}

TEST_F(Shared, HeldButtonTurnsTheViewInTheLeftAndRightQuartersOnly) {
    struct {
        int32_t x, y;
        int turn;
    } const presses[] = {
        {480, 256, 1},          // right quarter
        {30, 256, -1},          // left quarter
        {256, 30, 0},           // upper quarter
        {256, 480, 0},          // lower quarter
        {256, 256, 0},          // the centre
        {347, 256, 1},          // u = v = 91: just outside the disc
        {346, 256, 0},          // u = v = 90: just inside
        {int_max, 0, 1},        // far past the right edge
        {int_min, int_min, -1}, // far past the top left corner
        {int_max, int_max, 0},  // far past the bottom right corner: the lower quarter
        {int_min, int_max, -1}, // far past the bottom left corner: the left quarter
    };
    for (const auto& press : presses) {
        state->terrain_turn = 100;
        shared_mouse(state, press.x, press.y, view_terrain);
        EXPECT_EQ(state->terrain_turn, uint8_t(100 + press.turn)) << press.x << ", " << press.y;
    }

    // Held on the right quarter it turns on every cycle and wraps at 255.
    state->terrain_turn = 253;
    state->pause_flag = 1;
    state->input.mouse_down = 1;
    state->input.mouse_window = view_terrain;
    state->input.mouse_x = 480;
    state->input.mouse_y = 256;
    for (uint8_t expected : {254, 255, 0, 1}) {
        shared_cycle(state, wall_clock, view_map);
        shared_cycle(state, wall_clock, view_terrain);
        EXPECT_EQ(state->terrain_turn, expected);
    }
    state->input.mouse_down = 0;
    shared_cycle(state, wall_clock, view_terrain);
    EXPECT_EQ(state->terrain_turn, 1);
}

TEST_F(Shared, KeysTurnWalkAndMoveTheSelectedApeByView) {
    apes()->select = ape(0);
    struct {
        uint16_t code;
        uint8_t kind;
        uint8_t facing_before;
        uint16_t x, y;
        uint8_t facing;
    } const keys[] = {
        {28, view_terrain, 50, 10000, 10000, 49},
        {29, view_terrain, 50, 10000, 10000, 51},
        {28, view_terrain, 0, 10000, 10000, 255},
        {29, view_terrain, 255, 10000, 10000, 0},
        // Facing +x: a step of 52 location units, then every coordinate made even.
        {30, view_terrain, 0, 10050, 9998, 0},
        {31, view_terrain, 0, 9946, 9998, 0},
        {28, view_map, 50, 9898, 9998, 50},
        {29, view_map, 50, 10098, 9998, 50},
        {30, view_map, 50, 9998, 9898, 50},
        {31, view_map, 50, 9998, 10098, 50},
        {2076, view_terrain, 50, 10000, 10000, 49},
        {2077, view_terrain, 50, 10000, 10000, 51},
        {2076, view_map, 50, 10000, 10000, 49},
        {2077, view_map, 50, 10000, 10000, 51},
        {27, view_terrain, 50, 10000, 10000, 50},
        {32, view_map, 50, 10000, 10000, 50},
        {2080, view_terrain, 50, 10000, 10000, 50},
        {28, 2, 50, 10000, 10000, 50},
    };
    for (const auto& key : keys) {
        place(ape(0), 10000, 10000);
        ape(0)->direction_facing = key.facing_before;
        shared_key(state, key.code, key.kind);
        EXPECT_EQ(ape(0)->location[0], key.x) << key.code << " in view " << int(key.kind);
        EXPECT_EQ(ape(0)->location[1], key.y) << key.code << " in view " << int(key.kind);
        EXPECT_EQ(ape(0)->direction_facing, key.facing) << key.code << " in view " << int(key.kind);
        EXPECT_EQ(selected(), 0);
    }
}

TEST_F(Shared, NextAndPreviousApeWrapAtBothEnds) {
    apes()->num = 3;
    struct {
        int32_t from;
        uint16_t code;
        int32_t to;
    } const steps[] = {
        {0, key_code_next_ape, 1},
        {2, key_code_next_ape, 0},
        {0, key_code_previous_ape, 2},
        {1, key_code_previous_ape, 0},
    };
    for (const auto& step : steps) {
        for (uint8_t kind : {view_terrain, view_map}) {
            apes()->select = ape(step.from);
            shared_key(state, step.code, kind);
            EXPECT_EQ(selected(), step.to) << step.from << " with " << step.code;
        }
    }
    apes()->num = 1;
    apes()->select = ape(0);
    shared_key(state, key_code_next_ape, view_terrain);
    EXPECT_EQ(selected(), 0);
    shared_key(state, key_code_previous_ape, view_terrain);
    EXPECT_EQ(selected(), 0);
}

TEST_F(Shared, WithNoApeSelectedInputDoesNothingButDismissTheAboutPanel) {
    apes()->select = nullptr;
    place_on_pixel(ape(0), 200, 200);
    ape(0)->direction_facing = 7;
    for (uint16_t code : {28, 29, 30, 31, 2076, 2077, 2078, 2079}) {
        shared_key(state, code, view_terrain);
        shared_key(state, code, view_map);
    }
    EXPECT_EQ(ape(0)->direction_facing, 7);
    EXPECT_EQ(ape(0)->location[0], 200 * 64 + 32);
    shared_mouse(state, 200, 200, view_map);
    EXPECT_EQ(selected(), -1);
    shared_mouse(state, 480, 256, view_terrain);
    EXPECT_EQ(state->terrain_turn, 0);

    shared_about(state);
    ASSERT_TRUE(draw_about_shown(&state->view));
    shared_mouse(state, 480, 256, view_terrain);
    EXPECT_TRUE(draw_about_shown(&state->view)) << "only a map click dismisses the panel";
    shared_mouse(state, 200, 200, view_map);
    EXPECT_FALSE(draw_about_shown(&state->view));
    EXPECT_EQ(selected(), -1);
}

TEST_F(Shared, AboutPausesAndAMapClickOnAnApeOnlyDismissesIt) {
    apes()->select = ape(1);
    place_on_pixel(ape(0), 50, 60);
    shared_about(state);
    EXPECT_EQ(state->pause_flag, 1u);
    EXPECT_TRUE(draw_about_shown(&state->view));
    // About again while the panel is up hides it, and the world stays paused.
    shared_about(state);
    EXPECT_EQ(state->pause_flag, 1u) << "about pauses, it does not toggle";
    EXPECT_FALSE(draw_about_shown(&state->view));
    shared_about(state);
    EXPECT_TRUE(draw_about_shown(&state->view));
    shared_mouse(state, 50, 60, view_map);
    EXPECT_FALSE(draw_about_shown(&state->view));
    EXPECT_EQ(selected(), 1);
    EXPECT_EQ(shared_pause(state), 0u);
    EXPECT_EQ(shared_pause(state), 1u);
}

TEST_F(Shared, OnlyTheTerrainCycleRunsTheWorldAndPauseStopsOnlyTime) {
    land* l = apes()->land;
    apes()->select = ape(0);
    uint16_t minute = l->time;
    shared_cycle(state, wall_clock, view_map);
    EXPECT_EQ(l->time, minute);
    shared_cycle(state, 0xFFFFFFFFu, view_terrain);
    EXPECT_EQ(l->time, (minute + 1) % 1440);
    EXPECT_EQ(state->simulation.rate.real_time, 0x3FFFFFFu * 60u);

    // Paused, a held key still turns the ape while the clock stands still.
    EXPECT_EQ(shared_pause(state), 1u);
    minute = l->time;
    ape(0)->direction_facing = 10;
    state->input.key_down = 1;
    state->input.key_window = view_terrain;
    state->input.key_code = key_code_right;
    for (int i = 0; i < 3; i++) {
        shared_cycle(state, wall_clock, view_map);
        shared_cycle(state, wall_clock + 1, view_terrain);
    }
    EXPECT_EQ(l->time, minute);
    EXPECT_EQ(ape(0)->direction_facing, 13);
    EXPECT_EQ(state->simulation.rate.real_time, (wall_clock + 1) * 60u);

    // A key held in the map view acts in the map cycle only.
    state->input.key_window = view_map;
    state->input.key_code = key_code_control + key_code_right;
    shared_cycle(state, wall_clock, view_terrain);
    EXPECT_EQ(ape(0)->direction_facing, 13);
    shared_cycle(state, wall_clock, view_map);
    EXPECT_EQ(ape(0)->direction_facing, 14);

    state->input.key_down = 0;
    shared_cycle(state, wall_clock, view_map);
    shared_cycle(state, wall_clock, view_terrain);
    EXPECT_EQ(ape(0)->direction_facing, 14);
}

TEST_F(Shared, InConsoleModeTheConsoleRunsTheWorldAndHearsOfNewSelections) {
    land* l = apes()->land;
    apes()->num = 3;
    apes()->select = ape(0);
    place_on_pixel(ape(1), 400, 400);
    place_on_pixel(ape(0), 100, 100);
    error_set_console_mode(true);
    uint16_t minute = l->time;
    shared_cycle(state, wall_clock, view_terrain);
    EXPECT_EQ(l->time, minute);

    struct {
        uint16_t code; // a key, or 0 for a map click on ape 1
        bool told;
    } const changes[] = {
        {key_code_next_ape, true}, {0, false}, {key_code_previous_ape, true}, {0, true}};
    for (const auto& change : changes) {
        ::testing::internal::CaptureStdout();
        if (change.code != 0) {
            shared_key(state, change.code, view_terrain);
        } else {
            shared_mouse(state, 400, 400, view_map);
        }
        std::string told = ::testing::internal::GetCapturedStdout();
        char name[full_name_bytes];
        selected_ape_name(*apes(), name);
        std::string expected = std::string("External Action -> Watching ") + name + "\n";
        EXPECT_EQ(told, change.told ? expected : std::string()) << change.code;
    }
    error_set_console_mode(false);
    EXPECT_EQ(selected(), 1);
}

TEST_F(Shared, MapViewInitClearsHeldInputAndKeepsTheWorld) {
    state->input.mouse_down = 1;
    state->input.key_down = 1;
    uint8_t* block = state->display_block;
    EXPECT_EQ(shared_init(state, view_map, 1234), int32_t{view_map});
    EXPECT_EQ(state->input.mouse_down, 0);
    EXPECT_EQ(state->input.key_down, 0);
    EXPECT_EQ(state->display_block, block);
}

TEST_F(Shared, ANewWorldReusesTheBlockAndTheSameSeedGivesTheSameLand) {
    std::vector<uint8_t> topography(apes()->land->topography, apes()->land->topography + map_area);
    uint8_t* block = state->display_block;
    uint32_t max = apes()->max;

    state->pause_flag = 1;
    KIVARO_ERROR("a report the new world clears");
    EXPECT_EQ(shared_new(state, world_seed ^ 0xFFFF), 0);
    EXPECT_EQ(state->display_block, block);
    EXPECT_EQ(apes()->max, max);
    EXPECT_EQ(error_count(), 0);
    EXPECT_EQ(draw_erase_count(&state->view), 0u);
    EXPECT_EQ(state->pause_flag, 1u) << "a new world keeps the pause";
    EXPECT_GT(apes()->num, 0u);
    EXPECT_EQ(apes()->select, ape(0));
    EXPECT_NE(std::memcmp(topography.data(), apes()->land->topography, map_area), 0);

    EXPECT_EQ(shared_new(state, world_seed), 0);
    EXPECT_EQ(std::memcmp(topography.data(), apes()->land->topography, map_area), 0);
    EXPECT_EQ(apes()->select, ape(0));
    // The fixture puts back the population count it found; the new world's is the same.
}

TEST_F(Shared, AFinishedScriptTraceIsAnnouncedOnce) {
    state->pause_flag = 1;
    script_trace_enable();
    ASSERT_EQ(script_trace_create(), 0);
    EXPECT_EQ(shared_cycle(state, wall_clock, view_terrain), 0) << "still tracing";
    // The first reported error ends the trace.
    error_report("Trace ends here", "test", 1);
    ASSERT_FALSE(script_trace_on());
    EXPECT_EQ(shared_cycle(state, wall_clock, view_map), 0) << "only the terrain cycle tells";
    EXPECT_EQ(shared_cycle(state, wall_clock, view_terrain), 2);
    EXPECT_EQ(shared_cycle(state, wall_clock, view_terrain), 0);
    script_trace_free();
    error_clear();
}

} // namespace
} // namespace kivaro

namespace kivaro {
namespace {

TEST(SharedClosed, AboutAfterTheWorldIsClosedDrawsNothing) {
    shared_state state;
    ASSERT_EQ(shared_init(&state, view_terrain, world_seed), int32_t{view_terrain});
    ASSERT_NE(state.display_block, nullptr);
    sim_close(&state.simulation);
    // The shell closes the world directly; the frames went with the block, so the
    // panel has nowhere to be drawn.
    shared_about(&state);
    EXPECT_FALSE(draw_about_shown(&state.view));
    EXPECT_EQ(state.pause_flag, 1u);
}

TEST(SharedClosed, ANewWorldAfterAboutRunsAgainOnceResumed) {
    // About, then New, then Pause to resume: both views must come back to life.
    shared_state state;
    ASSERT_EQ(shared_init(&state, view_terrain, world_seed), int32_t{view_terrain});
    shared_about(&state);
    ASSERT_TRUE(draw_about_shown(&state.view));
    ASSERT_EQ(shared_new(&state, world_seed + 1), 0);
    EXPECT_FALSE(draw_about_shown(&state.view)) << "the panel belonged to the old world";
    EXPECT_EQ(shared_pause(&state), 0u);
    land* l = state.simulation.apes.land;
    uint16_t minute = l->time;
    uint8_t* map = state.display_block + map_frame_offset;
    std::memset(map, 0, frame_bytes);
    shared_cycle(&state, wall_clock, view_map);
    shared_cycle(&state, wall_clock, view_terrain);
    EXPECT_EQ(l->time, minute + 1) << "the new world runs";
    EXPECT_NE(std::count(map, map + frame_bytes, 0), frame_bytes) << "the map is drawn";
}

uint8_t* no_memory(void*, uint32_t) {
    return nullptr;
}

TEST(SharedClosed, AWorldThatCannotBeMadeIsAnErrorTheCallerSees) {
    shared_state state;
    state.simulation.allocate = no_memory;
    EXPECT_EQ(shared_init(&state, view_terrain, world_seed), -1);
    EXPECT_EQ(state.display_block, nullptr);
    EXPECT_EQ(error_count(&state.simulation.errors), 1);
    EXPECT_EQ(shared_new(&state, world_seed), -1);
    EXPECT_EQ(state.display_block, nullptr);
    // The views stay empty and nothing runs.
    EXPECT_EQ(shared_cycle(&state, wall_clock, view_terrain), 0);
}

} // namespace
} // namespace kivaro

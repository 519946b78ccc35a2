// The example scripts shipped in examples/: each is opened from its file as a user
// would open it and run for one ape against a real island.
#include "island.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "sim/universe/cycle.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace kivaro {
namespace {

// The examples folder sits beside the tests folder that holds this file.
std::string example_path(const char* name) {
    namespace fs = std::filesystem;
    return (fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / name)
        .string();
}

class ExampleScript : public IslandTest {
  protected:
    void SetUp() override {
        world_make_current(w);
        group = &w->apes;
        group->land->time = 600;
        group->land->date[0] = 30;
        group->land->date[1] = 0;
        being* b = &group->beings[0];
        std::memset(static_cast<void*>(b), 0, sizeof(being));
        b->location[0] = 16000;
        b->location[1] = 16300;
        b->direction_facing = 100;
        b->velocity = 5;
        b->stored_energy = 3000;
        b->height = 2000;
        b->seed[0] = 0x1234;
        b->seed[1] = 0x0F0F;
        b->genetics[0] = 0xABC00;
        physiology_init(b);
        group->num = 1;
        group->select = group->beings;
        error_clear();
        script_trace_enable();
    }
    void TearDown() override {
        script_unload(w);
        error_clear();
    }

    // Opens the example file and runs the script for the one ape.
    void open_and_run(const char* name) {
        ASSERT_EQ(command_script(w, example_path(name).c_str(), nullptr), 0)
            << name << ": " << errors();
        ASSERT_TRUE(sim_cycle_script_loaded(w));
        ASSERT_NE(ape_awake_level(*group, ape()), awake_asleep);
        ASSERT_EQ(script_ape_pass(w, world_pass_context(w), ape()), 0) << name;
        EXPECT_EQ(error_count(), 0) << name << ": " << errors();
    }
    static std::string errors() {
        std::string all;
        char line[error_line_bytes];
        for (int slot = 0; slot < error_count(); slot++) {
            error_line(slot, line);
            all += std::string(line) + "\n";
        }
        return all;
    }
    being* ape() { return &group->beings[0]; }
    // Puts the ape on a map cell of land well above the sea, or of deep water.
    void place_on(bool land) {
        const kivaro::land* l = group->land;
        for (uint32_t cell = 0; cell < map_dimension * map_dimension; cell += 61) {
            uint8_t height = l->topography[cell];
            if (land ? height > 150 : height < 100) {
                ape()->location[0] = static_cast<uint16_t>((cell % map_dimension) * 64 + 32);
                ape()->location[1] = static_cast<uint16_t>((cell / map_dimension) * 64 + 32);
                return;
            }
        }
        FAIL() << "the island has no such cell";
    }

    ape_array* group = nullptr;
};

TEST_F(ExampleScript, WanderTurnsOnLandGrazesWhenHungryAndSwimsStraight) {
    const struct {
        bool land;
        uint16_t energy;
        bool turns;        // by one draw of the ape's seed
        uint8_t velocity;  // after the run
        uint16_t after;    // energy after the run
    } cases[] = {
        {true, 3000, true, 12, 3000},
        {true, 2559, true, 0, 2599}, // below twice the hunger line: grazes
        {true, 2560, true, 12, 2560},
        {false, 1000, false, 12, 1000}, // in the water: straight on, nothing to eat
    };
    for (const auto& c : cases) {
        place_on(c.land);
        ape()->direction_facing = 100;
        ape()->stored_energy = c.energy;
        uint16_t seed[2] = {ape()->seed[0], ape()->seed[1]};
        uint16_t draw = math_random(seed);
        if (!c.turns) {
            seed[0] = ape()->seed[0];
            seed[1] = ape()->seed[1];
        }
        open_and_run("wander.txt");
        EXPECT_EQ(ape()->direction_facing, c.turns ? (100 + draw % 17 - 8) & 255 : 100)
            << c.energy;
        EXPECT_EQ(ape()->velocity, c.velocity) << c.energy;
        EXPECT_EQ(ape()->stored_energy, c.after) << c.energy;
        // One draw on land, none in the water.
        EXPECT_EQ(ape()->seed[0], seed[0]);
        EXPECT_EQ(ape()->seed[1], seed[1]);
        script_unload(w);
    }
}

TEST_F(ExampleScript, RestWhenTiredStopsAndGrazesOnlyTheApesLowOnEnergy) {
    const struct {
        bool land;
        uint16_t energy;
        uint8_t velocity;
        uint16_t after;
    } cases[] = {{true, 500, 0, 540},
                 {true, 2559, 0, 2599},
                 {true, 2560, 10, 2560},
                 {true, 3000, 10, 3000},
                 {false, 500, 10, 500}};
    for (const auto& c : cases) {
        place_on(c.land);
        ape()->stored_energy = c.energy;
        ape()->velocity = 5;
        open_and_run("rest_when_tired.txt");
        EXPECT_EQ(ape()->velocity, c.velocity) << "energy " << c.energy;
        EXPECT_EQ(ape()->stored_energy, c.after) << "energy " << c.energy;
        script_unload(w);
    }
}

TEST_F(ExampleScript, WeatherReportTracesTheWeatherWhereTheSelectedApeStands) {
    // Two places, so that the trace follows the ape and not a constant.
    const uint16_t places[][2] = {{16000, 16300}, {9000, 23000}};
    for (const auto& place : places) {
        script_trace_free();
        script_trace_enable();
        ape()->location[0] = place[0];
        ape()->location[1] = place[1];
        int32_t expected = weather_at(place[1], place[0], group->land);
        ASSERT_GE(expected, weather_day_clear);
        open_and_run("weather_report.txt");
        std::string trace = script_trace_text();
        EXPECT_NE(trace.find("weather_here = " + std::to_string(expected) + " ;"),
                  std::string::npos)
            << trace;
        // The completed run ended the trace.
        EXPECT_FALSE(script_trace_on());
        script_unload(w);
    }
}

// Each example on a whole island of its own, as a user would run it: opened into a new
// world and run for days.  The island must still be alive at the end, with the script
// still loaded (a script that failed would have been unloaded).
struct example_run {
    const char* name;
    uint32_t seed;
};

uint32_t living_after(const example_run& run, uint32_t days) {
    world island;
    EXPECT_NE(sim_init(&island, run.seed, init_start, display_area_size, map_frame_offset),
              nullptr);
    EXPECT_EQ(command_script(&island, example_path(run.name).c_str(), nullptr), 0) << run.name;
    const uint32_t founders = island.apes.num;
    for (uint32_t minute = 0; minute < days * 1440 && island.apes.num > 0; minute++) {
        sim_cycle(&island);
    }
    EXPECT_TRUE(sim_cycle_script_loaded(&island)) << run.name;
    EXPECT_LE(island.apes.num, founders);
    return island.apes.num;
}

const example_run example_runs[] = {
    {"wander.txt", 42}, {"rest_when_tired.txt", 42}, {"weather_report.txt", 42}};

std::string run_name(const ::testing::TestParamInfo<example_run>& info) {
    std::string name = info.param.name;
    return name.substr(0, name.find('.'));
}

// A day: scripts that starve the apes lose the first of them within it.
class ExampleIsland : public ::testing::TestWithParam<example_run> {};
TEST_P(ExampleIsland, KeepsEveryApeAliveForADay) {
    world_make_current(nullptr);
    EXPECT_EQ(living_after(GetParam(), 1), 162u) << GetParam().name;
}
INSTANTIATE_TEST_SUITE_P(Examples, ExampleIsland, ::testing::ValuesIn(example_runs), run_name);

// A month, which takes some tens of seconds a script.
class ExampleIslandLong : public ::testing::TestWithParam<example_run> {};
TEST_P(ExampleIslandLong, KeepsTheIslandAliveForThirtyDays) {
    world_make_current(nullptr);
    uint32_t living = living_after(GetParam(), 30);
    EXPECT_GT(living, 0u) << GetParam().name;
    std::printf("%s seed %u: %u apes after 30 days\n", GetParam().name, GetParam().seed, living);
}
INSTANTIATE_TEST_SUITE_P(Examples, ExampleIslandLong, ::testing::ValuesIn(example_runs),
                         run_name);

} // namespace
} // namespace kivaro

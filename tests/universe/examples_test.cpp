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
#include "sim/universe/sim_file.h"

#include <gtest/gtest.h>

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
        group = &w->group;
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
        ASSERT_NE(ape_awake_level(group, ape()), awake_asleep);
        ASSERT_EQ(script_ape_pass(group, ape()), 0) << name;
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

    simulation_group* group = nullptr;
};

TEST_F(ExampleScript, WanderTurnsByOneDrawOfTheApesSeedAndWalks) {
    uint16_t seed[2] = {ape()->seed[0], ape()->seed[1]};
    uint16_t draw = math_random(seed);
    open_and_run("wander.txt");
    EXPECT_EQ(ape()->direction_facing, (100 + draw % 17 - 8) & 255);
    EXPECT_EQ(ape()->velocity, 12);
    // One draw, no more: the seed is where one call by hand left it.
    EXPECT_EQ(ape()->seed[0], seed[0]);
    EXPECT_EQ(ape()->seed[1], seed[1]);
}

TEST_F(ExampleScript, RestWhenTiredStopsOnlyTheApesLowOnEnergy) {
    const struct {
        uint16_t energy;
        uint8_t velocity;
    } cases[] = {{500, 0}, {999, 0}, {1000, 10}, {3000, 10}};
    for (const auto& c : cases) {
        ape()->stored_energy = c.energy;
        ape()->velocity = 5;
        open_and_run("rest_when_tired.txt");
        EXPECT_EQ(ape()->velocity, c.velocity) << "energy " << c.energy;
        EXPECT_EQ(ape()->stored_energy, c.energy);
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

} // namespace
} // namespace kivaro

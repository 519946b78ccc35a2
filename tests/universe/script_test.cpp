// The script that drives the apes: its bindings to the world, the pass the cycle runs
// while it is loaded, its failure path and opening a script file.
#include "sim/universe/script.h"

#include "entity/ape_world.h"
#include "island.h"
#include "world_hash.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kivaro {
namespace {

std::vector<std::string> errors_now() {
    return test_world::error_lines();
}

// Matches a substring, so a test can name only the code's text and ignore whatever else the error
// line holds.
bool mentions(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One island for the program; each test puts three awake apes on it at 10:00.
class ScriptWorld : public IslandTest {
  protected:
    // Some tests also call this directly between table cases to put the apes back to known values.
    // It does not unload the script, so a caller that needs that does it separately.
    void SetUp() override {
        world_make_current(w);
        group = &w->apes;
        // Minutes since midnight: 10 * 60 = 600.
        group->land->time = 600;
        group->land->date[0] = 30;
        group->land->date[1] = 0;
        for (uint32_t i = 0; i < 3; i++) {
            being* b = &group->beings[i];
            // The world is shared by all tests, so each ape is wiped first. Later checks count on
            // the zeroes left here, for example velocity 0, an empty goal and no script_overrides.
            std::memset(static_cast<void*>(b), 0, sizeof(being));
            b->location[0] = static_cast<uint16_t>(16000 + 700 * i);
            b->location[1] = static_cast<uint16_t>(16000 + 300 * i);
            // Must stay above zero: an ape without energy is asleep, and the pass skips sleeping
            // apes.
            b->stored_energy = 3000;
            b->height = 2000;
            // Gives the apes honor 20, 21 and 22, so a check can tell whose value it is looking
            // at.
            b->honor = static_cast<uint8_t>(20 + i);
            b->seed[0] = static_cast<uint16_t>(i + 1);
            b->seed[1] = static_cast<uint16_t>(7 * i + 3);
            b->genetics[0] = 0xABC00 + i;
            b->date_of_birth[0] = static_cast<uint16_t>(5 + i);
            b->date_of_birth[1] = 2;
            b->social[0].first_name[1] = static_cast<uint16_t>(512 + i);
            // Two name parts share one number: the low six bits hold 3 and the bits above hold 5,
            // so 3 + 64 * 5 = 323. Scripts see them as family_name_one and family_name_two.
            b->social[0].family_name[1] = static_cast<uint16_t>(3 + 64 * 5);
            // Comes after the memset, which would otherwise wipe whatever it sets in the ape.
            physiology_init(b);
        }
        group->num = 3;
        group->select = group->beings;
        // Several tests require an empty error list, so nothing from the setup or an earlier test
        // may remain.
        error_clear();
        // A failing script leaves the trace switched off, and the world outlives the test, so it
        // is enabled again for each one.
        script_trace_enable();
    }
    void TearDown() override {
        // The loaded script belongs to the shared world and would otherwise still drive the apes
        // in the next test.
        script_unload(w);
        error_clear();
    }

    // Parses `text` as a script file's contents and loads it into the world.
    int32_t load(const std::string& text) {
        // The owner frees the buffer when load returns, while the script is run later, so the
        // loaded script has to stand without its text.
        text_buffer_owner buffer(text_buffer_create());
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // method returns one.
        EXPECT_EQ(text_buffer_append_bytes(buffer.get(),
                                           reinterpret_cast<const uint8_t*>(text.data()),
                                           static_cast<uint32_t>(text.size())),
                  0);
        // Gives 0 when the text was loaded and -1 when it was refused. After a refusal no script
        // is loaded, not even the one from before.
        return script_load(w, buffer.get());
    }
    being* ape(uint32_t i) { return &group->beings[i]; }
    // Guards tests that expect a result on all three apes: a sleeping ape would be skipped, and
    // its unchanged fields would look like a script error. The method returns void because
    // ASSERT_NE needs that.
    void awake_all() {
        for (uint32_t i = 0; i < group->num; i++) {
            ASSERT_NE(ape_awake_level(*group, ape(i)), awake_asleep) << "ape " << i;
        }
    }
    // The script pass of one cycle.
    void pass() { sim_cycle_step(w, cycle_script); }

    // Runs `body` as the main function for ape 0 alone and reads back `name`'s slot.
    struct read_result {
        // 0 after a completed run, -1 after a run that failed, and -2 when the text did not even
        // load. Tests that expect -1 therefore also prove that the body parsed.
        int32_t status;
        int32_t value;
    };
    // `index` is a variable's number as the script counts it, not a position in the values array.
    // The conversion happens when the result is read.
    read_result read_for_first(const std::string& body, int32_t index) {
        if (load("function(being){ " + body + " }") != 0) {
            return {-2, 0};
        }
        // Starts with every slot at zero, and a new one is made for each call, so no selection or
        // variable carries over from an earlier body.
        script_individual individual{};
        // Runs the script directly instead of through the cycle's pass. The values are loaded by
        // script_before_run, but the null in the next place means no write-back follows, so
        // changes seen in an ape afterwards come from assignments that take effect at once.
        int32_t status = script_ape_run(w->loaded_script.get(), &individual, ape(0),
                                        script_before_run, nullptr, w);
        // The array starts at script_first_slot_index, so that base is subtracted. The value is
        // read even after a failed run, so check the status first.
        return {status, individual.values[index - script_first_slot_index]};
    }

    // Points into the world `w` and owns nothing; it is set by SetUp.
    ape_array* group = nullptr;
};

TEST_F(ScriptWorld, LoadingInstallsTheBindingsAndThePass) {
    ASSERT_EQ(load("function(being){ speed = 1; }"), 0);
    ASSERT_TRUE(w->loaded_script);
    EXPECT_TRUE(sim_cycle_script_loaded(w));
    EXPECT_EQ(w->loaded_script->get_value, script_get_value);
    EXPECT_EQ(w->loaded_script->set_variable, script_set_variable);
    EXPECT_EQ(w->loaded_script->bindings_context, w);
    EXPECT_EQ(w->loaded_script->last_output_index, 39);
    EXPECT_EQ(w->loaded_script->keyword_count, 4);
    EXPECT_TRUE(script_trace_exists());
    // A text that does not parse replaces the loaded script with none.
    EXPECT_EQ(load("function(being){ speed = 1; # }"), -1);
    EXPECT_FALSE(w->loaded_script);
    EXPECT_FALSE(sim_cycle_script_loaded(w));
}

// The pass and the bindings work on the world the cycle runs, whichever world another
// caller made current meanwhile (one with no apes, where every read of an ape would fail).
TEST_F(ScriptWorld, ThePassReadsAndWritesTheApesOfTheWorldItRunsFor) {
    // All three apes run this, and each run writes ape 2. With three apes the value is 3 + 70 =
    // 73, while a read from the empty world could not give that number.
    ASSERT_EQ(load("function(being){ select_being = 2; honor = number_beings + 70; }"), 0);
    world other;
    world_make_current(&other);
    pass();
    // Made current again before `other` is destroyed at the end of the test, so the current world
    // never refers to a dead object.
    world_make_current(w);
    EXPECT_TRUE(sim_cycle_script_loaded(w)) << "no run failed";
    EXPECT_EQ(ape(2)->honor, 73); // written at once to the selected ape of this world
    // Both worlds are checked, so an error reported to the wrong one would show as well.
    EXPECT_EQ(error_count(&other.errors), 0);
    EXPECT_TRUE(errors_now().empty());
}

// The write-back of a completed run, case by case on every awake ape.
struct write_back_case {
    const char* body;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what a check
    // needs must come from the ape it is given.
    void (*check)(const being* ape);
};

TEST_F(ScriptWorld, WriteBackAfterARun) {
    // Speed is clamped to 0..39 and energy to 0..3840, while most other fields keep only their low
    // bits: 300 becomes 44 in a byte and 65537 becomes 1 in 16 bits. A negative facing counts back
    // from 255, so -1 gives 254. The smallest 32-bit number has a zero low byte and gives 255; it
    // is built in two steps because 2147483648 does not fit a signed 32-bit value.
    const write_back_case cases[] = {
        {"speed = 100;", [](const being* b) { EXPECT_EQ(b->velocity, 39); }},
        {"speed = 0 - 3;", [](const being* b) { EXPECT_EQ(b->velocity, 0); }},
        {"energy = 0 - 5;", [](const being* b) { EXPECT_EQ(b->stored_energy, 0); }},
        {"energy = 5000;", [](const being* b) { EXPECT_EQ(b->stored_energy, 3840); }},
        {"facing = 300;", [](const being* b) { EXPECT_EQ(b->direction_facing, 44); }},
        {"facing = 0 - 1;", [](const being* b) { EXPECT_EQ(b->direction_facing, 254); }},
        {"f = 0 - 2147483647; facing = f - 1;",
         [](const being* b) { EXPECT_EQ(b->direction_facing, 255); }},
        {"height = 65537;", [](const being* b) { EXPECT_EQ(b->height, 1); }},
        {"goal_type = 1; goal_x = 1000; goal_y = 2000;",
         [](const being* b) {
             EXPECT_EQ(b->goal[0], 1);
             EXPECT_EQ(b->goal[1], 1000);
             EXPECT_EQ(b->goal[2], 2000);
             // The script never assigns this element; the write-back fills it in together with the
             // goal, and sets bit 0 of script_overrides.
             EXPECT_EQ(b->goal[3], 1440);
             EXPECT_EQ(b->script_overrides & 1, 1);
         }},
        {"drive_hunger = 300;", [](const being* b) { EXPECT_EQ(b->drives[0], 44); }},
        {"family_name_one = 7; family_name_two = 200;",
         [](const being* b) { EXPECT_EQ(b->social[0].family_name[1], 200 * 64 + 7); }},
        {"parasites = 258;", [](const being* b) { EXPECT_EQ(b->parasites, 2); }},
    };
    for (const write_back_case& c : cases) {
        // Resets the apes so that one case cannot pass on values left by the case before.
        SetUp();
        for (uint32_t i = 0; i < 3; i++) {
            ape(i)->drives[1] = 9;
        }
        awake_all();
        ASSERT_EQ(load(std::string("function(being){ ") + c.body + " }"), 0) << c.body;
        pass();
        EXPECT_TRUE(errors_now().empty()) << c.body;
        for (uint32_t i = 0; i < 3; i++) {
            SCOPED_TRACE(std::string(c.body) + " ape " + std::to_string(i));
            // Assignments that act at once go to ape 0, the default selection. Apes 1 and 2 can
            // have changed only through their own write-back, so they are the real proof here.
            c.check(ape(i));
        }
        // A failed run would have released the script, so this also shows that all runs completed.
        EXPECT_TRUE(sim_cycle_script_loaded(w)) << c.body;
        script_unload(w);
    }
}

TEST_F(ScriptWorld, ANegativeDriveIsKeptByTheWriteBack) {
    for (uint32_t i = 0; i < 3; i++) {
        // A nonzero mark, so that a drive left alone can be told from one reset to zero.
        ape(i)->drives[1] = 9;
    }
    ASSERT_EQ(load("function(being){ select_being = 2; drive_social = 0 - 1; }"), 0);
    pass();
    // The assignment writes the selected ape at once as a byte; the write-back of each
    // running ape leaves its drive as it was.
    EXPECT_EQ(ape(0)->drives[1], 9);
    EXPECT_EQ(ape(1)->drives[1], 9);
    EXPECT_EQ(ape(2)->drives[1], 255);
}

TEST_F(ScriptWorld, NoGoalWithoutAGoalType) {
    ASSERT_EQ(load("function(being){ goal_x = 1000; }"), 0);
    pass();
    // Ape 1 is checked because ape 0 is the default selection and receives goal assignments
    // directly. The goal type loaded from ape 1 is 0, so its write-back sets no goal.
    EXPECT_EQ(ape(1)->goal[1], 0);
    EXPECT_EQ(ape(1)->script_overrides, 0);
}

TEST_F(ScriptWorld, ValuesLoadedBeforeARun) {
    being* b = ape(0);
    b->direction_facing = 17;
    b->velocity = 5;
    b->goal[0] = 2;
    b->goal[1] = 300;
    b->goal[2] = 400;
    b->drives[3] = 77;
    b->parasites = 6;
    const struct {
        const char* name;
        int32_t index;
        int32_t expected;
    } cases[] = {
        {"facing", script_var_facing, 17},
        {"speed", script_var_speed, 5},
        {"energy", script_var_energy, 3000},
        {"height", script_var_height, 2000},
        {"goal_type", script_var_goal_type, 2},
        {"goal_x", script_var_goal_x, 300},
        {"goal_y", script_var_goal_y, 400},
        {"drive_sex", script_var_drive_sex, 77},
        {"family_name_one", script_var_family_name_one, 3},
        {"family_name_two", script_var_family_name_two, 5},
        {"honor", script_var_honor, 20},
        {"parasites", script_var_parasites, 6},
        {"test_x", script_var_test_x, 0},
    };
    script_individual individual{};
    // Fills the slots with a pattern first, so one that neither the reset nor the load touches
    // shows up as 0x55555555 instead of a believable zero.
    std::memset(individual.values, 0x55, sizeof(individual.values));
    // Must come before script_before_run, which puts the ape's values into the cleared slots. The
    // test_x case depends on the clearing, since it expects 0.
    script_reset(&individual);
    script_before_run(nullptr, &individual, b);
    for (const auto& c : cases) {
        EXPECT_EQ(individual.values[c.index - script_first_slot_index], c.expected) << c.name;
    }
}

// Reads of the output variables (each run alone for the first ape).
TEST_F(ScriptWorld, OutputVariables) {
    const land* l = group->land;
    const being* first = ape(0);
    // A map cell is 64 units wide, so a shift by 6 turns a location into a cell, with the y cell
    // choosing the row. Ape 0 stands at 16000, which is cell 250 both ways.
    const int32_t under =
        l->topography[(first->location[1] >> 6) * map_dimension + (first->location[0] >> 6)];
    // 32767 is the highest coordinate allowed and falls in column 511; 200 falls in row 3.
    const int32_t cell = l->topography[(200 >> 6) * map_dimension + (32767 >> 6)];
    // Angle 64 turns the vector from x to y, and 320 AND 255 is 64 again. Ape 2 stands at x 16000
    // + 2 * 700 = 17400, and its birth date reads as 7 + 2 * 36400 = 72807. The weather case
    // passes test_y to weather_at before test_x.
    const struct {
        const char* body;
        int32_t expected;
    } cases[] = {
        {"v = vector_x;", 840},
        {"v = vector_y;", 0},
        {"vector_angle = 64; v = vector_x;", 0},
        {"vector_angle = 64; v = vector_y;", 840},
        {"vector_angle = 320; v = vector_y;", 840}, // the angle is taken AND 255
        {"v = water_level;", 128},
        {"v = hungry;", 1280},
        {"v = biology_eagle;", 16},
        {"v = location_z;", under},
        {"test_x = 32767; test_y = 200; v = test_z;", cell},
        {"v = time;", 600},
        {"v = date;", 30},
        {"v = current_being;", 0},
        {"v = number_beings;", 3},
        {"select_being = 2; v = location_x;", 16000 + 1400},
        {"select_being = 1; v = location_y;", 16300},
        {"select_being = 1; v = id_number;", 0xABC01},
        {"select_being = 2; v = date_of_birth;", 7 + 2 * 36400},
        {"test_x = 100; test_y = 200; v = weather;", weather_at(200, 100, l)},
        {"test_x = 1000; test_y = 900; biology_operator = biology_eagle; v = biology_output;",
         land_operator_interpolated(l, 1000, 900, biology_codes[16])},
    };
    // A script's own names are numbered from here in order of appearance. A body that uses another
    // own name before `v` moves it up by one, as the random test does.
    const int32_t v = script_fixed_names; // the script's first own name
    for (const auto& c : cases) {
        const read_result r = read_for_first(c.body, v);
        EXPECT_EQ(r.status, 0) << c.body;
        EXPECT_EQ(r.value, c.expected) << c.body;
        EXPECT_TRUE(errors_now().empty()) << c.body;
        error_clear();
    }
}

TEST_F(ScriptWorld, RandomAdvancesTheRunningApesSeed) {
    // Copied before the run, because the run advances the ape's seed in place. Drawing twice from
    // the copy then gives the values and the final seed to expect.
    uint16_t by_hand[2] = {ape(0)->seed[0], ape(0)->seed[1]};
    const int32_t first = math_random(by_hand);
    const int32_t second = math_random(by_hand);
    const read_result r = read_for_first("a = random; v = random;", script_fixed_names + 1);
    ASSERT_EQ(r.status, 0);
    // The script's first draw went into `a`, so `v` holds the second.
    EXPECT_EQ(r.value, second);
    EXPECT_NE(first, -1);
    EXPECT_EQ(ape(0)->seed[0], by_hand[0]);
    EXPECT_EQ(ape(0)->seed[1], by_hand[1]);
    EXPECT_EQ(ape(1)->seed[0], 2); // only the running ape draws
}

TEST_F(ScriptWorld, BrainValueReadsAndWritesTheCurrentVolume) {
    // Index of x 3, y 4, z 5 in a volume 32 wide: 3 + 128 + 5120 = 5251. One volume has 32 * 32 *
    // 32 = 32768 entries, so the other volume's copy of the cell lies 32768 further on.
    ape(0)->brain[3 + 32 * 4 + 1024 * 5] = 99;
    const read_result r = read_for_first("brain_x = 3; brain_y = 4; brain_z = 5; v = brain_value;"
                                         "brain_value = 7;",
                                         script_fixed_names);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.value, 99);
    EXPECT_EQ(ape(0)->brain[3 + 32 * 4 + 1024 * 5], 7);
    EXPECT_EQ(ape(0)->brain[32768 + 3 + 32 * 4 + 1024 * 5], 0); // not the previous volume
}

// The errors of the bindings, each with its code's text, each ending the run.
TEST_F(ScriptWorld, ErrorsEndTheRunWithTheirText) {
    // Most values lie just past a limit: ape indices run 0..2 here, test coordinates 0..32767,
    // brain coordinates 0..31, brain values 0..255, and the biology operator ends at 16. The case
    // with `x = 1` touches no ape field, yet it fails as well, because the selection is out of
    // range.
    const struct {
        const char* body;
        const char* text;
    } cases[] = {
        {"select_being = 3; v = location_x;", "Selected entity out of range"},
        {"select_being = 0 - 1; v = state;", "Selected entity out of range"},
        {"select_being = 3; x = 1;", "Selected entity out of range"},
        {"test_x = 32768; v = test_z;", "Coordinates out of range"},
        {"test_y = 0 - 1; v = weather;", "Coordinates out of range"},
        {"test_x = 32768; v = is_visible;", "Coordinates out of range"},
        {"biology_operator = 17; v = biology_output;", "Value out of range"},
        {"test_x = 40000; biology_operator = 3; v = biology_output;", "Coordinates out of range"},
        {"brain_x = 32; v = brain_value;", "Coordinates out of range"},
        {"brain_z = 0 - 1; brain_value = 1;", "Coordinates out of range"},
        {"brain_value = 256;", "Value out of range"},
        {"brain_value = 0 - 1;", "Value out of range"},
    };
    for (const auto& c : cases) {
        const read_result r =
            read_for_first(std::string(c.body) + " after = 1;", script_fixed_names);
        EXPECT_EQ(r.status, -1) << c.body;
        const std::vector<std::string> lines = errors_now();
        EXPECT_TRUE(mentions(lines, c.text)) << c.body << ": " << ::testing::PrintToString(lines);
        // Without this, a text left by one case could satisfy the check of a later one.
        error_clear();
    }
}

TEST_F(ScriptWorld, OutputVariablesCannotBeAssigned) {
    for (const char* body : {"time = 1;", "test_z = 1;", "vector_x = 2;", "location_x = 3;"}) {
        // The status is -1 and not -2: such a text loads, and the assignment fails only when it
        // runs.
        EXPECT_EQ(read_for_first(body, script_fixed_names).status, -1) << body;
        EXPECT_GT(error_count(), 0) << body;
        error_clear();
    }
    // A read-only name used as a function name: error 27 (one that reads non-zero looks
    // defined already).
    EXPECT_EQ(read_for_first("", script_fixed_names).status, 0);
    // Loading succeeds; the error comes during the pass. Ape 0 runs first and reads current_being
    // as 0, so the name looks undefined and the script tries to set it.
    ASSERT_EQ(load("function(current_being){ a = 1; } function(being){ run(current_being); }"), 0);
    pass();
    EXPECT_TRUE(mentions(errors_now(), script_error_message(script_error_function_setting)))
        << ::testing::PrintToString(errors_now());
    EXPECT_FALSE(sim_cycle_script_loaded(w));
}

// Assignments that write the selected ape at once.
TEST_F(ScriptWorld, ImmediateWritesGoToTheSelectedApe) {
    // Bytes and 16-bit fields wrap: 266 becomes 10 and 70000 becomes 4464. Each family name part
    // keeps six bits and leaves the other part alone, so 65 becomes 1 and 66 becomes 2. The goal
    // type follows a signed remainder by 3: 7 gives 1, while -4 gives -1, stored as 255.
    const struct {
        const char* body;
        void (*check)(const being* b);
    } cases[] = {
        {"select_being = 2; honor = 266;", [](const being* b) { EXPECT_EQ(b->honor, 10); }},
        {"select_being = 2; height = 70000;",
         [](const being* b) { EXPECT_EQ(b->height, 70000 - 65536); }},
        {"select_being = 2; family_name_one = 65;",
         [](const being* b) { EXPECT_EQ(b->social[0].family_name[1], 1 + 64 * 5); }},
        {"select_being = 2; family_name_two = 66;",
         [](const being* b) { EXPECT_EQ(b->social[0].family_name[1], 3 + 64 * 2); }},
        {"select_being = 2; goal_type = 7;", [](const being* b) { EXPECT_EQ(b->goal[0], 1); }},
        {"select_being = 2; goal_type = 0 - 4;",
         [](const being* b) { EXPECT_EQ(b->goal[0], 255); }},
        {"select_being = 2; goal_y = 65537;", [](const being* b) { EXPECT_EQ(b->goal[2], 1); }},
        {"select_being = 2; drive_fatigue = 257;",
         [](const being* b) { EXPECT_EQ(b->drives[2], 1); }},
        {"select_being = 2; posture = 3;", [](const being* b) { EXPECT_EQ(b->posture, 3); }},
        {"select_being = 2; preference_chat = 9;",
         [](const being* b) { EXPECT_EQ(b->learned_preference[12], 9); }},
        {"select_being = 2; preference_mate_height_male = 4;",
         [](const being* b) { EXPECT_EQ(b->learned_preference[0], 4); }},
        {"select_being = 2; attention_actor_index = 14;",
         [](const being* b) { EXPECT_EQ(b->attention[0], 2); }},
        {"select_being = 2; attention_episode_index = 0 - 13;",
         [](const being* b) { EXPECT_EQ(b->attention[1], 255); }},
        {"select_being = 2; attention_body_index = 9;",
         [](const being* b) { EXPECT_EQ(b->attention[2], 1); }},
        // The input variables without an immediate effect touch no ape.
        {"select_being = 2; speed = 30; facing = 3; shout_content = 5;",
         [](const being* b) {
             EXPECT_EQ(b->velocity, 0);
             EXPECT_EQ(b->direction_facing, 0);
         }},
    };
    for (const auto& c : cases) {
        SetUp();
        // Ape 0 runs and ape 2 is selected, so ape 1 must stay the same byte for byte. The copy is
        // taken after SetUp, which rewrites the ape.
        const std::vector<uint8_t> untouched(reinterpret_cast<const uint8_t*>(ape(1)),
                                             reinterpret_cast<const uint8_t*>(ape(1) + 1));
        const read_result r = read_for_first(c.body, script_fixed_names);
        EXPECT_EQ(r.status, 0) << c.body;
        SCOPED_TRACE(c.body);
        c.check(ape(2));
        EXPECT_EQ(std::memcmp(untouched.data(), ape(1), sizeof(being)), 0) << c.body;
    }
}

TEST_F(ScriptWorld, HonorOfTheFirstApeAtOnceAndOfEachApeAfterItsRun) {
    awake_all();
    ape(0)->honor = 50;
    ape(1)->honor = 60;
    ape(2)->honor = 10;
    ASSERT_EQ(load("function(being){ honor = honor + 1; }"), 0);
    // Each run reads its own ape's honor, writes the first ape (select_being 0) at once,
    // and its own ape after the run; in array order the last writer of ape 0 is ape 2.
    pass();
    // Ape 0's honor goes from 50 to 51 in its own run, to 61 in the run of ape 1 and to 11 in the
    // run of ape 2.
    EXPECT_EQ(ape(0)->honor, 11);
    EXPECT_EQ(ape(1)->honor, 61);
    EXPECT_EQ(ape(2)->honor, 11);
}

} // namespace
} // namespace kivaro

namespace kivaro {
namespace {

TEST_F(ScriptWorld, ASleepingApeNeitherRunsNorChanges) {
    ape(1)->stored_energy = 0; // no energy: asleep
    ASSERT_EQ(ape_awake_level(*group, ape(1)), awake_asleep);
    ape(1)->velocity = 4;
    // Taken after the energy and velocity were set, so it holds exactly what the pass has to
    // preserve. The comparison includes the seed, so even a single random draw for this ape would
    // show.
    const std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(ape(1)),
                                      reinterpret_cast<const uint8_t*>(ape(1) + 1));
    ASSERT_EQ(load("function(being){ speed = 100; energy = 9; r = random; }"), 0);
    pass();
    EXPECT_EQ(std::memcmp(before.data(), ape(1), sizeof(being)), 0);
    EXPECT_EQ(ape(0)->velocity, 39);
    EXPECT_EQ(ape(2)->velocity, 39);
}

// A run that fails ends the script for the apes after it; the script is released once
// the pass is over and the next cycle runs the apes' own passes on the workers.
TEST_F(ScriptWorld, AFailingScriptReleasesItselfAndTheWorldGoesOn) {
    ASSERT_EQ(load("function(being){ speed = 7; test_x = 32768; v = test_z; }"), 0);
    ASSERT_TRUE(execute_running(&w->exec));
    // A whole cycle rather than only the script step, because the test also covers the release of
    // the script and the workers' state afterwards.
    sim_cycle(w);
    const std::vector<std::string> lines = errors_now();
    EXPECT_TRUE(mentions(lines, "Coordinates out of range")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(sim_cycle_script_loaded(w));
    EXPECT_FALSE(w->loaded_script);
    EXPECT_FALSE(script_trace_on());
    EXPECT_TRUE(execute_running(&w->exec));
    // The first ape's run ended at the error: its speed was not written back.
    EXPECT_NE(group->beings[0].velocity, 7);
    error_clear();
    const uint16_t minute = group->land->time;
    for (int i = 0; i < 5; i++) {
        sim_cycle(w);
    }
    // One cycle is one minute. The count starts after the cycle that failed, and the morning start
    // keeps it away from midnight.
    EXPECT_EQ(group->land->time, minute + 5);
    EXPECT_TRUE(execute_running(&w->exec));
    EXPECT_FALSE(sim_cycle_script_loaded(w));
}

// A script that never ends stops at the step limit in every run: nothing is written
// back, no error, and it stays loaded, cycle after cycle.
TEST_F(ScriptWorld, AScriptThatNeverEndsHitsTheStepLimitEachCycle) {
    // A mark of its own: a write-back would turn it into 30.
    ape(0)->velocity = 3;
    ASSERT_EQ(load("function(being){ speed = 30; honor = 200; while (1) { x = x + 1; } }"), 0);
    pass();
    EXPECT_EQ(ape(0)->velocity, 3);
    EXPECT_EQ(ape(1)->velocity, 0);
    // The immediate write to the selected ape has taken effect.
    EXPECT_EQ(ape(0)->honor, 200);
    // Still the value from SetUp. The honor assignments of all three runs went to ape 0, and a run
    // cut off at the limit writes nothing to its own ape.
    EXPECT_EQ(ape(1)->honor, 21);
    for (int i = 0; i < 3; i++) {
        sim_cycle(w);
        EXPECT_TRUE(sim_cycle_script_loaded(w)) << i;
    }
    EXPECT_TRUE(errors_now().empty()) << ::testing::PrintToString(errors_now());
}

// A file that is no script leaves the world as it was, with a clear error.
TEST_F(ScriptWorld, BadScriptFilesAreRefusedAndChangeNothing) {
    namespace fs = std::filesystem;
    // The process id keeps test programs running at the same time out of each other's files.
    const fs::path folder =
        fs::temp_directory_path() / ("kivaro_script_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string binary;
    for (int i = 0; i < 4096; i++) {
        // 131 is odd, so every 256 steps produce each byte value once, including zero bytes, and
        // 4096 bytes hold 16 such rounds.
        binary.push_back(static_cast<char>((i * 131 + 7) & 255));
    }
    std::string huge = "function(being){ ";
    // The text stays well formed however long it grows, so a syntax mistake is not why this file
    // is refused.
    while (huge.size() < 10u * 1024 * 1024) {
        huge += "speed = speed + 1; ";
    }
    huge += "}";
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"broken.txt", "function(being){ speed = 3; # }"},
        {"spaces.txt", "  \n\t \r\n"},
        {"empty.txt", ""},
        {"binary.bin", binary},
        {"huge.txt", huge},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const fs::path path = folder / f.name;
        {
            // The inner block closes the stream, so the whole file is written before console_open
            // reads it. Binary mode keeps the bytes and line ends as given.
            std::ofstream out(path, std::ios::binary);
            out << f.text;
        }
        // A working script is loaded first: the bad file replaces it with none.
        ASSERT_EQ(load("function(being){ speed = 1; }"), 0);
        error_clear();
        // Taken after the working script is loaded, so it isolates what console_open does. The
        // hashes match although the script is gone, so the hash does not cover the loaded script.
        const std::string before = world_hash(w);
        EXPECT_EQ(console_open(w, path.c_str(), nullptr, true), -1);
        const std::vector<std::string> lines = errors_now();
        EXPECT_TRUE(mentions(lines, "Failed to interpret file")) << ::testing::PrintToString(lines);
        EXPECT_EQ(world_hash(w), before);
        EXPECT_FALSE(sim_cycle_script_loaded(w));
        // Shows that the world still runs after the refusal. It also changes the world, which is
        // why the hash is taken anew for each file.
        sim_cycle(w); // the apes' own passes
        error_clear();
    }
    fs::remove_all(folder);
}

TEST_F(ScriptWorld, TheTextLimitIsInclusive) {
    std::string text = "function(being){ speed = 100; }";
    // Trailing spaces bring a valid script to exactly the limit without changing its meaning, so
    // the single space added next can only fail on length.
    text.resize(script_text_limit, ' ');
    EXPECT_EQ(load(text), 0);
    text.push_back(' ');
    EXPECT_EQ(load(text), -1);
    EXPECT_TRUE(mentions(errors_now(), "Script file too large"));
    EXPECT_FALSE(sim_cycle_script_loaded(w));
}

TEST_F(ScriptWorld, OpeningAScriptFileLoadsIt) {
    namespace fs = std::filesystem;
    const fs::path path =
        fs::temp_directory_path() / ("kivaro_good_" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream out(path);
        out << "function(being){ speed = 100; }\n";
    }
    EXPECT_EQ(console_open(w, path.c_str(), nullptr, true), 0);
    // The file is deleted before the pass, so the script has to run from what was loaded.
    fs::remove(path);
    EXPECT_TRUE(sim_cycle_script_loaded(w));
    pass();
    // Speed 100 is clamped to 39, and ape 2 is the last to run, so the script got through all the
    // apes.
    EXPECT_EQ(ape(2)->velocity, 39);
}

} // namespace
} // namespace kivaro

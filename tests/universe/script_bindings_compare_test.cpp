// The script bindings against the independent model of entity/script_bindings_model.h:
// random scripts over random (often damaged) apes on a real island, each run through
// the program's pass and through the model's on copies of the same apes, comparing the
// whole ape records (so also every seed a script's `random` advances), whether the pass
// failed and the error list.
#include "sim/entity/being_cycle.h"
#include "sim/kivaro/error.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"
#include "sim/universe/world.h"

#include "entity/ape_world.h"
#include "entity/model_cases.h"
#include "entity/script_bindings_model.h"
#include "script_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kivaro {
namespace {

using model_cases::random_picks;

// Fixed, so every run builds its island from the same seed and a failing case can be met again.
constexpr uint32_t island_seed = 0x0B1A5C21;
constexpr uint32_t max_apes = 12;

#define KIVARO_SCRIPT_NAME_TEXT(name) #name,
// The text of each name sits at the position it has in KIVARO_SCRIPT_NAMES. The generators below
// index this table with the script_ constants, so the list and those constants must keep the same
// order.
const char* const name_text[] = {KIVARO_SCRIPT_NAMES(KIVARO_SCRIPT_NAME_TEXT)};
#undef KIVARO_SCRIPT_NAME_TEXT

using test_world::error_lines;

// A value a script may assign: ordinary, at a byte or 16-bit edge, or extreme.
std::string any_value(random_picks& r) {
    // Negative values are spelled as a subtraction, "0 - 5", so the script itself computes them.
    // The default branch also takes the last of the six draws, a small number below 300.
    switch (r.pick(6)) {
    case 0:
        return std::to_string(r.pick(40));
    case 1:
        return std::to_string(
            r.one_of<int32_t>({255, 256, 3840, 3841, 32767, 32768, 65535, 65536, 2147483647}));
    case 2:
        return "0 - " +
               std::to_string(r.one_of<int32_t>({1, 2, 3, 5, 12, 13, 255, 256, 32768, 2147483647}));
    case 3:
        return std::to_string(r.pick(65536));
    case 4:
        return "random";
    default:
        return std::to_string(r.pick(300));
    }
}

// One draw in five takes a value from the edge list, where 0 and 32767 lie inside the range of the
// ordinary draw and 32768, -1 and 65536 lie outside it. The rest fall in 0 to 32767, so most
// scripts get past the point check and reach what follows.
std::string point_value(random_picks& r) {
    switch (r.pick(5)) {
    case 0:
        return r.one_of<std::string>({"0", "32767", "32768", "0 - 1", "65536"});
    default:
        return std::to_string(r.pick(32768));
    }
}

// Usually a value from 0 to top, and about 15 times in 100 one outside. With top 31 the outside
// values are -1, 32 and -2147483647, so both the nearest misses and a far one turn up.
std::string small_value(random_picks& r, int32_t top) {
    if (r.chance(15)) {
        return r.one_of<std::string>({"0 - 1", std::to_string(top + 1), "0 - 2147483647"});
    }
    return std::to_string(r.pick(static_cast<uint32_t>(top + 1)));
}

std::string select_value(random_picks& r, uint32_t num) {
    if (r.chance(10)) {
        return r.one_of<std::string>({"0 - 1", std::to_string(num), std::to_string(num + 7)});
    }
    // With no apes the draw is made from a range of one, which gives "0" instead of drawing from
    // an empty range.
    return std::to_string(r.pick(num == 0 ? 1 : num));
}

// A readable name: any output name, a biology constant, or an input.
const char* any_readable(random_picks& r) {
    // The draw starts at the first name after the keywords. It ends just before
    // script_var_memory_affect only while script_keyword_count is 3, so a change in the number of
    // keywords must be carried into this literal.
    uint32_t index = script_keyword_count + r.pick(script_var_memory_affect - 3);
    return name_text[index];
}

// An assignable name: `brain_value`, any input, or one of the script's own.
std::string any_assignable(random_picks& r) {
    if (r.chance(15)) {
        return r.one_of<std::string>({"a", "b", "c"});
    }
    // The range ends just before script_var_memory_affect only while script_var_brain_value is 39.
    // Moving names about ahead of it shifts the top of the range unless the literal moves too.
    uint32_t index = script_var_brain_value + r.pick(script_var_memory_affect - 39);
    return name_text[index];
}

// One random statement.
std::string statement(random_picks& r, uint32_t num) {
    // Repeated and missing case labels set the weights: a plain copy of a readable name has two
    // draws in twelve, and the default, an assigned value, has the three draws 9 to 11.
    switch (r.pick(12)) {
    case 0:
        return "select_being = " + select_value(r, num) + ";";
    case 1:
        return std::string(r.chance(50) ? "test_x" : "test_y") + " = " + point_value(r) + ";";
    case 2:
        return std::string(r.one_of<const char*>({"brain_x", "brain_y", "brain_z"})) + " = " +
               small_value(r, 31) + ";";
    case 3:
        return "biology_operator = " + small_value(r, 16) + ";";
    case 4:
    case 5:
        return any_assignable(r) + " = " + any_readable(r) + ";";
    case 6:
        return any_assignable(r) + " = " + any_readable(r) + " + " + std::to_string(r.pick(9)) +
               ";";
    case 7:
        return "brain_value = " + small_value(r, 255) + ";";
    case 8:
        // Reaches the lowest 32-bit value in two steps, since -2147483647 - 1 is -2147483648 and
        // its positive counterpart does not fit a signed 32-bit number.
        return "a = 0 - 2147483647; a = a - 1; " + any_assignable(r) + " = a;";
    default:
        return any_assignable(r) + " = " + any_value(r) + ";";
    }
}

std::string random_script(random_picks& r, uint32_t num) {
    std::string text = "function(being){ ";
    uint32_t count = 1 + r.pick(14);
    for (uint32_t i = 0; i < count; i++) {
        text += statement(r, num) + " ";
    }
    if (r.chance(4)) {
        text += "while (1) { c = c + 1; } "; // stops at the step limit: nothing written back
    }
    return text + "}";
}

// Overwrites fields of one ape with a mix of edge values and plain random ones. It runs before the
// two passes, so both start from the same bytes; fields not set here keep what the ape already
// held.
void damage(random_picks& r, being* b) {
    // A world never holds a location past the island (a file with one is refused).
    b->location[0] =
        r.chance(5) ? r.one_of<uint16_t>({0, 32767}) : static_cast<uint16_t>(r.pick(32768));
    b->location[1] =
        r.chance(5) ? r.one_of<uint16_t>({0, 32767}) : static_cast<uint16_t>(r.pick(32768));
    b->direction_facing = r.any8();
    b->velocity = r.one_of<uint8_t>({0, 5, 39, 255});
    b->stored_energy = r.one_of<uint16_t>({0, 1, 100, 3000, 3840, 3855, 65535});
    b->height = r.any16();
    b->macro_state = r.any16();
    b->seed[0] = r.any16();
    b->seed[1] = r.any16();
    b->genetics[0] = r.any16() | (static_cast<uint32_t>(r.any16()) << 16);
    b->date_of_birth[0] = r.any16();
    b->date_of_birth[1] = r.one_of<uint16_t>({0, 1, 65535});
    b->honor = r.any8();
    b->parasites = r.any8();
    b->posture = r.any8();
    b->script_overrides = r.chance(50) ? 0 : r.any16();
    for (uint8_t& d : b->drives) {
        d = r.one_of<uint8_t>({0, 1, 127, 255});
    }
    for (uint16_t& g : b->goal) {
        g = r.chance(50) ? 0 : r.any16();
    }
    for (uint8_t& a : b->attention) {
        // Mostly small indexes from 0 to 7, with any byte at all the rest of the time, so that
        // both plausible and wild stored indexes are read back.
        a = r.chance(80) ? static_cast<uint8_t>(r.pick(8)) : r.any8();
    }
    for (uint8_t& p : b->learned_preference) {
        p = r.any8();
    }
    b->social[0].family_name[1] = r.chance(20) ? r.any16() : static_cast<uint16_t>(r.pick(4096));
    // Changes at most 64 cells of the brain, fewer when a cell is drawn twice. The other cells
    // keep their contents.
    for (int32_t i = 0; i < 64; i++) {
        b->brain[r.pick(brain_volume)] = r.any8();
    }
}

// Building an island is done once for the suite and the world is shared by its tests. Changes to
// the apes, their number and the time of day therefore carry over from one test to the next.
class ScriptBindingsCompare : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        w = new world;
        ASSERT_NE(sim_init(w, island_seed, init_start, display_area_size, map_frame_offset),
                  nullptr);
    }
    static void TearDownTestSuite() {
        // The simulation is closed while the world is still allocated, and only then is the world
        // deleted.
        sim_close(w);
        delete w;
        w = nullptr;
    }
    void SetUp() override {
        world_make_current(w);
        error_clear();
    }
    void TearDown() override {
        script_unload(w);
        error_clear();
    }

    static world* w;
};

world* ScriptBindingsCompare::w = nullptr;

// What one run leaves behind. The ape records are copied out because both runs work in the same
// array of the world, and the second would overwrite the results of the first.
struct outcome {
    bool loaded = false;
    bool failed = false;
    std::vector<being> apes;
    std::vector<std::string> errors;
};

// Puts the given apes into the world, loads the script there and runs it ape by ape as the program
// does, then takes the records and errors. The world's ape count is not set here: the caller must
// already have made it equal to apes.size(), as the loop and the copy back go by it.
outcome run_library(world* w, const std::string& text, const std::vector<being>& apes) {
    outcome out;
    pass_context pass = world_pass_context(w);
    std::copy(apes.begin(), apes.end(), pass.apes.beings);
    error_clear();
    // As a script file is read: filled, and made ready for reading by the loader.
    text_buffer_owner source(text_buffer_create());
    text_buffer_append_bytes(source.get(), reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<uint32_t>(text.size()));
    // If loading fails the loop is skipped, and the outcome still carries ape records and the
    // error list, so refused scripts are compared as well.
    out.loaded = script_load(w, source.get()) == 0;
    script_trace_free();
    if (out.loaded) {
        // The first failure ends the pass, so later apes keep their starting records. The model
        // has to stop at the same ape for the records to agree.
        for (uint32_t i = 0; i < pass.apes.num && !out.failed; i++) {
            being* ape = &pass.apes.beings[i];
            // The awake level is tested first, so an ape at level 0 is passed over without its
            // script being run.
            if (ape_awake_level(pass.apes, ape) != 0 && script_ape_pass(w, pass, ape) == -1) {
                out.failed = true;
            }
        }
    }
    script_unload(w);
    out.apes.assign(pass.apes.beings, pass.apes.beings + pass.apes.num);
    out.errors = error_lines();
    return out;
}

// The counterpart of run_library: it starts from the same apes in the same array, but parses the
// text itself, binds the names to the model and lets model_pass walk the apes. Nothing is loaded
// into the world, and the program belongs to this function.
outcome run_model(world* w, const std::string& text, const std::vector<being>& apes) {
    outcome out;
    pass_context pass = world_pass_context(w);
    std::copy(apes.begin(), apes.end(), pass.apes.beings);
    error_clear();
    text_buffer_owner source = script_source_of(text);
    script_program_owner program(script_parse(source.get()));
    script_trace_free();
    // Here loaded says only that parsing gave a program; what binding does has no effect on it.
    out.loaded = program != nullptr;
    if (program) {
        script_model::model_bind(program.get(), &pass.apes);
        out.failed = script_model::model_pass(program.get(), pass);
    }
    out.apes.assign(pass.apes.beings, pass.apes.beings + pass.apes.num);
    out.errors = error_lines();
    return out;
}

// Compares two outcomes and adds the script text to most messages, so a failure can be replayed by
// hand.
void expect_same(const outcome& library, const outcome& model, const std::string& text) {
    EXPECT_EQ(library.loaded, model.loaded) << text;
    EXPECT_EQ(library.failed, model.failed) << text;
    EXPECT_EQ(library.errors, model.errors) << text;
    // Fatal, unlike the checks above, because the loop indexes both lists by the length of the
    // first.
    ASSERT_EQ(library.apes.size(), model.apes.size());
    for (size_t i = 0; i < library.apes.size(); i++) {
        // Records are compared as raw bytes, so a write to a field the script did not name is
        // noticed too.
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&library.apes[i]);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&model.apes[i]);
        for (size_t k = 0; k < sizeof(being); k++) {
            if (a[k] != b[k]) {
                // The bytes are widened to int to print as numbers and not as characters.
                ADD_FAILURE() << "ape " << i << " differs at byte " << k << ": library "
                              << int{a[k]} << ", model " << int{b[k]} << "\n"
                              << text;
                // Only the first differing byte of an ape is reported; the loop then goes on to
                // the next ape.
                break;
            }
        }
    }
}

TEST_F(ScriptBindingsCompare, RandomScriptsOnRandomApes) {
    std::map<std::string, int> tally;
    model_cases::tally = &tally;
    // The fixed seed makes the run draw the same sequence of cases each time.
    random_picks r(0x5C21B7);
    pass_context pass = world_pass_context(w);
    ASSERT_GE(pass.apes.max, max_apes);
    const int cases = 1500;
    int failed_runs = 0;
    for (int c = 0; c < cases; c++) {
        // From 1 to 12 apes. The count is set before the records are copied, so the vector and the
        // world agree on it when the runs begin.
        pass.apes.num = 1 + r.pick(max_apes);
        // The copy is taken from the world as the previous case left it, so fields that damage
        // leaves alone build up changes from case to case. Running a single case by itself does
        // not give the same apes.
        std::vector<being> apes(pass.apes.beings, pass.apes.beings + pass.apes.num);
        for (being& b : apes) {
            damage(r, &b);
        }
        // Set once for the case, before both runs, so that neither sees a different time.
        w->apes.land->time = static_cast<uint16_t>(r.pick(1440));
        std::string text = random_script(r, pass.apes.num);
        // Counting is switched off around the program's run, so that the tally speaks for the
        // model alone.
        model_cases::tally = nullptr;
        outcome library = run_library(w, text, apes);
        model_cases::tally = &tally;
        outcome model = run_model(w, text, apes);
        failed_runs += model.failed ? 1 : 0;
        expect_same(library, model, text);
        // Stops at the first case that differs, which keeps the output short. The path checks
        // below may then fail as well, simply because fewer cases ran.
        if (HasFailure()) {
            break;
        }
    }
    // The map is local to this test, so the shared pointer is cleared before the map goes away.
    model_cases::tally = nullptr;
    // The cases reach every path of the model.
    for (const char* path : {"get random",
                             "error 9 biology_output",
                             "error 10 biology_operator",
                             "get biology_output",
                             "error 9 test_z",
                             "get test_z",
                             "error 9 is_visible",
                             "get is_visible",
                             "error 9 weather",
                             "get weather",
                             "error 9 brain read",
                             "get brain_value",
                             "error 8 read",
                             "get selected",
                             "error 8 set",
                             "error 10 brain set",
                             "error 9 brain set",
                             "set brain_value",
                             "set slot",
                             "before",
                             "after",
                             "after negative facing",
                             "after goal",
                             "pass asleep",
                             "pass failed",
                             "pass ran"}) {
        // Looking up a path that was not counted creates it with 0, so an unreached or misspelled
        // name fails here.
        EXPECT_GT(tally[path], 0) << path;
    }
    // With 1500 cases the failures must number from 151 to 1349. This guards the generator: if
    // nearly all scripts failed, or hardly any did, one side of the bindings would go almost
    // untested.
    EXPECT_GT(failed_runs, cases / 10);
    EXPECT_LT(failed_runs, cases * 9 / 10);
}

// The thresholds random scripts seldom reach, each just inside and just outside.
TEST_F(ScriptBindingsCompare, ThresholdsOnBothSides) {
    random_picks r(0x7AB1E);
    pass_context pass = world_pass_context(w);
    // Three apes make 0 to 2 the valid selections, which is what the bodies below rely on when
    // they select 2 and then 3.
    pass.apes.num = 3;
    std::vector<being> apes(pass.apes.beings, pass.apes.beings + pass.apes.num);
    for (being& b : apes) {
        damage(r, &b);
        b.stored_energy = 3000; // every ape runs
    }
    // Neighbouring entries often straddle one limit, such as biology_operator 16 and 17, or
    // brain_z 31 and 32. No expected result is written down: the test asks only that program and
    // model agree.
    const char* const bodies[] = {
        "test_x = 32767; test_y = 32767; a = test_z;",
        "test_x = 32768; a = test_z;",
        "test_y = 0 - 1; a = weather;",
        "test_x = 32768; a = is_visible;",
        "test_y = 32768; a = biology_output;",
        "biology_operator = 16; a = biology_output;",
        "biology_operator = 17; a = biology_output;",
        "biology_operator = 0 - 1; a = biology_output;",
        "brain_x = 31; brain_y = 31; brain_z = 31; brain_value = 255; a = brain_value;",
        "brain_z = 32; a = brain_value;",
        "brain_y = 0 - 1; brain_value = 1;",
        "brain_value = 256;",
        "brain_value = 0 - 1;",
        "select_being = 2; a = location_x; honor = 7;",
        "select_being = 3; a = location_x;",
        "select_being = 0 - 1; a = 1;",
        "a = state; b = id_number; c = date_of_birth; energy = date;",
        "vector_angle = 0 - 192; facing = vector_x; speed = vector_y;",
        "energy = 3841; speed = 0 - 1; height = 65537; facing = 0 - 256;",
        "goal_type = 4; goal_x = 0 - 1; goal_y = 65536;",
        "drive_hunger = 0 - 1; drive_social = 256; drive_fatigue = 255; drive_sex = 0;",
        "family_name_one = 0 - 1; family_name_two = 64;",
        "attention_actor_index = 0 - 13; attention_episode_index = 13; "
        "attention_body_index = 0 - 8;",
        "preference_mate_height_male = 256; preference_chat = 0 - 1; posture = 511;",
        "select_being = 1; honor = 300; parasites = 0 - 1; goal_type = 0 - 4;",
    };
    // Both runs copy the same apes in again, so no body sees the effects of the one before it.
    for (const char* body : bodies) {
        std::string text = std::string("function(being){ ") + body + " }";
        outcome library = run_library(w, text, apes);
        outcome model = run_model(w, text, apes);
        expect_same(library, model, text);
    }
    // Function names: an output or brain name cannot name a function, an input can, and
    // a selected entity out of range refuses the definition too.
    for (const char* text : {"function(vector_x){ a = 1; } function(being){ a = 2; }",
                             "function(brain_value){ a = 1; } function(being){ a = 2; }",
                             "function(speed){ a = 1; } function(being){ run(speed); }",
                             "function(being){ select_being = 9; } function(f){ a = 1; }"}) {
        // These texts are whole scripts with their own definitions, so they are run as they stand,
        // without the wrapping used above.
        outcome library = run_library(w, text, apes);
        outcome model = run_model(w, text, apes);
        expect_same(library, model, text);
    }
}

} // namespace
} // namespace kivaro

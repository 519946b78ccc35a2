/*
 * Binds a script program to a world, so that a script can read and change its apes while it runs.
 * script_load stops the current script, compiles the new text and installs it, handing the cycle
 * script_ape_pass to call and release_loaded to clean up. For an ape that is not asleep,
 * script_ape_pass starts a run with an empty set of variables: script_before_run fills them from
 * the ape and script_after_run writes them back. In between, script_get_value and
 * script_set_variable serve the script's reads and assignments through the world kept in
 * bindings_context. Two apes matter throughout: the running one, and the one select_being picks by
 * its index in the population.
 */
#include "sim/universe/script.h"

#include "sim/entity/ape.h"
#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/drives.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/cycle.h"
#include "sim/universe/world.h"

namespace kivaro {

namespace {

constexpr int32_t coordinate_limit = 32767; // ape units on each axis
// Tied to the factors 32 and 1024 in brain_cell, which assume 32 cells to a side; the three must
// change together.
constexpr int32_t brain_limit = 31;         // brain cells on each axis
constexpr int32_t energy_limit = 3840;
constexpr int32_t speed_limit = 39;
constexpr uint16_t goal_minutes = 1440; // a goal set by a script lasts a day

// Variables below script_first_slot_index have no slot, and the index is not checked here: a lower
// one would reach before the start of the array. script_set_variable turns such indexes away
// before it stores anything.
int32_t& slot(script_individual* individual, int32_t index) {
    return individual->values[index - script_first_slot_index];
}

int32_t slot_value(const script_individual* individual, int32_t index) {
    return individual->values[index - script_first_slot_index];
}

// The apes and land of the world the bindings were given, or none.
ape_array* bound_apes(void* context) {
    world* w = static_cast<world*>(context);
    return w != nullptr ? &w->apes : nullptr;
}

// The ape `select_being` names, or none (error 8) outside the population.
being* selected_entity(const ape_array* apes, const script_individual* individual) {
    const int32_t index = slot_value(individual, script_var_select_being);
    if (apes == nullptr || index < 0 || static_cast<uint32_t>(index) >= apes->num) {
        script_error(script_error_selected_entity);
        return nullptr;
    }
    return &apes->beings[index];
}

// Both ends count: 0 and 32767 are on the island, -1 and 32768 are not.
bool coordinate(int32_t value) {
    return value >= 0 && value <= coordinate_limit;
}

// The test point, or error 9 when either coordinate is off the island.
bool test_point(const script_individual* individual, int32_t* x, int32_t* y) {
    *x = slot_value(individual, script_var_test_x);
    *y = slot_value(individual, script_var_test_y);
    // Both outputs are already set at this point, so a caller may use them only when the result is
    // true.
    if (!coordinate(*x) || !coordinate(*y)) {
        script_error(script_error_coordinates);
        return false;
    }
    return true;
}

// The running ape's brain cell at (`brain_x`, `brain_y`, `brain_z`) of its current
// volume, or none (error 9) when a coordinate is outside the cube.
uint8_t* brain_cell(const script_individual* individual) {
    const int32_t x = slot_value(individual, script_var_brain_x);
    const int32_t y = slot_value(individual, script_var_brain_y);
    const int32_t z = slot_value(individual, script_var_brain_z);
    // Each axis is tested by itself because the sum below cannot show a bad one: x = 32, y = 0
    // would give the same offset as x = 0, y = 1.
    for (const int32_t axis : {x, y, z}) {
        if (axis < 0 || axis > brain_limit) {
            script_error(script_error_coordinates);
            return nullptr;
        }
    }
    if (individual->being == nullptr) {
        script_error(script_error_selected_entity);
        return nullptr;
    }
    // x runs fastest, then y, then z. Cell (1, 2, 3) is at 1 + 64 + 3072 = 3137, and the last one,
    // (31, 31, 31), at 32767.
    return &individual->being->brain[x + 32 * y + 1024 * z];
}

// One map cell covers 64 ape units on each axis, and the map is stored row by row along y. The
// point x = 130, y = 64 falls in column 2 of row 1, at map_dimension + 2. Nothing is checked here,
// so the coordinates must already be on the island and the land must not be null.
int32_t topography_at(const land* l, int32_t x, int32_t y) {
    return l->topography[(y >> 6) * map_dimension + (x >> 6)];
}

// A day count as a script reads it: day + millennium × 36400, wrapped to 32 bits.
int32_t script_date(const uint16_t* date) {
    // From millennium 58997 on the count passes 2147483647 (58997 × 36400 = 2147490800) and a
    // script reads it as a negative number.
    return static_cast<int32_t>(land_days(date));
}

// The value of an output variable; false after a reported error.
bool output_value(const ape_array& apes, script_individual* individual, int32_t index,
                  int32_t* value) {
    being* running = individual->being;
    const land* l = apes.land;
    int32_t x = 0;
    int32_t y = 0;
    // The outputs answered here depend on the running ape, the land, the test point or a constant,
    // so they can be read even while select_being names nobody. What is not found here goes on to
    // the selected entity below.
    switch (index) {
    case script_var_vector_x:
        *value = math_cosine(
                     static_cast<uint8_t>(slot_value(individual, script_var_vector_angle) & 255)) /
                 32;
        return true;
    case script_var_vector_y:
        *value =
            math_sine(static_cast<uint8_t>(slot_value(individual, script_var_vector_angle) & 255)) /
            32;
        return true;
    case script_var_random:
        *value = running != nullptr ? math_random(running->seed) : 0;
        return true;
    case script_var_water_level:
        *value = 128;
        return true;
    case script_var_biology_output: {
        if (!test_point(individual, &x, &y)) {
            return false;
        }
        const int32_t op = slot_value(individual, script_var_biology_operator);
        // The operator comes straight from the script and indexes biology_codes below, so it has
        // to be in range first.
        if (op < 0 || op >= biology_operators) {
            script_error(script_error_value_range);
            return false;
        }
        *value = land_operator_interpolated(l, x, y, biology_codes[op]);
        return true;
    }
    case script_var_hungry:
        *value = drives_hungry_energy;
        return true;
    case script_var_location_z:
        *value = (running != nullptr && l != nullptr)
                     ? topography_at(l, running->location[0], running->location[1])
                     : 0;
        return true;
    case script_var_test_z:
        if (!test_point(individual, &x, &y)) {
            return false;
        }
        *value = l != nullptr ? topography_at(l, x, y) : 0;
        return true;
    case script_var_is_visible:
        if (!test_point(individual, &x, &y)) {
            return false;
        }
        *value = (running != nullptr && ape_can_see(apes, running, x, y) != 0) ? 1 : 0;
        return true;
    case script_var_time:
        *value = l != nullptr ? l->time : 0;
        return true;
    case script_var_date:
        *value = l != nullptr ? script_date(l->date) : 0;
        return true;
    case script_var_current_being:
        *value = 0;
        return true;
    case script_var_number_beings:
        *value = static_cast<int32_t>(apes.num);
        return true;
    case script_var_weather:
        if (!test_point(individual, &x, &y)) {
            return false;
        }
        *value = l != nullptr ? weather_at(y, x, l) : 0;
        return true;
    case script_var_brain_value: {
        const uint8_t* cell = brain_cell(individual);
        if (cell == nullptr) {
            return false;
        }
        *value = *cell;
        return true;
    }
    default:
        break;
    }
    // The reads of the selected entity.
    const being* selected = selected_entity(&apes, individual);
    if (selected == nullptr) {
        return false;
    }
    switch (index) {
    case script_var_location_x:
        *value = selected->location[0];
        break;
    case script_var_location_y:
        *value = selected->location[1];
        break;
    case script_var_state:
        *value = selected->macro_state;
        break;
    case script_var_id_number:
        *value = static_cast<int32_t>(selected->genetics[0]);
        break;
    // Any index without a case in either switch ends up here and reads as the date of birth. A new
    // output variable therefore needs its own case, besides falling in the range script_get_value
    // lets through.
    default: // date_of_birth
        *value = script_date(selected->date_of_birth);
        break;
    }
    return true;
}

// The remainder of v ÷ divisor with the sign of v, as the byte it is stored in.
uint8_t signed_remainder_byte(int32_t v, int32_t divisor) {
    return static_cast<uint8_t>(v % divisor);
}

// The immediate write of an assignment to the selected entity, for the variables that
// have one.
void write_selected(being* selected, int32_t index, int32_t v) {
    // Changes the ape at once, in the middle of the run, which is how a script can affect an ape
    // other than the one it runs for. Variables without a case, such as facing, speed and energy,
    // change nothing here; they reach only the running ape, through script_after_run. Values are
    // cut to the width of the field rather than refused: an honor of 300 is stored as 44.
    const uint8_t byte = static_cast<uint8_t>(v);
    const uint16_t word = static_cast<uint16_t>(v);
    // A reference, so the two name cases change the ape's own code in place. Name one is in bits 0
    // to 5 and name two in bits 6 to 11, and setting one keeps the other: with name one at 3,
    // setting name two to 5 gives 3 + 5 × 64 = 323.
    uint16_t& family = selected->social[0].family_name[1];
    switch (index) {
    case script_var_honor:
        selected->honor = byte;
        return;
    case script_var_parasites:
        selected->parasites = byte;
        return;
    case script_var_height:
        selected->height = word;
        return;
    case script_var_family_name_one:
        family = static_cast<uint16_t>((family & ~63u) | (static_cast<uint32_t>(v) & 63u));
        return;
    case script_var_family_name_two:
        family =
            static_cast<uint16_t>((family & ~(63u << 6)) | ((static_cast<uint32_t>(v) & 63u) << 6));
        return;
    case script_var_goal_type:
        selected->goal[0] = signed_remainder_byte(v, 3);
        return;
    case script_var_goal_x:
        selected->goal[1] = word;
        return;
    case script_var_goal_y:
        selected->goal[2] = word;
        return;
    case script_var_drive_hunger:
    case script_var_drive_social:
    case script_var_drive_fatigue:
    case script_var_drive_sex:
        // The offset works only while the four drive variables are numbered in a row, in the order
        // of the drives array. script_before_run and script_after_run count on the same order.
        selected->drives[index - script_var_drive_hunger] = byte;
        return;
    case script_var_posture:
        selected->posture = byte;
        return;
    case script_var_attention_actor_index:
        selected->attention[0] = signed_remainder_byte(v, 12);
        return;
    case script_var_attention_episode_index:
        selected->attention[1] = signed_remainder_byte(v, 12);
        return;
    case script_var_attention_body_index:
        selected->attention[2] = signed_remainder_byte(v, 8);
        return;
    default:
        break;
    }
    // The preference variables are one unbroken run of numbers in the order of learned_preference,
    // so the distance from the first is the array index. A variable inserted between them would
    // shift the ones after it.
    if (index >= script_var_preference_mate_height_male && index <= script_var_preference_chat) {
        selected->learned_preference[index - script_var_preference_mate_height_male] = byte;
    }
}

// Given to the cycle by script_install as the way to drop a script. The program, its source text
// and the trace go together, so no text stays behind for a program that is gone.
void release_loaded(world* w) {
    w->loaded_script.reset();
    w->loaded_script_text.clear();
    script_trace_release(&w->trace);
}

int32_t clamp(int32_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : value;
}

} // namespace

// Splits reads in two: outputs worked out from the world are answered here, the rest goes to the
// plain interpreter. On failure *value is left as it was.
int32_t script_get_value(void* context, const script_program* program,
                         script_individual* individual, uint8_t kind, uint8_t index,
                         int32_t* value) {
    // The outputs lie in two ranges of indexes, with the biology constants between them, from just
    // after water_level up to biology_eagle.
    const bool output = kind == 't' && index >= script_keyword_count &&
                        (index <= script_var_water_level ||
                         (index > script_var_biology_eagle && index <= script_var_brain_value));
    if (!output) {
        // Numbers, keywords, the biology constants and the value slots.
        return script_plain_get_value(context, program, individual, kind, index, value);
    }
    const ape_array* apes = bound_apes(context);
    if (apes == nullptr) {
        return script_error(script_error_selected_entity);
    }
    int32_t read = 0;
    if (!output_value(*apes, individual, index, &read)) {
        return -1;
    }
    *value = read;
    return 0;
}

// The selected entity is checked before the variable is looked at, so every assignment fails while
// select_being is outside the population, even one that does not concern the selected entity.
int32_t script_set_variable(void* context, script_individual* individual, int32_t index,
                            int32_t value) {
    being* selected = selected_entity(bound_apes(context), individual);
    if (selected == nullptr) {
        return -1;
    }
    // A brain cell is written straight to the running ape's brain, not the selected one's, and no
    // slot is kept for it. A value outside 0 to 255 is refused, not cut to a byte.
    if (index == script_var_brain_value) {
        if (value < 0 || value > 255) {
            return script_error(script_error_value_range);
        }
        uint8_t* cell = brain_cell(individual);
        if (cell == nullptr) {
            return -1;
        }
        *cell = static_cast<uint8_t>(value);
        return 0;
    }
    if (index < script_first_slot_index) {
        return -1; // the interpreter reports what the name was used for
    }
    // Both steps are needed: the first changes the selected ape now, the second passes the
    // assignment to the interpreter's own variables, from which script_after_run later updates the
    // running ape.
    write_selected(selected, index, value);
    return script_plain_set_variable(context, individual, index, value);
}

// Loads the running ape's state into the slots that script_after_run writes back. The two must
// cover the same variables: one written back but not loaded here would overwrite the ape's value
// even if the script never touched it.
void script_before_run(void* /*context*/, script_individual* individual, being* ape) {
    const uint16_t family = ape_family_name_code(ape);
    slot(individual, script_var_facing) = ape->direction_facing;
    slot(individual, script_var_speed) = ape->velocity;
    slot(individual, script_var_energy) = ape->stored_energy;
    slot(individual, script_var_height) = ape->height;
    slot(individual, script_var_goal_type) = ape->goal[0];
    slot(individual, script_var_goal_x) = ape->goal[1];
    slot(individual, script_var_goal_y) = ape->goal[2];
    for (int32_t drive = 0; drive < 4; drive++) {
        slot(individual, script_var_drive_hunger + drive) = ape->drives[drive];
    }
    // Takes the code apart into its two six-bit halves: 323 gives 323 & 63 = 3 and 323 / 64 = 5.
    slot(individual, script_var_family_name_one) = family & 63;
    slot(individual, script_var_family_name_two) = (family / 64) & 63;
    slot(individual, script_var_honor) = ape->honor;
    slot(individual, script_var_parasites) = ape->parasites;
}

// Writes the slots back to the running ape, replacing whatever its fields held by the end of the
// run.
void script_after_run(void* /*context*/, script_individual* individual, being* ape) {
    const int32_t facing = slot_value(individual, script_var_facing);
    // Negated in 32 bits: -2147483648 has no positive counterpart.
    ape->direction_facing =
        facing >= 0 ? static_cast<uint8_t>(facing & 255)
                    : static_cast<uint8_t>(255u - ((0u - static_cast<uint32_t>(facing)) & 255u));
    // Clamped while still 32 bits wide, since the cast alone would wrap: a speed of 256 becomes 39
    // here, but would be 0 as a bare byte. Likewise -5 becomes 0, and an energy of 5000 becomes
    // 3840.
    ape->velocity =
        static_cast<uint8_t>(clamp(slot_value(individual, script_var_speed), 0, speed_limit));
    ape->stored_energy =
        static_cast<uint16_t>(clamp(slot_value(individual, script_var_energy), 0, energy_limit));
    ape->height = static_cast<uint16_t>(slot_value(individual, script_var_height));
    const int32_t goal_type = slot_value(individual, script_var_goal_type);
    // Zero leaves the ape's goal alone. The slot starts out with the ape's own goal type, so a
    // goal it already had also passes this test and has its time set to 1440 minutes again.
    if (goal_type != 0) {
        ape->script_overrides |= 1;
        ape->goal[1] = static_cast<uint16_t>(slot_value(individual, script_var_goal_x));
        ape->goal[2] = static_cast<uint16_t>(slot_value(individual, script_var_goal_y));
        ape->goal[0] = static_cast<uint16_t>(goal_type);
        ape->goal[3] = goal_minutes;
    }
    for (int32_t drive = 0; drive < 4; drive++) {
        const int32_t v = slot_value(individual, script_var_drive_hunger + drive);
        // A negative value leaves the drive as it is; others keep their low byte, so 300 is stored
        // as 44.
        if (v >= 0) {
            ape->drives[drive] = static_cast<uint8_t>(v);
        }
    }
    const uint32_t one = static_cast<uint32_t>(slot_value(individual, script_var_family_name_one));
    const uint32_t two = static_cast<uint32_t>(slot_value(individual, script_var_family_name_two));
    ape->social[0].family_name[1] = static_cast<uint16_t>((two & 255u) * 64u + (one & 255u));
    ape->honor = static_cast<uint8_t>(slot_value(individual, script_var_honor));
    ape->parasites = static_cast<uint8_t>(slot_value(individual, script_var_parasites));
}

// The step the cycle runs for an ape: 0 when there was nothing to do or the script ran through, -1
// when it failed.
int32_t script_ape_pass(world* w, const pass_context& pass, being* ape) {
    if (!w->loaded_script) {
        return 0;
    }
    if (ape_awake_level(pass.apes, ape) == awake_asleep) {
        return 0;
    }
    // Made anew for each call, so script variables do not carry over from one ape to the next or
    // from one pass to another.
    script_individual individual{};
    if (script_ape_run(w->loaded_script.get(), &individual, ape, script_before_run,
                       script_after_run, w) < 0) {
        // The run's variables end with this function, so the place of the failure is kept in the
        // world for later use.
        w->cycle.script_failed_at = individual.failed_position;
        return -1;
    }
    return 0;
}

// Turns the text in the buffer into a program, or returns none after a report. On entry the cursor
// must still stand at the end of the text, as it is taken for the length.
script_program_owner script_compile(text_buffer* buffer) {
    if (buffer->cursor > script_text_limit) {
        KIVARO_ERROR("Script file too large");
        return nullptr;
    }
    text_buffer_begin_reading(buffer);
    script_program_owner program(script_parse(buffer));
    // A text with no code at all (empty, or only spaces) would fail on every ape's first
    // run: it is refused here, where the user opening it sees why.
    if (program && script_code_end(program.get()) <= script_code_start) {
        script_error(script_error_no_main);
        program.reset();
    }
    return program;
}

// Makes a compiled program the world's script. The program must not be null, as it is used below
// without a test.
void script_install(world* w, script_program_owner program, std::string text) {
    w->loaded_script = std::move(program);
    w->loaded_script_text = std::move(text);
    // A trace file that cannot be made is reported, but the script is installed all the same.
    if (script_trace_on() && !script_trace_exists() && script_trace_create() != 0) {
        KIVARO_ERROR("Could not set up special use file");
    }
    script_program* loaded = w->loaded_script.get();
    // These bindings replace plain variable access with access to the world, and w is the context
    // they get back on each call. They are set before the cycle is given the pass, so no ape runs
    // the program without them.
    loaded->set_variable = script_set_variable;
    loaded->get_value = script_get_value;
    loaded->bindings_context = w;
    loaded->last_output_index = script_last_output_index;
    loaded->keyword_count = script_keyword_count;
    sim_cycle_set_script(w, script_ape_pass, release_loaded);
}

// Returns 0 with the new script in place, or -1 with no script at all.
int32_t script_load(world* w, text_buffer* buffer) {
    world_make_current(w);
    // The new program replaces the loaded one, also when it is refused.
    sim_cycle_set_script(w, nullptr, nullptr);
    w->loaded_script.reset();
    w->loaded_script_text.clear();
    // The text as read, before parsing strips it in place.
    std::string text;
    // A text over the limit is not copied; script_compile refuses it just below, so the empty copy
    // is never installed.
    if (buffer->cursor <= script_text_limit) {
        text.assign(reinterpret_cast<const char*>(buffer->data), buffer->cursor);
    }
    script_program_owner program = script_compile(buffer);
    if (!program) {
        return -1;
    }
    script_install(w, std::move(program), std::move(text));
    return 0;
}

// Does nothing without a script; otherwise the cycle does the release, having been given
// release_loaded when the script was installed.
void script_unload(world* w) {
    if (w->loaded_script) {
        sim_cycle_release_script(w);
    }
}

// Lets the file code load scripts through a callback. The world to load into arrives as an
// argument, so the context is unused and stays null.
void script_install_loader(world* w) {
    w->files.script_loader = [](void*, world* into, text_buffer* buffer) {
        return script_load(into, buffer);
    };
    w->files.script_loader_context = nullptr;
}

} // namespace kivaro

// An independent, literal model of how scripts see and drive the apes: what every script
// name reads, what every assignment writes at once, how an ape's values are loaded before
// a run and written back after it, and one ape's step of the script pass.  The model goes
// through the same interpreter as the program, with its own bindings, so that the two can
// be compared on copies of one world.
#pragma once

#include "sim/entity/ape.h"
#include "sim/entity/ape_array.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/brain.h"
#include "sim/kivaro/interpret.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"

#include "entity/model_cases.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kivaro::script_model {

// The values array begins at script_first_slot_index, so a smaller index would land before it;
// callers must have ruled that out. The result is a reference, used for both reading and writing.
inline int32_t& slot(script_individual* individual, int32_t index) {
    return individual->values[index - script_first_slot_index];
}

// Keeps map lookups in range: dividing by 64 then gives a row or column from 0 to 511.
inline bool point_ok(int32_t v) {
    return v >= 0 && v <= 32767;
}
inline bool brain_ok(int32_t v) {
    return v >= 0 && v <= 31;
}

// The selected entity, or none when `select_being` is out of range.
inline being* selected(ape_array* model_group, script_individual* individual) {
    int32_t s = slot(individual, script_var_select_being);
    // The selection is an array index: with three apes, 0 to 2 select one, while -1 and 3 select
    // none.
    if (s < 0 || static_cast<uint32_t>(s) >= model_group->num) {
        return nullptr;
    }
    return &model_group->beings[s];
}

// Does no checking of its own; the read and the assignment of brain_value both pass all three
// coordinates through brain_ok first.
inline int32_t brain_index(script_individual* individual) {
    return brain_cell(slot(individual, script_var_brain_x), slot(individual, script_var_brain_y),
                      slot(individual, script_var_brain_z));
}

inline int32_t map_height(const ape_array* model_group, int32_t x, int32_t y) {
    // Each tile covers 64 units and nothing is interpolated: the point (130, 70) falls in column 2
    // of row 1, at index map_dimension + 2.
    return model_group->land->topography[(y / 64) * map_dimension + (x / 64)];
}

// The model's bindings; their context is the apes they act on.
inline int32_t model_get_value(void* context, const script_program* program,
                               script_individual* individual, uint8_t kind, uint8_t index,
                               int32_t* value) {
    using model_cases::seen;
    // Tries the cheap answers first: literal numbers, biology constants, then plain slots. What
    // remains is computed, first from the running ape and the land, and last from the selected
    // entity. A name at or above script_first_slot_index therefore never reaches the switches, and
    // a failing read leaves the value unwritten.
    ape_array* model_group = static_cast<ape_array*>(context);
    if (kind == 'n') {
        seen("get number");
        *value = program->numbers[index];
        return 0;
    }
    // Keywords and kinds other than 't' and 'n' have no value. This refusal returns -1 directly,
    // without going through script_error.
    if (kind != 't' || index < script_keyword_count) {
        seen("get keyword");
        return -1;
    }
    // The constants count up from 0 at script_var_biology_area, just as biology_output counts its
    // index into biology_codes.
    if (index >= script_var_biology_area && index <= script_var_biology_eagle) {
        seen("get biology constant");
        *value = index - script_var_biology_area;
        return 0;
    }
    if (index >= script_first_slot_index) {
        seen("get slot");
        *value = slot(individual, index);
        return 0;
    }
    // This is the ape whose script is running, not the selected one. Hence location_z, random,
    // is_visible and brain_value answer for the runner even while another ape is selected.
    being* ape = individual->being;
    const land* l = model_group->land;
    // The test point is loaded for every computed name but checked only by those that use it, so
    // an invalid point does not disturb a read of time or date.
    int32_t tx = slot(individual, script_var_test_x);
    int32_t ty = slot(individual, script_var_test_y);
    switch (index) {
    // The mask wraps the angle into 0 to 255, so 256 reads as 0 and -1 as 255. The division by 32
    // truncates toward zero.
    case script_var_vector_x:
        *value =
            math_cosine(static_cast<uint8_t>(slot(individual, script_var_vector_angle) & 255)) / 32;
        return 0;
    case script_var_vector_y:
        *value =
            math_sine(static_cast<uint8_t>(slot(individual, script_var_vector_angle) & 255)) / 32;
        return 0;
    case script_var_random:
        seen("get random");
        *value = math_random(ape->seed);
        return 0;
    case script_var_water_level:
        *value = 128;
        return 0;
    case script_var_biology_output: {
        // Coordinates are checked before the operator: with test_x at -1 and the operator at 20,
        // the script gets the coordinates error. The operator check then bounds the index into
        // biology_codes.
        if (!point_ok(tx) || !point_ok(ty)) {
            seen("error 9 biology_output");
            return script_error(script_error_coordinates);
        }
        int32_t op = slot(individual, script_var_biology_operator);
        if (op < 0 || op > 16) {
            seen("error 10 biology_operator");
            return script_error(script_error_value_range);
        }
        seen("get biology_output");
        *value = land_operator_interpolated(l, tx, ty, biology_codes[op]);
        return 0;
    }
    case script_var_hungry:
        *value = 1280;
        return 0;
    case script_var_location_z:
        *value = map_height(model_group, ape->location[0], ape->location[1]);
        return 0;
    case script_var_test_z:
        if (!point_ok(tx) || !point_ok(ty)) {
            seen("error 9 test_z");
            return script_error(script_error_coordinates);
        }
        seen("get test_z");
        *value = map_height(model_group, tx, ty);
        return 0;
    case script_var_is_visible:
        if (!point_ok(tx) || !point_ok(ty)) {
            seen("error 9 is_visible");
            return script_error(script_error_coordinates);
        }
        seen("get is_visible");
        *value = ape_can_see(*model_group, ape, tx, ty) ? 1 : 0;
        return 0;
    case script_var_time:
        *value = l->time;
        return 0;
    // The two words combine as low + high × 36400, so 5 and 1 read as 36405. The sum is unsigned,
    // so a large high word wraps instead of overflowing a signed integer.
    case script_var_date:
        *value = static_cast<int32_t>(uint32_t{l->date[0]} + uint32_t{l->date[1]} * 36400u);
        return 0;
    case script_var_current_being:
        *value = 0;
        return 0;
    case script_var_number_beings:
        *value = static_cast<int32_t>(model_group->num);
        return 0;
    case script_var_weather:
        if (!point_ok(tx) || !point_ok(ty)) {
            seen("error 9 weather");
            return script_error(script_error_coordinates);
        }
        seen("get weather");
        *value = weather_at(ty, tx, l);
        return 0;
    case script_var_brain_value:
        if (!brain_ok(slot(individual, script_var_brain_x)) ||
            !brain_ok(slot(individual, script_var_brain_y)) ||
            !brain_ok(slot(individual, script_var_brain_z))) {
            seen("error 9 brain read");
            return script_error(script_error_coordinates);
        }
        seen("get brain_value");
        *value = ape->brain[brain_index(individual)];
        return 0;
    default:
        break;
    }
    // The reads of the selected entity.
    being* s = selected(model_group, individual);
    // Only names that got past the first switch need a valid selection, so an out-of-range
    // select_being does not stop a script from reading its slots, the time or its own brain.
    if (s == nullptr) {
        seen("error 8 read");
        return script_error(script_error_selected_entity);
    }
    seen("get selected");
    switch (index) {
    case script_var_location_x:
        *value = s->location[0];
        return 0;
    case script_var_location_y:
        *value = s->location[1];
        return 0;
    case script_var_state:
        *value = s->macro_state;
        return 0;
    // The first genome word is reinterpreted as signed, so an ape with its top bit set has a
    // negative id.
    case script_var_id_number:
        *value = static_cast<int32_t>(s->genetics[0]);
        return 0;
    case script_var_date_of_birth:
        *value = static_cast<int32_t>(uint32_t{s->date_of_birth[0]} +
                                      uint32_t{s->date_of_birth[1]} * 36400u);
        return 0;
    default:
        break;
    }
    // A name missing from both switches fails the test outright, so a gap in the model cannot pass
    // for an ordinary script error.
    ADD_FAILURE() << "model has no reading for name " << int{index};
    return -1;
}

inline int32_t model_set_variable(void* context, script_individual* individual, int32_t index,
                                  int32_t v) {
    using model_cases::seen;
    // Every assignment needs a valid selection, even one to a plain slot or to the runner's brain.
    // Once select_being holds an out-of-range value, later assignments fail too, including one to
    // select_being itself.
    being* s = selected(static_cast<ape_array*>(context), individual);
    if (s == nullptr) {
        seen("error 8 set");
        return script_error(script_error_selected_entity);
    }
    if (index == script_var_brain_value) {
        // Here the value is checked before the coordinates, so a 300 aimed at a bad cell reports
        // the value range. The write goes to the running ape's brain and returns early, leaving no
        // copy in a slot.
        if (v < 0 || v > 255) {
            seen("error 10 brain set");
            return script_error(script_error_value_range);
        }
        if (!brain_ok(slot(individual, script_var_brain_x)) ||
            !brain_ok(slot(individual, script_var_brain_y)) ||
            !brain_ok(slot(individual, script_var_brain_z))) {
            seen("error 9 brain set");
            return script_error(script_error_coordinates);
        }
        seen("set brain_value");
        individual->being->brain[brain_index(individual)] = static_cast<uint8_t>(v);
        return 0;
    }
    // Two six-bit halves share this word, and each assignment replaces its own half only. From 133
    // (2 × 64 + 5), setting the first half to 70 keeps 70 & 63 = 6 and gives 134.
    uint16_t family = s->social[0].family_name[1];
    // These writes reach the selected entity at once, narrowed to the field; the full value goes
    // on to the slot below.
    switch (index) {
    case script_var_honor:
        s->honor = static_cast<uint8_t>(v);
        break;
    case script_var_parasites:
        s->parasites = static_cast<uint8_t>(v);
        break;
    case script_var_height:
        s->height = static_cast<uint16_t>(v);
        break;
    case script_var_family_name_one:
        s->social[0].family_name[1] = static_cast<uint16_t>((family & ~63) | (v & 63));
        break;
    case script_var_family_name_two:
        s->social[0].family_name[1] =
            static_cast<uint16_t>((family & ~(63 << 6)) | ((v & 63) << 6));
        break;
    case script_var_goal_type:
        // The remainder keeps its sign before narrowing: 5 becomes 2, while -1 becomes 255.
        s->goal[0] = static_cast<uint8_t>(v % 3);
        break;
    case script_var_goal_x:
        s->goal[1] = static_cast<uint16_t>(v);
        break;
    case script_var_goal_y:
        s->goal[2] = static_cast<uint16_t>(v);
        break;
    case script_var_drive_hunger:
    case script_var_drive_social:
    case script_var_drive_fatigue:
    case script_var_drive_sex:
        s->drives[index - script_var_drive_hunger] = static_cast<uint8_t>(v);
        break;
    case script_var_posture:
        s->posture = static_cast<uint8_t>(v);
        break;
    case script_var_attention_actor_index:
        s->attention[0] = static_cast<uint8_t>(v % 12);
        break;
    case script_var_attention_episode_index:
        s->attention[1] = static_cast<uint8_t>(v % 12);
        break;
    case script_var_attention_body_index:
        s->attention[2] = static_cast<uint8_t>(v % 8);
        break;
    default:
        if (index >= script_var_preference_mate_height_male &&
            index <= script_var_preference_chat) {
            s->learned_preference[index - script_var_preference_mate_height_male] =
                static_cast<uint8_t>(v);
        }
        break;
    }
    // Keeps slot() inside the values array. The test follows the switch, so a field written above
    // stays written even when the name is refused here.
    if (index < script_first_slot_index || index >= script_name_limit) {
        seen("set refused");
        return -1;
    }
    seen("set slot");
    // The slot keeps the unreduced value: a height of 70000 becomes 4464 in the entity but stays
    // 70000 here. For the names that model_after_run copies back, the running ape receives this
    // value as well, even if another ape was selected.
    slot(individual, index) = v;
    return 0;
}

inline void model_before_run(void*, script_individual* individual, being* ape) {
    // Copies the running ape's fields into slots, so the script reads them as plain slots. A field
    // written back unconditionally by model_after_run must be loaded here, or an untouched slot
    // would overwrite it.
    model_cases::seen("before");
    slot(individual, script_var_facing) = ape->direction_facing;
    slot(individual, script_var_speed) = ape->velocity;
    slot(individual, script_var_energy) = ape->stored_energy;
    slot(individual, script_var_height) = ape->height;
    slot(individual, script_var_goal_type) = ape->goal[0];
    slot(individual, script_var_goal_x) = ape->goal[1];
    slot(individual, script_var_goal_y) = ape->goal[2];
    for (int32_t i = 0; i < 4; i++) {
        slot(individual, script_var_drive_hunger + i) = ape->drives[i];
    }
    uint16_t family = ape_family_name_code(ape);
    slot(individual, script_var_family_name_one) = family & 63;
    slot(individual, script_var_family_name_two) = (family / 64) & 63;
    slot(individual, script_var_honor) = ape->honor;
    slot(individual, script_var_parasites) = ape->parasites;
}

inline int32_t limit(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : (v > high ? high : v);
}

inline void model_after_run(void*, script_individual* individual, being* ape) {
    // Writes back whether or not the script assigned anything, so the limits apply even to an idle
    // script: a velocity of 60 before the run ends as 39.
    model_cases::seen("after");
    int32_t facing = slot(individual, script_var_facing);
    if (facing >= 0) {
        ape->direction_facing = static_cast<uint8_t>(facing & 255);
    } else {
        model_cases::seen("after negative facing");
        // Negative angles are mirrored, not wrapped: -1 gives 255 - 1 = 254 and -256 gives 255.
        // Negating as unsigned keeps the lowest int32 value from overflowing.
        ape->direction_facing =
            static_cast<uint8_t>(255 - ((0u - static_cast<uint32_t>(facing)) & 255));
    }
    // Limiting comes before narrowing, so 300 becomes 39 and not its low byte, 44.
    ape->velocity = static_cast<uint8_t>(limit(slot(individual, script_var_speed), 0, 39));
    ape->stored_energy = static_cast<uint16_t>(limit(slot(individual, script_var_energy), 0, 3840));
    ape->height = static_cast<uint16_t>(slot(individual, script_var_height));
    // The goal type was loaded before the run, so an ape that already had a goal enters here
    // without any assignment; its override bit is set and goal[3] starts again from 1440.
    if (slot(individual, script_var_goal_type) != 0) {
        model_cases::seen("after goal");
        ape->script_overrides |= 1;
        ape->goal[1] = static_cast<uint16_t>(slot(individual, script_var_goal_x));
        ape->goal[2] = static_cast<uint16_t>(slot(individual, script_var_goal_y));
        // Unlike the immediate assignment, this takes no remainder: a type of 5 is stored as 5,
        // not 2.
        ape->goal[0] = static_cast<uint16_t>(slot(individual, script_var_goal_type));
        ape->goal[3] = 1440;
    }
    for (int32_t i = 0; i < 4; i++) {
        int32_t d = slot(individual, script_var_drive_hunger + i);
        // A negative drive leaves the field as it stands; a value above 255 keeps its low byte, so
        // 300 becomes 44.
        if (d >= 0) {
            ape->drives[i] = static_cast<uint8_t>(d);
        }
    }
    // The halves are masked to eight bits and added, so a first half above 63 carries into the
    // second: 70 and 2 give 198, which splits again as 6 and 3.
    ape->social[0].family_name[1] =
        static_cast<uint16_t>((slot(individual, script_var_family_name_two) & 255) * 64 +
                              (slot(individual, script_var_family_name_one) & 255));
    ape->honor = static_cast<uint8_t>(slot(individual, script_var_honor));
    ape->parasites = static_cast<uint8_t>(slot(individual, script_var_parasites));
}

// Gives `program` the model's bindings, acting on the apes of `group`.
inline void model_bind(script_program* program, ape_array* group) {
    // The context is stored as a bare pointer and cast back to ape_array by both bindings, so the
    // group must stay alive as long as the program runs with them.
    program->get_value = model_get_value;
    program->set_variable = model_set_variable;
    program->bindings_context = group;
}

// One ape's step of the script pass: -1 when its run failed.
inline int32_t model_ape_pass(const script_program* program, const pass_context& pass, being* ape) {
    // A sleeping ape counts as success, so the pass goes on to the next one.
    if (ape_awake_level(pass.apes, ape) == 0) {
        model_cases::seen("pass asleep");
        return 0;
    }
    // A fresh, zeroed individual for each ape keeps one script's slots from leaking into the next
    // run. The program must already have been through model_bind, since the run uses the bindings
    // it carries.
    script_individual individual{};
    if (script_ape_run(program, &individual, ape, model_before_run, model_after_run, &pass.apes) !=
        0) {
        model_cases::seen("pass failed");
        return -1;
    }
    model_cases::seen("pass ran");
    return 0;
}

// The whole pass in array order; the apes after a failed one skip the script.  True
// when a run failed.
inline bool model_pass(const script_program* program, const pass_context& pass) {
    // Order matters, because a script can write to any ape it selects: later apes see what earlier
    // ones changed. On a failure, the changes already made stay in place.
    for (uint32_t i = 0; i < pass.apes.num; i++) {
        if (model_ape_pass(program, pass, &pass.apes.beings[i]) == -1) {
            return true;
        }
    }
    return false;
}

} // namespace kivaro::script_model

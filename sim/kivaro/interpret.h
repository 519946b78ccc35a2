// Ombrix, the program's own script language: parser, interpreter and trace.
//
// A script is parsed once into a compact byte code with a table of numbers and its own
// table of names, and then run statement by statement for one ape at a time.  The
// language reads and assigns variables only through the two bindings of its program, so
// that the simulation (or a test) decides what each variable means; the defaults below
// give the language on its own: numbers, the biology constants and one value slot per
// assignable name.
//
// A program is only read while it runs, so runs on several workers may share it; each
// run has its own `script_individual`.  The trace of the first run belongs to the world
// that runs the script and is guarded by its own lock.
//
// The compiled form is, in order: the code length (unsigned 32-bit, little-endian; the
// bytes of the token stream plus these 4), the token stream, the number count
// (unsigned 32-bit) and the numbers from entry 1 on (4 bytes each).  A token item is
// "=" and an operator index, "n" and a number index, "t" and a name index, or one of
// the bytes "(", ")", "{", "}", ";".
#pragma once

#include "sim/kivaro/text_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kivaro {

struct being;
struct script_program;
struct script_individual;

// --- limits ---

constexpr int32_t script_token_limit = 30;   // characters in one token
constexpr int32_t script_name_bytes = 32;    // one zero-padded entry of the name table
constexpr int32_t script_name_limit = 256;   // names, the fixed ones included
constexpr int32_t script_number_limit = 256; // numbers, entry 0 (always 0) included
constexpr int32_t script_brace_limit = 16;   // open braces, main's own included
constexpr uint32_t script_step_limit = 4096; // steps of one call of `script_run`
constexpr uint32_t script_code_start = 4;    // the first byte after the code length
constexpr int32_t script_call_limit = 65535; // highest function body position `run` takes
constexpr int32_t script_keyword_count = 4;
constexpr int32_t script_last_output_index = 39;
constexpr int32_t script_first_slot_index = 41; // the first name with a value slot
constexpr int32_t script_fixed_names = 113;     // user names are numbered from here

// --- the name table: the index of a name is its position ---

// The 113 fixed names in table order; a script's own names follow from 113 on.
// clang-format off
#define KIVARO_SCRIPT_NAMES(X) \
    /* keywords */ \
    X(function) X(run) X(while) X(if) \
    /* output only */ \
    X(vector_x) X(vector_y) X(random) X(water_level) \
    /* output-only constants naming the biology quantities; each reads as its index - 8 */ \
    X(biology_area) X(biology_height) X(biology_water) X(biology_moving_sun) \
    X(biology_total_sun) X(biology_salt) X(biology_bush) X(biology_grass) X(biology_tree) \
    X(biology_seaweed) X(biology_rockpool) X(biology_beach) X(biology_insect) X(biology_mouse) \
    X(biology_parrot) X(biology_lizard) X(biology_eagle) \
    /* output only */ \
    X(biology_output) X(hungry) X(location_z) X(test_z) X(is_visible) X(time) X(date) \
    X(current_being) X(number_beings) X(location_x) X(location_y) X(state) X(id_number) \
    X(date_of_birth) X(weather) \
    /* the brain cell, readable and assignable */ \
    X(brain_value) \
    /* input (assignable) */ \
    X(vector_angle) X(facing) X(speed) X(energy) X(honor) X(parasites) X(height) X(first_name) \
    X(family_name_one) X(family_name_two) X(goal_type) X(goal_x) X(goal_y) X(drive_hunger) \
    X(drive_social) X(drive_fatigue) X(drive_sex) X(brain_x) X(brain_y) X(brain_z) \
    X(select_being) X(test_x) X(test_y) X(biology_operator) X(posture) \
    X(preference_mate_height_male) X(preference_mate_height_female) \
    X(preference_mate_pigment_male) X(preference_mate_pigment_female) \
    X(preference_mate_hair_male) X(preference_mate_hair_female) X(preference_mate_frame_male) \
    X(preference_mate_frame_female) X(preference_groom_male) X(preference_groom_female) \
    X(preference_anecdote_event) X(preference_anecdote_affect) X(preference_chat) \
    X(attention_actor_index) X(attention_episode_index) X(attention_body_index) X(shout_content) \
    X(shout_heard) X(shout_counter) X(shout_volume) X(shout_family_first) X(shout_family_last) \
    X(social_graph_location_x) X(social_graph_location_y) X(social_graph_time) \
    X(social_graph_date) X(social_graph_century) X(social_graph_attraction) X(social_graph_fof) \
    X(social_graph_familiarity) X(social_graph_first_name) X(social_graph_family_first) \
    X(social_graph_family_last) X(memory_location_x) X(memory_location_y) X(memory_time) \
    X(memory_date) X(memory_century) X(memory_first_name_zero) X(memory_family_first_zero) \
    X(memory_family_last_zero) X(memory_first_name_one) X(memory_family_first_one) \
    X(memory_family_last_one) X(memory_event) X(memory_affect) \
    /* the main function's name */ \
    X(being)
// clang-format on

#define KIVARO_SCRIPT_NAME_INDEX(name) script_var_##name,
enum script_name_index : int32_t { KIVARO_SCRIPT_NAMES(KIVARO_SCRIPT_NAME_INDEX) };
#undef KIVARO_SCRIPT_NAME_INDEX
static_assert(script_var_being == script_fixed_names - 1);
static_assert(script_var_brain_value == script_first_slot_index - 1);

// --- operators: the index stored after "=" in the code ---

enum script_operator : uint8_t {
    script_op_minus,
    script_op_plus,
    script_op_multiply,
    script_op_and,
    script_op_xor,
    script_op_or,
    script_op_greater,
    script_op_less,
    script_op_equal,
    script_op_not_equal,
    script_op_logical_and,
    script_op_logical_or,
    script_op_divide,
    script_op_remainder,
    script_op_shift_right,
    script_op_shift_left,
    script_op_less_equal,
    script_op_greater_equal,
    script_op_assign, // only valid as the assignment sign
    script_operator_count
};

// The operator's text ("-", "+", ... "="), or none outside the table.
const char* script_operator_text(int32_t index);

// Applies an expression operator to a and b in signed 32-bit arithmetic with
// wrap-around.  Comparisons look at the wrapped difference a - b.  Division and
// remainder by 0 give 0.  "<<" shifts left by b for b >= 0 and right (arithmetic) by
// -b for b < 0; ">>" is "<<" with -b (negated with wrap-around); a shift by 32 or more gives 0, or
// the sign fill when shifting right.  Sets `*value` and returns 0, or -1 for "=" and indices
// outside the table.
int32_t script_apply(uint8_t index, int32_t a, int32_t b, int32_t* value);

// --- error codes ---

enum script_error_code : int32_t {
    script_error_unknown = 0,
    script_error_number_expected = 1,
    script_error_number_range = 2,
    script_error_maximum_numbers = 3,
    script_error_maximum_size = 4,
    script_error_maximum_variables = 5,
    script_error_syntax_buffer = 6,
    script_error_syntax_convert = 7,
    script_error_selected_entity = 8,
    script_error_coordinates = 9,
    script_error_value_range = 10,
    script_error_too_many_closing = 11,
    script_error_maximum_braces = 12,
    script_error_first_value = 13,
    script_error_second_value = 14,
    script_error_missing_equals = 15,
    script_error_no_command = 16,
    script_error_wrong_end = 17,
    script_error_line_start = 18,
    script_error_output_set = 19,
    script_error_without_brace_after = 20,
    script_error_function_not_variable = 21,
    script_error_non_function = 22,
    script_error_function_defined = 23,
    script_error_function_range = 24,
    script_error_without_semicolon = 25,
    script_error_without_open_brace = 26,
    script_error_function_setting = 27,
    script_error_starting_main = 28,
    script_error_code_after_main = 29,
    script_error_no_closing_brace = 30,
    script_error_code_outside_function = 31,
    script_error_input_without_equals = 32,
    script_error_assign_failed = 33,
    script_error_syntax_interpret = 34,
    script_error_no_main = 35,
    script_error_count
};

// Reports the code's message through the error list and returns -1; a code outside the
// table reports code 0.
int32_t script_error(int32_t code);
// The message and the explanation of a code (those of code 0 outside the table).
const char* script_error_message(int32_t code);
const char* script_error_explanation(int32_t code);

// --- the program ---

// The bindings of a program: how its names read and take values.  Both are called with
// the program's `bindings_context`, which whoever set the bindings gave with them (the
// simulation's bindings take their world).
//
// Reads the value of a value item (`kind` "n" with a number index, or "t" with a name
// index) into `*value`: 0, or -1 when the item has no value (a keyword, any other
// kind) or after a reported error.
using script_get_value_function = int32_t (*)(void* context, const script_program* program,
                                              script_individual* individual, uint8_t kind,
                                              uint8_t index, int32_t* value);
// Assigns `value` to the name `index`: 0, or -1 when the name cannot be assigned or
// after a reported error.
using script_set_variable_function = int32_t (*)(void* context, script_individual* individual,
                                                 int32_t index, int32_t value);

struct script_program {
    text_buffer* code;                    // the compiled form, ready for reading
    int32_t numbers[script_number_limit]; // distinct literals; entry 0 is 0
    int32_t number_count;
    char variable_names[script_name_limit][script_name_bytes]; // this program's own table
    int32_t name_count;
    int32_t main_index;        // `being`
    int32_t last_output_index; // highest output-only index
    int32_t keyword_count;     // also the first variable index
    script_set_variable_function set_variable;
    script_get_value_function get_value;
    void* bindings_context; // handed to both bindings; none with the default bindings
};

// Parses the script text of a buffer made ready for reading (the buffer is stripped in
// place).  Returns a new program with the default bindings, or none after a reported
// error; a failed parse releases the trace like `script_program_free`.
script_program* script_parse(text_buffer* source);
// Releases the program and its code and nulls the reference; the trace is untouched
// (for replacing a loaded script by a new one).
void script_program_release(script_program** program);
// Releases the program, its code and the trace buffer, turns tracing off and nulls the
// reference.
void script_program_free(script_program** program);

struct script_program_deleter {
    void operator()(script_program* program) const;
};
// Owns a program the way `script_program_release` releases it.
using script_program_owner = std::unique_ptr<script_program, script_program_deleter>;

// The end of the token stream: the code length, never past the compiled bytes.
uint32_t script_code_end(const script_program* program);

// The default bindings: a number reads its table entry; a name with a value slot
// (index 41 and above) reads and assigns its slot; the biology constants read as their
// index - 8; the other output names and `brain_value` read 0 and cannot be assigned;
// keywords have no value.  The simulation's bindings answer their own variables and
// hand the rest to these.
// They use no context.
int32_t script_plain_get_value(void* context, const script_program* program,
                               script_individual* individual, uint8_t kind, uint8_t index,
                               int32_t* value);
int32_t script_plain_set_variable(void* context, script_individual* individual, int32_t index,
                                  int32_t value);

// --- checking a script before it runs ---

// A place in a script's text: line and column, both from 1 (0 when unknown).
struct script_place {
    uint32_t line = 0;
    uint32_t column = 0;
};

// Where a parse found things: for every byte that stripping kept, its offset in the
// text; for every byte of the compiled code, the stripped offset its token starts at;
// and the stripped offset of a lexical error.
struct script_parse_places {
    std::vector<uint32_t> kept_from;
    std::vector<uint32_t> code_from;
    uint32_t failed_at = 0;
};
// Parses like `script_parse` and keeps the places, but reports nothing: the program, or
// none with the error code in `*code`.
script_program* script_parse_placed(text_buffer* source, script_parse_places* places,
                                    int32_t* code);

// What `script_check` found: the first error's code and where it is.
struct script_diagnosis {
    bool failed = false;
    int32_t code = 0;
    script_place place;
};

// Checks a whole script text before it is loaded: its tokens as the parser reads them,
// then every statement as a run would check it on reaching it, looking into every body
// whatever its condition.  A name run as a function must have been defined as one
// before, and every brace opened must be closed by the end.  Nothing goes to the error
// list.  Returns 0, or -1 with `diagnosis` set.  With `code_places` it receives the place
// in the text of every byte of the compiled code, to tell where a later run failed.
int32_t script_check(const uint8_t* text, uint32_t length, script_diagnosis* diagnosis,
                     std::vector<script_place>* code_places = nullptr);

// --- one run ---

// An open brace.  `saved_code[0]` tells its kind: 0 a plain brace (an `if` body or the
// main function); "n" or "t" a loop, whose condition's bytes from its first value are
// held in `saved_code` and whose body starts at `loop_position`; "f" a call not yet
// entered and "r" a call in progress, with the body position in bytes 1 to 4 and the
// return position in bytes 5 to 8.
struct script_brace {
    uint8_t saved_code[9];
    uint32_t loop_position;
};

struct script_individual {
    uint32_t resume_position; // where to go on; 0 starts from the beginning
    uint32_t interval;        // calls between two runs (0: every call)
    uint32_t countdown;       // calls left before the next run
    struct being* being;      // the ape this run is for
    int32_t values[script_name_limit - script_first_slot_index]; // names 41 to 255
    int32_t brace_depth;
    script_brace braces[script_brace_limit];
    bool main_started;
    uint32_t steps; // steps taken by the last call of `script_run`
    // The code position of the statement a failed run stopped at.
    uint32_t failed_position;
};

// Called before a fresh run to load the ape's values, and after a completed run to
// write them back, with the context the run was given.
using script_ape_function = void (*)(void* context, script_individual* individual,
                                     struct being* ape);

// Clears the braces, `main_started` and every value slot.  The program's numbers were
// filled when it was parsed, so runs never write the shared program.
void script_reset(script_individual* individual);
// Evaluates the expression at `position` that ends with `end` (")" or ";"): 3 for a
// single value, 7 for a value, an operator and a value, -1 after a reported error.
int32_t script_evaluate(script_individual* individual, const script_program* program,
                        uint32_t position, uint8_t end, int32_t* value);
// Executes the statement at `position`: the number of bytes to advance, 0 to let the run
// handle the innermost brace (a loop's end, a call), -1 after a reported error.
int32_t script_statement(const script_program* program, script_individual* individual,
                         uint32_t position);
// Runs from `resume_position` (or the start) until the end of the code, 4096 steps, or
// one step when `interval` is set; a paused run keeps its place in `resume_position`.
// 0 when finished or paused, -1 after a reported error (the individual must then not be
// resumed).
int32_t script_run(script_individual* individual, const script_program* program);
// One call for one ape: counts down `interval`, resets and loads a fresh run (`before`),
// runs, and writes a completed run back (`after`); both are called with `context`.  1
// while counting down, 0 after a run, -1 after a reported error.  `before` and `after`
// may be none.
int32_t script_ape_run(const script_program* program, script_individual* individual,
                       struct being* ape, script_ape_function before, script_ape_function after,
                       void* context);

// --- the trace ---

// The trace of the first run of a loaded script; every world owns one, and the calls
// below work on the current world's (sim/kivaro/context.h).  Tracing is on when a world starts
// and goes off for good when a run completes, when a program is freed, or after the
// first reported error, which is written into the trace.  The bindings create the
// buffer when they load a script.

struct script_trace {
    std::mutex lock; // guards the buffer and the indentation
    text_buffer* buffer = nullptr;
    int32_t depth = 0;
    std::atomic<bool> flag{true}; // tracing on
};

// Releases `trace`'s buffer and turns it off (a world does this when it closes).
void script_trace_release(script_trace* trace);

// Creates the trace buffer when tracing is on and none exists: 0, or -1 when it cannot
// be created (nothing is reported; the loader reports its own message).
int32_t script_trace_create();
bool script_trace_on();
bool script_trace_exists();
// A copy of the trace text so far (empty without a buffer).
std::string script_trace_text();
// Releases the trace buffer and turns tracing off.
void script_trace_free();
// Turns tracing on again with the indentation at 0, so that the next loaded script is
// traced (the trace buffer, if any, is kept).
void script_trace_enable();

} // namespace kivaro

// Checking a whole script before it is loaded.  A run checks each statement only when it
// reaches it, so a mistake in a body that a condition skips shows up days later, or
// never; this walk reads the compiled code once from start to end, entering every body,
// and applies the checks a run would make to each statement's form.  Values are not
// known here: only what the form of the code decides is checked.
#include "sim/kivaro/interpret.h"

#include <algorithm>
#include <utility>

namespace kivaro {

namespace {

// What a brace the walk is inside of was opened by.
enum brace_kind : uint8_t { brace_main, brace_function, brace_body };

struct code_walk {
    const script_program* program = nullptr;
    const uint8_t* bytes = nullptr;
    uint32_t end = 0;
    uint32_t failed_at = 0; // the code offset of the first error
    int32_t code = 0;
    std::vector<uint8_t> braces;
    std::vector<bool> functions; // names defined as functions so far
    std::vector<bool> assigned;  // names given a value so far
    // The runs met so far, as (name, offset): a body may run a function defined after it.
    std::vector<std::pair<int32_t, uint32_t>> runs;
    bool main_started = false;

    int32_t at(uint32_t offset) const { return offset < end ? bytes[offset] : -1; }

    // Keeps the first error; 0, for the callers to hand back.
    uint32_t fail(int32_t error, uint32_t offset) {
        code = error;
        failed_at = std::min(offset, end > 0 ? end - 1 : 0);
        return 0;
    }

    bool is_value(uint32_t offset) const {
        int32_t kind = at(offset);
        int32_t index = at(offset + 1);
        if (index < 0) {
            return false;
        }
        return kind == 'n' || (kind == 't' && index >= program->keyword_count);
    }

    // The expression at `offset` that ends with `close`: its length (3 or 7), or 0 after
    // an error.
    uint32_t expression(uint32_t offset, int32_t close) {
        if (!is_value(offset)) {
            return fail(script_error_first_value, offset);
        }
        if (at(offset + 2) == close) {
            return 3;
        }
        int32_t operation = at(offset + 3);
        if (at(offset + 2) != '=' || operation < 0) {
            return fail(script_error_missing_equals, offset + 2);
        }
        if (!is_value(offset + 4)) {
            return fail(script_error_second_value, offset + 4);
        }
        int32_t ignored = 0;
        if (script_apply(static_cast<uint8_t>(operation), 0, 1, &ignored) != 0) {
            return fail(script_error_no_command, offset + 2);
        }
        if (at(offset + 6) != close) {
            return fail(script_error_wrong_end, offset + 6);
        }
        return 7;
    }

    bool open(uint8_t kind, uint32_t offset) {
        if (braces.size() >= static_cast<size_t>(script_brace_limit)) {
            fail(script_error_maximum_braces, offset);
            return false;
        }
        braces.push_back(kind);
        return true;
    }

    // One keyword statement at `p`; the bytes to advance, or 0 after an error.
    uint32_t keyword(uint32_t p, int32_t word) {
        if (at(p + 2) != '(') {
            return fail(script_error_without_brace_after, p + 2);
        }
        uint32_t e = expression(p + 3, ')');
        if (e == 0) {
            return 0;
        }
        const uint32_t after = p + 3 + e;
        const int32_t name = at(p + 4);
        if (word == script_var_function || word == script_var_run) {
            if (at(p + 3) == 'n') {
                return fail(script_error_function_not_variable, p + 3);
            }
            if (e == 7) {
                return fail(script_error_non_function, p + 5);
            }
        }
        if (word == script_var_run) {
            runs.emplace_back(name, p + 3);
            if (at(after) != ';') {
                return fail(script_error_without_semicolon, after);
            }
            return after + 1 - p;
        }
        if (word == script_var_function && (functions[name] || assigned[name])) {
            return fail(script_error_function_defined, p + 3);
        }
        if (at(after) != '{') {
            return fail(script_error_without_open_brace, after);
        }
        if (word != script_var_function) {
            return open(brace_body, after) ? after + 1 - p : 0;
        }
        if (name < script_first_slot_index) {
            return fail(script_error_function_setting, p + 3);
        }
        functions[name] = true;
        if (name == program->main_index) {
            main_started = true;
            return open(brace_main, after) ? 7 : 0;
        }
        if (main_started) {
            return fail(script_error_code_after_main, p);
        }
        return open(brace_function, after) ? 7 : 0;
    }

    // One statement at `p`; the bytes to advance, or 0 after an error.
    uint32_t statement(uint32_t p) {
        const int32_t first = at(p);
        if (first == '}') {
            if (braces.empty()) {
                return fail(script_error_too_many_closing, p);
            }
            braces.pop_back();
            return 1;
        }
        const int32_t name = at(p + 1);
        if (first != 't' || name < 0) {
            return fail(script_error_line_start, p);
        }
        if (name >= program->keyword_count && name <= program->last_output_index) {
            return fail(script_error_output_set, p);
        }
        if (name < program->keyword_count) {
            return keyword(p, name);
        }
        // A function's body runs when main runs it.
        bool in_function = std::find(braces.begin(), braces.end(), brace_function) != braces.end();
        if (!main_started && !in_function) {
            return fail(script_error_code_outside_function, p);
        }
        if (at(p + 2) != '=' || at(p + 3) != script_op_assign) {
            return fail(script_error_input_without_equals, p + 2);
        }
        uint32_t e = expression(p + 4, ';');
        if (e == 0) {
            return 0;
        }
        assigned[name] = true;
        return e + 4;
    }

    bool walk() {
        functions.assign(script_name_limit, false);
        assigned.assign(script_name_limit, false);
        uint32_t p = script_code_start;
        while (p < end) {
            uint32_t advance = statement(p);
            if (advance == 0) {
                return false;
            }
            p += advance;
        }
        for (const auto& [name, offset] : runs) {
            if (!functions[name]) {
                return fail(script_error_function_range, offset) != 0;
            }
        }
        if (!braces.empty()) {
            fail(script_error_no_closing_brace, end);
        } else if (!main_started) {
            fail(script_error_no_main, end);
        }
        return code == 0;
    }
};

// The lines of a text, to tell the place of an offset in it.
struct text_lines {
    std::vector<uint32_t> starts; // the offset of every line's first byte
    uint32_t length;

    text_lines(const uint8_t* text, uint32_t bytes) : length(bytes) {
        starts.push_back(0);
        for (uint32_t i = 0; i < bytes; i++) {
            if (text[i] == '\n') {
                starts.push_back(i + 1);
            }
        }
    }
    script_place place(uint32_t offset) const {
        offset = std::min(offset, length);
        auto line = std::upper_bound(starts.begin(), starts.end(), offset) - 1;
        return {static_cast<uint32_t>(line - starts.begin()) + 1, offset - *line + 1};
    }
};

} // namespace

int32_t script_check(const uint8_t* text, uint32_t length, script_diagnosis* diagnosis,
                     std::vector<script_place>* code_places) {
    *diagnosis = script_diagnosis{};
    text_buffer_owner source(text_buffer_create());
    if (!source || (length > 0 && text_buffer_append_bytes(source.get(), text, length) != 0)) {
        diagnosis->failed = true;
        diagnosis->code = script_error_maximum_size;
        return -1;
    }
    text_buffer_begin_reading(source.get());
    script_parse_places places;
    int32_t code = 0;
    script_program_owner program(script_parse_placed(source.get(), &places, &code));
    const text_lines lines(text, length);
    // A stripped offset as a place in the text; the end of the text past the last one.
    auto original = [&](uint32_t stripped) {
        return stripped < places.kept_from.size() ? places.kept_from[stripped] : length;
    };
    if (!program) {
        diagnosis->failed = true;
        diagnosis->code = code;
        diagnosis->place = lines.place(original(places.failed_at));
        return -1;
    }
    code_walk walk;
    walk.program = program.get();
    walk.bytes = program->code->data;
    walk.end = script_code_end(program.get());
    auto place_of_code = [&](uint32_t offset) {
        if (offset >= walk.end || offset >= places.code_from.size()) {
            return lines.place(length);
        }
        return lines.place(original(places.code_from[offset]));
    };
    if (code_places != nullptr) {
        code_places->clear();
        for (uint32_t offset = 0; offset < walk.end; offset++) {
            code_places->push_back(place_of_code(offset));
        }
    }
    if (!walk.walk()) {
        diagnosis->failed = true;
        diagnosis->code = walk.code;
        // What is missing at the end is missing after the last character.
        const bool at_end =
            walk.code == script_error_no_closing_brace || walk.code == script_error_no_main;
        diagnosis->place = at_end ? lines.place(length) : place_of_code(walk.failed_at);
        return -1;
    }
    return 0;
}

} // namespace kivaro

// The Ombrix interpreter: expressions, statements, braces and loops, runs, and the trace.
#include "sim/kivaro/interpret.h"

#include "sim/kivaro/context.h"
#include "sim/kivaro/error.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace kivaro {

namespace {

// --- the trace ---

// The current world's trace.  The buffer and the indentation are guarded by its lock.  The
// error list calls its hook while holding its own lock and the hook then takes this one,
// so nothing here reports an error while holding it: appends to the trace grow silently.
script_trace* current_trace() {
    // No trace exists without a current world or when its trace is none, so the functions below
    // that use the current trace test for null first.
    const kivaro_context* context = context_current();
    return context != nullptr ? context->trace : nullptr;
}

// The caller holds the trace's lock and has found a buffer; neither is checked here.
void trace_append(script_trace* trace, const std::string& text) {
    text_buffer_append_bytes(trace->buffer, reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<uint32_t>(text.size()), false);
}

// Ends the current line and indents the next by two spaces per level, so a depth of 3 gives a line
// end and six spaces. The depth must already be the one meant for the next entry.
void trace_new_line(script_trace* trace) {
    std::string line = "\r\n";
    line.append(static_cast<size_t>(trace->depth) * 2, ' ');
    trace_append(trace, line);
}

// A cheap test without the lock, used to avoid building text while tracing is off. It decides
// nothing for good: trace_entry looks at the flag again under the lock.
bool tracing() {
    script_trace* trace = current_trace();
    return trace != nullptr && trace->flag.load(std::memory_order_relaxed);
}

// Writes one whole entry under the lock, so that entries of runs on other workers never
// interleave with it.  `depth_change` is applied before the line end that follows.
void trace_entry(const std::string& text, int32_t depth_change) {
    script_trace* trace = current_trace();
    if (trace == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(trace->lock);
    // The flag may have gone off between the caller's test and the taking of the lock, and tracing
    // can be on before a buffer has been created.
    if (!trace->flag.load() || trace->buffer == nullptr) {
        return;
    }
    trace_append(trace, text);
    trace->depth += depth_change;
    if (trace->depth < 0) {
        trace->depth = 0;
    }
    trace_new_line(trace);
}

// The mask keeps the index within the 256 entries of the table, whatever value it is given.
const char* name_of(const script_program* program, int32_t index) {
    return program->variable_names[index & (script_name_limit - 1)];
}

// The entries, each built only while tracing is on.

void trace_opening(const char* prefix, const script_program* program, int32_t name) {
    if (tracing()) {
        trace_entry(std::string(prefix) + name_of(program, name) + " ){", 1);
    }
}

// The condition itself is not written, only empty parentheses. A false one is closed on the same
// line and leaves the depth alone, because its body is skipped and no closing entry will follow; a
// true one indents until trace_closing.
void trace_condition(const script_program* program, int32_t keyword, int32_t value) {
    if (tracing()) {
        trace_entry(std::string(name_of(program, keyword)) + " ( ) {" + (value == 0 ? " }" : ""),
                    value == 0 ? 0 : 1);
    }
}

void trace_assignment(const script_program* program, int32_t name, int32_t value) {
    if (tracing()) {
        trace_entry(std::string(name_of(program, name)) + " = " + std::to_string(value) + " ;", 0);
    }
}

void trace_closing() {
    if (tracing()) {
        trace_entry("}", -1);
    }
}

// The trace hook of the error list; its context is the trace it writes into.
void trace_error_hook(void* context, const char* line) {
    script_trace* trace = static_cast<script_trace*>(context);
    // The hook works on the trace handed over as its context, not on the current world's. This
    // first test spares the lock once tracing is off; the second, under the lock, is the one that
    // counts.
    if (trace == nullptr || !trace->flag.load()) {
        return;
    }
    std::lock_guard<std::mutex> guard(trace->lock);
    if (!trace->flag.load() || trace->buffer == nullptr) {
        return;
    }
    trace_append(trace, std::string(" [ ERROR : ") + line + " ]");
    trace_new_line(trace);
    // Only the first error enters the trace: with the flag off, later errors and entries return
    // early until tracing is enabled again.
    trace->flag.store(false);
}

// Turns tracing off but keeps the buffer, so the text of the completed run can still be read.
void trace_end() {
    script_trace* trace = current_trace();
    if (trace == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(trace->lock);
    trace->flag.store(false);
}

// --- reading the code ---

// A window onto compiled bytes that never reads past their end: a missing byte reads
// as -1, which matches no item, so a truncated statement gives the error that a wrong
// byte in its place would give.
struct code_view {
    const uint8_t* bytes;
    uint32_t position;
    uint32_t end;

    int32_t at(uint32_t offset) const {
        // The sum is formed in 64 bits, so a position near the top of the 32-bit range cannot wrap
        // round to a small index that would pass the test.
        uint64_t index = uint64_t{position} + offset;
        return index < end ? bytes[index] : -1;
    }
    code_view from(uint32_t offset) const {
        return {bytes, static_cast<uint32_t>(position + offset), end};
    }
};

// The view ends where the token stream ends, so the number table stored behind it is never read as
// statements.
code_view view_of(const script_program* program, uint32_t position) {
    return {program->code->data, position, script_code_end(program)};
}

// Puts the word together lowest byte first, independent of the machine's own byte order and of
// alignment. It is the reverse of write_word: 300 is kept as 44, 1, 0, 0 and read back as 44 +
// 256.
uint32_t read_word(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void write_word(uint8_t* bytes, uint32_t word) {
    for (int32_t i = 0; i < 4; i++) {
        bytes[i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

// Reads the value item at `offset` of the view; false when there is none or the binding
// has no value for it.
bool read_value(const script_program* program, script_individual* individual, const code_view& view,
                uint32_t offset, int32_t* value) {
    // An item is two bytes, its kind and its index. If either lies past the end of the view, the
    // read fails before the binding is called.
    int32_t kind = view.at(offset);
    int32_t index = view.at(offset + 1);
    if ((kind != 'n' && kind != 't') || index < 0) {
        return false;
    }
    return program->get_value(program->bindings_context, program, individual,
                              static_cast<uint8_t>(kind), static_cast<uint8_t>(index), value) == 0;
}

// An expression is either a value and the end byte (2 + 1 = 3 bytes) or a value, "=" with its
// operator, a value and the end byte (2 + 2 + 2 + 1 = 7 bytes). The result is the length including
// the end byte, from which callers work out where the next item lies. The value is written only on
// success.
int32_t evaluate(script_individual* individual, const script_program* program,
                 const code_view& view, uint8_t end, int32_t* value) {
    int32_t a = 0;
    if (!read_value(program, individual, view, 0, &a)) {
        return script_error(script_error_first_value);
    }
    if (view.at(2) == end) {
        *value = a;
        return 3;
    }
    int32_t operation = view.at(3);
    if (view.at(2) != '=' || operation < 0) {
        return script_error(script_error_missing_equals);
    }
    int32_t b = 0;
    if (!read_value(program, individual, view, 4, &b)) {
        return script_error(script_error_second_value);
    }
    int32_t result = 0;
    // The assignment sign is also stored after "=", but script_apply refuses it, so it is reported
    // here as no command.
    if (script_apply(static_cast<uint8_t>(operation), a, b, &result) != 0) {
        return script_error(script_error_no_command);
    }
    if (view.at(6) != end) {
        return script_error(script_error_wrong_end);
    }
    *value = result;
    return 7;
}

// --- braces ---

bool push_brace(script_individual* individual, const uint8_t (&saved)[9], uint32_t loop_position) {
    // A full stack is only signalled, not reported, because the callers differ in what they say:
    // starting the main function reports a second error of its own.
    if (individual->brace_depth >= script_brace_limit) {
        return false;
    }
    script_brace& brace = individual->braces[individual->brace_depth++];
    std::memcpy(brace.saved_code, saved, sizeof(saved));
    brace.loop_position = loop_position;
    return true;
}

// The kind byte of a loop is the first byte of its saved condition, and a condition that has been
// evaluated begins with a number or a name item.
bool is_loop(uint8_t kind) {
    return kind == 'n' || kind == 't';
}
bool is_call(uint8_t kind) {
    return kind == 'f' || kind == 'r';
}

// The distance from the statement to just past the "}" that closes the body opened at
// `body`: items are stepped over whole, so an index byte never counts as a brace.
int32_t skip_body(const code_view& statement, uint32_t body) {
    // Starts at 1 for the brace already opened before the body. Each round moves forward by at
    // least one byte and a missing byte ends the search with an error, so the loop ends on
    // truncated code too.
    int32_t count = 1;
    uint32_t offset = body;
    while (count > 0) {
        int32_t byte = statement.at(offset);
        if (byte < 0) {
            return script_error(script_error_no_closing_brace);
        }
        // The second byte of these items may have the value of a brace: the name with index 125 is
        // stored as "t" and 125, which is also the code of "}". Counting single bytes would end
        // the body there.
        if (byte == '=' || byte == 'n' || byte == 't') {
            if (statement.at(offset + 1) < 0) {
                return script_error(script_error_no_closing_brace);
            }
            offset += 2;
            continue;
        }
        count += (byte == '{') ? 1 : (byte == '}') ? -1 : 0;
        offset++;
    }
    return static_cast<int32_t>(offset);
}

// --- statements ---

int32_t keyword_statement(const script_program* program, script_individual* individual,
                          const code_view& view, int32_t keyword) {
    // Offsets in the view count from the start of the statement, while stored call, function and
    // loop positions count from the start of the code. This value turns the one into the other.
    const uint32_t p = view.position;
    if (view.at(2) != '(') {
        return script_error(script_error_without_brace_after);
    }
    int32_t value = 0;
    int32_t e = evaluate(individual, program, view.from(3), ')', &value);
    if (e < 0) {
        return -1;
    }
    // The expression starts at byte 3 and its length includes the ")". A single value gives 3 + 3
    // = 6, and one with an operator gives 3 + 7 = 10.
    const uint32_t after = 3 + static_cast<uint32_t>(e); // the byte after ")"

    if (keyword == script_var_if || keyword == script_var_while) {
        trace_condition(program, keyword, value);
    } else {
        // The other two keywords, run and function, need exactly one name between the parentheses.
        // A number or an expression with an operator is refused, so from here on their statement
        // has a fixed length of 7 bytes.
        if (view.at(3) == 'n') {
            return script_error(script_error_function_not_variable);
        }
        if (e == 7) {
            return script_error(script_error_non_function);
        }
    }
    const int32_t name = view.at(4);

    if (keyword == script_var_run) {
        // The value of the name is the code position of the function's body. A name that still
        // reads 0 has no body to go to, so it fails this range.
        if (value < 1 || value > script_call_limit) {
            return script_error(script_error_function_range);
        }
        if (view.at(after) != ';') {
            return script_error(script_error_without_semicolon);
        }
        // The call is only prepared here: byte 0 is its kind, bytes 1 to 4 the body's position and
        // bytes 5 to 8 the place just after the ";", which is 7 bytes on. For a statement at 40
        // and a body at 11, the words are 11 and 47.
        uint8_t call[9] = {'f'};
        write_word(call + 1, static_cast<uint32_t>(value));
        write_word(call + 5, p + 7);
        if (!push_brace(individual, call, 0)) {
            return script_error(script_error_maximum_braces);
        }
        trace_opening("run( ", program, name);
        // Returning 0 makes script_run call close_innermost, which finds the "f" brace just pushed
        // and jumps to the body.
        return 0;
    }
    // A nonzero value means the name already holds something, such as the position of an earlier
    // definition.
    if (keyword == script_var_function && value != 0) {
        return script_error(script_error_function_defined);
    }
    if (view.at(after) != '{') {
        return script_error(script_error_without_open_brace);
    }
    const uint8_t plain[9] = {};

    if (keyword == script_var_function) {
        // Records where the body begins, just past the "{" at byte 6. A later run statement reads
        // this position back through get_value.
        if (program->set_variable(program->bindings_context, individual, name,
                                  static_cast<int32_t>(p + 7)) != 0) {
            return script_error(script_error_function_setting);
        }
        // The main function is entered at once, by advancing 7 bytes into its body. Any other
        // function is only recorded and its body stepped over, to be executed when a run statement
        // calls it.
        if (name == program->main_index) {
            if (!push_brace(individual, plain, 0)) {
                script_error(script_error_maximum_braces);
                return script_error(script_error_starting_main);
            }
            individual->main_started = true;
            trace_opening("function( ", program, name);
            return 7;
        }
        // Other definitions must come before the main function, since the flag stays set from its
        // start until script_reset.
        if (individual->main_started) {
            return script_error(script_error_code_after_main);
        }
        return skip_body(view, 7);
    }
    // The body starts one byte after the "{" and is skipped whole. No brace is pushed, so the run
    // goes on behind the matching "}".
    if (value == 0) {
        return skip_body(view, after + 1);
    }
    if (keyword == script_var_if) {
        if (!push_brace(individual, plain, 0)) {
            return script_error(script_error_maximum_braces);
        }
        return e + 4;
    }
    // A loop keeps the bytes of its condition, from the first value on.
    uint8_t condition[9];
    // The expression takes 3 or 7 bytes, so nine always hold it with its ")". The surplus bytes
    // belong to what follows and are never evaluated, and those past the end of the code become 0.
    for (uint32_t i = 0; i < 9; i++) {
        int32_t byte = view.at(3 + i);
        condition[i] = static_cast<uint8_t>(byte < 0 ? 0 : byte);
    }
    // The loop position is absolute, the first byte after the "{", whereas the value returned
    // below is the distance to the same place: e + 4 equals after + 1.
    if (!push_brace(individual, condition, p + after + 1)) {
        return script_error(script_error_maximum_braces);
    }
    return e + 4;
}

int32_t statement(const script_program* program, script_individual* individual, uint32_t position) {
    const code_view view = view_of(program, position);
    const int32_t first = view.at(0);
    if (first == '}') {
        if (individual->brace_depth == 0) {
            return script_error(script_error_too_many_closing);
        }
        uint8_t kind = individual->braces[individual->brace_depth - 1].saved_code[0];
        // A plain brace is finished here. For a loop or a call the brace stays on the stack and 0
        // is returned, because the next position depends on what it saved and is chosen by
        // close_innermost.
        if (is_loop(kind) || is_call(kind)) {
            return 0;
        }
        individual->brace_depth--;
        trace_closing();
        return 1;
    }
    const int32_t name = view.at(1);
    if (first != 't' || name < 0) {
        return script_error(script_error_line_start);
    }
    // Names are grouped by index: below keyword_count are the keywords, up to last_output_index
    // the read-only names, and above that the names that may stand on the left of an assignment.
    if (name >= program->keyword_count && name <= program->last_output_index) {
        return script_error(script_error_output_set);
    }
    if (name < program->keyword_count) {
        return keyword_statement(program, individual, view, name);
    }
    // Bodies of other functions are skipped when defined, so an assignment reached before the main
    // function has started counts as lying outside.
    if (!individual->main_started) {
        return script_error(script_error_code_outside_function);
    }
    if (view.at(2) != '=' || view.at(3) != script_op_assign) {
        return script_error(script_error_input_without_equals);
    }
    int32_t value = 0;
    // The name item and the assignment sign take 4 bytes, so the right side starts at 4. The whole
    // statement is then 4 + 3 = 7 or 4 + 7 = 11 bytes long.
    int32_t e = evaluate(individual, program, view.from(4), ';', &value);
    if (e < 0) {
        return -1;
    }
    if (program->set_variable(program->bindings_context, individual, name, value) != 0) {
        return script_error(script_error_assign_failed);
    }
    trace_assignment(program, name, value);
    return e + 4;
}

// Handles the innermost brace after a statement left it to the run: the end of a call,
// the entry into a call, or the end of a loop's body.  0, or -1 after a reported error.
int32_t close_innermost(const script_program* program, script_individual* individual,
                        uint32_t* position) {
    if (individual->brace_depth == 0) {
        return script_error(script_error_too_many_closing);
    }
    // On success each path below sets the next position itself. On failure the position is left as
    // it was, so that the run can report where it stopped.
    script_brace& brace = individual->braces[individual->brace_depth - 1];
    uint8_t kind = brace.saved_code[0];
    if (kind == 'r') {
        *position = read_word(brace.saved_code + 5);
        individual->brace_depth--;
        trace_closing();
        return 0;
    }
    if (kind == 'f') {
        // The same brace serves the whole call: marked "r", it stays on the stack while the body
        // runs, and the "}" of the body then finds the return position in it. A call therefore
        // takes one of the 16 levels.
        brace.saved_code[0] = 'r';
        *position = read_word(brace.saved_code + 1);
        return 0;
    }
    if (!is_loop(kind)) {
        return script_error(script_error_syntax_interpret);
    }
    int32_t value = 0;
    // The view covers just the nine saved bytes, from 0. The operands are read afresh through the
    // binding on each pass, so assignments made in the body decide whether the loop goes on.
    const code_view condition{brace.saved_code, 0, sizeof(brace.saved_code)};
    if (evaluate(individual, program, condition, ')', &value) < 0) {
        return -1;
    }
    if (value != 0) {
        *position = brace.loop_position;
        return 0;
    }
    // The position still points at the "}" of the loop, so leaving it means stepping over that one
    // byte.
    individual->brace_depth--;
    trace_closing();
    *position += 1;
    return 0;
}

// Counts outside 0 to 31 are settled before any shift, since C++ does not define them. The left
// shift is made on unsigned bits, so high bits simply drop out. For example, -8 with a count of -1
// gives -4, and with -40 gives -1.
int32_t shift_left(int32_t a, int32_t b) {
    if (b >= 0) {
        return b >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(a) << b);
    }
    if (b <= -32) {
        return a < 0 ? -1 : 0;
    }
    return a >> -b;
}

// The tests run in order, so that the code is reached through a program known to exist. The
// bindings are checked once here, and the functions behind it call them without asking again.
int32_t check_run(const script_program* program, const script_individual* individual) {
    if (program == nullptr || program->code == nullptr || program->code->data == nullptr) {
        return KIVARO_ERROR("No code provided");
    }
    if (individual == nullptr) {
        return KIVARO_ERROR("No values provided");
    }
    if (program->get_value == nullptr || program->set_variable == nullptr) {
        return KIVARO_ERROR("No numbers provided");
    }
    return 0;
}

} // namespace

int32_t script_apply(uint8_t index, int32_t a, int32_t b, int32_t* value) {
    // Sums, differences and products wrap: formed in unsigned 32 bits.
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    // The comparisons use this wrapped difference. With a = 2147483647 and b = -1 it is
    // -2147483648, so "greater" gives 0 and "less" gives 1. Equality is not affected, as the
    // difference is 0 only for equal values.
    const int32_t d = static_cast<int32_t>(ua - ub);
    switch (index) {
    case script_op_minus:
        *value = d;
        break;
    case script_op_plus:
        *value = static_cast<int32_t>(ua + ub);
        break;
    case script_op_multiply:
        *value = static_cast<int32_t>(ua * ub);
        break;
    case script_op_and:
        *value = a & b;
        break;
    case script_op_xor:
        *value = a ^ b;
        break;
    case script_op_or:
        *value = a | b;
        break;
    case script_op_greater:
        *value = d > 0;
        break;
    case script_op_less:
        *value = d < 0;
        break;
    case script_op_equal:
        *value = d == 0;
        break;
    case script_op_not_equal:
        *value = d != 0;
        break;
    case script_op_logical_and:
        *value = a != 0 && b != 0;
        break;
    case script_op_logical_or:
        *value = a != 0 || b != 0;
        break;
    // Dividing -2147483648 by -1 would trap: the quotient wraps and the remainder is 0.
    case script_op_divide:
        *value = b == 0 ? 0 : b == -1 ? static_cast<int32_t>(0u - ua) : a / b;
        break;
    case script_op_remainder:
        *value = (b == 0 || b == -1) ? 0 : a % b;
        break;
    case script_op_shift_right:
        // The count is negated in 32 bits with wrap-around, so -2147483648 stays as it is
        // and ">>" by it is "<<" by it.
        *value = shift_left(a, static_cast<int32_t>(0u - static_cast<uint32_t>(b)));
        break;
    case script_op_shift_left:
        *value = shift_left(a, b);
        break;
    case script_op_less_equal:
        *value = d <= 0;
        break;
    case script_op_greater_equal:
        *value = d >= 0;
        break;
    default:
        // The value is left untouched for an index that is no expression operator.
        return -1;
    }
    return 0;
}

// The resume position, interval and countdown are not touched. With the default bindings the slots
// also hold the positions of defined functions, so clearing them is what lets a fresh run define
// the same functions again.
void script_reset(script_individual* individual) {
    individual->brace_depth = 0;
    std::memset(individual->braces, 0, sizeof(individual->braces));
    individual->main_started = false;
    std::memset(individual->values, 0, sizeof(individual->values));
}

int32_t script_evaluate(script_individual* individual, const script_program* program,
                        uint32_t position, uint8_t end, int32_t* value) {
    if (check_run(program, individual) != 0) {
        return -1;
    }
    if (value == nullptr) {
        return KIVARO_ERROR("Nothing to evaluate");
    }
    return evaluate(individual, program, view_of(program, position), end, value);
}

int32_t script_statement(const script_program* program, script_individual* individual,
                         uint32_t position) {
    if (check_run(program, individual) != 0) {
        return -1;
    }
    return statement(program, individual, position);
}

int32_t script_run(script_individual* individual, const script_program* program) {
    if (check_run(program, individual) != 0) {
        return -1;
    }
    const uint32_t end = script_code_end(program);
    // Code begins at byte 4, so 0 is never a real place and can stand for a start from the
    // beginning.
    const bool resumed = individual->resume_position != 0;
    uint32_t position = resumed ? individual->resume_position : script_code_start;
    // Cleared before the first step, so that only a pause sets it again; after a failure or a
    // completed run it stays 0.
    individual->resume_position = 0;
    uint32_t steps = 0;

    // A run paused at the end of the code has nothing left to do: it completes now,
    // rather than taking the end for a statement.
    if (!resumed || position < end) {
        for (;;) {
            int32_t advance = statement(program, individual, position);
            // An advance of 0 passes control to the innermost brace, which sets the position
            // itself; adding the advance afterwards then changes nothing.
            if (advance < 0 ||
                (advance == 0 && close_innermost(program, individual, &position) != 0)) {
                individual->steps = steps;
                individual->failed_position = position;
                return -1;
            }
            position += static_cast<uint32_t>(advance);
            steps++;
            // Going round a loop or entering a call counts as a step as well, so a loop that never
            // ends still returns to the caller after 4096 steps.
            if (position >= end || steps >= script_step_limit) {
                break;
            }
            // With an interval set, one step is taken per call, and the braces and values stay in
            // the individual for the next one.
            if (individual->interval != 0) {
                individual->resume_position = position;
                individual->steps = steps;
                return 0;
            }
        }
        // A run that reaches the end with an interval set, or on its last permitted step, is still
        // kept as paused. The next call finds the position at the end, skips the loop and
        // completes.
        if (individual->interval != 0 || steps >= script_step_limit) {
            individual->resume_position = position;
            individual->steps = steps;
            return 0;
        }
    }
    individual->steps = steps;
    if (!individual->main_started) {
        return script_error(script_error_no_main);
    }
    trace_end();
    return 0;
}

int32_t script_ape_run(const script_program* program, script_individual* individual,
                       struct being* ape, script_ape_function before, script_ape_function after,
                       void* context) {
    if (check_run(program, individual) != 0) {
        return -1;
    }
    individual->being = ape;
    // With an interval of 3, the two calls after a run return 1 and the third one runs again. An
    // interval of 0 or 1 runs on every call.
    if (individual->countdown != 0) {
        individual->countdown--;
        if (individual->countdown != 0) {
            return 1;
        }
    }
    // A paused run must keep its braces and values, so they are reset only for a fresh one. The
    // reset comes before the loading, because it would otherwise wipe what was loaded.
    if (individual->resume_position == 0) {
        script_reset(individual);
        if (before != nullptr) {
            before(context, individual, ape);
        }
    }
    if (script_run(individual, program) != 0) {
        return -1;
    }
    // A paused run has a nonzero resume position, so its values are not written back until a later
    // call completes it.
    if (individual->resume_position == 0 && after != nullptr) {
        after(context, individual, ape);
    }
    // Reached after a pause as well as after completion, so the interval also spaces out the
    // single steps of a run. A failed run returns earlier and leaves the countdown at 0.
    individual->countdown = individual->interval;
    return 0;
}

// --- the trace ---

int32_t script_trace_create() {
    script_trace* trace = current_trace();
    if (trace == nullptr) {
        return -1;
    }
    // The hook is set before the trace's lock is taken, so the error list is never called while
    // holding it. It is set even when tracing is off, in which case it writes nothing.
    error_set_trace_hook(trace_error_hook, trace);
    std::lock_guard<std::mutex> guard(trace->lock);
    // Having nothing to create counts as success. An existing buffer keeps its text, and new
    // entries are added behind it.
    if (!trace->flag.load() || trace->buffer != nullptr) {
        return 0;
    }
    trace->buffer = text_buffer_create();
    trace->depth = 0;
    return trace->buffer != nullptr ? 0 : -1;
}

bool script_trace_on() {
    return tracing();
}

bool script_trace_exists() {
    script_trace* trace = current_trace();
    if (trace == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(trace->lock);
    return trace->buffer != nullptr;
}

std::string script_trace_text() {
    script_trace* trace = current_trace();
    if (trace == nullptr) {
        return {};
    }
    // The text is copied under the lock, so the caller's string stays valid when the buffer later
    // grows or is released.
    std::lock_guard<std::mutex> guard(trace->lock);
    if (trace->buffer == nullptr || trace->buffer->data == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(trace->buffer->data), trace->buffer->cursor);
}

void script_trace_release(script_trace* trace) {
    // The lock is taken here and is not recursive, so a caller must not hold it already.
    std::lock_guard<std::mutex> guard(trace->lock);
    text_buffer_free(&trace->buffer);
    trace->depth = 0;
    trace->flag.store(false);
}

void script_trace_free() {
    if (script_trace* trace = current_trace()) {
        script_trace_release(trace);
    }
}

void script_trace_enable() {
    script_trace* trace = current_trace();
    if (trace == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(trace->lock);
    // An earlier run may have stopped on an error inside open braces and left its depth behind;
    // the next trace starts at the margin.
    trace->depth = 0;
    trace->flag.store(true);
}

} // namespace kivaro

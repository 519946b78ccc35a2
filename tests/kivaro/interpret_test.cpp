/*
 * Checks scripts from source text to finished run: the bytes a parse yields, the values of
 * expressions, the errors of malformed scripts, runs spread over several calls, and the trace. The
 * fixture parses a text, binds it to a test_world and runs it through script_ape_run, which loads
 * values with test_before and writes them back with test_after once the run completes. A
 * script_individual carries variables and the resume position between calls, so resuming needs the
 * same one. The first new name of a script gets index 113, and many expected bytes and slots count
 * from there.
 */
#include "sim/kivaro/interpret.h"

#include "script_source.h"
#include "test_context.h"

#include "sim/kivaro/error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kivaro {
namespace {

// --- test bindings: a small world in place of the simulation's ---

// The context of the bindings and of the load and write-back of every run.
struct test_world {
    // Sized by the first slot index, because names from that index on live in the individual's
    // values and not here.
    int32_t outputs[script_first_slot_index] = {}; // what the names below 41 read
    int32_t refused = -1;                          // a name whose assignment fails
    // The index and value of every assignment that reaches the binding, in order, a refused one
    // included.
    std::vector<std::pair<int32_t, int32_t>> assignments;
    int32_t before_calls = 0;
    int32_t after_calls = 0;
    // The ape pointer as the loader received it, kept to show that script_ape_run passes its own
    // argument through.
    const being* before_ape = nullptr;
    // Facing as the write-back saw it. It stays 0 when no write-back took place, while a loaded
    // run would show at least the 100 that test_before stores.
    int32_t after_facing = 0;
};

test_world& world_of(void* context) {
    return *static_cast<test_world*>(context);
}

// Answers a read of a built-in name after the keywords, up to the brain value, from the world's
// outputs. The biology range is left out on purpose and goes to the plain binding along with
// literals and slot variables, so a script reading biology_eagle gets the library's own constant,
// 16, without any set-up here.
int32_t test_get_value(void* context, const script_program* program, script_individual* individual,
                       uint8_t kind, uint8_t index, int32_t* value) {
    if (kind == 't' && index >= program->keyword_count && index <= script_var_brain_value &&
        !(index >= script_var_biology_area && index <= script_var_biology_eagle)) {
        *value = world_of(context).outputs[index];
        return 0;
    }
    return script_plain_get_value(context, program, individual, kind, index, value);
}

// Records the assignment before deciding on it, so a refused one is still seen. The brain value is
// kept in outputs, where test_get_value looks for it, so a script reads back what it assigned; the
// rest goes through the plain binding into the individual.
int32_t test_set_variable(void* context, script_individual* individual, int32_t index,
                          int32_t value) {
    test_world& world = world_of(context);
    world.assignments.emplace_back(index, value);
    if (index == world.refused) {
        return -1;
    }
    if (index == script_var_brain_value) {
        world.outputs[index] = value;
        return 0;
    }
    return script_plain_set_variable(context, individual, index, value);
}

// Stands in for the loading of an ape. The fixed facing of 100 differs from the zero of a fresh
// individual, so a test can tell from the result whether loading happened and whether it happened
// again on a resumed run.
void test_before(void* context, script_individual* individual, being* ape) {
    test_world& world = world_of(context);
    world.before_calls++;
    world.before_ape = ape;
    individual->values[script_var_facing - script_first_slot_index] = 100;
}

// Stands in for the write-back. It copies facing at the moment of the call, so that a test sees
// what an ape would have been given and not what the individual holds later.
void test_after(void* context, script_individual* individual, being*) {
    test_world& world = world_of(context);
    world.after_calls++;
    world.after_facing = individual->values[script_var_facing - script_first_slot_index];
}

// --- helpers ---

std::string last_error(int32_t from_end = 0) {
    // Counting goes back from the newest line: 0 is the last one reported, 1 the one before it.
    // With too few lines the result is empty, which reported() takes as a mismatch instead of
    // asking for a line with a negative number.
    char line[error_line_bytes];
    int32_t count = error_count();
    if (count <= from_end) {
        return {};
    }
    error_line(count - 1 - from_end, line);
    return line;
}

// A named function with this argument order because EXPECT_PRED2 calls it as a predicate and
// prints both arguments when it fails.
bool contains(const std::string& line, const char* text) {
    return line.find(text) != std::string::npos;
}

// Error lines may start with a time stamp once there is land.
bool reported(int32_t code, int32_t from_end = 0) {
    std::string line = last_error(from_end);
    std::string message = script_error_message(code);
    // Compares the end of the line only, which lets a time stamp stand in front. The length is
    // checked first, since the subtraction would wrap around for a line shorter than the message.
    return line.size() >= message.size() &&
           line.compare(line.size() - message.size(), message.size(), message) == 0;
}

text_buffer_owner source_of(const std::string& text) {
    return script_source_of(text);
}

// `text` parsed, with the test bindings on `world` (none: the default bindings).
script_program_owner parse(const std::string& text, test_world* world = nullptr) {
    // The source buffer is freed when this function returns, while the program lives on, so a
    // program must not depend on its text after script_parse. The bindings are set only on a
    // program that parsed; a failed parse gives an empty owner.
    text_buffer_owner source = source_of(text);
    script_program_owner program(script_parse(source.get()));
    if (program && world != nullptr) {
        program->get_value = test_get_value;
        program->set_variable = test_set_variable;
        // The program keeps a bare pointer to the world, so the world has to outlive every run of
        // the program.
        program->bindings_context = world;
    }
    return program;
}

// The token stream of a program, without the code length and the number table.
std::vector<uint8_t> items(const script_program* program) {
    // Starts after the length at the head and stops at script_code_end, where the number table
    // begins, so the expected lists in the tests hold nothing but tokens.
    const uint8_t* data = program->code->data;
    return std::vector<uint8_t>(data + script_code_start, data + script_code_end(program));
}

// Looks a name up in the program's own table, keywords and built-in names included. Gives -1 for a
// name the program does not have.
int32_t index_of(const script_program* program, const char* name) {
    for (int32_t i = 0; i < program->name_count; i++) {
        if (std::strcmp(program->variable_names[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

// The values array starts at script_first_slot_index, so the index must not be below it; keywords
// and output names have no slot.
int32_t slot(const script_individual& individual, int32_t index) {
    return individual.values[index - script_first_slot_index];
}

// The name has to occur in the program, as the -1 of index_of would lead to a place before the
// array.
int32_t slot(const script_individual& individual, const script_program* program, const char* name) {
    return slot(individual, index_of(program, name));
}

class Script : public ::testing::Test {
  protected:
    void SetUp() override {
        script_trace_free(); // no trace unless a test opens one
    }

    // `text` parsed with the bindings on this test's world.
    script_program_owner parse(const std::string& text) { return kivaro::parse(text, &world); }
    // One call of `program` for the test ape, loaded and written back on this test's world.
    int32_t run_again(script_individual& individual) {
        // Makes one call without parsing again. With the same individual it continues a paused
        // run; with a fresh one it starts from the beginning.
        return script_ape_run(program.get(), &individual, test_ape, test_before, test_after,
                              &world);
    }
    // Parses and runs one call for the test ape; the program stays for inspection.
    int32_t run(const std::string& text, script_individual& individual) {
        // The program is stored in the fixture so that a test can look up names and code positions
        // afterwards. A failed parse returns -2, which neither the tests expecting 0 nor those
        // expecting the interpreter's -1 accept, so a text the parser refuses cannot pass for a
        // run-time error.
        program = parse(text);
        EXPECT_TRUE(program) << text;
        if (!program) {
            return -2;
        }
        return run_again(individual);
    }

    test_context context;
    // Declared before the program that points to it, so it is destroyed after it.
    test_world world;
    // The interpreter never looks inside an ape; any distinct address stands for one.
    alignas(8) unsigned char ape_stand_in[8] = {};
    being* const test_ape = reinterpret_cast<being*>(ape_stand_in);
    script_program_owner program;
};

// --- the parser ---

TEST_F(Script, FirstAssignmentCompilesWithAnySpacing) {
    // The first four bytes are the length 11, which counts itself and the seven token bytes: 4 +
    // 7. The tokens are variable 113, operator 18 for "=", number entry 1 and the semicolon. The
    // number count 2 follows, then the literal 3; entry 0, always 0, is counted but not stored,
    // which makes 19 bytes in all.
    const uint8_t expected[] = {11,  0, 0, 0, 't', 113, '=', 18, 'n', 1,
                                ';', 2, 0, 0, 0,   3,   0,   0,  0};
    for (const char* text : {"x = 3 ;", "x=3;", " x\t=\r\n3 ; ", "x/* three */=3;"}) {
        script_program_owner compiled = parse(text);
        ASSERT_TRUE(compiled) << text;
        ASSERT_EQ(compiled->code->limit, sizeof(expected)) << text;
        EXPECT_EQ(std::memcmp(compiled->code->data, expected, sizeof(expected)), 0) << text;
        EXPECT_EQ(compiled->number_count, 2);
        EXPECT_EQ(compiled->numbers[0], 0);
        EXPECT_EQ(compiled->numbers[1], 3);
        EXPECT_STREQ(compiled->variable_names[113], "x");
    }
}

TEST_F(Script, EveryOperatorCompilesToItsIndex) {
    for (int32_t op = 0; op < script_operator_count; op++) {
        // The operator text is put between two new names, a and b, which get 113 and 114. An
        // operator is two bytes, the tag "=" and its index, and the tag is the same for all
        // operators, the assignment among them.
        std::string text = std::string("a") + script_operator_text(op) + "b";
        script_program_owner compiled = parse(text);
        ASSERT_TRUE(compiled) << text;
        EXPECT_EQ(items(compiled.get()),
                  (std::vector<uint8_t>{'t', 113, '=', static_cast<uint8_t>(op), 't', 114}))
            << text;
    }
}

TEST_F(Script, TokensFollowCharacterClasses) {
    struct lex_case {
        const char* text;
        std::vector<uint8_t> items;
    };
    const lex_case cases[] = {
        // digits end a name
        {"brain_x2", {'t', script_var_brain_x, 'n', 1}},
        // spaces do not separate names
        {"fac ing", {'t', script_var_facing}},
        // runs of brackets and semicolons are one token, each byte emitted
        {"(({}));;", {'(', '(', '{', '}', ')', ')', ';', ';'}},
        // the literal 0 is entry 0; a repeated literal reuses its entry
        {"0;7;7;0", {'n', 0, ';', 'n', 1, ';', 'n', 1, ';', 'n', 0}},
        {"a=1;/* note */b=2;", {'t', 113, '=', 18, 'n', 1, ';', 't', 114, '=', 18, 'n', 2, ';'}},
        {"", {}},
    };
    for (const auto& c : cases) {
        script_program_owner compiled = parse(c.text);
        ASSERT_TRUE(compiled) << c.text;
        EXPECT_EQ(items(compiled.get()), c.items) << c.text;
    }
    // Stripping joins digits too: "0 7 7 0" is the one number 770.
    script_program_owner joined = parse("0 7 7 0");
    // The joined literal is the first one that is not zero, so it takes entry 1, right after the
    // built-in 0.
    ASSERT_TRUE(joined);
    EXPECT_EQ(items(joined.get()), (std::vector<uint8_t>{'n', 1}));
    EXPECT_EQ(joined->numbers[1], 770);
}

TEST_F(Script, ParserErrors) {
    // Thirty characters is the longest name, so adding one letter gives 31 and is refused. Digits
    // and runs of semicolons meet the same token limit: 31 digits are reported as a size error,
    // before their value is looked at, while a shorter but too large number is a range error.
    const std::string name30(30, 'q');
    const std::pair<std::string, int32_t> cases[] = {
        {"x = 2147483648;", script_error_number_range},
        {"x = 99999999999999999999999999999;", script_error_number_range},
        {"x = " + std::string(31, '1') + ";", script_error_maximum_size},
        {name30 + "r = 1;", script_error_maximum_size},
        {";;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;", script_error_maximum_size},
        {"x = - 1;", script_error_syntax_buffer}, // "=-" is one token and no operator
        {"x = 1; // note", script_error_syntax_buffer},
        {"a === b", script_error_syntax_buffer},
        {"a ! b", script_error_syntax_buffer},
        {"x = 1 # 2;", script_error_syntax_convert},
        {"x = 1.5;", script_error_syntax_convert},
        {"x = \"a\";", script_error_syntax_convert},
        {std::string("x = 1;\0", 7), script_error_syntax_convert},
    };
    for (const auto& [text, code] : cases) {
        // Clearing before each parse lets the count of 1 show that a refused text reports a single
        // error and not a chain of them.
        error_clear();
        EXPECT_FALSE(parse(text)) << text;
        EXPECT_EQ(error_count(), 1) << text;
        EXPECT_TRUE(reported(code)) << text << " gave " << last_error();
    }
}

TEST_F(Script, NameAndNumberLimits) {
    // Both limits from the inside: a name of thirty characters and the largest 32-bit value are
    // still accepted.
    script_program_owner name30 = parse(std::string(30, 'q') + "=2147483647;");
    ASSERT_TRUE(name30);
    EXPECT_EQ(name30->numbers[1], 2147483647);

    // 143 new names fill the table to 256; one more is refused.
    std::string names;
    // Two letters after the v keep the names distinct: the letters run from "aa" for 0 to "fm" for
    // 142. With the 113 names every program starts with, 143 more make 256, the most that a
    // one-byte index can tell apart.
    for (int32_t i = 0; i < 143; i++) {
        names += std::string("v") + static_cast<char>('a' + i / 26) +
                 static_cast<char>('a' + i % 26) + ";";
    }
    script_program_owner full = parse(names);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name_count, 256);
    // Each name compiles to three bytes, the tag, the index and the semicolon, so the index of the
    // last name, number 142 from zero, is at 3 * 142 + 1.
    EXPECT_EQ(items(full.get())[3 * 142 + 1], 255) << "the 256th name has index 255";
    EXPECT_FALSE(parse(names + "extra;"));
    EXPECT_TRUE(reported(script_error_maximum_variables));

    // 255 distinct non-zero literals and 0 fill the 256 numbers.
    std::string numbers = "0;";
    // Multiples of 1000 keep the literals distinct and leave out 7, which is then a new number for
    // the full table. The "0;" added to the full list is accepted because 0 already has its entry.
    for (int32_t i = 1; i <= 255; i++) {
        numbers += std::to_string(i * 1000) + ";";
    }
    script_program_owner table = parse(numbers + "0;");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->number_count, 256);
    EXPECT_EQ(table->numbers[255], 255000);
    const uint8_t* tail = table->code->data + script_code_end(table.get());
    // The count 256 does not fit in one byte, so the low byte is 0 and the high byte 1; reading
    // the low byte alone would give an empty table.
    EXPECT_EQ(tail[0] | tail[1] << 8, 256) << "the number count follows the token stream";
    EXPECT_FALSE(parse(numbers + "7;"));
    EXPECT_TRUE(reported(script_error_maximum_numbers));
}

TEST_F(Script, EachProgramKeepsItsOwnNames) {
    script_program_owner loaded = parse("alpha = 1; beta = 2;");
    ASSERT_TRUE(loaded);
    // The refused text has already introduced two names when it reaches the "#". They must not
    // show up in the program parsed before it, nor move the first index of the program parsed
    // after it.
    EXPECT_FALSE(parse("gamma = 1; delta = 2; #"));
    script_program_owner other = parse("epsilon = 3;");
    ASSERT_TRUE(other);
    EXPECT_STREQ(loaded->variable_names[113], "alpha");
    EXPECT_STREQ(loaded->variable_names[114], "beta");
    EXPECT_EQ(loaded->name_count, 115);
    EXPECT_STREQ(other->variable_names[113], "epsilon");
}

TEST_F(Script, ErrorTable) {
    EXPECT_STREQ(script_error_message(11), "Too many }");
    EXPECT_STREQ(script_error_message(35), "No main code");
    EXPECT_STREQ(script_error_message(36), "Unknown error");
    EXPECT_STREQ(script_error_message(-1), "Unknown error");
    EXPECT_STREQ(script_error_explanation(10), "Value outside the presecribed range.");
    // A code outside the table is reported with the message of code 0, and the call returns -1 as
    // for any error, so a caller can return its result directly.
    EXPECT_EQ(script_error(99), -1);
    EXPECT_TRUE(reported(0));
}

// --- expressions ---

TEST(ScriptApply, Operators) {
    struct apply_case {
        int32_t a;
        uint8_t op;
        int32_t b;
        int32_t result;
    };
    const apply_case cases[] = {
        {7, script_op_minus, 9, -2},
        {INT32_MIN, script_op_minus, 1, INT32_MAX},
        {INT32_MAX, script_op_plus, 1, INT32_MIN},
        {65536, script_op_multiply, 65536, 0},
        {-3, script_op_multiply, 4, -12},
        {12, script_op_and, 10, 8},
        {12, script_op_xor, 10, 6},
        {12, script_op_or, 10, 14},
        {3, script_op_logical_and, 0, 0},
        {3, script_op_logical_and, -1, 1},
        {0, script_op_logical_or, 0, 0},
        {0, script_op_logical_or, 5, 1},
        // comparisons look at the wrapped difference
        {5, script_op_greater, 3, 1},
        {INT32_MAX, script_op_greater, -1, 0},
        {INT32_MAX, script_op_less, -1, 1},
        {3, script_op_less, 5, 1},
        {4, script_op_equal, 4, 1},
        {4, script_op_not_equal, 4, 0},
        {4, script_op_less_equal, 4, 1},
        {INT32_MIN, script_op_less_equal, 1, 0},
        {4, script_op_greater_equal, 5, 0},
        // division truncates toward zero; by zero gives 0; -2147483648 / -1 wraps
        {-7, script_op_divide, 2, -3},
        {7, script_op_divide, -2, -3},
        {7, script_op_divide, 0, 0},
        {INT32_MIN, script_op_divide, -1, INT32_MIN},
        {5, script_op_divide, -1, -5},
        // the remainder takes the sign of a
        {7, script_op_remainder, -3, 1},
        {-7, script_op_remainder, 3, -1},
        {-7, script_op_remainder, 0, 0},
        {INT32_MIN, script_op_remainder, -1, 0},
        // "<<": left for b >= 0, arithmetic right by -b for b < 0
        {1, script_op_shift_left, 3, 8},
        {1, script_op_shift_left, 31, INT32_MIN},
        {1, script_op_shift_left, 32, 0},
        {-8, script_op_shift_left, -1, -4},
        {-8, script_op_shift_left, -40, -1},
        {8, script_op_shift_left, -40, 0},
        {-8, script_op_shift_left, INT32_MIN, -1},
        {9, script_op_shift_left, 0, 9},
        // ">>" is "<<" with -b
        {-8, script_op_shift_right, 1, -4},
        {INT32_MAX, script_op_shift_right, 30, 1},
        {3, script_op_shift_right, -2, 12},
        {-1, script_op_shift_right, 32, -1},
        {5, script_op_shift_right, INT32_MIN, 0},
        // the count -2147483648 negates to itself: a right shift by 2^31, the sign fill
        {-8, script_op_shift_right, INT32_MIN, -1},
        {INT32_MIN, script_op_shift_right, INT32_MIN, -1},
        {9, script_op_shift_right, 0, 9},
    };
    for (const auto& c : cases) {
        // Starts from a value that no case expects, so an operator that left the result unwritten
        // would be noticed.
        int32_t value = 12345;
        EXPECT_EQ(script_apply(c.op, c.a, c.b, &value), 0);
        EXPECT_EQ(value, c.result) << c.a << " " << script_operator_text(c.op) << " " << c.b;
    }
    int32_t value = 0;
    // Assignment is an operator to the parser but has no value to compute, so applying it is
    // refused in the same way as an index beyond the table.
    EXPECT_EQ(script_apply(script_op_assign, 1, 2, &value), -1);
    EXPECT_EQ(script_apply(200, 1, 2, &value), -1);
}

TEST_F(Script, ExpressionsReadThroughTheBindings) {
    world.outputs[script_var_time] = 605;
    script_individual individual{};
    // Negative values are built as 0 - 1 because "=-" would be read as one unknown operator. The
    // comparison 2147483647 > -1 gives 0, as the difference wraps to -2147483648, which is not
    // above zero. 605 % 7 is 3, since 7 * 86 is 602.
    ASSERT_EQ(run("function(being){ a = 2147483647 + 1; m = 0 - 1;"
                  " b = 2147483647 > m; c = time; d = biology_eagle; e = c % 7; }",
                  individual),
              0);
    EXPECT_EQ(slot(individual, program.get(), "a"), INT32_MIN);
    EXPECT_EQ(slot(individual, program.get(), "b"), 0);
    EXPECT_EQ(slot(individual, program.get(), "c"), 605);
    EXPECT_EQ(slot(individual, program.get(), "d"), 16);
    EXPECT_EQ(slot(individual, program.get(), "e"), 3);
}

TEST_F(Script, EvaluateResults) {
    script_program_owner compiled = parse("a + 2 ) b ;");
    ASSERT_TRUE(compiled);
    script_individual individual{};
    individual.values[113 - script_first_slot_index] = 40;
    int32_t value = 0;
    // The result is the number of bytes read, with the closing item included: two each for a, "+"
    // and 2, and one for ")", make 7. The second expression therefore starts at 4 + 7 = 11, and "b
    // ;" takes 3.
    EXPECT_EQ(script_evaluate(&individual, compiled.get(), 4, ')', &value), 7);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(script_evaluate(&individual, compiled.get(), 11, ';', &value), 3);
    EXPECT_EQ(value, 0);
    // The same expression ends at ")" where ";" is asked for. The closing item is part of what the
    // caller demands, so a valid value in front of it does not help.
    EXPECT_EQ(script_evaluate(&individual, compiled.get(), 4, ';', &value), -1);
    EXPECT_TRUE(reported(script_error_wrong_end));
    EXPECT_EQ(script_evaluate(&individual, compiled.get(), 4, ')', nullptr), -1);
    EXPECT_PRED2(contains, last_error(), "Nothing to evaluate");
}

// --- statements and runs ---

TEST_F(Script, MainAssignmentCompletesInOneCall) {
    script_individual individual{};
    EXPECT_EQ(run("function(being){ facing = 5; }", individual), 0);
    EXPECT_EQ(individual.resume_position, 0u);
    // The three steps are the entry into main, the assignment and main's closing brace. The resume
    // position of 0 marks a run that is finished, so that the next call starts anew.
    EXPECT_EQ(individual.steps, 3u);
    EXPECT_EQ(world.before_calls, 1);
    EXPECT_EQ(world.before_ape, test_ape);
    EXPECT_EQ(individual.being, test_ape);
    EXPECT_EQ(world.after_calls, 1);
    EXPECT_EQ(world.after_facing, 5);
    EXPECT_EQ(error_count(), 0);
}

TEST_F(Script, FunctionsLoopsAndConditions) {
    script_individual individual{};
    // The first call of turn raises facing from 100 to 116, which is not above 120; the second
    // gives 132, so big is counted once. The last loop finds i at 10 and must not enter its body
    // at all.
    ASSERT_EQ(run("function(turn){ facing = facing + 16; if (facing > 120) { big = big + 1; } }"
                  "function(being){"
                  "  run(turn); run(turn);"
                  "  i = 0; while (i < 10) { i = i + 1; if (i == 5) { five = i; } }"
                  "  if (0) { never = 1; }"
                  "  while (i < 3) { never = 2; }"
                  "}",
                  individual),
              0);
    EXPECT_EQ(world.after_facing, 132); // 100 from the loader, then twice 16
    EXPECT_EQ(slot(individual, program.get(), "big"), 1);
    EXPECT_EQ(slot(individual, program.get(), "i"), 10);
    EXPECT_EQ(slot(individual, program.get(), "five"), 5);
    EXPECT_EQ(slot(individual, program.get(), "never"), 0);
    // A function's value is the position of its body: just after its "{".
    EXPECT_EQ(slot(individual, program.get(), "turn"), 11);
    EXPECT_EQ(error_count(), 0);
}

TEST_F(Script, StepsAreCountedPerStatementAndLoopTest) {
    script_individual individual{};
    ASSERT_EQ(run("function(being){ i = 0; while (i < 10) { i = i + 1; } }", individual), 0);
    // main, the assignment, the while, ten times the body and the loop test, main's "}"
    EXPECT_EQ(individual.steps, 24u);
}

TEST_F(Script, EndlessLoopPausesAfter4096Steps) {
    script_individual individual{};
    ASSERT_EQ(run("function(being){ while (1) { x = x + 1; } }", individual), 0);
    EXPECT_EQ(individual.steps, 4096u);
    EXPECT_NE(individual.resume_position, 0u);
    EXPECT_EQ(world.after_calls, 0) << "a paused run is not written back";
    const int32_t first = slot(individual, program.get(), "x");
    // Entering main and the first loop test take two steps, and each pass then takes two more, the
    // body and the next test: 4094 / 2 = 2047 passes.
    EXPECT_EQ(first, (4096 - 2) / 2);

    // Resuming goes on from the same place with the same values.
    ASSERT_EQ(run_again(individual), 0);
    // The loader must not run again on a resumed call, since it would overwrite values the script
    // has changed. The second call has no entry into main to pay for, so its 4096 steps are 2048
    // full passes.
    EXPECT_EQ(world.before_calls, 1);
    EXPECT_EQ(slot(individual, program.get(), "x"), first + 2048);
}

TEST_F(Script, IntervalRunsOneStepPerRun) {
    script_individual individual{};
    individual.interval = 2;
    program = parse("function(being){ facing = 5; }");
    ASSERT_TRUE(program);
    std::vector<int32_t> results;
    // Eight calls at an interval of 2 give four runs of one step each, which is just enough to
    // complete this script and have it written back.
    for (int call = 0; call < 8; call++) {
        results.push_back(run_again(individual));
    }
    // Runs on every second call: main, the assignment, main's "}", then the run resumed
    // at the end of the code completes and is written back.
    EXPECT_EQ(results, (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0, 1}));
    // Loading belongs to the start of a run and writing back to its completion, so four runs that
    // make up one pass through the script give one of each.
    EXPECT_EQ(world.before_calls, 1);
    EXPECT_EQ(world.after_calls, 1);
    EXPECT_EQ(world.after_facing, 5);
    EXPECT_EQ(individual.resume_position, 0u);
}

TEST_F(Script, SkippedBodiesStepOverWholeItems) {
    // The thirteenth new name has index 125, the byte of "}": a body skipped byte by byte
    // would end at it.
    std::string text = "function(being){";
    // Twelve names take the indexes 113 to 124, which leaves 125 for the next new one. The number
    // of names is what makes this test work and must change if the first free index does.
    for (char c = 'a'; c < 'a' + 12; c++) {
        text += std::string("n") + c + " = 1;";
    }
    text += " if (0) { skipped = 1; } after = 5; }";
    script_individual individual{};
    ASSERT_EQ(run(text, individual), 0);
    ASSERT_EQ(index_of(program.get(), "skipped"), '}');
    EXPECT_EQ(slot(individual, program.get(), "after"), 5);
    EXPECT_EQ(slot(individual, program.get(), "skipped"), 0);
}

TEST_F(Script, InterpreterErrors) {
    const std::pair<std::string, int32_t> cases[] = {
        {"function(being){ x = 1; }}", script_error_too_many_closing},
        {"function(being){ x = if; }", script_error_first_value},
        {"function(being){ x = ; }", script_error_first_value},
        {"function(being){ x = 1 + ; }", script_error_second_value},
        {"function(being){ x = 1 y; }", script_error_missing_equals},
        {"function(being){ x = 1 = 2; }", script_error_no_command},
        {"function(being){ x = 1 + 2 y; }", script_error_wrong_end},
        {"", script_error_line_start},
        {"function(being){ 5 = x; }", script_error_line_start},
        {"function(being){ vector_x = 1; }", script_error_output_set},
        {"function(being){ if; }", script_error_without_brace_after},
        {"function(being){ run(5); }", script_error_function_not_variable},
        {"function(being){ run(a + b); }", script_error_non_function},
        {"function(f){ } function(f){ } function(being){ }", script_error_function_defined},
        {"function(being){ run(g); }", script_error_function_range},
        {"function(f){ } function(being){ run(f) }", script_error_without_semicolon},
        {"function(being){ if (1) x = 1; }", script_error_without_open_brace},
        {"function(vector_x){ } function(being){ }", script_error_function_setting},
        {"function(being){ } function(late){ }", script_error_code_after_main},
        {"function(being){ function(inner){ } }", script_error_code_after_main},
        {"function(being){ if (0) { x = 1;", script_error_no_closing_brace},
        {"x = 1; function(being){ }", script_error_code_outside_function},
        {"function(being){ x + 1; }", script_error_input_without_equals},
        {"function(being){ refused = 1; }", script_error_assign_failed},
        {"function(f){ x = 1; }", script_error_no_main},
    };
    for (const auto& [text, code] : cases) {
        SCOPED_TRACE(text);
        // A new world and a new individual for each case keep the counts and variables of one
        // script out of the next; the check that nothing was written back depends on it.
        world = test_world{};
        // In the script that uses it, the name refused is the first new one and so has index 113.
        // The other cases get -1, which matches no name.
        world.refused = text.find("refused") != std::string::npos ? 113 : -1;
        error_clear();
        script_individual individual{};
        EXPECT_EQ(run(text, individual), -1);
        EXPECT_TRUE(reported(code)) << "gave " << last_error();
        EXPECT_EQ(world.after_calls, 0);
    }
}

TEST_F(Script, TruncatedCodeGivesTheErrorOfTheMissingItem) {
    const std::pair<const char*, int32_t> cases[] = {
        {"function(being){ x = 3", script_error_missing_equals},
        {"function(being){ x = 3 +", script_error_second_value},
        {"function(being){ x = 3 + 4", script_error_wrong_end},
        {"function(being){ x", script_error_input_without_equals},
        {"function(being){ if", script_error_without_brace_after},
        {"function(being){ if (1)", script_error_without_open_brace},
        {"function(being){ if (0) {", script_error_no_closing_brace},
        {"function(f){ } function(being){ run(f)", script_error_without_semicolon},
        {"function(", script_error_first_value},
        {"function(f){", script_error_no_closing_brace},
    };
    for (const auto& [text, code] : cases) {
        // These texts all parse, because the parser looks at tokens and not at statements. The
        // error comes from the run and names what the interpreter wanted next: after "x = 3" an
        // operator or the end, after "x = 3 +" the second value.
        error_clear();
        script_individual individual{};
        EXPECT_EQ(run(text, individual), -1) << text;
        EXPECT_TRUE(reported(code)) << text << " gave " << last_error();
    }
}

TEST_F(Script, MainsBraceCountsTowardSixteen) {
    // Main's own brace takes one of the sixteen places, so fifteen nested ifs fit and the
    // sixteenth does not.
    for (int ifs : {15, 16}) {
        std::string text = "function(being){";
        for (int i = 0; i < ifs; i++) {
            text += "if (1) {";
        }
        // One closing brace for each if and one for main. They form a single token, which at 17
        // characters stays below the limit of thirty.
        text += "deep = 1;" + std::string(ifs + 1, '}');
        error_clear();
        script_individual individual{};
        EXPECT_EQ(run(text, individual), ifs == 15 ? 0 : -1) << ifs << " nested ifs";
        if (ifs == 15) {
            EXPECT_EQ(slot(individual, program.get(), "deep"), 1);
        } else {
            EXPECT_TRUE(reported(script_error_maximum_braces));
        }
    }
}

TEST_F(Script, MainInsideSixteenBracesCannotStart) {
    std::string text;
    for (int i = 0; i < 16; i++) {
        text += "if (1) {";
    }
    text += "function(being){ }";
    script_individual individual{};
    EXPECT_EQ(run(text, individual), -1);
    // Two errors are reported here: the one about the braces comes first and is one line back, and
    // the failure to start main follows as the newest.
    EXPECT_TRUE(reported(script_error_maximum_braces, 1));
    EXPECT_TRUE(reported(script_error_starting_main));
}

TEST_F(Script, CallsToAnyPositionStayInsideTheCode) {
    // A script may set a function name to any value and run it.  In this script "f"
    // is at 11, "x = 1;" at 25 and main's "}" at 32; the code ends at 33.
    struct call_case {
        const char* target;
        int32_t result;
        int32_t code; // the error reported, if any
        int32_t x;
    };
    // Position 25 shows the jump clearly: x is set inside the call, main's "}" at 32 then ends the
    // call instead of the run, and control returns to the statement after run(f). Position 12
    // holds the index byte 113 of f, which begins no statement. Position 11 is the assignment to f
    // itself, so each call leads to the next until the braces are used up.
    const call_case cases[] = {
        {"60000", 0, -1, 0},                        // past the end: the run is over
        {"25", 0, -1, 1},                           // into main: x = 1, then back
        {"32", 0, -1, 1},                           // onto main's "}", which returns
        {"12", -1, script_error_line_start, 0},     // inside an item
        {"11", -1, script_error_maximum_braces, 0}, // calls itself until the braces run out
    };
    for (const auto& c : cases) {
        error_clear();
        script_individual individual{};
        std::string text = std::string("function(being){ f = ") + c.target + "; run(f); x = 1; }";
        EXPECT_EQ(run(text, individual), c.result) << text;
        // Guards the positions named above: if the encoding changed its length, the targets would
        // point at other items and the cases would test something else.
        ASSERT_EQ(script_code_end(program.get()), 33u);
        if (c.code >= 0) {
            EXPECT_TRUE(reported(c.code)) << text << " gave " << last_error();
        } else {
            EXPECT_EQ(slot(individual, program.get(), "x"), c.x) << text;
        }
    }
}

TEST_F(Script, MissingPieces) {
    script_individual individual{};
    EXPECT_EQ(script_run(&individual, nullptr), -1);
    EXPECT_PRED2(contains, last_error(), "No code provided");
    program = parse("function(being){ }");
    EXPECT_EQ(script_run(nullptr, program.get()), -1);
    EXPECT_PRED2(contains, last_error(), "No values provided");
    // Takes one binding away from a program that parsed correctly, so the refusal can only come
    // from the check of the bindings.
    program->get_value = nullptr;
    EXPECT_EQ(script_run(&individual, program.get()), -1);
    EXPECT_PRED2(contains, last_error(), "No numbers provided");
}

// --- the trace ---

TEST_F(Script, TraceOfTheFirstCompletedRun) {
    script_trace_enable();
    ASSERT_EQ(script_trace_create(), 0);
    script_individual individual{};
    ASSERT_EQ(run("function(f){ speed = 2; }"
                  "function(being){ run(f); if (0) { x = 1; } i = 0;"
                  " while (i < 1) { i = i + 1; } }",
                  individual),
              0);
    // Assignments appear with the value they stored and not with their expression, and conditions
    // appear as empty parentheses. An if that is not taken closes on its own line. The loop test
    // that ends the while leaves no entry.
    EXPECT_EQ(script_trace_text(), "function( being ){\r\n"
                                   "  run( f ){\r\n"
                                   "    speed = 2 ;\r\n"
                                   "    }\r\n"
                                   "  if ( ) { }\r\n"
                                   "  i = 0 ;\r\n"
                                   "  while ( ) {\r\n"
                                   "    i = 1 ;\r\n"
                                   "    }\r\n"
                                   "  }\r\n");
    EXPECT_FALSE(script_trace_on()) << "a completed run ends the trace";
    EXPECT_TRUE(script_trace_exists());

    // The second run completes as well but leaves the text as it was, because the trace was closed
    // by the first. It also shows that a run needs neither a loader nor a write-back.
    const std::string first = script_trace_text();
    script_individual again{};
    ASSERT_EQ(script_ape_run(program.get(), &again, test_ape, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(script_trace_text(), first);
}

TEST_F(Script, TraceEndsWithTheFirstError) {
    script_trace_enable();
    ASSERT_EQ(script_trace_create(), 0);
    script_individual individual{};
    // The variable g was never given a function, so running it fails after x = 1 has already been
    // traced. The error text goes into the trace at the place where the run stopped.
    ASSERT_EQ(run("function(being){ x = 1; run(g); }", individual), -1);
    EXPECT_EQ(script_trace_text(), "function( being ){\r\n"
                                   "  x = 1 ;\r\n"
                                   "   [ ERROR : " +
                                       last_error() + " ]\r\n  ");
    EXPECT_FALSE(script_trace_on());
    KIVARO_ERROR("a later error");
    EXPECT_EQ(script_trace_text().find("later"), std::string::npos);

    program.reset();
    // The program is taken out of its owner because script_program_free clears the pointer it is
    // given, and the test looks at that pointer; the owner must not free it a second time.
    script_program* loaded = parse("function(being){ }").release();
    script_program_free(&loaded);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_FALSE(script_trace_exists()) << "freeing a program releases the trace";
    EXPECT_FALSE(script_trace_on());
}

TEST_F(Script, NoTraceWithoutBufferOrAfterRelease) {
    script_trace_enable();
    script_individual individual{};
    // Tracing is enabled but no buffer was created, so the run goes through and has nowhere to
    // write.
    ASSERT_EQ(run("function(being){ x = 1; }", individual), 0);
    EXPECT_FALSE(script_trace_exists());
    EXPECT_EQ(script_trace_text(), "");

    // A trace buffer is only made while tracing is on.
    script_trace_free();
    EXPECT_EQ(script_trace_create(), 0);
    EXPECT_FALSE(script_trace_exists());
}

TEST_F(Script, SharedProgramRunsOnSeveralThreads) {
    // Runs only read the program, so several may share it; the trace takes whole entries
    // from whichever run reaches it while it is open.
    script_trace_enable();
    ASSERT_EQ(script_trace_create(), 0);
    // Parsed directly, with the default bindings: the test bindings record into one test_world
    // without a lock, which several threads must not do at once. The script needs about 600 steps,
    // well below the 4096 of one call, so a single call completes it.
    text_buffer_owner source = source_of("function(being){ i = 0; total = 0;"
                                         " while (i < 200) { i = i + 1; total = total + i; } }");
    script_program_owner shared(script_parse(source.get()));
    ASSERT_TRUE(shared);
    std::atomic<int32_t> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++) {
        workers.emplace_back([&] {
            for (int r = 0; r < 50; r++) {
                // Variables and the resume position belong to the individual, so each run has its
                // own and nothing but the program is shared between the workers.
                script_individual individual{};
                if (script_ape_run(shared.get(), &individual, nullptr, nullptr, nullptr, nullptr) !=
                        0 ||
                    individual.values[114 - script_first_slot_index] != 20100) {
                    wrong++;
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(error_count(), 0);
    // Every traced line is one whole entry.
    std::string trace = script_trace_text();
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find("\r\n", start);
        std::string line = trace.substr(start, end == trace.npos ? trace.npos : end - start);
        // Removes the indentation. For a line of spaces alone the search gives npos, and erase
        // then empties the line, which the check below accepts.
        line.erase(0, line.find_first_not_of(' '));
        EXPECT_TRUE(line.empty() || line == "function( being ){" || line == "while ( ) {" ||
                    line == "}" || line.rfind("i = ", 0) == 0 || line.rfind("total = ", 0) == 0)
            << "\"" << line << "\"";
        // Steps over the two characters of the line end. A last piece without one moves start to
        // the end of the text, which stops the loop.
        start = end == trace.npos ? trace.size() : end + 2;
    }
}

} // namespace
} // namespace kivaro

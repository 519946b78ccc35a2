// Checking a whole script before it is loaded: every statement's form, in every body,
// with the place of the first mistake in the text as the user wrote it.
#include "sim/kivaro/interpret.h"

#include "sim/kivaro/error.h"
#include "test_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivaro {
namespace {

script_diagnosis check(const std::string& text, std::vector<script_place>* places = nullptr) {
    script_diagnosis diagnosis;
    script_check(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                 &diagnosis, places);
    return diagnosis;
}

TEST(ScriptCheck, FindsEachMistakeWhereItIsWritten) {
    const struct {
        const char* text;
        int32_t code;
        uint32_t line, column;
    } cases[] = {
        // A mistake in a body that no run would enter while the condition is false.
        // Spaces part nothing: "= =" is the comparison "==", so no assignment.
        {"function(being){\n  if (0) {\n    speed = = 3;\n  }\n}\n",
         script_error_input_without_equals, 3, 11},
        {"function(being){\n  speed = 3\n}\n", script_error_missing_equals, 3, 1},
        {"/* a comment\n   of two lines */ function(being){ x = 1; # }", script_error_syntax_convert,
         2, 44},
        {"function(being){\n  while (1) {\n    x = 1;\n  }\n", script_error_no_closing_brace, 5, 1},
        {"function(being){ random = 1; }", script_error_output_set, 1, 18},
        {"x = 1; function(being){ }", script_error_code_outside_function, 1, 1},
        {"function(being){ if 1 { } }", script_error_without_brace_after, 1, 21},
        {"function(being){ if (1) x = 1; }", script_error_without_open_brace, 1, 25},
        {"function(being){ run(missing); }", script_error_function_range, 1, 22},
        {"function(being){ run(f); } function(f){ }", script_error_code_after_main, 1, 28},
        {"function(being){ } }", script_error_too_many_closing, 1, 20},
        {"function(being){ 3 = x; }", script_error_line_start, 1, 18},
        {"function(being){ x = if; }", script_error_first_value, 1, 22},
        {"function(being){ x = 1 + if; }", script_error_second_value, 1, 26},
        {"function(being){ x = 1 + 2 + 3; }", script_error_wrong_end, 1, 28},
        {"function(being){ x; }", script_error_input_without_equals, 1, 19},
        {"function(3){ }", script_error_function_not_variable, 1, 10},
        {"", script_error_no_main, 1, 1},
        {"/* nothing but a comment */\n", script_error_no_main, 2, 1},
        {"function(being){ x = 4294967296; }", script_error_number_range, 1, 22},
    };
    for (const auto& c : cases) {
        script_diagnosis found = check(c.text);
        EXPECT_TRUE(found.failed) << c.text;
        EXPECT_EQ(found.code, c.code) << c.text;
        EXPECT_EQ(found.place.line, c.line) << c.text;
        EXPECT_EQ(found.place.column, c.column) << c.text;
    }
}

TEST(ScriptCheck, PassesWhatRunsAndReportsNothing) {
    test_context context;
    error_clear();
    const char* const good[] = {
        "function(being){ speed = 3; }",
        // A function defined before main and run from it, and one run from another body.
        "function(walk){ speed = 10; run(turn); }\nfunction(turn){ facing = facing + 1; }\n"
        "function(being){ if (energy > hungry) { run(walk); } while (speed < 3) { speed = speed "
        "+ 1; } }",
    };
    for (const char* text : good) {
        script_diagnosis found = check(text);
        EXPECT_FALSE(found.failed) << text << ": code " << found.code;
    }
    EXPECT_EQ(error_count(), 0);
}

TEST(ScriptCheck, TellsThePlaceOfEveryByteOfTheCode) {
    std::vector<script_place> places;
    ASSERT_FALSE(check("function(being){\n  speed = 3;\n}\n", &places).failed);
    // The code: its length word, then "t" function, "(", "t" being, ")", "{" on line 1,
    // "t" speed "=" assign "n" 3 ";" on line 2 and "}" on line 3.
    ASSERT_EQ(places.size(), 4u + 7u + 7u + 1u);
    EXPECT_EQ(places[4].line, 1u);
    EXPECT_EQ(places[4].column, 1u);
    EXPECT_EQ(places[11].line, 2u);
    EXPECT_EQ(places[11].column, 3u);
    EXPECT_EQ(places[15].column, 11u); // the 3
    EXPECT_EQ(places[18].line, 3u);
}

} // namespace
} // namespace kivaro

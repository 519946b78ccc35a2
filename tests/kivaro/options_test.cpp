// The values of the options both programs take, read one way: a number with blanks
// around it, signs, other bases, overflow and nothing at all; --workers auto; file names.
#include "sim/kivaro/options.h"

#include "sim/kivaro/execute.h"

#include <gtest/gtest.h>

#include <string>

namespace kivaro {
namespace {

TEST(ProgramOptions, ASeedIsAWholeDecimalNumberWithBlanksAroundItTakenOff) {
    struct seed_case {
        const char* text;
        bool read;
        uint32_t seed;
    };
    // Blanks here are the space and the tab alone: a trailing newline makes "42\n" a refusal.
    // Leading zeros select no other base, so "007" gives 7, and a sign is refused even in front of
    // a zero.
    const seed_case cases[] = {
        {"42", true, 42},
        {" 42", true, 42},
        {"42 ", true, 42},
        {"\t42\t ", true, 42},
        {"0", true, 0},
        {"007", true, 7},
        {"4294967295", true, 4294967295u},
        {"4294967296", false, 0},
        {"99999999999999999999999", false, 0}, // past 64 bits as well
        {"+42", false, 0},
        {"-1", false, 0},
        {"-0", false, 0},
        {"0x2A", false, 0},
        {"2A", false, 0},
        {"4 2", false, 0},
        {"42.0", false, 0},
        {"42\n", false, 0},
        {"", false, 0},
        {"   ", false, 0},
    };
    for (const seed_case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // No accepted case in the table yields 77, so a refused read that wrote anything to the
        // result, even a 0, would show.
        uint32_t seed = 77;
        std::string error;
        EXPECT_EQ(options_seed_read(c.text, &seed, &error), c.read ? 0 : -1);
        if (c.read) {
            EXPECT_EQ(seed, c.seed);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(seed, 77u) << "a refused seed leaves the one before";
            EXPECT_EQ(error, "--seed needs a whole number from 0 to 4294967295");
        }
    }
}

TEST(ProgramOptions, WorkersAreAutoOrANumberUpToTheCores) {
    // The limit is asked for at run time because it depends on the machine. The highest accepted
    // number, the refusal one past it and the expected message are all built from this one value.
    const int most = execute_workers_allowed();
    struct workers_case {
        std::string text;
        int workers; // 0: refused
    };
    const workers_case cases[] = {
        {"auto", execute_workers_auto()},
        {" auto ", execute_workers_auto()},
        {"1", 1},
        {" 2", 2},
        {std::to_string(most), most},
        {std::to_string(most + 1), 0},
        {"0", 0},
        {"-1", 0},
        {"+2", 0},
        {"Auto", 0},
        {"automatic", 0},
        {"4294967297", 0}, // would be 1 in 32 bits
        {"", 0},
    };
    for (const workers_case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        // -5 lies outside the accepted numbers, which start at 1, and differs from the table's 0
        // for a refusal, so an untouched result cannot be mistaken for a written one.
        int workers = -5;
        std::string error;
        EXPECT_EQ(options_workers_read(c.text, &workers, &error), c.workers != 0 ? 0 : -1);
        if (c.workers != 0) {
            EXPECT_EQ(workers, c.workers);
        } else {
            EXPECT_EQ(workers, -5);
            EXPECT_EQ(error,
                      "--workers needs auto or a whole number from 1 to " + std::to_string(most));
        }
    }
}

TEST(ProgramOptions, AFileNameIsTakenAsTypedAndOnlyAnEmptyOneRefused) {
    std::string file = "kept";
    std::string error;
    // Unlike the seed and the worker count, a name keeps its blanks, since they can be part of a
    // real file name. The option is passed without its dashes and the message adds them.
    EXPECT_EQ(options_file_read("open", " a world.txt ", &file, &error), 0);
    EXPECT_EQ(file, " a world.txt ");
    EXPECT_EQ(options_file_read("record", "", &file, &error), -1);
    EXPECT_EQ(error, "--record needs a file name");
    EXPECT_EQ(file, " a world.txt ");

    EXPECT_EQ(options_files_check(true, false, &error), 0);
    EXPECT_EQ(options_files_check(false, true, &error), 0);
    EXPECT_EQ(options_files_check(true, true, &error), -1);
    EXPECT_EQ(error, "--open and --resume cannot be given together");
    // This one returns the message itself, where the readers above fill in a string and return a
    // code.
    EXPECT_EQ(options_given_twice("seed"), "--seed was given more than once");
}

} // namespace
} // namespace kivaro

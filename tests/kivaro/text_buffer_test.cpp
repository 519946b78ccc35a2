/*
 * Checks a growing byte buffer, the small text helpers used with it, and its transfer to and from
 * files. While a buffer is being filled, its cursor counts the bytes stored and its limit is the
 * size of the storage; once reading begins, the cursor restarts at 0 and the limit marks the end
 * of the text. The helpers at the top follow that split: one reads out a filled buffer, another
 * prepares one for reading. Failures are checked twice, by the -1 returned and by the newest lines
 * of the shared error list.
 */
#include "sim/kivaro/text_buffer.h"

#include "test_context.h"

#include "sim/kivaro/error.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kivaro {
namespace {

// Valid while the buffer is being filled, when the cursor is the number of bytes stored. The
// length is passed explicitly, so zero bytes inside the text are kept.
std::string contents(const text_buffer* buffer) {
    return std::string(reinterpret_cast<const char*>(buffer->data), buffer->cursor);
}

// The last line of the error list, or the one `back` lines before it.
std::string last_error(int back = 0) {
    char line[error_line_bytes];
    uint8_t count = error_count();
    // Too short a list gives an empty string, which fails the caller's comparison instead of
    // asking for a line before the first. With 4 lines, back = 1 reads index 2.
    if (count <= back) {
        return {};
    }
    error_line(count - 1 - back, line);
    return line;
}

// Error lines are compared by their tail, so text in front of the message does not matter. The
// size test has to come first: without it the subtraction would wrap for a short text and compare
// would throw.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

text_buffer_owner reading(const std::string& text) {
    text_buffer_owner buffer(text_buffer_create());
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this one hands back the buffer.
    EXPECT_EQ(text_buffer_append_bytes(buffer.get(), reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint32_t>(text.size())),
              0);
    text_buffer_begin_reading(buffer.get());
    return buffer;
}

TEST(TextBuffer, CreateAndFree) {
    text_buffer* buffer = text_buffer_create();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->limit, 4096u);
    EXPECT_EQ(buffer->cursor, 0u);
    // Takes the address of the pointer so that it can set the caller's copy to null, which is what
    // makes the second call below harmless.
    text_buffer_free(&buffer);
    EXPECT_EQ(buffer, nullptr);
    text_buffer_free(&buffer); // a null reference is accepted

    text_buffer* empty = new text_buffer{0, 0, nullptr};
    text_buffer_free(&empty); // so is a buffer without storage
    EXPECT_EQ(empty, nullptr);
}

TEST(TextBuffer, GrowsOnTheByteThatWouldTakeTheLastFreeOne) {
    text_buffer_owner buffer(text_buffer_create());
    // Storage grows fourfold up to 1048576 bytes and doubles from there. The last size is only
    // grown to, never filled.
    const uint32_t sizes[] = {4096, 16384, 65536, 262144, 1048576, 2097152, 4194304};
    for (size_t step = 0; step + 1 < std::size(sizes); step++) {
        // Stops with one byte free: at 4095 bytes the limit is still 4096, and the next append
        // raises it to 16384 although that byte would have fitted. The cursor therefore stays
        // below the limit after an append.
        while (buffer->cursor + 1 < sizes[step]) {
            ASSERT_EQ(text_buffer_append_byte(buffer.get(), buffer->cursor * 7 & 255), 0);
        }
        EXPECT_EQ(buffer->limit, sizes[step]) << "after " << buffer->cursor << " bytes";
        ASSERT_EQ(text_buffer_append_byte(buffer.get(), buffer->cursor * 7 & 255), 0);
        EXPECT_EQ(buffer->limit, sizes[step + 1]) << "at byte " << buffer->cursor;
    }
    // Each byte was derived from its position, so content misplaced by a growth step shows. The
    // stride is not a multiple of 256, the period of the pattern, so the samples fall on different
    // values.
    for (uint32_t i = 0; i < buffer->cursor; i += 4093) {
        ASSERT_EQ(buffer->data[i], i * 7 & 255) << "byte " << i;
    }
}

TEST(TextBuffer, GrowthThatCannotHappenKeepsTheBuffer) {
    test_context context;
    uint8_t storage[4] = {'a', 'b', 'c', 0};
    // Half as much again as 3,000,000,000 passes the 32-bit range; a limit of 0 has no
    // next size.  Both are refused before anything is allocated or copied.
    const uint32_t limits[] = {3000000000u, 0};
    for (uint32_t limit : limits) {
        // The limit is pretended; only four bytes exist, so this works only as long as refusal
        // comes before any access to the storage. The cursor sits one below the limit, where
        // growth is due, and the case for 0 keeps the subtraction from wrapping.
        text_buffer buffer{limit, limit == 0 ? 0 : limit - 1, storage};
        error_clear();
        EXPECT_EQ(text_buffer_append_byte(&buffer, 'x'), -1);
        EXPECT_PRED2(ends_with, last_error(), "Attempted file overwrite");
        EXPECT_EQ(buffer.limit, limit);
        EXPECT_EQ(buffer.data, storage);
        // The final false asks for no error report. Since the list is cleared in each pass, the
        // single line counted after the loop comes from the byte append of the last pass.
        EXPECT_EQ(text_buffer_append_bytes(&buffer, storage, 1, false), -1);
    }
    EXPECT_EQ(error_count(), 1) << "the quiet append reports nothing";
}

TEST(TextBuffer, AppendStringFlags) {
    // A flag value of 3 asks for both endings, and the line end then comes before the tab.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "ab"}, {append_end_line, "ab\r\n"}, {append_tab, "ab\t"}, {3, "ab\r\n\t"}};
    for (auto [flags, expected] : cases) {
        text_buffer_owner buffer(text_buffer_create());
        EXPECT_EQ(text_buffer_append_string("ab", buffer.get(), flags), 0);
        EXPECT_EQ(contents(buffer.get()), expected) << "flags " << flags;
    }
}

TEST(TextBuffer, AppendNumber) {
    // INT32_MIN is the edge case: its magnitude, 2147483648, does not fit a signed 32-bit number,
    // so simply negating it would overflow.
    const std::pair<int32_t, const char*> cases[] = {{-45, "-45"},
                                                     {0, "0"},
                                                     {7, "7"},
                                                     {1000, "1000"},
                                                     {INT32_MAX, "2147483647"},
                                                     {INT32_MIN, "-2147483648"}};
    for (auto [value, expected] : cases) {
        text_buffer_owner buffer(text_buffer_create());
        EXPECT_EQ(text_buffer_append_number(value, buffer.get()), 0);
        EXPECT_EQ(contents(buffer.get()), expected);
    }
}

TEST(TextBuffer, StripRemovesCommentsAndWhiteSpace) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b\t/*comment*/d/e", "abd/e"},
        {"/ x", "/x"},      // a lone slash stays, directly followed by the letter
        {"x /", "x/"},      // a slash as the last byte stays
        {"a/*/b*/c", "ac"}, // the opening star does not close the comment
        {"a/**/b", "ab"},
        {"a/*open\n comment", "a"},
        {"a//*b*/", "a//*b*/"}, // the second slash is a plain byte and opens nothing
        {"v\x0b\x0c\r\n=1;", "v=1;"},
        {std::string("a\0 b", 4), std::string("a\0b", 3)},
    };
    for (const auto& [text, expected] : cases) {
        text_buffer_owner buffer = reading(text);
        text_buffer_strip(buffer.get());
        // After stripping, the limit is the new length, so the text is read up to there and not up
        // to the cursor.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->data), buffer->limit), expected)
            << "stripping \"" << text << "\"";
        // The tail left over by the shortening must be zeroed. The first case shrinks from 18
        // bytes to 5, so bytes 5 to 17 are checked.
        for (size_t i = buffer->limit; i < text.size(); i++) {
            EXPECT_EQ(buffer->data[i], 0) << "freed byte " << i << " of \"" << text << "\"";
        }
    }
}

TEST(TextBuffer, ReadUnsigned) {
    struct read_case {
        const char* text;
        int32_t digits;
        uint32_t value;
        uint8_t terminator;
        uint32_t cursor;
    };
    // The byte that ends the number is consumed too: "123;" leaves the cursor at 4. At the end of
    // the text there is none, so the terminator is 0 and the cursor stays at the end. The digit
    // count includes leading zeros, and a count of 0 tells a missing number from a written 0.
    const read_case cases[] = {
        {"123;", 3, 123, ';', 4}, {";", 0, 0, ';', 1}, {"4294967295,", 10, 4294967295u, ',', 11},
        {"42", 2, 42, 0, 2},      {"", 0, 0, 0, 0},    {"0007=", 4, 7, '=', 5},
    };
    for (const auto& c : cases) {
        text_buffer_owner buffer = reading(c.text);
        uint32_t value = 99;
        uint8_t terminator = 99;
        EXPECT_EQ(text_buffer_read_unsigned(buffer.get(), &value, &terminator), c.digits) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(terminator, c.terminator) << c.text;
        EXPECT_EQ(buffer->cursor, c.cursor) << c.text;
    }
    // Cut to 32 bits these would read as 0, 4 and 1215752191, all plausible values, so the -1 is
    // the only sign of overflow.
    for (const char* too_large : {"4294967296", "4294967300", "99999999999"}) {
        text_buffer_owner buffer = reading(too_large);
        uint32_t value = 0;
        uint8_t terminator = 0;
        EXPECT_EQ(text_buffer_read_unsigned(buffer.get(), &value, &terminator), -1) << too_large;
    }
}

TEST(TextUtilities, ParseDecimal) {
    struct decimal_case {
        const char* text;
        int32_t result;
        int32_t value;
        int32_t decimals;
    };
    // The result counts digits without sign or point, and the value holds them all as one integer:
    // "-0.125" gives 4 digits, -125 and 3 decimals. Range is judged by value and not by length,
    // hence the accepted 24 digits. A lone minus counts as zero digits, not as an error.
    const decimal_case cases[] = {
        {"2147483647", 10, INT32_MAX, 0},
        {"-2147483648", 10, INT32_MIN, 0},
        {"2.5", 2, 25, 1},
        {"-0.125", 4, -125, 3},
        {"7.", 1, 7, 0},
        {"-", 0, 0, 0},
        {"000000000000002147483647", 24, INT32_MAX, 0},
    };
    for (const auto& c : cases) {
        int32_t value = 99;
        int32_t decimals = 99;
        EXPECT_EQ(parse_decimal(c.text, &value, &decimals), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(decimals, c.decimals) << c.text;
    }
    // The range follows the sign: 2147483648 is refused here while its negative is accepted above.
    // Empty text is an error, unlike the lone minus.
    for (const char* bad :
         {"2147483648", "-2147483649", "21474836470", "1.2.3", "12a", "+5", "", "1 2", "--1"}) {
        int32_t value = 0;
        int32_t decimals = 0;
        EXPECT_EQ(parse_decimal(bad, &value, &decimals), -1) << "\"" << bad << "\"";
    }
    int32_t value = 0;
    int32_t decimals = 0;
    EXPECT_EQ(parse_decimal(nullptr, &value, &decimals), -1);
}

TEST(TextUtilities, BoundedLengthAndFindText) {
    EXPECT_EQ(bounded_length("days", 10), 4);
    EXPECT_EQ(bounded_length("days", 2), 2);
    EXPECT_EQ(bounded_length("", 5), 0);

    struct find_case {
        const char* text;
        const char* sought;
        int32_t result;
    };
    // A hit returns the position just past the match, not its start: "days" begins at 2 in "2
    // days" and gives 6. The first match wins, as "abab" shows.
    const find_case cases[] = {
        {"2 days", "days", 6},
        {"aab", "ab", -1}, // the second a is not retried as the start of a
                           // match
        {"abab", "ab", 2},
        {"xabc", "abc", 4},
        {"ab", "abc", -1},
        {"", "a", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            find_text(c.text, bounded_length(c.text, 100), c.sought, bounded_length(c.sought, 100)),
            c.result)
            << c.sought << " in " << c.text;
    }
}

TEST(TextUtilities, FormatColumns) {
    char line[text_line_bytes];
    // The left part takes 11 characters, and 18 blanks bring the help to index 29: the width of 28
    // plus the leading blank.
    format_columns("run", "[time]", 28, "Simulate for a given time", line);
    EXPECT_EQ(std::string(line),
              std::string(" run [time]") + std::string(18, ' ') + "Simulate for a given time");
    EXPECT_EQ(std::string(line).find("Simulate"), 29u);

    format_columns("a_rather_long_command", "[argument text]", 28, "help", line);
    // The left part is 38 characters, already past the column, so the help follows with no blank
    // between.
    EXPECT_EQ(std::string(line), " a_rather_long_command [argument text]help");

    // The output never passes its 2048 bytes, whatever the texts.
    std::string long_text(3000, 'x');
    format_columns(long_text.c_str(), "y", 28, "z", line);
    EXPECT_EQ(std::string(line).size(), 2047u);
}

TEST(TextUtilities, FormatTimeStamp) {
    char line[text_line_bytes];
    // The first number is minutes since midnight, printed as hours times 100 plus minutes,
    // right-aligned in four places: 545 is 9 hours 5 minutes, so 905. Five minutes past midnight
    // therefore shows as a bare 5.
    format_time_stamp(line, 545, 12, 3);
    EXPECT_STREQ(line, " 905:12/3");
    format_time_stamp(line, 5, 30, 0);
    EXPECT_STREQ(line, "   5:30/0");
    format_time_stamp(line, 1439, 36399, 65535);
    EXPECT_STREQ(line, "2359:36399/65535");
}

TEST(TextUtilities, AppendTextAt) {
    char line[text_line_bytes];
    int32_t position = 0;
    EXPECT_EQ(append_text_at(&position, "Name: ", line), 6);
    EXPECT_EQ(append_text_at(&position, "Ada", line), 9);
    EXPECT_EQ(position, 9);
    EXPECT_STREQ(line, "Name: Ada");

    std::string long_text(3000, 'x');
    // Appending starts at 9, so 2038 of the 3000 letters fit before the closing zero in the last
    // byte.
    EXPECT_EQ(append_text_at(&position, long_text.c_str(), line), 2047);
    EXPECT_EQ(line[2047], 0);
}

class TextBufferFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's files.
        directory = std::filesystem::temp_directory_path() /
                    ("kivaro_text_buffer_" + std::to_string(getpid()) + "_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory);
    }
    void TearDown() override { std::filesystem::remove_all(directory); }
    std::string path(const char* name) const { return (directory / name).string(); }

    std::filesystem::path directory;
    // Built anew with the fixture for each test; the exact error counts below rely on the list
    // starting empty.
    test_context context;
};

TEST_F(TextBufferFiles, WriteAndReadBack) {
    text_buffer_owner out(text_buffer_create());
    // The length of 27 is given because the text holds a zero byte, at which a plain C string
    // would end.
    std::string text("landd{\r\n\ttimed=605;\r\n};\0end", 27);
    ASSERT_EQ(text_buffer_append_bytes(out.get(), reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint32_t>(text.size())),
              0);
    ASSERT_EQ(text_buffer_write_file(path("sim.txt").c_str(), out.get()), 0);

    text_buffer_owner in(text_buffer_create());
    // Reading a file appends to what the buffer already holds, so this text has to survive in
    // front.
    ASSERT_EQ(text_buffer_append_string("kept", in.get(), 0), 0);
    ASSERT_EQ(text_buffer_read_file(path("sim.txt").c_str(), in.get()), 0);
    EXPECT_EQ(contents(in.get()), "kept" + text);
    EXPECT_EQ(error_count(), 0);
}

TEST_F(TextBufferFiles, ReadsAFileLargerThanTheFirstStorage) {
    std::string text;
    for (int i = 0; i < 70000; i++) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    text_buffer_owner out(text_buffer_create());
    ASSERT_EQ(text_buffer_append_string(text.c_str(), out.get(), 0), 0);
    ASSERT_EQ(text_buffer_write_file(path("big.txt").c_str(), out.get()), 0);
    text_buffer_owner in(text_buffer_create());
    ASSERT_EQ(text_buffer_read_file(path("big.txt").c_str(), in.get()), 0);
    EXPECT_EQ(contents(in.get()), text);
    // 70000 bytes do not fit the 65536 step, so the storage goes on to the next one.
    EXPECT_EQ(in->limit, 262144u);
}

TEST_F(TextBufferFiles, EmptyBufferWritesAnEmptyFile) {
    text_buffer_owner out(text_buffer_create());
    ASSERT_EQ(text_buffer_write_file(path("empty.txt").c_str(), out.get()), 0);
    EXPECT_TRUE(std::filesystem::exists(path("empty.txt")));
    EXPECT_EQ(std::filesystem::file_size(path("empty.txt")), 0u);
}

TEST_F(TextBufferFiles, Failures) {
    text_buffer_owner buffer(text_buffer_create());
    ASSERT_EQ(text_buffer_append_string("abc", buffer.get(), 0), 0);

    // Each failure says what failed, then the path and the system's reason.
    EXPECT_EQ(text_buffer_read_file(path("missing.txt").c_str(), buffer.get()), -1);
    // One failure adds two lines, so the message is one back and the path with its reason is the
    // newest. Two failures make the 4 counted below.
    EXPECT_PRED2(ends_with, last_error(1), "File does not exist");
    EXPECT_PRED2(ends_with, last_error(), path("missing.txt") + ": No such file or directory");
    EXPECT_EQ(contents(buffer.get()), "abc");

    EXPECT_EQ(text_buffer_write_file(path("no/such/directory.txt").c_str(), buffer.get()), -1);
    EXPECT_PRED2(ends_with, last_error(1), "Error opening file to write");
    EXPECT_PRED2(ends_with, last_error(), "directory.txt: No such file or directory");
    EXPECT_EQ(error_count(), 4) << "a failed open stops the write";

    // A name that opens but is no file (a directory) is refused, not read as an empty file.
    EXPECT_EQ(text_buffer_read_file(directory.string().c_str(), buffer.get()), -1);
    EXPECT_PRED2(ends_with, last_error(1), "Not a regular file");
    EXPECT_PRED2(ends_with, last_error(), directory.string() + ": a folder");
    EXPECT_EQ(contents(buffer.get()), "abc");
}

TEST_F(TextBufferFiles, BufferWithoutStorageLeavesTheFileAlone) {
    text_buffer_owner out(text_buffer_create());
    ASSERT_EQ(text_buffer_append_string("precious", out.get(), 0), 0);
    ASSERT_EQ(text_buffer_write_file(path("save.txt").c_str(), out.get()), 0);

    text_buffer empty{0, 0, nullptr};
    // A buffer without storage is refused, unlike a created one that is merely empty. The refusal
    // must come before the file is opened for writing, which would cut the saved 8 bytes to none.
    EXPECT_EQ(text_buffer_write_file(path("save.txt").c_str(), &empty), -1);
    EXPECT_PRED2(ends_with, last_error(), "No data in file to be written");
    EXPECT_EQ(std::filesystem::file_size(path("save.txt")), 8u);
}

} // namespace
} // namespace kivaro

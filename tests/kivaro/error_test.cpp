/*
 * Exercises the list of error reports that belongs to the current context: what text each slot
 * holds, how full the list can get, and where a line goes instead when console mode is on or no
 * context is current. Reports go in through `error_report`, and the tests read them back slot by
 * slot or through `error_lines_each`. Making a `test_context` makes its list the current one, so
 * calls that name no list act on it. A land set with `error_set_land` adds a time stamp to the
 * lines.
 */
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"

#include "line_capture.h"
#include "test_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kivaro {
namespace {

// Reads a slot of the current list. A slot that holds nothing gives an empty string, which the
// tests use to show that a line is absent.
std::string line(int slot) {
    char text[error_line_bytes];
    error_line(slot, text);
    return text;
}

class ErrorList : public ::testing::Test {
  protected:
    // Built anew for each test, so every list starts empty, without a land or hooks.
    test_context context;
};

TEST_F(ErrorList, WithoutLandALineIsTheMessage) {
    EXPECT_EQ(error_report("No land provided", "test", 1), -1);
    EXPECT_EQ(error_count(), 1);
    EXPECT_EQ(line(0), "No land provided");
}

TEST_F(ErrorList, TimeStampFromTheLandClock) {
    auto l = std::make_unique<land>();
    // The stamp shows minutes as hours times 100 plus minutes, padded to four places: 5 gives "
    // 5", and 13 * 60 + 45 = 825 gives "1345".
    l->time = 5;
    l->date[0] = 30;
    l->date[1] = 0;
    error_set_land(l.get());
    error_report("No land provided", "test", 1);
    EXPECT_EQ(line(0), "   5:30/0 No land provided");

    // The list keeps the pointer to the land and reads the clock at each report, so the new time
    // shows without setting the land again.
    l->time = 13 * 60 + 45;
    l->date[0] = 36399;
    l->date[1] = 7;
    error_report("later", "test", 2);
    EXPECT_EQ(line(1), "1345:36399/7 later");
}

TEST_F(ErrorList, LimitLineAfterThirtyFiveReports) {
    auto l = std::make_unique<land>();
    error_set_land(l.get());
    for (int i = 0; i < 35; i++) {
        error_report(("report " + std::to_string(i)).c_str(), "test", i);
    }
    EXPECT_EQ(error_count(), 35);
    EXPECT_EQ(line(34), "   0:0/0 report 34");
    EXPECT_EQ(line(35), "");

    // The 36th report loses its own text: slot 35 takes the limit line, and the count stays at 35
    // because that line is not counted.
    error_report("report 35", "test", 35);
    EXPECT_EQ(error_count(), 35);
    EXPECT_EQ(line(35), "   0:0/0  ** Maximum errors reached **");

    // Each further report writes the limit line again with the current time; 61 minutes is 1:01,
    // shown as 101.
    l->time = 61;
    error_report("report 36", "test", 36);
    EXPECT_EQ(error_count(), 35);
    EXPECT_EQ(line(35), " 101:0/0  ** Maximum errors reached **");
    EXPECT_EQ(line(34), "   0:0/0 report 34");
}

// What the front ends print or show of a list: its reports in order and, once a report
// came with the list full, the limit line after them; from a count taken earlier, what
// came since, or the last line when nothing new was kept.
TEST_F(ErrorList, TheLinesShownAreTheReportsThenTheLimitLine) {
    struct shown_case {
        int reports;
        int32_t first;
        std::vector<std::string> shown; // "" for the limit line
    };
    // A start at or past the end falls back to the last line: 3 reports from 9 show slot 2, and 40
    // reports from 50 show the limit line in slot 35.
    const shown_case cases[] = {
        {0, 0, {}},
        {0, 3, {}},
        {3, 0, {"report 0", "report 1", "report 2"}},
        {3, 1, {"report 1", "report 2"}},
        {3, 3, {"report 2"}},
        {3, 9, {"report 2"}},
        {35, 34, {"report 34"}},
        {35, 35, {"report 34"}}, // full, but no report has come past it yet
        {36, 34, {"report 34", ""}},
        {40, 35, {""}},
        {40, 50, {""}},
    };
    for (const shown_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reports) + " reports from " + std::to_string(c.first));
        // All cases share one context, so reports or a limit line left from the case before would
        // spoil the next.
        error_clear();
        for (int i = 0; i < c.reports; i++) {
            error_report(("report " + std::to_string(i)).c_str(), "test", i);
        }
        std::vector<std::string> shown;
        std::vector<int32_t> slots;
        error_lines_each(&context.errors, c.first, [&](int32_t slot, const char* text) {
            slots.push_back(slot);
            shown.emplace_back(text);
        });
        std::vector<std::string> expected = c.shown;
        for (std::string& text : expected) {
            // No land is set here, so the limit line has no stamp, only its own leading space.
            text = text.empty() ? " ** Maximum errors reached **" : text;
        }
        EXPECT_EQ(shown, expected);
        for (size_t i = 1; i < slots.size(); i++) {
            EXPECT_EQ(slots[i], slots[i - 1] + 1);
        }
        if (!slots.empty()) {
            // The limit line sits in slot 35 however many reports were dropped; otherwise 3
            // reports end at slot 2.
            EXPECT_EQ(slots.back(), c.reports > 35 ? 35 : c.reports - 1);
        }
    }
}

TEST_F(ErrorList, ClearEmptiesTheList) {
    error_report("one", "test", 1);
    error_report("two", "test", 2);
    EXPECT_EQ(error_clear(), 0);
    EXPECT_EQ(error_count(), 0);
    EXPECT_EQ(line(0), "");
    error_report("three", "test", 3);
    EXPECT_EQ(error_count(), 1);
    EXPECT_EQ(line(0), "three");
}

TEST_F(ErrorList, LongMessagesAreCut) {
    std::string message(5000, 'x');
    error_report(message.c_str(), "test", 1);
    // 2047 characters and the terminating null fill 2048 bytes.
    EXPECT_EQ(line(0).size(), 2047u);
}

TEST_F(ErrorList, ConsoleModePrintsAndLeavesTheList) {
    error_set_console_mode(true);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(error_report("printed", "test", 1), -1);
    std::string out = ::testing::internal::GetCapturedStdout();
    error_set_console_mode(false);
    // Standard output gets a newline after the message; the hooks receive the line without one.
    EXPECT_EQ(out, "printed\n");
    EXPECT_EQ(error_count(), 0);
}

TEST_F(ErrorList, TraceHookSeesTheFinishedLine) {
    std::vector<std::string> traced;
    error_set_trace_hook(keep_line_in, &traced);
    error_report("traced", "test", 1);
    // The hook points at the local `traced`, so it is removed before that vector goes away.
    error_set_trace_hook(nullptr, nullptr);
    error_report("not traced", "test", 2);
    EXPECT_EQ(traced, std::vector<std::string>{"traced"});
}

// Console mode hands each line to the list's printer, with its context, in place of
// standard output, and keeps nothing.
TEST_F(ErrorList, ConsoleModePrintsThroughThePrintHook) {
    std::vector<std::string> printed;
    error_set_print_hook(&context.errors, keep_line_in, &printed);
    error_set_console_mode(true);
    ::testing::internal::CaptureStdout();
    error_report("to the printer", "test", 1);
    // A notice takes the same path to the printer as a report.
    error_console_print("a notice");
    const std::string out = ::testing::internal::GetCapturedStdout();
    error_set_console_mode(false);
    error_set_print_hook(&context.errors, nullptr, nullptr);
    EXPECT_EQ(printed, (std::vector<std::string>{"to the printer", "a notice"}));
    EXPECT_EQ(out, "");
    EXPECT_EQ(error_count(), 0);
}

// Four threads with eight reports each make 32, below the limit of 35, so none may be dropped. The
// texts all differ, so 32 distinct lines prove that no slot was written twice.
TEST_F(ErrorList, ConcurrentReportsEachGetASlot) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            for (int i = 0; i < 8; i++) {
                error_report(
                    ("worker " + std::to_string(t) + " report " + std::to_string(i)).c_str(),
                    "test", i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(error_count(), 32);
    std::set<std::string> lines;
    for (int i = 0; i < 32; i++) {
        lines.insert(line(i));
    }
    EXPECT_EQ(lines.size(), 32u);
}

TEST_F(ErrorList, EachWorldKeepsItsOwnList) {
    error_report("first world", "test", 1);
    {
        test_context other;
        error_report("second world", "test", 2);
        EXPECT_EQ(error_count(), 1);
        EXPECT_EQ(line(0), "second world");
        // A list can be counted through its pointer while another context is current.
        EXPECT_EQ(error_count(&context.errors), 1);
    }
    // The first world is current again and kept only its own line.
    EXPECT_EQ(error_count(), 1);
    EXPECT_EQ(line(0), "first world");
}

// Uses no fixture, since that would make a context current.
TEST(ErrorListNone, WithoutAWorldAReportGoesToStandardError) {
    const kivaro_context* previous = context_current();
    context_make_current(nullptr);
    testing::internal::CaptureStderr();
    int32_t result = error_report("nowhere to keep this", "test", 1);
    std::string printed = testing::internal::GetCapturedStderr();
    // Restored before the checks, so a failed one cannot leave the process without its earlier
    // context.
    context_make_current(previous);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed, "nowhere to keep this\n");
    EXPECT_EQ(error_count(nullptr), 0);
}

} // namespace
} // namespace kivaro

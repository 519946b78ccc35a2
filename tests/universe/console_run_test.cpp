// The console's run control, watching and logging: how long "run" and "step" run, what
// stops them and what they refuse; the time and interval arguments; what the watch shows
// after every cycle; the event feed; the braincode comparison and the simulation report.
#include "sim/universe/console_commands.h"

#include "island.h"
#include "line_capture.h"

#include "sim/entity/ape.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/names.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/universe/console_report.h"
#include "sim/universe/sim_file.h"

#include "test_context.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kivaro {
namespace {

// The land's clock in minutes: one cycle is one minute.
uint64_t clock_minutes(const land* l) {
    // Widening the days to 64 bits before the multiplication keeps long spans from wrapping. The
    // tests use differences of this value, so a run across midnight still counts right.
    return uint64_t(land_days(l->date)) * minutes_per_day + l->time;
}

// The apes every test starts from: a few founders, so that a day of cycles is quick.
constexpr uint32_t ape_count = 6;

struct timed_run {
    const char* argument;
    uint64_t cycles;
    const char* announced;
};

class ConsoleRun : public IslandTest {
  protected:
    static void SetUpTestSuite() {
        IslandTest::SetUpTestSuite();
        founders = new std::vector<being>(w->apes.beings, w->apes.beings + ape_count);
        console = new console_state(w);
    }
    static void TearDownTestSuite() {
        delete console;
        console = nullptr;
        delete founders;
        founders = nullptr;
        IslandTest::TearDownTestSuite();
    }

    void SetUp() override {
        world_make_current(w);
        group = &w->apes;
        std::copy(founders->begin(), founders->end(), group->beings);
        group->num = ape_count;
        group->select = &group->beings[0];
        w->rate.delta_cycles = 0;
        group->land->time = 0;
        group->land->date[0] = 100;
        group->land->date[1] = 0;
        console->logging_interval = 1440;
        console->watch_type = 0;
        console->log_kind = console_log_off;
        console->run_done.store(0);
        console->run_total.store(0);
        console->run.simulation_running.store(true);
        console->run.console_running.store(false);
        w->files.file_interaction_in_use.store(false);
        w->feed.episodic_event_hook = nullptr;
        w->feed.episodic_social_only = false;
        error_clear();
        forget_said();
    }
    void TearDown() override {
        w->feed.episodic_event_hook = nullptr;
        error_clear();
    }

    uint64_t minutes() const { return clock_minutes(group->land); }

    std::vector<std::string> errors() const { return error_list_lines(&w->errors); }

    std::string name_of(const being* ape) const {
        char name[full_name_bytes];
        ape_name_text(ape, name);
        return name;
    }

    // Starts a run on a thread of its own, as a line front end does, and waits until it
    // has run `cycles` cycles.
    std::thread run_in_background(const char* argument, uint64_t cycles) {
        std::thread run([this, argument] { console_run(w, console, argument, capture); });
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (console->run_done.load() < cycles && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return run;
    }

    // What the commands said, line by line; the run thread, the test's own thread and the
    // workers (through the event feed) may all write at once.
    std::vector<std::string> said() { return captured.said(); }
    void forget_said() { captured.forget(); }

    // What a run or step said before its summary line, which must be the last and start with
    // `verb` ("Ran", "Stepped").
    std::vector<std::string> said_before_summary(const char* verb = "Stepped") {
        std::vector<std::string> lines = said();
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) {
            return lines;
        }
        EXPECT_EQ(lines.back().rfind(std::string(verb) + " ", 0), 0u) << lines.back();
        lines.pop_back();
        return lines;
    }

    // Runs `run` on one ape (a day of cycles then takes about a second) and checks that it
    // ran its number of cycles with nothing said but its announcement.
    void expect_timed_run(console_state* console, const timed_run& run) {
        world* w = console->w;
        w->apes.num = 1;
        const uint64_t before = clock_minutes(w->apes.land);
        EXPECT_EQ(console_run(w, console, run.argument, capture), 0);
        EXPECT_EQ(clock_minutes(w->apes.land) - before, run.cycles) << run.argument;
        EXPECT_EQ(console->run_done.load(), run.cycles) << run.argument;
        EXPECT_EQ(console->run_total.load(), 0u) << "no run is going";
        // The announcement, then the summary of the whole length asked for.
        const std::vector<std::string> lines = said();
        ASSERT_EQ(lines.size(), 2u) << run.argument;
        EXPECT_EQ(lines[0], run.announced);
        const std::string length = std::string(run.announced).substr(std::strlen("Running for "));
        EXPECT_EQ(lines[1].rfind("Ran " + length + " in ", 0), 0u) << lines[1];
        EXPECT_FALSE(console->run.console_running.load());
        EXPECT_EQ(error_count(&w->errors), 0) << run.argument;
    }

    static inline std::vector<being>* founders = nullptr;
    static inline console_state* console = nullptr;
    ape_array* group = nullptr;
    line_capture captured;
    // The output every command of a test is given.
    const console_output capture = captured.output();
};


// --- run and step ---

TEST_F(ConsoleRun, ARunLastsItsTimeInMinutesOneCycleEach) {
    const timed_run runs[] = {
        {"6 hours", 360, "Running for 6 hours"},
        {"90 m", 90, "Running for 90 mins"},
        {"1 hour", 60, "Running for 1 hour"},
        {"1 min", 1, "Running for 1 min"},
    };
    for (const timed_run& run : runs) {
        SetUp();
        expect_timed_run(console, run);
    }
}

// A suite of its own for the longest runs, so a test filter can pick them out or skip them by
// name. Fifteen days are 15 × 1440 = 21600 cycles.
class ConsoleRunLong : public ConsoleRun {};

TEST_F(ConsoleRunLong, RunsOfDays) {
    const timed_run runs[] = {
        {"2 days", 2880, "Running for 2 days"},
        {"2", 2880, "Running for 2 days"}, // days unless a unit is given
    };
    for (const timed_run& run : runs) {
        SetUp();
        expect_timed_run(console, run);
    }
}

// What a run length gives: the announcement and the cycles asked for, or the one error.
struct run_length_case {
    const char* argument;
    uint64_t cycles;     // 0: refused
    const char* said;    // the announcement, or the start of the error
};

TEST_F(ConsoleRun, ARunLengthIsANumberAndAUnitInAnySpellingOrCase) {
    const char* const not_understood = "Time not understood: ";
    const run_length_case cases[] = {
        // Every unit, in full, short and in any case; one of a unit is singular.
        {"5 m", 5, "Running for 5 mins"},
        {"5 M", 5, "Running for 5 mins"},
        {"5 min", 5, "Running for 5 mins"},
        {"5 MINS", 5, "Running for 5 mins"},
        {"5 minute", 5, "Running for 5 mins"},
        {"5 Minutes", 5, "Running for 5 mins"},
        {"1 minute", 1, "Running for 1 min"},
        {"2 h", 120, "Running for 2 hours"},
        {"2 H", 120, "Running for 2 hours"},
        {"2 hr", 120, "Running for 2 hours"},
        {"2 hrs", 120, "Running for 2 hours"},
        {"2 hour", 120, "Running for 2 hours"},
        {"2 HOURS", 120, "Running for 2 hours"},
        {"1 Hour", 60, "Running for 1 hour"},
        {"3 d", 4320, "Running for 3 days"},
        {"3 D", 4320, "Running for 3 days"},
        {"3 day", 4320, "Running for 3 days"},
        {"3 DAYS", 4320, "Running for 3 days"},
        {"1 Day", 1440, "Running for 1 day"},
        {"2 month", 80640, "Running for 2 months"},
        {"2 MONTHS", 80640, "Running for 2 months"},
        {"1 month", 40320, "Running for 1 month"},
        {"2 y", 1048320, "Running for 2 years"},
        {"2 Y", 1048320, "Running for 2 years"},
        {"2 yr", 1048320, "Running for 2 years"},
        {"2 Years", 1048320, "Running for 2 years"},
        {"1 year", 524160, "Running for 1 year"},
        // Without a unit, days; the unit may follow the number at once; spaces are spaces.
        {"2", 2880, "Running for 2 days"},
        {"90m", 90, "Running for 90 mins"},
        {"2days", 2880, "Running for 2 days"},
        {"  2   hours  ", 120, "Running for 2 hours"},
        {"2147483647 years", 2147483647ull * 524160, "Running for 2147483647 years"},
        // Refused, with the examples: units the clock does not have, decimals, signs,
        // words more or no number.
        {"2 weeks", 0, not_understood},
        {"10 seconds", 0, not_understood},
        {"2 mon", 0, not_understood},
        {"1.5 days", 0, not_understood},
        {"1,5 days", 0, not_understood},
        {".5 days", 0, not_understood},
        {"-3 days", 0, not_understood},
        {"+3 days", 0, not_understood},
        {"2 days 3 hours", 0, not_understood},
        {"2days hours", 0, not_understood},
        {"days", 0, not_understood},
        {"soon", 0, not_understood},
        {"forever and ever", 0, not_understood},
        // Numbers that do not fit.
        {"2147483648 days", 0, "Time too large: 2147483648 days"},
        {"99999999999999999999", 0, "Time too large: 99999999999999999999"},
        // Nothing to run.
        {"0 days", 0, "Time not specified, examples: run 2 days, run 6 hours"},
        {"", 0, "Time not specified, examples: run 2 days, run 6 hours"},
        {nullptr, 0, "Time not specified, examples: run 2 days, run 6 hours"},
    };
    // Short runs run whole; a longer one is stopped once it has begun, and the cycles it
    // was to run are read from its progress.
    constexpr uint64_t whole_run_below = 200;
    for (const run_length_case& c : cases) {
        SetUp();
        group->num = 1;
        const std::string shown = c.argument == nullptr ? "none" : c.argument;
        const uint64_t before = minutes();
        if (c.cycles > 0 && c.cycles < whole_run_below) {
            EXPECT_EQ(console_run(w, console, c.argument, capture), 0) << shown;
            EXPECT_EQ(minutes() - before, c.cycles) << shown;
        } else if (c.cycles > 0) {
            std::thread run = run_in_background(c.argument, 1);
            EXPECT_EQ(console->run_total.load(), c.cycles) << shown;
            console_stop(w, console, nullptr, nullptr);
            run.join();
            EXPECT_LT(minutes() - before, c.cycles) << shown;
        } else {
            EXPECT_EQ(console_run(w, console, c.argument, capture), -1) << shown;
            EXPECT_EQ(minutes(), before) << shown;
        }
        if (c.cycles > 0) {
            ASSERT_FALSE(said().empty()) << shown;
            EXPECT_EQ(said()[0], c.said) << shown;
            EXPECT_EQ(error_count(&w->errors), 0) << shown;
        } else {
            EXPECT_TRUE(said().empty()) << shown;
            const std::vector<std::string> reported = errors();
            ASSERT_EQ(reported.size(), 1u) << shown;
            // The message follows the time stamp of the error line.
            EXPECT_NE(reported[0].find(c.said), std::string::npos) << reported[0];
            if (c.said == not_understood) {
                EXPECT_NE(reported[0].find(shown + ", examples: run 2 days, run 6 hours"),
                          std::string::npos)
                    << reported[0];
            }
        }
        EXPECT_FALSE(console->run.console_running.load()) << shown;
    }
}

TEST_F(ConsoleRun, AnArgumentNotUnderstoodIsShownBackCutShortAndPrintable) {
    const std::string long_word = std::string(300, 'x');
    EXPECT_EQ(console_run(w, console, ("2 " + long_word).c_str(), capture), -1);
    EXPECT_EQ(console_run(w, console, "2 d\x01ys", capture), -1);
    const std::vector<std::string> reported = errors();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_NE(reported[0].find("Time not understood: 2 " + std::string(58, 'x') + "..., "),
              std::string::npos)
        << reported[0];
    EXPECT_NE(reported[1].find("Time not understood: 2 d?ys, "), std::string::npos)
        << reported[1];
}

TEST_F(ConsoleRun, ARunForeverGoesOnUntilAnotherThreadStopsIt) {
    const uint64_t before = minutes();
    std::thread run = run_in_background("forever", 5);
    EXPECT_TRUE(console->run.console_running.load());
    EXPECT_EQ(console->run_total.load(), 0u) << "forever has no total";
    const uint64_t early = console->run_done.load();
    EXPECT_GE(early, 5u);
    // A second run or step meanwhile is refused and leaves the first one going.
    EXPECT_EQ(console_run(w, console, "2 days", capture), 0);
    EXPECT_EQ(console_step(w, console, nullptr, capture), 0);
    EXPECT_EQ(console_stop(w, console, nullptr, capture), 0);
    run.join();
    EXPECT_GE(console->run_done.load(), early);
    EXPECT_FALSE(console->run.console_running.load());
    EXPECT_FALSE(console->run.simulation_running.load());
    EXPECT_EQ(minutes() - before, console->run_done.load());
    EXPECT_EQ(said_before_summary("Ran"),
              (std::vector<std::string>{"Running forever (type \"stop\" to end)",
                                        "Simulation already running", "Simulation already running",
                                        "Simulation stopped"}));
}

TEST_F(ConsoleRun, AStopWithNoRunGoingSaysSo) {
    EXPECT_EQ(console_stop(w, console, nullptr, capture), 0);
    EXPECT_FALSE(console->run.simulation_running.load());
    EXPECT_EQ(said(), std::vector<std::string>{"Simulation not running"});
}

TEST_F(ConsoleRun, FiveThousandYearsAreCountedWithoutOverflow) {
    std::thread run = run_in_background("5000 years", 1);
    // 2,620,800,000 minutes: more than a signed 32-bit count holds.
    EXPECT_EQ(console->run_total.load(), uint64_t{5000} * 524160);
    console_stop(w, console, nullptr, nullptr);
    run.join();
    EXPECT_GE(console->run_done.load(), 1u);
    ASSERT_FALSE(said().empty());
    EXPECT_EQ(said()[0], "Running for 5000 years");
}

TEST_F(ConsoleRun, NothingRunsWhileAFileIsWrittenOrRead) {
    w->files.file_interaction_in_use.store(true);
    const uint64_t before = minutes();
    EXPECT_EQ(console_run(w, console, "2 days", capture), 0);
    EXPECT_EQ(console_step(w, console, nullptr, capture), 0);
    EXPECT_EQ(minutes(), before);
    EXPECT_FALSE(console->run.console_running.load());
    EXPECT_EQ(said(), (std::vector<std::string>{"File interaction in use: run",
                                                "File interaction in use: step"}));
}

TEST_F(ConsoleRun, ASaveDuringARunStopsItAndWritesOnceTheRunHasLeftItsCycle) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("console_run_save_" + std::to_string(getpid()) + ".txt");
    std::thread run = run_in_background("forever", 2);
    EXPECT_EQ(command_save(w, path.c_str(), capture), 0);
    // The save returns only after the run has let go of the world.
    EXPECT_FALSE(console->run.console_running.load());
    const uint64_t saved_at = minutes();
    run.join();
    EXPECT_EQ(minutes(), saved_at);
    EXPECT_TRUE(std::filesystem::exists(path));
    const std::vector<std::string> lines = said();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Running forever (type \"stop\" to end)");
    EXPECT_EQ(lines[1], "Simulation stopped");
    EXPECT_EQ(lines.back(), "Simulation file " + path.string() + " saved\n");
    std::filesystem::remove(path);
}

TEST_F(ConsoleRun, AStepRunsOneLoggingIntervalWithTheWatchAfterEveryCycle) {
    console_interval(w, console, "3 mins", nullptr);
    console_watch(w, console, "state", nullptr);
    const uint64_t before = minutes();
    EXPECT_EQ(console_step(w, console, nullptr, capture), 0);
    EXPECT_EQ(minutes() - before, 3u);
    const std::vector<std::string> lines = said_before_summary();
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; i++) {
        const std::string time = "\nTime:        00:0" + std::to_string(i + 1) + "\n\n";
        EXPECT_EQ(lines[i].rfind(time, 0), 0u) << lines[i];
    }
    EXPECT_FALSE(console->run.console_running.load());
}

TEST_F(ConsoleRun, AStepEndsWhenNoApeIsLeft) {
    group->num = 0;
    group->select = nullptr;
    console_interval(w, console, "5 mins", nullptr);
    const uint64_t before = minutes();
    EXPECT_EQ(console_step(w, console, nullptr, capture), 0);
    EXPECT_EQ(minutes() - before, 1u);
    EXPECT_FALSE(console->run.simulation_running.load());
}

// --- the logging interval ---

struct interval_case {
    const char* argument;
    const char* answer;
    uint32_t minutes; // the interval afterwards
};

TEST_F(ConsoleRun, IntervalSetsMinutesFromANumberAndAUnit) {
    const interval_case cases[] = {
        {"2 hours", "Logging interval set to 2 hours", 120},
        {"45 m", "Logging interval set to 45 mins", 45},
        {"10 Minutes", "Logging interval set to 10 mins", 10},
        {"3 hr", "Logging interval set to 3 hours", 180},
        {"7 HOURS", "Logging interval set to 7 hours", 420},
        {"1 hour", "Logging interval set to 1 hour", 60},
        {"2 months", "Logging interval set to 2 months", 80640},
        {"4 y", "Logging interval set to 4 years", 4 * 524160},
        {"5", "Logging interval set to 5 days", 7200}, // days unless a unit is given
        {"8194 years", "Logging interval set to 8194 years", 4294967040u},
    };
    for (const interval_case& c : cases) {
        SetUp();
        EXPECT_EQ(console_interval(w, console, c.argument, capture), 0) << c.argument;
        EXPECT_EQ(said(), std::vector<std::string>{c.answer}) << c.argument;
        EXPECT_EQ(console->logging_interval, c.minutes) << c.argument;
        EXPECT_EQ(error_count(&w->errors), 0) << c.argument;
    }
}

TEST_F(ConsoleRun, AnIntervalThatCannotBeUsedIsRefusedAndTheOldOneStays) {
    const std::pair<const char*, const char*> cases[] = {
        {"8195 years", "Time too large: 8195 years"}, // more minutes than the counter holds
        {"1.5 days", "Time not understood: 1.5 days, examples: interval 2 days"},
        {"5 weeks", "Time not understood: 5 weeks, "},
        {"0 days", "Time not understood: 0 days, "},
        {"-2 hours", "Time not understood: -2 hours, "},
        {"soon", "Time not understood: soon, "},
    };
    for (const auto& [argument, message] : cases) {
        SetUp();
        EXPECT_EQ(console_interval(w, console, argument, capture), -1) << argument;
        EXPECT_TRUE(said().empty()) << argument;
        EXPECT_EQ(console->logging_interval, 1440u) << argument;
        const std::vector<std::string> reported = errors();
        ASSERT_EQ(reported.size(), 1u) << argument;
        EXPECT_NE(reported[0].find(message), std::string::npos) << reported[0];
    }
}

TEST_F(ConsoleRun, IntervalAloneShowsTheCurrentOneInItsLargestWholeUnit) {
    const std::pair<uint32_t, const char*> cases[] = {
        {1, "Current time interval is 1 min"},
        {59, "Current time interval is 59 mins"},
        {60, "Current time interval is 1 hour"},
        {1439, "Current time interval is 23 hours"},
        {1440, "Current time interval is 1 day"},
        {4320, "Current time interval is 3 days"},
        {4294967040u, "Current time interval is 2982616 days"},
    };
    for (const auto& [interval, answer] : cases) {
        forget_said();
        console->logging_interval = interval;
        console_interval(w, console, nullptr, capture);
        EXPECT_EQ(said(), std::vector<std::string>{answer});
    }
    forget_said();
    console_interval(w, console, "2 hours", capture);
    console_interval(w, console, nullptr, capture);
    EXPECT_EQ(said(), (std::vector<std::string>{"Logging interval set to 2 hours",
                                                "Current time interval is 2 hours"}));
}

// --- watching ---

struct watch_case {
    const char* argument;
    const char* answer; // none: "Being not found" is reported
    int32_t type;       // -1: left as it was
    bool named;         // the answer goes on with the selected ape's name
};

TEST_F(ConsoleRun, WatchChoosesWhatFollowsEveryCycle) {
    const watch_case cases[] = {
        {"off", "Stopped watching", 0, false},
        {"OFF", "Stopped watching", 0, false},
        {"offspring", nullptr, -1, false}, // a word, not the keyword: looked up as a name
        {"state", "Watching being states", 11, false},
        {"States", "Watching being states", 11, false},
        {"braincode", "Watching braincode for ", 4, true},
        {"Brain  Probe", "Watching brain probes for ", 5, true},
        {"brainprobes", "Watching brain probes for ", 5, true},
        {"probes", "Watching brain probes for ", 5, true},
        {"graph", "Watching social graph for ", 2, true},
        {"Social Graph", "Watching social graph for ", 2, true},
        {"friends", "Watching social graph for ", 2, true},
        {"episodic memory", "Watching episodic memory for ", 3, true},
        {"memory", "Watching episodic memory for ", 3, true},
        {"speech", "Watching speech for ", 10, true},
        {"all", "Watching ", 1, true},
        {"ALL", "Watching ", 1, true},
        {"*", "Watching ", 1, true},
        {" all ", "Watching ", 1, true},
        {"all of it", nullptr, -1, false}, // "all" counts only on its own
        {"cardio", "Watching vascular system for ", 6, true},
        {"vascular", "Watching vascular system for ", 6, true},
        {"breathing", "Watching respiration system for ", 7, true},
        {"respiration", "Watching respiration system for ", 7, true},
        {"metabolism", "Watching metabolism for ", 8, true},
        {"chemistry", "Watching metabolism for ", 8, true},
        {"appearance", "Watching appearance for ", 9, true},
        {"the speech", nullptr, -1, false}, // keywords are whole arguments
        {"nothing known", nullptr, -1, false},
    };
    const std::string selected = name_of(group->select);
    for (const watch_case& c : cases) {
        // None of the words may be part of an ape's name, or the ape would be watched.
        std::string query = c.argument;
        ASSERT_EQ(ape_find_by_text(query.data(), *group), nullptr) << c.argument;
        error_clear();
        forget_said();
        console->watch_type = 7;
        EXPECT_EQ(console_watch(w, console, c.argument, capture), c.answer == nullptr ? -1 : 0)
            << c.argument;
        if (c.answer == nullptr) {
            EXPECT_TRUE(said().empty()) << c.argument;
            const std::vector<std::string> reported = errors();
            ASSERT_EQ(reported.size(), 1u) << c.argument;
            EXPECT_NE(reported[0].find("Being not found"), std::string::npos) << reported[0];
            // The line is the message itself: no empty line after it.
            EXPECT_EQ(reported[0].find('\n'), std::string::npos) << c.argument;
        } else {
            const std::string answer(c.answer);
            EXPECT_EQ(said(), std::vector<std::string>{c.named ? answer + selected : answer})
                << c.argument;
            EXPECT_EQ(error_count(&w->errors), 0) << c.argument;
        }
        EXPECT_EQ(console->watch_type, c.type < 0 ? 7 : c.type) << c.argument;
        EXPECT_EQ(group->select, &group->beings[0]);
    }
}

TEST_F(ConsoleRun, WatchingANameSelectsThatApe) {
    const std::string name = name_of(&group->beings[3]);
    // The family name, lowered, finds the first ape of that family.
    std::string family = name.substr(name.find(' ') + 1);
    for (char& c : family) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string query = family;
    being* first = ape_find_by_text(query.data(), *group);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(console_watch(w, console, family.c_str(), capture), 0);
    EXPECT_EQ(group->select, first);
    EXPECT_EQ(console->watch_type, 1);
    EXPECT_EQ(said(), std::vector<std::string>{"Watching " + name_of(first)});
}

// A keyword that is also part of a name is the keyword: "all" watches the selected ape,
// not an Allen; the Allen is watched by more of its name.
TEST_F(ConsoleRun, WatchKeywordsComeBeforeNames) {
    uint32_t allen = family_name_count;
    for (uint32_t i = 0; i < family_name_count; i++) {
        if (std::string(name_family(i)) == "Allen") {
            allen = i;
        }
    }
    ASSERT_LT(allen, uint32_t(family_name_count));
    being* other = &group->beings[4];
    const uint16_t family = other->social[0].family_name[1];
    other->social[0].family_name[1] = family_value_of(allen, allen);
    const std::string other_name = name_of(other);
    ASSERT_NE(other_name.find("Allen"), std::string::npos) << other_name;
    const std::string selected = name_of(group->select);
    ASSERT_EQ(selected.find("Allen"), std::string::npos) << selected;

    EXPECT_EQ(console_watch(w, console, "all", capture), 0);
    EXPECT_EQ(group->select, &group->beings[0]);
    EXPECT_EQ(console_watch(w, console, "allen", capture), 0);
    EXPECT_EQ(group->select, other);
    EXPECT_EQ(console->watch_type, 1);
    EXPECT_EQ(said(), (std::vector<std::string>{"Watching " + selected, "Watching " + other_name}));
    other->social[0].family_name[1] = family;
}

TEST_F(ConsoleRun, WatchWithoutASelectedApeOrArgument) {
    EXPECT_EQ(console_watch(w, console, nullptr, capture), 0);
    EXPECT_EQ(console_watch(w, console, "", capture), 0);
    EXPECT_TRUE(said().empty());
    group->select = nullptr;
    EXPECT_EQ(console_watch(w, console, "braincode", capture), -1);
    EXPECT_TRUE(said().empty());
    const std::vector<std::string> reported = errors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("No being was specified"), std::string::npos) << reported[0];
    EXPECT_EQ(console->watch_type, 0);
}

TEST_F(ConsoleRun, TheWatchShowsTheChosenReportOnTheSelectedApeAfterTheCycle) {
    const std::pair<const char*, console_report> watched[] = {
        {"all", report_parameters},        {"graph", report_social_graph},
        {"memory", report_episodic},       {"braincode", report_braincode},
        {"probes", report_probes},         {"vascular", report_vascular},
        {"breathing", report_respiration}, {"metabolism", report_metabolism},
        {"appearance", report_appearance}, {"speech", report_speech},
    };
    for (const auto& [keyword, report] : watched) {
        SetUp();
        group->select = &group->beings[2];
        console_watch(w, console, keyword, nullptr);
        console_interval(w, console, "1 mins", nullptr);
        console_step(w, console, nullptr, capture);
        // Nothing cycled since: the report now is the one shown after the cycle.
        std::string expected;
        report(world_pass_context(w), name_of(group->select).c_str(), group->select, &expected);
        EXPECT_EQ(said_before_summary(), std::vector<std::string>{expected}) << keyword;
    }
    SetUp();
    console_watch(w, console, "braincode", nullptr);
    group->select = nullptr;
    console_interval(w, console, "1 mins", nullptr);
    console_step(w, console, nullptr, capture);
    EXPECT_TRUE(said_before_summary().empty()) << "no ape selected, nothing to watch";
}

// The state statistics after a step of one cycle, row by row, against the apes' states.
TEST_F(ConsoleRun, TheStateStatisticsShareOutTheApesStates) {
    for (uint16_t time : {uint16_t{0}, uint16_t{12 * 60}}) {
        SetUp();
        group->land->time = time;
        console_watch(w, console, "state", nullptr);
        console_interval(w, console, "1 mins", nullptr);
        console_step(w, console, nullptr, capture);
        const std::vector<std::string> lines = said_before_summary();
        ASSERT_EQ(lines.size(), 1u);
        char heading[64];
        std::snprintf(heading, sizeof heading, "\nTime:        %02d:%02d\n\n", (time + 1) / 60,
                      (time + 1) % 60);
        ASSERT_EQ(lines[0].rfind(heading, 0), 0u) << lines[0];
        // Every row: the description, a colon, padding to 12 and the share or "----".
        uint32_t counts[12] = {};
        uint32_t sum = 0;
        for (uint32_t i = 0; i < group->num; i++) {
            const uint16_t state = group->beings[i].macro_state;
            for (int row = 0; row < 12; row++) {
                const bool in = row == 0 ? state == 0 : row > 1 && (state & (1u << (row - 1)));
                counts[row] += in;
                sum += in;
            }
        }
        std::string rows = lines[0].substr(std::strlen(heading));
        double total = 0;
        for (int row = 0; row < 12; row++) {
            if (row == 1) {
                continue;
            }
            char description[state_text_bytes];
            state_text(static_cast<uint16_t>(row == 0 ? 0 : 1u << (row - 1)), description);
            const size_t end = rows.find('\n');
            ASSERT_NE(end, std::string::npos);
            const std::string line = rows.substr(0, end);
            rows.erase(0, end + 1);
            const std::string lead = std::string(description) + ":";
            ASSERT_EQ(line.rfind(lead, 0), 0u) << line;
            const std::string value = line.substr(std::max<size_t>(lead.size(), 13));
            EXPECT_EQ(line.substr(lead.size(), std::max<size_t>(lead.size(), 13) - lead.size()),
                      std::string(std::max<size_t>(lead.size(), 13) - lead.size(), ' '));
            if (counts[row] == 0) {
                EXPECT_EQ(value, "----") << description;
            } else {
                const uint32_t per_mille = counts[row] * 1000 / sum;
                char expected[16];
                std::snprintf(expected, sizeof expected, "%u.%u", per_mille / 10, per_mille % 10);
                EXPECT_EQ(value, expected) << description;
                total += std::stod(value);
            }
        }
        EXPECT_TRUE(rows.empty()) << rows;
        EXPECT_NEAR(total, 100.0, 1.2) << "the shares make up the whole";
    }
}

// --- logging and the event feed ---

TEST_F(ConsoleRun, LoggingOffAlsoStopsTheWatch) {
    console->watch_type = 4;
    console_logging(w, console, "on", capture);
    EXPECT_EQ(console->watch_type, 4);
    console_logging(w, console, "perhaps", capture);
    console_logging(w, console, nullptr, capture);
    console_logging(w, console, "off", capture);
    EXPECT_EQ(console->watch_type, 0);
    const std::vector<std::string> lines = said();
    ASSERT_EQ(lines.size(), 3u); // "on" says so with the heading of its lines
    EXPECT_EQ(lines[0], "Logging turned on");
    EXPECT_EQ(lines[2], "Logging turned off");
}

struct event_case {
    const char* argument;
    const char* answer; // none: nothing said and nothing changed
    bool hooked;
    bool social_only;
};

// --- the log line ---

// The values of a log line after its date, as the population of `group` has them now:
// population, adults, juveniles, females, births, deaths, highest generation.
std::vector<uint64_t> log_values(const ape_array& apes, uint64_t births, uint64_t deaths) {
    uint64_t females = 0;
    uint64_t juveniles = 0;
    uint64_t generation = 0;
    for (uint32_t i = 0; i < apes.num; i++) {
        females += genome_female(apes.beings[i].genetics) ? 1 : 0;
        juveniles += ape_age_days(apes.land, &apes.beings[i]) < 30 ? 1 : 0;
        generation = std::max<uint64_t>(generation, apes.beings[i].generation_max);
    }
    return {apes.num, apes.num - juveniles, juveniles, females, births, deaths, generation};
}

// A log line split into its date and time and its numbers, at spaces or at commas.
struct log_row {
    std::string date;
    std::vector<uint64_t> values; // the last one the cycles a second
};

log_row log_row_of(std::string line, char separator) {
    for (char& c : line) {
        c = c == separator ? ' ' : c;
    }
    std::istringstream words(line);
    log_row row;
    std::string day, time;
    words >> day >> time;
    row.date = day + " " + time;
    for (uint64_t value; words >> value;) {
        row.values.push_back(value);
    }
    EXPECT_TRUE(words.eof()) << line; // numbers only after the date
    return row;
}

// A line comes when the clock reaches a whole interval (counted from the first day), with
// the births and deaths since the line before; none with logging off.
TEST_F(ConsoleRun, TheLogLineComesAtEveryWholeIntervalWithWhatHappenedSince) {
    console_interval(w, console, "3 mins", nullptr);
    EXPECT_EQ(console_logging(w, console, "on", capture), 0);
    // As though two had been born and one had died since logging was switched on: the
    // lineage book's lists of the day, which the line counts from.
    const size_t births = w->lineage.births.size();
    const size_t deaths = w->lineage.deaths.size();
    w->lineage.births.resize(births + 2);
    w->lineage.deaths.resize(deaths + 1);
    group->land->time = 1; // the lines fall at 00:03 and 00:06, not 3 and 6 cycles on
    EXPECT_EQ(console_run(w, console, "6 mins", capture), 0);
    const std::vector<std::string> lines = said_before_summary("Ran");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Logging turned on");
    // A heading within 80 columns, each line's values right under its words.
    const std::string heading =
        "Date          Apes Adults Juveniles Females Births Deaths Generation Cycles/s";
    EXPECT_EQ(lines[1], heading);
    EXPECT_EQ(lines[2], "Running for 6 mins");
    const std::pair<const char*, std::vector<uint64_t>> expected[] = {
        {"100/0 00:03", log_values(*group, 2, 1)}, {"100/0 00:06", log_values(*group, 0, 0)}};
    for (size_t i = 0; i < 2; i++) {
        const std::string& line = lines[3 + i];
        EXPECT_EQ(line.size(), heading.size()) << line;
        for (size_t end = heading.find(' ', 14); end != std::string::npos;
             end = heading.find(' ', end + 1)) {
            if (heading[end - 1] != ' ') {
                EXPECT_NE(line[end - 1], ' ') << line << " at " << end; // right-aligned
            }
        }
        log_row row = log_row_of(line, ' ');
        EXPECT_EQ(row.date, expected[i].first);
        ASSERT_EQ(row.values.size(), 8u) << line;
        row.values.pop_back(); // the cycles a second, whatever the machine
        EXPECT_EQ(row.values, expected[i].second) << line;
    }
    w->lineage.births.resize(births);
    w->lineage.deaths.resize(deaths);
    forget_said();
    EXPECT_EQ(console_logging(w, console, "off", capture), 0);
    EXPECT_EQ(console_run(w, console, "6 mins", capture), 0);
    EXPECT_EQ(said_before_summary("Ran"),
              (std::vector<std::string>{"Logging turned off", "Running for 6 mins"}));
}

TEST_F(ConsoleRun, LoggingCsvAnswersWithTheColumnsAndLogsRowsOfThem) {
    EXPECT_EQ(console_logging(w, console, "CSV", capture), 0);
    console_interval(w, console, "2 mins", nullptr);
    EXPECT_EQ(console_step(w, console, nullptr, capture), 0);
    const std::vector<std::string> lines = said_before_summary();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "date,population,adults,juveniles,females,births,deaths,highest_generation,"
              "cycles_per_second");
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','), 8) << lines[1];
    log_row row = log_row_of(lines[1], ',');
    EXPECT_EQ(row.date, "100/0 00:02");
    ASSERT_EQ(row.values.size(), 8u) << lines[1];
    row.values.pop_back();
    EXPECT_EQ(row.values, log_values(*group, 0, 0)) << lines[1];
}

// The summary says the length asked for when the run ran it all, and how much of it ran
// when it stopped early.
TEST_F(ConsoleRun, TheSummarySaysWhatRanOfWhatWasAsked) {
    console_interval(w, console, "90 mins", nullptr);
    EXPECT_EQ(console_step(w, console, nullptr, capture), 0);
    ASSERT_EQ(said().size(), 1u);
    EXPECT_EQ(said()[0].rfind("Stepped 1 hour 30 mins in ", 0), 0u) << said()[0];
    const std::string population = " s; population " + std::to_string(group->num);
    EXPECT_EQ(said()[0].substr(said()[0].size() - population.size()), population);

    for (const char* argument : {"2 days", "forever"}) {
        SetUp();
        std::thread run = run_in_background(argument, 61);
        console_stop(w, console, nullptr, nullptr);
        run.join();
        const uint64_t done = console->run_done.load();
        ASSERT_GE(done, 61u);
        ASSERT_LT(done, 1440u);
        const std::vector<std::string> lines = said();
        ASSERT_EQ(lines.size(), 2u) << argument;
        // Hours and minutes of the cycles that ran; of the whole length unless forever.
        std::string ran = "Ran " + std::to_string(done / 60) + (done / 60 == 1 ? " hour" : " hours");
        if (done % 60 != 0) {
            ran += " " + std::to_string(done % 60) + (done % 60 == 1 ? " min" : " mins");
        }
        ran += std::string(argument) == "forever" ? " in " : " of 2 days in ";
        EXPECT_EQ(lines[1].rfind(ran, 0), 0u) << lines[1];
    }
}

TEST_F(ConsoleRun, EventSwitchesTheFeedOfRememberedEvents) {
    const event_case cases[] = {
        {"on", "Event output turned on", true, false},
        {"ON", "Event output turned on", true, false},
        {"yes", "Event output turned on", true, false},
        {"social", "Event output for social turned on", true, true},
        {" Social ", "Event output for social turned on", true, true},
        {"off", "Event output turned off", false, false},
        {"0", "Event output turned off", false, false},
        // The switch words count only on their own: "no" is not in "none".
        {"none", nullptr, true, true},
        {"cotton", nullptr, true, true},
        {"antisocial", nullptr, true, true},
        {"perhaps", nullptr, true, true},
        {nullptr, nullptr, true, true},
    };
    for (const event_case& c : cases) {
        SetUp();
        const std::string shown = c.argument == nullptr ? "none" : c.argument;
        if (c.answer == nullptr) {
            w->feed.episodic_event_hook = capture.function;
            w->feed.episodic_event_context = capture.context;
            w->feed.episodic_social_only = true;
        }
        // A word it does not know shows its usage and fails; none does nothing.
        const int32_t result = c.answer == nullptr && c.argument != nullptr ? -1 : 0;
        EXPECT_EQ(console_event(w, console, c.argument, capture), result) << shown;
        EXPECT_EQ(said(), c.answer == nullptr ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.answer})
            << shown;
        EXPECT_EQ(w->feed.episodic_event_hook == capture.function, c.hooked) << shown;
        EXPECT_EQ(w->feed.episodic_event_context == capture.context, c.hooked) << shown;
        EXPECT_EQ(w->feed.episodic_social_only, c.social_only) << shown;
    }
}

TEST_F(ConsoleRun, TheFeedReportsWhatTheEventSwitchLetsThrough) {
    being* owner = &group->beings[0];
    being* other = &group->beings[1];
    group->land->time = 12 * 60; // awake at noon
    // Stores a solo and a social event, each at a later minute, and gives what was fed.
    auto store_both = [&] {
        forget_said();
        group->land->time += 30;
        episodic_store(world_pass_context(w), owner, event_eat, 0, ape_first_name_code(owner),
                       ape_family_name_code(owner), 0, 0, 0, 0);
        group->land->time += 30;
        episodic_store(world_pass_context(w), owner, event_groom, 0, ape_first_name_code(owner),
                       ape_family_name_code(owner), ape_first_name_code(other),
                       ape_family_name_code(other), 0, 0);
        return said();
    };
    console_event(w, console, "on", capture);
    EXPECT_EQ(store_both().size(), 2u);
    console_event(w, console, "social", capture);
    const std::vector<std::string> social = store_both();
    ASSERT_EQ(social.size(), 1u);
    EXPECT_NE(social[0].find(name_of(other)), std::string::npos) << social[0];
    console_event(w, console, "off", capture);
    EXPECT_TRUE(store_both().empty());
}

// --- the braincode comparison ---

// Sets the first byte of every instruction of an ape's own braincode.
void set_codes(being* ape, uint8_t (*code)(int32_t instruction)) {
    // Covers each instruction that starts inside the program, the last one at byte 126, although
    // its third byte lies outside.
    for (int32_t i = 0; i * 3 < braincode_bytes; i++) {
        ape->social[0].braincode[i * 3] = code(i);
    }
}

TEST_F(ConsoleRun, IdeaCountsTheSharedBlocksOfInstructions) {
    group->num = 4;
    // Two programs alike, one with no code twice, and one that shares with the first two
    // only a run of eight codes that starts too late to count as eight.
    set_codes(&group->beings[0], [](int32_t) -> uint8_t { return 0; });
    set_codes(&group->beings[1], [](int32_t) -> uint8_t { return 0; });
    set_codes(&group->beings[2], [](int32_t i) -> uint8_t { return uint8_t(100 + i); });
    set_codes(&group->beings[3],
              [](int32_t i) -> uint8_t { return i >= 35 && i < 43 ? 0 : uint8_t(150 + i); });
    // Second and third bytes play no part.
    group->beings[1].social[0].braincode[1] = 77;
    console_idea(w, console, nullptr, capture);
    // Pairs: 0-1 share all six lengths, 0-3 and 1-3 the lengths 3 to 7, 2 with nobody:
    // 16 matches in 36 comparisons.
    EXPECT_EQ(said(), (std::vector<std::string>{
                          "Matches 044.4444 percent\n", "Block Percent   Instances",
                          "-------------------------", "03    008.3333  0003",
                          "04    008.3333  0003", "05    008.3333  0003", "06    008.3333  0003",
                          "07    008.3333  0003", "08    002.7777  0001"}));
}

TEST_F(ConsoleRun, IdeaPercentagesHoldForManyApes) {
    // 40 apes: 780 pairs; all but the first alike, 741 pairs matching at every length.  The
    // millionths of 4446 matches in 4680 comparisons pass 32 bits.
    group->num = 40;
    for (uint32_t i = 0; i < group->num; i++) {
        set_codes(&group->beings[i], [](int32_t) -> uint8_t { return 9; });
    }
    set_codes(&group->beings[0], [](int32_t i) -> uint8_t { return uint8_t(10 + i); });
    console_idea(w, console, nullptr, capture);
    const std::vector<std::string> lines = said();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Matches 095.0000 percent\n");
    for (int n = 3; n <= 8; n++) {
        EXPECT_EQ(lines[n], "0" + std::to_string(n) + "    015.8333  0741");
    }
}

TEST_F(ConsoleRun, IdeaNeedsASelectedApeAndAPair) {
    group->num = 1;
    console_idea(w, console, nullptr, capture);
    group->num = 4;
    group->select = nullptr;
    console_idea(w, console, nullptr, capture);
    EXPECT_TRUE(said().empty());
}

// --- the simulation report ---

TEST_F(ConsoleRun, TheSimulationReportCountsTheApesAndSaysWhetherARunIsGoing) {
    land* l = group->land;
    l->time = 545; // 9:05
    group->num = 10;
    for (uint32_t i = 0; i < group->num; i++) {
        being* ape = &group->beings[i];
        ape->genetics[0] = (ape->genetics[0] & ~3u) | (i < 4 ? sex_female : sex_male);
        ASSERT_EQ(genome_female(ape->genetics), i < 4);
        // Three under 30 days old; 30 days is grown, and a birth after today no youth.
        const uint16_t born[] = {71, 100, 99, 70, 101, 10, 0, 70, 50, 1};
        ape->date_of_birth[0] = born[i];
        ape->date_of_birth[1] = 0;
    }
    char lead[256];
    std::snprintf(lead, sizeof lead,
                  "Map dimension: 512\nLand seed: %d %d\nPopulation: 10   Adults: 7   "
                  "Juveniles: 3\nFemales: 4 (40.0%%)   Males: 6 (60.0%%)\nTide level: %d\n",
                  l->genetics[0], l->genetics[1], l->tide_level);
    console_simulation(w, console, nullptr, capture);
    w->rate.delta_cycles = 1234;
    console->run.console_running.store(true);
    console_simulation(w, console, "ignored", capture);
    console->run.console_running.store(false);
    group->num = 0;
    w->rate.delta_cycles = 0;
    console_simulation(w, console, nullptr, capture);
    char empty[256];
    std::snprintf(empty, sizeof empty,
                  "Map dimension: 512\nLand seed: %d %d\nPopulation: 0   Adults: 0   "
                  "Juveniles: 0\nTide level: %d\n",
                  l->genetics[0], l->genetics[1], l->tide_level);
    EXPECT_EQ(said(), (std::vector<std::string>{
                          std::string(lead) + " 905:100/0 Simulation not running",
                          std::string(lead) +
                              "Brain Cycles Per Second: 1234\n 905:100/0 Simulation running",
                          std::string(empty) + " 905:100/0 Simulation not running"}));
}

} // namespace
} // namespace kivaro

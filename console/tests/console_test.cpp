// The line front end driven as a process: commands in on standard input (or -c), their
// output read from standard output, the exit status checked.
#include "console_process.h"

#include "console/progress.h"
#include "sim/entity/being.h"
#include "sim/kivaro/land.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kivaro {

namespace {

using std::chrono::seconds;
namespace fs = std::filesystem;

constexpr const char* seed_text = "1234";
constexpr const char* not_found = "Command not found, type help for more information";

// A folder of the test's own for the files it saves.
class ConsoleProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kivaro-console-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // The seeded world, given `input`.
    static console_result seeded(const std::string& input) {
        return console_run({"--seed", seed_text}, input);
    }

    fs::path folder_;
};

std::string file_text(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        count++;
    }
    return count;
}

// Whether `text` holds `count` decimal digits from `from`.
bool digits(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size()) {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The name of the ape selected at the start of the seeded world.
std::string selected_name() {
    console_result result = console_run({"--seed", seed_text}, "ape\n");
    std::vector<std::string> lines = console_lines(result.out);
    return lines.empty() ? std::string() : lines[0];
}

// The line of the simulation report that holds the clock and the run state.
std::string clock_line(const std::string& out) {
    std::vector<std::string> lines = console_lines(out);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->find("Simulation ") != std::string::npos &&
            line->find("running") != std::string::npos) {
            return *line;
        }
    }
    return {};
}

} // namespace

// --- help and the table ---

TEST_F(ConsoleProgram, HelpListsEveryDescribedCommandWithItsTextInOneColumn) {
    console_result result = seeded("help\n");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines = console_lines(result.out);
    ASSERT_EQ(lines.size(), 34u) << result.out;
    EXPECT_EQ(lines[0], "Commands:");
    EXPECT_EQ(lines[1].substr(29), "Displays a list of all the commands");
    EXPECT_EQ(lines[1].substr(0, 6), " help ");
    EXPECT_EQ(lines[33].substr(0, 7), " debug ");
    EXPECT_EQ(lines[33].substr(29), "Run debug check");
    for (size_t i = 1; i < lines.size(); i++) {
        ASSERT_GT(lines[i].size(), 29u) << lines[i];
        EXPECT_EQ(lines[i][28], ' ') << lines[i];
        EXPECT_NE(lines[i][29], ' ') << lines[i];
    }
}

TEST_F(ConsoleProgram, HelpOnOneCommandListsItOrSaysItIsUnknown) {
    struct help_case {
        const char* input;
        const char* shown; // the one line's help text, or none for the not-found message
    };
    const help_case cases[] = {
        {"help stats\n", "* Show parameters for a named ape"},
        {"help run 2 days\n", "Simulate for a given number of days or forever"},
        {"help st\n", nullptr},
        {"help exit\n", nullptr}, // an alias has no help text
    };
    for (const help_case& c : cases) {
        console_result result = seeded(c.input);
        std::vector<std::string> lines = console_lines(result.out);
        ASSERT_EQ(lines.size(), 1u) << c.input << result.out;
        if (c.shown != nullptr) {
            EXPECT_EQ(lines[0].substr(29), c.shown) << c.input;
        } else {
            EXPECT_NE(lines[0].find(not_found), std::string::npos) << c.input << lines[0];
        }
    }
}

TEST_F(ConsoleProgram, UnknownWordsAndEmptyLinesChangeNothing) {
    console_result result = seeded("\nbogus\nrunx 2 days\nsim\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_of(result.out, not_found), 2) << result.out;
    EXPECT_NE(clock_line(result.out).find("   0:30/0 Simulation not running"), std::string::npos)
        << result.out;
}

// --- reports on one ape ---

TEST_F(ConsoleProgram, AReportOnTheSelectionHasItsTitleAndOnANamedApeNone) {
    std::string name = selected_name();
    ASSERT_FALSE(name.empty());
    struct report_case {
        const char* command;
        const char* title; // none: the report has no title line
        bool has_text;     // a new ape remembers nothing yet
    };
    const report_case cases[] = {
        {"genome", "Genome", true},      {"episodic", "Episodic memory", false},
        {"graph", "Social graph", true}, {"braincode", "Braincode", true},
        {"stats", nullptr, true},
    };
    for (const report_case& c : cases) {
        std::string selected = seeded(std::string(c.command) + "\n").out;
        std::string named = seeded(std::string(c.command) + " " + name + "\n").out;
        std::string title =
            c.title == nullptr ? "" : "\n" + std::string(c.title) + " for " + name + "\n";
        ASSERT_EQ(selected.substr(0, title.size()), title) << c.command;
        EXPECT_EQ(selected.substr(title.size()), named) << c.command;
        EXPECT_EQ(named.find(" for " + name), std::string::npos) << c.command;
        EXPECT_EQ(named.size() > 1, c.has_text) << c.command;
    }
}

TEST_F(ConsoleProgram, AReportOnANameNoApeHasSaysSoAndGoesOn) {
    console_result result = seeded("stats Zzqx Qqvz\ngenome Zzqx\nape\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_of(result.out, "Being not found"), 2) << result.out;
    EXPECT_NE(result.out.find(selected_name()), std::string::npos);
}

// --- running ---

TEST_F(ConsoleProgram, APipedRunEndsBeforeTheNextCommand) {
    console_result result = seeded("run 2 hours\nsim\n");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines = console_lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Running for 2 hours");
    EXPECT_NE(clock_line(result.out).find(" 200:30/0 Simulation not running"), std::string::npos)
        << result.out;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos); // no progress line off a terminal
}

TEST_F(ConsoleProgram, AtTheEndOfInputARunGoesOnToItsEnd) {
    // The state statistics come after every cycle: all 30 of them, though the input ended
    // as the run began.
    console_result result = seeded("watch state\nrun 30 mins\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_of(result.out, "\nTime:        "), 30) << result.out.substr(0, 2000);
}

TEST_F(ConsoleProgram, StepRunsOneLoggingInterval) {
    console_result result = seeded("interval 30 mins\nstep\nsim\nstep\nsim\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("  30:30/0 Simulation not running"), std::string::npos) << result.out;
    EXPECT_NE(clock_line(result.out).find(" 100:30/0 Simulation not running"), std::string::npos)
        << result.out;
}

TEST_F(ConsoleProgram, ARunForeverEndsByAStopLineOrCtrlCAndTheConsoleGoesOn) {
    for (bool by_signal : {false, true}) {
        console_process program({"--seed", seed_text});
        program.write("run forever\n");
        ASSERT_TRUE(program.wait_for("Running forever (type \"stop\" to end)\n", seconds(30)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (by_signal) {
            program.signal(SIGINT);
        } else {
            program.write("stop\n");
        }
        ASSERT_TRUE(program.wait_for("Simulation stopped\n", seconds(30))) << by_signal;
        program.write("sim\nape\nquit\n");
        console_result result = program.finish(seconds(60));
        EXPECT_EQ(result.status, 0) << by_signal;
        EXPECT_NE(clock_line(result.out).find("Simulation not running"), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find(selected_name() + "\nSimulation stopped\n"), std::string::npos)
            << result.out;
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos); // no progress line off a terminal
    }
}

// A stop or a quit that follows a run at once, before the run's thread has begun, still
// ends that run: a command file never hangs on it.
TEST_F(ConsoleProgram, AStopOrQuitRightAfterARunEndsIt) {
    std::string restarts;
    for (int i = 0; i < 50; i++) {
        restarts += "stop\nrun forever\n";
    }
    const std::pair<const char*, std::string> cases[] = {
        {"stop", "run forever\nstop\nsim\n"},
        {"quit", "run forever\nquit\nsim\n"},
        {"step then stop", "interval 5000 days\nstep\nstop\nsim\n"},
        {"stop and run again", "run forever\n" + restarts + "stop\nsim\n"},
    };
    for (const auto& [what, input] : cases) {
        console_result result = console_run({"--seed", seed_text}, input, seconds(60));
        EXPECT_EQ(result.status, 0) << what << result.out;
        if (std::string(what) != "quit") {
            EXPECT_NE(clock_line(result.out).find("Simulation not running"), std::string::npos)
                << what << result.out;
        } else {
            EXPECT_EQ(result.out.find("Map dimension"), std::string::npos) << result.out;
        }
    }
}

TEST_F(ConsoleProgram, CtrlCTwiceWithNothingRunningQuits) {
    console_process program({"--seed", seed_text});
    program.write("ape\n");
    ASSERT_TRUE(program.wait_for("\n", seconds(30)));
    program.signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    program.signal(SIGINT);
    ASSERT_TRUE(program.wait_for("Simulation stopped\n", seconds(30)));
    console_result result = program.finish(seconds(30));
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("Ctrl-C again"), std::string::npos);
}

// --- settings and population reports ---

TEST_F(ConsoleProgram, SettingsCommandsAnswerWithWhatTheySet) {
    struct setting_case {
        const char* input;
        const char* out;
    };
    const setting_case cases[] = {
        {"interval 2 hours\n", "Logging interval set to 2 hours\n"},
        {"interval 2 hours\ninterval\n",
         "Logging interval set to 2 hours\nCurrent time interval is 2 hours\n"},
        {"interval\n", "Current time interval is 1 days\n"},
        {"event on\n", "Event output turned on\n"},
        {"event social\n", "Event output for social turned on\n"},
        {"event off\n", "Event output turned off\n"},
        {"logging on\n", "Logging turned on\n"},
        {"logging off\n", "Logging turned off\n"},
        {"watch off\n", "Stopped watching\n"},
        {"watch state\n", "Watching being states\n"},
        {"quit\nsim\n", "Simulation stopped\n"},
        {"exit\n", "Simulation stopped\n"},
        {"close\n", "Simulation stopped\n"},
    };
    for (const setting_case& c : cases) {
        console_result result = seeded(c.input);
        EXPECT_EQ(result.out, c.out) << c.input;
        EXPECT_EQ(result.status, 0) << c.input;
    }
    std::string name = selected_name();
    EXPECT_EQ(seeded("watch " + name + "\n").out, "Watching " + name + "\n");
    EXPECT_EQ(seeded("watch braincode\n").out, "Watching braincode for " + name + "\n");
}

TEST_F(ConsoleProgram, PopulationListsShowTheApesOfTheWorld) {
    console_result sim = seeded("sim\n");
    size_t at = sim.out.find("Population: ");
    ASSERT_NE(at, std::string::npos) << sim.out;
    size_t population = std::stoul(sim.out.substr(at + 12));
    ASSERT_GT(population, 10u);

    std::vector<std::string> names = console_lines(seeded("list\n").out);
    EXPECT_EQ(names.size(), (population + 2) / 3);
    for (size_t i = 0; i + 1 < names.size(); i++) {
        EXPECT_EQ(names[i].size(), 72u) << names[i]; // three columns of 24
    }

    std::vector<std::string> top = console_lines(seeded("top\n").out);
    ASSERT_EQ(top.size(), 12u);
    EXPECT_EQ(top[0], "Honor Name                     Sex\tAge");
    EXPECT_EQ(top[1], std::string(65, '-'));
    for (size_t i = 2; i < top.size(); i++) {
        // The honor, the name in 25 columns, the sex and a tab, the age ending in its days.
        const std::string& line = top[i];
        ASSERT_GT(line.size(), 40u) << line;
        EXPECT_TRUE(digits(line, 0, 3) && line.substr(3, 3) == "   ") << line;
        std::string sex = line.substr(31, line.find('\t') - 31);
        EXPECT_TRUE(sex == "Female" || sex == "Male") << line;
        EXPECT_TRUE(digits(line, line.size() - 7, 2) && line.substr(line.size() - 5) == " days")
            << line;
    }

    std::vector<std::string> epic = console_lines(seeded("run 1 hours\nepic\n").out);
    ASSERT_FALSE(epic.empty());
    EXPECT_LE(epic.size(), 11u);
    for (size_t i = 1; i < epic.size(); i++) {
        EXPECT_TRUE(digits(epic[i], 0, 6) && epic[i].size() > 7 && epic[i][6] == ' ') << epic[i];
    }
}

TEST_F(ConsoleProgram, DebugShowsWhereEachFieldLiesInItsRecord) {
    struct field {
        const char* name;
        size_t offset;
    };
    const field fields[] = {
        {"location[0]", offsetof(being, location)},
        {"direction_facing", offsetof(being, direction_facing)},
        {"velocity", offsetof(being, velocity)},
        {"stored_energy", offsetof(being, stored_energy)},
        {"date_of_birth[0]", offsetof(being, date_of_birth)},
        {"seed[0]", offsetof(being, seed)},
        {"macro_state", offsetof(being, macro_state)},
        {"brain_state[0]", offsetof(being, brain_state)},
        {"height", offsetof(being, height)},
        {"mass", offsetof(being, mass)},
        {"script_overrides", offsetof(being, script_overrides)},
        {"shout[0]", offsetof(being, shout)},
        {"crowding", offsetof(being, crowding)},
        {"posture", offsetof(being, posture)},
        {"inventory[0]", offsetof(being, inventory)},
        {"parasites", offsetof(being, parasites)},
        {"honor", offsetof(being, honor)},
        {"date_of_conception[0]", offsetof(being, date_of_conception)},
        {"attention[0]", offsetof(being, attention)},
        {"genetics[0]", offsetof(being, genetics)},
        {"fetal_genetics[0]", offsetof(being, fetal_genetics)},
        {"father_name[0]", offsetof(being, father_name)},
        {"social_x", offsetof(being, social_x)},
        {"social_y", offsetof(being, social_y)},
        {"social_nx", offsetof(being, social_nx)},
        {"social_ny", offsetof(being, social_ny)},
        {"drives[0]", offsetof(being, drives)},
        {"goal[0]", offsetof(being, goal)},
        {"learned_preference[0]", offsetof(being, learned_preference)},
        {"generation_min", offsetof(being, generation_min)},
        {"generation_max", offsetof(being, generation_max)},
        {"child_generation_min", offsetof(being, child_generation_min)},
        {"child_generation_max", offsetof(being, child_generation_max)},
        {"territory[0]", offsetof(being, territory)},
        {"immune_system", offsetof(being, immune_system)},
        {"braincode_register[0]", offsetof(being, braincode_register)},
        {"brainprobe[0]", offsetof(being, brainprobe)},
        {"metabolism[0]", offsetof(being, metabolism)},
        {"vessel[0]", offsetof(being, vessel)},
        {"brain[0]", offsetof(being, brain)},
        {"social[0]", offsetof(being, social)},
        {"episodic[0]", offsetof(being, episodic)},
        {"time", offsetof(land, time)},
        {"date[0]", offsetof(land, date)},
        {"genetics[0]", offsetof(land, genetics)},
        {"location[0]", offsetof(social_graph_entry, location)},
        {"time", offsetof(social_graph_entry, time)},
        {"date[0]", offsetof(social_graph_entry, date)},
        {"first_name[0]", offsetof(social_graph_entry, first_name)},
        {"family_name[0]", offsetof(social_graph_entry, family_name)},
        {"attraction", offsetof(social_graph_entry, attraction)},
        {"friend_foe", offsetof(social_graph_entry, friend_foe)},
        {"belief", offsetof(social_graph_entry, belief)},
        {"familiarity", offsetof(social_graph_entry, familiarity)},
        {"relationship", offsetof(social_graph_entry, relationship)},
        {"entity_type", offsetof(social_graph_entry, entity_type)},
        {"braincode[0]", offsetof(social_graph_entry, braincode)},
        {"location[0]", offsetof(episodic_memory_entry, location)},
        {"time", offsetof(episodic_memory_entry, time)},
        {"date[0]", offsetof(episodic_memory_entry, date)},
        {"first_name[0]", offsetof(episodic_memory_entry, first_name)},
        {"family_name[0]", offsetof(episodic_memory_entry, family_name)},
        {"event", offsetof(episodic_memory_entry, event)},
        {"food", offsetof(episodic_memory_entry, food)},
        {"affect", offsetof(episodic_memory_entry, affect)},
        {"arg", offsetof(episodic_memory_entry, arg)},
    };
    std::vector<std::string> lines = console_lines(seeded("debug\n").out);
    ASSERT_EQ(lines.size(), std::size(fields));
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i],
                  "&here." + std::string(fields[i].name) + " " + std::to_string(fields[i].offset));
    }
}

TEST_F(ConsoleProgram, FileDescribesTheFormatByBlockOrField) {
    std::vector<std::string> all = console_lines(seeded("file\n").out);
    ASSERT_GT(all.size(), 40u);
    for (const std::string& line : all) {
        // A block row has one space before its five letters, a field row two.
        size_t token = line.rfind("  ", 0) == 0 ? 2 : 1;
        ASSERT_GT(line.size(), token + 6) << line;
        EXPECT_EQ(line[0], ' ') << line;
        EXPECT_EQ(line.substr(token, 5).find(' '), std::string::npos) << line;
        EXPECT_EQ(line[token + 5], ' ') << line;
    }
    std::vector<std::string> being_rows = console_lines(seeded("file being\n").out);
    ASSERT_EQ(being_rows.size(), 36u);
    EXPECT_EQ(being_rows[0], " being Being Definition");
    for (size_t i = 1; i < being_rows.size(); i++) {
        EXPECT_EQ(being_rows[i].substr(0, 2), "  ");
        EXPECT_NE(being_rows[i][2], ' ');
    }
    std::vector<std::string> one = console_lines(seeded("file locat\n").out);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].substr(0, 8), "  locat ");
    for (const char* wrong : {"file locate\n", "file loc\n"}) {
        std::vector<std::string> lines = console_lines(seeded(wrong).out);
        ASSERT_EQ(lines.size(), 1u) << wrong;
        EXPECT_NE(lines[0].find("String not found"), std::string::npos) << wrong;
    }
}

// --- the command line ---

TEST_F(ConsoleProgram, ExitStatusSaysWhetherTheOptionsAndCommandsWorked) {
    struct status_case {
        std::vector<std::string> arguments;
        const char* input;
        int status;
    };
    const status_case cases[] = {
        {{"--help"}, "", 0},
        {{"--version"}, "", 0},
        {{"--seed", seed_text}, "", 0},
        {{"--seed", seed_text}, "bogus\nstats Zzqx\n", 0}, // typed failures end nothing
        {{"--seed", seed_text, "-c", "sim"}, "", 0},
        {{"--seed", seed_text, "-c", "quit"}, "", 0},
        {{"--seed", seed_text, "-c", "bogus"}, "", 1},
        {{"--seed", seed_text, "-c", "stats Zzqx"}, "", 1}, // an error reported
        {{"--seed", seed_text, "-c", "run"}, "", 1},        // the time error of a run
        {{"--open", "no-such-file.txt", "-c", "sim"}, "", 1},
        {{"--bogus"}, "", 2},
        {{"--seed"}, "", 2},
        {{"--seed", "-1"}, "", 2},
        {{"--seed", "4294967296"}, "", 2},
        {{"--seed", "1", "--seed", "2"}, "", 2},
        {{"--seed", seed_text, "--workers", "auto", "-c", "step"}, "", 0},
        {{"--workers", "0"}, "", 2},
        {{"--workers", "automatic"}, "", 2},
        {{"--workers", "100000"}, "", 2},
        {{"stray"}, "", 2},
    };
    for (const status_case& c : cases) {
        console_result result = console_run(c.arguments, c.input);
        std::string words;
        for (const std::string& word : c.arguments) {
            words += word + " ";
        }
        EXPECT_EQ(result.status, c.status) << words << result.out << result.err;
        if (c.status == 2) {
            EXPECT_NE(result.err.find("kivaro-console: "), std::string::npos) << words;
        }
    }
    EXPECT_EQ(console_run({"--help"}, "").out.substr(0, 22), "Usage: kivaro-console ");
}

TEST_F(ConsoleProgram, CommandsOfTheCommandLineRunInOrderUpToQuitOrAFailure) {
    console_result result = console_run({"--seed", seed_text, "-c", "interval 3 hours", "-c",
                                         "interval", "-c", "quit", "-c", "interval 5 hours"},
                                        "interval 7 hours\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Logging interval set to 3 hours\nCurrent time interval is 3 hours\n"
                          "Simulation stopped\n");
    console_result failed = console_run(
        {"--seed", seed_text, "-c", "interval 2 hours", "-c", "bogus", "-c", "interval"}, "");
    EXPECT_EQ(failed.status, 1);
    std::vector<std::string> lines = console_lines(failed.out);
    ASSERT_EQ(lines.size(), 2u) << failed.out;
    EXPECT_EQ(lines[0], "Logging interval set to 2 hours");
    EXPECT_NE(lines[1].find(not_found), std::string::npos);
}

TEST_F(ConsoleProgram, TheSeedFixesTheWorld) {
    std::string first = console_run({"--seed", "77", "-c", "sim", "-c", "list"}, "").out;
    std::string again = console_run({"--seed", "77", "-c", "sim", "-c", "list"}, "").out;
    std::string other = console_run({"--seed", "78", "-c", "sim", "-c", "list"}, "").out;
    EXPECT_NE(first.find("Land seed: "), std::string::npos);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST_F(ConsoleProgram, OpenStartsFromASavedFile) {
    std::string saved = path("saved.txt");
    std::string again = path("again.txt");
    console_result first = console_run(
        {"--seed", seed_text, "-c", "run 1 hours", "-c", "save " + saved, "-c", "sim"}, "");
    ASSERT_EQ(first.status, 0) << first.out;
    console_result second = console_run({"--open", saved, "-c", "save " + again, "-c", "sim"}, "");
    ASSERT_EQ(second.status, 0) << second.out;
    std::string text = file_text(saved);
    EXPECT_GT(text.size(), 1000u);
    EXPECT_EQ(file_text(again), text);
    EXPECT_EQ(clock_line(second.out), clock_line(first.out));
    EXPECT_NE(clock_line(second.out).find(" 100:30/0"), std::string::npos) << second.out;
}

// The same world after a run on one worker and on four, compared as saved files.
void expect_same_world_for_any_workers(const std::string& run, const std::string& one,
                                       const std::string& four) {
    if (std::thread::hardware_concurrency() < 4) {
        GTEST_SKIP() << "fewer than four cores";
    }
    for (auto [workers, name] : {std::pair{"1", one}, std::pair{"4", four}}) {
        console_result result = console_run(
            {"--seed", seed_text, "--workers", workers, "-c", run, "-c", "save " + name}, "",
            seconds(3600));
        ASSERT_EQ(result.status, 0) << workers << result.out;
    }
    std::string text = file_text(one);
    EXPECT_GT(text.size(), 1000u);
    EXPECT_EQ(file_text(four), text);
}

TEST_F(ConsoleProgram, OneWorkerAndFourGiveTheSameWorld) {
    expect_same_world_for_any_workers("run 2 hours", path("one.txt"), path("four.txt"));
}

// --- bad input ---

TEST_F(ConsoleProgram, BadInputGetsItsMessageAndTheConsoleGoesOn) {
    struct bad_case {
        const char* what;
        std::string input;
        const char* message; // the line that answers it, or none when it runs as cut
    };
    std::string binary;
    uint32_t state = 12345;
    for (int i = 0; i < 65536; i++) {
        state = state * 1103515245u + 12345u;
        binary += static_cast<char>(state >> 24);
    }
    const bad_case cases[] = {
        {"a long line", std::string(100000, 'x') + "\n", not_found},
        {"a long argument", "help " + std::string(100000, 'y') + "\n", not_found},
        {"a zero byte", std::string("ape\0 garbage\n", 13), nullptr},
        {"a carriage return", "ape\r\n", nullptr},
        {"a binary file", binary + "\n", not_found},
        {"a missing folder", "save " + path("no/such/folder/world.txt") + "\n",
         "Error opening file to write"},
    };
    std::string name = selected_name();
    for (const bad_case& c : cases) {
        console_result result = seeded(c.input + "ape\n");
        EXPECT_EQ(result.status, 0) << c.what;
        if (c.message != nullptr) {
            EXPECT_NE(result.out.find(c.message), std::string::npos) << c.what;
        }
        std::vector<std::string> lines = console_lines(result.out);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), name) << c.what; // still running, the same world
        if (c.message == nullptr) {
            EXPECT_EQ(lines.size(), 2u) << c.what << result.out;
        }
    }
    EXPECT_FALSE(fs::exists(path("no")));
}

// A standard stream that was closed when the program started is no stream: no descriptor
// of the program's own may take its number.  A closed input is an empty one.
TEST_F(ConsoleProgram, AClosedStandardStreamIsAnEmptyOne) {
    struct closed_case {
        const char* what;
        std::string command; // run by the shell, the program's words and redirections
        const char* out;     // what standard output then holds, or none
    };
    std::string program =
        std::string("timeout 300 ") + KIVARO_CONSOLE_PROGRAM + " --seed " + seed_text;
    std::string out = path("out.txt");
    const closed_case cases[] = {
        {"input", program + " <&- >" + out, ""},
        {"input with -c", program + " -c ape <&- >" + out, nullptr},
        {"output", "printf 'run 5 mins\\nape\\n' | " + program + " >&-", nullptr},
        {"errors", "printf 'bogus\\nape\\n' | " + program + " 2>&- >" + out, nullptr},
    };
    std::string name = selected_name();
    for (const closed_case& c : cases) {
        fs::remove(out);
        int status = std::system(c.command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
        if (c.out != nullptr) {
            EXPECT_EQ(file_text(out), c.out) << c.what;
        } else if (c.command.find(">" + out) != std::string::npos) {
            EXPECT_NE(file_text(out).find(name), std::string::npos) << c.what;
        }
    }
}

// A reader that goes away (`| head -1`) neither ends the program in the middle of its
// commands nor leaves a run going on for nobody: the run stops, the file is still saved,
// and the exit status says that output was lost, however the program was started.
TEST_F(ConsoleProgram, AReaderThatGoesAwayStopsTheRunAndTheRestStillRuns) {
    std::string saved = path("saved.txt");
    std::string status = path("status.txt");
    for (const char* pipe_signal : {"--default-signal=PIPE", "--ignore-signal=PIPE"}) {
        fs::remove(saved);
        std::string command = std::string("{ timeout 300 env ") + pipe_signal + " " +
                              KIVARO_CONSOLE_PROGRAM + " --seed " + seed_text +
                              " -c 'event on' -c 'run forever' -c 'save " + saved +
                              "'; echo $? > " + status + "; } | head -1 > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << pipe_signal;
        EXPECT_EQ(file_text(status), "1\n") << pipe_signal;
        EXPECT_GT(file_text(saved).size(), 1000u) << pipe_signal;
    }
    // Input that never ends ends with the reader: the line being run is the last.
    std::string command = std::string("{ yes sim | timeout 300 ") + KIVARO_CONSOLE_PROGRAM +
                          " --seed " + seed_text + "; echo $? > " + status +
                          "; } | head -1 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(file_text(status), "1\n");
}

// --- at a terminal ---

TEST_F(ConsoleProgram, AtATerminalThereIsAPromptTabCompletesAndHistoryIsKept) {
    console_process program({"--seed", seed_text}, true, {"XDG_DATA_HOME=" + folder_.string()});
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(30)));
    size_t from = program.out().size();
    program.write("hel\t");
    ASSERT_TRUE(program.wait_for("p ", seconds(10), from));
    program.write("\r");
    ASSERT_TRUE(program.wait_for("Commands:", seconds(10), from));
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(10), from));
    from = program.out().size();
    program.write("run forever\r");
    ASSERT_TRUE(program.wait_for("Running forever", seconds(30), from));
    program.write("sim\r");
    ASSERT_TRUE(program.wait_for("only stop and quit are taken", seconds(10), from));
    ASSERT_TRUE(program.wait_for("cycles/s", seconds(10), from)); // the progress line
    program.write("stop\r");
    ASSERT_TRUE(program.wait_for("Simulation stopped", seconds(30), from));
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(10), from));
    program.write("quit\r");
    console_result result = program.finish(seconds(30));
    EXPECT_EQ(result.status, 0);
    std::string history = file_text(path("kivaro/history"));
    EXPECT_NE(history.find("help"), std::string::npos);
    EXPECT_NE(history.find("quit"), std::string::npos);
}

// --- the progress line ---

TEST(ConsoleProgress, TheLineShowsTimeDoneRateAndTimeLeft) {
    struct progress_case {
        uint64_t done, total;
        double seconds;
        int columns;
        const char* line;
    };
    const progress_case cases[] = {
        {720, 1440, 2.0, 80,
         "[##############..............] 0d 12:00 of 1d 00:00  360 cycles/s  0:00:02 left"},
        {0, 2880, 0.0, 60, "[..........] 0d 00:00 of 2d 00:00  0 cycles/s  --:--:-- lef"},
        {1500, 1440, 1.0, 200, ""},
        {90061, 0, 10.0, 80, "62d 13:01 simulated  9006 cycles/s  (type stop to end)"},
        {90061, 0, 10.0, 20, "62d 13:01 simulated"},
    };
    for (const progress_case& c : cases) {
        std::string line = progress_line(c.done, c.total, c.seconds, c.columns);
        EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << line;
        if (c.line[0] != '\0') {
            EXPECT_EQ(line, c.line);
        }
    }
    // Past the end the line shows the end, never more.
    EXPECT_NE(progress_line(1500, 1440, 1.0, 200).find("1d 00:00 of 1d 00:00"), std::string::npos);
}

// --- long runs ---

class ConsoleProgramLong : public ConsoleProgram {};

TEST_F(ConsoleProgramLong, APipedRunOfDaysEndsBeforeTheNextCommand) {
    console_result result = seeded("run 2 days\nsim\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(console_lines(result.out).at(0), "Running for 2 days");
    EXPECT_NE(clock_line(result.out).find("   0:32/0 Simulation not running"), std::string::npos)
        << result.out;
}

TEST_F(ConsoleProgramLong, OneWorkerAndFourGiveTheSameWorldAfterADay) {
    expect_same_world_for_any_workers("run 1 day", path("one.txt"), path("four.txt"));
}

} // namespace kivaro

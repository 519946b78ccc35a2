// The line front end driven as a process: commands in on standard input (or -c), their
// output read from standard output, the exit status checked.
#include "console_process.h"

#include "console/progress.h"
#include "sim/entity/being.h"
#include "sim/kivaro/land.h"
#include "tests/readme_queries.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kivaro {

namespace {

using std::chrono::seconds;
namespace fs = std::filesystem;

// One seed for most tests: what one process reports, such as the selected ape's name, can then be
// expected from another process.
constexpr const char* seed_text = "1234";
constexpr const char* not_found = "Command not found, type help for more information";

// A folder of the test's own for the files it saves.
class ConsoleProgram : public ::testing::Test {
  protected:
    // mkdtemp writes the real name over the six X's, so `pattern` is the folder's path only after
    // the call. Each test gets a new folder, and tests running side by side don't meet in it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kivaro-console-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // With an error code remove_all reports a failure there instead of throwing, so a failed
        // cleanup doesn't fail the test.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // The seeded world, given `input`.
    static console_result seeded(const std::string& input) {
        // The input is closed after its last line, so a text without "quit" still ends the
        // program. The default limit of console_run applies; running past it shows as status -1.
        return console_run({"--seed", seed_text}, input);
    }

    fs::path folder_;
};

// Reads in binary so that two saved files compare byte for byte. A file that can't be opened gives
// an empty text, which is why callers also check a size or an expected content.
std::string file_text(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int count_of(const std::string& text, const std::string& part) {
    int count = 0;
    // The search resumes one character on, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        count++;
    }
    return count;
}

// Whether `text` holds `count` decimal digits from `from`.
bool digits(const std::string& text, size_t from, size_t count) {
    // Checked first because the iterators below would otherwise pass the end; a text that is too
    // short counts as not holding the digits.
    if (from + count > text.size()) {
        return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The name of the ape selected at the start of the seeded world.
std::string selected_name() {
    // Takes a whole run of the program, so tests that need the name more than once mostly keep it.
    // The result is empty if the program printed nothing.
    console_result result = console_run({"--seed", seed_text}, "ape\n");
    std::vector<std::string> lines = console_lines(result.out);
    return lines.empty() ? std::string() : lines[0];
}

// `text` with the seconds of every run's and step's summary line left out: the one thing
// two runs of one world do not say alike.
std::string without_run_times(const std::string& text) {
    const std::string tail = " s; population ";
    std::string out;
    size_t at = 0;
    for (size_t end; (end = text.find(tail, at)) != std::string::npos; at = end + tail.size()) {
        // Back over "N.N" to the " in " in front of it.
        size_t start = end;
        while (start > at && (std::isdigit(static_cast<unsigned char>(text[start - 1])) ||
                              text[start - 1] == '.')) {
            start--;
        }
        const bool timed =
            start >= at + 4 && text.compare(start - 4, 4, " in ") == 0 && start < end;
        out.append(text, at, timed ? start - at : end - at);
        out += timed ? "-" : "";
        out += tail;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The line of the simulation report that holds the clock and the run state.
std::string clock_line(const std::string& out) {
    // Searches from the end, so after several reports the last one counts. Both words are needed:
    // "Simulation stopped" has the first without the second, while "not running" also matches and
    // is left for the caller to tell apart.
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

// The 33 lines of the classic table come first, byte for byte (only the script's text
// says what a script is now), and the commands added after it follow.
TEST_F(ConsoleProgram, HelpListsTheClassicTableFirstAndThenTheCommandsAddedToIt) {
    const char* const classic[] = {
        " help [(command)]            Displays a list of all the commands",
        " script [file]               Load an Ombrix script file",
        " save [file]                 Save a simulation file",
        " quit                        Quits the console",
        " stop                        Stop the simulation during step or run",
        " death [file]                Create a death record file",
        " speak [file]                Create an AIFF file of Kivaro speech",
        " alpha [file]                Create an AIFF file of Kivaro alphabet",
        " file [(component)]          Information on the file format",
        " run (time format)|forever   Simulate for a given number of days or forever",
        " step                        Run for a single logging interval",
        " top                         List the top apes",
        " epic                        List the most talked about apes",
        " interval (days)             Set the simulation logging interval in days",
        " event on|social|off         Episodic events (all) on, social on or all off",
        " logging on|off              Turn logging of images and data on or off",
        " sim                         Show simulation parameters",
        " watch (ape name)|all|off|*  Watch (specific *) for the current ape",
        " idea                        Track shared braincode between apes",
        " ape                         Name of the currently watched ape",
        " graph (ape name)            * Show social graph for a named ape",
        " braincode (ape name)        * Show braincode for a named ape",
        " speech (ape name)           * Show speech for a named ape",
        " vascular (ape name)         * Show vascular system for a named ape",
        " respiration (ape name)      * Show respiration system for a named ape",
        " metabolism (ape name)       * Show metabolism for a named ape",
        " episodic (ape name)         * Show episodic memory for a named ape",
        " probes (ape name)           * Show brain probes for a named ape",
        " stats (ape name)            * Show parameters for a named ape",
        " appearance (ape name)       * Show appearance values for a named ape",
        " genome (ape name)           Show genome for a named ape",
        " list                        List all ape names",
        " debug                       Run debug check",
    };
    console_result result = seeded("help\n");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines = console_lines(result.out);
    ASSERT_EQ(lines.size(), 1 + std::size(classic) + 5) << result.out;
    EXPECT_EQ(lines[0], "Commands:");
    for (size_t i = 0; i < std::size(classic); i++) {
        EXPECT_EQ(lines[1 + i], classic[i]);
    }
    EXPECT_EQ(lines[34].substr(0, 8), " record ");
    EXPECT_EQ(lines[35], " checkpoint [file]           Save the whole world to resume it exactly");
    EXPECT_EQ(lines[36],
              " resume [file]               Resume the world saved in a checkpoint file");
    EXPECT_EQ(lines[37],
              " open (file)                 Open a saved simulation file or a checkpoint");
    EXPECT_EQ(lines[38],
              " new [(seed)]                Start a new island, from a seed or the clock");
}

TEST_F(ConsoleProgram, HelpOnOneCommandListsItOrSaysItIsUnknown) {
    struct help_case {
        const char* input;
        const char* shown; // the one line's help text, or none for the not-found message
    };
    // "run 2 days" shows that words after the command's name are passed over, and "st" that the
    // beginning of a name is not enough, though "stats" starts with it.
    const help_case cases[] = {
        {"help stats\n", "* Show parameters for a named ape"},
        {"help run 2 days\n", "Simulate for a given number of days or forever"},
        {"help st\n", nullptr},
        {"help exit\n", nullptr}, // an alias has no help text
    };
    for (const help_case& c : cases) {
        console_result result = seeded(c.input);
        std::vector<std::string> lines = console_lines(result.out);
        // Both outcomes take exactly one line, so a known command must not bring the whole table
        // with it.
        ASSERT_EQ(lines.size(), 1u) << c.input << result.out;
        if (c.shown != nullptr) {
            EXPECT_EQ(lines[0].substr(29), c.shown) << c.input;
        } else {
            EXPECT_NE(lines[0].find(not_found), std::string::npos) << c.input << lines[0];
        }
    }
}

TEST_F(ConsoleProgram, UnknownWordsAndEmptyLinesChangeNothing) {
    // Two of the four lines are unknown words; the empty line gets no message, hence the count of
    // 2. "runx" must not be taken for "run" with something after it.
    console_result result = seeded("\nbogus\nrunx 2 days\nsim\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_of(result.out, not_found), 2) << result.out;
    // The clock reads hours and minutes as one number, then the day: a new world stands at 0:30,
    // time 0 on day 30. Had "runx 2 days" run, the day would be 32.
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
    // Each command is tried twice, without and with a name, and the two outputs are compared.
    const report_case cases[] = {
        {"genome", "Genome", true},      {"episodic", "Episodic memory", false},
        {"graph", "Social graph", true}, {"braincode", "Braincode", true},
        {"stats", nullptr, true},
    };
    for (const report_case& c : cases) {
        // These are two processes, and only the common seed makes their reports comparable.
        std::string selected = seeded(std::string(c.command) + "\n").out;
        std::string named = seeded(std::string(c.command) + " " + name + "\n").out;
        // The title comes after an empty line, as in "\nGenome for NAME\n". With no title this is
        // an empty text, so the first comparison holds by itself and the second one asks for two
        // equal outputs.
        std::string title =
            c.title == nullptr ? "" : "\n" + std::string(c.title) + " for " + name + "\n";
        ASSERT_EQ(selected.substr(0, title.size()), title) << c.command;
        EXPECT_EQ(selected.substr(title.size()), named) << c.command;
        EXPECT_EQ(named.find(" for " + name), std::string::npos) << c.command;
        // A lone line feed counts as no text, so the empty episodic memory may print up to one
        // character.
        EXPECT_EQ(named.size() > 1, c.has_text) << c.command;
    }
}

TEST_F(ConsoleProgram, AReportOnANameNoApeHasSaysSoAndGoesOn) {
    // The first name has two words and the second has one; both must be refused. The "ape" after
    // them shows that the console still answers and that the selection did not move to another
    // ape.
    console_result result = seeded("stats Zzqx Qqvz\ngenome Zzqx\nape\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(count_of(result.out, "Being not found"), 2) << result.out;
    EXPECT_NE(result.out.find(selected_name()), std::string::npos);
}

// --- running ---

TEST_F(ConsoleProgram, APipedRunEndsBeforeTheNextCommand) {
    // The second command is already waiting in the pipe when the run begins, so the report shows
    // whether the console waited for the run.
    console_result result = seeded("run 2 hours\nsim\n");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines = console_lines(result.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Running for 2 hours");
    // Two hours from time 0 give 2 * 100 + 0 = 200 on the same day 30. A report made too early
    // would show a smaller time.
    EXPECT_NE(clock_line(result.out).find(" 200:30/0 Simulation not running"), std::string::npos)
        << result.out;
    // The escape character begins the control sequences that redraw a line; standard error is a
    // pipe here.
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos); // no progress line off a terminal
}

TEST_F(ConsoleProgram, AtTheEndOfInputARunGoesOnToItsEnd) {
    // The state statistics come after every cycle: all 30 of them, though the input ended
    // as the run began.
    console_result result = seeded("watch state\nrun 30 mins\n");
    EXPECT_EQ(result.status, 0);
    // One cycle is one simulated minute, so 30 minutes give 30 reports. The failure message is cut
    // to 2000 characters because the output is long.
    EXPECT_EQ(count_of(result.out, "\nTime:        "), 30) << result.out.substr(0, 2000);
}

TEST_F(ConsoleProgram, StepRunsOneLoggingInterval) {
    // The first step goes from 0 to 30 minutes, and the second to 60, which the clock shows as
    // 100, one hour and no minutes.
    console_result result = seeded("interval 30 mins\nstep\nsim\nstep\nsim\n");
    EXPECT_EQ(result.status, 0);
    // The first report is looked for in the whole output, because clock_line below finds only the
    // last one.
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
        const std::string last = selected_name() + "\n";
        EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last) << result.out;
        EXPECT_EQ(result.err.find('\x1b'), std::string::npos); // no progress line off a terminal
    }
}

// A stop or a quit that follows a run at once, before the run's thread has begun, still
// ends that run: a command file never hangs on it.
TEST_F(ConsoleProgram, AStopOrQuitRightAfterARunEndsIt) {
    // Whether a stop overtakes the start of a run is a matter of timing, so one input tries it
    // many times: with the first run and the last stop, 51 runs and 51 stops.
    std::string restarts;
    for (int i = 0; i < 50; i++) {
        restarts += "stop\nrun forever\n";
    }
    // A step has to end early too. Its interval of 5000 days is 5000 * 1440 = 7,200,000 cycles,
    // far too long to be over before the stop is read.
    const std::pair<const char*, std::string> cases[] = {
        {"stop", "run forever\nstop\nsim\n"},
        {"quit", "run forever\nquit\nsim\n"},
        {"step then stop", "interval 5000 days\nstep\nstop\nsim\n"},
        {"stop and run again", "run forever\n" + restarts + "stop\nsim\n"},
    };
    for (const auto& [what, input] : cases) {
        // A run that missed its stop would go on past the 60 seconds; finish then kills the
        // program and gives status -1, so a hang shows as a failed status check.
        console_result result = console_run({"--seed", seed_text}, input, seconds(60));
        EXPECT_EQ(result.status, 0) << what << result.out;
        if (std::string(what) != "quit") {
            EXPECT_NE(clock_line(result.out).find("Simulation not running"), std::string::npos)
                << what << result.out;
        } else {
            // "sim" comes after "quit" and must not be carried out, so no part of its report may
            // appear.
            EXPECT_EQ(result.out.find("Map dimension"), std::string::npos) << result.out;
        }
    }
}

// A run's announcement comes before whatever the lines after it make the console say,
// however soon they come: the stop that follows at once, then the run's summary.
TEST_F(ConsoleProgram, LinesComeInTheOrderThingsHappened) {
    for (int attempt = 0; attempt < 5; attempt++) {
        for (const char* run : {"run 30 days", "run forever", "step"}) {
            console_result result = seeded(std::string(run) + "\nstop\nstop\n");
            std::vector<std::string> lines = console_lines(result.out);
            ASSERT_EQ(lines.size(), std::string(run) == "step" ? 3u : 4u) << run << result.out;
            size_t at = 0;
            if (std::string(run) != "step") {
                EXPECT_EQ(lines[at++].rfind("Running ", 0), 0u) << result.out;
            }
            EXPECT_EQ(lines[at++], "Simulation stopped") << result.out;
            const char* verb = std::string(run) == "step" ? "Stepped " : "Ran ";
            EXPECT_EQ(lines[at++].rfind(verb, 0), 0u) << result.out;
            EXPECT_EQ(lines[at], "Simulation not running") << result.out;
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
        {"interval\n", "Current time interval is 1 day\n"},
        {"event on\n", "Event output turned on\n"},
        {"event social\n", "Event output for social turned on\n"},
        {"event off\n", "Event output turned off\n"},
        {"logging on\n", "Logging turned on\nDate          Apes Adults Juveniles Females "
                         "Births Deaths Generation Cycles/s\n"},
        {"logging off\n", "Logging turned off\n"},
        {"watch off\n", "Stopped watching\n"},
        {"watch state\n", "Watching being states\n"},
        {"quit\nsim\n", ""}, // nothing was running: nothing stopped
        {"exit\n", ""},
        {"close\n", ""},
        {"stop\n", "Simulation not running\n"},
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

    // After the run's announcement and its summary.
    std::vector<std::string> epic = console_lines(seeded("run 1 hours\nepic\n").out);
    ASSERT_GT(epic.size(), 2u);
    EXPECT_LE(epic.size(), 12u);
    for (size_t i = 2; i < epic.size(); i++) {
        EXPECT_TRUE(digits(epic[i], 0, 6) && epic[i].size() > 7 && epic[i][6] == ' ') << epic[i];
    }
}

TEST_F(ConsoleProgram, DebugShowsWhereEachFieldLiesInItsRecord) {
    struct field {
        const char* name;
        size_t offset;
    };
    // The order must be that of the program's output: being, land, a social graph entry, then an
    // episodic entry. The printed lines don't name the record, and names such as "location[0]"
    // occur in several, so only the position tells them apart. The offsets come from the compiler,
    // so a moved field needs no new number here, but an added or reordered line of output needs a
    // change in the table.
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
    // Asserted before the loop because the number of printed lines decides how far `fields` is
    // indexed.
    ASSERT_EQ(lines.size(), std::size(fields));
    for (size_t i = 0; i < lines.size(); i++) {
        // The name is followed by one blank and the offset in decimal; a `height` at offset 40
        // would give "&here.height 40".
        EXPECT_EQ(lines[i],
                  "&here." + std::string(fields[i].name) + " " + std::to_string(fields[i].offset));
    }
}

TEST_F(ConsoleProgram, FileDescribesTheFormatByBlockOrField) {
    std::vector<std::string> all = console_lines(seeded("file\n").out);
    // The loop below passes on an empty list, so the number of lines is asserted first.
    ASSERT_GT(all.size(), 40u);
    for (const std::string& line : all) {
        // A block row has one space before its five letters, a field row two.
        size_t token = line.rfind("  ", 0) == 0 ? 2 : 1;
        // Ensures that something follows the blank after the token and that the indexing below
        // stays inside the line.
        ASSERT_GT(line.size(), token + 6) << line;
        EXPECT_EQ(line[0], ' ') << line;
        EXPECT_EQ(line.substr(token, 5).find(' '), std::string::npos) << line;
        EXPECT_EQ(line[token + 5], ' ') << line;
    }
    std::vector<std::string> being_rows = console_lines(seeded("file being\n").out);
    // The row of the block itself and 35 rows of fields.
    ASSERT_EQ(being_rows.size(), 36u);
    EXPECT_EQ(being_rows[0], " being Being Definition");
    for (size_t i = 1; i < being_rows.size(); i++) {
        EXPECT_EQ(being_rows[i].substr(0, 2), "  ");
        // A third blank would mean a deeper indent than that of a field row.
        EXPECT_NE(being_rows[i][2], ' ');
    }
    // A field's five letters, given alone, bring its one row without the block it belongs to.
    std::vector<std::string> one = console_lines(seeded("file locat\n").out);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].substr(0, 8), "  locat ");
    // One letter too many and two too few: a token has to match in full, and a near miss gets an
    // error instead of the closest row.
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
        {{"--resume", "no-such-file.kivaro", "-c", "sim"}, "", 1},
        {{"--resume", ""}, "", 2},
        {{"--resume", "a.kivaro", "--resume", "b.kivaro"}, "", 2},
        {{"--open", "a.txt", "--resume", "b.kivaro"}, "", 2},
        {{"--bogus"}, "", 2},
        {{"--seed"}, "", 2},
        {{"--seed", "-1"}, "", 2},
        {{"--seed", "+7"}, "", 2},
        {{"--seed", " 7 ", "-c", "quit"}, "", 0}, // read as the windowed program reads it
        {{"--seed", "4294967296"}, "", 2},
        {{"--seed", "1", "--seed", "2"}, "", 2},
        {{"--seed", seed_text, "--workers", "auto", "-c", "run 1 hour"}, "", 0},
        {{"--workers", "0"}, "", 2},
        {{"--workers", "automatic"}, "", 2},
        {{"--workers", "100000"}, "", 2},
        {{"stray"}, "", 2},
        {{"--record"}, "", 2},
        {{"--record", ""}, "", 2},
        {{"--record", path("a.db"), "--record", path("b.db")}, "", 2},
        // A record that cannot be kept is reported, and the run goes on.
        {{"--seed", seed_text, "--record", folder_.string(), "-c", "run 1 hour"}, "", 0},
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

// Each way a command can fail fails a -c command: exit status 1, with the reason on
// standard output, and the commands after it are not run.
TEST_F(ConsoleProgram, EveryCommandThatFailsFailsTheCommandLine) {
    struct failing_case {
        std::string command;
        std::string shown; // part of what it says
    };
    const std::string usage = "Usage: ";
    const std::string missing_folder = path("no/such/folder/x");
    const failing_case cases[] = {
        {"bogus", not_found},
        {"help bogus", not_found},
        {"file bogus", "String not found"},
        {"save", usage + "save [file]"},
        {"save " + missing_folder, "Error opening file to write"},
        {"script", usage + "script [file]"},
        {"script " + missing_folder, "Failed to open file"},
        {"death", usage + "death [file]"},
        {"death " + missing_folder, "Error opening file to write"},
        {"speak", usage + "speak [file]"},
        {"speak " + missing_folder, "Failed create speak file!"},
        {"alpha", usage + "alpha [file]"},
        {"alpha " + missing_folder, "Failed create speak file!"},
        {"run", usage + "run (time format)|forever"},
        {"run 2 weeks", "Time not understood: 2 weeks"},
        {"run 0", "Time not specified"},
        {"interval 1.5 days", "Time not understood: 1.5 days"},
        {"event", usage + "event on|social|off"},
        {"event sometimes", usage + "event on|social|off"},
        {"logging", usage + "logging on|off"},
        {"log perhaps", usage + "logging on|off"},
        {"watch", usage + "watch (ape name)"},
        {"monitor nobody", "Being not found"},
        {"watch nobody", "Being not found"},
        {"stats nobody", "Being not found"},
        {"genome nobody", "Being not found"},
        {"graph nobody", "Being not found"},
        {"episodic nobody", "Being not found"},
        {"open", usage + "open (file)"},
        {"open " + missing_folder, "Failed to open file"},
        {"new 12x", "Seed not understood: 12x"},
        {"new -1", "Seed not understood: -1"},
        {"new 4294967296", "Seed not understood: 4294967296"},
    };
    const std::string name = selected_name();
    for (const failing_case& c : cases) {
        console_result result =
            console_run({"--seed", seed_text, "-c", c.command, "-c", "ape"}, "");
        EXPECT_EQ(result.status, 1) << c.command << "\n" << result.out;
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << c.command << "\n" << result.out;
        EXPECT_EQ(result.out.find(name), std::string::npos) << c.command << "\n" << result.out;
    }
    EXPECT_FALSE(fs::exists(path("no")));
}

TEST_F(ConsoleProgram, CommandsOfTheCommandLineRunInOrderUpToQuitOrAFailure) {
    console_result result = console_run({"--seed", seed_text, "-c", "interval 3 hours", "-c",
                                         "interval", "-c", "quit", "-c", "interval 5 hours"},
                                        "interval 7 hours\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Logging interval set to 3 hours\nCurrent time interval is 3 hours\n");
    console_result failed = console_run(
        {"--seed", seed_text, "-c", "interval 2 hours", "-c", "bogus", "-c", "interval"}, "");
    EXPECT_EQ(failed.status, 1);
    std::vector<std::string> lines = console_lines(failed.out);
    ASSERT_EQ(lines.size(), 2u) << failed.out;
    EXPECT_EQ(lines[0], "Logging interval set to 2 hours");
    EXPECT_NE(lines[1].find(not_found), std::string::npos);
}

// A checkpoint written by one console is resumed by the next, whatever its seed and
// workers: it goes on as the first would have.
TEST_F(ConsoleProgram, ACheckpointResumesInTheNextConsoleAndGoesOnAsTheFirst) {
    const std::string path = this->path("run.kivaro");
    const std::vector<std::string> after = {"-c", "run 30 mins", "-c", "sim", "-c", "list"};
    std::vector<std::string> first = {"--seed",      "77", "-c",
                                      "run 1 hours", "-c", "checkpoint " + path};
    first.insert(first.end(), after.begin(), after.end());
    console_result straight = console_run(first, "");
    ASSERT_EQ(straight.status, 0) << straight.out << straight.err;
    std::vector<std::string> second = {"--seed", "78", "--workers", "1", "--resume", path};
    second.insert(second.end(), after.begin(), after.end());
    console_result resumed = console_run(second, "");
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    const std::string saved = "Checkpoint file " + path + " saved\n";
    const size_t cut = straight.out.find(saved);
    ASSERT_NE(cut, std::string::npos) << straight.out;
    const std::string going_on = straight.out.substr(cut + saved.size());
    EXPECT_NE(going_on.find("Land seed: "), std::string::npos);
    EXPECT_NE(resumed.out.find("Checkpoint file " + path + " resumed\n"), std::string::npos);
    // The same, but for how long the run took.
    EXPECT_EQ(without_run_times(resumed.out.substr(resumed.out.size() - going_on.size())),
              without_run_times(going_on));
}

TEST_F(ConsoleProgram, TheSeedFixesTheWorld) {
    std::string first = console_run({"--seed", "77", "-c", "sim", "-c", "list"}, "").out;
    std::string again = console_run({"--seed", "77", "-c", "sim", "-c", "list"}, "").out;
    std::string other = console_run({"--seed", "78", "-c", "sim", "-c", "list"}, "").out;
    EXPECT_NE(first.find("Land seed: "), std::string::npos);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    // Blanks around the number are taken off, as the windowed program takes them off: the
    // seed is still 77, not refused and not read as another number.
    for (const char* blanked : {" 77", "77 ", "\t77 "}) {
        EXPECT_EQ(console_run({"--seed", blanked, "-c", "sim", "-c", "list"}, "").out, first)
            << '"' << blanked << '"';
    }
}

// A saved world is opened at start (--open) or in place of the running one ("open").
TEST_F(ConsoleProgram, OpenStartsFromASavedFileAtStartOrByCommand) {
    std::string saved = path("saved.txt");
    std::string again = path("again.txt");
    console_result first = console_run(
        {"--seed", seed_text, "-c", "run 1 hours", "-c", "save " + saved, "-c", "sim"}, "");
    ASSERT_EQ(first.status, 0) << first.out;
    const std::string text = file_text(saved);
    EXPECT_GT(text.size(), 1000u);
    const std::vector<std::string> opens[] = {{"--open", saved},
                                              {"--seed", "77", "-c", "open " + saved}};
    for (std::vector<std::string> arguments : opens) {
        fs::remove(again);
        arguments.insert(arguments.end(), {"-c", "save " + again, "-c", "sim"});
        console_result second = console_run(arguments, "");
        ASSERT_EQ(second.status, 0) << arguments[0] << second.out;
        EXPECT_EQ(file_text(again), text) << arguments[0];
        EXPECT_EQ(clock_line(second.out), clock_line(first.out)) << arguments[0];
        EXPECT_NE(clock_line(second.out).find(" 100:30/0"), std::string::npos) << second.out;
        // The selection of the opened world is said first, then the opening.
        const std::vector<std::string> lines = console_lines(second.out);
        ASSERT_GT(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("External Action -> Watching ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "Simulation file " + saved + " open");
    }
}

// "open" tells a checkpoint from a simulation file by its first bytes and resumes it.
TEST_F(ConsoleProgram, OpenResumesACheckpoint) {
    const std::string checkpoint = path("run.kivaro");
    const std::string saved = path("saved.txt");
    const std::string again = path("again.txt");
    console_result first = console_run({"--seed", seed_text, "-c", "run 1 hours", "-c",
                                        "checkpoint " + checkpoint, "-c", "save " + saved},
                                       "");
    ASSERT_EQ(first.status, 0) << first.out;
    console_result opened =
        console_run({"--seed", "77", "-c", "open " + checkpoint, "-c", "save " + again}, "");
    ASSERT_EQ(opened.status, 0) << opened.out;
    EXPECT_NE(opened.out.find("Checkpoint file " + checkpoint + " open\n"), std::string::npos)
        << opened.out;
    EXPECT_GT(file_text(saved).size(), 1000u);
    EXPECT_EQ(file_text(again), file_text(saved));
}

// "new" makes the island of a seed as --seed does, and says which seed, also when it
// took one from the clock.
TEST_F(ConsoleProgram, NewMakesTheIslandOfASeedAndSaysWhich) {
    // The world after "new 77" is the world of --seed 77.
    const std::string of_77 = console_run({"--seed", "77", "-c", "list", "-c", "sim"}, "").out;
    console_result renewed = console_run(
        {"--seed", seed_text, "-c", "run 5 mins", "-c", "new 77", "-c", "list", "-c", "sim"}, "");
    ASSERT_EQ(renewed.status, 0) << renewed.out;
    std::vector<std::string> lines = console_lines(renewed.out);
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[2], "New island from seed 77"); // after the run and its summary
    EXPECT_EQ(lines[3].rfind("External Action -> Watching ", 0), 0u) << lines[3];
    EXPECT_EQ(renewed.out.substr(renewed.out.find(lines[4])), of_77);

    // Without a seed, the one it took is said, and gives the same world again.
    console_result drawn = console_run({"--seed", seed_text, "-c", "new", "-c", "list"}, "");
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    const std::string said = console_lines(drawn.out).at(0);
    ASSERT_EQ(said.rfind("New island from seed ", 0), 0u) << said;
    const std::string seed = said.substr(std::strlen("New island from seed "));
    const std::string listed = drawn.out.substr(drawn.out.find('\n', drawn.out.find('\n') + 1) + 1);
    EXPECT_EQ(console_run({"--seed", seed, "-c", "list"}, "").out, listed);
}

// A file that cannot be opened says why, with its path, and the world goes on unchanged.
TEST_F(ConsoleProgram, AnOpenThatFailsLeavesTheWorldAsItWas) {
    const std::string script = path("script.txt");
    {
        std::ofstream file(script);
        file << "function(being){\n  speed = 3;\n}\n";
    }
    struct failed_open {
        std::string name;
        std::vector<std::string> messages; // the ends of the reported lines, in order
    };
    const failed_open cases[] = {
        {path("missing.txt"),
         {"File does not exist", path("missing.txt") + ": No such file or directory",
          "Failed to open file"}},
        {folder_.string(),
         {"Not a regular file", folder_.string() + ": a folder", "Failed to open file"}},
        {script, {"Unknown command", "Signature not first in file", "Failed to read in file"}},
    };
    const std::string unchanged = seeded("sim\nlist\n").out;
    for (const failed_open& c : cases) {
        console_result result = seeded("open " + c.name + "\nsim\nlist\n");
        EXPECT_EQ(result.status, 0) << c.name; // typed, not a -c command
        std::vector<std::string> lines = console_lines(result.out);
        ASSERT_GT(lines.size(), c.messages.size()) << result.out;
        for (size_t i = 0; i < c.messages.size(); i++) {
            const std::string& line = lines[i];
            ASSERT_GE(line.size(), c.messages[i].size()) << line;
            EXPECT_EQ(line.substr(line.size() - c.messages[i].size()), c.messages[i]) << c.name;
        }
        EXPECT_EQ(result.out.substr(result.out.find("Map dimension")), unchanged) << c.name;
    }
}

// What a shell command prints on its standard output.
std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, got);
    }
    pclose(pipe);
    return out;
}

// Ten days; under a sanitizer, which runs the world many times slower, three.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int logged_days = 3;
#else
constexpr int logged_days = 10;
#endif

// A run of ten days logged as CSV is a file that a CSV reader (SQLite's) takes as it is,
// once the lines without a comma (the run's announcement and summary) are left out: one
// row a day, whose populations are those "sim" reports at the end of each day, and whose
// columns hold what the run record's day rows of the same run hold.
TEST_F(ConsoleProgram, ALoggedRunIsACsvFileOfOneRowADay) {
    const std::string record = path("run.db");
    console_process logged(
        {"--seed", seed_text, "--record", record, "-c", "logging csv", "-c",
         "run " + std::to_string(logged_days) + " days"});
    console_process stepped({"--seed", seed_text});
    std::string days;
    for (int day = 0; day < logged_days; day++) {
        days += "run 1 day\nsim\n";
    }
    stepped.write(days);
    console_result log = logged.finish(seconds(600));
    console_result sims = stepped.finish(seconds(600));
    ASSERT_EQ(log.status, 0) << log.out;
    ASSERT_EQ(sims.status, 0) << sims.out;
    std::vector<std::string> populations;
    for (const std::string& line : console_lines(sims.out)) {
        if (line.rfind("Population: ", 0) == 0) {
            populations.push_back(line.substr(12, line.find(' ', 12) - 12));
        }
    }
    ASSERT_EQ(populations.size(), size_t{logged_days}) << sims.out;

    std::string csv;
    for (const std::string& line : console_lines(log.out)) {
        if (line.find(',') != std::string::npos) {
            csv += line + "\n";
        }
    }
    const std::string file = path("days.csv");
    std::ofstream(file) << csv;
    const std::string read = command_output(
        "sqlite3 -separator ' ' :memory: '.import --csv " + file +
        " days' 'SELECT date, population, births - deaths FROM days ORDER BY rowid'");
    std::vector<std::string> rows = console_lines(read);
    ASSERT_EQ(rows.size(), size_t{logged_days}) << csv << read;
    for (size_t day = 0; day < rows.size(); day++) {
        std::istringstream row(rows[day]);
        std::string date, time, population;
        long change = 0;
        row >> date >> time >> population >> change;
        EXPECT_EQ(date, std::to_string(31 + day) + "/0") << rows[day];
        EXPECT_EQ(time, "00:00") << rows[day];
        EXPECT_EQ(population, populations[day]) << "day " << day + 1;
        // Each day's births less its deaths take the population from the day before.
        const long earlier = day == 0 ? 162 : std::stol(populations[day - 1]);
        EXPECT_EQ(std::stol(population), earlier + change) << rows[day];
    }
    // The run record's day rows, in the same columns.
    const std::string columns =
        "population, females, juveniles, births, deaths, highest_generation";
    const std::string logged_rows =
        command_output("sqlite3 :memory: '.import --csv " + file + " days' 'SELECT " + columns +
                       " FROM days ORDER BY rowid'");
    const std::string recorded_days =
        command_output("sqlite3 " + record + " 'SELECT " + columns + " FROM day ORDER BY day'");
    EXPECT_EQ(console_lines(logged_rows).size(), size_t{logged_days}) << logged_rows;
    EXPECT_EQ(logged_rows, recorded_days);
    const std::string happened = command_output(
        "sqlite3 " + record + " 'SELECT sum(births) > 0 AND sum(deaths) > 0 FROM day'");
    if (logged_days == 10) {
        EXPECT_EQ(happened, "1\n") << "births and deaths to count";
    }
}

// What the console shows while it runs (a log line every few minutes, the watch, the
// feed of events) is read from the world and changes nothing of it.
TEST_F(ConsoleProgram, WhatARunShowsChangesNothingOfTheWorld) {
    const std::string quiet = path("quiet.txt");
    const std::string shown = path("shown.txt");
    console_result plain =
        console_run({"--seed", seed_text, "-c", "run 3 hours", "-c", "save " + quiet}, "");
    console_result busy = console_run({"--seed", seed_text, "-c", "logging csv", "-c",
                                       "interval 7 mins", "-c", "watch state", "-c", "event on",
                                       "-c", "step", "-c", "run 173 mins", "-c", "save " + shown},
                                      "");
    ASSERT_EQ(plain.status, 0) << plain.out;
    ASSERT_EQ(busy.status, 0) << busy.out.substr(0, 2000);
    EXPECT_GT(count_of(busy.out, "\n30/0 "), 20); // the log lines were there
    EXPECT_GT(file_text(quiet).size(), 1000u);
    EXPECT_EQ(file_text(shown), file_text(quiet));
}

// The same world after a run on one worker and on four, compared as saved files.
void expect_same_world_for_any_workers(const std::string& run, const std::string& one,
                                       const std::string& four) {
    // With fewer cores four workers could not really run at once. hardware_concurrency may also
    // give 0 when the number is unknown, which skips as well. The skip returns only from this
    // function, so a caller should do nothing after the call.
    if (std::thread::hardware_concurrency() < 4) {
        GTEST_SKIP() << "fewer than four cores";
    }
    // The two runs differ in the number of workers and in the file they write, so a difference
    // between the files comes from how the work was shared out.
    for (auto [workers, name] : {std::pair{"1", one}, std::pair{"4", four}}) {
        // The limit is an hour instead of the default two minutes, because the long test below
        // runs a whole day through here, once on a single worker.
        console_result result = console_run(
            {"--seed", seed_text, "--workers", workers, "-c", run, "-c", "save " + name}, "",
            seconds(3600));
        // Without a good exit the file may be missing or partial, and comparing it would only hide
        // the real failure.
        ASSERT_EQ(result.status, 0) << workers << result.out;
    }
    std::string text = file_text(one);
    // Guards against two missing files, which would compare as equal.
    EXPECT_GT(text.size(), 1000u);
    EXPECT_EQ(file_text(four), text);
}

TEST_F(ConsoleProgram, OneWorkerAndFourGiveTheSameWorld) {
    // Both files go in the test's own folder and are removed with it.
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
    // A fixed start makes the "random" bytes the same in each run, so a failure can be repeated.
    // The unsigned arithmetic wraps at 2^32 by definition.
    uint32_t state = 12345;
    for (int i = 0; i < 65536; i++) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte, since the low bits of such a generator repeat after a few steps. The
        // first state is 3554416254, which gives the byte 211.
        binary += static_cast<char>(state >> 24);
    }
    // The length 13 is needed for the zero byte, as the string would otherwise end at it; that
    // line is expected to run as plain "ape", and so is the one with a carriage return. The binary
    // bytes may hold line feeds and so make many commands; the feed added after them keeps the
    // next "ape" on a line of its own.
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
        // The "ape" added to each input tests that the console survived: its answer must be the
        // last line, with the name from an undisturbed run.
        console_result result = seeded(c.input + "ape\n");
        EXPECT_EQ(result.status, 0) << c.what;
        if (c.message != nullptr) {
            EXPECT_NE(result.out.find(c.message), std::string::npos) << c.what;
        }
        std::vector<std::string> lines = console_lines(result.out);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), name) << c.what; // still running, the same world
        if (c.message == nullptr) {
            // The cut line and the added "ape" each print the name, and nothing else may be
            // printed.
            EXPECT_EQ(lines.size(), 2u) << c.what << result.out;
        }
    }
    // A save that fails must not leave behind the folders it found missing; "no" would be the
    // first of them.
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
    // A program that hangs on a closed stream is ended by `timeout`, whose own status is then not
    // 0, so the check of the status below catches it.
    std::string program =
        std::string("timeout 300 ") + KIVARO_CONSOLE_PROGRAM + " --seed " + seed_text;
    std::string out = path("out.txt");
    // In the shell `<&-`, `>&-` and `2>&-` close standard input, output and errors. Without input
    // there are no commands and the output stays empty, while -c still works. With output closed
    // there is nothing to read back, so that case checks only the exit status; in a pipeline this
    // is the status of the last command, the program.
    const closed_case cases[] = {
        {"input", program + " <&- >" + out, ""},
        {"input with -c", program + " -c ape <&- >" + out, nullptr},
        {"output", "printf 'run 5 mins\\nape\\n' | " + program + " >&-", nullptr},
        {"errors", "printf 'bogus\\nape\\n' | " + program + " 2>&- >" + out, nullptr},
    };
    std::string name = selected_name();
    for (const closed_case& c : cases) {
        // Removes what an earlier case wrote, which could otherwise pass for the output of this
        // one.
        fs::remove(out);
        int status = std::system(c.command.c_str());
        // system gives a wait status, not an exit status, so it has to be taken apart with the
        // macros.
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
        if (c.out != nullptr) {
            EXPECT_EQ(file_text(out), c.out) << c.what;
        } else if (c.command.find(">" + out) != std::string::npos) {
            // Reached only by commands that send their output to the file. The name shows that
            // "ape" was answered even though another stream was closed.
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
    // A program inherits an ignored SIGPIPE from whatever started it. `env` sets the signal both
    // ways, because by default a write to a closed pipe would kill the program and skip the save.
    for (const char* pipe_signal : {"--default-signal=PIPE", "--ignore-signal=PIPE"}) {
        // The second round must not pass on the file saved by the first.
        fs::remove(saved);
        // `head` leaves after one line while events are still being printed. The status of a
        // pipeline is that of its last command, here `head`, so the braces let the shell write the
        // program's own status to a file.
        std::string command = std::string("{ timeout 300 env ") + pipe_signal + " " +
                              KIVARO_CONSOLE_PROGRAM + " --seed " + seed_text +
                              " -c 'event on' -c 'run forever' -c 'save " + saved +
                              "'; echo $? > " + status + "; } | head -1 > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << pipe_signal;
        // 1 says that output was lost. A program killed by the signal, or one ended by `timeout`,
        // would leave another number.
        EXPECT_EQ(file_text(status), "1\n") << pipe_signal;
        // The save stands after a run without an end, so a file of this size shows that the run
        // was stopped and the next command carried out.
        EXPECT_GT(file_text(saved).size(), 1000u) << pipe_signal;
    }
    // Input that never ends ends with the reader: the line being run is the last.
    std::string command = std::string("{ yes sim | timeout 300 ") + KIVARO_CONSOLE_PROGRAM +
                          " --seed " + seed_text + "; echo $? > " + status +
                          "; } | head -1 > /dev/null";
    // `yes` repeats "sim" for as long as somebody reads it, so the command returns only if the
    // program gives up by itself or `timeout` ends it.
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
    const std::filesystem::perms others =
        std::filesystem::perms::group_all | std::filesystem::perms::others_all;
    EXPECT_EQ(std::filesystem::status(path("kivaro/history")).permissions() & others,
              std::filesystem::perms::none)
        << "the lines typed are the user's own";
}

TEST_F(ConsoleProgram, AHistoryThatCannotBeWrittenSaysWhyOnceAndTheConsoleGoesOn) {
    // The history's name is taken by a folder.
    std::filesystem::create_directories(path("kivaro/history"));
    console_process program({"--seed", seed_text}, true, {"XDG_DATA_HOME=" + folder_.string()});
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(30)));
    size_t from = program.out().size();
    program.write("sim\r");
    ASSERT_TRUE(program.wait_for("Population:", seconds(30), from));
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(30), from));
    from = program.out().size();
    program.write("sim\r");
    ASSERT_TRUE(program.wait_for("Population:", seconds(30), from));
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(30), from));
    program.write("quit\r");
    console_result result = program.finish(seconds(30));
    EXPECT_EQ(result.status, 0);
    const std::string said =
        "the history is no longer kept: Error opening file to write: " + path("kivaro/history") +
        ": a folder";
    const std::string all = result.out + result.err;
    const size_t first = all.find(said);
    EXPECT_NE(first, std::string::npos) << all;
    EXPECT_EQ(all.find(said, first + 1), std::string::npos) << "said once";
    EXPECT_TRUE(std::filesystem::is_directory(path("kivaro/history")));
}

// --- the run record ---

// What the `sqlite3` program prints for `sql` on the file `record`, as a user runs it.
std::string sqlite_says(const std::string& options, const std::string& record,
                        const std::string& sql, const std::string& scratch) {
    { std::ofstream(scratch, std::ios::binary) << sql << "\n"; }
    std::string command = "sqlite3 " + options + " '" + record + "' < '" + scratch + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, got);
        }
        pclose(pipe);
    }
    return out;
}

// A console that runs on while `sqlite3` reads its record, killed in the middle: each day
// that ended is there and the file is whole, and the README's queries run on it.
TEST_F(ConsoleProgram, ARecordIsReadWhileTheRunWritesAndAKilledRunKeepsEveryDayItEnded) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sqlite3 program (scripts/setup.sh installs it)";
    }
    std::string record = path("run.db");
    std::string sql = path("query.sql");
    console_process program({"--seed", seed_text, "--record", record});
    program.write("run forever\n");
    ASSERT_TRUE(program.wait_for("Running forever", seconds(30)));
    int days = 0;
    // The sanitizers' builds take many times longer over a day.
    for (auto end = std::chrono::steady_clock::now() + seconds(300);
         days < 2 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        days = std::atoi(sqlite_says("-csv", record, "SELECT count(*) FROM day;", sql).c_str());
    }
    ASSERT_GE(days, 2);
    std::vector<std::string> queries = readme_queries();
    ASSERT_EQ(queries.size(), 2u);
    std::vector<std::string> rows =
        console_lines(sqlite_says("-csv -header", record, queries[0], sql));
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "day,population,births,deaths");
    EXPECT_EQ(rows[1].substr(0, 3), "30,");
    EXPECT_EQ(sqlite_says("-csv", record, queries[1], sql).find("Error"), std::string::npos);

    program.signal(SIGKILL);
    console_result result = program.finish(seconds(30));
    EXPECT_EQ(result.status, -1);
    EXPECT_TRUE(fs::exists(record + "-wal")); // left as the kill found it
    EXPECT_EQ(sqlite_says("", record, "PRAGMA integrity_check;", sql), "ok\n");
    EXPECT_GE(std::atoi(sqlite_says("", record, "SELECT count(*) FROM day;", sql).c_str()), days);
    // The run's end came with its last day.
    EXPECT_EQ(
        sqlite_says("", record, "SELECT end_day = (SELECT max(day) + 1 FROM day) FROM run;", sql),
        "1\n");
}

// A console that resumes a checkpoint with a record keeps one run in it, the checkpoint's:
// the seed of the console that wrote it, its clock, and a day that counts the minutes run
// after the resume.
TEST_F(ConsoleProgram, ARecordKeptWithAResumeHoldsTheCheckpointsRunAlone) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sqlite3 program (scripts/setup.sh installs it)";
    }
    const std::string checkpoint = path("run.kivaro");
    const std::string record = path("run.db");
    const std::string sql = path("query.sql");
    console_result first =
        console_run({"--seed", "77", "-c", "run 1 hours", "-c", "checkpoint " + checkpoint}, "");
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    console_result resumed = console_run(
        {"--seed", "78", "--resume", checkpoint, "--record", record, "-c", "run 30 mins"}, "");
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    EXPECT_EQ(
        sqlite_says("-separator ' '", record, "SELECT seed, start_date, end_date FROM run;", sql),
        "77 30/0 01:00 30/0 01:30\n");
    EXPECT_EQ(sqlite_says("", record, "SELECT minutes FROM day;", sql), "30\n");
}

// "record" at the prompt: a record that cannot be kept is reported with its path and
// reason and the commands after it run; "record off" ends the run of the one kept.
TEST_F(ConsoleProgram, TheRecordCommandKeepsARecordOrSaysWhyNot) {
    std::string record = path("run.db");
    console_result result = seeded("record " + folder_.string() + "\nrecord " + record +
                                   "\nrun 2 hours\nrecord off\nsim\n");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> lines = console_lines(result.out);
    ASSERT_GE(lines.size(), 7u) << result.out;
    EXPECT_NE(lines[0].find("Run record not opened"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(folder_.string() + ": Is a directory"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "Run record kept in " + record);
    EXPECT_EQ(lines[3], "Running for 2 hours");
    EXPECT_EQ(lines[4].rfind("Ran 2 hours in ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "Run record closed: " + record);
    EXPECT_NE(result.out.find("Population: "), std::string::npos);
    EXPECT_GT(fs::file_size(record), 0u);
    EXPECT_FALSE(fs::exists(record + "-wal")); // closed whole
}

// During a run the prompt stays: the line is edited as at the idle prompt (the arrow
// keys move in it, rather than leaving their bytes in it) and goes into the history.
TEST_F(ConsoleProgram, AtATerminalALineIsEditedDuringARunAndKeptInTheHistory) {
    console_process program({"--seed", seed_text}, true, {"XDG_DATA_HOME=" + folder_.string()});
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(30)));
    program.write("run forever\r");
    ASSERT_TRUE(program.wait_for("cycles/s", seconds(30))); // the progress, above the prompt
    size_t from = program.out().size();
    // "stpo", back over the o, the p out, forward past the o, and a p: "stop".
    program.write("stpo");
    program.write("\x1b[D");
    program.write("\x7f");
    program.write("\x1b[C");
    program.write("p\r");
    ASSERT_TRUE(program.wait_for("Simulation stopped", seconds(30), from));
    ASSERT_TRUE(program.wait_for("Ran ", seconds(30), from));
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(10), program.out().find("Ran ", from)));
    // The line typed during the run comes back with the up arrow.
    from = program.out().size();
    program.write("\x1b[A");
    ASSERT_TRUE(program.wait_for("stop", seconds(10), from));
    program.write("\x15quit\r"); // Ctrl-U takes the recalled line away first
    console_result result = program.finish(seconds(30));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.find(not_found), std::string::npos) << result.out;
    // The announcement came before the stop, the stop before the summary.
    const size_t running = result.out.find("Running forever");
    const size_t stopped = result.out.find("Simulation stopped");
    ASSERT_NE(running, std::string::npos);
    EXPECT_LT(running, stopped);
    EXPECT_LT(stopped, result.out.find("Ran "));
    const std::vector<std::string> history = console_lines(file_text(path("kivaro/history")));
    EXPECT_NE(std::find(history.begin(), history.end(), "stop"), history.end())
        << file_text(path("kivaro/history"));
}

// Ctrl-C: at the prompt it clears the typed line (on an empty one it says how to leave,
// and a second one quits); during a run it stops the run and clears the line too.
TEST_F(ConsoleProgram, AtATerminalCtrlCClearsTheLineAndStopsARun) {
    console_process program({"--seed", seed_text}, true, {"XDG_DATA_HOME=" + folder_.string()});
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(30)));
    const std::string name = selected_name();
    size_t from = program.out().size();
    program.write("bogus");
    ASSERT_TRUE(program.wait_for("bogus", seconds(10), from));
    program.write("\x03");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.write("ape\r");
    ASSERT_TRUE(program.wait_for(name, seconds(10), from));

    program.write("run forever\r");
    ASSERT_TRUE(program.wait_for("cycles/s", seconds(30), from));
    from = program.out().size();
    program.write("stats nob");
    ASSERT_TRUE(program.wait_for("nob", seconds(10), from));
    program.write("\x03");
    ASSERT_TRUE(program.wait_for("Simulation stopped", seconds(30), from));
    ASSERT_TRUE(program.wait_for("Ran ", seconds(30), from));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.write("ape\r");
    ASSERT_TRUE(program.wait_for(name, seconds(10), from));

    from = program.out().size();
    program.write("\x03");
    ASSERT_TRUE(program.wait_for("Ctrl-C again to quit", seconds(10), from));
    program.write("\x03");
    console_result result = program.finish(seconds(30));
    EXPECT_EQ(result.status, 0);
    // Neither cleared line ran, alone or in front of the next.
    EXPECT_EQ(result.out.find(not_found), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Being not found"), std::string::npos) << result.out;
    const std::string history = file_text(path("kivaro/history"));
    EXPECT_EQ(history.find("bogus"), std::string::npos) << history;
    EXPECT_EQ(history.find("nob"), std::string::npos) << history;
    EXPECT_EQ(count_of(history, "\nape\n"), 2) << history;
}

// Ctrl-D during a run ends the input, and says that the run goes on to its end and how to
// stop it sooner; Ctrl-C then does, and the console ends.
TEST_F(ConsoleProgram, AtATerminalCtrlDDuringARunSaysWhatComesOfIt) {
    console_process program({"--seed", seed_text}, true, {"XDG_DATA_HOME=" + folder_.string()});
    ASSERT_TRUE(program.wait_for("kivaro> ", seconds(30)));
    program.write("run forever\r");
    ASSERT_TRUE(program.wait_for("cycles/s", seconds(30)));
    size_t from = program.out().size();
    program.write("\x04");
    ASSERT_TRUE(program.wait_for("End of input: the run goes on to its end", seconds(10), from));
    program.write("\x03");
    ASSERT_TRUE(program.wait_for("Simulation stopped", seconds(30), from));
    console_result result = program.finish(seconds(30));
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Ran ", from), std::string::npos) << result.out;
}

// --- the progress line ---

TEST(ConsoleProgress, TheLineShowsTimeDoneRateAndTimeLeft) {
    struct progress_case {
        uint64_t done, total;
        double seconds;
        int columns;
        const char* line;
    };
    // Half of 1440 cycles fills 14 of 28 cells; 720 in 2 seconds are 360 a second, and the other
    // 720 take 2 more. With no time passed there is no rate and the time left is unknown; that
    // line is cut at 59 characters, inside "left". Without a total, 90061 = 62 * 1440 + 781
    // minutes, which is 62 days and 13:01. In 20 columns 19 characters remain.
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
        // Less than, not equal: the last column has to stay free. This holds for the case without
        // an expected line too.
        EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << line;
        // An empty text stands for "only the width is checked"; what that case shows is tested
        // after the loop.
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
    // The default limit of 120 seconds covers this run too; a slower one would be killed and give
    // status -1.
    console_result result = seeded("run 2 days\nsim\n");
    EXPECT_EQ(result.status, 0);
    // at() throws when there is no line at all, which fails the test, where [] would read past the
    // end.
    EXPECT_EQ(console_lines(result.out).at(0), "Running for 2 days");
    // Two days bring the time back to 0 and the day from 30 to 32.
    EXPECT_NE(clock_line(result.out).find("   0:32/0 Simulation not running"), std::string::npos)
        << result.out;
}

TEST_F(ConsoleProgramLong, OneWorkerAndFourGiveTheSameWorldAfterADay) {
    // A day is 1440 cycles against the 120 of the short test, which gives a difference between the
    // workers more time to appear and spread.
    expect_same_world_for_any_workers("run 1 day", path("one.txt"), path("four.txt"));
}

} // namespace kivaro

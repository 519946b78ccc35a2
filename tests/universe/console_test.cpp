// The console's command table through `console_execute`: help, the small commands, the
// population lists, the record files and the death record the death pass keeps.
#include "island.h"
#include "line_capture.h"
#include "scratch_folder.h"
#include "world_hash.h"

#include "sim/entity/ape.h"
#include "sim/entity/death.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/names.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/console.h"
#include "sim/universe/console_commands.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kivaro {
namespace {

namespace fs = std::filesystem;

// Whether the list holds a line ending in `message`.
bool reported(world* w, const std::string& message) {
    // Only the end of each line is compared, so whatever the list puts in front of the message
    // does not matter. The size test comes first because the subtraction is unsigned and would
    // wrap for a line shorter than the message.
    char line[error_line_bytes];
    for (int32_t slot = 0; slot < error_count(&w->errors); slot++) {
        error_line(&w->errors, slot, line);
        std::string text = line;
        if (text.size() >= message.size() &&
            text.compare(text.size() - message.size(), message.size(), message) == 0) {
            return true;
        }
    }
    return false;
}

std::string name_of(const being* ape) {
    char text[full_name_bytes];
    ape_name_text(ape, text);
    return text;
}

// Text already at or over the width comes back unchanged and is never cut, so a too long name
// shows up as a mismatch and not as a shortened one.
std::string padded(std::string text, size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// Splits so that empty fields survive: "a,,b" gives three parts, and empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) {
        parts.push_back(part);
    }
    // `getline` yields nothing after a final separator, so the last empty part is added by hand.
    // "a\n" thus becomes "a" and "", which is why the line counts below are one higher than the
    // lines printed.
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

// Read in binary so that sound files compare byte for byte. A file that cannot be opened reads as
// an empty string.
std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The cursor is the length in use, so the text is built from pointer and length and needs no
// terminating zero.
std::string record_text(const text_buffer* record) {
    return std::string(reinterpret_cast<const char*>(record->data), record->cursor);
}

// The island of the suite; each test changes its apes, the clock, the ring and the book
// as it needs, and gets them back afterwards.
class Console : public IslandTest {
  protected:
    static void SetUpTestSuite() {
        IslandTest::SetUpTestSuite();
        console = new console_state(w);
    }
    static void TearDownTestSuite() {
        delete console;
        console = nullptr;
        IslandTest::TearDownTestSuite();
    }

    void SetUp() override {
        world_make_current(w);
        error_clear();
        ape_array& g = w->apes;
        num = g.num;
        select = g.select;
        apes.assign(reinterpret_cast<const uint8_t*>(g.beings),
                    reinterpret_cast<const uint8_t*>(g.beings + g.num));
        ring = *g.remains;
        book = w->lineage;
        time = g.land->time;
        date[0] = g.land->date[0];
        date[1] = g.land->date[1];
        // A clock late enough that every age below is a plain difference of days.
        g.land->date[0] = 1000;
        g.land->date[1] = 0;
    }
    void TearDown() override {
        console_mode_set(w, false);
        ape_array& g = w->apes;
        std::memcpy(static_cast<void*>(g.beings), apes.data(), apes.size());
        g.num = num;
        g.select = select;
        *g.remains = ring;
        w->lineage = book;
        g.land->time = time;
        g.land->date[0] = date[0];
        g.land->date[1] = date[1];
        console->run.simulation_running.store(false);
    }

    being* ape(uint32_t i) { return &w->apes.beings[i]; }
    void set_age(uint32_t i, uint16_t days) {
        ape(i)->date_of_birth[0] = static_cast<uint16_t>(w->apes.land->date[0] - days);
        ape(i)->date_of_birth[1] = w->apes.land->date[1];
    }
    // The first `count` apes alone form the population, each 100 days old.
    void keep_apes(uint32_t count) {
        ASSERT_LE(count, num);
        w->apes.num = count;
        w->apes.select = ape(0);
        for (uint32_t i = 0; i < count; i++) {
            set_age(i, 100);
        }
    }

    // Runs one command line; what it said goes to `said`, one text a line.
    int32_t run(console_state* console, const std::string& line) {
        said.clear();
        return console_execute(console, line.c_str(), capture.output());
    }

    line_capture capture;
    std::vector<std::string>& said = capture.lines;
    static inline console_state* console = nullptr;
    uint32_t num = 0;
    being* select = nullptr;
    std::vector<uint8_t> apes;
    remains ring{};
    lineage_book book;
    uint16_t time = 0;
    uint16_t date[2]{};
};

// --- the table and help ---

TEST_F(Console, TheTableHasItsFiftyRowsThenTheAddedOnesThenAnEmptyOne) {
    int rows = 0;
    int shown = 0;
    for (const console_command* row = console_commands; row->command != nullptr; row++) {
        rows++;
        shown += row->help_text[0] != 0 ? 1 : 0;
        EXPECT_EQ(console_find(row->command), row) << row->command;
    }
    EXPECT_EQ(rows, console_command_count);
    const console_command& end = console_commands[console_command_count];
    EXPECT_TRUE(end.handler == nullptr && end.arguments == nullptr && end.help_text == nullptr);
    EXPECT_EQ(shown, 38); // the first 50 rows show 33, then the rows added after them
    // The classic table's 50 rows end with debug; the commands added after it follow.
    EXPECT_STREQ(console_commands[49].command, "debug");
    EXPECT_STREQ(console_commands[50].command, "record");
    EXPECT_STREQ(console_commands[51].command, "checkpoint");
    EXPECT_STREQ(console_commands[52].command, "resume");
    EXPECT_STREQ(console_commands[53].command, "open");
    EXPECT_STREQ(console_commands[54].command, "new");
    // Aliases share the handler of the row they stand for and stay out of help.
    EXPECT_EQ(console_find("close")->handler, console_find("quit")->handler);
    EXPECT_EQ(console_find("dir")->handler, console_find("list")->handler);
    EXPECT_STREQ(console_find("physical")->help_text, "");
    EXPECT_EQ(console_find("Quit"), nullptr);
    EXPECT_EQ(console_find("qui"), nullptr);
    EXPECT_EQ(console_find(nullptr), nullptr);
}

TEST_F(Console, HelpListsEveryRowWithHelpTextItsTextInColumnTwentyNine) {
    for (const char* line : {"help", "help "}) {
        EXPECT_EQ(run(console, line), 0);
        ASSERT_EQ(said.size(), 39u) << line;
        EXPECT_EQ(said[0], "Commands:");
        size_t at = 1;
        for (const console_command* row = console_commands; row->command != nullptr; row++) {
            if (row->help_text[0] == 0) {
                continue;
            }
            const std::string& text = said[at++];
            std::string start = std::string(" ") + row->command + " " + row->arguments;
            EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
            if (start.size() < 29) {
                EXPECT_EQ(text.substr(29), row->help_text) << text;
            }
        }
    }
    EXPECT_EQ(error_count(&w->errors), 0);
}

TEST_F(Console, HelpWithAnArgumentShowsTheRowsItBeginsWith) {
    const std::string stats = padded(" stats (ape name)", 29) + console_find("stats")->help_text;
    struct help_case {
        const char* line;
        std::vector<std::string> lines;
    };
    const help_case cases[] = {
        {"help stats", {stats}},
        {"help stats of everyone", {stats}},
        {"help simulation", {padded(" sim", 29) + "Show simulation parameters"}},
        {"help st", {}},
        {"help exit", {}}, // an alias has no help text
        {"help Stats", {}},
    };
    for (const help_case& c : cases) {
        error_clear();
        // Finding nothing to show is a failure of the command.
        EXPECT_EQ(run(console, c.line), c.lines.empty() ? -1 : 0) << c.line;
        EXPECT_EQ(said, c.lines) << c.line;
        EXPECT_EQ(reported(w, "Command not found, type help for more information"), c.lines.empty())
            << c.line;
    }
}

TEST_F(Console, OnlyTheFirstThousandAndTwentyFourCharactersOfAHelpArgumentCount) {
    // The name sits past the characters looked at.
    std::string far = "help " + std::string(1024, 'x') + "stats";
    EXPECT_EQ(run(console, far), -1);
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(reported(w, "Command not found, type help for more information"));
}

TEST_F(Console, AWordNoRowNamesIsAnErrorAndAnEmptyLineNothing) {
    EXPECT_EQ(run(console, "flarp now"), -1);
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(reported(w, "Command not found, type help for more information"));
    error_clear();
    for (const char* empty : {"", "   ", " \t "}) {
        EXPECT_EQ(run(console, empty), 0);
    }
    EXPECT_EQ(console_execute(console, nullptr, capture.output()), 0);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(error_count(&w->errors), 0);
}

// Spaces and tabs around the word and around the argument are not part of them.
TEST_F(Console, TheWordAndTheArgumentAreTakenWithoutTheSpacesAroundThem) {
    w->apes.select = ape(0);
    EXPECT_EQ(run(console, "  stats \t"), 0);
    const std::vector<std::string> selected = said;
    ASSERT_EQ(selected.size(), 1u);
    const std::string name = name_of(ape(2));
    for (const std::string& line : {"stats\t" + name, "\tstats   " + name + "  "}) {
        w->apes.select = ape(0);
        EXPECT_EQ(run(console, line), 0) << line;
        EXPECT_EQ(w->apes.select, ape(2)) << line;
    }
    EXPECT_EQ(console_line_row("  stats x"), console_find("stats"));
    EXPECT_EQ(console_line_row("\tquit"), console_find("quit"));
    EXPECT_EQ(console_line_row("stats\tx"), console_find("stats"));
    EXPECT_EQ(console_line_row("   "), nullptr);
    EXPECT_EQ(error_count(&w->errors), 0);
}

// A command fails, for the caller to know, exactly when it reported why: its handler gave
// -1 or reported an error.  One that needs an argument and has none is not run: its usage
// line, "Usage:" and its line of help, is reported.
TEST_F(Console, ACommandFailsWhenItReportsAnErrorAndWithoutItsArgumentShowsItsUsage) {
    struct failing_case {
        const char* line;
        const char* usage;    // the command whose help line is the usage, or none
        const char* reported; // otherwise the end of the one line reported
    };
    const char* const unknown = "Command not found, type help for more information";
    const failing_case cases[] = {
        {"save", "save", nullptr},
        {"script", "script", nullptr},
        {"death", "death", nullptr},
        {"speak", "speak", nullptr},
        {"alpha", "alpha", nullptr},
        {"run  ", "run", nullptr},
        {"event", "event", nullptr},
        {"event maybe", "event", nullptr},
        {"logging", "logging", nullptr},
        {"log", "logging", nullptr},
        {"log cotton", "logging", nullptr},
        {"watch", "watch", nullptr},
        {"monitor", "watch", nullptr},
        {"watch Zzqx", nullptr, "Being not found"},
        {"stats Zzqx", nullptr, "Being not found"},
        {"help Zzqx", nullptr, unknown},
        {"Zzqx", nullptr, unknown},
        {"file Zzqx", nullptr, "String not found"},
        {"run 2 weeks", nullptr,
         "Time not understood: 2 weeks, examples: run 2 days, run 6 hours, run 30 mins, run 1 "
         "year"},
    };
    const uint64_t clock = w->apes.land->time;
    for (const failing_case& c : cases) {
        std::string expected = c.reported != nullptr ? c.reported : "";
        if (c.usage != nullptr) {
            // The command's line of help; a note may follow it.
            ASSERT_EQ(run(console, std::string("help ") + c.usage), 0);
            ASSERT_FALSE(said.empty());
            expected = "Usage:" + said[0];
        }
        error_clear();
        testing::internal::CaptureStdout(); // "file" prints to standard output
        EXPECT_EQ(run(console, c.line), -1) << c.line;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(said.empty()) << c.line;
        EXPECT_EQ(error_count(&w->errors), 1) << c.line;
        EXPECT_TRUE(reported(w, expected)) << c.line << ": " << expected;
    }
    EXPECT_EQ(w->apes.land->time, clock); // nothing ran
    // The same commands with what they need do not fail.
    for (const char* line : {"event off", "logging off", "watch off", "help stats"}) {
        error_clear();
        EXPECT_EQ(run(console, line), 0) << line;
        EXPECT_EQ(error_count(&w->errors), 0) << line;
    }
}

// --- the small commands ---

TEST_F(Console, QuitAndItsAliasesStopTheSimulationAndEndTheConsole) {
    // "Simulation stopped" only when a run was going.
    for (bool running : {false, true}) {
        for (const char* word : {"quit", "exit", "close"}) {
            console->run.simulation_running.store(true);
            console->run.console_running.store(running);
            EXPECT_EQ(run(console, word), 1) << word;
            EXPECT_EQ(said, running ? std::vector<std::string>{"Simulation stopped"}
                                    : std::vector<std::string>{})
                << word;
            EXPECT_FALSE(console->run.simulation_running.load()) << word;
        }
    }
    console->run.console_running.store(false);
    EXPECT_EQ(console_execute(console, "quit", nullptr), 1);
}

TEST_F(Console, ApeAndPwdNameTheSelectedApe) {
    w->apes.select = ape(2);
    EXPECT_EQ(run(console, "ape"), 0);
    EXPECT_EQ(said, std::vector<std::string>{name_of(ape(2))});
    w->apes.select = nullptr;
    EXPECT_EQ(run(console, "pwd"), 0);
    EXPECT_EQ(said, std::vector<std::string>{"*** ALL APES DEAD ***"});
}

TEST_F(Console, DebugPrintsEveryListedFieldWithItsOffsetInItsRecord) {
    // Without an output the lines go to standard output, the same as the output gets them.
    testing::internal::CaptureStdout();
    EXPECT_EQ(console_execute(console, "debug", nullptr), 0);
    std::vector<std::string> printed = split(testing::internal::GetCapturedStdout(), '\n');
    EXPECT_EQ(run(console, "debug"), 0);
    const std::vector<std::string> lines = said;
    // 42 fields of an ape, 3 of the land, 12 of a social graph entry, 9 of an episode.
    ASSERT_EQ(lines.size(), 66u);
    ASSERT_EQ(printed.size(), 67u);
    EXPECT_EQ(printed.back(), "");
    printed.pop_back();
    EXPECT_EQ(printed, lines);
    struct field_line {
        size_t index;
        std::string name;
        size_t offset;
    };
    const field_line fields[] = {
        {0, "location[0]", offsetof(being, location)},
        {19, "genetics[0]", offsetof(being, genetics)},
        {36, "brainprobe[0]", offsetof(being, brainprobe)},
        {37, "metabolism[0]", offsetof(being, metabolism)},
        {41, "episodic[0]", offsetof(being, episodic)},
        {42, "time", offsetof(land, time)},
        {44, "genetics[0]", offsetof(land, genetics)},
        {50, "attraction", offsetof(social_graph_entry, attraction)},
        {56, "braincode[0]", offsetof(social_graph_entry, braincode)},
        {57, "location[0]", offsetof(episodic_memory_entry, location)},
        {65, "arg", offsetof(episodic_memory_entry, arg)},
    };
    for (const field_line& f : fields) {
        EXPECT_EQ(lines[f.index], "&here." + f.name + " " + std::to_string(f.offset));
    }
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("&here.", 0), 0u) << line;
    }
}

TEST_F(Console, FileDescribesTheFormatAndSaveAndScriptGiveTheirResults) {
    EXPECT_EQ(run(console, "file locat"), 0);
    EXPECT_EQ(said, std::vector<std::string>{"  locat Location in x and y coordinates"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(console_execute(console, "file locat", nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  locat Location in x and y coordinates\n");
    EXPECT_EQ(run(console, "file being"), 0);
    ASSERT_EQ(said.size(), 36u); // the block's line and its 35 fields
    EXPECT_EQ(said[0], " being Being Definition");

    scratch_folder folder("kivaro-console-");
    fs::path saved = folder.path / "island.txt";
    EXPECT_EQ(run(console, "save " + saved.string()), 0);
    EXPECT_TRUE(fs::exists(saved));
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "Simulation file " + saved.string() + " saved\n");

    EXPECT_EQ(run(console, "script " + (folder.path / "missing.txt").string()), -1);
    EXPECT_TRUE(reported(w, "Failed to open file"));
}

TEST_F(Console, ReportsOnTheSelectedApeOpenWithTheirTitle) {
    w->apes.select = ape(1);
    const std::string name = name_of(ape(1));
    const std::pair<const char*, const char*> titled[] = {
        {"genome", "Genome"},
        {"genetics", "Genome"},
        {"probes", "Brain probes"},
        {"episodic", "Episodic memory"},
        {"graph", "Social graph"},
        {"friends", "Social graph"},
        {"social", "Social graph"},
        {"socialgraph", "Social graph"},
        {"braincode", "Braincode"},
        {"speech", "Speech"},
        {"vascular", "Vascular system"},
        {"appearance", "Appearance"},
        {"physical", "Appearance"},
        {"respiration", "Respiration system"},
        {"breathing", "Respiration system"},
        {"breath", "Respiration system"},
        {"metabolism", "Metabolism"},
        {"chemistry", "Metabolism"},
    };
    for (auto [word, title] : titled) {
        EXPECT_EQ(run(console, word), 0) << word;
        ASSERT_EQ(said.size(), 1u) << word;
        std::string start = std::string("\n") + title + " for " + name + "\n";
        EXPECT_EQ(said[0].compare(0, start.size(), start), 0) << said[0];
    }
    for (const char* word : {"stats", "status"}) {
        EXPECT_EQ(run(console, word), 0) << word;
        ASSERT_EQ(said.size(), 1u) << word;
        // No title line: the parameters open with the ape's own header.
        EXPECT_EQ(said[0].rfind("\n=== " + name + " ===\n", 0), 0u) << said[0];
    }
    EXPECT_EQ(error_count(&w->errors), 0);
}

// --- the population ---

TEST_F(Console, ListPutsThreeNamesOnALineInColumnsOfTwentyFour) {
    keep_apes(7);
    EXPECT_EQ(run(console, "ls"), 0);
    ASSERT_EQ(said.size(), 3u);
    std::vector<std::string> expected(3);
    for (uint32_t i = 0; i < 7; i++) {
        ASSERT_LT(name_of(ape(i)).size(), 24u);
        expected[i / 3] += padded(name_of(ape(i)), 24);
    }
    EXPECT_EQ(said, expected);

    w->apes.num = 0;
    EXPECT_EQ(run(console, "list"), 0);
    EXPECT_TRUE(said.empty());
}

TEST_F(Console, TopListsTheMostHonoredLaterApesFirstOnATieWithTheirSexAndAge) {
    keep_apes(6);
    const uint8_t honor[6] = {50, 80, 80, 20, 200, 80};
    for (uint32_t i = 0; i < 6; i++) {
        ape(i)->honor = honor[i];
    }
    set_age(4, 400);
    set_age(3, 12);
    set_age(0, 29);
    auto line = [this](uint32_t i, const char* age) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d   ", ape(i)->honor);
        return number + padded(name_of(ape(i)), 25) +
               (genome_female(ape(i)->genetics) ? "Female\t" : "Male\t") + age;
    };
    const std::vector<std::string> header = {"Honor Name                     Sex\tAge",
                                             std::string(65, '-')};
    const std::vector<uint32_t> order = {4, 5, 2, 1, 0, 3};
    const char* ages[6] = {"29 days", "03 mnths 10 days",        "03 mnths 10 days",
                           "12 days", "01 yrs 01 mnths 06 days", "03 mnths 10 days"};

    EXPECT_EQ(run(console, "top"), 0);
    std::vector<std::string> all = header;
    for (uint32_t i : order) {
        all.push_back(line(i, ages[i]));
    }
    EXPECT_EQ(said, all);

    struct filter_case {
        const char* line;
        int want; // 1 females, 2 males, 3 the young
    };
    for (filter_case c : {filter_case{"top female", 1}, filter_case{"top males", 2},
                          filter_case{"top children", 3}, filter_case{"top juveniles", 3}}) {
        std::vector<std::string> expected = header;
        for (uint32_t i : order) {
            bool female = genome_female(ape(i)->genetics);
            bool young = i == 3 || i == 0;
            if ((c.want == 1 && female) || (c.want == 2 && !female) || (c.want == 3 && young)) {
                expected.push_back(line(i, ages[i]));
            }
        }
        EXPECT_EQ(run(console, c.line), 0);
        EXPECT_EQ(said, expected) << c.line;
    }
}

TEST_F(Console, TopListsAtMostTenApes) {
    keep_apes(12);
    EXPECT_EQ(run(console, "top"), 0);
    EXPECT_EQ(said.size(), 12u);
}

TEST_F(Console, EpicCountsApesInTheirOwnMemoriesAndListsTheTenMostTalkedAbout) {
    keep_apes(12);
    const int own[12] = {3, 12, 1, 7, 9, 2, 11, 5, 10, 3, 8, 6};
    for (uint32_t i = 0; i < 12; i++) {
        being* a = ape(i);
        std::memset(a->episodic, 0, sizeof(a->episodic));
        for (int e = 0; e < own[i]; e++) {
            a->episodic[e].event = 2;
            a->episodic[e].first_name[0] = ape_first_name_code(a);
            a->episodic[e].family_name[0] = ape_family_name_code(a);
        }
    }
    // Ape 0 is also the other party of two episodes about ape 1: one counts, one (event
    // 15) does not; and an empty episode in its own name counts for nothing.
    being* a0 = ape(0);
    for (int e : {3, 4, 5}) {
        a0->episodic[e].first_name[0] = ape_first_name_code(ape(1));
        a0->episodic[e].family_name[0] = ape_family_name_code(ape(1));
        a0->episodic[e].first_name[1] = ape_first_name_code(a0);
        a0->episodic[e].family_name[1] = ape_family_name_code(a0);
    }
    a0->episodic[3].event = 15;
    a0->episodic[4].event = 2;
    a0->episodic[5].event = 0;
    // Counts 4 12 1 7 9 2 11 5 10 3 8 6: the two smallest fall off the list.
    const std::vector<std::pair<uint32_t, int>> order = {{1, 12}, {6, 11}, {8, 10}, {4, 9}, {10, 8},
                                                         {3, 7},  {11, 6}, {7, 5},  {0, 4}, {9, 3}};
    auto line = [this](uint32_t i, int count) {
        char number[8];
        std::snprintf(number, sizeof number, "%06d ", count);
        return number + name_of(ape(i));
    };
    std::vector<std::string> expected;
    for (auto [i, count] : order) {
        expected.push_back(line(i, count));
    }
    EXPECT_EQ(run(console, "epic"), 0);
    EXPECT_EQ(said, expected);

    expected.clear();
    for (auto [i, count] : order) {
        if (genome_female(ape(i)->genetics)) {
            expected.push_back(line(i, count));
        }
    }
    EXPECT_EQ(run(console, "epic female"), 0);
    EXPECT_EQ(said, expected);

    set_age(6, 3);
    EXPECT_EQ(run(console, "epic children"), 0);
    EXPECT_EQ(said, std::vector<std::string>{line(6, 11)});
}

// --- the record files ---

TEST_F(Console, ConsoleModeKeepsADeathRecordThatOpensWithItsHeader) {
    EXPECT_EQ(w->death_record, nullptr);
    console_mode_set(w, true);
    EXPECT_TRUE(w->errors.console_mode.load());
    ASSERT_NE(w->death_record, nullptr);
    EXPECT_EQ(world_pass_context(w).death_record, w->death_record);
    EXPECT_EQ(record_text(w->death_record), death_record_header);
    console_mode_set(w, false);
    EXPECT_FALSE(w->errors.console_mode.load());
    EXPECT_EQ(w->death_record, nullptr);
}

TEST_F(Console, DeathWritesTheRecordFileOrSaysWhyNot) {
    scratch_folder folder("kivaro-console-");
    fs::path file = folder.path / "deaths.csv";
    EXPECT_EQ(run(console, "death"), -1); // its usage
    EXPECT_TRUE(said.empty());
    EXPECT_FALSE(fs::exists(file));

    error_clear();
    console->run.simulation_running.store(true);
    EXPECT_EQ(run(console, "death " + file.string()), -1);
    EXPECT_TRUE(said.empty()); // no run was going: none was stopped
    EXPECT_FALSE(console->run.simulation_running.load());
    EXPECT_TRUE(reported(w, "No output contents"));
    EXPECT_FALSE(fs::exists(file));

    // Kept as in console mode, with the errors still going to the list.
    w->death_record = text_buffer_create();
    ASSERT_EQ(death_record_start(w->death_record), 0);
    EXPECT_EQ(run(console, "death " + file.string()), 0);
    EXPECT_EQ(said, std::vector<std::string>{"Death record file " + file.string() + " saved\n"});
    EXPECT_EQ(file_text(file), death_record_header);

    error_clear();
    fs::path nowhere = folder.path / "no-such-folder" / "deaths.csv";
    EXPECT_EQ(run(console, "death " + nowhere.string()), -1);
    EXPECT_TRUE(said.empty());
    EXPECT_GT(error_count(&w->errors), 0);
    EXPECT_FALSE(fs::exists(nowhere));
    text_buffer_free(&w->death_record);
}

TEST_F(Console, TheDeathPassRecordsOneLinePerDeathWithTheParentsTheKinLinksKnow) {
    ape_array* g = &w->apes;
    keep_apes(8);
    console_mode_set(w, true);
    const pass_context pass = world_pass_context(w);
    g->land->time = 6 * 60 + 5;
    // Ape 3 is the child of ape 1 and of the ape she conceived it by, ape 2; ape 5 is a
    // founder with no parents known.
    being* mother = ape(1);
    mother->father_name[0] = ape_first_name_code(ape(2));
    mother->father_name[1] = ape_family_name_code(ape(2));
    lineage_birth(pass, 3, mother);
    set_age(3, 412);
    ape(3)->generation_min = 1;
    ape(3)->generation_max = 2;
    ape(3)->location[0] = 10240;
    ape(3)->location[1] = 8812;
    ape(3)->stored_energy = 0;
    ape(5)->stored_energy = 0;
    const std::string dead[2] = {name_of(ape(3)), name_of(ape(5))};
    const char sex[2] = {genome_female(ape(3)->genetics) ? 'F' : 'M',
                         genome_female(ape(5)->genetics) ? 'F' : 'M'};
    const std::string place5 =
        std::to_string(ape(5)->location[0]) + "," + std::to_string(ape(5)->location[1]);
    uint16_t ring_next = g->remains->next;

    sim_cycle_step(w, cycle_death);
    sim_cycle_step(w, cycle_population);
    EXPECT_EQ(g->num, 6u);

    std::vector<std::string> lines = split(record_text(w->death_record), '\n');
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0] + "\n", death_record_header);
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[1], "1000/0 06:05," + dead[0] + "," + sex[0] + ",412,1,2," + name_of(ape(1)) +
                            "," + name_of(ape(2)) + ",10240,8812");
    std::vector<std::string> founder = split(lines[2], ',');
    ASSERT_EQ(founder.size(), 10u);
    EXPECT_EQ(founder[1], dead[1]);
    EXPECT_EQ(founder[2], std::string(1, sex[1]));
    EXPECT_EQ(founder[3], "100");
    EXPECT_EQ(founder[6], "");
    EXPECT_EQ(founder[7], "");
    EXPECT_EQ(founder[8] + "," + founder[9], place5);
    // The ring's book agrees on whose child the first was.
    remains_kin kin = lineage_remains(pass, ring_next);
    char parent[full_name_bytes];
    name_values_text(parent, kin.parents.mother.first_name, kin.parents.mother.family_name);
    EXPECT_EQ(split(lines[1], ',')[6], parent);
    name_values_text(parent, kin.parents.father.first_name, kin.parents.father.family_name);
    EXPECT_EQ(split(lines[1], ',')[7], parent);
}

TEST_F(Console, AFullDeathRecordStopsGrowingAndSaysSoOnce) {
    keep_apes(8);
    // Kept as in console mode, with the errors still going to the list.
    w->death_record = text_buffer_create();
    ASSERT_EQ(death_record_start(w->death_record), 0);
    std::vector<uint8_t> filler(death_record_limit - w->death_record->cursor - 10, 'x');
    ASSERT_EQ(text_buffer_append_bytes(w->death_record, filler.data(),
                                       static_cast<uint32_t>(filler.size())),
              0);
    uint32_t before = w->death_record->cursor;
    ape(3)->stored_energy = 0;
    ape(5)->stored_energy = 0;
    std::string last = name_of(ape(3));
    uint32_t reports = w->errors.reported.load();

    sim_cycle_step(w, cycle_death);
    sim_cycle_step(w, cycle_population);

    // The line that crosses the limit is kept whole; the next death is not recorded.
    std::string tail(reinterpret_cast<const char*>(w->death_record->data) + before,
                     w->death_record->cursor - before);
    EXPECT_EQ(split(tail, ',').at(1), last);
    EXPECT_EQ(tail.back(), '\n');
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 1);
    EXPECT_EQ(w->errors.reported.load(), reports + 1);
    EXPECT_TRUE(reported(w, "Death record full: later deaths are not recorded"));
}

// Every command on a file takes its name without quotes around it, and a failure reports
// the command's own message first and then the path and the reason.
TEST_F(Console, FileCommandsTakeNamesWithoutQuotesAndSayWhatWentWrongWhere) {
    scratch_folder folder("kivaro-console-");
    w->death_record = text_buffer_create();
    ASSERT_EQ(death_record_start(w->death_record), 0);
    w->apes.select = ape(0);
    const fs::path saved = folder.path / "a saved world.txt";
    struct file_case {
        const char* command;
        fs::path name;
        const char* quote;
        const char* message; // the first line of a failure
    };
    const fs::path nowhere = folder.path / "no such folder" / "x";
    const file_case cases[] = {
        {"save", saved, "\"", nullptr},
        {"death", folder.path / "deaths of the day.csv", "'", nullptr},
        {"alpha", folder.path / "the alphabet.aiff", "\"", nullptr},
        {"speak", folder.path / "speech.aiff", "'", nullptr},
        {"save", nowhere, "\"", "Error opening file to write"},
        {"death", nowhere, "", "Error opening file to write"},
        {"speak", nowhere, "'", "Failed create speak file!"},
        {"alpha", nowhere, "", "Failed create speak file!"},
        {"script", nowhere, "\"", "File does not exist"},
        {"open", nowhere, "'", "File does not exist"},
    };
    for (const file_case& c : cases) {
        error_clear();
        const std::string line =
            std::string(c.command) + " " + c.quote + c.name.string() + c.quote;
        EXPECT_EQ(run(console, line), c.message == nullptr ? 0 : -1) << line;
        if (c.message == nullptr) {
            EXPECT_TRUE(fs::exists(c.name)) << line;
            EXPECT_EQ(error_count(&w->errors), 0) << line;
            continue;
        }
        ASSERT_GE(error_count(&w->errors), 2) << line;
        char first[error_line_bytes];
        char second[error_line_bytes];
        error_line(&w->errors, 0, first);
        error_line(&w->errors, 1, second);
        EXPECT_NE(std::string(first).find(c.message), std::string::npos) << first;
        EXPECT_NE(std::string(second).find(nowhere.string() + ": No such file or directory"),
                  std::string::npos)
            << second;
    }
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
    // The messages name the file as it was opened, without the quotes.
    EXPECT_EQ(run(console, "save '" + saved.string() + "'"), 0);
    EXPECT_EQ(said.back(), "Simulation file " + saved.string() + " saved\n");
    // Quotes around nothing are no name.
    error_clear();
    EXPECT_EQ(run(console, "save \"\""), -1);
    EXPECT_TRUE(reported(w, "Usage: save [file]                 Save a simulation file"));
    text_buffer_free(&w->death_record);
}

TEST_F(Console, SpeakAndAlphaWriteSoundFiles) {
    scratch_folder folder("kivaro-console-");
    w->apes.select = ape(0);
    fs::path speech = folder.path / "speech.aiff";
    EXPECT_EQ(run(console, "speak " + speech.string()), 0);
    ASSERT_TRUE(fs::exists(speech));
    EXPECT_GT(fs::file_size(speech), 0u);
    // A long report before changes nothing of what is spoken.
    EXPECT_EQ(run(console, "stats"), 0);
    fs::path again = folder.path / "again.aiff";
    EXPECT_EQ(run(console, "speak " + again.string()), 0);
    EXPECT_EQ(file_text(again), file_text(speech));

    fs::path alphabet = folder.path / "alphabet.aiff";
    EXPECT_EQ(run(console, "alpha " + alphabet.string()), 0);
    ASSERT_TRUE(fs::exists(alphabet));
    EXPECT_GT(fs::file_size(alphabet), 0u);
    EXPECT_EQ(run(console, "alpha"), -1);

    w->apes.select = nullptr;
    fs::path none = folder.path / "none.aiff";
    EXPECT_EQ(run(console, "speak " + none.string()), -1);
    EXPECT_TRUE(reported(w, "No being was specified"));
    EXPECT_FALSE(fs::exists(none));
}

// --- a death record over whole cycles ---

// Two worlds of one seed, one in console mode: eight apes are left without energy, and
// after a few cycles both are still one world while the record holds a line for each of
// the eight, in array order.  A new world and an opened file start the record afresh.
TEST(ConsoleDeathRecord, FollowsTheDeathsOfARunAndChangesNothingOfTheWorld) {
    constexpr uint32_t seed = 0x00C0FFEE;
    constexpr uint32_t drained = 8;
    auto make = [] {
        auto w = std::make_unique<world>();
        EXPECT_NE(sim_init(w.get(), seed, init_start, display_area_size, map_frame_offset),
                  nullptr);
        for (uint32_t i = 0; i < drained; i++) {
            w->apes.beings[i * 3].stored_energy = 0;
        }
        return w;
    };
    std::unique_ptr<world> plain = make();
    std::unique_ptr<world> recorded = make();
    console_mode_set(recorded.get(), true);
    uint32_t founders = recorded->apes.num;
    std::vector<std::string> dying;
    for (uint32_t i = 0; i < drained; i++) {
        dying.push_back(name_of(&recorded->apes.beings[i * 3]));
    }
    for (int cycle = 0; cycle < 3; cycle++) {
        sim_cycle(plain.get());
        sim_cycle(recorded.get());
    }
    EXPECT_EQ(world_hash(recorded.get()), world_hash(plain.get()));
    ASSERT_EQ(founders - recorded->apes.num, drained);

    std::vector<std::string> lines = split(record_text(recorded->death_record), '\n');
    ASSERT_EQ(lines.size(), drained + 2);
    for (uint32_t d = 0; d < drained; d++) {
        std::vector<std::string> fields = split(lines[d + 1], ',');
        ASSERT_EQ(fields.size(), 10u) << lines[d + 1];
        EXPECT_EQ(fields[1], dying[d]);
        EXPECT_EQ(fields[6] + fields[7], ""); // founders: no parents known
    }

    scratch_folder folder("kivaro-console-");
    fs::path file = folder.path / "run.txt";
    ASSERT_EQ(command_save(recorded.get(), file.c_str(), nullptr), 0);
    ASSERT_EQ(console_open(recorded.get(), file.c_str(), nullptr, false), 0);
    EXPECT_EQ(record_text(recorded->death_record), death_record_header);

    recorded->death_record->cursor = 0;
    ASSERT_NE(sim_init(recorded.get(), seed, init_new, display_area_size, map_frame_offset),
              nullptr);
    EXPECT_EQ(record_text(recorded->death_record), death_record_header);
    console_mode_set(recorded.get(), false);
}

} // namespace
} // namespace kivaro

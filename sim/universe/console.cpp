/*
 * Maps typed console words to handlers and runs them. A line goes through console_execute, which
 * splits it, looks the word up in the command table, refuses a missing required argument with a
 * usage line, and calls the row's handler. Handlers that replace the world also restart the
 * console's log, while the file and ape commands mostly hand a small callback or report function
 * to a shared helper. The world's count of reported errors ties it together: console_execute
 * compares it before and after a handler, so a handler can report a problem and still return 0.
 */
#include "sim/universe/console.h"

#include "sim/entity/ape.h"
#include "sim/entity/death.h"
#include "sim/entity/field_table.h"
#include "sim/entity/names.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/checkpoint.h"
#include "sim/universe/console_commands.h"
#include "sim/universe/console_report.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"
#include "sim/universe/world.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace kivaro {

namespace {

// What the commands that take a file name do with it.
constexpr const char* file_note = "The file name is taken as typed: ~ is not expanded,\n"
                                  "and quotes around it are dropped";

} // namespace

// The searches below go through these rows in order and stop at the null command, so that row must
// stay last. Rows sharing a handler are other spellings of one command. Those with an empty help
// text are left out of help and usage lines but run like the rest, and each needs its own argument
// flag: "log" repeats the true of "logging", because console_execute looks just at the row that
// matched. A row beyond console_command_count + 1 does not compile.
const console_command console_commands[console_command_count + 1] = {
    {console_help, "help", "[(command)]", "Displays a list of all the commands"},
    {console_script, "script", "[file]", "Load an Ombrix script file", true, file_note},
    {console_save, "save", "[file]", "Save a simulation file", true, file_note},
    {console_quit, "quit", "", "Quits the console"},
    {console_quit, "exit", "", ""},
    {console_quit, "close", "", ""},
    {console_stop, "stop", "", "Stop the simulation during step or run"},
    {console_death, "death", "[file]", "Create a death record file", true, file_note},
    {console_speak, "speak", "[file]", "Create an AIFF file of Kivaro speech", true, file_note},
    {console_alpha, "alpha", "[file]", "Create an AIFF file of Kivaro alphabet", true, file_note},
    {console_file, "file", "[(component)]", "Information on the file format"},
    {console_run, "run", "(time format)|forever", "Simulate for a given number of days or forever",
     true},
    {console_step, "step", "", "Run for a single logging interval"},
    {console_top, "top", "", "List the top apes"},
    {console_epic, "epic", "", "List the most talked about apes"},
    {console_interval, "interval", "(days)", "Set the simulation logging interval in days"},
    {console_event, "event", "on|social|off", "Episodic events (all) on, social on or all off",
     true},
    {console_logging, "logging", "on|off", "Turn logging of images and data on or off", true,
     "A line each logging interval (see interval); csv: the same\n"
     "comma-separated, after a line of the column names"},
    {console_logging, "log", "", "", true},
    {console_simulation, "simulation", "", ""},
    {console_simulation, "sim", "", "Show simulation parameters"},
    {console_watch, "watch", "(ape name)|all|off|*", "Watch (specific *) for the current ape",
     true},
    {console_watch, "monitor", "", "", true},
    {console_idea, "idea", "", "Track shared braincode between apes"},
    {console_ape, "ape", "", "Name of the currently watched ape"},
    {console_ape, "pwd", "", ""},
    {console_social_graph, "friends", "", ""},
    {console_social_graph, "social", "", ""},
    {console_social_graph, "socialgraph", "", ""},
    {console_social_graph, "graph", "(ape name)", "* Show social graph for a named ape"},
    {console_braincode, "braincode", "(ape name)", "* Show braincode for a named ape"},
    {console_speech, "speech", "(ape name)", "* Show speech for a named ape"},
    {console_vascular, "vascular", "(ape name)", "* Show vascular system for a named ape"},
    {console_respiration, "respiration", "(ape name)", "* Show respiration system for a named ape"},
    {console_respiration, "breathing", "", ""},
    {console_respiration, "breath", "", ""},
    {console_metabolism, "metabolism", "(ape name)", "* Show metabolism for a named ape"},
    {console_metabolism, "chemistry", "", ""},
    {console_episodic, "episodic", "(ape name)", "* Show episodic memory for a named ape"},
    {console_probes, "probes", "(ape name)", "* Show brain probes for a named ape"},
    {console_stats, "stats", "(ape name)", "* Show parameters for a named ape"},
    {console_stats, "status", "", ""},
    {console_appearance, "appearance", "(ape name)", "* Show appearance values for a named ape"},
    {console_appearance, "physical", "", ""},
    {console_genome, "genome", "(ape name)", "Show genome for a named ape"},
    {console_genome, "genetics", "", ""},
    {console_list, "list", "", "List all ape names"},
    {console_list, "ls", "", ""},
    {console_list, "dir", "", ""},
    {console_debug, "debug", "", "Run debug check"},
    // Rows added after the first 50.
    {console_record, "record", "(file)|off", "Keep a run record in an SQLite file, or stop"},
    {console_checkpoint, "checkpoint", "[file]", "Save the whole world to resume it exactly",
     true, file_note},
    {console_resume, "resume", "[file]", "Resume the world saved in a checkpoint file", true,
     file_note},
    {console_open_world, "open", "(file)", "Open a saved simulation file or a checkpoint", true,
     file_note},
    {console_new, "new", "[(seed)]", "Start a new island, from a seed or the clock"},
    {nullptr, nullptr, nullptr, nullptr},
};

namespace {

// Only so much of a help argument is looked at.
constexpr int32_t help_argument_limit = 1024;
// The column the help texts start in, after a leading space.
constexpr int32_t help_column_width = 28;

// A null output drops the line silently, unlike print_text_line below, which falls back to
// standard output.
void output_line(console_output output, const char* text) {
    if (output != nullptr) {
        output(text);
    }
}

// `text` without the spaces and tabs at its two ends.
std::string_view trimmed(std::string_view text) {
    // For "\t ape  " the first other character is at 2 and the last at 4, so 4 - 2 + 1 = 3
    // characters remain, "ape". The second search cannot fail once the first has found something.
    // The result is a view into the caller's text and must not outlive it.
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void help_line(const console_command& row, console_output output) {
    char line[text_line_bytes];
    format_columns(row.command, row.arguments, help_column_width, row.help_text, line);
    output_line(output, line);
}

// A seed: a whole number from 0 to 4294967295, digits only.
bool seed_read(const char* text, uint32_t* seed) {
    uint64_t value = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; c++) {
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
        // it enters a step at 4294967295 or less and leaves it at 42949672959 at most.
        // "4294967296" stands at 429496729 after nine digits and is refused at the tenth.
        if (value > UINT32_MAX) {
            return false;
        }
    }
    // The first test refuses text without a leading digit, such as "" or "-1"; the second refuses
    // anything left after the digits, as in "12a" or "12 ". Leading zeros pass, so "007" is 7. The
    // caller's seed is written just on success.
    if (c == text || *c != 0) {
        return false;
    }
    *seed = static_cast<uint32_t>(value);
    return true;
}

// A world opened, resumed or made new in place of the running one: the log counts the
// births and deaths of the new one from its start.
int32_t world_replaced(console_state* console, int32_t result) {
    // The command has already run by now, since its result is passed in as an argument, so the log
    // restarts against the world the command left behind.
    console_log_restart(console);
    return result;
}

// The note of a row, a line of it at a time in the column of the help texts.
void help_note(const console_command& row, console_output output) {
    if (row.help_note == nullptr) {
        return;
    }
    const std::string_view note(row.help_note);
    for (size_t at = 0; at < note.size();) {
        // The last line has no line break after it, so find gives npos and the minimum turns that
        // into the end of the note. For "a\nb" the passes cover 0 to 1 and 2 to 3, then `at` is 4
        // and the loop ends.
        const size_t end = std::min(note.find('\n', at), note.size());
        // One space more than the column width, to match the leading space of the row's own line
        // above it.
        const std::string line =
            std::string(help_column_width + 1, ' ') + std::string(note.substr(at, end - at));
        output_line(output, line.c_str());
        at = end + 1;
    }
}

// --- the fields the debug check prints ---

struct field_position {
    const char* name;
    // A long to match the %ld that console_debug prints it with.
    long offset;
};

// The field is turned into text exactly as written, index included, so KIVARO_FIELD(being,
// drives[0]) is shown as "&here.drives[0]". The record's name is not part of that text.
#define KIVARO_FIELD(record, field)                                                                \
    { "&here." #field, static_cast<long>(offsetof(record, field)) }

// Printed in this order. Names such as location[0], time and date[0] occur for more than one
// record and print alike, so a reader of the output can tell them apart just by position: being
// first, then land, the social graph entry and the episodic entry. Reordering or inserting rows
// changes what each printed line refers to.
constexpr field_position debug_fields[] = {
    KIVARO_FIELD(being, location[0]),
    KIVARO_FIELD(being, direction_facing),
    KIVARO_FIELD(being, velocity),
    KIVARO_FIELD(being, stored_energy),
    KIVARO_FIELD(being, date_of_birth[0]),
    KIVARO_FIELD(being, seed[0]),
    KIVARO_FIELD(being, macro_state),
    KIVARO_FIELD(being, brain_state[0]),
    KIVARO_FIELD(being, height),
    KIVARO_FIELD(being, mass),
    KIVARO_FIELD(being, script_overrides),
    KIVARO_FIELD(being, shout[0]),
    KIVARO_FIELD(being, crowding),
    KIVARO_FIELD(being, posture),
    KIVARO_FIELD(being, inventory[0]),
    KIVARO_FIELD(being, parasites),
    KIVARO_FIELD(being, honor),
    KIVARO_FIELD(being, date_of_conception[0]),
    KIVARO_FIELD(being, attention[0]),
    KIVARO_FIELD(being, genetics[0]),
    KIVARO_FIELD(being, fetal_genetics[0]),
    KIVARO_FIELD(being, father_name[0]),
    KIVARO_FIELD(being, social_x),
    KIVARO_FIELD(being, social_y),
    KIVARO_FIELD(being, social_nx),
    KIVARO_FIELD(being, social_ny),
    KIVARO_FIELD(being, drives[0]),
    KIVARO_FIELD(being, goal[0]),
    KIVARO_FIELD(being, learned_preference[0]),
    KIVARO_FIELD(being, generation_min),
    KIVARO_FIELD(being, generation_max),
    KIVARO_FIELD(being, child_generation_min),
    KIVARO_FIELD(being, child_generation_max),
    KIVARO_FIELD(being, territory[0]),
    KIVARO_FIELD(being, immune_system),
    KIVARO_FIELD(being, braincode_register[0]),
    KIVARO_FIELD(being, brainprobe[0]),
    KIVARO_FIELD(being, metabolism[0]),
    KIVARO_FIELD(being, vessel[0]),
    KIVARO_FIELD(being, brain[0]),
    KIVARO_FIELD(being, social[0]),
    KIVARO_FIELD(being, episodic[0]),
    KIVARO_FIELD(land, time),
    KIVARO_FIELD(land, date[0]),
    KIVARO_FIELD(land, genetics[0]),
    KIVARO_FIELD(social_graph_entry, location[0]),
    KIVARO_FIELD(social_graph_entry, time),
    KIVARO_FIELD(social_graph_entry, date[0]),
    KIVARO_FIELD(social_graph_entry, first_name[0]),
    KIVARO_FIELD(social_graph_entry, family_name[0]),
    KIVARO_FIELD(social_graph_entry, attraction),
    KIVARO_FIELD(social_graph_entry, friend_foe),
    KIVARO_FIELD(social_graph_entry, belief),
    KIVARO_FIELD(social_graph_entry, familiarity),
    KIVARO_FIELD(social_graph_entry, relationship),
    KIVARO_FIELD(social_graph_entry, entity_type),
    KIVARO_FIELD(social_graph_entry, braincode[0]),
    KIVARO_FIELD(episodic_memory_entry, location[0]),
    KIVARO_FIELD(episodic_memory_entry, time),
    KIVARO_FIELD(episodic_memory_entry, date[0]),
    KIVARO_FIELD(episodic_memory_entry, first_name[0]),
    KIVARO_FIELD(episodic_memory_entry, family_name[0]),
    KIVARO_FIELD(episodic_memory_entry, event),
    KIVARO_FIELD(episodic_memory_entry, food),
    KIVARO_FIELD(episodic_memory_entry, affect),
    KIVARO_FIELD(episodic_memory_entry, arg),
};

#undef KIVARO_FIELD

} // namespace

// --- finding and running a command ---

const console_command* console_find(const char* word) {
    if (word == nullptr) {
        return nullptr;
    }
    // The whole word must match, case included; a shortened word finds nothing. An empty word
    // matches no row either, so a blank line gives null. The row returned lives in the static
    // table and stays valid after `word` is gone.
    for (const console_command* row = console_commands; row->command != nullptr; row++) {
        if (std::strcmp(row->command, word) == 0) {
            return row;
        }
    }
    return nullptr;
}

// Cuts a line into its first word and the rest. "  open  'my file'  " gives the word "open" and
// the argument "'my file'": blanks at the ends go, those inside the argument stay, and quotes are
// left for console_file_name to drop. A null or blank line gives two empty parts.
console_line console_line_split(const char* line) {
    console_line parts;
    if (line == nullptr) {
        return parts;
    }
    const std::string_view text = trimmed(line);
    const size_t word_end = text.find_first_of(" \t");
    parts.word = text.substr(0, word_end);
    // A line of one word has no blank after it, and taking substr from npos would throw. The
    // argument then stays empty.
    if (word_end != std::string_view::npos) {
        parts.argument = trimmed(text.substr(word_end));
    }
    return parts;
}

// Returns 0 for a blank line, -1 for an unknown word or when the handler fails or reports an
// error, and otherwise the handler's own result, so the 1 of console_quit reaches the caller.
int32_t console_execute(console_state* console, const char* line, console_output output) {
    world* w = console->w;
    const console_line parts = console_line_split(line);
    if (parts.word.empty()) {
        return 0;
    }
    // A command reports into the world it works on.
    world_make_current(w);
    const console_command* row = console_find(parts.word.c_str());
    if (row == nullptr) {
        return KIVARO_ERROR("Command not found, type help for more information");
    }
    // Handlers see a missing argument as null and do not meet an empty one from here. console_new
    // relies on this to choose the clock's seed.
    const char* argument = parts.argument.empty() ? nullptr : parts.argument.c_str();
    if (row->argument_required && argument == nullptr) {
        return console_usage(w, row->handler);
    }
    // Taken just before the call so that errors reported inside the handler show. If the count
    // goes from 3 to 4 the command has failed, even when the handler returned 0, as console_help
    // does for an unknown name.
    const uint32_t reported = w->errors.reported.load();
    const int32_t result = row->handler(w, console, argument, output);
    if (result < 0 || w->errors.reported.load() != reported) {
        return -1;
    }
    return result;
}

// Looks up the row a line would run without running it, so a caller can inspect the command first.
// Null for a blank line or an unknown word. The temporary word dies here, but the row points into
// the static table.
const console_command* console_line_row(const char* line) {
    return console_find(console_line_split(line).word.c_str());
}

int32_t console_usage(world* w, console_handler handler) {
    for (const console_command* row = console_commands; row->command != nullptr; row++) {
        // Works back from the handler to a row, since the word typed is not passed in. The help
        // text test skips the other spellings: a bare "log" gets the usage of "logging", and
        // console_simulation is described by its second row, "sim", because the first has no text.
        if (row->handler == handler && row->help_text[0] != 0) {
            char line[text_line_bytes];
            format_columns(row->command, row->arguments, help_column_width, row->help_text, line);
            return error_report(&w->errors, (std::string("Usage:") + line).c_str());
        }
    }
    return error_report(&w->errors, "Command not found, type help for more information");
}

void console_mode_set(world* w, bool on) {
    w->errors.console_mode.store(on);
    // Switching the mode on again keeps a record that already exists, with the deaths gathered so
    // far.
    if (on && w->death_record == nullptr) {
        w->death_record = text_buffer_create();
        // Without memory for it the console runs on and "death" says there is nothing.
        if (death_record_start(w->death_record) != 0) {
            text_buffer_free(&w->death_record);
        }
    } else if (!on) {
        // The windowed program has no use for the record: it would only grow.
        text_buffer_free(&w->death_record);
    }
}

// --- help and the small commands ---

int32_t console_help(world* w, console_state*, const char* argument, console_output output) {
    (void)w;
    // A null argument and an empty one both give length 0, which from here on means the full list.
    int32_t length = argument != nullptr ? bounded_length(argument, help_argument_limit) : 0;
    if (length == 0) {
        output_line(output, "Commands:");
    }
    bool found = false;
    for (const console_command* row = console_commands; row->command != nullptr; row++) {
        // Other spellings are skipped even when asked for by name, so "help dir" finds no row and
        // ends in the error below.
        if (row->help_text[0] == 0) {
            continue;
        }
        if (length != 0) {
            // The argument begins with the name: its one match ends at the name's length.
            int32_t name_length = static_cast<int32_t>(std::strlen(row->command));
            // The argument has to start with the row's name but may run on past it: "simulation"
            // shows the row "sim", whose match ends at 3, the length of "sim". The other way round
            // does not work, so "help sim" would not find a row with a longer name.
            if (find_text(argument, length, row->command, name_length) != name_length) {
                continue;
            }
        }
        help_line(*row, output);
        // Notes are shown just when a command was asked for, which keeps the full list at one line
        // a command.
        if (length != 0) {
            help_note(*row, output);
        }
        found = true;
    }
    if (length != 0 && !found) {
        // The return value stays 0; console_execute notices the raised error count and returns -1.
        KIVARO_ERROR("Command not found, type help for more information");
    }
    return 0;
}

int32_t console_quit(world* w, console_state* console, const char* argument,
                     console_output output) {
    (void)w;
    (void)argument;
    // The front end waits for the run itself: this runs beside it.
    const bool running = console->run.console_running.load();
    // The flag of a running simulation was read first, so the message below tells whether a run
    // was under way when the command was typed and not whether it has ended since. Clearing this
    // flag asks the run to stop and does not wait for it.
    console->run.simulation_running.store(false);
    if (running) {
        output_line(output, "Simulation stopped");
    }
    // Neither success nor failure: a positive result tells the caller that the console is to end.
    // console_execute passes it on unless an error was reported meanwhile.
    return 1;
}

int32_t console_ape(world* w, console_state*, const char* argument, console_output output) {
    (void)argument;
    char name[full_name_bytes];
    selected_ape_name(w->apes, name);
    output_line(output, name);
    return 0;
}

// Through the output when there is one (a front end keeps its lines and its prompt apart
// so), else on standard output.
static void print_text_line(console_output output, const char* text) {
    if (output != nullptr) {
        output(text);
    } else {
        std::printf("%s\n", text);
        // Output to a pipe or file is buffered, and without the flush the lines could turn up late
        // or out of step with other output.
        std::fflush(stdout);
    }
}

int32_t console_debug(world* w, console_state*, const char* argument, console_output output) {
    (void)w;
    (void)argument;
    char line[text_line_bytes];
    // One line a field, name then byte offset, so a changed record layout shows up as changed
    // numbers.
    for (const field_position& field : debug_fields) {
        std::snprintf(line, sizeof line, "%s %ld", field.name, field.offset);
        print_text_line(output, line);
    }
    return 0;
}

int32_t console_file(world* w, console_state*, const char* argument, console_output output) {
    (void)w;
    // The description is written into memory and then shown a line at a time.
    char* text = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&text, &size);
    if (memory == nullptr) {
        return KIVARO_ERROR("Not enough memory to describe the format");
    }
    // A name that matches no row is reported; the command itself has done its part.
    describe_format(argument, memory);
    // The stream must be closed before `text` and `size` are read: open_memstream brings them up
    // to date just on a flush or close. The buffer then belongs to this function and goes back
    // with free, once it has been copied.
    std::fclose(memory);
    const std::string described(text, size);
    std::free(text);
    for (size_t at = 0; at < described.size();) {
        // An empty line in the description has `end` equal to `at` and is printed as an empty
        // line, so spacing survives. A last line without a line break is taken up to the end of
        // the text.
        const size_t end = std::min(described.find('\n', at), described.size());
        print_text_line(output, described.substr(at, end - at).c_str());
        at = end + 1;
    }
    return 0;
}

std::string console_file_name(const char* argument) {
    std::string name = argument != nullptr ? argument : "";
    // Drops one pair of quotes when both ends carry the same kind: 'my file' becomes my file,
    // while a name with a quote at one end or with mixed quotes is kept whole. The size test comes
    // first because front and back need a character to read, and because a lone quote would
    // otherwise count as both ends. Two quotes with nothing between them give an empty name.
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
        name.back() == name.front()) {
        name = name.substr(1, name.size() - 2);
    }
    return name;
}

int32_t console_save(world* w, console_state*, const char* argument, console_output output) {
    // The callback captures `w` and `output` by reference, here and in the file commands below, so
    // it must be called before console_file_command returns and not be kept. The handler passes
    // itself along to identify the command.
    return console_file_command(w, argument, console_save,
                                [&](const char* name) { return command_save(w, name, output); });
}

int32_t console_script(world* w, console_state*, const char* argument, console_output output) {
    return console_file_command(w, argument, console_script,
                                [&](const char* name) { return command_script(w, name, output); });
}

int32_t console_open_world(world* w, console_state* console, const char* argument,
                           console_output output) {
    return console_file_command(w, argument, console_open_world, [&](const char* name) {
        // The log restarts inside the callback, so a line that never gets as far as opening a file
        // leaves the log's counts alone.
        return world_replaced(console, console_open(w, name, output, false));
    });
}

int32_t console_new(world* w, console_state* console, const char* argument, console_output output) {
    uint32_t seed = 0;
    if (argument == nullptr) {
        // Just a missing argument means the clock. A typed 0 is an ordinary seed and is used as
        // given.
        seed = sim_clock_seed();
    } else if (!seed_read(argument, &seed)) {
        // Refused before command_new is called, so the running world and its log carry on
        // untouched. The message repeats what was typed.
        const std::string message = std::string("Seed not understood: ") + argument +
                                    ", a whole number from 0 to 4294967295";
        return error_report(&w->errors, message.c_str());
    }
    return world_replaced(console, command_new(w, seed, output));
}

int32_t console_checkpoint(world* w, console_state*, const char* argument, console_output output) {
    return console_file_command(w, argument, console_checkpoint, [&](const char* name) {
        // Not wrapped in world_replaced, unlike resume and open: writing a checkpoint keeps the
        // same world running, so the log's counts must go on.
        return command_checkpoint(w, name, output);
    });
}

int32_t console_resume(world* w, console_state* console, const char* argument,
                       console_output output) {
    return console_file_command(w, argument, console_resume, [&](const char* name) {
        // A checkpoint does not carry the console's logging, so the counts start again here
        // instead of continuing those of the world that gave way.
        return world_replaced(console, command_resume(w, name, output));
    });
}

// --- reports on one ape ---

int32_t console_genome(world* w, console_state*, const char* argument, console_output output) {
    // This handler and those after it differ just in the report function and the heading they
    // pass. None of their rows requires an argument, so `argument` may be null and goes on to
    // ape_report_command as it is. A further report needs its handler, a row in the table and a
    // larger console_command_count.
    return ape_report_command(w, report_genome, argument, output, "Genome");
}

int32_t console_stats(world* w, console_state*, const char* argument, console_output output) {
    // The one report passed without a heading.
    return ape_report_command(w, report_parameters, argument, output, nullptr);
}

int32_t console_probes(world* w, console_state*, const char* argument, console_output output) {
    return ape_report_command(w, report_probes, argument, output, "Brain probes");
}

int32_t console_episodic(world* w, console_state*, const char* argument, console_output output) {
    return ape_report_command(w, report_episodic, argument, output, "Episodic memory");
}

int32_t console_social_graph(world* w, console_state*, const char* argument,
                             console_output output) {
    // Reached by four words: friends, social, socialgraph and graph. Help lists it just under
    // "graph", the row that has a text.
    return ape_report_command(w, report_social_graph, argument, output, "Social graph");
}

int32_t console_braincode(world* w, console_state*, const char* argument, console_output output) {
    return ape_report_command(w, report_braincode, argument, output, "Braincode");
}

int32_t console_speech(world* w, console_state*, const char* argument, console_output output) {
    // Runs for the word "speech". The similar word "speak" is a different command, which takes a
    // file name.
    return ape_report_command(w, report_speech, argument, output, "Speech");
}

int32_t console_vascular(world* w, console_state*, const char* argument, console_output output) {
    return ape_report_command(w, report_vascular, argument, output, "Vascular system");
}

int32_t console_appearance(world* w, console_state*, const char* argument, console_output output) {
    return ape_report_command(w, report_appearance, argument, output, "Appearance");
}

int32_t console_respiration(world* w, console_state*, const char* argument, console_output output) {
    // Also runs for "breathing" and "breath", which have no help line of their own.
    return ape_report_command(w, report_respiration, argument, output, "Respiration system");
}

int32_t console_metabolism(world* w, console_state*, const char* argument, console_output output) {
    // Also runs for "chemistry"; a usage line would still name "metabolism".
    return ape_report_command(w, report_metabolism, argument, output, "Metabolism");
}

} // namespace kivaro

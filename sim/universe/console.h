// The console: named commands over a running world.
//
// Every command is a row of one table: the word typed, the argument syntax and the one
// line of help that `help` shows, and a handler with one signature (the world, the
// console's state, the argument text or none, where its lines go).  Run control, watching
// and logging, reports on one ape, reports on the population, the record files, saving
// and opening, and checkpoints are all rows of it.  A front end makes a `console_state`
// for the world it drives, reads lines, hands each to `console_execute` and ends when a
// handler returns 1.  The console's state (its logging, its watch, its run flags and
// progress, its speech scratch) is the front end's, never the world's: the world only
// knows the run flags, through the guard the state registers with it, so that a save or an
// open can stop the run.  The windowed program reaches only the open, script and save
// commands, through its File menu and without a console.
//
// Threads.  Handlers run on the front end's thread, except that a front end may run
// "run" and "step" on a thread of their own while its input thread goes on reading: it
// may then call only the handlers of "stop" and "quit" (and their aliases), which just
// clear the run flag, until `console_running` of the state's `run` is clear again.
// Saving and opening wait for a run to end before they touch the world.
#pragma once

#include "sim/universe/sim_file.h" // console_output

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kivaro {

struct world;
struct speak_scratch;
struct console_state;

// 0 done (also after most reported errors), 1 end the console, -1 failed.  `w` is the
// world `console` drives.
using console_handler = int32_t (*)(world* w, console_state* console, const char* argument,
                                    console_output output);

struct console_command {
    console_handler handler;
    const char* command;   // the word typed to invoke it
    const char* arguments; // the argument syntax shown by help, may be empty
    const char* help_text; // empty for an alias: help does not show it
    // Without an argument the command has nothing to do: it is not run, its usage line is
    // reported instead and it fails.
    bool argument_required = false;
    // More about the argument, shown by "help" with the command's name below its line, or
    // none.
    const char* help_note = nullptr;
};

// The 50 rows of the classic table, then the commands added after them.  Rows are only
// ever added at the end, so that "help" keeps its first 33 lines.
constexpr int console_command_count = 55;

// The rows in order, then a row whose fields are all empty.
extern const console_command console_commands[console_command_count + 1];

// Splits `line` at its first space or tab into the command word and the rest, spaces and
// tabs around it taken off (the rest, or none when nothing is left, is the argument),
// finds the row whose name equals the word and calls its handler.
//
// Whether a command failed is decided here and only here: it failed when its handler gave
// -1 or reported an error (through the world's error list) while it ran, and then -1 is
// returned, so a front end knows the one answer to give (a -c command's exit status).
// The command works on the world `console` drives.
// Every failure is therefore also reported.  A word no row names reports "Command not
// found, type help for more information"; a row that needs an argument and has none is
// not run and reports its usage line (`console_usage`).  Both fail.  An empty line does
// nothing and gives 0.  Otherwise the handler's result: 0, or 1 to end the console.
int32_t console_execute(console_state* console, const char* line, console_output output);

// Reports "Usage:" and the help line of the row with a help text that `handler` serves
// (so an alias shows its command's), and returns -1: for a command that was given
// nothing it could use.
int32_t console_usage(world* w, console_handler handler);

// The row named exactly `word`, or none.
const console_command* console_find(const char* word);

// A command line as `console_execute` splits it: the word up to the first space or tab and
// the rest, each without the spaces and tabs around it.
struct console_line {
    std::string word;
    std::string argument; // empty: none
};
console_line console_line_split(const char* line);
// The row that `console_execute` would run for `line`, or none.
const console_command* console_line_row(const char* line);

enum console_log_kind : int32_t { console_log_off, console_log_lines, console_log_csv };

// The column names of the log line, comma-separated, as "logging csv" prints them first.
extern const char* const console_log_header;

// The console's state: what a console front end keeps beside the world it drives.  Made
// for one world, it registers its run flags with it (`sim_file_state::console_run`) for as
// long as it lives, so that saving and opening stop its runs; make it before any thread
// runs the world and let it go after them.
struct console_state {
    explicit console_state(world* driven);
    ~console_state(); // takes the run flags back from the world, frees the speech scratch
    console_state(const console_state&) = delete;
    console_state& operator=(const console_state&) = delete;

    world* const w; // the world the commands work on
    // The run flags: "run" and "step" go on while `simulation_running` is set;
    // `console_running` while their thread is inside its cycles.
    console_run_guard run;
    uint32_t logging_interval = 1440; // cycles one "step" runs
    int32_t watch_type = 0;           // what a step prints after every cycle, 0..11
    // The log line of every logging interval: none, words, or comma-separated values.
    int32_t log_kind = 0; // console_log_kind
    // What the next log line counts from (`console_log_restart`): the births and deaths of
    // the days that closed since the last line, what the running day's lists held then
    // (the lineage book's), the days the book had closed, and the cycles run since with
    // the seconds they took.
    uint64_t log_births = 0;
    uint64_t log_deaths = 0;
    uint64_t log_day_births = 0;
    uint64_t log_day_deaths = 0;
    uint64_t log_days = 0;
    uint64_t log_cycles = 0;
    double log_seconds = 0;
    // How far the present "run" is, for a progress line another thread draws: cycles
    // done, and cycles asked for (0 while running forever or when no run is going).
    std::atomic<uint64_t> run_done{0};
    std::atomic<uint64_t> run_total{0};
    // Raised once each "run" or "step" has said what it does (its announcement, or why it
    // runs nothing) and before its first cycle, so that a front end running it on another
    // thread can wait for that before it reads on: what follows is then shown after it.
    std::atomic<uint32_t> run_settled{0};
    // The speech synthesis's scratch, made at the first "speak" or "alpha".
    std::unique_ptr<speak_scratch> speech;
};

// The file name a file command was given: its argument without one pair of quotes
// around it (single or double), so that a name with spaces can be written as one.
std::string console_file_name(const char* argument);

// The whole of a command on one file: `command` run with the file name of `argument`;
// nothing without an argument, and for a name that is empty once unquoted the usage of
// the row `row_handler` serves.
template <typename file_command> // int32_t (const char* name)
int32_t console_file_command(world* w, const char* argument, console_handler row_handler,
                             const file_command& command) {
    if (argument == nullptr) {
        return 0;
    }
    const std::string name = console_file_name(argument);
    return name.empty() ? console_usage(w, row_handler) : command(name.c_str());
}

// The next log line counts from now: after a line, when logging is switched on, and when
// the world gives way to a new one or an opened file.
void console_log_restart(console_state* console);

// Puts a world in console mode (errors print to standard output, the selection notice
// prints, the windowed shell's cycle runs nothing, the death pass keeps its record in
// `death_record`), or takes it out (and frees the record).
void console_mode_set(world* w, bool on);

} // namespace kivaro

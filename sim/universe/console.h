// The console: named commands over a running world.
//
// Every command is a row of one table: the word typed, the argument syntax and the one
// line of help that `help` shows, and a handler with one signature (the world, the
// argument text or none, where its lines go).  Run control, watching and logging, reports
// on one ape, reports on the population, the record files, saving and opening, and
// checkpoints are all rows of it.  A front end reads lines, hands each to `console_execute` and ends when a
// handler returns 1; the windowed program reaches only the open, script and save handlers,
// through its File menu.
//
// Threads.  Handlers run on the front end's thread, except that a front end may run
// "run" and "step" on a thread of their own while its input thread goes on reading: it
// may then call only the handlers of "stop" and "quit" (and their aliases), which just
// clear the run flag, until `console_running` of the world's `files` is clear again.
// Saving and opening wait for a run to end before they touch the world.
#pragma once

#include "sim/universe/sim_file.h" // console_output

#include <atomic>
#include <cstdint>
#include <memory>

namespace kivaro {

struct world;
struct speak_scratch;
struct text_buffer;

// 0 done (also after most reported errors), 1 end the console, -1 failed.
using console_handler = int32_t (*)(world* w, const char* argument, console_output output);

struct console_command {
    console_handler handler;
    const char* command;   // the word typed to invoke it
    const char* arguments; // the argument syntax shown by help, may be empty
    const char* help_text; // empty for an alias: help does not show it
};

constexpr int console_command_count = 53;

// The rows in order (the first 50, then those added after them), then a row whose fields
// are all empty.
extern const console_command console_commands[console_command_count + 1];

// Splits `line` at its first space into the command word and the rest (the rest, or none
// when nothing follows, is the argument), finds the row whose name equals the word and
// calls its handler.  A word no row names reports "Command not found, type help for more
// information" and gives -1; an empty line does nothing and gives 0.  Otherwise the
// handler's result.
int32_t console_execute(world* w, const char* line, console_output output);

// The row named exactly `word`, or none.
const console_command* console_find(const char* word);

// The console's state in a world (the run flags themselves are in `files`).
// Made with its world (`world::console`).
struct console_state {
    console_state();
    ~console_state(); // frees the death record and the speech scratch
    console_state(const console_state&) = delete;
    console_state& operator=(const console_state&) = delete;

    uint32_t logging_interval = 1440; // cycles one "step" runs
    int32_t watch_type = 0;           // what a step prints after every cycle, 0..11
    // How far the present "run" is, for a progress line another thread draws: cycles
    // done, and cycles asked for (0 while running forever or when no run is going).
    std::atomic<uint64_t> run_done{0};
    std::atomic<uint64_t> run_total{0};
    // Where the death pass writes one line per ape that dies ("death" saves it), or none.
    text_buffer* death_record = nullptr;
    // The speech synthesis's scratch, made at the first "speak" or "alpha".
    std::unique_ptr<speak_scratch> speech;
};

// Puts a world in console mode (errors print to standard output, the selection notice
// prints, the windowed shell's cycle runs nothing), or takes it out.
void console_mode_set(world* w, bool on);

} // namespace kivaro

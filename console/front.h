// The line front end: one world and the commands typed at it.
//
// A session makes a world (from a seed, and optionally a simulation file), puts it in
// console mode and hands each line it reads, or each -c command, to the command table.
// "run" and "step" go on a thread of their own while lines are still read, once they have
// said what they run: "stop" and "quit" act at once; any other command is refused at a
// terminal and waits for the run from a pipe or a command file (so that "run 2 days" then
// "sim" does both); -c commands each wait for the one before.  Ctrl-C is taken by a thread
// of its own: it stops a run, and with nothing running it clears the typed line, or quits
// when it comes twice in a row on an empty one.
#pragma once

#include "console/options.h"

namespace kivaro {

// Shows one text as one line on standard output: the output every command is given, and
// where the error list prints in console mode, with the session's world as the context.
// Safe from any thread; each text comes out whole, around the prompt and the progress at
// a terminal (console/screen.h).  When the reader of standard output has gone, the run of
// that world (none: no run) stops.
void console_print_line(void* context, const char* text);

// Runs the whole session the options ask for and returns the exit status: 0 after quit
// or the end of input, 1 when the world cannot be made, --open fails, a -c command
// fails (as the command table decides, `console_execute`) or standard output could not
// be written.
int console_front_main(const console_options& options);

} // namespace kivaro

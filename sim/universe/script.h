// The simulation's side of Ombrix: one loaded script drives every awake ape.
//
// A world holds at most one loaded script (`loaded_script` of its world).
// Loading parses a script text, replaces the loaded program, and installs the script
// pass in the cycle (sim/universe/cycle.h); while it is installed the cycle runs the
// script for every awake ape instead of the apes' own behaviour passes.  Every awake ape
// runs the whole script from the start each cycle with fresh variables, loaded from the
// ape before the run and written back after a completed run.
//
// The pass runs one ape at a time in array order on the thread that runs the cycle,
// since a script reads and writes other apes through `select_being`: so every
// immediate write to a selected ape is seen by all apes after it, and the world never
// depends on thread timing.  A run that fails marks the script; the rest of the pass
// skips it, the script is released once the pass is over, and the apes' own passes
// return with the next cycle.
#pragma once

#include "sim/kivaro/interpret.h"

#include <cstdint>
#include <string>

namespace kivaro {

struct world;
struct being;
struct pass_context;
struct text_buffer;

// Parses the text of `buffer` (as read from a script file) and makes it the loaded
// script of `w`, installing the script pass.  The new program replaces the loaded one
// also when it fails to parse: then no script is loaded and -1 is returned (the world's
// apes and land are untouched).  When tracing is on and no trace buffer
// exists, one is made; failing that reports "Could not set up special use file" and the
// load still succeeds without a trace.
// A text longer than `script_text_limit` bytes is refused with "Script file too large",
// and one with no code at all (empty, or only spaces) with error 35 ("No main code").
int32_t script_load(world* w, text_buffer* buffer);
constexpr uint32_t script_text_limit = 1024 * 1024;

// The two halves of `script_load`, for a caller that must know a text parses before it
// changes anything (resuming a checkpoint).  `script_compile` checks and parses the text
// of `buffer` (as read from a file) into a program ready to install, or gives none after
// the reported error; `script_install` makes it the loaded script of `w` with the text it
// came from and installs the pass, as a successful `script_load` does.
script_program_owner script_compile(text_buffer* buffer);
void script_install(world* w, script_program_owner program, std::string text);
// Releases the loaded script of `w`, its trace buffer, and takes the pass out of the
// cycle.  Nothing happens without a loaded script.
void script_unload(world* w);
// Makes `console_open` of a script file in `w` go through `script_load` (every world
// does this when it is made).
void script_install_loader(world* w);

// The bindings; their context is the world whose apes and land the script reads and
// writes (the loaded script's `bindings_context`).
int32_t script_get_value(void* context, const script_program* program,
                         script_individual* individual, uint8_t kind, uint8_t index,
                         int32_t* value);
int32_t script_set_variable(void* context, script_individual* individual, int32_t index,
                            int32_t value);

// Loads the ape's values into a fresh individual, and writes a completed run back; they
// need nothing but the ape (any context).
void script_before_run(void* context, script_individual* individual, being* ape);
void script_after_run(void* context, script_individual* individual, being* ape);

// The per-ape step of the script pass of `w`, whose apes `pass` holds: nothing for a
// sleeping ape, else one fresh run of the loaded script.  0, or -1 after a reported
// error (the caller then releases the script after the pass).
int32_t script_ape_pass(world* w, const pass_context& pass, being* ape);

} // namespace kivaro

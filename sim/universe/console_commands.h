// The handlers of the console's command table (sim/universe/console.h), by the rooms
// they live in.  Each takes the world, the argument text or none, and where its lines go.
#pragma once

#include "sim/universe/console.h"

#include <cstdint>

namespace kivaro {

// --- the table itself, help and the small commands (console.cpp) ---

int32_t console_help(world* w, const char* argument, console_output output);
int32_t console_quit(world* w, const char* argument, console_output output);
int32_t console_ape(world* w, const char* argument, console_output output);
int32_t console_debug(world* w, const char* argument, console_output output);
int32_t console_file(world* w, const char* argument, console_output output);
int32_t console_save(world* w, const char* argument, console_output output);
int32_t console_script(world* w, const char* argument, console_output output);
int32_t console_checkpoint(world* w, const char* argument, console_output output);
int32_t console_resume(world* w, const char* argument, console_output output);
int32_t console_open_world(world* w, const char* argument, console_output output);
int32_t console_new(world* w, const char* argument, console_output output);

// --- reports on one ape through the ape-name argument (console.cpp) ---

int32_t console_genome(world* w, const char* argument, console_output output);
int32_t console_stats(world* w, const char* argument, console_output output);
int32_t console_probes(world* w, const char* argument, console_output output);
int32_t console_episodic(world* w, const char* argument, console_output output);
int32_t console_social_graph(world* w, const char* argument, console_output output);
int32_t console_braincode(world* w, const char* argument, console_output output);
int32_t console_speech(world* w, const char* argument, console_output output);
int32_t console_vascular(world* w, const char* argument, console_output output);
int32_t console_appearance(world* w, const char* argument, console_output output);
int32_t console_respiration(world* w, const char* argument, console_output output);
int32_t console_metabolism(world* w, const char* argument, console_output output);

// --- run control, watching and logging (console_run.cpp) ---

int32_t console_stop(world* w, const char* argument, console_output output);
int32_t console_step(world* w, const char* argument, console_output output);
int32_t console_run(world* w, const char* argument, console_output output);
int32_t console_interval(world* w, const char* argument, console_output output);
// "event on" and "event social" make `output` the world's live feed (its function and its
// context) until "event off": its context must live as long as it is set.
int32_t console_event(world* w, const char* argument, console_output output);
int32_t console_logging(world* w, const char* argument, console_output output);
int32_t console_watch(world* w, const char* argument, console_output output);
int32_t console_idea(world* w, const char* argument, console_output output);
int32_t console_simulation(world* w, const char* argument, console_output output);

// --- the population and the record files (console_population.cpp) ---

int32_t console_list(world* w, const char* argument, console_output output);
int32_t console_top(world* w, const char* argument, console_output output);
int32_t console_epic(world* w, const char* argument, console_output output);
int32_t console_death(world* w, const char* argument, console_output output);
int32_t console_speak(world* w, const char* argument, console_output output);
int32_t console_alpha(world* w, const char* argument, console_output output);

// --- the run record (run_record.cpp) ---

int32_t console_record(world* w, const char* argument, console_output output);

} // namespace kivaro

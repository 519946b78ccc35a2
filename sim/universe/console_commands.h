// The handlers of the console's command table (sim/universe/console.h), by the rooms
// they live in.  Each takes the world, the console's state, the argument text or none, and
// where its lines go.
#pragma once

#include "sim/universe/console.h"

#include <cstdint>

namespace kivaro {

// --- the table itself, help and the small commands (console.cpp) ---

int32_t console_help(world* w, console_state* console, const char* argument, console_output output);
int32_t console_quit(world* w, console_state* console, const char* argument, console_output output);
int32_t console_ape(world* w, console_state* console, const char* argument, console_output output);
int32_t console_debug(world* w, console_state* console, const char* argument,
                      console_output output);
int32_t console_file(world* w, console_state* console, const char* argument, console_output output);
int32_t console_save(world* w, console_state* console, const char* argument, console_output output);
int32_t console_script(world* w, console_state* console, const char* argument,
                       console_output output);
int32_t console_checkpoint(world* w, console_state* console, const char* argument,
                           console_output output);
int32_t console_resume(world* w, console_state* console, const char* argument,
                       console_output output);
int32_t console_open_world(world* w, console_state* console, const char* argument,
                           console_output output);
int32_t console_new(world* w, console_state* console, const char* argument, console_output output);

// --- reports on one ape through the ape-name argument (console.cpp) ---

int32_t console_genome(world* w, console_state* console, const char* argument,
                       console_output output);
int32_t console_stats(world* w, console_state* console, const char* argument,
                      console_output output);
int32_t console_probes(world* w, console_state* console, const char* argument,
                       console_output output);
int32_t console_episodic(world* w, console_state* console, const char* argument,
                         console_output output);
int32_t console_social_graph(world* w, console_state* console, const char* argument,
                             console_output output);
int32_t console_braincode(world* w, console_state* console, const char* argument,
                          console_output output);
int32_t console_speech(world* w, console_state* console, const char* argument,
                       console_output output);
int32_t console_vascular(world* w, console_state* console, const char* argument,
                         console_output output);
int32_t console_appearance(world* w, console_state* console, const char* argument,
                           console_output output);
int32_t console_respiration(world* w, console_state* console, const char* argument,
                            console_output output);
int32_t console_metabolism(world* w, console_state* console, const char* argument,
                           console_output output);

// --- run control, watching and logging (console_run.cpp) ---

int32_t console_stop(world* w, console_state* console, const char* argument, console_output output);
int32_t console_step(world* w, console_state* console, const char* argument, console_output output);
int32_t console_run(world* w, console_state* console, const char* argument, console_output output);
int32_t console_interval(world* w, console_state* console, const char* argument,
                         console_output output);
// "event on" and "event social" make `output` the world's live feed (its function and its
// context) until "event off": its context must live as long as it is set.
int32_t console_event(world* w, console_state* console, const char* argument,
                      console_output output);
int32_t console_logging(world* w, console_state* console, const char* argument,
                        console_output output);
int32_t console_watch(world* w, console_state* console, const char* argument,
                      console_output output);
int32_t console_idea(world* w, console_state* console, const char* argument, console_output output);
int32_t console_simulation(world* w, console_state* console, const char* argument,
                           console_output output);

// --- the population and the record files (console_population.cpp) ---

int32_t console_list(world* w, console_state* console, const char* argument, console_output output);
int32_t console_top(world* w, console_state* console, const char* argument, console_output output);
int32_t console_epic(world* w, console_state* console, const char* argument, console_output output);
int32_t console_death(world* w, console_state* console, const char* argument,
                      console_output output);
int32_t console_speak(world* w, console_state* console, const char* argument,
                      console_output output);
int32_t console_alpha(world* w, console_state* console, const char* argument,
                      console_output output);

// --- the run record (run_record.cpp) ---

int32_t console_record(world* w, console_state* console, const char* argument,
                       console_output output);

} // namespace kivaro

// The simulation cycle: one call advances the whole world by one simulated minute.
//
// A cycle runs a fixed sequence of steps: the clock and tide, the weather, then a series
// of passes over the living apes, and finally the cycle-rate counter.  Every pass sees the
// finished results of the one before: after posting its work the cycle waits until the
// workers are idle.  The death pass compacts the ape array, so the passes after it see
// only the living.
//
// Where the passes run.  A pass that writes only its own ape, and reads of other apes
// only fields that no ape writes in the same pass, runs on the workers: the body pass,
// hearing, episodic memory, the brain, the braincode, the energy pass and the honor
// rescale.  The being cycle and the script
// pass write other apes (meetings, births, carrying, suckling, other apes' seeds), so
// they run for one ape at a time in array order on the calling thread: the world then
// does not depend on thread timing and no two threads touch one record.  The death pass,
// the population update and the counter run on the calling thread as well.
#pragma once

#include "sim/universe/world.h"

#include <cstdint>

namespace kivaro {

// --- the cycle ---

// One simulated minute of `w`, which becomes the current world, and after its steps the
// day's figures (sim/universe/day_figures.h).  Not re-entered; nothing runs on the workers
// between cycles.
void sim_cycle(world* w);

// --- its steps, in order (the benchmark times them one by one) ---

enum sim_cycle_step_index : uint32_t {
    cycle_land,          // the clock and the tide, then the weather
    cycle_body,          // awake level, physiology; the asleep lose their state bits
    cycle_script,        // only with a script loaded: the script for every ape not asleep
    cycle_listen,        // only without a script: hearing shouts
    cycle_episodic,      // only without a script: memories fade, plans are kept up
    cycle_being,         // only without a script: the being cycle of every ape not asleep
    cycle_drives,        // only without a script: hunger, company, fatigue, the urge to mate
    cycle_brain,         // every ape's brain, one sweep
    cycle_braincode,     // two braincode runs for every ape
    cycle_energy,        // movement and energy; raises the honor flag
    cycle_honor,         // only when the flag was raised: every ape's honor rescaled
    cycle_death,         // the dead leave the array; the living are packed to the front
    cycle_population,    // the new count, the selection, "No Apes remain start new run"
    cycle_social_space,  // every ape works out where it moves among those it knows
    cycle_social_commit, // and then all of them move
    cycle_counter,       // the cycle-rate counter
    cycle_steps
};

// Runs one step of the cycle of `w` and returns the number of work items it posted to
// the workers (0 for a step that runs on the calling thread).  `sim_cycle` is every step
// in order.
uint32_t sim_cycle_step(world* w, uint32_t step);
// The step's name, for reports and the benchmark.
const char* sim_cycle_step_name(uint32_t step);

// Runs `work(&pass, ape, data2)` for the living apes of `pass.apes`, shared among the
// workers and the calling thread `chunk` apes at a time (`execute_share`), and returns
// when all are done.  The feed lines the work stores go out afterwards, in array order.
// Returns the number of items posted to the workers.
uint32_t sim_cycle_post(const pass_context& pass, execute_function work, void* data2,
                        uint32_t chunk);

// --- the script branch ---

// The script bindings install their pass while a script is loaded.  The pass runs for
// every ape not asleep in place of hearing, episodic memory, the being cycle and the
// drives; when it fails (-1) for an ape, the apes after it skip it and, once the pass is
// over, `release` frees the script (and the pass is taken out); the apes' own passes
// come back with the next cycle.  (The two types are in world.h.)
void sim_cycle_set_script(world* w, sim_script_pass pass, sim_script_release release);
bool sim_cycle_script_loaded(const world* w);
// Takes the script pass out and releases the script, if one is loaded.
void sim_cycle_release_script(world* w);

} // namespace kivaro

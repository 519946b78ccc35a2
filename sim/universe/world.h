// The world: everything one simulation has, in one object.
//
// What a world saves is what lies in the block: the land, the remains ring and the apes,
// which `apes` points into (sim/universe/sim.h gives the block's layout).  Everything else
// a member holds is how it runs: its workers, its error list and script trace, what the
// passes write beside the apes, the state of its cycle between the steps, the loaded
// script, its files (with the run guard of the console that drives it, if one does), its
// day figures and its run record; each member says what it is.  The console's own state
// belongs to the console (sim/universe/console.h), the drawing's to the drawing
// (sim/gui/draw.h), never to the world.  A step of the cycle hands its passes a
// `pass_context` made from the world (`world_pass_context`), never kept.
//
// Which thread touches what.  One thread runs a world: it makes it (`sim_init`), cycles
// it (`sim_cycle`), draws it, opens and saves it and closes it (`sim_close`).  During a
// pass the workers of `exec` run per-ape work items; each writes only its own ape (and
// its own terrain column), and the running thread waits for them before the next step,
// so between passes only the running thread touches the world.  `errors` and `trace` take
// their own locks, since workers report into them.  `population` is the one part another
// thread (a console report) may take while a cycle runs.  The flags that cross threads
// (`initializing`, the honor flag, the executor's state) are atomics.
//
// Two worlds may live in one process and run one after the other: each owns all of the
// above.  Calls that have no world in hand (an error reported deep inside a pass) reach
// the current world through one pointer (sim/kivaro/context.h), which a world takes when
// it is made and at the start of each of its cycles.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/death.h"
#include "sim/entity/episodic.h"
#include "sim/entity/lineage.h"
#include "sim/kivaro/context.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/execute.h"
#include "sim/kivaro/interpret.h"
#include "sim/universe/day_figures.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kivaro {

struct world;
struct console_run_guard;
struct run_record;

// The script bindings install their pass while a script is loaded (sim/universe/cycle.h);
// the cycle hands it the world it runs and the context of that world's apes.
using sim_script_pass = int32_t (*)(world* w, const pass_context& pass, being* ape);
using sim_script_release = void (*)(world* w);

// Allocates the block, called with the context it was set with (a test seam: the default
// is a zeroed `new`).
using sim_block_allocator = uint8_t* (*)(void* context, uint32_t size);

struct text_buffer;

// Hands a script's text to the script bindings, which parse and install it into `w`; 0
// on success.  Called with the context it was set with.
using sim_script_loader = int32_t (*)(void* context, world* w, text_buffer* buffer);
// Writes `length` bytes to an open file descriptor and returns how many were written, or
// -1; called with the context it was set with (a test seam: the default is the system's
// `write`).
using sim_file_writer = int64_t (*)(void* context, int descriptor, const uint8_t* data,
                                    uint64_t length);

// Saves and opens of a world, and the console's run they stop first.
struct sim_file_state {
    // Set for the whole of a save or an open; claimed with an exchange.
    std::atomic<bool> file_interaction_in_use{false};
    // The run flags of the console that runs this world on a thread of its own, which
    // saving and opening clear and wait for; none without such a console.  The console
    // owns them and registers them before any thread runs the world (sim/universe/console.h).
    console_run_guard* console_run = nullptr;
    sim_script_loader script_loader = nullptr; // none: opening a script fails
    void* script_loader_context = nullptr;
    sim_file_writer write = nullptr; // none: the system's `write`
    void* write_context = nullptr;
};

struct sim_cycle_state {
    // Raised during the energy pass by any ape whose honor is above 253; several workers
    // may raise it, none lowers it until the next energy pass.
    std::atomic<bool> honor_full{false};
    // What the death pass found, for the population update right after it.
    death_pass_result death{};
    bool death_done = false;
    sim_script_pass script_pass = nullptr;
    sim_script_release script_release = nullptr;
    // Set when this cycle took the script branch: a script that fails is released at the
    // end of its pass, but the apes' own passes come back only with the next cycle.
    bool script_branch = false;
    // The code position of the statement at which the last failed script run stopped.
    uint32_t script_failed_at = 0;
    // The places the being cycle keeps while it runs (`pass_context::places`); their room
    // stays from cycle to cycle.
    std::vector<uint32_t> places;
    // What the workers read ahead of the serial being pass (sim/entity/being_cycle.h).
    being_lookahead look_ahead;
    // The social space's index of names (`pass_context::names`).
    ape_name_index names;
};

// How fast the world cycles, for the windows' counter: the apes cycled in each second of
// the wall clock.  Reset when a world is made or opened.
struct sim_cycle_rate {
    uint32_t real_time = 0;   // wall-clock ticks of 1/60 second
    uint32_t last_time = 0;   // `real_time` when `delta_cycles` was last taken
    int32_t delta_cycles = 0; // apes cycled in the last whole second
    int32_t count_cycles = 0; // apes cycled since
};

struct world {
    explicit world(int workers = execute_workers);
    ~world(); // closes the world
    world(const world&) = delete;
    world& operator=(const world&) = delete;

    ape_array apes;
    sim_cycle_rate rate;
    uint8_t* block = nullptr;
    uint32_t block_size = 0;
    std::atomic<bool> initializing{false}; // drawing is skipped while a world is made
    sim_block_allocator allocate = nullptr;
    void* allocate_context = nullptr;

    executor exec;
    error_list errors;
    script_trace trace;
    population_guard population;
    episodic_feed feed;
    lineage_book lineage;
    // Where the death pass writes a line for each ape that dies (the console's "death"
    // saves it), or none; owned, made and freed by `console_mode_set`.
    text_buffer* death_record = nullptr;
    sim_cycle_state cycle;
    sim_file_state files;
    // The one script that drives the apes while it is loaded (sim/universe/script.h), and
    // the text it was parsed from, which a checkpoint keeps to parse it again.
    script_program_owner loaded_script;
    std::string loaded_script_text;
    day_book days;
    run_record* record = nullptr; // owned; closed with the world (`sim_close`)
    uint32_t seed = 0;            // the seed the world was last made from
    std::string options;          // the front end's command line, as the record keeps it
    kivaro_context context{};
};

// The context the passes of one step take: the world's apes, workers, guard, feed,
// lineage book and death record.  The transient places and names are for the step that
// lends them to set.
pass_context world_pass_context(world* w);

// The world that calls without one in hand reach, or none.
world* world_current();
// Makes `w` current (none for no current world).
void world_make_current(world* w);

} // namespace kivaro

// The world: everything one simulation has, in one object.
//
// A world holds
//   - `group`: the container every pass receives (sim/entity/group.h): the land, the
//     remains ring and the ape array inside the block, the selection, the population count
//     and the cycle-rate counters;
//   - `block`: the one allocation the land, the remains, the apes and the two frames live
//     in (sim/universe/sim.h gives its layout);
//   - `exec`: its workers (four by default);
//   - `errors`: its error list, stamped with its own land's clock;
//   - `trace`: the trace of its loaded script's first run;
//   - `population`: the guard that keeps the death pass's compaction and console reports
//     apart;
//   - `feed`: where the apes' remembered events are reported as they happen (off unless
//     a front end sets its hook);
//   - `lineage`: each ape's parents and whose remains lie at each place of the ring;
//   - `cycle`: the state of its cycle between the steps: the honor flag, what the death
//     pass found, the installed script pass and the branch this cycle took;
//   - `loaded_script`: the script that drives the apes, or none, and its text
//     (sim/universe/script.h);
//   - `death_record`: where the death pass writes a line for each ape that dies, while a
//     console wants one (`console_mode_set`);
//   - `files`: the guard of its saves and opens, and the run guard of the console that
//     drives it, if one does, whose run they stop and wait for (sim/universe/sim_file.h);
//   - `days`: the figures of the day running and of the last whole day
//     (sim/universe/day_figures.h);
//   - `record`: the run record it writes its days to, or none; `seed` and `options`, what
//     the record says of the run (sim/universe/run_record.h).
// What a world saves is what lies in the block (and the selection, as an index); the
// rest is how it runs.  The drawing keeps its own state beside the world
// (sim/gui/draw.h), never inside it.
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

#include "sim/entity/being_cycle.h"
#include "sim/entity/death.h"
#include "sim/entity/episodic.h"
#include "sim/entity/group.h"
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

// The script bindings install their pass while a script is loaded (sim/universe/cycle.h).
using sim_script_pass = int32_t (*)(simulation_group* group, being* ape);
using sim_script_release = void (*)(world* w);

// Allocates the block (a test seam: the default is a zeroed `new`).
using sim_block_allocator = uint8_t* (*)(uint32_t size);

struct text_buffer;

// Hands a script's text to the script bindings, which parse and install it; 0 on success.
using sim_script_loader = int32_t (*)(world* w, text_buffer* buffer);
// Writes `length` bytes to an open file descriptor and returns how many were written, or
// -1 (a test seam: the default is the system's `write`).
using sim_file_writer = int64_t (*)(int descriptor, const uint8_t* data, uint64_t length);

// Saves and opens of a world, and the console's run they stop first.
struct sim_file_state {
    // Set for the whole of a save or an open; claimed with an exchange.
    std::atomic<bool> file_interaction_in_use{false};
    // The run flags of the console that runs this world on a thread of its own, which
    // saving and opening clear and wait for; none without such a console.  The console
    // owns them and registers them before any thread runs the world (sim/universe/console.h).
    console_run_guard* console_run = nullptr;
    sim_script_loader script_loader = nullptr; // none: opening a script fails
    sim_file_writer write = nullptr;           // none: the system's `write`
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
    // The places the being cycle keeps while it runs (`simulation_group::places`); their
    // room stays from cycle to cycle.
    std::vector<uint32_t> places;
    // What the workers read ahead of the serial being pass (sim/entity/being_cycle.h).
    being_lookahead look_ahead;
    // The social space's index of names (`simulation_group::names`).
    group_name_index names;
};

struct world {
    explicit world(int workers = execute_workers);
    ~world(); // closes the world
    world(const world&) = delete;
    world& operator=(const world&) = delete;

    simulation_group group{};
    uint8_t* block = nullptr;
    uint32_t block_size = 0;
    std::atomic<bool> initializing{false}; // drawing is skipped while a world is made
    sim_block_allocator allocate = nullptr;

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

// Points the group at the world's own workers, guard, feed and lineage book.
void world_wire_group(world* w);

// The world that calls without one in hand reach, or none.
world* world_current();
// Makes `w` current (none for no current world).
void world_make_current(world* w);

} // namespace kivaro

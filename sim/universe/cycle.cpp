#include "sim/universe/cycle.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/brain.h"
#include "sim/entity/brain_lanes.h"
#include "sim/entity/braincode.h"
#include "sim/entity/death.h"
#include "sim/entity/drives.h"
#include "sim/entity/episodic.h"
#include "sim/entity/population.h"
#include "sim/entity/social_space.h"
#include "sim/kivaro/land.h"
#include "sim/universe/day_figures.h"

#include <algorithm>
#include <atomic>

namespace kivaro {

namespace {

bool behaviour_passes_run(const world* w) {
    return w->cycle.script_pass == nullptr && !w->cycle.script_branch;
}

// --- work functions handed to the executor ---

// A pass over one ape, as the work function the executor calls with the step's context.
using ape_pass = void (*)(const pass_context& pass, being* ape);

template <ape_pass pass> int32_t ape_item(void* context, void* ape, void*) {
    pass(*static_cast<const pass_context*>(context), static_cast<being*>(ape));
    return 0;
}

// The second pointer is the world's honor flag, which the pass raises.
int32_t energy_item(void* context, void* ape, void* honor_full) {
    ape_energy_pass(*static_cast<const pass_context*>(context), static_cast<being*>(ape),
                    static_cast<std::atomic<bool>*>(honor_full));
    return 0;
}

int32_t honor_item(void*, void* ape, void*) {
    honor_rescale(static_cast<being*>(ape));
    return 0;
}

// --- the steps ---

// The apes a thread takes at a time from a shared pass.  The workers and the calling
// thread each take the next chunk whenever they are free, so an ape whose pass is long
// (an awake one, a busy braincode) holds up only one thread while the others go on with
// the rest; about four chunks a thread keep the threads even without many hand-overs.
// The world does not depend on who takes which chunk.
uint32_t worker_chunk(const world* w) {
    auto threads = static_cast<uint32_t>(w->exec.workers < 1 ? 1 : w->exec.workers) + 1;
    uint32_t chunk = w->apes.num / (threads * 4);
    return chunk < 1 ? 1 : chunk;
}

uint32_t step_land(world* w) {
    if (land* l = w->apes.land; l != nullptr) {
        land_cycle(l);
        weather_cycle(l);
    }
    return 0;
}

uint32_t step_body(world* w) {
    return sim_cycle_post(world_pass_context(w), ape_item<ape_body_pass>, nullptr, worker_chunk(w));
}

// On the calling thread in array order: a script reads and writes other apes.
uint32_t step_script(world* w) {
    sim_script_pass script = w->cycle.script_pass;
    w->cycle.script_branch = script != nullptr;
    if (script == nullptr) {
        return 0;
    }
    pass_context pass = world_pass_context(w);
    bool failed = false;
    uint32_t count = pass.apes.num;
    for (uint32_t i = 0; i < count && !failed; i++) {
        being* ape = &pass.apes.beings[i];
        if (ape_awake_level(pass.apes, ape) != awake_asleep && script(w, pass, ape) == -1) {
            failed = true;
        }
    }
    if (failed) {
        sim_cycle_release_script(w);
    }
    return 0;
}

uint32_t step_listen(world* w) {
    if (!behaviour_passes_run(w)) {
        return 0;
    }
    return sim_cycle_post(world_pass_context(w), ape_item<ape_listen>, nullptr, worker_chunk(w));
}

uint32_t step_episodic(world* w) {
    if (!behaviour_passes_run(w)) {
        return 0;
    }
    return sim_cycle_post(world_pass_context(w), ape_item<episodic_cycle>, nullptr,
                          worker_chunk(w));
}

// The place of one ape into the array of places, the second pointer.
int32_t place_item(void* context, void* ape, void* places) {
    const auto* pass = static_cast<const pass_context*>(context);
    auto* a = static_cast<being*>(ape);
    static_cast<uint32_t*>(places)[a - pass->apes.beings] = ape_place_of(a);
    return 0;
}

// Fills the world's array of places from the records, on the workers (each record is a
// line of its own, far from the next), and lends it to the step's passes.
void places_lend(world* w, pass_context* pass) {
    std::vector<uint32_t>& places = w->cycle.places;
    places.resize(pass->apes.max);
    execute_share(pass->exec, place_item, pass, pass->apes.beings, places.data(), pass->apes.num,
                  being_size, worker_chunk(w));
    pass->places = places.data();
}

// The look-ahead of one ape; the second pointer is the world's array of them.
int32_t foresee_item(void* context, void* ape, void* ahead) {
    const auto* pass = static_cast<const pass_context*>(context);
    auto* a = static_cast<being*>(ape);
    ape_foresee(*pass, a, static_cast<ape_foresight*>(ahead) + (a - pass->apes.beings));
    return 0;
}

// On the calling thread in array order: meetings, births, carrying and suckling write a
// second ape, so one ape at a time keeps the world free of thread timing.  What each ape
// only reads before it acts is worked out first on the workers (`ape_foresee`).  The count
// is taken once, so an ape born in this pass is first cycled in the next.
uint32_t step_being(world* w) {
    if (!behaviour_passes_run(w)) {
        return 0;
    }
    pass_context pass = world_pass_context(w);
    // The searches of the pass read every ape's place from the array of places, which the
    // births and the carrying of the pass keep (`ape_place_moved`).
    places_lend(w, &pass);
    uint32_t count = pass.apes.num;
    being_lookahead& look = w->cycle.look_ahead;
    const ape_foresight* ahead = nullptr;
    uint32_t items = 0;
    if (look.enabled) {
        look.apes.resize(pass.apes.max);
        look.moves.clear();
        items = execute_share(pass.exec, foresee_item, &pass, pass.apes.beings, look.apes.data(),
                              count, being_size, worker_chunk(w));
        pass.place_moves = &look.moves;
        ahead = look.apes.data();
    }
    // Each ape's record lies 69 KB from the last and was last touched by a worker: the
    // pass asks for the parts an ape's turn reads two turns ahead.
    constexpr uint32_t prefetch_distance = 2;
    for (uint32_t i = 0; i < count; i++) {
        if (i + prefetch_distance < count) {
            ape_cycle_prefetch(&pass.apes.beings[i + prefetch_distance]);
        }
        being* ape = &pass.apes.beings[i];
        if (ape_awake_level(pass.apes, ape) != awake_asleep) {
            ape_cycle(pass, ape, ahead != nullptr ? ahead + i : nullptr);
        }
    }
    return items;
}

// Each ape writes only its own drives and goal and reads of the others only their
// places, which this pass does not move: so it reads them from the array of places.
uint32_t step_drives(world* w) {
    if (!behaviour_passes_run(w)) {
        return 0;
    }
    pass_context pass = world_pass_context(w);
    places_lend(w, &pass);
    return sim_cycle_post(pass, ape_item<drives_cycle>, nullptr, worker_chunk(w));
}

// The brain pass in one run of apes per worker and one more that the poster sweeps
// itself while the workers sweep theirs, rather than in shared chunks: a run has to be
// long for its apes to fill the vector groups, and the pass is most of a cycle's work.
// The runs are cut in units of the path's full batch where there are too few apes for
// every thread to take two (a batch is swept faster an ape than a lone group), else in
// units of one group of eight, as evenly as the units allow.  The apes left over from the
// units go to a run of their own while there is a thread free for it, else to the
// poster's run where it has a unit less than the others, else one to each of the last
// runs.  Each brain is its own ape's, so how the apes are cut into runs and where each run
// goes changes nothing in the world.
int32_t brain_run_item(void* context, void* first, void* count) {
    brain_cycle_run(*static_cast<const pass_context*>(context), static_cast<being*>(first),
                    *static_cast<uint32_t*>(count), brain_path_best());
    return 0;
}

// The apes a thread sweeps at once on `path`, and the unit runs are cut in.
uint32_t brain_batch_apes(brain_path path) {
    switch (path) {
    case brain_path::avx512:
        return brain_wide_lanes * brain_groups_usual;
    case brain_path::avx2:
        return brain_lanes * brain_groups_usual;
    default:
        return 1;
    }
}

uint32_t step_brain(world* w) {
    pass_context pass = world_pass_context(w);
    uint32_t count = pass.apes.num;
    if (count == 0) {
        return 0;
    }
    uint32_t threads = pass.exec != nullptr && pass.exec->workers > 0
                           ? static_cast<uint32_t>(pass.exec->workers) + 1
                           : 1;
    uint32_t batch = brain_batch_apes(brain_path_best());
    uint32_t unit = count < 2 * batch * threads ? batch : std::min(batch, brain_lanes);
    uint32_t units = count / unit;
    uint32_t left = count % unit;
    // A run for each unit while there are threads for them, and one more for what is left.
    uint32_t runs = std::min(threads, units + (left > 0 ? 1 : 0));
    uint32_t unit_runs = std::min(runs, units);
    uint32_t lengths[execute_workers_most + 1];
    for (uint32_t run = 0; run < runs; run++) {
        lengths[run] =
            run < unit_runs ? (units / unit_runs + (run < units % unit_runs ? 1 : 0)) * unit : 0;
    }
    if (runs > unit_runs || units % unit_runs != 0) {
        lengths[runs - 1] += left; // a run of their own, or the poster's, which has a unit less
    } else {
        // Every run has as many units: one ape more to each of the last runs, swept alone,
        // costs a run less than all of them in a pass filled up with spare brains.
        for (uint32_t k = 0; k < left; k++) {
            lengths[runs - 1 - k % runs]++;
        }
    }
    uint32_t start = 0;
    for (uint32_t run = 0; run < runs; run++) {
        // The last run is the poster's own.
        executor* on = run + 1 < runs ? pass.exec : nullptr;
        execute_add(on, brain_run_item, &pass, &pass.apes.beings[start], &lengths[run], 1, 0);
        start += lengths[run];
    }
    execute_wait(pass.exec);
    return runs;
}

uint32_t step_braincode(world* w) {
    return sim_cycle_post(world_pass_context(w), ape_item<braincode_cycle>, nullptr,
                          worker_chunk(w));
}

uint32_t step_energy(world* w) {
    w->cycle.honor_full.store(false);
    return sim_cycle_post(world_pass_context(w), energy_item, &w->cycle.honor_full,
                          worker_chunk(w));
}

uint32_t step_honor(world* w) {
    if (!w->cycle.honor_full.load()) {
        return 0;
    }
    return sim_cycle_post(world_pass_context(w), honor_item, nullptr, worker_chunk(w));
}

uint32_t step_death(world* w) {
    death_pass(world_pass_context(w), &w->cycle.death);
    w->cycle.death_done = true;
    return 0;
}

uint32_t step_population(world* w) {
    if (w->cycle.death_done) {
        population_update(world_pass_context(w), &w->cycle.death);
        w->cycle.death_done = false;
    }
    return 0;
}

// The key of one ape's name into the index's array of names, the second pointer.
int32_t name_item(void* context, void* ape, void* names) {
    const auto* pass = static_cast<const pass_context*>(context);
    auto* a = static_cast<being*>(ape);
    static_cast<uint32_t*>(names)[a - pass->apes.beings] =
        ape_name_key(ape_first_name_code(a), ape_family_name_code(a));
    return 0;
}

// After the population update, so that only the living take part.  The first pass writes
// each ape's next place only and reads the others' present places; the commit moves
// every ape to its next place once all have been worked out.  Nobody is named in the
// pass, so the apes it looks up by name come from an index made first.
uint32_t step_social_space(world* w) {
    pass_context pass = world_pass_context(w);
    ape_name_index& index = w->cycle.names;
    index.names.resize(pass.apes.num);
    execute_share(pass.exec, name_item, &pass, pass.apes.beings, index.names.data(), pass.apes.num,
                  being_size, worker_chunk(w));
    ape_name_index_build(&index);
    pass.names = &index;
    return sim_cycle_post(pass, ape_item<social_space_cycle>, nullptr, worker_chunk(w));
}

uint32_t step_social_commit(world* w) {
    return sim_cycle_post(world_pass_context(w), ape_item<social_space_commit>, nullptr,
                          worker_chunk(w));
}

// Without wall-clock updates the count may pass 2^31; it wraps in 32 bits.
uint32_t step_counter(world* w) {
    w->cycle.script_branch = false; // the cycle is over; the next one chooses its branch afresh
    sim_cycle_rate& rate = w->rate;
    rate.count_cycles =
        static_cast<int32_t>(static_cast<uint32_t>(rate.count_cycles) + w->apes.num);
    if (rate.real_time - rate.last_time > 60) {
        rate.last_time = rate.real_time;
        rate.delta_cycles = rate.count_cycles;
        rate.count_cycles = 0;
    }
    return 0;
}

struct cycle_row {
    const char* name;
    uint32_t (*run)(world* w);
};

// The order of a cycle.
constexpr cycle_row cycle_table[cycle_steps] = {
    {"land", step_land},
    {"body", step_body}, // the brain probes join inside `ape_body_pass`
    {"script", step_script},
    {"listen", step_listen},
    {"episodic", step_episodic},
    {"being", step_being},
    {"drives", step_drives},
    {"brain", step_brain},
    {"braincode", step_braincode},
    {"energy", step_energy},
    {"honor", step_honor},
    {"death", step_death},
    {"population", step_population},
    {"social space", step_social_space},
    {"social commit", step_social_commit},
    {"counter", step_counter},
};

} // namespace

uint32_t sim_cycle_post(const pass_context& pass, execute_function work, void* data2,
                        uint32_t chunk) {
    // The threads finish their apes in any order; the feed holds their lines back and
    // gives them out in array order once all are done.
    episodic_feed_collect(pass);
    uint32_t items = execute_share(pass.exec, work, const_cast<pass_context*>(&pass),
                                   pass.apes.beings, data2, pass.apes.num, being_size, chunk);
    episodic_feed_flush(pass);
    return items;
}

uint32_t sim_cycle_step(world* w, uint32_t step) {
    if (step >= cycle_steps) {
        return 0;
    }
    return cycle_table[step].run(w);
}

const char* sim_cycle_step_name(uint32_t step) {
    return step < cycle_steps ? cycle_table[step].name : "";
}

void sim_cycle(world* w) {
    world_make_current(w);
    for (uint32_t step = 0; step < cycle_steps; step++) {
        cycle_table[step].run(w);
    }
    day_book_cycle(w);
}

void sim_cycle_set_script(world* w, sim_script_pass pass, sim_script_release release) {
    w->cycle.script_pass = pass;
    w->cycle.script_release = release;
}

bool sim_cycle_script_loaded(const world* w) {
    return w->cycle.script_pass != nullptr;
}

void sim_cycle_release_script(world* w) {
    sim_script_release release = w->cycle.script_release;
    w->cycle.script_pass = nullptr;
    w->cycle.script_release = nullptr;
    if (release != nullptr) {
        release(w);
    }
}

} // namespace kivaro

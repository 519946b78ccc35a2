#include "sim/universe/cycle.h"

#include "sim/entity/being_cycle.h"
#include "sim/entity/death.h"
#include "sim/entity/population.h"
#include "sim/kivaro/land.h"
#include "sim/universe/sim.h"

#include <atomic>

namespace kivaro {

namespace {

// Raised during the energy pass by any ape whose honor is above 253; several workers may
// raise it, none lowers it until the next energy pass.
std::atomic<bool> honor_full{false};

// What the death pass found, for the population update right after it.
death_record death{};
bool death_done = false;

sim_script_pass script_pass = nullptr;
sim_script_release script_release = nullptr;
// Set when this cycle took the script branch.  A script that fails is released at the
// end of its pass, but the behaviour passes come back only with the next cycle: the apes
// that ran the script this minute must not also hear and act on their own.
bool script_branch = false;

bool behaviour_passes_run() {
    return script_pass == nullptr && !script_branch;
}

// --- work functions handed to the executor ---

int32_t body_item(void* group, void* ape, void*) {
    ape_body_pass(static_cast<simulation_group*>(group), static_cast<being*>(ape));
    return 0;
}

int32_t listen_item(void* group, void* ape, void*) {
    ape_listen(static_cast<simulation_group*>(group), static_cast<being*>(ape));
    return 0;
}

int32_t energy_item(void* group, void* ape, void*) {
    ape_energy_pass(static_cast<simulation_group*>(group), static_cast<being*>(ape), &honor_full);
    return 0;
}

int32_t honor_item(void*, void* ape, void*) {
    honor_rescale(static_cast<being*>(ape));
    return 0;
}

// --- the steps ---

uint32_t step_land(simulation_group* group) {
    if (group->land != nullptr) {
        land_cycle(group->land);
        weather_cycle(group->land);
    }
    return 0;
}

uint32_t step_body(simulation_group* group) {
    return sim_cycle_post(group, body_item, nullptr, 32);
}

// On the calling thread in array order: a script reads and writes other apes.
uint32_t step_script(simulation_group* group) {
    script_branch = script_pass != nullptr;
    if (!script_branch) {
        return 0;
    }
    bool failed = false;
    uint32_t count = group->num;
    for (uint32_t i = 0; i < count && !failed; i++) {
        being* ape = &group->beings[i];
        if (ape_awake_level(group, ape) != awake_asleep && script_pass(group, ape) == -1) {
            failed = true;
        }
    }
    if (failed) {
        sim_script_release release = script_release;
        script_pass = nullptr;
        script_release = nullptr;
        if (release != nullptr) {
            release();
        }
    }
    return 0;
}

uint32_t step_listen(simulation_group* group) {
    if (!behaviour_passes_run()) {
        return 0;
    }
    return sim_cycle_post(group, listen_item, nullptr, 32);
}

// On the calling thread in array order: meetings, births, carrying and suckling write a
// second ape, so one ape at a time keeps the world free of thread timing.  The count is
// taken once, so an ape born in this pass is first cycled in the next.
uint32_t step_being(simulation_group* group) {
    if (!behaviour_passes_run()) {
        return 0;
    }
    uint32_t count = group->num;
    for (uint32_t i = 0; i < count; i++) {
        being* ape = &group->beings[i];
        if (ape_awake_level(group, ape) != awake_asleep) {
            ape_cycle(group, ape);
        }
    }
    return 0;
}

// The energy pass and the honor rescale go to the workers in batches like the other
// passes rather than one item per ape: their work per ape is small, and posting 162
// items one by one cost more than the passes themselves.  The world is the same.
constexpr uint32_t energy_batch = 32;

uint32_t step_energy(simulation_group* group) {
    honor_full.store(false);
    return sim_cycle_post(group, energy_item, nullptr, energy_batch);
}

uint32_t step_honor(simulation_group* group) {
    if (!honor_full.load()) {
        return 0;
    }
    return sim_cycle_post(group, honor_item, nullptr, energy_batch);
}

uint32_t step_death(simulation_group* group) {
    death_pass(group, &death);
    death_done = true;
    return 0;
}

uint32_t step_population(simulation_group* group) {
    if (death_done) {
        population_update(group, &death);
        death_done = false;
    }
    return 0;
}

// Without wall-clock updates the count may pass 2^31; it wraps in 32 bits.
uint32_t step_counter(simulation_group* group) {
    script_branch = false; // the cycle is over; the next one chooses its branch afresh
    group->count_cycles =
        static_cast<int32_t>(static_cast<uint32_t>(group->count_cycles) + group->num);
    if (group->real_time - group->last_time > 60) {
        group->last_time = group->real_time;
        group->delta_cycles = group->count_cycles;
        group->count_cycles = 0;
    }
    return 0;
}

struct cycle_row {
    const char* name;
    uint32_t (*run)(simulation_group* group);
};

// The order of a cycle.  Rows marked "joins here" are the places of passes that the
// program does not have yet; each goes in at its mark with the batching given.
constexpr cycle_row cycle_table[cycle_steps] = {
    {"land", step_land},
    {"body", step_body}, // the brain probes join inside `ape_body_pass`
    {"script", step_script},
    {"listen", step_listen},
    // episodic memory (`episodic_cycle`, batches of 32, only without a script) joins here
    {"being", step_being},
    // drives (`drives_cycle`, batches of 32, only without a script) joins here
    // brain (`brain_cycle`, batches of 16) joins here
    // braincode: two runs per ape with fresh offsets (batches of 32) joins here
    {"energy", step_energy},
    {"honor", step_honor},
    {"death", step_death},
    {"population", step_population},
    // social space (`social_space_cycle`, batches of 32) joins here
    // social space commit (`social_space_commit`, one item per ape) joins here
    {"counter", step_counter},
};

} // namespace

uint32_t sim_cycle_post(simulation_group* group, execute_function pass, void* data2,
                        uint32_t batch) {
    uint32_t items = 0;
    uint32_t count = group->num;
    if (batch <= 1) {
        for (uint32_t i = 0; i < count; i++) {
            execute_add(pass, group, &group->beings[i], data2, 1, 0);
            items++;
        }
    } else {
        items = execute_group(group, pass, batch);
    }
    execute_wait();
    return items;
}

uint32_t sim_cycle_step(simulation_group* group, uint32_t step) {
    if (step >= cycle_steps) {
        return 0;
    }
    return cycle_table[step].run(group);
}

const char* sim_cycle_step_name(uint32_t step) {
    return step < cycle_steps ? cycle_table[step].name : "";
}

void sim_cycle() {
    simulation_group* group = sim_group();
    for (uint32_t step = 0; step < cycle_steps; step++) {
        cycle_table[step].run(group);
    }
}

void sim_cycle_set_script(sim_script_pass pass, sim_script_release release) {
    script_pass = pass;
    script_release = release;
}

bool sim_cycle_script_loaded() {
    return script_pass != nullptr;
}

} // namespace kivaro

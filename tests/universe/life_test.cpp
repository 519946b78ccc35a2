// A world that lives: over whole runs apes are born and die, families appear in the social
// graphs, and the world is one and the same on the workers and on one thread.
#include "world_hash.h"

#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/reproduction.h"
#include "sim/entity/social.h"
#include "sim/universe/cycle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kivaro {
namespace {

// Under the sanitizers a cycle takes many times longer: the short run stops soon after
// its birth (at cycle 112) and the pins are left to the plain builds.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool check_pins = false;
constexpr int birth_run_cycles = 200;
#else
constexpr bool check_pins = true;
constexpr int birth_run_cycles = 2000;
#endif

std::unique_ptr<world> make_world(uint32_t seed, int workers) {
    auto w = std::make_unique<world>(workers > 0 ? workers : 1);
    EXPECT_NE(sim_init(w.get(), seed, init_start, display_area_size, map_frame_offset), nullptr);
    execute_set_serial(&w->exec, workers == 0);
    return w;
}

// What a run has seen so far.
struct life_tally {
    uint32_t births = 0;
    uint32_t deaths = 0;
    uint32_t most_apes = 0;
    // Kin entries seen in a living ape's graph: mother or father, a child, a sibling, a
    // grandparent.
    bool parent = false;
    bool child = false;
    bool sibling = false;
    bool grandparent = false;
};

// One cycle, step by step, counting the births of the being pass and the deaths of the
// death pass.
void cycle_counting(world* w, life_tally* tally) {
    simulation_group* g = &w->group;
    world_make_current(w);
    for (uint32_t step = 0; step < cycle_steps; step++) {
        uint32_t before = g->num;
        sim_cycle_step(w, step);
        if (step == cycle_being && g->num > before) {
            tally->births += g->num - before;
        }
        if (step == cycle_population && g->num < before) {
            tally->deaths += before - g->num;
        }
    }
    if (g->num > tally->most_apes) {
        tally->most_apes = g->num;
    }
}

void look_for_kin(const world* w, life_tally* tally) {
    const simulation_group* g = &w->group;
    for (uint32_t i = 0; i < g->num; i++) {
        for (int e = social_first_ape; e <= social_last_ape; e++) {
            uint8_t r = g->beings[i].social[e].relationship;
            tally->parent |= r == kin_mother || r == kin_father;
            tally->child |= r == kin_daughter || r == kin_son;
            tally->sibling |= r == kin_sister || r == kin_brother;
            tally->grandparent |= r >= kin_maternal_grandmother && r <= kin_paternal_grandfather;
        }
    }
}

// --- a birth within a short run ---

// Founders are not pregnant and a pregnancy takes more than two days, so the short run
// starts with one: the first female founder has conceived by the first male two days
// before the world's first morning, through the library's own conception.
void start_with_a_pregnancy(world* w) {
    simulation_group* g = &w->group;
    being* mother = nullptr;
    being* father = nullptr;
    for (uint32_t i = 0; i < g->num; i++) {
        being* ape = &g->beings[i];
        if (genome_female(ape->genetics) ? mother == nullptr : father == nullptr) {
            (genome_female(ape->genetics) ? mother : father) = ape;
        }
    }
    ASSERT_NE(mother, nullptr);
    ASSERT_NE(father, nullptr);
    social_conceive(mother, father, g);
    mother->date_of_conception[0] = static_cast<uint16_t>(g->land->date[0] - 2);
}

constexpr uint32_t birth_seed = 0x5EED1234;
constexpr const char* birth_hash =
    "aa1c77370d931986d55aa9dbc9bf83bb1df3db40edd7b71edccd6eaa2ae83230";

TEST(Life, ADueMothersWorldHoldsABirthAndIsOneWorldOnWorkersAndOneThread) {
    std::unique_ptr<world> workers = make_world(birth_seed, 4);
    std::unique_ptr<world> alone = make_world(birth_seed, 0);
    start_with_a_pregnancy(workers.get());
    start_with_a_pregnancy(alone.get());
    life_tally tally;
    life_tally tally_alone;
    for (int i = 0; i < birth_run_cycles; i++) {
        cycle_counting(workers.get(), &tally);
        cycle_counting(alone.get(), &tally_alone);
    }
    look_for_kin(workers.get(), &tally);
    EXPECT_GE(tally.births, 1u);
    EXPECT_EQ(tally_alone.births, tally.births);
    EXPECT_TRUE(tally.parent);
    EXPECT_TRUE(tally.child);
    // The newborns' book lines name their mothers.
    const simulation_group* g = &workers->group;
    uint32_t named = 0;
    for (uint32_t i = 0; i < g->num; i++) {
        named += lineage_of(g, i).mother.first_name != 0 ? 1 : 0;
    }
    EXPECT_GE(named, 1u);
    std::string hash = world_hash(workers.get());
    EXPECT_EQ(world_hash(alone.get()), hash);
    if (check_pins) {
        EXPECT_EQ(hash, birth_hash);
    }
}

} // namespace
} // namespace kivaro

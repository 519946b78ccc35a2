// A world that lives: over whole runs apes are born and die, families appear in the social
// graphs, and the world is one and the same on the workers and on one thread.
//
// The long runs (100 simulated days of several seeds) carry the CTest label `long`; the
// default suite keeps a run of 2,000 cycles that holds a birth.
#include "world_hash.h"

#include "sim/entity/ape.h"
#include "sim/entity/death.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/names.h"
#include "sim/entity/reproduction.h"
#include "sim/entity/social.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/cycle.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// A death record kept beside a run, and what the run saw of the apes it names: the
// parents each newborn had at its birth, and the columns each death must be written with.
struct death_watch {
    text_buffer_owner record{text_buffer_create()};
    std::map<std::pair<uint16_t, uint16_t>, ape_parents> born; // by the newborn's name values
    std::vector<std::vector<std::string>> deaths;

    explicit death_watch(world* w) {
        EXPECT_EQ(death_record_start(record.get()), 0);
        w->group.death_record = record.get();
    }
};

std::string parent_text(const lineage_parent& parent) {
    if (parent.first_name == 0 && parent.family_name == 0) {
        return "";
    }
    char name[full_name_bytes];
    name_values_text(name, parent.first_name, parent.family_name);
    return name;
}

// A newborn's parents as the book writes them at its birth; its own graph, freshly linked
// to the family, names the same mother, and the same father whenever he was alive to link.
void watch_births(const simulation_group* g, uint32_t from, death_watch* watch) {
    for (uint32_t i = from; i < g->num; i++) {
        const being* newborn = &g->beings[i];
        ape_parents parents = lineage_of(g, i);
        ape_lineage_record graph = ape_lineage(newborn);
        EXPECT_EQ(parents.mother.first_name, graph.mother_first);
        EXPECT_EQ(parents.mother.family_name, graph.mother_family);
        if (graph.father_first != 0 || graph.father_family != 0) {
            EXPECT_EQ(parents.father.first_name, graph.father_first);
            EXPECT_EQ(parents.father.family_name, graph.father_family);
        }
        watch->born[{ape_first_name_code(newborn), ape_family_name_code(newborn)}] = parents;
    }
}

// Before the death pass: the columns of every ape it is about to remove, in array order.
void watch_deaths(const simulation_group* g, death_watch* watch) {
    const land* l = g->land;
    for (uint32_t i = 0; i < g->num; i++) {
        const being* ape = &g->beings[i];
        if (ape->stored_energy != 0) {
            continue;
        }
        char time[32];
        std::snprintf(time, sizeof time, "%u/%u %02u:%02u", unsigned{l->date[0]},
                      unsigned{l->date[1]}, l->time / 60u, l->time % 60u);
        char name[full_name_bytes];
        ape_name_text(ape, name);
        // Founders have no parents; every other ape was born in the run.
        ape_parents parents{};
        auto known = watch->born.find({ape_first_name_code(ape), ape_family_name_code(ape)});
        if (known != watch->born.end()) {
            parents = known->second;
        }
        uint32_t age = static_cast<uint32_t>(land_days(l->date) - land_days(ape->date_of_birth));
        watch->deaths.push_back({time, name, genome_female(ape->genetics) ? "F" : "M",
                                 std::to_string(age), std::to_string(ape->generation_min),
                                 std::to_string(ape->generation_max), parent_text(parents.mother),
                                 parent_text(parents.father), std::to_string(ape->location[0]),
                                 std::to_string(ape->location[1])});
    }
}

// The record's lines after its header, each cut at its commas.
std::vector<std::vector<std::string>> death_record_rows(const text_buffer* record) {
    std::string text(reinterpret_cast<const char*>(record->data), record->cursor);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line + "\n", death_record_header);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(lines, line)) {
        std::vector<std::string> columns(1);
        for (char c : line) {
            if (c == ',') {
                columns.emplace_back();
            } else {
                columns.back().push_back(c);
            }
        }
        rows.push_back(columns);
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    return rows;
}

// One cycle, step by step, counting the births of the being pass and the deaths of the
// death pass.
void cycle_counting(world* w, life_tally* tally, death_watch* watch = nullptr) {
    simulation_group* g = &w->group;
    world_make_current(w);
    for (uint32_t step = 0; step < cycle_steps; step++) {
        uint32_t before = g->num;
        if (step == cycle_death && watch != nullptr) {
            watch_deaths(g, watch);
        }
        sim_cycle_step(w, step);
        if (step == cycle_being && g->num > before) {
            tally->births += g->num - before;
            if (watch != nullptr) {
                watch_births(g, before, watch);
            }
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
    "1897b5e8abcadd7bf8b624ed403276dde031e1bf4444a26da07b86084f78a4e1";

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

// --- 100 days of several seeds ---

// What a seed's first 100 days hold.  Births are rare: an ape's sex drive rises only
// while it is awake and not walking faster than 8, and courting needs two such apes in
// sight of each other.  Of seven seeds tried, 7 and 42 have births in their first 100
// days, two each (twins: the first child is no longer a newborn after three days, and the
// mother, still pregnant, bears the same genome again); 0x5EED1234 has none.
struct long_life {
    uint32_t seed;
    uint32_t births;
    uint32_t deaths;
    const char* hash; // after 100 days
};

constexpr long_life long_lives[] = {
    {7, 2, 18, "615d06faa658733f944fb67cc04d346f76357c5fa9d23498b9e1a903b6115797"},
    {42, 2, 4, "ea71665497e9acebd27b656f901b7bcaf1b16a1dc7b9c501c5bf423a8925c070"},
    {0x5EED1234, 0, 1, "5d1f446022edf3424347cbf930bb3adafb1cabbcf7f29e655213f3a6cdb22e1e"},
};

// One run: the seed's world on the workers or on the calling thread alone.
struct long_run {
    long_life life;
    int workers; // 0: everything on the calling thread
};

std::vector<long_run> long_runs() {
    std::vector<long_run> runs;
    for (const long_life& life : long_lives) {
        runs.push_back({life, 4});
        runs.push_back({life, 0});
    }
    return runs;
}

class LifeLong : public ::testing::TestWithParam<long_run> {};

// Each seed runs once on four workers and once on one thread, as tests of their own so
// that they run at the same time; both must give the pinned world, so that any worker
// count and any run of the program give the same 100 days.  The world keeps a death
// record all along, which must leave it the pinned world too.
TEST_P(LifeLong, HundredDaysOfBirthsDeathsAndFamiliesAreOneWorld) {
    const long_life& life = GetParam().life;
    std::unique_ptr<world> w = make_world(life.seed, GetParam().workers);
    death_watch watch(w.get());
    life_tally tally;
    for (int day = 1; day <= 100; day++) {
        for (int minute = 0; minute < 1440; minute++) {
            cycle_counting(w.get(), &tally, &watch);
        }
        look_for_kin(w.get(), &tally);
    }
    // One line for every death, with the ape's own columns and the parents it was born to.
    std::vector<std::vector<std::string>> rows = death_record_rows(watch.record.get());
    EXPECT_EQ(rows.size(), tally.deaths);
    EXPECT_EQ(watch.deaths.size(), tally.deaths);
    for (size_t i = 0; i < rows.size() && i < watch.deaths.size(); i++) {
        ASSERT_EQ(rows[i].size(), 10u) << "death " << i;
        EXPECT_EQ(rows[i], watch.deaths[i]) << "death " << i;
    }
    w->group.death_record = nullptr;
    EXPECT_LT(tally.most_apes, w->group.max);
    // Every birth writes the family into the graphs: the newborn names its mother and
    // father, the parents their child, and a second child its sibling.
    if (tally.births > 0) {
        EXPECT_TRUE(tally.parent);
        EXPECT_TRUE(tally.child);
    }
    if (tally.births > 1) {
        EXPECT_TRUE(tally.sibling);
    }
    size_t born_dead = 0;
    for (const std::vector<std::string>& death : watch.deaths) {
        born_dead += death[6].empty() ? 0 : 1;
    }
    std::string hash = world_hash(w.get());
    std::printf("seed %u after 100 days: %u births, %u deaths (%zu of apes born in the run), "
                "%u apes at most, %u now, %s\n",
                life.seed, tally.births, tally.deaths, born_dead, tally.most_apes, w->group.num,
                hash.c_str());
    if (check_pins) {
        EXPECT_EQ(tally.births, life.births) << "seed " << life.seed;
        EXPECT_EQ(tally.deaths, life.deaths) << "seed " << life.seed;
        EXPECT_EQ(hash, life.hash) << "seed " << life.seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LifeLong, ::testing::ValuesIn(long_runs()),
                         [](const ::testing::TestParamInfo<long_run>& info) {
                             return "seed_" + std::to_string(info.param.life.seed) +
                                    (info.param.workers > 0 ? "_workers" : "_one_thread");
                         });

} // namespace
} // namespace kivaro

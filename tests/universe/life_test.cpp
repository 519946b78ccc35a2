// A world that lives: over whole runs apes are born and die, families appear in the social
// graphs, and the world is one and the same on the workers and on one thread.
//
// The long runs (100 simulated days and a simulated year of several seeds) carry the CTest
// label `long`; the default suite keeps a run of 2,000 cycles that holds a birth and a full
// island that refuses births and runs on.
#include "life_world.h"
#include "due_mothers.h"
#include "world_hash.h"

#include "bench/bench_world.h"

#include "sim/entity/ape.h"
#include "sim/entity/death.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/names.h"
#include "sim/entity/reproduction.h"
#include "sim/entity/social.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/console_report.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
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

// Why an ape's energy ran out: in the energy pass while in the water or on land (the
// cost of moving and of living, drowning or starving; the old age that also strikes there
// comes after 29 years, past these runs), in the body pass (illness), or in any other step
// (hurt: fights, shows of force and parasites in the being cycle, blows of a braincode,
// and a test's own setting of energy between cycles).
enum death_cause : int { death_drowned, death_starved, death_illness, death_hurt, death_causes };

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
    // Why the dead died, by the step of the cycle in which their energy ran out.
    std::array<uint32_t, death_causes> causes{};
    // The same for the apes that died younger than 30 days.
    std::array<uint32_t, death_causes> young_causes{};
    uint32_t young_deaths = 0;
    uint16_t highest_generation = 0; // of any ape born so far
    std::vector<int64_t> birth_days; // the day count (`land_days`) of every birth
};

// A death record kept beside a run, and what the run saw of the apes it names: the
// parents each newborn had at its birth, and the columns each death must be written with.
struct death_watch {
    text_buffer_owner record{text_buffer_create()};
    std::map<std::pair<uint16_t, uint16_t>, ape_parents> born; // by the newborn's name values
    std::vector<std::vector<std::string>> deaths;

    explicit death_watch(world* w) {
        EXPECT_EQ(death_record_start(record.get()), 0);
        w->death_record = record.get();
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
void watch_births(const pass_context& pass, uint32_t from, death_watch* watch) {
    for (uint32_t i = from; i < pass.apes.num; i++) {
        const being* newborn = &pass.apes.beings[i];
        ape_parents parents = lineage_of(pass, i);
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
void watch_deaths(const ape_array& g, death_watch* watch) {
    const land* l = g.land;
    for (uint32_t i = 0; i < g.num; i++) {
        const being* ape = &g.beings[i];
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

// The cause of death of an ape whose energy ran out in `step`.
death_cause death_cause_of(const ape_array& g, const being* ape, uint32_t step) {
    if (step == cycle_body) {
        return death_illness;
    }
    if (step != cycle_energy) {
        return death_hurt;
    }
    int32_t slope[2] = {0, 0};
    int32_t height = 0;
    land_slope(ape->location, slope, &height, g.land);
    return height < g.land->tide_level ? death_drowned : death_starved;
}

// Before the death pass: why each ape about to be removed died, by the step that took
// its energy to 0 (`emptied`, by slot).
void tally_causes(const ape_array& g, const std::vector<uint32_t>& emptied, life_tally* tally) {
    for (uint32_t i = 0; i < g.num; i++) {
        const being* ape = &g.beings[i];
        if (ape->stored_energy != 0) {
            continue;
        }
        death_cause cause = death_cause_of(g, ape, emptied[i]);
        tally->causes[cause]++;
        if (land_days(g.land->date) - land_days(ape->date_of_birth) < 30) {
            tally->young_causes[cause]++;
            tally->young_deaths++;
        }
    }
}

// One cycle, step by step, counting the births of the being pass and the deaths of the
// death pass and what caused them.
void cycle_counting(world* w, life_tally* tally, death_watch* watch = nullptr) {
    ape_array& g = w->apes;
    world_make_current(w);
    // The step in which each slot's energy was first seen at 0 (cycle_steps: not yet).
    std::vector<uint32_t> emptied(g.max, cycle_steps);
    for (uint32_t step = 0; step < cycle_steps; step++) {
        uint32_t before = g.num;
        if (step == cycle_death) {
            tally_causes(g, emptied, tally);
            if (watch != nullptr) {
                watch_deaths(g, watch);
            }
        }
        sim_cycle_step(w, step);
        if (step < cycle_death) {
            for (uint32_t i = 0; i < g.num; i++) {
                if (g.beings[i].stored_energy == 0 && emptied[i] == cycle_steps) {
                    emptied[i] = step;
                }
            }
        }
        if (step == cycle_being && g.num > before) {
            tally->births += g.num - before;
            for (uint32_t i = before; i < g.num; i++) {
                tally->highest_generation =
                    std::max(tally->highest_generation, g.beings[i].generation_max);
                tally->birth_days.push_back(land_days(g.land->date));
            }
            if (watch != nullptr) {
                watch_births(world_pass_context(w), before, watch);
            }
        }
        if (step == cycle_population && g.num < before) {
            tally->deaths += before - g.num;
        }
    }
    if (g.num > tally->most_apes) {
        tally->most_apes = g.num;
    }
}

void look_for_kin(const world* w, life_tally* tally) {
    const ape_array& g = w->apes;
    for (uint32_t i = 0; i < g.num; i++) {
        for (int e = social_first_ape; e <= social_last_ape; e++) {
            uint8_t r = g.beings[i].social[e].relationship;
            tally->parent |= r == kin_mother || r == kin_father;
            tally->child |= r == kin_daughter || r == kin_son;
            tally->sibling |= r == kin_sister || r == kin_brother;
            tally->grandparent |= r >= kin_maternal_grandmother && r <= kin_paternal_grandfather;
        }
    }
}

// --- a birth within a short run ---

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
    const ape_array& g = workers->apes;
    const pass_context pass = world_pass_context(workers.get());
    uint32_t named = 0;
    for (uint32_t i = 0; i < g.num; i++) {
        named += lineage_of(pass, i).mother.first_name != 0 ? 1 : 0;
    }
    EXPECT_GE(named, 1u);
    std::string hash = world_hash(workers.get());
    EXPECT_EQ(world_hash(alone.get()), hash);
    if (check_pins) {
        EXPECT_EQ(hash, birth_hash);
    }
}

// --- a full island ---

// The array holds 648 records and a birth needs room for two, so a living island grows to
// 647 apes at most.  Full, due mothers awake on land give no birth and the world runs on;
// when one ape dies, a birth fills its room and the island is full again.  The last slot
// is never written, and the world is the same on the workers and on one thread.
TEST(Life, AFullIslandRefusesBirthsRunsOnAndRefillsToItsBound) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int stretch = 15;
#else
    constexpr int stretch = 120;
#endif
    std::string hashes[2];
    for (int workers : {4, 0}) {
        SCOPED_TRACE(workers);
        bench_world full(birth_seed, bench_most_apes, workers > 0 ? workers : 1);
        world* w = &full.w;
        execute_set_serial(&w->exec, workers == 0);
        ape_array& g = w->apes;
        ASSERT_EQ(g.num, g.max - 1);
        start_pregnancies(world_pass_context(w), 24);
        being* last = &g.beings[g.max - 1];
        std::memset(static_cast<void*>(last), 0xA5, being_size);
        std::vector<uint8_t> untouched(being_size, 0xA5);

        life_tally tally;
        for (int i = 0; i < stretch; i++) {
            cycle_counting(w, &tally);
            ASSERT_LE(g.num, g.max - 1);
        }
        EXPECT_EQ(tally.births, 0u);
        ASSERT_EQ(g.num, g.max - 1); // nobody died meanwhile: still no room

        // One ape that is not a due mother comes to the end of its energy.  (Only one
        // birth follows whatever the room: the other due mothers take that newborn for
        // theirs and carry it.)
        for (uint32_t i = g.num; i-- > 0;) {
            being* ape = &g.beings[i];
            if (ape->date_of_conception[0] == 0 && ape->date_of_conception[1] == 0) {
                ape->stored_energy = 0;
                break;
            }
        }
        for (int i = 0; i < 120 && tally.births == 0; i++) {
            cycle_counting(w, &tally);
            ASSERT_LE(g.num, g.max - 1);
        }
        EXPECT_EQ(tally.deaths, 1u);
        EXPECT_EQ(tally.births, 1u);
        EXPECT_EQ(g.num, g.max - 1);
        EXPECT_EQ(std::memcmp(last, untouched.data(), being_size), 0);
        hashes[workers > 0 ? 0 : 1] = world_hash(w);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

// --- the turn of a millennium ---

// A world lives across the end of a millennium (36,400 days, a hundred years): a
// conception in the old one gives a birth in the new, the pregnancy ends by the count of
// days across the turn, ages run on, and the reports, the death record and the file say
// the new date.  The mother's children carry generations above 1, as in a world that has
// run for long.
TEST(Life, AWorldLivesOnAcrossTheTurnOfAMillennium) {
    std::unique_ptr<world> w = make_world(birth_seed, 4);
    ape_array& g = w->apes;
    land* l = g.land;
    // 30-day-old founders on the evening of the millennium's last day.
    l->date[0] = 36399;
    l->time = 20 * 60;
    for (uint32_t i = 0; i < g.num; i++) {
        g.beings[i].date_of_birth[0] = 36369;
    }
    start_with_a_pregnancy(w.get());
    being* mother = nullptr;
    for (uint32_t i = 0; i < g.num && mother == nullptr; i++) {
        if (g.beings[i].date_of_conception[0] != 0) {
            mother = &g.beings[i];
        }
    }
    ASSERT_NE(mother, nullptr);
    // Conceived yesterday, by parents of generations 2..4 and 3: the child's are 3..5.
    mother->date_of_conception[0] = 36398;
    mother->child_generation_min = 2;
    mother->child_generation_max = 4;
    death_watch watch(w.get());
    life_tally tally;
    int cycles = 0;
    while (tally.births == 0 && cycles < 1440) {
        cycle_counting(w.get(), &tally, &watch);
        cycles++;
    }
    ASSERT_EQ(tally.births, 1u);
    EXPECT_EQ(l->date[1], 1);
    EXPECT_EQ(l->date[0], 0);
    const being* newborn = &g.beings[g.num - 1];
    EXPECT_EQ(newborn->date_of_birth[0], 0);
    EXPECT_EQ(newborn->date_of_birth[1], 1);
    EXPECT_EQ(newborn->generation_min, 3);
    EXPECT_EQ(newborn->generation_max, 5);
    EXPECT_EQ(ape_age_days(l, newborn), 0u);
    EXPECT_EQ(ape_age_days(l, &g.beings[1]), 31u);
    std::string stats;
    report_parameters(world_pass_context(w.get()), nullptr, const_cast<being*>(newborn), &stats);
    EXPECT_NE(stats.find("\nGeneration 3:5\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\nAge in days: 0\n"), std::string::npos) << stats;

    // A death in the new millennium is written with its date and the age across the turn.
    // (The array closes up behind the dead: the mother is found again by her name.)
    const uint16_t mother_first = ape_first_name_code(mother);
    const uint16_t mother_family = ape_family_name_code(mother);
    being* dying = mother == &g.beings[0] ? &g.beings[1] : &g.beings[0];
    dying->stored_energy = 0;
    cycle_counting(w.get(), &tally, &watch);
    std::vector<std::vector<std::string>> rows = death_record_rows(watch.record.get());
    ASSERT_EQ(rows.size(), tally.deaths);
    ASSERT_GE(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].substr(0, 4), "0/1 ");
    EXPECT_EQ(rows[0][3], "31");
    w->death_record = nullptr;
    mother = ape_find_by_name(mother_family, mother_first, world_pass_context(w.get()));
    ASSERT_NE(mother, nullptr);

    // The file keeps the date, the births and the generations.
    text_buffer_owner file(simulation_file_build(w.get()));
    ASSERT_NE(file, nullptr);
    std::unique_ptr<world> opened = make_world(birth_seed, 4);
    ASSERT_EQ(simulation_file_load(opened.get(), file.get()), 0);
    const ape_array& o = opened->apes;
    EXPECT_EQ(o.land->date[0], 0);
    EXPECT_EQ(o.land->date[1], 1);
    ASSERT_EQ(o.num, g.num);
    const being* reopened = &o.beings[o.num - 1];
    EXPECT_EQ(reopened->date_of_birth[1], 1);
    EXPECT_EQ(reopened->generation_min, 3);
    EXPECT_EQ(reopened->generation_max, 5);

    // Conceived on the millennium's last day but one, the pregnancy and the care of the
    // newborn end once six days have passed, counted across the turn: on day 5, at the
    // mother's first cycle awake.
    for (uint16_t day : {4, 5}) {
        l->date[0] = day;
        l->time = 719;
        ASSERT_NE(mother->date_of_conception[0], 0);
        cycle_counting(w.get(), &tally);
        mother = ape_find_by_name(mother_family, mother_first, world_pass_context(w.get()));
        ASSERT_NE(mother, nullptr);
    }
    EXPECT_EQ(mother->date_of_conception[0], 0);
    EXPECT_EQ(mother->date_of_conception[1], 0);
}

// --- 100 days of several seeds ---

// What a seed's first 100 days hold: about 30 births each, and fewer deaths than births.
struct long_life {
    uint32_t seed;
    uint32_t births;
    uint32_t deaths;
    const char* hash; // at the end of the run
};

constexpr long_life long_lives[] = {
    {7, 30, 15, "c5336adcf4d5bc90fd31a1e86079f462fbb7be2de57c2652577a535b2dbbd5cf"},
    {42, 31, 8, "1b2013b8dec867c606b8006d7a0818511777863577de2d048d0cdf6371f82e55"},
    {0x5EED1234, 33, 7, "cfb195c7596b2accb0d8c74360b77e6f6558275e4dec6afc71c8fe350adbce44"},
};

// One run: the seed's world on the workers or on the calling thread alone.
struct long_run {
    long_life life;
    int workers; // 0: everything on the calling thread
};

template <size_t seeds> std::vector<long_run> long_runs(const long_life (&lives)[seeds]) {
    std::vector<long_run> runs;
    for (const long_life& life : lives) {
        runs.push_back({life, 4});
        runs.push_back({life, 0});
    }
    return runs;
}

std::string long_run_name(const ::testing::TestParamInfo<long_run>& info) {
    return "seed_" + std::to_string(info.param.life.seed) +
           (info.param.workers > 0 ? "_workers" : "_one_thread");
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
    w->death_record = nullptr;
    // Every death has its one cause.
    EXPECT_EQ(std::accumulate(tally.causes.begin(), tally.causes.end(), 0u), tally.deaths);
    EXPECT_LT(tally.most_apes, w->apes.max);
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
                life.seed, tally.births, tally.deaths, born_dead, tally.most_apes, w->apes.num,
                hash.c_str());
    if (check_pins) {
        EXPECT_EQ(tally.births, life.births) << "seed " << life.seed;
        EXPECT_EQ(tally.deaths, life.deaths) << "seed " << life.seed;
        EXPECT_EQ(hash, life.hash) << "seed " << life.seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LifeLong, ::testing::ValuesIn(long_runs(long_lives)),
                         long_run_name);

// --- a year of several seeds ---

// One line of what a run holds so far, for the long runs' output.
void print_tally(uint32_t seed, int day, const world* w, const life_tally& t) {
    std::printf("seed %u day %d: %u apes, %u births, %u deaths (%u drowned, %u starved on land, "
                "%u ill, %u hurt; %u younger than 30 days: %u drowned, %u starved, %u ill, "
                "%u hurt), highest generation %u\n",
                seed, day, w->apes.num, t.births, t.deaths, t.causes[death_drowned],
                t.causes[death_starved], t.causes[death_illness], t.causes[death_hurt],
                t.young_deaths, t.young_causes[death_drowned], t.young_causes[death_starved],
                t.young_causes[death_illness], t.young_causes[death_hurt],
                unsigned{t.highest_generation});
    std::fflush(stdout);
}

// The longest stretch of days without a birth between `first` and `last`, given the day
// of every birth in between.
int64_t longest_without_birth(std::vector<int64_t> births, int64_t first, int64_t last) {
    births.push_back(last);
    int64_t longest = 0;
    int64_t since = first;
    for (int64_t day : births) {
        longest = std::max(longest, day - since);
        since = day;
    }
    return longest;
}

// What a seed's first year holds: more than 100 births each, and half as many deaths or fewer.
constexpr long_life year_lives[] = {
    {7, 112, 55, "400867f68398c624357b973634cadd632a2ee59e910753fbb50c3664298476f1"},
    {42, 117, 31, "7bf5b125af107fd5b59b4d8a98fc46d5ba9150bd68d4b70e760b30e846522ebd"},
    {1, 102, 34, "2b4f266c283234c6bc0381a838e13ba5be63463253c3c2946deedfda0a3ca7b6"},
};

class LifeYearLong : public ::testing::TestWithParam<long_run> {};

// A world lives on: a year of each seed has births in every stretch of 60 days, never
// empties, ends with more apes than its 162 founders and reaches the founders'
// grandchildren.  Each seed runs on four workers and on one thread as tests of their own,
// and both must give the pinned world.
TEST_P(LifeYearLong, AYearHasBirthsEveryTwoMonthsAndGrandchildrenOnAnyWorkers) {
    const long_life& life = GetParam().life;
    std::unique_ptr<world> w = make_world(life.seed, GetParam().workers);
    const uint32_t founders = w->apes.num;
    const int64_t first_day = land_days(w->apes.land->date);
    life_tally tally;
    uint32_t fewest = founders;
    for (int day = 1; day <= 365; day++) {
        for (int minute = 0; minute < 1440; minute++) {
            cycle_counting(w.get(), &tally);
        }
        fewest = std::min(fewest, w->apes.num);
        if (day == 30 || day == 100 || day == 200 || day == 365) {
            print_tally(life.seed, day, w.get(), tally);
        }
    }
    EXPECT_GT(fewest, 0u);
    EXPECT_GT(w->apes.num, founders);
    EXPECT_LE(longest_without_birth(tally.birth_days, first_day, first_day + 365), 60);
    EXPECT_GE(tally.highest_generation, 2);
    EXPECT_EQ(std::accumulate(tally.causes.begin(), tally.causes.end(), 0u), tally.deaths);
    std::string hash = world_hash(w.get());
    std::printf("seed %u after a year: %s\n", life.seed, hash.c_str());
    if (check_pins) {
        EXPECT_EQ(tally.births, life.births) << "seed " << life.seed;
        EXPECT_EQ(tally.deaths, life.deaths) << "seed " << life.seed;
        EXPECT_EQ(hash, life.hash) << "seed " << life.seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LifeYearLong, ::testing::ValuesIn(long_runs(year_lives)),
                         long_run_name);

} // namespace
} // namespace kivaro

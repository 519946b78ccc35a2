#include "sim/universe/cycle.h"

#include "island.h"

#include "bench/bench_world.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/brain.h"
#include "sim/entity/death.h"
#include "sim/entity/lineage.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/execute.h"
#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kivaro {
namespace {

std::string error_text(int32_t slot) {
    char text[error_line_bytes];
    error_line(slot, text);
    return text;
}

// One simulation block and one island for the program, as in the windowed program;
// each test puts its own apes on it and starts the clock at its first morning.
class CycleWorld : public IslandTest {
  protected:
    void SetUp() override {
        world_make_current(w);
        group = &w->apes;
        group->land->time = 0;
        group->land->date[0] = 30;
        group->land->date[1] = 0;
        group->remains->count = 0;
        group->remains->next = 0;
        group->num = 0;
        group->select = nullptr;
        error_clear();
        execute_set_serial(&w->exec, false);
    }
    void TearDown() override {
        sim_cycle_set_script(w, nullptr, nullptr);
        execute_set_serial(&w->exec, false);
        error_clear();
    }

    // Puts n plain apes (every gene 0, rested, standing) in slots 0..n-1, on a line
    // across the island, and selects the first.
    void place_apes(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            being* b = &group->beings[i];
            std::memset(static_cast<void*>(b), 0, sizeof(being));
            b->location[0] = static_cast<uint16_t>((1000 + 700 * i) & 32766);
            b->location[1] = static_cast<uint16_t>((16000 + 300 * i) & 32766);
            b->stored_energy = 3000;
            b->height = 2000;
            b->seed[0] = static_cast<uint16_t>(i + 1);
            b->seed[1] = static_cast<uint16_t>(7 * i + 3);
            b->social[0].first_name[1] = static_cast<uint16_t>(512 + (i & 255));
            b->social[0].family_name[1] = static_cast<uint16_t>(i >> 8);
            physiology_init(b);
        }
        group->num = n;
        group->select = n > 0 ? group->beings : nullptr;
    }

    ape_array* group = nullptr;
};

TEST_F(CycleWorld, ClockRollsIntoTheNextMillennium) {
    land* l = group->land;
    l->time = 1439;
    l->date[0] = 36399;
    l->date[1] = 7;
    sim_cycle(w);
    EXPECT_EQ(l->time, 0);
    EXPECT_EQ(l->date[0], 0);
    EXPECT_EQ(l->date[1], 8);
}

TEST_F(CycleWorld, EmptyWorldPostsNothing) {
    group->num = 0;
    group->select = nullptr;
    w->rate.count_cycles = 5;
    for (uint32_t step = 0; step < cycle_steps; step++) {
        EXPECT_EQ(sim_cycle_step(w, step), 0u) << sim_cycle_step_name(step);
    }
    EXPECT_EQ(w->rate.count_cycles, 5);
    EXPECT_EQ(group->num, 0u);
    EXPECT_EQ(group->select, nullptr);
    // Every cycle that ends with no ape says so once.
    EXPECT_EQ(error_count(), 1);
    EXPECT_NE(error_text(0).find("No Apes remain start new run"), std::string::npos);
    sim_cycle(w);
    EXPECT_EQ(error_count(), 2);
}

// A pass context that also counts the calls each ape gets; the work function receives the
// context it was posted with, and each call the second pointer of the post.
struct counted_pass : pass_context {
    explicit counted_pass(const pass_context& from) : pass_context(from) {}
    mutable std::atomic<int> calls[40]{};
    mutable std::atomic<int> with_data2{0};
    int marker = 0; // its address is the second pointer posted
};

int32_t count_visit(void* context, void* ape, void* data2) {
    const auto* counted =
        static_cast<const counted_pass*>(static_cast<const pass_context*>(context));
    counted->calls[static_cast<being*>(ape) - counted->apes.beings].fetch_add(1);
    if (data2 == &counted->marker) {
        counted->with_data2.fetch_add(1);
    }
    return 0;
}

TEST_F(CycleWorld, APassReachesEveryApeOnceWithItsSecondPointer) {
    place_apes(33);
    const struct {
        uint32_t chunk;
        uint32_t items; // helpers posted: one for each chunk beyond the caller's, at most four
    } cases[] = {{32, 1}, {16, 2}, {1, 4}, {40, 0}};
    for (const auto& c : cases) {
        counted_pass counted(world_pass_context(w));
        EXPECT_EQ(sim_cycle_post(counted, count_visit, &counted.marker, c.chunk), c.items)
            << c.chunk;
        for (int i = 0; i < 33; i++) {
            EXPECT_EQ(counted.calls[i].load(), 1) << "ape " << i << " chunk " << c.chunk;
        }
        EXPECT_EQ(counted.calls[33].load(), 0);
        EXPECT_EQ(counted.with_data2.load(), 33);
    }
    // The cycle's own rows share the body pass, hearing and the energy pass among all
    // four workers and the calling thread; the being cycle shares its look-ahead so and
    // then runs on the calling thread, and without the look-ahead posts nothing.
    ASSERT_EQ(w->exec.workers, 4);
    EXPECT_EQ(sim_cycle_step(w, cycle_body), 4u);
    EXPECT_EQ(sim_cycle_step(w, cycle_listen), 4u);
    EXPECT_EQ(sim_cycle_step(w, cycle_being), 4u);
    w->cycle.look_ahead.enabled = false;
    EXPECT_EQ(sim_cycle_step(w, cycle_being), 0u);
    w->cycle.look_ahead.enabled = true;
    EXPECT_EQ(sim_cycle_step(w, cycle_energy), 4u);
    // The honor rescale only after an ape's honor passed 253.
    EXPECT_EQ(sim_cycle_step(w, cycle_honor), 0u);
    group->beings[20].honor = 254;
    sim_cycle_step(w, cycle_energy);
    EXPECT_EQ(sim_cycle_step(w, cycle_honor), 4u);
    EXPECT_EQ(group->beings[20].honor, 219);
}

// However few or many the apes, a pass posts no more items than there are workers (a lone
// ape none: the calling thread takes it), and every ape is cycled exactly once.
TEST_F(CycleWorld, APassPostsAnItemForEachWorkerAtMost) {
    const struct {
        uint32_t apes;
        uint32_t items;
    } cases[] = {{1, 0}, {3, 2}, {4, 3}, {8, 4}, {33, 4}, {162, 4}, {163, 4}};
    for (const auto& c : cases) {
        place_apes(c.apes);
        for (uint32_t i = 0; i < c.apes; i++) {
            group->beings[i].honor = 254;
        }
        EXPECT_EQ(sim_cycle_step(w, cycle_energy), c.items) << c.apes << " apes";
        EXPECT_EQ(sim_cycle_step(w, cycle_honor), c.items) << c.apes << " apes";
        for (uint32_t i = 0; i < c.apes; i++) {
            ASSERT_EQ(group->beings[i].honor, 219) << "ape " << i << " of " << c.apes;
        }
    }
}

TEST_F(CycleWorld, SelectionFollowsItsApeOrFallsToTheFirst) {
    const struct {
        uint32_t selected;
        std::vector<uint32_t> dead;
        int32_t selected_after; // slot, or -1 for none
    } cases[] = {
        {5, {2}, 4},    // a death in front: the selected ape moves one slot forward
        {5, {5}, 0},    // the selected ape dies: slot 0
        {5, {4, 5}, 0}, // it and the ape before it
        {0, {0}, 0},    // the first dies: the new first
        {3, {0, 1, 2, 3, 4, 5, 6, 7}, -1}, // nobody left
    };
    for (const auto& c : cases) {
        place_apes(8);
        group->select = &group->beings[c.selected];
        uint16_t selected_name = group->select->social[0].first_name[1];
        for (uint32_t d : c.dead) {
            group->beings[d].stored_energy = 0;
        }
        sim_cycle(w);
        EXPECT_EQ(group->num, 8u - c.dead.size());
        if (c.selected_after < 0) {
            EXPECT_EQ(group->select, nullptr);
            continue;
        }
        ASSERT_EQ(group->select, &group->beings[c.selected_after]) << c.selected;
        bool survived = std::find(c.dead.begin(), c.dead.end(), c.selected) == c.dead.end();
        if (survived) {
            EXPECT_EQ(group->select->social[0].first_name[1], selected_name);
        }
        // The living are packed in their order, and every one of them has energy.
        for (uint32_t i = 0; i < group->num; i++) {
            EXPECT_NE(group->beings[i].stored_energy, 0);
        }
    }
}

TEST_F(CycleWorld, RemainsKeepTheLatest256Deaths) {
    // 300 deaths over three passes; death k dies at (k, 2k).
    for (uint32_t round = 0; round < 3; round++) {
        place_apes(100);
        for (uint32_t i = 0; i < 100; i++) {
            uint32_t k = round * 100 + i;
            group->beings[i].stored_energy = 0;
            group->beings[i].location[0] = static_cast<uint16_t>(k);
            group->beings[i].location[1] = static_cast<uint16_t>(2 * k);
        }
        const pass_context pass = world_pass_context(w);
        death_pass_result record{};
        death_pass(pass, &record);
        population_update(pass, &record);
        EXPECT_EQ(group->num, 0u);
    }
    const remains* r = group->remains;
    EXPECT_EQ(r->count, 256);
    EXPECT_EQ(r->next, 300 - 256);
    for (uint32_t slot = 0; slot < 256; slot++) {
        uint32_t k = slot < 44 ? slot + 256 : slot;
        EXPECT_EQ(r->location[slot].x, k) << slot;
        EXPECT_EQ(r->location[slot].y, 2 * k) << slot;
    }
}

// The book of parents follows each living ape to its new slot, and whoever dies is
// named, with its parents and generations, at the ring index its place took.
TEST_F(CycleWorld, LineageFollowsTheLivingAndNamesTheDead) {
    place_apes(6);
    lineage_reset(&w->lineage, group->max);
    const pass_context pass = world_pass_context(w);
    being* mother = &group->beings[0];
    mother->father_name[0] = 11; // she conceived by the ape named (11, 22)
    mother->father_name[1] = 22;
    lineage_birth(pass, 3, mother);
    group->beings[1].father_name[0] = 33;
    group->beings[1].father_name[1] = 44;
    lineage_birth(pass, 5, &group->beings[1]);
    being* child = &group->beings[3];
    child->generation_min = 2;
    child->generation_max = 3;
    child->genetics[0] = 3; // sex nucleotide 3: female
    child->date_of_birth[0] = 29;
    group->land->time = 700;
    group->remains->next = 255; // the second death wraps the ring
    group->beings[2].stored_energy = 0;
    child->stored_energy = 0;
    uint16_t child_x = child->location[0];

    death_pass_result record{};
    death_pass(pass, &record);
    population_update(pass, &record);
    ASSERT_EQ(group->num, 4u);

    // Slots 0, 1 keep theirs; the apes of old slots 4 and 5 are now in 2 and 3.
    ape_parents moved = lineage_of(pass, 3);
    EXPECT_EQ(moved.mother.first_name, ape_first_name_code(&group->beings[1]));
    EXPECT_EQ(moved.mother.family_name, ape_family_name_code(&group->beings[1]));
    EXPECT_EQ(moved.father.first_name, 33);
    EXPECT_EQ(moved.father.family_name, 44);
    EXPECT_EQ(lineage_of(pass, 2).mother.first_name, 0); // a founder
    EXPECT_EQ(lineage_of(pass, 4).mother.first_name, 0); // past the living: none

    remains_kin founder = lineage_remains(pass, 255);
    EXPECT_EQ(founder.first_name, 512 + 2);
    EXPECT_EQ(founder.parents.mother.first_name, 0);
    remains_kin daughter = lineage_remains(pass, 0);
    EXPECT_EQ(daughter.first_name, 512 + 3);
    EXPECT_TRUE(daughter.female);
    EXPECT_EQ(daughter.parents.mother.first_name, ape_first_name_code(mother));
    EXPECT_EQ(daughter.parents.father.first_name, 11);
    EXPECT_EQ(daughter.parents.father.family_name, 22);
    EXPECT_EQ(daughter.generation_min, 2);
    EXPECT_EQ(daughter.generation_max, 3);
    EXPECT_EQ(daughter.date_of_birth[0], 29);
    EXPECT_EQ(daughter.date_of_death[0], 30);
    EXPECT_EQ(daughter.time_of_death, 700);
    EXPECT_EQ(group->remains->location[0].x, child_x);
}

TEST_F(CycleWorld, ReportsWaitForTheCompaction) {
    place_apes(4);
    group->beings[1].stored_energy = 0;
    const pass_context pass = world_pass_context(w);
    death_pass_result record{};
    death_pass(pass, &record);
    EXPECT_TRUE(population_in_compaction(&w->population));
    std::atomic<bool> report_started{false};
    std::thread report([&] {
        population_report_begin(&w->population);
        report_started = true;
        population_report_end(&w->population);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(report_started.load());
    population_update(pass, &record);
    report.join();
    EXPECT_TRUE(report_started.load());
    EXPECT_FALSE(population_in_compaction(&w->population));
    EXPECT_EQ(group->num, 3u);
}

TEST_F(CycleWorld, CycleRateWindow) {
    place_apes(7);
    w->rate.last_time = 6000;
    w->rate.real_time = 6000;
    w->rate.count_cycles = 0;
    w->rate.delta_cycles = 0;
    // Whole seconds of wall clock: the window closes on the first cycle 120 ticks on.
    std::vector<int32_t> closed_at;
    for (int32_t cycle = 1; cycle <= 6; cycle++) {
        w->rate.real_time += 60;
        sim_cycle_step(w, cycle_counter);
        if (w->rate.last_time == w->rate.real_time) {
            closed_at.push_back(cycle);
            EXPECT_EQ(w->rate.delta_cycles, 14);
            EXPECT_EQ(w->rate.count_cycles, 0);
        }
    }
    EXPECT_EQ(closed_at, (std::vector<int32_t>{2, 4, 6}));

    // Without a wall clock the count runs on past 2^31 and wraps.
    w->rate.count_cycles = INT32_MAX - 3;
    sim_cycle_step(w, cycle_counter);
    EXPECT_EQ(w->rate.count_cycles, INT32_MIN + 3);
}

// A script stand-in that keeps what it did in the world it is handed: it marks each ape
// it runs for with an honor of 1, and fails at an ape whose honor it finds at 99.  Its
// release notes itself in the world's script text.
constexpr uint8_t script_ran_mark = 1;
constexpr uint8_t script_fails_mark = 99;

int32_t test_script(world* w, const pass_context& pass, being* ape) {
    EXPECT_EQ(&pass.apes, &w->apes);
    const bool fails = ape->honor == script_fails_mark;
    ape->honor = script_ran_mark;
    return fails ? -1 : 0;
}

void test_release(world* w) {
    w->loaded_script_text += "released;";
}

// The apes the stand-in ran for since their honor was last cleared.
std::vector<uint32_t> script_ran(const ape_array* group) {
    std::vector<uint32_t> ran;
    for (uint32_t i = 0; i < group->num; i++) {
        if (group->beings[i].honor == script_ran_mark) {
            ran.push_back(i);
        }
    }
    return ran;
}

void script_forget(ape_array* group) {
    for (uint32_t i = 0; i < group->num; i++) {
        group->beings[i].honor = 0;
    }
}

TEST_F(CycleWorld, ScriptReplacesTheBehaviourPasses) {
    place_apes(6);
    group->land->time = 600;            // daylight: every ape awake
    group->beings[2].stored_energy = 0; // no energy: asleep, skipped
    for (uint32_t i = 0; i < 6; i++) {
        group->beings[i].shout[2] = 5;
    }
    w->loaded_script_text.clear();
    sim_cycle_set_script(w, test_script, test_release);
    ASSERT_TRUE(sim_cycle_script_loaded(w));

    EXPECT_EQ(sim_cycle_step(w, cycle_script), 0u);
    EXPECT_EQ(script_ran(group), (std::vector<uint32_t>{0, 1, 3, 4, 5}));
    // No hearing and no being cycle while the script is loaded.
    EXPECT_EQ(sim_cycle_step(w, cycle_listen), 0u);
    uint16_t energy_before = group->beings[0].stored_energy;
    sim_cycle_step(w, cycle_being);
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(group->beings[i].shout[2], 5) << i;
        EXPECT_EQ(group->beings[i].macro_state, 0) << i;
    }
    EXPECT_EQ(group->beings[0].stored_energy, energy_before);
    EXPECT_EQ(w->loaded_script_text, "");

    // A failure at ape 3: the apes after it skip the script, which is freed after the pass.
    script_forget(group);
    group->beings[3].honor = script_fails_mark;
    sim_cycle_step(w, cycle_script);
    EXPECT_EQ(script_ran(group), (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(w->loaded_script_text, "released;"); // once
    w->loaded_script_text.clear();
    EXPECT_FALSE(sim_cycle_script_loaded(w));

    // That minute was the script's: the apes neither hear nor act on their own in it.
    EXPECT_EQ(sim_cycle_step(w, cycle_listen), 0u);
    sim_cycle_step(w, cycle_being);
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(group->beings[i].shout[2], 5) << i;
        EXPECT_EQ(group->beings[i].macro_state, 0) << i;
    }
    sim_cycle_step(w, cycle_counter);

    // From the next cycle on the apes hear and act again.
    sim_cycle_step(w, cycle_script);
    sim_cycle_step(w, cycle_listen);
    EXPECT_EQ(group->beings[0].shout[2], 4);
    sim_cycle_step(w, cycle_being);
    EXPECT_NE(group->beings[0].macro_state, 0);
}

// What a world is, for comparing two of them byte for byte: every living ape's record,
// the clock, the tide, the weather, the remains and the selection.
struct world_bytes {
    std::vector<uint8_t> apes;
    std::vector<uint8_t> weather;
    uint16_t time;
    uint16_t date[2];
    uint8_t tide_level;
    std::vector<uint8_t> remains;
    uint32_t num;
    int64_t selected;

    bool operator==(const world_bytes&) const = default;
};

world_bytes world_now(const ape_array& apes) {
    world_bytes w{};
    const auto* records = reinterpret_cast<const uint8_t*>(apes.beings);
    w.apes.assign(records, records + size_t{apes.num} * sizeof(being));
    const auto* weather = reinterpret_cast<const uint8_t*>(apes.land->weather_pressure);
    w.weather.assign(weather, weather + sizeof(apes.land->weather_pressure));
    w.time = apes.land->time;
    w.date[0] = apes.land->date[0];
    w.date[1] = apes.land->date[1];
    w.tide_level = apes.land->tide_level;
    const auto* r = reinterpret_cast<const uint8_t*>(apes.remains);
    w.remains.assign(r, r + sizeof(remains));
    w.num = apes.num;
    w.selected = apes.select == nullptr ? -1 : apes.select - apes.beings;
    return w;
}

// The first ape whose record differs, to say where two worlds part.
int64_t first_different_ape(const world_bytes& a, const world_bytes& b) {
    size_t n = std::min(a.apes.size(), b.apes.size()) / sizeof(being);
    for (size_t i = 0; i < n; i++) {
        if (std::memcmp(&a.apes[i * sizeof(being)], &b.apes[i * sizeof(being)], sizeof(being))) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

// Under the thread checker every access is watched and a cycle takes many times longer;
// a shorter run still has every pass on the workers many times over.  It starts just
// before dawn, so that the apes wake and the daytime passes do their full work.
#if defined(__SANITIZE_THREAD__)
constexpr int determinism_cycles = 150;
constexpr int32_t determinism_start_minute = 330;
#else
constexpr int determinism_cycles = 500;          // the pinned worlds run 2,000
constexpr int32_t determinism_start_minute = -1; // as the new world has it
#endif

world_bytes run_world(world* w, bool serial, world_bytes* start) {
    EXPECT_NE(sim_init(w, world_seed, init_new, display_area_size, map_frame_offset), nullptr);
    const ape_array& apes = w->apes;
    if (determinism_start_minute >= 0) {
        apes.land->time = static_cast<uint16_t>(determinism_start_minute);
    }
    if (start != nullptr) {
        *start = world_now(apes);
    }
    execute_set_serial(&w->exec, serial);
    for (int i = 0; i < determinism_cycles; i++) {
        sim_cycle(w);
    }
    execute_set_serial(&w->exec, false);
    return world_now(apes);
}

TEST_F(CycleWorld, SameSeedSameWorldOnWorkersOrOneThread) {
    world_bytes start{};
    world_bytes workers = run_world(w, false, &start);
    ASSERT_GT(start.num, 0u);
    // The world did move on: the clock, and the apes' places and energy.
    EXPECT_NE(workers.time, start.time);
    EXPECT_NE(first_different_ape(workers, start), -1);

    world_bytes serial = run_world(w, true, nullptr);
    EXPECT_TRUE(workers == serial) << "first different ape " << first_different_ape(workers, serial)
                                   << ", apes " << workers.num << " and " << serial.num;
    world_bytes again = run_world(w, false, nullptr);
    EXPECT_TRUE(workers == again) << "first different ape " << first_different_ape(workers, again);
}

// However the brain step cuts the apes into runs for its threads, every ape's brain is
// swept once, as the plain update sweeps it, and no more runs are posted than there are
// threads: for populations around the sizes of a vector batch and far beyond, on one to
// eight workers.
TEST(CycleBrain, EveryBrainIsSweptOnceHoweverTheApesAreCut) {
    for (uint32_t apes : {1u, 7u, 31u, 33u, 40u, 162u, 647u}) {
        for (int workers : {1, 4, 8}) {
            SCOPED_TRACE(std::to_string(apes) + " apes, " + std::to_string(workers) + " workers");
            bench_world bench(0x2E57C1C1, apes, workers);
            world* w = &bench.w;
            ape_array& g = w->apes;
            const pass_context pass = world_pass_context(w);
            // The founders are fewer than one of the counts: then only they are there.
            uint32_t num = std::min(apes, g.num);
            g.num = num;
            // A new brain is all zeros, which a sweep leaves as they are: fill them.
            std::mt19937 random(apes);
            for (uint32_t i = 0; i < num; i++) {
                for (uint8_t& cell : g.beings[i].brain) {
                    cell = static_cast<uint8_t>(random());
                }
            }
            std::vector<being> plain(g.beings, g.beings + num);
            for (being& ape : plain) {
                brain_cycle_reference(pass, &ape);
            }
            uint32_t runs = sim_cycle_step(w, cycle_brain);
            EXPECT_GE(runs, 1u);
            EXPECT_LE(runs, static_cast<uint32_t>(workers) + 1);
            for (uint32_t i = 0; i < num; i++) {
                ASSERT_EQ(std::memcmp(g.beings[i].brain, plain[i].brain, brain_bytes), 0)
                    << "ape " << i;
            }
        }
    }
}

} // namespace
} // namespace kivaro

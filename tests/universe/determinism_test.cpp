// A world is a pure function of its seed: these tests pin what two seeds become after
// 2,000 cycles, and check that the number of workers, a second world in the same process
// and the order of the tests change nothing.
//
// When a pass joins the cycle or a pass changes, the pinned hashes move: update them in
// the same commit, deliberately, and say why in its message.
#include "driving_script.h"
#include "world_hash.h"

#include "sim/entity/population.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/cycle.h"
#include "sim/universe/script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kivaro {
namespace {

struct pinned_world {
    uint32_t seed;
    const char* hash; // after `pinned_cycles` cycles with four workers
};

// Under the sanitizers a cycle takes many times longer: there the worker counts are
// compared with each other over a shorter run, and the pins are left to the plain builds.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int pinned_cycles = 60;
constexpr bool check_pins = false;
#else
constexpr int pinned_cycles = 2000;
constexpr bool check_pins = true;
#endif

constexpr pinned_world pinned[] = {
    {0x5EED1234, "aaf9c7d008b9163b67bd3d9b1cd1c07e277763e13e7643c4cc699241e9dc42ac"},
    {42, "5fc90a7a819a02227b9c29661d788df62ad2656a8e6435ed33f7c4e2b5af20af"},
};

std::unique_ptr<world> make_world(uint32_t seed, int workers) {
    auto w = std::make_unique<world>(workers);
    EXPECT_NE(sim_init(w.get(), seed, init_start, display_area_size, map_frame_offset), nullptr);
    return w;
}

// The hash of `seed`'s world after `cycles` cycles; workers 0 runs everything on the
// calling thread.
std::string run(uint32_t seed, int workers, int cycles = pinned_cycles) {
    std::unique_ptr<world> w = make_world(seed, workers > 0 ? workers : 1);
    execute_set_serial(&w->exec, workers == 0);
    for (int i = 0; i < cycles; i++) {
        sim_cycle(w.get());
    }
    return world_hash(w.get());
}

// What four workers give for a pinned world: the pin itself, or a run of its own where the
// pins are not checked.
std::string four_workers(const pinned_world& p) {
    return check_pins ? std::string(p.hash) : run(p.seed, 4);
}

class Determinism : public ::testing::TestWithParam<pinned_world> {};

TEST_P(Determinism, TheSeedGivesThePinnedWorld) {
    std::string hash = run(GetParam().seed, execute_workers);
    if (check_pins) {
        EXPECT_EQ(hash, GetParam().hash) << "seed " << GetParam().seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Pinned, Determinism, ::testing::ValuesIn(pinned),
                         [](const ::testing::TestParamInfo<pinned_world>& info) {
                             return "seed_" + std::to_string(info.param.seed);
                         });

class DeterminismWorkers : public ::testing::TestWithParam<int> {};

TEST_P(DeterminismWorkers, AnyWorkerCountGivesTheWorldOfFour) {
    EXPECT_EQ(run(pinned[0].seed, GetParam()), four_workers(pinned[0]))
        << GetParam() << " workers (0: the calling thread alone)";
}

INSTANTIATE_TEST_SUITE_P(Counts, DeterminismWorkers, ::testing::Values(0, 1, 2, 4, 8, 14));

TEST(DeterminismWorlds, TwoWorldsSideBySideGiveWhatEachGivesAlone) {
    std::unique_ptr<world> a = make_world(pinned[0].seed, 4);
    std::unique_ptr<world> b = make_world(pinned[1].seed, 3);
    for (int i = 0; i < pinned_cycles; i++) {
        sim_cycle(a.get());
        sim_cycle(b.get());
    }
    EXPECT_EQ(world_hash(a.get()), four_workers(pinned[0]));
    EXPECT_EQ(world_hash(b.get()), four_workers(pinned[1]));
}

// A long run: the world after 5,000 cycles is the same on the workers, on one thread
// and again.
TEST(DeterminismLong, FiveThousandCyclesOnWorkersOnOneThreadAndAgain) {
    constexpr int cycles = 5000;
    std::string workers = run(pinned[1].seed, 4, cycles);
    EXPECT_EQ(run(pinned[1].seed, 0, cycles), workers);
    EXPECT_EQ(run(pinned[1].seed, 4, cycles), workers);
}

} // namespace
} // namespace kivaro

namespace kivaro {
namespace {

std::string run_scripted(uint32_t seed, int workers, int cycles = pinned_cycles) {
    std::unique_ptr<world> w = make_world(seed, workers > 0 ? workers : 1);
    execute_set_serial(&w->exec, workers == 0);
    EXPECT_EQ(load_script(w.get(), driving_script), 0);
    for (int i = 0; i < cycles; i++) {
        sim_cycle(w.get());
    }
    EXPECT_TRUE(sim_cycle_script_loaded(w.get())) << "the script failed";
    return world_hash(w.get());
}

TEST(DeterminismScript, AScriptedWorldIsTheSameAgainAndOnAnyWorkers) {
    const std::string first = run_scripted(pinned[0].seed, 4);
    EXPECT_EQ(run_scripted(pinned[0].seed, 4), first);
    EXPECT_EQ(run_scripted(pinned[0].seed, 0), first);
    // The script does drive the world: without it the world is another.
    EXPECT_NE(four_workers(pinned[0]), first);
}

} // namespace
} // namespace kivaro

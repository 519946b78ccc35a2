// A world is a pure function of its seed: these tests pin what two seeds become after
// 2,000 cycles, and check that the number of workers, a second world in the same process
// and the order of the tests change nothing.
//
// When a pass joins the cycle or a pass changes, the pinned hashes move: update them in
// the same commit, deliberately, and say why in its message.
#include "world_hash.h"

#include "sim/entity/population.h"
#include "sim/universe/cycle.h"

#include <gtest/gtest.h>

#include <memory>

namespace kivaro {
namespace {

struct pinned_world {
    uint32_t seed;
    const char* hash; // after `pinned_cycles` cycles with four workers
};

// Under the thread checker a cycle takes many times longer: the pins are checked in the
// plain builds, and the checked build compares worker counts over a shorter run.
#if defined(__SANITIZE_THREAD__)
constexpr int pinned_cycles = 100;
constexpr bool check_pins = false;
#else
constexpr int pinned_cycles = 2000;
constexpr bool check_pins = true;
#endif

constexpr pinned_world pinned[] = {
    {0x5EED1234, "2ed073659169f9e11e656f0bcb425008f09448724c09fe55bd904b1720968cce"},
    {42, "dfad01a4607a732b05d8a1dd1657ae2832fb062c25ee58c5dd97d4d928232512"},
};

std::unique_ptr<world> make_world(uint32_t seed, int workers) {
    auto w = std::make_unique<world>(workers);
    EXPECT_NE(sim_init(w.get(), seed, init_start, display_area_size, map_frame_offset), nullptr);
    return w;
}

std::string run(uint32_t seed, int workers, bool serial = false) {
    std::unique_ptr<world> w = make_world(seed, workers);
    execute_set_serial(&w->exec, serial);
    for (int i = 0; i < pinned_cycles; i++) {
        sim_cycle(w.get());
    }
    return world_hash(w.get());
}

class Determinism : public ::testing::TestWithParam<pinned_world> {};

TEST_P(Determinism, TheSeedGivesThePinnedWorld) {
    std::string hash = run(GetParam().seed, execute_workers);
    if (check_pins) {
        EXPECT_EQ(hash, GetParam().hash) << "seed " << GetParam().seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Pinned, Determinism, ::testing::ValuesIn(pinned));

TEST(DeterminismWorkers, OneTwoFourAndEightWorkersGiveOneWorld) {
    const uint32_t seed = pinned[0].seed;
    std::string four = run(seed, 4);
    if (check_pins) {
        EXPECT_EQ(four, pinned[0].hash);
    }
    EXPECT_EQ(run(seed, 1), four);
    EXPECT_EQ(run(seed, 2), four);
    EXPECT_EQ(run(seed, 8), four);
    EXPECT_EQ(run(seed, 4, true), four) << "everything on the calling thread";
}

TEST(DeterminismWorkers, TwoWorldsSideBySideGiveWhatEachGivesAlone) {
    std::unique_ptr<world> a = make_world(pinned[0].seed, 4);
    std::unique_ptr<world> b = make_world(pinned[1].seed, 3);
    for (int i = 0; i < pinned_cycles; i++) {
        sim_cycle(a.get());
        sim_cycle(b.get());
    }
    std::string alone_b = run(pinned[1].seed, 4);
    EXPECT_EQ(world_hash(b.get()), alone_b);
    EXPECT_EQ(world_hash(a.get()), run(pinned[0].seed, 4));
    if (check_pins) {
        EXPECT_EQ(world_hash(a.get()), pinned[0].hash);
        EXPECT_EQ(world_hash(b.get()), pinned[1].hash);
    }
}

} // namespace
} // namespace kivaro

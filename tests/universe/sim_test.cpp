#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kivaro {
namespace {

// One block for the whole program, as in the windowed program: the first world starts
// it, later worlds reuse it.
class SimulationBlock : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_NE(sim_init(1234, init_start, display_area_size, map_frame_offset), nullptr);
    }
    static void TearDownTestSuite() { sim_close(); }
};

TEST_F(SimulationBlock, RegionsAndCapacity) {
    uint8_t* block = sim_block();
    simulation_group* group = sim_group();
    EXPECT_EQ(reinterpret_cast<uint8_t*>(group->land), block + 4194304);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(group->remains), block + 40501260);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(group->beings), block + 40502288);
    EXPECT_EQ(group->max, 648u);
    EXPECT_FALSE(sim_initializing());
}

TEST_F(SimulationBlock, NewWorldStartsTheClockAndEmptiesRemains) {
    simulation_group* group = sim_group();
    group->remains->count = 17;
    group->remains->next = 17;
    group->land->time = 700;
    uint8_t* block = sim_block();
    ASSERT_EQ(sim_init(99, init_new, display_area_size, map_frame_offset), block);
    EXPECT_EQ(group->max, 648u);
    EXPECT_EQ(group->remains->count, 0);
    EXPECT_EQ(group->remains->next, 0);
    EXPECT_EQ(group->land->time, 0);
    EXPECT_EQ(group->land->date[0], 30);
    EXPECT_EQ(group->land->date[1], 0);
    EXPECT_EQ(group->real_time, 99u);
    EXPECT_EQ(group->last_time, 99u);
    EXPECT_EQ(group->delta_cycles, 0);
    EXPECT_EQ(group->count_cycles, 0);
}

TEST_F(SimulationBlock, LandSeedWordsComeFromTheSeed) {
    // Seed 0: the local stream (0, 0) gives 0, 53288, 0, 47164.
    ASSERT_NE(sim_init(0, init_new, display_area_size, map_frame_offset), nullptr);
    const land* l = sim_group()->land;
    EXPECT_EQ(l->genetics[0], static_cast<uint16_t>((53288 << 8) | 0));
    EXPECT_EQ(l->genetics[1], static_cast<uint16_t>((47164 << 8) | 0));
}

TEST_F(SimulationBlock, SameSeedSameIslandOtherSeedOtherIsland) {
    const land* l = sim_group()->land;
    ASSERT_NE(sim_init(4242, init_new, display_area_size, map_frame_offset), nullptr);
    std::vector<uint8_t> first(l->topography, l->topography + map_area);
    uint16_t words[2] = {l->genetics[0], l->genetics[1]};

    ASSERT_NE(sim_init(4242, init_new, display_area_size, map_frame_offset), nullptr);
    EXPECT_EQ(l->genetics[0], words[0]);
    EXPECT_EQ(l->genetics[1], words[1]);
    EXPECT_EQ(std::memcmp(first.data(), l->topography, map_area), 0);

    ASSERT_NE(sim_init(4243, init_new, display_area_size, map_frame_offset), nullptr);
    EXPECT_NE(std::memcmp(first.data(), l->topography, map_area), 0);
}

} // namespace
} // namespace kivaro

/*
 * Checks how sim_init lays out, resets and seeds a world, how it fails without memory, and how
 * separate worlds stay apart. The fixture starts one world with init_start and its tests share it,
 * so changes made by one test are still there for the next; tests that depend on particular
 * contents run init_new with their own seed first. The remaining tests build local worlds, which
 * are free to fail or to become the current one without touching the shared block.
 */
#include "sim/universe/sim.h"

#include "sim/entity/population.h"
#include "sim/kivaro/land.h"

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
        w = new world;
        ASSERT_NE(sim_init(w, 1234, init_start, display_area_size, map_frame_offset), nullptr);
    }
    static void TearDownTestSuite() {
        delete w;
        w = nullptr;
    }
    // sim_init makes its world the current one, so the shared world is selected again before each
    // test.
    void SetUp() override { world_make_current(w); }
    static world* w;
};

world* SimulationBlock::w = nullptr;

TEST_F(SimulationBlock, RegionsAndCapacity) {
    uint8_t* block = w->block;
    const ape_array* group = &w->apes;
    // Offsets are in bytes from the start of the block. The remains take 40502288 - 40501260 =
    // 1028 bytes, and the beings follow directly.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(group->land), block + 4194304);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(group->remains), block + 40501260);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(group->beings), block + 40502288);
    EXPECT_EQ(group->max, 648u);
    EXPECT_FALSE(w->initializing.load());
}

// The counters and the clock are set to nonzero values first, so the zeros checked afterwards can
// only come from init_new. The returned pointer must equal the old block, which shows that the
// memory is reused. The seed 99 also becomes the starting real and last time.
TEST_F(SimulationBlock, NewWorldStartsTheClockAndEmptiesRemains) {
    ape_array* group = &w->apes;
    group->remains->count = 17;
    group->remains->next = 17;
    group->land->time = 700;
    uint8_t* block = w->block;
    ASSERT_EQ(sim_init(w, 99, init_new, display_area_size, map_frame_offset), block);
    EXPECT_EQ(group->max, 648u);
    EXPECT_EQ(group->remains->count, 0);
    EXPECT_EQ(group->remains->next, 0);
    EXPECT_EQ(group->land->time, 0);
    EXPECT_EQ(group->land->date[0], 30);
    EXPECT_EQ(group->land->date[1], 0);
    EXPECT_EQ(w->rate.real_time, 99u);
    EXPECT_EQ(w->rate.last_time, 99u);
    EXPECT_EQ(w->rate.delta_cycles, 0);
    EXPECT_EQ(w->rate.count_cycles, 0);
}

TEST_F(SimulationBlock, LandSeedWordsComeFromTheSeed) {
    // Seed 0: the local stream (0, 0) gives 0, 53288, 0, 47164.
    ASSERT_NE(sim_init(w, 0, init_new, display_area_size, map_frame_offset), nullptr);
    const land* l = w->apes.land;
    // The cast keeps the low 16 bits, so only the low byte of the second draw survives, as the
    // high byte: 53288 is 0xD028, which gives 0x2800. Likewise 47164 is 0xB83C and gives 0x3C00.
    EXPECT_EQ(l->genetics[0], static_cast<uint16_t>((53288 << 8) | 0));
    EXPECT_EQ(l->genetics[1], static_cast<uint16_t>((47164 << 8) | 0));
}

TEST_F(SimulationBlock, SameSeedSameIslandOtherSeedOtherIsland) {
    const land* l = w->apes.land;
    ASSERT_NE(sim_init(w, 4242, init_new, display_area_size, map_frame_offset), nullptr);
    // A copy is needed because the next init_new writes its island over the same block; for the
    // same reason l stays valid throughout.
    std::vector<uint8_t> first(l->topography, l->topography + map_area);
    uint16_t words[2] = {l->genetics[0], l->genetics[1]};

    ASSERT_NE(sim_init(w, 4242, init_new, display_area_size, map_frame_offset), nullptr);
    EXPECT_EQ(l->genetics[0], words[0]);
    EXPECT_EQ(l->genetics[1], words[1]);
    EXPECT_EQ(std::memcmp(first.data(), l->topography, map_area), 0);

    ASSERT_NE(sim_init(w, 4243, init_new, display_area_size, map_frame_offset), nullptr);
    EXPECT_NE(std::memcmp(first.data(), l->topography, map_area), 0);
}

uint8_t* no_memory(void*, uint32_t) {
    return nullptr;
}

TEST(SimulationStart, WithoutMemoryTheStartFailsAndSaysSo) {
    world w;
    // The allocator must be replaced before sim_init, which asks it for the block during
    // init_start.
    w.allocate = no_memory;
    EXPECT_EQ(sim_init(&w, 7, init_start, display_area_size, map_frame_offset), nullptr);
    EXPECT_FALSE(w.initializing.load()) << "a failed start must not leave drawing switched off";
    EXPECT_EQ(w.block, nullptr);
    // An ASSERT stops the test here if the list is empty, before entry 0 is read.
    ASSERT_EQ(error_count(&w.errors), 1);
    char line[error_line_bytes];
    error_line(&w.errors, 0, line);
    EXPECT_STREQ(line, "Initialization failed lack of memory");
    // A new world without a block fails the same way.
    EXPECT_EQ(sim_init(&w, 7, init_new, display_area_size, map_frame_offset), nullptr);
    EXPECT_FALSE(w.initializing.load());
}

TEST(SimulationStart, TwoWorldsKeepTheirOwnBlocksAndLists) {
    world a;
    world b(2);
    ASSERT_NE(sim_init(&a, 11, init_start, display_area_size, map_frame_offset), nullptr);
    ASSERT_NE(sim_init(&b, 12, init_start, display_area_size, map_frame_offset), nullptr);
    EXPECT_NE(a.block, b.block);
    EXPECT_EQ(world_current(), &b);
    EXPECT_EQ(b.exec.started, 2);
    EXPECT_NE(std::memcmp(a.apes.land->topography, b.apes.land->topography, map_area), 0);
    // error_report takes no world: the entry goes to the current one, which is b because it was
    // initialized last.
    error_report("only in b", "test", 1);
    EXPECT_EQ(error_count(&a.errors), 0);
    EXPECT_EQ(error_count(&b.errors), 1);
}

TEST(SimulationStart, TheSelectionIsKeptAsAnIndex) {
    world w;
    ASSERT_NE(sim_init(&w, 5, init_start, display_area_size, map_frame_offset), nullptr);
    ape_array& g = w.apes;
    EXPECT_EQ(ape_select_index(g), 0);
    ape_select_at(g, 17);
    EXPECT_EQ(g.select, &g.beings[17]);
    EXPECT_EQ(ape_select_index(g), 17);
    ape_select_at(g, -1);
    EXPECT_EQ(g.select, nullptr);
    EXPECT_EQ(ape_select_index(g), -1);
    // With max at 648 the last valid index is 647, so max itself is the first one to be refused.
    ape_select_at(g, static_cast<int32_t>(g.max)); // past the array: none
    EXPECT_EQ(g.select, nullptr);
}

} // namespace
} // namespace kivaro

// One island made from a fixed seed for a whole test suite, as in the windowed program;
// each test of the suite puts its own apes on it.
#pragma once

#include "sim/universe/sim.h"
#include "sim/universe/world.h"

#include <gtest/gtest.h>

namespace kivaro {

inline constexpr uint32_t world_seed = 0x5EED1234;

class IslandTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        w = new world;
        ASSERT_NE(sim_init(w, world_seed, init_start, display_area_size, map_frame_offset),
                  nullptr);
    }
    static void TearDownTestSuite() {
        delete w;
        w = nullptr;
    }

    static inline world* w = nullptr;
};

} // namespace kivaro

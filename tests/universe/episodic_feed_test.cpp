// The live feed of remembered events reads the same on every run: the lines that the
// workers' passes store come out in array order, whatever the number of workers.
#include "sim/entity/episodic.h"

#include "line_capture.h"

#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"
#include "sim/universe/world.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kivaro {
namespace {

constexpr uint32_t feed_seed = 0x5EED1234;
constexpr int feed_cycles = 400;

std::vector<std::string> feed_of(int workers) {
    // The feed's lock keeps the hook's calls apart.
    std::vector<std::string> lines;
    {
        auto w = std::make_unique<world>(workers);
        EXPECT_NE(sim_init(w.get(), feed_seed, init_start, display_area_size, map_frame_offset),
                  nullptr);
        w->feed.episodic_event_hook = keep_line_in;
        w->feed.episodic_event_context = &lines;
        for (int i = 0; i < feed_cycles; i++) {
            sim_cycle(w.get());
        }
    }
    return lines;
}

TEST(EpisodicFeedOrder, TheLinesAreTheSameSequenceOnOneFourAndEightWorkers) {
    std::vector<std::string> one = feed_of(1);
    ASSERT_GT(one.size(), 100u) << "the world stored too few events to compare";
    for (int workers : {4, 8}) {
        std::vector<std::string> many = feed_of(workers);
        ASSERT_EQ(many.size(), one.size()) << workers << " workers";
        for (size_t i = 0; i < one.size(); i++) {
            ASSERT_EQ(many[i], one[i]) << "line " << i << " with " << workers << " workers";
        }
    }
}

} // namespace
} // namespace kivaro

// The pass over many apes at once against the plain update, ape by ape: random brains,
// random weights (the identity among them), sleepers and wakers mixed, and runs of every
// length around the group sizes, so that full groups, several groups in one loop, the
// last few apes alone and apes skipped between them all occur.  Every comparison is of
// the whole run of ape records, so a write outside a brain shows too.
#include "sim/entity/brain_lanes.h"

#include "sim/entity/being_cycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace kivaro {
namespace {

// A run of apes, and the same apes again for the plain update; no land, so an ape with
// energy is drowsy and one without asleep.
struct lane_apes {
    std::vector<being> apes;
    std::vector<being> plain;
    ape_array group{};
    pass_context pass{group};

    lane_apes(uint32_t count, uint32_t seed) : apes(count) {
        std::mt19937 random(seed);
        for (being& ape : apes) {
            std::memset(&ape, 0, sizeof(being));
            for (uint8_t& cell : ape.brain) {
                cell = static_cast<uint8_t>(random());
            }
            for (int set = 0; set < 2; set++) {
                uint16_t* w = ape.brain_state + 3 * set;
                switch (random() % 4) {
                case 0: // as created
                    w[0] = set ? 171 : 86;
                    w[1] = set ? 0 : 501;
                    w[2] = set ? 146 : 73;
                    break;
                case 1: // the identity: this set leaves the brain alone
                    w[0] = 0;
                    w[1] = 1024;
                    w[2] = 0;
                    break;
                case 2: // small, as living apes have them
                    for (int k = 0; k < 3; k++) {
                        w[k] = static_cast<uint16_t>(random() % 1100);
                    }
                    break;
                default: // anywhere in 16 bits, where 64·v wraps
                    for (int k = 0; k < 3; k++) {
                        w[k] = static_cast<uint16_t>(random());
                    }
                    break;
                }
            }
        }
        plain = apes;
        group.beings = apes.data();
        group.num = count;
        group.max = count;
    }

    // Some apes fall asleep and some wake between cycles.
    void stir(std::mt19937& random) {
        for (size_t k = 0; k < apes.size(); k++) {
            uint16_t energy = random() % 3 == 0 ? 0 : 100;
            apes[k].stored_energy = energy;
            plain[k].stored_energy = energy;
        }
    }

    void cycle_plain() {
        for (being& ape : plain) {
            brain_cycle_reference(pass, &ape);
        }
    }

    bool same() const {
        return apes.empty() ||
               std::memcmp(apes.data(), plain.data(), apes.size() * sizeof(being)) == 0;
    }
};

// A lane path falls back to the best one the processor has, so every row runs
// everywhere; on this kind of machine the second and third are the vector sweeps.
const brain_path paths[] = {brain_path::portable, brain_path::avx2, brain_path::avx512};

TEST(BrainLanes, EqualsThePlainUpdateForEveryRunLength) {
    for (brain_path path : paths) {
        // Past two wide groups of sixteen, so that full batches, leftover groups of
        // sixteen and of eight and the last few apes all occur.
        for (uint32_t count = 0; count <= 72; count++) {
            lane_apes run(count, 1000 + count);
            std::mt19937 random(count);
            // Enough cycles for the chains of new and old values to cross the brain.
            for (int cycle = 0; cycle < 3; cycle++) {
                run.stir(random);
                brain_cycle_run(run.pass, run.apes.data(), count, path, brain_groups_most);
                run.cycle_plain();
                ASSERT_TRUE(run.same()) << "path " << static_cast<int>(path) << ", " << count
                                        << " apes, cycle " << cycle;
            }
        }
    }
}

// Every number of groups in one loop gives the same bytes, and a number out of range
// is brought into it rather than overrunning the batch.
TEST(BrainLanes, EveryGroupCountEqualsThePlainUpdate) {
    for (brain_path path : {brain_path::avx2, brain_path::avx512}) {
        for (uint32_t groups : {0u, 1u, 2u, 3u, 4u, 9u}) {
            lane_apes run(75, 77 + groups);
            std::mt19937 random(groups);
            for (int cycle = 0; cycle < 2; cycle++) {
                run.stir(random);
                brain_cycle_run(run.pass, run.apes.data(), 75, path, groups);
                run.cycle_plain();
                ASSERT_TRUE(run.same()) << "path " << static_cast<int>(path) << ", " << groups
                                        << " groups, cycle " << cycle;
            }
        }
    }
}

// The worked example of the first cell, and the wrap at both ends of the volume, in a
// full group of either width: cell 0 reads the last cell as it was, the last cell reads
// cell 0 as it is.
TEST(BrainLanes, FullGroupKeepsTheWorkedExampleInEveryLane) {
    const struct {
        brain_path path;
        uint32_t lanes;
        void (*sweep)(uint8_t* const*, const brain_weights*, uint32_t);
    } widths[] = {{brain_path::avx2, brain_lanes, brain_lanes_sweep_avx2},
                  {brain_path::avx512, brain_wide_lanes, brain_lanes_sweep_avx512}};
    for (const auto& width : widths) {
        if (!brain_path_available(width.path)) {
            continue; // this processor lacks the vectors
        }
        std::vector<uint8_t> storage(width.lanes * brain_bytes);
        std::vector<uint8_t*> brains(width.lanes);
        std::vector<brain_weights> weights(width.lanes, brain_weights{86, 501, 73});
        for (uint32_t k = 0; k < width.lanes; k++) {
            brains[k] = storage.data() + k * brain_bytes;
            std::memset(brains[k], 255, brain_volume);
            std::memset(brains[k] + brain_volume, 0, brain_volume);
        }
        width.sweep(brains.data(), weights.data(), 1);
        for (uint32_t k = 0; k < width.lanes; k++) {
            // v = 86·1530 + 574·255 = 277950; >> 10 is 271, stored as 15.
            EXPECT_EQ(brains[k][0], 15) << width.lanes << " lanes, lane " << k;
            // Its −x neighbour is already 15.
            EXPECT_EQ(brains[k][1], 251) << width.lanes << " lanes, lane " << k;
            EXPECT_EQ(brains[k][brain_volume], 255) << width.lanes << " lanes, lane " << k;
        }
    }
}

} // namespace
} // namespace kivaro

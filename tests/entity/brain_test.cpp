#include "sim/entity/brain.h"

#include "sim/entity/being_cycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace kivaro {
namespace {

constexpr uint16_t creation_weights[6] = {86, 501, 73, 171, 0, 146};

using brain_pass = void (*)(const pass_context&, being*);

struct named_pass {
    const char* name;
    brain_pass run;
};

// Every behaviour of the update is checked on the sweep the cycle uses and on the plain
// form it is measured against.
const named_pass passes[] = {{"brain_cycle", brain_cycle},
                             {"brain_cycle_reference", brain_cycle_reference}};

// One ape with no land: with energy it is drowsy (awake level 1), without it asleep.
struct brain_world {
    ape_array group{};
    pass_context pass{group};
    std::unique_ptr<being> ape = std::make_unique<being>();

    explicit brain_world(bool awake, const uint16_t* weights = creation_weights) {
        std::memset(ape.get(), 0, sizeof(being));
        group.beings = ape.get();
        group.num = 1;
        group.max = 1;
        set_awake(awake);
        std::memcpy(ape->brain_state, weights, sizeof(ape->brain_state));
    }
    void set_awake(bool awake) {
        ape->stored_energy = awake ? 100 : 0;
        EXPECT_EQ(ape_awake_level(pass.apes, ape.get()) != awake_asleep, awake);
    }
    uint8_t* current() { return ape->brain; }
    uint8_t* previous() { return ape->brain + brain_volume; }
    void fill(uint8_t current_value, uint8_t previous_value) {
        std::memset(current(), current_value, brain_volume);
        std::memset(previous(), previous_value, brain_volume);
    }
    void randomise(uint32_t seed) {
        std::mt19937 random(seed);
        for (uint8_t& cell : ape->brain) {
            cell = static_cast<uint8_t>(random());
        }
    }
};

// The first index at which two brains differ, or -1.
int32_t first_difference(const uint8_t* x, const uint8_t* y) {
    for (int32_t i = 0; i < brain_bytes; i++) {
        if (x[i] != y[i]) {
            return i;
        }
    }
    return -1;
}

// --- the update ---

TEST(BrainCycle, WorkedExamples) {
    struct example {
        const char* what;
        bool awake;
        uint8_t current;
        uint8_t previous;
        int32_t cell;
        uint8_t expected;
    };
    const example examples[] = {
        // v = 86·1530 + 574·255 = 277950; >> 10 is 271, stored as 15.
        {"asleep, all 255 over 0, the first cell swept", false, 255, 0, 0, 15},
        // Cell 0's new 15 is already its −x neighbour: s = 15 + 5·255 = 1290,
        // v = 86·1290 + 574·255 = 257310, >> 10 is 251.  From the old values it would be 15.
        {"asleep, all 255 over 0, the second cell", false, 255, 0, 1, 251},
        // v = −73·255 = −18615; >> 10 is −19, stored as 237.
        {"asleep, all 0 over 255, the first cell", false, 0, 255, 0, 237},
        // s = 237 from the new cell 0: v = 86·237 − 18615 = 1767, >> 10 is 1.
        {"asleep, all 0 over 255, the second cell", false, 0, 255, 1, 1},
        // v = 171·1530 + 146·255 = 298860; >> 10 is 291, stored as 35.
        {"awake, all 255 over 0, the first cell", true, 255, 0, 0, 35},
    };
    for (const named_pass& pass : passes) {
        for (const example& e : examples) {
            brain_world world(e.awake);
            world.fill(e.current, e.previous);
            pass.run(world.pass, world.ape.get());
            EXPECT_EQ(world.current()[e.cell], e.expected) << pass.name << ": " << e.what;
            EXPECT_EQ(world.previous()[e.cell], e.current) << pass.name << ": " << e.what;
        }
    }
}

TEST(BrainCycle, AllZeroBrainStaysZero) {
    const uint16_t weight_sets[][6] = {
        {86, 501, 73, 171, 0, 146},  {65535, 65535, 65535, 65535, 65535, 65535},
        {1024, 0, 0, 0, 0, 65535},   {0, 1024, 0, 0, 1024, 0},
        {12345, 777, 4321, 1, 2, 3},
    };
    for (const named_pass& pass : passes) {
        for (const auto& weights : weight_sets) {
            for (bool awake : {false, true}) {
                brain_world world(awake, weights);
                for (int cycle = 0; cycle < 3; cycle++) {
                    pass.run(world.pass, world.ape.get());
                }
                for (int32_t i = 0; i < brain_bytes; i++) {
                    ASSERT_EQ(world.ape->brain[i], 0)
                        << pass.name << " cell " << i << " weights " << weights[0];
                }
            }
        }
    }
}

// Only the set in use decides: identity weights there touch neither volume, while
// identity weights in the other set change nothing about the sweep.
TEST(BrainCycle, IdentityWeightsTouchNeitherVolume) {
    struct row {
        const char* what;
        bool awake;
        uint16_t weights[6];
        bool touched;
    };
    const row rows[] = {
        {"asleep with the identity asleep", false, {0, 1024, 0, 171, 0, 146}, false},
        {"awake with the identity awake", true, {86, 501, 73, 0, 1024, 0}, false},
        {"asleep with the identity awake", false, {86, 501, 73, 0, 1024, 0}, true},
        {"awake with the identity asleep", true, {0, 1024, 0, 171, 0, 146}, true},
        // Close to the identity is not the identity: the previous volume is replaced.
        {"asleep with c = 1", false, {0, 1024, 1, 0, 1024, 0}, true},
        {"asleep with a = 1", false, {1, 1024, 0, 0, 1024, 0}, true},
    };
    for (const named_pass& pass : passes) {
        for (const row& r : rows) {
            brain_world world(r.awake, r.weights);
            world.randomise(7);
            std::vector<uint8_t> before(world.ape->brain, world.ape->brain + brain_bytes);
            pass.run(world.pass, world.ape.get());
            bool touched = first_difference(before.data(), world.ape->brain) != -1;
            EXPECT_EQ(touched, r.touched) << pass.name << ": " << r.what;
        }
    }
}

// Cell 0 is swept first, so with weights (1024, 0, 0) it becomes the sum of its six
// neighbours as they were.  One cell set to 1 shows whether it is a neighbour.
TEST(BrainCycle, NeighboursOfTheFirstCellWrapOnTheFlatIndex) {
    const uint16_t sum_only[6] = {1024, 0, 0, 0, 1024, 0};
    struct row {
        const char* what;
        int32_t index;
        uint8_t expected;
    };
    const row rows[] = {
        {"-x: the last cell of the volume", 32767, 1},
        {"-y", 32736, 1},
        {"-z", 31744, 1},
        {"+x", 1, 1},
        {"+y", 32, 1},
        {"+z", 1024, 1},
        {"x = 31 of its own row is not -x", 31, 0},
        {"y = 31 of its own plane is not -y", 992, 0},
        {"a diagonal", 33, 0},
    };
    EXPECT_EQ(brain_cell(31, 31, 31), 32767);
    EXPECT_EQ(brain_cell(0, 31, 31), 32736);
    EXPECT_EQ(brain_cell(0, 0, 31), 31744);
    for (const named_pass& pass : passes) {
        for (const row& r : rows) {
            brain_world world(false, sum_only);
            world.current()[r.index] = 1;
            pass.run(world.pass, world.ape.get());
            EXPECT_EQ(world.current()[0], r.expected) << pass.name << ": " << r.what;
        }
    }
}

// With weights (4, 0, 0) a cell becomes its neighbour sum >> 8: one neighbour of 255 is
// not enough, two are.  Cells 0..30 see neither 32 nor 63 and stay 0, so cell 31 reaches
// 1 only when index 32 (x = 0, y = 1) is its +x neighbour.
TEST(BrainCycle, LastCellOfARowTakesTheNextRowAsItsPlusX) {
    const uint16_t threshold[6] = {4, 0, 0, 0, 1024, 0};
    struct row {
        const char* what;
        std::vector<int32_t> full;
        uint8_t expected;
    };
    const row rows[] = {
        {"+x (32) and +y (63)", {32, 63}, 1},
        {"+y alone", {63}, 0},
    };
    for (const named_pass& pass : passes) {
        for (const row& r : rows) {
            brain_world world(false, threshold);
            for (int32_t index : r.full) {
                world.current()[index] = 255;
            }
            pass.run(world.pass, world.ape.get());
            EXPECT_EQ(world.current()[31], r.expected) << pass.name << ": " << r.what;
            for (int32_t i = 1; i < 31; i++) {
                EXPECT_EQ(world.current()[i], 0) << pass.name << ": " << r.what << " cell " << i;
            }
        }
    }
}

// Every cell after one update, rebuilt from the two snapshots: a neighbour earlier in
// the sweep gives its new value and a later one its old value.  At the head the −x, −y
// and −z neighbours of the first plane lie at the end and are still old; at the tail the
// +x, +y and +z neighbours of the last plane lie at the start and are already new.
TEST(BrainCycle, EveryCellSeesEarlierCellsNewAndLaterCellsOld) {
    for (const named_pass& pass : passes) {
        for (bool awake : {false, true}) {
            brain_world world(awake);
            world.randomise(awake ? 11 : 12);
            auto before = std::make_unique<being>(*world.ape);
            pass.run(world.pass, world.ape.get());
            const uint8_t* old_current = before->brain;
            const uint8_t* old_previous = before->brain + brain_volume;
            const uint8_t* next = world.current();
            const uint16_t* set = world.ape->brain_state + (awake ? 3 : 0);
            brain_weights w{set[0], set[1], set[2]};
            int32_t mismatches = 0;
            for (int32_t i = 0; i < brain_volume; i++) {
                int32_t s = 0;
                for (int32_t step : {-1024, -32, -1, 1, 32, 1024}) {
                    int32_t j = (i + step + brain_volume) % brain_volume;
                    s += j < i ? next[j] : old_current[j];
                }
                int32_t v = w.a * s + (w.b + w.c) * old_current[i] - w.c * old_previous[i];
                mismatches += next[i] != static_cast<uint8_t>(v >> 10);
            }
            EXPECT_EQ(mismatches, 0) << pass.name << (awake ? " awake" : " asleep");
            EXPECT_EQ(std::memcmp(world.previous(), old_current, brain_volume), 0) << pass.name;
            // Nothing outside the brain changes.
            std::memcpy(before->brain, world.ape->brain, brain_bytes);
            EXPECT_EQ(std::memcmp(before.get(), world.ape.get(), sizeof(being)), 0) << pass.name;
        }
    }
}

// The fast sweep against the reference on random brains and weights, for many cycles in
// a row, the ape falling asleep and waking on the way so that both sets are used.
TEST(BrainCycle, FastSweepEqualsReferenceOverManyCycles) {
    std::mt19937 random(20240611);
    std::vector<std::vector<uint16_t>> weight_sets = {
        {86, 501, 73, 171, 0, 146},
        {65535, 65535, 65535, 65535, 0, 65535},
        {0, 1024, 0, 171, 0, 146}, // asleep it stays put, awake it runs
    };
    for (int k = 0; k < 6; k++) {
        std::vector<uint16_t> weights;
        for (int n = 0; n < 6; n++) {
            // Half of the sets small, as weights of living apes are; half anywhere.
            weights.push_back(static_cast<uint16_t>(k % 2 ? random() : random() % 1100));
        }
        weight_sets.push_back(weights);
    }
    for (size_t set = 0; set < weight_sets.size(); set++) {
        for (uint32_t brain_seed = 1; brain_seed <= 3; brain_seed++) {
            brain_world fast(false, weight_sets[set].data());
            brain_world reference(false, weight_sets[set].data());
            fast.randomise(brain_seed * 1000 + static_cast<uint32_t>(set));
            std::memcpy(reference.ape->brain, fast.ape->brain, brain_bytes);
            for (int cycle = 0; cycle < 24; cycle++) {
                bool awake = (cycle / 3) % 2 == 1;
                fast.set_awake(awake);
                reference.set_awake(awake);
                brain_cycle(fast.pass, fast.ape.get());
                brain_cycle_reference(reference.pass, reference.ape.get());
                ASSERT_EQ(first_difference(fast.ape->brain, reference.ape->brain), -1)
                    << "weight set " << set << ", brain " << brain_seed << ", cycle " << cycle;
            }
        }
    }
}

// --- the probes ---

// A probe that never fires within a test: its counter does not reach 255 from 0.
brainprobe idle_probe(uint8_t type) {
    return brainprobe{type, 0, 0, 255, 0, 0};
}

// Eight idle inputs and eight idle outputs: enough of each that probe 0 keeps its type.
void idle_probes(being* ape) {
    for (int32_t k = 0; k < brainprobe_count; k++) {
        ape->brainprobe[k] = idle_probe(k < 8 ? 0 : 1);
    }
}

TEST(BrainProbes, ProbeZeroKeepsFourOfEachType) {
    struct row {
        const char* what;
        uint8_t probe0;
        int32_t inputs;  // among probes 1..15
        int32_t outputs; // among probes 1..15; the rest are of type 2
        uint8_t expected;
    };
    const row rows[] = {
        {"sixteen outputs", 1, 0, 15, 0},
        {"sixteen inputs", 0, 15, 0, 1},
        {"three inputs", 1, 3, 12, 0},
        {"four inputs", 1, 4, 11, 1},
        {"three outputs", 0, 12, 3, 1},
        {"four outputs", 0, 11, 4, 0},
        {"few of both: inputs come first", 2, 3, 3, 0},
        {"four inputs, no outputs", 2, 4, 0, 1},
        {"enough of both", 2, 4, 4, 2},
    };
    for (const row& r : rows) {
        brain_world world(false);
        brainprobe* probes = world.ape->brainprobe;
        probes[0] = idle_probe(r.probe0);
        for (int32_t k = 1; k < brainprobe_count; k++) {
            uint8_t type = k <= r.inputs ? 0 : (k <= r.inputs + r.outputs ? 1 : 2);
            probes[k] = idle_probe(type);
        }
        brain_probes_cycle(world.ape.get());
        EXPECT_EQ(probes[0].type, r.expected) << r.what;
        for (int32_t k = 1; k < brainprobe_count; k++) {
            EXPECT_EQ(probes[k].type, k <= r.inputs ? 0 : (k <= r.inputs + r.outputs ? 1 : 2))
                << r.what << " probe " << k;
        }
    }
}

// Sixteen outputs: probe 0 turns input before the probes fire, so it already reads the
// brain in that cycle, and stays an input afterwards.
TEST(BrainProbes, ProbeZeroTurnedInputActsAsInputAtOnce) {
    brain_world world(false);
    for (brainprobe& probe : world.ape->brainprobe) {
        probe = idle_probe(1);
    }
    world.ape->brainprobe[0] = brainprobe{1, 3, 10, 1, 0, 0};
    world.current()[3 * 128] = 9;
    world.ape->social[0].braincode[10] = 50;
    brain_probes_cycle(world.ape.get());
    EXPECT_EQ(world.ape->brainprobe[0].type, 0);
    EXPECT_EQ(world.ape->social[0].braincode[10], 9);
    EXPECT_EQ(world.current()[3 * 128], 9);
    world.current()[3 * 128] = 21;
    brain_probes_cycle(world.ape.get());
    EXPECT_EQ(world.ape->brainprobe[0].type, 0);
    EXPECT_EQ(world.ape->social[0].braincode[10], 21);
}

TEST(BrainProbes, FiresWhenTheCounterReachesTheFrequency) {
    struct row {
        uint8_t frequency;
        uint8_t state;          // the counter before the first cycle
        std::vector<int> fires; // cycles 1..32 on which the probe fires
    };
    std::vector<int> every(32);
    for (int c = 0; c < 32; c++) {
        every[c] = c + 1;
    }
    const row rows[] = {
        {0, 0, every},     {1, 0, every},
        {16, 0, {16, 32}}, {2, 0, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32}},
        {16, 10, {6, 22}}, // a counter part-way on, as a saved ape may have it
        {255, 254, {1}},   // 255 is reached; after the restart it is not reached again
        {0, 255, every},   // the counter wraps to 0, which reaches 0
    };
    for (const row& r : rows) {
        brain_world world(false);
        brainprobe* probes = world.ape->brainprobe;
        idle_probes(world.ape.get());
        probes[2] = brainprobe{0, 4, 7, r.frequency, 0, r.state};
        std::vector<int> fired;
        for (int c = 1; c <= 32; c++) {
            world.current()[4 * 128] = static_cast<uint8_t>(c);
            world.ape->social[0].braincode[7] = 0;
            brain_probes_cycle(world.ape.get());
            if (world.ape->social[0].braincode[7] == c) {
                fired.push_back(c);
                EXPECT_EQ(probes[2].state, 0);
            }
        }
        EXPECT_EQ(fired, r.fires) << "frequency " << int{r.frequency} << " from " << int{r.state};
    }
}

// One firing probe among idle ones, and exactly the byte it should change.
TEST(BrainProbes, CopiesOneByteBetweenBrainAndAttendedBraincode) {
    struct row {
        const char* what;
        brainprobe probe;
        uint8_t attention;
        int32_t cell;       // the brain cell the probe reaches
        int32_t entry;      // the social entry whose braincode it reaches
        int32_t byte;       // the braincode byte
        uint8_t cell_after; // the cell starts at 200
        uint8_t code_after; // the byte starts at 90
    };
    const row rows[] = {
        {"input, address 200 is byte 72", {0, 1, 200, 1, 5, 0}, 0, 128, 0, 72, 200, 205},
        {"output, address 200 is byte 72", {1, 1, 200, 1, 5, 0}, 0, 128, 0, 72, 95, 90},
        {"input from the last reachable cell", {0, 255, 3, 1, 0, 0}, 0, 32640, 0, 3, 200, 200},
        {"input from cell 0", {0, 0, 127, 1, 0, 0}, 0, 0, 0, 127, 200, 200},
        {"input, the offset wraps", {0, 2, 0, 1, 100, 0}, 0, 256, 0, 0, 200, 44},
        {"output, the offset wraps", {1, 2, 0, 1, 200, 0}, 0, 256, 0, 0, 34, 90},
        {"the attended entry", {0, 1, 4, 1, 0, 0}, 3, 128, 3, 4, 200, 200},
        // A script may store −5 as 251; the entry index wraps to 251 mod 12 = 11.
        {"an attention byte past the graph", {0, 1, 4, 1, 0, 0}, 251, 128, 11, 4, 200, 200},
    };
    for (const row& r : rows) {
        brain_world world(false);
        brainprobe* probes = world.ape->brainprobe;
        idle_probes(world.ape.get());
        probes[5] = r.probe;
        world.ape->attention[0] = r.attention;
        world.current()[r.cell] = 200;
        world.ape->social[r.entry].braincode[r.byte] = 90;
        auto expected = std::make_unique<being>(*world.ape);
        expected->brain[r.cell] = r.cell_after;
        expected->social[r.entry].braincode[r.byte] = r.code_after;
        for (brainprobe& probe : expected->brainprobe) {
            probe.state++;
        }
        expected->brainprobe[5].state = 0;

        brain_probes_cycle(world.ape.get());
        EXPECT_EQ(first_difference(world.ape->brain, expected->brain), -1) << r.what;
        EXPECT_EQ(std::memcmp(world.ape.get(), expected.get(), sizeof(being)), 0) << r.what;
        EXPECT_EQ(world.current()[r.cell], r.cell_after) << r.what;
        EXPECT_EQ(world.ape->social[r.entry].braincode[r.byte], r.code_after) << r.what;
    }
}

// The probes run in order within one cycle: an input after an output on the same cell
// reads what the output has just written.
TEST(BrainProbes, LaterProbesSeeEarlierProbesWrites) {
    brain_world world(false);
    brainprobe* probes = world.ape->brainprobe;
    idle_probes(world.ape.get());
    probes[9] = brainprobe{1, 6, 20, 1, 1, 0};  // cell 768 = byte 20 + 1
    probes[10] = brainprobe{0, 6, 21, 1, 1, 0}; // byte 21 = cell 768 + 1
    probes[4] = brainprobe{0, 6, 22, 1, 0, 0};  // byte 22 = cell 768, before the output
    world.current()[768] = 3;
    world.ape->social[0].braincode[20] = 40;
    brain_probes_cycle(world.ape.get());
    EXPECT_EQ(world.ape->social[0].braincode[22], 3);
    EXPECT_EQ(world.current()[768], 41);
    EXPECT_EQ(world.ape->social[0].braincode[21], 42);
}

} // namespace
} // namespace kivaro

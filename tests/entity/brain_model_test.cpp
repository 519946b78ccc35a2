// The brain update and the probes stated as their rules (what one cell becomes, what one
// probe does) rather than as the program's sweep, and held against both sweeps of the
// program (the cycle's fast form and the plain reference form) on random brains, extreme
// and damaged records, and long runs of cycles.  Every comparison is of the whole ape record, so a write anywhere else
// in the record, a random draw or a touched pad byte shows as a difference too.
#include "sim/entity/being_cycle.h"
#include "sim/entity/brain.h"
#include "sim/kivaro/land.h"

#include "small_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace kivaro::brain_model {
namespace {

constexpr int32_t volume = 32768;
constexpr uint16_t creation[6] = {86, 501, 73, 171, 0, 146}; // `brain_state` of a new ape

// --- the model ---

// A quotient rounded towards minus infinity, kept to its low eight bits (0..255).
uint8_t low_byte_of_quotient(int64_t v, int64_t divisor) {
    int64_t q = v / divisor;
    if (v % divisor != 0 && v < 0) {
        q--;
    }
    return static_cast<uint8_t>(((q % 256) + 256) % 256);
}

// One brain update for one ape, as the rule for a single cell: its new value is a times
// the sum of its six neighbours, plus (b + c) times its present value, minus c times its
// value before the last update, divided by 1,024 (rounding down) and kept to eight bits.
// The neighbours are the cells 1, 32 and 1,024 before and after it in the flat volume,
// wrapping at the ends.  The cells are updated in index order, one after the other, so a
// neighbour that comes earlier counts with the value it has just been given and one that
// comes later with the value it had.  The sleeping weights are elements 0..2, the awake
// ones 3..5; the weights 0, 1,024, 0 leave both volumes as they are.  After the update
// the volume as it was becomes the previous one.
void model_brain_cycle(const ape_array& apes, being* ape) {
    const bool awake = ape_awake_level(apes, ape) != 0;
    const uint16_t* weights = ape->brain_state + (awake ? 3 : 0);
    const int64_t a = weights[0];
    const int64_t b = weights[1];
    const int64_t c = weights[2];
    if (a == 0 && b == 1024 && c == 0) {
        return;
    }
    const std::vector<uint8_t> was(ape->brain, ape->brain + volume);
    const std::vector<uint8_t> before_that(ape->brain + volume, ape->brain + 2 * volume);
    std::vector<uint8_t> now(volume);
    static constexpr int32_t neighbours[] = {-1, 1, -32, 32, -1024, 1024};
    for (int32_t cell = 0; cell < volume; cell++) {
        int64_t sum = 0;
        for (int32_t step : neighbours) {
            const int32_t other = (cell + step + volume) % volume;
            sum += other < cell ? now[other] : was[other];
        }
        now[cell] = low_byte_of_quotient(a * sum + (b + c) * was[cell] - c * before_that[cell], 1024);
    }
    std::copy(was.begin(), was.end(), ape->brain + volume);
    std::copy(now.begin(), now.end(), ape->brain);
}

// The sixteen probes applied once.  First, while fewer than four probes are inputs
// (type 0), probe 0 becomes one; otherwise, while fewer than four are outputs (type 1),
// probe 0 becomes one of those.  Then each probe in turn counts one more (the count wraps
// at 256) and fires once the count has reached its frequency, when the count starts again
// at 0: an input puts its brain cell (position × 128 of the present volume) plus its
// offset into its byte (address mod 128) of the braincode the ape attends to; an output
// puts that byte plus its offset into its cell; both wrap at 256 and a probe of any other
// type does nothing.  A later probe sees what an earlier one wrote.  The attended entry
// is taken among the twelve of the social graph, so that a damaged attention byte cannot
// reach outside the record.
void model_brain_probes_cycle(being* ape) {
    brainprobe* const first = std::begin(ape->brainprobe);
    brainprobe* const last = std::end(ape->brainprobe);
    auto of_type = [&](uint8_t type) {
        return std::count_if(first, last, [type](const brainprobe& p) { return p.type == type; });
    };
    if (of_type(0) < 4) {
        first->type = 0;
    } else if (of_type(1) < 4) {
        first->type = 1;
    }
    uint8_t* attended = ape->social[ape->attention[0] % 12].braincode;
    for (brainprobe* p = first; p != last; p++) {
        p->state = static_cast<uint8_t>((p->state + 1) % 256);
        const bool fires = p->state >= p->frequency;
        if (!fires) {
            continue;
        }
        p->state = 0;
        uint8_t& cell = ape->brain[p->position * 128];
        uint8_t& code = attended[p->address % 128];
        if (p->type == 0) {
            code = static_cast<uint8_t>((cell + p->offset) % 256);
        } else if (p->type == 1) {
            cell = static_cast<uint8_t>((code + p->offset) % 256);
        }
    }
}

// --- building random apes ---

// The first byte at which two records differ, or -1.
int64_t first_difference(const being& x, const being& y) {
    const auto* p = reinterpret_cast<const uint8_t*>(&x);
    const auto* q = reinterpret_cast<const uint8_t*>(&y);
    for (size_t i = 0; i < sizeof(being); i++) {
        if (p[i] != q[i]) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

// The ways an ape can stand towards sleep here: asleep at rest at night, asleep for want
// of energy by day, drowsy at night for want of energy, fully awake by day.
enum class awake_choice { at_rest, no_energy, drowsy, fully };

// A land that only decides the awake level: no water anywhere, and a clock at night or by
// day.  An ape with energy below 1,280 is drowsy at night; one at rest with more is asleep.
class BrainModel : public test_world::SmallWorld {
  protected:
    // The land as it is made (no water) at midnight; every test keeps its apes in records
    // of its own.
    void SetUp() override {
        clock(0, 0, 0);
        make_room(0);
    }

    // One starting ape three times over: for the model, the cycle's sweep and the plain
    // reference sweep.
    struct three_apes {
        std::unique_ptr<being> model;
        std::unique_ptr<being> fast;
        std::unique_ptr<being> plain;

        explicit three_apes(const being& start)
            : model(std::make_unique<being>(start)), fast(std::make_unique<being>(start)),
              plain(std::make_unique<being>(start)) {}

        // Where the program's records first leave the model's.
        ::testing::AssertionResult same() const {
            int64_t at = first_difference(*model, *fast);
            if (at != -1) {
                return ::testing::AssertionFailure() << "the cycle's sweep differs at byte " << at;
            }
            at = first_difference(*model, *plain);
            if (at != -1) {
                return ::testing::AssertionFailure() << "the reference differs at byte " << at;
            }
            return ::testing::AssertionSuccess();
        }
    };

    void set_awake(three_apes& apes, awake_choice choice) {
        for (being* ape : {apes.model.get(), apes.fast.get(), apes.plain.get()}) {
            set_awake(ape, choice);
        }
    }

    void set_awake(being* ape, awake_choice choice) {
        bool day = choice == awake_choice::no_energy || choice == awake_choice::fully;
        world_land->time = day ? 600 : 0;
        ape->velocity = 0;
        ape->stored_energy = choice == awake_choice::no_energy ? 0
                             : choice == awake_choice::drowsy  ? 700
                                                               : 2000;
    }

    awake_choice random_awake() { return static_cast<awake_choice>(random() % 4); }

    uint8_t byte() { return static_cast<uint8_t>(random()); }

    // A weight from the extremes, the values around 1,024, small or anything.
    uint16_t weight() {
        static constexpr uint16_t edges[] = {0, 1, 73, 86, 146, 171, 501, 1023, 1024, 1025, 65535};
        switch (random() % 4) {
        case 0:
            return edges[random() % std::size(edges)];
        case 1:
            return static_cast<uint16_t>(random() % 1100);
        default:
            return static_cast<uint16_t>(random());
        }
    }

    // Brain bytes in one of a few textures: noise, saturated, sparse, flat, or a current
    // volume over an empty previous one.
    void fill_brain(being* ape) {
        uint8_t* current = ape->brain;
        uint8_t* previous = ape->brain + volume;
        switch (random() % 5) {
        case 0:
            std::memset(current, 255, volume);
            std::memset(previous, random() % 2 == 0 ? 0 : 255, volume);
            break;
        case 1:
            for (int32_t i = 0; i < 64; i++) {
                current[random() % volume] = byte();
                previous[random() % volume] = byte();
            }
            break;
        case 2:
            std::memset(current, byte(), volume);
            std::memset(previous, byte(), volume);
            break;
        case 3:
            for (int32_t i = 0; i < volume; i++) {
                current[i] = byte();
            }
            break;
        default:
            for (int32_t i = 0; i < 2 * volume; i++) {
                ape->brain[i] = byte();
            }
        }
    }

    // Weights for case `n`: every fourth case has the identity set in the half it runs
    // with, every fourth the identity set in the other half, every eighth the creation set
    // and every eighth a set one weight away from the identity.
    void fill_weights(being* ape, int32_t n) {
        for (uint16_t& w : ape->brain_state) {
            w = weight();
        }
        if (n % 8 == 2) {
            std::memcpy(ape->brain_state, creation, sizeof(creation));
        }
        bool awake = ape_awake_level(pass.apes, ape) != 0;
        int32_t used = awake ? 3 : 0;
        int32_t other = awake ? 0 : 3;
        int32_t identity_at = n % 4 == 0 ? used : n % 4 == 1 ? other : -1;
        if (identity_at >= 0) {
            ape->brain_state[identity_at] = 0;
            ape->brain_state[identity_at + 1] = 1024;
            ape->brain_state[identity_at + 2] = 0;
        }
        if (n % 8 == 3) {
            // One weight away from the identity in the half it runs with: it must sweep.
            uint16_t* set = ape->brain_state + used;
            set[0] = 0;
            set[1] = 1024;
            set[2] = 0;
            int32_t off = static_cast<int32_t>(random() % 3);
            set[off] = off == 1 ? static_cast<uint16_t>(1023 + 2 * (random() % 2)) : weight();
            if (set[off] == (off == 1 ? 1024 : 0)) {
                set[off] = off == 1 ? 1025 : 1;
            }
        }
    }

    // Probes with damaged fields: types chosen so that the inputs and outputs often sit
    // near four, then some types, frequencies and counters out of their ranges.
    void fill_probes(being* ape) {
        int32_t inputs = static_cast<int32_t>(random() % 17);
        for (int32_t k = 0; k < brainprobe_count; k++) {
            brainprobe& p = ape->brainprobe[k];
            p.type = k < inputs ? 0 : 1;
            if (random() % 6 == 0) {
                p.type = byte();
            }
            p.position = random() % 8 == 0 ? 255 : byte();
            p.address = random() % 8 == 0 ? 255 : byte();
            static constexpr uint8_t frequencies[] = {0, 1, 2, 16, 17, 255};
            p.frequency = random() % 2 == 0 ? frequencies[random() % std::size(frequencies)]
                                            : static_cast<uint8_t>(1 + random() % 16);
            p.offset = byte();
            p.state = random() % 8 == 0 ? 255 : byte();
        }
        std::shuffle(std::begin(ape->brainprobe), std::end(ape->brainprobe), random);
        static constexpr uint8_t attended[] = {0, 11, 12, 23, 200, 251, 255};
        ape->attention[0] = random() % 2 == 0 ? attended[random() % std::size(attended)]
                                              : static_cast<uint8_t>(random() % 12);
        for (social_graph_entry& e : ape->social) {
            for (uint8_t& code : e.braincode) {
                code = byte();
            }
        }
        ape->seed[0] = static_cast<uint16_t>(random());
        ape->seed[1] = static_cast<uint16_t>(random());
    }

    std::mt19937 random{0x5EED};
};

// The model against the text's own worked figures, so that a reading both sides share
// cannot pass unseen: an all-255 brain asleep with the creation weights stores 15 in
// cell 0; a quiet cell whose previous value is 255 stores 237; cell 0's −x, −y and −z
// neighbours are cells 32,767, 32,736 and 31,744 (and its +x, +y and +z ones 1, 32 and
// 1,024).  Cell 0 is swept first, so all six still hold their values from before.
TEST_F(BrainModel, ModelGivesTheWorkedFigures) {
    auto ape = std::make_unique<being>();
    std::memcpy(ape->brain_state, creation, sizeof(creation));
    set_awake(ape.get(), awake_choice::at_rest);
    std::memset(ape->brain, 255, volume);
    model_brain_cycle(pass.apes, ape.get());
    EXPECT_EQ(ape->brain[0], 15);
    EXPECT_EQ(ape->brain[volume], 255); // the old current volume is now the previous one

    std::memset(ape->brain, 0, brain_bytes);
    ape->brain[volume + 0] = 255;
    model_brain_cycle(pass.apes, ape.get());
    EXPECT_EQ(ape->brain[0], 237);

    // With a = 1024 and b = c = 0 a cell becomes the sum of its neighbours.
    struct neighbour_case {
        int32_t cell;
        int32_t neighbour;
    };
    const neighbour_case cases[] = {{0, 32767}, {0, 32736}, {0, 31744}, {0, 1}, {0, 32}, {0, 1024}};
    for (const neighbour_case& nc : cases) {
        std::memset(ape->brain, 0, brain_bytes);
        ape->brain_state[0] = 1024;
        ape->brain_state[1] = 0;
        ape->brain_state[2] = 0;
        ape->brain[nc.neighbour] = 9;
        model_brain_cycle(pass.apes, ape.get());
        EXPECT_EQ(ape->brain[nc.cell], 9) << "cell " << nc.cell << " from " << nc.neighbour;
    }
}

// Both sweeps against the model: 240 random apes, each run for one to twelve cycles in a
// row with the awake level changing between cycles, the whole record compared after each.
TEST_F(BrainModel, BothSweepsMatchTheModel) {
    for (int32_t n = 0; n < 240; n++) {
        auto start = std::make_unique<being>();
        set_awake(start.get(), random_awake());
        fill_brain(start.get());
        fill_weights(start.get(), n);
        three_apes apes(*start);
        int32_t run = n % 10 == 0 ? 12 : 1 + static_cast<int32_t>(random() % 3);
        for (int32_t t = 0; t < run; t++) {
            if (t > 0) {
                set_awake(apes, random_awake());
            }
            model_brain_cycle(pass.apes, apes.model.get());
            brain_cycle(pass, apes.fast.get());
            brain_cycle_reference(pass, apes.plain.get());
            ASSERT_TRUE(apes.same()) << "case " << n << " cycle " << t;
        }
    }
}

// The probes against the model on damaged records: types other than 0 and 1, positions
// and addresses at 255, frequencies 0 and 255, counters at 255 and attention bytes up to
// 255.  Each of 200 apes runs 40 probe cycles, so counters wrap and probe 0 settles.
TEST_F(BrainModel, ProbesMatchTheModelOnDamagedRecords) {
    for (int32_t n = 0; n < 200; n++) {
        auto model = std::make_unique<being>();
        fill_brain(model.get());
        fill_probes(model.get());
        auto built = std::make_unique<being>(*model);
        for (int32_t t = 0; t < 40; t++) {
            model_brain_probes_cycle(model.get());
            brain_probes_cycle(built.get());
            ASSERT_EQ(first_difference(*model, *built), -1) << "case " << n << " cycle " << t;
        }
    }
}

// Probes and update in the order of a simulation cycle (probes in the body pass, the
// update after the behaviour), so that probe outputs feed the sweep and the sweep feeds
// the next inputs: 24 apes for 30 cycles each, awake or asleep at random.
TEST_F(BrainModel, ProbesAndSweepsInCycleOrderMatchTheModel) {
    for (int32_t n = 0; n < 24; n++) {
        auto start = std::make_unique<being>();
        set_awake(start.get(), random_awake());
        fill_brain(start.get());
        fill_weights(start.get(), n);
        fill_probes(start.get());
        three_apes apes(*start);
        for (int32_t t = 0; t < 30; t++) {
            set_awake(apes, random_awake());
            model_brain_probes_cycle(apes.model.get());
            model_brain_cycle(pass.apes, apes.model.get());
            brain_probes_cycle(apes.fast.get());
            brain_cycle(pass, apes.fast.get());
            brain_probes_cycle(apes.plain.get());
            brain_cycle_reference(pass, apes.plain.get());
            ASSERT_TRUE(apes.same()) << "case " << n << " cycle " << t;
        }
    }
}

} // namespace
} // namespace kivaro::brain_model

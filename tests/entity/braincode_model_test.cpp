// The braincode machine stated as its instruction set: the address space of a run, the
// instruction as read at pc, one entry per opcode in a table (what it writes, and where
// execution continues when it jumps or skips), the sensor and action tables, a run's
// budget and the two runs of a cycle.  It is run side by side with the machine itself on
// random programs, registers, graphs, memories, attention bytes, land and weather.  Both
// must leave every ape record (and with it every seed) byte for byte the same after every
// run.
//
// The body actions, intentions, anecdotes, the relationship search, the weather gradient
// and the genes belong to their own modules and are called as they are; the reading here
// is of the machine.
#include "sim/entity/braincode.h"

#include "sim/entity/being_cycle.h"
#include "sim/entity/body.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/physiology.h"
#include "sim/entity/social.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "small_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kivaro {
namespace {

// --- the machine as its instruction set states it ---

// How often the reading met each instruction and each selector of the sensor and
// action tables, so that the comparison shows what it covered.
struct model_coverage {
    // Each array is as long as the modulus that reduces its index: opcodes modulo 30, SEN2
    // selectors modulo 25, ACT and ACT2 modulo 6, SEN3 modulo 10. Changing a modulus means
    // changing the array and the loops at the end of the test as well.
    std::array<uint32_t, 30> opcode{};
    std::array<uint32_t, 25> sen2{};
    std::array<uint32_t, 6> act{};
    std::array<uint32_t, 6> act2{};
    std::array<uint32_t, 10> sen3{};
    // Rises only when ACT 0 gets past its awake and A1 >= 128 conditions, not each time it is
    // selected.
    uint32_t body_actions = 0;
    uint32_t searches_found = 0;
    uint32_t intentions = 0;
    uint32_t anecdotes = 0;
    // Counts the jumps whose target was moved to 24 bytes before pc, not every jump that lands
    // earlier in the program.
    uint32_t backward_jumps = 0;
};

// The 256 positions a run addresses: 0..127 the running program, 128..255 the second one.
struct address_space {
    // Both pointers refer to braincode inside ape records, so a write through the address space
    // changes the ape at once. They may be the same array: when the attended entry is entry 0,
    // positions p and p + 128 name one byte.
    uint8_t* running;
    uint8_t* second;
    uint8_t& operator[](int64_t position) const {
        // In C++ the remainder of a negative number is negative, so 256 is added before the second
        // modulo. With pc 127 and an operand of 255 the position is 382, which becomes 126 and
        // falls in the running program.
        const int64_t p = ((position % 256) + 256) % 256;
        return p < 128 ? running[p] : second[p - 128];
    }
};

// One instruction, read at pc and resolved before it executes.
struct instruction {
    int32_t opcode;
    bool literal_1; // bit 6
    bool literal_2; // bit 7
    uint8_t b1;
    uint8_t b2;
    // References into the programs, so assigning to them rewrites code. They can name the same
    // byte, or a byte of the instruction being executed, since an operand of 0 points at pc
    // itself.
    uint8_t& a1;
    uint8_t& a2;
    // Copies taken before the instruction executes, so they keep the old values whatever it
    // writes. v1 depends on bit 6 alone: with only bit 7 set, source() gives b1 while v1 is still
    // the byte at A1.
    uint8_t v1;
    uint8_t v2;
    // "A1, or b1 when a flag is set": the source of arithmetic, moves and tests.
    uint8_t source() const { return literal_1 || literal_2 ? b1 : a1; }
};

// Everything a run keeps while it lasts; nothing of it is stored in the ape except
// where an instruction writes the attention bytes.
struct model_run {
    const pass_context& pass;
    address_space space;
    being* X; // the running ape
    being* Y; // the other ape, X itself in its own runs
    bool awake;
    bool own_run;
    model_coverage& cover;
    // Stays in 0..127, because stepping, jumping and skipping each reduce it modulo 128.
    int32_t pc = 0;
    int32_t actor = 0;
    int32_t episode = 0;
    int32_t relationship = 0;
    int32_t territory = 0;
    // One count per episode, starting at zero in each run. search_episode uses them to keep a
    // chain of searches from bouncing between the same few episodes.
    std::array<int32_t, 12> visits{};
    // The last episode for which the call succeeded. An empty optional is unequal to every index,
    // so the first attempt of a run always goes through, episode 0 included.
    std::optional<int32_t> intended{};
    std::optional<int32_t> told{};

    uint8_t& R(int32_t k) { return X->braincode_register[k]; }
    // The modulo covers the start actor, which a caller passes in unreduced.
    social_graph_entry& actor_entry() { return X->social[actor % 12]; }
    episodic_memory_entry& episode_entry() { return X->episodic[episode]; }
    // Register 0 picks the probe at the moment of the call, so a program chooses which probe ACT,
    // ACT2 and ACT3 change by storing to that register first.
    brainprobe& probe() { return X->brainprobe[R(0) % 16]; }
};

// Where execution continues: nothing for the next instruction.
using next_pc = std::optional<int32_t>;

// n counts instructions of 3 bytes, measured from the jump itself. A target at pc or less than 24
// bytes before it is moved to exactly 24 bytes before, wrapping at the start. From pc 30, n = 5
// gives 45; n = 127 gives 411 mod 128 = 27, only 3 back, so it becomes 6; from pc 6, n = 0 gives
// -18, which wraps to 110.
next_pc jump(model_run& run, int64_t n) {
    const int32_t pc = run.pc;
    int32_t t = static_cast<int32_t>(((pc + 3 * n) % 128 + 128) % 128);
    if (t <= pc && pc - t < 24) {
        t = ((pc - 24) % 128 + 128) % 128;
        run.cover.backward_jumps++;
    }
    return t;
}

next_pc skip_instructions(const model_run& run, int64_t count) {
    // The extra one stands for the instruction itself, because a returned position replaces the
    // normal step of 3. From pc 120, skipping one gives 126; from pc 126 it gives 132, which wraps
    // to 4.
    return static_cast<int32_t>((run.pc + 3 * (count + 1)) % 128);
}

uint8_t low_byte(int64_t v) {
    // Wraps instead of clamping, for negative values too: 300 becomes 44 and -1 becomes 255.
    return static_cast<uint8_t>(((v % 256) + 256) % 256);
}

// A map coordinate as a byte: (c ÷ 64) × 255 ÷ 512.
uint8_t coordinate_byte(int64_t c) {
    // The largest map coordinate, 32767, gives 511 * 255 / 512 = 254. Episode locations can be
    // larger and then wrap: 65535 gives 509, stored as 253.
    return low_byte((c / 64) * 255 / 512);
}

bool is_female(const being* b) {
    // Both low bits must be set; the other three patterns count as not female.
    return (b->genetics[0] & 3) == 3;
}

uint8_t marked_parts(const being* b, uint16_t mark) {
    // Each inventory part that carries the mark adds 16, so three such parts read as 48.
    return low_byte(16 * std::count_if(std::begin(b->inventory), std::end(b->inventory),
                                       [mark](uint16_t part) { return (part & mark) != 0; }));
}

// --- SEN: A2 = sensor (A1 mod 32) ---

uint8_t sen_value(model_run& run, int32_t s) {
    being* own = run.X;
    being* other = run.Y;
    const social_graph_entry& actor = run.actor_entry();
    // Entry 0 of the social graph holds the ape's own names. The sensors split the family name
    // into two six-bit halves: 200 is 3 * 64 + 8 and reads as 8 and 3.
    const uint16_t own_family = own->social[0].family_name[1];
    const uint16_t other_family = other->social[0].family_name[1];
    // The position in the list is the sensor number, so entries cannot be reordered. All 32 values
    // are worked out on each call and one is picked. In an own run both apes are the same record,
    // so the paired sensors agree and the test for differing sex gives 0.
    const std::array<uint8_t, 32> table = {
        own->honor,
        other->honor,
        own->parasites,
        other->parasites,
        own->crowding,
        static_cast<uint8_t>(own_family & 63),
        static_cast<uint8_t>((own_family >> 6) & 63),
        static_cast<uint8_t>(other_family & 63),
        static_cast<uint8_t>((other_family >> 6) & 63),
        own->direction_facing,
        other->direction_facing,
        own->velocity,
        low_byte(actor.familiarity),
        actor.friend_foe,
        actor.attraction,
        coordinate_byte(own->location[0]),
        coordinate_byte(own->location[1]),
        low_byte(own->macro_state),
        low_byte(own->macro_state >> 8),
        own->drives[0],
        own->drives[1],
        own->drives[2],
        own->drives[3],
        static_cast<uint8_t>((own->genetics[0] & 3) != (other->genetics[0] & 3) ? 255 : 0),
        static_cast<uint8_t>(is_female(other) ? 255 : 0),
        static_cast<uint8_t>(is_female(other) ? 0 : 255),
        marked_parts(other, 4),
        marked_parts(own, 4),
        marked_parts(other, 2),
        marked_parts(own, 2),
        own->posture,
        other->posture,
    };
    return table[s];
}

void sen(model_run& run, const instruction& ins) {
    ins.a2 = sen_value(run, ins.a1 % 32);
}

// --- SEN2: selector A1 mod 25 ---

// Selector 1: the episode becomes the run's and the ape's, and the ape attends to the
// territory square where it happened.
void select_episode(model_run& run, int32_t e) {
    run.episode = e;
    run.X->attention[1] = static_cast<uint8_t>(e);
    const episodic_memory_entry& m = run.X->episodic[e];
    // Squares are 4096 units wide and numbered eight to a row: location (5000, 9000) is column 1,
    // row 2, so square 17. Only the attention byte changes; run.territory keeps its value for the
    // rest of this run.
    run.X->attention[4] = low_byte((m.location[1] / 4096) * 8 + m.location[0] / 4096);
}

int64_t episode_difference(const episodic_memory_entry& a, const episodic_memory_entry& c,
                           int32_t criterion) {
    // Orders the operands before subtracting, so the result is never negative.
    auto distance = [](int64_t u, int64_t v) { return u > v ? u - v : v - u; };
    switch (criterion) {
    case 4: {
        // The squared distance is enough for finding the nearest. It needs 64 bits, since two
        // differences of up to 65535 give a sum above 8 billion.
        const int64_t dx = int64_t{a.location[0]} - c.location[0];
        const int64_t dy = int64_t{a.location[1]} - c.location[1];
        return dx * dx + dy * dy;
    }
    case 5:
        // A plain difference that does not wrap around the end of the day: 1430 and 10 are 1420
        // apart, not 20.
        return distance(a.time, c.time);
    case 6:
        // Joins the two date fields into one count before comparing. Date (100, 1) against (36300,
        // 0) is 36500 - 36300 = 200.
        return distance(int64_t{a.date[1]} * 36400 + a.date[0],
                        int64_t{c.date[1]} * 36400 + c.date[0]);
    case 7: {
        const auto index_a = [](const episodic_memory_entry& m) { return m.family_name[1] & 63; };
        const auto index_b = [](const episodic_memory_entry& m) {
            return (m.family_name[1] >> 6) & 63;
        };
        // Counts how many of three name parts differ, giving 0 to 3. Ties are therefore common,
        // and the search settles them by index.
        return int64_t{index_a(a) != index_a(c)} + int64_t{index_b(a) != index_b(c)} +
               int64_t{a.first_name[1] != c.first_name[1]};
    }
    default:
        // Reached by criterion 8, the only other one that sen2 passes on.
        return distance(a.affect, c.affect);
    }
}

// Selectors 4..8: from the run's episode c to the nearest candidate by the criterion.
void search_episode(model_run& run, int32_t criterion) {
    const int32_t c = run.episode;
    // Until the current episode's count exceeds 6, only episodes with count 0 qualify. Each find
    // gets the count of its predecessor plus one, so a chain runs 0, 1, 2 and so on; at 7 the
    // limit rises to 1 and the first find may be chosen again. The starting episode keeps count 0
    // until a search lands on it.
    const int32_t most_visits = std::max(run.visits[c] - 6, 0);
    std::optional<int32_t> best;
    int64_t best_difference = 0;
    for (int32_t e = 0; e < episodic_size; e++) {
        const bool candidate =
            e != c && run.X->episodic[e].event != 0 && run.visits[e] <= most_visits;
        if (!candidate) {
            continue;
        }
        const int64_t d = episode_difference(run.X->episodic[e], run.X->episodic[c], criterion);
        // The strict comparison keeps the lowest index when two candidates are equally near.
        if (!best || d < best_difference) {
            best = e;
            best_difference = d;
        }
    }
    // With no candidate, the episode, the counts and the attention bytes all stay as they were.
    if (best) {
        run.visits[*best] = run.visits[c] + 1;
        select_episode(run, *best);
        run.cover.searches_found++;
    }
}

uint8_t territory_share(const being* b, int32_t index) {
    // Starting at 1 keeps the division below valid when every familiarity is zero; the share is
    // then 0. Otherwise it is scaled to the ape's most familiar square: 300 against a largest of
    // 1200 gives 63.
    int32_t largest = 1;
    for (const territory_entry& t : b->territory) {
        largest = std::max<int32_t>(largest, t.familiarity);
    }
    return low_byte(int64_t{b->territory[index].familiarity} * 255 / largest);
}

void sen2(model_run& run, const instruction& ins) {
    const int32_t s = ins.a1 % 25;
    run.cover.sen2[s]++;
    being* X = run.X;
    // Bound to the episode current on entry. The selectors that change the episode do not use it
    // afterwards.
    const episodic_memory_entry& m = run.episode_entry();
    const land* l = run.pass.apes.land;
    if (s == 0) {
        // Finds the first empty entry: both second names zero and a relationship of at most 1.
        // Only entries before it can become the actor, and with none empty all of them can.
        int32_t n = social_size;
        for (int32_t i = 0; i < social_size; i++) {
            const social_graph_entry& e = X->social[i];
            if (e.first_name[1] == 0 && e.family_name[1] == 0 && e.relationship <= 1) {
                n = i;
                break;
            }
        }
        // The check for zero avoids a modulo by zero when entry 0 itself looks empty. With v2 = 17
        // and n = 4, 17 mod 12 is 5 and 5 mod 4 picks entry 1.
        run.actor = n == 0 ? 0 : (ins.v2 % 12) % n;
        X->attention[0] = static_cast<uint8_t>(run.actor);
    } else if (s == 1) {
        select_episode(run, ins.v2 % 12);
    } else if (s == 2) {
        run.territory = ins.v2 % 64;
        X->attention[4] = static_cast<uint8_t>(run.territory);
    } else if (s == 3) {
        X->attention[2] = ins.v2 % 8;
    } else if (s <= 8) {
        // Selectors 4 to 8 serve directly as the criterion numbers of episode_difference.
        search_episode(run, s);
    } else if (s == 9) {
        ins.a2 = m.event;
    } else if (s == 10) {
        ins.a2 = m.food;
    } else if (s == 11) {
        ins.a2 = low_byte(m.affect);
    } else if (s == 12) {
        ins.a2 = low_byte(m.arg);
    } else if (s == 13) {
        ins.a2 = coordinate_byte(m.location[0]);
    } else if (s == 14) {
        ins.a2 = coordinate_byte(m.location[1]);
    } else if (s == 15) {
        // Pressure is stored row by row in a 256 by 256 grid of cells 128 units wide, so a
        // location on the map reaches at most row and column 255.
        const int32_t row = (X->location[1] / 128) % 256;
        const int32_t column = (X->location[0] / 128) % 256;
        const int32_t p = l->weather_pressure[row * 256 + column];
        // Clamps first so that the result fits a byte: 100000 >> 9 is 195, the same value given to
        // everything above it. Negative pressure reads as 0.
        ins.a2 = p > 100000 ? 195 : p < 0 ? 0 : low_byte(p >> 9);
    } else if (s == 16) {
        int32_t d1 = 0;
        int32_t d2 = 0;
        // The second coordinate is passed first, and both are in steps of 64 units, half the cell
        // width used for the pressure sensor.
        weather_gradient(X->location[1] / 64, X->location[0] / 64, l, &d1, &d2);
        // Widening before abs keeps the most negative 32-bit value valid, and the sum cannot
        // overflow. The result wraps at 256 instead of stopping at 255.
        ins.a2 = low_byte((std::abs(int64_t{d1}) + std::abs(int64_t{d2})) >> 7);
    } else if (s == 17) {
        ins.a2 = low_byte(l->time >> 3);
    } else if (s == 18) {
        // Selector 3 stores at most 7, which reads as 210. A larger byte already in the ape wraps:
        // 200 gives 6000, read as 112.
        ins.a2 = low_byte(30 * X->attention[2]);
    } else if (s == 19) {
        ins.a2 = low_byte(X->territory[run.territory].name);
    } else if (s == 20) {
        ins.a2 = territory_share(X, run.territory);
    } else if (s == 21) {
        ins.a2 = territory_share(run.Y, run.territory);
    } else if (s == 22) {
        static constexpr uint16_t item_bits[12] = {8,   64,   16,   32,   512,  128,
                                                   256, 1024, 2048, 4096, 8192, 16384};
        // Clears the three lowest bits, so a part that carries only those counts as empty. Slot 5
        // is preferred, and slot 4 is looked at only when slot 5 has nothing left.
        const uint16_t right = X->inventory[5] & ~7;
        const uint16_t left = X->inventory[4] & ~7;
        const uint16_t h = right != 0 ? right : left;
        if (h != 0) {
            // The same A1 byte picks both the selector and the item. A1 = 72 gives selector 22 and
            // item 0, which tests bit 8; A1 = 47 gives item 11. When both slots are empty A2 is
            // left alone.
            ins.a2 = (h & item_bits[ins.a1 % 12]) != 0 ? 255 : 0;
        }
    } else if (s == 23) {
        const int32_t found = social_find_relationship(X, static_cast<uint8_t>(run.relationship));
        // A negative result means no entry was found; the run then keeps its actor and the
        // attention byte does not change.
        if (found >= 0) {
            run.actor = found;
            X->attention[0] = static_cast<uint8_t>(found);
        }
    } else {
        // Reads the byte at A2 even when bit 7 marks the operand as literal, unlike the selectors
        // above that use v2. The result is 1 to 13, never 0.
        run.relationship = ins.a2 % 13 + 1;
        X->attention[3] = static_cast<uint8_t>(run.relationship);
    }
}

// --- SEN3: a sensor of X (the other ape when A1 is odd) chosen by (A1 >> 1) mod 10 ---

void sen3(model_run& run, const instruction& ins) {
    // Copied because A2 may be the same byte as A1.
    const uint8_t a1 = ins.a1;
    const being* b = a1 % 2 == 1 ? run.Y : run.X;
    const int32_t k = (a1 >> 1) % 10;
    run.cover.sen3[k]++;
    // Eye shape, eye colour, eye separation, nose, ears, eyebrows, mouth.
    static constexpr uint32_t looks[7][4] = {{24, 27, 16, 20}, {24, 22, 18, 22}, {18, 17, 15, 29},
                                             {19, 20, 21, 23}, {27, 19, 29, 16}, {24, 25, 23, 19},
                                             {24, 20, 23, 30}};
    if (k < 7) {
        const uint32_t* g = looks[k];
        ins.a2 = low_byte(16 * gene_value(b->genetics, g[0], g[1], g[2], g[3]));
    } else if (k == 7) {
        // Reports the highest of the eight immune values.
        ins.a2 = *std::max_element(b->immune_system, b->immune_system + 8);
    } else if (k == 8) {
        int64_t sum = 0;
        for (const episodic_memory_entry& e : b->episodic) {
            // Only A1 = 16 exactly adds up affect above the neutral 16384. Other values that
            // select sensor 8, such as 17, 36 or 37, add up what lies below it.
            if (a1 == 16) {
                sum += std::max(0, e.affect - 16384);
            } else {
                sum += std::max(0, 16384 - e.affect);
            }
        }
        // The upward sum is scaled down far more than the downward one: 1024 above neutral reads
        // as 8, while 100 below already reads as 50. Large sums stop at 255 and do not wrap.
        ins.a2 = static_cast<uint8_t>(std::min<int64_t>(a1 == 16 ? sum >> 7 : sum >> 1, 255));
    } else if (run.own_run && (run.X->macro_state & 96) == 0 && run.X->shout[1] != 0) {
        // Needs an own run, bits 32 and 64 of macro_state clear and a nonzero byte; otherwise A2
        // stays unchanged. It reads the running ape, whichever one A1 selected.
        ins.a2 = run.X->shout[1];
    }
}

// --- ACT, ACT2, ACT3 ---

void act(model_run& run, const instruction& ins) {
    const int32_t a = ins.a1 % 6;
    run.cover.act[a]++;
    being* X = run.X;
    const uint8_t r0 = run.R(0);
    social_graph_entry& actor = run.actor_entry();
    if (a == 0) {
        // A1 must be at least 128 as well as divisible by 6, for example 132.
        if (run.awake && ins.a1 >= 128) {
            body_action(run.pass, X, run.own_run ? nullptr : run.Y, ins.a2);
            // Clearing A1 disarms the instruction: when it is reached again it does nothing until
            // the program has written a large enough value there.
            ins.a1 = 0;
            run.cover.body_actions++;
        }
    } else if (a == 1) {
        // Bit 0 of script_overrides protects the current goal from being replaced by the program.
        if ((X->script_overrides & 1) == 0) {
            X->goal[0] = 1;
            X->goal[1] = run.episode_entry().location[0];
            X->goal[2] = run.episode_entry().location[1];
            X->goal[3] = 1440;
        }
    } else if (a == 2) {
        // The sum wraps at 256, so a high A2 lowers the threshold: A2 = 200 gives 29. Both this
        // test and the next can then hold, as with r0 = 200 and A2 = 200, and a friend_foe of 120
        // goes to 121 and back to 120. Steps up stop at 170 and steps down at 85.
        if (r0 > (ins.a2 + 85) % 256 && actor.friend_foe < 170) {
            actor.friend_foe++;
        }
        if (ins.a2 > (r0 + 85) % 256 && actor.friend_foe > 85) {
            actor.friend_foe--;
        }
    } else if (a == 3) {
        // The comparison runs the other way from friend_foe: here a high A2 raises the value and a
        // high register 0 lowers it. The limits are 255 and 16, so the byte cannot wrap.
        if (ins.a2 > (r0 + 85) % 256 && actor.attraction < 255) {
            actor.attraction++;
        }
        if (r0 > (ins.a2 + 85) % 256 && actor.attraction > 16) {
            actor.attraction--;
        }
    } else if (a == 4) {
        // A2 from 101 to 149 raises familiarity and 151 to 199 lowers it; exactly 150 does
        // neither. A2 is cleared only when the count moved, which also keeps the second test from
        // firing after the first.
        if (ins.a2 > 100 && ins.a2 < 150 && actor.familiarity < 65535) {
            actor.familiarity++;
            ins.a2 = 0;
        }
        if (ins.a2 > 150 && ins.a2 < 200 && actor.familiarity > 10) {
            actor.familiarity--;
            ins.a2 = 0;
        }
    } else {
        // Always 1 to 16, never 0.
        run.probe().frequency = static_cast<uint8_t>(ins.v2 % 16 + 1);
    }
}

void act2(model_run& run, const instruction& ins) {
    const int32_t a = ins.a1 % 6;
    run.cover.act2[a]++;
    being* X = run.X;
    const uint8_t r0 = run.R(0);
    if (a == 0) {
        run.probe().type = ins.v2 & 1;
    } else if (a == 1) {
        run.probe().address = ins.v2;
    } else if (a == 2) {
        // Setting bit 64 and the shout bytes below makes this false, so an ape cannot start
        // another shout until they have been cleared.
        const bool quiet =
            (X->macro_state & 96) == 0 && X->shout[0] == 0 && X->shout[1] == 0 && X->shout[2] == 0;
        if (run.own_run && run.awake && quiet && ins.v2 != 0) {
            X->macro_state |= 64;
            X->shout[2] = 10;
            X->shout[3] = r0;
            X->shout[0] = ins.v2;
        }
    } else if (a == 3) {
        // The episode is remembered only when the call succeeds, so a refused intention can be
        // tried again. Only the latest one is kept: after success on episode 2 and then on 5,
        // episode 2 can be used again.
        if (run.intended != run.episode &&
            episodic_intention(run.episode, run.pass, X, 10 * r0, ins.v2)) {
            run.intended = run.episode;
            run.cover.intentions++;
        }
    } else if (a == 4) {
        run.probe().offset = ins.v2;
    } else if (run.awake) {
        // Takes the byte at A2 itself, so a literal operand has no effect here.
        X->posture = ins.a2;
    }
}

void act3(model_run& run, const instruction& ins) {
    if (ins.a1 % 2 == 0) {
        run.probe().position = ins.v2;
        return;
    }
    // Register 0 modulo 14 picks the preference. Index 12 sets the number of instructions in a run
    // with another ape, so a program can lengthen or shorten its later chats this way.
    uint8_t& preference = run.X->learned_preference[run.R(0) % 14];
    // 56 to 154 raises the preference, 155 and above lowers it, and 55 or less leaves it alone. A2
    // is cleared even when the preference is already at its limit, and clearing it here keeps the
    // second test from undoing the step.
    if (ins.a2 > 55 && ins.a2 < 155) {
        preference = static_cast<uint8_t>(std::min(255, preference + 1));
        ins.a2 = 0;
    }
    if (ins.a2 >= 155) {
        preference = static_cast<uint8_t>(std::max(0, preference - 1));
        ins.a2 = 0;
    }
}

void ane(model_run& run, const instruction&) {
    // Happens only between two different apes. The episode is recorded on success alone, so a
    // failed telling may be repeated within the run.
    if (!run.own_run && run.told != run.episode && episodic_anecdote(run.X, run.Y, run.pass)) {
        run.told = run.episode;
        run.cover.anecdotes++;
    }
}

// --- the instruction set, one entry per opcode ---

using operation = next_pc (*)(model_run&, const instruction&);

// An instruction that only writes, after which the next one follows.
template <void (*effect)(model_run&, const instruction&)>
next_pc then_next(model_run& run, const instruction& ins) {
    // Gives effect functions that return nothing the signature the table needs; the empty result
    // makes execute_one step to the following instruction.
    effect(run, ins);
    return {};
}

// The index is the opcode, so the order is part of the instruction set. With fewer than 30
// initialisers the remaining entries would be null function pointers.
const std::array<operation, 30> instruction_set = {
    // 0, 1: DAT0, DAT1
    [](model_run&, const instruction&) -> next_pc { return {}; },
    [](model_run&, const instruction&) -> next_pc { return {}; },
    // 2..6: ADD, SUB, MUL, DIV, MOD
    [](model_run&, const instruction& i) -> next_pc {
        // Arithmetic wraps at a byte: 200 + 100 gives 44 here, 10 - 20 gives 246 in SUB, and 20 *
        // 20 gives 144 in MUL.
        i.a2 = low_byte(i.a2 + i.source());
        return {};
    },
    [](model_run&, const instruction& i) -> next_pc {
        i.a2 = low_byte(i.a2 - i.source());
        return {};
    },
    [](model_run&, const instruction& i) -> next_pc {
        i.a2 = low_byte(i.a2 * i.source());
        return {};
    },
    [](model_run&, const instruction& i) -> next_pc {
        // Divides by 1, 2, 4 or 8 only, taking the shift from the low two bits of the source: 200
        // with source 7 is shifted by 3 and gives 25. No division by zero can arise.
        i.a2 = static_cast<uint8_t>(i.a2 >> (i.source() % 4));
        return {};
    },
    [](model_run&, const instruction& i) -> next_pc {
        // A zero source leaves A2 unchanged, which avoids a modulo by zero.
        if (i.source() != 0) {
            i.a2 = i.a2 % i.source();
        }
        return {};
    },
    // 7: MVB, block by block, byte by byte
    [](model_run& run, const instruction& i) -> next_pc {
        const int64_t from = run.pc + 3 * int64_t{i.v1};
        const int64_t to = run.pc + 3 * int64_t{i.v2};
        // Register 1 sets the length, 1 to 16 blocks of 3 bytes, so at most 48 bytes.
        const int32_t blocks = run.R(1) % 16 + 1;
        for (int32_t byte = 0; byte < 3 * blocks; byte++) {
            // The order matters when the areas overlap. Copying to one block ahead reads bytes
            // this loop has just written, so the first block is repeated along the whole target; a
            // memmove would give another result. The copy may also overwrite the running program.
            run.space[to + byte] = run.space[from + byte];
        }
        return {};
    },
    // 8: MOV
    [](model_run&, const instruction& i) -> next_pc {
        i.a2 = i.literal_1 || i.literal_2 ? i.b1 : i.a1;
        return {};
    },
    // 9: JMP
    [](model_run& run, const instruction& i) -> next_pc {
        // 3 * 256 is a multiple of 128, so v1 drops out when jump reduces the target, and v2 alone
        // decides where it lands.
        return jump(run, 256 * int64_t{i.v1} + i.v2);
    },
    // 10: CTR
    [](model_run&, const instruction& i) -> next_pc {
        // Counts up when the top bit of A1 is set and down otherwise, wrapping from 255 to 0 and
        // from 0 to 255.
        i.a2 = low_byte(i.a1 >= 128 ? i.a2 + 1 : i.a2 - 1);
        return {};
    },
    // 11: SWP
    [](model_run&, const instruction& i) -> next_pc {
        std::swap(i.a1, i.a2);
        return {};
    },
    // 12: INV
    [](model_run&, const instruction& i) -> next_pc {
        // Bit 6 does not make the operand literal here; it chooses A1 as the byte to invert.
        uint8_t& target = i.literal_1 ? i.a1 : i.a2;
        target = static_cast<uint8_t>(255 - target);
        return {};
    },
    // 13, 14: STP, LTP
    [](model_run& run, const instruction& i) -> next_pc {
        // The modulo keeps the program to registers 0, 1 and 2, which also act as skip distance,
        // probe choice and block count elsewhere.
        run.R(i.v1 % 3) = i.v2;
        return {};
    },
    [](model_run& run, const instruction& i) -> next_pc {
        i.a2 = run.R(i.v1 % 3);
        return {};
    },
    // 15..17: JMZ, JMN, DJN
    [](model_run& run, const instruction& i) -> next_pc {
        return i.v1 == 0 ? jump(run, i.v2) : next_pc{};
    },
    [](model_run& run, const instruction& i) -> next_pc {
        return i.v1 != 0 ? jump(run, i.v2) : next_pc{};
    },
    [](model_run& run, const instruction& i) -> next_pc {
        // Stops at 1 without storing, so the counter stays 1 afterwards. Starting from 3 it jumps
        // at 3 and at 2, then falls through. A counter of 0 wraps to 255 and gives a long loop.
        if (i.a1 == 1) {
            return {};
        }
        i.a1 = low_byte(i.a1 - 1);
        // v2 was read before the decrement, so the distance is the old value even if A1 and A2 are
        // the same byte.
        return jump(run, i.v2);
    },
    // 18, 19: AND, OR
    [](model_run& run, const instruction& i) -> next_pc {
        // Bit 6 switches the meaning: set, it is a bitwise operation stored in A1; clear, it tests
        // the top bits of both bytes and skips one instruction, without writing. OR is built the
        // same way.
        if (i.literal_1) {
            i.a1 = i.a1 & i.a2;
            return {};
        }
        return i.a1 >= 128 && i.a2 >= 128 ? skip_instructions(run, 1) : next_pc{};
    },
    [](model_run& run, const instruction& i) -> next_pc {
        if (i.literal_1) {
            i.a1 = i.a1 | i.a2;
            return {};
        }
        return i.a1 >= 128 || i.a2 >= 128 ? skip_instructions(run, 1) : next_pc{};
    },
    // 20..22: SEQ, SNE, SLT
    [](model_run& run, const instruction& i) -> next_pc {
        // Register 0 sets how far the three comparisons skip: 0 skips one instruction, and 2 skips
        // three, which continues at pc + 12.
        return i.a2 == i.source() ? skip_instructions(run, run.R(0) + 1) : next_pc{};
    },
    [](model_run& run, const instruction& i) -> next_pc {
        return i.a2 != i.source() ? skip_instructions(run, run.R(0) + 1) : next_pc{};
    },
    [](model_run& run, const instruction& i) -> next_pc {
        return i.a2 < i.source() ? skip_instructions(run, run.R(0) + 1) : next_pc{};
    },
    // 23..25: SEN, SEN2, SEN3
    then_next<sen>,
    then_next<sen2>,
    then_next<sen3>,
    // 26..29: ACT, ACT2, ACT3, ANE
    then_next<act>,
    then_next<act2>,
    then_next<act3>,
    then_next<ane>,
};

// Reads the instruction at pc (its bytes taken modulo 128 from the running program) and
// executes it; unless it jumped or skipped, the next one follows 3 bytes on.
void execute_one(model_run& run) {
    const uint8_t* program = run.space.running;
    // Instruction bytes wrap inside the running program and never come from the second one. At pc
    // 126 the bytes are 126, 127 and 0, and the next pc is 1, so since 128 is not a multiple of 3
    // each lap reads the program at a shifted alignment.
    const uint8_t b0 = program[run.pc % 128];
    const uint8_t b1 = program[(run.pc + 1) % 128];
    const uint8_t b2 = program[(run.pc + 2) % 128];
    // Operands are relative to pc and reach both programs: pc 100 with b1 = 50 is position 150,
    // byte 22 of the second program.
    uint8_t& a1 = run.space[run.pc + b1];
    uint8_t& a2 = run.space[run.pc + b2];
    const bool literal_1 = (b0 & 64) != 0;
    const bool literal_2 = (b0 & 128) != 0;
    // Six bits hold 64 values, so several encodings share an opcode: 15 and 45 are both 15, and
    // opcodes 0 to 3 have a third encoding, 60 to 63.
    const int32_t opcode = (b0 & 63) % 30;
    const uint8_t v1 = literal_1 ? b1 : a1;
    const uint8_t v2 = literal_2 ? b2 : a2;
    const instruction ins{opcode, literal_1, literal_2, b1, b2, a1, a2, v1, v2};
    run.cover.opcode[ins.opcode]++;
    // pc still points at this instruction while it executes, because jumps, skips and block moves
    // measure from it.
    const next_pc next = instruction_set[ins.opcode](run, ins);
    run.pc = next ? *next : (run.pc + 3) % 128;
}

void model_braincode_run(const pass_context& pass, uint8_t* p, being* x, bool awake, being* y,
                         uint8_t* q, uint8_t start_actor, model_coverage* cover) {
    // Passing the same ape twice is what marks an own run; no separate flag is given.
    model_run run{pass, {p, q}, x, y, awake, y == x, *cover};
    run.actor = start_actor;
    // The attention bytes can hold any value, so those used as indices are reduced here. The
    // relationship is only a search key and is taken as it is.
    run.episode = x->attention[1] % 12;
    run.relationship = x->attention[3];
    run.territory = x->attention[4] % 64;
    // Read once before the run, so a preference changed during it counts only from the next one.
    // With another ape the budget is 8 to 263 instructions, and each executed instruction costs
    // one, data included.
    const int32_t budget = run.own_run ? 85 : x->learned_preference[12] + 8;
    for (int32_t n = 0; n < budget; n++) {
        execute_one(run);
    }
}

// The per-cycle pass: the program held for the attended entry against the ape's own,
// then the own program against it, each from a start actor drawn just before its run.
void model_braincode_cycle(const pass_context& pass, being* x, model_coverage* cover) {
    // Taken before the first run, which may change the attention byte; both runs still work on the
    // same pair of programs.
    const int32_t a = x->attention[0] % 12;
    const bool awake = ape_awake_level(pass.apes, x) != 0;
    uint8_t* attended = x->social[a].braincode;
    uint8_t* own = x->social[0].braincode;
    const uint8_t r = static_cast<uint8_t>(math_random(x->seed) % 12);
    model_braincode_run(pass, attended, x, awake, x, own, r, cover);
    // Must be drawn after the first run, not together with r: the seed is part of the compared
    // record, and any use of it in that run comes before this draw.
    const uint8_t r2 = static_cast<uint8_t>(math_random(x->seed) % 12);
    model_braincode_run(pass, own, x, awake, x, attended, r2, cover);
}

// --- random worlds ---

constexpr int apes_in_world = 3;

class BraincodeModel : public test_world::SmallLand {
  protected:
    static void SetUpTestSuite() {
        SmallLand::SetUpTestSuite();
        std::mt19937 rng(20240917);
        // Land around the tide line, so that apes stand on land and in water, and fishing
        // finds the shallows.
        for (uint8_t& z : world_land->topography) {
            // Heights of 110 to 149 surround the tide levels of 118 to 138 that random_world
            // draws.
            z = static_cast<uint8_t>(110 + rng() % 40);
        }
        // The high-resolution land has to exist first, because the tide bitmap is computed from
        // it.
        land_highres(world_land->topography, world_land->highres);
        land_tide_bitmap(world_land->highres, world_land->highres_tide);
        for (int32_t& p : world_land->weather_pressure) {
            // From -200000 to 200000, so that the pressure sensor meets both of its clamps as well
            // as the range between.
            p = static_cast<int32_t>(rng() % 400001) - 200000;
        }
    }

    // Random bytes everywhere the machine reads, shaped where other modules rely on a
    // field staying in its range (positions on the map).
    static void random_ape(std::mt19937& rng, being* b, int index) {
        auto byte = [&] { return static_cast<uint8_t>(rng()); };
        auto word = [&] { return static_cast<uint16_t>(rng()); };
        // True about once in the given number of calls.
        auto chance = [&](uint32_t in) { return rng() % in == 0; };
        *b = being{};
        b->location[0] = word() & 32767;
        b->location[1] = word() & 32767;
        b->direction_facing = byte();
        b->velocity = chance(2) ? 0 : byte() % 40;
        b->stored_energy = chance(6) ? 0 : static_cast<uint16_t>(rng() % 6000);
        b->seed[0] = word();
        b->seed[1] = word();
        // Half the apes get 1, which leaves bits 32 and 64 clear, so that shouting and the
        // heard-shout sensor are reached often.
        b->macro_state = chance(2) ? static_cast<uint16_t>(word() & 2047) : 1;
        b->height = static_cast<uint16_t>(2000 + rng() % 3000);
        b->mass = static_cast<uint16_t>(100 + rng() % 6000);
        b->script_overrides = chance(4) ? word() : 0;
        for (uint8_t& s : b->shout) {
            s = chance(2) ? 0 : byte();
        }
        b->crowding = byte();
        b->posture = byte();
        for (uint16_t& part : b->inventory) {
            part = chance(3) ? 0 : word();
        }
        b->parasites = byte();
        b->honor = byte();
        for (uint8_t& a : b->attention) {
            a = chance(2) ? byte() : byte() % 12;
        }
        for (uint32_t& g : b->genetics) {
            g = static_cast<uint32_t>(rng());
        }
        for (uint8_t& d : b->drives) {
            d = byte();
        }
        for (uint16_t& g : b->goal) {
            g = word();
        }
        for (uint8_t& lp : b->learned_preference) {
            lp = byte();
        }
        for (territory_entry& t : b->territory) {
            t.name = word();
            t.familiarity = chance(3) ? 0 : word();
        }
        for (uint8_t& i : b->immune_system) {
            i = byte();
        }
        for (uint8_t& r : b->braincode_register) {
            r = byte();
        }
        for (brainprobe& p : b->brainprobe) {
            p = {byte(), byte(), byte(), byte(), byte(), byte()};
        }
        physiology_init(b);
        int32_t filled = static_cast<int32_t>(rng() % 13);
        for (int32_t i = 0; i < social_size; i++) {
            social_graph_entry& e = b->social[i];
            for (uint8_t& code : e.braincode) {
                code = byte();
            }
            e.friend_foe = byte();
            e.attraction = byte();
            // Some counts start at 65533 to 65535, so that ACT 4 runs into its upper limit.
            e.familiarity = chance(8) ? static_cast<uint16_t>(65535 - rng() % 3) : word();
            // Entries past the filled part mostly stay empty, which gives SEN2 selector 0 a
            // different first empty entry from ape to ape; the occasional filled one creates gaps.
            if (i < filled || chance(5)) {
                e.first_name[0] = word();
                e.family_name[0] = word();
                e.first_name[1] = chance(4) ? 0 : word();
                e.family_name[1] = chance(4) ? 0 : word();
                e.relationship = static_cast<uint8_t>(rng() % 16);
                e.location[0] = word() & 32767;
                e.location[1] = word() & 32767;
                e.date[0] = static_cast<uint16_t>(rng() % 36400);
                e.time = static_cast<uint16_t>(rng() % 1440);
            }
        }
        // Set after the loop, which also filled entry 0 with random values. The first names come
        // out as 512, 769 and 514, all different and nonzero, and the family name stays within the
        // two six-bit halves that the sensors read.
        b->social[0].relationship = 1;
        b->social[0].first_name[1] = static_cast<uint16_t>(512 + 256 * (index & 1) + index);
        b->social[0].family_name[1] = static_cast<uint16_t>(rng() % 4096);
        for (episodic_memory_entry& e : b->episodic) {
            e = episodic_memory_entry{};
            // Skipped episodes keep event 0 and neutral affect, so searches pass over them and
            // they add nothing to the SEN3 sums.
            e.affect = 16384;
            if (chance(4)) {
                continue;
            }
            e.event = chance(5) ? static_cast<uint8_t>(128 | (6 + 2 * (rng() % 2))) : byte() % 43;
            e.food = byte();
            e.affect = chance(3) ? static_cast<uint16_t>(16384 + rng() % 200 - 100) : word();
            e.arg = word();
            e.location[0] = chance(8) ? word() : static_cast<uint16_t>(word() & 32767);
            e.location[1] = chance(8) ? word() : static_cast<uint16_t>(word() & 32767);
            e.time = static_cast<uint16_t>(rng() % 1440);
            e.date[0] = static_cast<uint16_t>(rng() % 36400);
            e.date[1] = static_cast<uint16_t>(rng() % 3);
            // Most episodes are about the owner; some name another ape in either place.
            e.first_name[0] = b->social[0].first_name[1];
            e.family_name[0] = b->social[0].family_name[1];
            if (chance(4)) {
                e.first_name[0] = word();
            }
            // Names from 0 to 3 are frequent so that episodes often share name parts and the
            // search by names meets ties.
            e.first_name[1] = chance(3) ? word() : static_cast<uint16_t>(rng() % 4);
            e.family_name[1] = chance(3) ? word() : static_cast<uint16_t>(rng() % 4);
        }
    }

    void random_world(std::mt19937& rng, std::vector<being>& apes, ape_array& group) {
        world_land->time = static_cast<uint16_t>(rng() % 1440);
        world_land->date[0] = static_cast<uint16_t>(rng() % 36400);
        world_land->date[1] = static_cast<uint16_t>(rng() % 3);
        world_land->tide_level = static_cast<uint8_t>(118 + rng() % 21);
        apes.assign(apes_in_world, being{});
        for (int i = 0; i < apes_in_world; i++) {
            random_ape(rng, &apes[i], i);
        }
        group = ape_array{};
        group.land = world_land;
        // The group points into the vector's storage, so the vector must not be resized while the
        // group is in use.
        group.beings = apes.data();
        group.num = apes_in_world;
        group.max = apes_in_world;
    }

    // Where two copies of the apes first differ, as a field name and byte offset.
    static std::string first_difference(const std::vector<being>& a, const std::vector<being>& b) {
        for (size_t i = 0; i < a.size(); i++) {
            const uint8_t* pa = reinterpret_cast<const uint8_t*>(&a[i]);
            const uint8_t* pb = reinterpret_cast<const uint8_t*>(&b[i]);
            // Compares raw bytes, so any field counts, seeds included. The two vectors must be
            // equally long; an empty result means that they match.
            for (size_t k = 0; k < sizeof(being); k++) {
                if (pa[k] != pb[k]) {
                    return "ape " + std::to_string(i) + " byte " + std::to_string(k) +
                           ": machine " + std::to_string(pa[k]) + ", reading " +
                           std::to_string(pb[k]);
                }
            }
        }
        return "";
    }
};

// The test draws a number from 0 to 3 and casts it to this type, so a new kind also needs a wider
// draw there.
enum class run_kind { attended_entry, own_program, chat, cycle };

void run_both(run_kind kind, std::mt19937& rng, const pass_context& machine_group,
              const pass_context& model_group, model_coverage* cover) {
    being* mx = &machine_group.apes.beings[0];
    being* rx = &model_group.apes.beings[0];
    // Drawn once and handed to both sides, since separate draws would make the runs differ. A
    // cycle ignores these two values and works out its own.
    bool awake = rng() % 4 != 0;
    uint8_t start = static_cast<uint8_t>(rng() % 12);
    if (kind == run_kind::cycle) {
        braincode_cycle(machine_group, mx);
        model_braincode_cycle(model_group, rx, cover);
        return;
    }
    if (kind == run_kind::chat) {
        // Picks one of the other apes, never ape 0, because the same ape on both sides would turn
        // the chat into an own run.
        int32_t other = 1 + static_cast<int32_t>(rng() % (apes_in_world - 1));
        being* my = &machine_group.apes.beings[other];
        being* ry = &model_group.apes.beings[other];
        start = static_cast<uint8_t>(1 + rng() % 5);
        braincode_run(machine_group, mx->social[0].braincode, mx, awake, my,
                      my->social[0].braincode, start);
        model_braincode_run(model_group, rx->social[0].braincode, rx, awake, ry,
                            ry->social[0].braincode, start, cover);
        return;
    }
    // May be 0, in which case the running and the second program are the same bytes.
    int32_t a = static_cast<int32_t>(rng() % 12);
    uint8_t* mp = mx->social[a].braincode;
    uint8_t* mq = mx->social[0].braincode;
    uint8_t* rp = rx->social[a].braincode;
    uint8_t* rq = rx->social[0].braincode;
    if (kind == run_kind::own_program) {
        std::swap(mp, mq);
        std::swap(rp, rq);
    }
    braincode_run(machine_group, mp, mx, awake, mx, mq, start);
    model_braincode_run(model_group, rp, rx, awake, rx, rq, start, cover);
}

// Every kind of run, from a fresh random world each time and then for a few runs more on
// the same apes, so that programs rewritten by one run are run again.
TEST_F(BraincodeModel, MachineAgreesWithPlainReadingOnRandomWorlds) {
    // A fixed seed makes every execution use the same worlds, so the world and run numbers in a
    // failure message can be reproduced.
    std::mt19937 rng(77031);
    model_coverage cover;
    std::vector<being> machine;
    ape_array machine_group{};
    pass_context machine_pass{machine_group};
    for (int world = 0; world < 1500; world++) {
        random_world(rng, machine, machine_group);
        // Copied before any run, with its own group pointing at the copy, so both sides start from
        // equal apes. The land is shared between them.
        std::vector<being> model = machine;
        ape_array model_group = machine_group;
        model_group.beings = model.data();
        pass_context model_pass{model_group};
        for (int k = 0; k < 4; k++) {
            run_kind kind = static_cast<run_kind>(rng() % 4);
            run_both(kind, rng, machine_pass, model_pass, &cover);
            // Stops at the first difference, because every later run would start from apes that
            // already differ.
            ASSERT_EQ(first_difference(machine, model), "")
                << "world " << world << ", run " << k << ", kind " << static_cast<int>(kind);
        }
    }
    // The comparison is only as good as what it reached: every instruction and every
    // selector many times, and the actions that call out of the machine.
    for (int op = 0; op < 30; op++) {
        // The counters add up over all 6000 calls of run_both. If a change to the random worlds
        // leaves a count too low, the test fails even though both sides agree.
        EXPECT_GT(cover.opcode[op], 1000u) << "opcode " << op;
    }
    for (int s = 0; s < 25; s++) {
        EXPECT_GT(cover.sen2[s], 100u) << "SEN2 selector " << s;
    }
    for (int k = 0; k < 10; k++) {
        EXPECT_GT(cover.sen3[k], 100u) << "SEN3 sensor " << k;
    }
    for (int a = 0; a < 6; a++) {
        EXPECT_GT(cover.act[a], 100u) << "ACT " << a;
        EXPECT_GT(cover.act2[a], 100u) << "ACT2 " << a;
    }
    EXPECT_GT(cover.body_actions, 100u);
    EXPECT_GT(cover.searches_found, 100u);
    // Lower bounds than the others, because these need a call outside the machine to succeed, and
    // anecdotes also need a chat.
    EXPECT_GT(cover.intentions, 10u);
    EXPECT_GT(cover.anecdotes, 10u);
    EXPECT_GT(cover.backward_jumps, 100u);
}

} // namespace
} // namespace kivaro

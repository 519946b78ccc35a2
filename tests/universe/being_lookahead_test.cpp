// The being cycle's look-ahead: what the workers read for every ape before the serial
// pass is taken only where it still holds, so the world is the same as the plain serial
// pass gives, the reference it is held to.  A crowded island with births and carrying
// runs both ways side by side, and each thing an earlier ape can change before another's
// turn is changed in turn between the look-ahead and the turn.

#include "due_mothers.h"
#include "world_hash.h"

#include "bench/bench_world.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/genetics.h"
#include "sim/entity/social.h"
#include "sim/universe/cycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kivaro {
namespace {

constexpr uint32_t crowd_seed = 0x5EED1234;
constexpr uint32_t crowd_apes = 200;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int crowd_cycles = 60;
#else
constexpr int crowd_cycles = 400;
#endif

// All apes but the last 20 on a grid 12 units apart around the first, so that each sees
// many others and meets them, and the searches have many candidates; the last stay where
// they were made, mostly far away.
void crowd(ape_array& g) {
    int32_t x0 = g.beings[0].location[0];
    int32_t y0 = g.beings[0].location[1];
    for (uint32_t i = 0; i + 20 < g.num; i++) {
        being* ape = &g.beings[i];
        ape->location[0] =
            static_cast<uint16_t>((x0 + 12 * static_cast<int32_t>(i % 15) - 84) & 32766);
        ape->location[1] =
            static_cast<uint16_t>((y0 + 12 * static_cast<int32_t>(i / 15) - 84) & 32766);
    }
}

struct crowded_world {
    bench_world bench;
    world* w;
    // What the test's own calls of the being step's functions take, as the step would
    // hand it them: the places and their moves are lent to it below.
    pass_context pass;
    explicit crowded_world(bool look_ahead, bool due_mothers = false)
        : bench(crowd_seed, crowd_apes), w(&bench.w), pass(world_pass_context(w)) {
        w->cycle.look_ahead.enabled = look_ahead;
        crowd(w->apes);
        if (due_mothers) {
            start_pregnancies(pass, 12);
        }
    }
};

TEST(BeingLookAhead, ACrowdedIslandWithBirthsIsTheWorldOfThePlainSerialPass) {
    crowded_world fast(true, true);
    crowded_world plain(false, true);
    ASSERT_EQ(world_hash(fast.w), world_hash(plain.w));
    uint32_t first_num = fast.w->apes.num;
    size_t most_moves = 0;
    for (int cycle = 0; cycle < crowd_cycles; cycle++) {
        sim_cycle(fast.w);
        sim_cycle(plain.w);
        most_moves = std::max(most_moves, fast.w->cycle.look_ahead.moves.size());
        if (cycle % 20 == 19 || cycle + 1 == crowd_cycles) {
            ASSERT_EQ(world_hash(fast.w), world_hash(plain.w)) << "cycle " << cycle;
        }
    }
    // The run held what can spoil a look-ahead: births and carrying moved apes within
    // the pass.
    EXPECT_GT(fast.w->apes.num, first_num);
    EXPECT_GT(most_moves, 0u);
}

// Brings both worlds to the being step of their first cycle, with the places the step
// keeps, and returns an ape that is awake on land with no water ahead and sees others.
being* ready_for_the_being_step(crowded_world* c, std::vector<uint32_t>* places) {
    for (uint32_t step = 0; step < cycle_being; step++) {
        sim_cycle_step(c->w, step);
    }
    const ape_array& apes = c->w->apes;
    places->assign(apes.max, 0);
    for (uint32_t i = 0; i < apes.num; i++) {
        (*places)[i] = ape_place_of(&apes.beings[i]);
    }
    c->pass.places = places->data();
    for (uint32_t i = 0; i < apes.num; i++) {
        being* ape = &apes.beings[i];
        ape_foresight f;
        ape_foresee(c->pass, ape, &f);
        if (f.ready && f.searched && f.nearest.same != nullptr && f.nearest.opposite != nullptr) {
            // Sociable past any gene: it meets whom its searches chose, so a wrong choice
            // shows in both apes' records.
            ape->drives[1] = 255;
            return ape;
        }
    }
    return nullptr;
}

// An ape of the other sex than `ape` that it sees, other than `not_this`.
being* another_seen_mate(const ape_array& g, const being* ape, const being* not_this) {
    for (uint32_t i = 0; i < g.num; i++) {
        being* other = &g.beings[i];
        if (other != ape && other != not_this &&
            nucleotide(other->genetics, 0) != nucleotide(ape->genetics, 0) &&
            ape_can_see(g, ape, other->location[0], other->location[1]) != 0) {
            return other;
        }
    }
    return nullptr;
}

// An ape out of sight range of `ape`, moved to just in front of it.
void step_in_front(const pass_context& pass, being* ape) {
    for (uint32_t i = 0; i < pass.apes.num; i++) {
        being* other = &pass.apes.beings[i];
        int32_t dx = int32_t{other->location[0]} - ape->location[0];
        int32_t dy = int32_t{other->location[1]} - ape->location[1];
        if (dx * dx + dy * dy > 4 * sight_range_squared) {
            uint8_t h = ape->direction_facing;
            other->location[0] =
                static_cast<uint16_t>((ape->location[0] + math_cosine(h) / 2688) & 32766);
            other->location[1] =
                static_cast<uint16_t>((ape->location[1] + math_sine(h) / 2688) & 32766);
            ape_place_moved(pass, other);
            return;
        }
    }
    FAIL() << "no ape out of range";
}

bool same_foresight(const ape_foresight& a, const ape_foresight& b) {
    return a.z == b.z && a.gx == b.gx && a.gy == b.gy && a.water_ahead == b.water_ahead &&
           a.searched == b.searched && a.nearest.same == b.nearest.same &&
           a.nearest.opposite == b.nearest.opposite &&
           a.nearest.same_distance == b.nearest.same_distance &&
           a.nearest.opposite_distance == b.nearest.opposite_distance;
}

// Each thing an earlier ape may change before another's turn, changed between the
// look-ahead and the turn, gives the turn of the plain pass; and so does nothing.
TEST(BeingLookAhead, WhatAnEarlierApeChangesBeforeAnApesTurnIsReadAfresh) {
    const struct {
        const char* what;
        std::function<void(const pass_context&, being*)> change;
    } changes[] = {
        {"nothing", [](const pass_context&, being*) {}},
        {"turned about in a fight",
         [](const pass_context&, being* ape) {
             ape->direction_facing = static_cast<uint8_t>(ape->direction_facing + 128);
         }},
        {"carried elsewhere",
         [](const pass_context& g, being* ape) {
             ape->location[0] = static_cast<uint16_t>((ape->location[0] + 2000) & 32766);
             ape_place_moved(g, ape);
         }},
        {"given a mate goal",
         [](const pass_context& g, being* ape) {
             ape_foresight f;
             ape_foresee(g, ape, &f);
             being* mate = another_seen_mate(g.apes, ape, f.nearest.opposite);
             ASSERT_NE(mate, nullptr);
             ape->goal[0] = 2;
             ape->goal[1] = ape_first_name_code(mate);
             ape->goal[2] = ape_family_name_code(mate);
         }},
        {"another ape carried in front of it", step_in_front},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        crowded_world fast(true);
        crowded_world plain(false);
        std::vector<uint32_t> fast_places;
        std::vector<uint32_t> plain_places;
        being* a = ready_for_the_being_step(&fast, &fast_places);
        being* b = ready_for_the_being_step(&plain, &plain_places);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a - fast.w->apes.beings, b - plain.w->apes.beings);

        std::vector<ape_place_move> moves;
        fast.pass.place_moves = &moves;
        ape_foresight ahead;
        ape_foresee(fast.pass, a, &ahead);
        c.change(fast.pass, a);
        c.change(plain.pass, b);
        // A change matters: a look-ahead taken now would differ.  Where nothing changed,
        // the look-ahead is taken.
        ape_foresight now;
        ape_foresee(fast.pass, a, &now);
        EXPECT_EQ(same_foresight(ahead, now), std::string(c.what) == "nothing");

        ape_cycle(fast.pass, a, &ahead);
        ape_cycle(plain.pass, b);
        fast.pass.places = nullptr;
        fast.pass.place_moves = nullptr;
        plain.pass.places = nullptr;
        EXPECT_EQ(world_hash(fast.w), world_hash(plain.w));
    }
}

} // namespace
} // namespace kivaro

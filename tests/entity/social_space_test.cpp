#include "sim/entity/social_space.h"

#include "entity/ape_world.h"
#include "sim/entity/ape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace kivaro {
namespace {

using test_world::ApeWorld;

class SocialSpace : public ApeWorld {
  protected:
    static void place(being* b, uint16_t x, uint16_t y) {
        b->social_x = x;
        b->social_y = y;
        b->social_nx = 0;
        b->social_ny = 0;
    }

    // `owner` knows `other` in entry i with the given liking.
    static void likes(being* owner, int32_t i, const being* other, uint8_t liking) {
        social_graph_entry& e = owner->social[i];
        e.first_name[1] = ape_first_name_code(other);
        e.family_name[1] = ape_family_name_code(other);
        e.friend_foe = liking;
    }

    void cycle_and_commit(being* b) {
        social_space_cycle(pass, b);
        social_space_commit(pass, b);
    }
};

// X is pulled towards Y, liked above the mean, and pushed from Z, liked below it.  The
// mean of X's graph (itself 127, Y 227, Z 27) is 127.  Each pull is
// d × (liking − mean) × 2048 / ((dx² + dy²) / 512 + 1), and X moves by their sum over
// 20 × the number of living apes named (X itself counts):
//   Y at (+100, 0):   100 × 204800 / (10000 / 512 + 1) = 20480000 / 20 = 1024000
//   Z at (0, -1000): -1000 × -204800 / (1000000 / 512 + 1) = 204800000 / 1954 = 104810
//   x = 30000 + 1024000 / 60 = 47066, y = 30000 + 104810 / 60 = 31746.
TEST_F(SocialSpace, PulledByFriendsPushedByFoes) {
    being* x = add_ape();
    being* y = add_ape();
    being* z = add_ape();
    place(x, 30000, 30000);
    place(y, 30100, 30000);
    place(z, 30000, 29000);
    likes(x, 1, y, 227);
    likes(x, 2, z, 27);
    social_space_cycle(pass, x);
    EXPECT_EQ(x->social_nx, 47066);
    EXPECT_EQ(x->social_ny, 31746);
    EXPECT_EQ(x->social_x, 30000) << "only the commit moves the ape";
    social_space_commit(pass, x);
    EXPECT_EQ(x->social_x, 47066);
    EXPECT_EQ(x->social_y, 31746);
}

// Apes at opposite corners of the space: the square and the products pass 32 bits.  X's
// mean is (127 + 255 + 0) / 3 = 127 (the dead ape's entry counts in the mean but not in
// the count): q = 2 × 65535² / 512 = 16776704, pull = 65535 × 262144 / 16776705 = 1024,
// and X moves by 1024 / 40 = 25 on each axis.
TEST_F(SocialSpace, FarApartWithoutOverflow) {
    being* x = add_ape();
    being* y = add_ape();
    place(x, 0, 0);
    place(y, 65535, 65535);
    likes(x, 1, y, 255);
    social_graph_entry& dead = x->social[2];
    dead.first_name[1] = 999;
    dead.family_name[1] = 999;
    dead.friend_foe = 0;
    cycle_and_commit(x);
    EXPECT_EQ(x->social_x, 25);
    EXPECT_EQ(x->social_y, 25);
}

// The next position stays within 0..65535 on each axis.
TEST_F(SocialSpace, ClampedToTheSpace) {
    being* x = add_ape();
    being* friend_ape = add_ape();
    being* foe = add_ape();
    likes(x, 1, friend_ape, 227);
    likes(x, 2, foe, 27);
    place(x, 65530, 5);
    place(friend_ape, 65535, 5); // pulls x beyond 65535
    place(foe, 65530, 10);       // pushes x below 0
    cycle_and_commit(x);
    EXPECT_EQ(x->social_x, 65535);
    EXPECT_EQ(x->social_y, 0);
}

// With nobody else alive in its graph an ape stays where it is: entry 0 names itself and
// pulls with zero distance, and apes that are not alive do not count.
TEST_F(SocialSpace, AloneStaysPut) {
    being* x = add_ape();
    place(x, 1000, 2000);
    cycle_and_commit(x);
    EXPECT_EQ(x->social_x, 1000);
    EXPECT_EQ(x->social_y, 2000);

    social_graph_entry& dead = x->social[1];
    dead.first_name[1] = 999;
    dead.family_name[1] = 999;
    dead.friend_foe = 255;
    being* beyond = &apes[3]; // a record behind the living ones
    *beyond = apes[0];
    beyond->social[0].first_name[1] = 999;
    beyond->social[0].family_name[1] = 999;
    beyond->social_x = 0;
    cycle_and_commit(x);
    EXPECT_EQ(x->social_x, 1000);
    EXPECT_EQ(x->social_y, 2000);
}

// Every ape computes its next position from the others' present ones before any moves,
// so any order of apes in either pass gives the same space.
TEST_F(SocialSpace, SameInAnyOrder) {
    constexpr int32_t count = 4; // each knows the three others
    for (int32_t i = 0; i < count; i++) {
        being* b = add_ape();
        place(b, static_cast<uint16_t>(20000 + 3000 * i), static_cast<uint16_t>(40000 - 2500 * i));
    }
    for (int32_t i = 0; i < count; i++) {
        for (int32_t k = 1; k < count; k++) {
            int32_t j = (i + k) % count;
            likes(&apes[i], k, &apes[j], static_cast<uint8_t>((i * 71 + k * 53) % 256));
        }
    }
    auto run = [&](const std::vector<int32_t>& order, const std::vector<int32_t>& commit_order) {
        std::vector<being> saved = apes;
        for (int32_t step = 0; step < 5; step++) {
            for (int32_t i : order) {
                social_space_cycle(pass, &apes[i]);
            }
            for (int32_t i : commit_order) {
                social_space_commit(pass, &apes[i]);
            }
        }
        std::vector<std::pair<uint16_t, uint16_t>> out;
        for (int32_t i = 0; i < count; i++) {
            out.emplace_back(apes[i].social_x, apes[i].social_y);
        }
        apes = saved;
        group.beings = apes.data();
        return out;
    };
    std::vector<int32_t> forward(count);
    std::iota(forward.begin(), forward.end(), 0);
    std::vector<int32_t> backward(forward.rbegin(), forward.rend());
    std::vector<int32_t> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));

    auto expected = run(forward, forward);
    EXPECT_EQ(run(backward, forward), expected);
    EXPECT_EQ(run(shuffled, backward), expected);
    int32_t moved = 0;
    for (int32_t i = 0; i < count; i++) {
        moved += expected[i] != std::make_pair(apes[i].social_x, apes[i].social_y);
    }
    EXPECT_EQ(moved, count) << "every ape should move";
}

} // namespace
} // namespace kivaro

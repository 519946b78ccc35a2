#include "sim/entity/being_cycle.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/land.h"

#include "small_world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace kivaro {
namespace {

using test_world::cell;

// The centre of a map cell, in location units.
int32_t centre(int32_t c) {
    return c * cell + 32;
}

// A few apes on the small world.  Every test starts from flat land at height 150, tide
// 128, mid-morning of day 100.
class BeingWorld : public test_world::SmallWorld {
  protected:
    void SetUp() override { start(150, 600, 100, 6); }

    // A male (genome all 0: every gene 0) with the given place and energy, born on day 0.
    being* add_ape(int32_t x, int32_t y, uint16_t energy, uint8_t facing = 0) {
        being* b = next_ape();
        b->location[0] = static_cast<uint16_t>(x);
        b->location[1] = static_cast<uint16_t>(y);
        b->stored_energy = energy;
        b->direction_facing = facing;
        b->height = 2000;
        b->seed[0] = 0x1234;
        b->seed[1] = 0x5678;
        b->social[0].first_name[1] = static_cast<uint16_t>(512 + group.num);
        b->social[0].family_name[1] = static_cast<uint16_t>(65 * group.num);
        physiology_init(b);
        return b;
    }
    static void make_female(being* b) {
        b->genetics[0] = 3;
        b->social[0].first_name[1] =
            static_cast<uint16_t>(768 + (b->social[0].first_name[1] & 255));
    }
};

TEST_F(BeingWorld, AwakeLevel) {
    const struct {
        uint16_t time;
        uint8_t ground;
        uint16_t energy;
        uint8_t velocity;
        uint8_t level;
    } cases[] = {
        {351, 150, 2000, 0, 0},  // night, dry land, rested, still: asleep
        {352, 150, 2000, 0, 2},  // dawn
        {1183, 150, 2000, 0, 2}, // the last minute of dusk
        {1184, 150, 2000, 0, 0}, // night again
        {100, 100, 2000, 0, 2},  // in water at night: awake
        {100, 150, 1279, 0, 1},  // short of energy: drowsy
        {100, 150, 1280, 0, 0},  // rested enough to sleep
        {100, 150, 2000, 3, 1},  // moving at night: drowsy
        {600, 150, 0, 5, 0},     // no energy: asleep even at noon
    };
    for (const auto& c : cases) {
        flat(c.ground);
        world_land->time = c.time;
        being* b = add_ape(1000, 1000, c.energy);
        b->velocity = c.velocity;
        EXPECT_EQ(ape_awake_level(pass.apes, b), c.level)
            << "time " << c.time << " energy " << c.energy;
        group.num = 0;
    }
}

TEST_F(BeingWorld, HungerThresholdDependsOnMoving) {
    const struct {
        uint8_t velocity;
        uint16_t energy;
        bool hungry;
    } cases[] = {
        {0, 3839, true}, {0, 3840, false}, {5, 1279, true}, {5, 1280, false}, {5, 3000, false},
    };
    for (const auto& c : cases) {
        being* b = add_ape(centre(16), centre(16), c.energy);
        b->velocity = c.velocity;
        ape_cycle(pass, b);
        EXPECT_EQ((b->macro_state & state_hungry) != 0, c.hungry)
            << "velocity " << int{c.velocity} << " energy " << c.energy;
        EXPECT_NE(b->macro_state & state_awake, 0);
        group.num = 0;
    }
}

TEST_F(BeingWorld, HungryApeEatsWhereThereIsFoodAndMovesOnWhereThereIsNone) {
    // Flat land at 150 is inland vegetation, 50 a meal: (0 + 1) × 50 >> 3 = 6 energy for
    // a genome of all-0 genes.
    being* eater = add_ape(centre(16), centre(16), 3000);
    ape_cycle(pass, eater);
    EXPECT_EQ(eater->stored_energy, 3006);
    EXPECT_NE(eater->macro_state & state_eating, 0);
    EXPECT_EQ(eater->drives[0], 0);
    EXPECT_EQ(eater->velocity, 0);

    // A shore that rises 4 a row holds nothing to eat at height 130.
    for (int32_t r = 0; r < map_dimension; r++) {
        for (int32_t c = 0; c < map_dimension; c++) {
            int32_t z = 130 + 4 * (r - 16);
            set_height(c, r, static_cast<uint8_t>(z < 0 ? 0 : (z > 255 ? 255 : z)));
        }
    }
    world_land->tide_level = 120;
    group.num = 0;
    being* hungry = add_ape(centre(16), centre(16), 3000);
    uint8_t kind = food_fruit;
    ASSERT_EQ(food_here(world_land, hungry->location[0], hungry->location[1], &kind), 0);
    EXPECT_EQ(kind, food_vegetation);
    ape_cycle(pass, hungry);
    EXPECT_EQ(hungry->stored_energy, 3000);
    EXPECT_EQ(hungry->macro_state & state_eating, 0);
    EXPECT_NE(hungry->macro_state & state_hungry, 0);
    // Set going at 10, then slowed by 3 towards the hungry ape's target speed of 0.
    EXPECT_EQ(hungry->velocity, 7);
}

TEST_F(BeingWorld, SwimmerLosesAParasiteAndDropsAllButHeadAndBack) {
    flat(100);
    being* b = add_ape(centre(16), centre(16), 3000);
    b->parasites = 3;
    b->posture = 9;
    for (uint16_t& held : b->inventory) {
        held = 0x00F0;
    }
    ape_cycle(pass, b);
    EXPECT_NE(b->macro_state & state_swimming, 0);
    EXPECT_EQ(b->parasites, 2);
    EXPECT_EQ(b->posture, 0);
    const uint16_t kept[inventory_size] = {0x00F0, 0, 0x00F0, 0, 0, 0, 0, 0};
    for (int part = 0; part < inventory_size; part++) {
        EXPECT_EQ(b->inventory[part], kept[part]) << "part " << part;
    }
    ape_cycle(pass, b);
    EXPECT_EQ(b->parasites, 1);
}

TEST_F(BeingWorld, SwimmerSteersTowardsTheShore) {
    // Water up to row 16, land from row 17 (to +y, heading 64) or up to row 15 (to -y).
    const struct {
        int32_t first_land_row;
        int32_t last_land_row;
        bool turns_to_plus_y;
    } cases[] = {{17, 511, true}, {0, 15, false}};
    for (const auto& c : cases) {
        flat(100);
        for (int32_t r = c.first_land_row; r <= c.last_land_row; r++) {
            for (int32_t col = 0; col < map_dimension; col++) {
                set_height(col, r, 150);
            }
        }
        being* b = add_ape(centre(16), centre(16), 3000, 0);
        b->goal[0] = 1; // a goal keeps the random turn out; a swimmer does not act on it
        ape_cycle(pass, b);
        ASSERT_NE(b->macro_state & state_swimming, 0);
        if (c.turns_to_plus_y) {
            EXPECT_TRUE(b->direction_facing > 0 && b->direction_facing < 64)
                << int{b->direction_facing};
        } else {
            EXPECT_TRUE(b->direction_facing > 192) << int{b->direction_facing};
        }
        EXPECT_EQ(b->goal[0], 1);
        group.num = 0;
    }
}

TEST_F(BeingWorld, TerritoryFamiliarityQuartersAtTheTop) {
    // The ape stands in square (1, 2): entry 2 × 8 + 1.
    const struct {
        uint16_t before;
        uint16_t here_after;
        uint16_t other_after;
    } cases[] = {
        {65533, 65534, 100},
        {65534, 16383, 25},
    };
    for (const auto& c : cases) {
        being* b = add_ape(4096 + 100, 2 * 4096 + 100, 5000);
        for (territory_entry& t : b->territory) {
            t.familiarity = 100;
        }
        b->territory[17].familiarity = c.before;
        ape_cycle(pass, b);
        EXPECT_EQ(b->territory[17].familiarity, c.here_after);
        EXPECT_EQ(b->territory[0].familiarity, c.other_after);
        EXPECT_EQ(b->territory[63].familiarity, c.other_after);
        group.num = 0;
    }
}

TEST_F(BeingWorld, SeeingNearInFrontOnly) {
    const int32_t x = centre(100);
    const int32_t y = centre(100);
    const struct {
        int32_t dx;
        int32_t dy;
        uint8_t facing;
        uint8_t seen;
    } cases[] = {
        {0, 0, 0, 1},      {10, 0, 0, 1},   // the same cell
        {133, 0, 0, 1},    {134, 0, 0, 0},  // 133 units is the limit
        {94, 94, 32, 1},   {95, 94, 32, 0}, // 94² + 94² = 17672; 95² + 94² = 17861
        {-100, 0, 0, 0},   {-30, 0, 0, 0},  // behind
        {-100, 0, 128, 1}, {0, 100, 0, 1},  // turned round; square to the side
        {0, 100, 192, 0},                   // the side, facing away
    };
    for (const auto& c : cases) {
        being* b = add_ape(x, y, 3000, c.facing);
        EXPECT_EQ(ape_can_see(pass.apes, b, x + c.dx, y + c.dy), c.seen)
            << "(" << c.dx << ", " << c.dy << ") facing " << int{c.facing};
        group.num = 0;
    }
}

TEST_F(BeingWorld, SeeingIsBlockedByHighGround) {
    being* b = add_ape(centre(100), centre(100), 3000);
    ASSERT_EQ(ape_can_see(pass.apes, b, centre(102), centre(100)), 1);
    set_height(101, 100, 200);
    EXPECT_EQ(ape_can_see(pass.apes, b, centre(102), centre(100)), 0);
    // A view that starts from the hill itself is clear of it.
    set_height(101, 100, 150);
    set_height(100, 100, 200);
    EXPECT_EQ(ape_can_see(pass.apes, b, centre(102), centre(100)), 1);
}

TEST_F(BeingWorld, SeeingAcrossTheMapEdge) {
    // 511 × 64 + 10 and a target at 74: 128 units apart across the edge.
    being* east = add_ape(511 * cell + 10, centre(100), 3000, 0);
    EXPECT_EQ(ape_can_see(pass.apes, east, 74, centre(100)), 1);
    // Facing away from the edge, the wrapped copy is not tried.
    east->direction_facing = 128;
    EXPECT_EQ(ape_can_see(pass.apes, east, 74, centre(100)), 0);
    // The ground across the edge is the ground of column 0 of the same row.
    east->direction_facing = 0;
    set_height(0, 100, 200);
    EXPECT_EQ(ape_can_see(pass.apes, east, 74, centre(100)), 0);
    // A copy a whole map away is far, not a wrapped small distance.
    being* corner = add_ape(0, 0, 3000, 0);
    EXPECT_EQ(ape_can_see(pass.apes, corner, 32766, 0), 0);
    EXPECT_EQ(ape_can_see(pass.apes, corner, 32766, 32766), 0);
}

TEST_F(BeingWorld, FoodEnergy) {
    // Shellfish taste 13 and every digestion gene 0: uncapped the meal would give 7837.
    const uint32_t shellfish_lover[4] = {0x2e60, 0x631f, 0xce08, 0x4cfa};
    const struct {
        bool lover;
        int32_t amount;
        uint8_t kind;
        int32_t energy;
    } cases[] = {
        {false, 50, food_vegetation, 6},  {false, 300, food_shellfish, 37},
        {false, 30, food_seaweed, 3},     {false, 100, 6, 0}, // no such food
        {true, 300, food_shellfish, 320},                     // 7837 before the cap
    };
    for (const auto& c : cases) {
        being* b = add_ape(1000, 1000, 3000);
        if (c.lover) {
            std::memcpy(b->genetics, shellfish_lover, sizeof(shellfish_lover));
        }
        uint16_t seed_before[2] = {b->seed[0], b->seed[1]};
        EXPECT_EQ(food_energy(b, c.amount, c.kind), c.energy) << int{c.kind} << " " << c.amount;
        // Every meal may bring an infection: the ape's stream moves on.
        EXPECT_FALSE(b->seed[0] == seed_before[0] && b->seed[1] == seed_before[1]);
        group.num = 0;
    }
}

TEST_F(BeingWorld, EnergyPassMovesAndSpends) {
    std::atomic<bool> honor_full{false};
    // Awake at 10 units a minute heading +x on flat land: 840 × 10 / 512 = 16 units, then
    // the stored coordinate drifts one back and stays even.
    being* walker = add_ape(1000, 1000, 3000, 0);
    walker->velocity = 10;
    ape_energy_pass(pass, walker, &honor_full);
    EXPECT_EQ(walker->location[0], 1014);
    EXPECT_EQ(walker->location[1], 998);
    // effort 512 × 10 / 80 = 64; cost (0 + 4 + 64² >> 9) >> 2 = 3.
    EXPECT_EQ(walker->stored_energy, 2997);

    // In water the same walk costs (64² >> 9 - 0 + 10) >> 3 = 2.
    flat(100);
    being* swimmer = add_ape(1000, 1000, 3000, 0);
    swimmer->velocity = 10;
    ape_energy_pass(pass, swimmer, &honor_full);
    EXPECT_EQ(swimmer->stored_energy, 2998);

    // Asleep: no movement, speed cleared, one unit of energy.
    flat(150);
    world_land->time = 100;
    being* sleeper = add_ape(1000, 1000, 3000, 0);
    ape_energy_pass(pass, sleeper, &honor_full);
    EXPECT_EQ(sleeper->stored_energy, 2999);
    EXPECT_EQ(sleeper->location[0], 1000);
    EXPECT_FALSE(honor_full.load());

    // Energy never goes below 0.
    being* spent = add_ape(1000, 1000, 1, 0);
    spent->velocity = 10;
    world_land->time = 600;
    ape_energy_pass(pass, spent, &honor_full);
    EXPECT_EQ(spent->stored_energy, 0);
}

TEST_F(BeingWorld, HonorAbove253RaisesTheFlag) {
    const struct {
        uint8_t honor;
        bool raised;
        uint8_t rescaled;
    } cases[] = {{253, false, 218}, {254, true, 219}, {255, true, 220}, {0, false, 0}};
    for (const auto& c : cases) {
        std::atomic<bool> honor_full{false};
        being* b = add_ape(1000, 1000, 3000);
        b->honor = c.honor;
        ape_energy_pass(pass, b, &honor_full);
        EXPECT_EQ(honor_full.load(), c.raised) << int{c.honor};
        honor_rescale(b);
        EXPECT_EQ(b->honor, c.rescaled);
        group.num = 0;
    }
}

TEST_F(BeingWorld, OldAgeOnlyFromThirtyYearsAtMidnight) {
    // Seed (0, 0) draws 0 first: a 30-year-old loses 1280 at the first chance.
    const struct {
        uint16_t today;
        uint16_t time;
        uint16_t energy_after;
        bool drew;
    } cases[] = {
        {10919, 0, 2999, false}, // 29 years and 363 days: no draw
        {10920, 0, 1719, true},  // 30 years: one draw, 0 < 1
        {10920, 1, 2999, false}, // only at the first minute of a day
    };
    for (const auto& c : cases) {
        world_land->date[0] = c.today;
        world_land->time = c.time;
        being* b = add_ape(1000, 1000, 3000);
        b->seed[0] = 0;
        b->seed[1] = 0;
        ape_energy_pass(pass, b, nullptr);
        EXPECT_EQ(b->stored_energy, c.energy_after) << c.today << " at " << c.time;
        EXPECT_EQ(b->seed[0] != 0 || b->seed[1] != 0, c.drew);
        group.num = 0;
    }
}

TEST_F(BeingWorld, ManualMove) {
    const struct {
        uint8_t mode;
        int32_t amount;
        uint16_t x, y;
        uint8_t facing;
        uint16_t x_after, y_after;
        uint8_t facing_after;
    } cases[] = {
        {0, 5, 1000, 1000, 3, 1000, 1000, 254}, // a turn only: no drift
        {1, 32, 1000, 1000, 0, 1050, 998, 0},   // 32 × 840 / 512 = 52 forward
        {1, -32, 1000, 1000, 0, 946, 998, 0},   // as far back
        {2, 3, 1000, 1000, 0, 898, 998, 0},     // west
        {2, 2, 1000, 1000, 0, 1098, 998, 0},    // east
        {2, 1, 1000, 1000, 0, 998, 898, 0},     // north
        {2, 0, 1000, 1000, 0, 998, 1098, 0},    // south
        {2, 3, 0, 0, 0, 32666, 32766, 0},       // across the edges
        // Amounts no key gives still move by the whole product, never overflowing.
        {1, INT32_MAX, 1000, 1000, 0, 996, 998, 0},
        {2, INT32_MAX, 1000, 1000, 0, 1698, 998, 0},
        {2, INT32_MIN, 1000, 1000, 0, 998, 1098, 0},
    };
    for (const auto& c : cases) {
        being* b = add_ape(c.x, c.y, 3000, c.facing);
        ape_move_manual(b, c.mode, c.amount);
        EXPECT_EQ(b->location[0], c.x_after) << int{c.mode} << " " << c.amount;
        EXPECT_EQ(b->location[1], c.y_after) << int{c.mode} << " " << c.amount;
        EXPECT_EQ(b->direction_facing, c.facing_after);
        group.num = 0;
    }
}

TEST_F(BeingWorld, ListeningHearsTheLoudestShoutInRange) {
    being* listener = add_ape(1000, 1000, 3000);
    listener->shout[2] = 4;
    being* quiet = add_ape(2000, 1000, 3000);
    being* loud = add_ape(3000, 1000, 3000);
    being* far = add_ape(1000 + 14200, 1000, 3000); // 14200² > 200,000,000
    being* louder = add_ape(4000, 1000, 3000);
    const struct {
        being* who;
        uint8_t content;
        uint8_t volume;
    } shouts[] = {{quiet, 11, 127}, {loud, 22, 200}, {far, 33, 250}, {louder, 44, 201}};
    for (const auto& s : shouts) {
        s.who->macro_state = state_awake | state_shouting;
        s.who->shout[0] = s.content;
        s.who->shout[3] = s.volume;
    }
    louder->social[0].family_name[1] = 5 | (9 << 6);
    ape_listen(pass, listener);
    EXPECT_EQ(listener->shout[2], 3);
    EXPECT_EQ(listener->shout[1], 44);
    EXPECT_EQ(listener->shout[4], 5);
    EXPECT_EQ(listener->shout[5], 9);

    // Asleep, an ape hears nothing and its timer stands.
    world_land->time = 100;
    listener->shout[1] = 0;
    ape_listen(pass, listener);
    EXPECT_EQ(listener->shout[2], 3);
    EXPECT_EQ(listener->shout[1], 0);
}

TEST_F(BeingWorld, NearestVisibleApeOfEachSex) {
    being* me = add_ape(centre(100), centre(100), 3000, 0);
    being* far_female = add_ape(centre(100) + 120, centre(100), 3000);
    being* near_female = add_ape(centre(100) + 60, centre(100), 3000);
    being* behind_female = add_ape(centre(100) - 20, centre(100), 3000);
    being* male_a = add_ape(centre(100) + 50, centre(100) + 10, 3000);
    being* male_b = add_ape(centre(100) + 50, centre(100) - 10, 3000); // as near as male_a
    make_female(far_female);
    make_female(near_female);
    make_female(behind_female);
    ape_nearest result{};
    nearest_apes(pass, me, &result);
    EXPECT_EQ(result.observer, me);
    EXPECT_EQ(result.opposite, near_female);
    EXPECT_EQ(result.opposite_distance, 3600u);
    EXPECT_EQ(result.same, male_a);
    EXPECT_EQ(result.same_distance, 2600u);
    (void)male_b;

    // Nobody in sight: both none, distances at their start.
    me->direction_facing = 128;
    behind_female->location[0] = static_cast<uint16_t>(centre(90));
    nearest_apes(pass, me, &result);
    EXPECT_EQ(result.opposite, nullptr);
    EXPECT_EQ(result.same, nullptr);
    EXPECT_EQ(result.opposite_distance, UINT32_MAX);
}

TEST_F(BeingWorld, AttendedApeFromTheMateGoalOrTheSocialEntry) {
    being* me = add_ape(centre(100), centre(100), 3000, 0);
    being* near_female = add_ape(centre(100) + 40, centre(100), 3000);
    being* sought = add_ape(centre(100) + 90, centre(100), 3000);
    being* known_male = add_ape(centre(100) + 100, centre(100), 3000);
    make_female(near_female);
    make_female(sought);

    ape_nearest result{};
    me->goal[0] = 2;
    me->goal[1] = sought->social[0].first_name[1];
    me->goal[2] = sought->social[0].family_name[1];
    attended_ape(pass, me, &result);
    EXPECT_EQ(result.opposite, sought);
    EXPECT_EQ(result.same, nullptr);

    // Without the goal: the attended social entry names the ape to look for.
    me->goal[0] = 0;
    me->attention[0] = 3;
    me->social[3].first_name[1] = known_male->social[0].first_name[1];
    me->social[3].family_name[1] = known_male->social[0].family_name[1];
    attended_ape(pass, me, &result);
    EXPECT_EQ(result.social_entry, 3);
    EXPECT_EQ(result.same, known_male);
    EXPECT_EQ(result.opposite, nullptr);

    // An attention byte beyond the graph is taken modulo its 12 entries.
    me->attention[0] = 15;
    attended_ape(pass, me, &result);
    EXPECT_EQ(result.social_entry, 3);
    EXPECT_EQ(result.same, known_male);

    // Attending to itself finds nobody.
    me->attention[0] = 12;
    attended_ape(pass, me, &result);
    EXPECT_EQ(result.same, nullptr);
}

TEST_F(BeingWorld, BodyPassPutsTheSleepingToRest) {
    world_land->time = 100;
    being* sleeper = add_ape(1000, 1000, 3000);
    sleeper->macro_state = state_awake | state_moving;
    sleeper->drives[2] = 40;
    being* swimmer = add_ape(1000, 1000, 3000);
    swimmer->location[0] = 5000;
    set_height(5000 / cell, 1000 / cell, 100);
    swimmer->macro_state = state_awake | state_swimming;
    swimmer->drives[2] = 40;
    ape_body_pass(pass, sleeper);
    ape_body_pass(pass, swimmer);
    EXPECT_EQ(sleeper->macro_state, 0);
    EXPECT_EQ(sleeper->drives[2], 0);
    EXPECT_EQ(swimmer->macro_state, state_awake | state_swimming);
    EXPECT_EQ(swimmer->drives[2], 40);
}

} // namespace
} // namespace kivaro

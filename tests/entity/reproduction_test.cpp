#include "sim/entity/reproduction.h"

#include "sim/entity/ape.h"
#include "sim/entity/body.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/social.h"

#include "entity/draws.h"
#include "entity/reproduction_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kivaro {
namespace {

using test_streams::state;
using test_world::conceived_on;
using test_world::Reproduction;

TEST_F(Reproduction, DueDaysMassTermAndTheEnd) {
    struct row {
        uint16_t today;
        uint16_t state;
        int32_t mass;
        bool born;
        bool cleared;
    };
    const row rows[] = {
        {100, state_awake, 0, false, false},   // the day of conception
        {101, state_awake, 100, false, false}, // not yet due: (today - c) × 100
        {102, state_awake, 0, true, false},    // due from the third day
        {106, state_awake, 0, true, false},    // a birth put off until the last day
        {107, state_awake, 0, false, true},    // c + 6 < today: over, no birth
        {101, 0, 0, false, false},             // asleep: no mass term
        {102, state_awake | state_swimming, 0, false, false},
        {107, state_awake | state_swimming, 0, false, true}, // the end comes in water too
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "day " << r.today << " state " << r.state);
        SetUp();
        being* father = add_male();
        being* mother = add_female();
        conceive(mother, father);
        day(r.today);

        pregnancy_outcome out = step(mother, r.state);

        EXPECT_EQ(out.mass, r.mass);
        EXPECT_FALSE(out.carrying);
        EXPECT_EQ(group.num, r.born ? 3u : 2u);
        EXPECT_EQ(mother->date_of_conception[0], r.cleared ? 0 : conceived_on);
        if (r.born) {
            EXPECT_EQ(std::memcmp(apes[2].genetics, mother->fetal_genetics, 16), 0);
            EXPECT_EQ(apes[2].date_of_birth[0], r.today);
            EXPECT_EQ(apes[2].generation_min, 3);
            EXPECT_EQ(apes[2].generation_max, 6);
        }
    }
}

// Day by day through one pregnancy, one cycle a row, the mother awake on land throughout.
TEST_F(Reproduction, CarriesTheNewbornUntilTheFourthDayAndEndsAfterTheSixth) {
    being* father = add_male();
    being* mother = add_female();
    conceive(mother, father);
    mother->location[0] = 5000;
    mother->location[1] = 7000;

    struct row {
        uint16_t today;
        bool carrying;
        uint32_t num; // after the cycle
    };
    const row rows[] = {
        {102, false, 3}, // the birth
        {102, true, 3},  {103, true, 3},
        {104, false, 3}, // still found, but past the carrying days
        {105, false, 4}, // the child is 3 days old and no longer found: a second birth
        {105, false, 4}, // the second child is found, past the carrying days
        {106, false, 4}, {107, false, 4}, // over
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "day " << r.today << " num " << group.num);
        day(r.today);
        mother->inventory[body_back] = 0;
        mother->attention[2] = 0;
        if (group.num > 2) {
            apes[2].location[0] = 100;
            apes[2].location[1] = 200;
        }
        // As in the being cycle: the places are taken at its start and kept by the births
        // and the carrying.
        std::vector<uint32_t> places(apes.size());
        for (uint32_t i = 0; i < group.num; i++) {
            places[i] = ape_place_of(&apes[i]);
        }
        pass.places = places.data();
        pregnancy_outcome out = step(mother);
        pass.places = nullptr;
        EXPECT_EQ(group.num, r.num);
        for (uint32_t i = 0; i < group.num; i++) {
            EXPECT_EQ(places[i], ape_place_of(&apes[i])) << "the kept place of ape " << i;
        }
        EXPECT_EQ(out.carrying, r.carrying);
        if (r.carrying) {
            EXPECT_EQ(out.mass, apes[2].mass);
            EXPECT_EQ(mother->inventory[body_back], inventory_child);
            EXPECT_EQ(mother->attention[2], body_back);
            EXPECT_EQ(apes[2].location[0], 5000);
            EXPECT_EQ(apes[2].location[1], 7000);
        } else {
            EXPECT_EQ(out.mass, 0);
            EXPECT_EQ(mother->inventory[body_back], 0);
            EXPECT_EQ(mother->attention[2], 0);
        }
    }
    EXPECT_EQ(mother->date_of_conception[0], 0);
    EXPECT_EQ(std::memcmp(apes[3].genetics, apes[2].genetics, 16), 0);
}

TEST_F(Reproduction, AnInfantAlreadyOnTheFrontStaysThere) {
    being* father = add_male();
    being* mother = add_female();
    conceive(mother, father);
    add_female(101); // born yesterday: taken as the newborn
    mother->inventory[body_front] = inventory_child;
    mother->attention[2] = 5;
    day(103);

    pregnancy_outcome out = step(mother);

    EXPECT_TRUE(out.carrying);
    EXPECT_EQ(mother->inventory[body_front], inventory_child);
    EXPECT_EQ(mother->inventory[body_back], 0);
    EXPECT_EQ(mother->attention[2], 5);
}

TEST_F(Reproduction, NoBirthThatWouldFillTheArray) {
    for (uint32_t max : {3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "max " << max);
        SetUp();
        being* father = add_male();
        being* mother = add_female();
        conceive(mother, father);
        group.max = max;
        day(102);
        const std::vector<uint16_t> before = state(mother->seed);
        std::memset(&apes[2], 0xAB, sizeof(being));

        step(mother);

        if (max == 3) {
            // num + 1 = max: no birth, and the slot and the mother's stream stay as they were.
            EXPECT_EQ(group.num, 2u);
            EXPECT_EQ(state(mother->seed), before);
            EXPECT_EQ(apes[2].stored_energy, 0xABAB);
        } else {
            EXPECT_EQ(group.num, 3u);
            EXPECT_EQ(apes[2].stored_energy, ape_creation_energy);
        }
    }
}

TEST_F(Reproduction, FindNewbornTakesTheBestMatchBornLessThanThreeDaysAgo) {
    day(110);
    being* old = add_female(107);  // 3 days: not a newborn
    being* near = add_female(108); // 2 days
    being* nearer = add_male(109); // 1 day
    being* twin = add_female(110); // today, same genome as `nearer`
    std::memcpy(twin->genetics, nearer->genetics, 16);
    uint32_t genome[4];
    std::memcpy(genome, old->genetics, 16);

    // Only apes under 3 days count, however well the old one matches.
    being* found = find_newborn(pass.apes, genome);
    EXPECT_NE(found, old);
    EXPECT_TRUE(found == near || found == nearer);

    // The best match wins; of equal ones the first in the array.
    EXPECT_EQ(find_newborn(pass.apes, near->genetics), near);
    EXPECT_EQ(find_newborn(pass.apes, nearer->genetics), nearer);

    // A genome sharing no bit with any newborn finds none.
    uint32_t opposite[4];
    for (int w = 0; w < 4; w++) {
        opposite[w] = ~near->genetics[w];
    }
    std::memcpy(nearer->genetics, near->genetics, 16);
    std::memcpy(twin->genetics, near->genetics, 16);
    EXPECT_EQ(find_newborn(pass.apes, opposite), nullptr);
    day(113);
    EXPECT_EQ(find_newborn(pass.apes, near->genetics), nullptr);
}

TEST_F(Reproduction, FindMotherTakesAFemaleAtLeastThirtyOneDaysOlder) {
    struct row {
        uint16_t mother_born;
        uint8_t sex;
        int32_t equal_bits;
        bool found;
    };
    const row rows[] = {
        {69, sex_female, 128, true},  // 31 days older
        {70, sex_female, 128, false}, // 30 days older
        {69, sex_male, 128, false},   {69, sex_female, 49, true},
        {69, sex_female, 48, false}, // at least 49 equal bits
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "born " << r.mother_born << " bits " << r.equal_bits);
        SetUp();
        day(100);
        being* young = add_female(100);
        being* mother = add(r.sex, r.mother_born);
        std::memcpy(mother->genetics, young->genetics, 16);
        mother->genetics[0] = (mother->genetics[0] & ~3u) | r.sex;
        young->genetics[0] = (young->genetics[0] & ~3u) | sex_female;
        // Differ in bits from the top of word 3 down, never the sex bits.
        int32_t differ = 128 - r.equal_bits - (r.sex == sex_female ? 0 : 1);
        for (int32_t k = 0; k < differ; k++) {
            mother->genetics[3 - k / 32] ^= 0x80000000u >> (k % 32);
        }
        EXPECT_EQ(find_mother(pass.apes, young), r.found ? mother : nullptr);
    }
}

TEST_F(Reproduction, FindMotherPrefersTheCloserGenomeAndNeverTheYoungItself) {
    day(100);
    being* young = add_female(100);
    being* aunt = add_female(10);
    being* mother = add_female(20);
    std::memcpy(aunt->genetics, young->genetics, 16);
    std::memcpy(mother->genetics, young->genetics, 16);
    aunt->genetics[2] ^= 0xFF;
    mother->genetics[2] ^= 0x0F;
    EXPECT_EQ(find_mother(pass.apes, young), mother);
    mother->genetics[2] ^= 0xF0; // now as far as the aunt: the first in the array wins
    EXPECT_EQ(find_mother(pass.apes, young), aunt);
    young->date_of_birth[0] = 0; // older than everyone: no mother, itself included
    EXPECT_EQ(find_mother(pass.apes, young), nullptr);
}

TEST_F(Reproduction, SucklingMovesTheInfantToTheFrontAndFeedsIt) {
    struct row {
        const char* what;
        uint16_t state;
        int32_t dx; // the mother's offset from the child, in x
        uint16_t mother_energy;
        uint16_t child_born;
        bool moved; // the infant mark goes to the front
        bool fed;
    };
    const row rows[] = {
        {"hungry and close", state_awake | state_hungry, 500, 3000, 95, true, true},
        {"the mother is low", state_awake | state_hungry, 500, 1280, 95, true, false},
        {"not hungry", state_awake, 500, 3000, 95, false, false},
        {"out of reach", state_awake | state_hungry, 566, 3000, 95, false, false}, // 320,356
        {"at the edge of reach", state_awake | state_hungry, 565, 3000, 95, true, true},
        {"14 days old", state_awake | state_hungry, 500, 3000, 86, false, false},
        {"in water", state_awake | state_hungry | state_swimming, 500, 3000, 95, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        day(100);
        being* mother = add_female(10);
        being* child = add_female(r.child_born);
        std::memcpy(mother->genetics, child->genetics, 16);
        mother->stored_energy = r.mother_energy;
        mother->location[0] = static_cast<uint16_t>(child->location[0] + r.dx);
        mother->inventory[body_back] = inventory_child | 8;
        mother->inventory[body_front] = 4 | 16;
        mother->attention[2] = 6;
        mother->metabolism[metabolism_milk] = 500;
        for (int i = 0; i < 32; i++) {
            mother->immune_system[immune_antibody_count + i] = static_cast<uint8_t>(i + 1);
        }
        child->direction_facing = 100;
        const std::vector<uint16_t> mother_seed = state(mother->seed);
        const std::vector<uint16_t> child_seed = state(child->seed);
        uint16_t heart = mother->metabolism[metabolism_heart_rate];

        int32_t energy = 2000;
        pregnancy_outcome out = pregnancy_step(pass, child, r.state, &energy);

        bool searched = r.child_born == 95 && (r.state & state_swimming) == 0;
        EXPECT_EQ(child->direction_facing, searched ? 0 : 100);
        EXPECT_EQ(out.suckled, r.fed);
        EXPECT_EQ(out.mass, 0);
        EXPECT_EQ(mother->inventory[body_back], r.moved ? 8 : inventory_child | 8);
        EXPECT_EQ(mother->inventory[body_front], r.moved ? inventory_child | 16 : 4 | 16);
        EXPECT_EQ(mother->attention[2], r.moved ? body_front : 6);
        EXPECT_EQ(energy, r.fed ? 2002 : 2000);
        EXPECT_EQ(mother->stored_energy, r.fed ? r.mother_energy - 2 : r.mother_energy);
        // The dose is the child's milk-flow gene + 1, at least 1.
        EXPECT_EQ(mother->metabolism[metabolism_milk] < 500, r.fed);
        EXPECT_EQ(child->metabolism[metabolism_milk], 500 - mother->metabolism[metabolism_milk]);
        EXPECT_EQ(mother->metabolism[metabolism_heart_rate] != heart, r.fed);
        bool same_antibodies = std::memcmp(child->immune_system + immune_antibody_count,
                                           mother->immune_system + immune_antibody_count, 32) == 0;
        EXPECT_EQ(same_antibodies, r.fed);
        EXPECT_EQ(remembers(child, event_suckled_by), r.fed);
        EXPECT_EQ(remembers(mother, event_suckle), r.fed);
        // Suckling draws on no stream.
        EXPECT_EQ(state(mother->seed), mother_seed);
        EXPECT_EQ(state(child->seed), child_seed);
    }
}

} // namespace
} // namespace kivaro

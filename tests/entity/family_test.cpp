#include "sim/entity/reproduction.h"

#include "sim/entity/ape.h"
#include "sim/entity/body.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/social.h"

#include "entity/draws.h"
#include "entity/reproduction_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kivaro {
namespace {

using test_streams::advanced;
using test_streams::state;
using test_world::Reproduction;

// --- what a birth writes into the family ---

// Grandmother and grandfather on the mother's side, a grandmother on the father's, an
// older brother and an older half-sister, then the birth.
class Family : public Reproduction {
  protected:
    void SetUp() override {
        Reproduction::SetUp();
        grandmother = add_female();
        grandfather = add_male();
        father_mother = add_female();
        father = add_male();
        mother = add_female();
        brother = add_male();
        half_sister = add_female();
        kin(mother, 1, grandmother, kin_mother);
        kin(mother, 2, grandfather, kin_father);
        kin(mother, 3, brother, kin_son);
        kin(father, 1, father_mother, kin_mother);
        kin(father, 2, half_sister, kin_daughter);
        conceive(mother, father);
        day(102);
    }
    being* grandmother = nullptr;
    being* grandfather = nullptr;
    being* father_mother = nullptr;
    being* father = nullptr;
    being* mother = nullptr;
    being* brother = nullptr;
    being* half_sister = nullptr;
};

TEST_F(Family, BirthWritesTheKinshipBothWays) {
    ASSERT_EQ(step(mother).mass, 0);
    ASSERT_EQ(group.num, 8u);
    being* child = &apes[7]; // a daughter
    ASSERT_TRUE(genome_female(child->genetics));

    struct row {
        const being* relative;
        int32_t child_records; // the relative as the child records it
        int32_t records_child; // the child as the relative records it
    };
    const row rows[] = {
        {mother, kin_mother, kin_daughter},
        {father, kin_father, kin_daughter},
        {grandmother, kin_maternal_grandmother, kin_granddaughter},
        // The child's five entries are full by now; the grandparents still enter it.
        {grandfather, -1, kin_granddaughter},
        {father_mother, -1, kin_granddaughter},
        {brother, kin_brother, kin_sister},
        {half_sister, kin_sister, kin_sister},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "relative in slot " << (r.relative - apes.data()));
        EXPECT_EQ(relation(child, r.relative), r.child_records);
        EXPECT_EQ(relation(r.relative, child), r.records_child);
    }
    EXPECT_TRUE(remembers(mother, event_birth));

    ape_lineage_record lineage = ape_lineage(child);
    EXPECT_EQ(lineage.mother_first, ape_first_name_code(mother));
    EXPECT_EQ(lineage.mother_family, ape_family_name_code(mother));
    EXPECT_EQ(lineage.father_first, ape_first_name_code(father));
    EXPECT_EQ(lineage.father_family, ape_family_name_code(father));
    EXPECT_EQ(lineage.generation_min, 3);
    EXPECT_EQ(lineage.generation_max, 6);
}

// The siblings come first and fill the newborn's five entries; the parents and the
// grandparents still enter the newborn in their own graphs, as far as theirs have room,
// and the lineage book names the parents all the same.
TEST_F(Family, FiveSiblingsFillTheNewbornsGraph) {
    // Two more daughters of the mother and a son of the father: five siblings in all.
    for (int i = 4; i <= 5; i++) {
        kin(mother, i, add_female(), kin_daughter);
    }
    kin(father, 3, add_male(), kin_son);
    ASSERT_EQ(group.num, 10u);
    lineage_book book;
    lineage_reset(&book, group.max);
    pass.lineage = &book;
    step(mother);
    ASSERT_EQ(group.num, 11u);
    being* child = &apes[10];

    for (uint32_t i = 5; i < 10; i++) {
        SCOPED_TRACE(testing::Message() << "sibling in slot " << i);
        EXPECT_EQ(relation(child, &apes[i]),
                  genome_female(apes[i].genetics) ? kin_sister : kin_brother);
        EXPECT_EQ(relation(&apes[i], child), kin_sister);
    }
    EXPECT_EQ(relation(child, mother), -1);
    EXPECT_EQ(relation(child, father), -1);
    EXPECT_EQ(relation(child, grandmother), -1);
    // The mother's graph holds five kin already; the father's has room.
    EXPECT_EQ(relation(mother, child), -1);
    EXPECT_EQ(relation(father, child), kin_daughter);
    EXPECT_EQ(relation(grandmother, child), kin_granddaughter);

    ape_lineage_record lineage = ape_lineage(child);
    EXPECT_EQ(lineage.mother_first, 0);
    EXPECT_EQ(lineage.father_first, 0);
    EXPECT_EQ(lineage.generation_min, 3);
    ape_parents parents = lineage_of(pass, 10);
    EXPECT_EQ(parents.mother.first_name, ape_first_name_code(mother));
    EXPECT_EQ(parents.mother.family_name, ape_family_name_code(mother));
    EXPECT_EQ(parents.father.first_name, ape_first_name_code(father));
    EXPECT_EQ(parents.father.family_name, ape_family_name_code(father));
}

TEST_F(Family, AFatherNoLongerAliveIsLeftOut) {
    father->social[0].first_name[1] = 0x2FF; // no living ape has his name any more
    step(mother);
    being* child = &apes[7];
    EXPECT_EQ(relation(child, mother), kin_mother);
    EXPECT_EQ(relation(child, half_sister), -1);
    EXPECT_EQ(ape_lineage(child).father_first, 0);
}

// Every record of a birth is one meeting, whose contact draws on the stream of the ape
// that records the other (and may pass it an antigen): replayed here in the order of the
// birth, siblings (the child, then the sibling) and then each parent and grandparent (the
// relative, then the child).  A record the child's full graph refuses still draws.
TEST_F(Family, LinkFamilyDrawsOneContactPerRecord) {
    being* child = &apes[7];
    ASSERT_EQ(ape_create(child, mother, world_land, apes.data(), 7, nullptr), 0);
    std::vector<being> replay(apes.begin(), apes.end());
    auto at = [&replay, this](const being* b) { return &replay[b - apes.data()]; };

    link_family(pass, mother, child);

    const being* contacts[][2] = {
        {child, brother},       {brother, child},       {child, half_sister}, {half_sister, child},
        {mother, child},        {child, mother},        {father, child},      {child, father},
        {grandmother, child},   {child, grandmother},   {grandfather, child}, {child, grandfather},
        {father_mother, child}, {child, father_mother},
    };
    for (const auto& c : contacts) {
        immune_contact(0, at(c[0]), at(c[1]));
    }
    for (uint32_t i = 0; i < 8; i++) {
        SCOPED_TRACE(testing::Message() << "slot " << i);
        EXPECT_EQ(state(apes[i].seed), state(replay[i].seed));
        EXPECT_EQ(std::memcmp(apes[i].immune_system, replay[i].immune_system, immune_bytes), 0);
    }
}

// A birth draws once on the mother's stream before the child takes it over; then the
// mother and the child meet once each way (no other kin is alive here).
TEST_F(Reproduction, BirthDrawsOnceOnTheMotherThenTheMeetings) {
    being* father = add_male();
    being* mother = add_female();
    conceive(mother, father);
    father->social[0].first_name[1] = 0x2FF; // not found: the child has no living father
    day(102);
    const std::vector<uint16_t> mother_before = state(mother->seed);
    std::vector<being> replay(apes.begin(), apes.end());

    step(mother);
    ASSERT_EQ(group.num, 3u);

    being* m = &replay[1];
    being* c = &replay[2];
    ASSERT_EQ(ape_create(c, m, world_land, replay.data(), 2, nullptr), 0);
    ASSERT_EQ(state(m->seed), advanced(mother_before.data(), 1));
    immune_contact(0, m, c);
    immune_contact(0, c, m);
    EXPECT_EQ(state(mother->seed), state(m->seed));
    EXPECT_EQ(state(apes[2].seed), state(c->seed));
    EXPECT_EQ(state(father->seed), state(replay[0].seed));
}

} // namespace
} // namespace kivaro

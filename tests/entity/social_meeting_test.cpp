// What two apes do when they meet: grooming, squabbles, courtship, conception and the
// meeting sequence, each with the exact draws it takes from which ape's stream.  Expected
// streams are replayed by hand on a twin of the world: the named steps (contacts,
// conception) in the order the behaviour takes them, and the plain draws one by one.
#include "entity/social_world.h"

#include "sim/entity/body.h"
#include "sim/entity/chat.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/names.h"
#include "sim/kivaro/math.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kivaro::test_world {
namespace {

using test_streams::advanced;
using test_streams::draws;
using test_streams::state;

constexpr uint16_t neutral = 16384;

class SocialMeeting : public SocialWorld {
  protected:
    // Two males of 2s (every gene 10), strangers whose genes read alike, 1000 units apart.
    // Neither minds the other's frame, so energy spent in a meeting changes no liking.
    void SetUp() override {
        SocialWorld::SetUp();
        m = ape_of(2);
        o = ape_of(2);
        genome_off_by(o, m, 32);
        m->learned_preference[6] = 0;
        o->learned_preference[6] = 0;
        o->location[0] = static_cast<uint16_t>(m->location[0] + 30);
        o->location[1] = static_cast<uint16_t>(m->location[1] + 10);
    }
    being* m = nullptr;
    being* o = nullptr;

    // The episode of `owner` with this event, or none.
    static const episodic_memory_entry* episode(const being* owner, uint8_t event) {
        for (const episodic_memory_entry& e : owner->episodic) {
            if (e.event == event) {
                return &e;
            }
        }
        return nullptr;
    }
};

// --- grooming ---

// Preference 8 of a gene 10 for grooming a male: a groom needs the draw (masked to
// 0..16383) below (8 × (honor + 1) × (familiarity + 1) × 5 + 5000) × 2, that is
// 10000 + 80 × (honor + 1) × (familiarity + 1), familiarity counted up to 16.
TEST_F(SocialMeeting, GroomingNeedsAnAwakeSlowMeeterAtCloseRangeAndLuck) {
    // The parasite draw first, then a grooming draw that lies exactly on a threshold.
    std::vector<uint16_t> s = seed_where(2, [](const std::vector<uint16_t>& d) {
        int32_t r = d[1] & 16383;
        return r >= 10080 + 80 * 17 && (r - 10000) % 80 == 0;
    });
    int32_t k = ((draws(s.data(), 2)[1] & 16383) - 10000) / 80; // honor + 1 at the edge
    struct row {
        const char* what;
        uint8_t awake;
        uint32_t distance;
        uint8_t velocity;
        int32_t honor;
        uint16_t familiarity;
        bool grooms;
        int draws; // before any contact
    };
    const row rows[] = {
        {"the threshold itself is too high a draw", 2, 1000, 0, k - 1, 0, false, 2},
        {"one step more and it grooms", 2, 1000, 0, k, 0, true, 2},
        {"asleep", 0, 1000, 0, 255, 16, false, 1},
        {"out of close range", 2, 320000, 0, 255, 16, false, 1},
        {"just in close range", 2, 319999, 0, 255, 16, true, 2},
        {"too fast", 2, 1000, 30, 255, 16, false, 1},
        {"fast but not too fast", 2, 1000, 29, 255, 16, true, 2},
        {"familiarity counts up to 16 only", 2, 1000, 0, 0, 65535, false, 2},
    };
    for (const row& r : rows) {
        group.num = 0;
        SetUp();
        set_seed(m, s);
        m->velocity = r.velocity;
        o->honor = static_cast<uint8_t>(r.honor);
        bool groomed = social_groom(m, o, r.distance, r.awake, r.familiarity, pass);
        EXPECT_EQ(groomed, r.grooms) << r.what;
        if (!r.grooms) {
            EXPECT_EQ(state(m->seed), advanced(s.data(), r.draws)) << r.what;
        }
    }
}

TEST_F(SocialMeeting, GroomingTendsAPartAndDrawsOnBothApesInOrder) {
    struct row {
        const char* what;
        uint16_t attended_part; // of the other ape
        bool all_groomed;       // every part already carries the groomed mark
        int part_draws;
    };
    const row rows[] = {
        {"a wounded part is groomed in place", 2 | item_rock, false, 0},
        {"groomed everywhere: four new choices, then it stops", 4, true, 4},
    };
    for (const row& r : rows) {
        group.num = 0;
        SetUp();
        m->attention[2] = 5;
        m->parasites = 10;
        o->parasites = 3;
        o->honor = 255; // a groom whatever the draw
        for (uint16_t& part : o->inventory) {
            part = r.all_groomed ? 4 : item_branch;
        }
        o->inventory[5] = r.attended_part;

        twin t = make_twin();
        being* tm = in(t, m);
        being* to = in(t, o);
        uint16_t breed = math_random(tm->seed); // parasites breed below 10 × 10 + 5000
        math_random(tm->seed);                  // the groom
        immune_contact(3, tm, to);
        immune_contact(3, to, tm);
        uint32_t part = 5;
        for (int i = 0; i < r.part_draws; i++) {
            part = math_random(tm->seed) % 8;
        }
        immune_contact(0, tm, to); // each makes an entry for the other
        immune_contact(0, to, tm);

        uint16_t energy = m->stored_energy;
        ASSERT_TRUE(social_groom(m, o, 1000, 2, 0, pass)) << r.what;
        EXPECT_EQ(state(m->seed), state(tm->seed)) << r.what;
        EXPECT_EQ(state(o->seed), state(to->seed)) << r.what;

        int parasites = 10 + (breed < 5100 ? 1 : 0);
        EXPECT_EQ(m->stored_energy, energy - parasites) << "every parasite costs";
        EXPECT_EQ(m->parasites, parasites - 1) << "one passed to the other";
        EXPECT_EQ(o->parasites, 3 + 1 - 2) << "and two groomed off";
        EXPECT_EQ(m->attention[2], part);
        EXPECT_EQ(o->inventory[part], 4) << r.what;
        EXPECT_EQ(m->honor, 1);
        EXPECT_EQ(o->honor, 254);
        const episodic_memory_entry* groomed = episode(m, event_groom);
        const episodic_memory_entry* groomed_by = episode(o, event_groomed_by);
        ASSERT_NE(groomed, nullptr);
        ASSERT_NE(groomed_by, nullptr);
        EXPECT_EQ(groomed->arg, part);
        EXPECT_EQ(groomed->affect, neutral + 100);
        EXPECT_EQ(groomed->first_name[1], ape_first_name_code(o));
        EXPECT_EQ(groomed_by->arg, part);
        EXPECT_EQ(groomed_by->first_name[1], ape_first_name_code(m));
        // A stranger starts at 127 - 1 + 2 (pigmentation and hair) + 4 (the grooming is
        // remembered before the two meet), the meeting adds 1 and the grooming 1 more, on
        // both sides.
        ASSERT_EQ(social_find_entry(m, o), 1);
        ASSERT_EQ(social_find_entry(o, m), 1);
        EXPECT_EQ(m->social[1].friend_foe, 134);
        EXPECT_EQ(o->social[1].friend_foe, 134);
    }
}

TEST_F(SocialMeeting, ParasitesPassToTheOtherApeAtCloseRangeOnly) {
    // The meeter's 100 parasites first breed (a draw below 100 × 10 + 5000); the other
    // takes one only when it has fewer and room in its hair (159 for a hair gene of 10).
    int bred = 100 + (draws(m->seed, 1)[0] < 6000 ? 1 : 0);
    struct row {
        const char* what;
        uint32_t distance;
        int other;
        bool passes;
    };
    const row rows[] = {
        {"close, fewer", 319999, 40, true},          {"not close", 320000, 40, false},
        {"no room in its hair", 319999, 159, false}, {"as many", 319999, bred, false},
        {"one fewer", 319999, bred - 1, true},
    };
    std::vector<uint16_t> s = state(m->seed);
    for (const row& r : rows) {
        set_seed(m, s);
        m->parasites = 100;
        o->parasites = static_cast<uint8_t>(r.other);
        // Asleep: nothing follows the parasites.
        EXPECT_FALSE(social_groom(m, o, r.distance, 0, 0, pass));
        EXPECT_EQ(o->parasites, r.other + (r.passes ? 1 : 0)) << r.what;
        EXPECT_EQ(m->parasites, bred - (r.passes ? 1 : 0)) << r.what;
    }
}

// --- squabbles ---

TEST_F(SocialMeeting, ApesSharingAFamilyNameNeverSquabble) {
    m->social[0].family_name[1] = family_value_of(5, 9);
    uint16_t own = ape_family_name_code(m);
    struct row {
        const char* what;
        uint16_t other_family;
        bool squabbles_possible;
    };
    const row rows[] = {
        {"same first family name", family_value_of(family_index_a(own), 40), false},
        {"same second family name", family_value_of(41, family_index_b(own)), false},
        {"one's first is the other's second",
         family_value_of(family_index_b(own), family_index_a(own)), true},
    };
    for (const row& r : rows) {
        o->social[0].family_name[1] = r.other_family;
        uint16_t before[2] = {m->seed[0], m->seed[1]};
        uint8_t facing = m->direction_facing = 77;
        social_squabble(m, o, 1000, 2, pass);
        if (r.squabbles_possible) {
            EXPECT_NE(state(m->seed), state(before)) << r.what;
        } else {
            EXPECT_EQ(state(m->seed), state(before)) << r.what << ": no draw";
            EXPECT_EQ(m->direction_facing, facing) << r.what << ": no turn";
        }
        m->seed[0] = before[0];
        m->seed[1] = before[1];
    }
}

// With an aggression gene of 10 the chance is honor × 10 + 4096 in 65536 (the gene is
// shifted down by 3 for either sex); a gene of 5 never squabbles.
TEST_F(SocialMeeting, AggressionAndHonorSetTheChanceOfASquabble) {
    std::vector<uint16_t> s = seed_where(1, [](const std::vector<uint16_t>& d) {
        return d[0] >= 4096 && d[0] <= 4096 + 2540 && (d[0] - 4096) % 10 == 0;
    });
    int32_t edge = (draws(s.data(), 1)[0] - 4096) / 10; // the honor whose chance is the draw
    struct row {
        const char* what;
        uint32_t genome; // the meeter's nucleotides
        int32_t honor;
        bool squabbles;
    };
    const row rows[] = {
        {"the draw equals the chance", 2, edge, false},
        {"one honor more", 2, edge + 1, true},
        {"an aggression gene of 5 never", 1, 255, false},
    };
    for (const row& r : rows) {
        group.num = 0;
        SetUp();
        uniform_genome(m, r.genome);
        set_seed(m, s);
        m->honor = static_cast<uint8_t>(r.honor);
        uint16_t result = social_squabble(m, o, 1000, 2, pass);
        EXPECT_EQ(result != 0, r.squabbles) << r.what;
        if (!r.squabbles) {
            EXPECT_EQ(state(m->seed), advanced(s.data(), 1)) << r.what << ": one draw";
            int32_t towards[2] = {30, 10};
            EXPECT_EQ(m->direction_facing, math_turn_towards(towards, 0)) << "turned to the other";
        }
    }
}

TEST_F(SocialMeeting, AFightWoundsAndAShowOfForceDisarms) {
    // The chance draw below 4096; the meeter's strength draw not 0, so the far stronger
    // meeter wins.
    std::vector<uint16_t> s = seed_where(
        3, [](const std::vector<uint16_t>& d) { return d[0] < 4096 && (d[1] & 7) != 0; });
    struct row {
        uint32_t distance;
        uint16_t result;
        uint16_t mark;
        int32_t cost;
        uint8_t meeter_honor, other_honor; // after
    };
    // Honor 0 and 50 become 10 and 40; in a fight the winner's lower honor is swapped.
    const row rows[] = {{10, 1024, 2, 500, 40, 10}, {11, 512, 0, 200, 10, 40}};
    for (const row& r : rows) {
        group.num = 0;
        SetUp();
        set_seed(m, s);
        m->stored_energy = 60000;
        o->stored_energy = 1000;
        o->honor = 50;
        o->direction_facing = 128;
        for (uint16_t& part : o->inventory) {
            part = item_branch | item_rock;
        }
        int32_t away[2] = {30, 10}; // from the meeter to the other
        uint8_t fled = math_turn_towards(away, 128);

        EXPECT_EQ(social_squabble(m, o, r.distance, 2, pass), r.result);
        int changed = 0;
        for (uint16_t part : o->inventory) {
            if (part != (item_branch | item_rock)) {
                EXPECT_EQ(part, r.mark) << r.distance;
                changed++;
            }
        }
        EXPECT_EQ(changed, 1) << r.distance;
        EXPECT_EQ(m->stored_energy, 60000 - r.cost);
        EXPECT_EQ(o->stored_energy, 1000 - r.cost);
        EXPECT_EQ(m->honor, r.meeter_honor);
        EXPECT_EQ(o->honor, r.other_honor);
        EXPECT_EQ(o->direction_facing, fled) << "the loser turns away";
        EXPECT_EQ(o->velocity, 20);
    }
}

// The meeter draws the chance and both strengths; the winner meets the loser (a contact
// on the winner's stream), the loser meets the winner (on the loser's), and the winner
// draws the part it strikes.  When the other ape wins, two of these fall on its stream.
TEST_F(SocialMeeting, ASquabbleDrawsOnTheWinnersAndTheLosersStreams) {
    std::vector<uint16_t> s = seed_where(3, [](const std::vector<uint16_t>& d) {
        return d[0] < 4096 && (d[1] & 7) != 0 && (d[2] & 7) != 0;
    });
    for (bool other_wins : {false, true}) {
        group.num = 0;
        SetUp();
        set_seed(m, s);
        m->stored_energy = other_wins ? 1000 : 60000;
        o->stored_energy = other_wins ? 60000 : 1000;
        being* w = other_wins ? o : m;
        being* l = other_wins ? m : o;

        twin t = make_twin();
        being* tm = in(t, m);
        for (int i = 0; i < 3; i++) {
            math_random(tm->seed);
        }
        immune_contact(0, in(t, w), in(t, l));
        immune_contact(0, in(t, l), in(t, w));
        uint32_t part = math_random(in(t, w)->seed) % 8;

        EXPECT_EQ(social_squabble(m, o, 1000, 2, pass), 512);
        EXPECT_EQ(state(m->seed), state(tm->seed)) << other_wins;
        EXPECT_EQ(state(o->seed), state(in(t, o)->seed)) << other_wins;
        EXPECT_EQ(l->inventory[part], 0);
        const episodic_memory_entry* hit = episode(w, event_hit);
        const episodic_memory_entry* hit_by = episode(l, event_hit_by);
        ASSERT_NE(hit, nullptr);
        ASSERT_NE(hit_by, nullptr);
        EXPECT_EQ(hit->arg, part);
        EXPECT_EQ(hit->affect, neutral + 1000);
        EXPECT_EQ(hit_by->arg, part);
        EXPECT_EQ(hit_by->affect, neutral - 1000);
        // Both new entries (129 after the meeting) lose 20.
        EXPECT_EQ(w->social[social_find_entry(w, l)].friend_foe, 109);
        EXPECT_EQ(l->social[social_find_entry(l, w)].friend_foe, 109);
    }
}

// --- courtship ---

// The stranger's terms add up to 3 (pigmentation 1, hair 1, kin 1); memories of it add
// their opinion.  At a distance (no contact) and with the draw in favour (below 32000
// when the other has no honor), the attraction moves by the terms, 2 more once it is
// above 2; a move of 8 or more is none.
TEST_F(SocialMeeting, CourtshipMovesAttractionByTheFirstImpression) {
    std::vector<uint16_t> lucky = seed_where(1, [](const auto& d) { return d[0] < 32000; });
    std::vector<uint16_t> unlucky = seed_where(1, [](const auto& d) { return d[0] >= 32000; });
    struct row {
        const char* what;
        uint8_t meeter_drive, other_drive;
        bool lucky;
        int32_t opinion;
        uint8_t before, after;
        int draws;
    };
    const row rows[] = {
        {"the meeter's drive too low", 100, 200, true, 0, 5, 5, 0},
        {"the other's drive too low", 200, 100, true, 0, 5, 5, 0},
        {"the draw against it", 101, 101, false, 0, 5, 5, 1},
        {"a sum of 3", 101, 101, true, 0, 0, 3, 1},
        {"2 is not yet above 2", 101, 101, true, 0, 2, 5, 1},
        {"above 2: 2 more", 101, 101, true, 0, 3, 8, 1},
        {"1 + 2 more would reach 255", 101, 101, true, -2, 252, 252, 1},
        {"1 + 2 more stay below", 101, 101, true, -2, 251, 254, 1},
        {"a sum of 7", 101, 101, true, 4, 2, 9, 1},
        {"a sum of 8 is too much", 101, 101, true, 5, 2, 2, 1},
        {"a bad memory pulls down", 101, 101, true, -16, 20, 9, 1},
        {"not below 0", 101, 101, true, -16, 11, 0, 1},
        {"just above", 101, 101, true, -16, 12, 1, 1},
        {"a sum of 0 leaves it", 101, 101, true, -3, 2, 2, 1},
        {"a sum of -2 takes what is there", 101, 101, true, -5, 2, 0, 1},
    };
    for (const row& r : rows) {
        group.num = 0;
        SetUp();
        const std::vector<uint16_t>& s = r.lucky ? lucky : unlucky;
        set_seed(m, s);
        m->drives[3] = r.meeter_drive;
        o->drives[3] = r.other_drive;
        // Whole memories are worth 4 each, a first name alone 1.
        int32_t left = r.opinion;
        for (int i = 0; left != 0; i++) {
            episodic_memory_entry& e = m->episodic[i];
            int32_t sign = left < 0 ? -1 : 1;
            bool whole = left * sign >= 4;
            e.event = 8;
            e.first_name[1] = ape_first_name_code(o);
            e.family_name[1] = whole ? ape_family_name_code(o) : 0;
            e.affect = static_cast<uint16_t>(neutral + sign * 50);
            left -= sign * (whole ? 4 : 1);
        }
        name_entry(m, 1, o).attraction = r.before;
        EXPECT_EQ(social_court(m, o, 1, 400000, pass), 0);
        EXPECT_EQ(m->social[1].attraction, r.after) << r.what;
        EXPECT_EQ(state(m->seed), advanced(s.data(), r.draws)) << r.what;
    }
}

TEST_F(SocialMeeting, AFemaleConceivesWhenCourtingCloseUp) {
    std::vector<uint16_t> lucky = seed_where(1, [](const auto& d) { return d[0] < 32000; });
    struct row {
        const char* what;
        bool meeter_female, other_female;
        uint32_t distance;
        bool pregnant;
        bool contacts, conceives;
    };
    const row rows[] = {
        {"a female and a male close up", true, false, 319999, false, true, true},
        {"not close enough", true, false, 320000, false, false, false},
        {"already pregnant", true, false, 1000, true, true, false},
        {"two females", true, true, 1000, false, true, false},
        {"the male courts", false, true, 1000, false, true, false},
    };
    for (const row& r : rows) {
        group.num = 0;
        being* a = ape_of(r.meeter_female ? 3 : 2);
        being* b = ape_of(r.other_female ? 3 : 2);
        b->genetics[1] ^= 0xF00F0000u; // not one and the same genome
        set_seed(a, lucky);
        a->drives[3] = b->drives[3] = 200;
        name_entry(a, 1, b).attraction = 3;
        if (r.pregnant) {
            a->date_of_conception[0] = 98;
        }

        twin t = make_twin();
        being* ta = in(t, a);
        being* tb = in(t, b);
        math_random(ta->seed);
        if (r.contacts) {
            immune_contact(2, ta, tb);
            immune_contact(2, tb, ta);
        }
        if (r.conceives) {
            social_conceive(ta, tb, t.pass);
        }

        social_court(a, b, 1, r.distance, pass);
        EXPECT_EQ(state(a->seed), state(ta->seed)) << r.what;
        EXPECT_EQ(state(b->seed), state(tb->seed)) << r.what;
        EXPECT_EQ(a->date_of_conception[0], r.conceives ? 100 : (r.pregnant ? 98 : 0)) << r.what;
        EXPECT_EQ(std::memcmp(a->fetal_genetics, ta->fetal_genetics, 16), 0) << r.what;
    }
}

// --- conception ---

TEST_F(SocialMeeting, ConceptionGivesTheMotherAChildGenomeAndBothParentsAMemory) {
    group.num = 0;
    being* mother = ape_of(3); // pleasure of mating 15
    being* father = ape_of(2); // 10
    being* other = ape_of(1);
    (void)other;
    clock(600, 1234, 2);
    mother->generation_min = 3;
    mother->generation_max = 5;
    father->generation_min = 2;
    father->generation_max = 4;
    for (being* parent : {mother, father}) {
        parent->drives[3] = 220;
        parent->goal[0] = 2;
    }

    // The child's genome as the mixing of the two gives it from the mother's stream,
    // unlike the whole population.
    uint16_t stream[2] = {mother->seed[0], mother->seed[1]};
    uint32_t child[4] = {};
    genome_conceive(stream, apes.data(), group.num, child, mother->genetics, father->genetics);
    uint16_t father_stream[2] = {father->seed[0], father->seed[1]};

    social_conceive(mother, father, pass);
    EXPECT_EQ(std::memcmp(mother->fetal_genetics, child, sizeof child), 0);
    EXPECT_EQ(state(mother->seed), state(stream));
    EXPECT_EQ(state(father->seed), state(father_stream)) << "the father's stream is not used";
    EXPECT_EQ(mother->date_of_conception[0], 1234);
    EXPECT_EQ(mother->date_of_conception[1], 2);
    EXPECT_EQ(mother->father_name[0], ape_first_name_code(father));
    EXPECT_EQ(mother->father_name[1], ape_family_name_code(father));
    EXPECT_EQ(mother->child_generation_min, 2);
    EXPECT_EQ(mother->child_generation_max, 5);
    for (being* parent : {mother, father}) {
        EXPECT_EQ(parent->drives[3], 0);
        EXPECT_EQ(parent->goal[0], 0);
    }
    const episodic_memory_entry* hers = episode(mother, event_mate);
    const episodic_memory_entry* his = episode(father, event_mate);
    ASSERT_NE(hers, nullptr);
    ASSERT_NE(his, nullptr);
    EXPECT_EQ(hers->affect, neutral + 15000);
    EXPECT_EQ(hers->first_name[1], ape_first_name_code(father));
    EXPECT_EQ(his->affect, neutral + 10000);
    EXPECT_EQ(his->first_name[1], ape_first_name_code(mother));
    EXPECT_EQ(father->date_of_conception[0], 0) << "only the mother carries";
}

TEST_F(SocialMeeting, NoConceptionWithoutAFather) {
    std::vector<being> before(apes);
    social_conceive(m, nullptr, pass);
    social_conceive(nullptr, m, pass);
    EXPECT_EQ(std::memcmp(&before[0], m, sizeof(being)), 0);
}

// --- the meeting sequence ---

// With no room in the meeter's graph the meeting makes no entry, so neither courtship
// nor chat follow; grooming and squabbling still do.  Each row lists, after the meeting's
// contact, what the meeter's stream gives.
TEST_F(SocialMeeting, AMeetingWithoutRoomDrawsForGroomingAndSquabblesOnly) {
    // A stream that, after the meeting's contact, breeds no parasite and then gives a
    // squabble that the far stronger meeter wins.
    std::vector<uint16_t> s;
    for (const std::vector<uint16_t>& candidate : test_streams::spread_seeds(4000)) {
        twin t = make_twin();
        set_seed(in(t, m), candidate);
        immune_contact(0, in(t, m), in(t, o));
        std::vector<uint16_t> d = draws(in(t, m)->seed, 3);
        if (d[0] >= 5000 && d[1] < 4096 && (d[2] & 7) != 0) {
            s = candidate;
            break;
        }
    }
    ASSERT_FALSE(s.empty());
    struct row {
        const char* what;
        uint16_t meeter_born, other_born;
        uint32_t distance;
        uint16_t state_bits;
    };
    const row rows[] = {
        {"a groom", 0, 0, 1000, 128},
        {"a squabble", 0, 0, 500000, 512},
        {"a young meeter does neither", 70, 0, 1000, 0},
        {"an adult meeter, a young other: parasites only", 69, 70, 500000, 0},
        {"out of meeting range: no meeting, parasites only", 0, 70, 8000000, 0},
    };
    for (const row& r : rows) {
        group.num = 0;
        SetUp();
        set_seed(m, s);
        fill_with_kin(m);
        m->date_of_birth[0] = r.meeter_born;
        o->date_of_birth[0] = r.other_born;
        m->stored_energy = 60000;
        o->stored_energy = 1000;
        m->velocity = 12;
        o->velocity = 15;
        o->honor = 255; // a groom whatever the draw

        twin t = make_twin();
        being* tm = in(t, m);
        being* to = in(t, o);
        bool adult = r.meeter_born == 0;
        if (r.distance < 8000000) {
            immune_contact(0, tm, to); // no room for the other ape
        }
        if (adult || r.meeter_born == 69) {
            math_random(tm->seed); // parasites
        }
        if (r.state_bits == 128) {
            math_random(tm->seed); // the groom
            immune_contact(3, tm, to);
            immune_contact(3, to, tm);
            immune_contact(0, tm, to); // still no room
        }
        if (r.state_bits == 512) {
            for (int i = 0; i < 3; i++) {
                math_random(tm->seed); // chance and strengths
            }
            immune_contact(0, tm, to); // the winner finds no room
            math_random(tm->seed);     // the part struck
        }

        uint16_t bits = 1;
        int32_t speed = 12;
        int32_t energy = 61000; // pending, not yet the stored energy
        social_meeting(m, o, r.distance, 2, true, &bits, &speed, &energy, pass);
        EXPECT_EQ(state(m->seed), state(tm->seed)) << r.what;
        EXPECT_EQ(state(o->seed), state(to->seed)) << r.what;
        EXPECT_EQ(bits, 1 | r.state_bits) << r.what;
        EXPECT_EQ(speed, r.state_bits == 128 ? 0 : 12) << r.what;
        EXPECT_EQ(o->velocity, r.state_bits == 128 ? 0 : (r.state_bits == 512 ? 20 : 15)) << r.what;
        if (r.state_bits == 512) {
            EXPECT_EQ(energy, 60000 - 200) << "the squabble's energy becomes the pending one";
        } else {
            EXPECT_EQ(energy, 61000) << r.what;
        }
        int32_t away[2] = {-30, -10};
        uint8_t facing = math_turn_towards(away, 0);
        if (r.state_bits != 512) {
            EXPECT_EQ(m->direction_facing, facing) << r.what << ": turned away from the other";
        }
    }
}

// With room for the other ape the meeting goes on to courtship (on the courtship call)
// and the chat.  The twin runs the steps one by one in their order.
TEST_F(SocialMeeting, AMeetingGoesOnToCourtshipAndTheChat) {
    std::vector<uint16_t> without_courtship;
    for (bool courtship : {false, true}) {
        group.num = 0;
        SetUp();
        m->drives[1] = o->drives[1] = 200;
        m->drives[3] = o->drives[3] = 200;
        name_entry(m, 2, o).attraction = 3;
        o->honor = 255; // the groom happens, courting draws are likely to pass

        twin t = make_twin();
        being* tm = in(t, m);
        being* to = in(t, o);
        uint16_t bits_twin = 1;
        int32_t speed_twin = 12;
        int32_t e = social_meet(tm, to, t.pass, false);
        int32_t away[2] = {tm->location[0] - to->location[0], tm->location[1] - to->location[1]};
        tm->direction_facing = math_turn_towards(away, tm->direction_facing);
        ASSERT_TRUE(social_groom(tm, to, 1000, 2, tm->social[e].familiarity, t.pass));
        bits_twin |= 128;
        speed_twin = 0;
        to->velocity = 0;
        if (courtship) {
            social_court(tm, to, e, 1000, t.pass);
        }
        bits_twin |= social_chat(tm, to, e, t.pass);

        uint16_t bits = 1;
        int32_t speed = 12;
        int32_t energy = 3000;
        social_meeting(m, o, 1000, 2, courtship, &bits, &speed, &energy, pass);
        EXPECT_EQ(bits, bits_twin);
        EXPECT_EQ(speed, speed_twin);
        EXPECT_EQ(energy, 3000);
        EXPECT_EQ(std::memcmp(m, tm, sizeof(being)), 0) << "meeter, courtship " << courtship;
        EXPECT_EQ(std::memcmp(o, to, sizeof(being)), 0) << "other, courtship " << courtship;
        if (courtship) {
            EXPECT_NE(state(m->seed), without_courtship) << "courting takes a draw";
        }
        without_courtship = state(m->seed);
    }
}

} // namespace
} // namespace kivaro::test_world

// The social graph itself: finding, replacing and filling entries, first impressions,
// opinions from memory, the braincode a new entry takes, and entry names.
#include "entity/social_world.h"

#include "sim/entity/metabolism.h"
#include "sim/entity/names.h"
#include "sim/entity/physiology.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kivaro::test_world {
namespace {

using test_streams::state;

class Social : public SocialWorld {};

// --- finding an entry ---

TEST_F(Social, FindEntrySkipsEmptyAndNonApeEntriesAndNeedsBothNames) {
    being* m = add_ape();
    being* o = add_ape();
    uint16_t first = ape_first_name_code(o);
    uint16_t family = ape_family_name_code(o);
    struct row {
        const char* what;
        int entry;
        uint16_t first, family;
        uint8_t type;
        int32_t found;
    };
    // Type 0 marks an ape, so the fourth row fails on its type alone although both names match.
    // The last row is a complete match as well, and only its index keeps it from being found. A
    // zero stands for the name that a row leaves out.
    const row rows[] = {
        {"both names in entry 4", 4, first, family, 0, 4},
        {"first name only", 2, first, 0, 0, -1},
        {"family name only", 2, 0, family, 0, -1},
        {"an entity that is not an ape", 3, first, family, 2, -1},
        {"entry 6 is never searched", 6, first, family, 0, -1},
    };
    for (const row& r : rows) {
        // Clears entries 1 to 11 so that a name left by the previous row cannot be found in this
        // one. Entry 0 stays as add_ape made it.
        std::memset(m->social + 1, 0, sizeof(social_graph_entry) * 11);
        name_entry(m, r.entry, r.first, r.family).entity_type = r.type;
        EXPECT_EQ(social_find_entry(m, o), r.found) << r.what;
    }
    // Two entries naming the same ape: the first wins.
    name_entry(m, 2, o);
    EXPECT_EQ(social_find_entry(m, o), 2);
}

// The lowest matching index wins: relationship 3 stands in entries 0, 2 and 4, and the answer is
// 2, whatever order they were filled in. Relationship 9 stands only in entry 7, outside the
// searched range, so the result is -1.
TEST_F(Social, FindRelationshipSearchesEntriesOneToFive) {
    being* m = add_ape();
    m->social[0].relationship = 3; // not searched
    m->social[4].relationship = 3;
    m->social[2].relationship = 3;
    m->social[7].relationship = 9; // not searched
    EXPECT_EQ(social_find_relationship(m, 3), 2);
    EXPECT_EQ(social_find_relationship(m, 9), -1);
}

// --- replacing an entry ---

TEST_F(Social, FreeEntryTakesTheFirstEmptyElseTheLeastFamiliarStaleStranger) {
    being* m = add_ape();
    struct slot {
        uint16_t days_old; // 0xFFFF: no date at all
        uint16_t familiarity;
        uint8_t relationship;
    };
    struct row {
        const char* what;
        slot entries[5];
        int empty; // an entry left empty, or 0
        int32_t expected;
    };
    // Staleness is tested before familiarity. In the third row entry 4 has the lowest familiarity,
    // 1, but is only 3 days old, so entry 2 with familiarity 4 is chosen. In the row with
    // relationship 14, entries 3 and 4 have familiarity 0 but are one day old, and entry 1 is kin
    // with relationship 2, which leaves entry 2. An empty entry comes before all of this: the
    // first row picks entry 3 although entries 1 and 2 are stale strangers.
    const row rows[] = {
        {"the first empty entry, whatever the others",
         {{20, 1, 0}, {20, 1, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         3,
         3},
        {"all kin: none", {{90, 0, 2}, {90, 0, 13}, {90, 0, 5}, {90, 0, 8}, {90, 0, 2}}, 0, -1},
        {"least familiar stale entry",
         {{20, 9, 0}, {20, 4, 0}, {20, 6, 0}, {3, 1, 0}, {20, 5, 0}},
         0,
         2},
        {"equal familiarity: the lower index",
         {{20, 9, 0}, {20, 4, 0}, {3, 1, 0}, {20, 4, 0}, {20, 4, 0}},
         0,
         2},
        {"9 days is fresh, 10 is stale",
         {{9, 1, 0}, {10, 8, 0}, {9, 1, 0}, {9, 1, 0}, {9, 1, 0}},
         0,
         2},
        {"nothing stale: none", {{9, 1, 0}, {0, 1, 0}, {5, 1, 0}, {9, 1, 0}, {1, 1, 0}}, 0, -1},
        {"an entry without a date is stale",
         {{1, 5, 0}, {1, 5, 0}, {1, 5, 0}, {0xFFFF, 50, 0}, {1, 5, 0}},
         0,
         4},
        {"kin an ape told of may go",
         {{30, 9, 2}, {30, 9, 14}, {1, 0, 0}, {1, 0, 0}, {30, 9, 3}},
         0,
         2},
        {"own kin never goes, however stale",
         {{90, 0, 13}, {30, 5, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
         0,
         2},
    };
    // The second argument is the current day and the third the millennium. With day 500, an entry
    // 9 days old is dated 491 and one 10 days old 490, the two sides of the staleness limit.
    clock(600, 500, 0);
    for (const row& r : rows) {
        for (int i = 1; i <= 5; i++) {
            const slot& s = r.entries[i - 1];
            social_graph_entry& e = m->social[i];
            // Resetting the whole entry drops what the previous row wrote. An entry left in this
            // state has no name, which is what makes it empty.
            e = social_graph_entry{};
            if (i == r.empty) {
                continue;
            }
            // Any non-zero name makes the entry occupied; 601 to 605 also keep the five entries
            // distinct. Without a name each of them would count as empty and be taken at once.
            e.first_name[1] = static_cast<uint16_t>(600 + i);
            e.familiarity = s.familiarity;
            e.relationship = s.relationship;
            // A stored day of 0 means that the entry has no date. The 0xFFFF marker is therefore
            // turned into 0 and not subtracted from 500.
            e.date[0] = s.days_old == 0xFFFF ? 0 : static_cast<uint16_t>(500 - s.days_old);
        }
        EXPECT_EQ(social_free_entry(m, pass.apes), r.expected) << r.what;
    }
}

// The age of an entry must be worked out from day and millennium together. Compared by day number
// alone, day 4 would lie before day 36395 and the entry would seem to come from the future.
TEST_F(Social, FreeEntryCountsDaysAcrossMillennia) {
    being* m = add_ape();
    // Kin are never given away, so entry 3, made a stranger below, is the only one that can be
    // returned.
    fill_with_kin(m);
    social_graph_entry& e = m->social[3];
    e.relationship = 0;
    e.date[0] = 36395; // the last days of millennium 0
    e.date[1] = 0;
    // The expected ages follow from a millennium of 36400 days: 36400 - 36395 + 4 = 9 days, still
    // fresh, while day 5 gives 10 and makes the entry stale.
    clock(600, 4, 1); // 9 days later
    EXPECT_EQ(social_free_entry(m, pass.apes), -1);
    clock(600, 5, 1); // 10 days later
    EXPECT_EQ(social_free_entry(m, pass.apes), 3);
}

// --- mean liking ---

TEST_F(Social, MeanLikingRunsOverAllTwelveNonEmptyEntries) {
    being* m = add_ape();
    EXPECT_EQ(social_mean_friend_foe(m), 127) << "only entry 0, untouched";
    m->social[0].friend_foe = 100;
    name_entry(m, 2, 700, 3).friend_foe = 200;
    name_entry(m, 9, 701, 4).friend_foe = 51; // a non-ape entry counts too
    // Its name is what leaves it out, not its liking: if this 0 were counted, the mean would be
    // 351 / 4 = 87 instead of 351 / 3 = 117.
    m->social[4].friend_foe = 0;              // empty: not counted
    EXPECT_EQ(social_mean_friend_foe(m), (100 + 200 + 51) / 3);

    // With entry 0 wiped too there is nothing to divide by, and the mean falls back to the neutral
    // 127.
    std::memset(m->social, 0, sizeof m->social);
    EXPECT_EQ(social_mean_friend_foe(m), 127) << "nothing at all";
}

// --- opinions from memory ---

TEST_F(Social, OpinionAddsEveryMemoryThatNamesTheOtherApe) {
    being* m = add_ape();
    being* o = add_ape();
    uint16_t first = ape_first_name_code(o);
    uint16_t family = ape_family_name_code(o);
    struct memory {
        int party; // 0 subject, 1 the other ape of the episode
        bool first, family;
        int32_t feeling; // stored as 16384 + feeling
    };
    struct row {
        const char* what;
        std::vector<memory> memories;
        int32_t expected;
    };
    // Only the sign of a feeling counts, not its size: +100 gives 4 and -3 gives -4. A memory with
    // both names weighs 4, one with a single matching name weighs 1, and it makes no difference
    // which party of the episode carries the name. The sum is limited to -16..16, so five full
    // matches, 5 × 4 = 20, give 16.
    const std::vector<row> rows = {
        {"nothing remembered", {}, 0},
        {"a good time with it: both names", {{1, true, true, 100}}, 4},
        {"a bad time told of it as subject", {{0, true, true, -3}}, -4},
        {"first name alone", {{1, true, false, 50}}, 1},
        {"family name alone", {{0, false, true, -50}}, -1},
        {"a neutral feeling counts nothing", {{1, true, true, 0}}, 0},
        {"good and bad cancel", {{1, true, true, 9}, {0, true, true, -9}}, 0},
        {"five good times reach the limit",
         {{1, true, true, 1},
          {1, true, true, 1},
          {1, true, true, 1},
          {0, true, true, 1},
          {1, true, true, 1}},
         16},
        {"five bad times reach the other",
         {{1, true, true, -1},
          {1, true, true, -1},
          {0, true, true, -1},
          {1, true, true, -1},
          {1, true, true, -1}},
         -16},
    };
    for (const row& r : rows) {
        // Every slot is set to the neutral 16384 first. A zeroed affect would read as a feeling of
        // -16384, so the slots a row does not use must not keep it.
        for (episodic_memory_entry& e : m->episodic) {
            e = episodic_memory_entry{};
            e.affect = 16384;
        }
        for (size_t i = 0; i < r.memories.size(); i++) {
            const memory& mem = r.memories[i];
            episodic_memory_entry& e = m->episodic[i];
            e.event = 6;
            // The 9 stands for a name other than the one o bears, so that exactly the names chosen
            // by the row match.
            e.first_name[mem.party] = mem.first ? first : 9;
            e.family_name[mem.party] = mem.family ? family : 9;
            e.affect = static_cast<uint16_t>(16384 + mem.feeling);
        }
        EXPECT_EQ(social_opinion(m, o), r.expected) << r.what;
    }
}

// --- first impressions ---

// Meeter and other are made of 2s (male, every gene 10) unless the row says the meeter is
// a female of 3s; the other's genome differs only in its silent copies (a stranger whose
// genes read alike).  Preferences are 127 except the one a row sets.
TEST_F(Social, LooksTermsFollowGenesAndLearnedPreferences) {
    struct row {
        const char* what;
        bool female;   // the meeter is female (3s)
        int index;     // learned preference set
        uint8_t value; // to this
        int32_t pigmentation_or_hair;
    };
    // The preferred gene is (own gene + preference / 16) / 2 in whole numbers, and the term is 3
    // minus its distance from the other's gene, never below 0. For the male, whose gene is 10, a
    // value of 96 gives (10 + 6) / 2 = 8, two off the other's 10, so 1. The female of 3s has gene
    // 15: 176 gives (15 + 11) / 2 = 13, three off, so 0.
    const row rows[] = {
        {"preferred 5, has 10: too far", false, 0, 0, 0},
        {"preferred 8: two off", false, 0, 96, 1},
        {"preferred 9: one off", false, 0, 128, 2},
        {"preferred 10: spot on", false, 0, 160, 3},
        {"preferred 11: one off", false, 0, 192, 2},
        {"preferred 12: two off", false, 0, 224, 1},
        {"female, preferred 7, has 10: three off", true, 1, 0, 0},
        {"female, preferred 13: three off", true, 1, 176, 0},
        {"female, preferred 12: two off", true, 1, 144, 1},
        {"female reads the female preference, not the male one", true, 0, 160, 2},
    };
    for (int base : {2, 4}) { // pigmentation, then hair
        for (const row& r : rows) {
            // Empties the group, so each row builds its two apes afresh and no learned preference
            // carries over from the row before.
            group.num = 0;
            being* m = ape_of(r.female ? 3 : 2);
            being* o = ape_of(2);
            if (!r.female) {
                genome_off_by(o, m, 32);
            }
            // Each trait has a pair of slots, the male's preference first and the female's after
            // it: 2 and 3 for pigmentation, 4 and 5 for hair.
            m->learned_preference[base + r.index] = r.value;
            social_impression t = social_first_impression(m, o);
            EXPECT_EQ(base == 2 ? t.pigmentation : t.hair, r.pigmentation_or_hair)
                << (base == 2 ? "pigmentation: " : "hair: ") << r.what;
            // The untouched preference is 127, and 127 / 16 = 7. The male then prefers (10 + 7) /
            // 2 = 8, two off 10, for a term of 1; the female prefers (15 + 7) / 2 = 11, one off,
            // for a term of 2.
            EXPECT_EQ(base == 2 ? t.hair : t.pigmentation, r.female ? 2 : 1)
                << "the other term keeps its own preference";
        }
    }
}

TEST_F(Social, HeightAndFrameTermsLikeTallerShorterFatterOrThinner) {
    struct row {
        const char* what;
        uint8_t preference; // 2s: preferred = (10 + preference / 16) / 2
        int32_t other_minus_own;
        int32_t height, frame;
    };
    // The number opening each label is the preferred value: 223 gives (10 + 13) / 2 = 11 and 224
    // gives (10 + 14) / 2 = 12, so the wish turns round between two neighbouring preferences. The
    // two traits do not share their lower limit: at 7 the frame term already wants fatter while
    // the height term has no wish yet. Equal apes satisfy neither direction.
    const row rows[] = {
        {"6: no wish either way (taller)", 32, +500, 0, 0},
        {"6: no wish either way (shorter)", 32, -500, 0, 0},
        {"7: frame wants fatter", 64, +500, 0, 1},
        {"7: not thinner", 64, -500, 0, 0},
        {"8: height wants shorter", 96, -500, 1, 0},
        {"8: not taller", 96, +500, 0, 1},
        {"11: shorter, fatter", 223, -500, 1, 0},
        {"11: fatter", 223, +500, 0, 1},
        {"12: taller, thinner", 224, +500, 1, 0},
        {"12: thinner", 224, -500, 0, 1},
        {"12: alike is neither", 224, 0, 0, 0},
    };
    for (const row& r : rows) {
        group.num = 0;
        being* m = ape_of(2);
        being* o = ape_of(2);
        genome_off_by(o, m, 32);
        // The male meeter reads slot 0 for height and slot 6 for frame. Both get the same value,
        // so one row checks both terms.
        m->learned_preference[0] = r.preference;
        m->learned_preference[6] = r.preference;
        // Height is compared as it is; frame through body fat, which grows with energy.
        o->height = static_cast<uint16_t>(m->height + r.other_minus_own);
        o->stored_energy = static_cast<uint16_t>(m->stored_energy + r.other_minus_own);
        social_impression t = social_first_impression(m, o);
        EXPECT_EQ(t.height, r.height) << "height " << r.what;
        EXPECT_EQ(t.frame, r.frame) << "frame " << r.what;
    }
}

// The kin term is taken away from the liking, so -10 raises it by 10 and 1 lowers it by 1. The
// limit is exact: 31 differing bits still count as kin, 32 do not.
TEST_F(Social, KinTermTurnsAtThirtyTwoDifferingBits) {
    const std::pair<int, int32_t> rows[] = {{0, -10}, {31, -10}, {32, 1}, {64, 1}};
    for (auto [bits, kin] : rows) {
        group.num = 0;
        being* m = ape_of(2);
        being* o = add_ape();
        genome_off_by(o, m, bits);
        EXPECT_EQ(social_first_impression(m, o).kin, kin) << bits << " bits";
    }
}

// --- seeding a braincode ---

TEST_F(Social, NewBraincodeComesFromTheEntryOfNearestLiking) {
    being* m = add_ape();
    struct row {
        const char* what;
        uint8_t attended;
        int32_t value;
        uint8_t donor; // the braincode's first byte is its entry's index
    };
    // Distances are measured from the likings below, where entries 0, 1, 2 and 9 hold 127, 100,
    // 160 and 176. For 150 the nearest is entry 2, 10 away. 168 lies 8 from both entry 2 and entry
    // 9, and the lower index wins. With entry 2 attended, 160 has to go to entry 9, 16 away, since
    // entry 0 is 33 away.
    const row rows[] = {
        {"nearest liking", 3, 150, 2},
        {"a tie: the lower index", 3, 168, 2},
        {"entry 0 counts", 3, 127, 0},
        {"the attended entry itself never gives", 2, 160, 9},
        {"beyond the graph: reduced at use", 15, 160, 2},
    };
    const uint8_t likings[12] = {127, 100, 160, 0, 0, 0, 0, 0, 0, 176, 0, 0};
    for (const row& r : rows) {
        for (int i = 0; i < 12; i++) {
            social_graph_entry& e = m->social[i];
            if (i != 0) {
                e = social_graph_entry{};
            }
            // Each braincode is filled with its own index, the empty entries' too, so the copied
            // bytes tell which entry gave them. The fill is repeated for each row because seeding
            // overwrites the attended entry's code.
            std::memset(e.braincode, i, braincode_bytes);
            if (likings[i] != 0) {
                e.friend_foe = likings[i];
                e.first_name[1] = static_cast<uint16_t>(600 + i);
            }
        }
        m->social[0].first_name[1] = 513;
        m->attention[0] = r.attended;
        social_seed_braincode(m, r.value);
        // An attended index beyond the graph wraps round: 15 % 12 = 3, so entry 3 receives the
        // code.
        const uint8_t* code = m->social[r.attended % 12].braincode;
        EXPECT_EQ(code[0], r.donor) << r.what;
        EXPECT_EQ(code[127], r.donor) << r.what;
    }
    // No entry holds anything: entry 0's program all the same.
    for (social_graph_entry& e : m->social) {
        // Without names no entry can be chosen by liking, and entry 0 is the fallback. The two
        // fills below tell its code apart from what entry 4 held before.
        e = social_graph_entry{};
    }
    std::memset(m->social[0].braincode, 0x5A, braincode_bytes);
    std::memset(m->social[4].braincode, 0x33, braincode_bytes);
    m->attention[0] = 4;
    social_seed_braincode(m, 3);
    EXPECT_EQ(m->social[4].braincode[64], 0x5A);
}

// --- meeting ---

TEST_F(Social, MeetingAKnownApeRefreshesItsEntry) {
    being* m = add_ape();
    being* o = add_ape();
    name_entry(m, 1, 700, 5);
    name_entry(m, 2, 701, 6);
    social_graph_entry& known = name_entry(m, 3, o);
    known.familiarity = 7;
    known.friend_foe = 140;
    known.attraction = 9;
    known.relationship = 4;
    known.date[0] = 20;
    std::memset(known.braincode, 0xA5, braincode_bytes);
    o->macro_state = 1 | 16;
    // A non-zero place, so that storing it can be told from the zeros expected when no place is
    // kept.
    m->location[0] = 7000;

    // Liked above the mean of 130, the other ape calms the heart.
    twin t = make_twin();
    // The twin is a copy of the apes from before the meeting. The contact and the heart's response
    // are replayed on it, and the real apes must end with the same seeds, metabolism and vessels.
    // The mean is (3 × 127 + 140) / 4 = 130, so a liking of 140 takes the calming side.
    immune_contact(0, in(t, m), in(t, o));
    heart_activity(in(t, m), world_land, -1);

    // The result is the index of the entry used, which also becomes the attended one. Meeting a
    // known ape adds 1 to familiarity and liking and renews place, date and belief, but leaves
    // attraction, relationship and braincode alone.
    EXPECT_EQ(social_meet(m, o, pass, false), 3);
    EXPECT_EQ(state(m->seed), state(in(t, m)->seed)) << "one contact, from the meeter";
    EXPECT_EQ(state(o->seed), state(in(t, o)->seed));
    EXPECT_EQ(std::memcmp(m->metabolism, in(t, m)->metabolism, sizeof m->metabolism), 0);
    EXPECT_EQ(std::memcmp(m->vessel, in(t, m)->vessel, sizeof m->vessel), 0);
    EXPECT_EQ(m->attention[0], 3);
    EXPECT_EQ(known.familiarity, 8);
    EXPECT_EQ(known.friend_foe, 141);
    EXPECT_EQ(known.attraction, 9);
    EXPECT_EQ(known.relationship, 4);
    EXPECT_EQ(known.braincode[0], 0xA5);
    EXPECT_EQ(known.braincode[127], 0xA5);
    EXPECT_EQ(known.location[0], 7000);
    EXPECT_EQ(known.location[1], m->location[1]);
    EXPECT_EQ(known.date[0], 100);
    // The belief is taken from the other ape's macro_state at the time of the meeting.
    EXPECT_EQ(known.belief, 1 | 16);

    known.familiarity = 65535;
    known.friend_foe = 255;
    // The last argument being true makes the meeting clear the stored place instead of copying the
    // meeter's own.
    EXPECT_EQ(social_meet(m, o, pass, true), 3);
    EXPECT_EQ(known.familiarity, 65535) << "saturates";
    EXPECT_EQ(known.friend_foe, 255) << "saturates";
    EXPECT_EQ(known.location[0], 0) << "no place kept";
    EXPECT_EQ(known.location[1], 0);

    // Liked below the mean of (3 × 127 + 60) / 4, it excites the heart.
    known.friend_foe = 60;
    // A new twin is needed because the two meetings above have already changed both apes. The mean
    // is now 441 / 4 = 110, well above the liking of 60.
    t = make_twin();
    immune_contact(0, in(t, m), in(t, o));
    heart_activity(in(t, m), world_land, 10);
    EXPECT_EQ(social_meet(m, o, pass, false), 3);
    EXPECT_EQ(std::memcmp(m->metabolism, in(t, m)->metabolism, sizeof m->metabolism), 0);
    EXPECT_EQ(std::memcmp(m->vessel, in(t, m)->vessel, sizeof m->vessel), 0);
}

// When no entry can be given up, the meeting returns -1 and changes neither the graph nor the
// attention.
TEST_F(Social, AGraphFullOfKinHasNoRoomForAStranger) {
    being* m = add_ape();
    being* o = add_ape();
    fill_with_kin(m);
    m->attention[0] = 2;
    social_graph_entry before[12];
    // The whole graph is compared byte for byte, so a change to any field of any entry would show.
    std::memcpy(before, m->social, sizeof before);
    EXPECT_EQ(social_meet(m, o, pass, false), -1);
    EXPECT_EQ(std::memcmp(before, m->social, sizeof before), 0);
    EXPECT_EQ(m->attention[0], 2);
}

// A stranger whose genes read like the meeter's, all preferences 127 (every preference
// 8 of a gene 10): pigmentation 1, hair 1, height 0, frame 0, opinion 0.  Kin adds its
// liking gene (10) below 32 differing bits, takes 1 from there; the meeting adds 1.
TEST_F(Social, ANewEntryStartsFromTheFirstImpression) {
    // The sums are 140 and 129. The 2 is pigmentation plus hair, and the last 1 is what every
    // meeting adds, here on top of a first impression of 139 or 128.
    const std::pair<int, uint8_t> rows[] = {{31, 127 + 10 + 2 + 1}, {32, 127 - 1 + 2 + 1}};
    for (auto [bits, liking] : rows) {
        group.num = 0;
        being* m = ape_of(2);
        being* o = ape_of(2);
        genome_off_by(o, m, bits);
        name_entry(m, 1, 700, 5).friend_foe = 200;
        // A stale entry that held kin of another ape is the one given away.
        social_graph_entry& old = name_entry(m, 2, 701, 6);
        // Relationship 14 does not protect an entry as the ape's own kin is protected, and day 50
        // is 50 days before the clock's 100, so this entry may go. The relationship, familiarity
        // and attraction set here must all be gone afterwards.
        old.relationship = 14;
        old.date[0] = 50;
        old.familiarity = 3;
        old.attraction = 77;
        for (int i = 3; i <= 5; i++) {
            // Familiarity 9 against the 3 of entry 2 keeps these from being the least familiar
            // choice.
            name_entry(m, i, static_cast<uint16_t>(702 + i), 7).familiarity = 9;
        }
        // Two distinct fills show which entry gave the new braincode. From 139, entry 0 is 12 away
        // and entry 1 is 61; from 128 they are 1 and 72 away.
        std::memset(m->social[0].braincode, 0x11, braincode_bytes);
        std::memset(m->social[1].braincode, 0x22, braincode_bytes);

        EXPECT_EQ(social_meet(m, o, pass, false), 2) << bits << " bits";
        const social_graph_entry& e = m->social[2];
        EXPECT_EQ(e.friend_foe, liking) << bits << " bits";
        EXPECT_EQ(e.first_name[1], ape_first_name_code(o));
        EXPECT_EQ(e.family_name[1], ape_family_name_code(o));
        // Slot 0 of the names holds the owner of the graph and slot 1 the ape it met.
        EXPECT_EQ(e.first_name[0], ape_first_name_code(m));
        EXPECT_EQ(e.family_name[0], ape_family_name_code(m));
        EXPECT_EQ(e.entity_type, 0);
        EXPECT_EQ(e.attraction, 0);
        EXPECT_EQ(e.relationship, 0) << "the old entry's kinship went with it";
        // The replaced entry had 3; the count starts again from 0 and this meeting adds 1.
        EXPECT_EQ(e.familiarity, 1);
        EXPECT_EQ(e.date[0], 100);
        // The first liking, 139 or 128, lies nearer entry 0's 127 than entry 1's 200 (and
        // the other entries, at 127 too, come later).
        EXPECT_EQ(e.braincode[0], 0x11);
    }
}

// --- naming ---

TEST_F(Social, EntryNamesForApesAndReportsForOtherEntities) {
    being* m = add_ape();
    // Two values next to each other, 768 here and 767 below, name different apes: 768 reads as Ada
    // and 767 as Wylie. The family value holds two parts in order, 0 for Adams and 63 for Young,
    // so swapping them swaps the halves of the double name.
    social_graph_entry& e = name_entry(m, 2, 768 + 0, family_value_of(0, 63));
    e.first_name[0] = 255 + 512;
    e.family_name[0] = family_value_of(63, 0);
    char text[full_name_bytes];
    EXPECT_EQ(social_entry_name(2, m, 1, text), 0);
    EXPECT_STREQ(text, "Ada Adams-Young");
    EXPECT_EQ(social_entry_name(2, m, 0, text), 0);
    EXPECT_STREQ(text, "Wylie Young-Adams");

    // Types 1 to 3 each have a message of their own; 9 stands for any type without one.
    const std::pair<uint8_t, const char*> others[] = {
        {1, "Unimplemented being group entity type"},
        {2, "Unimplemented object entity type"},
        {3, "Unimplemented territory entity type"},
        {9, "Unimplemented entity type"},
    };
    for (auto [type, message] : others) {
        // The log is emptied for each type, so the single line expected below can only come from
        // this call.
        error_clear();
        e.entity_type = type;
        // Old text is put in the buffer to show that a failing call empties it and does not leave
        // the previous name behind.
        std::strcpy(text, "stale");
        EXPECT_EQ(social_entry_name(2, m, 1, text), -1);
        EXPECT_STREQ(text, "");
        std::vector<std::string> lines = errors();
        ASSERT_EQ(lines.size(), 1u) << message;
        EXPECT_NE(lines[0].find(message), std::string::npos) << lines[0];
    }
    error_clear();
    // The graph has entries 0 to 11. Index 12 is refused with -1 and an empty text, but unlike an
    // unsupported type it reports no error.
    EXPECT_EQ(social_entry_name(12, m, 1, text), -1);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(errors().empty());
}

} // namespace
} // namespace kivaro::test_world

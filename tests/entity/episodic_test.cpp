/*
 * Checks how an ape's episodic memory picks a slot, stores, describes and fades an episode, turns
 * one into a plan, retells it to another ape and reports it to a live feed. A test typically sets
 * the world clock, adds apes, stores through the shared `pass` and then reads the entries of
 * `b->episodic` directly. An entry counts as empty when its event is 0, and its affect is stored
 * with 16384 added, so that 16384 is neutral. The feed tests need both steps, `listen` on the feed
 * and `pass.feed` pointing at it, before anything is stored. Tests that add apes for each case set
 * `group.num` back to 0 at its end.
 */
#include "sim/entity/episodic.h"

#include "entity/ape_world.h"
#include "entity/draws.h"
#include "line_capture.h"
#include "sim/entity/ape.h"
#include "sim/entity/genetics.h"
#include "sim/entity/names.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kivaro {
namespace {

using test_streams::draws;
using test_world::ApeWorld;

// Fixture that adds to the ape world a capture for feed lines and short cuts for writing and
// reading entries. A feed made in a test reports nothing here until it has been given to `listen`
// and to `pass.feed`.
class Episodic : public ApeWorld {
  protected:
    // Every line the feed hands out in this test.
    std::vector<std::string>& feed_lines() { return fed.lines; }
    // Makes `feed` hand its lines to this test (none: to no one).
    void listen(episodic_feed& feed, bool on = true) {
        feed.episodic_event_hook = on ? line_capture::keep : nullptr;
        feed.episodic_event_context = &fed;
    }

    // One capture serves every feed a test makes, so a test that loops over several feeds clears
    // `feed_lines()` before each case. As a member it outlives the feeds' use of its address
    // during the test body.
    line_capture fed;

    // Fills entry i with an episode of `event` about the ape itself.
    static void remember(being* b, int32_t i, uint8_t event, int32_t affect) {
        episodic_memory_entry& e = b->episodic[i];
        e.event = event;
        // The offset keeps negative affects representable in an unsigned field: -300 is stored as
        // 16084 and +300 as 16684.
        e.affect = static_cast<uint16_t>(16384 + affect);
        // Index 0 of the name pairs is the subject, the ape the episode happened to; index 1 is
        // the other ape taking part. Slot matching and description both depend on index 0 being
        // the ape itself.
        e.first_name[0] = ape_first_name_code(b);
        e.family_name[0] = ape_family_name_code(b);
        e.time = world_land->time;
        e.date[0] = world_land->date[0];
        e.date[1] = world_land->date[1];
    }

    // Returns the text for entry i and, if asked, the return value of `episodic_describe`: 1 when
    // the text names another ape, 0 when it does not or when there is no text.
    static std::string describe(const ape_array& g, const being* b, int32_t i,
                                int32_t* result = nullptr) {
        char text[episodic_description_bytes];
        int32_t r = episodic_describe(g, i, b, text);
        if (result != nullptr) {
            *result = r;
        }
        return text;
    }

    static std::string name_of(const being* b) {
        char name[full_name_bytes];
        ape_name_text(b, name);
        return name;
    }
};

// The slot a new episode goes to, for the replacement rules: the same kind and subject
// replaces the weakest equal episode no stronger than it (later index on a tie); otherwise
// an empty slot; otherwise the weakest strictly weaker episode (earlier index on a tie).
TEST_F(Episodic, SlotReplacementByStrength) {
    // Strength is the distance from neutral, whatever the sign, so -300 ties with 300. In the
    // fourth case the new strength is 500: the match at 900 is too strong, 100 is the weakest of
    // the rest, and of entries 2 and 3 the later wins. In the last case 80 beats only the two
    // entries at 70, and the earlier, entry 2, is given up.
    const struct {
        const char* what;
        std::vector<std::pair<uint8_t, int32_t>> memory; // (event, affect) from entry 0
        uint8_t event;
        int32_t affect;
        int32_t slot;
    } cases[] = {
        {"a second grooming of equal strength replaces the first", {{6, 300}}, 6, -300, 0},
        {"a stronger one replaces it", {{6, 300}}, 6, 301, 0},
        {"a weaker one is dropped although slots are free", {{6, 300}}, 6, 299, -1},
        {"the weakest match no stronger than it, later on a tie",
         {{6, 200}, {8, 10}, {6, 100}, {6, 100}, {6, 900}},
         6,
         500,
         3},
        {"no match: the first empty slot", {{6, 300}, {8, 50}, {0, 0}, {5, 1}}, 20, 1, 2},
        {"full of other kinds at 500: 500 is dropped",
         std::vector<std::pair<uint8_t, int32_t>>(12, {8, 500}), 6, 500, -1},
        {"full of other kinds at 500: 501 replaces entry 0",
         std::vector<std::pair<uint8_t, int32_t>>(12, {8, 500}), 6, -501, 0},
        {"full: the weakest strictly weaker, earlier on a tie",
         {{8, 400},
          {8, 90},
          {8, -70},
          {8, 70},
          {8, 500},
          {8, 500},
          {8, 500},
          {8, 500},
          {8, 500},
          {8, 500},
          {8, 500},
          {8, 500}},
         6,
         80,
         2},
    };
    for (const auto& c : cases) {
        being* b = add_ape();
        for (size_t i = 0; i < c.memory.size(); i++) {
            // A pair with event 0 stands for a gap: the entry is left as the new ape had it, so it
            // is a free slot in the middle of the memory.
            if (c.memory[i].first != 0) {
                remember(b, static_cast<int32_t>(i), c.memory[i].first, c.memory[i].second);
            }
        }
        EXPECT_EQ(
            episodic_slot(b, c.event, c.affect, ape_first_name_code(b), ape_family_name_code(b)),
            c.slot)
            << c.what;
        group.num = 0;
    }
}

TEST_F(Episodic, SameKindAboutAnotherSubjectIsNotTheSameEpisode) {
    // If the subject were ignored, the new strength of 10 would lose to the 300 in entry 0 and the
    // result would be -1. Slot 1 shows that it was treated as a new episode and given the first
    // empty entry.
    being* b = add_ape();
    remember(b, 0, 6, 300);
    // A told grooming keeps the teller as subject: it does not compete with the ape's own.
    EXPECT_EQ(episodic_slot(b, 6, 10, 999, 7), 1);
}

TEST_F(Episodic, StoreWritesTheWholeEpisode) {
    being* b = add_ape();
    being* o = add_ape();
    clock(725, 1234, 3);
    episodic_store_social(b, o, pass, 20, -77, 513);
    const episodic_memory_entry& e = b->episodic[0];
    EXPECT_EQ(e.event, 20);
    EXPECT_EQ(e.affect, 16384 - 77);
    EXPECT_EQ(e.location[0], b->location[0]);
    EXPECT_EQ(e.location[1], b->location[1]);
    EXPECT_EQ(e.time, 725);
    EXPECT_EQ(e.date[0], 1234);
    EXPECT_EQ(e.date[1], 3);
    EXPECT_EQ(e.first_name[0], ape_first_name_code(b));
    EXPECT_EQ(e.family_name[0], ape_family_name_code(b));
    EXPECT_EQ(e.first_name[1], ape_first_name_code(o));
    EXPECT_EQ(e.family_name[1], ape_family_name_code(o));
    EXPECT_EQ(e.arg, 513);
    EXPECT_EQ(e.food, 0);

    episodic_store_meal(b, pass, 40, 5);
    // The meal is another kind than the event 20 in entry 0, so it takes the next free entry. It
    // is stored as event 1 with the food in its own field and zero names for the second ape.
    EXPECT_EQ(b->episodic[1].event, 1);
    EXPECT_EQ(b->episodic[1].food, 5);
    EXPECT_EQ(b->episodic[1].first_name[1], 0);
    EXPECT_EQ(b->episodic[1].family_name[1], 0);
    EXPECT_TRUE(errors().empty());
}

TEST_F(Episodic, AsleepApesStoreNothing) {
    being* b = add_ape();
    put_to_sleep(b);
    episodic_store_self(b, pass, 27, 100, 16);
    // Checks both halves of the empty state, event 0 and neutral affect, in every entry, so a
    // partial write would show as well.
    for (const episodic_memory_entry& e : b->episodic) {
        EXPECT_EQ(e.event, 0);
        EXPECT_EQ(e.affect, 16384);
    }
}

TEST_F(Episodic, EventOutOfScopeIsStoredAndReported) {
    being* b = add_ape();
    being* o = add_ape();
    episodic_store_social(b, o, pass, 50, 10, 0);
    EXPECT_EQ(b->episodic[0].event, 50);
    // The unknown event is not refused: it stays in the memory, one error is reported, and the
    // description falls back to a generic wording that carries the event number.
    std::vector<std::string> reported = errors();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("Event outside scope"), std::string::npos) << reported[0];
    // -2 is neither of the expected results, so a stale value cannot pass for an answer.
    int32_t social = -2;
    EXPECT_EQ(describe(group, b, 0, &social),
              "Some erroneous action (50) with " + name_of(o) + " now");
    EXPECT_EQ(social, 1);
}

TEST_F(Episodic, TimePhrases) {
    // Each episode is stored at minute 600 of day 100 and told at the given time. On the same day
    // whole hours are cut off, so minute 1439 is 839 minutes later and reads as 13 hours. Once the
    // date differs only days count: minute 0 of day 101 is "yesterday" after 840 minutes, and so
    // is minute 900 after 1740.
    const struct {
        uint16_t minute;
        uint16_t day;
        const char* phrase;
    } cases[] = {
        {600, 100, " now"},
        {601, 100, " a minute ago"},
        {602, 100, " a few minutes ago"},
        {604, 100, " a few minutes ago"},
        {605, 100, " 5 minutes ago"},
        {659, 100, " 59 minutes ago"},
        {660, 100, " an hour ago"},
        {690, 100, " an hour ago"},
        {720, 100, " 2 hours ago"},
        {1439, 100, " 13 hours ago"},
        {0, 101, " yesterday"},
        {900, 101, " yesterday"},
        {600, 102, " 2 days ago"},
        // Dated after the clock, as a plan is: minutes are told only of the past.
        {599, 100, " 0 days ago"},
        {100, 100, " 0 days ago"},
        {900, 99, " -1 days ago"},
    };
    for (const auto& c : cases) {
        clock(600, 100, 0);
        being* b = add_ape();
        episodic_store_self(b, pass, 5, 100, 0);
        clock(c.minute, c.day, 0);
        EXPECT_EQ(describe(group, b, 0), std::string("Went swimming") + c.phrase)
            << c.minute << " on day " << c.day;
        group.num = 0;
    }
}

TEST_F(Episodic, DaysCountAcrossMillennia) {
    // Day 36399 is the last of its millennium, which has 36400 days. Day 0 of the next is
    // therefore one day later, and day 5 is 36405 - 36399 = 6 days later.
    clock(600, 36399, 0);
    being* b = add_ape();
    episodic_store_self(b, pass, 5, 100, 0);
    clock(10, 0, 1);
    EXPECT_EQ(describe(group, b, 0), "Went swimming yesterday");
    clock(10, 5, 1);
    EXPECT_EQ(describe(group, b, 0), "Went swimming 6 days ago");
}

TEST_F(Episodic, Descriptions) {
    being* b = add_ape();
    being* o = add_ape();
    const std::string other = name_of(o);
    // What `arg` means depends on the event: for grooming it picks the body part, for the object
    // events its bits name the thing held. When chewing, bit 0 chooses the right hand and its
    // absence the left. Some texts end in a space, so joined with " now" they hold two; the
    // expected strings keep that spacing exactly. Event 134, the form in which a grooming plan is
    // stored, gets the generic wording.
    const struct {
        uint8_t event;
        uint16_t arg;
        uint8_t food;
        bool with_other;
        std::string text;
        int32_t social;
    } cases[] = {
        {1, 0, 3, false, "Was eating seaweed", 0},
        {1, 0, 6, false, "Was eating ", 0},
        {6, 4, 0, true, "Groomed " + other + "'s Left hand", 1},
        {9, 0, 0, false, "Shouted ", 0},
        {19, 0, 0, true, "Was hit by a rock hurled by " + other, 1},
        {27, 16, 0, false, "Picked up a rock", 0},
        {26, 512, 0, false, "Dropped a piece of grass", 0},
        {24, 128, 0, false, "Dragged a thing being carried", 0},
        {25, 8 + 64, 0, false, "Waved a thing being carried", 0},
        {30, 64 + 1, 0, false, "Chewing twig held in right hand ", 0},
        {30, 4096 + 512, 0, false, "Chewing grass held in left hand ", 0},
        {30, 8192 + 256 + 1, 0, false, "Chewing a cracked nut held in right hand ", 0},
        {30, 0, 0, false, "Chewing held in left hand ", 0},
        {32, 0, 0, false, "Caught a fish ", 0},
        {36, 0, 0, true, "Glowered at by " + other, 1},
        {31, 0, 0, true, "Some erroneous action (31) with " + other, 1},
        {134, 0, 0, true, "Some erroneous action (134) with " + other, 1},
    };
    for (const auto& c : cases) {
        if (c.with_other) {
            episodic_store(pass, b, c.event, 5, ape_first_name_code(b), ape_family_name_code(b),
                           ape_first_name_code(o), ape_family_name_code(o), c.arg, c.food);
        } else {
            episodic_store(pass, b, c.event, 5, ape_first_name_code(b), ape_family_name_code(b), 0,
                           0, c.arg, c.food);
        }
        int32_t i = 0;
        // The loop has no bound of its own; it ends because the awake ape has just stored this
        // event.
        while (b->episodic[i].event != c.event) {
            i++;
        }
        int32_t social = -2;
        EXPECT_EQ(describe(group, b, i, &social), c.text + " now") << int{c.event};
        EXPECT_EQ(social, c.social) << int{c.event};
        // Empties the entry for the next case. The table has 13 different events and the memory 12
        // entries; all are stored at strength 5, and a full memory gives way only to a strictly
        // stronger episode, so without this the last one would be dropped.
        b->episodic[i].event = 0;
    }
}

TEST_F(Episodic, NoDescriptionOfAnEmptyEntryOrAnotherSubject) {
    being* b = add_ape();
    being* o = add_ape();
    int32_t result = -2;
    EXPECT_EQ(describe(group, b, 3, &result), "");
    EXPECT_EQ(result, 0);
    // An anecdote heard from `o` keeps `o` as its subject.
    episodic_store(pass, b, 8, 100, ape_first_name_code(o), ape_family_name_code(o), 0, 0, 0, 0);
    // The entry is filled, but its subject is `o` rather than `b`, and an ape's own description
    // covers only episodes about itself.
    EXPECT_EQ(describe(group, b, 0, &result), "");
    EXPECT_EQ(result, 0);
}

// Good and bad memories fade towards neutral, by one near it and by a gene-given step
// farther out; asleep apes do not fade.
TEST_F(Episodic, Fading) {
    // Genomes whose recovery gene G(24, 30, 28, 17) and fading gene G(26, 19, 18, 27) are
    // both g, found by walking a stream.
    auto genome_with = [](uint8_t g) {
        // The fixed start makes the search find the same genome on every run. Requiring both genes
        // to equal g lets one gene column serve the cases above neutral and those below it.
        uint16_t stream[2] = {0x4321, 0x8765};
        while (true) {
            uint32_t genome[4];
            for (uint32_t& word : genome) {
                // The two draws are separate statements because C++ does not fix the order of
                // operands within one expression; the halves of the word could otherwise be
                // swapped between compilers.
                uint32_t hi = math_random(stream);
                uint32_t lo = math_random(stream);
                word = hi << 16 | lo;
            }
            if (gene_value(genome, 24, 30, 28, 17) == g &&
                gene_value(genome, 26, 19, 18, 27) == g) {
                return std::vector<uint32_t>(genome, genome + 4);
            }
        }
    };
    // Up to 16 away from neutral the step is 1: 16400 becomes 16399. Beyond that it is the gene
    // plus 1: with gene 3, 16401 becomes 16397, and with gene 12, 1000 becomes 1013. Even gene 15,
    // a step of 16, cannot cross neutral, since it applies only from 17 away: 16401 becomes 16385.
    const struct {
        uint8_t gene;
        uint16_t before;
        uint16_t after;
    } cases[] = {
        {3, 16390, 16389}, {3, 16400, 16399}, {3, 16401, 16397},  {3, 20000, 19996},
        {9, 20000, 19990}, {3, 16378, 16379}, {3, 16368, 16369},  {3, 16367, 16371},
        {12, 1000, 1013},  {0, 16384, 16384}, {15, 16401, 16385}, {15, 16367, 16383},
    };
    for (const auto& c : cases) {
        being* b = add_ape();
        std::vector<uint32_t> genome = genome_with(c.gene);
        std::copy(genome.begin(), genome.end(), b->genetics);
        remember(b, 4, 8, 0);
        // Overwrites the affect with the raw stored value, since the table gives values with the
        // offset already included. The event set before it matters too, as an empty entry would
        // not fade.
        b->episodic[4].affect = c.before;
        episodic_cycle(pass, b);
        EXPECT_EQ(b->episodic[4].affect, c.after) << c.before << " with gene " << int{c.gene};
        // The second cycle starts from the value the first one left, so an unchanged result shows
        // that sleep stops the fading.
        put_to_sleep(b);
        episodic_cycle(pass, b);
        EXPECT_EQ(b->episodic[4].affect, c.after) << "asleep";
        group.num = 0;
    }
}

TEST_F(Episodic, EmptyEntriesDoNotFade) {
    being* b = add_ape();
    b->episodic[0].affect = 20000;
    episodic_cycle(pass, b);
    EXPECT_EQ(b->episodic[0].affect, 20000);
}

// A plan made at 23:00 for two hours ahead is dated the next day at 01:00 and lasts
// until then; while it lasts it pulls the grooming preference its way every cycle.
TEST_F(Episodic, IntentionAcrossMidnight) {
    clock(1380, 100, 0);
    being* b = add_ape();
    being* o = add_ape();
    b->velocity = 5; // awake enough at night: it is on the move
    episodic_store_social(b, o, pass, 6, 700, 3);
    ASSERT_EQ(b->episodic[0].event, 6);

    // The call takes the entry, the minutes ahead and the argument. The plan is a copy in a free
    // entry with 128 added to the event, 6 + 128 = 134, and dated by the clock: 1380 + 120 = 1500,
    // which is minute 60 of the next day.
    ASSERT_TRUE(episodic_intention(0, pass, b, 120, 3));
    const episodic_memory_entry& plan = b->episodic[1];
    EXPECT_EQ(plan.event, 134);
    EXPECT_EQ(plan.time, 60);
    EXPECT_EQ(plan.date[0], 101);
    EXPECT_EQ(plan.date[1], 0);
    EXPECT_EQ(plan.affect, 16384 + 700);
    EXPECT_EQ(plan.arg, 3);
    EXPECT_EQ(plan.first_name[1], ape_first_name_code(o));
    EXPECT_EQ(b->episodic[0].event, 6) << "the episode itself stays";

    // Bit 1 of the argument: the male grooming preference; bit 0: it rises.
    const struct {
        uint16_t minute;
        uint16_t day;
        bool active;
    } times[] = {{1381, 100, true}, {0, 101, true}, {60, 101, true}, {61, 101, false}};
    // The preference moves one step per cycle, however much time lies between cycles: the three
    // active times take it from 127 to 130. The plan still holds at its exact minute, 60, and is
    // cleared at 61; the preference keeps what it gained.
    int32_t groom_male = 127;
    for (const auto& t : times) {
        clock(t.minute, t.day, 0);
        episodic_cycle(pass, b);
        if (t.active) {
            groom_male++;
        }
        EXPECT_EQ(b->episodic[1].event, t.active ? 134 : 0) << t.minute << " on day " << t.day;
        EXPECT_EQ(b->learned_preference[8], groom_male);
        EXPECT_EQ(b->learned_preference[9], 127);
    }
}

TEST_F(Episodic, IntentionEffects) {
    // For grooming, bit 1 of the argument picks preference 8 and otherwise 9; for chat it is 12
    // whatever bit 1 says, as the last case shows. Bit 0 means up, its absence down. Preferences
    // stop at 0 and 255 instead of wrapping.
    const struct {
        uint8_t event;
        uint8_t arg;
        int preference;
        uint8_t before;
        uint8_t after;
    } cases[] = {
        {6, 0, 9, 127, 126}, {6, 1, 9, 127, 128},  {6, 3, 8, 127, 128},  {6, 2, 8, 0, 0},
        {6, 1, 9, 255, 255}, {8, 1, 12, 127, 128}, {8, 2, 12, 127, 126},
    };
    for (const auto& c : cases) {
        being* b = add_ape();
        remember(b, 0, c.event, 100);
        b->learned_preference[c.preference] = c.before;
        // The clock does not move before the cycle, so a plan 30 minutes ahead is still current
        // and acts exactly once.
        ASSERT_TRUE(episodic_intention(0, pass, b, 30, c.arg));
        episodic_cycle(pass, b);
        EXPECT_EQ(b->learned_preference[c.preference], c.after)
            << int{c.event} << " arg " << int{c.arg};
        group.num = 0;
    }
}

TEST_F(Episodic, OnlyGroomingAndChatBecomePlans) {
    being* b = add_ape();
    remember(b, 0, 20, 100);
    EXPECT_FALSE(episodic_intention(0, pass, b, 30, 1));
    EXPECT_FALSE(episodic_intention(5, pass, b, 30, 1)) << "an empty entry";
    // A refused plan must leave nothing behind; entry 0 is skipped because it holds the episode
    // itself.
    for (int i = 1; i < 12; i++) {
        EXPECT_EQ(b->episodic[i].event, 0);
    }
}

TEST_F(Episodic, AnExistingPlanMoves) {
    being* b = add_ape();
    remember(b, 0, 8, 100);
    ASSERT_TRUE(episodic_intention(0, pass, b, 30, 1));
    ASSERT_EQ(b->episodic[1].event, 136);
    // Here the entry given is the plan itself, so it is changed in place. The new time counts from
    // the clock and not from the old plan: 600 + 50 = 650, not 630 + 50.
    ASSERT_TRUE(episodic_intention(1, pass, b, 50, 0));
    EXPECT_EQ(b->episodic[1].time, 650);
    EXPECT_EQ(b->episodic[1].arg, 0);
    EXPECT_EQ(b->episodic[2].event, 0) << "no second plan";
}

TEST_F(Episodic, PlanExpiryComparesTheDayOfTheMillennium) {
    // Plans are dated by day alone; in millennium 1 a plan for a later day is not expired.
    clock(600, 100, 1);
    being* b = add_ape();
    remember(b, 0, 8, 100);
    // 600 + 1000 minutes passes midnight, so the plan falls on minute 160 of day 101, later than
    // the clock of the next cycle.
    ASSERT_TRUE(episodic_intention(0, pass, b, 1000, 1));
    clock(601, 100, 1);
    episodic_cycle(pass, b);
    EXPECT_EQ(b->episodic[1].event, 136);
}

// The teller's draws: a test draw for the event, and its value draw only when the test
// passes; then the same for the affect.  A drowsy teller passes the tests twice as often.
TEST_F(Episodic, AnecdoteDrawSequence) {
    const struct {
        const char* what;
        bool drowsy;
        uint8_t event_preference;  // lp[10]
        uint8_t affect_preference; // lp[11]
        bool event_changes;
        bool affect_changes;
    } cases[] = {
        {"both tests pass", false, 255, 255, true, true},
        {"neither passes", false, 0, 0, false, false},
        {"only the event", false, 255, 0, true, false},
        {"only the affect", false, 0, 255, false, true},
        {"drowsy: both pass at twice the chance", true, 0, 0, true, true},
    };
    for (const auto& c : cases) {
        if (c.drowsy) {
            clock(100, 100, 0); // night: apes short of energy are drowsy
        } else {
            clock(600, 100, 0);
        }
        being* t = add_ape();
        being* l = add_ape();
        if (c.drowsy) {
            t->stored_energy = 1000;
            l->stored_energy = 1000;
        }
        // The limits follow the rule under test: preference 0 gives 50 * 100 = 5000 and 255 gives
        // 30500, doubled for a drowsy teller. A test passes when the draw is below its limit.
        const int32_t chance = c.drowsy ? 2 : 1;
        const int32_t event_limit = chance * (c.event_preference + 50) * 100;
        const int32_t affect_limit = chance * (c.affect_preference + 50) * 100;
        // A stream whose draws give the case, and (for a drowsy teller) pass only because
        // the teller is drowsy.
        bool found = false;
        for (const auto& seed : test_streams::spread_seeds(400)) {
            std::vector<uint16_t> d = draws(seed.data(), 4);
            // The affect test is the third draw if the event changed, because a value draw came in
            // between, and the second if it did not.
            int next = c.event_changes ? 2 : 1;
            // For a drowsy teller each draw must also reach half the limit. With preference 0 that
            // means 5000 to 9999, values that would fail at the ordinary chance, so the case
            // cannot pass without the doubling.
            bool fits = (d[0] < event_limit) == c.event_changes &&
                        (d[next] < affect_limit) == c.affect_changes &&
                        (!c.drowsy || (d[0] >= event_limit / 2 && d[next] >= affect_limit / 2));
            if (fits) {
                t->seed[0] = seed[0];
                t->seed[1] = seed[1];
                found = true;
                break;
            }
        }
        ASSERT_TRUE(found) << c.what;
        t->learned_preference[10] = c.event_preference;
        t->learned_preference[11] = c.affect_preference;
        remember(t, 7, 8, -1000);
        // `attention[1]` selects the episode to be told, so the teller passes on entry 7.
        t->attention[1] = 7;
        const std::vector<uint16_t> before = test_streams::state(t->seed);
        // The draws are worked out from the seed before the telling, so that the expected event
        // and affect can be replayed independently below.
        const std::vector<uint16_t> d = draws(t->seed, 4);

        int used = 0;
        int32_t event = 8;
        int32_t affect = -1000;
        if (d[used++] < event_limit) {
            // A changed event falls in 0 to 42, whatever the original was.
            event = d[used++] % 43;
        }
        if (d[used++] < affect_limit) {
            // The factor runs from 64/128 to 191/128, so -1000 can become anything from -500 to
            // -1492; the sign is kept.
            affect = affect * ((d[used++] & 127) + 64) / 128;
        }
        EXPECT_EQ(used, 2 + int{c.event_changes} + int{c.affect_changes}) << c.what;
        ASSERT_TRUE(episodic_anecdote(t, l, pass)) << c.what;
        // The teller's stream must have moved by exactly the draws counted above, no more and no
        // fewer, or every later random choice of that ape would differ.
        EXPECT_EQ(test_streams::state(t->seed), test_streams::advanced(before.data(), used))
            << c.what;
        // After a successful telling, `attention[1]` of the teller holds the slot the episode took
        // in the listener's memory, no longer the entry 7 it was told from.
        int32_t k = t->attention[1];
        EXPECT_EQ(l->episodic[k].event, event) << c.what;
        EXPECT_EQ(l->episodic[k].affect, 16384 + affect) << c.what;
        EXPECT_EQ(l->episodic[k].first_name[0], ape_first_name_code(t)) << "told as the teller's";
        EXPECT_EQ(l->episodic[k].time, t->episodic[7].time);
        group.num = 0;
    }
}

TEST_F(Episodic, AnecdoteNotPassedOn) {
    const struct {
        const char* what;
        bool teller_asleep;
        bool listener_asleep;
        bool same_ape;
        bool empty;
    } cases[] = {
        {"a sleeping teller", true, false, false, false},
        {"a sleeping listener", false, true, false, false},
        {"telling oneself", false, false, true, false},
        {"an empty episode", false, false, false, true},
    };
    for (const auto& c : cases) {
        being* t = add_ape();
        being* l = add_ape();
        if (!c.empty) {
            remember(t, 2, 6, 500);
        }
        t->attention[1] = 2;
        if (c.teller_asleep) {
            put_to_sleep(t);
        }
        if (c.listener_asleep) {
            put_to_sleep(l);
        }
        // A refusal must come before the first draw and must not touch the teller's attention, so
        // the seed is kept here for comparison.
        std::vector<uint16_t> seed = test_streams::state(t->seed);
        EXPECT_FALSE(episodic_anecdote(t, c.same_ape ? t : l, pass)) << c.what;
        EXPECT_EQ(test_streams::state(t->seed), seed) << c.what << ": no draw";
        EXPECT_EQ(t->attention[1], 2) << c.what;
        for (const episodic_memory_entry& e : l->episodic) {
            EXPECT_EQ(e.event, 0) << c.what;
        }
        group.num = 0;
    }
}

TEST_F(Episodic, AnecdoteAttentionIndexWraps) {
    being* t = add_ape();
    being* l = add_ape();
    remember(t, 7, 8, 100);
    // The index is taken modulo the 12 entries: 247 - 240 = 7.
    t->attention[1] = 7 + 12 * 20; // a stored byte of 247 attends to entry 7
    t->learned_preference[10] = 0;
    t->learned_preference[11] = 0;
    t->seed[0] = 0xFFFF;
    t->seed[1] = 0xFFFF;
    EXPECT_TRUE(episodic_anecdote(t, l, pass));
    EXPECT_EQ(l->episodic[0].first_name[0], ape_first_name_code(t));
}

TEST_F(Episodic, AnecdoteDistortionIsClamped) {
    being* t = add_ape();
    being* l = add_ape();
    remember(t, 0, 8, 0);
    t->episodic[0].affect = 65535; // an affect of +49151, from a damaged file
    t->learned_preference[10] = 0;
    t->learned_preference[11] = 255;
    // Find a stream whose event test fails and whose affect test passes with a large factor.
    for (const auto& seed : test_streams::spread_seeds(400)) {
        std::vector<uint16_t> d = draws(seed.data(), 3);
        // With preferences 0 and 255 the limits are 5000 and 30500. The failed event test uses one
        // draw, so the third draw is the factor; its low bits from 64 up make it at least 128/128,
        // which leaves the affect at 49151 or more and well past the clamp.
        if (d[0] >= 5000 && d[1] < 30500 && (d[2] & 127) >= 64) {
            t->seed[0] = seed[0];
            t->seed[1] = seed[1];
            break;
        }
    }
    ASSERT_TRUE(episodic_anecdote(t, l, pass));
    // The told affect is held at 32000, which with the offset gives 48384 and fits the 16-bit
    // field.
    EXPECT_EQ(l->episodic[0].affect, 16384 + 32000);
}

// --- the live feed ---

TEST_F(Episodic, FeedLine) {
    episodic_feed feed;
    listen(feed);
    pass.feed = &feed;
    clock(545, 30, 2);
    being* b = add_ape();
    being* o = add_ape();
    episodic_store_social(b, o, pass, 20, 10, 0);
    ASSERT_EQ(feed_lines().size(), 1u);
    // Minute 545 is 9:05, printed as hour and minute run together and padded to four places, then
    // day and millennium.
    const std::string stamp = " 905:30/2";
    const std::string head = stamp + " " + name_of(b);
    // This must hold before the padding is computed: 35 minus a larger size would wrap to a huge
    // unsigned count.
    ASSERT_LT(head.size(), 35u);
    EXPECT_EQ(feed_lines()[0],
              head + std::string(35 - head.size(), ' ') + "Hugged " + name_of(o) + " now");
}

TEST_F(Episodic, FeedLineWithALongName) {
    episodic_feed feed;
    listen(feed);
    pass.feed = &feed;
    clock(545, 30000, 60000);
    being* b = add_ape();
    // First-name index 11 and families 8, 16: long enough to pass column 35.
    b->social[0].first_name[1] = 512 + 11;
    b->social[0].family_name[1] = family_value_of(8, 16);
    const std::string head = " 905:30000/60000 " + name_of(b);
    // Guards the case itself: if the name were shorter, the test would no longer reach the branch
    // without padding, where the description follows the head directly.
    ASSERT_GE(head.size(), 35u) << head;
    episodic_store_self(b, pass, 5, 10, 0);
    ASSERT_EQ(feed_lines().size(), 1u);
    EXPECT_EQ(feed_lines()[0], head + "Went swimming now");
}

// The feed stays quiet when the same event is written into the same slot again within
// ten minutes of the episode it replaces.
TEST_F(Episodic, FeedRepeatRule) {
    // The first swim is at minute 600 and an equal one replaces it in the same slot. Ten minutes
    // later is still quiet, eleven is not. The next day at 300 the difference is -300, which is
    // not above ten, so no line comes; at 700 it is 100 and a line does.
    const struct {
        const char* what;
        uint8_t second_event;
        uint16_t second_minute;
        uint16_t second_day;
        size_t lines;
    } cases[] = {
        {"same event, 5 minutes on", 5, 605, 100, 1},
        {"same event, exactly 10 minutes on", 5, 610, 100, 1},
        {"same event, 11 minutes on", 5, 611, 100, 2},
        {"another event in another slot", 27, 601, 100, 2},
        {"same event the next day, earlier in the day: only times of day count", 5, 300, 101, 1},
        {"same event the next day, later in the day", 5, 700, 101, 2},
    };
    for (const auto& c : cases) {
        feed_lines().clear();
        episodic_feed feed;
        listen(feed);
        pass.feed = &feed;
        clock(600, 100, 0);
        being* b = add_ape();
        episodic_store_self(b, pass, 5, 100, 0);
        clock(c.second_minute, c.second_day, 0);
        episodic_store_self(b, pass, c.second_event, 100, 0);
        EXPECT_EQ(feed_lines().size(), c.lines) << c.what;
        group.num = 0;
    }
}

TEST_F(Episodic, FeedRepeatRuleLooksAtTheSlotNotTheKind) {
    episodic_feed feed;
    listen(feed);
    pass.feed = &feed;
    being* b = add_ape();
    // Slot 0 holds an old episode of another kind, which a new swim replaces when full.
    for (int i = 0; i < 12; i++) {
        remember(b, i, 8, 500);
    }
    // At strength 20 this is the only entry weaker than the new 100, so the swim must land here.
    // The entry is just two minutes old, but its event differs, so the line is still handed out.
    b->episodic[0].affect = 16384 + 20;
    b->episodic[0].time = 598;
    episodic_store_self(b, pass, 5, 100, 0);
    EXPECT_EQ(b->episodic[0].event, 5);
    EXPECT_EQ(feed_lines().size(), 1u);
}

TEST_F(Episodic, FeedSettings) {
    const struct {
        const char* what;
        bool hook;
        bool social_only;
        size_t lines;
    } cases[] = {
        {"on: every event", true, false, 2},
        {"social: only events with another ape", true, true, 1},
        {"off", false, false, 0},
    };
    for (const auto& c : cases) {
        feed_lines().clear();
        episodic_feed feed;
        listen(feed, c.hook);
        feed.episodic_social_only = c.social_only;
        pass.feed = &feed;
        being* b = add_ape();
        being* o = add_ape();
        episodic_store_self(b, pass, 5, 100, 0);
        episodic_store_social(b, o, pass, 33, 100, 0);
        EXPECT_EQ(feed_lines().size(), c.lines) << c.what;
        // The emptiness check keeps the index valid when the count above has already failed. The
        // text shows that the line kept is the social one.
        if (c.social_only && !feed_lines().empty()) {
            EXPECT_NE(feed_lines()[0].find("Smiled at"), std::string::npos);
        }
        group.num = 0;
    }
    pass.feed = nullptr;
    being* b = add_ape();
    episodic_store_self(b, pass, 5, 100, 0);
    EXPECT_EQ(b->episodic[0].event, 5) << "no feed: the episode is still stored";
}

// Workers store into their own apes at once; the feed's lock keeps each line whole and
// the hook is never entered twice at the same time.
TEST_F(Episodic, FeedFromSeveralThreads) {
    episodic_feed feed;
    listen(feed);
    pass.feed = &feed;
    std::vector<being*> apes_stored;
    for (int i = 0; i < 4; i++) {
        apes_stored.push_back(add_ape());
    }
    // Twelve different events fill the twelve entries of each ape, so none is dropped or replaced
    // and each store gives one line.
    const uint8_t events[] = {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 33, 34};
    std::vector<std::thread> workers;
    for (being* b : apes_stored) {
        // `b` is captured by value because the loop moves on while the thread is running; the rest
        // is captured by reference and outlives the threads, which are joined below.
        workers.emplace_back([&, b] {
            for (uint8_t e : events) {
                episodic_store_social(b, apes_stored[0], pass, e, 100, 16);
            }
        });
    }
    // The lines may be read only after every worker has ended, since the hook appends to the same
    // vector from their threads.
    for (std::thread& w : workers) {
        w.join();
    }
    ASSERT_EQ(feed_lines().size(), 4u * 12u);
    // Lines of different apes may come in any order, so only the start and end of each are
    // checked. Broken or mixed lines would fail one of the two; 1000 is minute 600, ten o'clock.
    for (const std::string& line : feed_lines()) {
        EXPECT_EQ(line.rfind("1000:100/0 ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 4), " now") << line;
    }
}

} // namespace
} // namespace kivaro

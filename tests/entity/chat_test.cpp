#include "sim/entity/chat.h"

#include "entity/draws.h"
#include "entity/social_world.h"
#include "sim/entity/ape.h"
#include "sim/entity/braincode.h"
#include "sim/entity/drives.h"
#include "sim/entity/episodic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kivaro {
namespace {

using test_streams::advanced;
using test_streams::draws;
using test_streams::state;
using test_world::SocialWorld;

class Chat : public SocialWorld {
  protected:
    // Square (column, row) of the territory grid, as a location inside it.
    static void stand_in(being* b, int32_t column, int32_t row) {
        b->location[0] = static_cast<uint16_t>(column * 4096 + 100);
        b->location[1] = static_cast<uint16_t>(row * 4096 + 100);
    }

    static bool remembers_chat(const being* b) {
        for (const episodic_memory_entry& e : b->episodic) {
            if (e.event == event_chat) {
                return true;
            }
        }
        return false;
    }
};

// Naming the square the meeter stands in, and passing names by honor.  A name of -1
// means "from the meeter's first draw": ((draw AND 255) + 1) kept to 8 bits.
TEST_F(Chat, TerritoryNames) {
    std::vector<uint16_t> ends_in_255 =
        seed_where(1, [](const std::vector<uint16_t>& d) { return (d[0] & 255) == 255; });
    const struct {
        const char* what;
        int32_t column, row;                           // the meeter's square
        std::vector<std::pair<int32_t, uint16_t>> own; // the meeter's named squares
        uint16_t theirs;                               // the partner's name for the square
        uint8_t own_honor, their_honor;
        bool liked;
        std::vector<uint16_t> seed;
        int32_t own_after;
        uint16_t theirs_after;
        int32_t draws_taken;
    } cases[] = {
        {"no named neighbour: a draw names it", 1, 1, {}, 0, 10, 10, true, {}, -1, 0, 1},
        {"a draw ending in 255 leaves it unnamed", 1, 1, {}, 0, 10, 10, true, ends_in_255, 0, 0, 1},
        {"the first named neighbour in reading order",
         1,
         1,
         {{2, 50}, {8, 60}},
         0,
         10,
         10,
         true,
         {},
         50,
         0,
         0},
        {"row -1, column -1 comes first", 1, 1, {{2, 50}, {0, 70}}, 0, 10, 10, true, {}, 70, 0, 0},
        {"the flat list wraps below 0", 0, 0, {{55, 33}, {1, 44}}, 0, 10, 10, true, {}, 33, 0, 0},
        {"the flat list wraps above 63", 7, 7, {{7, 23}, {6, 21}}, 0, 10, 10, true, {}, 21, 0, 0},
        {"a named square keeps its name", 1, 1, {{9, 5}, {2, 50}}, 0, 10, 10, true, {}, 5, 0, 0},
        {"only the low byte names",
         1,
         1,
         {{9, 0x0200}, {2, 0x0132}},
         0,
         10,
         10,
         true,
         {},
         0x32,
         0,
         0},
        {"a partner of higher honor passes its name", 1, 1, {{9, 5}}, 9, 10, 20, true, {}, 9, 9, 0},
        {"its low byte only", 1, 1, {{9, 5}}, 0x0309, 10, 20, true, {}, 9, 0x0309, 0},
        {"unless it has none", 1, 1, {{9, 5}}, 0, 10, 20, true, {}, 5, 0, 0},
        {"a partner of lower honor takes the meeter's",
         1,
         1,
         {{9, 5}},
         7,
         10,
         5,
         true,
         {},
         5,
         5,
         0},
        {"equal honor passes nothing", 1, 1, {{9, 5}}, 7, 10, 10, true, {}, 5, 7, 0},
        {"a disliked partner neither gives nor takes",
         1,
         1,
         {{2, 50}},
         9,
         10,
         20,
         false,
         {},
         50,
         9,
         0},
        {"nor does one disliked by a meeter of higher honor",
         1,
         1,
         {{9, 5}},
         7,
         10,
         5,
         false,
         {},
         5,
         7,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.num = 0;
        being* m = add_ape();
        being* o = add_ape();
        if (!c.seed.empty()) {
            set_seed(m, c.seed);
        }
        std::vector<uint16_t> m_seed = state(m->seed);
        std::vector<uint16_t> o_seed = state(o->seed);
        stand_in(m, c.column, c.row);
        int32_t square = c.column + 8 * c.row;
        for (const auto& [index, name] : c.own) {
            m->territory[index].name = name;
        }
        o->territory[square].name = c.theirs;
        m->honor = c.own_honor;
        o->honor = c.their_honor;
        knows(m, o, c.liked ? 127 : 126);

        social_territory(m, o, 1, 127);

        int32_t expected = c.own_after;
        if (expected < 0) {
            expected = ((draws(m_seed.data(), 1)[0] & 255) + 1) & 255;
            ASSERT_NE(expected, 0);
        }
        EXPECT_EQ(m->territory[square].name, expected);
        EXPECT_EQ(o->territory[square].name, c.theirs_after);
        EXPECT_EQ(state(m->seed), advanced(m_seed.data(), c.draws_taken));
        EXPECT_EQ(state(o->seed), o_seed);
        for (int32_t i = 0; i < territory_count; i++) {
            if (i != square) {
                EXPECT_EQ(o->territory[i].name, 0) << "square " << i;
            }
        }
    }
}

// Preferences drift one step towards a liked partner's and away from a disliked one's,
// never past 0 or 255.  The partner is liked at 200 and disliked at 50 (the mean liking
// of the meeter's graph, itself at 127 and the partner, lies between them).
TEST_F(Chat, PreferenceDrift) {
    const struct {
        const char* what;
        uint8_t liking;
        uint8_t own, theirs, after;
    } cases[] = {
        {"liked, below", 200, 100, 150, 101},   {"liked, above", 200, 150, 100, 149},
        {"liked, equal", 200, 100, 100, 100},   {"liked, up to 255", 200, 254, 255, 255},
        {"liked, down to 0", 200, 1, 0, 0},     {"disliked, below", 50, 100, 150, 99},
        {"disliked, above", 50, 150, 100, 151}, {"disliked, equal", 50, 100, 100, 100},
        {"disliked, 0 stays", 50, 0, 10, 0},    {"disliked, 255 stays", 50, 255, 10, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.num = 0;
        being* m = add_ape();
        being* o = add_ape();
        knows(m, o, c.liking);
        std::memset(m->learned_preference, c.own, sizeof m->learned_preference);
        std::memset(o->learned_preference, c.theirs, sizeof o->learned_preference);
        social_learn_preferences(m, 1, o);
        for (int32_t i = 0; i < preference_count; i++) {
            EXPECT_EQ(m->learned_preference[i], c.after) << "preference " << i;
        }
        EXPECT_EQ(o->learned_preference[0], c.theirs);
    }
}

// No drift with itself, through entry 0 or an entry outside the graph, or through an
// empty entry.
TEST_F(Chat, PreferenceDriftNeedsAnAcquaintance) {
    being* m = add_ape();
    being* o = add_ape();
    knows(m, o, 200);
    std::memset(o->learned_preference, 200, sizeof o->learned_preference);
    social_learn_preferences(m, 1, m);
    social_learn_preferences(m, 0, o);
    social_learn_preferences(m, 12, o);
    social_learn_preferences(m, -1, o);
    social_learn_preferences(m, 2, o);
    for (uint8_t p : m->learned_preference) {
        EXPECT_EQ(p, 127);
    }
}

// Liking exactly the mean counts as liking.  With the meeter itself at 127 and the
// partner at 126 the mean is 126, so the preferences move towards the partner's.
// Needs the social graph's mean liking.
TEST_F(Chat, PreferenceDriftAtTheMean) {
    being* m = add_ape();
    being* o = add_ape();
    knows(m, o, 126);
    std::memset(o->learned_preference, 200, sizeof o->learned_preference);
    social_learn_preferences(m, 1, o);
    EXPECT_EQ(m->learned_preference[0], 128);
}

// A chat with a partner the meeter likes less than its mean: the unnamed square is named
// from the meeter's draw, but no names pass, no news is told and no "Chatted with" is
// remembered; both social drives are satisfied and the preferences drift away.  All-zero
// programs draw nothing, so the territory draw is the only one.
TEST_F(Chat, DislikedPartner) {
    being* m = add_ape();
    being* o = add_ape();
    stand_in(m, 3, 2);
    knows(m, o, 50);
    name_entry(o, 1, 700, 3000).friend_foe = 200;
    name_entry(o, 2, 701, 3001).friend_foe = 200;
    o->honor = 200;
    o->territory[19].name = 77;
    o->learned_preference[4] = 200;
    m->drives[drive_social] = 90;
    o->drives[drive_social] = 80;
    std::vector<uint16_t> m_seed = state(m->seed);
    std::vector<uint16_t> o_seed = state(o->seed);

    EXPECT_EQ(social_chat(m, o, 1, pass), 0);

    EXPECT_EQ(m->territory[19].name, ((draws(m_seed.data(), 1)[0] & 255) + 1) & 255);
    EXPECT_EQ(o->territory[19].name, 77);
    EXPECT_EQ(state(m->seed), advanced(m_seed.data(), 1));
    EXPECT_EQ(state(o->seed), o_seed);
    for (int32_t i = 2; i < social_size; i++) {
        EXPECT_EQ(m->social[i].first_name[1], 0) << "entry " << i;
    }
    EXPECT_FALSE(remembers_chat(m));
    EXPECT_EQ(m->drives[drive_social], 0);
    EXPECT_EQ(o->drives[drive_social], 0);
    EXPECT_EQ(m->learned_preference[4], 126);
    EXPECT_EQ(m->macro_state & state_speaking, 0);
    EXPECT_EQ(o->macro_state & state_speaking, 0);
}

// News of an ape the meeter already knows refreshes its entry: familiarity + 1, liking
// ±1 by the teller's honor (saturating), and the teller's place, state and date when they
// are newer.  No second entry is taken.
TEST_F(Chat, NewsRefreshesAKnownApe) {
    // The news comes from the partner's entry 1 + draw mod 5.
    std::vector<uint16_t> seed =
        seed_where(1, [](const std::vector<uint16_t>& d) { return 1 + d[0] % 5 == 4; });
    const struct {
        const char* what;
        uint8_t own_honor, their_honor;
        uint8_t liking;
        uint16_t familiarity;
        uint16_t news_day, news_millennium;
        uint8_t liking_after;
        uint16_t familiarity_after;
        bool taken;
    } cases[] = {
        {"a teller of higher honor: fonder", 10, 20, 100, 5, 90, 0, 101, 6, true},
        {"of lower honor: less fond", 20, 10, 100, 5, 90, 0, 99, 6, true},
        {"of equal honor: as fond", 10, 10, 100, 5, 90, 0, 100, 6, true},
        {"older news keeps the place", 10, 10, 100, 5, 40, 0, 100, 6, false},
        {"news of the same day keeps the place", 10, 10, 100, 5, 50, 0, 100, 6, false},
        {"a later millennium is newer", 10, 10, 100, 5, 10, 1, 100, 6, true},
        {"liking stops at 255", 10, 20, 255, 5, 90, 0, 255, 6, true},
        {"and at 0", 20, 10, 0, 5, 90, 0, 0, 6, true},
        {"familiarity stops at 65535", 10, 10, 100, 65535, 90, 0, 100, 65535, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.num = 0;
        being* m = add_ape();
        being* o = add_ape();
        set_seed(m, seed);
        stand_in(m, 1, 1);
        m->territory[9].name = 5; // no territory draw
        m->honor = c.own_honor;
        o->honor = c.their_honor;
        knows(m, o, 250);
        social_graph_entry& known = name_entry(m, 3, 700, 3000);
        known.friend_foe = c.liking;
        known.familiarity = c.familiarity;
        known.location[0] = 1;
        known.location[1] = 2;
        known.date[0] = 50;
        known.belief = 0;
        social_graph_entry& news = name_entry(o, 4, 700, 3000);
        news.location[0] = 7;
        news.location[1] = 8;
        news.date[0] = c.news_day;
        news.date[1] = c.news_millennium;
        news.belief = state_awake | state_eating;
        news.familiarity = 999;
        news.friend_foe = 3;
        social_graph_entry before = known;
        std::vector<uint16_t> m_seed = state(m->seed);

        EXPECT_EQ(social_chat(m, o, 1, pass), state_speaking);

        EXPECT_EQ(state(m->seed), advanced(m_seed.data(), 1));
        EXPECT_EQ(known.friend_foe, c.liking_after);
        EXPECT_EQ(known.familiarity, c.familiarity_after);
        const social_graph_entry& from = c.taken ? news : before;
        EXPECT_EQ(known.location[0], from.location[0]);
        EXPECT_EQ(known.location[1], from.location[1]);
        EXPECT_EQ(known.belief, from.belief);
        EXPECT_EQ(known.date[0], from.date[0]);
        EXPECT_EQ(known.date[1], from.date[1]);
        for (int32_t i : {2, 4, 5}) {
            EXPECT_TRUE(social_entry_empty(&m->social[i])) << "entry " << i;
        }
        EXPECT_TRUE(remembers_chat(m));
        EXPECT_NE(m->macro_state & state_speaking, 0);
        EXPECT_NE(o->macro_state & state_speaking, 0);
    }
}

// Which of the partner's entries the news comes from: the ape of the meeter's mate goal
// when the partner knows it (no draw); else the relationship the meeter attends to, found
// in the meeter's own graph and read in the partner's (no draw); else 1 + a draw mod 5.
// The meeter knows every ape the partner might tell of, so the entry that gains
// familiarity shows which one was told.
TEST_F(Chat, WhichApeIsTold) {
    std::vector<uint16_t> draws_two =
        seed_where(1, [](const std::vector<uint16_t>& d) { return 1 + d[0] % 5 == 2; });
    const struct {
        const char* what;
        uint16_t goal_type, goal_first; // the goal names 700 + k with family 3000 + k
        uint8_t attended;               // `attention`[3]
        bool names_in_entry_3;          // the partner's entry 3 names an ape
        int32_t told;                   // the ape 700 + k told of, 0 for none
        int32_t draws_taken;
    } cases[] = {
        {"the sought mate", goal_mate, 704, 0, true, 704, 0},
        {"the sought mate before the attended relationship", goal_mate, 704, 5, true, 704, 0},
        {"a mate the partner does not know: the draw", goal_mate, 709, 0, true, 702, 1},
        {"a goal that is not a mate: the draw", 1, 704, 0, true, 702, 1},
        {"the attended relationship, the meeter's index in the partner's graph", 0, 0, 5, true, 703,
         0},
        {"a relationship the meeter holds nowhere: nothing", 0, 0, 9, true, 0, 0},
        {"an entry without names: nothing", 0, 0, 5, false, 0, 0},
        {"no goal, no relationship: the draw", 0, 0, 0, true, 702, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.num = 0;
        being* m = add_ape();
        being* o = add_ape();
        set_seed(m, draws_two);
        stand_in(m, 1, 1);
        m->territory[9].name = 5;
        knows(m, o, 250);
        // The meeter holds the partner's apes 701..704 in entries 2..5, 702 as relation 5
        // in entry 3; the partner holds 700 + k in entry k.
        for (int32_t k = 1; k <= 4; k++) {
            name_entry(m, k + 1, static_cast<uint16_t>(700 + k), static_cast<uint16_t>(3000 + k));
        }
        m->social[3].relationship = 5;
        for (int32_t k = 1; k <= 5; k++) {
            name_entry(o, k, static_cast<uint16_t>(700 + k), static_cast<uint16_t>(3000 + k));
        }
        if (!c.names_in_entry_3) {
            o->social[3].first_name[1] = 0;
            o->social[3].family_name[1] = 0;
            o->social[3].relationship = 2; // not empty, but names nobody
        }
        m->goal[0] = c.goal_type;
        m->goal[1] = c.goal_first;
        m->goal[2] = static_cast<uint16_t>(c.goal_first - 700 + 3000);
        m->attention[3] = c.attended;
        std::vector<uint16_t> m_seed = state(m->seed);

        uint16_t result = social_chat(m, o, 1, pass);

        EXPECT_EQ(result, c.told != 0 ? state_speaking : 0);
        EXPECT_EQ(state(m->seed), advanced(m_seed.data(), c.draws_taken));
        for (int32_t k = 1; k <= 4; k++) {
            EXPECT_EQ(m->social[k + 1].familiarity, c.told == 700 + k ? 1 : 0) << "ape " << 700 + k;
        }
    }
}

// News of an ape the meeter does not know fills its first free entry with the partner's
// whole entry, with no attraction and kin of the partner marked as such; the partner's
// entry (the one attended to) then takes the braincode nearest the newcomer's liking,
// which is the newcomer's own.  The territory draw comes first, then the news draw, both
// on the meeter's seed.  Needs the social graph's free entry and braincode donor.
TEST_F(Chat, NewsOfANewApe) {
    being* m = add_ape();
    being* o = add_ape();
    stand_in(m, 5, 6);
    knows(m, o, 200);
    m->attention[0] = 1;
    std::vector<uint16_t> m_seed = state(m->seed);
    std::vector<uint16_t> o_seed = state(o->seed);
    std::vector<uint16_t> drawn = draws(m_seed.data(), 2);
    int32_t b = 1 + drawn[1] % 5;
    social_graph_entry& news = name_entry(o, b, 700, 3000);
    news.relationship = 3;
    news.attraction = 77;
    news.friend_foe = 200;
    news.familiarity = 12;
    news.location[0] = 1234;
    news.date[0] = 88;
    std::memset(news.braincode, 0xAB, sizeof news.braincode);
    social_graph_entry told = news;

    EXPECT_EQ(social_chat(m, o, 1, pass), state_speaking);

    EXPECT_EQ(m->territory[5 + 8 * 6].name, ((drawn[0] & 255) + 1) & 255);
    EXPECT_EQ(state(m->seed), advanced(m_seed.data(), 2));
    EXPECT_EQ(state(o->seed), o_seed);
    social_graph_entry expected = told;
    expected.attraction = 0;
    expected.relationship = 15;
    EXPECT_EQ(std::memcmp(&m->social[2], &expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(m->social[1].braincode, told.braincode, braincode_bytes), 0);
    EXPECT_TRUE(remembers_chat(m));
    EXPECT_NE(m->macro_state & state_speaking, 0);
    EXPECT_NE(o->macro_state & state_speaking, 0);
}

// The chat runs the meeter's own program against the partner's own, with the partner as
// the other ape, awake, from the partner's entry, and only then lets the preferences
// drift: the same as those steps taken by hand on a copy of the world.
TEST_F(Chat, BraincodeExchange) {
    being* m = add_ape();
    being* o = add_ape();
    o->seed[0] = 0x4321;
    o->seed[1] = 0x8765;
    braincode_fill(m, m->social[0].braincode);
    braincode_fill(o, o->social[0].braincode);
    stand_in(m, 1, 1);
    m->territory[9].name = 5;
    knows(m, o, 50); // disliked: no news, so the run is all that draws
    o->learned_preference[2] = 40;
    m->drives[drive_social] = 9;
    o->drives[drive_social] = 9;

    twin by_hand = make_twin();
    being* m2 = in(by_hand, m);
    being* o2 = in(by_hand, o);
    m2->drives[drive_social] = 0;
    o2->drives[drive_social] = 0;
    being untouched = *m2;
    braincode_run(by_hand.pass, m2->social[0].braincode, m2, true, o2, o2->social[0].braincode, 1);
    EXPECT_NE(std::memcmp(&untouched, m2, sizeof(being)), 0) << "the run should change something";
    social_learn_preferences(m2, 1, o2);

    EXPECT_EQ(social_chat(m, o, 1, pass), 0);

    EXPECT_EQ(std::memcmp(m, m2, sizeof(being)), 0);
    EXPECT_EQ(std::memcmp(o, o2, sizeof(being)), 0);
}

// An entry outside the graph is no chat at all.
TEST_F(Chat, EntryOutsideTheGraph) {
    being* m = add_ape();
    being* o = add_ape();
    m->drives[drive_social] = 9;
    being before = *m;
    EXPECT_EQ(social_chat(m, o, 12, pass), 0);
    EXPECT_EQ(social_chat(m, o, -1, pass), 0);
    EXPECT_EQ(std::memcmp(&before, m, sizeof(being)), 0);
}

// The square of a location, each coordinate within the map.
TEST_F(Chat, TerritorySquare) {
    EXPECT_EQ(territory_square(0, 0), 0);
    EXPECT_EQ(territory_square(4095, 4096), 8);
    EXPECT_EQ(territory_square(32767, 32767), 63);
    EXPECT_EQ(territory_square(12288, 8191), 3 + 8);
    EXPECT_EQ(territory_square(65535, 32768), 7); // out of the map: still a square
}

} // namespace
} // namespace kivaro

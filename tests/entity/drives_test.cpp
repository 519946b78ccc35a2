#include "sim/entity/drives.h"

#include "entity/ape_world.h"
#include "entity/draws.h"
#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/episodic.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivaro {
namespace {

using test_streams::state;
using test_world::ApeWorld;

class Drives : public ApeWorld {
  protected:
    // An ape born `days` days before today (day 100 of millennium 0).
    being* add_ape_aged(int32_t days) {
        being* b = add_ape();
        b->date_of_birth[0] = static_cast<uint16_t>(100 - days);
        return b;
    }

    // Sets nucleotide k (the low copy) of the genome.
    static void set_nucleotide(being* b, uint32_t k, uint32_t value) {
        uint32_t shift = (k & 7) * 2;
        b->genetics[k >> 3] = (b->genetics[k >> 3] & ~(3u << shift)) | (value << shift);
    }

    // The searching trait through the simplest genome: N(29) = N(17) = 0 names
    // nucleotide 1.
    static void make_searcher(being* b) { set_nucleotide(b, 1, 1); }

    void company_and_crowding(bool from_places);

    // Entry i of `owner` names `other` with the given attraction.
    static void attracted(being* owner, int32_t i, const being* other, uint8_t attraction) {
        social_graph_entry& e = owner->social[i];
        e.first_name[0] = ape_first_name_code(owner);
        e.family_name[0] = ape_family_name_code(owner);
        e.first_name[1] = ape_first_name_code(other);
        e.family_name[1] = ape_family_name_code(other);
        e.attraction = attraction;
    }
};

// Hunger follows the energy and fatigue the speed, each saturating; both a hungry and a
// fast ape lose one step of sex drive.  The ape is too young for the sex drive's own step.
TEST_F(Drives, HungerAndFatigueLimits) {
    const struct {
        const char* what;
        uint16_t energy;
        uint8_t velocity;
        bool swimming;
        uint8_t hunger, fatigue, sex; // before
        uint8_t hunger_after, fatigue_after, sex_after;
    } cases[] = {
        {"energy 1279 is hungry", 1279, 0, false, 10, 10, 10, 11, 9, 9},
        {"energy 1280 is not", 1280, 0, false, 10, 10, 10, 9, 9, 10},
        {"hunger stops at 255, the sex drive at 0", 1279, 0, false, 255, 0, 0, 255, 0, 0},
        {"hunger stops at 0", 3000, 0, false, 0, 0, 5, 0, 0, 5},
        {"a swimmer at speed 9 tires by 2", 3000, 9, true, 0, 10, 10, 0, 12, 9},
        {"a walker at speed 9 tires by 1", 3000, 9, false, 0, 10, 10, 0, 11, 9},
        {"speed 8 rests", 3000, 8, true, 0, 10, 10, 0, 9, 10},
        {"fatigue stops at 255", 3000, 9, true, 0, 254, 10, 0, 255, 9},
        {"hungry and fast lose two steps of sex drive", 1000, 20, false, 0, 0, 10, 1, 1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.num = 0;
        being* b = add_ape_aged(0);
        b->stored_energy = c.energy;
        b->velocity = c.velocity;
        b->macro_state = c.swimming ? state_swimming : state_awake;
        b->drives[drive_hunger] = c.hunger;
        b->drives[drive_fatigue] = c.fatigue;
        b->drives[drive_sex] = c.sex;
        drives_cycle(pass, b);
        EXPECT_EQ(b->drives[drive_hunger], c.hunger_after);
        EXPECT_EQ(b->drives[drive_fatigue], c.fatigue_after);
        EXPECT_EQ(b->drives[drive_sex], c.sex_after);
    }
}

// The social drive rises while fewer other apes are within sight range (squared distance
// at most 17,689, 133 units) than the ape is used to, and falls otherwise; `crowding`
// moves one step towards the count and never leaves 1..3.  Heading and land do not
// matter: an ape behind counts as one in front.
// The company is counted the same from the records and, as in the cycle, from the array
// of places.
TEST_F(Drives, CompanyAndCrowding) {
    for (bool from_places : {false, true}) {
        SCOPED_TRACE(from_places ? "from the places" : "from the records");
        company_and_crowding(from_places);
    }
}

void Drives::company_and_crowding(bool from_places) {
    apes.assign(12, being{}); // room for the crowds below
    group.beings = apes.data();
    group.max = static_cast<uint32_t>(apes.size());
    std::vector<uint32_t> places;
    auto social = [&](being* b) {
        places.clear();
        for (uint32_t i = 0; i < group.num; i++) {
            places.push_back(ape_place_of(&group.beings[i]));
        }
        pass.places = from_places ? places.data() : nullptr;
        drives_social(b, pass);
        pass.places = nullptr;
    };
    const struct {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> others; // offsets from the ape
        uint8_t crowding, social;
        uint8_t crowding_after, social_after;
    } cases[] = {
        {"alone and used to one", {}, 1, 10, 1, 11},
        {"squared distance 17,690 is not company", {{133, 1}}, 1, 10, 1, 11},
        {"17,689 is", {{133, 0}}, 1, 10, 1, 9},
        {"134 along one axis is not", {{0, -134}}, 1, 10, 1, 11},
        {"so is 17,672 behind on both axes", {{-94, -94}}, 1, 10, 1, 9},
        {"the meeting range is not", {{1000, 0}}, 1, 10, 1, 11},
        {"three near: used to more", {{0, 0}, {100, 0}, {-100, 50}}, 1, 10, 2, 9},
        {"three near and used to three", {{0, 0}, {100, 0}, {-100, 50}}, 3, 10, 3, 9},
        {"five near of seven",
         {{0, 0}, {133, 0}, {0, 134}, {-133, 0}, {-94, -94}, {500, 0}, {0, -133}},
         1,
         10,
         2,
         9},
        {"one near and used to three", {{10, 10}}, 3, 10, 2, 11},
        {"alone and used to two", {}, 2, 10, 1, 11},
        {"a damaged 0 comes back to 1", {}, 0, 10, 1, 9},
        {"a damaged 200 comes back to 3", {}, 200, 10, 3, 11},
        {"the drive stops at 255", {}, 1, 255, 1, 255},
        {"the drive stops at 0", {{0, 0}}, 1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.num = 0;
        being* b = add_ape();
        b->location[0] = 16000;
        b->location[1] = 16000;
        b->crowding = c.crowding;
        b->drives[drive_social] = c.social;
        for (const auto& [dx, dy] : c.others) {
            being* o = add_ape();
            o->location[0] = static_cast<uint16_t>(16000 + dx);
            o->location[1] = static_cast<uint16_t>(16000 + dy);
        }
        social(b);
        EXPECT_EQ(b->crowding, c.crowding_after);
        EXPECT_EQ(b->drives[drive_social], c.social_after);
    }
    // Along one row: the distance does not wrap (an ape across the map's edge, two units
    // away the short way round, is far; one at the same edge is near), and places off the
    // map, as only a damaged file gives, are counted by their values too.
    const struct {
        const char* what;
        uint16_t x;
        std::vector<uint16_t> others;
        uint8_t crowding, social_after, crowding_after;
    } rows[] = {
        {"across the edge is far", 0, {32766}, 1, 11, 1},
        {"at the same edge is near", 0, {2}, 1, 9, 1},
        {"seven of eight near, four of them past 32,767",
         32760,
         {32760, 32820, 32860, 32900, 32710, 32627, 32768, 32780},
         1,
         9,
         2},
        {"65,530 is far from 10, though 16 from it in 16 bits",
         10,
         {65530, 20, 30, 65535, 65526, 65520, 65534},
         3,
         11,
         2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        group.num = 0;
        being* b = add_ape();
        b->location[0] = r.x;
        b->location[1] = 16000;
        b->drives[drive_social] = 10;
        b->crowding = r.crowding;
        for (uint16_t x : r.others) {
            being* o = add_ape();
            o->location[0] = x;
            o->location[1] = 16000;
        }
        social(b);
        EXPECT_EQ(b->drives[drive_social], r.social_after);
        EXPECT_EQ(b->crowding, r.crowding_after);
    }
}

// The sex drive's own step: nothing until the ape is older than 30 days; then it falls in
// sleep and rises awake (drowsy included), a pregnancy damps it towards 16, and a mate
// search ends once the drive is below 100.
TEST_F(Drives, SexDriveByAgeSleepAndPregnancy) {
    const struct {
        const char* what;
        int32_t age;
        uint8_t level;
        bool pregnant;
        uint8_t sex;
        uint16_t goal;
        uint8_t sex_after;
        uint16_t goal_after;
    } cases[] = {
        {"30 days old: no change", 30, awake_fully, false, 50, 0, 50, 0},
        {"31 days old: rises awake", 31, awake_fully, false, 50, 0, 51, 0},
        {"drowsy is awake", 31, awake_drowsy, false, 50, 0, 51, 0},
        {"falls asleep", 31, awake_asleep, false, 50, 0, 49, 0},
        {"stops at 0", 31, awake_asleep, false, 0, 0, 0, 0},
        {"stops at 255", 31, awake_fully, false, 255, 0, 255, 0},
        {"pregnant: 15 rises to 16 and falls back", 31, awake_fully, true, 15, 0, 15, 0},
        {"pregnant: 14 rises to 15 and stays", 31, awake_fully, true, 14, 0, 15, 0},
        {"pregnant: 99 stays", 31, awake_fully, true, 99, 0, 99, 0},
        {"a search ends below 100", 31, awake_asleep, false, 100, goal_mate, 99, goal_none},
        {"at 100 it goes on", 31, awake_asleep, false, 101, goal_mate, 100, goal_mate},
        {"a pregnant searcher at 100 keeps its search", 31, awake_fully, true, 100, goal_mate, 100,
         goal_mate},
        {"other goals stay", 31, awake_asleep, false, 50, 1, 49, 1},
        {"a young ape keeps its search", 10, awake_asleep, false, 50, goal_mate, 50, goal_mate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.num = 0;
        being* b = add_ape_aged(c.age);
        b->drives[drive_sex] = c.sex;
        b->goal[0] = c.goal;
        if (c.pregnant) {
            b->date_of_conception[0] = 90;
        }
        drives_sex(b, c.level, pass);
        EXPECT_EQ(b->drives[drive_sex], c.sex_after);
        EXPECT_EQ(b->goal[0], c.goal_after);
    }
}

// Age counts days across millennia: born on the last day of millennium 0, an ape is 31
// days old on day 30 of millennium 1.
TEST_F(Drives, AgeAcrossMillennia) {
    being* b = add_ape();
    clock(600, 30, 1);
    b->date_of_birth[0] = 36399;
    b->date_of_birth[1] = 0;
    b->drives[drive_sex] = 50;
    drives_sex(b, awake_fully, pass);
    EXPECT_EQ(b->drives[drive_sex], 51);
    clock(600, 29, 1);
    drives_sex(b, awake_fully, pass);
    EXPECT_EQ(b->drives[drive_sex], 51);
}

// The trait reads nucleotide 1 + 4 × N(29) + N(17) and searches when it is odd.
TEST_F(Drives, MateSearchTrait) {
    const struct {
        const char* what;
        uint32_t n29, n17, k, value;
        bool searcher;
    } cases[] = {
        {"N(1) = 0", 0, 0, 1, 0, false},
        {"N(1) = 1", 0, 0, 1, 1, true},
        {"N(1) = 3", 0, 0, 1, 3, true},
        {"N(7) = 3 by 1 + 4 + 2", 1, 2, 7, 3, true},
        {"N(7) = 2", 1, 2, 7, 2, false},
        {"N(16) = 1 by 1 + 12 + 3", 3, 3, 16, 1, true},
        {"N(1) is not read then", 3, 3, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.num = 0;
        being* b = add_ape();
        set_nucleotide(b, 29, c.n29);
        set_nucleotide(b, 17, c.n17);
        set_nucleotide(b, c.k, c.value);
        EXPECT_EQ(drives_mate_searcher(b), c.searcher);
    }
}

// An awake adult searcher whose drive passes 100 in this cycle sets its goal at once:
// the ape of its first "Mated with" memory of its own, else the most attractive ape of
// entries 1..5 (the first on a tie), and remembers "Searched for mate".  No draws.
TEST_F(Drives, MateSearchChoosesTheMate) {
    being* b = add_ape_aged(60);
    being* mate = add_ape();
    being* first = add_ape();
    being* second = add_ape();
    b->drives[drive_sex] = drives_mate_threshold;
    make_searcher(b);

    auto memory_of_mating = [&](int32_t index, const being* subject, const being* other) {
        episodic_memory_entry& e = b->episodic[index];
        e.event = event_mate;
        e.affect = 16384 + 500;
        e.first_name[0] = ape_first_name_code(subject);
        e.family_name[0] = ape_family_name_code(subject);
        e.first_name[1] = ape_first_name_code(other);
        e.family_name[1] = ape_family_name_code(other);
    };
    const struct {
        const char* what;
        bool memory;
        uint8_t a1, a2, a3; // attraction in entries 1, 2 and 3
        const being* sought;
    } cases[] = {
        {"the last mate, before attraction", true, 10, 200, 0, mate},
        {"the most attractive", false, 10, 200, 30, first},
        {"the first on a tie; attraction 0 does not count", false, 0, 40, 40, first},
        {"none when nobody attracts", false, 0, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (episodic_memory_entry& e : b->episodic) {
            e = episodic_memory_entry{};
            e.affect = 16384;
        }
        // A mating remembered about someone else does not count, and comes first.
        memory_of_mating(0, mate, second);
        if (c.memory) {
            memory_of_mating(3, b, mate);
        }
        attracted(b, 1, second, c.a1);
        attracted(b, 2, first, c.a2);
        attracted(b, 3, mate, c.a3);
        b->drives[drive_sex] = drives_mate_threshold;
        b->goal[0] = goal_none;
        std::vector<uint16_t> seed_before = state(b->seed);

        drives_sex(b, awake_fully, pass);

        EXPECT_EQ(b->drives[drive_sex], drives_mate_threshold + 1);
        EXPECT_EQ(state(b->seed), seed_before);
        int32_t searches = 0;
        for (const episodic_memory_entry& e : b->episodic) {
            if (e.event == event_seek_mate) {
                searches++;
                EXPECT_EQ(e.affect, 16384 + 600);
                EXPECT_TRUE(e.first_name[0] == ape_first_name_code(b) &&
                            e.family_name[0] == ape_family_name_code(b));
                EXPECT_TRUE(c.sought != nullptr &&
                            e.first_name[1] == ape_first_name_code(c.sought) &&
                            e.family_name[1] == ape_family_name_code(c.sought));
            }
        }
        if (c.sought == nullptr) {
            EXPECT_EQ(b->goal[0], goal_none);
            EXPECT_EQ(searches, 0);
            continue;
        }
        EXPECT_EQ(searches, 1);
        EXPECT_EQ(b->goal[0], goal_mate);
        EXPECT_EQ(b->goal[1], ape_first_name_code(c.sought));
        EXPECT_EQ(b->goal[2], ape_family_name_code(c.sought));
        EXPECT_EQ(b->goal[3], goal_mate_minutes);
    }
}

// What holds a search back: a drive that does not pass 100, another goal, no trait.
TEST_F(Drives, MateSearchNeedsDriveGoalAndTrait) {
    const struct {
        const char* what;
        uint8_t sex;
        uint16_t goal;
        bool searcher;
        uint16_t goal_after;
    } cases[] = {
        {"drive 99 reaches only 100", 99, goal_none, true, goal_none},
        {"drive 100 reaches 101", 100, goal_none, true, goal_mate},
        {"a location goal comes first", 100, 1, true, 1},
        {"no trait", 100, goal_none, false, goal_none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        group.num = 0;
        being* b = add_ape_aged(60);
        being* other = add_ape();
        if (c.searcher) {
            make_searcher(b);
        }
        attracted(b, 1, other, 50);
        b->drives[drive_sex] = c.sex;
        b->goal[0] = c.goal;
        drives_sex(b, awake_fully, pass);
        EXPECT_EQ(b->goal[0], c.goal_after);
        EXPECT_EQ(b->episodic[0].event == event_seek_mate, c.goal_after == goal_mate);
    }
}

// The whole pass in its order: the search of step 3 sees the drive before fatigue's fall
// in step 4, so a tiring ape at 100 still starts a search and ends the cycle at 100.
TEST_F(Drives, CycleOrder) {
    being* b = add_ape_aged(60);
    being* other = add_ape();
    other->location[0] = 30000; // far away: no company
    make_searcher(b);
    attracted(b, 1, other, 50);
    b->crowding = 1;
    b->drives[drive_sex] = 100;
    b->velocity = 20;
    drives_cycle(pass, b);
    EXPECT_EQ(b->drives[drive_sex], 100);
    EXPECT_EQ(b->goal[0], goal_mate);
    EXPECT_EQ(b->drives[drive_social], 1);
    EXPECT_EQ(b->drives[drive_fatigue], 1);
    EXPECT_EQ(b->drives[drive_hunger], 0);
}

} // namespace
} // namespace kivaro

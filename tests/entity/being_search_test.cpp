// The searches of the being cycle skip the sight test for apes out of sight range; these
// tests hold them to the full searches on many random crowds, rough land and weather, so
// that the same ape is found, at the same distance, with the same ties kept.
#include "sim/entity/being_cycle.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/land.h"

#include "small_world.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace kivaro {
namespace {

constexpr int32_t crowds = 300;
constexpr uint32_t crowd_size = 40;

class BeingSearch : public test_world::SmallWorld {
  protected:
    // Rough land around the sea level, so that lines of sight are cut by hills, and a
    // weather field of every kind, including the unknown that blocks every view.
    static void SetUpTestSuite() {
        SmallWorld::SetUpTestSuite();
        std::mt19937 random(20261222);
        for (uint8_t& height : world_land->topography) {
            height = static_cast<uint8_t>(115 + random() % 40);
        }
        const int32_t pressures[] = {0, 40000, 100000, -1};
        for (int32_t& pressure : world_land->weather_pressure) {
            uint32_t pick = random() % 16;
            pressure = pressures[pick < 12 ? 0 : pick - 12];
        }
    }

    // A crowd packed into a window a few sight ranges wide, which now and then straddles
    // an edge of the map; each ape with a heading, a sex, one of a few names, and a goal
    // or an attended entry that may name another of the crowd.
    // With `damaged`, about one ape in eight stands off the map (a coordinate of 32,768 or
    // more), as only a damaged file could leave it.
    void make_crowd(std::mt19937& random, uint32_t size = crowd_size, bool damaged = false) {
        world_land->tide_level = static_cast<uint8_t>(118 + random() % 21);
        const uint16_t times[] = {100, 352, 600, 1183, 1200};
        world_land->time = times[random() % 5];
        make_room(size);
        group.num = size;
        int32_t left = static_cast<int32_t>(random() % 32768);
        int32_t top = static_cast<int32_t>(random() % 32768);
        int32_t span = 100 + static_cast<int32_t>(random() % 500);
        for (being& b : apes) {
            b.location[0] = static_cast<uint16_t>((left + random() % span) & 32767);
            b.location[1] = static_cast<uint16_t>((top + random() % span) & 32767);
            b.direction_facing = static_cast<uint8_t>(random());
            b.stored_energy = 3000;
            b.genetics[0] = static_cast<uint16_t>(random() & 0xFFFF);
            b.genetics[1] = static_cast<uint16_t>(random() & 0xFFFF);
            b.social[0].first_name[1] = static_cast<uint16_t>(random() % 4 + 768 * (random() % 2));
            b.social[0].family_name[1] = static_cast<uint16_t>(random() % 3);
            physiology_init(&b);
        }
        if (damaged) {
            for (being& b : apes) {
                // Half of them one map width from where they were, which the wrap of the
                // sight bound folds back onto the crowd.
                uint16_t off =
                    random() % 2 == 0 ? 0x8000 : static_cast<uint16_t>(0x8000 | random());
                if (random() % 8 == 0) {
                    b.location[random() % 2] |= off;
                }
            }
        }
        for (being& b : apes) {
            const being& named = apes[random() % size];
            if (random() % 2 == 0) {
                b.goal[0] = 2;
                b.goal[1] = named.social[0].first_name[1];
                b.goal[2] = named.social[0].family_name[1];
            }
            b.attention[0] = static_cast<uint8_t>(random() % 14);
            social_graph_entry& entry = b.social[b.attention[0] % 12];
            if (b.attention[0] % 12 != 0) {
                entry.first_name[1] = named.social[0].first_name[1];
                entry.family_name[1] = named.social[0].family_name[1];
                entry.relationship = 2;
            }
        }
    }

    static void expect_same(const ape_nearest& fast, const ape_nearest& full, int32_t crowd,
                            uint32_t i, const char* search) {
        EXPECT_EQ(fast.observer, full.observer) << search << " crowd " << crowd << " ape " << i;
        EXPECT_EQ(fast.social_entry, full.social_entry) << search << " crowd " << crowd;
        EXPECT_EQ(fast.opposite, full.opposite) << search << " crowd " << crowd << " ape " << i;
        EXPECT_EQ(fast.opposite_distance, full.opposite_distance) << search << " crowd " << crowd;
        EXPECT_EQ(fast.same, full.same) << search << " crowd " << crowd << " ape " << i;
        EXPECT_EQ(fast.same_distance, full.same_distance) << search << " crowd " << crowd;
    }

    // The searches of every ape of the crowd over the places kept as the being cycle keeps
    // them, against the full searches over the records; returns the apes the full nearest
    // search found.
    uint32_t compare_over_places(int32_t crowd) {
        std::vector<uint32_t> places(apes.size());
        for (uint32_t i = 0; i < apes.size(); i++) {
            places[i] = ape_place_of(&apes[i]);
        }
        uint32_t found = 0;
        for (uint32_t i = 0; i < apes.size(); i++) {
            ape_nearest fast{};
            ape_nearest full{};
            pass.places = places.data();
            nearest_apes(pass, &apes[i], &fast);
            pass.places = nullptr;
            nearest_apes_reference(pass, &apes[i], &full);
            expect_same(fast, full, crowd, i, "nearest over the places");
            found += (full.opposite != nullptr) + (full.same != nullptr);
            pass.places = places.data();
            attended_ape(pass, &apes[i], &fast);
            pass.places = nullptr;
            attended_ape_reference(pass, &apes[i], &full);
            expect_same(fast, full, crowd, i, "attended over the places");
        }
        return found;
    }
};

TEST_F(BeingSearch, NearestAndAttendedApesAreThoseOfTheFullSearch) {
    std::mt19937 random(7);
    uint32_t nearest_found = 0;
    uint32_t attended_found = 0;
    for (int32_t crowd = 0; crowd < crowds; crowd++) {
        make_crowd(random);
        for (uint32_t i = 0; i < crowd_size; i++) {
            ape_nearest fast{};
            ape_nearest full{};
            nearest_apes(pass, &apes[i], &fast);
            nearest_apes_reference(pass, &apes[i], &full);
            expect_same(fast, full, crowd, i, "nearest");
            nearest_found += (full.opposite != nullptr) + (full.same != nullptr);
            attended_ape(pass, &apes[i], &fast);
            attended_ape_reference(pass, &apes[i], &full);
            expect_same(fast, full, crowd, i, "attended");
            attended_found += (full.opposite != nullptr) + (full.same != nullptr);
        }
    }
    // The crowds are dense enough that the searches find apes, and sparse enough that
    // they often find none: both kinds of answer were compared.
    EXPECT_GT(nearest_found, crowds * crowd_size / 4);
    EXPECT_LT(nearest_found, crowds * crowd_size * 2 - crowds * crowd_size / 4);
    EXPECT_GT(attended_found, crowds);
}

// While the being cycle runs, the searches read the places it keeps rather than the
// records; in crowds that fill several blocks of 64 and leave odd ends, some apes off the
// map, the same apes are found.
TEST_F(BeingSearch, SearchesOverTheKeptPlacesAreThoseOfTheFullSearch) {
    std::mt19937 random(13);
    uint32_t found = 0;
    for (int32_t crowd = 0; crowd < crowds / 3; crowd++) {
        make_crowd(random, 1 + static_cast<uint32_t>(random() % 150), crowd % 2 == 1);
        found += compare_over_places(crowd);
    }
    EXPECT_GT(found, static_cast<uint32_t>(crowds));

    // Coordinates a 16-bit difference would bring within reach: near 0 and near 65,535,
    // and one map width apart.
    const uint16_t crafted[][2] = {{10, 500},    {65530, 500},   {20, 65530}, {100, 100},
                                   {32868, 100}, {65500, 65500}, {5, 501},    {40, 40}};
    make_crowd(random, 8, false);
    for (uint32_t i = 0; i < 8; i++) {
        apes[i].location[0] = crafted[i][0];
        apes[i].location[1] = crafted[i][1];
    }
    compare_over_places(-1);
}

// Points near the observer, across the edges of the map and anywhere in 32 bits, as a
// script may ask about.
TEST_F(BeingSearch, SightIsThatOfTheFullTestForAnyPoint) {
    std::mt19937 random(11);
    uint32_t seen = 0;
    uint32_t asked = 0;
    for (int32_t crowd = 0; crowd < crowds / 10; crowd++) {
        make_crowd(random);
        for (const being& observer : apes) {
            for (int32_t k = 0; k < 60; k++) {
                int32_t tx = 0;
                int32_t ty = 0;
                switch (k % 3) {
                case 0: // near, within a couple of sight ranges
                    tx = observer.location[0] + static_cast<int32_t>(random() % 400) - 200;
                    ty = observer.location[1] + static_cast<int32_t>(random() % 400) - 200;
                    break;
                case 1: // near one of its copies a map width away
                    tx = observer.location[0] + static_cast<int32_t>(random() % 400) - 200 +
                         32768 * (static_cast<int32_t>(random() % 3) - 1);
                    ty = observer.location[1] + static_cast<int32_t>(random() % 400) - 200 +
                         32768 * (static_cast<int32_t>(random() % 3) - 1);
                    break;
                default: // anything at all
                    tx = static_cast<int32_t>(random());
                    ty = static_cast<int32_t>(random());
                    break;
                }
                uint8_t full = ape_can_see_reference(pass.apes, &observer, tx, ty);
                ASSERT_EQ(ape_can_see(pass.apes, &observer, tx, ty), full)
                    << "observer at " << observer.location[0] << ", " << observer.location[1]
                    << " facing " << int{observer.direction_facing} << ", point " << tx << ", "
                    << ty;
                seen += full;
                asked++;
            }
        }
    }
    EXPECT_GT(seen, asked / 20);
    EXPECT_LT(seen, asked / 2);
}

} // namespace
} // namespace kivaro

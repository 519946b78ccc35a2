// A small world for the tests of what apes remember and do with their hands: one land
// (large, so made once per test program) and a few awake apes standing on it.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"

#include "test_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kivaro::test_world {

constexpr int32_t cell = 64; // location units per map cell

// The lines of the error list, in slot order.
inline std::vector<std::string> error_lines() {
    std::vector<std::string> out;
    char line[error_line_bytes];
    for (int32_t i = 0; i < error_count(); i++) {
        error_line(i, line);
        out.emplace_back(line);
    }
    return out;
}

// Every test starts from flat land at height 150, tide 128, 10:00 on day 100 (daylight,
// so every ape with energy is awake), with an empty error list.
class ApeWorld : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { world_land = new land(); }
    static void TearDownTestSuite() {
        delete world_land;
        world_land = nullptr;
    }

    void SetUp() override {
        flat(150);
        world_land->tide_level = 128;
        clock(600, 100, 0);
        std::memset(world_land->weather_pressure, 0, sizeof(world_land->weather_pressure));
        apes.assign(4, being{});
        group = ape_array{};
        group.land = world_land;
        group.beings = apes.data();
        group.max = static_cast<uint32_t>(apes.size());
    }

    test_context context; // the errors these apes report

    static void flat(uint8_t z) {
        std::memset(world_land->topography, z, sizeof(world_land->topography));
    }
    static void clock(uint16_t minute, uint16_t day, uint16_t millennium) {
        world_land->time = minute;
        world_land->date[0] = day;
        world_land->date[1] = millennium;
    }

    // A male (genome all 0) in the middle of map cell (100, 100), rested and awake, with a
    // name of its own and neutral episodes and preferences.
    being* add_ape() {
        being* b = &apes[group.num++];
        *b = being{};
        b->location[0] = 100 * cell + 32;
        b->location[1] = 100 * cell + 32;
        b->stored_energy = 3000;
        b->height = 2000;
        b->seed[0] = 0x1234;
        b->seed[1] = 0x5678;
        b->social[0].relationship = 1;
        b->social[0].first_name[1] = static_cast<uint16_t>(512 + group.num);
        b->social[0].family_name[1] = static_cast<uint16_t>(65 * group.num);
        for (social_graph_entry& entry : b->social) {
            entry.friend_foe = 127;
        }
        for (episodic_memory_entry& entry : b->episodic) {
            entry.affect = 16384;
        }
        std::memset(b->learned_preference, 127, sizeof b->learned_preference);
        physiology_init(b);
        return b;
    }
    static void put_to_sleep(being* b) { b->stored_energy = 0; }

    // `owner` knows `other` in social graph entry 1, with the given liking.
    static void knows(being* owner, const being* other, uint8_t liking) {
        social_graph_entry& entry = owner->social[1];
        entry.first_name[0] = owner->social[0].first_name[1];
        entry.family_name[0] = owner->social[0].family_name[1];
        entry.first_name[1] = other->social[0].first_name[1];
        entry.family_name[1] = other->social[0].family_name[1];
        entry.friend_foe = liking;
    }

    static std::vector<std::string> errors() { return error_lines(); }

    static land* world_land;
    std::vector<being> apes;
    ape_array group{};
    pass_context pass{group};
};

inline land* ApeWorld::world_land = nullptr;

} // namespace kivaro::test_world

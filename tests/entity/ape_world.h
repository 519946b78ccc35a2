// A small world for the tests of what apes remember and do with their hands: the land of
// the small world and a few awake apes standing on it.
#pragma once

#include "sim/entity/being.h"
#include "sim/entity/physiology.h"

#include "small_world.h"

#include <cstring>
#include <string>
#include <vector>

namespace kivaro::test_world {

// Every test starts from flat land at height 150, tide 128, 10:00 on day 100 (daylight,
// so every ape with energy is awake), with an empty error list.
class ApeWorld : public SmallWorld {
  protected:
    void SetUp() override { start(150, 600, 100, 4); }

    // A male (genome all 0) in the middle of map cell (100, 100), rested and awake, with a
    // name of its own and neutral episodes and preferences.
    being* add_ape() {
        being* b = next_ape();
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
};

} // namespace kivaro::test_world

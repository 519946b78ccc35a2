// A family's world for the tests of pregnancy, birth and kinship: up to twelve apes on
// the flat land of the ape world, each with a genome, a stream and a first name of its own.
#pragma once

#include "sim/entity/reproduction.h"

#include "sim/entity/ape.h"
#include "sim/entity/being.h"
#include "sim/entity/body.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/social.h"

#include "entity/ape_world.h"
#include "entity/draws.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace kivaro::test_world {

inline constexpr uint16_t conceived_on = 100;

// Room for a family of up to twelve; the land's day is set per case.
class Reproduction : public ApeWorld {
  protected:
    void SetUp() override {
        ApeWorld::SetUp();
        make_room(12);
        streams = test_streams::spread_seeds(12);
    }

    // An ape of the given sex, with a genome and a stream of its own, born on `born`.
    being* add(uint8_t sex, uint16_t born) {
        being* b = add_ape();
        uint32_t n = group.num;
        b->genetics[0] = 0x01010100u * n | sex;
        b->genetics[1] = 0x9E3779B9u * n;
        b->genetics[2] = 0x7F4A7C15u * n;
        b->genetics[3] = 0x2545F491u * n;
        b->seed[0] = streams[n][0];
        b->seed[1] = streams[n][1];
        b->social[0].first_name[1] = static_cast<uint16_t>(sex << 8 | n);
        b->date_of_birth[0] = born;
        return b;
    }
    being* add_female(uint16_t born = 0) { return add(sex_female, born); }
    being* add_male(uint16_t born = 0) { return add(sex_male, born); }

    // A mother that conceived by `father` on `conceived_on`.
    static void conceive(being* mother, const being* father) {
        mother->date_of_conception[0] = conceived_on;
        mother->date_of_conception[1] = 0;
        for (int w = 0; w < 4; w++) {
            mother->fetal_genetics[w] = mother->genetics[w] ^ (father->genetics[w] & 0xF0F0F0F0u);
        }
        mother->fetal_genetics[0] = (mother->fetal_genetics[0] & ~3u) | sex_female;
        mother->father_name[0] = ape_first_name_code(father);
        mother->father_name[1] = ape_family_name_code(father);
        mother->child_generation_min = 2;
        mother->child_generation_max = 5;
    }

    // `owner` holds `other` in entry `i` as `relationship`.
    static void kin(being* owner, int i, const being* other, uint8_t relationship) {
        social_graph_entry& e = owner->social[i];
        e.first_name[0] = ape_first_name_code(owner);
        e.family_name[0] = ape_family_name_code(owner);
        e.first_name[1] = ape_first_name_code(other);
        e.family_name[1] = ape_family_name_code(other);
        e.relationship = relationship;
    }

    // The relationship `owner` records for `other`, or -1 when its graph does not hold it.
    static int32_t relation(const being* owner, const being* other) {
        int32_t i = social_find_entry(owner, other);
        return i < 0 ? -1 : owner->social[i].relationship;
    }

    static bool remembers(const being* b, uint8_t event) {
        for (const episodic_memory_entry& e : b->episodic) {
            if (e.event == event) {
                return true;
            }
        }
        return false;
    }

    static void day(uint16_t d) { clock(600, d, 0); }

    pregnancy_outcome step(being* ape, uint16_t state = state_awake) {
        int32_t energy = ape->stored_energy;
        return pregnancy_step(pass, ape, state, &energy);
    }

    std::vector<std::vector<uint16_t>> streams;
};

} // namespace kivaro::test_world

// Mothers due at once: for the tests of births, the first `count` females of the array
// have conceived by the first male two days before the world's first morning, through the
// library's own conception.  A pregnancy takes more than two days, so the births follow
// as soon as the mothers are awake on land.
#pragma once

#include "sim/entity/genetics.h"
#include "sim/entity/social.h"
#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kivaro {

inline void start_pregnancies(const pass_context& pass, uint32_t count) {
    const ape_array& g = pass.apes;
    uint32_t started = 0;
    being* father = nullptr;
    for (uint32_t i = 0; i < g.num && father == nullptr; i++) {
        if (!genome_female(g.beings[i].genetics)) {
            father = &g.beings[i];
        }
    }
    ASSERT_NE(father, nullptr);
    for (uint32_t i = 0; i < g.num && started < count; i++) {
        being* mother = &g.beings[i];
        if (genome_female(mother->genetics)) {
            social_conceive(mother, father, pass);
            mother->date_of_conception[0] = static_cast<uint16_t>(g.land->date[0] - 2);
            started++;
        }
    }
    EXPECT_EQ(started, count);
}

} // namespace kivaro

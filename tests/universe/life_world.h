// Worlds that live: a seed's world on four workers or on one thread, and one whose first
// female founder is due to give birth.
#pragma once

#include "sim/entity/genetics.h"
#include "sim/entity/social.h"
#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace kivaro {

// The world of `seed` on `workers` workers; 0: everything on the calling thread.
inline std::unique_ptr<world> make_world(uint32_t seed, int workers) {
    auto w = std::make_unique<world>(workers > 0 ? workers : 1);
    EXPECT_NE(sim_init(w.get(), seed, init_start, display_area_size, map_frame_offset), nullptr);
    execute_set_serial(&w->exec, workers == 0);
    return w;
}

// Founders are not pregnant and a pregnancy takes more than two days, so a short run
// starts with one: the first female founder has conceived by the first male two days
// before the world's first morning, through the library's own conception.
inline void start_with_a_pregnancy(world* w) {
    const ape_array* g = &w->apes;
    being* mother = nullptr;
    being* father = nullptr;
    for (uint32_t i = 0; i < g->num; i++) {
        being* ape = &g->beings[i];
        if (genome_female(ape->genetics) ? mother == nullptr : father == nullptr) {
            (genome_female(ape->genetics) ? mother : father) = ape;
        }
    }
    ASSERT_NE(mother, nullptr);
    ASSERT_NE(father, nullptr);
    social_conceive(mother, father, world_pass_context(w));
    mother->date_of_conception[0] = static_cast<uint16_t>(g->land->date[0] - 2);
}

} // namespace kivaro

// A world for the benchmarks: a seed's island and founders, grown if asked to a larger
// population of apes made the way the founders are, its clock at noon so that the apes
// are awake and every pass does its full work.
#pragma once

#include "sim/entity/ape.h"
#include "sim/kivaro/math.h"
#include "sim/universe/sim.h"

#include <cstdint>

namespace kivaro {

// The most apes a world holds alive: one slot of the block always stays free for a birth.
constexpr uint32_t bench_most_apes = 647;

struct bench_world {
    world w;
    uint8_t* block = nullptr;

    // With `apes` above the founders' number, more apes are made, each three draws
    // further along a stream of the seed, so that the larger worlds hold grown apes like
    // the first.
    explicit bench_world(uint32_t seed, uint32_t apes = 0, int workers = execute_workers)
        : w(workers) {
        block = sim_init(&w, seed, init_start, display_area_size, map_frame_offset);
        if (block == nullptr) {
            return;
        }
        w.group.land->time = 720;
        simulation_group* g = &w.group;
        uint16_t stream[2] = {static_cast<uint16_t>(seed >> 16), static_cast<uint16_t>(seed)};
        while (g->num < apes && g->num + 1 < g->max) {
            (void)math_random(stream);
            (void)math_random(stream);
            (void)math_random(stream);
            if (ape_create(&g->beings[g->num], nullptr, g->land, g->beings, g->num, stream) != 0) {
                break;
            }
            g->num++;
        }
    }
};

} // namespace kivaro

// A world for the benchmarks: a seed's island and founders, grown if asked to a larger
// population of apes made the way the founders are, its clock at noon so that the apes
// are awake and every pass does its full work.
#pragma once

#include "sim/entity/ape.h"
#include "sim/kivaro/execute.h"
#include "sim/kivaro/math.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"

#include <chrono>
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
        w.apes.land->time = 720;
        ape_array* g = &w.apes;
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

using bench_clock = std::chrono::steady_clock;

inline double seconds_since(bench_clock::time_point start) {
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

// Runs one whole cycle and returns the seconds of the chosen step, run on the calling
// thread alone when `one_thread`; every other step runs as the world's workers run it,
// so each step sees the world as a cycle leaves it.
inline double cycle_timing_step(world* w, uint32_t chosen, bool one_thread) {
    double seconds = 0;
    for (uint32_t step = 0; step < cycle_steps; step++) {
        if (step != chosen) {
            sim_cycle_step(w, step);
            continue;
        }
        execute_set_serial(&w->exec, one_thread);
        auto start = bench_clock::now();
        sim_cycle_step(w, step);
        seconds = seconds_since(start);
        execute_set_serial(&w->exec, false);
    }
    return seconds;
}

// The threads a world's passes run on: its workers and the calling thread.
inline int bench_threads(const world* w) {
    return (w->exec.workers < 1 ? 0 : w->exec.workers) + 1;
}

} // namespace kivaro

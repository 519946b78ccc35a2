// The one world a fuzz target works on: made at its first input, on one thread, from a
// fixed seed, and kept for the whole run.
#pragma once

#include "sim/universe/sim.h"
#include "sim/universe/world.h"

namespace kivaro {

// The world, made current.
inline world* fuzz_world() {
    static world* w = [] {
        auto* made = new world(1);
        if (sim_init(made, 4242, init_start, display_area_size, map_frame_offset) == nullptr) {
            __builtin_trap();
        }
        return made;
    }();
    world_make_current(w);
    return w;
}

} // namespace kivaro

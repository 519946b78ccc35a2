// One frame of both views for a world of 162 founders, as the windowed program draws
// it on every repaint, and the terrain view's share of it.

#include "sim/gui/draw.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "sim/universe/sim.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using namespace kivaro;

constexpr uint32_t founders = 162;

// A world from a fixed seed with its founders.  Where world creation does not yet make
// apes, the founders are placed on dry land from a fixed stream, awake and some speaking,
// so that the frame has the work of a real one.
uint8_t* bench_world() {
    static uint8_t* block = nullptr;
    if (block != nullptr) {
        return block;
    }
    block = sim_init(42, init_start, display_area_size, map_frame_offset);
    if (block == nullptr) {
        return nullptr;
    }
    simulation_group* group = sim_group();
    group->land->time = 600;
    if (group->num == 0) {
        uint16_t seed[2] = {1234, 5678};
        uint32_t n = 0;
        while (n < founders && n < group->max) {
            uint16_t x = math_random(seed) & 32767;
            uint16_t y = math_random(seed) & 32767;
            if (group->land->topography[(y >> 6) * map_dimension + (x >> 6)] <= 140) {
                continue;
            }
            being& ape = group->beings[n++];
            std::memset(&ape, 0, sizeof(ape));
            ape.location[0] = x;
            ape.location[1] = y;
            ape.stored_energy = 3000;
            ape.direction_facing = static_cast<uint8_t>(math_random(seed));
            ape.macro_state = (n % 4 == 0) ? (state_awake | state_speaking) : state_awake;
        }
        group->num = n;
    }
    group->select = group->num ? &group->beings[0] : nullptr;
    return block;
}

// Draws one frame per iteration with `frame(block, turn)`, turning the view a step each
// time so that no two frames sample the same cells.
template <typename frame_function> void run_frames(benchmark::State& state, frame_function frame) {
    uint8_t* block = bench_world();
    if (block == nullptr) {
        state.SkipWithError("no simulation block");
        return;
    }
    uint8_t turn = 0;
    for (auto _ : state) {
        frame(block, turn++);
        benchmark::DoNotOptimize(block[map_frame_offset]);
    }
    state.SetLabel(std::to_string(sim_group()->num) + " apes");
}

void BM_draw_cycle(benchmark::State& state) {
    run_frames(state, draw_cycle);
}
BENCHMARK(BM_draw_cycle)->Unit(benchmark::kMillisecond);

void BM_draw_terrain(benchmark::State& state) {
    run_frames(state, [](uint8_t* block, uint8_t turn) {
        draw_terrain(block + terrain_frame_offset, turn);
    });
}
BENCHMARK(BM_draw_terrain)->Unit(benchmark::kMillisecond);

} // namespace

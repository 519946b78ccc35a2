// One frame of both views for a world of 162 founders, as the windowed program draws
// it on every repaint, and the terrain view's share of it.

#include "sim/gui/draw.h"
#include "sim/universe/sim.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kivaro;

// The world of seed 42 with its founders (162 in a full block), the first selected, and
// the view that draws it.
struct bench_world {
    world w;
    draw_view view;
    uint8_t* block = sim_init(&w, 42, init_start, display_area_size, map_frame_offset);
};

// Draws one frame per iteration with `frame(world, turn)`, turning the view a step each
// time so that no two frames sample the same cells.
template <typename frame_function> void run_frames(benchmark::State& state, frame_function frame) {
    bench_world world;
    if (world.block == nullptr) {
        state.SkipWithError("no simulation block");
        return;
    }
    uint8_t turn = 0;
    for (auto _ : state) {
        frame(world, turn++);
        benchmark::DoNotOptimize(world.block[map_frame_offset]);
    }
    state.SetLabel(std::to_string(world.w.group.num) + " apes");
}

void BM_draw_cycle(benchmark::State& state) {
    run_frames(state, [](bench_world& world, uint8_t turn) {
        draw_cycle(&world.view, &world.w, world.block, turn);
    });
}
BENCHMARK(BM_draw_cycle)->Unit(benchmark::kMillisecond);

void BM_draw_terrain(benchmark::State& state) {
    run_frames(state, [](bench_world& world, uint8_t turn) {
        draw_terrain(&world.view, &world.w.group, world.block + terrain_frame_offset, turn);
    });
}
BENCHMARK(BM_draw_terrain)->Unit(benchmark::kMillisecond);

} // namespace

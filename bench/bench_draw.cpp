// One frame of both views, as the windowed program draws it on every repaint, for the
// 162 founders and for the most apes a world holds, and the terrain view's share of it.

#include "bench_world.h"

#include "sim/gui/draw.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace kivaro;

// The world of seed 42 grown to `apes` (its founders with 0), the first selected, and the
// view that draws it.
struct draw_world {
    bench_world bench;
    draw_view view;
    explicit draw_world(uint32_t apes) : bench(42, apes) {}
};

// Draws one frame per iteration with `frame(world, turn)`, turning the view a step each
// time so that no two frames sample the same cells.
template <typename frame_function> void run_frames(benchmark::State& state, frame_function frame) {
    draw_world world(static_cast<uint32_t>(state.range(0)));
    if (world.bench.block == nullptr) {
        state.SkipWithError("no simulation block");
        return;
    }
    uint8_t turn = 0;
    for (auto _ : state) {
        frame(world, turn++);
        benchmark::DoNotOptimize(world.bench.block[map_frame_offset]);
    }
    state.SetLabel(std::to_string(world.bench.w.apes.num) + " apes");
}

void BM_draw_cycle(benchmark::State& state) {
    run_frames(state, [](draw_world& world, uint8_t turn) {
        draw_cycle(&world.view, &world.bench.w, world.bench.block, turn);
    });
}
BENCHMARK(BM_draw_cycle)->Arg(0)->Arg(bench_most_apes)->Unit(benchmark::kMillisecond);

void BM_draw_terrain(benchmark::State& state) {
    run_frames(state, [](draw_world& world, uint8_t turn) {
        draw_terrain(&world.view, world.bench.w.apes, &world.bench.w.exec,
                     world.bench.block + terrain_frame_offset, turn);
    });
}
BENCHMARK(BM_draw_terrain)->Arg(0)->Arg(bench_most_apes)->Unit(benchmark::kMillisecond);

} // namespace

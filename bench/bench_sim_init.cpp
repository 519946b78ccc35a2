// A new world as a whole: the land's seed words, the island, the weather and the 162
// founders with their genomes, names, programs and bodies.
#include "sim/universe/sim.h"

#include <benchmark/benchmark.h>

namespace {

void bench_sim_init(benchmark::State& state) {
    using namespace kivaro;
    world w;
    if (sim_init(&w, 1, init_start, display_area_size, map_frame_offset) == nullptr) {
        state.SkipWithError("no simulation block");
        return;
    }
    uint32_t seed = 0x5EED0000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            sim_init(&w, seed++, init_new, display_area_size, map_frame_offset));
    }
    state.counters["apes"] = w.apes.num;
}
BENCHMARK(bench_sim_init)->Unit(benchmark::kMillisecond);

} // namespace

// A fixed amount of work for counting instructions: one seed's world made and run for a
// fixed number of cycles on the calling thread alone, once.  Run it under `perf stat -e
// instructions:u` with `--benchmark_filter=BM_serial_cycles/0` (the world made, no cycle)
// and `/200`, and take the difference: the instructions of 200 serial cycles, which a
// change that should not alter what a cycle does must leave within a hair.

#include "bench_world.h"

#include "sim/kivaro/execute.h"
#include "sim/universe/cycle.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kivaro;

constexpr uint32_t bench_seed = 0x2E57C1C1;

void BM_serial_cycles(benchmark::State& state) {
    for (auto _ : state) {
        bench_world bench(bench_seed, 0, 0);
        world* w = &bench.w;
        execute_set_serial(&w->exec, true);
        for (int64_t cycle = 0; cycle < state.range(0); cycle++) {
            sim_cycle(w);
        }
        benchmark::DoNotOptimize(w->block);
    }
    state.counters["threads"] = 1;
}

BENCHMARK(BM_serial_cycles)->Arg(0)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

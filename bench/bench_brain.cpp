// The brain update in time per cell, on one thread: the passes the cycle uses (eight apes
// to a group in vector lanes, with 1, 2 or 4 groups in one loop, or sixteen to a group
// with 1 or 2), the portable sweep ape
// by ape, and the plain reference they are all held to, each on the same 32 random
// brains with the creation weights, asleep and awake.  "per_cell" is the time of one
// cell of one ape.

#include "sim/entity/brain.h"
#include "sim/entity/brain_lanes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace kivaro;

constexpr int bench_apes = 64; // eight full groups of eight, four of sixteen
constexpr uint16_t creation_weights[6] = {86, 501, 73, 171, 0, 146};

// The same apes for every benchmark: brains from one seed, no land, and energy only when
// awake (drowsy then; only asleep or not matters to the brain).
struct bench_brains {
    std::vector<being> apes;
    ape_array array{};
    pass_context pass{array};

    explicit bench_brains(bool awake) : apes(bench_apes) {
        std::mt19937 random(0x6B72);
        for (being& ape : apes) {
            std::memset(&ape, 0, sizeof(being));
            for (uint8_t& cell : ape.brain) {
                cell = static_cast<uint8_t>(random());
            }
            std::memcpy(ape.brain_state, creation_weights, sizeof(ape.brain_state));
            ape.stored_energy = awake ? 100 : 0;
        }
        array.beings = apes.data();
        array.num = bench_apes;
        array.max = bench_apes;
    }
};

void count_cells(benchmark::State& state) {
    double cells = static_cast<double>(state.iterations()) * bench_apes * brain_volume;
    state.counters["per_cell"] =
        benchmark::Counter(cells, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(static_cast<int64_t>(cells));
}

void run_brains(benchmark::State& state, void (*pass)(const pass_context&, being*)) {
    bench_brains brains(state.range(0) != 0);
    for (auto _ : state) {
        for (being& ape : brains.apes) {
            pass(brains.pass, &ape);
        }
        benchmark::ClobberMemory();
    }
    count_cells(state);
    state.SetLabel(state.range(0) != 0 ? "awake" : "asleep");
}

// Arguments: awake, the lanes of a group (8 or 16), groups in one loop.
void BM_brain_lanes(benchmark::State& state) {
    brain_path path = state.range(1) == 16 ? brain_path::avx512 : brain_path::avx2;
    if (!brain_path_available(path)) {
        state.SkipWithError("no vectors this wide on this processor");
        return;
    }
    bench_brains brains(state.range(0) != 0);
    uint32_t groups = static_cast<uint32_t>(state.range(2));
    for (auto _ : state) {
        brain_cycle_run(brains.pass, brains.apes.data(), bench_apes, path, groups);
        benchmark::ClobberMemory();
    }
    count_cells(state);
    state.SetLabel(state.range(0) != 0 ? "awake" : "asleep");
}
BENCHMARK(BM_brain_lanes)
    ->ArgsProduct({{0, 1}, {8}, {1, 2, 4}})
    ->ArgsProduct({{0, 1}, {16}, {1, 2, 3, 4}})
    ->ArgNames({"awake", "lanes", "groups"})
    ->Unit(benchmark::kMicrosecond);

void BM_brain_cycle(benchmark::State& state) {
    run_brains(state, brain_cycle);
}
BENCHMARK(BM_brain_cycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_brain_cycle_reference(benchmark::State& state) {
    run_brains(state, brain_cycle_reference);
}
BENCHMARK(BM_brain_cycle_reference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

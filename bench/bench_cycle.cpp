// One simulated minute for the founding population, and where its time goes: the whole
// cycle, then each of its steps timed inside real cycles; and the whole cycle of worlds
// of twice and four times as many apes, to show how the cost grows with the population.

#include "sim/entity/ape.h"
#include "sim/kivaro/execute.h"
#include "sim/kivaro/math.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace kivaro;

constexpr uint32_t bench_seed = 0x2E57C1C1;

// A world of the bench seed, its clock set to noon so that the apes are awake and the
// being cycle does its full work.  With `apes` above the founders' number, more apes are
// made the way the founders are (each three draws further along a stream of the seed),
// so that the larger worlds hold grown apes like the first.
struct bench_world {
    world w;
    explicit bench_world(uint32_t apes = 0) {
        sim_init(&w, bench_seed, init_start, display_area_size, map_frame_offset);
        w.group.land->time = 720;
        simulation_group* g = &w.group;
        uint16_t stream[2] = {static_cast<uint16_t>(bench_seed >> 16),
                              static_cast<uint16_t>(bench_seed & 0xFFFF)};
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

void BM_sim_cycle(benchmark::State& state) {
    bench_world bench;
    world* w = &bench.w;
    execute_set_serial(&w->exec, state.range(0) != 0);
    for (auto _ : state) {
        sim_cycle(w);
    }
    state.counters["apes"] = w->group.num;
    state.SetLabel(state.range(0) != 0 ? "one thread" : "four workers");
}
BENCHMARK(BM_sim_cycle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole cycle on four workers for 162, 324 and 647 apes (the most a world holds:
// one slot of the 648 always stays free for a birth).
void BM_sim_cycle_population(benchmark::State& state) {
    bench_world bench(static_cast<uint32_t>(state.range(0)));
    world* w = &bench.w;
    for (auto _ : state) {
        sim_cycle(w);
    }
    state.counters["apes"] = w->group.num;
}
BENCHMARK(BM_sim_cycle_population)->Arg(162)->Arg(324)->Arg(647)->Unit(benchmark::kMicrosecond);

// Every iteration runs a whole cycle, so each step sees the world as a cycle leaves it;
// only the chosen step is timed.  The count of cycles is fixed: a step that takes next
// to no time would otherwise run cycles without end to fill the minimum time.
void BM_cycle_step(benchmark::State& state) {
    bench_world bench;
    world* w = &bench.w;
    auto chosen = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        double seconds = 0;
        for (uint32_t step = 0; step < cycle_steps; step++) {
            if (step != chosen) {
                sim_cycle_step(w, step);
                continue;
            }
            auto start = std::chrono::steady_clock::now();
            sim_cycle_step(w, step);
            auto end = std::chrono::steady_clock::now();
            seconds = std::chrono::duration<double>(end - start).count();
        }
        state.SetIterationTime(seconds);
    }
    state.counters["apes"] = w->group.num;
    state.SetLabel(sim_cycle_step_name(chosen));
}
BENCHMARK(BM_cycle_step)
    ->DenseRange(0, cycle_steps - 1)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

} // namespace

// One simulated minute for the founding population on one thread and on four workers,
// with the share of it that runs on the calling thread alone; where the time of a cycle
// goes, step by step; a whole simulated day; and the cycle of larger worlds, up to the
// most apes a world holds, to show how the cost grows with the population.

#include "bench_world.h"

#include "sim/kivaro/execute.h"
#include "sim/universe/cycle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

namespace {

using namespace kivaro;

constexpr uint32_t bench_seed = 0x2E57C1C1;

// Arg 1: every item on the calling thread; arg 4: the four workers.  The counter
// `calling_thread` is the share of the cycle spent in the steps that post no work (the
// being pass with its meetings and births, the death pass, the clock and weather): what
// no number of workers takes down.
void BM_sim_cycle(benchmark::State& state) {
    bench_world bench(bench_seed);
    world* w = &bench.w;
    bool one_thread = state.range(0) == 1;
    execute_set_serial(&w->exec, one_thread);
    double total = 0;
    double calling = 0;
    for (auto _ : state) {
        auto cycle_start = bench_clock::now();
        world_make_current(w);
        for (uint32_t step = 0; step < cycle_steps; step++) {
            auto start = bench_clock::now();
            if (sim_cycle_step(w, step) == 0) {
                calling += seconds_since(start);
            }
        }
        total += seconds_since(cycle_start);
    }
    state.counters["apes"] = w->apes.num;
    if (!one_thread) {
        state.counters["calling_thread"] = total > 0 ? calling / total : 0;
    }
    state.SetLabel(one_thread ? "one thread" : "four workers");
}
BENCHMARK(BM_sim_cycle)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// One world whose cycles go in turns of 25 to the calling thread alone and to the four
// workers, so that both see nearly the same apes and whatever else the machine is doing
// falls on both alike; the turns are long enough that moving the apes' memory between the
// caches of one thread and of five, at each change, costs little.  The counter `speedup`
// is the one thread's time over the four workers'.
void BM_sim_cycle_side_by_side(benchmark::State& state) {
    constexpr int turn = 25;
    bench_world bench(bench_seed);
    world* w = &bench.w;
    double one_thread = 0;
    double four_workers = 0;
    for (auto _ : state) {
        for (bool serial : {true, false}) {
            execute_set_serial(&w->exec, serial);
            auto start = bench_clock::now();
            for (int cycle = 0; cycle < turn; cycle++) {
                sim_cycle(w);
            }
            (serial ? one_thread : four_workers) += seconds_since(start);
        }
    }
    execute_set_serial(&w->exec, false);
    auto cycles = static_cast<double>(state.iterations()) * turn;
    state.counters["apes"] = w->apes.num;
    state.counters["one_thread_us"] = cycles > 0 ? one_thread / cycles * 1e6 : 0;
    state.counters["four_workers_us"] = cycles > 0 ? four_workers / cycles * 1e6 : 0;
    state.counters["speedup"] = four_workers > 0 ? one_thread / four_workers : 0;
}
BENCHMARK(BM_sim_cycle_side_by_side)->Iterations(40)->Unit(benchmark::kMicrosecond);

// How the cycle scales with the workers: one world, whose cycles go in turns of 10 to
// the calling thread alone and to 1, 2, 4, 8 and 14 workers (each count started afresh
// for its turn), so that every count sees nearly the same apes and whatever else the
// machine is doing falls on all alike.  A count above the cores less one is run as that
// many; the counters `threads_N` say how many threads the turn of N workers had (its
// workers and the calling thread), `us_N` its cycle and `speedup_N` one thread's cycle
// over it.  Arg: the apes.
void BM_sim_cycle_scaling(benchmark::State& state) {
    constexpr int turn = 10;
    constexpr int counts[] = {0, 1, 2, 4, 8, 14}; // 0: the calling thread alone
    constexpr int kinds = static_cast<int>(std::size(counts));
    bench_world bench(bench_seed, static_cast<uint32_t>(state.range(0)));
    world* w = &bench.w;
    int most = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    double seconds[kinds] = {};
    int threads[kinds] = {};
    for (auto _ : state) {
        for (int k = 0; k < kinds; k++) {
            int workers = std::min(counts[k] == 0 ? 1 : counts[k], most);
            state.PauseTiming();
            if (w->exec.workers != workers) {
                execute_close(&w->exec);
                execute_set_workers(&w->exec, workers);
                execute_init(&w->exec);
            }
            execute_set_serial(&w->exec, counts[k] == 0);
            threads[k] = counts[k] == 0 ? 1 : bench_threads(w);
            state.ResumeTiming();
            auto start = bench_clock::now();
            for (int cycle = 0; cycle < turn; cycle++) {
                sim_cycle(w);
            }
            seconds[k] += seconds_since(start);
        }
    }
    execute_set_serial(&w->exec, false);
    auto cycles = static_cast<double>(state.iterations()) * turn;
    state.counters["apes"] = w->apes.num;
    for (int k = 0; k < kinds; k++) {
        std::string n = counts[k] == 0 ? "one_thread" : std::to_string(counts[k]);
        double us = cycles > 0 ? seconds[k] / cycles * 1e6 : 0;
        state.counters["us_" + n] = us;
        if (counts[k] != 0) {
            state.counters["threads_" + n] = threads[k];
            state.counters["speedup_" + n] = seconds[k] > 0 ? seconds[0] / seconds[k] : 0;
        }
    }
}
BENCHMARK(BM_sim_cycle_scaling)
    ->Arg(162)
    ->Arg(bench_most_apes)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The whole cycle for 162, 324 and 647 apes on four workers, and for 162 and 647 on
// eight.  Args: the apes, the workers.
void BM_sim_cycle_population(benchmark::State& state) {
    bench_world bench(bench_seed, static_cast<uint32_t>(state.range(0)),
                      static_cast<int>(state.range(1)));
    world* w = &bench.w;
    for (auto _ : state) {
        sim_cycle(w);
    }
    state.counters["apes"] = w->apes.num;
    state.counters["threads"] = bench_threads(w);
}
BENCHMARK(BM_sim_cycle_population)
    ->Args({162, 4})
    ->Args({324, 4})
    ->Args({bench_most_apes, 4})
    ->Args({162, 8})
    ->Args({bench_most_apes, 8})
    ->ArgNames({"apes", "workers"})
    ->Unit(benchmark::kMicrosecond);

// One simulated day, 1440 cycles, on four workers, from the founders at noon; the counter
// `year_minutes` is what a year of 364 such days would take.
void BM_sim_day(benchmark::State& state) {
    bench_world bench(bench_seed);
    world* w = &bench.w;
    double total = 0;
    for (auto _ : state) {
        auto start = bench_clock::now();
        for (int minute = 0; minute < 1440; minute++) {
            sim_cycle(w);
        }
        total += seconds_since(start);
    }
    state.counters["apes"] = w->apes.num;
    state.counters["year_minutes"] =
        state.iterations() > 0 ? total / static_cast<double>(state.iterations()) * 364 / 60 : 0;
}
BENCHMARK(BM_sim_day)->Iterations(2)->Unit(benchmark::kSecond);

// Every iteration runs a whole cycle, so each step sees the world as a cycle leaves it;
// only the chosen step is timed.  The count of cycles is fixed: a step that takes next
// to no time would otherwise run cycles without end to fill the minimum time.  Args:
// the step, the apes, the workers.
void BM_cycle_step(benchmark::State& state) {
    bench_world bench(bench_seed, static_cast<uint32_t>(state.range(1)),
                      static_cast<int>(state.range(2)));
    world* w = &bench.w;
    auto chosen = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        state.SetIterationTime(cycle_timing_step(w, chosen, false));
    }
    state.counters["apes"] = w->apes.num;
    state.counters["threads"] = bench_threads(w);
    state.SetLabel(sim_cycle_step_name(chosen));
}

// The brain step, most of a cycle, alone on one thread and on the four workers: how well
// it spreads.  Args: 1 or 4, the apes.
void BM_cycle_brain_spread(benchmark::State& state) {
    bench_world bench(bench_seed, static_cast<uint32_t>(state.range(1)));
    world* w = &bench.w;
    bool one_thread = state.range(0) == 1;
    for (auto _ : state) {
        state.SetIterationTime(cycle_timing_step(w, cycle_brain, one_thread));
    }
    state.counters["apes"] = w->apes.num;
    state.SetLabel(one_thread ? "one thread" : "four workers");
}
BENCHMARK(BM_cycle_brain_spread)
    ->Args({1, 162})
    ->Args({4, 162})
    ->Args({1, bench_most_apes})
    ->Args({4, bench_most_apes})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// The being step with its look-ahead on the workers and as the plain serial pass, in
// turns of 10 cycles on one world, so that both see nearly the same apes and the same
// load of the machine.  `serial_us` is the plain pass, `look_ahead_us` the pass with its
// look-ahead, `speedup` the one over the other.  Arg: the apes.
void BM_cycle_being_look_ahead(benchmark::State& state) {
    constexpr int turn = 10;
    bench_world bench(bench_seed, static_cast<uint32_t>(state.range(0)));
    world* w = &bench.w;
    world_make_current(w);
    double seconds[2] = {};
    for (auto _ : state) {
        for (bool look : {true, false}) {
            w->cycle.look_ahead.enabled = look;
            for (int cycle = 0; cycle < turn; cycle++) {
                seconds[look ? 1 : 0] += cycle_timing_step(w, cycle_being, false);
            }
        }
    }
    w->cycle.look_ahead.enabled = true;
    auto cycles = static_cast<double>(state.iterations()) * turn;
    state.counters["apes"] = w->apes.num;
    state.counters["threads"] = bench_threads(w);
    state.counters["serial_us"] = cycles > 0 ? seconds[0] / cycles * 1e6 : 0;
    state.counters["look_ahead_us"] = cycles > 0 ? seconds[1] / cycles * 1e6 : 0;
    state.counters["speedup"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0;
}
BENCHMARK(BM_cycle_being_look_ahead)
    ->Arg(162)
    ->Arg(bench_most_apes)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

template <int64_t apes, int64_t workers> void every_step(benchmark::internal::Benchmark* b) {
    for (int64_t step = 0; step < cycle_steps; step++) {
        b->Args({step, apes, workers});
    }
}

BENCHMARK(BM_cycle_step)
    ->Apply(every_step<162, 4>)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_cycle_step)
    ->Apply(every_step<bench_most_apes, 4>)
    ->Apply(every_step<bench_most_apes, 8>)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

} // namespace

// World creation's land work for one seed, and the weather's share of every cycle: the
// cycle as it runs, and each form of its sweep beside the literal one on the same field.

#include "sim/kivaro/land.h"
#include "sim/kivaro/weather_sweep.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace kivaro;

std::unique_ptr<land> bench_land() {
    auto l = std::make_unique<land>();
    l->date[0] = 30;
    l->genetics[0] = 12345;
    l->genetics[1] = 54321;
    return l;
}

// A settled island, as world creation leaves it.
std::unique_ptr<land> settled_land() {
    auto l = bench_land();
    std::vector<uint8_t> scratch(land_scratch_bytes);
    land_init(l.get(), scratch.data(), l->genetics);
    weather_init(l.get());
    return l;
}

// The island, its high-resolution map, the intertidal bitmap and the settled weather.
void BM_land_init_weather_init(benchmark::State& state) {
    auto l = bench_land();
    std::vector<uint8_t> scratch(land_scratch_bytes);
    for (auto _ : state) {
        land_init(l.get(), scratch.data(), l->genetics);
        weather_init(l.get());
        benchmark::DoNotOptimize(l->weather_pressure[0]);
    }
}
BENCHMARK(BM_land_init_weather_init)->Unit(benchmark::kMillisecond);

void BM_weather_cycle(benchmark::State& state) {
    auto l = settled_land();
    for (auto _ : state) {
        weather_cycle(l.get());
        benchmark::DoNotOptimize(l->weather_pressure[0]);
    }
}
BENCHMARK(BM_weather_cycle)->Unit(benchmark::kMicrosecond);

void BM_weather_cycle_literal(benchmark::State& state) {
    auto l = settled_land();
    for (auto _ : state) {
        weather_cycle_reference(l.get());
        benchmark::DoNotOptimize(l->weather_pressure[0]);
    }
}
BENCHMARK(BM_weather_cycle_literal)->Unit(benchmark::kMicrosecond);

void BM_weather_cycle_form(benchmark::State& state) {
    auto sweep = static_cast<weather_sweep>(state.range(0));
    if (!weather_sweep_available(sweep)) {
        state.SkipWithError("this processor lacks the form");
        return;
    }
    auto l = settled_land();
    for (auto _ : state) {
        weather_cycle_with(l.get(), sweep);
        benchmark::DoNotOptimize(l->weather_pressure[0]);
    }
}
BENCHMARK(BM_weather_cycle_form)
    ->ArgName("form")
    ->Arg(weather_sweep_portable)
    ->Arg(weather_sweep_sse2)
    ->Arg(weather_sweep_avx2)
    ->Unit(benchmark::kMicrosecond);

} // namespace

// The weather cycle in each of its forms, on the same settled field: the literal
// row-by-row sweep beside the vector fronts it is measured against.

#include "sim/kivaro/land.h"
#include "sim/kivaro/weather_sweep.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace kivaro;

// A settled island, as world creation leaves it.
std::unique_ptr<land> settled_land() {
    auto l = std::make_unique<land>();
    l->date[0] = 30;
    l->genetics[0] = 12345;
    l->genetics[1] = 54321;
    std::vector<uint8_t> scratch(land_scratch_bytes);
    land_init(l.get(), scratch.data(), l->genetics);
    weather_init(l.get());
    return l;
}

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

// World creation's land work for one seed, and the weather's share of every cycle.

#include "sim/kivaro/land.h"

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
    auto l = bench_land();
    std::vector<uint8_t> scratch(land_scratch_bytes);
    land_init(l.get(), scratch.data(), l->genetics);
    weather_init(l.get());
    for (auto _ : state) {
        weather_cycle(l.get());
        benchmark::DoNotOptimize(l->weather_pressure[0]);
    }
}
BENCHMARK(BM_weather_cycle)->Unit(benchmark::kMicrosecond);

} // namespace

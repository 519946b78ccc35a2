// Saving and opening a whole simulation, for the founding population (162 apes) and for
// a full one (647, the most a file may hold): building the text alone, a save to disk
// (build, write, flush and rename) and an open (read, check, apply, island and weather
// made afresh).  The counters give the file's size.
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace kivaro;

// A world of `apes` apes: the founders, and past them copies of the founders with seeds
// of their own, as a grown population would be.
std::unique_ptr<world> populated(uint32_t apes) {
    auto w = std::make_unique<world>();
    if (sim_init(w.get(), 0x5EED1234, init_start, display_area_size, map_frame_offset) == nullptr) {
        return nullptr;
    }
    ape_array& g = w->apes;
    const uint32_t founders = g.num;
    for (uint32_t i = founders; i < apes && i + 1 < g.max; i++) {
        std::memcpy(&g.beings[i], &g.beings[i % founders], being_size);
        g.beings[i].seed[0] = static_cast<uint16_t>(g.beings[i].seed[0] ^ (i * 7919u));
        g.beings[i].seed[1] = static_cast<uint16_t>(g.beings[i].seed[1] + i);
        g.num = i + 1;
    }
    return w;
}

// The world of the benchmark's argument, or none after skipping the benchmark.
std::unique_ptr<world> bench_world(benchmark::State& state) {
    std::unique_ptr<world> w = populated(static_cast<uint32_t>(state.range(0)));
    if (!w) {
        state.SkipWithError("no simulation block");
    }
    return w;
}

std::string bench_path(int64_t apes) {
    return (std::filesystem::temp_directory_path() /
            ("kivaro-bench-" + std::to_string(::getpid()) + "-" + std::to_string(apes) + ".txt"))
        .string();
}

// The population and the size of the file at `path`, which is then removed.
void file_counters(benchmark::State& state, const world* w, const std::string& path) {
    std::error_code error;
    state.counters["apes"] = w->apes.num;
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path, error));
    std::remove(path.c_str());
}

void bench_file_build(benchmark::State& state) {
    std::unique_ptr<world> w = bench_world(state);
    if (!w) {
        return;
    }
    uint32_t bytes = 0;
    for (auto _ : state) {
        text_buffer_owner buffer(simulation_file_build(w.get()));
        bytes = buffer ? buffer->cursor : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["apes"] = w->apes.num;
    state.counters["file_bytes"] = bytes;
}
BENCHMARK(bench_file_build)->Arg(162)->Arg(647)->Unit(benchmark::kMillisecond);

void bench_file_save(benchmark::State& state) {
    std::unique_ptr<world> w = bench_world(state);
    if (!w) {
        return;
    }
    const std::string path = bench_path(state.range(0));
    for (auto _ : state) {
        if (command_save(w.get(), path.c_str(), nullptr) != 0) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    file_counters(state, w.get(), path);
}
BENCHMARK(bench_file_save)->Arg(162)->Arg(647)->Unit(benchmark::kMillisecond);

void bench_file_open(benchmark::State& state) {
    std::unique_ptr<world> w = bench_world(state);
    if (!w) {
        return;
    }
    const std::string path = bench_path(state.range(0));
    if (command_save(w.get(), path.c_str(), nullptr) != 0) {
        state.SkipWithError("the save failed");
        return;
    }
    for (auto _ : state) {
        if (console_open(w.get(), path.c_str(), nullptr, false) != 0) {
            state.SkipWithError("the open failed");
            break;
        }
    }
    file_counters(state, w.get(), path);
}
BENCHMARK(bench_file_open)->Arg(162)->Arg(647)->Unit(benchmark::kMillisecond);

} // namespace

// Checkpoints of the founding population (162 apes) and of a full island (647), each after
// two hours of life at noon (fresh brains are zeros, which compress to nothing): building
// the file in memory (gathering and compressing the world), a checkpoint to disk (build,
// write, flush and rename) and a resume (read, check, decompress, check again and put in
// place).  The counters give the file's size and its share of the world's bytes.
#include "bench_world.h"

#include "sim/universe/checkpoint.h"
#include "sim/universe/cycle.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kivaro;

std::string bench_path(int64_t apes) {
    return (std::filesystem::temp_directory_path() /
            ("kivaro-bench-" + std::to_string(::getpid()) + "-" + std::to_string(apes) + ".kivaro"))
        .string();
}

// The world's bytes a checkpoint starts from: the land, the ring and the living apes.
double world_bytes(const world* w) {
    return static_cast<double>(sizeof(land) + sizeof(remains) + uint64_t{w->apes.num} * being_size);
}

constexpr int lived_cycles = 120;

// The benchmark's world after its two hours, or none after skipping the benchmark.
std::unique_ptr<bench_world> lived_world(benchmark::State& state) {
    auto b = std::make_unique<bench_world>(0x5EED1234, static_cast<uint32_t>(state.range(0)));
    if (b->block == nullptr) {
        state.SkipWithError("no simulation block");
        return nullptr;
    }
    for (int i = 0; i < lived_cycles; i++) {
        sim_cycle(&b->w);
    }
    return b;
}

void counters(benchmark::State& state, const world* w, uint64_t file_bytes) {
    state.counters["apes"] = w->apes.num;
    state.counters["file_bytes"] = static_cast<double>(file_bytes);
    state.counters["kept"] = static_cast<double>(file_bytes) / world_bytes(w);
}

void bench_checkpoint_build(benchmark::State& state) {
    std::unique_ptr<bench_world> lived = lived_world(state);
    if (!lived) {
        return;
    }
    world* w = &lived->w;
    std::vector<uint8_t> file;
    for (auto _ : state) {
        if (checkpoint_build(w, &file) != 0) {
            state.SkipWithError("checkpoint failed");
            return;
        }
        benchmark::DoNotOptimize(file.data());
    }
    counters(state, w, file.size());
}
BENCHMARK(bench_checkpoint_build)->Arg(162)->Arg(647)->Unit(benchmark::kMillisecond);

void bench_checkpoint_save(benchmark::State& state) {
    std::unique_ptr<bench_world> lived = lived_world(state);
    if (!lived) {
        return;
    }
    world* w = &lived->w;
    const std::string path = bench_path(state.range(0));
    for (auto _ : state) {
        if (command_checkpoint(w, path.c_str(), nullptr) != 0) {
            state.SkipWithError("checkpoint failed");
            break;
        }
    }
    std::error_code error;
    counters(state, w, std::filesystem::file_size(path, error));
    std::remove(path.c_str());
}
BENCHMARK(bench_checkpoint_save)->Arg(162)->Arg(647)->Unit(benchmark::kMillisecond);

void bench_checkpoint_resume(benchmark::State& state) {
    std::unique_ptr<bench_world> lived = lived_world(state);
    if (!lived) {
        return;
    }
    world* w = &lived->w;
    const std::string path = bench_path(state.range(0));
    if (command_checkpoint(w, path.c_str(), nullptr) != 0) {
        state.SkipWithError("checkpoint failed");
        return;
    }
    for (auto _ : state) {
        if (command_resume(w, path.c_str(), nullptr) != 0) {
            state.SkipWithError("resume failed");
            break;
        }
    }
    std::error_code error;
    counters(state, w, std::filesystem::file_size(path, error));
    std::remove(path.c_str());
}
BENCHMARK(bench_checkpoint_resume)->Arg(162)->Arg(647)->Unit(benchmark::kMillisecond);

} // namespace

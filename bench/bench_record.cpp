// What keeping a run record costs: a whole simulated day of a world of the founders (162
// apes) and of a full island (647), with the record open and without, timing the cycles'
// steps apart from the day's figures and the record's writes that follow each cycle; the
// counter `share` is the second over the whole day.  And one day's transaction alone, with
// a day's worth of births and deaths in it.

#include "bench_world.h"

#include "sim/entity/lineage.h"
#include "sim/universe/cycle.h"
#include "sim/universe/day_figures.h"
#include "sim/universe/run_record.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace kivaro;
namespace fs = std::filesystem;

constexpr uint32_t bench_seed = 0x2E57C1C1;

using bench_clock = std::chrono::steady_clock;

double seconds_since(bench_clock::time_point start) {
    return std::chrono::duration<double>(bench_clock::now() - start).count();
}

// A folder of the benchmark's own for its record, removed at the end.
struct record_folder {
    record_folder() {
        std::string pattern = (fs::temp_directory_path() / "kivaro-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path = pattern;
        }
    }
    ~record_folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Args: the apes, and 1 with a record open.  One iteration is one day of 1440 cycles from
// noon, so the day closes at its midnight.
void BM_record_day_share(benchmark::State& state) {
    bench_world bench(bench_seed, static_cast<uint32_t>(state.range(0)));
    world* w = &bench.w;
    record_folder folder;
    bool recording = state.range(1) == 1;
    if (recording && run_record_open(w, (folder.path / "run.db").c_str()) != 0) {
        state.SkipWithError("the record did not open");
        return;
    }
    double steps = 0;
    double book = 0;
    for (auto _ : state) {
        for (int minute = 0; minute < 1440; minute++) {
            // `sim_cycle`: the steps, then the day's figures and the record.
            auto start = bench_clock::now();
            world_make_current(w);
            for (uint32_t step = 0; step < cycle_steps; step++) {
                sim_cycle_step(w, step);
            }
            auto figures = bench_clock::now();
            day_book_cycle(w);
            steps += std::chrono::duration<double>(figures - start).count();
            book += seconds_since(figures);
        }
    }
    run_record_close(w);
    auto days = static_cast<double>(state.iterations());
    state.counters["apes"] = w->apes.num;
    state.counters["day_s"] = (steps + book) / days;
    state.counters["figures_and_record_ms"] = book / days * 1000;
    state.counters["share"] = book / (steps + book);
    state.SetLabel(recording ? "record" : "no record");
}
BENCHMARK(BM_record_day_share)
    ->Args({162, 0})
    ->Args({162, 1})
    ->Args({bench_most_apes, 0})
    ->Args({bench_most_apes, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// One day's close with the record open: the population measured and one transaction of
// the day's row with `events` births and as many deaths.  Args: the apes, the events.
void BM_record_day_close(benchmark::State& state) {
    bench_world bench(bench_seed, static_cast<uint32_t>(state.range(0)));
    world* w = &bench.w;
    record_folder folder;
    if (run_record_open(w, (folder.path / "run.db").c_str()) != 0) {
        state.SkipWithError("the record did not open");
        return;
    }
    const pass_context pass = world_pass_context(w);
    lineage_born born{};
    std::snprintf(born.child, sizeof born.child, "%s", "Ava Bell-Green");
    std::snprintf(born.mother, sizeof born.mother, "%s", "Ida Bell-Green");
    auto events = static_cast<uint32_t>(state.range(1));
    for (auto _ : state) {
        for (uint32_t i = 0; i < events; i++) {
            w->lineage.births.push_back(born);
            w->lineage.deaths.push_back(lineage_death_of(pass, i));
        }
        w->apes.land->time = 0; // the midnight cycle: an hourly count and the day's close
        day_book_cycle(w);
    }
    run_record_close(w);
    state.counters["apes"] = w->apes.num;
}
BENCHMARK(BM_record_day_close)
    ->Args({162, 2})
    ->Args({162, 20})
    ->Args({bench_most_apes, 2})
    ->Args({bench_most_apes, 20})
    ->Unit(benchmark::kMicrosecond);

} // namespace

// How fast the interpreter steps through a script: one run of a small loop per
// iteration, reported as interpreter steps per second.
#include "sim/kivaro/interpret.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace kivaro;

// A few hundred steps: a hundred rounds of a loop, with a call in every tenth.
const char* const loop_script = "function(mix){ k = k ^ i; }"
                                "function(being){"
                                "  i = 0; k = 7;"
                                "  while (i < 100) {"
                                "    i = i + 1;"
                                "    j = i % 10;"
                                "    if (j == 0) { run(mix); }"
                                "    k = k * 31;"
                                "  }"
                                "}";

script_program_owner parse_loop() {
    text_buffer_owner source(text_buffer_create());
    text_buffer_append_string(loop_script, source.get(), 0);
    text_buffer_begin_reading(source.get());
    return script_program_owner(script_parse(source.get()));
}

void bench_script_loop(benchmark::State& state) {
    script_trace_free(); // measure the runs, not the trace
    script_program_owner program = parse_loop();
    if (!program) {
        state.SkipWithError("the benchmark script does not parse");
        return;
    }
    uint64_t steps = 0;
    for (auto _ : state) {
        script_individual individual{};
        if (script_ape_run(program.get(), &individual, nullptr, nullptr, nullptr, nullptr) != 0) {
            state.SkipWithError("the benchmark script failed");
            return;
        }
        steps += individual.steps;
        benchmark::DoNotOptimize(individual.values);
    }
    state.counters["steps"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    state.counters["steps_per_run"] =
        benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(bench_script_loop);

} // namespace

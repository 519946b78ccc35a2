// What this machine's memory can move, beside what the brain pass moves.
//
// The brain volumes of a full island are about 42 MB, more than the last-level cache
// holds, and every cycle reads and writes all of them: at that size the brain pass waits
// on memory, not on arithmetic.  The first benchmarks measure the limit, STREAM-style,
// over buffers eight times the last-level cache on 1, 4, 8 and 9 threads (8 workers and
// the calling thread): a copy (a[i] = b[i]), a triad (a[i] = b[i] + 3·c[i]), and an
// update in place (a[i] = 3·a[i] + 1), the brain's own pattern, every byte read once and
// written back once.  Bytes are counted as STREAM counts them: what the loop reads and
// writes, not the lines a store first fetches.
//
// Then the brain step of the cycle at 162, 324 and 647 apes on 4 and 8 workers and on one
// thread: `MB_cycle` is what the pass moves (each ape that sweeps reads its two volumes
// and writes them back, 128 KiB), `GB_s` that over the step's time, and `of_update` the
// share of the in-place update's bandwidth at the same number of threads, when this run
// measured it.  Every benchmark prints the threads it used: a machine with fewer cores
// runs no more threads than it has.

#include "bench_world.h"

#include "sim/entity/brain.h"
#include "sim/entity/brain_lanes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <barrier>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kivaro;

constexpr uint32_t bench_seed = 0x2E57C1C1;

int cores() {
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The last-level cache as the kernel lists it; sysconf's figure can be far off inside a
// virtual machine.  32 MiB when neither says.
size_t last_level_cache() {
    for (const char* index : {"index3", "index2"}) {
        std::ifstream in(std::string("/sys/devices/system/cpu/cpu0/cache/") + index + "/size");
        size_t size = 0;
        std::string unit;
        if (in >> size && size > 0) {
            in >> unit; // "32768K"
            return unit == "M" ? size << 20 : (unit == "K" ? size << 10 : size);
        }
    }
    return size_t{32} << 20;
}

// Eight times the last-level cache for each buffer, from 64 MiB to 1 GiB.
size_t stream_words() {
    size_t bytes = std::clamp<size_t>(8 * last_level_cache(), size_t{64} << 20, size_t{1} << 30);
    return bytes / sizeof(uint64_t);
}

enum class kernel : int { copy, triad, update };

// Each loop stays a loop: no call to memcpy, whose large copies take another road.
[[gnu::optimize("no-tree-loop-distribute-patterns")]] void
run_kernel(kernel k, uint64_t* a, const uint64_t* b, const uint64_t* c, size_t n) {
    switch (k) {
    case kernel::copy:
        for (size_t i = 0; i < n; i++) {
            a[i] = b[i];
        }
        break;
    case kernel::triad:
        for (size_t i = 0; i < n; i++) {
            a[i] = b[i] + 3 * c[i];
        }
        break;
    case kernel::update:
        for (size_t i = 0; i < n; i++) {
            a[i] = 3 * a[i] + 1;
        }
        break;
    }
}

size_t kernel_bytes_per_word(kernel k) {
    return k == kernel::triad ? 3 * sizeof(uint64_t) : 2 * sizeof(uint64_t);
}

// The bandwidth of the update kernel by thread count, as this run measured it.
std::map<int, double>& update_bandwidth() {
    static std::map<int, double> measured;
    return measured;
}

// A team of threads, the calling one among them, each owning one slice of the buffers
// (and touching it first, so its pages are its own), started once for the benchmark and
// running one kernel pass per round.
struct stream_team {
    size_t n;
    int threads;
    std::unique_ptr<uint64_t[]> a, b, c;
    std::barrier<> start_line;
    std::barrier<> finish_line;
    std::vector<std::thread> team;
    kernel k = kernel::copy;
    bool stop = false;

    stream_team(size_t words, int count)
        : n(words), threads(count), a(new uint64_t[words]), b(new uint64_t[words]),
          c(new uint64_t[words]), start_line(count), finish_line(count) {
        for (int t = 1; t < threads; t++) {
            team.emplace_back([this, t] { member(t); });
        }
        fill(0);
        finish_line.arrive_and_wait(); // every slice is touched
    }
    ~stream_team() {
        stop = true;
        start_line.arrive_and_wait();
        for (std::thread& t : team) {
            t.join();
        }
    }

    void slice(int t, size_t* first, size_t* count) const {
        size_t per = n / static_cast<size_t>(threads);
        *first = per * static_cast<size_t>(t);
        *count = t + 1 == threads ? n - *first : per;
    }
    void fill(int t) {
        size_t first, count;
        slice(t, &first, &count);
        for (size_t i = first; i < first + count; i++) {
            a[i] = i;
            b[i] = 2 * i;
            c[i] = 3 * i;
        }
    }
    void pass(int t) {
        size_t first, count;
        slice(t, &first, &count);
        run_kernel(k, a.get() + first, b.get() + first, c.get() + first, count);
    }
    void member(int t) {
        fill(t);
        finish_line.arrive_and_wait();
        while (true) {
            start_line.arrive_and_wait();
            if (stop) {
                return;
            }
            pass(t);
            finish_line.arrive_and_wait();
        }
    }
    // One pass of the kernel on every thread; returns its seconds.
    double round(kernel which) {
        k = which;
        auto start = bench_clock::now();
        start_line.arrive_and_wait();
        pass(0);
        finish_line.arrive_and_wait();
        return seconds_since(start);
    }
};

// Args: the kernel, the threads asked for.
void BM_memory_stream(benchmark::State& state) {
    auto which = static_cast<kernel>(state.range(0));
    int threads = std::min(static_cast<int>(state.range(1)), cores());
    stream_team team(stream_words(), threads);
    team.round(which); // the first pass faults nothing in, but warms the team
    double seconds = 0;
    for (auto _ : state) {
        double t = team.round(which);
        state.SetIterationTime(t);
        seconds += t;
    }
    double bytes = static_cast<double>(team.n * kernel_bytes_per_word(which)) *
                   static_cast<double>(state.iterations());
    double gbs = seconds > 0 ? bytes / seconds / 1e9 : 0;
    state.counters["threads"] = threads;
    state.counters["MB_buffer"] = static_cast<double>(team.n * sizeof(uint64_t)) / 1e6;
    state.counters["GB_s"] = gbs;
    if (which == kernel::update) {
        update_bandwidth()[threads] = gbs;
    }
    const char* names[] = {"copy", "triad", "update in place"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_memory_stream)
    ->ArgsProduct({{static_cast<int>(kernel::copy), static_cast<int>(kernel::triad),
                    static_cast<int>(kernel::update)},
                   {1, 4, 8, 9}})
    ->ArgNames({"kernel", "threads"})
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// The bytes the brain pass moves this cycle: both volumes of every ape whose weights
// are not the identity, read and written back.
double brain_pass_bytes(const ape_array& apes) {
    double bytes = 0;
    for (uint32_t i = 0; i < apes.num; i++) {
        if (!brain_weights_identity(brain_cycle_weights(apes, &apes.beings[i]))) {
            bytes += 2.0 * brain_bytes;
        }
    }
    return bytes;
}

// Args: the apes, the workers (0: everything on the calling thread).
void BM_memory_brain(benchmark::State& state) {
    auto apes = static_cast<uint32_t>(state.range(0));
    int workers = std::min(static_cast<int>(state.range(1)), cores() - 1);
    bool one_thread = workers < 1;
    bench_world bench(bench_seed, apes, one_thread ? execute_workers : workers);
    world* w = &bench.w;
    world_make_current(w);
    double seconds = 0;
    double bytes = 0;
    for (auto _ : state) {
        // The awake levels the brain reads are set by the steps before it.
        for (uint32_t step = 0; step < cycle_brain; step++) {
            sim_cycle_step(w, step);
        }
        bytes += brain_pass_bytes(w->apes);
        execute_set_serial(&w->exec, one_thread);
        auto start = bench_clock::now();
        sim_cycle_step(w, cycle_brain);
        double t = seconds_since(start);
        execute_set_serial(&w->exec, false);
        for (uint32_t step = cycle_brain + 1; step < cycle_steps; step++) {
            sim_cycle_step(w, step);
        }
        state.SetIterationTime(t);
        seconds += t;
    }
    auto cycles = static_cast<double>(state.iterations());
    int threads = one_thread ? 1 : bench_threads(w);
    double gbs = seconds > 0 ? bytes / seconds / 1e9 : 0;
    state.counters["apes"] = w->apes.num;
    state.counters["threads"] = threads;
    state.counters["MB_cycle"] = cycles > 0 ? bytes / cycles / 1e6 : 0;
    state.counters["GB_s"] = gbs;
    auto limit = update_bandwidth().find(threads);
    if (limit != update_bandwidth().end() && limit->second > 0) {
        state.counters["of_update"] = gbs / limit->second;
    }
}
BENCHMARK(BM_memory_brain)
    ->ArgsProduct({{162, 324, bench_most_apes}, {4, 8}})
    ->Args({bench_most_apes, 0})
    ->ArgNames({"apes", "workers"})
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

} // namespace

// The line front end end to end, timed from outside as a user would: the program
// started, the world made from a seed, a run of whole simulated days and the quit.  The
// counter is simulated minutes (cycles) per second of the whole; one worker against four
// shows what the workers give.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* bench_seed = "779430401";
constexpr int64_t cycles_per_day = 1440;

// Runs the program with its output thrown away; its exit status, or -1.
int console_status(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{KIVARO_CONSOLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Arguments: simulated days, workers.
void BM_console_run_days(benchmark::State& state) {
    int64_t days = state.range(0);
    std::string workers = std::to_string(state.range(1));
    std::vector<std::string> arguments{
        "--seed", bench_seed, "--workers", workers, "-c", "run " + std::to_string(days) + " days",
        "-c",     "quit"};
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = console_status(arguments);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (status != 0) {
            state.SkipWithError("kivaro-console did not end with status 0");
            return;
        }
        state.SetIterationTime(took.count());
        seconds += took.count();
    }
    state.counters["cycles_per_second"] =
        static_cast<double>(days * cycles_per_day * state.iterations()) / seconds;
    state.SetLabel(workers + (workers == "1" ? " worker" : " workers"));
}
BENCHMARK(BM_console_run_days)
    ->Args({10, 4})
    ->Args({1, 1})
    ->Args({1, 4})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

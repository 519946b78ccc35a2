/*
 * Draws a progress line for a run from a thread of its own, which reads the run's counters while
 * the run goes on. progress_start launches the thread, and progress_finish wakes and joins it. The
 * two must be paired: the thread uses the bar and the state until it is joined, and a second start
 * over an unjoined thread would end the program.
 */
#include "console/progress.h"

#include "console/screen.h"
#include "sim/universe/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace kivaro {

namespace {

constexpr uint64_t minutes_per_day = 1440;
constexpr auto first_draw = std::chrono::milliseconds(500);
constexpr auto redraw = std::chrono::milliseconds(250);
constexpr int bar_least = 10;
constexpr int bar_most = 40;

// Simulated time: one cycle is one minute.
std::string simulated(uint64_t minutes) {
    // Days count from 0: 3000 minutes give "2 02:00".
    char text[64];
    std::snprintf(text, sizeof(text), "%llud %02llu:%02llu",
                  static_cast<unsigned long long>(minutes / minutes_per_day),
                  static_cast<unsigned long long>(minutes % minutes_per_day / 60),
                  static_cast<unsigned long long>(minutes % 60));
    return text;
}

std::string clock_time(uint64_t seconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds % 3600 / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

int terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

void draw(const std::string& line) {
    screen_progress(line);
}

void draw_until_finished(progress_bar* bar, const console_state* state) {
    auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> hold(bar->lock);
    bool drawn = false;
    auto wait = first_draw;
    // The wait gives up the lock and returns true once `finished` is set. A run that ends within
    // the first half second therefore draws nothing; later rounds come every quarter second. The
    // width is asked for anew each time, so a resized terminal is followed.
    while (!bar->ended.wait_for(hold, wait, [bar] { return bar->finished; })) {
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        draw(progress_line(state->run_done.load(), state->run_total.load(), seconds.count(),
                           terminal_columns()));
        drawn = true;
        wait = redraw;
    }
    if (drawn) {
        draw("");
    }
}

} // namespace

std::string progress_line(uint64_t done, uint64_t total, double seconds, int columns) {
    uint64_t rate = seconds > 0 ? static_cast<uint64_t>(static_cast<double>(done) / seconds) : 0;
    std::string line;
    if (total == 0) {
        line = simulated(done) + " simulated  " + std::to_string(rate) +
               " cycles/s  (type stop to end)";
    } else {
        // The two counters are loaded one after the other, so `done` is capped to keep the
        // subtraction and the bar in range.
        done = std::min(done, total);
        std::string left =
            rate > 0 ? clock_time((total - done + rate - 1) / rate) + " left" : "--:--:-- left";
        std::string rest = simulated(done) + " of " + simulated(total) + "  " +
                           std::to_string(rate) + " cycles/s  " + left;
        // The 4 covers the brackets, the space and a free last column. In the example above the
        // text takes 46 characters, so 80 columns leave a bar of 30 with 10 filled, 79 in all.
        int width = std::clamp(columns - 4 - static_cast<int>(rest.size()), bar_least, bar_most);
        int filled = static_cast<int>(done * static_cast<uint64_t>(width) / total);
        line = "[" + std::string(static_cast<size_t>(filled), '#') +
               std::string(static_cast<size_t>(width - filled), '.') + "] " + rest;
    }
    if (columns > 1 && line.size() > static_cast<size_t>(columns - 1)) {
        line.resize(static_cast<size_t>(columns - 1));
    }
    return line;
}

void progress_start(progress_bar* bar, const console_state* state) {
    bar->finished = false;
    try {
        bar->drawer = std::thread(draw_until_finished, bar, state);
    } catch (const std::system_error&) {
        // The run goes on without its progress line.
    }
}

void progress_finish(progress_bar* bar) {
    {
        // Setting the flag under the lock keeps the wake-up from falling between the drawer's
        // check and its wait.
        std::lock_guard<std::mutex> hold(bar->lock);
        bar->finished = true;
    }
    bar->ended.notify_all();
    // Not joinable when the thread could not be started.
    if (bar->drawer.joinable()) {
        bar->drawer.join();
    }
}

} // namespace kivaro

// The progress line of a run, for a person watching standard error at a terminal.
//
// While a "run" goes on, one line on standard error shows how much simulated time is
// done (of how much), how many cycles a second the world runs and how long the rest will
// take, redrawn four times a second and cleared when the run ends.  A run shorter than
// half a second shows nothing.  Lines printed meanwhile clear it first (front.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kivaro {

struct console_state;

// The line for `done` of `total` cycles (0: running forever) after `seconds`, at most
// `columns` − 1 characters wide.
std::string progress_line(uint64_t done, uint64_t total, double seconds, int columns);

struct progress_bar {
    std::thread drawer;
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
};

// Starts drawing the progress of the run that `state` counts.
void progress_start(progress_bar* bar, const console_state* state);
// Stops drawing and clears the line.
void progress_finish(progress_bar* bar);

} // namespace kivaro

// How fast a windowed front end runs the world: repaints at the display's rate (at most
// 60 a second), and at each repaint a number of simulation cycles set by the speed.
// The fastest speed runs as many cycles as fit in most of a frame, so that the windows
// still answer between frames.  A meter tells how many cycles a second ran lately.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace kivaro {

// --- speeds ---

enum pace_speed : uint8_t {
    pace_slow,    // one cycle every fourth repaint
    pace_normal,  // one cycle a repaint
    pace_fast,    // 10 a repaint
    pace_faster,  // 100 a repaint
    pace_fastest, // as many as fit in `pace_budget` of each repaint
    pace_speed_count
};
constexpr pace_speed pace_default = pace_normal;

// "Slow", "Normal", "Fast", "Faster", "As Fast As Possible".
const char* pace_speed_name(pace_speed speed);
// The speed one step faster or slower, the same at either end.
pace_speed pace_speed_step(pace_speed speed, bool faster);

// The shortest time between two repaints, 60 a second.
constexpr std::chrono::microseconds pace_frame{16667};
// What the fastest speed gives the cycles of one repaint.
constexpr std::chrono::milliseconds pace_budget{12};
// Cycles the fastest speed asks for: the budget decides.
constexpr uint32_t pace_unbounded = 0xFFFFFFFFu;

// The cycles that the repaint numbered `repaint` (from 0) runs at `speed`.
uint32_t pace_cycles(pace_speed speed, uint64_t repaint);

// --- the meter ---

// Cycles a second over about the last second, from the count of cycles run so far.
class pace_meter {
  public:
    using clock = std::chrono::steady_clock;
    // Takes a reading: `total` cycles run by `now`.
    void note(clock::time_point now, uint64_t total);
    // Cycles a second over the readings kept (0 until two readings span some time).
    double per_second() const;
    // Forgets every reading (when the world stops or is replaced).
    void clear() { readings_.clear(); }

  private:
    struct reading {
        clock::time_point at;
        uint64_t total;
    };
    std::deque<reading> readings_;
};

} // namespace kivaro

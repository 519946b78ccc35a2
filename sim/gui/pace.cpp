/*
 * Turns a speed setting into cycles per repaint and measures the rate reached. The speed functions
 * keep no state, so the caller counts the repaints. The meter does keep state: note adds timed
 * totals and drops old ones, and per_second divides the growth between the oldest and newest by
 * the time between them.
 */
#include "sim/gui/pace.h"

namespace kivaro {

namespace {

// How far back the meter looks.
constexpr std::chrono::milliseconds meter_span{1000};

} // namespace

const char* pace_speed_name(pace_speed speed) {
    switch (speed) {
    case pace_slow:
        return "Slow";
    case pace_normal:
        return "Normal";
    case pace_fast:
        return "Fast";
    case pace_faster:
        return "Faster";
    default:
        return "As Fast As Possible";
    }
}

pace_speed pace_speed_step(pace_speed speed, bool faster) {
    if (faster) {
        return speed + 1 < pace_speed_count ? static_cast<pace_speed>(speed + 1) : speed;
    }
    return speed > pace_slow ? static_cast<pace_speed>(speed - 1) : speed;
}

uint32_t pace_cycles(pace_speed speed, uint64_t repaint) {
    switch (speed) {
    case pace_slow:
        return repaint % 4 == 0 ? 1 : 0;
    case pace_normal:
        return 1;
    case pace_fast:
        return 10;
    case pace_faster:
        return 100;
    default:
        return pace_unbounded;
    }
}

void pace_meter::note(clock::time_point now, uint64_t total) {
    readings_.push_back({now, total});
    // Keep one reading at or before the span's start, so that the span is whole.
    while (readings_.size() > 2 && now - readings_[1].at >= meter_span) {
        // With readings at 0, 600 and 1100 ms, the first goes once a reading at 1600 ms or later
        // arrives.
        readings_.pop_front();
    }
}

double pace_meter::per_second() const {
    if (readings_.size() < 2) {
        return 0;
    }
    const reading& first = readings_.front();
    const reading& last = readings_.back();
    double seconds = std::chrono::duration<double>(last.at - first.at).count();
    // Readings taken at the same instant give 0 instead of a division by zero.
    return seconds > 0 ? static_cast<double>(last.total - first.total) / seconds : 0;
}

} // namespace kivaro

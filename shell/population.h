// The third window, "Kivaro: Population": the population, the births and the deaths of
// every day the world has run since it was made, opened or resumed, drawn with Qt Charts.
//
// The points are the figures the world keeps of each day as it closes at midnight
// (sim/universe/day_figures.h), the very figures a run record writes as its `day` rows;
// no record file is needed.  The shell hands each day over as it closes, whether the
// window is shown or not, so that opening the window shows every day so far.  A day adds
// one point to each line and widens an axis only when a point falls outside it: the chart
// is drawn again once a simulated day, never once a frame, and not at all while hidden.
#pragma once

#include <QString>

#include <cstdint>

class QChart;
class QLineSeries;
class QMainWindow;
class QValueAxis;

namespace kivaro {

struct day_figures;

// The plot's lines, in the order of the legend.
enum population_line : int {
    line_population = 0, // the living apes at the end of each day
    line_births = 1,     // births during the day
    line_deaths = 2,     // deaths during the day
    line_count = 3
};

class shell_population {
  public:
    shell_population();
    ~shell_population();
    shell_population(const shell_population&) = delete;
    shell_population& operator=(const shell_population&) = delete;

    QMainWindow* window() const { return window_; }
    // One more day: a point on each line at the day's number (day + 36,400 × millennium,
    // as the run record counts days).
    void add_day(const day_figures& day);
    // A new world: no days.
    void clear();
    // The days plotted.
    int days() const;
    QLineSeries* line(int which) const { return lines_[which]; }
    // The days along the bottom; the apes on the left (the population); the births and
    // deaths of a day on the right.
    QValueAxis* days_axis() const { return days_axis_; }
    QValueAxis* apes_axis() const { return apes_axis_; }
    QValueAxis* events_axis() const { return events_axis_; }

  private:
    void fit_days(double first, double last);

    QMainWindow* window_ = nullptr; // owned
    QChart* chart_ = nullptr;       // owned by the window's chart view
    QLineSeries* lines_[line_count] = {};
    QValueAxis* days_axis_ = nullptr;
    QValueAxis* apes_axis_ = nullptr;
    QValueAxis* events_axis_ = nullptr;
    double first_day_ = 0;
    double last_day_ = 0;
    uint32_t most_apes_ = 0;
    uint32_t most_events_ = 0;
};

} // namespace kivaro

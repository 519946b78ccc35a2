#include "shell/population.h"

#include "sim/kivaro/land.h"
#include "sim/universe/day_figures.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QMainWindow>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>

namespace kivaro {

namespace {

// The window's first size; the user may resize it.
constexpr int window_width = 520;
constexpr int window_height = 400;
// The lowest tops of the two value axes, so that a world of a few apes and a day without
// births still get a readable scale.
constexpr uint32_t least_apes_top = 10;
constexpr uint32_t least_events_top = 5;
// About this many steps along the days.
constexpr double day_steps = 6;

// The first of 1, 2, 5, 10, 20, 50, ... that is above `value` and at least `least`: an
// axis grows by a few large steps, each a round number, and is seldom drawn anew.
uint32_t round_top(uint32_t value, uint32_t least) {
    for (uint64_t decade = 1; decade <= 1000000000; decade *= 10) {
        for (uint64_t step : {1, 2, 5}) {
            const uint64_t top = step * decade;
            if (top > value && top >= least && top <= UINT32_MAX) {
                return static_cast<uint32_t>(top);
            }
        }
    }
    return UINT32_MAX;
}

} // namespace

shell_population::shell_population() {
    window_ = new QMainWindow(nullptr);
    window_->setWindowTitle(QStringLiteral("Kivaro: Population"));

    chart_ = new QChart();
    const char* const names[line_count] = {"Population", "Births", "Deaths"};
    for (int which = 0; which < line_count; which++) {
        lines_[which] = new QLineSeries(chart_);
        lines_[which]->setName(QString::fromUtf8(names[which]));
        chart_->addSeries(lines_[which]);
    }
    days_axis_ = new QValueAxis(chart_);
    days_axis_->setTitleText(QStringLiteral("Day"));
    days_axis_->setLabelFormat(QStringLiteral("%d"));
    days_axis_->setTickType(QValueAxis::TicksDynamic);
    apes_axis_ = new QValueAxis(chart_);
    apes_axis_->setTitleText(QStringLiteral("Apes"));
    apes_axis_->setLabelFormat(QStringLiteral("%d"));
    events_axis_ = new QValueAxis(chart_);
    events_axis_->setTitleText(QStringLiteral("Births and deaths a day"));
    events_axis_->setLabelFormat(QStringLiteral("%d"));
    chart_->addAxis(days_axis_, Qt::AlignBottom);
    chart_->addAxis(apes_axis_, Qt::AlignLeft);
    chart_->addAxis(events_axis_, Qt::AlignRight);
    for (int which = 0; which < line_count; which++) {
        lines_[which]->attachAxis(days_axis_);
        lines_[which]->attachAxis(which == line_population ? apes_axis_ : events_axis_);
    }
    chart_->legend()->setAlignment(Qt::AlignBottom);

    auto* view = new QChartView(chart_, window_);
    view->setRenderHint(QPainter::Antialiasing, true);
    window_->setCentralWidget(view);
    window_->resize(window_width, window_height);
    clear();
}

shell_population::~shell_population() {
    delete window_;
}

void shell_population::add_day(const day_figures& day) {
    const double at = static_cast<double>(land_days(day.date));
    if (lines_[line_population]->count() == 0) {
        first_day_ = at;
    }
    last_day_ = std::max(last_day_, at);
    lines_[line_population]->append(at, day.population);
    lines_[line_births]->append(at, day.births);
    lines_[line_deaths]->append(at, day.deaths);
    fit_days(first_day_, last_day_);
    if (day.population >= most_apes_) {
        most_apes_ = day.population;
        const uint32_t top = round_top(most_apes_, least_apes_top);
        if (apes_axis_->max() != top) {
            apes_axis_->setRange(0, top);
        }
    }
    const uint32_t events = std::max(day.births, day.deaths);
    if (events >= most_events_) {
        most_events_ = events;
        const uint32_t top = round_top(most_events_, least_events_top);
        if (events_axis_->max() != top) {
            events_axis_->setRange(0, top);
        }
    }
}

void shell_population::clear() {
    for (QLineSeries* line : lines_) {
        line->clear();
    }
    first_day_ = 0;
    last_day_ = 0;
    most_apes_ = 0;
    most_events_ = 0;
    fit_days(0, 1);
    apes_axis_->setRange(0, round_top(0, least_apes_top));
    events_axis_->setRange(0, round_top(0, least_events_top));
}

int shell_population::days() const {
    return static_cast<int>(lines_[line_population]->count());
}

void shell_population::fit_days(double first, double last) {
    // A single day still spans one day of the axis.
    last = std::max(last, first + 1);
    // Whole days between the labels, a round number of them.
    const double interval = round_top(static_cast<uint32_t>((last - first) / day_steps), 1);
    if (days_axis_->min() != first || days_axis_->max() != last) {
        days_axis_->setRange(first, last);
    }
    if (days_axis_->tickAnchor() != first || days_axis_->tickInterval() != interval) {
        days_axis_->setTickAnchor(first);
        days_axis_->setTickInterval(interval);
    }
}

} // namespace kivaro

/*
 * Keeps the running day's counts in the world's day book and closes the day when the clock reads
 * 0. Each cycle adds a minute, on the hour a sample of the apes' states, and at midnight a
 * measurement of the living. The closed day goes to the run record, then to the listener, and only
 * then is the running day cleared. Births and deaths are not counted here but read off the lineage
 * book's lists, which are emptied at each close.
 */
#include "sim/universe/day_figures.h"

#include "sim/entity/ape.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/universe/run_record.h"
#include "sim/universe/world.h"

#include <algorithm>

namespace kivaro {

const char* const day_state_names[day_states] = {
    "asleep",   "awake",    "hungry",   "swimming", "eating",        "moving",
    "speaking", "shouting", "grooming", "suckling", "showing_force", "attacking",
};

namespace {

constexpr uint16_t minutes_per_hour = 60;

// The hourly count of the apes in each state.
void sample_states(const ape_array& apes, day_figures* figures) {
    figures->samples++;
    figures->sampled_apes += apes.num;
    for (uint32_t i = 0; i < apes.num; i++) {
        uint16_t state = apes.beings[i].macro_state;
        // Zero means no bit is set, so the ape counts as asleep and in no other state.
        if (state == 0) {
            figures->in_state[day_asleep]++;
            continue;
        }
        // Bit n counts in slot n + 1, since slot 0 is asleep: a state of 5 (bits 0 and 2) adds to
        // awake and to swimming.
        for (uint32_t bit = 0; bit + 1 < day_states; bit++) {
            if ((state >> bit) & 1u) {
                figures->in_state[bit + 1]++;
            }
        }
    }
}

// The day that ends with this cycle, whose minute brought the clock to midnight: measured,
// counted, recorded, kept as the last.
void day_close(world* w) {
    day_book& book = w->days;
    day_figures& today = book.today;
    const land* l = w->apes.land;
    // The day before the clock's: the millennium wraps in 16 bits, as the clock's does.
    today.date[0] = l->date[0] == 0 ? days_per_millennium - 1 : l->date[0] - 1;
    // A clock at day 0 of millennium 3 closes the last day of millennium 2.
    today.date[1] = l->date[0] == 0 ? static_cast<uint16_t>(l->date[1] - 1) : l->date[1];
    day_figures_measure(w->apes, &today);
    today.births = static_cast<uint32_t>(w->lineage.births.size());
    today.deaths = static_cast<uint32_t>(w->lineage.deaths.size());
    run_record_day(w, today, w->lineage);
    if (book.listener.day_closed != nullptr) {
        book.listener.day_closed(book.listener.context, today);
    }
    book.last = today;
    book.days++;
    // `today` refers to the book's own record, so this starts the next day. The lists are cleared
    // last because the run record writes its birth and death rows from them.
    today = day_figures{};
    w->lineage.births.clear();
    w->lineage.deaths.clear();
}

double mean(uint64_t total, uint64_t count) {
    return count == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(count);
}

} // namespace

// Overwrites the population part only, so it can run repeatedly on one record without disturbing
// minutes or hourly counts. Without land no age is known and juveniles stays 0.
void day_figures_measure(const ape_array& apes, day_figures* figures) {
    figures->population = apes.num;
    figures->females = 0;
    figures->juveniles = 0;
    figures->energy_total = 0;
    figures->honor_total = 0;
    figures->highest_generation = 0;
    for (uint32_t i = 0; i < apes.num; i++) {
        const being* ape = &apes.beings[i];
        figures->females += genome_female(ape->genetics) ? 1 : 0;
        if (apes.land != nullptr && ape_age_days(apes.land, ape) < ape_juvenile_days) {
            figures->juveniles++;
        }
        figures->energy_total += ape->stored_energy;
        figures->honor_total += ape->honor;
        figures->highest_generation = std::max(figures->highest_generation, ape->generation_max);
    }
}

day_figures day_figures_now(const world* w) {
    // Works on a copy, so asking in mid-day leaves the running day as it was.
    day_figures figures = w->days.today;
    if (const land* l = w->apes.land) {
        figures.date[0] = l->date[0];
        figures.date[1] = l->date[1];
    }
    day_figures_measure(w->apes, &figures);
    figures.births = static_cast<uint32_t>(w->lineage.births.size());
    figures.deaths = static_cast<uint32_t>(w->lineage.deaths.size());
    return figures;
}

double day_figures_mean_energy(const day_figures& figures) {
    return mean(figures.energy_total, figures.population);
}

double day_figures_mean_honor(const day_figures& figures) {
    return mean(figures.honor_total, figures.population);
}

double day_figures_share(const day_figures& figures, uint32_t state) {
    // With 2,400 apes sampled and 600 of them asleep the share is 0.25. Shares may add up to more
    // than 1, as one ape can be in several states.
    return state < day_states ? mean(figures.in_state[state], figures.sampled_apes) : 0.0;
}

void day_book_cycle(world* w) {
    const land* l = w->apes.land;
    if (l == nullptr) {
        return;
    }
    // Minute and sample come before the close, so the midnight cycle counts in the day it ends: a
    // whole day has 1,440 minutes and 24 samples.
    w->days.today.minutes++;
    if (l->time % minutes_per_hour == 0) {
        sample_states(w->apes, &w->days.today);
    }
    if (l->time == 0) {
        day_close(w);
    }
}

void day_book_world_ends(world* w) {
    run_record_world_ends(w);
}

void day_book_world_made(world* w) {
    const day_listener listener = w->days.listener;
    w->days = day_book{};
    w->days.listener = listener;
    run_record_world_made(w);
    if (listener.world_made != nullptr) {
        listener.world_made(listener.context);
    }
}

void day_book_world_resumed(world* w, const day_book& days) {
    const day_listener listener = w->days.listener;
    w->days = days;
    // The assignment above replaced the listener too, so the saved one goes back. The book must be
    // in place before the run record starts its run, which notes the counts so far to subtract
    // them from its first row.
    w->days.listener = listener;
    run_record_world_made(w);
    if (listener.world_made != nullptr) {
        listener.world_made(listener.context);
    }
}

} // namespace kivaro

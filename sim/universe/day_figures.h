// The figures of each simulated day: how many apes live, who they are, what was born and
// what died, in one record that a run record writes and a plot can draw.
//
// A world keeps them whether or not anything reads them.  After every cycle
// (`sim_cycle`) the world looks at its clock: at the end of each hour it counts the apes in
// each state, and when the clock comes to midnight it closes the day, measuring the
// population as it is then, taking the day's births and deaths from the lineage book
// (sim/entity/lineage.h), handing the whole day to the run record when one is open
// (sim/universe/run_record.h) and starting the next.  A cycle is the minute that ends at
// the time its clock then reads, so a day is the 1,440 cycles from the one that brings the
// clock to 00:01 to the one that brings it to 00:00 of the next day (a new world starts at
// 00:00 and so runs whole days; an opened file starts wherever its clock stood).  What
// happens in the midnight cycle, stamped 00:00 of the next day, counts in the day it ends.
//
// Reading the apes changes nothing in the world: the same world comes out with the
// figures kept or not, on any number of workers, and the figures are the same on all.
// They are taken on the thread that runs the world, between the steps of its cycle.
#pragma once

#include "sim/entity/ape_array.h"

#include <cstdint>

namespace kivaro {

struct world;

// The states an ape's share is kept of: asleep (no state bit), then one per `macro_state`
// bit in the order of its bits.
enum day_state : uint32_t {
    day_asleep,
    day_awake,
    day_hungry,
    day_swimming,
    day_eating,
    day_moving,
    day_speaking,
    day_shouting,
    day_grooming,
    day_suckling,
    day_showing_force,
    day_attacking,
    day_states
};

// The states' names, as the run record's columns.
extern const char* const day_state_names[day_states];

struct day_figures {
    uint16_t date[2];    // the day ([0] day, [1] millennium)
    uint32_t minutes;    // cycles that ran in the day so far
    uint32_t population; // at the end of the day (or now, for the day running)
    uint32_t females;
    uint32_t juveniles; // younger than 30 days
    uint32_t births;    // during the day
    uint32_t deaths;
    uint64_t energy_total; // the `stored_energy` of all the living
    uint64_t honor_total;
    uint16_t highest_generation; // the highest `generation_max` among the living
    // The hourly counts: the samples taken, the living apes over all of them, and of
    // those the apes in each state (an ape may be in several).
    uint32_t samples;
    uint64_t sampled_apes;
    uint64_t in_state[day_states];
    bool operator==(const day_figures&) const = default;
};

// Who else hears of the days, besides the run record: a front end's plot.  Both calls
// run on the thread that runs the world: `day_closed` in the cycle that closes a day, with
// the figures the record writes of it; `world_made` when a new world, an opened file or a
// resumed checkpoint is in place, whose days start afresh.  Either may be none.
struct day_listener {
    void (*day_closed)(void* context, const day_figures& day) = nullptr;
    void (*world_made)(void* context) = nullptr;
    void* context = nullptr;
    bool operator==(const day_listener&) const = default;
};

// The world's days: the one running and the last one closed.
struct day_book {
    day_figures today{};   // the population part is measured only when the day closes
    day_figures last{};    // the last whole day; `days` is 0 while there is none
    uint64_t days = 0;     // days closed since the world was made or opened (a resumed
                           // world goes on counting from its checkpoint's)
    day_listener listener; // kept when the book starts afresh or goes on from a checkpoint
    bool operator==(const day_book&) const = default;
};

// --- reading the figures ---

// Measures the living population into the population part of `figures` (population,
// females, juveniles, energy, honor, highest generation).
void day_figures_measure(const ape_array& apes, day_figures* figures);
// The day running as it stands now: measured now, with its births and deaths so far.
day_figures day_figures_now(const world* w);

// Means and shares; 0 when there was no ape to count.
double day_figures_mean_energy(const day_figures& figures);
double day_figures_mean_honor(const day_figures& figures);
double day_figures_share(const day_figures& figures, uint32_t state);

// --- the world's clock drives them ---

// After each cycle of `w`: an hourly count, and the day's close at midnight.
void day_book_cycle(world* w);
// A world is about to give way to a new one, an opened file or a resumed checkpoint: the
// run record ends its run.
void day_book_world_ends(world* w);
// The new world, the opened file or the resumed checkpoint is in place: the book starts
// afresh, and so do the run record's next run and the listener's days.
void day_book_world_made(world* w);
// A checkpoint's world is in place: the book goes on from the days it was checkpointed
// with (the day running keeps what it counted so far), the run record starts its next
// run, and the listener's days start afresh.
void day_book_world_resumed(world* w, const day_book& days);

} // namespace kivaro

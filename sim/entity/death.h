// Death: removing the apes whose energy has run out, and keeping the population packed.
//
// Once per simulation cycle, after the energy pass, the death pass walks the population
// in array order: every ape with no energy left is removed and the place where it died
// goes into the `remains` ring; the living are copied whole towards the front, so that
// they fill slots 0..num-1 without gaps, and the selection follows its ape.  Both steps
// run on the calling thread with no other pass active.
//
// A console report reads the population between cycles; it must not overlap the
// compaction.  The report marks itself with `population_report_begin` / `_end`, which
// waits while a compaction is under way, and the death pass waits for a report to end.
// The world owns the guard that keeps them apart; the group points to it.
#pragma once

#include "sim/entity/group.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kivaro {

// A compaction and a report never overlap: each waits for the other to end.
struct population_guard {
    std::mutex lock;
    std::condition_variable changed;
    bool compacting = false;
    bool reporting = false;
};

// What the death pass found, for the population update that follows it.
struct death_record {
    being* next;            // where the next living ape is copied to
    being* selected;        // the selected ape at the start of the pass
    uint32_t selected_died; // set when the selected ape was found dead
    uint32_t living;        // living apes found so far
};

// --- the two steps, in order ---

// Removes the dead and compacts the living; marks the population as compacting.
void death_pass(simulation_group* group, death_record* record);

// Puts the living count in place; when the selected ape died selects slot 0 (none when
// no ape is left) and gives the selection notice; with no ape left reports "No Apes
// remain start new run".  Ends the compaction.
void population_update(simulation_group* group, const death_record* record);

// --- the remains ring ---

// Adds a death place: the 256 most recent stay.
void remains_add(kivaro::remains* r, uint16_t x, uint16_t y);

// --- keeping reports and compaction apart ---

bool population_in_compaction(population_guard* guard);
// Waits while the death pass compacts, then marks a report as being assembled.
void population_report_begin(population_guard* guard);
void population_report_end(population_guard* guard);

} // namespace kivaro

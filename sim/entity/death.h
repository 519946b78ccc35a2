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
// The world owns the guard that keeps them apart; the pass context points to it.
//
// The death record.  While the pass context points to a record buffer (a console keeps
// one), the death pass appends one line for every ape it removes, in the order it finds them.  The
// text is comma-separated values, one record a line, each line ending in a line feed; it
// opens with the header line
//     time,name,sex,age_days,generation_min,generation_max,mother,father,x,y
// and every death then reads, for example,
//     17/0 06:05,Ava Bell-Green,F,412,0,1,Ida Bell-Green,Tom Moss-Green,10240,8812
// time: the land's day and millennium and the time of day, "day/millennium hh:mm";
// name: the ape's full name; sex: F or M; age_days: its age in days at death; the two
// generations of the ape; mother and father: their full names as the ape's kin links
// know them, empty when unknown (founders, apes of an opened file); x, y: the place it
// died at, in ape coordinates.  Names hold no commas.  Readers of saved records rely on
// the columns: add new ones only at the end.  The record stops growing, with one report,
// once it passes `death_record_limit` bytes.  Nothing of it feeds back into the world.
#pragma once

#include "sim/entity/ape_array.h"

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
struct death_pass_result {
    being* next;            // where the next living ape is copied to
    being* selected;        // the selected ape at the start of the pass
    uint32_t selected_died; // set when the selected ape was found dead
    uint32_t living;        // living apes found so far
};

// --- the two steps, in order ---

// Removes the dead and compacts the living; marks the population as compacting.
void death_pass(const pass_context& pass, death_pass_result* record);

// Puts the living count in place; when the selected ape died selects slot 0 (none when
// no ape is left) and gives the selection notice; with no ape left reports "No Apes
// remain start new run".  Ends the compaction.
void population_update(const pass_context& pass, const death_pass_result* record);

// --- the remains ring ---

// Adds a death place: the 256 most recent stay.
void remains_add(kivaro::remains* r, uint16_t x, uint16_t y);

// --- the death record ---

constexpr const char* death_record_header =
    "time,name,sex,age_days,generation_min,generation_max,mother,father,x,y\n";
constexpr uint32_t death_record_limit = 32u << 20;

// Empties `record` and writes the header line; nothing for none.  0, or -1 when the
// header cannot be appended.
int32_t death_record_start(text_buffer* record);

// For the death pass: appends the line of the ape in slot `slot`, found dead, to the
// context's record; nothing when it points to none.
void death_record_add(const pass_context& pass, uint32_t slot);

// --- keeping reports and compaction apart ---

bool population_in_compaction(population_guard* guard);
// Waits while the death pass compacts, then marks a report as being assembled.
void population_report_begin(population_guard* guard);
void population_report_end(population_guard* guard);

} // namespace kivaro

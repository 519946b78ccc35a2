// Lineage: who each ape's parents were, who died at each place of the remains ring, each
// ape's number, and the births and deaths of the day.
//
// An ape's record keeps its generations but not its parents: those live only in its
// social graph, as the entries its family's links wrote at its birth, and a graph that
// filled up with siblings first has no room left for them.  So the world keeps a small
// book beside the ape array: one line per slot naming the mother and the father of the
// ape in that slot, written at birth and moved with the record by the death pass; and one
// line per place of the remains ring saying whose remains lie there.  The console's death
// record and its reports read it.
//
// Numbers.  Names come back once their bearers are dead, so the book also gives every ape
// a number that the world never gives twice: the apes a world is made or opened with are
// numbered by their slots from 1, and each newborn takes the next number from one past
// the array's capacity on (so that none meets the number of an ape the world started
// with).  A mother's line keeps the number of the father of the child she carries, from
// the conception on.  The run record names mothers, fathers and children by them.
//
// The day's events.  Each birth and each death also goes into a list of its own, in the
// order they happen, with the columns a reader of the history wants; the world's day
// figures count them and the run record writes them (sim/universe/day_figures.h), and the
// world empties both lists at the end of each simulated day.
//
// The book is how the world runs, not what it saves: the block (and so a saved file)
// holds only the ring's places; a checkpoint (sim/universe/checkpoint.h) carries the book
// whole.  It changes nothing an ape does.  It is written only
// where one thread acts on the population (a birth in the serial being pass, the death
// pass) and read between cycles.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"
#include "sim/entity/names.h"

#include <cstdint>
#include <vector>

namespace kivaro {

// A parent: first-name and family-name values; 0, 0 for none known (a founder).
struct lineage_parent {
    uint16_t first_name;
    uint16_t family_name;
    bool operator==(const lineage_parent&) const = default;
};

struct ape_parents {
    lineage_parent mother;
    lineage_parent father;
    bool operator==(const ape_parents&) const = default;
};

// Who died at one place of the remains ring.
struct remains_kin {
    uint16_t first_name; // the dead ape's name values
    uint16_t family_name;
    bool female;
    uint16_t date_of_birth[2];
    uint16_t date_of_death[2]; // the land's date and time when the death pass found it
    uint16_t time_of_death;
    uint16_t generation_min;
    uint16_t generation_max;
    ape_parents parents;
    bool operator==(const remains_kin&) const = default;
};

// The numbers of the ape in one slot: its own, and while it carries a child, the father's.
struct lineage_numbers {
    uint32_t ape;
    uint32_t sire; // 0: no father known
    bool operator==(const lineage_numbers&) const = default;
};

// A birth, as the day's list keeps it.
struct lineage_born {
    uint32_t id;
    uint32_t mother_id;
    uint32_t father_id; // 0: not known (a pregnancy of an opened file)
    uint16_t date[2];   // the land's date and time at the birth
    uint16_t time;
    char child[full_name_bytes];
    bool female;
    char mother[full_name_bytes]; // full names, empty when unknown
    char father[full_name_bytes];
    uint16_t generation_min;
    uint16_t generation_max;
    uint16_t x; // where it was born, in ape coordinates
    uint16_t y;
    bool operator==(const lineage_born&) const = default;
};

// A death: the death record's columns (sim/entity/death.h), the ape's number and whether
// it died in the water (the cell under it below the tide).
struct lineage_death {
    uint32_t id;
    uint16_t date[2]; // the land's date and time when the death pass found it
    uint16_t time;
    char name[full_name_bytes];
    bool female;
    uint32_t age_days;
    uint16_t generation_min;
    uint16_t generation_max;
    char mother[full_name_bytes]; // full names, empty when unknown
    char father[full_name_bytes];
    uint16_t x;
    uint16_t y;
    bool in_water;
    bool operator==(const lineage_death&) const = default;
};

struct lineage_book {
    std::vector<ape_parents> apes;        // apes[i] describes beings[i], for i < num
    remains_kin dead[remains_entries];    // dead[k] is whose remains lie at remains->location[k]
    std::vector<lineage_numbers> numbers; // numbers[i] are those of beings[i], for i < num
    uint32_t next_number = 0;             // the newborn's
    std::vector<lineage_born> births;     // since the day began, in order
    std::vector<lineage_death> deaths;
    bool operator==(const lineage_book&) const = default;
};

// Makes room for `max` apes and forgets everyone: a new world's founders have no parents,
// and are numbered by their slots.  The day's lists are emptied.
void lineage_reset(lineage_book* book, uint32_t max);

// A newborn in slot `slot` of `beings`: its mother and the father she conceived by, its
// number, and its line in the day's births.
void lineage_birth(const pass_context& pass, uint32_t slot, const being* mother);

// For a conception: `mother` (an ape of the array) carries a child of `father`.
void lineage_conceived(const pass_context& pass, const being* mother, const being* father);

// The number of the ape in slot `slot`; 0 outside the book or the population.
uint32_t lineage_number(const pass_context& pass, uint32_t slot);

// The parents of the ape in slot `slot`; none known outside the book or the population.
ape_parents lineage_of(const pass_context& pass, uint32_t slot);

// For the death pass: the living ape of slot `from` moves to slot `to`.
void lineage_move(const pass_context& pass, uint32_t from, uint32_t to);

// For the death pass: the ape of slot `slot` died and its place goes into the ring at the
// ring's next index (call this before the place is added); its line goes into the day's
// deaths.
void lineage_died(const pass_context& pass, uint32_t slot);

// The death record's columns for the ape in slot `slot` (of the population), found dead
// now.  Without a book the parents are unknown and the number is 0.
lineage_death lineage_death_of(const pass_context& pass, uint32_t slot);

// A parent's full name into `text` (full_name_bytes), or nothing when none is known.
void lineage_parent_text(const lineage_parent& parent, char* text);

// A date and time as the death record writes them, "day/millennium hh:mm".
constexpr int lineage_time_bytes = 24;
void lineage_time_text(const uint16_t* date, uint16_t time, char* text);

// Whose remains lie at ring index `index` (0..255); an entry of zeros when unknown.
remains_kin lineage_remains(const pass_context& pass, uint32_t index);

} // namespace kivaro

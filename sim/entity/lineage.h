// Lineage: who each ape's parents were, and who died at each place of the remains ring.
//
// An ape's record keeps its generations but not its parents: those live only in its
// social graph, as the entries its family's links wrote at its birth, and a graph that
// filled up with siblings first has no room left for them.  So the world keeps a small
// book beside the ape array: one line per slot naming the mother and the father of the
// ape in that slot, written at birth and moved with the record by the death pass; and one
// line per place of the remains ring saying whose remains lie there.  The console's death
// record and its reports read it.
//
// The book is how the world runs, not what it saves: the block (and so a saved file)
// holds only the ring's places.  It changes nothing an ape does.  It is written only
// where one thread acts on the population (a birth in the serial being pass, the death
// pass) and read between cycles.
#pragma once

#include "sim/entity/being.h"
#include "sim/entity/group.h"

#include <cstdint>
#include <vector>

namespace kivaro {

// A parent: first-name and family-name values; 0, 0 for none known (a founder).
struct lineage_parent {
    uint16_t first_name;
    uint16_t family_name;
};

struct ape_parents {
    lineage_parent mother;
    lineage_parent father;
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
};

struct lineage_book {
    std::vector<ape_parents> apes;     // apes[i] describes beings[i], for i < num
    remains_kin dead[remains_entries]; // dead[k] is whose remains lie at remains->location[k]
};

// Makes room for `max` apes and forgets everyone: a new world's founders have no parents.
void lineage_reset(lineage_book* book, uint32_t max);

// A newborn in slot `slot` of `beings`: its mother and the father she conceived by.
void lineage_birth(simulation_group* group, uint32_t slot, const being* mother);

// The parents of the ape in slot `slot`; none known outside the book or the population.
ape_parents lineage_of(const simulation_group* group, uint32_t slot);

// For the death pass: the living ape of slot `from` moves to slot `to`.
void lineage_move(simulation_group* group, uint32_t from, uint32_t to);

// For the death pass: the ape of slot `slot` died and its place goes into the ring at the
// ring's next index (call this before the place is added).
void lineage_died(simulation_group* group, uint32_t slot);

// Whose remains lie at ring index `index` (0..255); an entry of zeros when unknown.
remains_kin lineage_remains(const simulation_group* group, uint32_t index);

} // namespace kivaro

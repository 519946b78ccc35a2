/*
 * Keeps the parents of the living and the identity of the recent dead as name values copied out of
 * the ape records, so an entry outlives the ape it came from. A birth fills the line of a slot,
 * the death pass copies lines between slots, and a death copies its line into a ring entry.
 * Functions that take the group do nothing, or return zeros, when it keeps no book.
 */
#include "sim/entity/lineage.h"

#include "sim/entity/ape.h"
#include "sim/entity/genetics.h"

namespace kivaro {

void lineage_reset(lineage_book* book, uint32_t max) {
    book->apes.assign(max, ape_parents{});
    for (remains_kin& entry : book->dead) {
        entry = remains_kin{};
    }
}

void lineage_birth(simulation_group* group, uint32_t slot, const being* mother) {
    lineage_book* book = group->lineage;
    if (book == nullptr || slot >= book->apes.size() || mother == nullptr) {
        return;
    }
    ape_parents& parents = book->apes[slot];
    parents.mother = {ape_first_name_code(mother), ape_family_name_code(mother)};
    // The father comes from the names the mother carries, so his own record is not looked up.
    parents.father = {mother->father_name[0], mother->father_name[1]};
}

ape_parents lineage_of(const simulation_group* group, uint32_t slot) {
    const lineage_book* book = group->lineage;
    // A slot at or past `num` may still hold the line lineage_move left behind, since that copies
    // without clearing.
    if (book == nullptr || slot >= book->apes.size() || slot >= group->num) {
        return {};
    }
    return book->apes[slot];
}

void lineage_move(simulation_group* group, uint32_t from, uint32_t to) {
    lineage_book* book = group->lineage;
    if (book == nullptr || from >= book->apes.size() || to >= book->apes.size()) {
        return;
    }
    book->apes[to] = book->apes[from];
}

void lineage_died(simulation_group* group, uint32_t slot) {
    lineage_book* book = group->lineage;
    if (book == nullptr || group->remains == nullptr || slot >= group->max) {
        return;
    }
    const being* ape = &group->beings[slot];
    remains_kin& entry = book->dead[group->remains->next % remains_entries];
    entry.first_name = ape_first_name_code(ape);
    entry.family_name = ape_family_name_code(ape);
    entry.female = genome_female(ape->genetics);
    entry.date_of_birth[0] = ape->date_of_birth[0];
    entry.date_of_birth[1] = ape->date_of_birth[1];
    if (const land* l = group->land) {
        entry.date_of_death[0] = l->date[0];
        entry.date_of_death[1] = l->date[1];
        entry.time_of_death = l->time;
    }
    entry.generation_min = ape->generation_min;
    entry.generation_max = ape->generation_max;
    // This must be read before lineage_move puts another ape's line in the slot.
    entry.parents = slot < book->apes.size() ? book->apes[slot] : ape_parents{};
}

remains_kin lineage_remains(const simulation_group* group, uint32_t index) {
    const lineage_book* book = group->lineage;
    if (book == nullptr || index >= remains_entries) {
        return {};
    }
    return book->dead[index];
}

} // namespace kivaro

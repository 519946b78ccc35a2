/*
 * Records parentage beside the ape array: lines by slot for the living and by ring index for the
 * dead. A conception stores the father's number in the mother's line, and the birth reads it back
 * from there while taking the father's name from the mother's own record. A death copies the
 * slot's line into the ring entry and the day's list, so lineage_died must run before lineage_move
 * overwrites that slot and before the ring's next index advances. Without a book, the writers
 * return at once and the lookups give zeros.
 */
#include "sim/entity/lineage.h"

#include "sim/entity/ape.h"
#include "sim/entity/genetics.h"

#include <cstdio>

namespace kivaro {

namespace {

// The slot of `ape` in the array, or the capacity when it is none of the array's.
uint32_t slot_of(const ape_array& apes, const being* ape) {
    // The capacity stands for "not found": callers compare the result with the size of the book's
    // vectors, so the test fails as intended as long as lineage_reset was given the array's
    // capacity.
    if (ape == nullptr || apes.beings == nullptr || ape < apes.beings ||
        ape >= apes.beings + apes.max) {
        return apes.max;
    }
    return static_cast<uint32_t>(ape - apes.beings);
}

// Whether the map cell under the ape lies below the tide, as the being cycle finds it
// swimming.
bool in_water(const land* l, const being* ape) {
    if (l == nullptr) {
        return false;
    }
    int32_t slope[2] = {0, 0};
    int32_t height = 0;
    land_slope(ape->location, slope, &height, l);
    // A cell exactly at the tide level counts as dry.
    return height < l->tide_level;
}

} // namespace

void lineage_reset(lineage_book* book, uint32_t max) {
    // assign overwrites the lines already there as well; a resize would keep the parents of the
    // former apes.
    book->apes.assign(max, ape_parents{});
    for (remains_kin& entry : book->dead) {
        entry = remains_kin{};
    }
    book->numbers.resize(max);
    for (uint32_t i = 0; i < max; i++) {
        book->numbers[i] = {i + 1, 0};
    }
    // With max 4 the slots get 1 to 4 and the first newborn gets 5, whichever slot it lands in.
    book->next_number = max + 1;
    book->births.clear();
    book->deaths.clear();
}

void lineage_parent_text(const lineage_parent& parent, char* text) {
    // Ending the text first makes an unknown parent an empty string. One name value of 0 beside a
    // nonzero one still counts as a known parent.
    text[0] = 0;
    if (parent.first_name != 0 || parent.family_name != 0) {
        name_values_text(text, parent.first_name, parent.family_name);
    }
}

void lineage_time_text(const uint16_t* date, uint16_t time, char* text) {
    // Time is in minutes, so 125 prints as 02:05. The longest 16-bit values give "65535/65535
    // 1092:15", 19 characters and the zero, which fits the 24 bytes.
    std::snprintf(text, lineage_time_bytes, "%u/%u %02u:%02u", unsigned{date[0]}, unsigned{date[1]},
                  unsigned{time / 60u}, unsigned{time % 60u});
}

// The child's record in the slot must already hold its name, genome, generations and location,
// because the birth line is copied from it here.
void lineage_birth(const pass_context& pass, uint32_t slot, const being* mother) {
    lineage_book* book = pass.lineage;
    if (book == nullptr || slot >= book->apes.size() || mother == nullptr) {
        return;
    }
    ape_parents& parents = book->apes[slot];
    parents.mother = {ape_first_name_code(mother), ape_family_name_code(mother)};
    parents.father = {mother->father_name[0], mother->father_name[1]};

    uint32_t mother_slot = slot_of(pass.apes, mother);
    // A mother outside the array gives 0 for both numbers, but the names are still recorded. Her
    // sire number is only read here; the next conception replaces it.
    lineage_numbers from_mother =
        mother_slot < book->numbers.size() ? book->numbers[mother_slot] : lineage_numbers{};
    // Writing both fields also drops the sire number left by the slot's former occupant.
    book->numbers[slot] = {book->next_number++, 0};

    const being* child = &pass.apes.beings[slot];
    lineage_born born{};
    born.id = book->numbers[slot].ape;
    born.mother_id = from_mother.ape;
    born.father_id = from_mother.sire;
    if (const land* l = pass.apes.land) {
        born.date[0] = l->date[0];
        born.date[1] = l->date[1];
        born.time = l->time;
    }
    ape_name_text(child, born.child);
    born.female = genome_female(child->genetics);
    lineage_parent_text(parents.mother, born.mother);
    lineage_parent_text(parents.father, born.father);
    born.generation_min = child->generation_min;
    born.generation_max = child->generation_max;
    born.x = child->location[0];
    born.y = child->location[1];
    book->births.push_back(born);
}

void lineage_conceived(const pass_context& pass, const being* mother, const being* father) {
    lineage_book* book = pass.lineage;
    if (book == nullptr) {
        return;
    }
    uint32_t mother_slot = slot_of(pass.apes, mother);
    uint32_t father_slot = slot_of(pass.apes, father);
    if (mother_slot >= book->numbers.size()) {
        return;
    }
    // A father who is not in the array stores 0, which also clears the number left by an earlier
    // conception.
    book->numbers[mother_slot].sire =
        father_slot < book->numbers.size() ? book->numbers[father_slot].ape : 0;
}

uint32_t lineage_number(const pass_context& pass, uint32_t slot) {
    const lineage_book* book = pass.lineage;
    // The test against num matters because lineage_move leaves the old line behind: slots past the
    // population can still hold the number of an ape that moved.
    if (book == nullptr || slot >= book->numbers.size() || slot >= pass.apes.num) {
        return 0;
    }
    return book->numbers[slot].ape;
}

ape_parents lineage_of(const pass_context& pass, uint32_t slot) {
    const lineage_book* book = pass.lineage;
    if (book == nullptr || slot >= book->apes.size() || slot >= pass.apes.num) {
        return {};
    }
    return book->apes[slot];
}

void lineage_move(const pass_context& pass, uint32_t from, uint32_t to) {
    lineage_book* book = pass.lineage;
    if (book == nullptr || from >= book->apes.size() || to >= book->apes.size()) {
        return;
    }
    // This destroys the line of the ape that was in `to`, and leaves the one in `from` unchanged.
    book->apes[to] = book->apes[from];
    if (from < book->numbers.size() && to < book->numbers.size()) {
        book->numbers[to] = book->numbers[from];
    }
}

lineage_death lineage_death_of(const pass_context& pass, uint32_t slot) {
    lineage_death death{};
    if (slot >= pass.apes.num) {
        return death;
    }
    const being* ape = &pass.apes.beings[slot];
    death.id = lineage_number(pass, slot);
    if (const land* l = pass.apes.land) {
        death.date[0] = l->date[0];
        death.date[1] = l->date[1];
        death.time = l->time;
        death.age_days = ape_age_days(l, ape);
    }
    ape_name_text(ape, death.name);
    death.female = genome_female(ape->genetics);
    death.generation_min = ape->generation_min;
    death.generation_max = ape->generation_max;
    ape_parents parents = lineage_of(pass, slot);
    lineage_parent_text(parents.mother, death.mother);
    lineage_parent_text(parents.father, death.father);
    death.x = ape->location[0];
    death.y = ape->location[1];
    death.in_water = in_water(pass.apes.land, ape);
    return death;
}

void lineage_died(const pass_context& pass, uint32_t slot) {
    lineage_book* book = pass.lineage;
    if (book == nullptr || pass.apes.remains == nullptr || slot >= pass.apes.max) {
        return;
    }
    const being* ape = &pass.apes.beings[slot];
    // The index is read from the ring itself, which keeps the kin entry paired with the place
    // about to be written there.
    remains_kin& entry = book->dead[pass.apes.remains->next % remains_entries];
    entry.first_name = ape_first_name_code(ape);
    entry.family_name = ape_family_name_code(ape);
    entry.female = genome_female(ape->genetics);
    entry.date_of_birth[0] = ape->date_of_birth[0];
    entry.date_of_birth[1] = ape->date_of_birth[1];
    if (const land* l = pass.apes.land) {
        entry.date_of_death[0] = l->date[0];
        entry.date_of_death[1] = l->date[1];
        entry.time_of_death = l->time;
    }
    entry.generation_min = ape->generation_min;
    entry.generation_max = ape->generation_max;
    // Read straight from the book, since lineage_of would return no parents for a slot at or past
    // num.
    entry.parents = slot < book->apes.size() ? book->apes[slot] : ape_parents{};
    // The ring entry needs only a slot within capacity, but the day's list needs one within the
    // population, so num must still include the dead ape when this is called.
    if (slot < pass.apes.num) {
        book->deaths.push_back(lineage_death_of(pass, slot));
    }
}

remains_kin lineage_remains(const pass_context& pass, uint32_t index) {
    const lineage_book* book = pass.lineage;
    if (book == nullptr || index >= remains_entries) {
        return {};
    }
    return book->dead[index];
}

} // namespace kivaro

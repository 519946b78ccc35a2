/*
 * Squeezes the dead out of the population array in place, then puts the new count into force. The
 * two steps belong together: the first raises the compacting flag and the second lowers it, with
 * the pass result carrying the living count and the fate of the selection between them. Until the
 * second step the group keeps its old count. The report functions use the same mutex and condition
 * variable from the other side.
 */
#include "sim/entity/death.h"

#include "sim/entity/ape.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/names.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/text_buffer.h"

#include <cstdio>
#include <cstring>

namespace kivaro {

void remains_add(kivaro::remains* r, uint16_t x, uint16_t y) {
    r->location[r->next].x = x;
    r->location[r->next].y = y;
    // The mask wraps the index, so `remains_entries` must be a power of two: with 256 entries, 255
    // is followed by 0 and the oldest place is overwritten.
    r->next = static_cast<uint16_t>((r->next + 1) & (remains_entries - 1));
    if (r->count < remains_entries) {
        r->count++;
    }
}

void death_pass(simulation_group* group, death_pass_result* record) {
    if (population_guard* g = group->population) {
        // The mutex is held only to raise the flag, not while copying; the flag then keeps reports
        // out until `population_update`. A thread calling this inside its own report would wait
        // for ever.
        std::unique_lock<std::mutex> guard(g->lock);
        g->changed.wait(guard, [g] { return !g->reporting; });
        g->compacting = true;
    }
    record->next = group->beings;
    record->living = 0;
    record->selected = group->select;
    record->selected_died = 0;
    for (uint32_t i = 0; i < group->num; i++) {
        being* ape = &group->beings[i];
        if (ape->stored_energy != 0) {
            // The write position never passes the read position, so no unread ape is overwritten.
            // With slots living, dead, living, the third ape moves from slot 2 to slot 1.
            if (ape != record->next) {
                std::memcpy(static_cast<void*>(record->next), ape, sizeof(being));
                lineage_move(group, i, static_cast<uint32_t>(record->next - group->beings));
            }
            if (ape == record->selected) {
                group->select = record->next;
            }
            record->next++;
            record->living++;
            continue;
        }
        if (group->remains != nullptr) {
            lineage_died(group, i);
            death_record_add(group, i);
            remains_add(group->remains, ape->location[0], ape->location[1]);
        }
        if (ape == record->selected) {
            record->selected_died = 1;
        }
    }
}

void population_update(simulation_group* group, const death_pass_result* record) {
    group->num = record->living;
    if (record->selected_died) {
        group->select = record->living > 0 ? group->beings : nullptr;
        selection_notice(group);
    }
    if (record->living == 0) {
        KIVARO_ERROR("No Apes remain start new run");
    }
    if (population_guard* g = group->population) {
        std::lock_guard<std::mutex> guard(g->lock);
        // Lowered last, so that a waiting report finds the new count and selection in place.
        g->compacting = false;
        g->changed.notify_all();
    }
}

namespace {

// A parent's full name, or nothing when the kin links never knew it.
void parent_name_text(const lineage_parent& parent, char* text) {
    text[0] = 0;
    if (parent.first_name != 0 || parent.family_name != 0) {
        name_values_text(text, parent.first_name, parent.family_name);
    }
}

} // namespace

int32_t death_record_start(text_buffer* record) {
    if (record == nullptr) {
        return 0;
    }
    record->cursor = 0;
    return text_buffer_append_string(death_record_header, record, 0);
}

void death_record_add(simulation_group* group, uint32_t slot) {
    text_buffer* record = group->death_record;
    // The limit is tested before writing, so the last line may run past it. That line gives the
    // report below, and later calls leave here.
    if (record == nullptr || slot >= group->num || record->cursor >= death_record_limit) {
        return;
    }
    const being* ape = &group->beings[slot];
    uint16_t day = 0;
    uint16_t millennium = 0;
    uint16_t minutes = 0;
    uint32_t age = 0;
    // Without a land the date, time and age stay 0.
    if (const land* l = group->land) {
        day = l->date[0];
        millennium = l->date[1];
        minutes = l->time;
        age = ape_age_days(l, ape);
    }
    char name[full_name_bytes];
    char mother[full_name_bytes];
    char father[full_name_bytes];
    ape_name_text(ape, name);
    ape_parents parents = lineage_of(group, slot);
    parent_name_text(parents.mother, mother);
    parent_name_text(parents.father, father);
    char line[4 * full_name_bytes + 128];
    int length =
        std::snprintf(line, sizeof line, "%u/%u %02u:%02u,%s,%c,%u,%u,%u,%s,%s,%u,%u\n",
                      unsigned{day}, unsigned{millennium}, unsigned{minutes / 60u},
                      unsigned{minutes % 60u}, name, genome_female(ape->genetics) ? 'F' : 'M',
                      unsigned{age}, unsigned{ape->generation_min}, unsigned{ape->generation_max},
                      mother, father, unsigned{ape->location[0]}, unsigned{ape->location[1]});
    // `snprintf` returns the length the whole line needs, so a line that does not fit is dropped,
    // not cut short.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof line) {
        return;
    }
    if (text_buffer_append_bytes(record, reinterpret_cast<const uint8_t*>(line),
                                 static_cast<uint32_t>(length)) != 0) {
        return;
    }
    if (record->cursor >= death_record_limit) {
        KIVARO_ERROR("Death record full: later deaths are not recorded");
    }
}

bool population_in_compaction(population_guard* g) {
    std::lock_guard<std::mutex> guard(g->lock);
    return g->compacting;
}

void population_report_begin(population_guard* g) {
    std::unique_lock<std::mutex> guard(g->lock);
    // Waiting and marking happen under one lock, so no death pass can start in between. The mark
    // is not a count: reports must come one at a time.
    g->changed.wait(guard, [g] { return !g->compacting; });
    g->reporting = true;
}

void population_report_end(population_guard* g) {
    std::lock_guard<std::mutex> guard(g->lock);
    g->reporting = false;
    g->changed.notify_all();
}

} // namespace kivaro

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
    r->next = static_cast<uint16_t>((r->next + 1) & (remains_entries - 1));
    if (r->count < remains_entries) {
        r->count++;
    }
}

void death_pass(simulation_group* group, death_pass_result* record) {
    if (population_guard* g = group->population) {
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
        g->compacting = false;
        g->changed.notify_all();
    }
}

int32_t death_record_start(text_buffer* record) {
    if (record == nullptr) {
        return 0;
    }
    record->cursor = 0;
    return text_buffer_append_string(death_record_header, record, 0);
}

void death_record_add(simulation_group* group, uint32_t slot) {
    text_buffer* record = group->death_record;
    if (record == nullptr || slot >= group->num || record->cursor >= death_record_limit) {
        return;
    }
    lineage_death death = lineage_death_of(group, slot);
    char time[lineage_time_bytes];
    lineage_time_text(death.date, death.time, time);
    char line[4 * full_name_bytes + 128];
    int length = std::snprintf(line, sizeof line, "%s,%s,%c,%u,%u,%u,%s,%s,%u,%u\n", time,
                               death.name, death.female ? 'F' : 'M', unsigned{death.age_days},
                               unsigned{death.generation_min}, unsigned{death.generation_max},
                               death.mother, death.father, unsigned{death.x}, unsigned{death.y});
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
    g->changed.wait(guard, [g] { return !g->compacting; });
    g->reporting = true;
}

void population_report_end(population_guard* g) {
    std::lock_guard<std::mutex> guard(g->lock);
    g->reporting = false;
    g->changed.notify_all();
}

} // namespace kivaro

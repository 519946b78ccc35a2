#include "sim/entity/death.h"

#include "sim/entity/ape.h"
#include "sim/entity/lineage.h"
#include "sim/kivaro/error.h"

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

void death_pass(simulation_group* group, death_record* record) {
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
            remains_add(group->remains, ape->location[0], ape->location[1]);
        }
        if (ape == record->selected) {
            record->selected_died = 1;
        }
    }
}

void population_update(simulation_group* group, const death_record* record) {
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

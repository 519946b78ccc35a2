#include "sim/entity/death.h"

#include "sim/entity/ape.h"
#include "sim/kivaro/error.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

namespace kivaro {

namespace {

// A compaction and a report never overlap: each waits for the other to end.
std::mutex population_lock;
std::condition_variable population_changed;
bool compacting = false;
bool reporting = false;

} // namespace

void remains_add(kivaro::remains* r, uint16_t x, uint16_t y) {
    r->location[r->next].x = x;
    r->location[r->next].y = y;
    r->next = static_cast<uint16_t>((r->next + 1) & (remains_entries - 1));
    if (r->count < remains_entries) {
        r->count++;
    }
}

void death_pass(simulation_group* group, death_record* record) {
    {
        std::unique_lock<std::mutex> guard(population_lock);
        population_changed.wait(guard, [] { return !reporting; });
        compacting = true;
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
            }
            if (ape == record->selected) {
                group->select = record->next;
            }
            record->next++;
            record->living++;
            continue;
        }
        if (group->remains != nullptr) {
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
    std::lock_guard<std::mutex> guard(population_lock);
    compacting = false;
    population_changed.notify_all();
}

bool population_in_compaction() {
    std::lock_guard<std::mutex> guard(population_lock);
    return compacting;
}

void population_report_begin() {
    std::unique_lock<std::mutex> guard(population_lock);
    population_changed.wait(guard, [] { return !compacting; });
    reporting = true;
}

void population_report_end() {
    std::lock_guard<std::mutex> guard(population_lock);
    reporting = false;
    population_changed.notify_all();
}

} // namespace kivaro

/*
 * Takes apes with no stored energy out of the population in two steps that must run in order.
 * `death_pass` walks the slots once, records each death and copies survivors down over the gaps,
 * while `population_update` puts the new count and selection in place from the result the first
 * step filled. The guard's `compacting` flag goes up in the first step and down in the second, so
 * a report waits across both.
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
    // The mask wraps the index only while `remains_entries` is a power of two: with 256, slot 255
    // is followed by 0, and the oldest place is overwritten.
    r->next = static_cast<uint16_t>((r->next + 1) & (remains_entries - 1));
    if (r->count < remains_entries) {
        r->count++;
    }
}

void death_pass(const pass_context& pass, death_pass_result* record) {
    if (population_guard* g = pass.population) {
        std::unique_lock<std::mutex> guard(g->lock);
        // The wait gives up the lock while it sleeps; afterwards the flag alone keeps reports out,
        // as the lock is not held during the walk.
        g->changed.wait(guard, [g] { return !g->reporting; });
        g->compacting = true;
    }
    record->next = pass.apes.beings;
    record->living = 0;
    record->selected = pass.apes.select;
    record->selected_died = 0;
    for (uint32_t i = 0; i < pass.apes.num; i++) {
        being* ape = &pass.apes.beings[i];
        if (ape->stored_energy != 0) {
            // Until the first death both pointers agree and nothing is copied. After it the target
            // lies at least one whole record lower, so the copy never overlaps: with slot 1 of
            // 0..3 dead, 2 goes to 1 and 3 to 2.
            if (ape != record->next) {
                std::memcpy(static_cast<void*>(record->next), ape, sizeof(being));
                lineage_move(pass, i, static_cast<uint32_t>(record->next - pass.apes.beings));
            }
            if (ape == record->selected) {
                pass.apes.select = record->next;
            }
            record->next++;
            record->living++;
            continue;
        }
        if (pass.apes.remains != nullptr) {
            lineage_died(pass, i);
            death_record_add(pass, i);
            remains_add(pass.apes.remains, ape->location[0], ape->location[1]);
        }
        if (ape == record->selected) {
            record->selected_died = 1;
        }
    }
}

void population_update(const pass_context& pass, const death_pass_result* record) {
    // The count drops only now, because `death_record_add` checks its slot against the old one
    // during the walk.
    pass.apes.num = record->living;
    if (record->selected_died) {
        pass.apes.select = record->living > 0 ? pass.apes.beings : nullptr;
        selection_notice(pass.apes);
    }
    if (record->living == 0) {
        KIVARO_ERROR("No Apes remain start new run");
    }
    if (population_guard* g = pass.population) {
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

void death_record_add(const pass_context& pass, uint32_t slot) {
    text_buffer* record = pass.death_record;
    if (record == nullptr || slot >= pass.apes.num || record->cursor >= death_record_limit) {
        return;
    }
    lineage_death death = lineage_death_of(pass, slot);
    char time[lineage_time_bytes];
    lineage_time_text(death.date, death.time, time);
    char line[4 * full_name_bytes + 128];
    int length = std::snprintf(line, sizeof line, "%s,%s,%c,%u,%u,%u,%s,%s,%u,%u\n", time,
                               death.name, death.female ? 'F' : 'M', unsigned{death.age_days},
                               unsigned{death.generation_min}, unsigned{death.generation_max},
                               death.mother, death.father, unsigned{death.x}, unsigned{death.y});
    // `snprintf` returns the length the whole line needs, so a cut line is dropped rather than
    // stored in part.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof line) {
        return;
    }
    if (text_buffer_append_bytes(record, reinterpret_cast<const uint8_t*>(line),
                                 static_cast<uint32_t>(length)) != 0) {
        return;
    }
    // Reached past the limit only by the append that crosses it, since the check at the top turns
    // later calls away.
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
    // Test and set share one hold of the lock, so no compaction can start between them.
    g->changed.wait(guard, [g] { return !g->compacting; });
    g->reporting = true;
}

void population_report_end(population_guard* g) {
    std::lock_guard<std::mutex> guard(g->lock);
    g->reporting = false;
    g->changed.notify_all();
}

} // namespace kivaro

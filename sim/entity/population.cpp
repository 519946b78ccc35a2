/*
 * Turns a stretch of the simulation block into the ape array, hands a pass over its first `num`
 * records to the batch executor, and converts the selected ape between pointer and index. The
 * array must be prepared first, since the other functions work from the `beings` pointer it sets.
 */
#include "sim/entity/population.h"

#include "sim/kivaro/error.h"

#include <cstring>

namespace kivaro {

int32_t ape_slots_prepare(simulation_group* group, uint8_t* block, uint32_t offset,
                          int64_t available_bytes) {
    if (available_bytes <= 0) {
        return KIVARO_ERROR("Memory not available");
    }
    // Signed, so that room for no record at all cannot wrap the capacity.
    int64_t capacity = available_bytes / being_size - 1;
    // One record is held back: room for two gives a capacity of 1, while room for exactly one
    // gives 0 and is refused.
    if (capacity < 1) {
        return KIVARO_ERROR("Not enough memory for an ape");
    }
    group->beings = reinterpret_cast<being*>(block + offset);
    group->max = static_cast<uint32_t>(capacity);
    for (uint32_t i = 0; i < group->max; i++) {
        being* b = &group->beings[i];
        std::memset(b->brain, 0, sizeof(b->brain));
        std::memset(b->social, 0, sizeof(b->social));
        std::memset(b->episodic, 0, sizeof(b->episodic));
    }
    return 0;
}

uint32_t execute_group(simulation_group* group, execute_function pass, uint32_t batch) {
    return execute_batches(group->exec, pass, group, group->beings, group->num, batch, being_size);
}

int32_t group_select_index(const simulation_group* group) {
    if (group->select == nullptr || group->beings == nullptr) {
        return -1;
    }
    return static_cast<int32_t>(group->select - group->beings);
}

void group_select_at(simulation_group* group, int32_t index) {
    // The bound is `max`, not `num`, so a slot beyond the living can be selected.
    group->select = (index >= 0 && static_cast<uint32_t>(index) < group->max && group->beings)
                        ? &group->beings[index]
                        : nullptr;
}

} // namespace kivaro

/*
 * Lays the ape array over a caller's memory block and converts the selected ape between a pointer
 * and a slot index, with -1 and a null pointer standing for no selection.
 */
#include "sim/entity/population.h"

#include "sim/kivaro/error.h"

#include <cstring>

namespace kivaro {

int32_t ape_slots_prepare(ape_array& apes, uint8_t* block, uint32_t offset,
                          int64_t available_bytes) {
    if (available_bytes <= 0) {
        return KIVARO_ERROR("Memory not available");
    }
    // Signed, so that room for no record at all cannot wrap the capacity.
    int64_t capacity = available_bytes / being_size - 1;
    // Room for exactly one record gives 1 - 1 = 0 and is refused; room for three gives a capacity
    // of 2.
    if (capacity < 1) {
        return KIVARO_ERROR("Not enough memory for an ape");
    }
    apes.beings = reinterpret_cast<being*>(block + offset);
    apes.max = static_cast<uint32_t>(capacity);
    for (uint32_t i = 0; i < apes.max; i++) {
        being* b = &apes.beings[i];
        std::memset(b->brain, 0, sizeof(b->brain));
        std::memset(b->social, 0, sizeof(b->social));
        std::memset(b->episodic, 0, sizeof(b->episodic));
    }
    return 0;
}

int32_t ape_select_index(const ape_array& apes) {
    if (apes.select == nullptr || apes.beings == nullptr) {
        return -1;
    }
    return static_cast<int32_t>(apes.select - apes.beings);
}

void ape_select_at(ape_array& apes, int32_t index) {
    // The bound is `max`, not `num`, so a slot past the living apes can be selected.
    apes.select = (index >= 0 && static_cast<uint32_t>(index) < apes.max && apes.beings)
                      ? &apes.beings[index]
                      : nullptr;
}

} // namespace kivaro

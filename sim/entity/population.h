// The ape array: carving it out of the simulation block, and passes over the living.
#pragma once

#include "sim/entity/group.h"
#include "sim/kivaro/execute.h"

#include <cstdint>

namespace kivaro {

// --- the array ---

// Places the ape array at `block + offset` with room for `available_bytes`; the capacity
// is one record less than fits.  Clears every slot's brain, social graph and episodic
// memory.  Returns 0, or -1 after "Memory not available" / "Not enough memory for an ape".
int32_t ape_slots_prepare(simulation_group* group, uint8_t* block, uint32_t offset,
                          int64_t available_bytes);

// --- passes ---

// Posts `pass` over the living apes in batches of `batch`: ⌈num ÷ batch⌉ items in order,
// and returns that number.
uint32_t execute_group(simulation_group* group, execute_function pass, uint32_t batch);

} // namespace kivaro

// The ape array: carving it out of the simulation block.
#pragma once

#include "sim/entity/ape_array.h"

#include <cstdint>

namespace kivaro {

// --- the array ---

// Places the ape array at `block + offset` with room for `available_bytes`; the capacity
// is one record less than fits.  Clears every slot's brain, social graph and episodic
// memory.  Returns 0, or -1 after "Memory not available" / "Not enough memory for an ape".
int32_t ape_slots_prepare(ape_array& apes, uint8_t* block, uint32_t offset,
                          int64_t available_bytes);

} // namespace kivaro

#include "sim/entity/drives.h"

namespace kivaro {

// The bodies follow; until then the drives stand still.

void drives_cycle(simulation_group*, being*) {}

void drives_social(being*, const simulation_group*) {}

void drives_sex(being*, uint8_t, simulation_group*) {}

int32_t drives_mate_search(being*, simulation_group*) {
    return 0;
}

bool drives_mate_searcher(const being*) {
    return false;
}

} // namespace kivaro

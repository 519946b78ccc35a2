#include "sim/entity/chat.h"

namespace kivaro {

// The bodies follow; until then a chat changes nothing.

int32_t territory_square(uint16_t x, uint16_t y) {
    return (x >> territory_shift) + territory_columns * (y >> territory_shift);
}

uint16_t social_chat(being*, being*, int32_t, simulation_group*) {
    return 0;
}

void social_territory(being*, being*, int32_t, int32_t) {}

void social_learn_preferences(being*, int32_t, const being*) {}

} // namespace kivaro

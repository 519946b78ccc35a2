#include "sim/entity/episodic.h"

namespace kivaro {

// The bodies follow; these keep the interface linkable in the meantime.

void episodic_store(simulation_group*, being*, uint8_t, int32_t, uint16_t, uint16_t, uint16_t,
                    uint16_t, uint16_t, uint8_t) {}

int32_t episodic_slot(const being*, uint8_t, int32_t, uint16_t, uint16_t) {
    return -1;
}

void episodic_store_meal(being*, simulation_group*, int32_t, uint8_t) {}
void episodic_store_self(being*, simulation_group*, uint8_t, int32_t, uint16_t) {}
void episodic_store_family(being*, const being*, simulation_group*, uint8_t, int32_t) {}
void episodic_store_social(being*, const being*, simulation_group*, uint8_t, int32_t, uint16_t) {}

int32_t episodic_describe(const simulation_group*, int32_t, const being*, char* text) {
    text[0] = 0;
    return 0;
}

void episodic_cycle(simulation_group*, being*) {}

bool episodic_intention(int32_t, simulation_group*, being*, int32_t, uint8_t) {
    return false;
}

bool episodic_anecdote(being*, being*, simulation_group*) {
    return false;
}

} // namespace kivaro

#include "sim/entity/social.h"

namespace kivaro {

bool social_entry_empty(const social_graph_entry* entry) {
    return entry->first_name[1] == 0 && entry->family_name[1] == 0 && entry->relationship <= 1;
}

int32_t social_find_relationship(const being* ape, uint8_t relationship) {
    for (int32_t i = social_first_ape; i <= social_last_ape; i++) {
        if (ape->social[i].relationship == relationship) {
            return i;
        }
    }
    return -1;
}

} // namespace kivaro

namespace kivaro {

// The bodies below follow; until then they do nothing and find nothing.

int32_t social_find_entry(const being*, const being*) {
    return -1;
}

int32_t social_free_entry(const being*, const simulation_group*) {
    return -1;
}

int32_t social_mean_friend_foe(const being*) {
    return 127;
}

int32_t social_opinion(const being*, const being*) {
    return 0;
}

void social_seed_braincode(being*, int32_t) {}

int32_t social_meet(being*, being*, simulation_group*, bool) {
    return -1;
}

void social_meeting(being*, being*, uint32_t, uint8_t, bool, uint16_t*, int32_t*, int32_t*,
                    simulation_group*) {}

bool social_groom(being*, being*, uint32_t, uint8_t, uint16_t, simulation_group*) {
    return false;
}

uint16_t social_squabble(being*, being*, uint32_t, uint8_t, simulation_group*) {
    return 0;
}

int32_t social_court(being*, being*, int32_t, uint32_t, simulation_group*) {
    return 0;
}

void social_conceive(being*, being*, simulation_group*) {}

int32_t social_entry_name(int32_t, const being*, int32_t, char*) {
    return -1;
}

} // namespace kivaro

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

#include "sim/entity/body.h"

#include "sim/kivaro/text_buffer.h"

namespace kivaro {

// The bodies follow; these keep the interface linkable in the meantime.

void body_action(simulation_group*, being*, being*, uint32_t) {}

void item_word(uint32_t, char* text, int32_t* position) {
    append_text_at(position, "thing being carried", text);
}

} // namespace kivaro

/*
 * Default-constructs the console state, which owns its death record's text and frees it on
 * destruction.
 */
#include "sim/entity/speak.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/console.h"

namespace kivaro {

console_state::console_state() = default;

console_state::~console_state() {
    text_buffer_free(&death_record);
}

} // namespace kivaro

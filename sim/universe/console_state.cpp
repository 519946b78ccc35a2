#include "sim/entity/speak.h"
#include "sim/universe/console.h"
#include "sim/universe/world.h"

namespace kivaro {

console_state::console_state(world* driven) : w(driven) {
    w->files.console_run = &run;
}

console_state::~console_state() {
    // Another console may have been made for the world since: its flags stay.
    if (w->files.console_run == &run) {
        w->files.console_run = nullptr;
    }
}

} // namespace kivaro

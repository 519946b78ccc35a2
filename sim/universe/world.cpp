/*
 * Ties each world to a context whose owner points back at it, which is how the current context
 * leads to its world.
 */
#include "sim/universe/world.h"

#include "sim/kivaro/text_buffer.h"
#include "sim/universe/cycle.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"

namespace kivaro {

world::world(int workers) : exec(workers) {
    context = {&errors, &trace, this};
    script_install_loader(this);
}

// Clears the current pointer only if it names this world, so another current world stays current.
world::~world() {
    sim_close(this); // releases the script pass too
    loaded_script.reset();
    script_trace_release(&trace);
    text_buffer_free(&death_record);
    if (world_current() == this) {
        world_make_current(nullptr);
    }
}

// Needs a world: null is not checked here.
pass_context world_pass_context(world* w) {
    return {w->apes, &w->exec, &w->feed, &w->population, &w->lineage, w->death_record};
}

world* world_current() {
    const kivaro_context* context = context_current();
    return context != nullptr ? static_cast<world*>(context->owner) : nullptr;
}

void world_make_current(world* w) {
    context_make_current(w != nullptr ? &w->context : nullptr);
}

} // namespace kivaro

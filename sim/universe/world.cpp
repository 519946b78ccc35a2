#include "sim/universe/world.h"

#include "sim/universe/cycle.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"

namespace kivaro {

world::world(int workers) : exec(workers) {
    group.exec = &exec;
    group.population = &population;
    group.feed = &feed;
    group.lineage = &lineage;
    context = {&errors, &trace, this};
    script_install_loader(this);
}

world::~world() {
    sim_close(this);
    sim_cycle_set_script(this, nullptr, nullptr);
    loaded_script.reset();
    script_trace_release(&trace);
    if (world_current() == this) {
        world_make_current(nullptr);
    }
}

world* world_current() {
    const kivaro_context* context = context_current();
    return context != nullptr ? static_cast<world*>(context->owner) : nullptr;
}

void world_make_current(world* w) {
    context_make_current(w != nullptr ? &w->context : nullptr);
}

} // namespace kivaro

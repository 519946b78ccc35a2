// The current simulation: what code without a world in hand reports to.
//
// Everything one simulation has lives in its world (sim/universe/world.h) and is passed
// explicitly wherever a caller holds it.  A few calls have no world in hand and must not
// need one: an error reported from deep inside a pass, a line written into the script
// trace.  They reach the world that is running through this one pointer, the way an
// immediate-mode interface keeps its context.  A world makes itself current when it is
// made and at the start of each of its cycles; the pointer changes only between cycles, on
// the thread that runs them, so the workers read it without a race.
#pragma once

namespace kivaro {

struct error_list;
struct script_trace;

// The toolkit's share of one world.  The world owns the records it points to.
struct kivaro_context {
    error_list* errors;  // where `error_report` records its lines
    script_trace* trace; // the trace of the loaded script's first run
    void* owner;         // the world these belong to (sim/universe/world.h)
};

// The context of the running world, or none before the first world and after it closed.
const kivaro_context* context_current();
// Makes `context` current (none to have no current world).
void context_make_current(const kivaro_context* context);

} // namespace kivaro

#include "sim/entity/social_space.h"

namespace kivaro {

// The bodies follow; until then nobody moves.

void social_space_cycle(simulation_group*, being*) {}

void social_space_commit(simulation_group*, being*) {}

} // namespace kivaro

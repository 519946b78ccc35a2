// The social space: where every ape stands among the apes it knows.
//
// Each ape has a position (`social_x`, `social_y`) in a two-dimensional space of
// 0..65535 on each axis.  Once a cycle every ape is pulled towards the living apes it
// likes more than it likes its acquaintances on average and pushed away from those it
// likes less, more strongly the nearer they are.  All apes first compute their next
// position (`social_nx`, `social_ny`) from the others' present ones, and only then do
// all of them move, so the order of apes does not matter and both steps run in parallel.
#pragma once

#include "sim/entity/being.h"
#include "sim/entity/group.h"

namespace kivaro {

// Computes the ape's next position from the present positions of the apes named in its
// social entries 0..5.  Writes only the ape's `social_nx` and `social_ny`.
void social_space_cycle(simulation_group* group, being* ape);

// Moves the ape to its next position; runs after every ape's `social_space_cycle`.
void social_space_commit(simulation_group* group, being* ape);

} // namespace kivaro

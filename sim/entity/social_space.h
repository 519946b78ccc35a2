// The social space: where every ape stands among the apes it knows.
//
// Each ape has a position (`social_x`, `social_y`) in a two-dimensional space of
// 0..65535 on each axis.  Once a cycle every ape is pulled towards the living apes it
// likes more than it likes its acquaintances on average and pushed away from those it
// likes less, more strongly the nearer they are.  All apes first compute their next
// position (`social_nx`, `social_ny`) from the others' present ones, and only then do
// all of them move, so the order of apes does not matter.
//
// Threads: both passes run for every ape at once, each pass finished before the next.
//   `social_space_cycle` writes only the ape's own `social_nx` and `social_ny`.  It reads
//   the ape's own graph (entries 0..5, and all twelve for the mean liking) and `social_x`,
//   `social_y`, and of the other living apes (`beings`[0..`num`)) their names (entry 0)
//   and `social_x`, `social_y`: none of which the pass writes.
//   `social_space_commit` writes only the ape's own `social_x` and `social_y` and reads
//   only its own `social_nx` and `social_ny`.
// Run after the population update, so that `num` counts the living apes.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"

namespace kivaro {

// Computes the ape's next position from the present positions of the apes named in its
// social entries 0..5.  Writes only the ape's `social_nx` and `social_ny`.
void social_space_cycle(const pass_context& pass, being* ape);

// Moves the ape to its next position; runs after every ape's `social_space_cycle`.
void social_space_commit(const pass_context& pass, being* ape);

} // namespace kivaro

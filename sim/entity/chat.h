// Chat: what two apes exchange at the end of a meeting.
//
// The meeter names the territory square it stands in, or takes the name from a partner
// of higher honor, or gives its own name to a partner of lower honor.  If it likes the
// partner at least as much as it likes the apes it knows on average, it hears news of a
// third ape from the partner's social graph and refreshes or adds that ape in its own.
// Both apes' social drive is satisfied, the meeter's own braincode runs against the
// partner's, and the meeter's learned preferences drift one step towards the partner's,
// or away from them when it likes the partner less than average.  A chat writes both apes,
// so it runs only where one ape at a time acts (the serial being cycle).
#pragma once

#include "sim/entity/being.h"
#include "sim/entity/group.h"

#include <cstdint>

namespace kivaro {

// Territory squares: 8 × 8 squares of 4096 × 4096 location units.
constexpr int territory_shift = 12;
constexpr int territory_columns = 8;

// The index 0..63 of the square that holds the location.
int32_t territory_square(uint16_t x, uint16_t y);

// --- the chat ---

// Meeter `meeter` chats with `other`, whom it holds in its social entry `entry`.
// Returns 32 (Speaking, given to both apes) when news of a third ape was taken in, else 0.
uint16_t social_chat(being* meeter, being* other, int32_t entry, simulation_group* group);

// --- its steps ---

// Names the square the meeter stands in if it has no name (from a named neighbouring
// square, else from a draw on the meeter's seed), then, when the meeter likes the partner
// at least `mean`, passes the name from the ape of higher honor to the other.
void social_territory(being* meeter, being* other, int32_t entry, int32_t mean);

// The meeter's 14 learned preferences drift one step towards the partner's when it likes
// the partner at least as much as the mean, else one step away.
void social_learn_preferences(being* meeter, int32_t entry, const being* other);

} // namespace kivaro

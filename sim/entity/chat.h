// Chat: what two apes exchange at the end of a meeting.
//
// The meeter names the territory square it stands in, or takes the name from a partner
// of higher honor, or gives its own name to a partner of lower honor.  If it likes the
// partner at least as much as it likes the apes it knows on average, it hears news of a
// third ape from the partner's social graph and refreshes or adds that ape in its own.
// Both apes' social drive is satisfied, the meeter's own braincode runs against the
// partner's, and the meeter's learned preferences drift one step towards the partner's,
// or away from them when it likes the partner less than average.
//
// Threads: a chat writes both apes (territory names, drives, state bits, and whatever the
// braincode run does to the partner: a gesture, an anecdote, a draw on its seed) and reads
// the population (a free entry's kin test), so it runs only where one ape at a time acts:
// the serial being cycle, as the last step of a meeting.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

// Territory squares: 8 × 8 squares of 4096 × 4096 location units, row by row.
constexpr int territory_shift = 12;
constexpr int territory_columns = 8;

// The index 0..63 of the square that holds the location.  Each coordinate is taken within
// the map (0..32767), so a location out of range still names a square.
int32_t territory_square(uint16_t x, uint16_t y);

// The name of a square is the low byte of its entry's `name`; 0 is no name.
uint8_t territory_name(const territory_entry* square);

// --- the chat ---

// Meeter `meeter` chats with `other`, whom it holds in its social entry `entry` (1..5, as
// the meeting found or made it).  Returns 32 (Speaking, then set in both apes'
// `macro_state`) when news of a third ape was taken in, else 0.  An entry outside 0..11
// changes nothing and returns 0.
uint16_t social_chat(being* meeter, being* other, int32_t entry, const pass_context& pass);

// --- its steps ---

// Names the square the meeter stands in if it has no name (from the first named one of the
// eight neighbouring squares, else from a draw on the meeter's seed), then, when the
// meeter's liking in `entry` is at least `mean`, passes a name from the ape of higher
// honor to the other for that square.
void social_territory(being* meeter, being* other, int32_t entry, int32_t mean);

// The meeter's 14 learned preferences drift one step towards the partner's when its liking
// in `entry` is at least its mean liking, else one step away (never past 0 or 255).
// Nothing happens for the ape itself, an entry outside 1..11 or an empty entry.
void social_learn_preferences(being* meeter, int32_t entry, const being* other);

} // namespace kivaro

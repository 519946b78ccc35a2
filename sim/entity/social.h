// The social graph: the twelve entries every ape keeps, about itself (entry 0) and the
// apes it knows (entries 1..5; 6..11 are kept for entities that are not apes).
//
// Each entry says how much the ape likes the entity, how attracted it is, how often they
// met, their kinship and the braincode program the ape holds for it.  Entries live in
// the `being` record (`social`), whose layout is fixed.  This part of the module answers
// the lookups over one ape's own entries; it reads nothing of another ape.
#pragma once

#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

// The entries that meetings and chats search, fill and replace.
constexpr int social_first_ape = 1;
constexpr int social_last_ape = 5;

// --- lookups ---

// 1 when the entry holds nothing: no entity name, and at most the relationship "Self".
bool social_entry_empty(const social_graph_entry* entry);

// The first entry 1..5 whose `relationship` is `relationship`, or -1.
int32_t social_find_relationship(const being* ape, uint8_t relationship);

} // namespace kivaro

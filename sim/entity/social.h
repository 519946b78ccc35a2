// The social graph: the twelve entries every ape keeps, about itself (entry 0) and the
// apes it knows (entries 1..5; 6..11 are kept for entities that are not apes).
//
// Each entry says how much the ape likes the entity, how attracted it is, how often they
// met, their kinship and the braincode program the ape holds for it.  Entries live in
// the `being` record (`social`), whose layout is fixed.  The graph is filled and updated
// by meetings: when the being cycle finds another ape near enough, the two meet, may
// groom, squabble and court, and end with a chat.  Every step of a meeting reads and
// writes both apes of the pair (and draws on the other ape's seed in a squabble won by
// it), so meetings run in the serial being cycle, one ape at a time in array order.
#pragma once

#include "sim/entity/being.h"
#include "sim/entity/group.h"

#include <cstdint>

namespace kivaro {

// The entries that meetings and chats search, fill and replace.
constexpr int social_first_ape = 1;
constexpr int social_last_ape = 5;

// Squared distances between two apes' locations.
constexpr uint32_t social_meeting_range = 8000000;  // meeting, courtship and chat (below)
constexpr uint32_t social_squabble_range = 2000000; // a squabble may start (below)
constexpr uint32_t social_close_range = 320000;     // grooming, conception, parasites (below)
constexpr uint32_t social_contact_range = 10;       // a squabble becomes a fight (at or below)

// An ape older than this many days may groom and squabble.
constexpr int64_t social_adult_days = 30;

// Results of a squabble: the state bit it adds to the meeter.
constexpr uint16_t social_show_force = 512;
constexpr uint16_t social_attack = 1024;

// --- lookups ---

// 1 when the entry holds nothing: no entity name, and at most the relationship "Self".
bool social_entry_empty(const social_graph_entry* entry);

// The first entry 1..5 whose `relationship` is `relationship`, or -1.
int32_t social_find_relationship(const being* ape, uint8_t relationship);

// The entry 1..5 of `owner` that names `other` (an ape entry, not empty), or -1.  An
// absent `other` is looked up by the name values 0, which no ape entry holds.
int32_t social_find_entry(const being* owner, const being* other);

// An entry 1..5 that may be (re)used: the first empty one; otherwise, of the entries
// that are not the owner's kin and have had no news for ten days, the least familiar
// (the lower index on a tie).  -1 when there is none.
int32_t social_free_entry(const being* owner, const simulation_group* group);

// The mean `friend_foe` over the non-empty entries of all twelve, entry 0 included; 127
// when all are empty.
int32_t social_mean_friend_foe(const being* owner);

// -16..16: what the owner's episodic memories say about `other`.
int32_t social_opinion(const being* owner, const being* other);

// Copies into the entry the owner attends to (`attention`[0]) the braincode of the other
// non-empty entry whose `friend_foe` is nearest to `value` (entry 0 when there is none).
void social_seed_braincode(being* owner, int32_t value);

// --- meeting ---

// The owner meets `other`: finds or makes the owner's entry for it and refreshes it.
// A new entry takes its first impression and a braincode.  With `no_location` set, the
// entry keeps no place.  Returns the entry 1..5, or -1 when the graph has no room.
int32_t social_meet(being* owner, being* other, simulation_group* group, bool no_location);

// The meeting sequence the being cycle runs for `meeter` and an ape it has singled out at
// squared distance `distance`, with the meeter's awake level and, in and out, the
// cycle's pending state bits, speed and energy of the meeter.  `courtship` is set on the
// second meeting of a cycle, with the ape of the other sex.
void social_meeting(being* meeter, being* other, uint32_t distance, uint8_t awake_level,
                    bool courtship, uint16_t* state, int32_t* speed, int32_t* energy,
                    simulation_group* group);

// --- interactions ---

// The meeter's parasites breed and cost it energy, may pass to `other` at close range,
// and it may groom `other`.  `familiarity` is the meeter's familiarity with `other`.
// True when the meeter grooms.
bool social_groom(being* meeter, being* other, uint32_t distance, uint8_t awake_level,
                  uint16_t familiarity, simulation_group* group);

// The meeter may squabble with `other`: 0 when it does not, social_show_force at a
// distance, social_attack in contact.  `sex` is the meeter's sex nucleotide.
uint16_t social_squabble(being* meeter, being* other, uint32_t distance, uint8_t sex,
                         simulation_group* group);

// Courtship: the meeter's `attraction` in its entry `entry` for `other` moves, and at
// close range a female may conceive.  Returns 0.
int32_t social_court(being* meeter, being* other, int32_t entry, uint32_t distance,
                     simulation_group* group);

// The mother conceives by the father: the child's genome, the date, the father's name and
// the child's generations are set in the mother.  Nothing happens when either is absent.
void social_conceive(being* mother, being* father, simulation_group* group);

// --- naming ---

// Writes into `text` (full_name_bytes) the name of one party of entry `entry` of
// `owner`: 0 the owner, 1 the entity.  Entities other than apes have no names yet: the
// call reports that, writes nothing and returns -1.
int32_t social_entry_name(int32_t entry, const being* owner, int32_t party, char* text);

} // namespace kivaro

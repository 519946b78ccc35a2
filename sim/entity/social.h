// The social graph: the twelve entries every ape keeps, about itself (entry 0) and the
// apes it knows (entries 1..5; 6..11 are kept for entities that are not apes).
//
// Each entry says how much the ape likes the entity, how attracted it is, how often they
// met, their kinship and the braincode program the ape holds for it.  Entries live in
// the `being` record (`social`), whose layout is fixed.  The graph is filled and updated
// by meetings: when the being cycle finds another ape near enough, the two meet, may
// groom, squabble and court, and end with a chat.  Every step of a meeting reads and
// writes both apes of the pair (and draws on the other ape's seed: contact infections run
// both ways, and the winner of a squabble draws the body part it strikes), so meetings run
// in the serial being cycle, one ape at a time in array order.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

// The entries that meetings and chats search, fill and replace.
constexpr int social_first_ape = 1;
constexpr int social_last_ape = 5;

// Liking of an entity the ape has no feelings about.
constexpr uint8_t social_neutral = 127;

// `relationship` codes: 0 an associate, 1 the ape itself, 2..13 the ape's own kin, 14..25
// kin of the ape that told of the entity (the code + 12).
constexpr uint8_t social_relationship_self = 1;
constexpr uint8_t social_kin_first = 2;
constexpr uint8_t social_kin_last = 13;
constexpr uint8_t social_told_kin = 12; // added to a kin code heard from another ape

// Squared distances between two apes' locations.
constexpr uint32_t social_meeting_range = 8000000;  // meeting, courtship and chat (below)
constexpr uint32_t social_squabble_range = 2000000; // a squabble may start (below)
constexpr uint32_t social_close_range = 320000;     // grooming, conception, parasites (below)
constexpr uint32_t social_contact_range = 10;       // a squabble becomes a fight (at or below)

// An ape older than this many days may groom and squabble.
constexpr int64_t social_adult_days = 30;

// An entry without news for this many days may be given to another ape.
constexpr int64_t social_stale_days = 10;

// Results of a squabble: the state bit it adds to the meeter.
constexpr uint16_t social_show_force = 512;
constexpr uint16_t social_attack = 1024;

// --- lookups ---

// 1 when the entry holds nothing: no entity name, and at most the relationship "Self".
bool social_entry_empty(const social_graph_entry* entry);

// The first entry 1..5 whose `relationship` is `relationship`, or -1.
int32_t social_find_relationship(const being* ape, uint8_t relationship);

// The entry 1..5 of `owner` that names `other` (a non-empty ape entry), or -1.  An absent
// `other` is looked up by the name values 0, 0.
int32_t social_find_entry(const being* owner, const being* other);

// An entry 1..5 that may be (re)used: the first empty one; otherwise, of the entries that
// are not the owner's kin (2..13) and have had no news for ten days or have no date at
// all, the least familiar (the lower index on a tie).  -1 when there is none.
int32_t social_free_entry(const being* owner, const ape_array& apes);

// The mean `friend_foe` over the non-empty entries of all twelve, entry 0 included; 127
// when all are empty.
int32_t social_mean_friend_foe(const being* owner);

// -16..16: what the owner's episodic memories say about `other`.
int32_t social_opinion(const being* owner, const being* other);

// Copies into the entry the owner attends to (`attention`[0]) the braincode of the other
// non-empty entry whose `friend_foe` is nearest to `value` (entry 0 when there is none).
void social_seed_braincode(being* owner, int32_t value);

// --- first impressions ---

// The terms in which `owner` judges `other`, from its genes and learned preferences.
struct social_impression {
    int32_t kin;          // 1 for a stranger (32 or more genome bits differ), else -(kin liking)
    int32_t frame;        // 0 or 1: the other's body fat is as the owner likes it
    int32_t pigmentation; // 0..3: how near the other's pigmentation is to the preferred
    int32_t hair;         // 0..3: the same for hair length
    int32_t height;       // 0 or 1: the other is taller (or shorter) as the owner likes it
    int32_t opinion;      // social_opinion(owner, other)
};
social_impression social_first_impression(const being* owner, const being* other);

// --- meeting ---

// The owner meets `other`: finds or makes the owner's entry for it and refreshes it.
// A new entry takes its first impression and a braincode.  With `no_location` set, the
// entry keeps no place.  Returns the entry 1..5, or -1 when the graph has no room (or
// either ape is absent).
int32_t social_meet(being* owner, being* other, const pass_context& pass, bool no_location);

// The meeting sequence the being cycle runs for `meeter` and an ape it has singled out at
// squared distance `distance`, with the meeter's awake level and, in and out, the
// cycle's pending state bits, speed and energy of the meeter.  `courtship` is set on the
// second meeting of a cycle, with the ape of the other sex.
//
// In order: within meeting range the meeter meets `other`; it turns (along the vector
// from `other` to itself, so away from `other`); an adult meeter may groom `other` (state gains
// Grooming, the pending speed and `other`'s velocity become 0) or else, within squabble range of an
// adult `other`, squabble (state gains the result, and the pending speed and energy take
// the meeter's velocity and energy after it); then, within meeting range and with an
// entry for `other`, courtship (on the courtship call only) and the chat, whose result the
// state gains.  All draws are made here, on the meeter's seed and on `other`'s.
void social_meeting(being* meeter, being* other, uint32_t distance, uint8_t awake_level,
                    bool courtship, uint16_t* state, int32_t* speed, int32_t* energy,
                    const pass_context& pass);

// --- interactions ---

// The meeter's parasites breed and cost it energy, may pass to `other` at close range,
// and it may groom `other`.  `familiarity` is the meeter's familiarity with `other`.
// True when the meeter grooms.
bool social_groom(being* meeter, being* other, uint32_t distance, uint8_t awake_level,
                  uint16_t familiarity, const pass_context& pass);

// The meeter may squabble with `other`: 0 when it does not, social_show_force at a
// distance, social_attack in contact.  `sex` is the meeter's sex nucleotide.
uint16_t social_squabble(being* meeter, being* other, uint32_t distance, uint8_t sex,
                         const pass_context& pass);

// Courtship: the meeter's `attraction` in its entry `entry` for `other` moves, and at
// close range a female may conceive.  Returns 0.
int32_t social_court(being* meeter, being* other, int32_t entry, uint32_t distance,
                     const pass_context& pass);

// The mother conceives by the father: the child's genome, the date, the father's name and
// the child's generations are set in the mother, and the world's lineage book learns the
// father's number.  Nothing happens when either is absent.
void social_conceive(being* mother, being* father, const pass_context& pass);

// --- naming ---

// Writes into `text` (full_name_bytes) the name of one party of entry `entry` of
// `owner`: 0 the owner, any other value the entity.  Returns 0.  Entities other than apes
// have no names yet: the call reports that, writes an empty text and returns -1; so does
// an entry index outside 0..11, without a report.
int32_t social_entry_name(int32_t entry, const being* owner, int32_t party, char* text);

} // namespace kivaro

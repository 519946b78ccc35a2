// Apes: creating a record, and finding and describing apes by name and state.
//
// A founder is made from the world's seed, a newborn from its mother; either way the
// record is filled in a fixed order of draws on the ape's own seed, which decides the
// world from then on.  Apes refer to each other only by name values, which the lookups
// below resolve against the living part of the array.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

constexpr uint16_t ape_creation_energy = 3855;
constexpr int location_attempts = 20; // tries at dry land for a founder
constexpr int find_text_limit = 2048; // characters of a query that are considered
constexpr int state_text_bytes = 128; // room for every state word and the separators

// --- creating ---

// Fills `slot`.  A founder has no mother and takes its stream from `founder_seed` (the
// caller's stream is not advanced); a newborn takes its stream, place and genome from
// `mother`.  `count` apes lie in front of the slot in `beings`; the new genome and name
// differ from theirs.  Returns 0, or -1 after a report.
int32_t ape_create(being* slot, being* mother, const land* l, const being* beings, uint32_t count,
                   const uint16_t* founder_seed);

// Empties the social graph (entry 0 is the ape itself, every entry neutral) and sets every
// remembered event to neutral, as for a new ape.  Leaves the names and the braincode of
// entry 0 to the caller; draws nothing.
void ape_memory_init(being* ape);

// Takes `amount` from the ape's stored energy, stopping at 0.
void ape_energy_lose(being* ape, int32_t amount);

// --- names ---

// (sex nucleotide << 8) | first-name index; 0 for no ape.
uint16_t ape_first_name_code(const being* ape);
// Family index A | index B << 6; 0 for no ape.
uint16_t ape_family_name_code(const being* ape);
// 1 when both values are the ape's own.
int32_t ape_has_name(const being* ape, uint16_t first_value, uint16_t family_value);
// The ape's full name, or "Unknown" for no ape; `text` holds at least full_name_bytes.
void ape_name_text(const being* ape, char* text);

// --- finding ---

// The first living ape whose lower-cased full name contains `text`.  The query itself is
// lower-cased in place (its first 2048 characters); an empty query finds nothing.
being* ape_find_by_text(char* text, const ape_array& apes);
// The first living ape with both name values.
being* ape_find_by_name(uint16_t family_value, uint16_t first_value, const pass_context& pass);

// --- describing ---

// "Sleeping" for 0; otherwise the words of the set bits from Hungry to Attacking joined
// by ", " (Awake is not described).  `text` holds at least state_text_bytes.
void state_text(uint16_t macro_state, char* text);
// The selected ape's full name, or "*** ALL APES DEAD ***" with none selected, into
// `text` (full_name_bytes).
void selected_ape_name(const ape_array& apes, char* text);

// --- age ---

// Days since the ape's birth by the land's date, counted unsigned as every age in days
// is: a damaged birth date after today gives a large age, never a negative one.
uint32_t ape_age_days(const land* l, const being* ape);
// An ape younger than this many days is a juvenile.
constexpr uint32_t ape_juvenile_days = 30;
// The living juveniles of the array (none without a land).
uint32_t ape_juvenile_count(const ape_array& apes);
// In console mode, prints "External Action -> Watching " and the selected ape's name
// (`selected_ape_name`, so "*** ALL APES DEAD ***" when none is left) on standard output.
void selection_notice(const ape_array& apes);

} // namespace kivaro

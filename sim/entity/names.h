// Names: the name tables, how an ape's name is chosen, and how names are written.
//
// An ape's name is two 16-bit values kept in entry 0 of its social graph: the
// first-name value (sex nucleotide << 8) | index, so 768..1023 is a female, and the
// family-name value index A | index B << 6.  Other apes, episodes and the simulation
// file refer to apes by these values, so the tables below and their order cannot change
// without a compatibility break.
#pragma once

#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

constexpr int first_name_count = 256;
constexpr int family_name_count = 64;
constexpr int relationship_count = 26; // codes 14..25 repeat the names of 2..13
constexpr int full_name_bytes = 64;    // room for any full name and its terminating zero
constexpr int32_t name_unknown = -1;   // a first-name index that writes "Unknown"
constexpr int name_attempts = 2048;

// --- the tables ---

const char* name_first(uint8_t index, bool female);
const char* name_family(uint32_t index); // index & 63
// The name of relationship code 0..25, or none for a code outside the table.
const char* relationship_name(uint32_t code);
// The name of body part 0..7 (as in `inventory`); the index is taken modulo 8.
const char* body_part_name(uint32_t index);

// --- name values ---

constexpr uint32_t family_index_a(uint16_t family_value) {
    return family_value & 63;
}
constexpr uint32_t family_index_b(uint16_t family_value) {
    return (family_value >> 6) & 63;
}
constexpr uint16_t family_value_of(uint32_t index_a, uint32_t index_b) {
    return static_cast<uint16_t>((index_a & 63) | (index_b & 63) << 6);
}

// --- writing names ---

// "First Family-Family", or "Unknown" for first-name index -1.  `text` holds at least
// full_name_bytes.
void full_name_text(char* text, int32_t first_index, bool female, uint32_t family_a,
                    uint32_t family_b);
// The full name of a first-name value and a family-name value.
void name_values_text(char* text, uint16_t first_value, uint16_t family_value);

// --- choosing a name ---

// Names `ape` (its genome is set) from its parents' family-name values, both 0 for a
// founder, unique among the first `count` apes of `beings`.  Draws from a copy of the
// ape's seed, which is not advanced.  1 when a unique name was found; otherwise 0 and the
// ape keeps the last name tried.
int32_t ape_choose_name(being* ape, const being* beings, uint32_t count, uint16_t mother_family,
                        uint16_t father_family);

} // namespace kivaro

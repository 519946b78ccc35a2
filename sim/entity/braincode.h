// Braincode: the small programs every ape runs, one 128-byte program per social graph
// entry, read as 3-byte instructions from any position.
//
// Byte 0 of an instruction holds the opcode ((byte & 63) mod 30) and two literal flags
// (bit 6 for operand 1, bit 7 for operand 2); bytes 1 and 2 are the operands.  Programs
// are born random; this module makes them and writes an instruction as a listing line
// and as the syllables of the apes' pseudo-language.
#pragma once

#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

constexpr int braincode_opcodes = 30;
constexpr int braincode_instruction_bytes = 3;
constexpr int braincode_text_bytes = 16; // room for either text form and its terminating zero

// --- random programs ---

// Fills all 128 bytes of `program` with 43 random instructions drawn from the ape's seed;
// the last instruction's second operand is drawn and not stored.
void braincode_fill(being* ape, uint8_t* program);
// An opcode 0..29: a category chosen in proportion to its genetic weight, then an opcode
// uniformly within it.  Two draws from the ape's seed.
uint8_t braincode_random_opcode(being* ape);

// --- text forms ---

// The listing line of one instruction, for example "ADD   000  255".
void braincode_instruction_text(const uint8_t* instruction, char* text);
// The pseudo-language words of one instruction, for example "mam vovmam".
void braincode_speech_text(const uint8_t* instruction, char* text);
// The three letters of one byte: consonant, vowel, consonant.  `text` holds 4 bytes.
void braincode_syllable(uint8_t value, char* text);

} // namespace kivaro

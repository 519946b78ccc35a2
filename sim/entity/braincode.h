// Braincode: the small programs every ape runs, one 128-byte program per social graph
// entry, read as 3-byte instructions from any position.
//
// Byte 0 of an instruction holds the opcode ((byte & 63) mod 30) and two literal flags
// (bit 6 for operand 1, bit 7 for operand 2); bytes 1 and 2 are the operands.  Programs
// are born random; this module makes them, runs them on a small machine whose
// instructions sense the ape and its surroundings, compute on bytes and act (attention,
// feelings, goals, shouts, intentions, anecdotes, body actions, brain probes), and writes
// an instruction as a listing line and as the syllables of the apes' pseudo-language.
//
// A run sees 256 bytes, relative to the instruction it executes: positions 0..127 are
// the running program, 128..255 a second program (in an ape's own runs the program it
// holds for the entity it attends to, in a chat the other ape's own program).  Every byte
// is a valid instruction and every operand a valid position, so a run cannot fail.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

constexpr int braincode_opcodes = 30;
constexpr int braincode_instruction_bytes = 3;
constexpr int braincode_text_bytes = 16; // room for either text form and its terminating zero

// The two literal flags of byte 0: the operand's own value is used, not the byte it names.
constexpr uint8_t braincode_literal_1 = 64;
constexpr uint8_t braincode_literal_2 = 128;

// Opcodes, (byte 0 & 63) mod 30.  Programs in files and in every ape's memory are written
// in these numbers, so they cannot change without a compatibility break.
enum braincode_opcode : uint8_t {
    opcode_dat0,
    opcode_dat1,
    opcode_add,
    opcode_sub,
    opcode_mul,
    opcode_div,
    opcode_mod,
    opcode_mvb,
    opcode_mov,
    opcode_jmp,
    opcode_ctr,
    opcode_swp,
    opcode_inv,
    opcode_stp,
    opcode_ltp,
    opcode_jmz,
    opcode_jmn,
    opcode_djn,
    opcode_and,
    opcode_or,
    opcode_seq,
    opcode_sne,
    opcode_slt,
    opcode_sen,
    opcode_sen2,
    opcode_sen3,
    opcode_act,
    opcode_act2,
    opcode_act3,
    opcode_ane,
};

// The opcode an instruction's byte 0 holds.
constexpr uint8_t braincode_opcode_of(uint8_t byte0) {
    return static_cast<uint8_t>((byte0 & 63) % braincode_opcodes);
}

// --- random programs ---

// Fills all 128 bytes of `program` with 43 random instructions drawn from the ape's seed;
// the last instruction's second operand is drawn and not stored.
void braincode_fill(being* ape, uint8_t* program);
// An opcode 0..29: a category chosen in proportion to its genetic weight, then an opcode
// uniformly within it.  Two draws from the ape's seed.
uint8_t braincode_random_opcode(being* ape);

// --- running programs ---

// Instructions executed by an ape's own run; a run with another ape executes the running
// ape's `learned_preference`[12] (chat) + 8.
constexpr int braincode_own_budget = 85;
constexpr int braincode_chat_budget_base = 8;

// Runs `program` for `ape` against `other` (the ape itself for its own runs), with
// `second` as positions 128..255 and `start_actor` as the social entry attended to.
// `awake` allows the body action, the shout and the posture.  Writes `ape` and the two
// programs; with another ape, a gesture and an anecdote write that ape too.
void braincode_run(const pass_context& pass, uint8_t* program, being* ape, bool awake, being* other,
                   uint8_t* second, uint8_t start_actor);

// The per-cycle pass: two own runs, first the program held for the entry at
// `attention`[0] against the ape's own program, then the own program against it, each
// from a start actor drawn from the ape's seed just before it.  Writes only this ape, so
// apes can run it at the same time.
void braincode_cycle(const pass_context& pass, being* ape);

// --- text forms ---

// The listing line of one instruction, for example "ADD   000  255".
void braincode_instruction_text(const uint8_t* instruction, char* text);
// The pseudo-language words of one instruction, for example "mam vovmam".
void braincode_speech_text(const uint8_t* instruction, char* text);
// The three letters of one byte: consonant, vowel, consonant.  `text` holds 4 bytes.
void braincode_syllable(uint8_t value, char* text);

} // namespace kivaro

/*
 * Draws random braincode programs from an ape's seed and genes, and writes single instructions as
 * text. Filling a program asks for one weighted opcode per instruction, and the ape's seed is the
 * only state carried from draw to draw, so the order and number of draws decide the result. Both
 * text forms first classify byte 0 by opcode and literal flags, then index a word table by opcode
 * number.
 */
#include "sim/entity/braincode.h"

#include "sim/entity/genetics.h"
#include "sim/kivaro/math.h"

#include <cstdio>

namespace kivaro {

namespace {

// Indexed by opcode number, so the order must follow the opcode enumeration. Each name is padded
// to four characters to keep the operand columns aligned.
const char* const mnemonics[braincode_opcodes] = {
    "DAT0", "DAT1", "ADD ", "SUB ", "MUL ", "DIV ", "MOD ", "MVB ", "MOV ", "JMP ",
    "CTR ", "SWP ", "INV ", "STP ", "LTP ", "JMZ ", "JMN ", "DJN ", "AND ", "OR  ",
    "SEQ ", "SNE ", "SLT ", "SEN ", "SEN2", "SEN3", "ACT ", "ACT2", "ACT3", "ANE ",
};

const char* const speech_words[braincode_opcodes] = {
    "a",   "o",   "mam", "vos",   "sie",   "fes",   "feo",  "mas",  "vam",  "amo",
    "sam", "mao", "ova", "eef",   "fee",   "om",    "ov",   "fi",   "im",   "se",
    "es",  "os",  "is",  "favos", "vamos", "famov", "iema", "iova", "iafi", "ovma",
};

// Opcode categories in the order the category draw walks them.
struct opcode_category {
    uint8_t first;
    uint8_t size;
    gene_positions gene;
};
// The ranges cover opcodes 0..29 once each. Reordering the rows would make the same draw land in
// another category.
const opcode_category categories[] = {
    {0, 2, gene_braincode_data},        // data
    {23, 3, gene_braincode_sensors},    // sensors
    {26, 4, gene_braincode_actions},    // actions
    {2, 13, gene_braincode_arithmetic}, // arithmetic and moves
    {15, 8, gene_braincode_jumps},      // jumps, logic and tests
};

uint32_t category_weight(const being* ape, const opcode_category& c) {
    // The added 2 keeps a category possible when its gene is 0, and the total above zero for the
    // modulo.
    return gene_value(ape->genetics, c.gene) + 2u;
}

// The listing form of an instruction, 0..5: which operands carry a star and which a dash.
int instruction_form(uint8_t byte0) {
    bool operand1_literal = byte0 & braincode_literal_1;
    bool operand2_literal = byte0 & braincode_literal_2;
    bool any_literal = operand1_literal || operand2_literal;
    switch (braincode_opcode_of(byte0)) {
    case opcode_dat0:
    case opcode_dat1:
    case opcode_jmp:
        return 1;
    case opcode_add:
    case opcode_sub:
    case opcode_mul:
    case opcode_mod:
    case opcode_mov:
    case opcode_and:
    case opcode_or:
        return any_literal ? 1 : 0;
    case opcode_stp:
    case opcode_ltp:
        // Here the stars follow the flags one by one, whereas the arithmetic group above stars
        // both operands as soon as either flag is set.
        if (operand1_literal && operand2_literal) {
            return 1;
        }
        if (operand2_literal) {
            return 2;
        }
        return operand1_literal ? 3 : 0;
    case opcode_seq:
    case opcode_sne:
    case opcode_slt:
        return any_literal ? 3 : 0;
    case opcode_jmz:
    case opcode_jmn:
    case opcode_djn:
        return 2;
    case opcode_inv:
        return operand1_literal ? 4 : 5;
    // The remaining opcodes show plain operands whatever their flag bits say.
    default:
        return 0;
    }
}

} // namespace

uint8_t braincode_random_opcode(being* ape) {
    uint32_t total = 0;
    for (const opcode_category& c : categories) {
        total += category_weight(ape, c);
    }
    // First draw: the category; second draw: the opcode within it.  Every ape's later
    // draws depend on this pair staying as it is.
    uint32_t pick = math_random(ape->seed) % total;
    const opcode_category* chosen = &categories[0];
    for (const opcode_category& c : categories) {
        uint32_t weight = category_weight(ape, c);
        // With weights 2 and 5 first, a pick of 4 fails the first test, becomes 2, and selects the
        // second category. The pick starts below the total, so some category always matches.
        if (pick < weight) {
            chosen = &c;
            break;
        }
        pick -= weight;
    }
    uint16_t member = math_random(ape->seed);
    return static_cast<uint8_t>(chosen->first + member % chosen->size);
}

// Each instruction takes eleven draws, six of them discarded; dropping those would shift every
// later draw from this seed.
void braincode_fill(being* ape, uint8_t* program) {
    for (int i = 0; i < braincode_bytes; i += braincode_instruction_bytes) {
        for (int k = 0; k < 6; k++) {
            (void)math_random(ape->seed);
        }
        // The flag bits are drawn before the opcode.
        uint16_t flags = math_random(ape->seed) & 192;
        // An opcode below 30 leaves bits 6 and 7 free for the flags: flags 128 with opcode 9 store
        // 137, and (137 & 63) mod 30 gives 9 again.
        program[i] = static_cast<uint8_t>(flags | braincode_random_opcode(ape));
        program[i + 1] = static_cast<uint8_t>(math_random(ape->seed));
        uint8_t operand2 = static_cast<uint8_t>(math_random(ape->seed));
        // The program ends one byte into its last instruction.
        if (i + 2 < braincode_bytes) {
            program[i + 2] = operand2;
        }
    }
}

// Three bits, two bits and three bits, lowest first, pick the letters, so all 256 values give
// different syllables: 77 becomes "bes" from indices 5, 1 and 2.
void braincode_syllable(uint8_t value, char* text) {
    static const char consonants[] = "vfstpbjm";
    static const char vowels[] = "oeia";
    text[0] = consonants[value & 7];
    text[1] = vowels[(value >> 3) & 3];
    text[2] = consonants[(value >> 5) & 7];
    text[3] = 0;
}

// Reads three bytes whatever the form, so the caller must supply a third byte even for an
// instruction at a program's end. The longest line is 14 characters plus the zero.
void braincode_instruction_text(const uint8_t* instruction, char* text) {
    const char* mnemonic = mnemonics[braincode_opcode_of(instruction[0])];
    int b1 = instruction[1];
    int b2 = instruction[2];
    switch (instruction_form(instruction[0])) {
    case 1:
        std::snprintf(text, braincode_text_bytes, "%s *%03d *%03d", mnemonic, b1, b2);
        break;
    case 2:
        std::snprintf(text, braincode_text_bytes, "%s  %03d *%03d", mnemonic, b1, b2);
        break;
    case 3:
        std::snprintf(text, braincode_text_bytes, "%s *%03d  %03d", mnemonic, b1, b2);
        break;
    case 4:
        std::snprintf(text, braincode_text_bytes, "%s  %03d  ---", mnemonic, b1);
        break;
    case 5:
        std::snprintf(text, braincode_text_bytes, "%s  ---  %03d", mnemonic, b2);
        break;
    default:
        std::snprintf(text, braincode_text_bytes, "%s  %03d  %03d", mnemonic, b1, b2);
        break;
    }
}

void braincode_speech_text(const uint8_t* instruction, char* text) {
    uint8_t op = braincode_opcode_of(instruction[0]);
    int form = instruction_form(instruction[0]);
    char first[4];
    char second[4];
    braincode_syllable(instruction[1], first);
    braincode_syllable(instruction[2], second);
    // Forms 4 and 5 speak just the operand that the listing shows; the others join both syllables
    // into one word.
    if (form == 4) {
        std::snprintf(text, braincode_text_bytes, "%s %s", speech_words[op], first);
    } else if (form == 5) {
        std::snprintf(text, braincode_text_bytes, "%s %s", speech_words[op], second);
    } else {
        std::snprintf(text, braincode_text_bytes, "%s %s%s", speech_words[op], first, second);
    }
}

} // namespace kivaro

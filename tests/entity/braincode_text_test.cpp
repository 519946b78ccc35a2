/*
 * Checks how three-byte brain instructions are rendered as text, and how random opcodes and whole
 * programs are generated. The text tests pass fixed bytes through small wrappers and compare the
 * strings with tables. The generator tests predict each result from the being's two seed words,
 * using draws() as an independent copy of the random stream. They therefore pin both the values
 * produced and the number and order of draws consumed. The fill test relies on the opcode test,
 * since it replays braincode_random_opcode from the middle of a stream.
 */
#include "sim/entity/braincode.h"
#include "sim/entity/genetics.h"
#include "sim/kivaro/math.h"

#include "entity/draws.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kivaro {
namespace {

using test_streams::draws;

// The local buffer is copied into the returned string, so the tables compare contents and not
// pointers.
std::string listing(uint8_t b0, uint8_t b1, uint8_t b2) {
    const uint8_t bytes[3] = {b0, b1, b2};
    char text[braincode_text_bytes];
    braincode_instruction_text(bytes, text);
    return text;
}

std::string speech(uint8_t b0, uint8_t b1, uint8_t b2) {
    const uint8_t bytes[3] = {b0, b1, b2};
    char text[braincode_text_bytes];
    braincode_speech_text(bytes, text);
    return text;
}

// The low six bits of the first byte give the opcode, so 63 carries no flag and becomes 63 mod 30
// = 3, SUB. For LTP, flag 64 stars the first operand and 128 the second, while in form 1 a single
// flag stars both.
TEST(BraincodeText, ListingForms) {
    const struct {
        uint8_t b0;
        const char* text;
    } cases[] = {
        {2, "ADD   007  200"},        // form 0: no flag
        {2 | 64, "ADD  *007 *200"},   // form 1: a flag set
        {8 | 128, "MOV  *007 *200"},  //
        {0, "DAT0 *007 *200"},        // form 1 always
        {9, "JMP  *007 *200"},        //
        {5 | 192, "DIV   007  200"},  // form 0 always
        {23 | 64, "SEN   007  200"},  //
        {29 | 128, "ANE   007  200"}, //
        {13, "STP   007  200"},       // the register moves, by their flags
        {13 | 192, "STP  *007 *200"}, //
        {14 | 128, "LTP   007 *200"}, //
        {14 | 64, "LTP  *007  200"},  //
        {15, "JMZ   007 *200"},       // form 2 always
        {17 | 64, "DJN   007 *200"},  //
        {20, "SEQ   007  200"},       // tests: form 3 with a flag
        {22 | 128, "SLT  *007  200"}, //
        {12 | 64, "INV   007  ---"},  // form 4
        {12, "INV   ---  200"},       // form 5
        {12 | 128, "INV   ---  200"}, //
        {19 | 64, "OR   *007 *200"},  //
        {30 + 2, "ADD   007  200"},   // the opcode is taken modulo 30
        {63, "SUB   007  200"},       //
    };
    for (const auto& c : cases) {
        // The cast makes a failure print the byte as a number; a uint8_t would stream as a
        // character.
        EXPECT_EQ(listing(c.b0, 7, 200), c.text) << int(c.b0);
    }
    EXPECT_EQ(listing(2, 0, 255), "ADD   000  255");
}

// The low three bits pick the first consonant, the next two the vowel and the top three the last
// consonant. 0xA5 is 5 + 0 * 8 + 5 * 32, hence b, o, b.
TEST(BraincodeText, Syllables) {
    const struct {
        uint8_t value;
        const char* text;
    } cases[] = {
        {0, "vov"}, {255, "mam"}, {1, "fov"}, {8, "vev"}, {24, "vav"}, {32, "vof"}, {0xA5, "bob"},
    };
    char text[4];
    for (const auto& c : cases) {
        braincode_syllable(c.value, text);
        EXPECT_STREQ(text, c.text) << int(c.value);
    }
}

TEST(BraincodeText, Speech) {
    EXPECT_EQ(speech(2, 0, 255), "mam vovmam");
    EXPECT_EQ(speech(24, 1, 8), "vamos fovvev");
    EXPECT_EQ(speech(12 | 64, 0, 255), "ova vov"); // form 4: the first operand only
    EXPECT_EQ(speech(12, 0, 255), "ova mam");      // form 5: the second only
    EXPECT_EQ(speech(0, 0, 0), "a vovvov");
    EXPECT_EQ(speech(29, 255, 255), "ovma mammam");
}

// Zeroing the being gives the zero genome that the opcode and fill tests count on. The seeds must
// be set after the memset, which would otherwise wipe them.
struct ape_fixture {
    std::unique_ptr<being> ape = std::make_unique<being>();
    ape_fixture(uint16_t s0, uint16_t s1) {
        std::memset(ape.get(), 0, sizeof(being));
        ape->seed[0] = s0;
        ape->seed[1] = s1;
    }
};

TEST(BraincodeRandomOpcode, CategoryDrawThenMemberDraw) {
    // A zero genome weighs every category 2: the first draw modulo 10 walks data (0, 1),
    // sensors (2, 3), actions (4, 5), arithmetic (6, 7), jumps (8, 9); the second picks
    // within the category.
    const struct {
        uint16_t s0, s1;
        uint8_t opcode;
    } cases[] = {
        {0, 0, 0},          // draws 0, 53288: data, 0 + 53288 mod 2
        {4660, 22136, 6},   // draws 22136, 24418: arithmetic, 2 + 24418 mod 13 = MOD
        {22136, 24418, 21}, // draws 24418, 42102: jumps, 15 + 42102 mod 8 = SNE
    };
    for (const auto& c : cases) {
        ape_fixture f(c.s0, c.s1);
        EXPECT_EQ(braincode_random_opcode(f.ape.get()), c.opcode) << c.s0;
        const uint16_t start[2] = {c.s0, c.s1};
        // A draw returns the second seed word and shifts it into the first, so after two draws
        // seed[0] holds the second value drawn.
        EXPECT_EQ(f.ape->seed[0], draws(start, 2)[1]);
    }
}

TEST(BraincodeRandomOpcode, GenesWeighTheCategories) {
    const uint8_t genes[5][4] = {
        {26, 29, 19, 22}, {30, 25, 25, 15}, {19, 24, 15, 17}, {27, 16, 21, 27}, {23, 30, 22, 27}};
    // Together these ranges cover opcodes 0 to 29 once each: data 0-1, sensors 23-25, actions
    // 26-29, arithmetic 2-14, jumps 15-22.
    const uint8_t first[5] = {0, 23, 26, 2, 15};
    const uint8_t size[5] = {2, 3, 4, 13, 8};
    uint16_t master[2] = {0x3C5A, 0x77E1};
    for (int trial = 0; trial < 200; trial++) {
        ape_fixture f(0, 0);
        uint16_t genome_seed[2] = {master[0], master[1]};
        genome_random(genome_seed, f.ape->genetics, trial & 1);
        // The state left by genome_random seeds the next trial's genome, while the ape starts from
        // the same two words swapped.
        master[0] = genome_seed[0];
        master[1] = genome_seed[1];
        f.ape->seed[0] = genome_seed[1];
        f.ape->seed[1] = genome_seed[0];
        uint32_t weight[5];
        uint32_t total = 0;
        for (int c = 0; c < 5; c++) {
            weight[c] =
                gene_value(f.ape->genetics, genes[c][0], genes[c][1], genes[c][2], genes[c][3]) +
                2u;
            total += weight[c];
        }
        // The prediction has to be taken before braincode_random_opcode runs, because that call
        // advances the ape's seed.
        std::vector<uint16_t> d = draws(f.ape->seed, 2);
        uint32_t pick = d[0] % total;
        int category = 0;
        // As pick is below total, the walk ends within the five categories. With all weights 2, a
        // pick of 6 drops to 4, 2, then 0 and stops at category 3.
        while (pick >= weight[category]) {
            pick -= weight[category];
            category++;
        }
        EXPECT_EQ(braincode_random_opcode(f.ape.get()), first[category] + d[1] % size[category]);
    }
}

TEST(BraincodeFill, ElevenDrawsPerInstructionAndTheLastOperandDropped) {
    ape_fixture f(1357, 2468);
    const uint16_t start[2] = {1357, 2468};
    uint8_t program[braincode_bytes + 4];
    // The 0xEE filler makes a write past braincode_bytes visible in the final check.
    std::memset(program, 0xEE, sizeof(program));
    braincode_fill(f.ape.get(), program);
    std::vector<uint16_t> d = draws(start, 43 * 11 + 1);
    // 43 instructions of 6 discarded, flags, two opcode draws and two operands.
    EXPECT_EQ(f.ape->seed[0], d[43 * 11 - 1]);
    // seed[1] is the value the next draw would return, which is why one extra draw is predicted.
    EXPECT_EQ(f.ape->seed[1], d[43 * 11]);
    for (int i = 0; i < 43; i++) {
        const uint16_t* x = &d[i * 11];
        // The flag bits come from the draw before the opcode's two.
        EXPECT_EQ(program[3 * i] & 192, x[6] & 192) << i;
        EXPECT_EQ(program[3 * i + 1], x[9] & 255) << i;
        // Instruction 42 has its last operand drawn but not stored, so the seed still advances by
        // the full eleven.
        if (i < 42) {
            EXPECT_EQ(program[3 * i + 2], x[10] & 255) << i;
        }
        // A stream standing where the fill drew the opcode gives the same opcode.
        ape_fixture at_opcode(x[6], x[7]);
        // Seeding with x[6] and x[7] makes the next two draws x[7] and x[8], the pair the fill
        // used for its opcode.
        EXPECT_EQ(program[3 * i] & 63, braincode_random_opcode(at_opcode.ape.get())) << i;
    }
    EXPECT_EQ(program[braincode_bytes], 0xEE);
}

} // namespace
} // namespace kivaro

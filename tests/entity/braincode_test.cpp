/*
 * Runs braincode programs of 128 bytes and checks what they leave behind in two programs and two
 * ape records. The running program p and a second program q together form one 256-byte space, so a
 * test usually lets p write into q and reads the result there. The same ape passed on both sides
 * makes an own run, and two different apes make a chat. Most tests walk a table of cases, clearing
 * p and q for each case so that nothing carries over. The last fixture goes through
 * braincode_cycle instead, where the programs sit in the ape's social entries and the order of
 * seed draws matters.
 */
#include "sim/entity/body.h"
#include "sim/entity/braincode.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/kivaro/math.h"

#include "entity/ape_world.h"
#include "entity/draws.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace kivaro {
namespace {

using test_streams::advanced;
using test_streams::draws;
using test_streams::state;

using program = std::array<uint8_t, braincode_bytes>;

// These flags are set on byte0 and make an operand byte itself the value instead of the byte it
// names. Their effect depends on the opcode: ADD and MOV take b1 as the source with either flag
// and still write to A2, STP with both flags uses b1 and b2, and INV, AND and OR use literal_1 to
// put the result in A1.
constexpr uint8_t literal1 = braincode_literal_1;
constexpr uint8_t literal2 = braincode_literal_2;
constexpr uint8_t literals = braincode_literal_1 | braincode_literal_2;

// Position of byte `index` of the second program in the 256-byte space.
constexpr uint32_t upper(uint32_t index) {
    return braincode_bytes + index;
}

// The operand that names `position` from an instruction at `pc`.
constexpr uint8_t operand(uint32_t pc, uint32_t position) {
    // Operands are relative and wrap at 256. From pc 99, position 43 is (43 - 99) & 255 = 200,
    // which leads forward past the end of the second program and back into the running one.
    return static_cast<uint8_t>((position - pc) & 255);
}

// The three bytes wrap inside the 128-byte program: at pc 126, byte0 goes to 126, b1 to 127 and b2
// to 0.
void put(program& p, uint32_t pc, uint8_t byte0, uint8_t b1, uint8_t b2) {
    p[pc & 127] = byte0;
    p[(pc + 1) & 127] = b1;
    p[(pc + 2) & 127] = b2;
}

// A single instruction at position 0 reads A1 from byte 30 and A2 from byte 31 of the
// second program.  Read from position 1 (as an own run does on its second pass) the
// operand bytes make a DAT instruction, so the instruction acts exactly once.
constexpr uint32_t single_a1 = 30;
constexpr uint32_t single_a2 = 31;
constexpr uint8_t single_b1 = operand(0, upper(single_a1)); // 158
constexpr uint8_t single_b2 = operand(0, upper(single_a2)); // 159

// Compares raw bytes, so a change to any field counts, including fields that a test does not name.
bool same_record(const being& a, const being& b) {
    return std::memcmp(&a, &b, sizeof(being)) == 0;
}

// Shared setup: x runs the program, y is the other ape in a chat, p is the running program and q
// the second one. The chat length is 8 plus learned_preference[12], so the 0 set here gives 8
// instructions and a chat visits positions 0, 3, ..., 21 if nothing jumps.
class Braincode : public test_world::ApeWorld {
  protected:
    void SetUp() override {
        ApeWorld::SetUp();
        x = add_ape();
        y = add_ape();
        // A chat run of the smallest length: 8 instructions.
        x->learned_preference[12] = 0;
    }

    // Passing x as both apes is what makes this an own run. Sensors and actions aimed at the other
    // ape then find x itself, and the length is fixed at 85 instructions.
    void run_own(bool awake = true, uint8_t actor = 0) {
        braincode_run(pass, p.data(), x, awake, x, q.data(), actor);
    }
    void run_chat(bool awake = true, uint8_t actor = 0) {
        braincode_run(pass, p.data(), x, awake, y, q.data(), actor);
    }
    void run(bool chat, bool awake = true, uint8_t actor = 0) {
        chat ? run_chat(awake, actor) : run_own(awake, actor);
    }

    // The single instruction with its operand bytes.
    void single(uint8_t byte0, uint8_t a1, uint8_t a2) {
        // Fills only the instruction and its two operand bytes. The caller must have cleared p and
        // q, or leftovers of an earlier case would run as well.
        put(p, 0, byte0, single_b1, single_b2);
        q[single_a1] = a1;
        q[single_a2] = a2;
    }

    being* x = nullptr;
    being* y = nullptr;
    program p{};
    program q{};
};

// An ape record of arbitrary bytes that still stands on the map.
void scramble(being* b, uint16_t seed0, uint16_t seed1) {
    // Fixed seeds make the arbitrary bytes the same on each test run, so a failure can be
    // repeated.
    uint16_t s[2] = {seed0, seed1};
    auto* bytes = reinterpret_cast<uint8_t*>(b);
    for (size_t i = 0; i < sizeof(being); i++) {
        bytes[i] = static_cast<uint8_t>(math_random(s));
    }
    // Clearing the top bit keeps both coordinates in 0..32767; the other fields may hold any
    // value.
    b->location[0] &= 32767;
    b->location[1] &= 32767;
}

// Zero bytes are DAT instructions, which must have no effect even on records full of arbitrary
// values. Both records and both programs are compared, for an own run and for the longest chat of
// 8 + 255 = 263 instructions.
TEST_F(Braincode, ZeroProgramChangesNothing) {
    scramble(x, 11, 12);
    scramble(y, 13, 14);
    x->learned_preference[12] = 255; // the longest chat run
    for (bool chat : {false, true}) {
        being x_before = *x;
        being y_before = *y;
        run(chat);
        EXPECT_TRUE(same_record(*x, x_before)) << (chat ? "chat" : "own");
        EXPECT_TRUE(same_record(*y, y_before)) << (chat ? "chat" : "own");
        EXPECT_EQ(p, program{});
        EXPECT_EQ(q, program{});
    }
}

// Two-operand arithmetic works on A2 with A1 as the other operand, modulo 256: SUB gives 5 - 10 =
// 251, DIV shifts 200 right by 6 mod 4 = 2 to get 50, and MOD by b1 gives 200 mod 158 = 42. STP
// and LTP pick the register by A1 modulo 3, so A1 = 5 stores into register 2 and A1 = 4 loads
// register 1.
TEST_F(Braincode, ByteInstructions) {
    const struct {
        const char* what;
        uint8_t byte0;
        uint8_t a1, a2;
        std::array<uint8_t, 3> registers;
        uint8_t a1_after, a2_after;
        std::array<uint8_t, 3> registers_after;
    } cases[] = {
        {"ADD wraps", opcode_add, 10, 250, {}, 10, 4, {}},
        {"ADD takes b1 with either flag", opcode_add | literal2, 10, 250, {}, 10, 152, {}},
        {"SUB wraps", opcode_sub, 10, 5, {}, 10, 251, {}},
        {"MUL keeps the low byte", opcode_mul, 20, 16, {}, 20, 64, {}},
        {"DIV shifts by A1 mod 4", opcode_div, 6, 200, {}, 6, 50, {}},
        {"MOD", opcode_mod, 7, 200, {}, 7, 4, {}},
        {"MOD by zero leaves A2", opcode_mod, 0, 200, {}, 0, 200, {}},
        {"MOD by b1", opcode_mod | literal1, 0, 200, {}, 0, 42, {}},
        {"MOV", opcode_mov, 9, 3, {}, 9, 9, {}},
        {"MOV b1", opcode_mov | literal2, 9, 3, {}, 9, single_b1, {}},
        {"CTR counts up past 255", opcode_ctr, 128, 255, {}, 128, 0, {}},
        {"CTR counts down past 0", opcode_ctr, 127, 0, {}, 127, 255, {}},
        {"SWP", opcode_swp, 1, 2, {}, 2, 1, {}},
        {"INV with bit 6 inverts A1", opcode_inv | literal1, 5, 7, {}, 250, 7, {}},
        {"INV without bit 6 inverts A2", opcode_inv | literal2, 5, 7, {}, 5, 248, {}},
        {"STP", opcode_stp, 5, 99, {1, 2, 3}, 5, 99, {1, 2, 99}},
        {"STP with literals", opcode_stp | literals, 5, 99, {1, 2, 3}, 5, 99, {1, 2, single_b2}},
        {"LTP", opcode_ltp, 4, 0, {1, 2, 3}, 4, 2, {1, 2, 3}},
        {"AND with bit 6", opcode_and | literal1, 0xF0, 0x3C, {}, 0x30, 0x3C, {}},
        {"OR with bit 6", opcode_or | literal1, 0xF0, 0x0F, {}, 0xFF, 0x0F, {}},
    };
    for (const auto& c : cases) {
        // Clearing both programs removes the previous case's instruction and results.
        p.fill(0);
        q.fill(0);
        single(c.byte0, c.a1, c.a2);
        // Registers live in the ape's record and outlast a run, so they are set again for each
        // case.
        std::memcpy(x->braincode_register, c.registers.data(), 3);
        run_own();
        EXPECT_EQ(q[single_a1], c.a1_after) << c.what;
        EXPECT_EQ(q[single_a2], c.a2_after) << c.what;
        EXPECT_EQ(x->braincode_register[0], c.registers_after[0]) << c.what;
        EXPECT_EQ(x->braincode_register[1], c.registers_after[1]) << c.what;
        EXPECT_EQ(x->braincode_register[2], c.registers_after[2]) << c.what;
    }
}

// MVB copies blocks of three bytes, and its literal operands count blocks from the instruction. In
// the first case the source is 3 * 85 = 255, the last byte of the space, and the target is 3 * 46
// = 138, byte 10 of the second program. Two blocks copy byte 127 of q and then bytes 0 to 4 of p
// into q[10] to q[15], so q[16] stays 0.
TEST_F(Braincode, BlockMoves) {
    const struct {
        const char* what;
        // Register 1 gives the number of blocks as its value mod 16 plus 1. 31 therefore means 16
        // blocks, or 48 bytes: q[1] to q[48] land in q[49] to q[96], and q[97] must stay 0.
        uint8_t r1;
        uint8_t b1, b2;                                     // literal block offsets
        std::vector<std::pair<uint32_t, uint8_t>> given;    // second-program bytes
        std::vector<std::pair<uint32_t, uint8_t>> expected; // second-program bytes
    } cases[] = {
        // From position 255 on, across the end of the space into the running program.
        {"wraps the space",
         17, // 17 mod 16 + 1 = 2 blocks
         85,
         46,
         {{127, 77}},
         {{10, 77}, {11, opcode_mvb | literals}, {12, 85}, {13, 46}, {14, 0}, {15, 0}, {16, 0}}},
        // Onto itself three bytes on: every block copies what the one before wrote.
        {"overlaps byte by byte",
         1,
         50,
         51,
         {{22, 1}, {23, 2}, {24, 3}, {25, 4}, {26, 5}, {27, 6}},
         {{22, 1}, {23, 2}, {24, 3}, {25, 1}, {26, 2}, {27, 3}, {28, 1}, {29, 2}, {30, 3}}},
        {"sixteen blocks at most", 31, 43, 59, {}, {{96, 48}, {97, 0}}},
    };
    for (const auto& c : cases) {
        p.fill(0);
        q.fill(0);
        // An empty list stands for the ramp 1..48, which lets the last copied byte be told from
        // its neighbours.
        if (c.given.empty()) {
            for (uint32_t i = 1; i <= 48; i++) {
                q[i] = static_cast<uint8_t>(i);
            }
        }
        for (auto [index, value] : c.given) {
            q[index] = value;
        }
        put(p, 0, opcode_mvb | literals, c.b1, c.b2);
        x->braincode_register[1] = c.r1;
        // Eight instructions end at position 21, before a second pass could read the operand bytes
        // of the MVB as an instruction.
        run_chat();
        for (auto [index, value] : c.expected) {
            EXPECT_EQ(q[index], value) << c.what << " byte " << index;
        }
    }
}

// Every instruction position 3..123 holds a marker that writes 1 into the same position
// of the second program, so the second program shows where execution went.  Position 0
// jumps to 60, where the instruction under test sits; a chat run of 8 instructions then
// has 6 left after it.
TEST_F(Braincode, JumpsAndSkips) {
    constexpr uint32_t at = 60;
    // Bytes 1 and 2 are not multiples of three, so no marker overwrites the operands.
    constexpr uint8_t q1 = operand(at, upper(1)); // A1 in byte 1 of the second program
    constexpr uint8_t q2 = operand(at, upper(2)); // A2 in byte 2
    const struct {
        // Jump distances count instructions of three bytes: b2 = 5 leads from 60 to 75. Backward
        // jumps shorter than 24 bytes become 24 back: 121 gives 60 + 363 = 423, which is 39 modulo
        // 128 and 21 back, so execution goes to 36. With 119 the target is 33, which is 27 back
        // and stays as it is.
        const char* what;
        uint8_t byte0, b1, b2;
        // Register 0 sets the length of a skip after SEQ, SNE and SLT. With 110, SEQ goes to 60 +
        // 3 + 3 * 111 = 396, which is 12 modulo 128. SLT holds when A2 is below A1; the pair 200
        // and 127 would come out the other way if the bytes were read as signed.
        uint8_t a1, a2, r0;
        uint32_t next;
        // Shows DJN's effect on its counter: 5 becomes 4 and 0 becomes 255, both with a jump,
        // while 1 stays 1 and execution goes on to the next instruction.
        uint8_t a1_after;
    } cases[] = {
        {"JMP forward", opcode_jmp | literals, 0, 5, 0, 0, 0, 75, 0},
        {"JMP: the high byte makes whole turns", opcode_jmp | literals, 3, 5, 0, 0, 0, 75, 0},
        {"JMP by the bytes named", opcode_jmp, q1, q2, 0, 5, 0, 75, 0},
        {"JMP onto itself goes 24 back", opcode_jmp | literals, 0, 0, 0, 0, 0, 36, 0},
        {"JMP one back goes 24 back", opcode_jmp | literals, 0, 127, 0, 0, 0, 36, 0},
        {"JMP seven back goes 24 back", opcode_jmp | literals, 0, 121, 0, 0, 0, 36, 0},
        {"JMP nine back", opcode_jmp | literals, 0, 119, 0, 0, 0, 33, 0},
        {"JMZ on zero", opcode_jmz | literals, 0, 10, 0, 0, 0, 90, 0},
        {"JMZ on non-zero", opcode_jmz | literals, 3, 10, 0, 0, 0, 63, 0},
        {"JMN on non-zero", opcode_jmn | literals, 3, 10, 0, 0, 0, 90, 0},
        {"JMN on zero", opcode_jmn | literals, 0, 10, 0, 0, 0, 63, 0},
        {"DJN counts down and jumps", opcode_djn | literal2, q1, 10, 5, 0, 0, 90, 4},
        {"DJN from 0", opcode_djn | literal2, q1, 10, 0, 0, 0, 90, 255},
        {"DJN stops at 1", opcode_djn | literal2, q1, 10, 1, 0, 0, 63, 1},
        {"AND skips when both are high", opcode_and, q1, q2, 128, 200, 0, 66, 128},
        {"AND", opcode_and, q1, q2, 127, 200, 0, 63, 127},
        {"OR skips when one is high", opcode_or, q1, q2, 0, 128, 0, 66, 0},
        {"OR", opcode_or, q1, q2, 127, 127, 0, 63, 127},
        {"SEQ true with R0 0 skips one", opcode_seq, q1, q2, 7, 7, 0, 66, 7},
        {"SEQ true skips R0 + 1", opcode_seq, q1, q2, 7, 7, 2, 72, 7},
        {"SEQ skips around the program", opcode_seq, q1, q2, 7, 7, 110, 12, 7},
        {"SEQ false", opcode_seq, q1, q2, 7, 8, 0, 63, 7},
        {"SEQ against b1", opcode_seq | literal2, q1, q2, 0, q1, 0, 66, 0},
        {"SNE true", opcode_sne, q1, q2, 7, 8, 0, 66, 7},
        {"SNE false", opcode_sne, q1, q2, 7, 7, 0, 63, 7},
        {"SLT is unsigned", opcode_slt, q1, q2, 200, 127, 0, 66, 200},
        {"SLT false", opcode_slt, q1, q2, 100, 200, 0, 63, 100},
    };
    for (const auto& c : cases) {
        p.fill(0);
        q.fill(0);
        for (uint32_t pc = 3; pc <= 123; pc += 3) {
            // With the literal flag the marker stores b1 = 1, and the operand 128 names the same
            // index in the second program from whatever position it sits at.
            put(p, pc, opcode_mov | literal1, 1, 128);
        }
        // 20 instructions of three bytes make 60, the position under test.
        put(p, 0, opcode_jmp | literals, 0, 20);
        // Must come after the marker loop, since it replaces the marker at 60. That position
        // writes no 1 of its own, so q[60] must stay 0.
        put(p, at, c.byte0, c.b1, c.b2);
        q[1] = c.a1;
        q[2] = c.a2;
        x->braincode_register[0] = c.r0;
        run_chat();
        std::set<uint32_t> reached;
        // Of the 8 instructions, the jump at 0 and the one under test use two, which leaves 6
        // markers in a row from the expected target.
        for (uint32_t pc = c.next, n = 0; n < 6 && pc <= 123; pc += 3, n++) {
            reached.insert(pc);
        }
        // Positions that were not reached must hold 0, so a wrong target, a run that is too long
        // and a stray marker all show up.
        for (uint32_t pc = 0; pc <= 123; pc += 3) {
            EXPECT_EQ(q[pc], reached.count(pc) ? 1 : 0) << c.what << " position " << pc;
        }
        EXPECT_EQ(q[1], c.a1_after) << c.what;
    }
}

// Distances are judged on wrapped positions: 0 - 24 is 104 modulo 128, and b2 = 127 gives 381,
// which is 125 modulo 128. 125 lies ahead of 0, so the rule for short backward jumps does not
// apply to it.
TEST_F(Braincode, JumpFromTheStartWrapsForward) {
    const struct {
        uint8_t b2;
        uint32_t target;
    } cases[] = {
        {0, 104},   // onto itself: 24 back, around the end
        {127, 125}, // one back is past the end, a forward jump
    };
    for (const auto& c : cases) {
        p.fill(0);
        q.fill(0);
        put(p, 0, opcode_jmp | literals, 0, c.b2);
        // The target writes 1 to byte 5 of the second program, so a jump to a wrong place leaves
        // that byte 0.
        put(p, c.target, opcode_mov | literal1, 1, operand(c.target, upper(5)));
        run_chat();
        EXPECT_EQ(q[5], 1) << "target " << c.target;
    }
}

// The target of an operand is pc plus the operand, modulo 256. From 30, 100 gives 130, which is
// byte 2 of the second program; from 99, 200 gives 299, which wraps to 43 in the running program.
TEST_F(Braincode, OperandsNameTheSpaceAroundTheInstruction) {
    const struct {
        uint32_t pc;
        uint8_t b2;
        uint32_t position; // where A2 is
    } cases[] = {
        {30, 100, upper(2)},   // byte 2 of the second program
        {126, 30, upper(28)},  // b1 and b2 are bytes 127 and 0
        {99, 200, 43},         // past the end of the space into the running program
        {21, 234, upper(127)}, // the last byte of the space
        {0, 128, upper(0)},
    };
    for (const auto& c : cases) {
        p.fill(0);
        q.fill(0);
        put(p, c.pc, opcode_mov | literal1, 60, c.b2);
        // The copies are taken after the instruction is in place, so they differ from the result
        // only by the single byte it should write. Comparing whole programs also catches a write
        // to a wrong position.
        program p_expected = p;
        program q_expected = q;
        if (c.position < braincode_bytes) {
            p_expected[c.position] = 60;
        } else {
            q_expected[c.position - braincode_bytes] = 60;
        }
        // Reach the instruction by walking over the DAT0 before it, and stop there.
        uint32_t steps = c.pc / 3 + 1;
        // A chat has 8 instructions plus this preference. For pc 126, steps is 43 and the
        // preference 35; for pc 0 the 8-instruction minimum applies and the run goes on over empty
        // positions.
        x->learned_preference[12] = static_cast<uint8_t>(steps > 8 ? steps - 8 : 0);
        run_chat();
        EXPECT_EQ(p, p_expected) << "pc " << c.pc;
        EXPECT_EQ(q, q_expected) << "pc " << c.pc;
    }
}

// The program counter visits 0, 3, ..., 126, then 1, 4, ..., 127, then 2, ...  A marker at
// position 124 (instruction 85) writes byte 26 of the second program, one at position 2
// (instruction 87) byte 2; every other byte reads as DAT.
TEST_F(Braincode, RunLengths) {
    // The first pass covers positions 0 to 126 in 43 instructions and the second covers 1 to 127
    // in another 43, so position 2 comes up as instruction 87. The chat length is 8 plus the
    // preference: 76 stops at 84, just short of the first marker, and 77 reaches it.
    const struct {
        bool chat;
        uint8_t chat_preference;
        uint8_t instruction_85, instruction_87;
    } cases[] = {
        {false, 200, 1, 0}, // an own run: 85 whatever the preference
        {true, 76, 0, 0},   // 84
        {true, 77, 1, 0},   // 85
        {true, 79, 1, 1},   // 87
    };
    for (const auto& c : cases) {
        p.fill(0);
        q.fill(0);
        put(p, 124, opcode_mov | literal1, 1, operand(124, upper(26)));
        put(p, 2, opcode_mov | literal1, 1, operand(2, upper(2)));
        x->learned_preference[12] = c.chat_preference;
        run(c.chat);
        EXPECT_EQ(q[26], c.instruction_85) << c.chat << " " << int{c.chat_preference};
        EXPECT_EQ(q[2], c.instruction_87) << c.chat << " " << int{c.chat_preference};
    }
}

// Gives the two apes different values so that a sensor reading the wrong one is noticed. In an own
// run the other ape is x, so sensor 1 gives 77 there and 33 in a chat.
TEST_F(Braincode, Sensors) {
    x->honor = 77;
    y->honor = 33;
    x->parasites = 5;
    y->parasites = 8;
    x->crowding = 6;
    // The family name packs two parts, the low 6 bits and the bits above them. Sensors 5 and 6
    // read 5 and 9 from x, and 7 and 8 read 60 and 2 from y.
    x->social[0].family_name[1] = 5 | 9 << 6;
    y->social[0].family_name[1] = 60 | 2 << 6;
    x->direction_facing = 200;
    y->direction_facing = 10;
    x->velocity = 12;
    // Entry 3 is the actor passed to the run below, so sensors 12 to 14 read this entry. A value
    // of 16 bits is cut to its low byte, here 0x34.
    x->social[3].familiarity = 0x1234;
    x->social[3].friend_foe = 140;
    x->social[3].attraction = 33;
    // The largest coordinate reads as 254; a plain shift by 7 would give 255.
    x->location[0] = 32767;
    x->location[1] = 1000;
    // Sensors 17 and 18 return the low byte 0x02 and the high byte 0x05.
    x->macro_state = 0x0502;
    x->drives[0] = 1;
    x->drives[1] = 2;
    x->drives[2] = 3;
    x->drives[3] = 4;
    y->genetics[0] = sex_female; // x is male
    // Sensors 26 to 29 give 16 for each slot that has a certain flag. Flag 4 is in four slots of y
    // (64) and one of x (16), and flag 2 is in one slot of y (16) and two of x (32). Slots with
    // two flags check that the bits are tested one by one rather than by comparing the whole
    // value.
    x->inventory[0] = 2;
    x->inventory[1] = 2 | 4;
    y->inventory[0] = 4;
    y->inventory[1] = 4;
    y->inventory[2] = 4 | 8;
    y->inventory[7] = 6;
    x->posture = 90;
    y->posture = 180;
    const struct {
        // The sensor number is taken modulo 32, so 32 + 13 reads the same value as 13.
        uint8_t sensor;
        bool chat;
        uint8_t value;
    } cases[] = {
        {0, true, 77},    {1, true, 33},  {1, false, 77},  {2, true, 5},    {3, true, 8},
        {3, false, 5},    {4, true, 6},   {5, true, 5},    {6, true, 9},    {7, true, 60},
        {8, true, 2},     {9, true, 200}, {10, true, 10},  {11, true, 12},  {12, true, 0x34},
        {13, true, 140},  {14, true, 33}, {15, true, 254}, {16, true, 7},   {17, true, 0x02},
        {18, true, 0x05}, {19, true, 1},  {20, true, 2},   {21, true, 3},   {22, true, 4},
        {23, true, 255},  {23, false, 0}, {24, true, 255}, {24, false, 0},  {25, true, 0},
        {25, false, 255}, {26, true, 64}, {26, false, 16}, {27, true, 16},  {28, true, 16},
        {29, true, 32},   {30, true, 90}, {31, true, 180}, {31, false, 90}, {32 + 13, true, 140},
    };
    for (const auto& c : cases) {
        p.fill(0);
        q.fill(0);
        single(opcode_sen, c.sensor, 0);
        run(c.chat, true, 3);
        EXPECT_EQ(q[single_a2], c.value) << "sensor " << int{c.sensor} << (c.chat ? " chat" : "");
    }
}

// SEN2 selector 0, then SEN 12 (the attended entry's familiarity) shows the run's actor.
TEST_F(Braincode, AttendToAnActorAmongTheFilledEntries) {
    // The new actor is v2 mod 12 mod n, where n counts the filled entries from 0 up to the first
    // empty one. With v2 = 13 and n = 5 this gives 1, while 13 mod 5 alone would give 3. When
    // entry 0 is empty the actor is 0, so no division by zero can happen.
    const struct {
        const char* what;
        std::vector<int> filled; // entries with a name, besides entry 0
        bool self;               // entry 0 has its name
        int kin;                 // an entry without a name but with kin, or -1
        uint8_t v2;
        uint8_t actor;
    } cases[] = {
        {"entries 0..2", {1, 2}, true, -1, 7, 1},
        {"modulo 12 before modulo n", {1, 2, 3, 4}, true, -1, 13, 1},
        {"entry 0 empty", {1, 2, 3, 4, 5}, false, -1, 7, 0},
        {"every entry", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true, -1, 23, 11},
        {"the first gap counts", {1, 3, 4}, true, -1, 7, 1},
        {"kin without a name is not empty", {1, 3}, true, 2, 7, 3},
    };
    for (const auto& c : cases) {
        // Empties the entries first, since the previous case filled some. The familiarities 200 to
        // 211 fit in a byte and differ from each other, so the value read by SEN 12 tells which
        // entry is attended.
        for (int i = 0; i < social_size; i++) {
            social_graph_entry& e = x->social[i];
            e.first_name[1] = 0;
            e.family_name[1] = 0;
            e.relationship = 0;
            e.familiarity = static_cast<uint16_t>(200 + i);
        }
        if (c.self) {
            x->social[0].first_name[1] = 600;
            x->social[0].relationship = 1;
        }
        for (int i : c.filled) {
            x->social[i].first_name[1] = static_cast<uint16_t>(100 + i);
        }
        // A relationship alone makes an entry count as filled. With names in 1 and 3 and kin in 2,
        // n is 4 and 7 mod 4 = 3; without the kin n would be 2 and the actor 1.
        if (c.kin >= 0) {
            x->social[c.kin].relationship = 5;
        }
        p.fill(0);
        q.fill(0);
        single(opcode_sen2, 0, c.v2);
        // Runs right after SEN2 in the same chat, so it shows that the change of actor takes
        // effect within the run and not only in the attention field checked below.
        put(p, 3, opcode_sen, operand(3, upper(40)), operand(3, upper(41)));
        q[40] = 12;
        // Starts from actor 9, which no case expects as its result, so a SEN2 that did nothing
        // would fail.
        run_chat(true, 9);
        EXPECT_EQ(x->attention[0], c.actor) << c.what;
        EXPECT_EQ(q[41], 200 + c.actor) << c.what;
    }
}

// One instruction, and what it leaves in the running ape, A1 and A2.  `given` sets the
// apes up; `expect` turns a copy of the running ape taken then into what it should become.
struct effect_case {
    const char* what;
    uint8_t byte0;
    uint8_t a1, a2;
    // Held as int so that -1 lies outside the byte range and can mean that the operand keeps its
    // starting value.
    int a1_after = -1; // -1: unchanged
    int a2_after = -1;
    bool chat = false;
    bool awake = true;
    std::function<void(being* x, being* y, land* l)> given = nullptr;
    // Left null when the record must stay as it was; a change outside the fields set here fails
    // the byte comparison.
    std::function<void(being* x)> expect = nullptr;
};

// Drives one instruction per case and compares whole records instead of chosen fields, which also
// catches side effects.
class BraincodeEffects : public Braincode {
  protected:
    // Order matters: the setup runs first, then the expected record is copied, and only then does
    // the program run. The expected changes go into the copy, so x is altered by the run alone.
    // The actor is 3, which is why the cases put their social values in entry 3.
    void check(const std::vector<effect_case>& cases) {
        for (const effect_case& c : cases) {
            // Called again for each case so that changes from the one before do not leak in; x and
            // y point to other records afterwards if add_ape returns new ones.
            SetUp();
            if (c.given) {
                c.given(x, y, world_land);
            }
            being expected = *x;
            if (c.expect) {
                c.expect(&expected);
            }
            // The instructions checked here may read the other ape in a chat but must not change
            // it.
            being other_before = *y;
            single(c.byte0, c.a1, c.a2);
            run(c.chat, c.awake, 3);
            EXPECT_TRUE(same_record(*x, expected)) << c.what;
            EXPECT_TRUE(same_record(*y, other_before)) << c.what;
            EXPECT_EQ(q[single_a1], c.a1_after < 0 ? c.a1 : c.a1_after) << c.what;
            EXPECT_EQ(q[single_a2], c.a2_after < 0 ? c.a2 : c.a2_after) << c.what;
            // SetUp does not clear the programs, so this is done here for the next case.
            p.fill(0);
            q.fill(0);
        }
    }
};

// The selector is taken modulo 25: 26 acts as 1, and both 72 and 97 act as 22 while asking about
// different items. Selectors 0 to 3, 23 and 24 change what the ape attends to, and the rest write
// a value to A2.
TEST_F(BraincodeEffects, MemoryAttentionAndWorld) {
    // The fields of 16 bits have different high and low bytes, so 0x21 and 0x02 prove that A2
    // receives the low byte.
    auto episode_2 = [](being* x, being*, land*) {
        x->attention[1] = 14; // taken modulo 12
        episodic_memory_entry& e = x->episodic[2];
        e.event = 27;
        e.food = 3;
        e.affect = 0x4321;
        e.arg = 0x0102;
        e.location[0] = 32767;
        // 6400 reads as 49 on the same scale that turns 32767 into 254; a shift by 7 would give
        // 50.
        e.location[1] = 6400;
    };
    auto pressure = [](int32_t value) {
        return [value](being*, being*, land* l) {
            // The ape stands in map cell (100, 100), weather cell (50, 50).
            l->weather_pressure[50 * weather_dimension + 50] = value;
        };
    };
    auto territory = [](being* x, being* y, land*) {
        // Taken modulo 64, as 70 - 64 = 6.
        x->attention[4] = 70; // territory 6
        x->territory[6].name = 0x1234;
        // Familiarity is scaled by the ape's most familiar territory: 50 * 255 / 200 = 63 for x.
        // For y, territory 6 is itself the highest, so 10 reads as 255. When no territory is
        // familiar the result is 0 rather than a division by zero.
        x->territory[6].familiarity = 50;
        x->territory[9].familiarity = 200;
        y->territory[6].familiarity = 10;
    };
    // The values 4 and 1 do not count as something held. With 4 on the right the left hand is
    // looked at instead, and with 4 and 1 A2 keeps its old value.
    auto hands = [](uint16_t right, uint16_t left) {
        return [right, left](being* x, being*, land*) {
            x->inventory[body_right_hand] = right;
            x->inventory[body_left_hand] = left;
        };
    };
    check({
        {"1 attends to an episode and its territory square", opcode_sen2, 1, 14, -1, -1, false,
         true,
         [](being* x, being*, land*) {
             x->episodic[2].location[0] = 9000;
             x->episodic[2].location[1] = 20000;
         },
         [](being* x) {
             x->attention[1] = 2;
             // The map has 8 by 8 territory squares of 4096 units: 20000 / 4096 = 4 gives the row
             // and 9000 / 4096 = 2 the column.
             x->attention[4] = 4 * 8 + 2;
         }},
        {"1 of 26", opcode_sen2, 26, 12, -1, -1, false, true,
         [](being* x, being*, land*) {
             // Starts from other values, since the expected result is 0 in both fields and would
             // otherwise prove nothing.
             x->attention[1] = 5;
             x->attention[4] = 9;
         },
         [](being* x) {
             x->attention[1] = 0;
             x->attention[4] = 0;
         }},
        {"2 territory", opcode_sen2, 2, 70, -1, -1, false, true, nullptr,
         [](being* x) { x->attention[4] = 6; }},
        {"3 body part", opcode_sen2, 3, 13, -1, -1, false, true, nullptr,
         [](being* x) { x->attention[2] = 5; }},
        {"9 event", opcode_sen2, 9, 0, -1, 27, false, true, episode_2},
        {"10 food", opcode_sen2, 10, 0, -1, 3, false, true, episode_2},
        {"11 affect", opcode_sen2, 11, 0, -1, 0x21, false, true, episode_2},
        {"12 argument", opcode_sen2, 12, 0, -1, 0x02, false, true, episode_2},
        {"13 x", opcode_sen2, 13, 0, -1, 254, false, true, episode_2},
        {"14 y", opcode_sen2, 14, 0, -1, 49, false, true, episode_2},
        {"15 pressure", opcode_sen2, 15, 0, -1, 100, false, true, pressure(51200)},
        {"15 high pressure", opcode_sen2, 15, 0, -1, 195, false, true, pressure(100001)},
        {"15 negative pressure", opcode_sen2, 15, 7, -1, 0, false, true, pressure(-1)},
        {"16 pressure gradient, low byte", opcode_sen2, 16, 0, -1, (40000 >> 7) & 255, false, true,
         [](being*, being*, land* l) {
             // The differences to the west and north, 30000 and 10000 in size, make 40000. Shifted
             // right by 7 that is 312, of which the low byte 56 is kept.
             l->weather_pressure[50 * weather_dimension + 50] = 40000;
             l->weather_pressure[50 * weather_dimension + 49] = 10000; // west: +30000
             l->weather_pressure[49 * weather_dimension + 50] = 50000; // north: -10000
         }},
        {"17 time of day", opcode_sen2, 17, 0, -1, 1439 >> 3, false, true,
         [](being*, being*, land* l) { l->time = 1439; }},
        {"18 body part", opcode_sen2, 18, 0, -1, 150, false, true,
         [](being* x, being*, land*) { x->attention[2] = 5; }},
        {"19 territory name", opcode_sen2, 19, 0, -1, 0x34, false, true, territory},
        {"20 territory familiarity", opcode_sen2, 20, 0, -1, 50 * 255 / 200, false, true,
         territory},
        {"20 nowhere familiar", opcode_sen2, 20, 9, -1, 0, false, true, nullptr},
        {"21 the other's familiarity", opcode_sen2, 21, 0, -1, 255, true, true, territory},
        {"22 right hand: branch", opcode_sen2, 72, 0, -1, 255, false, true, hands(8 | 2, 0)},
        {"22 right hand: no twig", opcode_sen2, 97, 9, -1, 0, false, true, hands(8 | 2, 0)},
        {"22 left hand when the right is empty", opcode_sen2, 97, 0, -1, 255, false, true,
         hands(4, 64)},
        {"22 nothing held", opcode_sen2, 97, 9, -1, -1, false, true, hands(4, 1)},
        {"23 finds the relationship", opcode_sen2, 23, 0, -1, -1, false, true,
         [](being* x, being*, land*) {
             // Selector 23 searches for the relationship held in attention[3] and moves the actor
             // to the entry that has it. Without a match the actor stays.
             x->attention[3] = 4;
             x->social[2].relationship = 4;
         },
         [](being* x) { x->attention[0] = 2; }},
        {"23 no such relationship", opcode_sen2, 23, 0, -1, -1, false, true,
         [](being* x, being*, land*) { x->attention[3] = 4; }},
        {"24 relationship", opcode_sen2, 24, 30, -1, -1, false, true, nullptr,
         [](being* x) { x->attention[3] = 30 % 13 + 1; }},
    });
}

// SEN2 4: the nearest place, among the episodes not visited in the last six steps.
TEST_F(Braincode, EpisodeWalkSkipsRecentlyVisited) {
    // The gaps of 10, 20 and 70 make the nearest episode unambiguous at each step, and the event
    // codes 10 to 13 tell which one was reached.
    const uint16_t xs[4] = {1000, 1010, 1030, 1100};
    for (int i = 0; i < 4; i++) {
        x->episodic[i].event = static_cast<uint8_t>(10 + i);
        x->episodic[i].location[0] = xs[i];
        x->episodic[i].location[1] = 1000;
    }
    x->learned_preference[12] = 2; // 10 instructions: search, note, search, note, ...
    for (uint32_t k = 0; k < 5; k++) {
        // Each pair of instructions searches with selector 4 and then writes the attended event
        // with selector 9 to byte 50 + k, which records the walk within a single run. Only
        // arrivals count as visits, so the starting episode 0 can still be chosen on the second
        // step.
        put(p, 6 * k, opcode_sen2, operand(6 * k, upper(40)), 0);
        put(p, 6 * k + 3, opcode_sen2, operand(6 * k + 3, upper(41)),
            operand(6 * k + 3, upper(50 + k)));
    }
    q[40] = 4;
    q[41] = 9;
    run_chat();
    EXPECT_EQ(q[50], 11); // 0 -> 1
    EXPECT_EQ(q[51], 10); // 1 -> 0: episode 0 was never visited
    EXPECT_EQ(q[52], 12); // 0 -> 2: episode 1 was visited a step ago
    EXPECT_EQ(q[53], 13); // 2 -> 3
    EXPECT_EQ(q[54], 13); // every other episode was visited lately
    EXPECT_EQ(x->attention[1], 3);
}

TEST_F(Braincode, EpisodeSearchCriteria) {
    using entries = episodic_memory_entry*;
    const struct {
        const char* what;
        uint8_t selector;
        // Episodes 1 to 3 are the real candidates; each case changes only the fields its selector
        // compares.
        std::function<void(entries)> vary; // episodes 1..3
        uint8_t found;
    } cases[] = {
        {"4 place", 4,
         [](entries e) {
             // From (1000, 1000) the distances are 2000, 1000 and 500, the last from offsets of
             // 300 and 400.
             e[1].location[1] = 3000;
             e[2].location[0] = 2000;
             e[3].location[0] = 1300;
             e[3].location[1] = 1400;
         },
         3},
        {"4 a tie takes the lowest index", 4,
         [](entries e) {
             // All three are 100 away, in different directions.
             e[1].location[1] = 1100;
             e[2].location[0] = 1100;
             e[3].location[0] = 900;
         },
         1},
        {"5 time", 5,
         [](entries e) {
             // The base time is 600, so the distances are 500, 100 and 50.
             e[1].time = 100;
             e[2].time = 700;
             e[3].time = 550;
         },
         3},
        {"6 date, millennia included", 6,
         [](entries e) {
             // Episode 1 has the same date[0] as the base, so a search that ignored date[1] would
             // take it. Episode 2 is 36299 days off and still the closest.
             e[1].date[1] = 1;
             e[2].date[0] = 36399;
             e[3].date[0] = 0;
             e[3].date[1] = 1;
         },
         2},
        {"7 name", 7,
         [](entries e) {
             // Episode 2 misses the first name by one and keeps the family name, and it beats
             // episode 3, which keeps the first name but only the low part of the family name.
             e[1].family_name[1] = 6 | 10 << 6;
             e[2].first_name[1] = 801;
             e[3].family_name[1] = 5 | 10 << 6;
         },
         2},
        {"8 affect", 8,
         [](entries e) {
             // The base affect is 16484, so the distances are 100, 3516 and 16. The comparison is
             // with the attended episode, not with the neutral 16384 that episode 1 holds.
             e[1].affect = 16384;
             e[2].affect = 20000;
             e[3].affect = 16500;
         },
         3},
    };
    for (const auto& c : cases) {
        episodic_memory_entry base{};
        base.location[0] = 1000;
        base.location[1] = 1000;
        base.time = 600;
        base.date[0] = 100;
        base.first_name[1] = 800;
        base.family_name[1] = 5 | 9 << 6;
        base.affect = 16484;
        base.event = event_chat;
        // Resets the whole memory, since the previous case changed episodes and the attention.
        // Affect 16384 is neutral.
        for (int i = 0; i < episodic_size; i++) {
            x->episodic[i] = episodic_memory_entry{};
            x->episodic[i].affect = 16384;
        }
        // Episode 0 is where the search starts, and it matches itself exactly, so the search has
        // to leave it out.
        for (int i = 0; i < 5; i++) {
            x->episodic[i] = base;
        }
        x->episodic[4].event = event_none; // the same as episode 0, but empty
        c.vary(x->episodic);
        x->attention[1] = 0;
        p.fill(0);
        q.fill(0);
        single(opcode_sen2, c.selector, 0);
        run_own();
        EXPECT_EQ(x->attention[1], c.found) << c.what;
    }
}

// A1 picks the feature by its half modulo 10 and the ape by its lowest bit, odd meaning the other
// ape. A1 = 20 is feature 10, which wraps to 0, the eye shape. In an own run the other ape is x,
// so an odd A1 reads x as well.
TEST_F(BraincodeEffects, LooksFeelingsAndShouts) {
    static constexpr uint32_t gx[4] = {0x9A3C57E1, 0x1F2E3D4C, 0xC0FFEE11, 0x5A5A0F0F};
    static constexpr uint32_t gy[4] = {0x12345678, 0x87654321, 0x0BADF00D, 0xFEEDBEEF};
    auto genomes = [](being* x, being* y, land*) {
        std::memcpy(x->genetics, gx, sizeof gx);
        std::memcpy(y->genetics, gy, sizeof gy);
    };
    auto feelings = [](being* x, being* y, land*) {
        // Feelings are sums over episodes on one side of the neutral 16384. The good ones give
        // 1000 + 300 = 1300, shown as 1300 >> 7 = 10, and the bad ones give 500, shown as 500 >> 1
        // = 250.
        x->episodic[0].affect = 16384 + 1000;
        x->episodic[1].affect = 16384 + 300;
        x->episodic[2].affect = 16384 - 500;
        for (int i = 0; i < 3; i++) {
            // Three times 16000 is 48000, too much for a byte after either shift, so the result
            // must stop at 255.
            y->episodic[i].affect = 384; // 16000 below neutral
        }
    };
    // A shout can be sensed only in an own run, while the ape is neither speaking nor shouting and
    // shout[1] is not 0. Otherwise A2 keeps its value, which the cases show by starting it at 9.
    auto heard = [](uint16_t state, uint8_t shout) {
        return [state, shout](being* x, being*, land*) {
            x->macro_state = state;
            x->shout[1] = shout;
        };
    };
    check({
        {"eye shape", opcode_sen3, 0, 0, -1, 16 * gene_eye_shape(gx), false, true, genomes},
        {"the other's eye shape", opcode_sen3, 1, 0, -1, 16 * gene_eye_shape(gy), true, true,
         genomes},
        {"odd A1 in an own run", opcode_sen3, 1, 0, -1, 16 * gene_eye_shape(gx), false, true,
         genomes},
        {"eye colour", opcode_sen3, 2, 0, -1, 16 * gene_eye_color(gx), false, true, genomes},
        {"eye separation", opcode_sen3, 4, 0, -1, 16 * gene_eye_separation(gx), false, true,
         genomes},
        {"nose", opcode_sen3, 6, 0, -1, 16 * gene_nose_shape(gx), false, true, genomes},
        {"ears", opcode_sen3, 8, 0, -1, 16 * gene_ear_shape(gx), false, true, genomes},
        {"eyebrows", opcode_sen3, 10, 0, -1, 16 * gene_eyebrow_shape(gx), false, true, genomes},
        {"the other's mouth", opcode_sen3, 13, 0, -1, 16 * gene_mouth_shape(gy), true, true,
         genomes},
        {"sensors wrap at 10", opcode_sen3, 20, 0, -1, 16 * gene_eye_shape(gx), false, true,
         genomes},
        {"the largest antigen count", opcode_sen3, 14, 0, -1, 200, false, true,
         [](being* x, being*, land*) {
             // Only the first 8 bytes are counts. The 40 bytes after them hold 250, so reading too
             // far would return 250 instead of 200.
             const uint8_t counts[8] = {3, 9, 200, 1, 0, 0, 0, 7};
             std::memcpy(x->immune_system, counts, 8);
             std::memset(x->immune_system + 8, 250, 40); // shapes and antibodies
         }},
        {"16: good feelings", opcode_sen3, 16, 0, -1, 1300 >> 7, false, true, feelings},
        {"36: bad feelings", opcode_sen3, 36, 0, -1, 500 >> 1, false, true, feelings},
        {"17: the other's bad feelings, at most 255", opcode_sen3, 17, 0, -1, 255, true, true,
         feelings},
        {"a shout heard", opcode_sen3, 18, 0, -1, 42, false, true, heard(state_awake, 42)},
        {"not while speaking", opcode_sen3, 18, 9, -1, -1, false, true,
         heard(state_awake | state_speaking, 42)},
        {"not while shouting", opcode_sen3, 18, 9, -1, -1, false, true, heard(state_shouting, 42)},
        {"nothing heard", opcode_sen3, 18, 9, -1, -1, false, true, heard(0, 0)},
        {"not in a chat", opcode_sen3, 18, 9, -1, -1, true, true, heard(0, 42)},
    });
}

TEST_F(BraincodeEffects, Actions) {
    // Entry 3 is the actor that check passes to the run.
    auto actor = [](auto set) { return [set](being* x, being*, land*) { set(x->social[3]); }; };
    auto r0 = [](uint8_t value, auto set) {
        return [value, set](being* x, being*, land*) {
            x->braincode_register[0] = value;
            set(x->social[3]);
        };
    };
    // Bit 0 of the overrides decides: with 2 the ape sets its goal, and with 3 a script already
    // holds the goal and it is left alone.
    auto goal_episode = [](uint16_t overrides) {
        return [overrides](being* x, being*, land*) {
            x->script_overrides = overrides;
            x->attention[1] = 3;
            x->episodic[3].location[0] = 500;
            x->episodic[3].location[1] = 700;
        };
    };
    // The goal takes the location of the attended episode, and goal[3] is set to 1440.
    auto goal_set = [](being* x) {
        x->goal[0] = 1;
        x->goal[1] = 500;
        x->goal[2] = 700;
        x->goal[3] = 1440;
    };
    // Register 0 and A2 act in opposite ways on liking and attraction. Liking rises with a high
    // register 0 and a low A2, attraction with a low register 0 and a high A2. Each step is 1,
    // liking stays within 85 to 170 and attraction does not go below 16 or above 255.
    auto liking = [](uint8_t value) {
        return [value](social_graph_entry& e) { e.friend_foe = value; };
    };
    auto attraction = [](uint8_t value) {
        return [value](social_graph_entry& e) { e.attraction = value; };
    };
    // Familiarity is steered by A2 alone: 120 adds 1, 170 takes 1 away and 150 does nothing. A2 is
    // cleared only when the value really changes, so at the limits 10 and 65535 it keeps its
    // value.
    auto familiarity = [](uint16_t value) {
        return [value](social_graph_entry& e) { e.familiarity = value; };
    };
    check({
        {"0 below 128 does nothing", opcode_act, 126, 0},
        {"0 asleep does nothing", opcode_act, 132, 0, -1, -1, false, false},
        {"1 goes to the episode", opcode_act, 1, 0, -1, -1, false, true, goal_episode(2), goal_set},
        {"1 not against a script's goal", opcode_act, 1, 0, -1, -1, false, true, goal_episode(3)},
        {"2 liking up", opcode_act, 2, 10, -1, -1, false, true, r0(200, liking(100)),
         [](being* x) { x->social[3].friend_foe = 101; }},
        {"2 liking down", opcode_act, 2, 200, -1, -1, false, true, r0(10, liking(100)),
         [](being* x) { x->social[3].friend_foe = 99; }},
        {"2 liking up stops at 170", opcode_act, 2, 10, -1, -1, false, true, r0(200, liking(170))},
        {"2 liking down stops at 85", opcode_act, 2, 200, -1, -1, false, true, r0(10, liking(85))},
        {"2 both ways after the wrap", opcode_act, 2, 180, -1, -1, false, true,
         r0(200, liking(100))},
        {"3 attraction up", opcode_act, 3, 200, -1, -1, false, true, r0(10, attraction(100)),
         [](being* x) { x->social[3].attraction = 101; }},
        {"3 attraction down", opcode_act, 3, 10, -1, -1, false, true, r0(200, attraction(100)),
         [](being* x) { x->social[3].attraction = 99; }},
        {"3 attraction stops at 255", opcode_act, 3, 200, -1, -1, false, true,
         r0(10, attraction(255))},
        {"3 attraction stops at 16", opcode_act, 3, 10, -1, -1, false, true,
         r0(200, attraction(16))},
        {"4 familiarity up", opcode_act, 4, 120, -1, 0, false, true, actor(familiarity(500)),
         [](being* x) { x->social[3].familiarity = 501; }},
        {"4 familiarity down", opcode_act, 4, 170, -1, 0, false, true, actor(familiarity(500)),
         [](being* x) { x->social[3].familiarity = 499; }},
        {"4 at 150 nothing", opcode_act, 4, 150, -1, -1, false, true, actor(familiarity(500))},
        {"4 not below 10", opcode_act, 4, 170, -1, -1, false, true, actor(familiarity(10))},
        {"4 not above 65535", opcode_act, 4, 120, -1, -1, false, true, actor(familiarity(65535))},
        {"5 probe frequency", opcode_act, 5, 35, -1, -1, false, true,
         [](being* x, being*, land*) { x->braincode_register[0] = 18; },
         [](being* x) { x->brainprobe[2].frequency = 35 % 16 + 1; }},
    });
}

TEST_F(BraincodeEffects, ActionsOnProbesShoutsPostureAndPreferences) {
    // Register 0 picks the probe or preference that the action works on; 17 selects probe 1.
    auto with_r0 = [](uint8_t value) {
        return [value](being* x, being*, land*) { x->braincode_register[0] = value; };
    };
    // Sets up the conditions for a shout. It needs an own run, an awake ape that is not speaking,
    // no shout heard, no shout still lasting and a value other than 0 in A2; each blocked case
    // breaks one of these and must leave the record untouched.
    auto quiet = [](uint16_t state, uint8_t own, uint8_t heard, uint8_t timer) {
        return [=](being* x, being*, land*) {
            x->braincode_register[0] = 77;
            x->macro_state = state;
            x->shout[0] = own;
            x->shout[1] = heard;
            x->shout[2] = timer;
        };
    };
    auto preference = [](uint8_t value) {
        // A2 decides the direction: 56 to 154 raises the preference by 1, 155 and above lowers it
        // and 55 and below does nothing. Unlike the familiarity action, A2 is cleared even when
        // the preference is already at 0 or 255.
        return [value](being* x, being*, land*) {
            x->braincode_register[0] = 16; // preference 2
            x->learned_preference[2] = value;
        };
    };
    auto preference_is = [](uint8_t value) {
        return [value](being* x) { x->learned_preference[2] = value; };
    };
    check({
        {"ACT2 0 probe type", opcode_act2, 0, 7, -1, -1, false, true, with_r0(17),
         [](being* x) { x->brainprobe[1].type = 1; }},
        {"ACT2 1 probe address", opcode_act2, 1, 200, -1, -1, false, true, with_r0(17),
         [](being* x) { x->brainprobe[1].address = 200; }},
        {"ACT2 4 probe offset", opcode_act2, 4, 201, -1, -1, false, true, with_r0(17),
         [](being* x) { x->brainprobe[1].offset = 201; }},
        {"ACT3 0 probe position", opcode_act3, 0, 202, -1, -1, false, true, with_r0(17),
         [](being* x) { x->brainprobe[1].position = 202; }},
        {"ACT2 2 shouts", opcode_act2, 2, 9, -1, -1, false, true, quiet(state_awake, 0, 0, 0),
         [](being* x) {
             // The state keeps its other bits, the timer shout[2] starts at 10, shout[3] takes
             // register 0 and shout[0] takes A2.
             x->macro_state = state_awake | state_shouting;
             x->shout[2] = 10;
             x->shout[3] = 77;
             x->shout[0] = 9;
         }},
        {"ACT2 2 not in a chat", opcode_act2, 2, 9, -1, -1, true, true, quiet(0, 0, 0, 0)},
        {"ACT2 2 not asleep", opcode_act2, 2, 9, -1, -1, false, false, quiet(0, 0, 0, 0)},
        {"ACT2 2 not while speaking", opcode_act2, 2, 9, -1, -1, false, true,
         quiet(state_speaking, 0, 0, 0)},
        {"ACT2 2 not while hearing", opcode_act2, 2, 9, -1, -1, false, true, quiet(0, 0, 1, 0)},
        {"ACT2 2 not while a shout lasts", opcode_act2, 2, 9, -1, -1, false, true,
         quiet(0, 0, 0, 1)},
        {"ACT2 2 nothing to shout", opcode_act2, 2, 0, -1, -1, false, true, quiet(0, 0, 0, 0)},
        {"ACT2 5 posture", opcode_act2, 5, 140, -1, -1, false, true, nullptr,
         [](being* x) { x->posture = 140; }},
        {"ACT2 5 not asleep", opcode_act2, 5, 140, -1, -1, false, false},
        {"ACT3 1 preference up", opcode_act3, 1, 56, -1, 0, false, true, preference(100),
         preference_is(101)},
        {"ACT3 1 at 55 nothing", opcode_act3, 1, 55, -1, -1, false, true, preference(100)},
        {"ACT3 1 preference down", opcode_act3, 1, 155, -1, 0, false, true, preference(100),
         preference_is(99)},
        {"ACT3 1 stops at 255", opcode_act3, 1, 154, -1, 0, false, true, preference(255)},
        {"ACT3 1 stops at 0", opcode_act3, 1, 255, -1, 0, false, true, preference(0)},
    });
}

// A1 = 132 in an own run: a solo action (value 0, pick up) and then A1 = 0.
TEST_F(Braincode, BodyActionAlone) {
    flat(130); // a beach: picking up gives a rock
    const struct {
        uint8_t a1;
        bool awake;
        bool acted;
    } cases[] = {
        {132, true, true},
        {126, true, false},  // 126 mod 6 = 0, but below 128
        {132, false, false}, // the run's awake flag
    };
    for (const auto& c : cases) {
        // Empties the hand again, as the first case leaves a rock in it.
        x->inventory[body_right_hand] = 0;
        p.fill(0);
        q.fill(0);
        single(opcode_act, c.a1, solo_pickup);
        run_own(c.awake);
        EXPECT_EQ(x->inventory[body_right_hand], c.acted ? item_rock : 0) << int{c.a1};
        // Clearing A1 shows that the action was taken, and it also stops a repeat, since a value
        // below 128 does no body action.
        EXPECT_EQ(q[single_a1], c.acted ? 0 : c.a1) << int{c.a1};
    }
}

// In a chat the same instruction is a gesture towards the other ape.
TEST_F(Braincode, BodyActionTowardsTheOther) {
    x->inventory[body_right_hand] = item_branch;
    single(opcode_act, 132, gesture_give);
    run_chat();
    // The branch moves from one ape to the other; it is not copied.
    EXPECT_EQ(x->inventory[body_right_hand], 0);
    EXPECT_EQ(y->inventory[body_right_hand], item_branch);
}

// An episode becomes an intention once in a run; a later run may move it.
TEST_F(Braincode, IntentionOncePerRun) {
    episodic_memory_entry& groomed = x->episodic[2];
    groomed.event = event_groom;
    groomed.affect = 16384 + 500;
    groomed.date[0] = world_land->date[0];
    // The episode is addressed to x itself, using its own name from entry 0.
    groomed.first_name[0] = x->social[0].first_name[1];
    groomed.family_name[0] = x->social[0].family_name[1];
    x->attention[1] = 2;
    // The delay is register 0 times 10 minutes, added to the current time of 600.
    x->braincode_register[0] = 12; // 120 minutes ahead
    // Searches the whole memory by event code with the intention bit, since the test does not fix
    // the slot in which the intention is stored.
    auto intention = [&]() -> const episodic_memory_entry* {
        for (const episodic_memory_entry& e : x->episodic) {
            if (e.event == (event_groom | episodic_intention_bit)) {
                return &e;
            }
        }
        return nullptr;
    };
    // Both instructions ask for an intention on the same episode but with arguments 11 and 22.
    // Finding 11 afterwards shows that the second was ignored; if both had acted, it would be 22.
    put(p, 0, opcode_act2, operand(0, upper(30)), operand(0, upper(31)));
    put(p, 3, opcode_act2, operand(3, upper(30)), operand(3, upper(32)));
    q[30] = 3;
    q[31] = 11;
    q[32] = 22;
    run_chat();
    ASSERT_NE(intention(), nullptr);
    EXPECT_EQ(intention()->arg, 11);
    EXPECT_EQ(intention()->time, 600 + 120);

    // The new run asks once, with argument 22. The limit belongs to a run and not to the episode,
    // so the intention now changes.
    put(p, 0, opcode_act2, operand(0, upper(30)), operand(0, upper(32)));
    put(p, 3, 0, 0, 0);
    run_chat();
    ASSERT_NE(intention(), nullptr);
    EXPECT_EQ(intention()->arg, 22);
}

// Two ANE in one chat tell the attended episode once: the same as one telling.
TEST_F(Braincode, AnecdoteOncePerRunAndOnlyToAnother) {
    for (int i : {0, 2}) {
        x->episodic[i].event = i == 0 ? event_chat : event_groom;
        x->episodic[i].affect = static_cast<uint16_t>(16384 + 300 * (i + 1));
        x->episodic[i].first_name[0] = x->social[0].first_name[1];
        x->episodic[i].family_name[0] = x->social[0].family_name[1];
    }
    x->attention[1] = 2;
    // The copies are told the anecdote by a direct call and serve as the expected result. They are
    // taken before any run, and as the seed is part of the record they start with the same one as
    // x and y.
    being teller = *x;
    being listener = *y;
    // Must succeed, or the comparison at the end would only show that nothing happened.
    ASSERT_TRUE(episodic_anecdote(&teller, &listener, pass));
    // A second telling would start from the episode the first pointed the teller at.
    ASSERT_NE(teller.episodic[teller.attention[1] % 12].event, event_none);

    put(p, 0, opcode_ane, 0, 0);
    put(p, 3, opcode_ane, 0, 0);
    being alone = *x;
    // Tried first, while x is still in the state the copies were made from; an own run has nobody
    // to tell and must change nothing.
    run_own();
    EXPECT_TRUE(same_record(*x, alone));
    run_chat();
    EXPECT_TRUE(same_record(*x, teller));
    EXPECT_TRUE(same_record(*y, listener));
}

// Each program of the pass notes its start actor (SEN 12: the actor entry's familiarity,
// 200 + its index) in the other program's byte 50, which neither run executes.
class BraincodeCycle : public Braincode {
  protected:
    void SetUp() override {
        Braincode::SetUp();
        for (int i = 0; i < social_size; i++) {
            x->social[i].familiarity = static_cast<uint16_t>(200 + i);
        }
        // The attention is taken modulo 12, so 15 selects entry 3, whose program is the held one.
        x->attention[0] = 12 + 3; // entry 3
        for (uint8_t* code : {own(), held()}) {
            note_start_actor(code);
        }
    }
    // Operand 65 names a byte of the running program itself, and operand 178 names byte 50 of the
    // other one. The result of a run is therefore found in the program that did not run.
    static void note_start_actor(uint8_t* code) {
        std::memset(code, 0, braincode_bytes);
        code[0] = opcode_sen;
        code[1] = 65; // A1: byte 65 holds 12
        code[2] = operand(0, upper(50));
        code[65] = 12;
    }
    // Entry 0 holds the ape's own program and the attended entry holds the other one.
    uint8_t* own() { return x->social[0].braincode; }
    uint8_t* held() { return x->social[3].braincode; }

    // A seed whose draws `first` and `second` give different start actors.
    void choose_seed(int first, int second) {
        for (const auto& s : test_streams::spread_seeds(50)) {
            // Draws are numbered from 0, so second + 1 of them are needed to see both.
            auto d = draws(s.data(), second + 1);
            // A start actor is a draw modulo 12. If both draws gave the same one, a test could not
            // tell which draw was used.
            if (d[first] % 12 != d[second] % 12) {
                x->seed[0] = s[0];
                x->seed[1] = s[1];
                return;
            }
        }
        FAIL() << "no seed";
    }
};

TEST_F(BraincodeCycle, TwoRunsEachWithItsOwnDraw) {
    choose_seed(0, 1);
    // Taken before the cycle, which moves the seed on.
    auto d = draws(x->seed, 2);
    auto after = advanced(x->seed, 2);
    braincode_cycle(pass, x);
    EXPECT_EQ(own()[50], 200 + d[0] % 12);  // run 1 ran the held program
    EXPECT_EQ(held()[50], 200 + d[1] % 12); // run 2 ran the own program
    // Two draws in total: one start actor for each run and nothing else.
    EXPECT_EQ(state(x->seed), after);
}

// The first run fishes (one draw on a shallow cell), so the second offset is the third
// draw.
TEST_F(BraincodeCycle, SecondOffsetIsDrawnAfterTheFirstRun) {
    flat(130);
    x->inventory[body_right_hand] = item_spear;
    uint8_t* code = held();
    // Replaces the noting program that SetUp put here, so only the own program still records its
    // start actor, in byte 50 of this one.
    std::memset(code, 0, braincode_bytes);
    code[0] = opcode_act;
    code[1] = 65; // A1: 132
    code[2] = 68; // A2: fish
    code[65] = 132;
    code[68] = solo_fish;
    // Draw 0 is the first start actor, draw 1 the fishing and draw 2 the second start actor. Draws
    // 1 and 2 must differ modulo 12, or drawing both start actors before the first run would pass
    // as well.
    choose_seed(1, 2);
    auto d = draws(x->seed, 3);
    auto after = advanced(x->seed, 3);
    braincode_cycle(pass, x);
    EXPECT_EQ(held()[50], 200 + d[2] % 12);
    EXPECT_EQ(state(x->seed), after);
    EXPECT_EQ(code[65], 0); // the action was taken
}

// Fills the records with arbitrary bytes, so the programs are arbitrary too, and runs 200 cycles,
// taking the apes in turn. Changes carry over from round to round, which brings up more states
// than the starting ones.
TEST_F(BraincodeCycle, OnlyTheApeItselfChanges) {
    for (size_t i = 0; i < apes.size(); i++) {
        scramble(&apes[i], static_cast<uint16_t>(100 + i), 7);
    }
    // Makes the group count every record in the vector, all of which now hold scrambled data.
    group.num = static_cast<uint32_t>(apes.size());
    for (int round = 0; round < 200; round++) {
        being* ape = &apes[round % apes.size()];
        // A fresh copy each round, since the ape that ran in the round before may have changed.
        std::vector<being> before = apes;
        braincode_cycle(pass, ape);
        for (size_t i = 0; i < apes.size(); i++) {
            if (&apes[i] != ape) {
                ASSERT_TRUE(same_record(apes[i], before[i])) << "round " << round << " ape " << i;
            }
        }
    }
}

} // namespace
} // namespace kivaro

/*
 * Checks how ape records are created, found by name and described in words, on hand-made lands and
 * small arrays. The creation tests follow the random stream beside the code: they step a copy of
 * the seed to a stage of creation and demand that the new record holds what the draws there give,
 * so the draw counts below pin the order in which ape_create draws. Zeroed storage lets whole
 * records be compared as memory. The lookup and selection tests use named groups with apes beyond
 * the living count, and tests of errors and console output reset that shared state themselves.
 */
#include "sim/entity/ape.h"
#include "sim/entity/braincode.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/names.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"

#include "entity/draws.h"

#include "test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kivaro {
namespace {

using test_streams::advanced;
using test_streams::draws;
using test_streams::state;

// Draws on a founder's own stream before each stage of its creation.
constexpr int draws_before_fills = 6 + 3;
// A fill takes 473 draws, so after the 9 opening draws and two fills the registers start at draw
// 955, the probes at 967, the heading at 1,191 and the placement at 1,192. Each constant builds on
// the one before: a draw added to an early stage of creation moves every later stage, and only
// that stage's count needs to change here.
constexpr int draws_per_fill = 43 * 11;
constexpr int draws_before_registers = draws_before_fills + 2 * draws_per_fill;
constexpr int draws_before_probes = draws_before_registers + 3 * 4;
constexpr int draws_before_heading = draws_before_probes + 16 * 14;
constexpr int draws_before_placement = draws_before_heading + 1;
// After the placement's attempts: genome seeds (4 + 7, 4 + 10), 3 discarded.
constexpr int draws_for_genome = 4 + 7 + 4 + 10 + 3;

std::string first_error() {
    char text[error_line_bytes];
    error_line(0, text);
    return text;
}

// Looks at raw bytes, so it works for a field, an array or a whole record alike, padding between
// members included. A size of 0 gives true.
bool all_bytes(const void* p, size_t n, uint8_t value) {
    const auto* b = static_cast<const uint8_t*>(p);
    return std::all_of(b, b + n, [value](uint8_t v) { return v == value; });
}

// A land made by hand: every cell `height` high, the tide at 128.
std::unique_ptr<land> flat_land(uint8_t height) {
    // The land is zeroed as a whole first, so any field not set here is 0 and two flat lands of
    // one height are alike. Against the tide of 128, a height of 200 is dry everywhere and 127 is
    // water everywhere. The time and date are distinct values that the newborn tests look for
    // again in the child's stream and date of birth.
    auto l = std::make_unique<land>();
    std::memset(l.get(), 0, sizeof(land));
    std::memset(l->topography, height, sizeof(l->topography));
    l->tide_level = 128;
    l->time = 600;
    l->date[0] = 1234;
    l->date[1] = 2;
    return l;
}

// Owns the records of a test. They are zeroed bytewise, so bytes that creation might leave alone
// compare equal between two populations. The vector keeps the size it was built with, which keeps
// the pointers given by at() valid as long as the population lives; at() does not check its index.
struct population {
    std::vector<being> apes;
    explicit population(size_t n) : apes(n) { std::memset(apes.data(), 0, n * sizeof(being)); }
    being* at(size_t i) { return &apes[i]; }
};

// Founders as the world makes them: three draws on the world's stream before each.
void make_founders(population& p, const land* l, uint16_t s0, uint16_t s1, uint32_t n) {
    // The caller's seed words are copied and the copy is moved on. ape_create takes the stream as
    // const, so the three draws before each founder are what gives neighbours different streams.
    uint16_t local[2] = {s0, s1};
    for (uint32_t d = 0; d < n; d++) {
        for (int k = 0; k < 3; k++) {
            (void)math_random(local);
        }
        // Slot d is filled after the slots before it, since the new genome and name are made
        // distinct from those of the apes in front. A failed assertion here leaves only this
        // helper; the calling test runs on.
        ASSERT_EQ(ape_create(p.at(d), nullptr, l, p.apes.data(), d, local), 0);
    }
}

// Slot 1 is filled with 0xAB before creation, so a field that ape_create neither clears nor sets
// shows up as 0xAB instead of passing for a zero. Slot 0 stays zeroed as the one ape in front.
TEST(ApeCreate, FounderCreationValues) {
    auto l = flat_land(200);
    population p(2);
    std::memset(p.at(1), 0xAB, sizeof(being));
    const uint16_t founder_seed[2] = {1234, 5678};
    ASSERT_EQ(ape_create(p.at(1), nullptr, l.get(), p.apes.data(), 1, founder_seed), 0);
    const being& a = *p.at(1);

    EXPECT_EQ(a.stored_energy, 3855);
    EXPECT_EQ(a.height, 2000);
    EXPECT_EQ(a.mass, 100);
    EXPECT_EQ(a.crowding, 1);
    const uint16_t brain_state[6] = {86, 501, 73, 171, 0, 146};
    EXPECT_EQ(std::memcmp(a.brain_state, brain_state, sizeof(brain_state)), 0);
    EXPECT_TRUE(all_bytes(a.learned_preference, sizeof(a.learned_preference), 127));
    EXPECT_EQ(a.metabolism[metabolism_heart_rate], 1219);
    EXPECT_EQ(a.metabolism[metabolism_breathing_rate], 167);
    // Worked through in integers: 2000 * 2000 / 65535 is 61, doubled 122. The division comes
    // before the doubling, so the result is even for any height.
    EXPECT_EQ(a.metabolism[metabolism_lung_capacity], 2 * (2000 * 2000 / 65535));
    EXPECT_EQ(a.vessel[0].temperature, 37000u);

    // Everything else the record starts with is 0, the pads included.
    EXPECT_EQ(a.velocity, 0);
    EXPECT_EQ(a.macro_state, 0);
    EXPECT_EQ(a.posture, 0);
    EXPECT_EQ(a.parasites, 0);
    EXPECT_EQ(a.honor, 0);
    EXPECT_EQ(a.script_overrides, 0);
    EXPECT_TRUE(all_bytes(a.shout, sizeof(a.shout), 0));
    EXPECT_TRUE(all_bytes(a.inventory, sizeof(a.inventory), 0));
    EXPECT_TRUE(all_bytes(a.date_of_conception, sizeof(a.date_of_conception), 0));
    EXPECT_TRUE(all_bytes(a.attention, sizeof(a.attention), 0));
    EXPECT_TRUE(all_bytes(a.fetal_genetics, sizeof(a.fetal_genetics), 0));
    EXPECT_TRUE(all_bytes(a.father_name, sizeof(a.father_name), 0));
    EXPECT_TRUE(all_bytes(a.drives, sizeof(a.drives), 0));
    EXPECT_TRUE(all_bytes(a.goal, sizeof(a.goal), 0));
    EXPECT_TRUE(all_bytes(a.territory, sizeof(a.territory), 0));
    EXPECT_TRUE(all_bytes(a.date_of_birth, sizeof(a.date_of_birth), 0));
    EXPECT_EQ(a.generation_min + a.generation_max, 0);
    EXPECT_EQ(a.child_generation_min + a.child_generation_max, 0);
    EXPECT_EQ(a.pad_71, 0);
    EXPECT_EQ(a.pad_553, 0);
    EXPECT_TRUE(all_bytes(a.pad_626, sizeof(a.pad_626), 0));
    EXPECT_TRUE(all_bytes(a.brain, sizeof(a.brain), 0));
    for (const brainprobe& probe : a.brainprobe) {
        EXPECT_EQ(probe.state, 0);
        EXPECT_GE(probe.frequency, 1);
        EXPECT_LE(probe.frequency, 16);
    }

    // Every ape starts with the same immune shapes: those of a (0, 0) stream.
    auto zero = std::make_unique<being>();
    // The comparison ape has a seed of (0, 0) because its whole record is zero, which is how
    // immune_init gets the fixed stream although the founder was made from another seed.
    std::memset(zero.get(), 0, sizeof(being));
    immune_init(zero.get());
    EXPECT_EQ(std::memcmp(a.immune_system, zero->immune_system, immune_bytes), 0);

    // Social entry 0 is the ape itself; every entry is neutral towards its subject.
    EXPECT_EQ(a.social[0].relationship, 1);
    // The high byte of a first name is the sex, taken from nucleotide 0 of the genome, so the
    // genome must be settled before the ape is named.
    EXPECT_EQ(a.social[0].first_name[1] >> 8, nucleotide(a.genetics, 0));
    for (int i = 0; i < social_size; i++) {
        // The expected entry is zeroed bytewise so that the comparison covers padding and every
        // field not named here. The names and the program of entry 0 are copied from the ape
        // itself, so this loop does not judge them; the tests of the draw order and of the newborn
        // do.
        social_graph_entry expected{};
        std::memset(&expected, 0, sizeof(expected));
        expected.friend_foe = 127;
        if (i == 0) {
            expected.relationship = 1;
            expected.first_name[1] = a.social[0].first_name[1];
            expected.family_name[1] = a.social[0].family_name[1];
            std::memcpy(expected.braincode, a.social[0].braincode, braincode_bytes);
        }
        EXPECT_EQ(std::memcmp(&a.social[i], &expected, sizeof(expected)), 0) << i;
    }
    for (const episodic_memory_entry& e : a.episodic) {
        episodic_memory_entry expected{};
        std::memset(&expected, 0, sizeof(expected));
        expected.affect = 16384;
        EXPECT_EQ(std::memcmp(&e, &expected, sizeof(expected)), 0);
    }
    // The position is a 15-bit draw plus 16384, so it lies from 16384 to 49151, and the next
    // position starts equal to the current one.
    EXPECT_GE(a.social_x, 16384);
    EXPECT_LE(a.social_x, 16384 + 32767);
    EXPECT_EQ(a.social_x, a.social_nx);
    EXPECT_EQ(a.social_y, a.social_ny);
}

// Founders 0 and 2 start from the same seed, with slot 1 left zeroed between them. The values are
// then checked stage by stage in draw order, so the first failure points to the stage where the
// stream parted from the expected one.
TEST(ApeCreate, FounderDrawsInTheStatedOrder) {
    auto l = flat_land(200);
    population p(3);
    const uint16_t start[2] = {4321, 8765};
    ASSERT_EQ(ape_create(p.at(0), nullptr, l.get(), p.apes.data(), 0, start), 0);
    ASSERT_EQ(ape_create(p.at(2), nullptr, l.get(), p.apes.data(), 2, start), 0);
    const being& a = *p.at(2);

    // Both programs come from the stream with the genome still zero; the second stays.
    auto program_ape = std::make_unique<being>();
    std::memset(program_ape.get(), 0, sizeof(being));
    // This is the seed as it stands after one fill, 9 + 473 = 482 draws in. Giving it to an ape
    // with a zero genome and filling once repeats the second fill, whose program is the one the
    // founder keeps.
    std::vector<uint16_t> at_fill = advanced(start, draws_before_fills + draws_per_fill);
    program_ape->seed[0] = at_fill[0];
    program_ape->seed[1] = at_fill[1];
    uint8_t program[braincode_bytes];
    braincode_fill(program_ape.get(), program);
    EXPECT_EQ(std::memcmp(program, a.social[0].braincode, braincode_bytes), 0);

    // Each register takes four draws and keeps the low byte of the fourth, hence the indices 3, 7
    // and 11; the other draws only move the stream.
    std::vector<uint16_t> s = advanced(start, draws_before_registers);
    std::vector<uint16_t> d = draws(s.data(), 12);
    EXPECT_EQ(a.braincode_register[0], d[3] & 255);
    EXPECT_EQ(a.braincode_register[1], d[7] & 255);
    EXPECT_EQ(a.braincode_register[2], d[11] & 255);

    // Probes draw type, frequency, address, position, offset.
    s = advanced(start, draws_before_probes);
    d = draws(s.data(), 16 * 14);
    // Of the 14 draws of a probe only those at 3, 4, 8, 9 and 13 are kept. An odd draw gives type
    // 0 and an even one type 1. The frequency is a remainder plus one, so it is never 0: a draw of
    // 35 gives 35 % 16 + 1 = 4.
    for (int k = 0; k < brainprobe_count; k++) {
        const uint16_t* x = &d[14 * k];
        const brainprobe& probe = a.brainprobe[k];
        EXPECT_EQ(probe.type, (x[3] & 1) ? 0 : 1) << k;
        EXPECT_EQ(probe.frequency, x[4] % 16 + 1) << k;
        EXPECT_EQ(probe.address, x[8] & 255) << k;
        EXPECT_EQ(probe.position, x[9] & 255) << k;
        EXPECT_EQ(probe.offset, x[13] & 255) << k;
    }
    s = advanced(start, draws_before_heading);
    EXPECT_EQ(a.direction_facing, draws(s.data(), 1)[0] & 255);

    // Dry land everywhere: the first attempt stands.
    s = advanced(start, draws_before_placement);
    // The first three of these draws are discarded; the fourth and fifth are the two coordinates,
    // masked to 15 bits to stay on the map.
    d = draws(s.data(), 5);
    EXPECT_EQ(a.location[0], d[3] & 32767);
    EXPECT_EQ(a.location[1], d[4] & 32767);

    // The genome: two virtual parents from a separate genome stream, then conception
    // against the apes in front of the slot.
    s = advanced(start, draws_before_placement + 5);
    // The first seed word is the fourth of 4 draws and the second is the last of the 7 after them,
    // 11 in all; for the father the counts are 4 and 10. The founder's stream moves by these
    // counts alone, whatever the genome functions do with their own seed.
    uint16_t genome_seed[2];
    genome_seed[0] = draws(s.data(), 4)[3];
    genome_seed[1] = draws(advanced(s.data(), 4).data(), 7)[6];
    uint32_t mother[4];
    uint32_t father[4];
    genome_random(genome_seed, mother, 0);
    s = advanced(s.data(), 11);
    genome_seed[0] = draws(s.data(), 4)[3];
    genome_seed[1] = draws(advanced(s.data(), 4).data(), 10)[9];
    genome_random(genome_seed, father, 1);
    uint32_t child[4];
    // The count of 2 limits the comparison to the slots in front of this founder. The seed goes in
    // as the father's genome_random left it, so conception has to come directly after that call.
    genome_conceive(genome_seed, p.apes.data(), 2, child, mother, father);
    EXPECT_EQ(std::memcmp(child, a.genetics, sizeof(child)), 0);
    // The same stream as founder 0, yet another genome: founder 0 already has that one.
    EXPECT_NE(std::memcmp(p.at(0)->genetics, a.genetics, sizeof(child)), 0);

    // Naming does not move the stream; the social position takes two draws after it.
    s = advanced(start, draws_before_placement + 5 + draws_for_genome);
    d = draws(s.data(), 2);
    EXPECT_EQ(a.social_x, (d[0] & 32767) + 16384);
    EXPECT_EQ(a.social_y, (d[1] & 32767) + 16384);
    EXPECT_EQ(state(a.seed), advanced(s.data(), 2));
    // The name is unique against the one in front of it.
    EXPECT_FALSE(a.social[0].first_name[1] == p.at(0)->social[0].first_name[1] &&
                 a.social[0].family_name[1] == p.at(0)->social[0].family_name[1]);
}

// Runs one seed over three lands, so the drawn coordinates are the same in each case and only the
// heights decide which attempt stands. The 40 draws fetched are the coordinate pairs of all twenty
// attempts.
TEST(ApeCreate, FounderTakesTwentyAttemptsAtDryLand) {
    const uint16_t start[2] = {2024, 1001};
    std::vector<uint16_t> s = advanced(start, draws_before_placement + 3);
    std::vector<uint16_t> d = draws(s.data(), 40);
    auto attempt_cell = [&](int k) { // k = 1..20
        // Attempt k uses draws 2k - 2 for x and 2k - 1 for y. A cell is 64 units wide and y picks
        // the row: x 1000, y 2000 falls in column 15 of row 31.
        return ((d[2 * k - 1] & 32767) >> 6) * map_dimension + ((d[2 * k - 2] & 32767) >> 6);
    };
    const struct {
        const char* name;
        int dry_attempt; // 0: all water
        int expected_attempt;
    } cases[] = {{"dry", 1, 1}, {"fifth", 5, 5}, {"water", 0, 20}};
    for (const auto& c : cases) {
        auto l = flat_land(c.dry_attempt == 1 ? 200 : 127);
        if (c.dry_attempt > 1) {
            for (int k = 1; k < c.dry_attempt; k++) {
                // If an earlier attempt fell in the same cell as the fifth, raising that cell
                // would make the earlier one stand. The test stops here in that case, since the
                // seed would no longer suit it.
                ASSERT_NE(attempt_cell(k), attempt_cell(c.dry_attempt));
            }
            l->topography[attempt_cell(c.dry_attempt)] = 128; // at the tide counts as dry
        }
        population p(1);
        ASSERT_EQ(ape_create(p.at(0), nullptr, l.get(), p.apes.data(), 0, start), 0);
        // On water everywhere the twentieth attempt is kept and creation still succeeds, so the
        // caller gets an ape standing in water rather than an error.
        int k = c.expected_attempt;
        EXPECT_EQ(p.at(0)->location[0], d[2 * k - 2] & 32767) << c.name;
        EXPECT_EQ(p.at(0)->location[1], d[2 * k - 1] & 32767) << c.name;
        // Each attempt costs two draws and none are made after the one that stands: 1,192 + 3 + 2
        // + 28 + 2 = 1,227 draws when the first is dry, 1,265 when all twenty are used. The last
        // two are the social position.
        EXPECT_EQ(state(p.at(0)->seed),
                  advanced(start, draws_before_placement + 3 + 2 * k + draws_for_genome + 2))
            << c.name;
    }
}

TEST(ApeCreate, SameSeedSameFoundersOtherSeedOthers) {
    auto l = flat_land(200);
    const uint32_t n = 12;
    population first(n);
    population again(n);
    population other(n);
    make_founders(first, l.get(), 77, 99, n);
    make_founders(again, l.get(), 77, 99, n);
    make_founders(other, l.get(), 78, 99, n);
    // Compares all bytes of the twelve records, so creation may depend on nothing but the seed,
    // the land and the apes in front.
    EXPECT_EQ(std::memcmp(first.apes.data(), again.apes.data(), n * sizeof(being)), 0);
    for (uint32_t i = 0; i < n; i++) {
        EXPECT_NE(std::memcmp(first.at(i)->genetics, other.at(i)->genetics, 16), 0) << i;
        // Each pair within one population is compared once; no two may share a genome or a full
        // name.
        for (uint32_t j = 0; j < i; j++) {
            EXPECT_NE(std::memcmp(first.at(i)->genetics, first.at(j)->genetics, 16), 0);
            EXPECT_FALSE(ape_has_name(first.at(j), ape_first_name_code(first.at(i)),
                                      ape_family_name_code(first.at(i))));
        }
    }
}

// The mother's fields are set by hand to values unlike each other, so a field copied from the
// wrong place is noticed.
TEST(ApeCreate, NewbornFollowsItsMother) {
    auto l = flat_land(200);
    population p(3);
    const uint16_t founder_seed[2] = {5, 6};
    ASSERT_EQ(ape_create(p.at(0), nullptr, l.get(), p.apes.data(), 0, founder_seed), 0);
    being* mother = p.at(0);
    mother->location[0] = 1000;
    mother->location[1] = 2000;
    mother->direction_facing = 77;
    mother->honor = 201;
    mother->social_x = 20000;
    mother->social_y = 30000;
    mother->child_generation_min = 3;
    mother->child_generation_max = 7;
    mother->social[0].family_name[1] = family_value_of(0, 5); // Adams-Bell
    mother->father_name[1] = family_value_of(10, 13);         // Cook-Davis
    // The lowest nucleotide of the first word is 3, which makes the child female and puts 3 in the
    // high byte of its first name.
    const uint32_t fetal[4] = {0x00000003, 0x11111111, 0x22222222, 0x33333333};
    std::memcpy(mother->fetal_genetics, fetal, sizeof(fetal));
    // Kept before the birth, because creating the child moves the mother's stream by one draw.
    const std::vector<uint16_t> mother_seed = state(mother->seed);

    being* child = p.at(1);
    // A newborn takes no seed from the caller: the mother's stream is the source, so a null seed
    // is accepted when a mother is given.
    ASSERT_EQ(ape_create(child, mother, l.get(), p.apes.data(), 1, nullptr), 0);

    EXPECT_EQ(state(mother->seed), advanced(mother_seed.data(), 1));
    EXPECT_EQ(child->location[0], 1000);
    EXPECT_EQ(child->location[1], 2000);
    EXPECT_EQ(child->direction_facing, 77);
    EXPECT_EQ(child->honor, 201);
    EXPECT_EQ(child->social_x, 20000);
    EXPECT_EQ(child->social_nx, 20000);
    EXPECT_EQ(child->social_y, 30000);
    EXPECT_EQ(child->social_ny, 30000);
    EXPECT_EQ(std::memcmp(child->genetics, fetal, sizeof(fetal)), 0);
    // The child's generations are the mother's child generations plus one, 3 to 4 and 7 to 8, and
    // not her own generations plus one.
    EXPECT_EQ(child->generation_min, 4);
    EXPECT_EQ(child->generation_max, 8);
    EXPECT_EQ(child->date_of_birth[0], 1234);
    EXPECT_EQ(child->date_of_birth[1], 2);
    // Index A from the mother's A, index B from the father's B; a daughter.
    EXPECT_EQ(ape_family_name_code(child), family_value_of(0, 13));
    EXPECT_EQ(ape_first_name_code(child) >> 8, 3);

    // The stream: one draw on the mother's, then hers with three reseedings.
    std::vector<uint16_t> m = advanced(mother_seed.data(), 1);
    // Follows the reseedings by hand. After three draws the second word becomes the first word of
    // the mother's moved stream; after three more it becomes the time of day, here 600; six draws
    // then lead up to the fills.
    uint16_t s[2] = {m[0], m[1]};
    std::vector<uint16_t> t = advanced(s, 3);
    s[0] = t[0];
    s[1] = m[0];
    t = advanced(s, 3);
    s[0] = t[0];
    s[1] = l->time;
    t = advanced(s, 6);
    // Fills, registers, probes, heading, one discarded, three for the body.
    std::vector<uint16_t> end = advanced(t.data(), 2 * draws_per_fill + 12 + 224 + 1 + 1 + 3);
    EXPECT_EQ(state(child->seed), end);
    // Height and mass are read off the two words of the final stream, not from further draws. The
    // remainders give heights from 2000 to 65534 and masses from 100 to 6999.
    EXPECT_EQ(child->height, end[0] % 63535 + 2000);
    EXPECT_EQ(child->mass, end[1] % 6900 + 100);
    EXPECT_EQ(child->metabolism[metabolism_lung_capacity], 2 * (child->height * 2000 / 65535));
}

TEST(ApeCreate, NewbornBodyStaysInRange) {
    auto l = flat_land(200);
    population p(2);
    const uint16_t founder_seed[2] = {9, 10};
    ASSERT_EQ(ape_create(p.at(0), nullptr, l.get(), p.apes.data(), 0, founder_seed), 0);
    // All fifty births reuse slot 1 over the previous child. Both the time and the mother's stream
    // differ at each birth, so the bodies come from different streams.
    for (int i = 0; i < 50; i++) {
        l->time = static_cast<uint16_t>(i * 29);
        ASSERT_EQ(ape_create(p.at(1), p.at(0), l.get(), p.apes.data(), 1, nullptr), 0);
        EXPECT_GE(p.at(1)->height, 2000);
        EXPECT_GE(p.at(1)->mass, 100);
        EXPECT_LT(p.at(1)->mass, 7000);
    }
}

TEST(ApeCreate, RefusesWithoutAStream) {
    test_context context;
    auto l = flat_land(200);
    population p(1);
    std::memset(p.at(0), 0xAB, sizeof(being));
    error_clear();
    EXPECT_EQ(ape_create(p.at(0), nullptr, l.get(), p.apes.data(), 0, nullptr), -1);
    EXPECT_EQ(first_error(), "No correct being interface provided");
    // The refusal has to come before anything is written: the record still holds the filler in
    // every byte.
    EXPECT_TRUE(all_bytes(p.at(0), sizeof(being), 0xAB));
    error_clear();
    const uint16_t founder_seed[2] = {1, 2};
    EXPECT_EQ(ape_create(nullptr, nullptr, l.get(), p.apes.data(), 0, founder_seed), -1);
    EXPECT_EQ(first_error(), "Social memory not available");
    error_clear();
}

// Three living apes with set names and a fourth beyond the living count.
struct named_group {
    // The group must be declared before the pass, since members are built in that order and the
    // pass is made from the group. The array and counts are filled in afterwards and the lookups
    // through the pass see them.
    population p{4};
    ape_array group{};
    pass_context pass{group};
    named_group() {
        set(0, sex_male, 3, family_value_of(10, 13));   // Adam Cook-Davis
        set(1, sex_female, 0, family_value_of(0, 63));  // Ada Adams-Young
        set(2, sex_female, 0, family_value_of(5, 10));  // Ada Bell-Cook
        set(3, sex_female, 255, family_value_of(1, 1)); // Zoe Allen-Allen, not living
        group.beings = p.apes.data();
        group.num = 3;
        group.max = 4;
    }
    // Writes the sex both into the genome and into the high byte of the first name, so the two
    // agree as they do in a created ape. A female with first name 0 gets the code 3 * 256 = 768.
    void set(int i, uint8_t sex, uint8_t first, uint16_t family) {
        p.at(i)->genetics[0] = sex;
        p.at(i)->social[0].first_name[1] = static_cast<uint16_t>(sex << 8 | first);
        p.at(i)->social[0].family_name[1] = family;
    }
};

TEST(ApeLookup, NamesAndCodes) {
    named_group g;
    char text[full_name_bytes];
    ape_name_text(g.p.at(1), text);
    EXPECT_STREQ(text, "Ada Adams-Young");
    ape_name_text(g.p.at(0), text);
    EXPECT_STREQ(text, "Adam Cook-Davis");
    ape_name_text(nullptr, text);
    EXPECT_STREQ(text, "Unknown");
    EXPECT_EQ(ape_first_name_code(g.p.at(1)), 768);
    EXPECT_EQ(ape_family_name_code(g.p.at(1)), 63 << 6);
    EXPECT_EQ(ape_first_name_code(nullptr), 0);
    EXPECT_EQ(ape_family_name_code(nullptr), 0);
    EXPECT_EQ(ape_has_name(g.p.at(1), 768, 63 << 6), 1);
    // A name matches only if both codes are equal in full. The second half of a family name sits
    // six bits up, so a plain 63 is another family, and 512 differs from 768 in the sex byte
    // alone.
    EXPECT_EQ(ape_has_name(g.p.at(1), 768, 63), 0);
    EXPECT_EQ(ape_has_name(g.p.at(1), 512, 63 << 6), 0);
}

TEST(ApeLookup, FindByText) {
    named_group g;
    const struct {
        const char* query;
        const char* lowered;
        int found; // index, or -1
    } cases[] = {
        {"ADA", "ada", 0},             // "Adam" comes first in the array
        {"Ada ", "ada ", 1},           //
        {"bell-cook", "bell-cook", 2}, //
        {"ADAMS-Y", "adams-y", 1},     //
        {"zoe", "zoe", -1},            // beyond the living count
        {"", "", -1},                  // an empty query finds nothing
        {"ada adams-young-", "ada adams-young-", -1},
        {"M C", "m c", 0}, // across the space
    };
    for (const auto& c : cases) {
        // The lookup lowers the query in place, so it needs a writable buffer and not the literal
        // of the table. The caller sees the lowered text afterwards, even when nothing is found.
        char query[32];
        std::snprintf(query, sizeof(query), "%s", c.query);
        being* found = ape_find_by_text(query, g.group);
        EXPECT_STREQ(query, c.lowered);
        EXPECT_EQ(found, c.found < 0 ? nullptr : g.p.at(c.found)) << c.query;
    }
    // The query may start inside a partial match: "aron" in "aaron".
    g.set(1, sex_male, 0, family_value_of(0, 0)); // Aaron Adams-Adams
    char query[] = "ARON ADAMS";
    EXPECT_EQ(ape_find_by_text(query, g.group), g.p.at(1));
}

TEST(ApeLookup, FindByName) {
    named_group g;
    EXPECT_EQ(ape_find_by_name(family_value_of(5, 10), 768, g.pass), g.p.at(2));
    EXPECT_EQ(ape_find_by_name(family_value_of(0, 63), 768, g.pass), g.p.at(1));
    // The first of these names belongs to the ape beyond the living count. The second has Adam's
    // family and name index but the female sex byte, so it is not his name.
    EXPECT_EQ(ape_find_by_name(family_value_of(1, 1), 768 | 255, g.pass), nullptr);
    EXPECT_EQ(ape_find_by_name(family_value_of(10, 13), 768 | 3, g.pass), nullptr);
}

// With the index of names a pass lends it, a lookup finds what the walk over the records
// finds: the first ape of a name shared by several, nothing for a name nobody has (the
// empty name 0/0 among them) and nothing beyond the living; for every name of a crowd of
// 300 whose names repeat.
TEST(ApeLookup, FindByNameWithTheIndexFindsWhatTheWalkFinds) {
    population p{300};
    ape_array group{};
    pass_context pass{group};
    group.beings = p.apes.data();
    group.num = 290;
    group.max = 300;
    for (uint32_t i = 0; i < 300; i++) {
        being* ape = p.at(static_cast<int>(i));
        // The names repeat every 30 apes; some families are 0.
        ape->social[0].first_name[1] = static_cast<uint16_t>((i % 2 ? 768 : 512) | (i % 10));
        ape->social[0].family_name[1] = static_cast<uint16_t>(i % 6);
    }
    ape_name_index index;
    // Keys are added in slot order and for the living only, so a key's place in the list is the
    // ape's index. The index is built once the list is complete.
    for (uint32_t i = 0; i < group.num; i++) {
        index.names.push_back(ape_name_key(ape_first_name_code(p.at(static_cast<int>(i))),
                                           ape_family_name_code(p.at(static_cast<int>(i)))));
    }
    ape_name_index_build(&index);
    uint32_t found = 0;
    // The ranges run past what the crowd uses (first names 0 to 9, families 0 to 5, no sex byte of
    // 0), so most of the 288 lookups are for names nobody has, and a false match would show.
    for (uint16_t sex : {0, 512, 768}) {
        for (uint16_t first = 0; first < 12; first++) {
            for (uint16_t family = 0; family < 8; family++) {
                uint16_t value = static_cast<uint16_t>(sex | first);
                // A null index makes the lookup walk the records; setting it again gives the same
                // query to the index.
                pass.names = nullptr;
                being* walked = ape_find_by_name(family, value, pass);
                pass.names = &index;
                EXPECT_EQ(ape_find_by_name(family, value, pass), walked) << value << " " << family;
                found += walked != nullptr ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(found, 30u); // every name the crowd has
    // The first of a name's 9 or 10 holders, and beyond the living nobody.
    EXPECT_EQ(ape_find_by_name(5, 768 | 5, pass), p.at(5));
    p.at(299)->social[0].first_name[1] = 768 | 47;
    EXPECT_EQ(ape_find_by_name(0, 768 | 47, pass), nullptr);
}

// A state of 0 has a word of its own, which is why it is missing from the text for all bits set.
// Bits without a word add nothing, not even a separator: 1 gives an empty text and 1 + 4 only
// "Swimming". The words keep a fixed order, joined by commas.
TEST(ApeState, Words) {
    const struct {
        uint16_t state;
        const char* text;
    } cases[] = {
        {0, "Sleeping"},
        {1, ""},
        {2 + 8 + 16, "Hungry, Eating, Moving"},
        {1 + 4, "Swimming"},
        {1024 | 2048 | 32768, "Attacking"},
        {0xFFFF, "Hungry, Swimming, Eating, Moving, Speaking, Shouting, Grooming, Suckling, "
                 "Showing Force, Attacking"},
    };
    char text[state_text_bytes];
    for (const auto& c : cases) {
        state_text(c.state, text);
        EXPECT_STREQ(text, c.text) << c.state;
    }
}

TEST(ApeSelection, NameAndNotice) {
    test_context context;
    named_group g;
    char name[full_name_bytes];
    // Nothing is selected yet, as the group starts zeroed; the name is then the fixed notice
    // rather than "Unknown".
    selected_ape_name(g.group, name);
    EXPECT_STREQ(name, "*** ALL APES DEAD ***");
    g.group.select = g.p.at(1);
    selected_ape_name(g.group, name);
    EXPECT_STREQ(name, "Ada Adams-Young");

    ::testing::internal::CaptureStdout();
    // With console mode off the notice prints nothing, even though an ape is selected.
    selection_notice(g.group);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    error_set_console_mode(true);
    ::testing::internal::CaptureStdout();
    selection_notice(g.group);
    g.group.select = nullptr;
    selection_notice(g.group);
    std::string printed = ::testing::internal::GetCapturedStdout();
    // Console mode outlasts the test, so it is switched off before the comparison, where a failure
    // could not leave it on for later tests.
    error_set_console_mode(false);
    // The last ape's death leaves no selection, and the notice says so.
    EXPECT_EQ(printed, "External Action -> Watching Ada Adams-Young\n"
                       "External Action -> Watching *** ALL APES DEAD ***\n");
}

} // namespace
} // namespace kivaro

#include "sim/entity/genetics.h"
#include "sim/entity/names.h"
#include "sim/kivaro/math.h"

#include "entity/draws.h"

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
using test_streams::spread_seeds;
using test_streams::state;

void set_nucleotide(uint32_t* genome, uint32_t k, uint32_t value) {
    uint32_t shift = (k & 7) * 2;
    genome[k >> 3] = (genome[k >> 3] & ~(uint32_t{3} << shift)) | (value << shift);
}

TEST(Genome, NucleotidePositions) {
    uint32_t genome[4] = {0, 0, 0, 0};
    // Position 0 is bits 0..1 of word 0, position 9 bits 2..3 of word 1, position 31
    // bits 14..15 of word 3; the high copies are never read.
    genome[0] = 0x00030002; // low copy nucleotide 0 = 2, high copy nucleotide 0 = 3
    genome[1] = 0x0000000C;
    genome[3] = 0xFFFF4000;
    EXPECT_EQ(nucleotide(genome, 0), 2);
    EXPECT_EQ(nucleotide(genome, 1), 0);
    EXPECT_EQ(nucleotide(genome, 9), 3);
    EXPECT_EQ(nucleotide(genome, 31), 1);
    EXPECT_EQ(nucleotide(genome, 30), 0);
    EXPECT_FALSE(genome_female(genome));
    set_nucleotide(genome, 0, 3);
    EXPECT_TRUE(genome_female(genome));
}

TEST(Genome, GeneValueReadsThePositionsItsNucleotidesName) {
    uint32_t genome[4] = {0, 0, 0, 0};
    // A and B choose position 1 + 4·1 + 2 = 7, which holds 3; C and D choose position
    // 1 + 4·0 + 0 = 1, which holds 2: the gene is 4·3 + 2.
    set_nucleotide(genome, 20, 1);
    set_nucleotide(genome, 21, 2);
    set_nucleotide(genome, 7, 3);
    set_nucleotide(genome, 1, 2);
    EXPECT_EQ(gene_value(genome, 20, 21, 22, 23), 14);
    // An all-zero genome reads position 1 twice.
    uint32_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(gene_value(zero, 5, 6, 7, 8), 0);
    // The inner position reaches 16 (word 2, nucleotide 0) when both nucleotides are 3.
    uint32_t all_g[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    EXPECT_EQ(gene_value(all_g, 0, 1, 2, 3), 15);
    set_nucleotide(all_g, 16, 1);
    EXPECT_EQ(gene_value(all_g, 0, 1, 2, 3), 5);
}

TEST(Genome, Letters) {
    char text[genome_letters_bytes];
    const uint32_t all_g[4] = {0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x0000FFFF};
    genome_letters(all_g, text, false);
    EXPECT_EQ(std::string(text), std::string(32, 'G'));
    genome_letters(all_g, text, true);
    EXPECT_EQ(std::string(text), std::string(32, 'A'));
    // Nucleotide 0 of each word comes first: 0x1B holds 3, 2, 1, 0.
    const uint32_t mixed[4] = {0x1B, 0x1B0000, 0, 0xE4};
    genome_letters(mixed, text, false);
    EXPECT_EQ(std::string(text), "GCTAAAAA"
                                 "AAAAAAAA"
                                 "AAAAAAAA"
                                 "ATCGAAAA");
    genome_letters(mixed, text, true);
    EXPECT_EQ(std::string(text), "AAAAAAAA"
                                 "GCTAAAAA"
                                 "AAAAAAAA"
                                 "AAAAAAAA");
}

TEST(GenomeRandom, OneDrawPerBitAfterThreeDiscarded) {
    for (uint8_t sex_code : {0, 1, 7}) {
        const uint16_t start[2] = {4660, 22136};
        uint16_t seed[2] = {start[0], start[1]};
        uint32_t genome[4];
        genome_random(seed, genome, sex_code);
        EXPECT_EQ(state(seed), advanced(start, 3 + 128));
        std::vector<uint16_t> d = draws(start, 3 + 128);
        for (int bit = 2; bit < 128; bit++) {
            EXPECT_EQ((genome[bit / 32] >> (bit % 32)) & 1, d[3 + bit] & 1u) << bit;
        }
        // Only the two sex bits are forced; bit 1 of the draws is set either way.
        EXPECT_EQ(nucleotide(genome, 0), sex_code == 0 ? sex_female : sex_male);
    }
}

// Finds a stream whose draws satisfy `want`.
template <typename Want> std::vector<uint16_t> find_seed(Want want) {
    for (uint32_t k = 1; k < 2000000; k++) {
        uint16_t seed[2] = {static_cast<uint16_t>(k >> 16 | 0x5A00), static_cast<uint16_t>(k)};
        if (want(draws(seed, 16))) {
            return {seed[0], seed[1]};
        }
    }
    ADD_FAILURE() << "no stream found";
    return {0, 0};
}

TEST(NucleotidePair, EveryBranchDrawsAsStated) {
    // Parent word with lo = 1 and hi = 2 at shift 6.
    const uint32_t parent = (uint32_t{1} << 6) | (uint32_t{2} << 22);
    const uint16_t threshold = 30000;
    struct branch {
        const char* name;
        bool mutate;
        int kind; // e & 7 when mutating, the parity of f otherwise
        int draws_used;
    };
    const branch branches[] = {
        {"kept", false, 0, 5},       {"swapped", false, 1, 5},      {"fresh low", true, 0, 6},
        {"fresh high", true, 1, 6},  {"both high", true, 2, 5},     {"both low", true, 3, 5},
        {"both fresh", true, 4, 10}, {"both fresh 7", true, 7, 10},
    };
    for (const branch& b : branches) {
        std::vector<uint16_t> s = find_seed([&](const std::vector<uint16_t>& d) {
            return (d[3] < threshold) == b.mutate && (b.mutate ? (d[4] & 7) : (d[4] & 1)) == b.kind;
        });
        uint16_t seed[2] = {s[0], s[1]};
        std::vector<uint16_t> d = draws(seed, 16);
        uint32_t pair = nucleotide_pair_inherit(seed, parent, 6, threshold);
        uint32_t low = pair & 0xFFFF;
        uint32_t high = pair >> 16;
        EXPECT_EQ(state(seed), advanced(s.data(), b.draws_used)) << b.name;
        uint32_t expect_low = 0;
        uint32_t expect_high = 0;
        if (!b.mutate) {
            expect_low = b.kind ? 2 : 1;
            expect_high = b.kind ? 1 : 2;
        } else if (b.kind == 0) {
            expect_low = d[5] & 3;
            expect_high = 1;
        } else if (b.kind == 1) {
            expect_low = 2;
            expect_high = d[5] & 3;
        } else if (b.kind == 2) {
            expect_low = expect_high = 2;
        } else if (b.kind == 3) {
            expect_low = expect_high = 1;
        } else {
            expect_high = d[8] & 3;
            expect_low = d[9] & 3;
        }
        EXPECT_EQ(low, expect_low) << b.name;
        EXPECT_EQ(high, expect_high) << b.name;
    }
}

TEST(NucleotidePair, ThresholdIsAnUnsignedCompare) {
    // The mutation draw is below 65535 for almost every stream, never below 0.
    std::vector<uint16_t> s =
        find_seed([](const std::vector<uint16_t>& d) { return d[3] > 40000; });
    uint16_t seed[2] = {s[0], s[1]};
    uint16_t copy[2] = {s[0], s[1]};
    nucleotide_pair_inherit(seed, 0, 0, 0);
    EXPECT_EQ(state(seed), advanced(copy, 5));
    nucleotide_pair_inherit(copy, 0, 0, 65535);
    EXPECT_NE(state(copy), advanced(s.data(), 5));
}

// Pair position p (0..7) of a chromosome word, both copies: low | high << 2.
uint32_t pair_at(uint32_t word, int p) {
    return ((word >> (2 * p)) & 3) | (((word >> (16 + 2 * p)) & 3) << 2);
}

TEST(Crossover, FourPairPositionsFromTheFatherFromARandomStart) {
    // The father's word is all G, the mother's all A: every pair position shows whose it
    // is, as long as no rare mutation or frame shift intervenes.
    int checked = 0;
    int mismatched = 0;
    for (const std::vector<uint16_t>& s : spread_seeds(200)) {
        uint16_t seed[2] = {s[0], s[1]};
        std::vector<uint16_t> d = draws(seed, 2);
        if (d[1] < 200) {
            continue;
        }
        int start = (((d[0] >> 12) & 14) - 8 + 16) % 16 / 2;
        uint32_t word = chromosome_crossover(seed, 0, 0xFFFFFFFF);
        for (int p = 0; p < 8; p++) {
            bool from_father = ((p - start + 8) % 8) < 4;
            bool looks_paternal = pair_at(word, p) != 0;
            mismatched += from_father != looks_paternal;
            checked++;
        }
    }
    EXPECT_GT(checked, 1500);
    // A paternal pair mutates to (A, A) with a chance of about 1 in 90, a maternal one
    // away from (A, A) with one of about 1 in 170.
    EXPECT_LT(mismatched, 40);
}

TEST(SexChromosome, CopiesTheParentWithoutFrameShift) {
    // A word holding G in both copies stays G whichever copies are swapped.
    int exact = 0;
    for (const std::vector<uint16_t>& s : spread_seeds(100)) {
        uint16_t seed[2] = {s[0], s[1]};
        exact += sex_chromosome_copy(seed, 0xFFFFFFFF) == 0xFFFFFFFF;
    }
    EXPECT_GT(exact, 90);
}

TEST(SexChromosome, FrameShiftWritesOnePositionTwiceAndLeavesTheLastEmpty) {
    std::vector<uint16_t> s = find_seed([](const std::vector<uint16_t>& d) {
        int point = (d[1] >> 12) & 14;
        return d[0] < 200 && point >= 4;
    });
    uint16_t seed[2] = {s[0], s[1]};
    // Pair positions 0..7 hold nucleotides 0, 1, 2, 3, 0, 1, 2, 3 in both copies.
    uint32_t parent = 0xE4E4E4E4;
    uint32_t word = sex_chromosome_copy(seed, parent);
    // Reading and writing fall back together: the pair before the shift point is read
    // and written again (the same pair in both copies, so the or changes nothing) and the
    // last position is never written.
    const uint32_t last_position = (uint32_t{3} << 14) | (uint32_t{3} << 30);
    EXPECT_EQ(word, parent & ~last_position);
}

TEST(Transpose, MostRoundsDrawFourAndChangeNothing) {
    std::vector<uint16_t> s = find_seed([](const std::vector<uint16_t>& d) { return d[3] >= 200; });
    uint16_t seed[2] = {s[0], s[1]};
    uint32_t genome[4] = {1, 2, 3, 4};
    genome_transpose(seed, genome);
    EXPECT_EQ(state(seed), advanced(s.data(), 4));
    EXPECT_EQ(genome[0], 1u);
    EXPECT_EQ(genome[3], 4u);
}

TEST(Transpose, CopiesARunIntoTheDestinationWord) {
    std::vector<uint16_t> s = find_seed([](const std::vector<uint16_t>& d) {
        // A transposition from word 0 into another word, at least two bits long.
        uint32_t source = (d[5] >> 5) & 3;
        uint32_t destination = (d[5] >> 7) & 3;
        return d[3] < 200 && source == 0 && destination != 0 && (d[9] & 15) > 0 && (d[10] & 15) > 1;
    });
    std::vector<uint16_t> d = draws(s.data(), 16);
    uint16_t seed[2] = {s[0], s[1]};
    uint32_t genome[4] = {0xFFFFFFFF, 0, 0, 0};
    genome_transpose(seed, genome);
    uint32_t destination = (d[5] >> 7) & 3;
    uint32_t start = d[5] & 31;
    bool reversed = (d[4] >> 13) & 1;
    for (int w = 0; w < 4; w++) {
        if (w != 0 && w != static_cast<int>(destination)) {
            EXPECT_EQ(genome[w], 0u) << w;
        }
    }
    EXPECT_EQ(genome[0], 0xFFFFFFFF);
    // The run starts at the start bit and goes up (or down when reversed).
    uint32_t second = reversed ? (start + 31) & 31 : (start + 1) & 31;
    EXPECT_TRUE((genome[destination] >> start) & 1);
    EXPECT_TRUE((genome[destination] >> second) & 1);
}

TEST(Conceive, DaughtersCarryTheMothersSexChromosomeSonsTheFathers) {
    // The mother's word 0 is all G (both copies), the father's all A apart from his sex
    // nucleotide; the other words are irrelevant here.
    const uint32_t mother[4] = {0xFFFFFFFF, 0, 0, 0};
    const uint32_t father[4] = {0x00000002, 0, 0, 0};
    int daughters = 0;
    int sons = 0;
    int k = 0;
    for (const std::vector<uint16_t>& s : spread_seeds(60)) {
        uint16_t seed[2] = {s[0], s[1]};
        k++;
        uint16_t sex_draw = draws(seed, 4)[3];
        uint32_t child[4];
        genome_conceive(seed, nullptr, 0, child, mother, father);
        EXPECT_EQ(nucleotide(child, 0), 2 | (sex_draw & 1)) << k;
        int g_pairs = 0;
        for (int p = 1; p < 8; p++) {
            g_pairs += pair_at(child[0], p) == 15;
        }
        if (genome_female(child)) {
            daughters++;
            EXPECT_GE(g_pairs, 6) << k;
        } else {
            sons++;
            EXPECT_LE(g_pairs, 1) << k;
        }
    }
    EXPECT_GT(daughters, 10);
    EXPECT_GT(sons, 10);
}

TEST(Conceive, RepeatsUntilTheGenomeIsUnlikeEveryEarlierApe) {
    const uint32_t mother[4] = {0x12345677, 0x9ABCDEF0, 0x0F0F0F0F, 0xCAFEBABE};
    const uint32_t father[4] = {0x76543212, 0x0FEDCBA9, 0xF0F0F0F0, 0xDEADBEEF};
    const uint16_t start[2] = {321, 654};
    uint16_t seed[2] = {start[0], start[1]};
    uint32_t first[4];
    genome_conceive(seed, nullptr, 0, first, mother, father);
    std::vector<uint16_t> after_one_round = state(seed);

    // An earlier ape with exactly that genome forces a second round.
    auto earlier = std::make_unique<being[]>(2);
    std::memset(earlier.get(), 0, 2 * sizeof(being));
    std::memcpy(earlier[1].genetics, first, sizeof(first));
    EXPECT_EQ(genome_unique(earlier.get(), first, 1), 1);
    EXPECT_EQ(genome_unique(earlier.get(), first, 2), 0);

    uint16_t again[2] = {start[0], start[1]};
    uint32_t second[4];
    genome_conceive(again, earlier.get(), 2, second, mother, father);
    EXPECT_EQ(genome_unique(earlier.get(), second, 2), 1);
    EXPECT_NE(state(again), after_one_round);
    // The sex is drawn once, before the rounds.
    EXPECT_EQ(nucleotide(second, 0), nucleotide(first, 0));
}

TEST(Appearance, ValuesAndUnits) {
    being ape{};
    std::memset(&ape, 0, sizeof(ape));
    for (uint32_t& w : ape.genetics) {
        w = 0xFFFF; // every gene reads 15
    }
    ape.height = 2000;
    ape.mass = 100;
    ape.stored_energy = 3855;
    appearance a = appearance_of(&ape);
    EXPECT_EQ(a.height, 61u); // 2000 × 2000 / 65535
    EXPECT_EQ(a.mass, 100u);
    EXPECT_EQ(a.body_fat, (15u * 3855 * 1750) >> 16);
    EXPECT_DOUBLE_EQ(a.hair_length, 9.375);
    EXPECT_EQ(a.eye_separation, 95u);
    EXPECT_EQ(a.pigmentation, 15u);
    EXPECT_EQ(a.mouth_shape, 15u);
    ape.stored_energy = 65535;
    EXPECT_EQ(body_fat(&ape), 1750u);
    ape.stored_energy = 0;
    EXPECT_EQ(body_fat(&ape), 0u);
}

TEST(Appearance, EachTraitReadsItsOwnGene) {
    const struct {
        uint8_t (*gene)(const uint32_t*);
        uint32_t a, b, c, d;
    } traits[] = {
        {gene_hair_length, 27, 20, 27, 26},   {gene_pigmentation, 23, 24, 23, 18},
        {gene_body_frame, 25, 26, 16, 21},    {gene_eye_separation, 18, 17, 15, 29},
        {gene_eye_color, 24, 22, 18, 22},     {gene_eye_shape, 24, 27, 16, 20},
        {gene_nose_shape, 19, 20, 21, 23},    {gene_ear_shape, 27, 19, 29, 16},
        {gene_eyebrow_shape, 24, 25, 23, 19}, {gene_mouth_shape, 24, 20, 23, 30},
    };
    for (const std::vector<uint16_t>& s : spread_seeds(40)) {
        uint16_t seed[2] = {s[0], s[1]};
        uint32_t genome[4];
        genome_random(seed, genome, 0);
        for (const auto& t : traits) {
            EXPECT_EQ(t.gene(genome), gene_value(genome, t.a, t.b, t.c, t.d)) << t.a;
        }
    }
}

TEST(Names, FullNames) {
    const struct {
        int32_t first;
        bool female;
        uint32_t a, b;
        const char* text;
    } cases[] = {
        {name_unknown, true, 0, 0, "Unknown"},    {0, true, 0, 63, "Ada Adams-Young"},
        {255, false, 63, 0, "Wylie Young-Adams"}, {0, false, 51, 50, "Aaron Reis-Rose"},
        {255, true, 1, 2, "Zoe Allen-Bailey"},
    };
    char text[full_name_bytes];
    for (const auto& c : cases) {
        full_name_text(text, c.first, c.female, c.a, c.b);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(Names, ValuesCarrySexAndBothFamilyIndices) {
    const struct {
        uint16_t first;
        uint16_t family;
        const char* text;
    } cases[] = {
        {768, family_value_of(0, 63), "Ada Adams-Young"},
        {1023, family_value_of(63, 0), "Zoe Young-Adams"},
        {767, family_value_of(10, 13), "Wylie Cook-Davis"}, // below 768: male
        {1024, family_value_of(0, 5), "Aaron Adams-Bell"},  // above 1023: male
        {512 | 3, 0xFFFF, "Adam Young-Young"},              // bits above 11 are not an index
    };
    char text[full_name_bytes];
    for (const auto& c : cases) {
        name_values_text(text, c.first, c.family);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(Names, TablesAreComplete) {
    size_t longest = 0;
    for (int i = 0; i < first_name_count; i++) {
        for (bool female : {false, true}) {
            ASSERT_NE(name_first(static_cast<uint8_t>(i), female), nullptr);
            longest = std::max(longest, std::strlen(name_first(static_cast<uint8_t>(i), female)));
        }
    }
    for (int i = 0; i < family_name_count; i++) {
        ASSERT_NE(name_family(i), nullptr);
    }
    // Two first names and a dash between family names fit the name buffer.
    EXPECT_LT(longest + 1 + 2 * 6 + 1 + 1, static_cast<size_t>(full_name_bytes));
    EXPECT_STREQ(name_first(128, true), "Linda");
    EXPECT_STREQ(name_first(128, false), "Hadwin");
    EXPECT_STREQ(name_family(32), "Matine");
    EXPECT_STREQ(name_family(64 + 1), "Allen");
}

TEST(Names, RelationshipsAndBodyParts) {
    const std::pair<uint32_t, const char*> relationships[] = {
        {0, "Associate"},
        {1, "Self"},
        {2, "Mother"},
        {13, "Paternal Grandfather"},
        {14, "Mother"},
        {19, "Grandson"},
        {25, "Paternal Grandfather"},
    };
    for (auto [code, name] : relationships) {
        EXPECT_STREQ(relationship_name(code), name) << code;
    }
    EXPECT_EQ(relationship_name(26), nullptr);
    EXPECT_EQ(relationship_name(255), nullptr);
    EXPECT_STREQ(body_part_name(0), "Head");
    EXPECT_STREQ(body_part_name(5), "Right hand");
    EXPECT_STREQ(body_part_name(7), "Right foot");
    EXPECT_STREQ(body_part_name(8 + 4), "Left hand");
}

// A record set to be named: its genome gives the sex, its seed the draws.
struct naming_fixture {
    std::unique_ptr<being[]> apes;
    uint32_t size;
    explicit naming_fixture(uint32_t n) : apes(std::make_unique<being[]>(n + 1)), size(n + 1) {
        std::memset(apes.get(), 0, size * sizeof(being));
    }
    being* child() { return &apes[size - 1]; }
    void name(uint32_t i, uint16_t first, uint16_t family) {
        apes[i].social[0].first_name[1] = first;
        apes[i].social[0].family_name[1] = family;
    }
};

TEST(ChooseName, FounderDrawsBothFamiliesThenAFirstName) {
    naming_fixture f(0);
    being* ape = f.child();
    ape->genetics[0] = sex_female;
    // A stream whose family draws give no equal indices, so no extra draws come in.
    for (const std::vector<uint16_t>& s : spread_seeds(50)) {
        ape->seed[0] = s[0];
        ape->seed[1] = s[1];
        std::vector<uint16_t> d = draws(ape->seed, 12);
        uint32_t mother_b = d[6] & 63, mother_a = d[7] & 63;
        uint32_t father_b = d[8] & 63, father_a = d[9] & 63;
        if (mother_a == father_b || mother_b == father_a) {
            continue;
        }
        EXPECT_EQ(ape_choose_name(ape, f.apes.get(), 0, 0, 0), 1);
        // The ape's own stream is not advanced.
        EXPECT_EQ(state(ape->seed), s);
        EXPECT_EQ(ape->social[0].first_name[1], 768 | (d[10] & 255));
        EXPECT_EQ(ape->social[0].family_name[1], family_value_of(mother_a, father_b));
        return;
    }
    FAIL() << "no stream without equal indices";
}

TEST(ChooseName, EqualIndicesRedrawOneSide) {
    naming_fixture f(0);
    being* ape = f.child();
    ape->genetics[0] = sex_male;
    ape->seed[0] = 2718;
    ape->seed[1] = 28182;
    std::vector<uint16_t> d = draws(ape->seed, 10);
    // Mother Adams-Bell, father Cook-Adams: her index A equals his index B, so index B is
    // drawn after the first name.
    EXPECT_EQ(ape_choose_name(ape, f.apes.get(), 0, family_value_of(0, 5), family_value_of(10, 0)),
              1);
    EXPECT_EQ(ape->social[0].first_name[1], 512 | (d[6] & 255));
    EXPECT_EQ(ape->social[0].family_name[1], family_value_of(0, d[7] & 63));
    // Mother Adams-Bell, father Bell-Davis: her index B equals his index A, so index B is
    // drawn for the candidate Bell-?.
    EXPECT_EQ(ape_choose_name(ape, f.apes.get(), 0, family_value_of(0, 5), family_value_of(5, 13)),
              1);
    EXPECT_EQ(ape->social[0].family_name[1], family_value_of(5, d[7] & 63));
}

TEST(ChooseName, FamilySwapsAtAttempt1024) {
    // Mother Adams-Bell, father Cook-Davis.  With every female first name taken together
    // with Adams-Davis, the first 1024 attempts all collide; attempt 1024 turns to Bell-Cook.
    const uint16_t adams_davis = family_value_of(0, 13);
    const uint16_t bell_cook = family_value_of(5, 10);
    naming_fixture f(2 * first_name_count);
    for (uint32_t i = 0; i < first_name_count; i++) {
        f.name(i, static_cast<uint16_t>(768 | i), adams_davis);
    }
    being* ape = f.child();
    ape->genetics[0] = sex_female;
    ape->seed[0] = 111;
    ape->seed[1] = 222;

    EXPECT_EQ(ape_choose_name(ape, f.apes.get(), 0, family_value_of(0, 5), family_value_of(10, 13)),
              1);
    EXPECT_EQ(ape->social[0].family_name[1], adams_davis);

    EXPECT_EQ(ape_choose_name(ape, f.apes.get(), first_name_count, family_value_of(0, 5),
                              family_value_of(10, 13)),
              1);
    EXPECT_EQ(ape->social[0].family_name[1], bell_cook);
    // The first name is that of attempt 1024: the 1031st draw on the copy.
    EXPECT_EQ(ape->social[0].first_name[1], 768 | (draws(ape->seed, 1031)[1030] & 255));

    // With Bell-Cook taken too, no name is unique: the last one tried stays.
    for (uint32_t i = 0; i < first_name_count; i++) {
        f.name(first_name_count + i, static_cast<uint16_t>(768 | i), bell_cook);
    }
    EXPECT_EQ(ape_choose_name(ape, f.apes.get(), 2 * first_name_count, family_value_of(0, 5),
                              family_value_of(10, 13)),
              0);
    EXPECT_EQ(ape->social[0].family_name[1], bell_cook);
    EXPECT_EQ(ape->social[0].first_name[1], 768 | (draws(ape->seed, 2054)[2053] & 255));
}

} // namespace
} // namespace kivaro

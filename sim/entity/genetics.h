// Genetics: the 128-bit genome, the genes read from it, and how two genomes make a third.
//
// A genome is four 32-bit words.  Each word holds two copies of a chromosome, the low and
// the high 16 bits, each eight nucleotides of two bits; only the low copies are
// expressed, the high copies are carried and inherited.  Word 0 is the sex chromosome:
// nucleotide 0 is 3 for a female and 2 for a male.  Genomes are stored in the ape record
// and the simulation file, so the layout cannot change without a compatibility break.
//
// Conception draws from a random stream in a fixed order; every draw below is part of
// the world and must stay where it is.
#pragma once

#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

constexpr int genome_words = 4;
constexpr uint8_t sex_female = 3; // nucleotide 0 of a female; anything else is male
constexpr uint8_t sex_male = 2;
constexpr int genome_letters_bytes = 33; // 32 letters and the terminating zero

// Conception gives up after this many rounds without a genome unlike every other, and
// keeps the last one: a population holding every combination would otherwise never end.
constexpr uint32_t genome_conceive_rounds = 1000000;

// --- reading a genome ---

// Nucleotide 0..3 at position k (0..31): nucleotide k & 7 of the low copy of word k >> 3.
uint8_t nucleotide(const uint32_t* genome, uint32_t k);
// The gene G(a, b, c, d), 0..15: the genome chooses, through a..d, which of its
// nucleotides the trait reads.
uint8_t gene_value(const uint32_t* genome, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The four positions (A, B, C, D) a trait reads, for modules that keep their genes in tables.
struct gene_positions {
    uint32_t a, b, c, d;
};
inline uint8_t gene_value(const uint32_t* genome, gene_positions p) {
    return gene_value(genome, p.a, p.b, p.c, p.d);
}
// 1 when nucleotide 0 is 3.
bool genome_female(const uint32_t* genome);
// The bits in which two genomes differ, 0..128 (both copies of all four words).
int32_t genome_differing_bits(const uint32_t* a, const uint32_t* b);
// 32 letters A, T, C, G: the low copies (or the high copies), word 0 first, each word's
// nucleotide 0 first.  `text` holds at least genome_letters_bytes.
void genome_letters(const uint32_t* genome, char* text, bool high);

// --- the genes of the traits, as the positions (A, B, C, D) each reads ---
//
// Changing a position changes every ape of every world and file.

// Moving, seeing and eating (the being cycle).
constexpr gene_positions gene_land_pace{29, 20, 27, 25};
constexpr gene_positions gene_swim_pace{24, 26, 28, 22};
constexpr gene_positions gene_sociability{5, 17, 28, 24};
constexpr gene_positions gene_wandering{27, 29, 18, 26};
constexpr gene_positions gene_land_exertion{19, 21, 20, 17};
constexpr gene_positions gene_thrift{27, 20, 27, 26}; // read as hair length too
constexpr gene_positions gene_far_sight{17, 27, 18, 24};
constexpr gene_positions gene_weather_sight{26, 22, 17, 24};
constexpr gene_positions gene_vegetation_taste{18, 28, 30, 18};
constexpr gene_positions gene_fruit_taste{29, 22, 21, 19};
constexpr gene_positions gene_shellfish_taste{25, 27, 27, 17};
constexpr gene_positions gene_seaweed_eggs_taste{15, 24, 26, 27};
constexpr gene_positions gene_digestion_a{30, 18, 27, 23};
constexpr gene_positions gene_digestion_b{22, 16, 24, 20};

// Meeting others: the first impression and the meeting sequence.
constexpr gene_positions gene_pigmentation_preference{20, 18, 26, 19};
constexpr gene_positions gene_hair_preference{25, 22, 29, 30};
constexpr gene_positions gene_height_preference{24, 23, 29, 25};
constexpr gene_positions gene_frame_preference{24, 15, 23, 17};
constexpr gene_positions gene_kin_liking{25, 23, 19, 24};
constexpr gene_positions gene_grooming{29, 17, 20, 25};
constexpr gene_positions gene_aggression{26, 18, 20, 15};
constexpr gene_positions gene_courtship{30, 27, 25, 16};
constexpr gene_positions gene_mating_pleasure{25, 17, 19, 15};

// Remembering: how fast bad memories mend and good ones fade.
constexpr gene_positions gene_bad_memory_recovery{24, 30, 28, 17};
constexpr gene_positions gene_good_memory_fading{26, 19, 18, 27};

// The body's chemistry: the glucose bounds, clearances, gland doses and milk.
constexpr gene_positions gene_low_glucose{31, 29, 25, 22};
constexpr gene_positions gene_high_glucose{21, 30, 2, 1};
constexpr gene_positions gene_urea_clearance{20, 30, 17, 22};
constexpr gene_positions gene_waste_clearance{27, 26, 2, 16};
constexpr gene_positions gene_glucogen_dose{0, 26, 3, 17};
constexpr gene_positions gene_adrenalin_dose{31, 2, 28, 18};
constexpr gene_positions gene_insulin_dose{28, 22, 24, 26};
constexpr gene_positions gene_milk_flow{19, 29, 25, 30};

// Braincode: the weight of each category of opcodes a new program draws from.
constexpr gene_positions gene_braincode_data{26, 29, 19, 22};
constexpr gene_positions gene_braincode_sensors{30, 25, 25, 15};
constexpr gene_positions gene_braincode_actions{19, 24, 15, 17};
constexpr gene_positions gene_braincode_arithmetic{27, 16, 21, 27};
constexpr gene_positions gene_braincode_jumps{23, 30, 22, 27};

// --- making genomes ---

// A random genome for a founder's virtual parent: sex code 0 makes a female, any other
// a male.  Draws from `genome_seed`.
void genome_random(uint16_t* genome_seed, uint32_t* genome, uint8_t sex_code);
// Combines the parents' genomes into `child`, drawing from `genome_seed`, until the
// child differs from each of the first `count` apes of `beings` (at most
// genome_conceive_rounds rounds).
void genome_conceive(uint16_t* genome_seed, const being* beings, uint32_t count, uint32_t* child,
                     const uint32_t* mother_genome, const uint32_t* father_genome);
// 1 when no ape among the first `count` of `beings` has the same four words.
int32_t genome_unique(const being* beings, const uint32_t* child, uint32_t count);

// --- the steps of conception, each drawing from `genome_seed` ---

// One nucleotide pair of parent word `parent` at even shift `shift` (0..14), mutated
// when a draw falls below `threshold`: the low copy's nucleotide in bits 0..1, the high
// copy's in bits 16..17.
uint32_t nucleotide_pair_inherit(uint16_t* genome_seed, uint32_t parent, int32_t shift,
                                 uint16_t threshold);
// One autosome: eight pair positions from the father, eight from the mother, from a
// random start, with a rare frame shift.
uint32_t chromosome_crossover(uint16_t* genome_seed, uint32_t mother_word, uint32_t father_word);
// The sex chromosome, copied from one parent with a rare frame shift.
uint32_t sex_chromosome_copy(uint16_t* genome_seed, uint32_t parent_word);
// A rare copy of a run of bits from one place in the genome to another.
void genome_transpose(uint16_t* genome_seed, uint32_t* genome);

// --- appearance ---

uint8_t gene_hair_length(const uint32_t* genome); // also the thrift gene
uint8_t gene_pigmentation(const uint32_t* genome);
uint8_t gene_body_frame(const uint32_t* genome); // also scales body fat
uint8_t gene_eye_separation(const uint32_t* genome);
uint8_t gene_eye_color(const uint32_t* genome);
uint8_t gene_eye_shape(const uint32_t* genome);
uint8_t gene_nose_shape(const uint32_t* genome);
uint8_t gene_ear_shape(const uint32_t* genome);
uint8_t gene_eyebrow_shape(const uint32_t* genome);
uint8_t gene_mouth_shape(const uint32_t* genome);

// The appearance of an ape as the reports show it.
struct appearance {
    uint32_t height;    // millimetres: `height` × 2000 / 65535
    uint32_t mass;      // hundredths of a kilogram: `mass`
    uint32_t body_fat;  // hundredths of a kilogram, at most 1750
    double hair_length; // millimetres: hair gene × 100 / 160
    uint32_t pigmentation;
    uint32_t body_frame;
    uint32_t eye_separation; // millimetres: gene + 80
    uint32_t eye_color;
    uint32_t eye_shape;
    uint32_t nose_shape;
    uint32_t ear_shape;
    uint32_t eyebrow_shape;
    uint32_t mouth_shape;
};

// Body fat in hundredths of a kilogram: min((frame × energy × 1750) >> 16, 1750).
uint32_t body_fat(const being* ape);
appearance appearance_of(const being* ape);

} // namespace kivaro

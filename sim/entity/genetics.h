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

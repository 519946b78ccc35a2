/*
 * Creates, combines and reads genomes of four 32-bit words, and derives an ape's visible traits
 * from them. Each word holds eight two-bit nucleotides in its low half and their partners 16 bits
 * higher; traits and sex are read from the low half alone. Conception crosses words 1 to 3 from
 * both parents, copies word 0 from one, may transpose some bits, sets the sex, and repeats for a
 * limited number of rounds while the result is already in the ape array. Random numbers come from
 * the caller's seed, so the number and order of draws are part of the result.
 */
#include "sim/entity/genetics.h"

#include "sim/kivaro/math.h"

#include <bit>

namespace kivaro {

namespace {

constexpr char nucleotide_letter[] = "ATCG";

// Mutation thresholds out of 65,536: the father's half of an autosome mutates far more
// often than the mother's.
constexpr uint16_t paternal_threshold = 25000;
constexpr uint16_t maternal_threshold = 500;
// A frame shift or a transposition happens when a draw is below this.
constexpr uint16_t rare_threshold = 200;
// A frame-shift point that the even positions 0..14 never reach.
constexpr int32_t no_frame_shift = 16;

// The values are dropped but the seed still advances, so adding or removing a discard changes what
// later draws give.
void discard_draws(uint16_t* seed, int n) {
    for (int i = 0; i < n; i++) {
        (void)math_random(seed);
    }
}

int32_t frame_shift_point(uint16_t* seed) {
    uint16_t d = math_random(seed);
    if (d >= rare_threshold) {
        return no_frame_shift;
    }
    uint16_t e = math_random(seed);
    return (e >> 12) & 14;
}

// Pair positions of a chromosome copy run 0..15 round a ring.
int32_t wrap_position(int32_t p) {
    // One correction suffices because callers step by 2 from a start of -8 to 6; a frame shift at
    // the first step reaches -10 at the lowest, which becomes 6.
    if (p < 0) {
        return p + 16;
    }
    if (p > 15) {
        return p - 16;
    }
    return p;
}

} // namespace

uint8_t nucleotide(const uint32_t* genome, uint32_t k) {
    // The mask keeps the word index within 0..3, so position 32 reads position 0 again.
    k &= 31;
    return static_cast<uint8_t>((genome[k >> 3] >> ((k & 7) * 2)) & 3);
}

// A two-step lookup: the nucleotides at a to d choose two positions in 1..16, never 0, which holds
// the sex, and the nucleotides there form a value of 0..15. With 2 and 1 at a and b, high is 1 + 8
// + 1 = 10; if positions 10 and 4 hold 3 and 1, and low is 4, the result is 13.
uint8_t gene_value(const uint32_t* genome, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t high = 1 + 4 * nucleotide(genome, a) + nucleotide(genome, b);
    uint32_t low = 1 + 4 * nucleotide(genome, c) + nucleotide(genome, d);
    return static_cast<uint8_t>(4 * nucleotide(genome, high) + nucleotide(genome, low));
}

bool genome_female(const uint32_t* genome) {
    return nucleotide(genome, 0) == sex_female;
}

int32_t genome_differing_bits(const uint32_t* a, const uint32_t* b) {
    int32_t differing = 0;
    for (int w = 0; w < genome_words; w++) {
        differing += std::popcount(a[w] ^ b[w]);
    }
    return differing;
}

// Writes 32 letters and a terminating zero, so `text` needs 33 bytes; 0 to 3 become A, T, C, G.
void genome_letters(const uint32_t* genome, char* text, bool high) {
    int shift = high ? 16 : 0;
    for (int word = 0; word < genome_words; word++) {
        for (int j = 0; j < 8; j++) {
            text[word * 8 + j] = nucleotide_letter[(genome[word] >> (shift + 2 * j)) & 3];
        }
    }
    text[32] = 0;
}

void genome_random(uint16_t* genome_seed, uint32_t* genome, uint8_t sex_code) {
    discard_draws(genome_seed, 3);
    for (int word = 0; word < genome_words; word++) {
        uint32_t value = 0;
        for (int bit = 0; bit < 32; bit++) {
            if (math_random(genome_seed) & 1) {
                value |= uint32_t{1} << bit;
            }
        }
        genome[word] = value;
    }
    // Clearing bit 0 alone relies on the sex codes having bit 1 set, as the codes 2 and 3 made in
    // genome_conceive do.
    genome[0] &= ~uint32_t{1};
    genome[0] |= (sex_code == 0) ? sex_female : sex_male;
}

// Returns one pair with its halves at bits 0 and 16, ready for the caller to shift into place.
// Both halves come from the same parent.
uint32_t nucleotide_pair_inherit(uint16_t* genome_seed, uint32_t parent, int32_t shift,
                                 uint16_t threshold) {
    uint32_t lo = (parent >> shift) & 3;
    uint32_t hi = (parent >> (16 + shift)) & 3;
    uint32_t low;
    uint32_t high;
    discard_draws(genome_seed, 3);
    uint16_t d = math_random(genome_seed);
    if (d < threshold) {
        uint16_t e = math_random(genome_seed);
        switch (e & 7) {
        case 0:
            low = math_random(genome_seed) & 3;
            high = lo;
            break;
        case 1:
            low = hi;
            high = math_random(genome_seed) & 3;
            break;
        case 2:
            low = hi;
            high = hi;
            break;
        case 3:
            low = lo;
            high = lo;
            break;
        // Half of all mutations land here, e & 7 being 4..7, and replace both halves; `high` is
        // drawn before `low`, and swapping them would change the outcome for a given seed.
        default:
            discard_draws(genome_seed, 3);
            high = math_random(genome_seed) & 3;
            low = math_random(genome_seed) & 3;
            break;
        }
    } else {
        uint16_t f = math_random(genome_seed);
        // Even without mutation the halves trade places half the time, which lets a nucleotide
        // hidden in the high half become one that traits read.
        if (f & 1) {
            low = hi;
            high = lo;
        } else {
            low = lo;
            high = hi;
        }
    }
    return low | (high << 16);
}

uint32_t chromosome_crossover(uint16_t* genome_seed, uint32_t mother_word, uint32_t father_word) {
    uint16_t c = math_random(genome_seed);
    // An even start from -8 to 6. For c = 0xB000 it is 10 - 8 = 2, so the father fills positions
    // 2, 4, 6, 8 and the mother 10, 12, 14, 0.
    int32_t read = ((c >> 12) & 14) - 8;
    int32_t write = read;
    int32_t shift_point = frame_shift_point(genome_seed);
    uint32_t result = 0;
    for (int32_t i = 0; i < 16; i += 2) {
        if (i == shift_point) {
            // Only reading steps back, so from here each pair is written one place beyond where it
            // was read, and `write` still fills all eight places once.
            read -= 2;
        }
        read = wrap_position(read);
        uint32_t pair =
            (i < 8) ? nucleotide_pair_inherit(genome_seed, father_word, read, paternal_threshold)
                    : nucleotide_pair_inherit(genome_seed, mother_word, read, maternal_threshold);
        write = wrap_position(write);
        result |= pair << write;
        read += 2;
        write += 2;
    }
    return result;
}

uint32_t sex_chromosome_copy(uint16_t* genome_seed, uint32_t parent_word) {
    int32_t shift_point = frame_shift_point(genome_seed);
    int32_t p = 0;
    uint32_t result = 0;
    for (int32_t i = 0; i < 16; i += 2) {
        if (i == shift_point) {
            p -= 2;
            if (p < 0) {
                p += 16;
            }
        }
        if (p > 15) {
            p -= 16;
        }
        result |= nucleotide_pair_inherit(genome_seed, parent_word, p, maternal_threshold) << p;
        p += 2;
    }
    return result;
}

void genome_transpose(uint16_t* genome_seed, uint32_t* genome) {
    discard_draws(genome_seed, 3);
    if (math_random(genome_seed) >= rare_threshold) {
        return;
    }
    uint16_t a = math_random(genome_seed);
    uint16_t b = math_random(genome_seed);
    uint32_t source_word = (b >> 5) & 3;
    uint32_t destination_word = (b >> 7) & 3;
    uint32_t start = b & 31;
    uint32_t source_bit = (a >> 8) & 31;
    bool reversed = (a >> 13) & 1;
    discard_draws(genome_seed, 3);
    for (uint32_t i = 0;; i++) {
        uint16_t v = math_random(genome_seed);
        // The chance to stop grows with i, and at i = 15 it is certain, so at most 15 bits are
        // copied. Source and destination may be the same word, in which case bits already changed
        // can be read again.
        if ((v & 15u) <= i) {
            break;
        }
        // For start 1 reversed, the bits written are 1, 0, 31, 30; the source is read upwards
        // either way.
        uint32_t bit = reversed ? (start - i + 32) & 31 : (start + i) & 31;
        genome[destination_word] &= ~(uint32_t{1} << bit);
        if ((genome[source_word] >> source_bit) & 1) {
            genome[destination_word] |= uint32_t{1} << bit;
        }
        source_bit = (source_bit + 1) & 31;
    }
}

// Compares all 128 bits, hidden halves included, with `genetics` only, so unborn genomes do not
// count. An empty array gives 1.
int32_t genome_unique(const being* beings, const uint32_t* child, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t* other = beings[i].genetics;
        if (other[0] == child[0] && other[1] == child[1] && other[2] == child[2] &&
            other[3] == child[3]) {
            return 0;
        }
    }
    return 1;
}

// `child` must not share storage with either parent, since later rounds read them again. If no
// round yields a unique genome, the last attempt stays in `child`.
void genome_conceive(uint16_t* genome_seed, const being* beings, uint32_t count, uint32_t* child,
                     const uint32_t* mother_genome, const uint32_t* father_genome) {
    discard_draws(genome_seed, 3);
    uint16_t d0 = math_random(genome_seed);
    // Drawn once, outside the loop, so retries do not alter the sex.
    uint32_t sex = 2 | (d0 & 1);
    for (uint32_t round = 0; round < genome_conceive_rounds; round++) {
        discard_draws(genome_seed, 3);
        for (int word = 1; word < genome_words; word++) {
            child[word] =
                chromosome_crossover(genome_seed, mother_genome[word], father_genome[word]);
        }
        child[0] = sex_chromosome_copy(genome_seed,
                                       sex == sex_female ? mother_genome[0] : father_genome[0]);
        genome_transpose(genome_seed, child);
        // Must follow the transposition, which can overwrite the sex bits in word 0.
        child[0] = (child[0] & ~uint32_t{1}) | sex;
        if (genome_unique(beings, child, count)) {
            return;
        }
    }
}

uint8_t gene_hair_length(const uint32_t* genome) {
    return gene_value(genome, gene_thrift);
}
// The trait functions share positions: 24 serves pigmentation, eye color, eye shape, eyebrows and
// mouth, so one changed nucleotide can move several traits.
uint8_t gene_pigmentation(const uint32_t* genome) {
    return gene_value(genome, 23, 24, 23, 18);
}
uint8_t gene_body_frame(const uint32_t* genome) {
    return gene_value(genome, 25, 26, 16, 21);
}
uint8_t gene_eye_separation(const uint32_t* genome) {
    return gene_value(genome, 18, 17, 15, 29);
}
uint8_t gene_eye_color(const uint32_t* genome) {
    return gene_value(genome, 24, 22, 18, 22);
}
uint8_t gene_eye_shape(const uint32_t* genome) {
    return gene_value(genome, 24, 27, 16, 20);
}
uint8_t gene_nose_shape(const uint32_t* genome) {
    return gene_value(genome, 19, 20, 21, 23);
}
uint8_t gene_ear_shape(const uint32_t* genome) {
    return gene_value(genome, 27, 19, 29, 16);
}
uint8_t gene_eyebrow_shape(const uint32_t* genome) {
    return gene_value(genome, 24, 25, 23, 19);
}
uint8_t gene_mouth_shape(const uint32_t* genome) {
    return gene_value(genome, 24, 20, 23, 30);
}

uint32_t body_fat(const being* ape) {
    // The largest product, 15 * 65535 * 1750, still fits 32 bits. Frame 4 with energy 8192 gives
    // 875; frame 0 gives no fat at any energy.
    uint32_t fat = (uint32_t{gene_body_frame(ape->genetics)} * ape->stored_energy * 1750) >> 16;
    return fat < 1750 ? fat : 1750;
}

appearance appearance_of(const being* ape) {
    const uint32_t* g = ape->genetics;
    appearance a{};
    // Scales the full 16-bit range to 0..2000, multiplying first so that the integer division
    // keeps its precision.
    a.height = uint32_t{ape->height} * 2000 / 65535;
    a.mass = ape->mass;
    a.body_fat = body_fat(ape);
    a.hair_length = gene_hair_length(g) * 100 / 160.0;
    a.pigmentation = gene_pigmentation(g);
    a.body_frame = gene_body_frame(g);
    a.eye_separation = gene_eye_separation(g) + 80u;
    a.eye_color = gene_eye_color(g);
    a.eye_shape = gene_eye_shape(g);
    a.nose_shape = gene_nose_shape(g);
    a.ear_shape = gene_ear_shape(g);
    a.eyebrow_shape = gene_eyebrow_shape(g);
    a.mouth_shape = gene_mouth_shape(g);
    return a;
}

} // namespace kivaro

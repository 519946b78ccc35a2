/*
 * Checks the functions that change a being's metabolism and immune system by building a being,
 * running one step and comparing the fields it leaves. Most tests are tables: each row is loaded
 * into a fresh being, so rows cannot affect one another. The immune steps branch on random draws
 * held in the being's seed, so those tests first search for a start whose stream takes the wanted
 * branch. They then replay that stream to work out slots, shapes and counts, and compare the final
 * seed to prove how many draws were made. Inserting or removing a draw therefore shifts every
 * later expectation.
 */
#include "sim/entity/metabolism.h"

#include "sim/kivaro/math.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace kivaro {
namespace {

// Entry i of the result is the return value of draw i + 1 from the start {0, 0}, which lets a test
// name single draws of that stream by index.
std::vector<uint16_t> draws_from_zero(int n) {
    uint16_t seed[2] = {0, 0};
    std::vector<uint16_t> out;
    for (int i = 0; i < n; i++) {
        out.push_back(math_random(seed));
    }
    return out;
}

// These four accessors return pointers into the being's own immune_system block, so they stay
// valid only as long as the being does and show later changes to it.
const uint8_t* antigen_counts(const being& b) {
    return b.immune_system + immune_antigen_count;
}
const uint8_t* antigen_shapes(const being& b) {
    return b.immune_system + immune_antigen_shape;
}
const uint8_t* antibody_counts(const being& b) {
    return b.immune_system + immune_antibody_count;
}
const uint8_t* antibody_shapes(const being& b) {
    return b.immune_system + immune_antibody_shape;
}

// --- helpers ---

// Sets position k of the expressed copy of a genome.
void set_nucleotide(being* b, int k, uint32_t value) {
    // Eight positions share a word, two bits each, so only the low 16 bits of a word are reached.
    // Position 28 lands in word 3 at shift 8. The value must be 0 to 3: it is not masked, and a
    // larger one would spill into the next position.
    uint32_t& word = b->genetics[k >> 3];
    int shift = (k & 7) * 2;
    word = (word & ~(3u << shift)) | (value << shift);
}

// A genome in which the insulin dose reads 13, the glucogen dose 5 and the adrenalin
// dose 4: each gene reads positions that the genome itself selects.
void dose_genome(being* b) {
    // The clear must come first, because set_nucleotide changes two bits and keeps the rest of the
    // word.
    std::memset(b->genetics, 0, sizeof b->genetics);
    set_nucleotide(b, 28, 1);
    set_nucleotide(b, 22, 2);
    set_nucleotide(b, 7, 3);
    set_nucleotide(b, 1, 1);
}

// The seed words after each number of draws from a start.
struct stream {
    // Entry 0 is the start itself and entry n the state after n draws, so 24 is the largest draw
    // count that can be looked up.
    std::array<std::array<uint16_t, 2>, 25> at;
};

stream stream_from(uint16_t s0, uint16_t s1) {
    stream st{};
    uint16_t seed[2] = {s0, s1};
    for (auto& state : st.at) {
        // The state is stored before the draw, which is what puts the untouched start at index 0.
        state = {seed[0], seed[1]};
        math_random(seed);
    }
    return st;
}

// The first start (k, 40503) whose stream meets the condition.
std::array<uint16_t, 2> find_seed(const std::function<bool(const stream&)>& wanted) {
    // The counter is wider than the seed word on purpose: a 16-bit k would wrap from 65535 to 0
    // and the loop would never end when nothing matches. The search is in fixed order, so each run
    // finds the same start.
    for (uint32_t k = 0; k < 65536; k++) {
        stream st = stream_from(static_cast<uint16_t>(k), 40503);
        if (wanted(st)) {
            return st.at[0];
        }
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so a value still has to be
    // returned and the caller runs on with it.
    ADD_FAILURE() << "no start found";
    return {0, 0};
}

std::unique_ptr<being> ape_with_seed(std::array<uint16_t, 2> seed) {
    // make_unique value-initialises the being, and the tests count on fields they leave alone
    // reading 0, such as the antigen counts in ImmuneInfect.
    auto b = std::make_unique<being>();
    b->seed[0] = seed[0];
    b->seed[1] = seed[1];
    return b;
}

// Comparing both seed words pins the number of draws a step made, not just its visible result. The
// stream must have been built from the same start as the being.
void expect_seed_at(const being& b, const stream& st, int draws) {
    EXPECT_EQ(b.seed[0], st.at[draws][0]) << draws << " draws";
    EXPECT_EQ(b.seed[1], st.at[draws][1]) << draws << " draws";
}

// --- food and chemistry ---

TEST(FoodIntake, AmountsPerKindAndTheCap) {
    struct row {
        int32_t kind;
        uint16_t before[5];
        uint16_t after[5]; // protein, starch, fat, sugar, water
    };
    // The cap is tested before adding, not after: protein 990 takes the full 40 and ends at 1030,
    // while protein already at 1000 takes nothing. Each substance is judged alone, so in the
    // second row water still goes from 999 to 1199. Kinds outside 0 to 3, negative ones included,
    // change nothing.
    const row rows[] = {
        {0, {990, 0, 0, 0, 0}, {1030, 110, 0, 0, 200}}, // the cap stops intake only once reached
        {0, {1000, 1000, 999, 0, 999}, {1000, 1000, 999, 0, 1199}},
        {1, {}, {30, 90, 0, 60, 200}},
        {2, {}, {60, 60, 10, 0, 100}},
        {3, {}, {40, 40, 0, 0, 40}},
        {4, {}, {}},
        {5, {}, {}},
        {6, {}, {}},
        {-1, {}, {}},
    };
    for (const row& r : rows) {
        auto b = std::make_unique<being>();
        b->seed[0] = 4660;
        b->seed[1] = 22136;
        for (int k = 0; k < 5; k++) {
            // This relies on protein, starch, fat, sugar and water having consecutive indices in
            // that order; reordering them would break the table.
            b->metabolism[metabolism_protein + k] = r.before[k];
        }
        food_intake(b.get(), r.kind);
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(b->metabolism[metabolism_protein + k], r.after[k]) << r.kind << " " << k;
        }
        // Eating must not draw from the being's random stream, so the seed has to come out as it
        // went in.
        EXPECT_EQ(b->seed[0], 4660);
        EXPECT_EQ(b->seed[1], 22136);
    }
}

TEST(Reactions, AReactantShortByOneSkipsTheRow) {
    // Both lists hold pairs of index and amount. Substances missing from the second list are not
    // checked, so a row can leave side effects unstated.
    struct row {
        const char* what;
        std::vector<std::pair<int32_t, uint16_t>> before;
        std::vector<std::pair<int32_t, uint16_t>> after;
    };
    // A reaction runs only if every reactant is there in full, and then once per step. Ammonia 8
    // becomes 1 urea and 8 CO2, but 7 stays as it is. With ADP 37 the pyruvate and oxygen must
    // also stay, which shows that nothing is taken before all reactants have been checked.
    const row rows[] = {
        {"ammonia 7", {{metabolism_ammonia, 7}}, {{metabolism_ammonia, 7}, {metabolism_urea, 0}}},
        {"ammonia 8",
         {{metabolism_ammonia, 8}},
         {{metabolism_ammonia, 0}, {metabolism_urea, 1}, {metabolism_co2, 8}}},
        {"ADP 37",
         {{metabolism_pyruvate, 1}, {metabolism_oxygen, 6}, {metabolism_adp, 37}},
         {{metabolism_pyruvate, 1},
          {metabolism_oxygen, 6},
          {metabolism_adp, 37},
          {metabolism_atp, 0},
          {metabolism_heat, 0}}},
        {"ADP 38",
         {{metabolism_pyruvate, 1}, {metabolism_oxygen, 6}, {metabolism_adp, 38}},
         {{metabolism_pyruvate, 0},
          {metabolism_oxygen, 0},
          {metabolism_adp, 0},
          {metabolism_water, 1},
          {metabolism_co2, 6},
          {metabolism_atp, 6},
          {metabolism_heat, 38}}},
        // A stomach row adds waste for each product it applies; glucose at its cap is not
        // applied, the lowered ghrelin is.
        {"glucose at its cap",
         {{metabolism_starch, 1}, {metabolism_bile, 1}, {metabolism_glucose, 1000}},
         {{metabolism_starch, 0},
          {metabolism_bile, 0},
          {metabolism_glucose, 1000},
          {metabolism_waste, 1}}},
        // Every stomach row and the steady fall take ghrelin down; it stops at 0.
        {"ghrelin never below 0",
         {{metabolism_protein, 10},
          {metabolism_starch, 10},
          {metabolism_fat, 10},
          {metabolism_sugar, 10},
          {metabolism_bile, 10},
          {metabolism_ghrelin, 3}},
         {{metabolism_ghrelin, 0},
          {metabolism_waste, 8},
          {metabolism_bile, 6},
          {metabolism_protein, 9},
          {metabolism_sugar, 8},
          {metabolism_amino_acids, 1},
          {metabolism_glucose, 4},
          {metabolism_ammonia, 1},
          {metabolism_fatty_acids, 2}}},
    };
    for (const row& r : rows) {
        auto b = std::make_unique<being>();
        for (auto [index, value] : r.before) {
            b->metabolism[index] = value;
        }
        reactions_step(b.get());
        for (auto [index, value] : r.after) {
            EXPECT_EQ(b->metabolism[index], value) << r.what << ": " << metabolism_name(index);
        }
    }
}

TEST(Reactions, HormoneDosesComeFromTheGenome) {
    struct row {
        bool genome;
        uint16_t flags;
        uint16_t insulin, glucogen, adrenalin;
    };
    // Each expected level is the dose read from the genome plus 2: 13 gives 15, 5 gives 7 and 4
    // gives 6, while the empty genome gives 2. The high flag releases insulin and glucogen, the
    // low flag adrenalin, and with neither flag all three stay at 0.
    const row rows[] = {
        {false, 0, 0, 0, 0},
        {false, metabolism_glucose_high, 2, 2, 0},
        {false, metabolism_glucose_low, 0, 0, 2},
        {true, metabolism_glucose_high, 15, 7, 0},
        {true, metabolism_glucose_low, 0, 0, 6},
    };
    for (const row& r : rows) {
        auto b = std::make_unique<being>();
        if (r.genome) {
            dose_genome(b.get());
        }
        b->metabolism[metabolism_flags] = r.flags;
        reactions_step(b.get());
        EXPECT_EQ(b->metabolism[metabolism_insulin], r.insulin) << r.genome << " " << r.flags;
        EXPECT_EQ(b->metabolism[metabolism_glucogen], r.glucogen) << r.genome << " " << r.flags;
        EXPECT_EQ(b->metabolism[metabolism_adrenalin], r.adrenalin) << r.genome << " " << r.flags;
    }
}

TEST(Hormones, AppetiteGlucoseAndClearanceThresholds) {
    // With a genome of all 0 every gene reads 0, with all 3 every gene reads 15.
    struct row {
        const char* what;
        uint32_t genome_word;
        // Holding the step in the row lets one table drive the appetite, glucose and clearance
        // steps.
        void (*step)(being*);
        std::vector<std::pair<int32_t, uint16_t>> before;
        std::vector<std::pair<int32_t, uint16_t>> after;
    };
    const int32_t flags = metabolism_flags;
    // Bit 8 is set while glucose is below 100, and bit 16 while leptin is at or below a mark that
    // grows with the frame gene. Bits 2 and 4 stand for high and low glucose and replace each
    // other; bit 32 must survive the glucose step. At gene 0 the normal range is 200 to 500
    // inclusive. Adrenalin decays by 1 unless glucose is low, insulin and glucogen unless it is
    // high. Clearance empties a store completely once it is above its mark and otherwise leaves it
    // alone.
    const row rows[] = {
        {"leptin above the frame", 0, appetite_step, {{metabolism_leptin, 11}}, {{flags, 8}}},
        {"leptin at the frame", 0, appetite_step, {{metabolism_leptin, 10}}, {{flags, 8 | 16}}},
        {"large frame", 0xFFFFFFFFu, appetite_step, {{metabolism_leptin, 160}}, {{flags, 8 | 16}}},
        {"food makes bile",
         0,
         appetite_step,
         {{metabolism_fat, 1}, {metabolism_glucose, 100}, {flags, 8}},
         {{metabolism_bile, 8}, {flags, 16}}},
        {"bile at its cap falls",
         0,
         appetite_step,
         {{metabolism_protein, 1}, {metabolism_bile, 1000}},
         {{metabolism_bile, 999}}},
        {"no food", 0, appetite_step, {{metabolism_bile, 5}}, {{metabolism_bile, 4}}},
        {"no bile", 0, appetite_step, {}, {{metabolism_bile, 0}}},
        {"glucose 99 starves", 0, appetite_step, {{metabolism_glucose, 99}}, {{flags, 8 | 16}}},
        {"low glucose",
         0,
         glucose_step,
         {{metabolism_glucose, 199},
          {flags, 2},
          {metabolism_adrenalin, 5},
          {metabolism_glucogen, 5},
          {metabolism_insulin, 5}},
         {{flags, 4},
          {metabolism_adrenalin, 5},
          {metabolism_glucogen, 4},
          {metabolism_insulin, 4}}},
        {"normal glucose",
         0,
         glucose_step,
         {{metabolism_glucose, 200},
          {flags, 6 | 32},
          {metabolism_adrenalin, 5},
          {metabolism_glucogen, 5},
          {metabolism_insulin, 5}},
         {{flags, 32},
          {metabolism_adrenalin, 4},
          {metabolism_glucogen, 4},
          {metabolism_insulin, 4}}},
        {"glucose 500", 0, glucose_step, {{metabolism_glucose, 500}, {flags, 2}}, {{flags, 0}}},
        {"high glucose",
         0,
         glucose_step,
         {{metabolism_glucose, 501},
          {flags, 4},
          {metabolism_adrenalin, 5},
          {metabolism_glucogen, 5},
          {metabolism_insulin, 5}},
         {{flags, 2},
          {metabolism_adrenalin, 4},
          {metabolism_glucogen, 5},
          {metabolism_insulin, 5}}},
        {"low mark of gene 15",
         0xFFFFFFFFu,
         glucose_step,
         {{metabolism_glucose, 349}},
         {{flags, 4}}},
        {"high mark of gene 15",
         0xFFFFFFFFu,
         glucose_step,
         {{metabolism_glucose, 650}},
         {{flags, 0}}},
        {"urea 51 flushed", 0, clearance_step, {{metabolism_urea, 51}}, {{metabolism_urea, 0}}},
        {"urea 50 kept", 0, clearance_step, {{metabolism_urea, 50}}, {{metabolism_urea, 50}}},
        {"waste 201 flushed",
         0,
         clearance_step,
         {{metabolism_waste, 201}},
         {{metabolism_waste, 0}}},
        {"waste 200 kept", 0, clearance_step, {{metabolism_waste, 200}}, {{metabolism_waste, 200}}},
        {"gene 15 clearance",
         0xFFFFFFFFu,
         clearance_step,
         {{metabolism_urea, 111}, {metabolism_waste, 1160}},
         {{metabolism_urea, 0}, {metabolism_waste, 1160}}},
    };
    for (const row& r : rows) {
        auto b = std::make_unique<being>();
        // Giving all words the same value makes a gene's reading independent of which positions it
        // selects, so a row can set the gene value without knowing them.
        for (uint32_t& word : b->genetics) {
            word = r.genome_word;
        }
        for (auto [index, value] : r.before) {
            b->metabolism[index] = value;
        }
        r.step(b.get());
        for (auto [index, value] : r.after) {
            EXPECT_EQ(b->metabolism[index], value) << r.what << ": " << index;
        }
    }
}

TEST(PregnancyHormones, FemalesFromConceptionToFourDaysAfter) {
    auto l = std::make_unique<land>();
    struct row {
        uint32_t sex; // nucleotide 0: 3 female, 2 male
        uint16_t conceived[2];
        uint16_t today[2];
        uint16_t flags, prolactin;
    };
    // The flag is on from the day of conception through day 4: 100 to 104 sets it, 99 and 105 do
    // not. Outside that window prolactin drops by 1. The row from {36399, 0} to {3, 1} crosses the
    // carry into the second date word and must still count as inside. A conception date of {0, 0}
    // means none, so day 2 gives no flag although it is only two days later.
    const row rows[] = {
        {3, {100, 0}, {99, 0}, 0, 4},   {3, {100, 0}, {100, 0}, 32, 5},
        {3, {100, 0}, {104, 0}, 32, 5}, {3, {100, 0}, {105, 0}, 0, 4},
        {3, {36399, 0}, {3, 1}, 32, 5}, {3, {0, 0}, {2, 0}, 0, 4},
        {2, {100, 0}, {100, 0}, 0, 5},
    };
    for (const row& r : rows) {
        auto b = std::make_unique<being>();
        // Position 0 is the lowest two bits of word 0, so the sex can be stored directly.
        b->genetics[0] = r.sex;
        b->date_of_conception[0] = r.conceived[0];
        b->date_of_conception[1] = r.conceived[1];
        b->metabolism[metabolism_prolactin] = 5;
        l->date[0] = r.today[0];
        l->date[1] = r.today[1];
        pregnancy_hormones(b.get(), l.get());
        EXPECT_EQ(b->metabolism[metabolism_flags], r.flags) << r.sex << " " << r.today[0];
        EXPECT_EQ(b->metabolism[metabolism_prolactin], r.prolactin) << r.sex << " " << r.today[0];
    }
    // A male never takes the flag away either: the step leaves him alone.
    auto male = std::make_unique<being>();
    male->genetics[0] = 2;
    male->metabolism[metabolism_flags] = 32;
    pregnancy_hormones(male.get(), l.get());
    EXPECT_EQ(male->metabolism[metabolism_flags], 32);
}

TEST(MilkTransfer, DoseFromTheChildsGenome) {
    auto l = std::make_unique<land>();
    struct row {
        uint32_t child_genome; // milk flow 0 or 15: doses 1 and 16
        uint16_t mother_milk;
        uint16_t mother_after, child_after;
    };
    // The dose is the gene plus 1 and moves whole or not at all: a mother with 15 keeps it all
    // when the child's dose is 16. The child starts at 10, so a full dose of 16 ends at 26.
    const row rows[] = {
        {0, 1, 0, 11}, {0, 0, 0, 10}, {0xFFFFFFFFu, 16, 0, 26}, {0xFFFFFFFFu, 15, 15, 10}};
    for (const row& r : rows) {
        auto mother = std::make_unique<being>();
        auto child = std::make_unique<being>();
        for (uint32_t& word : child->genetics) {
            word = r.child_genome;
        }
        mother->metabolism[metabolism_milk] = r.mother_milk;
        child->metabolism[metabolism_milk] = 10;
        mother->metabolism[metabolism_heart_rate] = 1219;
        child->metabolism[metabolism_heart_rate] = 1219;
        // The child is the first argument and the mother the last. Swapping them would read the
        // dose from the wrong genome.
        milk_transfer(child.get(), l.get(), mother.get());
        EXPECT_EQ(mother->metabolism[metabolism_milk], r.mother_after);
        EXPECT_EQ(child->metabolism[metabolism_milk], r.child_after);
        // Both heart rates fall from 1219 to 1164 in every row, including those where no milk
        // moves.
        EXPECT_EQ(mother->metabolism[metabolism_heart_rate], 1164);
        EXPECT_EQ(child->metabolism[metabolism_heart_rate], 1164);
    }
}

// --- infection ---

TEST(ImmuneInfect, DrawsAndNewAntigens) {
    // Three draws decide whether to infect (below 100) and the slot; three more the count
    // and the shape, whose low three bits are the kind.
    auto no_chance = find_seed([](const stream& st) { return st.at[3][0] >= 100; });
    auto chance = find_seed([](const stream& st) { return st.at[3][0] < 100; });
    stream st = stream_from(chance[0], chance[1]);
    // The low three bits pick one of the eight antigen slots.
    uint32_t slot = st.at[3][1] & 7u;

    auto a = ape_with_seed(no_chance);
    immune_infect(a.get(), 9);
    expect_seed_at(*a, stream_from(no_chance[0], no_chance[1]), 3);
    for (int i = 0; i < immune_antigens; i++) {
        EXPECT_EQ(antigen_counts(*a)[i], 0);
    }

    auto b = ape_with_seed(chance);
    immune_infect(b.get(), 9);
    expect_seed_at(*b, st, 6);
    // The count can be anything from 0 to 7, so an infection may write a shape and still leave a
    // count of 0.
    EXPECT_EQ(antigen_counts(*b)[slot], st.at[6][0] & 7u);
    // The remainder is at most 30, so the largest shape is 30 × 8 + 9 = 249 and the byte does not
    // wrap. With a remainder of 2 the shape is 25, whose low three bits are 1.
    EXPECT_EQ(antigen_shapes(*b)[slot], static_cast<uint8_t>((st.at[6][1] % 31u) * 8u + 9u));
    EXPECT_EQ(antigen_shapes(*b)[slot] & 7, 1); // 9 kept to its three bits with the carry

    // An occupied slot keeps its antigen, after three draws.
    auto c = ape_with_seed(chance);
    // A count above 0 is what makes a slot occupied.
    c->immune_system[immune_antigen_count + slot] = 3;
    c->immune_system[immune_antigen_shape + slot] = 77;
    immune_infect(c.get(), 9);
    expect_seed_at(*c, st, 3);
    EXPECT_EQ(antigen_counts(*c)[slot], 3);
    EXPECT_EQ(antigen_shapes(*c)[slot], 77);
}

TEST(ImmuneContact, PassesAnAntigenOfTheKind) {
    // Every source antigen is of kind 2, and every slot is full, so infecting the source
    // only draws three times.  Then three draws must come below 1000, three more pick i.
    const uint8_t shape = 0x42;
    auto passes = find_seed([](const stream& st) { return st.at[6][0] < 1000; });
    auto stops = find_seed([](const stream& st) { return st.at[6][0] >= 1000; });
    stream st = stream_from(passes[0], passes[1]);
    // m is the slot picked by the last three of the nine draws. It is the one slot of the target
    // that can take the shape when no slot holds it yet.
    uint32_t m = st.at[9][1] & 7u;

    struct row {
        const char* what;
        uint8_t kind;
        std::array<uint16_t, 2> seed;
        int match; // target slot holding the shape, or -1
        uint8_t match_count;
        uint8_t m_count;
        uint8_t expect_match_count;
        bool expect_m_shape;
    };
    // A matching slot counts up by one and stops at 255 rather than wrapping. Without a match,
    // slot m takes the shape only if its count is 8 or less, and the count itself stays unchanged.
    // A kind the source does not carry passes nothing, yet still costs all nine draws.
    const row rows[] = {
        {"match counts up", 2, passes, 3, 7, 0, 8, false},
        {"a full match stays", 2, passes, 3, 255, 0, 255, false},
        {"a light slot takes the shape", 2, passes, -1, 0, 8, 0, true},
        {"a heavy slot keeps its own", 2, passes, -1, 0, 9, 0, false},
        {"another kind", 3, passes, -1, 0, 0, 0, false},
        {"no contact", 2, stops, -1, 0, 0, 0, false},
    };
    for (const row& r : rows) {
        auto source = ape_with_seed(r.seed);
        auto target = ape_with_seed({111, 222});
        for (int i = 0; i < immune_antigens; i++) {
            source->immune_system[immune_antigen_count + i] = 5;
            source->immune_system[immune_antigen_shape + i] = shape;
            // The filler shapes run from 1 to 8, so none equals 0x42 and a match exists only where
            // a row adds one.
            target->immune_system[immune_antigen_shape + i] = static_cast<uint8_t>(i + 1);
        }
        // Slot m holds the light or heavy count; a matching slot, when wanted, is another.
        target->immune_system[immune_antigen_count + m] = r.m_count;
        // Only the sign of r.match matters. The real slot lies three places on from m, so it can
        // never be m itself: m = 6 gives slot 1.
        int match = r.match < 0 ? -1 : static_cast<int>((m + 3) & 7);
        if (match >= 0) {
            target->immune_system[immune_antigen_shape + match] = shape;
            target->immune_system[immune_antigen_count + match] = r.match_count;
        }
        immune_contact(r.kind, source.get(), target.get());
        if (match >= 0) {
            EXPECT_EQ(antigen_counts(*target)[match], r.expect_match_count) << r.what;
            // Once a match is found, slot m must keep its filler shape.
            EXPECT_EQ(antigen_shapes(*target)[m], m + 1) << r.what;
        } else {
            EXPECT_EQ(antigen_shapes(*target)[m], r.expect_m_shape ? shape : m + 1) << r.what;
            EXPECT_EQ(antigen_counts(*target)[m], r.m_count) << r.what;
        }
        // All draws come from the source's seed; the target's must not move.
        EXPECT_EQ(target->seed[0], 111) << r.what;
        EXPECT_EQ(target->seed[1], 222) << r.what;
        stream own = stream_from(r.seed[0], r.seed[1]);
        // A failed contact draw ends the step after six draws, before the last three that pick a
        // slot.
        expect_seed_at(*source, own, r.seed == stops ? 6 : 9);
    }
}

// --- the immune response ---

// Eight antigens of count `count` and shape `antigen`; sixteen antibodies of count 20 and
// shape `antibody`.
std::unique_ptr<being> immune_ape(std::array<uint16_t, 2> seed, uint8_t count, uint8_t antigen,
                                  uint8_t antibody) {
    auto b = ape_with_seed(seed);
    for (int i = 0; i < immune_antigens; i++) {
        b->immune_system[immune_antigen_count + i] = count;
        b->immune_system[immune_antigen_shape + i] = antigen;
    }
    for (int k = 0; k < immune_antibodies; k++) {
        b->immune_system[immune_antibody_count + k] = 20;
        b->immune_system[immune_antibody_shape + k] = antibody;
    }
    // The stored energy matters beyond its cost: NoMatchGrowsARandomAntibodyWhileEnergyLasts shows
    // that a new antibody is grown only when a draw comes below it.
    b->stored_energy = 3000;
    return b;
}

// No antibody fades (draws 1-3), the antigen keeps its shape (4-6) and no energy is
// spent (the last three draws).
bool quiet(const stream& st, int cost_draws) {
    // The cost draw is compared with a quarter of the antigen load. Eight antigens of 10 make 80,
    // so the limit is about 20 and 600 is far above it. cost_draws is the total number of draws,
    // which grows by three for each extra decision on the way.
    return st.at[3][0] >= 100 && st.at[6][1] >= 100 && st.at[cost_draws][0] >= 600;
}

TEST(ImmuneResponse, HonorSetsHowFastAMatchedAntigenFalls) {
    auto seed = find_seed([](const stream& st) { return quiet(st, 9); });
    stream st = stream_from(seed[0], seed[1]);
    uint32_t i = st.at[6][0] & 7u;
    struct row {
        uint8_t honor;
        uint8_t count;
        uint8_t expected;
    };
    // Below 250 the fall is honor / 64 rounded down, plus 1: 249 gives 4, 191 gives 3, 64 gives 2
    // and 63 gives 1. From 250 up it is only 2. The last three rows check small counts, where a
    // fall equal to the count ends at exactly 0.
    const row rows[] = {
        {255, 10, 8}, {250, 10, 8}, {249, 10, 6}, {192, 10, 6}, {191, 10, 7}, {64, 10, 8},
        {63, 10, 9},  {0, 10, 9},   {0, 1, 0},    {255, 2, 0},  {255, 3, 1},
    };
    for (const row& r : rows) {
        auto b = immune_ape(seed, r.count, 0x5A, 0x5A);
        b->honor = r.honor;
        immune_response(b.get());
        EXPECT_EQ(antigen_counts(*b)[i], r.expected) << int{r.honor} << " " << int{r.count};
        for (uint32_t j = 0; j < immune_antigens; j++) {
            if (j != i) {
                EXPECT_EQ(antigen_counts(*b)[j], r.count) << j;
            }
        }
        // The first best match grows by its 8 matching bits; it is also the weakest.
        EXPECT_EQ(antibody_counts(*b)[0], 28);
        // All sixteen antibodies match equally well, so an unchanged second one shows that a tie
        // goes to the lowest index.
        EXPECT_EQ(antibody_counts(*b)[1], 20);
        expect_seed_at(*b, st, 9);
        EXPECT_EQ(b->stored_energy, 3000);
    }
}

TEST(ImmuneResponse, AMatchTeachesTheWeakestAntibody) {
    auto seed = find_seed([](const stream& st) { return quiet(st, 12); });
    stream st = stream_from(seed[0], seed[1]);
    uint32_t b_bit = st.at[9][0] & 7u;
    auto b = immune_ape(seed, 10, 0x5A, 0x5A);
    // Growing by 8 matching bits would take 250 to 258, past what a byte holds, so the count must
    // stay put.
    b->immune_system[immune_antibody_count + 0] = 250; // too many to grow
    b->immune_system[immune_antibody_count + 5] = 3;   // the weakest
    immune_response(b.get());
    EXPECT_EQ(antibody_counts(*b)[0], 250);
    // The taught antibody restarts at a count of 1 whatever it held before.
    EXPECT_EQ(antibody_counts(*b)[5], 1);
    // The weakest antibody receives the antigen's shape, altered by the drawn bit number rather
    // than by that bit's mask. 0x5A has bits 1, 3, 4 and 6 set, so drawing 4 gives 0x5A XOR 4 =
    // 0x5E.
    uint8_t taught = (0x5A & (1u << b_bit)) ? static_cast<uint8_t>(0x5A ^ b_bit)
                                            : static_cast<uint8_t>(0x5A | b_bit);
    EXPECT_EQ(antibody_shapes(*b)[5], taught);
    expect_seed_at(*b, st, 12);
}

TEST(ImmuneResponse, TheAntigenShapeSlipsByItsBitNumber) {
    // A set bit b takes shape XOR b, a clear one shape OR b: 0x5A has bit 3 set and
    // bit 5 clear.
    for (auto [bit, expected] : {std::pair<uint32_t, uint8_t>{3, 0x59}, {5, 0x5F}}) {
        // The capture is written as a copy because a lambda cannot capture a structured binding by
        // name before C++20.
        auto seed = find_seed([bit = bit](const stream& st) {
            return st.at[3][0] >= 100 && st.at[6][1] < 100 && (st.at[9][0] & 7u) == bit &&
                   st.at[12][0] >= 600;
        });
        stream st = stream_from(seed[0], seed[1]);
        uint32_t i = st.at[6][0] & 7u;
        auto b = immune_ape(seed, 10, 0x5A, 0x5A);
        immune_response(b.get());
        EXPECT_EQ(antigen_shapes(*b)[i], expected) << bit;
        // Six bits still match: the antigen falls by one at honor 0.
        EXPECT_EQ(antigen_counts(*b)[i], 9) << bit;
        // Both slipped shapes differ from 0x5A in two bits, so the antibody grows from 20 by 6,
        // not 8.
        EXPECT_EQ(antibody_counts(*b)[0], 26) << bit;
        expect_seed_at(*b, st, 12);
    }
}

TEST(ImmuneResponse, NoMatchGrowsARandomAntibodyWhileEnergyLasts) {
    // The rich ape uses three draws more than the spent one, so its cost draw is the fifteenth and
    // the other's the twelfth. Both must be 600 or more for one start to serve both cases. The
    // limit of 3000 is the energy that immune_ape stores.
    auto seed = find_seed([](const stream& st) {
        return st.at[3][0] >= 100 && st.at[6][1] >= 100 && st.at[9][0] < 3000 &&
               st.at[15][0] >= 600 && st.at[12][0] >= 600;
    });
    stream st = stream_from(seed[0], seed[1]);
    uint32_t i = st.at[6][0] & 7u;
    // Antigens 0xFF share no bit with antibodies 0x00: the match is 0 and never wins.
    auto rich = immune_ape(seed, 10, 0xFF, 0x00);
    immune_response(rich.get());
    EXPECT_EQ(antigen_counts(*rich)[i], 11);
    EXPECT_EQ(antibody_shapes(*rich)[0], static_cast<uint8_t>(st.at[12][0]));
    EXPECT_EQ(antibody_counts(*rich)[0], st.at[12][1] & 7u);
    expect_seed_at(*rich, st, 15);

    auto spent = immune_ape(seed, 10, 0xFF, 0x00);
    // No draw can be below 0, so without energy the new antibody is skipped together with its
    // three draws, while the antigen still grows.
    spent->stored_energy = 0;
    immune_response(spent.get());
    EXPECT_EQ(antigen_counts(*spent)[i], 11);
    EXPECT_EQ(antibody_shapes(*spent)[0], 0x00);
    EXPECT_EQ(antibody_counts(*spent)[0], 20);
    expect_seed_at(*spent, st, 12);
}

TEST(ImmuneResponse, AntibodiesFadeAndAHeavyLoadCostsEnergy) {
    auto fades = find_seed([](const stream& st) { return st.at[3][0] < 100; });
    stream st = stream_from(fades[0], fades[1]);
    // Antigens of count 0 give no load, which leaves the fading as the only change to look for.
    auto a = immune_ape(fades, 0, 0x00, 0x00);
    immune_response(a.get());
    uint32_t faded = st.at[3][1] & 15u;
    for (uint32_t k = 0; k < immune_antibodies; k++) {
        EXPECT_EQ(antibody_counts(*a)[k], k == faded ? 19 : 20) << k;
    }
    expect_seed_at(*a, st, 9);

    // 8 antigens of 255 (a load of 2040) against energy: the largest shape 255 costs
    // 255 × 255 >> 11 = 31 whenever the draw comes below 2040 >> 2.
    auto costs = find_seed([](const stream& st) {
        return st.at[3][0] >= 100 && st.at[6][1] >= 100 && st.at[9][0] >= 100 && st.at[12][0] < 510;
    });
    struct row {
        uint16_t energy, expected;
    };
    // Energy of exactly 31 is spent down to 0, and 32 leaves 1, so the subtraction is checked
    // right at its edge.
    for (row r : {row{100, 69}, row{31, 0}, row{32, 1}}) {
        auto b = immune_ape(costs, 255, 0xFF, 0x00);
        b->stored_energy = r.energy;
        immune_response(b.get());
        EXPECT_EQ(b->stored_energy, r.expected) << r.energy;
    }
}

TEST(ImmuneInit, ThirtySixDrawsFromTheZeroSeed) {
    auto b = std::make_unique<being>();
    // Filling the block with ones first means a count or shape that immune_init failed to write
    // would show up below.
    std::memset(b->immune_system, 0xFF, immune_bytes);
    immune_init(b.get());

    // After n draws the seed holds what draws n + 1 and n + 2 will return, so each pair of
    // shapes is the low bytes of the draws just after a group of three.
    std::vector<uint16_t> r = draws_from_zero(37);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(antigen_shapes(*b)[2 * i], static_cast<uint8_t>(r[3 * i + 2])) << i;
        EXPECT_EQ(antigen_shapes(*b)[2 * i + 1], static_cast<uint8_t>(r[3 * i + 3])) << i;
    }
    for (int i = 0; i < 8; i++) {
        // The antibodies carry on in the same stream after the 12 draws for the antigens. The last
        // pair, at i = 7, uses entries 35 and 36, the same two that the final seed holds.
        EXPECT_EQ(antibody_shapes(*b)[2 * i], static_cast<uint8_t>(r[12 + 3 * i + 2])) << i;
        EXPECT_EQ(antibody_shapes(*b)[2 * i + 1], static_cast<uint8_t>(r[12 + 3 * i + 3])) << i;
    }
    for (int i = 0; i < immune_antigens; i++) {
        EXPECT_EQ(antigen_counts(*b)[i], 0) << i;
    }
    for (int i = 0; i < immune_antibodies; i++) {
        EXPECT_EQ(antibody_counts(*b)[i], 0) << i;
    }
    EXPECT_EQ(b->seed[0], r[35]);
    EXPECT_EQ(b->seed[1], r[36]);

    // The first shapes from the known start of the zero stream: 0, 47164 & 255, 13322 & 255.
    EXPECT_EQ(antigen_shapes(*b)[0], 0);
    EXPECT_EQ(antigen_shapes(*b)[1], 60);
    EXPECT_EQ(antigen_shapes(*b)[2], 10);

    // Every ape gets the same shapes.
    auto other = std::make_unique<being>();
    immune_init(other.get());
    // This block started zeroed and the other filled with ones, so equality over all immune_bytes
    // also shows that no byte depends on what was there before.
    EXPECT_EQ(std::memcmp(other->immune_system, b->immune_system, immune_bytes), 0);
}

TEST(MetabolismCap, TableAndHeight) {
    auto b = std::make_unique<being>();
    b->height = 2000; // 61 cm
    struct row {
        int32_t index;
        uint16_t cap;
        const char* name;
    };
    // Most caps are fixed per index, but the one for lung capacity follows the height: 61 cm × 3 =
    // 183. The indices 0, 36 and -1 must be accepted and give a cap of 0.
    const row rows[] = {
        {metabolism_protein, 1000, "Protein"},
        {metabolism_muscle, 2000, "Muscle"},
        {metabolism_urea, 60000, "Urea"},
        {metabolism_adp, 60000, "ADP"},
        {metabolism_atp, 60000, "ATP"},
        {metabolism_energy, 3000, "Energy"},
        {metabolism_glucogen, 1000, "Glucogen"},
        {metabolism_prolactin, 1000, "prolactin"},
        {metabolism_breathing_rate, 300, "Breathing rate Hz"},
        {metabolism_heart_rate, 1000, "Heart rate Hz"},
        {metabolism_lung_capacity, 183, "Lung Capacity"},
        {0, 0, ""},
        {36, 0, ""},
        {-1, 0, ""},
    };
    for (const row& r : rows) {
        EXPECT_EQ(metabolism_cap(b.get(), r.index), r.cap) << r.index;
        EXPECT_STREQ(metabolism_name(r.index), r.name) << r.index;
    }
}

} // namespace
} // namespace kivaro

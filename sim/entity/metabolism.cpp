/*
 * Runs a being's body chemistry as integer levels and its immune system as paired counts and
 * shapes. The appetite, glucose and pregnancy steps set flag bits in entry 0 of the levels, and
 * reactions_step uses those bits to choose which table rows apply; a flag holds until its own step
 * runs again. Food and milk add to the levels from outside, and clearance_step empties urea and
 * waste once they pass a limit set by the genes. Random choices come from the seed inside a
 * being's record, so adding, dropping or moving a draw changes everything that being draws
 * afterwards.
 */
#include "sim/entity/metabolism.h"

#include "sim/entity/genetics.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/math.h"

namespace kivaro {

namespace {

// The rows are found by the metabolism_* indices, so their order must match those constants.
struct metabolism_row {
    const char* name;
    uint16_t cap; // 0: the cap follows the height (lung capacity)
    uint16_t start;
};

// Entries 1..35; entry 0 is the flag word.
const metabolism_row metabolism_table[metabolism_size] = {
    {"", 0, 0},
    {"Protein", 1000, 1000},
    {"Starch", 1000, 1000},
    {"Fat", 1000, 1000},
    {"Sugar", 1000, 0},
    {"Water", 1000, 1000},
    {"Bile", 1000, 0},
    {"Glucose", 1000, 0},
    {"Muscle", 2000, 0},
    {"Amino Acids", 1000, 0},
    {"Glucogen", 1000, 0},
    {"Adrenalin", 1000, 0},
    {"Glycogen", 1000, 0},
    {"Ammonia", 1000, 0},
    {"Urea", 60000, 0},
    {"Lactate", 1000, 0},
    {"Oxygen", 1000, 0},
    {"CO2", 1000, 0},
    {"Fatty Acids", 1000, 0},
    {"Triglyceride", 1000, 0},
    {"Adipose", 1000, 0},
    {"Insulin", 1000, 0},
    {"ADP", 60000, 1000},
    {"ATP", 60000, 0},
    {"Energy", 3000, 1000},
    {"Heat", 1000, 1000},
    {"Pyruvate", 1000, 0},
    {"Waste", 1000, 0},
    {"Leptin", 1000, 0},
    {"Ghrelin", 1000, 0},
    {"prolactin", 1000, 0},
    {"Milk", 1000, 0},
    {"Heart rate Hz", 1000, 1219},
    {"Breathing rate Hz", 300, 167},
    {"Thermoregulator", 1000, 127},
    {"Lung Capacity", 0, 0},
};

// Three draws; the caller reads the seed words as they stand afterwards.
void draw_three(being* b) {
    math_random(b->seed);
    math_random(b->seed);
    math_random(b->seed);
}

// --- the reactions ---

constexpr uint8_t organ_stomach = 1; // each applied product of a stomach row adds waste
// reactions_step compares the condition with this value before it tests any flag, so a flag used
// as a condition must not have the value 1.
constexpr uint8_t reaction_always = 1;

// Terms omitted from a table row are zero-initialised, which gives them index 0 and makes react
// skip them. For the same reason no reaction can change the flag word.
struct reaction_term {
    uint8_t index; // 0: no term
    int16_t amount;
};

// react looks at the organ only to tell stomach rows from the others.
struct reaction_row {
    uint8_t organ;
    uint8_t condition; // reaction_always, or a flag bit of entry 0
    reaction_term reactants[4];
    reaction_term products[4];
};

enum : uint8_t {
    protein = metabolism_protein,
    starch = metabolism_starch,
    fat = metabolism_fat,
    sugar = metabolism_sugar,
    water = metabolism_water,
    bile = metabolism_bile,
    glucose = metabolism_glucose,
    muscle = metabolism_muscle,
    amino_acids = metabolism_amino_acids,
    glucogen = metabolism_glucogen,
    adrenalin = metabolism_adrenalin,
    glycogen = metabolism_glycogen,
    ammonia = metabolism_ammonia,
    urea = metabolism_urea,
    lactate = metabolism_lactate,
    oxygen = metabolism_oxygen,
    co2 = metabolism_co2,
    fatty_acids = metabolism_fatty_acids,
    triglyceride = metabolism_triglyceride,
    adipose = metabolism_adipose,
    insulin = metabolism_insulin,
    adp = metabolism_adp,
    atp = metabolism_atp,
    energy = metabolism_energy,
    heat = metabolism_heat,
    pyruvate = metabolism_pyruvate,
    leptin = metabolism_leptin,
    ghrelin = metabolism_ghrelin,
    prolactin = metabolism_prolactin,
    milk = metabolism_milk,
};

constexpr uint8_t high = metabolism_glucose_high;
constexpr uint8_t low = metabolism_glucose_low;
constexpr uint8_t starved = metabolism_glucose_starved;
constexpr uint8_t hungry = metabolism_leptin_low;
constexpr uint8_t lactating = metabolism_lactating;
constexpr uint8_t always = reaction_always;

// Rows run from top to bottom and each sees the levels left by those before it, so the order is
// part of the result. For example, a hungry being below the ghrelin cap gains 4 and then loses 1
// in the same pass, a net 3. A row without reactants applies whenever its condition holds. A
// reactant with amount 0 neither blocks its row nor is used up.
const reaction_row reaction_table[] = {
    {1, always, {{protein, 1}, {bile, 1}}, {{amino_acids, 2}, {ghrelin, -10}}},
    {1, always, {{starch, 1}, {bile, 1}}, {{glucose, 2}, {ghrelin, -10}}},
    {1, always, {{fat, 1}, {bile, 1}}, {{fatty_acids, 2}, {ghrelin, -10}}},
    {1, always, {{sugar, 2}, {bile, 1}}, {{glucose, 1}, {ghrelin, -5}}},
    {8, low, {}, {{adrenalin, 2}}},
    {7, high, {}, {{insulin, 4}}},
    {3, high, {}, {{glucogen, 2}}},
    {8, hungry, {}, {{ghrelin, 4}}},
    {8, always, {}, {{ghrelin, -1}}},
    {2, always, {{amino_acids, 8}}, {{muscle, 1}}},
    {2, starved, {{muscle, 1}}, {{amino_acids, 8}}},
    {8, always, {{amino_acids, 1}}, {{glucose, 1}, {ammonia, 1}}},
    {4, always, {{ammonia, 8}}, {{urea, 1}, {co2, 8}}},
    {3, high, {{glucose, 5}, {glucogen, 1}}, {{glycogen, 1}}},
    {3, low, {{glycogen, 4}, {adrenalin, 4}}, {{glucose, 20}}},
    {7, high, {{glucose, 1}, {insulin, 0}}, {{fatty_acids, 1}}},
    {7, always, {{fatty_acids, 2}, {insulin, 2}}, {{triglyceride, 2}}},
    {8, high, {{triglyceride, 2}}, {{adipose, 2}, {leptin, 2}}},
    {8, low, {{adipose, 2}}, {{triglyceride, 2}, {leptin, -16}}},
    {6, low, {{triglyceride, 2}}, {{fatty_acids, 2}}},
    {6, low, {{fatty_acids, 1}, {bile, 1}}, {{glucose, 1}}},
    {8, always, {{glucose, 1}, {adp, 2}}, {{pyruvate, 1}}},
    {8, low, {{pyruvate, 4}, {adp, 8}}, {{glucose, 4}}},
    {8, lactating, {}, {{prolactin, 1}}},
    {8, lactating, {{glucose, 1}, {prolactin, 8}, {water, 8}}, {{milk, 9}}},
    {8, always, {{milk, 1}}, {{glucose, 1}, {water, 1}}},
    {8,
     always,
     {{pyruvate, 1}, {oxygen, 6}, {adp, 38}},
     {{water, 1}, {co2, 6}, {atp, 6}, {heat, 38}}},
    {8, always, {{atp, 38}, {water, 6}}, {{energy, 2}, {adp, 38}, {lactate, 1}}},
    {3, always, {{lactate, 1}, {oxygen, 20}}, {{pyruvate, 1}}},
};
static_assert(sizeof reaction_table / sizeof reaction_table[0] == 29);

// The hormone doses come from the genome instead of the table.
int32_t product_amount(const being* b, const reaction_term& t) {
    // A gene of 0..15 gives a dose of 2..17. For these three the amount in the table only has to
    // be nonzero, because react skips a product whose amount is 0 before asking for the dose.
    switch (t.index) {
    case glucogen:
        return gene_value(b->genetics, gene_glucogen_dose) + 2;
    case adrenalin:
        return gene_value(b->genetics, gene_adrenalin_dose) + 2;
    case insulin:
        return gene_value(b->genetics, gene_insulin_dose) + 2;
    default:
        return t.amount;
    }
}

void react(being* b, const reaction_row& row) {
    uint16_t* m = b->metabolism;
    // All reactants are checked before any is taken, so a row that lacks one leaves every level
    // untouched. This also keeps the unsigned subtraction below from wrapping.
    for (const reaction_term& t : row.reactants) {
        if (t.index != 0 && m[t.index] < t.amount) {
            return;
        }
    }
    for (const reaction_term& t : row.reactants) {
        if (t.index != 0) {
            m[t.index] = static_cast<uint16_t>(m[t.index] - t.amount);
        }
    }
    for (const reaction_term& t : row.products) {
        if (t.index == 0 || t.amount == 0) {
            continue;
        }
        int32_t amount = product_amount(b, t);
        if (amount > 0) {
            // The cap is tested before adding, not after, so a level can end above it: glucose at
            // 999 plus 20 becomes 1019. A product already at its cap is skipped, but the reactants
            // stay spent and the other products still apply.
            if (m[t.index] >= metabolism_cap(b, t.index)) {
                continue;
            }
            m[t.index] = static_cast<uint16_t>(m[t.index] + amount);
        } else {
            // A negative amount stops at 0: ghrelin at 7 with -10 becomes 0, and at 12 becomes 2.
            m[t.index] = (m[t.index] <= -amount) ? 0 : static_cast<uint16_t>(m[t.index] + amount);
        }
        // A lowered ghrelin counts as an applied product too, so digesting protein adds 2 waste,
        // or 1 when the amino acids are at their cap.
        if (row.organ == organ_stomach) {
            m[metabolism_waste]++;
        }
    }
}

// --- the immune system ---

uint8_t* antigen_count(being* b) {
    return b->immune_system + immune_antigen_count;
}
uint8_t* antigen_shape(being* b) {
    return b->immune_system + immune_antigen_shape;
}
uint8_t* antibody_count(being* b) {
    return b->immune_system + immune_antibody_count;
}
uint8_t* antibody_shape(being* b) {
    return b->immune_system + immune_antibody_shape;
}

// A shape with bit (1 << bit) set takes shape XOR bit, any other shape OR bit.  The
// XOR is of the bit's number, not of its value: the population's immune history rests
// on exactly this.
uint8_t shape_flip(uint8_t shape, uint32_t bit) {
    // Shape 8 with bit 3 becomes 8 XOR 3 = 11, while with bit 2, which is clear, it becomes 12.
    // When bit 0 is set and drawn, the XOR is with 0 and the shape stays the same.
    if (shape & (1u << bit)) {
        return static_cast<uint8_t>(shape ^ bit);
    }
    return static_cast<uint8_t>(shape | bit);
}

uint32_t equal_bits(uint8_t a, uint8_t c) {
    // The result is 0 for complementary shapes and 8 for identical ones.
    return 8u - static_cast<uint32_t>(__builtin_popcount(static_cast<uint8_t>(a ^ c)));
}

struct food_row {
    uint16_t amount[5]; // protein, starch, fat, sugar, water
};

// The row number is the `kind` given to food_intake, and the columns follow the order of the
// metabolism entries starting at protein.
const food_row food_table[6] = {
    {{40, 110, 0, 0, 200}}, // vegetation
    {{30, 90, 0, 60, 200}}, // fruit
    {{60, 60, 10, 0, 100}}, // shellfish
    {{40, 40, 0, 0, 40}},   // seaweed
    {{0, 0, 0, 0, 0}},      // bird eggs
    {{0, 0, 0, 0, 0}},      // lizard eggs
};

constexpr uint16_t stomach_cap = 1000;

// Counts cleared two at a time, each pair of shapes taken from the seed words after three
// draws.
void immune_fill_pairs(being* b, int32_t counts, int32_t shapes, int32_t entries) {
    // Only whole pairs are filled, so `entries` must be even or the last entry keeps its old
    // contents.
    uint8_t* immune = b->immune_system;
    for (int32_t i = 0; i < entries / 2; i++) {
        immune[counts + 2 * i] = 0;
        immune[counts + 2 * i + 1] = 0;
        draw_three(b);
        immune[shapes + 2 * i] = static_cast<uint8_t>(b->seed[0]);
        immune[shapes + 2 * i + 1] = static_cast<uint8_t>(b->seed[1]);
    }
}

} // namespace

const char* metabolism_name(int32_t index) {
    if (index < 1 || index >= metabolism_size) {
        return "";
    }
    return metabolism_table[index].name;
}

uint32_t metabolism_height_cm(const being* b) {
    // The result runs from 0 to 2000; the largest product, 65535 × 2000 = 131,070,000, fits in 32
    // bits.
    return uint32_t{b->height} * 2000u / 65535u;
}

uint16_t metabolism_cap(const being* b, int32_t index) {
    // A cap of 0 for an invalid index makes any level count as full.
    if (index < 1 || index >= metabolism_size) {
        return 0;
    }
    if (index == metabolism_lung_capacity) {
        return static_cast<uint16_t>(3u * metabolism_height_cm(b));
    }
    return metabolism_table[index].cap;
}

void metabolism_init(being* b) {
    for (int32_t i = 0; i < metabolism_size; i++) {
        b->metabolism[i] = metabolism_table[i].start;
    }
    // Must follow the loop, which sets this entry to the table's 0. The start is two thirds of the
    // cap: a height result of 1000 gives 2000 of 3000.
    b->metabolism[metabolism_lung_capacity] = static_cast<uint16_t>(2u * metabolism_height_cm(b));
}

void immune_init(being* b) {
    // Antigens come before antibodies because both fills draw from the same seed; swapping them
    // would give every new being other shapes.
    immune_fill_pairs(b, immune_antigen_count, immune_antigen_shape, immune_antigens);
    immune_fill_pairs(b, immune_antibody_count, immune_antibody_shape, immune_antibodies);
}

// --- the per-cycle steps ---

void pregnancy_hormones(being* b, const land* l) {
    if (!genome_female(b->genetics)) {
        return;
    }
    // Dates become a single day count so that the window below works across the end of a
    // millennium. A count of 0 means no conception.
    uint32_t conceived = uint32_t{b->date_of_conception[0]} +
                         uint32_t{days_per_millennium} * b->date_of_conception[1];
    uint32_t now = uint32_t{l->date[0]} + uint32_t{days_per_millennium} * l->date[1];
    uint16_t* m = b->metabolism;
    // The flag holds on the day of conception and the four days after it: conceived on day 10, it
    // is set on days 10 to 14. Prolactin does not decay during that time, because of the early
    // return.
    if (conceived != 0 && conceived <= now && now <= conceived + 4u) {
        m[metabolism_flags] |= metabolism_lactating;
        return;
    }
    m[metabolism_flags] &= static_cast<uint16_t>(~metabolism_lactating);
    if (m[metabolism_prolactin] != 0) {
        m[metabolism_prolactin]--;
    }
}

void appetite_step(being* b) {
    uint16_t* m = b->metabolism;
    // A body frame gene of 7 gives a limit of (35 + 5) × 2 = 80. Leptin of exactly 80 still sets
    // the hunger flag; 81 clears it.
    if ((uint32_t{gene_body_frame(b->genetics)} * 5u + 5u) * 2u < m[metabolism_leptin]) {
        m[metabolism_flags] &= static_cast<uint16_t>(~metabolism_leptin_low);
    } else {
        m[metabolism_flags] |= metabolism_leptin_low;
    }
    bool food = m[metabolism_protein] != 0 || m[metabolism_starch] != 0 || m[metabolism_fat] != 0;
    // Sugar and water do not bring on bile. With food present, bile rises by 8 a step until it
    // reaches its cap; at or above the cap it takes the other branch and falls by 1.
    if (food && m[metabolism_bile] < metabolism_cap(b, metabolism_bile)) {
        m[metabolism_bile] += 8;
    } else if (m[metabolism_bile] != 0) {
        m[metabolism_bile]--;
    }
    if (m[metabolism_glucose] < 100) {
        m[metabolism_flags] |= metabolism_glucose_starved;
    } else {
        m[metabolism_flags] &= static_cast<uint16_t>(~metabolism_glucose_starved);
    }
}

void glucose_step(being* b) {
    uint16_t* m = b->metabolism;
    uint16_t& flags = m[metabolism_flags];
    constexpr uint16_t both = metabolism_glucose_high | metabolism_glucose_low;
    // Genes of 0..15 put the low bound at 200..350 and the high bound below at 500..650. The two
    // ranges cannot cross, so the high and low flags are never set together, and a level between
    // the bounds clears both.
    if (m[metabolism_glucose] < (gene_value(b->genetics, gene_low_glucose) * 5u + 100u) * 2u) {
        flags = static_cast<uint16_t>((flags & ~metabolism_glucose_high) | metabolism_glucose_low);
    } else {
        if ((gene_value(b->genetics, gene_high_glucose) * 5u + 250u) * 2u < m[metabolism_glucose]) {
            flags =
                static_cast<uint16_t>((flags & ~metabolism_glucose_low) | metabolism_glucose_high);
        } else {
            flags &= static_cast<uint16_t>(~both);
        }
        // Adrenalin decays only while glucose is not low.
        if (m[metabolism_adrenalin] != 0) {
            m[metabolism_adrenalin]--;
        }
    }
    // Glucogen and insulin decay whenever glucose is not high, which includes the low case.
    if ((flags & metabolism_glucose_high) == 0) {
        if (m[metabolism_glucogen] != 0) {
            m[metabolism_glucogen]--;
        }
        if (m[metabolism_insulin] != 0) {
            m[metabolism_insulin]--;
        }
    }
}

void reactions_step(being* b) {
    for (const reaction_row& row : reaction_table) {
        if (row.condition == reaction_always || (b->metabolism[metabolism_flags] & row.condition)) {
            react(b, row);
        }
    }
}

void clearance_step(being* b) {
    uint16_t* m = b->metabolism;
    // The urea limit runs from 50 to 110 and the waste limit from 200 to 1160. A level equal to
    // its limit stays; one above it is emptied completely.
    if (gene_value(b->genetics, gene_urea_clearance) * 4u + 50u < m[metabolism_urea]) {
        m[metabolism_urea] = 0;
    }
    if (gene_value(b->genetics, gene_waste_clearance) * 64u + 200u < m[metabolism_waste]) {
        m[metabolism_waste] = 0;
    }
}

void immune_response(being* b) {
    uint8_t* count = antigen_count(b);
    uint8_t* shape = antigen_shape(b);
    uint8_t* body_count = antibody_count(b);
    uint8_t* body_shape = antibody_shape(b);

    // Antibodies fade.
    draw_three(b);
    if (b->seed[0] < 100) {
        // The mask picks entries 0..15, so there must be at least 16 antibodies. In the same way
        // the mask 7 used for antigens needs at least 8 of them.
        uint8_t& fading = body_count[b->seed[1] & 15];
        if (fading != 0) {
            fading--;
        }
    }

    // One antigen meets the antibodies.
    draw_three(b);
    uint32_t i = b->seed[0] & 7u;
    if (count[i] != 0) {
        // The shape changes before the comparison, so the antibodies meet the new shape in this
        // same call.
        if (b->seed[1] < 100) {
            draw_three(b);
            shape[i] = shape_flip(shape[i], b->seed[0] & 7u);
        }
        int32_t best = -1;
        uint32_t best_match = 0;
        int32_t weakest = 0;
        for (int32_t k = 0; k < immune_antibodies; k++) {
            uint32_t match = equal_bits(body_shape[k], shape[i]);
            // The strict comparisons let the first entry win a tie, both for the best match and
            // for the lowest count.
            if (match > best_match) {
                best_match = match;
                best = k;
            }
            if (body_count[k] < body_count[weakest]) {
                weakest = k;
            }
        }
        // Fewer than six equal bits means no antibody recognises the antigen, so it multiplies.
        // This branch also covers `best` still being -1; the other one can use it as an index.
        if (best_match < 6) {
            if (count[i] != 255) {
                count[i]++;
            }
            draw_three(b);
            // The more stored energy, the likelier a new random antibody replaces the weakest one;
            // with none it never happens. The new count is 0..7.
            if (b->seed[0] < b->stored_energy) {
                draw_three(b);
                body_shape[weakest] = static_cast<uint8_t>(b->seed[0]);
                body_count[weakest] = static_cast<uint8_t>(b->seed[1] & 7u);
            }
        } else {
            // The test keeps the sum within 8 bits: with a match of 8, a count of 246 grows to 254
            // and a count of 247 stays. A small count jumps to at least 16, so 3 with a match of 6
            // becomes 16, not 9.
            if (body_count[best] < 255u - best_match) {
                uint32_t grown = body_count[best] + best_match;
                body_count[best] = static_cast<uint8_t>(grown < 16u ? 16u : grown);
            }
            uint32_t honor = b->honor;
            // The antigen loses 1 for honor 0..63, rising to 4 for 192..249, and 2 from 250 on.
            uint32_t r = honor < 250 ? (honor >> 6) + 1u : 2u;
            count[i] = count[i] <= r ? 0 : static_cast<uint8_t>(count[i] - r);
            // The weakest antibody becomes a variant of the best one, starting from a count of 1.
            // When the two are the same entry this is skipped, as it would wipe out the growth
            // just made.
            if (weakest != best) {
                body_count[weakest] = 1;
                draw_three(b);
                body_shape[weakest] = shape_flip(body_shape[best], b->seed[0] & 7u);
            }
        }
    }

    // The load of antigens costs energy.
    uint32_t load = 0;
    uint32_t largest = 0;
    for (int32_t k = 0; k < immune_antigens; k++) {
        load += count[k];
        // The largest shape is taken over all entries, including those with a count of 0.
        if (shape[k] > largest) {
            largest = shape[k];
        }
    }
    draw_three(b);
    // The summed counts set the chance and the largest shape sets the price. Shape 255 costs 65025
    // >> 11 = 31, while shapes up to 45 cost nothing.
    if (b->seed[0] < (load >> 2) && b->stored_energy != 0) {
        uint32_t cost = (largest * largest) >> 11;
        b->stored_energy =
            cost >= b->stored_energy ? 0 : static_cast<uint16_t>(b->stored_energy - cost);
    }
}

// --- food, milk and infection ---

void food_intake(being* b, int32_t kind) {
    if (kind < 0 || kind >= 6) {
        return;
    }
    for (int32_t k = 0; k < 5; k++) {
        uint16_t& level = b->metabolism[metabolism_protein + k];
        // Only the level before the meal is tested, so water at 999 still takes 200 from
        // vegetation and ends at 1199.
        if (level < stomach_cap) {
            level = static_cast<uint16_t>(level + food_table[kind].amount[k]);
        }
    }
}

void milk_transfer(being* child, const land* l, being* mother) {
    uint32_t dose = gene_value(child->genetics, gene_milk_flow) + 1u;
    // Both hearts are charged before the supply is checked, so an attempt that yields no milk has
    // the same effect on them.
    heart_activity(mother, l, -1);
    heart_activity(child, l, -1);
    uint16_t& supply = mother->metabolism[metabolism_milk];
    // The child gets its whole dose of 1..16 or nothing: a supply of 5 does not serve a dose of 6.
    if (supply >= dose) {
        supply = static_cast<uint16_t>(supply - dose);
        uint16_t& drunk = child->metabolism[metabolism_milk];
        drunk = static_cast<uint16_t>(drunk + dose);
    }
}

void immune_infect(being* b, uint8_t kind) {
    draw_three(b);
    if (b->seed[0] >= 100) {
        return;
    }
    uint32_t i = b->seed[1] & 7u;
    if (antigen_count(b)[i] != 0) {
        return;
    }
    draw_three(b);
    // The count can come out as 0. The entry then stays free for a later infection, although its
    // shape has been written.
    antigen_count(b)[i] = static_cast<uint8_t>(b->seed[0] & 7u);
    // The low three bits carry the kind, which must be below 8, and the rest is random. A seed
    // word of 40 with kind 3 gives 9 × 8 + 3 = 75, and 75 & 7 is 3 again. immune_contact relies on
    // this, though a later shape_flip can change those bits.
    antigen_shape(b)[i] = static_cast<uint8_t>((b->seed[1] % 31u) * 8u + kind);
}

// All draws come from the source's seed; the target's is left alone. The source may catch the kind
// here first and then pass it on in the same call.
void immune_contact(uint8_t kind, being* source, being* target) {
    immune_infect(source, kind);
    draw_three(source);
    if (source->seed[0] >= 1000) {
        return;
    }
    draw_three(source);
    uint32_t i = source->seed[0] & 7u;
    if (antigen_count(source)[i] == 0 || (antigen_shape(source)[i] & 7u) != kind) {
        return;
    }
    uint8_t passed = antigen_shape(source)[i];
    for (int32_t j = 0; j < immune_antigens; j++) {
        // Only shapes are compared, so a matching entry with a count of 0 is raised to 1.
        if (antigen_shape(target)[j] == passed) {
            if (antigen_count(target)[j] != 255) {
                antigen_count(target)[j]++;
            }
            return;
        }
    }
    // This word comes from the same draw that chose `i`, as nothing has been drawn since.
    uint32_t m = source->seed[1] & 7u;
    // An entry with a count above 8 is too well established to be replaced. Otherwise only the
    // shape changes and the count stays: an entry at 0 remains at 0 until, for instance, another
    // contact passes the same shape.
    if (antigen_count(target)[m] <= 8) {
        antigen_shape(target)[m] = passed;
    }
}

} // namespace kivaro

#include "sim/entity/metabolism.h"

#include "sim/kivaro/math.h"

namespace kivaro {

namespace {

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

// Counts cleared two at a time, each pair of shapes taken from the seed words after three
// draws.
void immune_fill_pairs(being* b, int32_t counts, int32_t shapes, int32_t entries) {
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
    return uint32_t{b->height} * 2000u / 65535u;
}

uint16_t metabolism_cap(const being* b, int32_t index) {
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
    b->metabolism[metabolism_lung_capacity] = static_cast<uint16_t>(2u * metabolism_height_cm(b));
}

void immune_init(being* b) {
    immune_fill_pairs(b, immune_antigen_count, immune_antigen_shape, immune_antigens);
    immune_fill_pairs(b, immune_antibody_count, immune_antibody_shape, immune_antibodies);
}

} // namespace kivaro

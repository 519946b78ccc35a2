#include "sim/entity/metabolism.h"

#include "sim/kivaro/math.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kivaro {
namespace {

std::vector<uint16_t> draws_from_zero(int n) {
    uint16_t seed[2] = {0, 0};
    std::vector<uint16_t> out;
    for (int i = 0; i < n; i++) {
        out.push_back(math_random(seed));
    }
    return out;
}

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

TEST(ImmuneInit, ThirtySixDrawsFromTheZeroSeed) {
    auto b = std::make_unique<being>();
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

#include "sim/entity/metabolism.h"
#include "sim/entity/physiology.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace kivaro {
namespace {

// A record as creation leaves it before `physiology_init`: everything else is garbage
// here, so the test shows that the init sets every value it owns.
std::unique_ptr<being> garbage_ape(uint16_t height) {
    auto b = std::make_unique<being>();
    std::memset(b.get(), 0xA5, sizeof(being));
    b->height = height;
    b->seed[0] = 4660;
    b->seed[1] = 22136;
    return b;
}

TEST(PhysiologyInit, NewApeCreationValues) {
    for (uint16_t height : {uint16_t{2000}, uint16_t{1}, uint16_t{33000}, uint16_t{65535}}) {
        auto b = garbage_ape(height);
        physiology_init(b.get());
        const uint16_t* m = b->metabolism;
        uint16_t lung = static_cast<uint16_t>(2 * (height * 2000 / 65535));
        EXPECT_EQ(m[metabolism_heart_rate], 1219) << height;
        EXPECT_EQ(m[metabolism_breathing_rate], 167) << height;
        EXPECT_EQ(m[metabolism_thermoregulator], 127) << height;
        EXPECT_EQ(m[metabolism_lung_capacity], lung) << height;
        EXPECT_EQ(metabolism_cap(b.get(), metabolism_lung_capacity), lung / 2 * 3) << height;
        for (int k = 0; k < vessel_count; k++) {
            EXPECT_EQ(b->vessel[k].tone, 127) << k;
            EXPECT_EQ(b->vessel[k].temperature, 37000u) << k;
            EXPECT_EQ(b->vessel[k].resistance, 0u) << k;
            EXPECT_EQ(b->vessel[k].inertance, 0u) << k;
            EXPECT_EQ(b->vessel[k].capacity, 0u) << k;
            EXPECT_EQ(b->vessel[k].flow, 0u) << k;
            EXPECT_EQ(b->vessel[k].volume, 0u) << k;
            EXPECT_EQ(b->vessel[k].pressure, 0u) << k;
        }
        // No draws at creation's last step.
        EXPECT_EQ(b->seed[0], 4660);
        EXPECT_EQ(b->seed[1], 22136);
    }
    // A founder is 2000 high: 61 cm, so lungs of 122.
    auto founder = garbage_ape(2000);
    physiology_init(founder.get());
    EXPECT_EQ(founder->metabolism[metabolism_lung_capacity], 122);
}

TEST(PhysiologyInit, MetabolismStartsFromTheTable) {
    auto b = garbage_ape(2000);
    physiology_init(b.get());
    const uint16_t thousand[] = {metabolism_protein, metabolism_starch, metabolism_fat,
                                 metabolism_water,   metabolism_adp,    metabolism_energy,
                                 metabolism_heat};
    uint16_t expected[metabolism_size] = {};
    for (uint16_t index : thousand) {
        expected[index] = 1000;
    }
    expected[metabolism_heart_rate] = 1219;
    expected[metabolism_breathing_rate] = 167;
    expected[metabolism_thermoregulator] = 127;
    expected[metabolism_lung_capacity] = 122;
    for (int i = 0; i < metabolism_size; i++) {
        EXPECT_EQ(b->metabolism[i], expected[i]) << metabolism_name(i);
    }
}

TEST(PhysiologyInit, VesselTable) {
    struct row {
        int index;
        const char* name;
        uint16_t length, thickness, radius, elasticity, parent;
    };
    const row rows[] = {
        {0, "Ascending Aorta", 204, 163, 1450, 400, 0},
        {6, "Anterior Tibial Artery", 1500, 35, 129, 1600, 5},
        {11, "Left Brachial", 44400, 66, 419, 400, 0},
        {19, "Left Ulnar", 22900, 43, 159, 800, 11},
        {24, "Profundis", 12100, 47, 229, 1600, 4},
        {27, "Proneal", 31300, 35, 129, 1600, 6},
    };
    auto b = garbage_ape(2000);
    physiology_init(b.get());
    for (const row& r : rows) {
        const vessel& v = b->vessel[r.index];
        char name[64];
        vessel_name(r.index, name, sizeof name);
        EXPECT_STREQ(name, r.name);
        EXPECT_EQ(v.length, r.length) << r.name;
        EXPECT_EQ(v.thickness, r.thickness) << r.name;
        EXPECT_EQ(v.radius, r.radius) << r.name;
        EXPECT_EQ(v.elasticity, r.elasticity) << r.name;
        EXPECT_EQ(v.parent, r.parent) << r.name;
    }
    // Every vessel but the first branches from one listed before it.
    for (int k = 1; k < vessel_count; k++) {
        EXPECT_LT(b->vessel[k].parent, k);
    }
}

TEST(VesselName, BoundsAndTruncation) {
    char text[8];
    std::memset(text, 'x', sizeof text);
    vessel_name(28, text, sizeof text);
    EXPECT_STREQ(text, "");
    vessel_name(-1, text, sizeof text);
    EXPECT_STREQ(text, "");
    vessel_name(1, text, sizeof text);
    EXPECT_STREQ(text, "Thoraci");
    char big[32];
    vessel_name(26, big, sizeof big);
    EXPECT_STREQ(big, "Ant Tibial");
}

TEST(VesselRadius, ToneAndHeightScaleTheRadius) {
    vessel v{};
    v.radius = 1450;
    v.tone = 127;
    EXPECT_EQ(vessel_radius(&v, 65535), 1450u);
    EXPECT_EQ(vessel_radius(&v, 2000), 1450u * 2000u / 65535u);
    // Tone above neutral narrows the vessel; the signed quotient rounds toward zero.
    v.tone = 255; // (128 × 1450) / 256 = 725
    EXPECT_EQ(vessel_radius(&v, 65535), 725u);
    v.tone = 1; // (-126 × 1450) / 256 = -713.67 -> -713
    EXPECT_EQ(vessel_radius(&v, 65535), 2163u);
}

} // namespace
} // namespace kivaro

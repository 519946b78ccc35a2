#include "kivaro/island_land.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/physiology.h"
#include "small_world.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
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

// Flat land at height 160 for the tests that need a land: made once for each suite, as
// 36 MB is too much to build per test.  Every test sets the clock, tide and the cells it
// relies on before use.
class PhysiologyLand : public test_world::SmallLand {
  protected:
    static void SetUpTestSuite() {
        SmallLand::SetUpTestSuite();
        flat(160);
    }

    // The land, back at minute 0 of day 30 with tide 128 and no weather.
    static land* shared_land() {
        clock(0, 30, 0);
        world_land->tide_level = 128;
        calm();
        return world_land;
    }
};
using Breathing = PhysiologyLand;
using Circulation = PhysiologyLand;
using HeartActivity = PhysiologyLand;
using PhysiologyCycle = PhysiologyLand;
using Temperature = PhysiologyLand;

std::unique_ptr<being> new_ape(uint16_t height = 2000) {
    auto b = std::make_unique<being>();
    b->height = height;
    b->location[0] = 1000;
    b->location[1] = 2000;
    physiology_init(b.get());
    return b;
}

TEST_F(HeartActivity, ExertionChasesAnAgeTarget) {
    struct row {
        uint16_t heart;
        int32_t level;
        uint16_t today; // days since birth, as the day of millennium 0 or 1
        uint16_t millennium;
        uint16_t expected;
    };
    const row rows[] = {
        {1219, 8, 0, 0, 1498},  // target 2333: a quarter of the gap plus one
        {1219, 16, 0, 0, 1831}, // target 3666
        {3000, 8, 0, 0, 2833},  // above the target it falls back
        {1219, 8, 0, 1, 1486},  // 36400 days old: target 2283
        {1219, 1, 0, 0, 1205},  // target 1166 is below the rate
    };
    for (const row& r : rows) {
        auto b = new_ape();
        land* l = shared_land();
        l->date[0] = r.today;
        l->date[1] = r.millennium;
        b->metabolism[metabolism_heart_rate] = r.heart;
        heart_activity(b.get(), l, r.level);
        EXPECT_EQ(b->metabolism[metabolism_heart_rate], r.expected) << r.heart << " " << r.level;
    }
}

TEST_F(HeartActivity, RestAndCalmingEaseTheRate) {
    struct row {
        uint16_t heart;
        int32_t level;
        uint16_t expected;
    };
    const row rows[] = {
        {1219, 0, 1164}, // ((1219 - 1000) >> 2) + 1 = 55 off
        {1219, -1, 1164}, {1219, -2, 1109},
        {1000, 0, 999},   {999, 0, 999}, // (-1 >> 2) + 1 = 0: the resting rate
        {900, 0, 924},                   // below it the rate climbs back
        {900, -3, 972},
    };
    for (const row& r : rows) {
        auto b = new_ape();
        b->metabolism[metabolism_heart_rate] = r.heart;
        heart_activity(b.get(), shared_land(), r.level);
        EXPECT_EQ(b->metabolism[metabolism_heart_rate], r.expected) << r.heart << " " << r.level;
    }
}

TEST_F(HeartActivity, TonesMoveInOppositeGroupsAndStop) {
    land* l = shared_land();
    auto b = new_ape();
    heart_activity(b.get(), l, 8);
    EXPECT_EQ(b->vessel[0].tone, 129);
    EXPECT_EQ(b->vessel[18].tone, 129);
    EXPECT_EQ(b->vessel[19].tone, 125);
    EXPECT_EQ(b->vessel[27].tone, 125);
    heart_activity(b.get(), l, -1);
    heart_activity(b.get(), l, -1);
    EXPECT_EQ(b->vessel[0].tone, 125);
    EXPECT_EQ(b->vessel[27].tone, 129);

    // From either parity the steps stop once at 254 or more, or at 1 or less, and never
    // leave the byte.
    for (uint16_t start : {uint16_t{127}, uint16_t{128}}) {
        for (int32_t level : {8, -1}) {
            auto a = new_ape();
            for (vessel& v : a->vessel) {
                v.tone = start;
            }
            for (int i = 0; i < 200; i++) {
                heart_activity(a.get(), l, level);
            }
            uint16_t high = start == 127 ? 255 : 254;
            uint16_t low = start == 127 ? 1 : 0;
            EXPECT_EQ(a->vessel[0].tone, level > 0 ? high : low) << start << " " << level;
            EXPECT_EQ(a->vessel[27].tone, level > 0 ? low : high) << start << " " << level;
        }
    }

    // At rest every tone steps once towards the thermoregulator.
    auto c = new_ape();
    c->vessel[0].tone = 130;
    c->vessel[1].tone = 120;
    c->metabolism[metabolism_thermoregulator] = 127;
    heart_activity(c.get(), l, 0);
    EXPECT_EQ(c->vessel[0].tone, 129);
    EXPECT_EQ(c->vessel[1].tone, 121);
    EXPECT_EQ(c->vessel[2].tone, 127);
}

TEST(VesselUpdate, FlowVolumeAndPressure) {
    struct row {
        uint32_t flow, q, inertance, resistance, volume, capacity;
        uint32_t new_flow, new_volume, pressure;
    };
    const row rows[] = {
        // Rising flow: inertia adds (20 × 50 × 1000 / 30) / 1000 = 33.
        {10, 30, 50, 4096, 0, 100, 10, 20, 43},
        // Falling flow: -100 takes the pressure below 1, which reads as 0.
        {30, 10, 50, 4096, 50, 100, 30, 30, 0},
        // No old flow, no inertia; a full vessel does not fill.
        {0, 10, 50, 4096, 0, 0, 10, 0, 10},
        // The signed quotient that overflows, INT_MIN / -1, takes its wrapped value.
        {0xEFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0, 0, 0xFFFFFFEBu, 0, 0},
    };
    for (const row& r : rows) {
        vessel v{};
        v.flow = r.flow;
        v.inertance = r.inertance;
        v.resistance = r.resistance;
        v.volume = r.volume;
        v.capacity = r.capacity;
        vessel_update(&v, r.q);
        EXPECT_EQ(v.flow, r.new_flow) << r.flow << " -> " << r.q;
        EXPECT_EQ(v.volume, r.new_volume) << r.flow << " -> " << r.q;
        EXPECT_EQ(v.pressure, r.pressure) << r.flow << " -> " << r.q;
    }
}

TEST_F(Circulation, NewApeFirstTwoCycles) {
    // Figures of the wrapped 32-bit model: vessel 0's length 6 × 2076654080 wraps to
    // 3869989888 before the divide by its area squared, giving 109 rather than 353.
    struct row {
        int vessel;
        uint32_t resistance, inertance, capacity, flow, volume, pressure;
    };
    const row first[] = {
        {0, 109, 238, 1, 32, 20, 0},
        {1, 303, 42394, 0, 12, 0, 0},
        {5, 49818, 2062102, 2, 7, 20, 85},
        {7, 1284, 17332, 1, 12, 20, 3},
        {11, 3392, 724250, 0, 11, 0, 9},
        {19, 840227, 3298050, 0, 5, 0, 1025},
        {27, 4113167, 8057812, 1, 1, 20, 1004},
    };
    const row second[] = {
        {0, 109, 238, 1, 6, 20, 0},
        {1, 303, 42394, 0, 6, 0, 22827},
        {5, 49818, 2062102, 2, 38, 20, 67588},
        {7, 1284, 17332, 1, 5, 20, 9013},
        {11, 3392, 724250, 0, 3, 0, 4396},
        {19, 840227, 3298050, 0, 1, 0, 0},
        {27, 4113167, 8057812, 1, 30, 20, 0},
    };
    auto b = new_ape();
    land* l = shared_land();
    for (const auto* rows : {first, second}) {
        circulation_cycle(b.get(), l);
        for (int i = 0; i < 7; i++) {
            const row& r = rows[i];
            const vessel& v = b->vessel[r.vessel];
            EXPECT_EQ(v.resistance, r.resistance) << r.vessel;
            EXPECT_EQ(v.inertance, r.inertance) << r.vessel;
            EXPECT_EQ(v.capacity, r.capacity) << r.vessel;
            EXPECT_EQ(v.flow, r.flow) << r.vessel;
            EXPECT_EQ(v.volume, r.volume) << r.vessel;
            EXPECT_EQ(v.pressure, r.pressure) << r.vessel;
        }
    }
    // Each circulation starts with a resting heart: 1219, 1164, 1122.
    EXPECT_EQ(b->metabolism[metabolism_heart_rate], 1122);
}

// The ape of `new_ape` stands in weather cell (7, 15) and map cell (15, 31).
int32_t& ape_weather_pressure(land* l) {
    return l->weather_pressure[15 * 256 + 7];
}
uint8_t& ape_ground(land* l) {
    return l->topography[31 * 512 + 15];
}

TEST_F(Temperature, LandAtBodyTemperatureKeepsTheVesselsThere) {
    land* l = shared_land();
    // At minute 0 of day 30 the land is 13957 - pressure / 32: this pressure makes it 37000.
    ape_weather_pressure(l) = -737376;
    auto b = new_ape();
    for (int cycle = 0; cycle < 2000; cycle++) {
        uint32_t mean = temperature_cycle(b.get(), l);
        EXPECT_NEAR(mean, 37000.0, 700.0) << cycle;
        for (int k = 0; k < vessel_count; k++) {
            ASSERT_NEAR(b->vessel[k].temperature, 37000.0, 700.0) << cycle << " " << k;
            if (cycle >= 100) {
                ASSERT_EQ(b->vessel[k].temperature, 37000u) << cycle << " " << k;
            }
        }
    }
    // The thermoregulator climbed until the core, (194 × 5 + 17865) × 2 - 167 × 4, is warm.
    EXPECT_EQ(b->metabolism[metabolism_thermoregulator], 194);
}

TEST_F(Temperature, WaterCoolsTheOuterVesselsFaster) {
    land* l = shared_land(); // 13957 at the ape: a cool day
    const uint32_t on_land[vessel_count] = {35981, 36137, 36214, 36252, 36270, 36279, 36284,
                                            36137, 36214, 33741, 33673, 33673, 33774, 33774,
                                            32693, 32693, 32663, 32663, 32663, 29991, 30915,
                                            30943, 30943, 30957, 30964, 30968, 30969, 30969};
    const uint32_t in_water[vessel_count] = {35856, 35950, 35997, 36020, 36031, 36037, 36040,
                                             35950, 35997, 28844, 28809, 28809, 28862, 28862,
                                             26179, 26179, 26167, 26167, 26167, 19430, 21215,
                                             21227, 21227, 21232, 21235, 21237, 21237, 21237};
    for (bool water : {false, true}) {
        uint8_t ground = ape_ground(l);
        if (water) {
            ape_ground(l) = 100;
        }
        auto b = new_ape();
        uint32_t mean = temperature_cycle(b.get(), l);
        ape_ground(l) = ground;
        const uint32_t* expected = water ? in_water : on_land;
        for (int k = 0; k < vessel_count; k++) {
            EXPECT_EQ(b->vessel[k].temperature, expected[k]) << water << " " << k;
        }
        EXPECT_EQ(mean, water ? 31522u : 34619u);
        EXPECT_EQ(b->metabolism[metabolism_thermoregulator], 128);
    }
}

TEST_F(Breathing, OxygenCarbonDioxideAndRates) {
    struct row {
        const char* what;
        int32_t pressure;
        uint32_t mean;
        int32_t set_index[3];
        uint16_t set_value[3];
        uint16_t oxygen, co2, breathing, lungs, adp, water, heat;
    };
    const int32_t o2 = metabolism_oxygen, co2 = metabolism_co2, rate = metabolism_breathing_rate,
                  lung = metabolism_lung_capacity, adp = metabolism_adp, water = metabolism_water,
                  heat = metabolism_heat;
    const row rows[] = {
        {"new ape", 0, 37000, {}, {}, 153, 0, 167, 122, 1000, 1000, 999},
        {"out of breath and warm", 0, 37001, {co2}, {1500}, 153, 1423, 197, 137, 1000, 1000, 999},
        {"cold", 0, 36999, {rate, lung}, {200, 130}, 241, 0, 190, 120, 1000, 1000, 999},
        {"cold at the smallest lungs", 0, 36999, {}, {}, 153, 0, 167, 112, 1000, 1000, 999},
        {"floors", 0, 37000, {adp, water, heat}, {100, 0, 0}, 153, 0, 167, 122, 200, 200, 0},
        {"oxygen at its cap", 0, 37000, {o2}, {1000}, 1000, 0, 167, 122, 1000, 1000, 999},
        {"high pressure", 65536, 37000, {co2}, {300}, 115, 242, 167, 122, 1000, 1000, 999},
    };
    land* l = shared_land();
    for (const row& r : rows) {
        auto b = new_ape();
        for (int i = 0; i < 3; i++) {
            if (r.set_index[i] != 0) {
                b->metabolism[r.set_index[i]] = r.set_value[i];
            }
        }
        ape_weather_pressure(l) = r.pressure;
        breathing_cycle(b.get(), l, r.mean);
        const uint16_t* m = b->metabolism;
        EXPECT_EQ(m[o2], r.oxygen) << r.what;
        EXPECT_EQ(m[co2], r.co2) << r.what;
        EXPECT_EQ(m[rate], r.breathing) << r.what;
        EXPECT_EQ(m[lung], r.lungs) << r.what;
        EXPECT_EQ(m[adp], r.adp) << r.what;
        EXPECT_EQ(m[water], r.water) << r.what;
        EXPECT_EQ(m[heat], r.heat) << r.what;
    }
}

TEST_F(PhysiologyCycle, ADayOfANewApeStaysInRange) {
    land* l = shared_land();
    auto b = new_ape();
    b->stored_energy = 3855;
    for (int minute = 0; minute < 1440; minute++) {
        l->time = static_cast<uint16_t>(minute);
        physiology_cycle(b.get(), l);
    }
    const uint16_t* m = b->metabolism;
    EXPECT_EQ(m[metabolism_heart_rate], 999); // at rest every cycle
    EXPECT_GE(m[metabolism_breathing_rate], 167);
    EXPECT_LE(m[metabolism_breathing_rate], 310);
    EXPECT_GE(m[metabolism_thermoregulator], 55);
    EXPECT_LE(m[metabolism_thermoregulator], 200);
    for (const vessel& v : b->vessel) {
        EXPECT_GE(v.temperature, 20000u);
        EXPECT_LE(v.temperature, 40000u);
    }
    // The body pass draws on the ape's stream through the immune response alone: the same
    // start gives the same ape.
    auto again = new_ape();
    again->stored_energy = 3855;
    for (int minute = 0; minute < 1440; minute++) {
        l->time = static_cast<uint16_t>(minute);
        physiology_cycle(again.get(), l);
    }
    EXPECT_EQ(std::memcmp(again.get(), b.get(), sizeof(being)), 0);
}

// An ape of random bytes up to its brain, with a damaged arterial tree: each parent is
// the table's, another vessel, the vessel itself, one just past the last or any 16-bit
// value, so that trees with cycles, self-parents and lost branches all occur.  Half the
// apes have an ordinary height.
void random_ape(being* b, const being& table, std::mt19937& random) {
    std::memset(b, 0, sizeof(being));
    auto* bytes = reinterpret_cast<uint8_t*>(b);
    for (size_t i = 0; i < offsetof(being, brain); i++) {
        bytes[i] = static_cast<uint8_t>(random());
    }
    if (random() % 2 == 0) {
        b->height = static_cast<uint16_t>(1000 + random() % 4000);
    }
    uint32_t damage = random() % 9; // in eighths: from an intact tree to no table parent
    for (int k = 0; k < vessel_count; k++) {
        uint16_t& parent = b->vessel[k].parent;
        if (random() % 8 >= damage) {
            parent = table.vessel[k].parent;
            continue;
        }
        switch (random() % 4) {
        case 0:
            parent = static_cast<uint16_t>(random() % vessel_count);
            break;
        case 1:
            parent = static_cast<uint16_t>(k);
            break;
        case 2:
            parent = static_cast<uint16_t>(vessel_count + random() % 4);
            break;
        default:
            parent = static_cast<uint16_t>(random());
            break;
        }
    }
}

// Listing each vessel's children first, the walks of the tree leave every byte of the ape
// as the literal scans of all 28 vessels do, on a real island at random times.
TEST_F(PhysiologyCycle, TreeWalksMatchTheLiteralScans) {
    using step = uint32_t (*)(being*, const land*);
    struct form {
        const char* name;
        step fast;
        step reference;
    };
    const form forms[] = {
        {"circulation", [](being* b, const land* l) { return (circulation_cycle(b, l), 0u); },
         [](being* b, const land* l) { return (circulation_cycle_reference(b, l), 0u); }},
        {"temperature", temperature_cycle, temperature_cycle_reference},
        {"body pass", [](being* b, const land* l) { return (physiology_cycle(b, l), 0u); },
         [](being* b, const land* l) { return (physiology_cycle_reference(b, l), 0u); }},
    };
    std::unique_ptr<land> island = make_island(12345, 54321);
    std::mt19937 random(1729);
    auto table = new_ape();
    auto fast = std::make_unique<being>();
    auto reference = std::make_unique<being>();
    for (int a = 0; a < 3000; a++) {
        island->time = static_cast<uint16_t>(random() % 1440);
        island->date[0] = static_cast<uint16_t>(random() % days_per_millennium);
        island->date[1] = static_cast<uint16_t>(random() % 4);
        random_ape(fast.get(), *table, random);
        const form& f = forms[a % 3];
        std::memcpy(reference.get(), fast.get(), sizeof(being));
        // A few cycles in a row, so later cycles start from what the walks left.
        for (int cycle = 0; cycle < 3; cycle++) {
            uint32_t fast_mean = f.fast(fast.get(), island.get());
            uint32_t reference_mean = f.reference(reference.get(), island.get());
            ASSERT_EQ(fast_mean, reference_mean) << f.name << " ape " << a << " cycle " << cycle;
            ASSERT_EQ(std::memcmp(fast.get(), reference.get(), sizeof(being)), 0)
                << f.name << " ape " << a << " cycle " << cycle;
        }
    }
}

} // namespace
} // namespace kivaro

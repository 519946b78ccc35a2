// The world is a pure function of its seed: these fingerprints freeze what a seed makes.
// A change to any of them changes every world users have ever made from that seed, so
// one may move only with a deliberate change to how worlds are made.
#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kivaro {
namespace {

uint64_t fingerprint(const void* data, size_t bytes, uint64_t hash = 14695981039346656037ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; i++) {
        hash = (hash ^ p[i]) * 1099511628211ull;
    }
    return hash;
}

TEST(Golden, CreationOfSeed42) {
    world w;
    const ape_array* g = &w.apes;
    ASSERT_NE(sim_init(&w, 42, init_start, display_area_size, map_frame_offset), nullptr);
    const land* l = g->land;
    EXPECT_EQ(g->num, 162u);
    EXPECT_EQ(l->genetics[0], 554);
    EXPECT_EQ(l->genetics[1], 5655);
    EXPECT_EQ(fingerprint(l->topography, sizeof(l->topography)), 640261593308652562ull);
    EXPECT_EQ(fingerprint(l->weather_pressure, sizeof(l->weather_pressure)),
              1530670913164573295ull);
    EXPECT_EQ(fingerprint(g->beings, size_t{g->num} * being_size), 14356856866928411450ull);
}

} // namespace
} // namespace kivaro

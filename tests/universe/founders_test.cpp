/*
 * Founds worlds from fixed seeds with sim_init and checks the first apes: their number,
 * uniqueness, starting values, places and dependence on the seed. The tests share one
 * heap-allocated world, and each remakes it with init_new before reading anything, so they do not
 * depend on each other's order. Expected places come from replaying the random stream by hand, so
 * a change in the number or order of draws during creation fails here.
 */
#include "sim/entity/ape.h"
#include "sim/entity/names.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/math.h"
#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kivaro {
namespace {

// Draws on a founder's own stream before its placement begins: 6 + 3, two programs of
// 43 × 11, registers 3 × 4, probes 16 × 14, heading 1, then 3 discarded.
constexpr int draws_before_attempts = 6 + 3 + 2 * 473 + 12 + 224 + 1 + 3;

void advance(uint16_t* seed, int n) {
    for (int i = 0; i < n; i++) {
        (void)math_random(seed);
    }
}

class Founders : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        w = new world;
        ASSERT_NE(sim_init(w, 20240601, init_start, display_area_size, map_frame_offset), nullptr);
    }
    static void TearDownTestSuite() {
        delete w;
        w = nullptr;
    }
    // Runs before each test, not once per suite, so every test starts with this world as the
    // current one.
    void SetUp() override { world_make_current(w); }
    static world* w;

    // Returns a copy of the records in use, which stays comparable after the next sim_init
    // overwrites the same world.
    static std::vector<uint8_t> founders_bytes() {
        const ape_array* g = &w->apes;
        const auto* first = reinterpret_cast<const uint8_t*>(g->beings);
        return std::vector<uint8_t>(first, first + size_t{g->num} * being_size);
    }
};

world* Founders::w = nullptr;

TEST_F(Founders, AQuarterOfTheCapacityWithUniqueGenomesAndNames) {
    ASSERT_NE(sim_init(w, 20240601, init_new, display_area_size, map_frame_offset), nullptr);
    const ape_array* g = &w->apes;
    // A quarter of 648 is the 162 expected below.
    EXPECT_EQ(g->max, 648u);
    ASSERT_EQ(g->num, 162u);
    EXPECT_EQ(g->select, &g->beings[0]);
    // Sets drop duplicates, so a size of 162 means that no two founders match. Names count as
    // pairs: two apes may share a first name or a family name, but not both.
    std::set<std::vector<uint32_t>> genomes;
    std::set<std::pair<uint16_t, uint16_t>> names;
    for (uint32_t i = 0; i < g->num; i++) {
        const being& b = g->beings[i];
        genomes.insert(std::vector<uint32_t>(b.genetics, b.genetics + 4));
        names.insert({ape_first_name_code(&b), ape_family_name_code(&b)});
        EXPECT_EQ(b.stored_energy, 3855);
        EXPECT_EQ(b.height, 2000);
    }
    EXPECT_EQ(genomes.size(), 162u);
    EXPECT_EQ(names.size(), 162u);
    // The slots past the founders hold no ape.
    const being& next = g->beings[162];
    EXPECT_EQ(next.stored_energy, 0);
    EXPECT_EQ(ape_first_name_code(&next), 0);
}

TEST_F(Founders, EachStandsOnTheFirstDryAttemptOrTheTwentieth) {
    const uint32_t seed = 777;
    ASSERT_NE(sim_init(w, seed, init_new, display_area_size, map_frame_offset), nullptr);
    const ape_array* g = &w->apes;
    const land* l = g->land;
    // The world's stream: four draws for the land, then three before each founder.
    uint16_t local[2] = {static_cast<uint16_t>(seed >> 16), static_cast<uint16_t>(seed)};
    advance(local, 4);
    int in_water = 0;
    for (uint32_t d = 0; d < g->num; d++) {
        advance(local, 3);
        // The founder draws from a copy, so its own draws leave the world's stream alone. Founder
        // 0 starts from the state after 4 + 3 = 7 draws, founder 1 after 10.
        uint16_t s[2] = {local[0], local[1]};
        // Skips 1195 draws; one too many or too few would shift every expected place.
        advance(s, draws_before_attempts);
        uint16_t x = 0;
        uint16_t y = 0;
        // If all twenty attempts are wet, x and y keep the last one.
        for (int attempt = 0; attempt < 20; attempt++) {
            // x must be drawn before y. The mask keeps 0 to 32767, and the shift by 6 turns that
            // into a tile from 0 to 511: x = 130, y = 64 is column 2, row 1.
            x = math_random(s) & 32767;
            y = math_random(s) & 32767;
            // Ground exactly at tide level counts as dry.
            if (l->topography[(y >> 6) * map_dimension + (x >> 6)] >= l->tide_level) {
                break;
            }
        }
        EXPECT_EQ(g->beings[d].location[0], x) << d;
        EXPECT_EQ(g->beings[d].location[1], y) << d;
        in_water += l->topography[(y >> 6) * map_dimension + (x >> 6)] < l->tide_level;
    }
    EXPECT_LT(in_water, 5);
}

TEST_F(Founders, SameSeedSameApesOtherSeedOthers) {
    ASSERT_NE(sim_init(w, 4242, init_new, display_area_size, map_frame_offset), nullptr);
    std::vector<uint8_t> first = founders_bytes();
    ASSERT_NE(sim_init(w, 4243, init_new, display_area_size, map_frame_offset), nullptr);
    std::vector<uint8_t> other = founders_bytes();
    // Founding another seed's world in between shows that nothing left over from it reaches the
    // founders.
    ASSERT_NE(sim_init(w, 4242, init_new, display_area_size, map_frame_offset), nullptr);
    std::vector<uint8_t> again = founders_bytes();
    EXPECT_EQ(first.size(), size_t{162} * being_size);
    EXPECT_TRUE(first == again);
    // Must hold before the loop, which indexes both copies by the same offsets.
    ASSERT_EQ(other.size(), first.size());
    const ape_array* g = &w->apes;
    for (uint32_t i = 0; i < g->num; i++) {
        EXPECT_NE(
            std::memcmp(&first[size_t{i} * being_size], &other[size_t{i} * being_size], being_size),
            0)
            << i;
    }
}

TEST_F(Founders, TheFirstApeIsSelectedWithANoticeInConsoleMode) {
    error_set_console_mode(true);
    ::testing::internal::CaptureStdout();
    uint8_t* block = sim_init(w, 99, init_new, display_area_size, map_frame_offset);
    std::string printed = ::testing::internal::GetCapturedStdout();
    // Switched off before the assertions, since a failing ASSERT returns at once and would leave
    // the mode on for later tests.
    error_set_console_mode(false);
    ASSERT_NE(block, nullptr);
    const ape_array* g = &w->apes;
    ASSERT_EQ(g->select, &g->beings[0]);
    char name[full_name_bytes];
    ape_name_text(g->select, name);
    EXPECT_EQ(printed, std::string("External Action -> Watching ") + name + "\n");

    ::testing::internal::CaptureStdout();
    // With the mode off, the same seed must print nothing.
    ASSERT_NE(sim_init(w, 99, init_new, display_area_size, map_frame_offset), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

} // namespace
} // namespace kivaro

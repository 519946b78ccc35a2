/*
 * Pins exact integer results of the random generator, the sine table, the turning of angles and
 * the line walk, so that a change of rounding shows at once. The random tests pass a two-word seed
 * that a draw advances in place. The line tests pass a walk as the context of record_point, which
 * stores the points and steps it is given and ends the walk by returning 1.
 */
#include "sim/kivaro/math.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kivaro {
namespace {

std::vector<uint16_t> draws(uint16_t s0, uint16_t s1, int n) {
    uint16_t seed[2] = {s0, s1};
    std::vector<uint16_t> out;
    for (int i = 0; i < n; i++) {
        out.push_back(math_random(seed));
    }
    return out;
}

TEST(MathRandom, KnownSequences) {
    EXPECT_EQ(draws(0, 0, 6), (std::vector<uint16_t>{0, 53288, 0, 47164, 26644, 13322}));
    EXPECT_EQ(draws(4660, 22136, 5), (std::vector<uint16_t>{22136, 24418, 42102, 35783, 55804}));
}

// The state (0, 0) is no dead end: KnownSequences draws 0 from it and then 53288.
TEST(MathRandom, SeedOneZeroFallsToZero) {
    uint16_t seed[2] = {1, 0};
    EXPECT_EQ(math_random(seed), 0);
    EXPECT_EQ(seed[0], 0);
    EXPECT_EQ(seed[1], 0);
    EXPECT_EQ(math_random(nullptr), 0);
}

// A full turn is 256 units, so 64 is a quarter turn, where sine peaks and cosine is 0.
TEST(MathSine, TableEntries) {
    const std::pair<int, int32_t> cases[] = {{0, 0},    {1, 659},     {2, 1318},   {3, 1977},
                                             {4, 2634}, {16, 10286},  {32, 19007}, {64, 26880},
                                             {128, 0},  {192, -26880}};
    for (auto [angle, value] : cases) {
        EXPECT_EQ(math_sine(static_cast<uint8_t>(angle)), value) << "angle " << angle;
    }
    EXPECT_EQ(math_cosine(0), 26880);
    EXPECT_EQ(math_cosine(64), 0);
}

TEST(MathTurnTowards, Directions) {
    const int32_t up[2] = {0, 1000};
    const int32_t left[2] = {-1000, 0};
    const int32_t diagonal[2] = {1000, 1000};
    EXPECT_EQ(math_turn_towards(up, 0), 64);
    EXPECT_EQ(math_turn_towards(left, 0), 128);
    EXPECT_EQ(math_turn_towards(diagonal, 0), 33);
    EXPECT_EQ(math_turn_towards(nullptr, 37), 37);
}

struct walk {
    std::vector<std::pair<int, int>> points;
    std::vector<std::pair<int, int>> steps;
    size_t stop_after = 1000;
};

uint8_t record_point(int32_t x, int32_t y, int32_t sx, int32_t sy, void* context) {
    auto* w = static_cast<walk*>(context);
    w->points.emplace_back(x, y);
    w->steps.emplace_back(sx, sy);
    return w->points.size() >= w->stop_after ? 1 : 0;
}

TEST(MathLine, WalksEveryPoint) {
    walk w;
    EXPECT_EQ(math_line(0, 0, 3, -1, record_point, &w), 0);
    EXPECT_EQ(w.points, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, -1}, {3, -1}}));
    // A step holds the signs of the whole delta, not the last move: y is still 0 at (1, 0), yet
    // its step is -1.
    EXPECT_EQ(w.steps, (std::vector<std::pair<int, int>>{{0, 0}, {1, -1}, {1, -1}, {1, -1}}));

    walk steep;
    EXPECT_EQ(math_line(5, 5, -2, 7, record_point, &steep), 0);
    // The longer axis sets the count: 7 moves and the starting point make 8.
    ASSERT_EQ(steep.points.size(), 8u);
    EXPECT_EQ(steep.points.back(), (std::pair<int, int>{3, 12}));
}

TEST(MathLine, EmptyDeltaAndStops) {
    walk once;
    EXPECT_EQ(math_line(4, 9, 0, 0, record_point, &once), 0);
    EXPECT_EQ(once.points.size(), 1u);

    walk stopped;
    stopped.stop_after = 2;
    EXPECT_EQ(math_line(0, 0, 10, 0, record_point, &stopped), 1);
    EXPECT_EQ(stopped.points.size(), 2u);

    EXPECT_EQ(math_line(0, 0, 1, 1, nullptr, nullptr), 1);
}

} // namespace
} // namespace kivaro

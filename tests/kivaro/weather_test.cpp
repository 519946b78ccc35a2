#include "sim/kivaro/land.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

namespace kivaro {
namespace {

// A land with a flat island at sea level, calm air and the clock at noon.  The record
// is too large for the stack; each test gets its own.
class Calm : public ::testing::Test {
  protected:
    void SetUp() override {
        l = std::make_unique<land>();
        std::memset(l->topography, 128, sizeof(l->topography));
        l->time = 720;
        l->date[0] = 30;
    }
    void set_clock(uint32_t time, uint32_t day, uint32_t millennium) {
        l->time = static_cast<uint16_t>(time);
        l->date[0] = static_cast<uint16_t>(day);
        l->date[1] = static_cast<uint16_t>(millennium);
    }
    uint8_t& height(int32_t row, int32_t column) {
        return l->topography[row * map_dimension + column];
    }
    int32_t& pressure(int32_t row, int32_t column) {
        return l->weather_pressure[row * weather_dimension + column];
    }
    uint16_t source(int32_t row, int32_t column) const {
        return l->weather_source[row * weather_dimension + column];
    }
    std::unique_ptr<land> l;
};

// --- clock and tide ---

TEST_F(Calm, ClockRollsOverMinutesDaysAndMillennia) {
    const struct {
        uint16_t time, day, millennium;
        uint16_t next_time, next_day, next_millennium;
    } steps[] = {
        {5, 5, 5, 6, 5, 5},        {1438, 7, 0, 1439, 7, 0},
        {1439, 7, 0, 0, 8, 0},     {1439, 36398, 3, 0, 36399, 3},
        {1439, 36399, 3, 0, 0, 4}, {1439, 36399, 65535, 0, 0, 0},
    };
    for (auto s : steps) {
        set_clock(s.time, s.day, s.millennium);
        land_cycle(l.get());
        EXPECT_EQ(l->time, s.next_time) << s.time << " " << s.day << "/" << s.millennium;
        EXPECT_EQ(l->date[0], s.next_day) << s.time << " " << s.day << "/" << s.millennium;
        EXPECT_EQ(l->date[1], s.next_millennium) << s.time << " " << s.day << "/" << s.millennium;
    }
}

TEST_F(Calm, TideFollowsTheClock) {
    const struct {
        uint16_t time, day, millennium;
        uint8_t tide;
    } cases[] = {
        {0, 30, 0, 132},     // lunar 25, daily 0, yearly 21: 128 + 15477/3360 + 13249/13440
        {720, 30, 0, 133},   //
        {0, 0, 40, 134},     // the last millennium whose minute count fits a signed 32-bit value
        {600, 100, 41, 123}, // the count has wrapped negative; its remainders are negative
        {1439, 36399, 65535, 129}, //
    };
    for (auto c : cases) {
        set_clock(c.time, c.day, c.millennium);
        land_tide(l.get());
        EXPECT_EQ(l->tide_level, c.tide) << c.time << " " << c.day << "/" << c.millennium;
    }

    // land_cycle sets the tide of the minute it moves to.
    set_clock(719, 30, 0);
    land_cycle(l.get());
    EXPECT_EQ(l->tide_level, 133);
}

TEST_F(Calm, TideStaysInItsRangeForEveryMillennium) {
    for (uint32_t millennium = 0; millennium < 65536; millennium += 257) {
        for (uint32_t day = 0; day < days_per_millennium; day += 1213) {
            for (uint32_t time = 0; time < minutes_per_day; time += 41) {
                set_clock(time, day, millennium);
                land_tide(l.get());
                ASSERT_GE(l->tide_level, 118) << time << " " << day << "/" << millennium;
                ASSERT_LE(l->tide_level, 138) << time << " " << day << "/" << millennium;
            }
        }
    }
}

// --- weather ---

TEST_F(Calm, WeatherInitDerivesTheSourceFromTheHeights) {
    // A sunken island at height 0 with three raised weather cells (2 × 2 map cells
    // each): two gentle ones, one at the corner of the torus, and one steep one.
    std::memset(l->topography, 0, sizeof(l->topography));
    auto raise = [&](int32_t row, int32_t column, uint8_t h) {
        height(2 * row, 2 * column) = h;
        height(2 * row, 2 * column + 1) = h;
        height(2 * row + 1, 2 * column) = h;
        height(2 * row + 1, 2 * column + 1) = h;
    };
    raise(10, 20, 10);    // block sum 40
    raise(0, 0, 10);      // block sum 40, its neighbours wrap
    raise(100, 100, 255); // block sum 1020
    weather_init(l.get());

    const struct {
        int32_t row, column;
        uint16_t value;
    } cells[] = {
        {10, 20, 512},     {10, 21, 472},     {10, 19, 552},   {11, 20, 472},
        {9, 20, 552},      {0, 1, 472},       {0, 255, 552},   {1, 0, 472},
        {255, 0, 552},     {100, 101, 65028}, // 512 − 1020, kept modulo 65536
        {101, 100, 65028}, {100, 99, 1532},   {99, 100, 1532}, {50, 50, 512},
    };
    for (auto c : cells) {
        EXPECT_EQ(source(c.row, c.column), c.value) << "row " << c.row << " column " << c.column;
    }
}

TEST_F(Calm, WeatherOnAFlatIslandStaysCalm) {
    pressure(7, 7) = 12345; // cleared first
    weather_init(l.get());
    for (int32_t k = 0; k < weather_area; k++) {
        ASSERT_EQ(l->weather_source[k], 512) << "cell " << k;
        ASSERT_EQ(l->weather_pressure[k], 0) << "cell " << k;
    }
}

TEST_F(Calm, WeatherCycleSweepsInPlace) {
    // One high cell and one strong source.  The sweep reads the cells west and north of
    // each cell with the values this sweep already gave them; a sweep over a copy would
    // give (5, 7) −16 and (200, 101) −16 instead.
    std::fill(std::begin(l->weather_source), std::end(l->weather_source), uint16_t{512});
    pressure(5, 5) = 1 << 20;
    l->weather_source[200 * weather_dimension + 100] = 1024;
    weather_cycle(l.get());

    const struct {
        int32_t row, column, value;
    } cells[] = {
        {0, 0, -16},     {0, 1, -17},     {4, 5, -4113},   {5, 4, -4113}, {5, 5, 1048527},
        {5, 6, 4079},    {5, 7, -1},      {6, 5, 4079},    {7, 5, -1},    {200, 100, 495},
        {200, 101, -15}, {201, 100, -15}, {255, 255, -16},
    };
    for (auto c : cells) {
        EXPECT_EQ(pressure(c.row, c.column), c.value) << "row " << c.row << " column " << c.column;
    }
}

TEST_F(Calm, WeatherAtReadsThePhaseAndThePressure) {
    const struct {
        uint16_t time;
        int32_t pressure, code;
    } cases[] = {
        {720, 32768, weather_day_clear},  {720, 32769, weather_day_cloudy},
        {720, 98304, weather_day_cloudy}, {720, 98305, weather_day_rain},
        {720, -1, weather_unknown},       {720, -2, weather_day_clear},
        {0, 32769, weather_night_cloudy}, {1439, 98305, weather_night_rain},
        {351, 0, weather_night_clear},    {352, 98305, weather_dawn_dusk},
        {383, -1, weather_dawn_dusk},     {384, 0, weather_day_clear},
        {1151, 98305, weather_day_rain},  {1152, 0, weather_dawn_dusk},
        {1183, 32769, weather_dawn_dusk}, {1184, 0, weather_night_clear},
    };
    for (auto c : cases) {
        l->time = c.time;
        pressure(3, 5) = c.pressure;
        // Row from y, column from x: every point of the weather cell reads it.
        EXPECT_EQ(weather_at(3 * 128, 5 * 128, l.get()), c.code)
            << "minute " << c.time << " pressure " << c.pressure;
        EXPECT_EQ(weather_at(3 * 128 + 127, 5 * 128 + 127, l.get()), c.code)
            << "minute " << c.time << " pressure " << c.pressure;
    }
    l->time = 720;
    pressure(3, 5) = 98305;
    EXPECT_EQ(weather_at(5 * 128, 3 * 128, l.get()), weather_day_clear);
    EXPECT_EQ(weather_at(4 * 128, 5 * 128, l.get()), weather_day_clear);
}

TEST_F(Calm, WeatherGradientWrapsOnlyAtTheEndsOfTheField) {
    pressure(10, 20) = 500;
    pressure(10, 19) = 200;
    pressure(9, 20) = -300;
    pressure(5, 0) = 1000;
    pressure(4, 255) = 400; // before (5, 0) in row order
    pressure(5, 255) = 7;   // the same row's far end: not read
    pressure(4, 0) = -50;
    pressure(0, 0) = 10;
    pressure(255, 255) = 3; // before the first cell: the last cell
    pressure(255, 0) = 20;  // above row 0: row 255

    const struct {
        int32_t row2, column2, west, north;
    } cases[] = {
        {20, 40, 300, 800}, {21, 41, 300, 800}, // both map cells of one weather cell
        {10, 0, 600, 1050}, {0, 0, 7, -10},     {1, 1, 7, -10},
    };
    for (auto c : cases) {
        int32_t west = 0;
        int32_t north = 0;
        weather_gradient(c.row2, c.column2, l.get(), &west, &north);
        EXPECT_EQ(west, c.west) << "row2 " << c.row2 << " column2 " << c.column2;
        EXPECT_EQ(north, c.north) << "row2 " << c.row2 << " column2 " << c.column2;
    }

    int32_t west = 99;
    int32_t north = 99;
    weather_gradient(20, 40, l.get(), nullptr, &north);
    weather_gradient(20, 40, l.get(), &west, nullptr);
    EXPECT_EQ(west, 99);
    EXPECT_EQ(north, 99);
}

// --- land queries ---

TEST_F(Calm, TemperatureFollowsSeasonHourAndPressure) {
    const struct {
        uint16_t time, day, millennium;
        int32_t pressure, temperature;
    } cases[] = {
        {0, 0, 0, 64, 13643},    // new year's midnight, the coldest
        {0, 0, 0, -33, 13646},   // −33 / 32 truncates to −1
        {720, 182, 0, 0, 24716}, // midsummer noon
        {720, 182, 0, -100000, 27841},  {0, 0, 40, 0, 13645},
        {1439, 36399, 65535, 0, 17665}, // the minute count wraps, read unsigned
    };
    for (auto c : cases) {
        set_clock(c.time, c.day, c.millennium);
        pressure(12, 34) = c.pressure;
        EXPECT_EQ(land_temperature(l.get(), 34, 12), c.temperature)
            << c.time << " " << c.day << "/" << c.millennium << " pressure " << c.pressure;
    }
}

TEST_F(Calm, SlopeLooksEastAndSouthAndWraps) {
    height(3, 5) = 140;
    height(3, 6) = 130;
    height(4, 5) = 150;
    height(511, 511) = 100;
    height(511, 0) = 90;
    height(0, 511) = 110;

    const struct {
        uint16_t x, y;
        int32_t height, east, south;
    } cases[] = {
        {5 * 64, 3 * 64, 140, 10, -10},
        {5 * 64 + 63, 3 * 64 + 63, 140, 10, -10},
        {32767, 32767, 100, 10, -10},
        {0, 0, 128, 0, 0},
    };
    for (auto c : cases) {
        const uint16_t location[2] = {c.x, c.y};
        int32_t slope[2] = {-7, -7};
        int32_t z = -7;
        land_slope(location, slope, &z, l.get());
        EXPECT_EQ(z, c.height) << "x " << c.x << " y " << c.y;
        EXPECT_EQ(slope[0], c.east) << "x " << c.x << " y " << c.y;
        EXPECT_EQ(slope[1], c.south) << "x " << c.x << " y " << c.y;
    }

    const uint16_t location[2] = {5 * 64, 3 * 64};
    int32_t slope[2] = {-7, -7};
    int32_t z = -7;
    land_slope(location, slope, nullptr, l.get()); // the height is optional
    EXPECT_EQ(slope[0], 10);
    slope[0] = -7;
    land_slope(nullptr, slope, &z, l.get());
    land_slope(location, nullptr, &z, l.get());
    land_slope(location, slope, &z, nullptr);
    EXPECT_EQ(z, -7);
    EXPECT_EQ(slope[0], -7);
}

TEST_F(Calm, OperatorTermsOnFlatHighAndShoreLand) {
    height(50, 50) = 200;   // a hill top; both slopes fall by 72
    height(200, 300) = 120; // a shore cell
    height(200, 301) = 124;
    height(201, 300) = 126;

    const struct {
        int32_t x, y;
        const char* code;
        int32_t value;
    } cases[] = {
        {10, 10, "......", 0}, // no term counted
        {10, 10, "+.....", 0},
        {10, 10, ".+....", 64},
        {10, 10, "..+...", 64},
        {10, 10, "...+..", 128},
        {10, 10, "....+.", 128},
        {10, 10, ".....+", 6},
        {10, 10, "-.....", 256},
        {10, 10, ".-+.+-", 96}, // bush: salt '-' on the shore counts and
                                // adds nothing
        {50, 50, "+.....", 10368},
        {50, 50, ".+...-", 156}, // salt '-' off the shore is neither
                                 // added nor counted
        {50, 50, ".+...+", 0},   // salt '+' off the shore wipes the total
        {300, 200, ".....+", 116},
        {300, 200, "+.....", 52},
        {300, 200, "....+.", 144},
        {300, 200, "-++.-+", 112}, // seaweed
        {522, 10, ".+....", 64},   // columns wrap
    };
    for (auto c : cases) {
        EXPECT_EQ(land_operator(l.get(), c.x, c.y, c.code), c.value)
            << "x " << c.x << " y " << c.y << " " << c.code;
    }
    EXPECT_EQ(land_operator(l.get(), 10, 10, nullptr), 0);
    EXPECT_EQ(land_operator(l.get(), 10, 10, biology_codes[biology_bush]), 96);
    EXPECT_EQ(land_operator(l.get(), 300, 200, biology_codes[biology_seaweed]), 112);
}

TEST_F(Calm, MovingSunShinesOnlyInDaylightAndDimsWithTheWeather) {
    // A slope rising to the east at map cell (100, 100), in weather cell (50, 50).
    height(100, 100) = 140;
    height(100, 101) = 150;
    height(101, 100) = 140;

    const struct {
        uint16_t time;
        int32_t pressure;
        int32_t sun, with_water; // "...+.." and "..++.."
    } cases[] = {
        {720, 0, 202, 127},     {720, 32769, 185, 118}, // clear, cloudy
        {720, 98305, 174, 113}, {720, -1, 231, 141}, // rain; the unknown weather's −1 remainder
        {352, 0, 144, 98},      {1183, 0, 139, 95},  // dawn and dusk count as daylight
        {351, 0, 0, 52},        {0, 0, 0, 52},       // night: skipped and not counted
    };
    for (auto c : cases) {
        l->time = c.time;
        pressure(50, 50) = c.pressure;
        EXPECT_EQ(land_operator(l.get(), 100, 100, "...+.."), c.sun)
            << "minute " << c.time << " pressure " << c.pressure;
        EXPECT_EQ(land_operator(l.get(), 100, 100, "..++.."), c.with_water)
            << "minute " << c.time << " pressure " << c.pressure;
    }
}

TEST_F(Calm, InterpolatedOperatorBlendsTheFourNeighbours) {
    height(19, 10) = 160;  // north of map cell (10, 20): height term 100
    height(20, 9) = 192;   // west: 144
    height(20, 511) = 224; // west of column 0: 196
    height(20, 10) = 255;  // the cell itself plays no part

    const struct {
        int32_t x, y, value;
    } cases[] = {
        {640, 1280, 122}, // (100 + 144) / 2
        {640 + 32, 1280 + 16, 97},
        {640 + 63, 1280 + 63, 64},
        {0, 1280, 130}, // (64 + 196) / 2
    };
    for (auto c : cases) {
        EXPECT_EQ(land_operator_interpolated(l.get(), c.x, c.y, ".+...."), c.value)
            << "x " << c.x << " y " << c.y;
    }
}

} // namespace
} // namespace kivaro

// Every form of the weather sweep against the literal row-by-row sweep: same field in,
// same bytes out, cycle after cycle.
#include "sim/kivaro/weather_sweep.h"

#include "sim/kivaro/land.h"
#include "test_context.h"

#include "kivaro/island_land.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kivaro {
namespace {

constexpr int32_t bound = 1 << 27; // the 32-bit sweep takes pressures in [-bound, bound)

// A debug build asserts that the sum of a field fits 32 bits, as every field an island
// makes does; fields beyond that are swept in release builds only.
#if defined(NDEBUG)
constexpr bool sum_asserted = false;
#else
constexpr bool sum_asserted = true;
#endif

bool sum_fits(const int32_t* pressure) {
    int64_t sum = 0;
    for (int32_t k = 0; k < weather_area; k++) {
        sum += pressure[k];
    }
    return sum >= INT32_MIN && sum <= INT32_MAX;
}

const char* sweep_name(weather_sweep sweep) {
    switch (sweep) {
    case weather_sweep_portable:
        return "portable";
    case weather_sweep_sse2:
        return "sse2";
    case weather_sweep_avx2:
        return "avx2";
    default:
        return "?";
    }
}

// A weather field: what a sweep reads and writes.
struct field {
    std::vector<int32_t> pressure = std::vector<int32_t>(weather_area);
    std::vector<uint16_t> source = std::vector<uint16_t>(weather_area);
};

// One land swept by the literal form and one per available form, run in lockstep from
// the same field.  The land records are large, so one set serves a whole test.
class Lockstep {
  public:
    Lockstep() {
        reference_ = std::make_unique<land>();
        for (int32_t s = 0; s < weather_sweeps; s++) {
            auto sweep = static_cast<weather_sweep>(s);
            if (weather_sweep_available(sweep)) {
                forms_.push_back({sweep, std::make_unique<land>()});
            }
        }
    }

    void start(const field& f) {
        put(reference_.get(), f);
        for (auto& form : forms_) {
            put(form.l.get(), f);
        }
    }
    const land* reference() const { return reference_.get(); }

    // Whether a cycle may run on the field in this build.
    bool runnable() const { return !sum_asserted || sum_fits(reference_->weather_pressure); }

    // Runs `cycles` cycles; after each, every form must hold the literal form's bytes.  A
    // debug build stops early where the field's sum has left 32 bits.
    void run(int32_t cycles, const std::string& label) {
        for (int32_t n = 0; n < cycles && runnable(); n++) {
            weather_cycle_reference(reference_.get());
            for (auto& form : forms_) {
                ASSERT_EQ(weather_cycle_with(form.l.get(), form.sweep), 0);
                ASSERT_EQ(first_difference(form.l.get()), -1)
                    << label << ": the " << sweep_name(form.sweep) << " sweep differs after cycle "
                    << n + 1;
            }
        }
    }

    size_t forms() const { return forms_.size(); }

  private:
    struct form {
        weather_sweep sweep;
        std::unique_ptr<land> l;
    };

    static void put(land* l, const field& f) {
        std::copy(f.pressure.begin(), f.pressure.end(), l->weather_pressure);
        std::copy(f.source.begin(), f.source.end(), l->weather_source);
    }

    // The first cell whose pressure differs from the literal form's, or -1.
    int32_t first_difference(const land* l) const {
        if (std::memcmp(l->weather_pressure, reference_->weather_pressure,
                        sizeof(l->weather_pressure)) == 0) {
            return -1;
        }
        for (int32_t k = 0; k < weather_area; k++) {
            if (l->weather_pressure[k] != reference_->weather_pressure[k]) {
                ADD_FAILURE() << "row " << k / weather_dimension << " column "
                              << k % weather_dimension << ": " << l->weather_pressure[k]
                              << " where the literal sweep gives "
                              << reference_->weather_pressure[k];
                return k;
            }
        }
        return -1;
    }

    std::unique_ptr<land> reference_;
    std::vector<form> forms_;
};

TEST(WeatherSweep, EveryBuildHasThePortableAndTheBestForm) {
    EXPECT_TRUE(weather_sweep_available(weather_sweep_portable));
#if defined(__x86_64__)
    EXPECT_TRUE(weather_sweep_available(weather_sweep_sse2));
#endif
    EXPECT_TRUE(weather_sweep_available(weather_sweep_best()));
    EXPECT_FALSE(weather_sweep_available(weather_sweeps));
}

TEST(WeatherSweep, AnUnavailableFormIsReportedAndLeavesTheFieldAlone) {
    test_context context;
    auto l = std::make_unique<land>();
    l->weather_pressure[77] = 1234;
    l->weather_source[77] = 9999;
    EXPECT_EQ(weather_cycle_with(l.get(), weather_sweeps), -1);
    EXPECT_EQ(error_count(&context.errors), 1);
    EXPECT_EQ(l->weather_pressure[77], 1234);
    EXPECT_EQ(l->weather_pressure[78], 0);
}

// --- random fields ---

struct random_case {
    const char* name;
    int32_t low, high; // pressures drawn uniformly from [low, high]
    bool balanced;     // the second half of the field mirrors the first, bits inverted
    uint16_t source_low, source_high;
    bool fits; // whether the lanes sweep it in 32 bits at first
};

// A balanced field sums to -32768 however large its cells.  The scaled mean reaches its
// bound of ±2^29 only when the sum of the field is near ±2^37.
const random_case random_cases[] = {
    {"calm", -200000, 200000, false, 0, 1024, true},
    {"full source range", -200000, 200000, false, 0, 65535, true},
    {"pressures at the bound", -bound, bound - 1, true, 0, 65535, true},
    {"high mean inside the bound", (1 << 21) - (1 << 18) - (1 << 26),
     (1 << 21) - (1 << 18) + (1 << 26), false, 65535, 65535, true},
    {"high mean past the bound", (1 << 21) + (1 << 18) - (1 << 26),
     (1 << 21) + (1 << 18) + (1 << 26), false, 65535, 65535, false},
    {"low mean inside the bound", -(1 << 21) + (1 << 18) - (1 << 26),
     -(1 << 21) + (1 << 18) + (1 << 26), false, 0, 0, true},
    {"whole 32-bit range", INT32_MIN, INT32_MAX, true, 0, 65535, false},
    {"near the 32-bit limits", INT32_MAX - 65536, INT32_MAX, true, 65535, 65535, false},
    {"just past the bound", bound, bound + 4096, true, 512, 512, false},
};

// A test name from a case name: letters and digits kept, everything else an underscore.
template <class Case> std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(),
        [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
}

void PrintTo(const random_case& c, std::ostream* out) {
    *out << c.name;
}

class WeatherSweepRandom : public ::testing::TestWithParam<random_case> {};

TEST_P(WeatherSweepRandom, EveryFormGivesTheLiteralBytes) {
    const random_case& c = GetParam();
    std::mt19937 draw(20260101u + static_cast<uint32_t>(c.low));
    std::uniform_int_distribution<int32_t> pressure(c.low, c.high);
    std::uniform_int_distribution<int32_t> source(c.source_low, c.source_high);
    field f;
    for (int32_t k = 0; k < weather_area; k++) {
        f.pressure[k] = pressure(draw);
        f.source[k] = static_cast<uint16_t>(source(draw));
    }
    if (c.balanced) {
        for (int32_t k = 0; k < weather_area / 2; k++) {
            f.pressure[weather_area - 1 - k] = ~f.pressure[k];
        }
    }
    Lockstep lockstep;
    lockstep.start(f);
    if (!lockstep.runnable()) {
        GTEST_SKIP() << "the sum of the field leaves 32 bits, which a debug build asserts";
    }
    EXPECT_EQ(weather_sweep_fits(lockstep.reference()), c.fits) << c.name;
    lockstep.run(12, c.name);
}

INSTANTIATE_TEST_SUITE_P(Fields, WeatherSweepRandom, ::testing::ValuesIn(random_cases),
                         case_name<random_case>);

// --- shaped fields ---

// Fields whose pattern pushes one neighbour of the sweep to its extreme: waves along the
// anti-diagonals, so that a cell's west and north neighbours are high where its east and
// south ones are low; lone cells at the corners and at the seams between the lanes'
// chunks; single rows and columns at the edges of the torus.
struct shaped_case {
    const char* name;
    std::function<int32_t(int32_t row, int32_t column)> pressure;
    std::function<uint16_t(int32_t row, int32_t column)> source;
    bool fits;
};

int32_t diagonal_wave(int32_t row, int32_t column) {
    const int32_t wave[4] = {bound - 1, 0, -bound, 0};
    return wave[(row + column) & 3];
}

// The place of (row, column) in the list of seam cells, or -1.
int32_t seam(int32_t row, int32_t column) {
    const int32_t cells[][2] = {{0, 0},    {0, 255}, {255, 0}, {255, 255}, {0, 31},   {0, 32},
                                {7, 63},   {8, 64},  {3, 127}, {4, 128},   {100, 0},  {100, 255},
                                {255, 77}, {254, 1}, {1, 254}, {128, 191}, {129, 192}};
    for (int32_t k = 0; k < static_cast<int32_t>(std::size(cells)); k++) {
        if (cells[k][0] == row && cells[k][1] == column) {
            return k;
        }
    }
    return -1;
}

const shaped_case shaped_cases[] = {
    {"diagonal waves at the bound", diagonal_wave, [](int32_t, int32_t) { return uint16_t{65535}; },
     true},
    {"diagonal waves past the bound",
     [](int32_t row, int32_t column) { return diagonal_wave(row, column) * 4; },
     [](int32_t, int32_t) { return uint16_t{65535}; }, false},
    {"seams", [](int32_t row, int32_t column) { return seam(row, column) >= 0 ? 1 << 20 : -3; },
     [](int32_t row, int32_t column) { return uint16_t(seam(row, column) >= 0 ? 65535 : 512); },
     true},
    {"seams at the 32-bit limits",
     [](int32_t row, int32_t column) {
         // Nine highest and eight lowest: the sum stays within 32 bits.
         int32_t k = seam(row, column);
         return k < 0 ? 0 : k % 2 == 0 ? INT32_MAX : INT32_MIN;
     },
     [](int32_t row, int32_t) { return uint16_t(row & 1 ? 65535 : 0); }, false},
    {"edge rows and columns",
     [](int32_t row, int32_t column) {
         return (row == 0 || row == 255) ? 90000 : (column == 0 || column == 255) ? -90000 : 0;
     },
     [](int32_t row, int32_t column) { return uint16_t(512 + row - column); }, true},
};

void PrintTo(const shaped_case& c, std::ostream* out) {
    *out << c.name;
}

class WeatherSweepShaped : public ::testing::TestWithParam<shaped_case> {};

TEST_P(WeatherSweepShaped, EveryFormGivesTheLiteralBytes) {
    const shaped_case& c = GetParam();
    field f;
    for (int32_t r = 0; r < weather_dimension; r++) {
        for (int32_t col = 0; col < weather_dimension; col++) {
            f.pressure[r * weather_dimension + col] = c.pressure(r, col);
            f.source[r * weather_dimension + col] = c.source(r, col);
        }
    }
    Lockstep lockstep;
    lockstep.start(f);
    ASSERT_TRUE(lockstep.runnable());
    EXPECT_EQ(weather_sweep_fits(lockstep.reference()), c.fits) << c.name;
    lockstep.run(12, c.name);
}

INSTANTIATE_TEST_SUITE_P(Fields, WeatherSweepShaped, ::testing::ValuesIn(shaped_cases),
                         case_name<shaped_case>);

// --- islands ---

// An island's weather: its field as world creation settles it with the fastest form,
// and as 512 literal cycles from calm settle it.
struct island_weather {
    field created;
    field literal;
};

island_weather settled_island(uint16_t word0, uint16_t word1) {
    std::unique_ptr<land> l = make_island(word0, word1);
    auto take = [&l](field* f) {
        std::copy(std::begin(l->weather_pressure), std::end(l->weather_pressure),
                  f->pressure.begin());
        std::copy(std::begin(l->weather_source), std::end(l->weather_source), f->source.begin());
    };
    island_weather weather;
    take(&weather.created);
    std::memset(l->weather_pressure, 0, sizeof(l->weather_pressure));
    for (int32_t n = 0; n < 512; n++) {
        weather_cycle_reference(l.get());
    }
    take(&weather.literal);
    return weather;
}

struct island_seed {
    uint16_t word0, word1;
};

const island_seed island_seeds[] = {{12345, 54321}, {1, 2}, {0xBEEF, 0x0042}};

std::string seed_name(const ::testing::TestParamInfo<island_seed>& info) {
    return std::to_string(info.param.word0) + "_" + std::to_string(info.param.word1);
}

class WeatherSweepIsland : public ::testing::TestWithParam<island_seed> {};

TEST_P(WeatherSweepIsland, EveryFormSettlesAndCarriesOnWithTheLiteralBytes) {
    field settled = settled_island(GetParam().word0, GetParam().word1).literal;
    Lockstep lockstep;
    // From calm, as world creation starts, through the settling and on.
    field calm = settled;
    std::fill(calm.pressure.begin(), calm.pressure.end(), 0);
    lockstep.start(calm);
    lockstep.run(600, "from calm");
    lockstep.start(settled);
    EXPECT_TRUE(weather_sweep_fits(lockstep.reference()));
    lockstep.run(200, "settled");
}

// weather_init settles with the fastest form; the field is the literal one.
TEST_P(WeatherSweepIsland, WorldCreationSettlesTheLiteralField) {
    island_weather weather = settled_island(GetParam().word0, GetParam().word1);
    EXPECT_EQ(weather.created.pressure, weather.literal.pressure);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WeatherSweepIsland, ::testing::ValuesIn(island_seeds), seed_name);

// A long life of the weather: 20,000 cycles, about two weeks of simulated time.
class WeatherSweepIslandLong : public ::testing::TestWithParam<island_seed> {};

TEST_P(WeatherSweepIslandLong, TwentyThousandCyclesKeepTheLiteralBytes) {
    Lockstep lockstep;
    lockstep.start(settled_island(GetParam().word0, GetParam().word1).literal);
    lockstep.run(20000, "long run");
}

INSTANTIATE_TEST_SUITE_P(Seeds, WeatherSweepIslandLong, ::testing::ValuesIn(island_seeds),
                         seed_name);

} // namespace
} // namespace kivaro

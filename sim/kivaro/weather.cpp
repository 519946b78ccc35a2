// The air-pressure field: the land disturbs it through `weather_source`, and each cycle
// spreads the disturbance across the island.

#include "sim/kivaro/land.h"

#include "sim/kivaro/error.h"
#include "sim/kivaro/weather_front.h"
#include "sim/kivaro/weather_sweep.h"

#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kivaro {

namespace {

constexpr int32_t weather_mask = weather_dimension - 1;
constexpr int32_t weather_settle_cycles = 512;
constexpr int32_t rain_pressure = 98304;  // above: rain
constexpr int32_t cloud_pressure = 32768; // above: cloud

int32_t weather_index(int32_t row, int32_t column) {
    return (row & weather_mask) * weather_dimension + (column & weather_mask);
}

// The mean pressure, scaled: the sum of every cell shifted right by 8.
int32_t weather_average(const int32_t* pressure) {
    // Summed wide: a loaded or unusual field could pass the 32-bit range, where the sum of
    // a generated island's field stays far inside it.
    int64_t sum = 0;
    for (int32_t k = 0; k < weather_area; k++) {
        sum += pressure[k];
    }
    return weather_average_of(sum);
}

// Lanes of the compiler's own vectors: the front on any machine the compiler targets,
// in whatever vector unit it has there, and a second implementation of the lane set that
// the vector forms are held against.
struct lanes_portable {
    static constexpr int32_t width = 4;
    using vec = int32_t __attribute__((vector_size(16)));
    using unsigned_vec = uint32_t __attribute__((vector_size(16)));

    static vec load(const int32_t* p) {
        vec r;
        std::memcpy(&r, p, sizeof(r));
        return r;
    }
    static void store(int32_t* p, vec x) { std::memcpy(p, &x, sizeof(x)); }
    static vec load_source(const uint16_t* p) { return vec{p[0], p[1], p[2], p[3]}; }
    static vec broadcast(int32_t value) { return vec{value, value, value, value}; }
    // Adds wrap, as in the vector units: the survey adds whatever a field holds.
    static vec add(vec a, vec b) {
        return reinterpret_cast<vec>(reinterpret_cast<unsigned_vec>(a) +
                                     reinterpret_cast<unsigned_vec>(b));
    }
    static vec sub(vec a, vec b) {
        return reinterpret_cast<vec>(reinterpret_cast<unsigned_vec>(a) -
                                     reinterpret_cast<unsigned_vec>(b));
    }
    static vec bit_or(vec a, vec b) { return a | b; }
    static vec select(vec mask, vec a, vec b) { return (mask & a) | (~mask & b); }
    static vec shift_right_8(vec a) { return a >> 8; }
    // Only source values, 0..65535, are shifted left.
    static vec shift_left_8(vec a) { return a << 8; }
    static vec shift_in_first(vec a, int32_t first) { return vec{first, a[0], a[1], a[2]}; }
    static vec shift_in_last(vec a, int32_t last) { return vec{a[1], a[2], a[3], last}; }
    static int64_t sum_lanes(vec a) { return int64_t{a[0]} + a[1] + a[2] + a[3]; }
    static void transpose(vec* m) {
        const vec a = m[0], b = m[1], c = m[2], d = m[3];
        m[0] = vec{a[0], b[0], c[0], d[0]};
        m[1] = vec{a[1], b[1], c[1], d[1]};
        m[2] = vec{a[2], b[2], c[2], d[2]};
        m[3] = vec{a[3], b[3], c[3], d[3]};
    }
};

#if defined(__SSE2__)
// Four lanes of the x86-64 baseline.
struct lanes_sse2 {
    static constexpr int32_t width = 4;
    using vec = __m128i;

    static vec load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const vec*>(p)); }
    static void store(int32_t* p, vec x) { _mm_storeu_si128(reinterpret_cast<vec*>(p), x); }
    static vec load_source(const uint16_t* p) {
        vec four = _mm_loadl_epi64(reinterpret_cast<const vec*>(p));
        return _mm_unpacklo_epi16(four, _mm_setzero_si128());
    }
    static vec broadcast(int32_t value) { return _mm_set1_epi32(value); }
    static vec add(vec a, vec b) { return _mm_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm_sub_epi32(a, b); }
    static vec bit_or(vec a, vec b) { return _mm_or_si128(a, b); }
    static vec select(vec mask, vec a, vec b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    static vec shift_right_8(vec a) { return _mm_srai_epi32(a, 8); }
    static vec shift_left_8(vec a) { return _mm_slli_epi32(a, 8); }
    static vec shift_in_first(vec a, int32_t first) {
        return _mm_or_si128(_mm_slli_si128(a, 4), _mm_cvtsi32_si128(first));
    }
    static vec shift_in_last(vec a, int32_t last) {
        return _mm_or_si128(_mm_srli_si128(a, 4), _mm_slli_si128(_mm_cvtsi32_si128(last), 12));
    }
    static int64_t sum_lanes(vec a) {
        int32_t v[width];
        store(v, a);
        return int64_t{v[0]} + v[1] + v[2] + v[3];
    }
    static void transpose(vec* m) {
        vec t0 = _mm_unpacklo_epi32(m[0], m[1]);
        vec t1 = _mm_unpackhi_epi32(m[0], m[1]);
        vec t2 = _mm_unpacklo_epi32(m[2], m[3]);
        vec t3 = _mm_unpackhi_epi32(m[2], m[3]);
        m[0] = _mm_unpacklo_epi64(t0, t2);
        m[1] = _mm_unpackhi_epi64(t0, t2);
        m[2] = _mm_unpacklo_epi64(t1, t3);
        m[3] = _mm_unpackhi_epi64(t1, t3);
    }
};
#endif

} // namespace

int32_t weather_average_of(int64_t sum) {
    assert(sum >= INT32_MIN && sum <= INT32_MAX);
    return static_cast<int32_t>(sum >> 8);
}

void weather_init(land* l) {
    int32_t* pressure = l->weather_pressure;
    uint16_t* source = l->weather_source;
    std::memset(pressure, 0, sizeof(l->weather_pressure));
    std::memset(source, 0, sizeof(l->weather_source));
    // The pressure field holds the 2 × 2 height sums of the topography meanwhile.
    const uint8_t* t = l->topography;
    for (int32_t r = 0; r < weather_dimension; r++) {
        for (int32_t c = 0; c < weather_dimension; c++) {
            const uint8_t* top = t + 2 * r * map_dimension + 2 * c;
            pressure[r * weather_dimension + c] =
                top[0] + top[1] + top[map_dimension] + top[map_dimension + 1];
        }
    }
    for (int32_t r = 0; r < weather_dimension; r++) {
        for (int32_t c = 0; c < weather_dimension; c++) {
            int32_t sum = pressure[weather_index(r, c + 1)] - pressure[weather_index(r, c - 1)] +
                          pressure[weather_index(r + 1, c)] - pressure[weather_index(r - 1, c)] +
                          512;
            // Stored modulo 65536 and read back unsigned.
            source[r * weather_dimension + c] = static_cast<uint16_t>(sum);
        }
    }
    std::memset(pressure, 0, sizeof(l->weather_pressure));
    for (int32_t n = 0; n < weather_settle_cycles; n++) {
        weather_cycle(l);
    }
}

void weather_cycle_reference(land* l) {
    int32_t* p = l->weather_pressure;
    const uint16_t* source = l->weather_source;
    int64_t average = weather_average(p);
    // In place: the cells to the west and north were already updated in this sweep and
    // are read with their new values.  That drift is part of the weather's character.
    for (int32_t r = 0; r < weather_dimension; r++) {
        const int32_t* above = p + ((r - 1) & weather_mask) * weather_dimension;
        int32_t* row = p + r * weather_dimension;
        const int32_t* below = p + ((r + 1) & weather_mask) * weather_dimension;
        for (int32_t c = 0; c < weather_dimension; c++) {
            int64_t change = int64_t{row[(c - 1) & weather_mask]} - row[(c + 1) & weather_mask] +
                             above[c] - below[c] +
                             (int64_t{source[r * weather_dimension + c]} - 512) * 256 - average;
            row[c] = static_cast<int32_t>(row[c] + (change >> 8));
        }
    }
}

bool weather_sweep_available(weather_sweep sweep) {
    switch (sweep) {
    case weather_sweep_portable:
        return true;
    case weather_sweep_sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case weather_sweep_avx2:
        return weather_front_avx2_available();
    default:
        return false;
    }
}

weather_sweep weather_sweep_best() {
    if (weather_sweep_available(weather_sweep_avx2)) {
        return weather_sweep_avx2;
    }
    if (weather_sweep_available(weather_sweep_sse2)) {
        return weather_sweep_sse2;
    }
    return weather_sweep_portable;
}

int32_t weather_cycle_with(land* l, weather_sweep sweep) {
    if (!weather_sweep_available(sweep)) {
        return KIVARO_ERROR("Weather sweep not available on this processor");
    }
    switch (sweep) {
#if defined(__SSE2__)
    case weather_sweep_sse2:
        front_cycle<lanes_sse2>(l);
        break;
#endif
    case weather_sweep_avx2:
        weather_front_avx2(l);
        break;
    default:
        front_cycle<lanes_portable>(l);
        break;
    }
    return 0;
}

void weather_cycle(land* l) {
    weather_cycle_with(l, weather_sweep_best());
}

bool weather_sweep_fits(const land* l) {
    int32_t average = 0;
    return front_fits(front_survey<lanes_portable>(l->weather_pressure), &average);
}

int32_t weather_at(int32_t y, int32_t x, const land* l) {
    int32_t phase = l->time / 32;
    if (phase == 11 || phase == 36) {
        return weather_dawn_dusk;
    }
    int32_t base = (phase >= 12 && phase <= 35) ? weather_day_clear : weather_night_clear;
    int32_t p = l->weather_pressure[weather_index(y / 128, x / 128)];
    if (p == -1) {
        return weather_unknown;
    }
    if (p > rain_pressure) {
        return base + 2;
    }
    if (p > cloud_pressure) {
        return base + 1;
    }
    return base;
}

void weather_gradient(int32_t row2, int32_t column2, const land* l, int32_t* west, int32_t* north) {
    if (west == nullptr || north == nullptr) {
        return;
    }
    int32_t r = (row2 >> 1) & weather_mask;
    int32_t c = (column2 >> 1) & weather_mask;
    int32_t k = r * weather_dimension + c;
    const int32_t* p = l->weather_pressure;
    // The cell before in row order: for column 0 the last cell of the row above, and for
    // the very first cell the last cell of the field.  The cell above row 0 is row 255.
    uint32_t here = static_cast<uint32_t>(p[k]);
    uint32_t before = static_cast<uint32_t>(p[(k - 1) & (weather_area - 1)]);
    uint32_t above = static_cast<uint32_t>(p[weather_index(r - 1, c)]);
    *west = static_cast<int32_t>(here - before);
    *north = static_cast<int32_t>(here - above);
}

} // namespace kivaro

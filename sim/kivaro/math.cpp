/*
 * Supplies integer building blocks: a two-word random stream, sine and cosine, a search for a
 * vector's direction and a walk along a line. Floating point serves only to fill the sine table
 * during static initialization; afterwards the table is just read, by the two lookups and, through
 * them, by the direction search. The random stream and the line walk do not use it.
 */
#include "sim/kivaro/math.h"

#include <array>
#include <cmath>

namespace kivaro {

namespace {

// Entry i = 26880 × sin(2πi/256) truncated toward zero.
const std::array<int32_t, 256> sine_table = [] {
    std::array<int32_t, 256> table{};
    for (int i = 0; i < 256; i++) {
        table[i] = static_cast<int32_t>(std::trunc(26880.0 * std::sin(2.0 * M_PI * i / 256.0)));
    }
    // The exact quarter points: sin(π) and sin(2π) come out as tiny nonzero doubles.
    table[0] = 0;
    table[64] = 26880;
    table[128] = 0;
    table[192] = -26880;
    return table;
}();

// Dot product of the vector with the direction of `angle`, largest where the two line up: (10, 0)
// scores 10 * 840 = 8400 at angle 0 and 0 at angle 64.
int32_t turn_score(const int32_t* vector, uint8_t angle) {
    if (vector == nullptr) {
        return 0;
    }
    // The products stay within ±2^31 for the vectors the simulation hands in; the sum is
    // taken in 64 bits and narrowed so that no signed overflow can occur.
    int64_t score = int64_t{vector[0]} * (math_cosine(angle) / 32) +
                    int64_t{vector[1]} * (math_sine(angle) / 32);
    return static_cast<int32_t>(score);
}

} // namespace

uint16_t math_random(uint16_t* seed) {
    if (seed == nullptr) {
        return 0;
    }
    uint16_t old = seed[0];
    uint16_t result = seed[1];
    seed[0] = result;
    // The low three bits of the old first word choose the shift and the constant. Seed {8, 5}
    // returns 5 and becomes {5, 0xD029}, from 5 ^ 4 ^ 0xD028.
    switch (old & 7) {
    case 0:
        seed[1] = static_cast<uint16_t>(result ^ (old >> 1) ^ 0xD028);
        break;
    case 3:
        seed[1] = static_cast<uint16_t>(result ^ (old >> 2) ^ 0xAE08);
        break;
    case 7:
        seed[1] = static_cast<uint16_t>(result ^ (old >> 3) ^ 0x6320);
        break;
    default:
        seed[1] = static_cast<uint16_t>(result ^ (old >> 1));
        break;
    }
    return result;
}

int32_t math_sine(uint8_t angle) {
    return sine_table[angle];
}

int32_t math_cosine(uint8_t angle) {
    return sine_table[(angle + 64) & 255];
}

uint8_t math_turn_towards(const int32_t* vector, uint8_t start) {
    uint8_t angle = start;
    int32_t best = turn_score(vector, angle);
    // The quarter turn comes twice so that a start facing away can still come round: for (-10, 0)
    // from 0 the angles 0, 64, 128 score -8400, 0, 8400. Only a strictly better score moves the
    // angle, so a zero vector keeps `start`.
    static constexpr int steps[] = {64, 64, 32, 16, 8, 4, 2, 1};
    for (int step : steps) {
        uint8_t up = static_cast<uint8_t>(angle + step);
        int32_t score = turn_score(vector, up);
        if (score > best) {
            angle = up;
            best = score;
            continue;
        }
        uint8_t down = static_cast<uint8_t>(angle - step);
        score = turn_score(vector, down);
        if (score > best) {
            angle = down;
            best = score;
        }
    }
    return angle;
}

int32_t math_line(int32_t x, int32_t y, int32_t dx, int32_t dy, math_point_function point,
                  void* context) {
    if (point == nullptr) {
        return 1;
    }
    if (point(x, y, 0, 0, context)) {
        return 1;
    }
    if (dx == 0 && dy == 0) {
        return 0;
    }
    int32_t sx = (dx > 0) - (dx < 0);
    int32_t sy = (dy > 0) - (dy < 0);
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    if (dx >= dy) {
        // Starting at half spreads the y steps evenly: (0, 0) to (4, 2) visits (1, 1), (2, 1), (3,
        // 2), (4, 2). The callback gets `sy` even at (2, 1), where y stayed.
        int32_t e = dx >> 1;
        for (int32_t i = 0; i < dx; i++) {
            e += dy;
            if (e >= dx) {
                e -= dx;
                y += sy;
            }
            x += sx;
            if (point(x, y, sx, sy, context)) {
                return 1;
            }
        }
    } else {
        int32_t e = dy >> 1;
        for (int32_t i = 0; i < dy; i++) {
            e += dx;
            if (e >= dy) {
                e -= dy;
                x += sx;
            }
            y += sy;
            if (point(x, y, sx, sy, context)) {
                return 1;
            }
        }
    }
    return 0;
}

} // namespace kivaro

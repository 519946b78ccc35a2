// Numeric and random primitives shared by every module.
//
// The simulation is integer arithmetic only, so that one seed gives the same world on
// every machine.  These primitives are reproduced bit for bit: land generation, the
// founding population and every decision an ape takes draw from them.  They keep no
// global state (a random stream's state is always passed in) and are safe to call from
// the workers on different seeds.
#pragma once

#include <cstdint>

namespace kivaro {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "Kivaro's records are little-endian");

// --- random streams ---

// Advances a two-word stream and returns the word it held in seed[1] before the call.
// Returns 0 for an absent seed.
uint16_t math_random(uint16_t* seed);

// --- angles: 256 steps to a turn; 0 is +x, 64 is +y ---

constexpr int32_t sine_amplitude = 26880;

int32_t math_sine(uint8_t angle);
int32_t math_cosine(uint8_t angle);

// The direction nearest to vector (vx, vy) found by halving steps from `start`; an
// absent vector returns `start`.
uint8_t math_turn_towards(const int32_t* vector, uint8_t start);

// --- lines ---

// Called for every point of a walk with the step just taken; nonzero stops the walk.
using math_point_function = uint8_t (*)(int32_t x, int32_t y, int32_t step_x, int32_t step_y,
                                        void* context);

// Walks 1 + max(|dx|, |dy|) points from (x, y) to (x + dx, y + dy).  Returns 0 when the
// whole line was walked, 1 when the point function stopped it or there is none.  The
// walk does not wrap; point functions on wrapping maps mask their coordinates.
int32_t math_line(int32_t x, int32_t y, int32_t dx, int32_t dy, math_point_function point,
                  void* context);

} // namespace kivaro

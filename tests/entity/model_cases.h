// What the comparisons of a model with the library share: random picks for building
// cases, and a tally of the paths the model took, so that a comparison can show that its
// cases reached them.
#pragma once

#include "sim/kivaro/math.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <string>

namespace kivaro::model_cases {

// The tally of the comparison running now, or none.
inline std::map<std::string, int>* tally = nullptr;

inline void seen(const char* path) {
    if (tally != nullptr) {
        (*tally)[path]++;
    }
}

// The next draw of a stream, which is left as it was.
inline uint16_t first_draw(const uint16_t* seed) {
    uint16_t copy[2] = {seed[0], seed[1]};
    return math_random(copy);
}

// Picks for random cases from one fixed stream, so that every run builds the same cases.
class random_picks {
  public:
    explicit random_picks(uint32_t seed) : rng(seed) {}

    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    uint16_t any16() { return static_cast<uint16_t>(rng()); }
    uint8_t any8() { return static_cast<uint8_t>(rng()); }
    template <typename T> T one_of(std::initializer_list<T> values) {
        return values.begin()[pick(static_cast<uint32_t>(values.size()))];
    }

    std::mt19937 rng;
};

} // namespace kivaro::model_cases

// Replaying random streams in tests: what a stream draws, and where it then stands.
#pragma once

#include "sim/kivaro/math.h"

#include <cstdint>
#include <vector>

namespace kivaro::test_streams {

// The next n results of the stream `seed`, which is left as it was.
inline std::vector<uint16_t> draws(const uint16_t* seed, int n) {
    uint16_t s[2] = {seed[0], seed[1]};
    std::vector<uint16_t> out;
    for (int i = 0; i < n; i++) {
        out.push_back(math_random(s));
    }
    return out;
}

// The state of the stream `seed` after n draws.
inline std::vector<uint16_t> advanced(const uint16_t* seed, int n) {
    uint16_t s[2] = {seed[0], seed[1]};
    for (int i = 0; i < n; i++) {
        (void)math_random(s);
    }
    return {s[0], s[1]};
}

inline std::vector<uint16_t> state(const uint16_t* seed) {
    return {seed[0], seed[1]};
}

// Streams well apart on one long stream: neighbouring small seeds draw alike for a while.
inline std::vector<std::vector<uint16_t>> spread_seeds(int n) {
    uint16_t master[2] = {0x2F6B, 0x91C4};
    std::vector<std::vector<uint16_t>> out;
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 37; k++) {
            (void)math_random(master);
        }
        out.push_back({master[0], master[1]});
    }
    return out;
}

} // namespace kivaro::test_streams

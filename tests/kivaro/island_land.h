// A world's land as world creation makes it, for the land and weather tests.
#pragma once

#include "sim/kivaro/land.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kivaro {

// The clock at minute 0 of day 30, the island from the two words, then the weather.
inline std::unique_ptr<land> make_island(uint16_t word0, uint16_t word1) {
    auto l = std::make_unique<land>();
    l->date[0] = 30;
    l->genetics[0] = word0;
    l->genetics[1] = word1;
    std::vector<uint8_t> scratch(land_scratch_bytes);
    land_init(l.get(), scratch.data(), l->genetics);
    weather_init(l.get());
    return l;
}

} // namespace kivaro

// An ape array over a test's own records, with the pass context over it: what a test
// hands a pass where a world would hand it its own.
#pragma once

#include "sim/entity/ape_array.h"

#include <cstdint>

namespace kivaro {

struct test_group {
    ape_array apes{};
    pass_context pass{apes};

    test_group() = default;
    test_group(land* l, being* beings, uint32_t num, uint32_t max, episodic_feed* feed = nullptr) {
        apes.land = l;
        apes.beings = beings;
        apes.num = num;
        apes.max = max;
        pass.feed = feed;
    }
    // The context points into the object itself.
    test_group(const test_group&) = delete;
    test_group& operator=(const test_group&) = delete;
};

} // namespace kivaro

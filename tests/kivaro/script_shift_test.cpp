// Shifts in scripts: `>>` negates its count in signed 32-bit arithmetic with wrap-around
// and then shifts as `<<` does.
#include "sim/kivaro/interpret.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kivaro {
namespace {

// `>>` by the most negative count negates it with wrap-around and so equals `<<` by it.
TEST(ScriptShift, RightShiftByTheMostNegativeCountEqualsLeftShift) {
    const int32_t most_negative = INT32_MIN;
    for (int32_t a : {0, 1, -1, 12345, -12345, INT32_MAX, INT32_MIN}) {
        int32_t right = 0;
        int32_t left = 0;
        ASSERT_EQ(script_apply(script_op_shift_right, a, most_negative, &right), 0);
        ASSERT_EQ(script_apply(script_op_shift_left, a, most_negative, &left), 0);
        EXPECT_EQ(right, left) << a;
        EXPECT_EQ(right, a < 0 ? -1 : 0) << a;
    }
    int32_t value = 0;
    ASSERT_EQ(script_apply(script_op_shift_right, 256, 4, &value), 0);
    EXPECT_EQ(value, 16);
    ASSERT_EQ(script_apply(script_op_shift_right, 1, -31, &value), 0);
    EXPECT_EQ(value, INT32_MIN);
    ASSERT_EQ(script_apply(script_op_shift_right, -256, 40, &value), 0);
    EXPECT_EQ(value, -1);
}

} // namespace
} // namespace kivaro

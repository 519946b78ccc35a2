// A script that draws, moves every ape, sets goals and writes other apes through
// `select_being`: the world it makes depends only on the seed, never on the workers.
#pragma once

#include "sim/kivaro/text_buffer.h"
#include "sim/universe/script.h"

#include <gtest/gtest.h>

namespace kivaro {

constexpr const char* driving_script =
    "function(being){"
    "  r = random;"
    "  t = r & 31; speed = t;"
    "  t = r & 7; facing = facing + t;"
    "  select_being = r % number_beings;"
    "  honor = honor + 1;"
    "  if (r > 60000) { goal_type = 1; goal_x = location_x; goal_y = location_y; }"
    "  test_x = location_x; test_y = location_y; w = weather;"
    "}";

// Loads `source` as the script of `w`, as a script file is: 0, or -1 when it is refused.
inline int32_t load_script(world* w, const char* source) {
    text_buffer_owner text(text_buffer_create());
    EXPECT_EQ(text_buffer_append_string(source, text.get(), 0), 0);
    return script_load(w, text.get());
}

} // namespace kivaro

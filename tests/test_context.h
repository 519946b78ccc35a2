// A toolkit context of a test's own: an error list and a script trace that
// `error_report` and the trace reach while the fixture lives, with no world around them.
#pragma once

#include "sim/kivaro/context.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"

#include <string>
#include <vector>

namespace kivaro {

struct test_context {
    test_context() : previous(context_current()) { context_make_current(&context); }
    ~test_context() {
        script_trace_release(&trace);
        context_make_current(previous);
    }
    test_context(const test_context&) = delete;
    test_context& operator=(const test_context&) = delete;

    error_list errors;
    script_trace trace;
    kivaro_context context{&errors, &trace, nullptr};
    const kivaro_context* previous;
};

// The lines an error list holds, in order.
inline std::vector<std::string> error_list_lines(error_list* list) {
    std::vector<std::string> lines;
    char line[error_line_bytes];
    for (int32_t i = 0; i < error_count(list); i++) {
        error_line(list, i, line);
        lines.emplace_back(line);
    }
    return lines;
}

} // namespace kivaro

// A toolkit context of a test's own: an error list and a script trace that
// `error_report` and the trace reach while the fixture lives, with no world around them.
#pragma once

#include "sim/kivaro/context.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"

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

} // namespace kivaro

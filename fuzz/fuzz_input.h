// What every fuzz target does first with an input: make its own error list current and
// empty, and hand the input over in a text buffer, made ready for reading unless the
// code under test does that itself.
#pragma once

#include "sim/kivaro/context.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"
#include "sim/kivaro/text_buffer.h"

#include <cstddef>
#include <cstdint>

namespace kivaro {

// The buffer holding the input, or none when it cannot be made.
inline text_buffer_owner fuzz_input(const uint8_t* data, size_t size, bool readable = true) {
    // The error list and trace that the reports and the trace of every input go to.
    static error_list errors;
    static script_trace trace;
    static const kivaro_context context{&errors, &trace, nullptr};
    context_make_current(&context);
    error_clear();
    text_buffer_owner buffer(text_buffer_create());
    if (!buffer || text_buffer_append_bytes(buffer.get(), data, static_cast<uint32_t>(size)) != 0) {
        return nullptr;
    }
    if (readable) {
        text_buffer_begin_reading(buffer.get());
    }
    return buffer;
}

} // namespace kivaro

// A script's text in a buffer made ready for reading, as a script file is handed to the
// parser.
#pragma once

#include "sim/kivaro/text_buffer.h"

#include <cstdint>
#include <string>

namespace kivaro {

inline text_buffer_owner script_source_of(const std::string& text) {
    text_buffer_owner source(text_buffer_create());
    text_buffer_append_bytes(source.get(), reinterpret_cast<const uint8_t*>(text.data()),
                             static_cast<uint32_t>(text.size()));
    text_buffer_begin_reading(source.get());
    return source;
}

} // namespace kivaro

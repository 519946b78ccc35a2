// What the comparisons of the simulation-file text and of opening files share for
// building their cases: texts as bytes, buffers filled as from a file, and records whose
// stored fields take random values, often the ends of their ranges.
#pragma once

#include "entity/model_cases.h"
#include "kivaro/file_format_model.h"

#include "sim/kivaro/text_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivaro::format_cases {

using bytes = std::vector<uint8_t>;

inline bytes as_bytes(const std::string& text) {
    return bytes(text.begin(), text.end());
}

// A buffer holding `raw` as it stands after reading a file: not yet made readable.
inline text_buffer_owner filled(const bytes& raw) {
    text_buffer_owner buffer(text_buffer_create());
    if (!raw.empty()) {
        EXPECT_EQ(
            text_buffer_append_bytes(buffer.get(), raw.data(), static_cast<uint32_t>(raw.size())),
            0);
    }
    return buffer;
}

// A value for one field: often an end of its range, otherwise anything in it.
inline uint32_t field_value(model_cases::random_picks& picks, const format_model::row& r) {
    uint32_t top = format_model::value_limit(r);
    switch (picks.pick(6)) {
    case 0:
        return 0;
    case 1:
        return top;
    case 2:
        return picks.one_of<uint32_t>({1, top - 1, top / 2, top / 2 + 1});
    default:
        return static_cast<uint32_t>(picks.rng()) % (top + 1);
    }
}

inline void put_value(uint8_t* record, const format_model::row& r, uint32_t i, uint32_t value) {
    if (r.type == format_model::byte) {
        record[r.offset + i] = static_cast<uint8_t>(value);
    } else {
        record[r.offset + 2 * i] = static_cast<uint8_t>(value);
        record[r.offset + 2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
}

// Fills `size` bytes at `record` with noise, then every field of `block` (1, 2 or 3)
// with values biased to the ends of their ranges.
inline void random_record(model_cases::random_picks& picks, uint8_t* record, uint32_t size,
                          uint8_t block) {
    for (uint32_t i = 0; i < size; i++) {
        record[i] = picks.any8();
    }
    for (const format_model::row& r : format_model::table) {
        if (r.block == block) {
            for (uint32_t i = 0; i < r.count; i++) {
                put_value(record, r, i, field_value(picks, r));
            }
        }
    }
}

// One to three random changes: a bit flipped, a byte replaced (often by one that means
// something to the format), a zero byte inserted, a byte removed.
inline void damage(model_cases::random_picks& picks, bytes& raw) {
    for (int c = 1 + static_cast<int>(picks.pick(3)); c > 0 && !raw.empty(); c--) {
        size_t at = picks.pick(static_cast<uint32_t>(raw.size()));
        switch (picks.pick(4)) {
        case 0:
            raw[at] ^= static_cast<uint8_t>(1u << picks.pick(8));
            break;
        case 1:
            raw[at] = picks.chance(50)
                          ? picks.any8()
                          : picks.one_of<uint8_t>({0, '9', ';', ',', '}', '{', '/', '*', '='});
            break;
        case 2:
            raw.insert(raw.begin() + static_cast<std::ptrdiff_t>(at), 0);
            break;
        default:
            raw.erase(raw.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
}

} // namespace kivaro::format_cases

// Feeds arbitrary bytes to the simulation file's block reader, the way a load does: the
// text is stripped and read block by block into a scratch of exactly the size the table
// asks for, so that a field written past it shows as an overflow.  Every block read whole
// is written out again and read back, and must give the same field values.  The first
// bytes also name a row for the format description.
// No input may crash, read or write outside memory, or hit undefined behaviour.
#include "fuzz_input.h"

#include "sim/entity/field_table.h"
#include "sim/kivaro/packed_file.h"
#include "sim/kivaro/text_buffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace kivaro;

using scratch_bytes = std::unique_ptr<uint8_t[]>;

scratch_bytes new_scratch() {
    return scratch_bytes(new uint8_t[largest_block_size()]());
}

// The block just read, written and read again, holds the same value in every field.
void check_round_trip(const uint8_t* scratch, int32_t kind) {
    text_buffer_owner text(text_buffer_create());
    if (!text || write_block(text.get(), scratch, field_table, static_cast<uint32_t>(kind)) != 0) {
        return;
    }
    text_buffer_begin_reading(text.get());
    text_buffer_strip(text.get());
    scratch_bytes again = new_scratch();
    if (read_block(text.get(), again.get()) != kind ||
        read_block(text.get(), again.get()) != end_of_data) {
        __builtin_trap();
    }
    for (const field_row* row = field_table; !field_row_is_end(*row); row++) {
        const uint32_t bytes = field_value_width(*row) * row->count;
        if (static_cast<int32_t>(field_kind(*row)) == kind &&
            std::memcmp(scratch + row->offset, again.get() + row->offset, bytes) != 0) {
            __builtin_trap();
        }
    }
}

void describe(const uint8_t* data, size_t size) {
    static std::FILE* nowhere = std::fopen("/dev/null", "w");
    if (nowhere == nullptr) {
        return;
    }
    char text[7] = {};
    std::memcpy(text, data, size < 6 ? size : 6);
    describe_format(text, nowhere);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    text_buffer_owner buffer = fuzz_input(data, size);
    describe(data, size);
    if (!buffer) {
        return 0;
    }
    text_buffer_strip(buffer.get());
    scratch_bytes scratch = new_scratch();
    // Every result but the end of the data or an error consumes at least the two bytes
    // of a "};", so the loop ends.
    while (true) {
        const int32_t kind = read_block(buffer.get(), scratch.get());
        if (kind == static_cast<int32_t>(block_simulation) ||
            kind == static_cast<int32_t>(block_land) || kind == static_cast<int32_t>(block_being)) {
            check_round_trip(scratch.get(), kind);
        } else if (kind != block_none) {
            break;
        }
    }
    return 0;
}

/*
 * Converts records to token text and back, with a table of rows deciding what is written, accepted
 * and printed. `write_block` finds the rows of one block and sends each field through
 * `write_field`; `read_block` takes tokens from `read_token` and hands each value to `read_value`,
 * which checks it and stores it in the caller's scratch. Both directions reach the record only by
 * byte offset, through `record_value` and `store_value`, which must stay mirror images. A failure
 * at any step ends the block at once and is passed up as a nonzero result.
 */
#include "sim/kivaro/packed_file.h"

#include "sim/kivaro/error.h"

#include <cstring>

namespace kivaro {

namespace {

constexpr uint32_t line_end = append_end_line;
constexpr uint32_t line_end_and_tab = append_end_line | append_tab;

// Values are taken from storage byte by byte, low byte first, so that the text does not
// depend on how the host lays out the wider members under them.
uint32_t record_value(const uint8_t* record, const field_row& row, uint32_t index) {
    // `offset` counts bytes while `index` counts values, hence the factor 2. The bytes 44, 1 give
    // 44 + 256 = 300.
    if (field_element(row) == element_two_byte) {
        const uint8_t* at = record + row.offset + 2 * index;
        return at[0] | (uint32_t{at[1]} << 8);
    }
    return record[row.offset + index];
}

// The casts drop any higher bits, so the caller must have checked the value against the field's
// width first, as `read_value` does.
void store_value(uint8_t* record, const field_row& row, uint32_t index, uint32_t value) {
    if (field_element(row) == element_two_byte) {
        uint8_t* at = record + row.offset + 2 * index;
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
        return;
    }
    record[row.offset + index] = static_cast<uint8_t>(value);
}

int32_t write_header_comment(text_buffer* buffer, const file_header_comment* comment) {
    const char* const* text = comment->text;
    if (text_buffer_append_string("/*", buffer, line_end_and_tab) != 0 ||
        text_buffer_append_string(text[0], buffer, 0) != 0 ||
        text_buffer_append_string(text[1], buffer, line_end_and_tab) != 0 ||
        text_buffer_append_string(text[2], buffer, 0) != 0 ||
        text_buffer_append_string(text[3], buffer, 0) != 0 ||
        text_buffer_append_string(text[4], buffer, line_end) != 0 ||
        text_buffer_append_string("*/", buffer, line_end) != 0 ||
        text_buffer_append_string(nullptr, buffer, line_end) != 0) {
        return -1;
    }
    return 0;
}

// Gives for example "locat=12,7;" for a row of two values. A row with a count of 0 would get
// neither value nor ";", which matches what `read_block` expects of it.
int32_t write_field(text_buffer* buffer, const uint8_t* record, const field_row& row) {
    if (text_buffer_append_string(row.token, buffer, 0) != 0) {
        return -1;
    }
    for (uint32_t index = 0; index < row.count; index++) {
        const uint32_t value = record_value(record, row, index);
        if (text_buffer_append_number(static_cast<int32_t>(value), buffer) != 0 ||
            text_buffer_append_byte(buffer, index + 1 < row.count ? ',' : ';') != 0) {
            return -1;
        }
    }
    return 0;
}

// One value of a field: digits, then "," when more values follow or ";" after the last.
int32_t read_value(text_buffer* buffer, uint8_t* scratch, const field_row& row, uint32_t index) {
    uint32_t value = 0;
    uint8_t terminator = 0;
    const int32_t digits = text_buffer_read_unsigned(buffer, &value, &terminator);
    if (digits < 0) {
        return KIVARO_ERROR("Expected number too big");
    }
    if (digits == 0) {
        return KIVARO_ERROR("Expected number not found");
    }
    if (field_element(row) == element_two_byte) {
        if (value > 65535) {
            return KIVARO_ERROR("Expected two byte too big");
        }
    } else if (value > 255) {
        return KIVARO_ERROR("Expected byte too big");
    }
    // The value is stored before its terminator is checked, so after an error the scratch may hold
    // part of a block. With a row of two values, "12;" stores 12 and then fails, because "," was
    // due; a surplus value fails in the same way, as the last one must end in ";".
    store_value(scratch, row, index, value);
    const uint8_t expected = index + 1 < row.count ? ',' : ';';
    if (terminator != expected) {
        return KIVARO_ERROR("Number ends incorrectly");
    }
    return 0;
}

void print_row(std::FILE* output, const field_row& row) {
    // The sixth character of the token, "{" or "=", is left out of the listing; the indent tells
    // blocks from fields instead.
    const char* indent = field_element(row) == element_block_start ? " " : "  ";
    std::fprintf(output, "%s%c%c%c%c%c %s\n", indent, row.token[0], row.token[1], row.token[2],
                 row.token[3], row.token[4], row.description);
}

} // namespace

int32_t write_block(text_buffer* buffer, const void* record, const field_row* table,
                    uint32_t kind) {
    // The header comment is handled before the table is touched. `record` is cast according to
    // `kind`, so the two must agree.
    if (kind == block_header_comment) {
        return write_header_comment(buffer, static_cast<const file_header_comment*>(record));
    }
    const field_row* row = table;
    while (!field_row_is_end(*row) && field_kind(*row) != kind) {
        row++;
    }
    if (field_row_is_end(*row)) {
        return KIVARO_ERROR("File command not found");
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    if (text_buffer_append_string(row->token, buffer, line_end_and_tab) != 0) {
        return -1;
    }
    // The scan stops at the first row of another kind, so a row placed apart from the rest of its
    // block would never be written.
    for (row++; !field_row_is_end(*row) && field_kind(*row) == kind; row++) {
        if (write_field(buffer, bytes, *row) != 0) {
            return -1;
        }
        // Looking one row ahead is within the table because the current row is not the end row.
        // The last field gets no tab after its line end, which lets "};" start its line.
        const field_row& next = row[1];
        const bool same_block = !field_row_is_end(next) && field_kind(next) == kind;
        if (text_buffer_append_string(nullptr, buffer, same_block ? line_end_and_tab : line_end) !=
            0) {
            return -1;
        }
    }
    if (text_buffer_append_string("};", buffer, line_end) != 0 ||
        text_buffer_append_string(nullptr, buffer, line_end) != 0) {
        return -1;
    }
    return 0;
}

int32_t read_token(text_buffer* buffer, const field_row* table) {
    if (buffer->cursor >= buffer->limit) {
        return end_of_data;
    }
    if (buffer->data[buffer->cursor] == 0) {
        // Stepping over the zero byte lets the next call go on with what follows it. At the limit
        // the cursor stays put, so further calls keep giving `end_of_data`.
        buffer->cursor++;
        return end_of_data;
    }
    // Bytes beyond the limit count as zero; the cursor stops at the limit.
    char token[6];
    for (int i = 0; i < 6; i++) {
        token[i] = 0;
        if (buffer->cursor < buffer->limit) {
            token[i] = static_cast<char>(buffer->data[buffer->cursor++]);
        }
        // The closing mark is two bytes long, not six. Reading on would swallow the start of the
        // next block: in "};being{" the cursor must be left at the "b".
        if (i == 1 && token[0] == '}' && token[1] == ';') {
            return end_of_block;
        }
    }
    // Row indexes share the return value with `end_of_data` (256) and `end_of_block` (257), so a
    // table can have at most 256 rows before an index is mistaken for one of them.
    for (int32_t index = 0; !field_row_is_end(table[index]); index++) {
        if (std::memcmp(table[index].token, token, 6) == 0) {
            return index;
        }
    }
    return -1;
}

int32_t read_block(text_buffer* buffer, void* scratch, const field_row* table) {
    uint8_t* bytes = static_cast<uint8_t*>(scratch);
    uint32_t kind = block_none;
    while (true) {
        const int32_t token = read_token(buffer, table);
        if (token < 0) {
            return KIVARO_ERROR("Unknown command");
        }
        if (token == end_of_block) {
            return static_cast<int32_t>(kind);
        }
        if (token == end_of_data) {
            return end_of_data;
        }
        const field_row& row = table[token];
        if (kind == block_none) {
            // The first token fixes the kind for the whole block, and only a block start may do
            // so; a leading field such as "locat=" is refused.
            if (row.token[5] != '{') {
                return KIVARO_ERROR("{ expected in the file");
            }
            kind = field_kind(row);
        }
        // Offsets count from the start of one block's record, so a field of another kind would
        // land on unrelated bytes of the scratch. A repeated start of the same kind passes and
        // stores nothing, its count being 0.
        if (field_kind(row) != kind) {
            return KIVARO_ERROR("Wrong start in file");
        }
        for (uint32_t index = 0; index < row.count; index++) {
            if (read_value(buffer, bytes, row, index) != 0) {
                return -1;
            }
        }
    }
}

int32_t describe_format(const field_row* table, const char* text, std::FILE* output) {
    if (text == nullptr || text[0] == 0) {
        for (const field_row* row = table; !field_row_is_end(*row); row++) {
            print_row(output, *row);
        }
        return 0;
    }
    const field_row* found = nullptr;
    // Only a text of exactly five characters is compared, and the sixth character of the token is
    // ignored, so "being" finds "being{". The first matching row wins.
    if (bounded_length(text, 6) == 5) {
        for (const field_row* row = table; !field_row_is_end(*row) && found == nullptr; row++) {
            if (std::memcmp(row->token, text, 5) == 0) {
                found = row;
            }
        }
    }
    if (found == nullptr) {
        return KIVARO_ERROR("String not found");
    }
    print_row(output, *found);
    // A block start is followed by its fields, up to the next block start or the end of the table;
    // a field is printed alone.
    if (field_element(*found) == element_block_start) {
        for (const field_row* row = found + 1;
             !field_row_is_end(*row) && field_element(*row) != element_block_start; row++) {
            print_row(output, *row);
        }
    }
    return 0;
}

} // namespace kivaro

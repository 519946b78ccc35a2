// The packed simulation file: blocks of six-character tokens and decimal values.
//
// A saved simulation is plain text.  Each block describes one record (the file's header,
// the land, one ape) and opens with a block-start token such as "being{"; every stored
// field inside it is a token such as "locat=" followed by its values in decimal, separated
// by "," and closed by ";"; "};" closes the block.  One table of `field_row`s says which
// tokens exist, which block each belongs to, how many values it carries, how wide each is
// and where in the record the first one lives.  The writer, the readers and the format
// description below all walk such a table, so storing one more field takes one more row.
//
// The table that names the members of the land and of an ape lives with the ape record
// (sim/entity/field_table.h); this module knows only rows, offsets and widths.
//
// Values are read from and written to a record by byte offset.  A field of bytes over a
// member wider than a byte takes that member's bytes in storage order, low byte first; a
// field of two-byte values over 32-bit members takes each member's low half first.  Saved
// files depend on the tokens, the widths and this order: none of them can change without
// a compatibility break.
#pragma once

#include "sim/kivaro/text_buffer.h"

#include <cstdint>
#include <cstdio>

namespace kivaro {

// --- rows ---

// Block kinds as they appear in a row's `type` byte (its high four bits, in place).
constexpr uint32_t block_simulation = 16;
constexpr uint32_t block_land = 32;
constexpr uint32_t block_being = 48;
constexpr uint32_t block_header_comment = 0; // `write_block` only: the comment at the top

// Element types, the low four bits of `type`.
constexpr uint8_t element_block_start = 0; // "xxxxx{": no values
constexpr uint8_t element_byte = 1;        // 0..255
constexpr uint8_t element_two_byte = 2;    // 0..65535

constexpr uint8_t field_type(uint32_t kind, uint8_t element) {
    return static_cast<uint8_t>(kind | element);
}

struct field_row {
    char token[7];           // five lower-case letters, then "{" or "=", then a zero
    uint8_t type;            // block kind | element type
    uint32_t count;          // values of the field; 0 for a block start
    uint32_t offset;         // where the first value lies in the block's record
    const char* description; // shown by the format description
};

// A table ends with a row whose token is all zero.  Rows of one block are contiguous and
// the first row of each block is its block start.
constexpr uint32_t field_kind(const field_row& row) {
    return row.type & 0xF0u;
}
constexpr uint8_t field_element(const field_row& row) {
    return row.type & 0x0Fu;
}
constexpr bool field_row_is_end(const field_row& row) {
    return row.token[0] == 0;
}
constexpr uint32_t field_value_width(const field_row& row) {
    return field_element(row) == element_two_byte ? 2 : 1;
}

// --- the records that are not the land or an ape ---

constexpr uint16_t simulation_signature = 19286;
constexpr uint16_t simulation_version = 696;

// The record of the simulation block.
struct simulation_header {
    uint16_t signature;
    uint16_t version;
};

// The comment at the top of a file: the first two texts make one line (the product name,
// version and a space, then the build date), the last three another.  Readers drop it
// with the rest of the comments.
struct file_header_comment {
    const char* text[5];
};

// --- writing ---

// Appends one block of `kind` (16, 32 or 48) from `record`, or, for kind 0, the header
// comment from a `file_header_comment`.  Returns 0, or -1 when the table has no row of
// that kind ("File command not found", nothing written) or an append failed (reported
// by the buffer; the rest of the block is not written).
int32_t write_block(text_buffer* buffer, const void* record, const field_row* table, uint32_t kind);

// --- reading ---

constexpr int32_t end_of_data = 256;
constexpr int32_t end_of_block = 257;
constexpr int32_t block_none = 65535; // a block closed before any token

// The buffer must have been through `text_buffer_begin_reading` and `text_buffer_strip`.
//
// The next token: a row index, `end_of_data` at the limit or at a zero byte (consumed),
// `end_of_block` for "};", or -1 when the six bytes match no row.  Bytes beyond the
// limit count as zero and are never read.
int32_t read_token(text_buffer* buffer, const field_row* table);
// Reads one block into `scratch`, which holds at least `largest_block_size(table)` bytes.
// Returns the block kind (16, 32 or 48), `end_of_data` when the data ends (an open block
// is then not reported, though its values are in the scratch), `block_none` for a "};"
// before any token, or -1 after reporting the error.  Fields may come in any order,
// repeat (the last wins) or be missing (the scratch keeps what it held).
int32_t read_block(text_buffer* buffer, void* scratch, const field_row* table);

// --- sizes and description ---

// Bytes of scratch that any block of the table needs: the furthest end of any field.
constexpr uint32_t largest_block_size(const field_row* table) {
    uint32_t largest = 0;
    for (const field_row* row = table; !field_row_is_end(*row); row++) {
        const uint32_t end = row->offset + field_value_width(*row) * row->count;
        largest = end > largest ? end : largest;
    }
    return largest;
}

// Prints the whole table, or with a text of five letters the block or the field of that
// name, to `output`.  A text that names no row reports "String not found", prints
// nothing and returns -1; otherwise returns 0.
int32_t describe_format(const field_row* table, const char* text, std::FILE* output = stdout);

} // namespace kivaro

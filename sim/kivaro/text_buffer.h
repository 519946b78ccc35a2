// Text buffers and the small text utilities that the files, the console and the script
// loader share.
//
// Every file the program reads or writes passes through one growable byte buffer.
// Writers append text and numbers and then write the buffer out in one piece; readers
// load a whole file, strip comments and white space, and consume it from the front.  A
// buffer is owned by whoever created it and is never shared between threads; hold it in
// a `text_buffer_owner` so that every path out of a function releases it.
//
// The utilities work on zero-terminated arrays supplied by the caller and allocate
// nothing.  Their output arrays are 2048 bytes in every caller, and they never write
// more than that: longer results are cut at 2047 characters and a zero.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kivaro {

// --- the buffer ---

// While filling, `limit` is the storage size and `cursor` the number of bytes written
// (always at most `limit` - 1: one byte of storage beyond the data is kept).  While
// reading, `limit` is the number of valid bytes and `cursor` the next byte to read.
// The storage is never zero-filled.
struct text_buffer {
    uint32_t limit;
    uint32_t cursor;
    uint8_t* data;
};

constexpr uint32_t text_buffer_initial_size = 4096;

// Flags of `text_buffer_append_string`.
constexpr uint32_t append_end_line = 1; // then a carriage return and a line feed
constexpr uint32_t append_tab = 2;      // then a tab

// A new buffer of 4096 bytes of storage, or none when memory runs out (nothing is kept
// and nothing is reported: callers report their own message).
text_buffer* text_buffer_create();
// Releases the storage and the record and nulls the caller's reference.  Accepts a
// null reference and a buffer without storage.
void text_buffer_free(text_buffer** buffer);

struct text_buffer_deleter {
    void operator()(text_buffer* buffer) const;
};
using text_buffer_owner = std::unique_ptr<text_buffer, text_buffer_deleter>;

// --- filling ---

// Each append returns 0, or -1 after reporting "Attempted file overwrite" when the
// storage cannot grow; the bytes appended before stay.
int32_t text_buffer_append_byte(text_buffer* buffer, uint8_t byte);
// Appends `length` bytes.  With `report_failure` false a failed growth is not reported:
// for writers that hold the error list's lock (the script trace).
int32_t text_buffer_append_bytes(text_buffer* buffer, const uint8_t* bytes, uint32_t length,
                                 bool report_failure = true);
// Appends the zero-terminated text (none appends nothing), then the line end and the
// tab that `flags` ask for, in that order.
int32_t text_buffer_append_string(const char* text, text_buffer* buffer, uint32_t flags);
// Appends the value in decimal, with a leading "-" when negative and no line end.
int32_t text_buffer_append_number(int32_t value, text_buffer* buffer);

// --- files ---

// Appends every byte of the file, read as raw bytes, up to `file_read_limit`
// (sim/kivaro/file_access.h).
int32_t text_buffer_read_file(const char* name, text_buffer* buffer);
// Writes the first `cursor` bytes as the whole file, which is replaced only once they are
// all on the disk (`file_write_whole`).  A buffer without storage is refused.
int32_t text_buffer_write_file(const char* name, const text_buffer* buffer);

// --- reading ---

// Turns a filled buffer into one to be read: `limit` = `cursor`, `cursor` = 0.
void text_buffer_begin_reading(text_buffer* buffer);
// Removes comments and every white-space byte (space, 9 to 13) from the first `limit`
// bytes in place, zeroes the bytes freed and sets `limit` to the remaining length.
// Zero bytes are kept.  With `kept_from`, it receives for every byte that stays the
// offset it had before (so a place in the stripped text can be told in the original).
void text_buffer_strip(text_buffer* buffer, std::vector<uint32_t>* kept_from = nullptr);
// Reads decimal digits from `cursor` and consumes the byte that ends them, which is
// given back as `terminator` (0 at the end of the data).  Returns the number of digits,
// 0 when none, or -1 when the value would pass 4294967295.
int32_t text_buffer_read_unsigned(text_buffer* buffer, uint32_t* value, uint8_t* terminator);

// --- text utilities ---

constexpr int32_t text_line_bytes = 2048;

// Parses an optional "-", digits and at most one "." into one integer with the point
// ignored.  Gives the value, the number of digits after the point and, as the result,
// the number of digits; -1 for an empty text, a second point, any other character or a
// value outside the signed 32-bit range.
int32_t parse_decimal(const char* text, int32_t* value, int32_t* decimals);
// Index of the first zero byte, or `maximum` when none lies before it.
int32_t bounded_length(const char* text, int32_t maximum);
// One forward pass for `sought`, without going back after a partial match: returns the
// index just past the first match, or -1.
int32_t find_text(const char* text, int32_t length, const char* sought, int32_t sought_length);
// " first second", padded with spaces so that `third` starts at index width + 1 when
// the first two are short enough, then `third`.
void format_columns(const char* first, const char* second, int32_t width, const char* third,
                    char* output);
// "%4ld:%ld/%ld": the time of day as hours × 100 + minutes, the day and the millennium.
void format_time_stamp(char* output, int32_t minutes, int32_t day, int32_t millennium);
// Copies `text` at `*position`, advances the position, zero-terminates and returns the
// new position.
int32_t append_text_at(int32_t* position, const char* text, char* output);

} // namespace kivaro

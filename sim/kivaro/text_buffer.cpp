/*
 * Fills, stores, strips and parses byte buffers, and formats short text lines in fixed arrays. The
 * append functions all end in text_buffer_append_bytes, the one place that copies into the storage
 * and asks grow for more. The two fields limit and cursor change meaning between filling and
 * reading, so the order of calls matters: fill, then text_buffer_begin_reading, then strip or read
 * numbers. Writing a buffer out belongs to the filling stage, while cursor still counts the bytes.
 * The line helpers share copy_bounded, which enforces the 2048-byte cut.
 */
#include "sim/kivaro/text_buffer.h"

#include "sim/kivaro/error.h"
#include "sim/kivaro/file_access.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace kivaro {

namespace {

// The next storage size: four times while small, then twice, then half as much again.
// Computed in 64 bits, so that a size past the 32-bit range is refused instead of
// wrapping to a smaller block that the old bytes would overflow.
uint64_t next_size(uint32_t limit) {
    uint64_t size = limit;
    // Both thresholds are inclusive: 262144 still becomes 1048576, and 536870912 becomes
    // 1073741824. A limit of 0 gives 0, which grow refuses.
    if (size <= 262144) {
        return size * 4;
    }
    if (size <= 536870912) {
        return size * 2;
    }
    return size * 3 / 2;
}

// The old storage is released only after the new one is allocated and filled, so a failure leaves
// the buffer as it was. The cursor stays valid because the bytes keep their offsets.
int32_t grow(text_buffer* buffer, bool report_failure) {
    uint64_t size = next_size(buffer->limit);
    uint8_t* storage = nullptr;
    // From 3623878656 the next size would be 5435817984, past 32 bits; storage then stays null and
    // takes the same failure path as an exhausted allocator.
    if (size > buffer->limit && size <= UINT32_MAX) {
        storage = new (std::nothrow) uint8_t[size];
    }
    if (storage == nullptr) {
        return report_failure ? KIVARO_ERROR("Attempted file overwrite") : -1;
    }
    if (buffer->data != nullptr) {
        std::memcpy(storage, buffer->data, buffer->limit);
    }
    delete[] buffer->data;
    buffer->data = storage;
    buffer->limit = static_cast<uint32_t>(size);
    return 0;
}

bool is_white_space(uint8_t byte) {
    return byte == ' ' || (byte >= 9 && byte <= 13);
}

// Copies `text` into a 2048-byte line from `at` on, cut at 2047 characters; returns
// the new end.
int32_t copy_bounded(char* output, int32_t at, const char* text) {
    // Needs a start position from 0 to 2047. The returned position is that of the zero, so a
    // following copy overwrites it and the pieces join up.
    while (*text != 0 && at < text_line_bytes - 1) {
        output[at++] = *text++;
    }
    output[at] = 0;
    return at;
}

} // namespace

text_buffer* text_buffer_create() {
    auto* buffer = new (std::nothrow) text_buffer{0, 0, nullptr};
    if (buffer == nullptr) {
        return nullptr;
    }
    buffer->data = new (std::nothrow) uint8_t[text_buffer_initial_size];
    if (buffer->data == nullptr) {
        // The record already exists here and has no owner yet, so it must be released by hand.
        delete buffer;
        return nullptr;
    }
    buffer->limit = text_buffer_initial_size;
    return buffer;
}

void text_buffer_free(text_buffer** buffer) {
    if (buffer == nullptr || *buffer == nullptr) {
        return;
    }
    delete[](*buffer)->data;
    delete *buffer;
    *buffer = nullptr;
}

// The reference nulled is this function's own parameter; the smart pointer clears its own copy.
void text_buffer_deleter::operator()(text_buffer* buffer) const {
    text_buffer_free(&buffer);
}

int32_t text_buffer_append_bytes(text_buffer* buffer, const uint8_t* bytes, uint32_t length,
                                 bool report_failure) {
    // Byte by byte the storage grows whenever the next byte would take the last free
    // one; copying what fits before each growth gives the same sizes and, on a failed
    // growth, the same bytes kept.
    while (length > 0) {
        // One byte is held back: a fresh 4096-byte buffer has room for 4095. Appending 5000 bytes
        // copies 4095, grows the storage to 16384 and copies the other 905. The cursor test keeps
        // the unsigned subtraction from wrapping.
        uint64_t room = (buffer->data != nullptr && buffer->limit > buffer->cursor)
                            ? uint64_t{buffer->limit} - buffer->cursor - 1
                            : 0;
        uint32_t part = room < length ? static_cast<uint32_t>(room) : length;
        if (part > 0) {
            std::memcpy(buffer->data + buffer->cursor, bytes, part);
            buffer->cursor += part;
            bytes += part;
            length -= part;
        }
        // Growing only while bytes remain means that an exact fit of 4095 does not enlarge the
        // storage. The loop ends because each growth either adds room or fails.
        if (length > 0 && grow(buffer, report_failure) != 0) {
            return -1;
        }
    }
    return 0;
}

int32_t text_buffer_append_byte(text_buffer* buffer, uint8_t byte) {
    return text_buffer_append_bytes(buffer, &byte, 1);
}

int32_t text_buffer_append_string(const char* text, text_buffer* buffer, uint32_t flags) {
    if (text != nullptr &&
        text_buffer_append_bytes(buffer, reinterpret_cast<const uint8_t*>(text),
                                 static_cast<uint32_t>(std::strlen(text))) != 0) {
        return -1;
    }
    if ((flags & append_end_line) != 0 &&
        text_buffer_append_bytes(buffer, reinterpret_cast<const uint8_t*>("\r\n"), 2) != 0) {
        return -1;
    }
    if ((flags & append_tab) != 0 && text_buffer_append_byte(buffer, '\t') != 0) {
        return -1;
    }
    return 0;
}

int32_t text_buffer_append_number(int32_t value, text_buffer* buffer) {
    char digits[12];
    int count = 0;
    // The magnitude in unsigned arithmetic, so that -2147483648 has one.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : value;
    // Digits come out lowest first, so -305 is stored as 5, 0, 3 and emitted backwards after the
    // sign. Testing at the end of the loop gives zero its one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0 && text_buffer_append_byte(buffer, '-') != 0) {
        return -1;
    }
    while (count > 0) {
        if (text_buffer_append_byte(buffer, static_cast<uint8_t>(digits[--count])) != 0) {
            return -1;
        }
    }
    return 0;
}

int32_t text_buffer_read_file(const char* name, text_buffer* buffer) {
    return file_read_whole(name, file_read_limit, buffer);
}

// The length is taken from the cursor, so call this before text_buffer_begin_reading, which sets
// the cursor to 0.
int32_t text_buffer_write_file(const char* name, const text_buffer* buffer) {
    if (buffer == nullptr || buffer->data == nullptr) {
        return KIVARO_ERROR("No data in file to be written");
    }
    return file_write_whole(name, buffer->data, buffer->cursor);
}

void text_buffer_begin_reading(text_buffer* buffer) {
    // The limit must take the count before the cursor is reset. The storage size is forgotten
    // here, and a second call straight after would leave 0 readable bytes.
    buffer->limit = buffer->cursor;
    buffer->cursor = 0;
}

void text_buffer_strip(text_buffer* buffer, std::vector<uint32_t>* kept_from) {
    uint8_t* data = buffer->data;
    const uint32_t end = data != nullptr ? buffer->limit : 0;
    uint32_t read = 0;
    uint32_t write = 0;
    auto keep = [&](uint32_t from) {
        if (kept_from != nullptr) {
            kept_from->push_back(from);
        }
    };
    if (kept_from != nullptr) {
        kept_from->clear();
    }
    while (read < end) {
        uint8_t byte = data[read++];
        if (byte == '/' && read < end) {
            if (data[read] == '*') {
                // The search for the closing pair starts after the opening star, so
                // "/*/" does not close the comment; an open comment runs to the end.
                read++;
                while (read < end &&
                       !(data[read] == '*' && read + 1 < end && data[read + 1] == '/')) {
                    read++;
                }
                // The search stops before end only on a full closing pair, so skipping two bytes
                // cannot pass end.
                read = read < end ? read + 2 : end;
                continue;
            }
            // A slash and the byte after it: the byte is kept or dropped as white space,
            // but opens no comment even when it is a slash itself.
            keep(read - 1);
            data[write++] = byte;
            byte = data[read++];
        }
        if (!is_white_space(byte)) {
            keep(read - 1);
            data[write++] = byte;
        }
    }
    if (data != nullptr) {
        std::memset(data + write, 0, end - write);
    }
    buffer->limit = write;
}

int32_t text_buffer_read_unsigned(text_buffer* buffer, uint32_t* value, uint8_t* terminator) {
    uint32_t result = 0;
    int32_t digits = 0;
    *terminator = 0;
    // For "12," the value is 12, the terminator a comma and the result 2, with the cursor past the
    // comma. A zero byte in the data also ends the number and looks like the end of the data.
    while (buffer->cursor < buffer->limit) {
        uint8_t byte = buffer->data[buffer->cursor++];
        if (byte < '0' || byte > '9') {
            *terminator = byte;
            break;
        }
        uint32_t digit = byte - '0';
        // Checked before multiplying, since 429496729 × 10 + 5 is exactly 4294967295. On -1 the
        // value is not written and the offending digit is already consumed.
        if (result > 429496729 || (result == 429496729 && digit > 5)) {
            return -1;
        }
        result = result * 10 + digit;
        digits++;
    }
    *value = result;
    return digits;
}

int32_t parse_decimal(const char* text, int32_t* value, int32_t* decimals) {
    if (text == nullptr || *text == 0) {
        return -1;
    }
    bool negative = *text == '-';
    if (negative) {
        text++;
    }
    // Accumulated in 64 bits: -2147483648 needs 2147483648 before the sign is applied.
    int64_t result = 0;
    int32_t digits = 0;
    int32_t after_point = 0;
    bool point = false;
    // "-12.50" gives the value -1250, 2 decimals and the result 4. A lone "-" or "." is accepted
    // with 0 digits and the value 0.
    for (; *text != 0; text++) {
        if (*text == '.') {
            if (point) {
                return -1;
            }
            point = true;
            continue;
        }
        if (*text < '0' || *text > '9') {
            return -1;
        }
        int32_t digit = *text - '0';
        // The last digit may be 8 only for a negative number, which admits -2147483648 but not
        // 2147483648.
        if (result > 214748364 || (result == 214748364 && digit > (negative ? 8 : 7))) {
            return -1;
        }
        result = result * 10 + digit;
        digits++;
        if (point) {
            after_point++;
        }
    }
    *value = static_cast<int32_t>(negative ? -result : result);
    *decimals = after_point;
    return digits;
}

int32_t bounded_length(const char* text, int32_t maximum) {
    int32_t length = 0;
    // The bound is tested first, so text[maximum] is never read.
    while (length < maximum && text[length] != 0) {
        length++;
    }
    return length;
}

int32_t find_text(const char* text, int32_t length, const char* sought, int32_t sought_length) {
    if (length <= 0 || sought_length <= 0) {
        return -1;
    }
    int32_t matched = 0;
    // Length alone bounds the pass, and zero bytes are compared like others. Seeking "ab" in "xab"
    // returns 3.
    for (int32_t i = 0; i < length; i++) {
        if (text[i] == sought[matched]) {
            if (++matched == sought_length) {
                return i + 1;
            }
        } else {
            // No retry of this byte as the start of a new match.
            matched = 0;
        }
    }
    return -1;
}

void format_columns(const char* first, const char* second, int32_t width, const char* third,
                    char* output) {
    int32_t at = copy_bounded(output, 0, " ");
    at = copy_bounded(output, at, first);
    at = copy_bounded(output, at, " ");
    at = copy_bounded(output, at, second);
    // The 1 is the space between the columns. With "ab", "cde" and width 10, four spaces follow
    // the 7 characters written, so third starts at index 11. A negative count adds none, and third
    // follows directly.
    int32_t spaces = width - bounded_length(first, text_line_bytes) -
                     bounded_length(second, text_line_bytes) - 1;
    while (spaces-- > 0 && at < text_line_bytes - 1) {
        output[at++] = ' ';
    }
    output[at] = 0;
    copy_bounded(output, at, third);
}

void format_time_stamp(char* output, int32_t minutes, int32_t day, int32_t millennium) {
    // Adding 40 for each full hour turns 60 into 100: minute 615 is 10 hours and 15 minutes, and
    // 615 + 400 prints as 1015.
    std::snprintf(output, text_line_bytes, "%4ld:%ld/%ld", long{minutes} + (minutes / 60) * 40,
                  long{day}, long{millennium});
}

int32_t append_text_at(int32_t* position, const char* text, char* output) {
    int32_t at = *position;
    // A position outside the array is returned unchanged and nothing is written. At 2047 only the
    // zero fits, so the position stays there.
    if (at < 0 || at >= text_line_bytes) {
        return at;
    }
    *position = copy_bounded(output, at, text);
    return *position;
}

} // namespace kivaro

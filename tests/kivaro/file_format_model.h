// A second, plain reading of the simulation-file text: the field table, the block writer,
// the stripping of comments and white space, the token and block readers with their
// messages, the scratch size and the format description.  It is written apart from the
// library, from the description of the format alone, and works on plain byte vectors and
// byte arrays so that nothing of the library's buffer or record code is shared.  The
// comparisons (kivaro/file_format_model_test.cpp, universe/file_load_model_test.cpp) run
// it side by side with the library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kivaro::format_model {

// --- the table ---

enum element : uint8_t { start = 0, byte = 1, two_byte = 2 };

struct row {
    const char* token;
    uint8_t block; // 1 simulation header, 2 land, 3 being
    element type;
    uint32_t count;
    uint32_t offset; // byte position of the first value in its record
    const char* description;
};

// Offsets are the stored positions of the records: the header {signature, version}, the
// land {time, date[2], genetics[2], ...} and the ape record's leading fields.
inline const row table[] = {
    {"simul{", 1, start, 0, 0, "Simulation Version Definition"},
    {"signa=", 1, two_byte, 1, 0, "Simulation signature"},
    {"verio=", 1, two_byte, 1, 2, "Simulation version number"},
    {"landd{", 2, start, 0, 0, "land definition"},
    {"timed=", 2, two_byte, 1, 0, "Time in minutes"},
    {"dated=", 2, two_byte, 2, 2, "Date in days and millenia"},
    {"landg=", 2, two_byte, 2, 6, "Seed that created the land"},
    {"being{", 3, start, 0, 0, "Being Definition"},
    {"locat=", 3, two_byte, 2, 0, "Location in x and y coordinates"},
    {"facin=", 3, byte, 1, 4, "Direction facing"},
    {"speed=", 3, byte, 1, 5, "Speed traveling"},
    {"energ=", 3, two_byte, 1, 6, "Energy within"},
    {"datob=", 3, two_byte, 2, 8, "Date of birth in days and millenia"},
    {"rando=", 3, two_byte, 2, 12, "Random within"},
    {"state=", 3, two_byte, 1, 16, "State description"},
    {"brast=", 3, two_byte, 6, 18, "Brain state values"},
    {"heigt=", 3, two_byte, 1, 30, "Height"},
    {"masss=", 3, two_byte, 1, 32, "Mass"},
    {"overr=", 3, two_byte, 1, 34, "Ombrix overrides"},
    {"shout=", 3, byte, 6, 36, "Shouting values"},
    {"crowd=", 3, byte, 1, 42, "Crowding"},
    {"postu=", 3, byte, 1, 43, "Posture"},
    {"inven=", 3, two_byte, 8, 44, "Inventory"},
    {"paras=", 3, byte, 1, 60, "Number of parasites"},
    {"honor=", 3, byte, 1, 61, "Honor"},
    {"conce=", 3, two_byte, 2, 62, "Date of conception in days and millenia"},
    {"atten=", 3, byte, 5, 66, "Attention group"},
    {"genet=", 3, two_byte, 8, 72, "Genetics"},
    {"fetag=", 3, two_byte, 8, 88, "Father genetics"},
    {"fathn=", 3, byte, 2, 104, "Father family names"},
    {"sosim=", 3, two_byte, 4, 108, "Social simulation values"},
    {"drive=", 3, byte, 4, 116, "Drives"},
    {"goals=", 3, two_byte, 4, 120, "Goals"},
    {"prefe=", 3, byte, 14, 128, "Preferences"},
    {"genex=", 3, two_byte, 1, 142, "Generation Max"},
    {"genen=", 3, two_byte, 1, 144, "Generation Min"},
    {"chigx=", 3, two_byte, 1, 146, "Child Generation Max"},
    {"chign=", 3, two_byte, 1, 148, "Child Generation Min"},
    {"terit=", 3, two_byte, 128, 150, "Territory information"},
    {"immun=", 3, byte, 48, 406, "Immune system information"},
    {"brreg=", 3, byte, 3, 454, "Brain code register"},
    {"brpro=", 3, byte, 96, 457, "Brain code probe"},
    {"metao=", 3, two_byte, 36, 554, "Metabolism"},
};
constexpr int32_t rows = static_cast<int32_t>(sizeof(table) / sizeof(table[0]));
static_assert(rows == 43);

// The block kind as the readers report it.
inline int32_t reported_kind(const row& r) {
    return r.block * 16;
}

inline uint32_t value_width(const row& r) {
    return r.type == two_byte ? 2 : 1;
}
inline uint32_t value_limit(const row& r) {
    return r.type == two_byte ? 65535u : 255u;
}

// --- messages ---

using messages = std::vector<std::string>;

// --- writing ---

inline void append(std::string& text, const char* part) {
    text += part;
}
inline void append_number(std::string& text, uint32_t value) {
    text += std::to_string(value);
}

inline uint32_t value_at(const uint8_t* record, const row& r, uint32_t i) {
    if (r.type == byte) {
        return record[r.offset + i];
    }
    const uint8_t* p = record + r.offset + 2 * i;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// One block of kind 16, 32 or 48 read from `record`.
inline std::string write_block(const uint8_t* record, int32_t kind, messages& errors) {
    int32_t first = -1;
    for (int32_t i = 0; i < rows; i++) {
        if (reported_kind(table[i]) == kind) {
            first = i;
            break;
        }
    }
    std::string text;
    if (first < 0) {
        errors.push_back("File command not found");
        return text;
    }
    append(text, table[first].token);
    append(text, "\r\n\t");
    for (int32_t i = first + 1; i < rows && reported_kind(table[i]) == kind; i++) {
        append(text, table[i].token);
        for (uint32_t v = 0; v < table[i].count; v++) {
            append_number(text, value_at(record, table[i], v));
            append(text, v + 1 < table[i].count ? "," : ";");
        }
        bool same_block = i + 1 < rows && reported_kind(table[i + 1]) == kind;
        append(text, same_block ? "\r\n\t" : "\r\n");
    }
    append(text, "};\r\n\r\n");
    return text;
}

// The comment at the head of a file, from its five texts.
inline std::string write_comment(const char* const texts[5]) {
    std::string text = "/*\r\n\t";
    text += texts[0];
    text += texts[1];
    text += "\r\n\t";
    text += texts[2];
    text += texts[3];
    text += texts[4];
    text += "\r\n*/\r\n\r\n";
    return text;
}

// --- stripping ---

inline bool white(uint8_t b) {
    return b == 32 || (b >= 9 && b <= 13);
}

// Comments and white space removed; zero bytes kept.
inline std::vector<uint8_t> strip(const std::vector<uint8_t>& in) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < in.size()) {
        uint8_t b = in[i++];
        if (b == '/') {
            if (i == in.size()) {
                out.push_back(b);
                break;
            }
            if (in[i] == '*') {
                i++; // the opening star closes nothing
                while (i < in.size()) {
                    if (in[i] == '*' && i + 1 < in.size() && in[i + 1] == '/') {
                        i += 2;
                        break;
                    }
                    i++;
                    if (i == in.size()) {
                        break;
                    }
                }
                continue;
            }
            out.push_back(b);
            uint8_t next = in[i++];
            if (!white(next)) {
                out.push_back(next);
            }
            continue;
        }
        if (!white(b)) {
            out.push_back(b);
        }
    }
    return out;
}

// --- reading ---

constexpr int32_t end_of_data = 256;
constexpr int32_t end_of_block = 257;
constexpr int32_t no_kind = 65535;

struct reader {
    std::vector<uint8_t> data; // stripped text
    uint32_t cursor = 0;

    uint8_t at(uint32_t i) const { return i < data.size() ? data[i] : 0; }
    bool at_end() const { return cursor >= data.size(); }
};

inline int32_t read_token(reader& r) {
    if (r.at_end()) {
        return end_of_data;
    }
    if (r.at(r.cursor) == 0) {
        r.cursor++;
        return end_of_data;
    }
    uint8_t six[6];
    six[0] = r.at(r.cursor);
    six[1] = r.at(r.cursor + 1);
    r.cursor += 2;
    if (six[0] == '}' && six[1] == ';') {
        return end_of_block;
    }
    for (int k = 2; k < 6; k++) {
        six[k] = r.at(r.cursor);
        r.cursor++;
    }
    for (int32_t i = 0; i < rows; i++) {
        if (std::memcmp(six, table[i].token, 6) == 0) {
            return i;
        }
    }
    return -1;
}

// Digits up to the terminator, which is consumed: number of digits, 0, or -1 past
// 4294967295.
inline int32_t read_unsigned(reader& r, uint32_t& value, uint8_t& terminator) {
    value = 0;
    int32_t digits = 0;
    while (true) {
        if (r.at_end()) {
            terminator = 0;
            return digits;
        }
        uint8_t b = r.data[r.cursor++];
        if (b < '0' || b > '9') {
            terminator = b;
            return digits;
        }
        uint32_t d = b - '0';
        if (value > 429496729u || (value == 429496729u && d > 5)) {
            return -1;
        }
        value = value * 10 + d;
        digits++;
    }
}

// Reads one block into `scratch` (large enough for any block): the kind read, 256 at the
// end of the data, 65535 for a block that ends before any token, -1 on error.
inline int32_t read_block(reader& r, uint8_t* scratch, messages& errors) {
    int32_t kind = no_kind;
    while (true) {
        int32_t t = read_token(r);
        if (t == -1) {
            errors.push_back("Unknown command");
            return -1;
        }
        if (t == end_of_block) {
            return kind;
        }
        if (t == end_of_data) {
            return end_of_data;
        }
        const row& f = table[t];
        if (kind == no_kind) {
            if (f.token[5] != '{') {
                errors.push_back("{ expected in the file");
                return -1;
            }
            kind = reported_kind(f);
        }
        if (reported_kind(f) != kind) {
            errors.push_back("Wrong start in file");
            return -1;
        }
        for (uint32_t v = 0; v < f.count; v++) {
            uint32_t value = 0;
            uint8_t terminator = 0;
            int32_t digits = read_unsigned(r, value, terminator);
            if (digits == 0) {
                errors.push_back("Expected number not found");
                return -1;
            }
            if (digits < 0) {
                errors.push_back("Expected number too big");
                return -1;
            }
            if (value > value_limit(f)) {
                errors.push_back(f.type == byte ? "Expected byte too big"
                                                : "Expected two byte too big");
                return -1;
            }
            if (f.type == byte) {
                scratch[f.offset + v] = static_cast<uint8_t>(value);
            } else {
                scratch[f.offset + 2 * v] = static_cast<uint8_t>(value);
                scratch[f.offset + 2 * v + 1] = static_cast<uint8_t>(value >> 8);
            }
            uint8_t wanted = v + 1 < f.count ? ',' : ';';
            if (terminator != wanted) {
                errors.push_back("Number ends incorrectly");
                return -1;
            }
        }
    }
}

// --- sizes and the description ---

inline uint32_t largest_block_size() {
    uint32_t largest = 0;
    for (int32_t i = 0; i < rows; i++) {
        bool last = i + 1 == rows || table[i + 1].block != table[i].block;
        if (last) {
            uint32_t end = value_width(table[i]) * table[i].count + table[i].offset;
            largest = end > largest ? end : largest;
        }
    }
    return largest;
}

inline std::string describe_row(const row& r) {
    std::string line = r.type == start ? " " : "  ";
    line.append(r.token, 5);
    line += ' ';
    line += r.description;
    line += '\n';
    return line;
}

// What the description prints for `text`.  No text and an empty one (the console's
// `file` with nothing after it) both print the whole table, as `help` treats them alike.
inline std::string describe_format(const char* text, messages& errors) {
    std::string out;
    if (text == nullptr || text[0] == 0) {
        for (const row& r : table) {
            out += describe_row(r);
        }
        return out;
    }
    int32_t found = -1;
    if (std::strlen(text) == 5) {
        for (int32_t i = 0; i < rows; i++) {
            if (std::memcmp(text, table[i].token, 5) == 0) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) {
        errors.push_back("String not found");
        return out;
    }
    out += describe_row(table[found]);
    if (table[found].type == start) {
        for (int32_t i = found + 1; i < rows && table[i].type != start; i++) {
            out += describe_row(table[i]);
        }
    }
    return out;
}

} // namespace kivaro::format_model

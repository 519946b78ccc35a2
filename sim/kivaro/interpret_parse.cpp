// The Ombrix parser: lexing by character classes, the compiled form, the error table.
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"

#include <cstring>
#include <new>
#include <vector>

namespace kivaro {

namespace {

// Expands the shared name list into strings, so a name's place here is its place in the list.
// parse_quietly copies them in this order, which makes that place the index byte stored in
// compiled code.
#define KIVARO_SCRIPT_NAME_TEXT(name) #name,
const char* const fixed_names[script_fixed_names] = {KIVARO_SCRIPT_NAMES(KIVARO_SCRIPT_NAME_TEXT)};
#undef KIVARO_SCRIPT_NAME_TEXT

// An operator's position here is the byte stored after '=' in the compiled code, and script_check
// passes that byte on to script_apply. Reordering the entries changes what compiled code means;
// ">=" is stored as 17 and "=" as 18.
const char* const operator_texts[script_operator_count] = {
    "-",  "+",  "*", "&", "^",  "|",  ">",  "<",  "==", "!=",
    "&&", "||", "/", "%", ">>", "<<", "<=", ">=", "=",
};

// The message is what script_error reports; the explanation is handed out only on request and may
// be empty.
struct error_entry {
    const char* message;
    const char* explanation;
};

// Indexed directly by error code, so the order has to follow the script_error_ values. A new code
// needs its entry at the same position, since a missing one would leave null pointers at the end.
const error_entry error_table[script_error_count] = {
    {"Unknown error", "Please report this to the Kivaro developers."},
    {"Number expected", "A non-numeric character is included in a number string."},
    {"Number out of range", "Number does not fit in the range"},
    {"Maximum numbers reached", ""},
    {"Maximum script size reached", ""},
    {"Maximum variables reached", ""},
    {"Unknown syntax (parser buffer)", "Syntax is incorrect"},
    {"Unknown syntax (parser convert)", "Syntax is incorrect"},
    {"Selected entity out of range",
     "Selected entity is outside the bounds of the number of entities."},
    {"Coordinates out of range", "Coordinates outside the prescribed range."},
    {"Value out of range", "Value outside the presecribed range."},
    {"Too many }", "You have closed too many braces. Go back to the code and see if there is "
                   "an erroneous additional } in the code."},
    {"Maximum braces reached", ""},
    {"First value failed", "Something is wrong with the first value of an equality, if or "
                           "while operation. It could be the first and only value in this "
                           "function."},
    {"Second value failed",
     "Something is wrong with the second number/variable value of an equality, if or while "
     "operation."},
    {"Unknown syntax (missing =)", "Syntax is incorrect"},
    {"Unknown syntax (no command)", "Syntax is incorrect"},
    {"Wrong end", "A bracket or colon was expected but not found."},
    {"Line start incorrect", "A line of code begins incorrectly. It could start with a number "
                             "or an operator when if/while or a variable was expected."},
    {"Output set as input variable", "An output only variable is attempting to be set."},
    {"if/while not followed by {", "All if/while statements require a bracket following the "
                                   "if/while (allowing for any amount of whitespace too)."},
    {"Function isn't variable", "Function must not be a special term."},
    {"Non-function applied", "Expecting a function."},
    {"Function defined prior", "Single function definition only."},
    {"Function out of range", "Function defined outside the range of the code presented."},
    {"Without ;", "Semi-colon required."},
    {"Without {", "All if/while statements expect what is executed through the bracket "
                  "enclosed statement being correct to be followed by inclusive braces { }. "
                  "There is no single line if or while statements without { } in Ombrix."},
    {"Function setting failed", "Function could not be set."},
    {"Error starting main", "Main could not be started."},
    {"Code after main", "All the code in Ombrix must exist before the end of main."},
    {"No } to end of file", "Based on the final main function it is expected that the last "
                            "meaningful character will be }."},
    {"Code outside function", "All code in Ombrix needs to exist within functions."},
    {"Input variable without equals",
     "All variables set require an equals following the variable."},
    {"Assign value failed", "Something is wrong with the variable set by an equality."},
    {"Unknown syntax (from interpret)", "Syntax is incorrect"},
    {"No main code", "Ombrix requires a main function."},
};

// Codes outside the table fall back to entry 0, so callers may pass an unknown code without
// checking it. Code 0, which means success elsewhere, also reads as "Unknown error".
const error_entry& error_of(int32_t code) {
    return error_table[(code >= 0 && code < script_error_count) ? code : 0];
}

// Character classes of the lexer: a token is a run of one class.
enum char_class {
    // Serves both as "no token yet" at the start of lex and as the class of a character that no
    // token may contain.
    class_none,
    class_operator,
    class_open,
    class_close,
    class_open_brace,
    class_close_brace,
    class_digit,
    class_name,
    class_semicolon
};

char_class class_of(uint8_t c) {
    // strchr also finds the terminating zero of its string, so without the second test a zero byte
    // in the text would count as an operator.
    if (std::strchr("!&*+-/%<=>^|", c) != nullptr && c != 0) {
        return class_operator;
    }
    switch (c) {
    case '(':
        return class_open;
    case ')':
        return class_close;
    case '{':
        return class_open_brace;
    case '}':
        return class_close_brace;
    case ';':
        return class_semicolon;
    default:
        break;
    }
    // Digits and letters are different classes, so "x1" becomes the name x followed by the number
    // 1, not one name.
    if (c >= '0' && c <= '9') {
        return class_digit;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
        return class_name;
    }
    // Everything else ends the parse, including a space or a decimal point that is still there
    // when lex runs.
    return class_none;
}

// Names, numbers and operators each take two bytes: the kind 't', 'n' or '=', then an index. One
// byte of index means the name and number tables must not grow past 256 entries.
int32_t append_item(script_program* program, uint8_t kind, uint8_t index) {
    const uint8_t item[2] = {kind, index};
    return text_buffer_append_bytes(program->code, item, 2);
}

// Low byte first, the order script_code_end reads back: 300 is stored as 44, 1, 0, 0.
int32_t append_word(text_buffer* code, uint32_t word) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    return text_buffer_append_bytes(code, bytes, 4);
}

// Emits one finished token; 0, or the error code.
int32_t finish_token(script_program* program, char_class kind, const char* token, int32_t length) {
    switch (kind) {
    case class_operator:
        // The whole run has to match one entry; it is not split into shorter operators. "a=-1"
        // therefore fails, because "=-" is read as a single token that the table lacks.
        for (int32_t i = 0; i < script_operator_count; i++) {
            if (std::strcmp(token, operator_texts[i]) == 0) {
                return append_item(program, '=', static_cast<uint8_t>(i)) == 0
                           ? 0
                           : script_error_maximum_size;
            }
        }
        return script_error_syntax_buffer;
    case class_digit: {
        int32_t value = 0;
        int32_t decimals = 0;
        if (parse_decimal(token, &value, &decimals) < 0) {
            return script_error_number_range;
        }
        // Equal literals share one entry. Counting starts at 1, so in a new program the literals
        // 5, 7, 5 get the indexes 1, 2, 1.
        int32_t index = 0;
        while (index < program->number_count && program->numbers[index] != value) {
            index++;
        }
        if (index == program->number_count) {
            // Checked only after the search has failed, so a full table still accepts a literal it
            // already holds.
            if (program->number_count == script_number_limit) {
                return script_error_maximum_numbers;
            }
            program->numbers[program->number_count++] = value;
        }
        return append_item(program, 'n', static_cast<uint8_t>(index)) == 0
                   ? 0
                   : script_error_maximum_size;
    }
    case class_name: {
        // The zero padding lets names be compared over their full width. The copy has no bound of
        // its own: it relies on lex stopping a token at script_token_limit, which must not exceed
        // script_name_bytes.
        char padded[script_name_bytes] = {};
        std::memcpy(padded, token, length);
        int32_t index = 0;
        while (index < program->name_count &&
               std::memcmp(program->variable_names[index], padded, script_name_bytes) != 0) {
            index++;
        }
        // The fixed names are in the table before lexing starts, so a keyword is found by the
        // search above and only a script's own names are added, in order of first appearance.
        if (index == program->name_count) {
            if (program->name_count == script_name_limit) {
                return script_error_maximum_variables;
            }
            std::memcpy(program->variable_names[program->name_count++], padded, script_name_bytes);
        }
        return append_item(program, 't', static_cast<uint8_t>(index)) == 0
                   ? 0
                   : script_error_maximum_size;
    }
    default:
        // Brackets and semicolons stand for themselves, one byte each, so a run such as "}}" adds
        // two bytes that are later read as two separate braces.
        return text_buffer_append_bytes(program->code, reinterpret_cast<const uint8_t*>(token),
                                        static_cast<uint32_t>(length)) == 0
                   ? 0
                   : script_error_maximum_size;
    }
}

// Lexes the stripped text into the code; 0, or the error code.  With `code_from`, it
// receives for every byte of the code the offset in the stripped text of the character
// its token starts at (a bracket of a run of brackets its own), and `failed_at` the
// offset where an error was found.
int32_t lex(script_program* program, const text_buffer* source,
            std::vector<uint32_t>* code_from = nullptr, uint32_t* failed_at = nullptr) {
    char token[script_token_limit + 1] = {};
    int32_t length = 0;
    uint32_t start = 0;
    char_class kind = class_none;
    const uint32_t end = source->data != nullptr ? source->limit : 0;
    auto finish = [&]() {
        // Taken before the token is emitted, so the bytes between it and the new cursor are the
        // ones this token produced.
        const uint32_t before = program->code->cursor;
        int32_t code = finish_token(program, kind, token, length);
        if (code != 0) {
            if (failed_at != nullptr) {
                *failed_at = start;
            }
            return code;
        }
        if (code_from != nullptr) {
            // Matters for the first token only: it fills in the length word at the front of the
            // code, which comes from no character. After that the vector already has this size.
            code_from->resize(before, 0);
            // With a start of 9, "))" maps its two bytes to 9 and 10, while both bytes of a name
            // map to 9.
            const bool brackets = kind != class_operator && kind != class_digit &&
                                  kind != class_name;
            for (uint32_t at = before; at < program->code->cursor; at++) {
                code_from->push_back(brackets ? start + (at - before) : start);
            }
        }
        return 0;
    };
    for (uint32_t i = 0; i < end; i++) {
        uint8_t c = source->data[i];
        char_class next = class_of(c);
        if (next == class_none) {
            if (failed_at != nullptr) {
                *failed_at = i;
            }
            return script_error_syntax_convert;
        }
        // A change of class ends the token. "if(a>=10){" is cut into if, (, a, >=, 10, ) and {,
        // which makes 11 bytes of code.
        if (next != kind && length > 0) {
            if (int32_t code = finish()) {
                return code;
            }
            length = 0;
        }
        // Leaves room for the terminator written below. The limit holds for runs of brackets too,
        // and the place reported is the first character that does not fit.
        if (length == script_token_limit) {
            if (failed_at != nullptr) {
                *failed_at = i;
            }
            return script_error_maximum_size;
        }
        if (length == 0) {
            start = i;
        }
        kind = next;
        token[length++] = static_cast<char>(c);
        token[length] = 0;
    }
    // The last token has no following character to end it, so it is finished here. An empty text
    // succeeds and adds no code.
    return length > 0 ? finish() : 0;
}

} // namespace

const char* script_operator_text(int32_t index) {
    return (index >= 0 && index < script_operator_count) ? operator_texts[index] : nullptr;
}

int32_t script_error(int32_t code) {
    return KIVARO_ERROR(error_of(code).message);
}
const char* script_error_message(int32_t code) {
    return error_of(code).message;
}
const char* script_error_explanation(int32_t code) {
    return error_of(code).explanation;
}

// Takes the address of the pointer so that it can be cleared, which makes a second call harmless.
// The code buffer goes first because it is reached through the program.
void script_program_release(script_program** program) {
    if (program == nullptr || *program == nullptr) {
        return;
    }
    text_buffer_free(&(*program)->code);
    delete *program;
    *program = nullptr;
}

// Also drops the error trace, even when there is no program. script_program_release leaves the
// trace alone, so an owner going out of scope does not erase a reported error.
void script_program_free(script_program** program) {
    script_program_release(program);
    script_trace_free();
}

void script_program_deleter::operator()(script_program* program) const {
    script_program_release(&program);
}

// The number table follows the code in the same buffer, so a reader of statements must stop here
// and not at the buffer's limit. The stored length counts its own four bytes; a missing or too
// short buffer gives 0, and a length past the limit is cut to it.
uint32_t script_code_end(const script_program* program) {
    const text_buffer* code = program->code;
    if (code == nullptr || code->data == nullptr || code->limit < script_code_start) {
        return 0;
    }
    uint32_t length = uint32_t{code->data[0]} | uint32_t{code->data[1]} << 8 |
                      uint32_t{code->data[2]} << 16 | uint32_t{code->data[3]} << 24;
    return length < code->limit ? length : code->limit;
}

namespace {

// The parse without its report: the program, or none with the error code in `code`.
script_program* parse_quietly(text_buffer* source, int32_t* code, std::vector<uint32_t>* kept_from,
                              std::vector<uint32_t>* code_from, uint32_t* failed_at) {
    *code = script_error_maximum_size;
    // A failed allocation gives null here instead of throwing. The owner frees a half-built
    // program on every early return below.
    script_program_owner program(new (std::nothrow) script_program{});
    if (program) {
        program->code = text_buffer_create();
    }
    if (!program || program->code == nullptr) {
        return nullptr;
    }
    // Has to come before lex, which reads the stripped buffer. Offsets from lex count stripped
    // characters, and kept_from leads back to the original text.
    text_buffer_strip(source, kept_from);
    // Entry 0 counts as present from the start; no token adds it and the table written below
    // leaves it out.
    program->number_count = 1;
    program->name_count = script_fixed_names;
    for (int32_t i = 0; i < script_fixed_names; i++) {
        // strncpy fills the rest of the field with zeros, which the full-width comparison in
        // finish_token depends on.
        std::strncpy(program->variable_names[i], fixed_names[i], script_name_bytes);
    }
    // These bounds divide the name indexes for script_check: below keyword_count are keywords,
    // from there through last_output_index are names a script may not assign.
    program->main_index = script_var_being;
    program->last_output_index = script_last_output_index;
    program->keyword_count = script_keyword_count;
    program->get_value = script_plain_get_value;
    program->set_variable = script_plain_set_variable;
    program->bindings_context = nullptr;

    // The code length is written once the token stream is complete.
    *code = append_word(program->code, 0) == 0 ? lex(program.get(), source, code_from, failed_at)
                                               : script_error_maximum_size;
    if (*code != 0) {
        return nullptr;
    }
    // Must be read before the number table is appended, as it marks where the code ends. With 11
    // bytes of tokens it is 15, the length word included.
    uint32_t length = program->code->cursor;
    for (int32_t i = 0; i < 4; i++) {
        program->code->data[i] = static_cast<uint8_t>(length >> (8 * i));
    }
    // The count includes entry 0 although its value is not written: a count of 3 is followed by
    // two values.
    bool written = append_word(program->code, program->number_count) == 0;
    for (int32_t i = 1; written && i < program->number_count; i++) {
        written = append_word(program->code, static_cast<uint32_t>(program->numbers[i])) == 0;
    }
    if (!written) {
        *code = script_error_maximum_size;
        return nullptr;
    }
    text_buffer_begin_reading(program->code);
    // Ownership passes to the caller, who has to release the program.
    return program.release();
}

} // namespace

// The reporting form: a failure is raised as an error and null is returned. The source buffer is
// stripped in the process, so it no longer holds the text as given.
script_program* script_parse(text_buffer* source) {
    if (source == nullptr) {
        KIVARO_ERROR("No code provided");
        return nullptr;
    }
    int32_t code = 0;
    script_program* program = parse_quietly(source, &code, nullptr, nullptr, nullptr);
    if (program == nullptr) {
        script_error(code);
        script_trace_free();
    }
    return program;
}

// Reports nothing itself; the caller gets the code and the places. failed_at is reset because only
// lex sets it, so a failure outside lex leaves it at 0.
script_program* script_parse_placed(text_buffer* source, script_parse_places* places,
                                    int32_t* code) {
    places->failed_at = 0;
    return parse_quietly(source, code, &places->kept_from, &places->code_from, &places->failed_at);
}

int32_t script_plain_get_value(void* /*context*/, const script_program* program,
                               script_individual* individual, uint8_t kind, uint8_t index,
                               int32_t* value) {
    // The index is not compared with number_count; it is expected to come from code compiled into
    // this same program.
    if (kind == 'n') {
        *value = program->numbers[index];
        return 0;
    }
    // Keywords have no value, so using one as an operand fails.
    if (kind != 't' || index < program->keyword_count) {
        return -1;
    }
    // A script's own variables start at script_first_slot_index, so that index reads values[0].
    // The biology names are constants numbered from 0 at script_var_biology_area, and the other
    // fixed names read as 0.
    if (index >= script_first_slot_index) {
        *value = individual->values[index - script_first_slot_index];
    } else if (index >= script_var_biology_area && index <= script_var_biology_eagle) {
        *value = index - script_var_biology_area;
    } else {
        *value = 0;
    }
    return 0;
}

// Only slots can be written; a fixed name or an index outside the name table returns -1 and
// changes nothing. The shift must stay the same as in script_plain_get_value, or a variable would
// read back another's value.
int32_t script_plain_set_variable(void* /*context*/, script_individual* individual, int32_t index,
                                  int32_t value) {
    if (index < script_first_slot_index || index >= script_name_limit) {
        return -1;
    }
    individual->values[index - script_first_slot_index] = value;
    return 0;
}

} // namespace kivaro

/*
 * Turns option values handed over as text into numbers, a worker count or a file name. The seed
 * and worker readers share one digit parser. Results are stored only on success, so a refused
 * value leaves the caller's variable as it was, and the error text is written only with -1.
 */
#include "sim/kivaro/options.h"

#include "sim/kivaro/execute.h"

namespace kivaro {

namespace {

// `text` without the spaces and tabs at its two ends.
std::string_view unblanked(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    // Without this exit, text of blanks alone would make `substr` throw, as `first` would lie past
    // the end.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

bool options_number_read(std::string_view text, uint32_t* value) {
    const std::string_view digits = unblanked(text);
    if (digits.empty()) {
        return false;
    }
    uint64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps the next multiplication far below the 64-bit limit,
        // however long the text: 4294967295 passes, 4294967296 stops at its tenth digit.
        if (number > UINT32_MAX) {
            return false;
        }
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

int32_t options_seed_read(std::string_view text, uint32_t* seed, std::string* error) {
    if (!options_number_read(text, seed)) {
        *error = "--seed needs a whole number from 0 to 4294967295";
        return -1;
    }
    return 0;
}

int32_t options_workers_read(std::string_view text, int* workers, std::string* error) {
    const int most = execute_workers_allowed();
    uint32_t number = 0;
    // The match is case-sensitive: "Auto" falls through to the number reader and is refused.
    if (unblanked(text) == "auto") {
        *workers = execute_workers_auto();
        return 0;
    }
    if (!options_number_read(text, &number) || number < 1 || number > static_cast<uint32_t>(most)) {
        *error = "--workers needs auto or a whole number from 1 to " + std::to_string(most);
        return -1;
    }
    *workers = static_cast<int>(number);
    return 0;
}

int32_t options_file_read(const char* option, std::string_view text, std::string* file,
                          std::string* error) {
    // Blanks are not trimmed here, so a name of one space passes.
    if (text.empty()) {
        *error = std::string("--") + option + " needs a file name";
        return -1;
    }
    *file = text;
    return 0;
}

int32_t options_files_check(bool open, bool resume, std::string* error) {
    if (open && resume) {
        *error = "--open and --resume cannot be given together";
        return -1;
    }
    return 0;
}

std::string options_given_twice(std::string_view option) {
    return "--" + std::string(option) + " was given more than once";
}

} // namespace kivaro

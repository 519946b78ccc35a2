// The options both programs take on their command line, read one way.
//
// The windowed program and the console each parse their own command line with their own
// parser, but the values of the options they share (--seed, --workers, --open, --resume
// and --record) are read here, so that one value means the same to both and is refused
// with the same words.  A number is a whole decimal number: blanks (spaces and tabs)
// around it are taken off, as a quoted value from a script often has them; a sign, a
// blank inside it, another base or anything past 4294967295 is refused.  A file name is
// taken as typed and only refused when empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivaro {

// A whole decimal number from 0 to 4294967295, as above; false when `text` is none.
bool options_number_read(std::string_view text, uint32_t* value);

// --seed N.  0, or -1 with "--seed needs a whole number from 0 to 4294967295".
int32_t options_seed_read(std::string_view text, uint32_t* seed, std::string* error);

// --workers N|auto: "auto" (the cores less one, `execute_workers_auto`) or a number from 1
// to `execute_workers_allowed`.  0, or -1 with "--workers needs auto or a whole number
// from 1 to " and that most.
int32_t options_workers_read(std::string_view text, int* workers, std::string* error);

// --open, --resume or --record FILE (`option` names it without its dashes).  0, or -1
// with "--open needs a file name" for an empty one.
int32_t options_file_read(const char* option, std::string_view text, std::string* file,
                          std::string* error);

// One world is started from one file: 0, or -1 with the reason when both --open and
// --resume were given.
int32_t options_files_check(bool open, bool resume, std::string* error);

// "--seed was given more than once": an option other than the repeatable ones given twice
// is refused, since which of the two the user meant is not ours to guess.
std::string options_given_twice(std::string_view option);

} // namespace kivaro

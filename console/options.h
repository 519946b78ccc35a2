// The command line of the line front end: which world to start, how many workers run it,
// and which commands to run instead of reading standard input.
#pragma once

#include "sim/kivaro/execute.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kivaro {

struct console_options {
    bool help = false;
    bool version = false;
    bool has_seed = false;
    uint32_t seed = 0;
    std::string open;   // a simulation file to open first, or empty
    std::string record; // a run record to keep from the start, or empty
    std::string resume; // a checkpoint to resume first, or empty
    int workers = execute_workers_auto();
    std::vector<std::string> commands; // the -c commands in order; none: read input
    std::string line; // the options as given, quoted as for a shell, for the run record
};

// Reads argv into `options`; 0, or -1 with a one-line reason in `error`.  An option
// other than -c given twice is refused.
int32_t console_options_parse(int argc, char** argv, console_options* options, std::string* error);

// The text of --help.
const char* console_options_usage();

} // namespace kivaro

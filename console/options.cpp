/*
 * Turns argv into a console_options, or into one line saying why it cannot. Parsing starts from
 * default options and walks the words with getopt_long; values go to the shared readers of
 * sim/kivaro/options.h, which fill the field or the error. The first failure returns -1 at once
 * and may leave the options half filled, so a caller should use them only after a 0. Checks that
 * span several options come after the loop, and the quoted copy of the command line is built last.
 */
#include "console/options.h"

#include "sim/kivaro/execute.h"
#include "sim/kivaro/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <thread>

namespace kivaro {

namespace {

// Starting at 256 keeps these codes clear of the characters getopt_long returns: 'c', ':' and '?'.
// They must run without gaps in the order of the rows of long_options, since a code less code_seed
// is used as a row index, and code_resume must stay last, because it sizes `given` and bounds the
// check for repeats.
enum option_code : int {
    code_seed = 256,
    code_open,
    code_workers,
    code_help,
    code_version,
    code_record,
    code_resume
};

// A word as a shell would take it back: as it is when it holds only plain characters,
// otherwise in single quotes.
std::string shell_word(const std::string& word) {
    // An empty word is not plain, so it comes out as '' and does not vanish from the line.
    bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_./=:,+@%", c);
    });
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

// The ranges and defaults are written out by hand here, so a change to the option readers or to
// the automatic worker count has to be made in this text too.
const char* console_options_usage() {
    return "Usage: kivaro-console [--seed N] [--open FILE | --resume FILE] [--workers N|auto]\n"
           "                      [--record FILE] [-c COMMAND]...\n"
           "       kivaro-console --help | --version\n"
           "\n"
           "Kivaro: an island of apes, run by typed commands.  Commands come from\n"
           "standard input, a line each (with a prompt, line editing, history and Tab\n"
           "completion when it is a terminal), or from -c; type \"help\" for the list.\n"
           "\n"
           "Options:\n"
           "  -c COMMAND     Run COMMAND, each -c in turn, then exit without reading\n"
           "                 standard input; a run ends before the next command starts.\n"
           "                 Stops at the first command that fails.\n"
           "  --seed N       Start the world from seed N (0 to 4294967295) instead of the\n"
           "                 clock; the same seed gives the same world.\n"
           "  --open FILE    Open the simulation file FILE before the first command.\n"
           "  --resume FILE  Resume the world of the checkpoint FILE exactly before the\n"
           "                 first command.\n"
           "  --workers N    Run the apes on N worker threads, 1 to the number of cores\n"
           "                 or 4 if that is more; every count gives the same world.\n"
           "                 \"auto\" (the default): the cores less one, from 1 to 8.\n"
           "  --record FILE  Keep a run record in the SQLite file FILE: the run, every\n"
           "                 simulated day, every birth and every death (as \"record\").\n"
           "  --help         Show this text and exit.\n"
           "  --version      Show the version and exit.\n"
           "\n"
           "While a run goes on, \"stop\" ends it and \"quit\" ends it and the console; other\n"
           "commands typed at a terminal are refused until it ends, and from a pipe or\n"
           "a command file they wait for it.  Ctrl-C clears the typed line and stops a\n"
           "run; twice on an empty line it quits.  At the end of input a run goes on to\n"
           "its end.  When no one reads the output any more (\"| head\"), a run stops and\n"
           "no more input is read; the -c commands still run.\n"
           "History is kept in $XDG_DATA_HOME/kivaro/history\n"
           "(~/.local/share/kivaro/history when XDG_DATA_HOME is not set).\n"
           "\n"
           "Exit status: 0 after quit or the end of input; 1 when a -c command, --open,\n"
           "--resume or the start of the world fails, or output could not be written; 2\n"
           "for a wrong option.\n";
}

int32_t console_options_parse(int argc, char** argv, console_options* options, std::string* error) {
    static const option long_options[] = {
        {"seed", required_argument, nullptr, code_seed},
        {"open", required_argument, nullptr, code_open},
        {"workers", required_argument, nullptr, code_workers},
        {"help", no_argument, nullptr, code_help},
        {"version", no_argument, nullptr, code_version},
        {"record", required_argument, nullptr, code_record},
        {"resume", required_argument, nullptr, code_resume},
        {nullptr, 0, nullptr, 0},
    };
    *options = console_options{};
    bool given[code_resume + 1] = {};
    opterr = 0; // the messages below say more than getopt's own
    optind = 0; // a full start, so that parsing twice reads the same
    // "+": stop at the first word that is not an option, which is then refused below.
    for (;;) {
        // Taken before the call, because getopt_long moves optind past the word and its value,
        // while the messages below need the word as typed. At the first call optind is still the 0
        // that asks for a full start, and the first word is argv[1].
        int previous = optind == 0 ? 1 : optind; // the word getopt reads next
        int code = getopt_long(argc, argv, "+:c:", long_options, nullptr);
        if (code == -1) {
            break;
        }
        if (code >= code_seed && code <= code_resume) {
            // The short -c lies outside the range of codes and may repeat. The name comes from the
            // table, so an abbreviated --see is reported as seed.
            if (given[code]) {
                *error = options_given_twice(long_options[code - code_seed].name);
                return -1;
            }
            given[code] = true;
        }
        switch (code) {
        case 'c':
            options->commands.emplace_back(optarg);
            break;
        case code_seed:
            if (options_seed_read(optarg, &options->seed, error) != 0) {
                return -1;
            }
            // Seed 0 is a valid choice, so the value alone cannot tell whether a seed was given.
            options->has_seed = true;
            break;
        case code_open:
            if (options_file_read("open", optarg, &options->open, error) != 0) {
                return -1;
            }
            break;
        case code_resume:
            if (options_file_read("resume", optarg, &options->resume, error) != 0) {
                return -1;
            }
            break;
        case code_workers:
            if (options_workers_read(optarg, &options->workers, error) != 0) {
                return -1;
            }
            break;
        case code_help:
            // Parsing goes on after --help and --version, so a wrong option later in the line
            // still fails the whole parse.
            options->help = true;
            break;
        case code_version:
            options->version = true;
            break;
        case code_record:
            if (options_file_read("record", optarg, &options->record, error) != 0) {
                return -1;
            }
            break;
        // The colon after the "+" in the option string makes getopt_long return ':' for a missing
        // value, which keeps it apart from an unknown option.
        case ':':
            *error = std::string(argv[previous]) + " needs a value";
            return -1;
        // An abbreviation that fits several options lands here as well: --re could be --record or
        // --resume.
        default:
            *error = std::string("Unknown option ") + argv[previous];
            return -1;
        }
    }
    // Checked after the loop, so that the order of --open and --resume makes no difference.
    if (options_files_check(!options->open.empty(), !options->resume.empty(), error) != 0) {
        return -1;
    }
    // Words left over are refused: a bare run on the command line stops the parse and is named
    // here, as commands must come through -c.
    if (optind < argc) {
        *error = std::string("Unexpected argument: ") + argv[optind];
        return -1;
    }
    // The program's name is left out. The "+" also keeps getopt_long from reordering argv, so the
    // words stand as typed.
    for (int i = 1; i < argc; i++) {
        options->line += (i > 1 ? " " : "") + shell_word(argv[i]);
    }
    return 0;
}

} // namespace kivaro

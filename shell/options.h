// The windowed program's command line: the seed or the file the world comes from, the
// number of workers, a run record, and the picture-taking run that shows nothing and
// writes the two frames as PNG files.
#pragma once

#include <QString>
#include <QStringList>

#include "sim/kivaro/execute.h"

#include <cstdint>

namespace kivaro {

// --- the options ---

struct shell_options {
    bool help = false;     // print the help text and end
    bool version = false;  // print the version and end
    bool has_seed = false; // start from `seed` instead of the clock
    uint32_t seed = 0;
    bool screenshot = false; // run `cycles` repaints offscreen and write the frames
    uint32_t cycles = 0;
    QString screenshot_prefix;            // the frames go to PREFIX-map.png and PREFIX-terrain.png
    int workers = execute_workers_auto(); // threads that run the passes over the apes
    QString record; // a run record to keep (sim/universe/run_record.h), or empty
    QString open;   // a world file to open (either kind) instead of a new world, or empty
    QString resume; // a checkpoint to resume instead of a new world, or empty
};

// The most workers --workers takes: one per core of this machine.
int shell_options_workers_most();

// --- reading them ---

// Fills `options` from the program's arguments (the first is the program's name).
// Returns 0, or -1 with a message for the user in `error` (the program then ends with
// `shell_options_refused`).
int32_t shell_options_parse(const QStringList& arguments, shell_options& options, QString& error);
// The exit status of a program whose command line was refused.
constexpr int shell_options_refused = 2;
// The text --help prints.
QString shell_options_help();
// The line --version prints: "kivaro VERSION".
QString shell_options_version();

} // namespace kivaro

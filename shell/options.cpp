/*
 * Turns the windowed program's command line into a filled shell_options or one message for the
 * user, and supplies the texts for --help and --version. Parsing goes in stages: a scan for
 * options lacking a value, Qt's parser, a check for repeated flags, then the values, where the
 * first failure ends the parse with -1. The rules for seeds, numbers, workers and files sit in a
 * shared reader that speaks std::string, so values are converted on the way in and its messages on
 * the way back.
 */
#include "shell/options.h"

#include "sim/kivaro/options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <thread>
#include <utility>

#ifndef KIVARO_VERSION
// Has to be a string literal, since shell_options_version joins it to "kivaro " at compile time;
// without a definition from the build the line reads "kivaro 0".
#define KIVARO_VERSION "0"
#endif

namespace kivaro {

namespace {

// Hands a message of the shared option reader on in the form the caller takes.
int32_t refused(const std::string& message, QString& error) {
    error = QString::fromStdString(message);
    return -1;
}

} // namespace

int shell_options_workers_most() {
    return execute_workers_allowed();
}

QString shell_options_version() {
    return QStringLiteral("kivaro " KIVARO_VERSION);
}

// Written by hand, as the options are registered with Qt without descriptions: a new option has to
// be entered here as well as in shell_options_parse.
QString shell_options_help() {
    return QStringLiteral(
        "Usage: kivaro [--seed N] [--open FILE | --resume FILE] [--workers N|auto]\n"
        "              [--record FILE] [--cycles N --screenshot PREFIX]\n"
        "       kivaro --help | --version\n"
        "\n"
        "Kivaro: an island of apes in two windows, the map and the terrain\n"
        "around the selected ape, and a third, from View > Population, that plots\n"
        "the population, the births and the deaths of every day.\n"
        "\n"
        "Options:\n"
        "  --seed N               Start the world from seed N (0 to 4294967295) instead of\n"
        "                         the clock; the same seed gives the same world.\n"
        "  --open FILE            Open the world in FILE, a simulation file or a checkpoint\n"
        "                         (told apart by the first bytes, as File > Open... does).\n"
        "  --resume FILE          Resume the world of the checkpoint FILE exactly.\n"
        "  --workers N            Run the apes' passes on N threads (1 to the number of\n"
        "                         cores, or to 4 if that is more); the world is the same\n"
        "                         for any N.  \"auto\" (the default): the cores less one,\n"
        "                         from 1 to 8.\n"
        "  --record FILE          Keep a run record in the SQLite file FILE: the run, every\n"
        "                         simulated day, every birth and every death.\n"
        "  --cycles N             With --screenshot: run N repaints (N at least 1), each one\n"
        "                         simulated minute, without showing any window.\n"
        "  --screenshot PREFIX    With --cycles: then write the two frames as PREFIX-map.png\n"
        "                         and PREFIX-terrain.png, 512 x 512 palette images whose\n"
        "                         pixel values are the frames' palette indices, and exit.\n"
        "                         The clock handed to the simulation starts at 0 and\n"
        "                         advances one second every 60 repaints, so with --seed the\n"
        "                         pictures are the same on every run.  The folder is\n"
        "                         checked before the run, and the two pictures are written\n"
        "                         together or not at all.  No display is needed.\n"
        "  --help                 Show this text and exit.\n"
        "  --version              Show the version and exit.\n"
        "Each option may be given once.  A world opened or resumed from the command\n"
        "line runs at once; when the file cannot be opened, the program says why and\n"
        "exits with 1.\n"
        "\n"
        "In the windows: the arrow keys walk and turn the selected ape in the terrain\n"
        "window and move it on the map; Ctrl+Left and Ctrl+Right turn it, Ctrl+Up and\n"
        "Ctrl+Down select the next and the previous ape.  A click on the map selects the\n"
        "nearest ape; holding the button on the left or right of the terrain window turns\n"
        "the view.\n");
}

int32_t shell_options_parse(const QStringList& arguments, shell_options& options, QString& error) {
    QCommandLineParser parser;
    // Makes Qt read "-seed 5" as "--seed 5"; its default would take the word as the one-letter
    // options s, e, e and d.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QCommandLineOption seed_option(QStringLiteral("seed"), QString(), QStringLiteral("N"));
    QCommandLineOption cycles_option(QStringLiteral("cycles"), QString(), QStringLiteral("N"));
    QCommandLineOption screenshot_option(QStringLiteral("screenshot"), QString(),
                                         QStringLiteral("PREFIX"));
    QCommandLineOption workers_option(QStringLiteral("workers"), QString(), QStringLiteral("N"));
    QCommandLineOption record_option(QStringLiteral("record"), QString(), QStringLiteral("FILE"));
    QCommandLineOption open_option(QStringLiteral("open"), QString(), QStringLiteral("FILE"));
    QCommandLineOption resume_option(QStringLiteral("resume"), QString(), QStringLiteral("FILE"));
    QCommandLineOption help_option(QStringList{QStringLiteral("help"), QStringLiteral("h")});
    QCommandLineOption version_option(QStringLiteral("version"));
    parser.addOption(seed_option);
    parser.addOption(cycles_option);
    parser.addOption(screenshot_option);
    parser.addOption(workers_option);
    parser.addOption(record_option);
    parser.addOption(open_option);
    parser.addOption(resume_option);
    parser.addOption(help_option);
    parser.addOption(version_option);

    // An option that takes a value must get one: the next argument when it is no option
    // itself ("--seed --cycles 3" lacks the seed, rather than seeding with "--cycles").
    for (int i = 1; i < arguments.size(); i++) {
        const QString& argument = arguments[i];
        // A new option that takes a value belongs in this list too: Qt's parser misses a value
        // only at the end of the arguments and would otherwise take the next flag for it.
        for (const QCommandLineOption* option :
             {&seed_option, &cycles_option, &screenshot_option, &workers_option, &record_option,
              &open_option, &resume_option}) {
            // Only the bare flag is matched, so "--seed=5" passes. So does "--seed -5", which is
            // left to the seed reader, while a value that starts with two dashes has to be joined
            // on, as in "--record=--name".
            const QString flag = QStringLiteral("--") + option->names().first();
            if (argument == flag && (i + 1 == arguments.size() ||
                                     arguments[i + 1].startsWith(QStringLiteral("--")))) {
                error = QStringLiteral("Missing value after %1").arg(flag);
                return -1;
            }
        }
    }
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return -1;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments()[0]);
        return -1;
    }
    // A flag given twice is refused: which of the two the user meant is not ours to guess.
    QStringList given;
    // optionNames() repeats a flag for each time it was given, under the name used. Mapping h to
    // help makes "-h --help" count as one flag given twice.
    for (const QString& name : parser.optionNames()) {
        QString flag = name == QLatin1String("h") ? QStringLiteral("help") : name;
        if (given.contains(flag)) {
            return refused(options_given_twice(flag.toStdString()), error);
        }
        given << flag;
    }
    // Refusals up to here leave the caller's options untouched; a later one leaves them partly
    // filled, so they are to be used only after a result of 0.
    options = shell_options{};
    // Help wins over version, and both return before a value is read: "--help --seed x" succeeds
    // with only help set.
    if (parser.isSet(help_option)) {
        options.help = true;
        return 0;
    }
    if (parser.isSet(version_option)) {
        options.version = true;
        return 0;
    }
    std::string message;
    if (parser.isSet(seed_option)) {
        if (options_seed_read(parser.value(seed_option).toStdString(), &options.seed, &message) !=
            0) {
            return refused(message, error);
        }
        // Kept apart from the number because 0 is a seed the user may ask for; main turns to the
        // clock only when this is false.
        options.has_seed = true;
    }
    if (parser.isSet(workers_option) &&
        options_workers_read(parser.value(workers_option).toStdString(), &options.workers,
                             &message) != 0) {
        return refused(message, error);
    }
    // The pairs hold pointers, so the loop's copies still write straight into options. An option
    // not given leaves its name empty, which main takes as nothing to open or record.
    for (auto [option, value] :
         {std::pair{&record_option, &options.record}, std::pair{&open_option, &options.open},
          std::pair{&resume_option, &options.resume}}) {
        if (parser.isSet(*option)) {
            std::string file;
            if (options_file_read(option->names().first().toStdString().c_str(),
                                  parser.value(*option).toStdString(), &file, &message) != 0) {
                return refused(message, error);
            }
            *value = QString::fromStdString(file);
        }
    }
    if (options_files_check(!options.open.isEmpty(), !options.resume.isEmpty(), &message) != 0) {
        return refused(message, error);
    }
    // The tests differ when just one flag is given, as with "--cycles 3" alone. Past this point
    // either flag implies the other, so the block below tests one and reads both.
    if (parser.isSet(cycles_option) != parser.isSet(screenshot_option)) {
        error = QStringLiteral("--cycles and --screenshot go together");
        return -1;
    }
    if (parser.isSet(cycles_option)) {
        // Unlike the readers above, this one returns true on success. The zero test runs only once
        // a number has been read.
        if (!options_number_read(parser.value(cycles_option).toStdString(), &options.cycles) ||
            options.cycles == 0) {
            error = QStringLiteral("--cycles needs a whole number from 1 to 4294967295");
            return -1;
        }
        options.screenshot_prefix = parser.value(screenshot_option);
        // An empty prefix, as in "--screenshot=", gets past the scan for missing values and is
        // caught here.
        if (options.screenshot_prefix.isEmpty()) {
            error = QStringLiteral("--screenshot needs a file name prefix");
            return -1;
        }
        // Set last, so that true goes with at least one cycle and a prefix that is not empty; main
        // then runs offscreen instead of opening windows.
        options.screenshot = true;
    }
    return 0;
}

} // namespace kivaro

// The windowed program's entry: reads the command line, then either opens the two
// windows or, for --cycles/--screenshot, runs offscreen and writes the frames.
#include "shell/options.h"
#include "shell/shell.h"

#include "sim/kivaro/error.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {

// The picture-taking run hands the simulation a clock of its own: it starts here and
// advances one second every 60 repaints, so the pictures depend on the seed alone.
constexpr uint32_t screenshot_start_time = 0;
constexpr uint32_t repaints_per_second = 60;

void print_errors() {
    char line[kivaro::error_line_bytes];
    for (int slot = 0; slot < kivaro::error_count(); slot++) {
        kivaro::error_line(slot, line);
        std::fprintf(stderr, "%s\n", line);
    }
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; i++) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    kivaro::shell_options options;
    QString error;
    if (kivaro::shell_options_parse(arguments, options, error) != 0) {
        std::fprintf(stderr, "kivaro: %s\nTry 'kivaro --help' for the options.\n",
                     qPrintable(error));
        return 1;
    }
    if (options.help) {
        std::fputs(qPrintable(kivaro::shell_options_help()), stdout);
        return 0;
    }
    if (options.screenshot) {
        // Nothing is shown: the windows exist on Qt's offscreen platform only.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication application(argc, argv);
    // The window system knows the program's windows by this name.
    QApplication::setApplicationName(QStringLiteral("Kivaro"));
    uint32_t seed = options.has_seed ? options.seed : kivaro::shell_clock_seed();
    kivaro::shell program(seed);
    if (program.window_kind(kivaro::window_terrain) == -1) {
        // The windows then show nothing, not even the error list: say why here.
        print_errors();
    }

    if (!options.screenshot) {
        program.start();
        return application.exec();
    }

    for (uint32_t n = 0; n < options.cycles; n++) {
        program.repaint(screenshot_start_time + n / repaints_per_second);
    }
    int32_t written = program.write_frames(options.screenshot_prefix, error);
    if (written != 0) {
        std::fprintf(stderr, "kivaro: %s\n", qPrintable(error));
    }
    program.close_world();
    return written == 0 ? 0 : 1;
}

// The windowed program's entry: reads the command line, makes the world (or opens or
// resumes it from a file), then either opens the windows or, for --cycles/--screenshot,
// runs offscreen and writes the frames.
#include "shell/options.h"
#include "shell/pictures.h"
#include "shell/shell.h"

#include "sim/gui/shared.h"
#include "sim/kivaro/error.h"
#include "sim/universe/run_record.h"
#include "sim/universe/world.h"

#include <QApplication>
#include <QStringList>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The picture-taking run hands the simulation a clock of its own: it starts here and
// advances one second every 60 repaints, so the pictures depend on the seed alone.
constexpr uint32_t screenshot_start_time = 0;
constexpr uint32_t repaints_per_second = 60;

// While the application starts, Qt's own messages are held back: when the window system
// cannot start at all, Qt ends the program with an abort and several lines about plugins;
// the user gets one line saying what is missing instead.  When the start succeeds, the
// held messages are passed on as they came.
struct start_messages {
    QtMessageHandler passed_to = nullptr;
    bool offscreen = false;
    std::vector<std::pair<QtMsgType, QString>> held;
};
start_messages* starting = nullptr;

void hold_start_message(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(starting->offscreen
                       ? "kivaro: the offscreen window system for pictures could not start\n"
                       : "kivaro: the windows need a display, and none could be opened (set "
                         "DISPLAY, or take pictures with --cycles N --screenshot PREFIX, which "
                         "needs none)\n",
                   stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    starting->held.emplace_back(type, message);
}

void print_errors(kivaro::error_list* errors) {
    kivaro::error_lines_each(errors, 0,
                             [](int32_t, const char* line) { std::fprintf(stderr, "%s\n", line); });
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
        return kivaro::shell_options_refused;
    }
    if (options.help) {
        std::fputs(qPrintable(kivaro::shell_options_help()), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", qPrintable(kivaro::shell_options_version()));
        return 0;
    }
    if (options.screenshot) {
        // A long run must not end in a folder that cannot take its pictures.
        if (kivaro::shell_pictures_check(options.screenshot_prefix, error) != 0) {
            std::fprintf(stderr, "kivaro: %s\n", qPrintable(error));
            return 1;
        }
        // Nothing is shown: the windows exist on Qt's offscreen platform only, whatever
        // display there is or is not.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    start_messages messages;
    messages.offscreen = options.screenshot;
    starting = &messages;
    messages.passed_to = qInstallMessageHandler(hold_start_message);
    QApplication application(argc, argv);
    qInstallMessageHandler(messages.passed_to);
    starting = nullptr;
    for (const auto& [type, text] : messages.held) {
        qt_message_output(type, QMessageLogContext(), text);
    }
    // The window system knows the program's windows by this name.
    QApplication::setApplicationName(QStringLiteral("Kivaro"));
    // Qt's own helper threads (image conversion and scaling) take no more threads than
    // the world's passes were given.
    QThreadPool::globalInstance()->setMaxThreadCount(options.workers);
    uint32_t seed = options.has_seed ? options.seed : kivaro::shell_clock_seed();
    kivaro::shell program(seed, options.workers);
    const QString& world_file = options.resume.isEmpty() ? options.open : options.resume;
    if (!world_file.isEmpty() && program.window_kind(kivaro::window_terrain) != -1 &&
        program.open_at_start(world_file, !options.resume.isEmpty(), error) != 0) {
        std::fprintf(stderr, "kivaro: could not open %s\n%s\n", qPrintable(world_file),
                     qPrintable(error));
        program.close_world();
        return 1;
    }
    // The record starts with the world the windows show.
    if (!options.record.isEmpty()) {
        // One that cannot be kept is reported in the error list and the world runs on.
        kivaro::world* w = &program.state().simulation;
        w->options = arguments.mid(1).join(QLatin1Char(' ')).toStdString();
        kivaro::run_record_open(w, options.record.toLocal8Bit().constData());
    }
    if (program.window_kind(kivaro::window_terrain) == -1) {
        // The windows then show nothing, not even the error list: say why here.
        print_errors(&program.state().simulation.errors);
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

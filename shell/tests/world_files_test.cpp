// The two kinds of world file in the windowed program, on Qt's offscreen platform: Save
// As writes the kind of the filter chosen and Save the kind saved last; Open... tells the
// kinds apart by what the file holds; a checkpoint comes back as the very world that was
// saved, across the two programs both ways (the console run as a user runs it); a file
// refused says why in the error box; and the command line's --open and --resume.
#include "shell/shell.h"
#include "shell/tests/answering_prompts.h"
#include "shell/tests/sim_report.h"
#include "universe/world_hash.h"

#include "sim/gui/shared.h"
#include "sim/kivaro/error.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

using namespace kivaro;

namespace {

constexpr uint32_t world_seed = 0x0F11E5;
// Handed to each repaint call in place of the machine's clock, so the tests make the same calls on
// every run.
constexpr uint32_t wall_clock = 1000000;
// A checkpoint begins with these bytes; a simulation file with a comment.
const QByteArray checkpoint_start("\x89KIVARO CKPT\r\n\x1A\n", 16);
const QByteArray simulation_start("/*");

// Returns fewer bytes when the file is shorter than `count`, and an empty array when it cannot be
// opened. A missing file therefore matches neither of the two starts above.
QByteArray first_bytes(const QString& path, int count) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(count) : QByteArray();
}

// One of the programs, run to its end with `arguments`: its exit status and what it
// printed.
struct program_run {
    // Stays -1 when the program did not start, crashed or ran out of time, so a comparison with a
    // real exit status of 0, 1 or 2 then fails.
    int status = -1;
    QString out, err;
};
// `variable` names an environment variable that holds the program's path, not the path itself. The
// arguments go over as a list with no command shell between, so "run 3 hours" arrives as one
// argument.
program_run run_program(const char* variable, const QStringList& arguments) {
    program_run result;
    QProcess process;
    process.start(QString::fromLocal8Bit(qgetenv(variable)), arguments);
    // Waits two minutes at most (120000 ms). Whatever was printed is still collected below when
    // this fails, so a failed check can show it.
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit) {
        result.status = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

class world_files_test : public QObject {
    Q_OBJECT

    QTemporaryDir settings_folder_;
    QTemporaryDir folder_;
    std::unique_ptr<shell> program_;
    answering_prompts* prompts_ = nullptr; // owned by the program

    world* simulation() const { return &program_->state().simulation; }
    QAction* item(int command) const { return program_->action(command); }
    QString path(const char* name) const { return folder_.filePath(QString::fromUtf8(name)); }
    // Sets up the one reply the next file dialog gets and empties both records, so that `asked`
    // and `shown` afterwards tell only of the command triggered next. Call it before each command
    // whose prompts are checked.
    void answer(const QString& file, const QString& filter = QString()) {
        prompts_->answers = {file};
        prompts_->filters = {filter};
        prompts_->asked.clear();
        prompts_->shown.clear();
    }
    // The pause item is a toggle, so it is triggered only when the world is paused; triggering it
    // regardless would stop a world already running.
    void run() {
        if (program_->state().pause_flag != 0) {
            item(menu_pause)->trigger();
        }
    }
    void pause() {
        if (program_->state().pause_flag == 0) {
            item(menu_pause)->trigger();
        }
    }
    std::string hash() const { return world_hash(simulation()); }
    // The item of File > Open Recent that opens the file `index` in its list.
    QAction* recent_item(int index) const {
        // Takes the first menu of the bar as File and its first entry with a submenu as Open
        // Recent. Another submenu placed above it would be picked instead. An index past the end
        // of the list gives a null pointer.
        for (QAction* entry : program_->map_window()->menuBar()->actions()[0]->menu()->actions()) {
            if (entry->menu() != nullptr) {
                return entry->menu()->actions().value(index);
            }
        }
        return nullptr;
    }

  private slots:
    void initTestCase() {
        QVERIFY(settings_folder_.isValid());
        QVERIFY(folder_.isValid());
        // Must come before the shell is made: a changed path does not affect QSettings objects
        // that already exist. From here on, user settings looked up through this format and scope
        // lead to the temporary folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder_.path());
        program_ = std::make_unique<shell>(world_seed, 2);
        program_->show_windows();
        auto prompts = std::make_unique<answering_prompts>();
        // The plain pointer has to be taken before the move below, which leaves `prompts` empty.
        prompts_ = prompts.get();
        program_->set_prompts(std::move(prompts));
        // Both variables are needed by the tests that start the programs. A failure in this
        // function makes Qt Test skip the tests instead of letting each fail by itself.
        QVERIFY(!qgetenv("KIVARO").isEmpty());
        QVERIFY(!qgetenv("KIVARO_CONSOLE").isEmpty());
        run();
        program_->repaint(wall_clock, 30);
    }

    void save_as_writes_the_kind_of_the_filter_chosen_and_save_the_kind_saved_last() {
        const struct {
            const char* filter;
            const char* typed;   // the name the user types
            const char* written; // the file written
            bool checkpoint;
        } saves[] = {
            {shell_checkpoint_filter, "island", "island.kivaro", true},
            {shell_simulation_filter, "island", "island.txt", false},
            // The filter says the kind, whatever the name.
            {shell_checkpoint_filter, "named.txt", "named.txt", true},
            {shell_simulation_filter, "other.kivaro", "other.kivaro", false},
        };
        // Each row does a Save As and then a Save. Typing "island" under the checkpoint filter
        // gives island.kivaro, since an ending is added to a bare name, while "named.txt" under
        // the same filter keeps its name and still gets a checkpoint's contents.
        for (const auto& save : saves) {
            run();
            program_->repaint(wall_clock, 3);
            // Taken after the repaint and just before the save, so that the comparison further
            // down shows saving itself left the world unchanged.
            const std::string at_save = hash();
            answer(path(save.typed), QString::fromUtf8(save.filter));
            item(menu_save_as)->trigger();
            QCOMPARE(prompts_->asked.size(), size_t{1});
            QVERIFY(prompts_->shown.empty());
            const QString written = path(save.written);
            QVERIFY2(QFile::exists(written), save.written);
            // Both starts are tested for every row: the file must have the one of its kind and
            // must lack the other.
            QCOMPARE(first_bytes(written, 16).startsWith(checkpoint_start), save.checkpoint);
            QCOMPARE(first_bytes(written, 2) == simulation_start, !save.checkpoint);
            QCOMPARE(program_->current_file(), written);
            QCOMPARE(
                program_->current_format(),
                uint8_t(save.checkpoint ? shared_format_checkpoint : shared_format_simulation));
            // The world runs on as it did.
            QCOMPARE(program_->state().pause_flag, 0u);
            QCOMPARE(hash(), at_save);

            // Save writes the same file in the same kind, asking nothing.
            QVERIFY(QFile::remove(written));
            program_->repaint(wall_clock, 2);
            answer(QString());
            item(menu_save)->trigger();
            QVERIFY(prompts_->asked.empty());
            QVERIFY(prompts_->shown.empty());
            QCOMPARE(first_bytes(written, 16).startsWith(checkpoint_start), save.checkpoint);
            QCOMPARE(first_bytes(written, 2) == simulation_start, !save.checkpoint);
        }
    }

    void open_tells_the_kinds_apart_by_their_first_bytes() {
        // A checkpoint named as a simulation file and the other way round.
        run();
        // No repaint comes between this hash and the two saves, so both files hold the same moment
        // of the world.
        const std::string at_checkpoint = hash();
        answer(path("disguised.txt"), QString::fromUtf8(shell_checkpoint_filter));
        item(menu_save_as)->trigger();
        answer(path("plain.kivaro"), QString::fromUtf8(shell_simulation_filter));
        item(menu_save_as)->trigger();
        const uint16_t saved_time = simulation()->apes.land->time;
        program_->repaint(wall_clock, 20);
        // Proves the world has moved on; otherwise the equal hash after opening would say nothing
        // about the file having been read.
        QVERIFY(hash() != at_checkpoint);

        answer(path("disguised.txt"));
        item(menu_open)->trigger();
        QVERIFY(prompts_->shown.empty());
        QCOMPARE(hash(), at_checkpoint);
        QCOMPARE(program_->current_format(), uint8_t{shared_format_checkpoint});
        QCOMPARE(program_->status_texts()[3], QStringLiteral("disguised.txt"));
        // An opened world waits, and Save then writes a checkpoint again.
        QCOMPARE(program_->state().pause_flag, 1u);
        QVERIFY(item(menu_pause)->isChecked());

        run();
        program_->repaint(wall_clock, 20);
        answer(path("plain.kivaro"));
        item(menu_open)->trigger();
        QVERIFY(prompts_->shown.empty());
        // For a simulation file only the time is compared, whereas the checkpoint above must give
        // back the whole hash.
        QCOMPARE(simulation()->apes.land->time, saved_time);
        QCOMPARE(program_->current_format(), uint8_t{shared_format_simulation});

        // Open Recent too.
        QCOMPARE(program_->recent_files().value(0), path("plain.kivaro"));
        QCOMPARE(program_->recent_files().value(1), path("disguised.txt"));
        run();
        program_->repaint(wall_clock, 5);
        QVERIFY(recent_item(1) != nullptr);
        recent_item(1)->trigger();
        QVERIFY(prompts_->shown.empty());
        QCOMPARE(hash(), at_checkpoint);
        run();
    }

    void a_refused_file_says_why_in_the_error_box_and_the_world_goes_on() {
        // The count of 1 << 30 bytes (1 GiB) serves as "the whole file". A missing file would give
        // an empty array, which the size check catches.
        QByteArray whole = first_bytes(path("island.kivaro"), 1 << 30);
        QVERIFY(whole.size() > 1000);
        QFile cut(path("cut.kivaro"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Half of more than 1000 bytes still holds the 16 bytes a checkpoint begins with, so the
        // file is refused for its missing end and not for its start.
        cut.write(whole.left(whole.size() / 2));
        cut.close();
        // The first two rows open the same file to find two separate lines in the details. The
        // third saves into a folder that does not exist, and its details name world.kivaro
        // although "world" was typed, so the ending is added before the attempt fails.
        const struct {
            int command;
            QString file;
            const char* text;   // the box's text
            const char* reason; // a line of its details
        } refusals[] = {
            {menu_open, path("cut.kivaro"), "File processing failed", "Checkpoint file cut short"},
            {menu_open, path("cut.kivaro"), "File processing failed",
             "Failed to resume checkpoint"},
            {menu_save_as, path("no/such/folder/world"), "Unable to save file", "world.kivaro"},
        };
        for (const auto& refusal : refusals) {
            // Starts each row with no errors held over, so a message from the row before cannot
            // stand in for the one expected here.
            error_clear();
            run();
            const std::string before = hash();
            answer(refusal.file, QString::fromUtf8(shell_checkpoint_filter));
            item(refusal.command)->trigger();
            QCOMPARE(prompts_->shown.size(), size_t{1});
            QCOMPARE(prompts_->shown[0].title, QStringLiteral("Kivaro File Error"));
            QCOMPARE(prompts_->shown[0].text, QString::fromUtf8(refusal.text));
            QVERIFY2(prompts_->shown[0].details.contains(QString::fromUtf8(refusal.reason)),
                     qPrintable(prompts_->shown[0].details));
            // A refusal must leave both the world and its running state alone, unlike a successful
            // Open, which leaves the world paused.
            QCOMPARE(hash(), before);
            QCOMPARE(program_->state().pause_flag, 0u);
        }
        error_clear();
    }

    void a_checkpoint_taken_in_the_windows_resumes_in_the_console() {
        run();
        program_->repaint(wall_clock, 90);
        const QString file = path("windows.kivaro");
        answer(file, QString::fromUtf8(shell_checkpoint_filter));
        item(menu_save_as)->trigger();
        QVERIFY(prompts_->shown.empty());
        // Made from the live world with no repaint since the save, so it describes the state that
        // went into the file.
        const QString report = QString::fromStdString(sim_report(simulation()));
        // Guards the comparison at the end, which an empty report would pass. The space after the
        // number matters: "Population: 12 " is not found in "Population: 120 ".
        QVERIFY2(report.contains(QStringLiteral("Population: %1 ").arg(simulation()->apes.num)),
                 qPrintable(report));

        const program_run console =
            run_program("KIVARO_CONSOLE", {QStringLiteral("--resume"), file, QStringLiteral("-c"),
                                           QStringLiteral("sim")});
        QCOMPARE(console.status, 0);
        // The same report, population, date and time included.
        QVERIFY2(console.out.contains(report), qPrintable(console.out + "\n---\n" + report));
    }

    void a_checkpoint_taken_in_the_console_opens_in_the_windows_as_the_same_world() {
        const uint32_t seed = 31;
        const QString file = path("console.kivaro");
        const program_run console = run_program(
            "KIVARO_CONSOLE", {QStringLiteral("--seed"), QString::number(seed),
                               QStringLiteral("-c"), QStringLiteral("run 3 hours"),
                               QStringLiteral("-c"), QStringLiteral("checkpoint %1").arg(file)});
        QCOMPARE(console.status, 0);
        // The console's world, made here from the same seed and run as long.
        world straight(1);
        QVERIFY(sim_init(&straight, seed, init_start, display_area_size, map_frame_offset) !=
                nullptr);
        // One cycle is one minute of the world, so the console's 3 hours are 3 x 60 = 180 cycles.
        for (int minute = 0; minute < 180; minute++) {
            sim_cycle(&straight);
        }

        answer(file);
        item(menu_open)->trigger();
        QVERIFY(prompts_->shown.empty());
        QCOMPARE(hash(), world_hash(&straight));
        // And it goes on as that world does: Step runs one cycle at a time.
        QCOMPARE(program_->state().pause_flag, 1u);
        // Both worlds advance by one cycle per turn. Equal hashes after ten turns show that the
        // opened world also develops alike, not just that it looked the same when read.
        for (int step = 0; step < 10; step++) {
            item(menu_step)->trigger();
            sim_cycle(&straight);
        }
        QCOMPARE(hash(), world_hash(&straight));
        // `straight` is a local about to be destroyed, so the program's own world is made the
        // current one again before the next test.
        world_make_current(simulation());
        run();
    }

    void the_command_line_opens_either_kind_and_resumes_checkpoints_only() {
        const QString checkpoint = path("island.kivaro");
        const QString text = path("island.txt");
        const QString prefix = path("picture");
        // The expected statuses fall into three groups: 0 when the file is taken, 1 when the file
        // is refused, 2 when the command line itself is wrong.
        const struct {
            QStringList arguments;
            int status;
            const char* said; // on standard error
        } runs[] = {
            {{"--resume", checkpoint}, 0, ""},
            {{"--open", checkpoint}, 0, ""},
            {{"--open", text}, 0, ""},
            {{"--resume", text}, 1, "Not a Kivaro checkpoint"},
            {{"--resume", path("missing.kivaro")}, 1, "Failed to open file"},
            {{"--open", text, "--resume", checkpoint},
             2,
             "--open and --resume cannot be given together"},
            {{"--resume"}, 2, "Missing value after --resume"},
        };
        for (const auto& run : runs) {
            QStringList arguments = run.arguments;
            // Added after the row's own arguments, which matters for the last row: "--resume" is
            // then followed by "--seed", and the program must report a missing value, not take
            // "--seed" as a file name.
            arguments << QStringLiteral("--seed") << QStringLiteral("5")
                      << QStringLiteral("--cycles") << QStringLiteral("2")
                      << QStringLiteral("--screenshot") << prefix;
            // The rows share one picture name. Removing it first keeps a picture from an earlier
            // successful row from being taken for one made by a row that should fail.
            QFile::remove(prefix + QStringLiteral("-map.png"));
            const program_run program = run_program("KIVARO", arguments);
            QVERIFY2(program.status == run.status,
                     qPrintable(arguments.join(' ') + "\n" + program.err));
            QVERIFY2(program.err.contains(QString::fromUtf8(run.said)), qPrintable(program.err));
            QCOMPARE(QFile::exists(prefix + QStringLiteral("-map.png")), run.status == 0);
        }
        const program_run version = run_program("KIVARO", {QStringLiteral("--version")});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out, QStringLiteral("kivaro 0.1\n"));
    }

    void a_world_resumed_from_the_command_line_runs_at_once() {
        // As the program does before it shows its windows.
        shell resumed(99, 1);
        QString error;
        // The second argument asks for a checkpoint only, as --resume does; the simulation file
        // further down is refused under it. Success is 0 and refusal -1, with the reason left in
        // `error`.
        QCOMPARE(resumed.open_at_start(path("console.kivaro"), true, error), 0);
        QCOMPARE(resumed.state().pause_flag, 0u);
        QCOMPARE(resumed.current_file(), path("console.kivaro"));
        world straight(1);
        // Seed 31 and the 180 cycles must match what the console test used to make console.kivaro.
        // The shell's own seed, 99, no longer shows once the checkpoint is in.
        QVERIFY(sim_init(&straight, 31, init_start, display_area_size, map_frame_offset) !=
                nullptr);
        for (int minute = 0; minute < 180; minute++) {
            sim_cycle(&straight);
        }
        QCOMPARE(world_hash(&resumed.state().simulation), world_hash(&straight));
        // Refused, it says why and the world is the seed's.
        const std::string made = world_hash(&resumed.state().simulation);
        // `made` was taken after the successful resume, so the equal hash below shows that a
        // refused file leaves the world already loaded as it was.
        QCOMPARE(resumed.open_at_start(path("island.txt"), true, error), -1);
        QVERIFY2(error.contains(QStringLiteral("Not a Kivaro checkpoint")), qPrintable(error));
        QCOMPARE(world_hash(&resumed.state().simulation), made);
        // `resumed` and `straight` both end with this function, so the current world is set back
        // to the one that outlives them.
        world_make_current(simulation());
    }

    // Destroys the program while the application object and the temporary folders still exist.
    // `prompts_` points to nothing valid after this.
    void cleanupTestCase() { program_.reset(); }
};

// Supplies main with the application object the windows need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(world_files_test)
#include "world_files_test.moc"

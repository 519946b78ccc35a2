// The windows on a real X server (the test's script starts Xvfb), driven as a user drives
// them: real key presses, taps and held keys, and menus by their key letters, all sent
// by xdotool through the server, with the program's own frame clock running.  It checks
// what only a real window system shows: one ape per tap of Next Ape, a held key acting
// at the system's repeat rate and not at the repaint rate, the speeds' cycles a second,
// the status bar, the population window from the View menu, and the error box of a script
// that does not check.  Figures go to the log for the record.
#include "shell/population.h"
#include "shell/shell.h"

#include "sim/gui/shared.h"
#include "sim/kivaro/error.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineSeries>
#include <QMainWindow>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace kivaro;

namespace {

constexpr uint32_t world_seed = 42;

// Runs xdotool with `arguments` and waits for it.
void xdo(const QStringList& arguments) {
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

} // namespace

class x11_test : public QObject {
    Q_OBJECT

    QTemporaryDir settings_;
    std::unique_ptr<shell> program_;

    shared_state& state() const { return program_->state(); }
    ape_array* apes() const { return &state().simulation.apes; }
    uint32_t selected() const { return static_cast<uint32_t>(apes()->select - apes()->beings); }
    // Gives the keyboard to a window, as a click on it would.
    void focus(QWidget* window) {
        xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
             QString::number(window->winId())});
        QTRY_VERIFY(window->isActiveWindow());
    }
    void keys(const QString& sequence) {
        xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("120"), sequence});
        QTest::qWait(150);
    }
    // A menu item by its menu's and its own key letters, as Alt+C S N picks Normal.
    void menu(const QStringList& letters) {
        keys(QStringLiteral("alt+") + letters.first());
        for (int i = 1; i < letters.size(); i++) {
            keys(letters[i]);
        }
    }
    // Cycles a second over `ms` of the running program.
    double cycles_per_second(int ms) {
        QTest::qWait(300); // the new speed settles
        uint64_t before = state().cycles_run;
        QElapsedTimer took;
        took.start();
        QTest::qWait(ms);
        return double(state().cycles_run - before) * 1000.0 / double(took.elapsed());
    }
    // Cycles a second of the world on its own, between two repaints of the paused program.
    double bare_cycles_per_second() {
        const uint32_t was = state().pause_flag;
        state().pause_flag = 1;
        QElapsedTimer took;
        took.start();
        uint64_t cycles = 0;
        while (took.elapsed() < 1000) {
            sim_cycle(&state().simulation);
            cycles++;
        }
        double rate = double(cycles) * 1000.0 / double(took.elapsed());
        state().pause_flag = was;
        return rate;
    }
    void run() {
        if (state().pause_flag != 0) {
            keys(QStringLiteral("space"));
        }
        QTRY_COMPARE(state().pause_flag, 0u);
    }

  private slots:
    void initTestCase() {
        QVERIFY(settings_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        program_ = std::make_unique<shell>(world_seed);
        program_->start();
        QVERIFY(QTest::qWaitForWindowExposed(program_->map_window()));
        QVERIFY(QTest::qWaitForWindowExposed(program_->terrain_window()));
        QVERIFY(apes()->num == 162);
        focus(program_->map_window());
    }

    void a_tap_of_next_ape_selects_one_ape_and_a_held_key_repeats_at_the_system_rate() {
        run();
        const struct {
            QWidget* window;
            const char* key;
        } taps[] = {{program_->map_window(), "ctrl+Up"}, {program_->terrain_window(), "ctrl+Up"},
                    {program_->terrain_window(), "ctrl+Down"}};
        for (const auto& tap : taps) {
            focus(tap.window);
            uint32_t before = selected();
            keys(QString::fromLatin1(tap.key));
            QTest::qWait(200);
            uint32_t step = (selected() + apes()->num - before) % apes()->num;
            QCOMPARE(step, QString::fromLatin1(tap.key).endsWith(QLatin1String("Up"))
                               ? 1u
                               : apes()->num - 1);
        }
        // Paused, so that only the keys turn the ape: a tap turns it one step, a press
        // of half a second once plus the system's repeats, far fewer than the 30
        // repaints of that time.
        keys(QStringLiteral("space"));
        QTRY_COMPARE(state().pause_flag, 1u);
        focus(program_->terrain_window());
        being* ape = apes()->select;
        ape->direction_facing = 0;
        keys(QStringLiteral("Right"));
        QTRY_COMPARE(ape->direction_facing, uint8_t{1});
        xdo({QStringLiteral("keydown"), QStringLiteral("Right"), QStringLiteral("sleep"),
             QStringLiteral("0.5"), QStringLiteral("keyup"), QStringLiteral("Right")});
        QTest::qWait(200);
        int turned = ape->direction_facing - 1;
        qInfo("a 500 ms press of Right in the terrain window turned the ape %d steps", turned);
        QVERIFY2(turned >= 1 && turned <= 20, qPrintable(QString::number(turned)));
        run();
    }

    void the_speeds_give_their_cycles_a_second() {
        focus(program_->map_window());
        const struct {
            const char* letter;
            const char* name;
        } speeds[] = {{"l", "Slow"},
                      {"n", "Normal"},
                      {"f", "Fast"},
                      {"t", "Faster"},
                      {"a", "As Fast As Possible"}};
        double rates[5] = {};
        // Whatever fails, the program goes back to Normal for the tests after this one.
        struct back_to_normal {
            shell* program;
            ~back_to_normal() { program->action(menu_speed_normal)->trigger(); }
        } guard{program_.get()};
        for (int i = 0; i < 5; i++) {
            menu({QStringLiteral("c"), QStringLiteral("s"), QString::fromLatin1(speeds[i].letter)});
            QTRY_COMPARE(QString::fromUtf8(pace_speed_name(program_->speed())),
                         QString::fromUtf8(speeds[i].name));
            rates[i] = cycles_per_second(2000);
            qInfo("%s: %.0f cycles a second on %u apes", speeds[i].name, rates[i], apes()->num);
        }
        QVERIFY2(rates[1] <= 61, qPrintable(QString::number(rates[1])));
        QVERIFY2(rates[0] < rates[1] / 3, qPrintable(QString::number(rates[0])));
        // Faster against what this machine gives the world with nothing drawn, measured
        // right after it: a machine busy with other work cannot run Faster's 100 cycles a
        // repaint 20 times a second.  Work elsewhere comes and goes, so a pair that falls
        // short is measured again, up to three times.
        bool faster_holds = false;
        QString faster_said;
        for (int attempt = 0; attempt < 3 && !faster_holds; attempt++) {
            if (attempt > 0) {
                menu({QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("t")});
                QTRY_COMPARE(QString::fromUtf8(pace_speed_name(program_->speed())),
                             QStringLiteral("Faster"));
                rates[3] = cycles_per_second(2000);
            }
            const double machine = bare_cycles_per_second();
            qInfo("Faster %.0f, the bare world %.0f cycles a second", rates[3], machine);
            if (machine >= 25 * rates[1]) {
                faster_holds = rates[3] >= 20 * rates[1];
                faster_said = QStringLiteral("Faster %1, Normal %2").arg(rates[3]).arg(rates[1]);
            } else {
                qWarning("this machine runs the bare world at %.0f cycles a second only", machine);
                faster_holds = rates[3] >= 0.6 * machine;
                faster_said = QStringLiteral("Faster %1, machine %2").arg(rates[3]).arg(machine);
            }
        }
        QVERIFY2(faster_holds, qPrintable(faster_said));
        menu({QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("a")});
        QTRY_COMPARE(QString::fromUtf8(pace_speed_name(program_->speed())),
                     QStringLiteral("As Fast As Possible"));
        // The fastest speed runs many cycles a repaint, whatever the machine.
        QVERIFY2(rates[4] >= 3 * rates[1],
                 qPrintable(QStringLiteral("fastest %1, Normal %2").arg(rates[4]).arg(rates[1])));
        // The status bar says how the world runs.
        program_->frame();
        QStringList fields = program_->status_texts();
        QCOMPARE(fields[3], QStringLiteral("Seed 42"));
        QCOMPARE(fields[4], QStringLiteral("Running"));
        QCOMPARE(fields[5], QStringLiteral("As Fast As Possible"));
        QVERIFY2(fields[6].endsWith(QLatin1String(" cycles/s")), qPrintable(fields[6]));
        QVERIFY2(fields[1].startsWith(QStringLiteral("%1 apes").arg(apes()->num)),
                 qPrintable(fields[1]));
        keys(QStringLiteral("space"));
        QTRY_COMPARE(program_->status_texts()[4], QStringLiteral("Paused"));
        keys(QStringLiteral("minus"));
        QTRY_COMPARE(program_->status_texts()[5], QStringLiteral("Faster"));
        menu({QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("n")});
        QTRY_COMPARE(program_->speed(), pace_normal);
    }

    void the_view_menu_opens_the_population_window_and_the_days_reach_it() {
        run();
        focus(program_->map_window());
        QMainWindow* window = program_->population().window();
        QVERIFY(!window->isVisible());
        menu({QStringLiteral("v"), QStringLiteral("p")});
        QTRY_VERIFY(window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->windowTitle(), QStringLiteral("Kivaro: Population"));
        // A few minutes before midnight: the running windows close the day and plot it.
        const int days = program_->population().days();
        apes()->land->time = 1440 - 5;
        QTRY_COMPARE(program_->population().days(), days + 1);
        QCOMPARE(program_->population().line(line_population)->count(), days + 1);
        focus(program_->map_window());
        menu({QStringLiteral("v"), QStringLiteral("p")});
        QTRY_VERIFY(!window->isVisible());
        QVERIFY(!program_->closed());
    }

    void an_open_script_that_does_not_check_shows_its_error_box() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QString path = folder.filePath(QStringLiteral("broken.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("/* walks */\nfunction(being){\n  speed = 3 +;\n}\n");
        }
        QString title, text, dialog_title;
        // The dialog and the box are modal: they are answered from a timer that runs in
        // their own event loops, by typing as the user would.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog_title.isEmpty()) {
                // The keys go to the window that has the keyboard: the dialog's, first.
                if (!dialog->isActiveWindow()) {
                    xdo({QStringLiteral("windowfocus"), QString::number(dialog->winId())});
                    return;
                }
                dialog_title = dialog->windowTitle();
                xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path});
                xdo({QStringLiteral("key"), QStringLiteral("Return")});
            } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && title.isEmpty()) {
                if (!box->isActiveWindow()) {
                    xdo({QStringLiteral("windowfocus"), QString::number(box->winId())});
                    return;
                }
                title = box->windowTitle();
                text = box->text();
                xdo({QStringLiteral("key"), QStringLiteral("Return")});
            } else if (modal != nullptr && !qobject_cast<QFileDialog*>(modal) &&
                       !qobject_cast<QMessageBox*>(modal)) {
                // Nothing else should ask: say what it was and close it.
                title = QString::fromLatin1(modal->metaObject()->className());
                modal->close();
            }
        });
        answer.start(200);
        focus(program_->map_window());
        keys(QStringLiteral("ctrl+shift+o"));
        QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty(), 20000);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        answer.stop();
        QCOMPARE(dialog_title, QStringLiteral("Kivaro Script Open..."));
        QCOMPARE(title, QStringLiteral("Kivaro Script Error"));
        QCOMPARE(text, QStringLiteral("%1, line 3, column 14: Second value failed")
                           .arg(QDir::toNativeSeparators(path)));
        QCOMPARE(error_count(&state().simulation.errors), uint8_t{0});
    }

    void cleanupTestCase() {
        program_.reset();
    }
};

QTEST_MAIN(x11_test)
#include "x11_test.moc"

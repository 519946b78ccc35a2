// The population window on Qt's offscreen platform: opened and closed from the View
// menu, its place kept, and its three lines growing by one point a day as the world runs,
// each point the figures the world keeps of that day and a run record writes of it.  A
// new world, an opened file and a resumed checkpoint start it empty.  Most days are cut
// short: the clock is set to the end of a day, so that a few cycles close it; one day
// runs whole.
#include "shell/population.h"
#include "shell/shell.h"
#include "shell/tests/answering_prompts.h"

#include "sim/gui/shared.h"
#include "sim/kivaro/land.h"
#include "sim/universe/day_figures.h"
#include "sim/universe/run_record.h"
#include "sim/universe/sim.h"

#include <QAction>
#include <QDir>
#include <QLineSeries>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kivaro;

namespace {

constexpr uint32_t world_seed = 0x5EED0B07;
constexpr uint32_t wall_clock = 1000000;
// The clock is set to `evening`, and `to_midnight` cycles later a day closes.
constexpr uint32_t to_midnight = 6;
constexpr uint16_t evening = 1440 - to_midnight;

// Every row of `sql` in the SQLite file `path`, each value as text.
std::vector<QStringList> rows_of(const QString& path, const char* sql) {
    std::vector<QStringList> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                QStringList row;
                for (int c = 0; c < sqlite3_column_count(statement); c++) {
                    row << QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
                }
                rows.push_back(row);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

} // namespace

class population_test : public QObject {
    Q_OBJECT

    QTemporaryDir settings_folder_;
    std::unique_ptr<shell> program_;
    answering_prompts* prompts_ = nullptr; // owned by the program

    world* simulation() const { return &program_->state().simulation; }
    shell_population& plot() const { return program_->population(); }
    QAction* item(int command) const { return program_->action(command); }
    int points(int line) const { return int(plot().line(line)->count()); }
    void make_program() {
        program_ = std::make_unique<shell>(world_seed, 2);
        program_->show_windows();
        auto prompts = std::make_unique<answering_prompts>();
        prompts_ = prompts.get();
        program_->set_prompts(std::move(prompts));
        if (program_->state().pause_flag != 0) {
            item(menu_pause)->trigger();
        }
    }
    // Runs the world to the next midnight, through the windows' own repaints.
    void run_over_midnight() {
        simulation()->apes.land->time = evening;
        program_->repaint(wall_clock, to_midnight);
        QCOMPARE(simulation()->apes.land->time, uint16_t{(evening + to_midnight) % 1440});
    }
    // The points of day `index` as they should be: the figures the world closed the day
    // with, at the day's number.
    void compare_point(int index, const day_figures& day) {
        const double at = double(land_days(day.date));
        const QPointF expected[line_count] = {
            {at, double(day.population)}, {at, double(day.births)}, {at, double(day.deaths)}};
        for (int line = 0; line < line_count; line++) {
            QCOMPARE(plot().line(line)->at(index), expected[line]);
        }
    }
    void save_as(const QString& path, const char* filter) {
        prompts_->answers = {path};
        prompts_->filters = {QString::fromUtf8(filter)};
        prompts_->shown.clear();
        item(menu_save_as)->trigger();
        QVERIFY(prompts_->shown.empty());
    }
    void open(const QString& path) {
        prompts_->answers = {path};
        prompts_->shown.clear();
        item(menu_open)->trigger();
        QVERIFY(prompts_->shown.empty());
        item(menu_pause)->trigger(); // an opened world waits
    }

  private slots:
    void initTestCase() {
        QVERIFY(settings_folder_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder_.path());
        make_program();
        QVERIFY(simulation()->apes.num > 4);
    }

    void the_view_menu_shows_and_hides_the_window_and_its_place_is_kept() {
        QMainWindow* window = plot().window();
        QCOMPARE(window->windowTitle(), QStringLiteral("Kivaro: Population"));
        QVERIFY(!window->isVisible());
        QVERIFY(!item(menu_population)->isChecked());
        item(menu_population)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(item(menu_population)->isChecked());
        window->move(210, 140);
        // Its close box hides it and the world goes on.
        window->close();
        QVERIFY(!window->isVisible());
        QVERIFY(!item(menu_population)->isChecked());
        QVERIFY(!program_->closed());
        QVERIFY(program_->map_window()->isVisible());
        item(menu_population)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->pos(), QPoint(210, 140));
        item(menu_population)->trigger();
        QVERIFY(!window->isVisible());

        // The next start puts it where it was left.
        program_.reset();
        make_program();
        item(menu_population)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(plot().window()));
        QCOMPARE(plot().window()->pos(), QPoint(210, 140));
    }

    void each_day_adds_a_point_to_each_line_with_the_days_figures() {
        // A new world has run no day yet.
        QCOMPARE(plot().days(), 0);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString record = folder.filePath(QStringLiteral("run.db"));
        QCOMPARE(run_record_open(simulation(), QFile::encodeName(record).constData()), 0);
        // Appended once a day and never redrawn whole: no point is replaced or removed.
        int added = 0;
        int changed = 0;
        QObject counting; // the counts go with the test
        QLineSeries* population = plot().line(line_population);
        connect(population, &QXYSeries::pointAdded, &counting, [&] { added++; });
        connect(population, &QXYSeries::pointsReplaced, &counting, [&] { changed++; });
        connect(population, &QXYSeries::pointRemoved, &counting, [&] { changed++; });

        // Minutes that end no day add nothing.
        program_->repaint(wall_clock, 5);
        QCOMPARE(plot().days(), 0);
        run_over_midnight();
        QCOMPARE(plot().days(), 1);
        compare_point(0, simulation()->days.last);
        QCOMPARE(plot().line(line_population)->at(0).y(), double(simulation()->apes.num));

        // Two apes die in the second day: its point says so.  The window was hidden for
        // the first day and shows it too.
        item(menu_population)->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(plot().window()));
        const uint32_t before = simulation()->apes.num;
        simulation()->apes.land->time = evening;
        simulation()->apes.beings[1].stored_energy = 0;
        simulation()->apes.beings[2].stored_energy = 0;
        program_->repaint(wall_clock, to_midnight);
        QCOMPARE(plot().days(), 2);
        for (int line = 0; line < line_count; line++) {
            QCOMPARE(points(line), 2);
        }
        compare_point(1, simulation()->days.last);
        QVERIFY(simulation()->days.last.deaths >= 2);
        QCOMPARE(simulation()->days.last.population + simulation()->days.last.deaths -
                     simulation()->days.last.births,
                 before);
        QCOMPARE(plot().line(line_population)->at(1).x(),
                 plot().line(line_population)->at(0).x() + 1);
        QVERIFY(plot().apes_axis()->max() > before);
        QVERIFY(plot().events_axis()->max() >= simulation()->days.last.deaths);

        // A whole day of cycles, midnight to midnight, adds one point more, at its end.
        QCOMPARE(simulation()->apes.land->time, uint16_t{0});
        program_->repaint(wall_clock, 1440 - 1);
        QCOMPARE(plot().days(), 2);
        program_->repaint(wall_clock, 1);
        QCOMPARE(plot().days(), 3);
        QCOMPARE(simulation()->days.last.minutes, 1440u);
        compare_point(2, simulation()->days.last);
        QCOMPARE(added, 3);
        QCOMPARE(changed, 0);
        // Every point is on the axes.
        QCOMPARE(plot().days_axis()->min(), plot().line(line_population)->at(0).x());
        QCOMPARE(plot().days_axis()->max(), plot().line(line_population)->at(2).x());

        // The run record's rows of the same days hold the same figures.
        run_record_close(simulation());
        const std::vector<QStringList> rows =
            rows_of(record, "SELECT day, population, births, deaths FROM day ORDER BY rowid");
        QVERIFY(rows.size() >= 3);
        for (int day = 0; day < 3; day++) {
            QStringList expected;
            expected << QString::number(plot().line(line_population)->at(day).x());
            for (int line = 0; line < line_count; line++) {
                expected << QString::number(plot().line(line)->at(day).y());
            }
            QCOMPARE(rows[day], expected);
        }
    }

    void a_new_world_an_opened_file_and_a_resumed_checkpoint_start_it_empty() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString text = folder.filePath(QStringLiteral("island.txt"));
        const QString checkpoint = folder.filePath(QStringLiteral("island.kivaro"));
        save_as(text, shell_simulation_filter);
        save_as(checkpoint, shell_checkpoint_filter);
        const struct {
            const char* what;
            std::function<void()> start;
        } starts[] = {
            {"new", [&] { item(menu_new)->trigger(); }},
            {"opened", [&] { open(text); }},
            {"resumed", [&] { open(checkpoint); }},
        };
        for (const auto& start : starts) {
            run_over_midnight();
            QVERIFY2(plot().days() > 0, start.what);
            start.start();
            QVERIFY2(plot().days() == 0, start.what);
            for (int line = 0; line < line_count; line++) {
                QCOMPARE(points(line), 0);
            }
            // And shows the days the new world runs.
            run_over_midnight();
            QCOMPARE(plot().days(), 1);
            compare_point(0, simulation()->days.last);
        }
    }

    void cleanupTestCase() { program_.reset(); }
};

QTEST_MAIN(population_test)
#include "population_test.moc"

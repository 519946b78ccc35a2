// The windowed program driven through its real windows on Qt's offscreen platform: the
// windows and menus as the user sees them, and keys, clicks and menu commands reaching
// the world.  One world serves every test; the tests repaint by hand, so each repaint is
// exactly one map cycle and one terrain cycle, except where a test runs the frame clock.
// The program's settings go to a folder of the test's own.
#include "shell/shell.h"
#include "shell/tests/answering_prompts.h"

#include "sim/entity/ape.h"
#include "sim/gui/draw.h"
#include "sim/gui/shared.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"
#include "sim/universe/cycle.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <deque>
#include <memory>

using namespace kivaro;

namespace {

// A fixed seed gives the tests the same island and the same apes on each run.
constexpr uint32_t world_seed = 0x2A17C0DE;
// The tests hand this same time to each hand-made repaint, so nothing drawn or run from it differs
// between runs.
constexpr uint32_t wall_clock = 1000000;

// A menu as "text number" lines, "-" for a separator.
QStringList menu_lines(QMenu* menu) {
    // An item that carries no number yields 0, because an empty QVariant converts to 0. That is
    // why the submenus are expected as "Open &Recent 0" and "&Speed 0".
    QStringList lines;
    for (QAction* item : menu->actions()) {
        lines << (item->isSeparator()
                      ? QStringLiteral("-")
                      : QStringLiteral("%1 %2").arg(item->text()).arg(item->data().toInt()));
    }
    return lines;
}

// Coordinates are in location units, 64 to a map pixel, and are stored as given, without any wrap.
// A test that wants the ape on pixel x passes x * 64 plus an offset below 64.
void place(being* ape, uint16_t x, uint16_t y) {
    ape->location[0] = x;
    ape->location[1] = y;
}

// The file is closed when the helper returns, so its bytes are written out before the program
// opens it.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file gives an empty array, so a following check for some text in it fails as it
// should.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs the private slots in the order they are declared, and they share one program. A test
// therefore leaves the world running and the zoom and speed as it found them where later tests
// count on that. The tests that end the world stand last, and a new test belongs before them.
class shell_test : public QObject {
    Q_OBJECT

    std::unique_ptr<shell> program_;
    // Good as long as the present program_ lives. make_program() sets it anew, and between a reset
    // of program_ and that call it must not be used.
    answering_prompts* prompts_ = nullptr; // owned by the program
    QTemporaryDir settings_folder_;

    // The prompts are put in place before any command is triggered. A real file dialog would wait
    // for a user and the test run would hang.
    void make_program() {
        program_ = std::make_unique<shell>(world_seed);
        program_->show_windows();
        auto prompts = std::make_unique<answering_prompts>();
        prompts_ = prompts.get();
        // The plain pointer was taken before this move, which leaves the local unique_ptr empty.
        program_->set_prompts(std::move(prompts));
    }

    // Saves the world with Save As into `root` under `name`: the file's path.
    QString saved_as(const QTemporaryDir& root, const char* name) {
        // The result is an empty string if an error box came up or the file is not there, so a
        // caller needs a single isEmpty() check.
        QString path = QDir(root.path()).filePath(QLatin1String(name));
        answer_with(path);
        item(menu_save_as)->trigger();
        return prompts_->shown.empty() && QFile::exists(path) ? path : QString();
    }
    // Queues one answer and forgets what earlier dialogs and error boxes left, so a test can count
    // from zero. A second dialog would find the queue empty and be cancelled. The notices are not
    // cleared: the test of the last death counts them over the whole run.
    void answer_with(const QString& path) {
        prompts_->answers = {path};
        prompts_->filters.clear();
        prompts_->asked.clear();
        prompts_->shown.clear();
    }
    // What a file carries of the running world, with the apes' whole records.
    struct world_state {
        // The raw bytes of the whole array up to its capacity, not just of the living apes, so a
        // change in an unused record shows as well.
        QByteArray apes;
        uint16_t time, date[2], genetics[2];
        uint32_t num, select;

        // QCOMPARE needs this operator. It covers all the fields, and a field added to the struct
        // has to be added here too or its changes go unnoticed.
        bool operator==(const world_state& other) const {
            return apes == other.apes && time == other.time && date[0] == other.date[0] &&
                   date[1] == other.date[1] && genetics[0] == other.genetics[0] &&
                   genetics[1] == other.genetics[1] && num == other.num && select == other.select;
        }
    };
    // The bytes are copied out, so the snapshot stays as it is while the world runs on. The
    // selection is kept as an index, which can be compared after a world has been loaded, whatever
    // its address.
    world_state world_now() const {
        const ape_array* g = apes();
        return {QByteArray(reinterpret_cast<const char*>(g->beings), int(sizeof(being) * g->max)),
                g->land->time,
                {g->land->date[0], g->land->date[1]},
                {g->land->genetics[0], g->land->genetics[1]},
                g->num,
                selected_index()};
    }
    // The Pause item is a toggle, so it is triggered only when the flag says paused. Going through
    // the item keeps the flag and the check mark in step, which writing the flag directly would
    // not.
    void run() {
        if (state().pause_flag != 0) {
            item(menu_pause)->trigger();
        }
    }

    // This calls repaint() directly and runs one cycle a time. The tests of speed and of the
    // status bar call frame() instead, which runs as many cycles as the chosen speed and the pause
    // allow.
    void repaint(int times = 1) {
        for (int i = 0; i < times; i++) {
            program_->repaint(wall_clock);
        }
    }
    shell_view* map_view() const { return program_->view(window_map); }
    shell_view* terrain_view() const { return program_->view(window_terrain); }
    QAction* item(int command) const { return program_->action(command); }
    shared_state& state() const { return program_->state(); }
    ape_array* apes() const { return &state().simulation.apes; }
    // The counterpart of run(), with the same guard: a second trigger would start the world again.
    void pause() {
        if (state().pause_flag == 0) {
            item(menu_pause)->trigger();
        }
    }
    // Sets the pointer directly, past the menus and without a range check, so the index must be
    // below the number of apes.
    void select(uint32_t index) { apes()->select = apes()->beings + index; }
    // The distance of the pointer from the start of the array. It has a meaning only while select
    // points into beings.
    uint32_t selected_index() const {
        return static_cast<uint32_t>(apes()->select - apes()->beings);
    }

  private slots:
    void initTestCase() {
        QVERIFY(settings_folder_.isValid());
        // This has to come before the first shell is made, because QSettings::setPath() does not
        // affect settings objects that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_folder_.path());
        make_program();
        // Showing a window is not finished when show returns. Sizes, places and input are tested
        // later, so the windows have to be up first.
        QVERIFY(QTest::qWaitForWindowExposed(program_->map_window()));
        QVERIFY(QTest::qWaitForWindowExposed(program_->terrain_window()));
        QCOMPARE(program_->window_kind(window_map), int32_t{view_map});
        QCOMPARE(program_->window_kind(window_terrain), int32_t{view_terrain});
        // The world has its memory. The last two tests look for the same pointer to be null after
        // the program has closed.
        QVERIFY(state().simulation.block != nullptr);
        // Later tests use the records 0, 1 and 2 by number, so at least three apes must live.
        QVERIFY2(apes()->num > 2, "the tests need a few apes");
        // Gives both views a first frame, so no test starts from blank ones.
        repaint();
    }

    void windows_have_their_titles_places_and_sizes() {
        QCOMPARE(program_->map_window()->windowTitle(), QStringLiteral("Kivaro: Map"));
        QCOMPARE(program_->terrain_window()->windowTitle(), QStringLiteral("Kivaro: Terrain"));
        QCOMPARE(program_->map_window()->pos(), QPoint(0, 277));
        // The terrain window starts 20 pixels beyond the 512 that the map view takes in width, at
        // the same height on the screen.
        QCOMPARE(program_->terrain_window()->pos(), QPoint(532, 277));
        // Both windows show the whole 512 × 512 frame, under a menu bar; the map's status
        // bar is below its frame and takes none of it.  Neither window can be resized.
        QCOMPARE(map_view()->size(), QSize(512, 512));
        QCOMPARE(terrain_view()->size(), QSize(512, 512));
        // Equal minimum and maximum sizes are how Qt expresses a window or widget that cannot be
        // resized.
        QCOMPARE(terrain_view()->minimumSize(), terrain_view()->maximumSize());
        QCOMPARE(map_view()->image().format(), QImage::Format_Indexed8);
        QCOMPARE(map_view()->image().colorCount(), 256);
        QCOMPARE(terrain_view()->image().size(), QSize(512, 512));
        QVERIFY(program_->map_window()->menuBar()->isVisible());
        QVERIFY(program_->map_window()->statusBar()->isVisible());
        // bottom() is the last row inside the rectangle, top + height - 1, so a bar that starts
        // directly beneath the view satisfies this.
        QVERIFY(program_->map_window()->statusBar()->geometry().top() >=
                map_view()->geometry().bottom());
        QCOMPARE(program_->map_window()->minimumSize(), program_->map_window()->maximumSize());
        // The terrain window's bar holds the Control menu, the very items of the map's.
        QList<QAction*> terrain_menus = program_->terrain_window()->menuBar()->actions();
        QCOMPARE(terrain_menus.size(), 1);
        QCOMPARE(terrain_menus[0]->text(), QStringLiteral("&Control"));
        // The lists hold pointers, so this finds the same QAction object and not one with the same
        // text. Its check mark and enabled state therefore cannot differ between the two windows.
        QVERIFY(terrain_menus[0]->menu()->actions().contains(item(menu_pause)));
        QVERIFY(terrain_menus[0]->menu()->actions().contains(item(menu_next_ape)));
    }

    void repaint_shows_both_frames_through_the_palette() {
        repaint();
        QVERIFY(map_view()->has_frame());
        QVERIFY(terrain_view()->has_frame());
        // Both frames lie in one block of memory, each at its own offset and each 512 × 512 bytes,
        // one palette index to a pixel.
        const uint8_t* map_frame = state().display_block + map_frame_offset;
        const uint8_t* terrain_frame = state().display_block + terrain_frame_offset;
        // The image can be compared as one piece because a row of 512 one-byte pixels is a
        // multiple of four bytes, so QImage adds no padding between rows.
        QCOMPARE(
            QByteArray(reinterpret_cast<const char*>(map_view()->image().constBits()), 512 * 512),
            QByteArray(reinterpret_cast<const char*>(map_frame), 512 * 512));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(terrain_view()->image().constBits()),
                            512 * 512),
                 QByteArray(reinterpret_cast<const char*>(terrain_frame), 512 * 512));
        QCOMPARE(map_view()->image().colorTable(), shell_colour_table());
        // 253 is the fixed yellow of the text and instruments.
        QCOMPARE(map_view()->image().color(253), qRgb(238, 238, 0));
    }

    void menus_have_their_texts_numbers_keys_and_order() {
        QList<QAction*> menus = program_->map_window()->menuBar()->actions();
        QStringList titles;
        for (QAction* menu : menus) {
            titles << menu->text();
        }
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&View", "&Control", "&Help"}));
        // The number after each text is the command that the item carries, so the test pins the
        // text, the number and the place of an item together.
        QCOMPARE(menu_lines(menus[0]->menu()),
                 (QStringList{"&New 40101", "-", "&Open... 40102", "Open &Recent 0",
                              "Open Scr&ipt... 40103", "-", "&Close 40104", "-", "&Save 40107",
                              "Save &As... 40105", "-", "E&xit 40106"}));
        QCOMPARE(menu_lines(menus[1]->menu()),
                 (QStringList{"&Undo 40256", "-", "Cu&t 40257", "&Copy 40258", "&Paste 40259",
                              "C&lear 40260"}));
        QCOMPARE(menu_lines(menus[2]->menu()),
                 (QStringList{"Zoom &1\u00d7 40041", "Zoom &2\u00d7 40042", "Zoom &3\u00d7 40043",
                              "-", "&Population 40044"}));
        QCOMPARE(menu_lines(menus[3]->menu()),
                 (QStringList{"&Pause 40017", "S&tep 40023", "&Speed 0", "-",
                              "P&revious Ape 40019", "&Next Ape 40020", "-",
                              "&Clear Errors 40021", "-", "No &Weather 40022"}));
        // Index 2 counts all the entries of the Control menu, from 0: Pause, Step, then Speed. A
        // separator put in before Speed would shift it.
        QCOMPARE(menu_lines(menus[3]->menu()->actions()[2]->menu()),
                 (QStringList{"S&low 40030", "&Normal 40031", "&Fast 40032", "Fas&ter 40033",
                              "&As Fast As Possible 40034", "-", "Speed &Up 40035",
                              "Slow &Down 40036"}));
        QCOMPARE(menu_lines(menus[4]->menu()), (QStringList{"&About Kivaro... 40254"}));

        // Close and the Edit items, which have nothing to act on, are disabled.
        for (int command : {menu_close, menu_undo, menu_cut, menu_copy, menu_paste, menu_clear}) {
            QVERIFY2(!item(command)->isEnabled(), qPrintable(item(command)->text()));
        }
        // Step is not in this list because the world is running here, and Step is enabled only
        // while it is paused. The test of the speeds checks that.
        for (int command :
             {menu_new, menu_open, menu_open_script, menu_save, menu_save_as, menu_exit, menu_pause,
              menu_previous_ape, menu_next_ape, menu_clear_errors, menu_no_weather, menu_about,
              menu_speed_up, menu_zoom_2, menu_population}) {
            QVERIFY2(item(command)->isEnabled(), qPrintable(item(command)->text()));
        }
        // Every item of every menu has its key letter, each letter once in its menu.
        std::vector<QMenu*> all{menus[0]->menu(), menus[1]->menu(), menus[2]->menu(),
                                menus[3]->menu(), menus[3]->menu()->actions()[2]->menu(),
                                menus[4]->menu()};
        for (QMenu* menu : all) {
            QStringList letters;
            for (QAction* entry : menu->actions()) {
                if (entry->isSeparator()) {
                    continue;
                }
                int at = entry->text().indexOf(QLatin1Char('&'));
                QVERIFY2(at >= 0, qPrintable(entry->text()));
                // The letter after the ampersand is compared in lower case, since menu keys ignore
                // case: "S&tep" gives t and "&Speed" gives s. Two items with the same letter would
                // make one key press ambiguous, so the Control menu has to keep p, t, s, r, n, c
                // and w apart.
                QString letter = entry->text().mid(at + 1, 1).toLower();
                QVERIFY2(!letters.contains(letter), qPrintable(entry->text()));
                letters << letter;
            }
        }
        // The standard keys, shown in the menus and working in both windows.
        const struct {
            // The common commands are checked against Qt's own standard keys, which differ between
            // platforms. The program's particular keys are spelled out.
            int command;
            QKeySequence keys;
        } shortcuts[] = {
            {menu_open, QKeySequence::Open},
            {menu_save, QKeySequence::Save},
            {menu_save_as, QKeySequence::SaveAs},
            {menu_exit, QKeySequence::Quit},
            {menu_new, QKeySequence::New},
            {menu_pause, QKeySequence(Qt::Key_Space)},
            {menu_step, QKeySequence(Qt::Key_Period)},
            {menu_zoom_3, QKeySequence(Qt::CTRL | Qt::Key_3)},
            {menu_next_ape, QKeySequence(Qt::CTRL | Qt::Key_Up)},
        };
        for (const auto& shortcut : shortcuts) {
            QCOMPARE(item(shortcut.command)->shortcut(), shortcut.keys);
            // With this context a key works whichever window of the program is active. The default
            // context would tie it to the windows that hold the item.
            QCOMPARE(item(shortcut.command)->shortcutContext(), Qt::ApplicationShortcut);
        }
        QVERIFY(item(menu_pause)->isCheckable());
        QVERIFY(item(menu_no_weather)->isCheckable());
        QVERIFY(item(menu_population)->isCheckable());
        // Normal speed and the single zoom are the choices of a first start. That holds because
        // the settings folder is new and no earlier test has chosen anything else.
        QVERIFY(item(menu_speed_normal)->isChecked());
        QVERIFY(item(menu_zoom_1)->isChecked());
    }

    void pause_toggles_its_check_mark_and_the_clock() {
        if (state().pause_flag != 0) {
            item(menu_pause)->trigger();
        }
        QVERIFY(!item(menu_pause)->isChecked());
        // The minute is read before the repaint. A cycle adds one and the day wraps at 1440, so
        // 1439 is followed by 0.
        uint16_t minute = apes()->land->time;
        repaint();
        // The sum is an int after promotion, and QCOMPARE wants the same type on both sides, hence
        // the cast.
        QCOMPARE(apes()->land->time, uint16_t((minute + 1) % 1440));

        item(menu_pause)->trigger();
        QVERIFY(item(menu_pause)->isChecked());
        QCOMPARE(state().pause_flag, 1u);
        minute = apes()->land->time;
        // Three repaints and not one, so a clock that is merely slowed down would show.
        repaint(3);
        QCOMPARE(apes()->land->time, minute);

        item(menu_pause)->trigger();
        QVERIFY(!item(menu_pause)->isChecked());
        QCOMPARE(state().pause_flag, 0u);
        repaint();
        QCOMPARE(apes()->land->time, uint16_t((minute + 1) % 1440));
    }

    void next_and_previous_ape_wrap_around() {
        pause();
        uint32_t last = apes()->num - 1;
        // Selecting the last ape first makes the next step the wrap to 0, and the step back from 0
        // the wrap to the last.
        select(last);
        item(menu_next_ape)->trigger();
        QCOMPARE(selected_index(), 0u);
        item(menu_previous_ape)->trigger();
        QCOMPARE(selected_index(), last);
        item(menu_previous_ape)->trigger();
        QCOMPARE(selected_index(), last - 1);

        // Ctrl+Up on the map selects the next ape once per press, however many repaints
        // come before the release; Ctrl+Down in the terrain window the previous one.
        select(last);
        // The key stays down over three repaints. Read anew on each of them, it would select 0, 1
        // and 2 in turn.
        QTest::keyPress(map_view(), Qt::Key_Up, Qt::ControlModifier);
        repaint(3);
        QTest::keyRelease(map_view(), Qt::Key_Up, Qt::ControlModifier);
        // One more repaint after the release: a release that counted as another press would leave
        // 1 selected and not 0.
        repaint();
        QCOMPARE(selected_index(), 0u);
        // Press and release come without a repaint in between, and the selection moves from 0 to 1
        // at once. Ctrl+Down in the other window then takes it back to 0.
        QTest::keyClick(map_view(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(selected_index(), 1u);
        QTest::keyPress(terrain_view(), Qt::Key_Down, Qt::ControlModifier);
        repaint(2);
        QTest::keyRelease(terrain_view(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(selected_index(), 0u);
    }

    void no_weather_toggles_its_check_mark() {
        QVERIFY(draw_weather_shown(&state().view));
        QVERIFY(!item(menu_no_weather)->isChecked());
        item(menu_no_weather)->trigger();
        QVERIFY(!draw_weather_shown(&state().view));
        QVERIFY(item(menu_no_weather)->isChecked());
        // The second trigger also puts the weather back for the tests that follow.
        item(menu_no_weather)->trigger();
        QVERIFY(draw_weather_shown(&state().view));
        QVERIFY(!item(menu_no_weather)->isChecked());
    }

    void clear_errors_empties_the_error_list() {
        // Puts a line on the list first, since clearing an empty list would prove nothing.
        KIVARO_ERROR("a report for the list");
        QVERIFY(error_count() > 0);
        item(menu_clear_errors)->trigger();
        // The count is a uint8_t, and the zero is written as one so that QCOMPARE accepts the
        // pair.
        QCOMPARE(error_count(), uint8_t{0});
    }

    void about_checks_pause_and_a_map_click_dismisses_it() {
        // The world must be running here, or the pause that About brings could not be seen.
        if (state().pause_flag != 0) {
            item(menu_pause)->trigger();
        }
        // Ape 0 is selected and the click below goes to ape 1, so a click that also selected would
        // change the index.
        select(0);
        item(menu_about)->trigger();
        QVERIFY(item(menu_pause)->isChecked());
        QCOMPARE(state().pause_flag, 1u);
        QVERIFY(draw_about_shown(&state().view));
        repaint(2);
        // Repainting alone does not take the panel away.
        QVERIFY(draw_about_shown(&state().view));

        // A click that goes down and up between two repaints still reaches the map once:
        // it dismisses the panel and selects nothing.
        const being* ape = apes()->beings + 1;
        // A location divided by 64 is the pixel on the map: 10000 becomes 156.
        QTest::mouseClick(map_view(), Qt::LeftButton, {},
                          QPoint(ape->location[0] / 64, ape->location[1] / 64));
        repaint();
        QVERIFY(!draw_about_shown(&state().view));
        QCOMPARE(selected_index(), 0u);
        // Dismissing the panel does not start the world again. The user has to do that.
        QCOMPARE(state().pause_flag, 1u);
        QVERIFY(item(menu_pause)->isChecked());
    }

    void map_click_selects_the_nearest_ape_within_reach() {
        pause();
        // A spot at least 10 pixels from every ape but one, which is placed on it.
        const uint32_t chosen = 1;
        // -1 means that no spot has been found. Both loops test it, so the search ends at the
        // first clear spot of a grid with steps of 8 pixels.
        int spot_x = -1;
        int spot_y = -1;
        for (int y = 20; y < 500 && spot_x < 0; y += 8) {
            for (int x = 20; x < 500 && spot_x < 0; x += 8) {
                bool clear = true;
                for (uint32_t i = 0; i < apes()->num && clear; i++) {
                    const being* other = apes()->beings + i;
                    int dx = other->location[0] / 64 - x;
                    int dy = other->location[1] / 64 - y;
                    // Distances are compared as squares, 100 for 10 pixels, to stay in whole
                    // numbers. The chosen ape does not count as being in the way, because it is
                    // moved to the spot afterwards.
                    clear = i == chosen || dx * dx + dy * dy >= 100;
                }
                if (clear) {
                    spot_x = x;
                    spot_y = y;
                }
            }
        }
        QVERIFY(spot_x >= 0);
        // The added 32 puts the ape in the middle of its pixel, and dividing by 64 gives the spot
        // back. The largest value, 499 * 64 + 32 = 31968, fits the 16 bits of a location.
        place(apes()->beings + chosen, uint16_t(spot_x * 64 + 32), uint16_t(spot_y * 64 + 32));

        // In squared pixels the clicks are 0, 25 and 29 away, which pick the ape, and 36 and 32,
        // which do not. The reach therefore ends between 29 and 32, and the slanted clicks show
        // that it is a round distance and not a square box.
        struct {
            int dx, dy;
            bool picks;
        } const clicks[] = {
            {0, 0, true}, {3, 4, true}, {-5, 2, true}, {0, 6, false}, {4, -4, false},
        };
        for (const auto& click : clicks) {
            // Ape 0 is selected again before each click, so a click that picks nothing reads as 0
            // and not as the result of the click before.
            select(0);
            QPoint at(spot_x + click.dx, spot_y + click.dy);
            QTest::mousePress(map_view(), Qt::LeftButton, {}, at);
            // The repaint comes while the button is down. The test of the About panel covers a
            // click that begins and ends between two repaints.
            repaint();
            QTest::mouseRelease(map_view(), Qt::LeftButton, {}, at);
            repaint();
            QCOMPARE(selected_index(), click.picks ? chosen : 0u);
        }
    }

    void arrow_keys_turn_and_walk_the_ape_in_the_terrain_view() {
        pause();
        select(0);
        being* ape = apes()->select;
        // Facing is one byte. Starting at 100 leaves room to turn both ways without a wrap.
        ape->direction_facing = 100;

        // A press acts once, however many repaints it is held for; every repeat that the
        // window system sends for a held key acts once more.
        QTest::keyPress(terrain_view(), Qt::Key_Left);
        repaint(3);
        QCOMPARE(ape->direction_facing, uint8_t{99});
        for (int repeat = 0; repeat < 2; repeat++) {
            // A held key arrives as pairs of release and press, and the last argument marks them
            // as automatic repeats. The release of such a pair must not end the hold, and its
            // press must turn the ape once: two pairs take 99 to 97.
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, QString(), true);
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
            // sendEvent() delivers at once and does not take ownership, so the events can live on
            // the stack. Posted events would have to be allocated.
            QApplication::sendEvent(terrain_view(), &up);
            QApplication::sendEvent(terrain_view(), &down);
            repaint(2);
        }
        QTest::keyRelease(terrain_view(), Qt::Key_Left);
        repaint(2);
        QCOMPARE(ape->direction_facing, uint8_t{97});
        // Ctrl makes no difference to turning in this window: the ape goes from 97 to 98, one step
        // to the right.
        QTest::keyPress(terrain_view(), Qt::Key_Right, Qt::ControlModifier);
        repaint(2);
        QTest::keyRelease(terrain_view(), Qt::Key_Right, Qt::ControlModifier);
        repaint();
        QCOMPARE(ape->direction_facing, uint8_t{98});
        // A tap between two repaints acts once too.
        QTest::keyClick(terrain_view(), Qt::Key_Left);
        repaint(2);
        QCOMPARE(ape->direction_facing, uint8_t{97});

        // Facing +x, one step forward is 52 location units, then the even-coordinate wrap.
        struct {
            Qt::Key key;
            // Forward, x goes from 10000 to 10052 and the wrap leaves 10050. Backward it goes to
            // 9948 and then 9946. The wrap also acts on y, which did not move: 10000 becomes 9998.
            uint16_t x, y;
        } const walks[] = {{Qt::Key_Up, 10050, 9998}, {Qt::Key_Down, 9946, 9998}};
        for (const auto& walk : walks) {
            // Facing and place are set again for each key, so the second walk does not start where
            // the first one ended.
            ape->direction_facing = 0;
            place(ape, 10000, 10000);
            QTest::keyPress(terrain_view(), walk.key);
            repaint();
            QTest::keyRelease(terrain_view(), walk.key);
            repaint();
            QCOMPARE(ape->location[0], walk.x);
            QCOMPARE(ape->location[1], walk.y);
            // Walking backward moves the ape without turning it round.
            QCOMPARE(ape->direction_facing, uint8_t{0});
        }
    }

    void arrow_keys_move_the_ape_on_the_map() {
        pause();
        select(0);
        being* ape = apes()->select;
        ape->direction_facing = 50;
        struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            // On the map an arrow shifts the ape by 100 units along an axis of the screen,
            // whichever way it faces, and the wrap then takes 2 off both coordinates: left gives
            // 10000 - 100 - 2 = 9898, and y becomes 9998. With Ctrl the ape turns from 50 to 49
            // and its place is not touched, not even by the wrap.
            uint16_t x, y;
            uint8_t facing;
        } const moves[] = {
            {Qt::Key_Left, {}, 9898, 9998, 50},
            {Qt::Key_Right, {}, 10098, 9998, 50},
            {Qt::Key_Up, {}, 9998, 9898, 50},
            {Qt::Key_Down, {}, 9998, 10098, 50},
            {Qt::Key_Left, Qt::ControlModifier, 10000, 10000, 49},
        };
        for (const auto& move : moves) {
            place(ape, 10000, 10000);
            ape->direction_facing = 50;
            QTest::keyPress(map_view(), move.key, move.modifiers);
            repaint();
            QTest::keyRelease(map_view(), move.key, move.modifiers);
            repaint();
            QCOMPARE(ape->location[0], move.x);
            QCOMPARE(ape->location[1], move.y);
            QCOMPARE(ape->direction_facing, move.facing);
        }
        // A key held in the terrain window never moves the ape on the map's terms.
        place(ape, 10000, 10000);
        // On the map this key would have taken x to 9898. In the terrain window it turns the ape
        // and x stays the same.
        QTest::keyPress(terrain_view(), Qt::Key_Left);
        repaint();
        QTest::keyRelease(terrain_view(), Qt::Key_Left);
        QCOMPARE(ape->location[0], uint16_t{10000});
    }

    void held_button_turns_the_terrain_view_on_every_repaint() {
        pause();
        select(0);
        // Set to a known value, so the sums below can be followed: 10 + 5, then - 3, then 0, then
        // - 1.
        state().terrain_turn = 10;
        // The point lies in the right quarter of the view. Unlike a key press, a held button acts
        // again on each repaint, so five of them add 5.
        QTest::mousePress(terrain_view(), Qt::LeftButton, {}, QPoint(480, 256));
        repaint(5);
        QCOMPARE(state().terrain_turn, uint8_t{15});
        // Dragged to the left quarter, then the top quarter, then far past the left edge.
        QTest::mouseMove(terrain_view(), QPoint(30, 256));
        repaint(3);
        QCOMPARE(state().terrain_turn, uint8_t{12});
        QTest::mouseMove(terrain_view(), QPoint(256, 30));
        // In the top quarter, at the middle of the width, the button is still down but does not
        // turn the view, so the value stays at 12.
        repaint(2);
        QCOMPARE(state().terrain_turn, uint8_t{12});
        // A mouse that is dragged with its button down keeps reporting places outside the window.
        // This one is beyond the range of 16 bits and still has to count as left.
        QTest::mouseMove(terrain_view(), QPoint(-70000, 5));
        repaint();
        QCOMPARE(state().terrain_turn, uint8_t{11});
        QTest::mouseRelease(terrain_view(), Qt::LeftButton, {}, QPoint(-70000, 5));
        // After the release the view must stand still, although the last known place was on the
        // turning side.
        repaint(2);
        QCOMPARE(state().terrain_turn, uint8_t{11});

        // The same held button on the map view turns nothing.
        QTest::mousePress(map_view(), Qt::LeftButton, {}, QPoint(480, 256));
        // The same point that turned the terrain view on each repaint, this time pressed in the
        // other window.
        repaint(2);
        QTest::mouseRelease(map_view(), Qt::LeftButton, {}, QPoint(480, 256));
        QCOMPARE(state().terrain_turn, uint8_t{11});
    }

    void screenshots_are_palette_pngs_of_the_frames() {
        repaint();
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QString prefix = folder.filePath(QStringLiteral("frames"));
        QString error;
        QCOMPARE(program_->write_frames(prefix, error), 0);

        // Each file name ending is paired with the offset of the frame it must hold, so pictures
        // written under each other's names would fail.
        struct {
            const char* suffix;
            uint32_t offset;
        } const files[] = {{"-map.png", map_frame_offset}, {"-terrain.png", terrain_frame_offset}};
        for (const auto& file : files) {
            QFile png(prefix + QLatin1String(file.suffix));
            QVERIFY(png.open(QIODevice::ReadOnly));
            QByteArray bytes = png.readAll();
            // IHDR: bit depth 8, colour type 3 (palette).
            QVERIFY(bytes.size() > 26);
            // The PNG signature takes 8 bytes, the length and type of the first chunk 8 more, and
            // width and height another 8. Bit depth is therefore byte 24 and colour type byte 25.
            QCOMPARE(int(uint8_t(bytes[24])), 8);
            QCOMPARE(int(uint8_t(bytes[25])), 3);

            QImage image(png.fileName());
            QCOMPARE(image.format(), QImage::Format_Indexed8);
            QCOMPARE(image.size(), QSize(512, 512));
            QCOMPARE(image.colorTable(), shell_colour_table());
            const uint8_t* frame = state().display_block + file.offset;
            // Compared row by row through constScanLine(), which does not depend on how the loaded
            // image lays out its rows. The file must hold the very palette indices of the frame
            // and not just the same colours.
            for (int y = 0; y < 512; y++) {
                QVERIFY(std::memcmp(image.constScanLine(y), frame + y * 512, 512) == 0);
            }
        }
        // Missing folders are not created for the pictures. The call fails and puts a reason in
        // error.
        QVERIFY(program_->write_frames(folder.filePath(QStringLiteral("no/such/folder/x")),
                                       error) != 0);
        QVERIFY(!error.isEmpty());
    }

    void file_dialogs_have_their_titles_and_filters() {
        const QString checkpoints = QStringLiteral("Kivaro checkpoints (*.kivaro)");
        const QString simulations = QStringLiteral("Simulation Files (*.txt)");
        struct {
            shell_dialog kind;
            const char* title;
            QStringList filters; // the first chosen at the start
            QFileDialog::AcceptMode accept;
            QFileDialog::FileMode files; // opening takes an existing file only
            const char* suffix;          // added to a name typed without one
        } const dialogs[] = {
            {dialog_open,
             "Kivaro File Open...",
             {"Checkpoints and simulation files (*.kivaro *.txt)", checkpoints, simulations,
              "All Files (*)"},
             QFileDialog::AcceptOpen,
             QFileDialog::ExistingFile,
             ""},
            {dialog_save,
             "Kivaro File Save...",
             {checkpoints, simulations},
             QFileDialog::AcceptSave,
             QFileDialog::AnyFile,
             "kivaro"},
            {dialog_script,
             "Kivaro Script Open...",
             {"Ombrix scripts (*.txt *.omb)", "All Files (*)"},
             QFileDialog::AcceptOpen,
             QFileDialog::ExistingFile,
             ""},
        };
        // Each dialog is built and examined but not shown, so nothing waits for a user here.
        for (const auto& expected : dialogs) {
            QCOMPARE(shell_file_filters(expected.kind), expected.filters);
            std::unique_ptr<QFileDialog> dialog =
                shell_file_dialog(program_->map_window(), expected.kind);
            QCOMPARE(dialog->windowTitle(), QString::fromUtf8(expected.title));
            QCOMPARE(dialog->nameFilters(), expected.filters);
            // Reopening a dialog must not depend on what a user picked before: a fresh one starts
            // at the first filter of its list.
            QCOMPARE(dialog->selectedNameFilter(), expected.filters[0]);
            QCOMPARE(dialog->acceptMode(), expected.accept);
            QCOMPARE(dialog->fileMode(), expected.files);
            QCOMPARE(dialog->defaultSuffix(), QString::fromUtf8(expected.suffix));
            // Saving over a file asks first.
            QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
        }
        // The ending a name typed without one gets follows the filter the user picks.
        std::unique_ptr<QFileDialog> save = shell_file_dialog(program_->map_window(), dialog_save);
        save->selectNameFilter(simulations);
        // Selecting a filter from code does not send this signal. Qt sends it when a user picks
        // one, so the test sends it by hand.
        emit save->filterSelected(simulations);
        QCOMPARE(save->defaultSuffix(), QStringLiteral("txt"));
        // The filter selected in the dialog is still the one for simulation files here. The ending
        // changes all the same, so it follows the text that the signal carries.
        emit save->filterSelected(checkpoints);
        QCOMPARE(save->defaultSuffix(), QStringLiteral("kivaro"));
    }

    void save_as_and_open_go_to_the_chosen_path() {
        error_clear();
        run();
        // Lets the world move on, so that what is saved is not simply the state it began with.
        repaint(3);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Somewhere else than the working folder, with a name that is not plain ASCII.
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("saves")));
        QString saved =
            QDir(root.path()).filePath(QStringLiteral("saves/\u00eele-\u00e9t\u00e9.txt"));
        // The working folder must be free of this name beforehand, or the same check after the
        // save could not show that the file went elsewhere.
        QVERIFY(!QFile::exists(QDir::current().filePath(QFileInfo(saved).fileName())));

        answer_with(saved);
        item(menu_save_as)->trigger();
        QCOMPARE(prompts_->asked.size(), size_t{1});
        QVERIFY(prompts_->asked[0].save);
        QVERIFY(prompts_->shown.empty());
        QByteArray first = file_bytes(saved);
        QVERIFY(first.startsWith("/*"));
        QVERIFY(!QFile::exists(QDir::current().filePath(QFileInfo(saved).fileName())));
        // A save leaves the world running as it was.
        QCOMPARE(state().pause_flag, 0u);
        QVERIFY(!item(menu_pause)->isChecked());
        // Taken after the save and before the next repaint, so it is the very state that the file
        // holds.
        world_state at_save = world_now();

        // The world runs on and moves away from what was saved; opening brings it back.
        run();
        repaint(5);
        // Five cycles must have changed something. Without this check an open that did nothing
        // would pass.
        QVERIFY(!(world_now() == at_save));
        answer_with(saved);
        item(menu_open)->trigger();
        QCOMPARE(prompts_->asked.size(), size_t{1});
        QVERIFY(!prompts_->asked[0].save);
        QVERIFY(prompts_->shown.empty());
        // The opened world waits, paused, and the Pause item says so.
        QCOMPARE(state().pause_flag, 1u);
        QVERIFY(item(menu_pause)->isChecked());
        // The clock, the island's seed, the population and the selection come back.
        world_state opened = world_now();
        // The fields are compared one by one and the ape records are left out. What the file holds
        // of the apes is compared below, by saving the opened world again.
        QCOMPARE(opened.time, at_save.time);
        QCOMPARE(opened.date[0], at_save.date[0]);
        QCOMPARE(opened.date[1], at_save.date[1]);
        QCOMPARE(opened.genetics[0], at_save.genetics[0]);
        QCOMPARE(opened.genetics[1], at_save.genetics[1]);
        QCOMPARE(opened.num, at_save.num);
        QCOMPARE(opened.select, at_save.select);

        // Saved again, the opened world gives the same file.
        QString again = QDir(root.path()).filePath(QStringLiteral("saves/again.txt"));
        answer_with(again);
        item(menu_save_as)->trigger();
        QVERIFY(prompts_->shown.empty());
        // No cycle has run since the open, so the two files have to agree byte for byte.
        QCOMPARE(file_bytes(again), first);
        repaint();
        // An opened world waits, and the next tests expect a running one.
        run();
    }

    void a_cancelled_dialog_changes_nothing() {
        run();
        // The same rules hold for both dialogs: one question asked, no box, the world still
        // running and its state the same to the byte.
        for (int command : {menu_open, menu_save_as}) {
            answer_with(QString());
            world_state before = world_now();
            item(command)->trigger();
            QCOMPARE(prompts_->asked.size(), size_t{1});
            QVERIFY(prompts_->shown.empty());
            QCOMPARE(state().pause_flag, 0u);
            QCOMPARE(world_now(), before);
        }
    }

    void a_failed_open_shows_why_and_the_world_runs_on() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QString damaged = QDir(root.path()).filePath(QStringLiteral("damaged.txt"));
        {
            // The inner block closes the file, so the program finds all of it on disk.
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The text breaks off after an equals sign, with the value and the closing braces
            // missing, so it opens well and fails while it is being read.
            file.write("simul{signa=20033;};land_{dated=");
        }
        struct {
            QString path;
            const char* reason; // a line the error box shows
            uint32_t paused;    // before the open, and again after it
        } const opens[] = {
            {QDir(root.path()).filePath(QStringLiteral("missing.txt")), "Failed to open file", 0},
            {damaged, "Failed to read in file", 0},
            {damaged, "Failed to read in file", 1},
        };
        for (const auto& open : opens) {
            // The list is emptied for each case, because the box is compared with it line for line
            // further down.
            error_clear();
            // The table gives the state wanted before the open. The item is triggered only when
            // the present state differs.
            if (state().pause_flag != open.paused) {
                item(menu_pause)->trigger();
            }
            bool checked = item(menu_pause)->isChecked();
            // Taken directly before the open and compared to the byte after it, so a file that
            // fails halfway through must not have touched the running world.
            world_state before = world_now();
            answer_with(open.path);
            item(menu_open)->trigger();

            QCOMPARE(prompts_->shown.size(), size_t{1});
            QCOMPARE(prompts_->shown[0].title, QStringLiteral("Kivaro File Error"));
            QCOMPARE(prompts_->shown[0].text, QStringLiteral("File processing failed"));
            QVERIFY2(prompts_->shown[0].details.contains(QLatin1String(open.reason)),
                     qPrintable(prompts_->shown[0].details));
            // Every line of the box is a line of the error list.
            QStringList lines = prompts_->shown[0].details.split('\n');
            QCOMPARE(lines.size(), int(error_count()));
            // Nothing changed, and the world goes on as it did before the open.
            QCOMPARE(world_now(), before);
            QCOMPARE(state().pause_flag, open.paused);
            QCOMPARE(item(menu_pause)->isChecked(), checked);
            QCOMPARE(checked, open.paused != 0);
            uint16_t minute = apes()->land->time;
            repaint();
            // If the world was paused, the repaint leaves the minute alone. If it was running, the
            // minute goes on by one.
            QCOMPARE(apes()->land->time, open.paused ? minute : uint16_t((minute + 1) % 1440));
        }
        run();
    }

    void a_failed_save_shows_why_and_keeps_the_earlier_file() {
        error_clear();
        run();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // A folder that is not there: nothing can be written.
        answer_with(QDir(root.path()).filePath(QStringLiteral("nowhere/world.txt")));
        item(menu_save_as)->trigger();
        QCOMPARE(prompts_->shown.size(), size_t{1});
        QCOMPARE(prompts_->shown[0].title, QStringLiteral("Kivaro File Error"));
        QCOMPARE(prompts_->shown[0].text, QStringLiteral("Unable to save file"));
        QVERIFY(!prompts_->shown[0].details.isEmpty());
        // The missing folder is not created for the sake of the save.
        QVERIFY(!QDir(root.path()).exists(QStringLiteral("nowhere")));

        // The chosen name is taken by a folder: the save fails and the folder stays.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("taken.txt/inside")));
        // The folder has another one inside it, so it could not be removed like an empty one to
        // make room for the file.
        answer_with(QDir(root.path()).filePath(QStringLiteral("taken.txt")));
        item(menu_save_as)->trigger();
        // answer_with() emptied the list of boxes, so this is the second failure's own box and not
        // the first one's.
        QCOMPARE(prompts_->shown.size(), size_t{1});
        QCOMPARE(prompts_->shown[0].text, QStringLiteral("Unable to save file"));
        QVERIFY(QDir(root.path()).exists(QStringLiteral("taken.txt/inside")));
        run();
    }

    void a_failed_open_shows_the_real_error_box() {
        // The box the program shows by itself, read and closed as soon as it is up.
        error_clear();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        answer_with(QDir(root.path()).filePath(QStringLiteral("missing.txt")));
        // With this set, the prompts record the box and then show the program's own as well. That
        // box is modal, and the trigger below does not return until it is closed.
        prompts_->real_boxes = true;
        QString seen_title, seen_text, seen_details;
        QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
        // The timer must be started before the menu item is triggered. It fires inside the event
        // loop of the open box, the one place where the test can still act.
        QTimer::singleShot(0, [&] {
            // If no message box is up, the strings stay empty and the comparisons below fail.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr) {
                seen_title = box->windowTitle();
                seen_text = box->text();
                seen_details = box->informativeText();
                seen_icon = box->icon();
                // Closes the box. Without it the test would wait for ever.
                box->accept();
            }
        });
        item(menu_open)->trigger();
        // Switched off at once, before any check can leave the test early, so that no later test
        // is stopped by a real box.
        prompts_->real_boxes = false;
        QCOMPARE(seen_title, QStringLiteral("Kivaro File Error"));
        QCOMPARE(seen_text, QStringLiteral("File processing failed"));
        QVERIFY2(seen_details.contains(QLatin1String("Failed to open file")),
                 qPrintable(seen_details));
        QCOMPARE(seen_icon, QMessageBox::Critical);
    }

    void a_script_that_does_not_parse_shows_why_and_changes_nothing() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const struct {
            const char* name;
            QByteArray text;
            const char* title;
            const char* text_has; // in the box's text: the place and the message
        } files[] = {
            {"broken.txt", "function(being){\n  speed = 1; # }", "Kivaro Script Error",
             "broken.txt, line 2, column 14: Unknown syntax (parser convert)"},
            // A mistake in a body no run would enter yet.
            {"later.txt", "function(being){\n  if (time > 2000) {\n    speed 3;\n  }\n}",
             "Kivaro Script Error",
             "later.txt, line 3, column 11: Input variable without equals"},
            {"empty.txt", "", "Kivaro Script Error", "empty.txt, line 1, column 1: No main code"},
            {"binary.txt", QByteArray("\x00\xff\x01"
                                      "function"
                                      "\x7f",
                                      12),
             "Kivaro Script Error", "binary.txt, line 1, column 1: Unknown syntax"},
            // Too large to be a script: the loader itself says so.
            {"huge.txt",
             QByteArray("function(being){ speed = 1; }") + QByteArray(10 * 1024 * 1024, ' '),
             "Kivaro File Error", "File processing failed"},
        };
        for (const auto& f : files) {
            QString path = QDir(root.path()).filePath(QLatin1String(f.name));
            write_file(path, f.text);
            // Cleared for each file, since the count is compared below: zero for a script error
            // and one for each line of the box for a file error.
            error_clear();
            run();
            world_state before = world_now();
            answer_with(path);
            item(menu_open_script)->trigger();
            QCOMPARE(prompts_->asked.size(), size_t{1});
            QCOMPARE(prompts_->asked[0].kind, dialog_script);
            QCOMPARE(prompts_->shown.size(), size_t{1});
            QCOMPARE(prompts_->shown[0].title, QString::fromUtf8(f.title));
            QVERIFY2(prompts_->shown[0].text.contains(QLatin1String(f.text_has)),
                     qPrintable(prompts_->shown[0].text));
            // The two kinds of failure report differently. A parse error is told in the text of
            // the box, with the full path and place. A file error lists its lines as details, and
            // the same lines are on the error list.
            if (QLatin1String(f.title) == QLatin1String("Kivaro Script Error")) {
                // Said in the box, not on the terrain view.
                QCOMPARE(error_count(), uint8_t{0});
                QVERIFY(prompts_->shown[0].text.contains(QDir::toNativeSeparators(path)));
            } else {
                QCOMPARE(prompts_->shown[0].details.split('\n').size(), int(error_count()));
            }
            // A script that failed to parse must not stay behind half loaded.
            QVERIFY2(!sim_cycle_script_loaded(&state().simulation), f.name);
            QCOMPARE(world_now(), before);
            // The world runs on with the apes' own behaviour.
            QCOMPARE(state().pause_flag, 0u);
            QVERIFY(!item(menu_pause)->isChecked());
            uint16_t minute = apes()->land->time;
            // One cycle more shows that the world still runs after the refusal.
            repaint();
            QCOMPARE(apes()->land->time, uint16_t((minute + 1) % 1440));
        }
    }

    void a_script_that_fails_while_it_runs_is_unloaded_with_one_box() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QString path = QDir(root.path()).filePath(QStringLiteral("faraway.txt"));
        // Reading the height of a point off the island fails on the first awake ape.
        write_file(path, "/* looks too far */\nfunction(being){\n  test_x = 40000;\n"
                         "  here = test_z;\n}\n");
        error_clear();
        run();
        // Ten in the morning, when apes are awake. A script is not run for sleeping apes, so at
        // night the failure might not come.
        apes()->land->time = 600;
        answer_with(path);
        item(menu_open_script)->trigger();
        // The script parses well, so opening it shows no box. Its mistake is one that appears only
        // when it runs.
        QVERIFY(prompts_->shown.empty());
        QVERIFY(sim_cycle_script_loaded(&state().simulation));
        QCOMPARE(state().pause_flag, 0u);
        repaint();
        QVERIFY(!sim_cycle_script_loaded(&state().simulation));
        // The box may come from the event loop after the repaint has returned, so the check
        // processes events and waits for a while before it gives up.
        QTRY_COMPARE(prompts_->shown.size(), size_t{1});
        QCOMPARE(prompts_->shown[0].title, QStringLiteral("Kivaro Script Error"));
        QVERIFY2(prompts_->shown[0].text.contains(QStringLiteral("faraway.txt, line 4: ")),
                 qPrintable(prompts_->shown[0].text));
        QVERIFY2(prompts_->shown[0].text.contains(QStringLiteral("Coordinates out of range")),
                 qPrintable(prompts_->shown[0].text));
        QVERIFY(prompts_->shown[0].details.contains(QStringLiteral("unloaded")));
        // Once: the apes' own passes go on, and no box follows.
        repaint(3);
        // Gives a delayed second box the chance to arrive. Without the wait its absence would
        // prove nothing.
        QTest::qWait(20);
        QCOMPARE(prompts_->shown.size(), size_t{1});
        error_clear();
    }

    void an_opened_script_drives_the_apes_and_its_trace_is_written_beside_it() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // A folder and a name that are not plain ASCII: the full path must reach the file.
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("scripts \u00e9t\u00e9")));
        QString path = QDir(root.path()).filePath(QStringLiteral("scripts \u00e9t\u00e9/slow.txt"));
        {
            // The inner block closes the file before the program reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(
                "/* every awake ape walks slowly */ function(being){ pace = 3; speed = pace; }");
        }
        error_clear();
        run();
        apes()->land->time = 600; // mid-morning: apes are awake
        answer_with(path);
        item(menu_open_script)->trigger();
        // The message may be worked out even when the check passes, and the list is empty then, so
        // the first box is read only if there is one.
        QVERIFY2(prompts_->shown.empty(),
                 prompts_->shown.empty() ? "" : qPrintable(prompts_->shown[0].details));
        QVERIFY(sim_cycle_script_loaded(&state().simulation));
        // A script changes what the apes do, not whether the world runs.
        QCOMPARE(state().pause_flag, 0u);
        QVERIFY(!item(menu_pause)->isChecked());
        QString trace = shell_trace_path(path);
        // Opening a script does not write the trace. The first cycle that runs the script does.
        QVERIFY(!QFile::exists(trace));
        run();
        repaint();
        QVERIFY(sim_cycle_script_loaded(&state().simulation));
        QByteArray text = file_bytes(trace);
        QVERIFY2(text.contains("pace = 3 ;"), text.constData());
        // The script says "speed = pace", and the trace shows the value that pace had, 3, in place
        // of its name.
        QVERIFY2(text.contains("speed = 3 ;"), text.constData());
        // script_trace_exists() takes no world and answers for the current one, so this world has
        // to be made current first.
        world_make_current(&state().simulation);
        QVERIFY(!script_trace_exists());
        // The trace is written once.
        QVERIFY(QFile::remove(trace));
        // The trace was deleted just before. If the next cycle wrote it again, the file would be
        // back.
        repaint();
        QVERIFY(!QFile::exists(trace));
        // Unloaded so that the apes follow their own behaviour again in the tests that come after.
        script_unload(&state().simulation);
        QVERIFY(!sim_cycle_script_loaded(&state().simulation));
    }

    void each_speed_runs_its_cycles_a_repaint_and_step_runs_one() {
        run();
        // A frame runs 1 cycle at normal speed, 10 at fast and 100 at faster, so two frames give
        // 20 and 200. Any eight frames in a row hold exactly two fourth ones, so the slow case
        // does not depend on where the count stood.
        const struct {
            int command;
            int repaints;
            uint64_t cycles;
        } speeds[] = {
            {menu_speed_slow, 8, 2}, // one every fourth repaint
            {menu_speed_normal, 3, 3},
            {menu_speed_fast, 2, 20},
            {menu_speed_faster, 2, 200},
        };
        for (const auto& speed : speeds) {
            item(speed.command)->trigger();
            QVERIFY(item(speed.command)->isChecked());
            uint64_t before = state().cycles_run;
            for (int i = 0; i < speed.repaints; i++) {
                // frame() applies the chosen speed, unlike the hand-made repaints of the other
                // tests.
                program_->frame();
            }
            QCOMPARE(state().cycles_run - before, speed.cycles);
        }
        // As fast as possible: more than one cycle, and about 12 ms of them.
        item(menu_speed_fastest)->trigger();
        QElapsedTimer took;
        took.start();
        // The cycles are counted as a difference, because the counter goes on from the tests
        // before.
        uint64_t before = state().cycles_run;
        program_->frame();
        // More than one cycle, unless the one took the whole budget (a slow or busy
        // machine).
        const uint64_t ran = state().cycles_run - before;
        QVERIFY2(ran > 1 || (ran == 1 && took.elapsed() >= 12),
                 qPrintable(QStringLiteral("%1 cycles in %2 ms").arg(ran).arg(took.elapsed())));
        // Bounded by its budget, with room for a slow machine's one cycle past it.
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        // Faster and slower by their keys' items, stopping at either end.
        item(menu_speed_up)->trigger();
        // Speeding up from the fastest speed stays there, with no wrap round to the slowest.
        QCOMPARE(program_->speed(), pace_fastest);
        item(menu_speed_down)->trigger();
        QCOMPARE(program_->speed(), pace_faster);
        QVERIFY(item(menu_speed_faster)->isChecked());
        // Normal is chosen again for the tests that follow, and it is also the value looked for in
        // the settings below.
        item(menu_speed_normal)->trigger();
        // The choice is kept for the next start.
        QCOMPARE(QSettings(QStringLiteral("Kivaro"), QStringLiteral("Kivaro"))
                     .value(QStringLiteral("control/speed"))
                     .toInt(),
                 int{pace_normal});

        // Paused, nothing cycles at any speed; Step runs exactly one cycle.
        QVERIFY(!item(menu_step)->isEnabled());
        // Step is enabled by the pause and was disabled a moment ago. In a running world it would
        // add a cycle to those of the clock.
        pause();
        QVERIFY(item(menu_step)->isEnabled());
        uint16_t minute = apes()->land->time;
        before = state().cycles_run;
        // A frame of a paused world still counts as a repaint, but it must not add a cycle.
        program_->frame();
        QCOMPARE(state().cycles_run, before);
        item(menu_step)->trigger();
        // Step adds exactly one cycle and leaves the world paused, which is why run() is still
        // needed at the end.
        QCOMPARE(state().cycles_run, before + 1);
        QCOMPARE(apes()->land->time, uint16_t((minute + 1) % 1440));
        run();
    }

    void the_frame_clock_stops_while_paused_and_redraws_on_input() {
        run();
        // From here on the program's own timer makes the frames, so the cycles depend on real time
        // and can only be held between limits.
        program_->set_clock(true);
        QVERIFY(program_->frame_clock_running());
        uint64_t before = state().cycles_run;
        QElapsedTimer waited;
        waited.start();
        QTest::qWait(300);
        // At most 60 repaints a second, one cycle each, however long the wait took; at
        // least one, however loaded the machine.
        uint64_t ran = state().cycles_run - before;
        // Sixty a second and two to spare for the edges of the interval. A wait of 300 ms allows
        // 300 * 60 / 1000 + 2 = 20 cycles.
        const uint64_t most = static_cast<uint64_t>(waited.elapsed()) * 60 / 1000 + 2;
        QVERIFY2(ran >= 1 && ran <= most,
                 qPrintable(QStringLiteral("%1 cycles, at most %2").arg(ran).arg(most)));
        pause();
        QVERIFY(!program_->frame_clock_running());
        before = state().cycles_run;
        QTest::qWait(100);
        // Without a clock, no cycle may run however long the wait lasts.
        QCOMPARE(state().cycles_run, before);
        // A key press while paused shows its effect without a running clock.
        select(0);
        apes()->beings[0].direction_facing = 10;
        // The key turns the ape from 10 to 11 straight away, without the test calling for a
        // repaint.
        QTest::keyClick(terrain_view(), Qt::Key_Right);
        QCOMPARE(apes()->beings[0].direction_facing, uint8_t{11});
        QTest::qWait(50);
        // The redraw for the key is a single one: it must neither start the clock again nor run a
        // cycle.
        QVERIFY(!program_->frame_clock_running());
        QCOMPARE(state().cycles_run, before);
        // The clock is turned off before the world is started again. In the other order it would
        // run during the tests that count their repaints.
        program_->set_clock(false);
        run();
    }

    void the_status_bar_tells_the_state_of_the_world() {
        pause();
        select(1);
        // The texts are brought up to date by a frame, even when the world is paused.
        program_->frame();
        QStringList fields = program_->status_texts();
        QCOMPARE(fields.size(), 7);
        const land* l = apes()->land;
        // Hours and minutes are filled up with zeros to two digits: minute 605 of the day reads
        // 10:05.
        QCOMPARE(fields[0], QStringLiteral("Day %1/%2 %3:%4")
                                .arg(l->date[0])
                                .arg(l->date[1])
                                .arg(l->time / 60, 2, 10, QLatin1Char('0'))
                                .arg(l->time % 60, 2, 10, QLatin1Char('0')));
        QVERIFY2(fields[1].startsWith(QStringLiteral("%1 apes (").arg(apes()->num)),
                 qPrintable(fields[1]));
        QVERIFY(fields[1].endsWith(QStringLiteral(" juveniles)")));
        // The name is worked out from the ape's own record, so the test does not depend on which
        // name the seed gives.
        char name[64];
        ape_name_text(apes()->beings + 1, name);
        QCOMPARE(fields[2], QString::fromUtf8(name));
        QCOMPARE(fields[4], QStringLiteral("Paused"));
        QCOMPARE(fields[5], QStringLiteral("Normal"));
        QVERIFY(fields[6].endsWith(QStringLiteral(" cycles/s")));
        run();
        // Triggering Pause is followed by a frame before the texts are read again, for the same
        // reason as above.
        program_->frame();
        QCOMPARE(program_->status_texts()[4], QStringLiteral("Running"));
        // Every field is on one of the bar's two rows.
        QString shown;
        // The labels are found by type and their texts joined, so the test does not care which row
        // a field is on.
        for (QLabel* row : program_->map_window()->statusBar()->findChildren<QLabel*>()) {
            shown += row->text() + QLatin1Char('\n');
        }
        for (const QString& field : program_->status_texts()) {
            QVERIFY2(shown.contains(field), qPrintable(field));
        }
    }

    void zoom_scales_both_views_and_the_mouse_with_them() {
        pause();
        // The size at the single zoom, noted beforehand. Doubling the view adds 1024 - 512 = 512
        // pixels, and everything round it must add none.
        QSize map_window = program_->map_window()->size();
        item(menu_zoom_2)->trigger();
        QCOMPARE(map_view()->size(), QSize(1024, 1024));
        QCOMPARE(terrain_view()->size(), QSize(1024, 1024));
        QCOMPARE(program_->map_window()->layout()->totalSizeHint().width(),
                 map_window.width() + 512);
        // Draws a frame at the new size before the picture is taken.
        program_->frame();
        // The picture is the frame, each pixel a 2 × 2 square.
        QImage shown = map_view()->grab().toImage();
        QImage frame = map_view()->image();
        for (QPoint at : {QPoint(0, 0), QPoint(100, 37), QPoint(511, 511)}) {
            // This and the next line compare two opposite corners of the 2 × 2 square. pixel()
            // gives a colour for both images, so the indexed frame can be compared with the
            // grabbed picture. For the frame's last pixel, 511, the square ends at 1023, the last
            // pixel of the view.
            QCOMPARE(shown.pixel(at * 2), frame.pixel(at));
            QCOMPARE(shown.pixel(at * 2 + QPoint(1, 1)), frame.pixel(at));
        }
        // A click at twice an ape's place picks it.
        select(0);
        being* ape = apes()->beings + 2;
        // The ape's place in frame pixels. The mouse reports view pixels, twice as many, and the
        // program has to halve them before it looks for an ape.
        QPoint at(ape->location[0] / 64, ape->location[1] / 64);
        QTest::mouseClick(map_view(), Qt::LeftButton, {}, at * 2);
        repaint();
        QCOMPARE(apes()->select, ape);
        // Back to the single zoom, since the other tests click in frame pixels.
        item(menu_zoom_1)->trigger();
        QCOMPARE(map_view()->size(), QSize(512, 512));
        run();
    }

    void save_writes_the_current_file_and_open_recent_brings_it_back() {
        QTemporaryDir root;
        QString first = saved_as(root, "first.txt");
        QVERIFY(!first.isEmpty());
        // Save As makes its file the current one and puts it at the head of the recent list.
        QCOMPARE(program_->current_file(), first);
        QCOMPARE(program_->recent_files().value(0), first);
        // Save asks nothing and writes the same file again.
        QVERIFY(QFile::remove(first));
        // The file has just been removed, so if it is there after Save, Save wrote it. A dialog
        // would be cancelled by this empty answer and would also show in the list of questions.
        answer_with(QString());
        run();
        repaint(2);
        item(menu_save)->trigger();
        QVERIFY(prompts_->asked.empty());
        QVERIFY(QFile::exists(first));
        // The next dialog starts in the folder used last.
        answer_with(QString());
        item(menu_open)->trigger();
        QCOMPARE(prompts_->asked.size(), size_t{1});
        // The cancelled dialog was still asked for, and the folder it was offered is that of the
        // file saved before.
        QCOMPARE(prompts_->asked[0].folder, QFileInfo(first).absolutePath());

        // Open Recent lists the file by name and opens it.
        QMenu* recent = nullptr;
        // The submenu is recognised by having a menu of its own and not by its position, so
        // entries can be added to the File menu without breaking this.
        for (QAction* entry : program_->map_window()->menuBar()->actions()[0]->menu()->actions()) {
            if (entry->menu() != nullptr) {
                recent = entry->menu();
            }
        }
        QVERIFY(recent != nullptr);
        // Recent files are numbered from 1, and the number is the menu key.
        QCOMPARE(recent->actions()[0]->text(), QStringLiteral("&1 first.txt"));
        run();
        repaint(3);
        answer_with(QString());
        recent->actions()[0]->trigger();
        // A recent file is opened without a dialog, and the opened world waits as it does after
        // Open.
        QVERIFY(prompts_->asked.empty());
        QVERIFY(prompts_->shown.empty());
        QVERIFY(item(menu_pause)->isChecked());
        QCOMPARE(program_->status_texts()[3], QStringLiteral("first.txt"));
        // A file gone from its place says so, and the list keeps its other files.
        QVERIFY(QFile::remove(first));
        // Opening a recent file that has gone fails like any other open, with one error box.
        recent->actions()[0]->trigger();
        QCOMPARE(prompts_->shown.size(), size_t{1});
        QCOMPARE(prompts_->shown[0].text, QStringLiteral("File processing failed"));
        // Clears the list, so that no later test finds a file from this folder, which is deleted
        // when the test ends.
        item(menu_clear_recent)->trigger();
        QVERIFY(program_->recent_files().isEmpty());
        error_clear();
        run();
    }

    void about_then_open_shows_the_opened_world_at_once() {
        QTemporaryDir root;
        QString saved = saved_as(root, "island.txt");
        QVERIFY(!saved.isEmpty());
        item(menu_about)->trigger();
        QVERIFY(item(menu_pause)->isChecked());
        QVERIFY(draw_about_shown(&state().view));
        // The panel has to be drawn once, so that its pixels are in the frame that the opened
        // world must replace.
        repaint();
        answer_with(saved);
        item(menu_open)->trigger();
        QVERIFY(prompts_->shown.empty());
        // Opening a file takes the panel away without a click, although the world stays paused.
        QVERIFY(!draw_about_shown(&state().view));
        QVERIFY(item(menu_pause)->isChecked());
        // The next repaint draws the opened world into both views: no panel on the map
        // (its rows 128 to 341 hold the land again), and the terrain is no flat picture.
        repaint();
        const uint8_t* map_frame = state().display_block + map_frame_offset;
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(map_view()->image().constBits()),
                            512 * 512),
                 QByteArray(reinterpret_cast<const char*>(map_frame), 512 * 512));
        // Counts the zero pixels in 400 columns, 56 to 455, of row 200, which the panel covered. A
        // strip that is blank throughout would give 400, so one land pixel is enough to pass.
        QVERIFY(std::count(map_frame + 200 * 512 + 56, map_frame + 200 * 512 + 456, 0) < 400);
        QSet<uint8_t> colours;
        const uchar* terrain = terrain_view()->image().constBits();
        // Looks at every 97th pixel, about 2700 in all. 97 shares no factor with the row length of
        // 512, so the samples spread over the columns and do not run down the same few.
        for (int i = 0; i < 512 * 512; i += 97) {
            colours.insert(terrain[i]);
        }
        QVERIFY(colours.size() > 10);
        run();
    }

    void the_last_death_gets_one_notice_and_no_more_error_lines() {
        error_clear();
        run();
        for (uint32_t i = 0; i < apes()->num; i++) {
            // An ape without stored energy dies in the next cycle, so one repaint empties the
            // island.
            apes()->beings[i].stored_energy = 0;
        }
        repaint();
        QCOMPARE(apes()->num, 0u);
        // The notice may arrive through the event loop after the repaint. Notices are kept through
        // the whole run, so a count of one also says that no earlier test caused one.
        QTRY_COMPARE(prompts_->notices.size(), size_t{1});
        QCOMPARE(prompts_->notices[0].text,
                 QStringLiteral("Every ape has died. File > New starts a new island."));
        QCOMPARE(program_->status_texts()[2],
                 QStringLiteral("Every ape has died. File > New starts a new island."));
        // The count is taken after the last death, whose own lines may be on the list, and must
        // not grow from here.
        int lines = error_count();
        // Thirty cycles of an empty island. A notice or an error line for each of them would flood
        // the user.
        repaint(30);
        QTest::qWait(20);
        QCOMPARE(prompts_->notices.size(), size_t{1});
        QCOMPARE(int(error_count()), lines);
        // A new island lives again, and its end would be told again.
        item(menu_new)->trigger();
        QVERIFY(apes()->num > 0);
        repaint();
        // The status bar must have dropped the message, which shares its text with the notice.
        QVERIFY(program_->status_texts()[2] != prompts_->notices[0].text);
        error_clear();
    }

    void close_box_ends_through_sim_close() {
        // Closing the map window ends the whole program and takes the terrain window with it.
        program_->map_window()->close();
        QVERIFY(program_->closed());
        // The world's memory has been given back by now, before the program object itself is
        // destroyed.
        QVERIFY(state().simulation.block == nullptr);
        QVERIFY(!program_->map_window()->isVisible());
        QVERIFY(!terrain_view()->isVisible());
        // Nothing is cycled or shown any more.
        repaint();
        // Destroyed here because the next test builds a program of its own, and make_program()
        // would otherwise create the new one while the old one still exists.
        program_.reset();
    }

    void exit_ends_through_sim_close() {
        // The test before left no program, so this one starts afresh, with new prompts as well.
        make_program();
        QVERIFY(state().simulation.block != nullptr);
        repaint();
        // The menu item must lead to the same end as the close box: closed, the memory given back
        // and the windows gone.
        item(menu_exit)->trigger();
        QVERIFY(program_->closed());
        QVERIFY(state().simulation.block == nullptr);
        QVERIFY(!terrain_view()->isVisible());
        program_.reset();
    }
};

// Runs the slots above in order inside a QApplication. The .moc include has to stay at the end,
// after the class it implements, because that class has no header.
QTEST_MAIN(shell_test)
#include "shell_test.moc"

// The windowed program driven through its real windows on Qt's offscreen platform: the
// windows and menus as the user sees them, and keys, clicks and menu commands reaching
// the world.  One world serves every test; the tests repaint by hand, so each repaint is
// exactly one map cycle and one terrain cycle.
#include "shell/shell.h"

#include "sim/gui/draw.h"
#include "sim/gui/shared.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"
#include "sim/universe/cycle.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <memory>

using namespace kivaro;

namespace {

// Both shells built by these tests start from this seed.
constexpr uint32_t world_seed = 0x2A17C0DE;
// Each repaint is handed this same reading, so the real time that passes between repaints never
// enters through this argument.
constexpr uint32_t wall_clock = 1000000;

// A menu as "text number" lines, "-" for a separator.
QStringList menu_lines(QMenu* menu) {
    QStringList lines;
    for (QAction* item : menu->actions()) {
        // The command number travels in the action's data. The text keeps its "&" mnemonic mark,
        // so the Pause item gives "&Pause 40017".
        lines << (item->isSeparator()
                      ? QStringLiteral("-")
                      : QStringLiteral("%1 %2").arg(item->text()).arg(item->data().toInt()));
    }
    return lines;
}

// Coordinates are in location units, 64 to a map pixel: 10000 lies in pixel 156, as 10000 / 64 =
// 156.25.
void place(being* ape, uint16_t x, uint16_t y) {
    ape->location[0] = x;
    ape->location[1] = y;
}

// Answers the file dialogs in the user's place and keeps the error boxes it is shown.
struct answering_prompts : shell_prompts {
    struct question {
        bool save;
    };
    struct box {
        QString title, text, details;
    };
    std::deque<QString> answers; // an empty answer is a cancel
    std::vector<question> asked;
    std::vector<box> shown;
    bool real_boxes = false; // show the program's own boxes as well

    // No dialog opens, so a test cannot hang waiting for a user. Answers are handed out oldest
    // first, and once the queue is empty a further question gets an empty string, which counts as
    // a cancel.
    QString choose_file(QWidget*, bool save) override {
        asked.push_back({save});
        QString answer = answers.empty() ? QString() : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return answer;
    }
    // The box is recorded before the real one is shown, so the record is there even while the real
    // box is still open.
    void show_error(QWidget* parent, const QString& title, const QString& text,
                    const QString& details) override {
        shown.push_back({title, text, details});
        if (real_boxes) {
            shell_prompts::show_error(parent, title, text, details);
        }
    }
};

// A file that cannot be opened gives an empty array, so tests that rely on the content also check
// for something that must be in it.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order they are declared. They share
// one shell, so the pause flag, the selection and the error list carry over from slot to slot, and
// a test sets those it depends on before it starts. close_box_ends_through_sim_close destroys the
// shared shell and the last slot builds its own, so a new test that needs the shared world belongs
// before those two.
class shell_test : public QObject {
    Q_OBJECT

    std::unique_ptr<shell> program_;
    // This plain pointer is kept from before the object was handed over. It must not be used once
    // program_ is reset, and the shell that the last slot builds is not given such prompts.
    answering_prompts* prompts_ = nullptr; // owned by the program

    // Queues a single answer, where an empty path is a cancel, and drops the earlier records. A
    // test can then expect exactly one question or one box from the command it triggers next.
    void answer_with(const QString& path) {
        prompts_->answers = {path};
        prompts_->asked.clear();
        prompts_->shown.clear();
    }
    // What a file carries of the running world, with the apes' whole records.
    struct world_state {
        // The raw bytes of the whole array, g->max records and not just the g->num in use, so a
        // stray change in an unused record is noticed too.
        QByteArray apes;
        uint16_t time, date[2], genetics[2];
        // The selection is kept as an index, which can be compared between two moments without
        // relying on the pointer itself.
        uint32_t num, select;

        bool operator==(const world_state& other) const {
            return apes == other.apes && time == other.time && date[0] == other.date[0] &&
                   date[1] == other.date[1] && genetics[0] == other.genetics[0] &&
                   genetics[1] == other.genetics[1] && num == other.num && select == other.select;
        }
    };
    world_state world_now() const {
        const simulation_group* g = group();
        // QByteArray copies the bytes it is given, so the snapshot stays as it was while the world
        // runs on.
        return {QByteArray(reinterpret_cast<const char*>(g->beings), int(sizeof(being) * g->max)),
                g->land->time,
                {g->land->date[0], g->land->date[1]},
                {g->land->genetics[0], g->land->genetics[1]},
                g->num,
                selected_index()};
    }
    // Looks at the flag and not at the check mark, because saving or opening a file pauses the
    // world without checking the item. Going through the menu item turns the pause off, and a
    // second call finds the flag clear and does nothing.
    void run() {
        if (state().pause_flag != 0) {
            item(command_pause)->trigger();
        }
    }

    void repaint(int times = 1) {
        for (int i = 0; i < times; i++) {
            program_->repaint(wall_clock);
        }
    }
    shell_view* map_view() const { return program_->view(window_map); }
    shell_view* terrain_view() const { return program_->view(window_terrain); }
    QAction* item(int command) const { return program_->action(command); }
    shared_state& state() const { return program_->state(); }
    simulation_group* group() const { return &state().simulation.group; }
    // The counterpart of run(). While paused, the clock stands still but repaints still act on
    // keys and clicks, which is what the input tests below rely on: nothing moves except through
    // their own input.
    void pause() {
        if (state().pause_flag == 0) {
            item(command_pause)->trigger();
        }
    }
    // Sets the pointer directly, without a range check, so the index must be below group()->num.
    void select(uint32_t index) { group()->select = group()->beings + index; }
    // The distance between the two pointers counts whole records, so this holds only while select
    // points into the beings array.
    uint32_t selected_index() const {
        return static_cast<uint32_t>(group()->select - group()->beings);
    }

  private slots:
    void initTestCase() {
        program_ = std::make_unique<shell>(world_seed);
        program_->show_windows();
        QVERIFY(QTest::qWaitForWindowExposed(program_->map_window()));
        QVERIFY(QTest::qWaitForWindowExposed(terrain_view()));
        auto prompts = std::make_unique<answering_prompts>();
        // The pointer has to be taken before the move on the next line, which leaves the
        // unique_ptr empty.
        prompts_ = prompts.get();
        program_->set_prompts(std::move(prompts));
        QCOMPARE(program_->window_kind(window_map), int32_t{view_map});
        QCOMPARE(program_->window_kind(window_terrain), int32_t{view_terrain});
        // The block is there while the world runs; the two closing tests at the end expect it to
        // be null once the program has closed.
        QVERIFY(state().simulation.block != nullptr);
        // The tests tell apart apes 0, 1, the last and the one before it. With three apes, the
        // last is 2 and the one before it is 1, which is still different from 0.
        QVERIFY2(group()->num > 2, "the tests need a few apes");
        repaint();
    }

    void windows_have_their_titles_places_and_sizes() {
        QCOMPARE(program_->map_window()->windowTitle(), QStringLiteral("Kivaro: Map"));
        QCOMPARE(terrain_view()->windowTitle(), QStringLiteral("Kivaro: Terrain"));
        QCOMPARE(program_->map_window()->pos(), QPoint(0, 277));
        // The terrain window starts at x = 532, which is 20 pixels past the right edge of the
        // map's 512-pixel picture at x = 0.
        QCOMPARE(terrain_view()->pos(), QPoint(532, 277));
        // Both windows show 512 × 512 pixels, the map's under its menu bar.  The terrain
        // window's picture leaves out the frame's last row, and the window has no menu;
        // neither window can be resized.
        QCOMPARE(map_view()->size(), QSize(512, 512));
        QCOMPARE(terrain_view()->size(), QSize(512, 512));
        QCOMPARE(terrain_view()->minimumSize(), terrain_view()->maximumSize());
        QCOMPARE(map_view()->image().format(), QImage::Format_Indexed8);
        QCOMPARE(map_view()->image().colorCount(), 256);
        QCOMPARE(terrain_view()->image().size(), QSize(512, 511));
        QVERIFY(program_->map_window()->menuBar()->isVisible());
        QVERIFY(terrain_view()->findChild<QMenuBar*>() == nullptr);
    }

    void repaint_shows_both_frames_through_the_palette() {
        repaint();
        QVERIFY(map_view()->has_frame());
        QVERIFY(terrain_view()->has_frame());
        // Both frames lie in the one display block, each at its own offset, with one byte per
        // pixel and 512 bytes per row.
        const uint8_t* map_frame = state().display_block + map_frame_offset;
        const uint8_t* terrain_frame = state().display_block + terrain_frame_offset;
        // The image can be compared in one run because QImage pads rows to a multiple of four
        // bytes and 512 already is one, so no filler sits between rows.
        QCOMPARE(
            QByteArray(reinterpret_cast<const char*>(map_view()->image().constBits()), 512 * 512),
            QByteArray(reinterpret_cast<const char*>(map_frame), 512 * 512));
        // One row fewer than the map: the terrain image holds 511 rows, and comparing 512 would
        // read past its end.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(terrain_view()->image().constBits()),
                            512 * 511),
                 QByteArray(reinterpret_cast<const char*>(terrain_frame), 512 * 511));
        QCOMPARE(map_view()->image().colorTable(), shell_colour_table());
        // 253 is the fixed yellow of the text and instruments.
        QCOMPARE(map_view()->image().color(253), qRgb(238, 238, 0));
    }

    void menus_have_their_texts_numbers_and_order() {
        QList<QAction*> menus = program_->map_window()->menuBar()->actions();
        QStringList titles;
        for (QAction* menu : menus) {
            titles << menu->text();
        }
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Control", "&Help"}));
        // Comparing a whole menu as one list checks texts, numbers, separators and order together,
        // so an item added, dropped or moved shows up as a mismatch.
        QCOMPARE(menu_lines(menus[0]->menu()),
                 (QStringList{"&New 40101", "-", "&Open... 40102", "Open Script... 40103", "-",
                              "&Close 40104", "-", "&Save As... 40105", "-", "E&xit 40106"}));
        QCOMPARE(menu_lines(menus[1]->menu()),
                 (QStringList{"&Undo 40256", "-", "Cu&t 40257", "&Copy 40258", "&Paste 40259",
                              "C&lear 40260"}));
        QCOMPARE(menu_lines(menus[2]->menu()),
                 (QStringList{"&Pause 40017", "-", "P&revious Ape 40019", "&Next Ape 40020", "-",
                              "Clear Errors 40021", "-", "No &Weather 40022"}));
        QCOMPARE(menu_lines(menus[3]->menu()), (QStringList{"&About Kivaro... 40254"}));

        // Close is the one item checked to be greyed out. The loop below covers the items that
        // must be usable, and the Edit items are in neither group.
        QVERIFY(!item(command_close)->isEnabled());
        for (int command : {command_new, command_open, command_open_script, command_save_as,
                            command_exit, command_pause, command_previous_ape, command_next_ape,
                            command_clear_errors, command_no_weather, command_about}) {
            QVERIFY2(item(command)->isEnabled(), qPrintable(item(command)->text()));
        }
        QVERIFY(item(command_pause)->isCheckable());
        QVERIFY(item(command_no_weather)->isCheckable());
    }

    void pause_toggles_its_check_mark_and_the_clock() {
        if (state().pause_flag != 0) {
            item(command_pause)->trigger();
        }
        QVERIFY(!item(command_pause)->isChecked());
        uint16_t minute = group()->land->time;
        repaint();
        // The clock counts the minutes of a day and goes back to 0 after 1439: (1439 + 1) % 1440 =
        // 0. The cast brings the sum back to the type of the field for QCOMPARE.
        QCOMPARE(group()->land->time, uint16_t((minute + 1) % 1440));

        item(command_pause)->trigger();
        QVERIFY(item(command_pause)->isChecked());
        QCOMPARE(state().pause_flag, 1u);
        minute = group()->land->time;
        // Three repaints are made so that a clock that is merely slowed down would also be caught.
        repaint(3);
        QCOMPARE(group()->land->time, minute);

        item(command_pause)->trigger();
        QVERIFY(!item(command_pause)->isChecked());
        QCOMPARE(state().pause_flag, 0u);
        repaint();
        QCOMPARE(group()->land->time, uint16_t((minute + 1) % 1440));
    }

    void next_and_previous_ape_wrap_around() {
        pause();
        uint32_t last = group()->num - 1;
        // Starting from the last ape, next must wrap to 0 and previous must wrap back to the last.
        // The second previous is an ordinary step down, which shows that wrapping happens only at
        // the end.
        select(last);
        item(command_next_ape)->trigger();
        QCOMPARE(selected_index(), 0u);
        item(command_previous_ape)->trigger();
        QCOMPARE(selected_index(), last);
        item(command_previous_ape)->trigger();
        QCOMPARE(selected_index(), last - 1);

        // Ctrl+Up held on the map selects the next ape on every repaint.
        select(last);
        // From the last ape, two repaints with the key held give 0 and then 1. The third repaint
        // comes after the release and must leave the selection at 1.
        QTest::keyPress(map_view(), Qt::Key_Up, Qt::ControlModifier);
        repaint(2);
        QTest::keyRelease(map_view(), Qt::Key_Up, Qt::ControlModifier);
        repaint();
        QCOMPARE(selected_index(), 1u);
        // The same keys work in the terrain window: one repaint with Ctrl+Down steps back from 1
        // to 0.
        QTest::keyPress(terrain_view(), Qt::Key_Down, Qt::ControlModifier);
        repaint();
        QTest::keyRelease(terrain_view(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(selected_index(), 0u);
    }

    // The item is worded as a negative, so its check mark is on exactly when the weather is not
    // drawn. The second trigger also leaves the weather shown for the tests that follow.
    void no_weather_toggles_its_check_mark() {
        QVERIFY(draw_weather_shown(&state().view));
        QVERIFY(!item(command_no_weather)->isChecked());
        item(command_no_weather)->trigger();
        QVERIFY(!draw_weather_shown(&state().view));
        QVERIFY(item(command_no_weather)->isChecked());
        item(command_no_weather)->trigger();
        QVERIFY(draw_weather_shown(&state().view));
        QVERIFY(!item(command_no_weather)->isChecked());
    }

    void clear_errors_empties_the_error_list() {
        KIVARO_ERROR("a report for the list");
        // Only a count above zero is asked for, since earlier tests may have left reports of their
        // own in the shared list.
        QVERIFY(error_count() > 0);
        item(command_clear_errors)->trigger();
        QCOMPARE(error_count(), uint8_t{0});
    }

    void about_checks_pause_and_a_map_click_dismisses_it() {
        if (state().pause_flag != 0) {
            item(command_pause)->trigger();
        }
        // Ape 0 is selected so that the click on ape 1 further down would show if it got through
        // as a selection.
        select(0);
        item(command_about)->trigger();
        QVERIFY(item(command_pause)->isChecked());
        QCOMPARE(state().pause_flag, 1u);
        QVERIFY(draw_about_shown(&state().view));
        // Repainting alone must not take the panel away; it stays until the click.
        repaint(2);
        QVERIFY(draw_about_shown(&state().view));

        // A click that goes down and up between two repaints still reaches the map once:
        // it dismisses the panel and selects nothing.
        const being* ape = group()->beings + 1;
        // Dividing by 64 turns the ape's location into the pixel it is drawn at, so without the
        // panel this click would be aimed straight at an ape.
        QTest::mouseClick(map_view(), Qt::LeftButton, {},
                          QPoint(ape->location[0] / 64, ape->location[1] / 64));
        repaint();
        QVERIFY(!draw_about_shown(&state().view));
        QCOMPARE(selected_index(), 0u);
        // Dismissing the panel does not lift the pause that About put on.
        QCOMPARE(state().pause_flag, 1u);
        QVERIFY(item(command_pause)->isChecked());
    }

    void map_click_selects_the_nearest_ape_within_reach() {
        // With the world paused the apes stay where they are, so the spot found below is still
        // clear when the clicks arrive.
        pause();
        // A spot at least 10 pixels from every ape but one, which is placed on it.
        const uint32_t chosen = 1;
        int spot_x = -1;
        int spot_y = -1;
        // Tries a grid of points 8 pixels apart, beginning 20 pixels from the top and left edges,
        // and stops at the first that is clear. The starting value of -1 doubles as "not found
        // yet" in both loop conditions.
        for (int y = 20; y < 500 && spot_x < 0; y += 8) {
            for (int x = 20; x < 500 && spot_x < 0; x += 8) {
                bool clear = true;
                for (uint32_t i = 0; i < group()->num && clear; i++) {
                    const being* other = group()->beings + i;
                    int dx = other->location[0] / 64 - x;
                    int dy = other->location[1] / 64 - y;
                    // Squared distances avoid a square root: 100 stands for 10 pixels. The chosen
                    // ape is passed over because it is about to be moved to the spot anyway.
                    clear = i == chosen || dx * dx + dy * dy >= 100;
                }
                if (clear) {
                    spot_x = x;
                    spot_y = y;
                }
            }
        }
        QVERIFY(spot_x >= 0);
        // Adding 32, half of a pixel's 64 units, puts the ape in the middle of the pixel, so
        // dividing by 64 gives the spot back exactly.
        place(group()->beings + chosen, uint16_t(spot_x * 64 + 32), uint16_t(spot_y * 64 + 32));

        struct {
            int dx, dy;
            bool picks;
        } const clicks[] = {
            {0, 0, true}, {3, 4, true}, {-5, 2, true}, {0, 6, false}, {4, -4, false},
        };
        // In squared pixels, the clicks at 0, 9 + 16 = 25 and 25 + 4 = 29 pick the ape, while
        // those at 36 and 16 + 16 = 32 do not. The reach therefore ends somewhere between 29 and
        // 32.
        for (const auto& click : clicks) {
            // Going back to ape 0 before each click makes a miss visible: the selection then stays
            // 0, where a hit gives 1.
            select(0);
            QPoint at(spot_x + click.dx, spot_y + click.dy);
            QTest::mousePress(map_view(), Qt::LeftButton, {}, at);
            repaint();
            QTest::mouseRelease(map_view(), Qt::LeftButton, {}, at);
            repaint();
            QCOMPARE(selected_index(), click.picks ? chosen : 0u);
        }
    }

    void arrow_keys_turn_and_walk_the_ape_in_the_terrain_view() {
        pause();
        select(0);
        being* ape = group()->select;
        ape->direction_facing = 100;

        // Held keys act on every repaint until released.
        QTest::keyPress(terrain_view(), Qt::Key_Left);
        // Three repaints with Left held take the facing from 100 to 97, one unit each. The two
        // after the release must add nothing.
        repaint(3);
        QTest::keyRelease(terrain_view(), Qt::Key_Left);
        repaint(2);
        QCOMPARE(ape->direction_facing, uint8_t{97});
        // With Ctrl held, Right still turns the ape in this window: two repaints bring 97 to 99.
        QTest::keyPress(terrain_view(), Qt::Key_Right, Qt::ControlModifier);
        repaint(2);
        QTest::keyRelease(terrain_view(), Qt::Key_Right, Qt::ControlModifier);
        repaint();
        QCOMPARE(ape->direction_facing, uint8_t{99});
        // A tap that goes down and up between two repaints acts exactly once.
        QTest::keyClick(terrain_view(), Qt::Key_Left);
        repaint(2);
        QCOMPARE(ape->direction_facing, uint8_t{98});

        // Facing +x, one step forward is 52 location units, then the even-coordinate wrap.
        struct {
            Qt::Key key;
            // The wrap also takes 2 off a coordinate that is already even. Forward gives 10000 +
            // 52 = 10052, stored as 10050; backward gives 10000 - 52 = 9948, stored as 9946; and
            // y, which did not change, goes from 10000 to 9998.
            uint16_t x, y;
        } const walks[] = {{Qt::Key_Up, 10050, 9998}, {Qt::Key_Down, 9946, 9998}};
        for (const auto& walk : walks) {
            // Facing and place are set again for each key, so the second walk does not start from
            // where the first one ended.
            ape->direction_facing = 0;
            place(ape, 10000, 10000);
            QTest::keyPress(terrain_view(), walk.key);
            // One repaint with the key down makes one step; the repaint after the release checks
            // that no second step follows.
            repaint();
            QTest::keyRelease(terrain_view(), walk.key);
            repaint();
            QCOMPARE(ape->location[0], walk.x);
            QCOMPARE(ape->location[1], walk.y);
            QCOMPARE(ape->direction_facing, uint8_t{0});
        }
    }

    void arrow_keys_move_the_ape_on_the_map() {
        pause();
        select(0);
        being* ape = group()->select;
        ape->direction_facing = 50;
        struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            // A plain arrow moves the ape 100 units, and the wrap then takes 2 off both
            // coordinates: Left gives 10000 - 100 = 9900, stored as 9898, with y at 9998. Up
            // lowers y. Ctrl+Left turns instead, so the place stays exactly 10000, 10000 and the
            // facing drops from 50 to 49.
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
        QTest::keyPress(terrain_view(), Qt::Key_Left);
        // By the map's rule this repaint would have moved x to 9898; in the terrain window Left
        // turns the ape and leaves x alone.
        repaint();
        QTest::keyRelease(terrain_view(), Qt::Key_Left);
        QCOMPARE(ape->location[0], uint16_t{10000});
    }

    void held_button_turns_the_terrain_view_on_every_cycle() {
        pause();
        select(0);
        state().terrain_turn = 10;
        QTest::mousePress(terrain_view(), Qt::LeftButton, {}, QPoint(480, 256));
        // The pointer rests near the right edge, at x = 480 of 512, and each repaint adds one: 10
        // + 5 = 15.
        repaint(5);
        QCOMPARE(state().terrain_turn, uint8_t{15});
        // Dragged to the left quarter, then the top quarter, then far past the left edge.
        QTest::mouseMove(terrain_view(), QPoint(30, 256));
        // In the left quarter each repaint takes one away, 15 - 3 = 12. At the top, in the next
        // step, the value stays at 12.
        repaint(3);
        QCOMPARE(state().terrain_turn, uint8_t{12});
        QTest::mouseMove(terrain_view(), QPoint(256, 30));
        repaint(2);
        QCOMPARE(state().terrain_turn, uint8_t{12});
        // A drag can leave the window with the button still down. The position -70000 does not fit
        // in 16 bits, yet it must still count as left and turn the view by one, from 12 to 11.
        QTest::mouseMove(terrain_view(), QPoint(-70000, 5));
        repaint();
        QCOMPARE(state().terrain_turn, uint8_t{11});
        QTest::mouseRelease(terrain_view(), Qt::LeftButton, {}, QPoint(-70000, 5));
        repaint(2);
        QCOMPARE(state().terrain_turn, uint8_t{11});

        // The same held button on the map view turns nothing.
        QTest::mousePress(map_view(), Qt::LeftButton, {}, QPoint(480, 256));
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

        // write_frames takes a prefix and adds these two endings itself. Each file is then
        // compared with the frame at its own offset in the display block, so swapped files would
        // be noticed when the frames differ.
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
            // In a PNG the 8-byte signature, the chunk's length and type (4 + 4) and the width and
            // height (4 + 4) come first, which puts the bit depth at byte 24 and the colour type
            // at byte 25.
            QCOMPARE(int(uint8_t(bytes[24])), 8);
            QCOMPARE(int(uint8_t(bytes[25])), 3);

            QImage image(png.fileName());
            QCOMPARE(image.format(), QImage::Format_Indexed8);
            // Both files hold the full 512 rows, the terrain's too, although its window shows only
            // 511.
            QCOMPARE(image.size(), QSize(512, 512));
            QCOMPARE(image.colorTable(), shell_colour_table());
            const uint8_t* frame = state().display_block + file.offset;
            // Compared row by row through constScanLine, so the check does not depend on how
            // QImage lays out its rows.
            for (int y = 0; y < 512; y++) {
                QVERIFY(std::memcmp(image.constScanLine(y), frame + y * 512, 512) == 0);
            }
        }
        // A folder that does not exist must give a failure and a message, not a silent success.
        QVERIFY(program_->write_frames(folder.filePath(QStringLiteral("no/such/folder/x")),
                                       error) != 0);
        QVERIFY(!error.isEmpty());
    }

    void file_dialogs_have_their_titles_and_filters() {
        const QStringList filters{"Simulation Files (*.txt)", "All Files (*)"};
        QCOMPARE(shell_file_filters(), filters);

        struct {
            bool save;
            const char* title;
            QFileDialog::AcceptMode accept;
            QFileDialog::FileMode files; // opening takes an existing file only
            const char* suffix;          // added to a name typed without one
        } const dialogs[] = {
            {false, "Kivaro File Open...", QFileDialog::AcceptOpen, QFileDialog::ExistingFile, ""},
            {true, "Kivaro File Save...", QFileDialog::AcceptSave, QFileDialog::AnyFile, "txt"},
        };
        for (const auto& expected : dialogs) {
            // The dialog is built and examined but never opened, so nothing here waits for a user.
            std::unique_ptr<QFileDialog> dialog =
                shell_file_dialog(program_->map_window(), expected.save);
            QCOMPARE(dialog->windowTitle(), QString::fromUtf8(expected.title));
            QCOMPARE(dialog->nameFilters(), filters);
            QCOMPARE(dialog->selectedNameFilter(), filters[0]);
            QCOMPARE(dialog->acceptMode(), expected.accept);
            QCOMPARE(dialog->fileMode(), expected.files);
            QCOMPARE(dialog->defaultSuffix(), QString::fromUtf8(expected.suffix));
            // Saving over a file asks first.
            QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
        }
    }

    void save_as_and_open_go_to_the_chosen_path() {
        error_clear();
        run();
        // Lets the world move on from its present state, so the file holds a world that has been
        // running.
        repaint(3);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Somewhere else than the working folder, with a name that is not plain ASCII.
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("saves")));
        QString saved =
            QDir(root.path()).filePath(QStringLiteral("saves/\u00eele-\u00e9t\u00e9.txt"));
        // The working folder must not hold such a name beforehand; otherwise the same check after
        // the save could not show that the file went to the chosen path alone.
        QVERIFY(!QFile::exists(QDir::current().filePath(QFileInfo(saved).fileName())));

        answer_with(saved);
        item(command_save_as)->trigger();
        QCOMPARE(prompts_->asked.size(), size_t{1});
        QVERIFY(prompts_->asked[0].save);
        QVERIFY(prompts_->shown.empty());
        // Kept for the end of the test, where saving the reopened world must give these bytes
        // again.
        QByteArray first = file_bytes(saved);
        QVERIFY(first.startsWith("/*"));
        QVERIFY(!QFile::exists(QDir::current().filePath(QFileInfo(saved).fileName())));
        // Saving pauses the world; the Pause item keeps its check mark.
        QCOMPARE(state().pause_flag, 1u);
        // The flag and the check mark part ways here: the world is paused while the item is
        // unchecked. That is why run() goes by the flag.
        QVERIFY(!item(command_pause)->isChecked());
        world_state at_save = world_now();

        // The world runs on and moves away from what was saved; opening brings it back.
        run();
        repaint(5);
        // Makes sure the world really changed, since otherwise the open that follows would have
        // nothing to bring back.
        QVERIFY(!(world_now() == at_save));
        answer_with(saved);
        item(command_open)->trigger();
        QCOMPARE(prompts_->asked.size(), size_t{1});
        QVERIFY(!prompts_->asked[0].save);
        QVERIFY(prompts_->shown.empty());
        QCOMPARE(state().pause_flag, 1u);
        QVERIFY(!item(command_pause)->isChecked());
        // The clock, the island's seed, the population and the selection come back.
        world_state opened = world_now();
        // The fields are compared one at a time, which leaves out the raw ape records. What the
        // file carries of them is covered by the second save further down.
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
        item(command_save_as)->trigger();
        QVERIFY(prompts_->shown.empty());
        // The world has been paused since the open, with no repaint in between, so any difference
        // would come from the reading or the writing and not from time passing.
        QCOMPARE(file_bytes(again), first);
        repaint();
        run();
    }

    void a_cancelled_dialog_changes_nothing() {
        run();
        for (int command : {command_open, command_save_as}) {
            answer_with(QString());
            world_state before = world_now();
            item(command)->trigger();
            QCOMPARE(prompts_->asked.size(), size_t{1});
            QVERIFY(prompts_->shown.empty());
            // A save or open that goes through pauses the world; a cancelled one must leave it
            // running.
            QCOMPARE(state().pause_flag, 0u);
            QCOMPARE(world_now(), before);
        }
    }

    void a_failed_open_shows_why_and_the_world_runs_on() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QString damaged = QDir(root.path()).filePath(QStringLiteral("damaged.txt"));
        {
            // The inner block closes the file, and so flushes it, before the program opens it.
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The text breaks off in the middle of an entry, so reading begins and then fails
            // partway.
            file.write("simul{signa=20033;};land_{dated=");
        }
        struct {
            QString path;
            const char* reason; // a line the error box shows
            // The damaged file is opened once running and once paused, to show that a failed open
            // returns to the earlier state and not to a fixed one.
            uint32_t paused;    // before the open, and again after it
        } const opens[] = {
            {QDir(root.path()).filePath(QStringLiteral("missing.txt")), "Failed to open file", 0},
            {damaged, "Failed to read in file", 0},
            {damaged, "Failed to read in file", 1},
        };
        for (const auto& open : opens) {
            error_clear();
            // The item toggles, so it is triggered only when the flag differs from what the row
            // asks for.
            if (state().pause_flag != open.paused) {
                item(command_pause)->trigger();
            }
            bool checked = item(command_pause)->isChecked();
            world_state before = world_now();
            answer_with(open.path);
            item(command_open)->trigger();

            QCOMPARE(prompts_->shown.size(), size_t{1});
            QCOMPARE(prompts_->shown[0].title, QStringLiteral("Kivaro File Error"));
            QCOMPARE(prompts_->shown[0].text, QStringLiteral("File processing failed"));
            QVERIFY2(prompts_->shown[0].details.contains(QLatin1String(open.reason)),
                     qPrintable(prompts_->shown[0].details));
            // Every line of the box is a line of the error list.
            QStringList lines = prompts_->shown[0].details.split('\n');
            // The box must hold as many lines as the list has entries. The list was cleared at the
            // top of the loop, so earlier reports do not count.
            QCOMPARE(lines.size(), int(error_count()));
            // Nothing changed, and the world goes on as it did before the open.
            QCOMPARE(world_now(), before);
            QCOMPARE(state().pause_flag, open.paused);
            QCOMPARE(item(command_pause)->isChecked(), checked);
            uint16_t minute = group()->land->time;
            repaint();
            // When the row was paused the minute must stand still; otherwise one repaint moves it
            // on by one, with the wrap at 1440.
            QCOMPARE(group()->land->time, open.paused ? minute : uint16_t((minute + 1) % 1440));
        }
        // The last row leaves the world paused, so it is set going again for the tests that
        // follow.
        run();
    }

    void a_failed_save_shows_why_and_keeps_the_earlier_file() {
        error_clear();
        run();
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // A folder that is not there: nothing can be written.
        answer_with(QDir(root.path()).filePath(QStringLiteral("nowhere/world.txt")));
        item(command_save_as)->trigger();
        QCOMPARE(prompts_->shown.size(), size_t{1});
        QCOMPARE(prompts_->shown[0].title, QStringLiteral("Kivaro File Error"));
        QCOMPARE(prompts_->shown[0].text, QStringLiteral("Unable to save file"));
        QVERIFY(!prompts_->shown[0].details.isEmpty());
        // The failed save must not create the missing folder on its way.
        QVERIFY(!QDir(root.path()).exists(QStringLiteral("nowhere")));

        // The chosen name is taken by a folder: the save fails and the folder stays.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("taken.txt/inside")));
        // The folder holds another one, "inside", so a save that cleared the name out of its way
        // would be found out by the check below.
        answer_with(QDir(root.path()).filePath(QStringLiteral("taken.txt")));
        item(command_save_as)->trigger();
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
        prompts_->real_boxes = true;
        QString seen_title, seen_text, seen_details;
        QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
        // The timer is set before the command because trigger() does not return while the box is
        // open. The box runs its own event loop, and the timer fires in there.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // If no box is up the strings stay empty, and the comparisons below fail with a clear
            // message instead of a crash.
            if (box != nullptr) {
                seen_title = box->windowTitle();
                seen_text = box->text();
                seen_details = box->informativeText();
                seen_icon = box->icon();
                // Closing the box ends its event loop and lets trigger() return.
                box->accept();
            }
        });
        item(command_open)->trigger();
        // Switched off before the comparisons, because a failed one leaves the test at once and
        // later tests would then open real boxes.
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
            // The binary text gives its length, 3 + 8 + 1 = 12, because it starts with a zero byte
            // that would otherwise end it. Its literal is split because the "f" of "function" is a
            // hex digit and would join the escape before it. The huge file is well-formed text
            // followed by 10,485,760 spaces, so its length is what sets it apart.
            QByteArray text;
        } files[] = {
            {"broken.txt", "function(being){ speed = 1; # }"},
            {"empty.txt", ""},
            {"binary.txt", QByteArray("\x00\xff\x01"
                                      "function"
                                      "\x7f",
                                      12)},
            {"huge.txt",
             QByteArray("function(being){ speed = 1; }") + QByteArray(10 * 1024 * 1024, ' ')},
        };
        for (const auto& f : files) {
            QString path = QDir(root.path()).filePath(QLatin1String(f.name));
            {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(f.text);
            }
            error_clear();
            // Each file starts with a running world, so the check on the pause flag below shows
            // that a refused script does not pause it.
            run();
            world_state before = world_now();
            answer_with(path);
            item(command_open_script)->trigger();
            QCOMPARE(prompts_->asked.size(), size_t{1});
            QVERIFY(!prompts_->asked[0].save);
            QCOMPARE(prompts_->shown.size(), size_t{1});
            QCOMPARE(prompts_->shown[0].title, QStringLiteral("Kivaro File Error"));
            QCOMPARE(prompts_->shown[0].text, QStringLiteral("File processing failed"));
            QVERIFY2(!prompts_->shown[0].details.isEmpty(), f.name);
            QCOMPARE(prompts_->shown[0].details.split('\n').size(), int(error_count()));
            // A refused script must not stay behind half loaded, or the next repaint would not run
            // on the apes' own behaviour.
            QVERIFY2(!sim_cycle_script_loaded(&state().simulation), f.name);
            QCOMPARE(world_now(), before);
            // The world runs on with the apes' own behaviour.
            QCOMPARE(state().pause_flag, 0u);
            uint16_t minute = group()->land->time;
            repaint();
            QCOMPARE(group()->land->time, uint16_t((minute + 1) % 1440));
        }
    }

    void an_opened_script_drives_the_apes_and_its_trace_is_written_beside_it() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // A folder and a name that are not plain ASCII: the full path must reach the file.
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("scripts \u00e9t\u00e9")));
        QString path = QDir(root.path()).filePath(QStringLiteral("scripts \u00e9t\u00e9/slow.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The speed is set through a variable, so the trace has to show the value that was
            // worked out, "speed = 3", and not the name "pace".
            file.write(
                "/* every awake ape walks slowly */ function(being){ pace = 3; speed = pace; }");
        }
        error_clear();
        run();
        // 600 minutes is 10:00, as 600 / 60 = 10.
        group()->land->time = 600; // mid-morning: apes are awake
        answer_with(path);
        item(command_open_script)->trigger();
        // The message may be worked out even when the check passes, so it must not index the list
        // while that is empty.
        QVERIFY2(prompts_->shown.empty(),
                 prompts_->shown.empty() ? "" : qPrintable(prompts_->shown[0].details));
        QVERIFY(sim_cycle_script_loaded(&state().simulation));
        // Opening pauses; the Pause item keeps its check mark.
        QCOMPARE(state().pause_flag, 1u);
        QVERIFY(!item(command_pause)->isChecked());
        QString trace = shell_trace_path(path);
        // Opening the script writes no trace yet; the file appears once a cycle has run with the
        // script loaded.
        QVERIFY(!QFile::exists(trace));
        // The open left the world paused, so it has to be set going before the repaint can run the
        // script.
        run();
        repaint();
        QVERIFY(sim_cycle_script_loaded(&state().simulation));
        QByteArray text = file_bytes(trace);
        QVERIFY2(text.contains("pace = 3 ;"), text.constData());
        QVERIFY2(text.contains("speed = 3 ;"), text.constData());
        // script_trace_exists takes no world as an argument, so the world it should answer for is
        // made current first.
        world_make_current(&state().simulation);
        QVERIFY(!script_trace_exists());
        // The trace is written once.
        QVERIFY(QFile::remove(trace));
        repaint();
        QVERIFY(!QFile::exists(trace));
        // Unloaded here so that the script does not drive the shared world any longer.
        script_unload(&state().simulation);
        QVERIFY(!sim_cycle_script_loaded(&state().simulation));
    }

    void close_box_ends_through_sim_close() {
        program_->map_window()->close();
        // The shell object outlives its windows, so the tests can still ask it for its state after
        // the close.
        QVERIFY(program_->closed());
        QVERIFY(state().simulation.block == nullptr);
        QVERIFY(!program_->map_window()->isVisible());
        // Closing the map window takes the terrain window with it.
        QVERIFY(!terrain_view()->isVisible());
        // Nothing is cycled or shown any more.
        repaint();
        // From here on prompts_ points at nothing usable, and the next slot has to build a shell
        // of its own.
        program_.reset();
    }

    void exit_ends_through_sim_close() {
        program_ = std::make_unique<shell>(world_seed);
        program_->show_windows();
        QVERIFY(state().simulation.block != nullptr);
        repaint();
        // The Exit item must reach the same end as closing the window: the shell closed, the block
        // gone and the terrain window hidden.
        item(command_exit)->trigger();
        QVERIFY(program_->closed());
        QVERIFY(state().simulation.block == nullptr);
        QVERIFY(!terrain_view()->isVisible());
        program_.reset();
    }
};

// Supplies main() with the application object that must exist before initTestCase creates a
// window. The moc file included after it holds the meta-object code of the class declared in this
// source.
QTEST_MAIN(shell_test)
#include "shell_test.moc"

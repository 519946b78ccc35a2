// The windowed program: two windows onto one simulation, its menus, keys and mouse, and
// the frame clock that keeps the world running.
//
// The first window, "Kivaro: Map", shows the whole island, carries the menu bar and a
// status bar under the map; the second, "Kivaro: Terrain", shows the land around the
// selected ape under a menu bar of its own with the Control menu.  A third, "Kivaro:
// Population", opened from the View menu, plots the days the world has run
// (shell/population.h).  The frame clock
// repaints at most 60 times a second: each repaint runs the map view's and the terrain
// view's control-interface cycles, the latter with as many simulation cycles as the
// speed gives that repaint (sim/gui/pace.h), and shows both 8-bit frames through the
// palette.  While the world is paused (or no ape is left) the clock stops and the
// windows are redrawn only when input or a command changes something.  Every key press
// acts once; a held key repeats at the window system's auto-repeat rate.  The shell only
// forwards input and menu commands to the control interface; everything it does runs on
// the thread that owns the windows.
//
// Open..., Open Script..., Save and Save As... ask for a file with Qt's dialogs, which
// start in the folder used last, and hand the chosen file's full path on.  Save As
// writes a checkpoint or a simulation file, as the filter chosen says; Save writes the
// kind saved or opened last; Open... and Open Recent open either kind, told apart by the
// file's first bytes.  When opening
// or saving fails, a box says so with the lines the failure added to the error list; a
// failed open leaves the world running as it was.  A script is checked whole when it is
// opened: a mistake anywhere shows a box with the file, the line, the column and the
// message, and nothing is loaded.  A script that fails while it runs shows one box with
// the file, the line and the message, and is unloaded.  When the last ape dies the
// program says so once.  The speed, the zoom, the recent files, the folders and the
// three windows' places are kept in the user's settings.
//
// Every script opened is traced through its first completed run (or up to its first
// error); opening one starts a new trace.  When the control interface says the trace has
// finished, the shell writes it beside the script as SCRIPT.trace.txt and ends tracing
// for the program; a trace that cannot be written is reported to the error list.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include "sim/gui/pace.h"
#include "sim/kivaro/execute.h"
#include "sim/kivaro/interpret.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QFileDialog;
class QKeyEvent;
class QLabel;
class QMainWindow;
class QMenu;
class QMenuBar;
class QMouseEvent;

namespace kivaro {

struct shared_state;
struct day_figures;

// --- menu command numbers ---

enum shell_command : int {
    menu_pause = 40017,
    menu_previous_ape = 40019,
    menu_next_ape = 40020,
    menu_clear_errors = 40021,
    menu_no_weather = 40022,
    menu_new = 40101,
    menu_open = 40102,
    menu_open_script = 40103,
    menu_close = 40104,
    menu_save_as = 40105,
    menu_exit = 40106,
    menu_step = 40023,
    menu_speed_slow = 40030, // the five speeds in order
    menu_speed_normal = 40031,
    menu_speed_fast = 40032,
    menu_speed_faster = 40033,
    menu_speed_fastest = 40034,
    menu_speed_up = 40035,
    menu_speed_down = 40036,
    menu_zoom_1 = 40041, // zoom 1x, 2x and 3x in order
    menu_zoom_2 = 40042,
    menu_zoom_3 = 40043,
    menu_population = 40044,
    menu_save = 40107,
    menu_clear_recent = 40108,
    menu_about = 40254,
    menu_undo = 40256,
    menu_cut = 40257,
    menu_copy = 40258,
    menu_paste = 40259,
    menu_clear = 40260,
};

// The largest zoom of the views.
constexpr int shell_zoom_most = 3;
// The most files File > Open Recent lists.
constexpr int shell_recent_most = 8;

// The two windows, in the order they are made.
enum shell_window : int { window_map = 0, window_terrain = 1, window_count = 2 };

// --- frames as images ---

// The palette as a Qt colour table: the high byte of each 16-bit component.
QVector<uint32_t> shell_colour_table();
// A palette image of `rows` rows of a 512-wide frame; pixel values are palette indices.
QImage shell_frame_image(const uint8_t* frame, int rows, const QVector<uint32_t>& colours);

// --- the clock ---

// A seed from the system time: the two 32-bit halves of the time in 100 ns steps since
// 1601 XORed together.
uint32_t shell_clock_seed();
// Wall-clock seconds for the control interface.
uint32_t shell_clock_seconds();

// --- asking the user ---

// The texts of the file dialogs and the boxes.
extern const char* const shell_open_title;         // "Kivaro File Open..."
extern const char* const shell_save_title;         // "Kivaro File Save..."
extern const char* const shell_script_title;       // "Kivaro Script Open..."
extern const char* const shell_file_error_title;   // "Kivaro File Error"
extern const char* const shell_script_error_title; // "Kivaro Script Error"
extern const char* const shell_open_failed;        // "File processing failed"
extern const char* const shell_save_failed;        // "Unable to save file"
extern const char* const shell_extinct_title;      // "Kivaro"
extern const char* const shell_extinct_text; // "Every ape has died. File > New starts..."

// What a file dialog asks for.
enum shell_dialog : int { dialog_open, dialog_save, dialog_script };

// Save As's two filters, in the order it offers them.
extern const char* const shell_checkpoint_filter; // "Kivaro checkpoints (*.kivaro)"
extern const char* const shell_simulation_filter; // "Simulation Files (*.txt)"

// A dialog's filters, the first chosen at the start: both kinds of world file, then each
// kind and every file for opening; the two kinds of world file for saving; "Ombrix
// scripts" for Open Script.
QStringList shell_file_filters(shell_dialog kind = dialog_open);
// The kind of file (a shared_world_format) Save As writes with `filter` chosen; with none
// known, the kind the name's extension says (".kivaro" a checkpoint).
uint8_t shell_save_format(const QString& filter, const QString& path);
// The extension of a world file of `format`, without the dot.
QString shell_format_suffix(uint8_t format);
// Where Save As writes a file of `format` named `path`: a name without an extension gets
// the kind's.
QString shell_save_path(const QString& path, uint8_t format);

// Where the trace of the script at `script_path` is written: the same path with
// ".trace.txt" added.
QString shell_trace_path(const QString& script_path);

// A file dialog set up for `kind`, starting in `folder` (none: the working folder): its
// title, filters, an existing file to open, an existing folder and an overwrite
// question to save, and for a name typed without an extension the chosen filter's.
std::unique_ptr<QFileDialog> shell_file_dialog(QWidget* parent, shell_dialog kind,
                                               const QString& folder = QString());

// Everything the shell asks the user or tells them in a box.  The program asks through
// Qt's dialogs; a test answers in the user's place.
class shell_prompts {
  public:
    virtual ~shell_prompts() = default;
    // The full path of the file chosen, and in `filter` (when given) the filter it was
    // chosen with; empty when cancelled.
    virtual QString choose_file(QWidget* parent, shell_dialog kind, const QString& folder,
                                QString* filter);
    // A message box with an error icon: `text`, and below it `details` (may be empty).
    virtual void show_error(QWidget* parent, const QString& title, const QString& text,
                            const QString& details);
    // A message box with an information icon.
    virtual void show_notice(QWidget* parent, const QString& title, const QString& text);
};

class shell;

// One window's content: shows its frame and hands keys and the mouse to the shell.
class shell_population;

class shell_view : public QWidget {
    Q_OBJECT
  public:
    shell_view(shell& owner, int window, const QVector<uint32_t>& colours);

    const QImage& image() const { return image_; }
    bool has_frame() const { return has_frame_; }
    // Shows `frame` (512 × 512 palette indices), or nothing when it is none.
    void show_frame(const uint8_t* frame);
    // Shows every frame pixel as `zoom` × `zoom` screen pixels, and sizes the view so.
    void set_zoom(int zoom);
    int zoom() const { return zoom_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    shell& owner_;
    int window_;
    QImage image_; // the frame's palette indices
    QImage shown_; // the same in the screen's colours
    bool has_frame_ = false;
    int zoom_ = 1;
};

// The program: both windows, the menus and the simulation they show.
class shell : public QObject {
    Q_OBJECT
  public:
    // Builds the windows and the menus and makes the world from `seed`, its passes run by
    // `workers` threads.  The world is the same for any number of them.
    explicit shell(uint32_t seed, int workers = execute_workers);
    ~shell() override;

    // Shows both windows and starts the frame clock.
    void start();
    // Shows both windows without starting the frame clock (the tests repaint by hand).
    void show_windows();
    // Lets the frame clock run (and redraw on input) or keeps it stopped.
    void set_clock(bool on);
    // One repaint: the map view's cycle, the terrain view's cycle with `cycles` simulation
    // cycles (stopping early once `until` has passed), both frames shown.
    void repaint(uint32_t time, uint32_t cycles = 1,
                 std::chrono::steady_clock::time_point until =
                     std::chrono::steady_clock::time_point::max());
    // One repaint of the frame clock: as many cycles as the speed gives it.
    void frame();
    // Whether the frame clock runs: while the world runs or a button is held.
    bool frame_clock_running() const { return timer_.isActive(); }
    pace_speed speed() const { return speed_; }
    // Cycles a second over the last second, as the status bar shows them.
    double cycles_per_second() const { return meter_.per_second(); }
    // The status bar's fields: the date and time, the population, the selected ape (or
    // that none is left), where the world came from, running or paused, the speed, the
    // cycles a second.
    QStringList status_texts() const;
    // Writes both 512 × 512 frames as PREFIX-map.png and PREFIX-terrain.png.  Returns
    // 0, or -1 with the reason in `error`.
    int32_t write_frames(const QString& prefix, QString& error) const;
    // The one way out, for the close box of either window and for Exit: ends the world
    // through sim_close, closes both windows and ends the event loop.
    void close_world();
    bool closed() const { return closed_; }

    QMainWindow* map_window() const { return map_window_; }
    QMainWindow* terrain_window() const { return terrain_window_; }
    shell_view* view(int which) const { return views_[which]; }
    // The menu item that sends `command`, or none.
    QAction* action(int command) const { return actions_.value(command, nullptr); }
    // The view a window shows, or -1 when the world could not be made.
    int32_t window_kind(int which) const { return kinds_[which]; }
    // The world the windows show, with the interface's input, pause and view state.
    shared_state& state() const { return *state_; }
    // Who answers the file dialogs and sees the error boxes from now on.
    void set_prompts(std::unique_ptr<shell_prompts> prompts);
    // The file a plain Save writes: the world file saved or opened last, and its kind (a
    // shared_world_format).
    const QString& current_file() const { return current_file_; }
    uint8_t current_format() const { return current_format_; }
    // Opens the world file at `path` as the command line asks, before the windows show:
    // either kind (--open) or a checkpoint only (--resume), and lets the opened world run.
    // Returns 0, or -1 with the error list's lines in `error`; the world is then the one
    // made from the seed.
    int32_t open_at_start(const QString& path, bool checkpoint_only, QString& error);
    // The population window (View > Population).
    shell_population& population() const { return *population_; }
    // The files File > Open Recent lists, the latest first.
    QStringList recent_files() const;

    // --- input from the views ---
    void key_press(int window, QKeyEvent* event);
    void key_release(QKeyEvent* event);
    void mouse_press(int window, QMouseEvent* event);
    void mouse_move(QMouseEvent* event);
    void mouse_release(QMouseEvent* event);
    void input_lost();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The menus, each built by its own function so that items are easy to add.
    void build_menus();
    void build_file_menu(QMenuBar* bar);
    void build_edit_menu(QMenuBar* bar);
    void build_view_menu(QMenuBar* bar);
    void build_control_menu(QMenuBar* bar);
    void build_help_menu(QMenuBar* bar);
    void build_status_bar();
    QAction* add_item(QMenu* menu, const QString& text, int command,
                      const QList<QKeySequence>& keys = {});
    void fill_recent_menu();
    void run_command(int command);
    // Open... (`kind` shared_file_simulation) and Open Script... (shared_file_script),
    // of the file at `path` or, when it is empty, of one the user chooses.
    void open_file(uint8_t kind, QString path = QString());
    // A world file of `format` at `path` is open: where the world came from, what Save
    // writes, the script it brought.
    void world_opened(const QString& path, uint8_t format);
    // Writes the finished trace of the first script run beside the script file.
    void write_trace();
    // Save (`choose` false, to the current file in its kind when there is one) and Save
    // As... (in the kind of the filter chosen).
    void save_file(bool choose);
    // The error list's lines from `first_line` on (its last line when none came after).
    QStringList errors_since(int first_line) const;
    // A file error box: `text` over the error list's lines from `first_line` on.
    void show_file_error(const char* text, int first_line);
    // The box for a script that stopped while it ran, once.
    void show_script_failure(int first_line);
    const uint8_t* frame_of(int32_t kind) const;

    // The world changed or input arrived: redraw soon if the clock is not running.
    void request_draw();
    // Starts or stops the frame clock as the world's state asks, and shows that state.
    void state_changed();
    void schedule_frame();
    void set_speed(pace_speed speed);
    void set_zoom(int zoom);
    void update_status();
    // After a frame: notices that are due (the last ape died, a script stopped).
    void check_notices(int first_line, bool had_script);
    void remember_file(const QString& path);
    QString folder_for(shell_dialog kind) const;
    void keep_folder(shell_dialog kind, const QString& path);
    void restore_windows();
    void keep_windows();
    void show_population(bool shown);
    // The world's days as they close, and its new worlds, for the population window.
    static void day_closed(void* context, const day_figures& day);
    static void world_made(void* context);

    std::unique_ptr<shared_state> state_;
    std::unique_ptr<shell_prompts> prompts_;
    QVector<uint32_t> colours_;
    QSettings settings_;
    QMainWindow* map_window_ = nullptr;
    QMainWindow* terrain_window_ = nullptr;
    std::unique_ptr<shell_population> population_;
    shell_view* views_[window_count] = {};
    QHash<int, QAction*> actions_;
    QMenu* recent_menu_ = nullptr;
    QMenu* control_menu_ = nullptr;
    QActionGroup* speeds_ = nullptr;
    QActionGroup* zooms_ = nullptr;
    // The status bar's two rows and the fields they show: the date, the population and
    // the selected ape on the first; where the world came from, running or paused, the
    // speed and the cycles a second on the second.
    QLabel* status_rows_[2] = {};
    QStringList status_fields_;
    static constexpr int status_first_row = 3;
    int32_t kinds_[window_count] = {1, 0};
    // The view the left button went down in, or -1 while it is up.
    int32_t captured_ = -1;
    // A click may go down and up between two repaints; its release then waits for one
    // repaint so that it still acts once.
    bool press_seen_ = false;
    bool release_pending_ = false;
    QTimer timer_;
    bool draw_pending_ = false;
    bool clock_on_ = false;
    bool closed_ = false;
    pace_speed speed_ = pace_default;
    uint64_t repaints_ = 0;
    pace_meter meter_;
    // When the next repaint of the running clock is due.
    std::chrono::steady_clock::time_point next_frame_{};
    int zoom_ = 1;
    // Where the world came from: a seed, or the file it was opened from.
    uint32_t seed_ = 0;
    QString origin_file_;
    QString current_file_;
    uint8_t current_format_ = 0;
    // The full path of the script opened last; its trace is written beside it, and the
    // place in it of every byte of its code.
    QString script_path_;
    std::vector<script_place> script_places_;
    // Where the loaded script came from, as a failure box names it: the script's path,
    // or the checkpoint that brought it; empty while no script the user knows of runs.
    QString script_label_;
    bool extinct_noticed_ = false;
};

} // namespace kivaro

// The windowed program: two windows onto one simulation, its menus, keys and mouse, and
// the repaint loop that keeps the world running.
//
// The first window, "Kivaro: Map", shows the whole island and carries the menu bar; the
// second, "Kivaro: Terrain", shows the land around the selected ape.  Every repaint runs
// one control-interface cycle for the map and one for the terrain view (which advances
// the world by a minute unless paused) and then shows both 8-bit frames through the
// palette.  The shell only forwards input and menu commands to the control interface;
// everything it does runs on the thread that owns the windows.
//
// Open..., Open Script... and Save As... ask for a file with Qt's dialogs and hand the
// chosen file's full path on.  When opening or saving fails, a box says so with the lines
// the failure added to the error list; a failed open leaves the world running as it was.
//
// Every script opened is traced through its first completed run (or up to its first
// error); opening one starts a new trace.  When the control interface says the trace has finished,
// the shell writes it beside the script as SCRIPT.trace.txt and ends tracing for the program; a
// trace that cannot be written is reported to the error list.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include "sim/kivaro/execute.h"

#include <cstdint>

#include <memory>

class QAction;
class QFileDialog;
class QKeyEvent;
class QMainWindow;
class QMenu;
class QMouseEvent;

namespace kivaro {

struct shared_state;

// --- menu command numbers ---

enum shell_command : int {
    command_pause = 40017,
    command_previous_ape = 40019,
    command_next_ape = 40020,
    command_clear_errors = 40021,
    command_no_weather = 40022,
    command_new = 40101,
    command_open = 40102,
    command_open_script = 40103,
    command_close = 40104,
    command_save_as = 40105,
    command_exit = 40106,
    command_about = 40254,
    command_undo = 40256,
    command_cut = 40257,
    command_copy = 40258,
    command_paste = 40259,
    command_clear = 40260,
};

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

// The texts of the file dialogs and the file error boxes.
extern const char* const shell_open_title;       // "Kivaro File Open..."
extern const char* const shell_save_title;       // "Kivaro File Save..."
extern const char* const shell_file_error_title; // "Kivaro File Error"
extern const char* const shell_open_failed;      // "File processing failed"
extern const char* const shell_save_failed;      // "Unable to save file"
// The dialogs' filters, the one for simulation files first and chosen at the start.
QStringList shell_file_filters();

// Where the trace of the script at `script_path` is written: the same path with
// ".trace.txt" added.
QString shell_trace_path(const QString& script_path);

// A file dialog set up for opening a simulation file (`save` false) or for choosing the
// file to save one to: its title, filters, an existing file to open, an existing folder
// and an overwrite question to save.
std::unique_ptr<QFileDialog> shell_file_dialog(QWidget* parent, bool save);

// Everything the shell asks the user or tells them in a box.  The program asks through
// Qt's dialogs; a test answers in the user's place.
class shell_prompts {
  public:
    virtual ~shell_prompts() = default;
    // The full path of the file chosen to open or to save to; empty when cancelled.
    virtual QString choose_file(QWidget* parent, bool save);
    // A message box with an error icon: `text`, and below it `details` (may be empty).
    virtual void show_error(QWidget* parent, const QString& title, const QString& text,
                            const QString& details);
};

class shell;

// One window's content: shows its frame and hands keys and the mouse to the shell.
class shell_view : public QWidget {
    Q_OBJECT
  public:
    shell_view(shell& owner, int window, int rows, const QVector<uint32_t>& colours);

    const QImage& image() const { return image_; }
    bool has_frame() const { return has_frame_; }
    // Shows `frame` (512 × rows palette indices), or nothing when it is none.
    void show_frame(const uint8_t* frame);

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
    QImage image_;
    bool has_frame_ = false;
};

// The program: both windows, the menus and the simulation they show.
class shell : public QObject {
    Q_OBJECT
  public:
    // Builds the windows and the menus and makes the world from `seed`, its passes run by
    // `workers` threads.  The world is the same for any number of them.
    explicit shell(uint32_t seed, int workers = execute_workers);
    ~shell() override;

    // Shows both windows and starts the continuous repaint.
    void start();
    // Shows both windows without starting the repaint (the tests repaint by hand).
    void show_windows();
    // One repaint: the map view's cycle, the terrain view's cycle, both frames shown.
    void repaint(uint32_t time);
    // Writes both 512 × 512 frames as PREFIX-map.png and PREFIX-terrain.png.  Returns
    // 0, or -1 with the reason in `error`.
    int32_t write_frames(const QString& prefix, QString& error) const;
    // The one way out, for the close box of either window and for Exit: ends the world
    // through sim_close, closes both windows and ends the event loop.
    void close_world();
    bool closed() const { return closed_; }

    QMainWindow* map_window() const { return map_window_; }
    shell_view* view(int which) const { return views_[which]; }
    // The menu item that sends `command`, or none.
    QAction* action(int command) const { return actions_.value(command, nullptr); }
    // The view a window shows, or -1 when the world could not be made.
    int32_t window_kind(int which) const { return kinds_[which]; }
    // The world the windows show, with the interface's input, pause and view state.
    shared_state& state() const { return *state_; }
    // Who answers the file dialogs and sees the error boxes from now on.
    void set_prompts(std::unique_ptr<shell_prompts> prompts);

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
    void build_menus();
    QAction* add_item(QMenu* menu, const QString& text, int command);
    void run_command(int command);
    // Open... (`kind` shared_file_simulation) and Open Script... (shared_file_script).
    void open_file(uint8_t kind);
    // Writes the finished trace of the first script run beside the script file.
    void write_trace();
    void save_file();
    // A file error box: `text` over the error list's lines from `first_line` on.
    void show_file_error(const char* text, int first_line);
    const uint8_t* frame_of(int32_t kind) const;

    std::unique_ptr<shared_state> state_;
    std::unique_ptr<shell_prompts> prompts_;
    QVector<uint32_t> colours_;
    QMainWindow* map_window_ = nullptr;
    shell_view* views_[window_count] = {};
    QHash<int, QAction*> actions_;
    int32_t kinds_[window_count] = {1, 0};
    // The view the left button went down in, or -1 while it is up.
    int32_t captured_ = -1;
    // A click or a key tap may go down and up between two repaints; its release then
    // waits for one repaint so that it still acts once.
    bool press_seen_ = false;
    bool release_pending_ = false;
    bool key_seen_ = false;
    bool key_release_pending_ = false;
    QTimer timer_;
    bool closed_ = false;
    // The full path of the script opened last; its trace is written beside it.
    QString script_path_;
};

} // namespace kivaro

/*
 * Joins the simulation held in state_ to Qt: menu commands, keys and the mouse go in, indexed
 * frames and status texts come out. Commands reach run_command, which acts on the world and then
 * calls state_changed and request_draw. The frame method paces the run: it has repaint run some
 * cycles, hands the frames to the two shell_view widgets and lets schedule_frame arm the
 * single-shot timer again while one is needed. File work notes the length of the error list first,
 * so that only newer lines are shown. close_world acts once, and closed_ then keeps commands and
 * frames away from the world.
 */
#include "shell/shell.h"

#include "shell/pictures.h"
#include "shell/population.h"

#include "sim/entity/ape.h"
#include "sim/entity/names.h"
#include "sim/gui/draw.h"
#include "sim/gui/shared.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/file_access.h"
#include "sim/kivaro/interpret.h"
#include "sim/universe/cycle.h"
#include "sim/universe/day_figures.h"
#include "sim/universe/sim.h"
#include "sim/universe/world.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace kivaro {

namespace {

// Where the windows open the first time; later they open where they were left.
constexpr int map_left = 0;
constexpr int terrain_left = 532;
constexpr int population_left = 1064;
constexpr int windows_top = 277;

// The user's settings.
const char* const setting_speed = "control/speed";
const char* const setting_zoom = "view/zoom";
const char* const setting_recent = "files/recent";
// Indexed by shell_dialog. The first two entries name the same key, so those two dialogs share one
// remembered folder.
const char* const setting_folders[] = {"folders/simulation", "folders/simulation",
                                       "folders/script"};
const char* const setting_windows[window_count] = {"windows/map", "windows/terrain"};
const char* const setting_population = "windows/population";

// 100 ns steps from 1601 to 1970.
constexpr uint64_t clock_epoch_offset = 116444736000000000ull;

} // namespace

// Keeps the upper byte of each colour component, so 0xFF80 becomes 0xFF. The table always has 256
// entries, one for every value a frame byte can take, so looking up a pixel needs no range check.
QVector<uint32_t> shell_colour_table() {
    draw_colour palette[256];
    draw_palette(palette);
    QVector<uint32_t> colours(256);
    for (int i = 0; i < 256; i++) {
        colours[i] = qRgb(palette[i].red >> 8, palette[i].green >> 8, palette[i].blue >> 8);
    }
    return colours;
}

// Copies `rows` rows of view_width bytes out of `frame`, which must hold that many. The image owns
// its pixels, so it stays valid when the next cycle draws over the frame.
QImage shell_frame_image(const uint8_t* frame, int rows, const QVector<uint32_t>& colours) {
    QImage image(view_width, rows, QImage::Format_Indexed8);
    image.setColorTable(colours);
    // Row by row, because QImage pads its scan lines to four bytes while the frame's rows follow
    // each other without a gap.
    for (int y = 0; y < rows; y++) {
        std::memcpy(image.scanLine(y), frame + y * view_width, view_width);
    }
    return image;
}

// --- asking the user ---

const char* const shell_open_title = "Kivaro File Open...";
const char* const shell_save_title = "Kivaro File Save...";
const char* const shell_script_title = "Kivaro Script Open...";
const char* const shell_file_error_title = "Kivaro File Error";
const char* const shell_script_error_title = "Kivaro Script Error";
const char* const shell_open_failed = "File processing failed";
const char* const shell_save_failed = "Unable to save file";
const char* const shell_extinct_title = "Kivaro";
const char* const shell_extinct_text = "Every ape has died. File > New starts a new island.";
// This text and the next one are also compared: shell_save_format recognises the chosen kind by
// finding exactly the filter that shell_file_filters handed to the dialog.
const char* const shell_checkpoint_filter = "Kivaro checkpoints (*.kivaro)";
const char* const shell_simulation_filter = "Simulation Files (*.txt)";

// The order counts: shell_file_dialog selects the first filter of the list, so a save starts out
// as a checkpoint and an open starts with both kinds of world file.
QStringList shell_file_filters(shell_dialog kind) {
    // Simulation files and scripts are plain text.  "*" is what matches every file here;
    // "*.*" would leave out the names without a dot.
    const QString every = QStringLiteral("All Files (*)");
    const QString checkpoints = QString::fromUtf8(shell_checkpoint_filter);
    const QString simulations = QString::fromUtf8(shell_simulation_filter);
    switch (kind) {
    case dialog_script:
        return {QStringLiteral("Ombrix scripts (*.txt *.omb)"), every};
    case dialog_save:
        // A name must say which kind to write: every file is no kind.
        return {checkpoints, simulations};
    case dialog_open:
        break;
    }
    // Opening tells the kinds apart by what the file holds, whatever its name.
    return {QStringLiteral("Checkpoints and simulation files (*.kivaro *.txt)"), checkpoints,
            simulations, every};
}

QString shell_format_suffix(uint8_t format) {
    return format == shared_format_checkpoint ? QStringLiteral("kivaro") : QStringLiteral("txt");
}

// The chosen filter decides before the name does: with the checkpoint filter, even "a.txt" is
// saved as a checkpoint. Only when the filter is neither of the two does the ending count, and
// then whatever does not end in "kivaro", an empty path included, is a simulation file.
uint8_t shell_save_format(const QString& filter, const QString& path) {
    if (filter == QLatin1String(shell_checkpoint_filter)) {
        return shared_format_checkpoint;
    }
    if (filter == QLatin1String(shell_simulation_filter)) {
        return shared_format_simulation;
    }
    return QFileInfo(path).suffix() == shell_format_suffix(shared_format_checkpoint)
               ? shared_format_checkpoint
               : shared_format_simulation;
}

// Adds the ending of `format` only to a name that has none: "island" becomes "island.kivaro" for a
// checkpoint, while "island.v2" already has the suffix "v2" and stays. An empty path and one that
// ends in a slash name no file and come back unchanged.
QString shell_save_path(const QString& path, uint8_t format) {
    const QFileInfo file(path);
    if (path.isEmpty() || !file.suffix().isEmpty() || path.endsWith(QLatin1Char('/'))) {
        return path;
    }
    return path + QLatin1Char('.') + shell_format_suffix(format);
}

std::unique_ptr<QFileDialog> shell_file_dialog(QWidget* parent, shell_dialog kind,
                                               const QString& folder) {
    const char* title = kind == dialog_save     ? shell_save_title
                        : kind == dialog_script ? shell_script_title
                                                : shell_open_title;
    auto dialog = std::make_unique<QFileDialog>(parent, QString::fromUtf8(title), folder);
    dialog->setNameFilters(shell_file_filters(kind));
    dialog->selectNameFilter(shell_file_filters(kind).first());
    if (kind == dialog_save) {
        // The folder must exist; a file already there is overwritten only when the
        // user says so.  A name typed without an ending gets the chosen filter's one.
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // The handler below captures the plain pointer, not the unique_ptr, which is moved out to
        // the caller. The dialog is also the context object of the connection, so the handler
        // cannot outlive it.
        QFileDialog* d = dialog.get();
        auto follow = [d](const QString& filter) {
            d->setDefaultSuffix(shell_format_suffix(shell_save_format(filter, QString())));
        };
        QObject::connect(d, &QFileDialog::filterSelected, d, follow);
        // The first filter was selected before the connection was made, so the handler is called
        // once by hand. Without this a name typed under the first filter would get no ending.
        follow(d->selectedNameFilter());
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    return dialog;
}

// Returns an empty string when the user cancels, and then leaves `filter` as it was. exec() runs
// an event loop of its own, so the frame timer goes on firing while the dialog is open.
QString shell_prompts::choose_file(QWidget* parent, shell_dialog kind, const QString& folder,
                                   QString* filter) {
    std::unique_ptr<QFileDialog> dialog = shell_file_dialog(parent, kind, folder);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return QString();
    }
    if (filter != nullptr) {
        *filter = dialog->selectedNameFilter();
    }
    return dialog->selectedFiles().first();
}

void shell_prompts::show_error(QWidget* parent, const QString& title, const QString& text,
                               const QString& details) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(details);
    box.exec();
}

void shell_prompts::show_notice(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.exec();
}

// Counts 100 ns steps since 1601 and folds the 64 bits into 32 by XOR of the two halves: an upper
// half of 1 and a lower half of 3 give the seed 2. The lower half alone would come round again
// after about 429 seconds.
uint32_t shell_clock_seed() {
    auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    uint64_t steps = static_cast<uint64_t>(since_1970.count()) / 100 + clock_epoch_offset;
    return static_cast<uint32_t>(steps) ^ static_cast<uint32_t>(steps >> 32);
}

uint32_t shell_clock_seconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// --- the views ---

shell_view::shell_view(shell& owner, int window, const QVector<uint32_t>& colours)
    : owner_(owner), window_(window), image_(view_width, view_height, QImage::Format_Indexed8),
      shown_(view_width, view_height, QImage::Format_RGB32) {
    // In an indexed image fill(0) writes palette index 0, not a colour; the colours come from the
    // table. show_frame reads that same table back for its lookups.
    image_.setColorTable(colours);
    image_.fill(0);
    shown_.fill(Qt::black);
    setFocusPolicy(Qt::StrongFocus);
    // Every paint covers the whole view with the frame, or with black before the first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setCursor(Qt::ArrowCursor);
    // Gives the view its fixed size at once, so that the window built around it has a size to
    // follow before the kept zoom is applied.
    set_zoom(1);
}

// Values outside 1 to shell_zoom_most are pulled to the nearer end, so 0 becomes 1. Only the
// widget's size changes; the images keep one pixel for each frame pixel and paintEvent stretches
// them.
void shell_view::set_zoom(int zoom) {
    zoom_ = std::clamp(zoom, 1, shell_zoom_most);
    setFixedSize(view_width * zoom_, view_height * zoom_);
    update();
}

// Takes a frame of view_width by view_height palette indices, or null to turn the view black. The
// pixels are copied, so the caller's buffer may change afterwards. update() only asks for a paint,
// which Qt delivers later from the event loop.
void shell_view::show_frame(const uint8_t* frame) {
    has_frame_ = frame != nullptr;
    if (frame != nullptr) {
        // The screen's colours through the palette once here, so that painting copies
        // pixels rather than looking each one up again.
        const QVector<QRgb> colours = image_.colorTable();
        for (int y = 0; y < image_.height(); y++) {
            const uint8_t* row = frame + y * view_width;
            std::memcpy(image_.scanLine(y), row, view_width);
            // Format_RGB32 keeps one aligned 32-bit QRgb for each pixel, which is what allows the
            // scan line to be written as an array of QRgb.
            auto* screen = reinterpret_cast<QRgb*>(shown_.scanLine(y));
            for (int x = 0; x < view_width; x++) {
                screen[x] = colours[row[x]];
            }
        }
    }
    update();
}

void shell_view::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!has_frame_) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Nearest-neighbour scaling: each frame pixel a square of screen pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect(), shown_);
}

void shell_view::keyPressEvent(QKeyEvent* event) {
    owner_.key_press(window_, event);
}
void shell_view::keyReleaseEvent(QKeyEvent* event) {
    owner_.key_release(event);
}
// The press names its window; the moves and the release do not, because the shell remembers from
// the press which view holds the mouse.
void shell_view::mousePressEvent(QMouseEvent* event) {
    owner_.mouse_press(window_, event);
}
void shell_view::mouseMoveEvent(QMouseEvent* event) {
    owner_.mouse_move(event);
}
void shell_view::mouseReleaseEvent(QMouseEvent* event) {
    owner_.mouse_release(event);
}

void shell_view::focusOutEvent(QFocusEvent* event) {
    owner_.input_lost();
    QWidget::focusOutEvent(event);
}

// --- the program ---

namespace {

// CustomizeWindowHint drops the default decorations, so only the hints listed here remain; there
// is no maximise button, in keeping with the fixed size. The window takes ownership of `view`, and
// the caller owns the window.
QMainWindow* make_window(const QString& title, shell_view* view) {
    auto* window =
        new QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                     Qt::WindowMinimizeButtonHint);
    window->setWindowTitle(title);
    window->setCentralWidget(view);
    // The window follows the view's size (and so the zoom); the user cannot resize it.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);
    return window;
}

} // namespace

shell::shell(uint32_t seed, int workers)
    : state_(std::make_unique<shared_state>()), prompts_(std::make_unique<shell_prompts>()),
      settings_(QStringLiteral("Kivaro"), QStringLiteral("Kivaro")), seed_(seed) {
    // The table must be filled before the views are made, since each of them takes it in its
    // constructor. write_frames uses it again, so pictures have the colours of the screen.
    colours_ = shell_colour_table();

    // Each view keeps a reference to this shell and soon belongs to its window. Deleting the
    // windows in the destructor therefore deletes the views too.
    views_[window_map] = new shell_view(*this, window_map, colours_);
    views_[window_terrain] = new shell_view(*this, window_terrain, colours_);
    map_window_ = make_window(QStringLiteral("Kivaro: Map"), views_[window_map]);
    terrain_window_ = make_window(QStringLiteral("Kivaro: Terrain"), views_[window_terrain]);
    population_ = std::make_unique<shell_population>();
    // Must come before set_speed, set_zoom and update_status below: the first two check menu
    // items, and the last writes into the labels of the status bar.
    build_menus();
    build_status_bar();
    map_window_->installEventFilter(this);
    terrain_window_->installEventFilter(this);
    population_->window()->installEventFilter(this);

    // Before the world is made: its workers start with it, and the plot hears of its days.
    execute_set_workers(&state_->simulation.exec, workers);
    // The simulation calls back through two static functions, with this shell as their context.
    // close_world replaces the listener before the world is closed, so no call arrives once the
    // plot is going away.
    state_->simulation.days.listener = {&shell::day_closed, &shell::world_made, this};
    // The map first; the terrain view's call makes the world.
    for (int which = 0; which < window_count; which++) {
        // The entry goes in as the kind asked for and comes back as the kind to use from now on.
        // An entry of -1 means no view: frame_of then has no frame and key_press drops the key.
        kinds_[which] = shared_init(state_.get(), static_cast<uint8_t>(kinds_[which]), seed);
    }

    // A kept number outside the known speeds, for example one edited by hand, falls back to the
    // default instead of being cast to a speed that does not exist.
    int speed = settings_.value(QLatin1String(setting_speed), int{pace_default}).toInt();
    set_speed(speed >= 0 && speed < pace_speed_count ? static_cast<pace_speed>(speed)
                                                     : pace_default);
    set_zoom(settings_.value(QLatin1String(setting_zoom), 1).toInt());
    restore_windows();

    // Single shot: a frame does not repeat by itself but is armed anew by schedule_frame after the
    // last one is done. A slow frame thus delays the next one and never piles up timeouts.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { frame(); });
    update_status();
}

// The world is closed first, while the windows and their event filter still exist. The windows
// have no parent, so they are deleted here by hand, before the members that their views reach
// through the shell are gone.
shell::~shell() {
    close_world();
    delete terrain_window_;
    delete map_window_;
}

void shell::show_windows() {
    map_window_->show();
    terrain_window_->show();
    views_[window_map]->setFocus();
}

void shell::start() {
    show_windows();
    set_clock(true);
}

// Turning the clock on starts the timer if the world runs. If it is paused, schedule_frame leaves
// the timer off and request_draw makes the one frame that fills the windows.
void shell::set_clock(bool on) {
    clock_on_ = on;
    if (!on) {
        timer_.stop();
        return;
    }
    schedule_frame();
    request_draw();
}

// --- the menus ---

QAction* shell::add_item(QMenu* menu, const QString& text, int command,
                         const QList<QKeySequence>& keys) {
    // The menu owns the item; actions_ only keeps a pointer to it, under its command number, for
    // the methods that later check or enable it.
    QAction* item = menu->addAction(text);
    item->setData(command);
    if (!keys.isEmpty()) {
        item->setShortcuts(keys);
        // The keys work in both windows.
        item->setShortcutContext(Qt::ApplicationShortcut);
    }
    // `triggered` comes from the user's click or key, not from setChecked. That is why
    // state_changed, set_speed and set_zoom can set check marks from code without running the
    // command again. Qt has already flipped a checkable item when the command runs.
    connect(item, &QAction::triggered, this, [this, command] { run_command(command); });
    actions_.insert(command, item);
    return item;
}

void shell::build_menus() {
    QMenuBar* bar = map_window_->menuBar();
    build_file_menu(bar);
    build_edit_menu(bar);
    build_view_menu(bar);
    build_control_menu(bar);
    build_help_menu(bar);
    // The terrain window's own bar: the Control menu, with the very same items.
    QMenu* control = terrain_window_->menuBar()->addMenu(QStringLiteral("&Control"));
    // The same QAction objects are added, not copies, so a check mark or a disabled state set once
    // shows in both windows. control_menu_ must have been filled by build_control_menu before this
    // loop.
    for (QAction* item : control_menu_->actions()) {
        control->addAction(item);
    }
}

void shell::build_file_menu(QMenuBar* bar) {
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add_item(file, QStringLiteral("&New"), menu_new, {QKeySequence::New});
    file->addSeparator();
    add_item(file, QStringLiteral("&Open..."), menu_open, {QKeySequence::Open});
    recent_menu_ = file->addMenu(QStringLiteral("Open &Recent"));
    add_item(file, QStringLiteral("Open Scr&ipt..."), menu_open_script,
             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)});
    file->addSeparator();
    add_item(file, QStringLiteral("&Close"), menu_close);
    file->addSeparator();
    add_item(file, QStringLiteral("&Save"), menu_save, {QKeySequence::Save});
    add_item(file, QStringLiteral("Save &As..."), menu_save_as, {QKeySequence::SaveAs});
    file->addSeparator();
    add_item(file, QStringLiteral("E&xit"), menu_exit, {QKeySequence::Quit});
    // Close never does anything.
    action(menu_close)->setEnabled(false);
    // Needs recent_menu_, which was made above. The same method runs again whenever the list
    // changes.
    fill_recent_menu();
}

void shell::build_edit_menu(QMenuBar* bar) {
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    add_item(edit, QStringLiteral("&Undo"), menu_undo);
    edit->addSeparator();
    add_item(edit, QStringLiteral("Cu&t"), menu_cut);
    add_item(edit, QStringLiteral("&Copy"), menu_copy);
    add_item(edit, QStringLiteral("&Paste"), menu_paste);
    add_item(edit, QStringLiteral("C&lear"), menu_clear);
    // Nothing in the program can be edited: the items are there, and say so.
    for (int command : {menu_undo, menu_cut, menu_copy, menu_paste, menu_clear}) {
        action(command)->setEnabled(false);
    }
}

void shell::build_view_menu(QMenuBar* bar) {
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    // An action group is exclusive by default, so checking one zoom clears the mark of the other.
    zooms_ = new QActionGroup(this);
    const char* const texts[shell_zoom_most] = {"Zoom &1\u00d7", "Zoom &2\u00d7", "Zoom &3\u00d7"};
    const Qt::Key digits[shell_zoom_most] = {Qt::Key_1, Qt::Key_2, Qt::Key_3};
    for (int z = 0; z < shell_zoom_most; z++) {
        // The zoom commands must be consecutive numbers: the third pass has z = 2 and the command
        // menu_zoom_1 + 2, which run_command turns back into zoom 3.
        QAction* item = add_item(view, QString::fromUtf8(texts[z]), menu_zoom_1 + z,
                                 {QKeySequence(Qt::CTRL | digits[z])});
        item->setCheckable(true);
        zooms_->addAction(item);
    }
    view->addSeparator();
    add_item(view, QStringLiteral("&Population"), menu_population)->setCheckable(true);
}

void shell::build_control_menu(QMenuBar* bar) {
    QMenu* control = bar->addMenu(QStringLiteral("&Control"));
    control_menu_ = control;
    add_item(control, QStringLiteral("&Pause"), menu_pause, {QKeySequence(Qt::Key_Space)})
        ->setCheckable(true);
    add_item(control, QStringLiteral("S&tep"), menu_step, {QKeySequence(Qt::Key_Period)});
    QMenu* speed = control->addMenu(QStringLiteral("&Speed"));
    speeds_ = new QActionGroup(this);
    const char* const texts[pace_speed_count] = {"S&low", "&Normal", "&Fast", "Fas&ter",
                                                 "&As Fast As Possible"};
    for (int s = 0; s < pace_speed_count; s++) {
        // The texts stand in the order of pace_speed and the commands follow menu_speed_slow
        // without gaps. run_command subtracts menu_speed_slow to get the speed, so a new speed
        // needs its place in all three.
        QAction* item = add_item(speed, QString::fromUtf8(texts[s]), menu_speed_slow + s);
        item->setCheckable(true);
        speeds_->addAction(item);
    }
    speed->addSeparator();
    // On a US keyboard plus is Shift with the equals key; taking both keys makes the shortcut work
    // with and without Shift.
    add_item(speed, QStringLiteral("Speed &Up"), menu_speed_up,
             {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)});
    add_item(speed, QStringLiteral("Slow &Down"), menu_speed_down, {QKeySequence(Qt::Key_Minus)});
    control->addSeparator();
    add_item(control, QStringLiteral("P&revious Ape"), menu_previous_ape,
             {QKeySequence(Qt::CTRL | Qt::Key_Down)});
    add_item(control, QStringLiteral("&Next Ape"), menu_next_ape,
             {QKeySequence(Qt::CTRL | Qt::Key_Up)});
    control->addSeparator();
    add_item(control, QStringLiteral("&Clear Errors"), menu_clear_errors);
    control->addSeparator();
    add_item(control, QStringLiteral("No &Weather"), menu_no_weather)->setCheckable(true);
}

void shell::build_help_menu(QMenuBar* bar) {
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    add_item(help, QStringLiteral("&About Kivaro..."), menu_about);
}

void shell::build_status_bar() {
    // Under the map: the view keeps its whole frame and the window grows by the bar.
    QStatusBar* bar = map_window_->statusBar();
    bar->setSizeGripEnabled(false);
    auto* rows = new QWidget(bar);
    auto* layout = new QVBoxLayout(rows);
    layout->setContentsMargins(4, 0, 4, 2);
    layout->setSpacing(0);
    // Two rows: what the island holds, and how the program runs it.
    for (QLabel*& row : status_rows_) {
        // `row` is a reference to the member pointer, so this assignment fills status_rows_ for
        // update_status.
        row = new QLabel(rows);
        // A row never widens the window: a long text is cut.
        row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(row);
    }
    bar->addWidget(rows, 1);
}

void shell::fill_recent_menu() {
    // Clearing also deletes the items the menu owns, the old "Clear Menu" among them. The entry in
    // actions_ is replaced below so that it does not point to a deleted item.
    recent_menu_->clear();
    const QStringList files = recent_files();
    for (int i = 0; i < files.size(); i++) {
        QString path = files[i];
        // "&1 name": the number is the item's key, the folder in the tip.
        QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName());
        QAction* item = recent_menu_->addAction(text);
        item->setToolTip(QDir::toNativeSeparators(path));
        item->setStatusTip(QDir::toNativeSeparators(path));
        // Opening the file rebuilds this menu by way of remember_file while this handler is still
        // running. open_file takes its path by value, so the name outlives the item that carried
        // it.
        connect(item, &QAction::triggered, this,
                [this, path] { open_file(shared_file_simulation, path); });
    }
    recent_menu_->addSeparator();
    QAction* clear = recent_menu_->addAction(QStringLiteral("&Clear Menu"));
    clear->setData(menu_clear_recent);
    clear->setEnabled(!files.isEmpty());
    connect(clear, &QAction::triggered, this, [this] { run_command(menu_clear_recent); });
    actions_.insert(menu_clear_recent, clear);
    recent_menu_->setEnabled(!files.isEmpty());
}

QStringList shell::recent_files() const {
    return settings_.value(QLatin1String(setting_recent)).toStringList();
}

// Puts the file at the front and drops its older entry, so with A, B, C in the list opening C
// gives C, A, B. The absolute path makes the same file compare equal however it was named. The
// file also becomes the one that a plain Save writes to, so this is called only after a successful
// open or save.
void shell::remember_file(const QString& path) {
    QString full = QFileInfo(path).absoluteFilePath();
    QStringList files = recent_files();
    files.removeAll(full);
    files.prepend(full);
    while (files.size() > shell_recent_most) {
        files.removeLast();
    }
    settings_.setValue(QLatin1String(setting_recent), files);
    current_file_ = full;
    fill_recent_menu();
}

QString shell::folder_for(shell_dialog kind) const {
    return settings_.value(QLatin1String(setting_folders[kind])).toString();
}

void shell::keep_folder(shell_dialog kind, const QString& path) {
    settings_.setValue(QLatin1String(setting_folders[kind]), QFileInfo(path).absolutePath());
}

// --- commands ---

void shell::run_command(int command) {
    // After close_world the simulation is closed, but menu items and shortcuts can still fire
    // until the event loop ends.
    if (closed_) {
        return;
    }
    switch (command) {
    case menu_pause:
        shared_pause(state_.get());
        break;
    case menu_step:
        shared_step(state_.get());
        break;
    case menu_speed_slow:
    case menu_speed_normal:
    case menu_speed_fast:
    case menu_speed_faster:
    case menu_speed_fastest:
        set_speed(static_cast<pace_speed>(command - menu_speed_slow));
        break;
    case menu_speed_up:
    case menu_speed_down:
        set_speed(pace_speed_step(speed_, command == menu_speed_up));
        break;
    case menu_zoom_1:
    case menu_zoom_2:
    case menu_zoom_3:
        set_zoom(command - menu_zoom_1 + 1);
        break;
    case menu_population:
        // The click has already flipped the check mark, so its new state is the wish to be carried
        // out, not the state the window is in.
        show_population(action(menu_population)->isChecked());
        break;
    case menu_previous_ape:
        // Goes to the terrain view as a key, whichever window has the focus.
        shared_key(state_.get(), key_code_previous_ape, view_terrain);
        break;
    case menu_next_ape:
        shared_key(state_.get(), key_code_next_ape, view_terrain);
        break;
    case menu_clear_errors:
        error_clear();
        break;
    case menu_no_weather: {
        // Read before the toggle: weather that was shown is now hidden, which is when "No Weather"
        // must be checked.
        bool was_shown = draw_weather_shown(&state_->view);
        draw_weather_toggle(&state_->view);
        action(menu_no_weather)->setChecked(was_shown);
        break;
    }
    case menu_new: {
        // The seed and the file names change only when the new world was made; after a failure the
        // status bar still describes the old one. With current_file_ empty the next Save asks for
        // a name, and so picks a format as well.
        uint32_t seed = shell_clock_seed();
        if (shared_new(state_.get(), seed) == 0) {
            seed_ = seed;
            origin_file_.clear();
            current_file_.clear();
            script_path_.clear();
            script_label_.clear();
        }
        break;
    }
    case menu_open:
        open_file(shared_file_simulation);
        break;
    case menu_open_script:
        open_file(shared_file_script);
        break;
    case menu_save:
        save_file(false);
        break;
    case menu_save_as:
        save_file(true);
        break;
    case menu_clear_recent:
        settings_.remove(QLatin1String(setting_recent));
        fill_recent_menu();
        break;
    case menu_exit:
        // Leaves at once: the world is closed, so there is no state to show and no frame to ask
        // for.
        close_world();
        return;
    case menu_about:
        shared_about(state_.get());
        break;
    default:
        // Close and the Edit items do nothing.
        break;
    }
    // Runs after every other command, since many of them can change the pause flag. It brings the
    // Pause and Step items and the timer into line, and the draw request covers a world that stays
    // paused.
    state_changed();
    request_draw();
}

// Takes ownership, and the former prompts are destroyed. From then on all questions and messages
// go through the new object.
void shell::set_prompts(std::unique_ptr<shell_prompts> prompts) {
    prompts_ = std::move(prompts);
}

// Opens a world or a script; with an empty path the user is asked first, and cancelling changes
// nothing at all. A script keeps the pause state and the current world, while a world file
// replaces both. On failure the pause flag is put back, and the message depends on whether the
// diagnosis found a fault in a script.
void shell::open_file(uint8_t kind, QString path) {
    const bool script = kind == shared_file_script;
    const shell_dialog dialog = script ? dialog_script : dialog_open;
    if (path.isEmpty()) {
        path = prompts_->choose_file(map_window_, dialog, folder_for(dialog), nullptr);
        if (path.isEmpty()) {
            return;
        }
    }
    // Kept before the file is tried, so that after a failure the next dialog starts in the same
    // folder.
    keep_folder(dialog, path);
    uint32_t was_paused = state_->pause_flag;
    // The length of the error list now, so that a failure box shows only what this attempt added.
    int first_line = error_count(&state_->simulation.errors);
    // The full path as the file routines take it, in the file system's encoding.
    QByteArray name = QFile::encodeName(path);
    if (script) {
        // Every script opened is traced through its first run, also after an earlier
        // script's trace ended or a failed one turned tracing off.
        world_make_current(&state_->simulation);
        script_trace_free();
        script_trace_enable();
        state_->trace_ready_once = true;
        // write_trace writes beside script_path_, so no path is set until this script has really
        // been loaded.
        script_path_.clear();
    }
    script_diagnosis diagnosis;
    const uint8_t format =
        script ? uint8_t{shared_format_simulation} : shared_world_format_of(name.constData());
    if (shared_open(state_.get(), kind, name.constData(), &diagnosis)) {
        if (script) {
            // A script changes what the apes do, not whether the world runs.
            state_->pause_flag = was_paused;
            script_path_ = path;
            script_label_ = QDir::toNativeSeparators(path);
            // The file is read a second time only to fill script_places_, from which
            // show_script_failure later finds the source line. If it cannot be read, the check
            // gets an empty text; the loaded script is not affected.
            QFile file(path);
            QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            script_check(reinterpret_cast<const uint8_t*>(text.constData()),
                         static_cast<uint32_t>(text.size()), &diagnosis, &script_places_);
        } else {
            // The opened world waits, paused, until the user lets it run.
            world_opened(path, format);
        }
        state_changed();
        request_draw();
        return;
    }
    // Nothing was loaded and the world is as it was: it goes on as it did.
    state_->pause_flag = was_paused;
    state_changed();
    // A set `failed` means the text was read and an error found at a place in it, which the box
    // names by line and column. Other failures have only the lines of the error list to show.
    if (diagnosis.failed) {
        QString where = QStringLiteral("%1, line %2, column %3")
                            .arg(QDir::toNativeSeparators(path))
                            .arg(diagnosis.place.line)
                            .arg(diagnosis.place.column);
        prompts_->show_error(
            map_window_, QString::fromUtf8(shell_script_error_title),
            QStringLiteral("%1: %2").arg(where, QString::fromUtf8(script_error_message(diagnosis.code))),
            QStringLiteral("%1\nThe script was not loaded.")
                .arg(QString::fromUtf8(script_error_explanation(diagnosis.code))));
        return;
    }
    show_file_error(shell_open_failed, first_line);
}

// Called only after a world file was loaded. It makes the file the target of Save in its own
// format and allows the notice of extinction again. A simulation file leaves the script's names
// alone; a checkpoint goes on to replace them.
void shell::world_opened(const QString& path, uint8_t format) {
    origin_file_ = path;
    remember_file(path);
    current_format_ = format;
    extinct_noticed_ = false;
    if (format != shared_format_checkpoint) {
        return;
    }
    // A checkpoint brings its own script, or none, in place of the one opened before; a
    // failure box names the checkpoint, and no trace is written beside it.
    script_path_.clear();
    script_places_.clear();
    script_label_.clear();
    const world* w = &state_->simulation;
    // The script's text comes from the world itself, as there is no separate file to read.
    // Checking it gives the places by which a later failure can name a line of the script.
    if (sim_cycle_script_loaded(w)) {
        script_label_ = QStringLiteral("the script in %1").arg(QDir::toNativeSeparators(path));
        script_diagnosis diagnosis;
        script_check(reinterpret_cast<const uint8_t*>(w->loaded_script_text.data()),
                     static_cast<uint32_t>(w->loaded_script_text.size()), &diagnosis,
                     &script_places_);
    }
}

// Opens a world without any dialog: a failure comes back as -1 with the new error lines in
// `error`, joined by newlines. The pause flag is cleared in both cases, so the world that is there
// afterwards runs.
int32_t shell::open_at_start(const QString& path, bool checkpoint_only, QString& error) {
    const int first_line = error_count(&state_->simulation.errors);
    const QByteArray name = QFile::encodeName(path);
    const uint8_t format = shared_world_format_of(name.constData());
    if (!shared_open(state_.get(),
                     checkpoint_only ? shared_file_checkpoint : shared_file_simulation,
                     name.constData())) {
        error = errors_since(first_line).join(QLatin1Char('\n'));
        state_->pause_flag = 0;
        return -1;
    }
    world_opened(path, format);
    // Asked for on the command line, the world goes on at once.
    state_->pause_flag = 0;
    state_changed();
    return 0;
}

// Save As, and Save in a world without a file, ask for a name; otherwise the current file is
// written again in the format it has. Cancelling the dialog writes nothing.
void shell::save_file(bool choose) {
    QString path = choose ? QString() : current_file_;
    uint8_t format = current_format_;
    if (path.isEmpty()) {
        QString filter;
        path = prompts_->choose_file(map_window_, dialog_save, folder_for(dialog_save), &filter);
        if (path.isEmpty()) {
            return;
        }
        // The order matters: the format is settled from the filter and the name as typed, and only
        // then does the name get that format's ending.
        format = shell_save_format(filter, path);
        path = shell_save_path(path, format);
    }
    keep_folder(dialog_save, path);
    // A save takes a picture of the world: it goes on as it was.
    uint32_t was_paused = state_->pause_flag;
    int first_line = error_count(&state_->simulation.errors);
    QByteArray name = QFile::encodeName(path);
    int32_t saved = shared_save(state_.get(), name.constData(), format);
    state_->pause_flag = was_paused;
    if (saved != 0) {
        show_file_error(shell_save_failed, first_line);
        return;
    }
    // Reached only when the file was written, so a failed Save As leaves the target and the format
    // of the next Save as they were.
    remember_file(path);
    current_format_ = format;
}

QStringList shell::errors_since(int first_line) const {
    QStringList lines;
    // A full list takes no new lines; its last one, the limit line, then says the most.
    error_lines_each(&state_->simulation.errors, first_line,
                     [&](int32_t, const char* line) { lines << QString::fromUtf8(line); });
    return lines;
}

void shell::show_file_error(const char* text, int first_line) {
    prompts_->show_error(map_window_, QString::fromUtf8(shell_file_error_title),
                         QString::fromUtf8(text), errors_since(first_line).join(QLatin1Char('\n')));
}

// Tells of a script that stopped while it ran. `first_line` is the length of the error list before
// that repaint, so the box joins just the messages that came since. The pattern cuts a leading
// time such as "5:30/12" with the spaces after it.
void shell::show_script_failure(int first_line) {
    static const QRegularExpression time_stamp(QStringLiteral("^\\s*\\d+:\\d+/\\d+\\s+"));
    QStringList lines = errors_since(first_line);
    for (QString& line : lines) {
        // The messages without the simulated time they were reported at.
        line = line.remove(time_stamp).trimmed();
    }
    // An index into script_places_. One beyond its end, as when the places are empty, gives a
    // message without a line number.
    uint32_t at = state_->simulation.cycle.script_failed_at;
    QString where = script_label_;
    if (at < script_places_.size()) {
        where += QStringLiteral(", line %1").arg(script_places_[at].line);
    }
    // Cleared before the box opens, because frames go on while it is up. check_notices takes an
    // empty label to mean that there is nothing to report.
    script_path_.clear();
    script_label_.clear();
    prompts_->show_error(
        map_window_, QString::fromUtf8(shell_script_error_title),
        QStringLiteral("%1: %2").arg(where, lines.join(QStringLiteral("; "))),
        QStringLiteral("The script stopped and was unloaded; the apes go on with their own "
                       "behaviour."));
}

QString shell_trace_path(const QString& script_path) {
    return script_path + QStringLiteral(".trace.txt");
}

void shell::write_trace() {
    world_make_current(&state_->simulation);
    // The text is a copy of its own, so it must be fetched before the trace is freed below and
    // stays valid for the write.
    std::string text = script_trace_text();
    // The trace has ended: its buffer goes, and the scripts opened later are not traced.
    script_trace_free();
    if (script_path_.isEmpty()) {
        return;
    }
    const QByteArray name = QFile::encodeName(shell_trace_path(script_path_));
    const file_messages messages{"Could not write the script trace",
                                 "Could not write the script trace",
                                 "Could not write the script trace"};
    (void)file_write_whole(name.constData(), reinterpret_cast<const uint8_t*>(text.data()),
                           text.size(), messages);
}

// Returns a pointer into display_block, which the caller must not free. Null means there is no
// world or no view of that kind; the views then turn black, and write_frames reports an error.
const uint8_t* shell::frame_of(int32_t kind) const {
    if (state_->display_block == nullptr || state_->simulation.block == nullptr) {
        return nullptr;
    }
    if (kind == view_terrain) {
        return state_->display_block + terrain_frame_offset;
    }
    if (kind == view_map) {
        return state_->display_block + map_frame_offset;
    }
    return nullptr;
}

// --- the frame clock ---

void shell::repaint(uint32_t time, uint32_t cycles, std::chrono::steady_clock::time_point until) {
    if (closed_) {
        return;
    }
    // This and the error count are taken before any cycle runs: only by comparing with them can
    // check_notices see that the script went away in this repaint, and which messages came with
    // it.
    const bool had_script = sim_cycle_script_loaded(&state_->simulation);
    const int first_line = error_count(&state_->simulation.errors);
    // The map's call is given only the time. The cycles and their time limit go to the terrain
    // call that follows, so one repaint does not run them twice.
    shared_cycle(state_.get(), time, view_map);
    if (shared_cycle(state_.get(), time, view_terrain, cycles, until) == shared_trace_ready) {
        write_trace();
    }
    // A button pressed and released between two repaints would otherwise never be seen.
    // mouse_release leaves mouse_down at 1 and sets this flag, and the button goes up here, after
    // one repaint has had it down.
    if (release_pending_) {
        state_->input.mouse_down = 0;
        release_pending_ = false;
    } else if (state_->input.mouse_down == 1) {
        press_seen_ = true;
    }
    // Only after both calls, so that both windows change together and show the same moment.
    for (int which = 0; which < window_count; which++) {
        views_[which]->show_frame(frame_of(kinds_[which]));
    }
    check_notices(first_line, had_script);
}

void shell::frame() {
    if (closed_) {
        return;
    }
    // Cleared first, so that a request still waiting in the event loop finds its work done and
    // does not draw a second time.
    draw_pending_ = false;
    const auto now = std::chrono::steady_clock::now();
    // The clock keeps its beat: a repaint that came late moves the beat, none comes early.
    if (now - next_frame_ > pace_frame || now < next_frame_ - pace_frame) {
        next_frame_ = now;
    }
    // Counts on from the beat, not from now. With frames about 16.7 ms apart and one due at 100
    // ms, a repaint at 105 still puts the next at 116.7, so small delays do not add up. A repaint
    // at 150 is more than a frame late: the beat moves to 150 first and the next is due at 166.7.
    next_frame_ += pace_frame;
    const bool running = state_->pause_flag == 0;
    // repaints_ advances only while the world runs. A paused world gets 0 cycles but is still
    // drawn, which is how a click or a scroll shows during a pause.
    const uint32_t cycles = running ? pace_cycles(speed_, repaints_++) : 0;
    // Only the fastest speed is limited by time: it may use pace_budget from the start of this
    // frame. For the others the limit is the largest time point, so the number of cycles alone
    // decides.
    const auto until = speed_ == pace_fastest ? now + pace_budget
                                              : std::chrono::steady_clock::time_point::max();
    repaint(shell_clock_seconds(), cycles, until);
    meter_.note(std::chrono::steady_clock::now(), state_->cycles_run);
    update_status();
    // The timer has run out by now, so this call either arms it for the next frame or, if nothing
    // needs one, lets the clock rest.
    schedule_frame();
}

// Frames are needed while the clock is on, the map window is visible, and either an unpaused world
// has living apes or the mouse button is down. Call it after changing any of these. Otherwise the
// timer stops, and the meter is cleared so that the idle time does not count towards the cycles
// per second.
void shell::schedule_frame() {
    const world* w = &state_->simulation;
    bool needed = clock_on_ && !closed_ && map_window_->isVisible() &&
                  ((state_->pause_flag == 0 && w->block != nullptr && w->apes.num > 0) ||
                   state_->input.mouse_down == 1);
    if (!needed) {
        timer_.stop();
        meter_.clear();
        return;
    }
    // The next repaint on the beat, 60 a second; the timer counts whole milliseconds.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        next_frame_ - std::chrono::steady_clock::now());
    // Rounds to the nearest millisecond: 16,667 µs give 17 ms and 400 µs give 0. A time already
    // past would be negative and is raised to 0, which fires as soon as the event loop is free.
    timer_.start(static_cast<int>(std::max<int64_t>((left.count() + 500) / 1000, 0)));
}

// Asks for one frame outside the beat. With the timer running a frame is coming anyway, and with
// one request waiting a second adds nothing, so many changes in a row cost a single frame.
void shell::request_draw() {
    if (!clock_on_ || closed_ || timer_.isActive() || draw_pending_) {
        return;
    }
    draw_pending_ = true;
    // A zero delay lets the current event handler finish before anything is drawn. By then a frame
    // may have been drawn or the timer started, so both are tested again.
    QTimer::singleShot(0, this, [this] {
        if (draw_pending_ && !timer_.isActive()) {
            frame();
        }
        draw_pending_ = false;
    });
}

// Must follow whatever may have changed the pause flag. Step is enabled only while the world is
// paused.
void shell::state_changed() {
    action(menu_pause)->setChecked(state_->pause_flag != 0);
    action(menu_step)->setEnabled(state_->pause_flag != 0);
    update_status();
    schedule_frame();
}

void shell::set_speed(pace_speed speed) {
    speed_ = speed;
    // The count that pace_cycles works from starts again with the new speed, and the meter forgets
    // the cycles run at the old one.
    repaints_ = 0;
    meter_.clear();
    action(menu_speed_slow + int{speed})->setChecked(true);
    settings_.setValue(QLatin1String(setting_speed), int{speed});
}

// Needs the menus to exist, as it checks an item. zoom_ is also what mouse_move divides by, so it
// must always equal the zoom of the views. The setting stores the clamped value, which mends a
// kept one that was out of range.
void shell::set_zoom(int zoom) {
    zoom_ = std::clamp(zoom, 1, shell_zoom_most);
    for (shell_view* view : views_) {
        view->set_zoom(zoom_);
    }
    action(menu_zoom_1 + zoom_ - 1)->setChecked(true);
    settings_.setValue(QLatin1String(setting_zoom), zoom_);
}

QStringList shell::status_texts() const {
    return status_fields_;
}

// Builds the fields in a fixed order; the first status_first_row of them form the upper row and
// the rest the lower one.
void shell::update_status() {
    const world* w = &state_->simulation;
    const ape_array& apes = w->apes;
    QStringList texts;
    if (w->block == nullptr || apes.land == nullptr) {
        // Two empty fields bring the count to three, the same as with a world, so the fields after
        // them keep their positions.
        texts << QStringLiteral("No world") << QString() << QString();
    } else {
        const land* l = apes.land;
        // The time is in minutes of the day: 605 is shown as 10:05.
        texts << QStringLiteral("Day %1/%2 %3:%4")
                     .arg(l->date[0])
                     .arg(l->date[1])
                     .arg(l->time / 60, 2, 10, QLatin1Char('0'))
                     .arg(l->time % 60, 2, 10, QLatin1Char('0'));
        uint32_t juveniles = ape_juvenile_count(apes);
        texts << QStringLiteral("%1 apes (%2 adults, %3 juveniles)")
                     .arg(apes.num)
                     .arg(apes.num - juveniles)
                     .arg(juveniles);
        if (apes.num == 0) {
            texts << QString::fromUtf8(shell_extinct_text);
        } else {
            char name[full_name_bytes];
            // The selected ape is looked at only when at least one lives; an empty island gets the
            // extinction text instead.
            ape_name_text(apes.select, name);
            texts << QString::fromUtf8(name);
        }
    }
    texts << (origin_file_.isEmpty() ? QStringLiteral("Seed %1").arg(seed_)
                                     : QFileInfo(origin_file_).fileName());
    texts << (state_->pause_flag != 0 ? QStringLiteral("Paused") : QStringLiteral("Running"));
    texts << QString::fromUtf8(pace_speed_name(speed_));
    texts << QStringLiteral("%1 cycles/s").arg(qRound(meter_.per_second()));
    status_fields_ = texts;
    const QString separator = QStringLiteral("   ");
    const QString rows[] = {texts.mid(0, status_first_row).join(separator),
                            texts.mid(status_first_row).join(separator)};
    for (int row = 0; row < 2; row++) {
        // This runs with every frame, so a label is touched only when its text differs.
        if (status_rows_[row]->text() != rows[row]) {
            status_rows_[row]->setText(rows[row]);
        }
    }
}

void shell::check_notices(int first_line, bool had_script) {
    const world* w = &state_->simulation;
    // A script that was loaded before the repaint and is gone after it has failed. An empty label
    // means that there is no name to report, or that the failure has been reported already.
    if (had_script && !sim_cycle_script_loaded(w) && !script_label_.isEmpty()) {
        // The box waits until the frame is over.
        QTimer::singleShot(0, this, [this, first_line] { show_script_failure(first_line); });
    }
    // Living apes, or no world at all, allow the notice again, so a later world that dies out gets
    // its own.
    if (w->block == nullptr || w->apes.num > 0) {
        extinct_noticed_ = false;
        return;
    }
    if (!extinct_noticed_) {
        // Set before the box is queued, since further repaints may come before or while it is
        // shown and would each queue another.
        extinct_noticed_ = true;
        QTimer::singleShot(0, this, [this] {
            update_status();
            prompts_->show_notice(map_window_, QString::fromUtf8(shell_extinct_title),
                                  QString::fromUtf8(shell_extinct_text));
        });
    }
}

// --- the windows ---

void shell::restore_windows() {
    QMainWindow* windows[window_count] = {map_window_, terrain_window_};
    const QPoint places[window_count] = {{map_left, windows_top}, {terrain_left, windows_top}};
    for (int which = 0; which < window_count; which++) {
        QByteArray kept = settings_.value(QLatin1String(setting_windows[which])).toByteArray();
        // A first start has nothing kept, and restoreGeometry returns false for data it cannot
        // use; either way the window goes to its default place.
        if (kept.isEmpty() || !windows[which]->restoreGeometry(kept)) {
            windows[which]->move(places[which]);
        }
    }
    QByteArray kept = settings_.value(QLatin1String(setting_population)).toByteArray();
    if (kept.isEmpty() || !population_->window()->restoreGeometry(kept)) {
        population_->window()->move(population_left, windows_top);
    }
}

// Leaves out the population window, whose geometry show_population keeps each time it hides it.
void shell::keep_windows() {
    QMainWindow* windows[window_count] = {map_window_, terrain_window_};
    for (int which = 0; which < window_count; which++) {
        settings_.setValue(QLatin1String(setting_windows[which]), windows[which]->saveGeometry());
    }
}

// The menu item, the window's own close box and close_world all come here, so the check mark
// follows the window. The geometry is kept only when the window was visible; hiding one that was
// never opened does not overwrite the kept place.
void shell::show_population(bool shown) {
    QMainWindow* window = population_->window();
    action(menu_population)->setChecked(shown);
    if (!shown) {
        if (window->isVisible()) {
            settings_.setValue(QLatin1String(setting_population), window->saveGeometry());
            window->hide();
        }
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// Runs inside the simulation's cycles, at the end of a day. `context` is the shell that the
// constructor put into the listener.
void shell::day_closed(void* context, const day_figures& day) {
    static_cast<shell*>(context)->population_->add_day(day);
}

// The new world's days do not belong to the lines drawn so far, so the plot starts empty again.
void shell::world_made(void* context) {
    static_cast<shell*>(context)->population_->clear();
}

int32_t shell::write_frames(const QString& prefix, QString& error) const {
    // In the order of shell_picture_paths, the map's first; the loop pairs the two lists by index,
    // so they must stay equal in length and order.
    const int32_t kinds[] = {view_map, view_terrain};
    std::vector<QString> paths = shell_picture_paths(prefix);
    std::vector<shell_picture> pictures;
    for (size_t i = 0; i < paths.size(); i++) {
        // All frames are gathered before anything is written, so a missing one leaves the files
        // untouched. The pictures have the frame's own size, whatever the zoom.
        const uint8_t* frame = frame_of(kinds[i]);
        if (frame == nullptr) {
            error = QStringLiteral("No frame to write to %1: the world could not be made")
                        .arg(paths[i]);
            return -1;
        }
        pictures.push_back({shell_frame_image(frame, view_height, colours_), paths[i]});
    }
    return shell_pictures_write(pictures, error);
}

// Reached from File > Exit, from the close box of either main window and from the destructor; only
// the first call does the work. The steps stand in order: geometry is kept while the windows are
// still up, and the world is closed only after the timer and the listener are off.
void shell::close_world() {
    if (closed_) {
        return;
    }
    // A run that never showed its windows does not overwrite the places kept from an earlier one.
    if (map_window_->isVisible()) {
        keep_windows();
    }
    show_population(false);
    // Set before the windows are closed below: their close events come back through eventFilter
    // into this method, which must then return at once.
    closed_ = true;
    timer_.stop();
    state_->input.mouse_down = 0;
    state_->input.key_down = 0;
    // An empty listener, so that nothing sim_close does can reach the plot.
    state_->simulation.days.listener = day_listener{};
    sim_close(&state_->simulation);
    map_window_->close();
    terrain_window_->close();
    QCoreApplication::quit();
}

bool shell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && (watched == map_window_ || watched == terrain_window_)) {
        close_world();
    }
    if (event->type() == QEvent::Close && watched == population_->window() && !closed_) {
        // Its close box only hides it: View > Population shows it again.
        show_population(false);
    }
    if ((event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange) &&
        watched == map_window_) {
        // Minimised, the windows need no frames; shown again, they do.
        schedule_frame();
    }
    // The events are only watched: passing them on lets a window carry out its own close or show
    // afterwards.
    return QObject::eventFilter(watched, event);
}

// --- input ---

void shell::key_press(int window, QKeyEvent* event) {
    uint16_t code = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        code = key_code_left;
        break;
    case Qt::Key_Right:
        code = key_code_right;
        break;
    case Qt::Key_Up:
        code = key_code_up;
        break;
    case Qt::Key_Down:
        code = key_code_down;
        break;
    default:
        // An ignored key is passed on by Qt to the parent widget instead of ending here.
        event->ignore();
        return;
    }
    // Control adds a fixed offset to the arrow's code. Control with Up or Down does not normally
    // get here, since those are the shortcuts of Next Ape and Previous Ape, and Qt tries shortcuts
    // first.
    if (event->modifiers() & Qt::ControlModifier) {
        code = static_cast<uint16_t>(code + key_code_control);
    }
    int32_t kind = kinds_[window];
    if (kind == -1 || closed_) {
        return;
    }
    // Each press acts once, the window system's repeats of a held key included.
    shared_key(state_.get(), code, static_cast<uint8_t>(kind));
    request_draw();
}

void shell::key_release(QKeyEvent*) {
    // A press has already acted in full.
}

// Starts a drag in this view. A release still waiting from an earlier click is dropped, or it
// would end the new press after one repaint. The press itself is then entered as a first move.
void shell::mouse_press(int window, QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    captured_ = kinds_[window];
    press_seen_ = false;
    release_pending_ = false;
    mouse_move(event);
}

void shell::mouse_move(QMouseEvent* event) {
    // Qt keeps sending the moves to the view the button went down in, wherever the
    // pointer goes, so the position is always in that view's pixels: a zoomed view's are
    // divided back into frame pixels.
    if (captured_ == -1) {
        return;
    }
    QPoint position = event->position().toPoint();
    state_->input.mouse_window = static_cast<uint8_t>(captured_);
    state_->input.mouse_down = 1;
    // Rounds down on both sides of zero. At zoom 3 a position of 7 is frame pixel 2, while -1 and
    // -3 are both -1 and -4 is -2. Plain division would turn -1 into 0 and place a pointer left of
    // the view on its first column.
    state_->input.mouse_x = position.x() >= 0 ? position.x() / zoom_ : -((-position.x() + zoom_ - 1) / zoom_);
    state_->input.mouse_y = position.y() >= 0 ? position.y() / zoom_ : -((-position.y() + zoom_ - 1) / zoom_);
    // A paused world has no timer running. With mouse_down now 1, schedule_frame starts it, so
    // that the drag is followed until the button goes up.
    if (!timer_.isActive()) {
        schedule_frame();
        request_draw();
    }
}

void shell::mouse_release(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // A press that no repaint has seen yet must last for one: the release is put off and repaint
    // carries it out. A press already seen ends at once.
    if (state_->input.mouse_down == 1 && !press_seen_) {
        release_pending_ = true;
    } else {
        state_->input.mouse_down = 0;
    }
    // Ends the capture even when the release is put off, so that later moves do not set mouse_down
    // again.
    captured_ = -1;
}

// Called when a view loses the focus, because the release of a key held at that moment goes
// elsewhere. The mouse is left alone, as its release still reaches the view that was pressed.
void shell::input_lost() {
    state_->input.key_down = 0;
}

} // namespace kivaro

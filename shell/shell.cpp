#include "shell/shell.h"

#include "shell/pictures.h"

#include "sim/gui/draw.h"
#include "sim/gui/shared.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/file_access.h"
#include "sim/kivaro/interpret.h"
#include "sim/universe/sim.h"
#include "sim/universe/world.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace kivaro {

namespace {

// Where the windows open, and the rows of its frame each shows: both windows are 512
// pixels high inside, but the terrain window's picture leaves out the frame's last row.
constexpr int map_left = 0;
constexpr int terrain_left = 532;
constexpr int windows_top = 277;
constexpr int window_rows[window_count] = {512, 511};

// 100 ns steps from 1601 to 1970.
constexpr uint64_t clock_epoch_offset = 116444736000000000ull;

} // namespace

QVector<uint32_t> shell_colour_table() {
    draw_colour palette[256];
    draw_palette(palette);
    QVector<uint32_t> colours(256);
    for (int i = 0; i < 256; i++) {
        colours[i] = qRgb(palette[i].red >> 8, palette[i].green >> 8, palette[i].blue >> 8);
    }
    return colours;
}

QImage shell_frame_image(const uint8_t* frame, int rows, const QVector<uint32_t>& colours) {
    QImage image(view_width, rows, QImage::Format_Indexed8);
    image.setColorTable(colours);
    for (int y = 0; y < rows; y++) {
        std::memcpy(image.scanLine(y), frame + y * view_width, view_width);
    }
    return image;
}

// --- asking the user ---

const char* const shell_open_title = "Kivaro File Open...";
const char* const shell_save_title = "Kivaro File Save...";
const char* const shell_file_error_title = "Kivaro File Error";
const char* const shell_open_failed = "File processing failed";
const char* const shell_save_failed = "Unable to save file";

QStringList shell_file_filters() {
    // Simulation files are plain text.  "*" is what matches every file here; "*.*" would
    // leave out the names without a dot.
    return {QStringLiteral("Simulation Files (*.txt)"), QStringLiteral("All Files (*)")};
}

std::unique_ptr<QFileDialog> shell_file_dialog(QWidget* parent, bool save) {
    auto dialog = std::make_unique<QFileDialog>(
        parent, QString::fromUtf8(save ? shell_save_title : shell_open_title));
    dialog->setNameFilters(shell_file_filters());
    dialog->selectNameFilter(shell_file_filters().first());
    if (save) {
        // The folder must exist; a file already there is overwritten only when the
        // user says so.  A name typed without an ending gets the simulation files' one.
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("txt"));
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    return dialog;
}

QString shell_prompts::choose_file(QWidget* parent, bool save) {
    std::unique_ptr<QFileDialog> dialog = shell_file_dialog(parent, save);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog->selectedFiles().first();
}

void shell_prompts::show_error(QWidget* parent, const QString& title, const QString& text,
                               const QString& details) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(details);
    box.exec();
}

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

shell_view::shell_view(shell& owner, int window, int rows, const QVector<uint32_t>& colours)
    : owner_(owner), window_(window), image_(view_width, rows, QImage::Format_Indexed8) {
    image_.setColorTable(colours);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setCursor(Qt::ArrowCursor);
}

void shell_view::show_frame(const uint8_t* frame) {
    has_frame_ = frame != nullptr;
    if (frame != nullptr) {
        for (int y = 0; y < image_.height(); y++) {
            std::memcpy(image_.scanLine(y), frame + y * view_width, view_width);
        }
    }
    update();
}

void shell_view::paintEvent(QPaintEvent*) {
    if (!has_frame_) {
        return;
    }
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

void shell_view::keyPressEvent(QKeyEvent* event) {
    owner_.key_press(window_, event);
}
void shell_view::keyReleaseEvent(QKeyEvent* event) {
    owner_.key_release(event);
}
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

shell::shell(uint32_t seed, int workers)
    : state_(std::make_unique<shared_state>()), prompts_(std::make_unique<shell_prompts>()) {
    colours_ = shell_colour_table();

    map_window_ =
        new QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    map_window_->setWindowTitle(QStringLiteral("Kivaro: Map"));
    views_[window_map] = new shell_view(*this, window_map, window_rows[window_map], colours_);
    views_[window_map]->setFixedSize(view_width, window_rows[window_map]);
    map_window_->setCentralWidget(views_[window_map]);
    build_menus();
    map_window_->layout()->setSizeConstraint(QLayout::SetFixedSize);
    map_window_->move(map_left, windows_top);

    views_[window_terrain] =
        new shell_view(*this, window_terrain, window_rows[window_terrain], colours_);
    views_[window_terrain]->setWindowTitle(QStringLiteral("Kivaro: Terrain"));
    views_[window_terrain]->setFixedSize(view_width, view_height);
    views_[window_terrain]->move(terrain_left, windows_top);

    map_window_->installEventFilter(this);
    views_[window_terrain]->installEventFilter(this);

    // Before the world is made: its workers start with it.
    execute_set_workers(&state_->simulation.exec, workers);
    // The map first; the terrain view's call makes the world.
    for (int which = 0; which < window_count; which++) {
        kinds_[which] = shared_init(state_.get(), static_cast<uint8_t>(kinds_[which]), seed);
    }

    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { repaint(shell_clock_seconds()); });
}

shell::~shell() {
    close_world();
    delete views_[window_terrain];
    delete map_window_;
}

void shell::show_windows() {
    map_window_->show();
    views_[window_terrain]->show();
    views_[window_map]->setFocus();
}

void shell::start() {
    show_windows();
    timer_.start();
}

QAction* shell::add_item(QMenu* menu, const QString& text, int command) {
    QAction* item = menu->addAction(text);
    item->setData(command);
    connect(item, &QAction::triggered, this, [this, command] { run_command(command); });
    actions_.insert(command, item);
    return item;
}

void shell::build_menus() {
    QMenuBar* bar = map_window_->menuBar();

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add_item(file, QStringLiteral("&New"), command_new);
    file->addSeparator();
    add_item(file, QStringLiteral("&Open..."), command_open);
    add_item(file, QStringLiteral("Open Script..."), command_open_script);
    file->addSeparator();
    add_item(file, QStringLiteral("&Close"), command_close);
    file->addSeparator();
    add_item(file, QStringLiteral("&Save As..."), command_save_as);
    file->addSeparator();
    add_item(file, QStringLiteral("E&xit"), command_exit);
    // Close never does anything.
    action(command_close)->setEnabled(false);

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    add_item(edit, QStringLiteral("&Undo"), command_undo);
    edit->addSeparator();
    add_item(edit, QStringLiteral("Cu&t"), command_cut);
    add_item(edit, QStringLiteral("&Copy"), command_copy);
    add_item(edit, QStringLiteral("&Paste"), command_paste);
    add_item(edit, QStringLiteral("C&lear"), command_clear);

    QMenu* control = bar->addMenu(QStringLiteral("&Control"));
    add_item(control, QStringLiteral("&Pause"), command_pause)->setCheckable(true);
    control->addSeparator();
    add_item(control, QStringLiteral("P&revious Ape"), command_previous_ape);
    add_item(control, QStringLiteral("&Next Ape"), command_next_ape);
    control->addSeparator();
    add_item(control, QStringLiteral("Clear Errors"), command_clear_errors);
    control->addSeparator();
    add_item(control, QStringLiteral("No &Weather"), command_no_weather)->setCheckable(true);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    add_item(help, QStringLiteral("&About Kivaro..."), command_about);
}

void shell::run_command(int command) {
    if (closed_) {
        return;
    }
    switch (command) {
    case command_pause:
        action(command_pause)->setChecked(shared_pause(state_.get()) == 1);
        break;
    case command_previous_ape:
        shared_key(state_.get(), key_code_previous_ape, view_terrain);
        break;
    case command_next_ape:
        shared_key(state_.get(), key_code_next_ape, view_terrain);
        break;
    case command_clear_errors:
        error_clear();
        break;
    case command_no_weather: {
        bool was_shown = draw_weather_shown(&state_->view);
        draw_weather_toggle(&state_->view);
        action(command_no_weather)->setChecked(was_shown);
        break;
    }
    case command_new:
        shared_new(state_.get(), shell_clock_seed());
        break;
    case command_open:
        open_file(shared_file_simulation);
        break;
    case command_open_script:
        open_file(shared_file_script);
        break;
    case command_save_as:
        save_file();
        break;
    case command_exit:
        close_world();
        break;
    case command_about:
        action(command_pause)->setChecked(true);
        shared_about(state_.get());
        break;
    default:
        // Close and the Edit items do nothing.
        break;
    }
}

void shell::set_prompts(std::unique_ptr<shell_prompts> prompts) {
    prompts_ = std::move(prompts);
}

void shell::open_file(uint8_t kind) {
    QString path = prompts_->choose_file(map_window_, false);
    if (path.isEmpty()) {
        return;
    }
    uint32_t was_paused = state_->pause_flag;
    int first_line = error_count(&state_->simulation.errors);
    // The full path as the file routines take it, in the file system's encoding.
    QByteArray name = QFile::encodeName(path);
    if (kind == shared_file_script) {
        // Every script opened is traced through its first run, also after an earlier
        // script's trace ended or a failed one turned tracing off.
        world_make_current(&state_->simulation);
        script_trace_free();
        script_trace_enable();
        state_->trace_ready_once = true;
        script_path_.clear();
    }
    if (shared_open(state_.get(), kind, name.constData())) {
        // The loaded world or script waits, paused, until the user lets it run.
        if (kind == shared_file_script) {
            script_path_ = path;
        }
        return;
    }
    // Nothing was loaded and the world is as it was: it goes on as it did.
    state_->pause_flag = was_paused;
    show_file_error(shell_open_failed, first_line);
}

void shell::save_file() {
    QString path = prompts_->choose_file(map_window_, true);
    if (path.isEmpty()) {
        return;
    }
    int first_line = error_count(&state_->simulation.errors);
    QByteArray name = QFile::encodeName(path);
    if (shared_save(state_.get(), name.constData()) != 0) {
        show_file_error(shell_save_failed, first_line);
    }
}

void shell::show_file_error(const char* text, int first_line) {
    error_list* list = &state_->simulation.errors;
    int last_line = error_count(list);
    // A full list takes no new lines; its last one then says the most.
    if (first_line >= last_line) {
        first_line = last_line - 1;
    }
    QStringList lines;
    char line[error_line_bytes];
    for (int slot = std::max(first_line, 0); slot < last_line; slot++) {
        error_line(list, slot, line);
        lines << QString::fromUtf8(line);
    }
    prompts_->show_error(map_window_, QString::fromUtf8(shell_file_error_title),
                         QString::fromUtf8(text), lines.join(QLatin1Char('\n')));
}

QString shell_trace_path(const QString& script_path) {
    return script_path + QStringLiteral(".trace.txt");
}

void shell::write_trace() {
    world_make_current(&state_->simulation);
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

void shell::repaint(uint32_t time) {
    if (closed_) {
        return;
    }
    shared_cycle(state_.get(), time, view_map);
    if (shared_cycle(state_.get(), time, view_terrain) == shared_trace_ready) {
        write_trace();
    }
    if (release_pending_) {
        state_->input.mouse_down = 0;
        release_pending_ = false;
    } else if (state_->input.mouse_down == 1) {
        press_seen_ = true;
    }
    if (key_release_pending_) {
        state_->input.key_down = 0;
        key_release_pending_ = false;
    } else if (state_->input.key_down == 1) {
        key_seen_ = true;
    }
    for (int which = 0; which < window_count; which++) {
        views_[which]->show_frame(frame_of(kinds_[which]));
    }
}

int32_t shell::write_frames(const QString& prefix, QString& error) const {
    const int32_t kinds[] = {view_map, view_terrain};
    std::vector<QString> paths = shell_picture_paths(prefix);
    std::vector<shell_picture> pictures;
    for (size_t i = 0; i < paths.size(); i++) {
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

void shell::close_world() {
    if (closed_) {
        return;
    }
    closed_ = true;
    timer_.stop();
    state_->input.mouse_down = 0;
    state_->input.key_down = 0;
    sim_close(&state_->simulation);
    map_window_->close();
    views_[window_terrain]->close();
    QCoreApplication::quit();
}

bool shell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close &&
        (watched == map_window_ || watched == views_[window_terrain])) {
        close_world();
    }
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
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        code = static_cast<uint16_t>(code + key_code_control);
    }
    int32_t kind = kinds_[window];
    if (kind == -1) {
        return;
    }
    if (!event->isAutoRepeat()) {
        key_seen_ = false;
        key_release_pending_ = false;
    }
    state_->input.key_window = static_cast<uint8_t>(kind);
    state_->input.key_code = code;
    state_->input.key_down = 1;
}

void shell::key_release(QKeyEvent* event) {
    // A held key repeats as release and press pairs; only the real release ends it.
    if (event->isAutoRepeat()) {
        return;
    }
    if (state_->input.key_down == 1 && !key_seen_) {
        key_release_pending_ = true;
    } else {
        state_->input.key_down = 0;
    }
}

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
    // pointer goes, so the position is always in that view's pixels.
    if (captured_ == -1) {
        return;
    }
    QPoint position = event->position().toPoint();
    state_->input.mouse_window = static_cast<uint8_t>(captured_);
    state_->input.mouse_down = 1;
    state_->input.mouse_x = position.x();
    state_->input.mouse_y = position.y();
}

void shell::mouse_release(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (state_->input.mouse_down == 1 && !press_seen_) {
        release_pending_ = true;
    } else {
        state_->input.mouse_down = 0;
    }
    captured_ = -1;
}

void shell::input_lost() {
    // The release of a key held while the window lost the keyboard never arrives here.
    state_->input.key_down = 0;
    key_release_pending_ = false;
}

} // namespace kivaro

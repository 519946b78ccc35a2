#include "console/screen.h"

#include <histedit.h>

#include <cerrno>
#include <cwchar>
#include <mutex>

namespace kivaro {

namespace {

constexpr int default_columns = 80;

struct screen_state {
    std::mutex lock;
    bool lines_on_terminal = false;
    bool progress_on_terminal = false;
    EditLine* editor = nullptr;
    std::FILE* shown = nullptr; // where the editor draws
    int prompt_columns = 0;
    bool editing = false;        // a line is being edited: its prompt is on the screen
    std::string progress;        // the run's progress, or empty
    bool progress_above = false; // drawn as the row just above the prompt
    bool progress_plain = false; // drawn on the line the next text would start on
};

screen_state& screen() {
    static screen_state state;
    return state;
}

int terminal_columns(const screen_state& s) {
    int columns = 0;
    if (s.editor != nullptr && el_get(s.editor, EL_GETTC, "co", &columns) == 0 && columns > 0) {
        return columns;
    }
    return default_columns;
}

// The columns the editor's prompt and its line take up to `end` (the cursor or the end).
int editor_columns(const screen_state& s, bool to_cursor) {
    const LineInfoW* line = el_wline(s.editor);
    int columns = s.prompt_columns;
    const wchar_t* end = to_cursor ? line->cursor : line->lastchar;
    for (const wchar_t* c = line->buffer; c < end; c++) {
        if (*c == L'\n') {
            break; // the line feed that ended the line takes no room
        }
        const int width = wcwidth(*c);
        columns += width < 0 ? 2 : width; // a control character is drawn as ^X
    }
    return columns;
}

void put(std::FILE* to, const char* text) {
    std::fputs(text, to);
}

void move(std::FILE* to, int count, char direction) {
    if (count > 0) {
        std::fprintf(to, "\x1b[%d%c", count, direction);
    }
}

// Takes the prompt, the line being edited and the progress row above them off the
// screen; the cursor is then where the progress row (or the prompt) began.
void erase_editing(screen_state& s) {
    const int rows_above = editor_columns(s, true) / terminal_columns(s);
    put(s.shown, "\r");
    move(s.shown, rows_above + (s.progress_above ? 1 : 0), 'A');
    put(s.shown, "\x1b[J");
    s.progress_above = false;
}

// Draws the progress row and then has the editor draw its prompt and line below it: a
// refresh takes the cursor to be where the prompt starts, and leaves it where the editor
// has it.
void draw_editing(screen_state& s) {
    if (!s.progress.empty()) {
        put(s.shown, s.progress.c_str());
        put(s.shown, "\x1b[K\r\n");
        s.progress_above = true;
    }
    std::fflush(s.shown);
    el_set(s.editor, EL_REFRESH);
}

// A plain progress line on the line the next text starts on is cleared first.
void clear_plain(screen_state& s) {
    if (s.progress_plain) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        s.progress_plain = false;
    }
}

bool write_line(const char* text) {
    flockfile(stdout);
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    const bool reader_gone = std::fflush(stdout) != 0 && errno == EPIPE;
    funlockfile(stdout);
    return !reader_gone;
}

} // namespace

void screen_open(bool lines_on_terminal, bool progress_on_terminal) {
    screen_state& s = screen();
    std::lock_guard<std::mutex> hold(s.lock);
    s.lines_on_terminal = lines_on_terminal;
    s.progress_on_terminal = progress_on_terminal;
}

void screen_attach_editor(EditLine* editor, std::FILE* shown, int prompt_columns) {
    screen_state& s = screen();
    std::lock_guard<std::mutex> hold(s.lock);
    s.editor = editor;
    s.shown = shown;
    s.prompt_columns = prompt_columns;
    s.editing = false;
}

bool screen_print(const char* text) {
    screen_state& s = screen();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.lines_on_terminal) {
        return write_line(text);
    }
    if (!s.editing) {
        clear_plain(s);
        return write_line(text);
    }
    erase_editing(s);
    std::fflush(s.shown);
    const bool read = write_line(text);
    draw_editing(s);
    return read;
}

void screen_progress(const std::string& line) {
    screen_state& s = screen();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.progress_on_terminal) {
        return;
    }
    if (s.editing) {
        erase_editing(s);
        s.progress = line;
        draw_editing(s);
        return;
    }
    s.progress = line;
    std::fputs("\r", stderr);
    std::fputs(line.c_str(), stderr);
    std::fputs("\x1b[K", stderr);
    std::fflush(stderr);
    s.progress_plain = !line.empty();
}

void screen_editor_begin() {
    screen_state& s = screen();
    s.lock.lock();
    // A run's progress goes on above the prompt that is about to be drawn.
    if (!s.progress.empty() && s.progress_on_terminal) {
        std::fflush(stderr);
        put(s.shown, "\r");
        put(s.shown, s.progress.c_str());
        put(s.shown, "\x1b[K\r\n");
        std::fflush(s.shown);
        s.progress_above = true;
        s.progress_plain = false;
    }
    s.editing = true;
}

void screen_editor_wait() {
    screen().lock.unlock();
}

void screen_editor_woken() {
    screen().lock.lock();
}

void screen_editor_show(const std::string& text) {
    screen_state& s = screen();
    erase_editing(s);
    put(s.shown, text.c_str());
    put(s.shown, "\r\n");
    draw_editing(s);
}

void screen_editor_end() {
    screen_state& s = screen();
    if (s.progress_above) {
        // The row above the finished line goes, and the line moves up into its place: the
        // cursor is at the start of the line after it.
        const int rows = editor_columns(s, false) / terminal_columns(s) + 1;
        move(s.shown, rows + 1, 'A');
        put(s.shown, "\r\x1b[M");
        move(s.shown, rows, 'B');
        std::fflush(s.shown);
        s.progress_above = false;
    }
    s.editing = false;
    s.lock.unlock();
}

} // namespace kivaro

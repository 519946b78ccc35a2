#include "console/line_input.h"

#include "console/screen.h"
#include "sim/kivaro/file_access.h"
#include "sim/universe/console.h"

#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kivaro {

namespace {

constexpr const char* prompt_text = "kivaro> ";
constexpr int history_size = 1000;
constexpr size_t read_chunk = 65536;
// The key the editor receives for a Ctrl-C at its prompt; bound to the hint below.
constexpr wchar_t interrupt_key = 0x1D;
// ... and the key for a Ctrl-C that stopped a run, bound to clearing the line.
constexpr wchar_t clear_key = 0x1C;
constexpr const char* interrupt_hint = "(Ctrl-C again to quit, or type quit)";

enum fill_result : int { filled, input_over, woken_by };

// Waits until standard input has bytes (appended to `pending`), reaches its end, or a
// wake byte comes (left in `*why`).
fill_result input_fill(line_input* input, char* why) {
    for (;;) {
        pollfd watched[2] = {{input->wake, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int count = input->input_ended ? 1 : 2;
        if (poll(watched, static_cast<nfds_t>(count), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            input->input_ended = true;
            return input_over;
        }
        if ((watched[0].revents & POLLIN) != 0 && read(input->wake, why, 1) == 1) {
            return woken_by;
        }
        if (count == 2 && watched[1].revents != 0) {
            // Taken bytes are dropped before the buffer grows, so it holds one line's worth.
            if (input->taken > 0 && input->taken * 2 >= input->pending.size()) {
                input->pending.erase(0, input->taken);
                input->searched -= input->taken;
                input->taken = 0;
            }
            size_t old_size = input->pending.size();
            input->pending.resize(old_size + read_chunk);
            ssize_t got = read(STDIN_FILENO, input->pending.data() + old_size, read_chunk);
            input->pending.resize(old_size + static_cast<size_t>(got > 0 ? got : 0));
            if (got > 0) {
                return filled;
            }
            if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                input->input_ended = true;
                return input_over;
            }
        }
    }
}

// A plain line: everything up to the next line feed, or what is left at the end.
line_event read_plain(line_input* input, std::string* line) {
    for (;;) {
        size_t feed = input->pending.find('\n', input->searched);
        if (feed != std::string::npos) {
            line->assign(input->pending, input->taken, feed - input->taken);
            input->taken = feed + 1;
            input->searched = input->taken;
            return line_read;
        }
        input->searched = input->pending.size();
        if (input->input_ended) {
            if (input->taken < input->pending.size()) {
                line->assign(input->pending, input->taken);
                input->taken = input->searched = input->pending.size();
                return line_read;
            }
            return line_end;
        }
        char why = 0;
        if (input_fill(input, &why) != woken_by) {
            continue;
        }
        if (why == wake_quit) {
            input->quit_asked = true;
            return line_end;
        }
        if (why == wake_interrupt) {
            std::fprintf(stderr, "%s\n", interrupt_hint);
        }
    }
}

line_input* input_of(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return static_cast<line_input*>(data);
}

// The editor's source of characters: the buffer of what was read, decoded as the locale
// says, and the wake pipe beside standard input.  While it waits, others may draw on the
// screen.
int editor_read(EditLine* editor, wchar_t* character) {
    line_input* input = input_of(editor);
    for (;;) {
        if (input->taken < input->pending.size()) {
            char byte = input->pending[input->taken++];
            input->searched = std::max(input->searched, input->taken);
            wchar_t wide = 0;
            size_t used = std::mbrtowc(&wide, &byte, 1, &input->decoding);
            if (used == static_cast<size_t>(-2)) {
                continue; // the character goes on in the next byte
            }
            if (used == static_cast<size_t>(-1)) {
                input->decoding = std::mbstate_t{};
                wide = static_cast<wchar_t>(static_cast<unsigned char>(byte));
            }
            *character = wide;
            return 1;
        }
        if (input->input_ended) {
            return 0;
        }
        char why = 0;
        screen_editor_wait();
        const fill_result filled_by = input_fill(input, &why);
        screen_editor_woken();
        if (filled_by != woken_by) {
            continue;
        }
        if (why == wake_quit) {
            input->quit_asked = true;
            return 0;
        }
        if (why == wake_interrupt || why == wake_clear) {
            *character = why == wake_interrupt ? interrupt_key : clear_key;
            return 1;
        }
    }
}

FILE* shown_stream(EditLine* editor) {
    FILE* shown = nullptr;
    el_get(editor, EL_GETFP, 1, &shown);
    return shown != nullptr ? shown : stdout;
}

// Takes the whole typed line away; whether there was any.
bool editor_clear_line(EditLine* editor) {
    const LineInfoW* line = el_wline(editor);
    const int length = static_cast<int>(line->lastchar - line->buffer);
    if (length == 0) {
        return false;
    }
    el_cursor(editor, static_cast<int>(line->lastchar - line->cursor));
    el_wdeletestr(editor, length);
    return true;
}

// Ctrl-C with nothing running: a typed line is cleared (and the next Ctrl-C does not
// quit); on an empty line, how to leave is said.
unsigned char editor_interrupted(EditLine* editor, int) {
    if (editor_clear_line(editor)) {
        if (line_input* input = input_of(editor); input->interrupt_armed != nullptr) {
            input->interrupt_armed->store(false);
        }
        return CC_REFRESH;
    }
    screen_editor_show(interrupt_hint);
    return CC_REFRESH;
}

// Ctrl-C that stopped a run: the typed line goes too.
unsigned char editor_cleared(EditLine* editor, int) {
    editor_clear_line(editor);
    return CC_REFRESH;
}

// Tab on the command word: the rest of the only name that fits, else as much as all the
// names that fit share, else the list of them.
unsigned char editor_complete(EditLine* editor, int) {
    const LineInfo* line = el_line(editor);
    std::string typed(line->buffer, static_cast<size_t>(line->cursor - line->buffer));
    if (typed.find(' ') != std::string::npos) {
        return CC_ERROR;
    }
    std::vector<std::string> fits;
    for (int row = 0; row < console_command_count; row++) {
        const char* name = console_commands[row].command;
        if (name != nullptr && std::strncmp(name, typed.c_str(), typed.size()) == 0) {
            fits.emplace_back(name);
        }
    }
    if (fits.empty()) {
        return CC_ERROR;
    }
    std::string shared = fits[0];
    for (const std::string& name : fits) {
        size_t same = 0;
        while (same < shared.size() && same < name.size() && shared[same] == name[same]) {
            same++;
        }
        shared.resize(same);
    }
    std::string added = shared.substr(typed.size());
    if (fits.size() == 1) {
        added += ' ';
    }
    if (!added.empty()) {
        el_insertstr(editor, added.c_str());
        return CC_REFRESH;
    }
    std::string list;
    for (const std::string& name : fits) {
        list += name + "  ";
    }
    screen_editor_show(list);
    return CC_REFRESH;
}

char* editor_prompt(EditLine*) {
    return const_cast<char*>(prompt_text);
}

void history_open(line_input* input) {
    HistEvent event;
    input->past = history_init();
    if (input->past == nullptr) {
        return;
    }
    history(input->past, &event, H_SETSIZE, history_size);
    history(input->past, &event, H_SETUNIQUE, 1);
    std::string file = line_input_history_file();
    std::error_code failure;
    if (!file.empty()) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), failure);
    }
    if (file.empty() || failure) {
        std::fputs("kivaro-console: the history is not kept: no data folder could be made\n",
                   stderr);
        return;
    }
    input->history_file = file;
    history(input->past, &event, H_LOAD, file.c_str()); // none yet is no failure
}

// Writes the whole history over its file, so that a failure or a kill keeps the file as
// it was.  A history that cannot be kept says why once and is then no longer saved.
void history_save(line_input* input) {
    HistEvent event;
    // The history's own writer wants a real file: an unnamed one, read back whole.
    std::string text;
    std::FILE* scratch = std::tmpfile();
    bool made = scratch != nullptr && history(input->past, &event, H_SAVE_FP, scratch) >= 0 &&
                std::fflush(scratch) == 0;
    if (scratch != nullptr) {
        std::rewind(scratch);
        char part[4096];
        size_t got;
        while (made && (got = std::fread(part, 1, sizeof(part), scratch)) > 0) {
            text.append(part, got);
        }
        made = made && std::ferror(scratch) == 0;
        std::fclose(scratch);
    }
    std::string said;
    file_messages messages;
    messages.said = &said;
    messages.new_mode = 0600; // the lines typed are the user's own
    if (!made) {
        said = "the history could not be put together";
    } else if (file_write_whole(input->history_file.c_str(),
                                reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                messages) != 0) {
        const size_t end_of_message = said.find('\n');
        if (end_of_message != std::string::npos) {
            said.replace(end_of_message, 1, ": ");
        }
    }
    if (!said.empty()) {
        std::fprintf(stderr, "kivaro-console: the history is no longer kept: %s\n", said.c_str());
        input->history_file.clear();
    }
}

// Each line is saved as it is entered, so that a session that ends any way keeps it.
void history_add(line_input* input, const std::string& line) {
    if (input->past == nullptr || line.empty()) {
        return;
    }
    HistEvent event;
    history(input->past, &event, H_ENTER, line.c_str());
    if (!input->history_file.empty()) {
        history_save(input);
    }
}

line_event read_edited(line_input* input, std::string* line) {
    int count = 0;
    screen_editor_begin();
    const char* text = el_gets(input->editor, &count);
    if (text == nullptr || count <= 0) {
        // What follows (the shell's prompt, or the quit's line) starts on a line of its own.
        std::fputc('\n', shown_stream(input->editor));
        screen_editor_end();
        return line_end;
    }
    line->assign(text, static_cast<size_t>(count));
    screen_editor_end();
    if (!line->empty() && line->back() == '\n') {
        line->pop_back();
    }
    history_add(input, *line);
    return line_read;
}

} // namespace

std::string line_input_history_file() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/kivaro/history";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share/kivaro/history";
    }
    return {};
}

void line_input_open(line_input* input, int wake, bool editing, FILE* shown) {
    input->wake = wake;
    if (!editing) {
        return;
    }
    history_open(input);
    input->editor = el_init("kivaro-console", stdin, shown, stderr);
    if (input->editor == nullptr) {
        return; // plain lines, then
    }
    EditLine* editor = input->editor;
    el_set(editor, EL_CLIENTDATA, input);
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_PROMPT, editor_prompt);
    if (input->past != nullptr) {
        el_set(editor, EL_HIST, history, input->past);
    }
    el_set(editor, EL_GETCFN, editor_read);
    el_source(editor, nullptr); // the user's own settings first; the two keys below are ours
    // The wide form keeps the names it is given; the narrow form would copy them for good.
    el_wset(editor, EL_ADDFN, L"kivaro-complete", L"Complete a command name", editor_complete);
    el_set(editor, EL_BIND, "^I", "kivaro-complete", nullptr);
    el_wset(editor, EL_ADDFN, L"kivaro-interrupt", L"Clear the line or say how to leave",
            editor_interrupted);
    el_set(editor, EL_BIND, "^]", "kivaro-interrupt", nullptr);
    el_wset(editor, EL_ADDFN, L"kivaro-clear", L"Clear the line", editor_cleared);
    el_set(editor, EL_BIND, "^\\", "kivaro-clear", nullptr);
    screen_attach_editor(editor, shown, static_cast<int>(std::strlen(prompt_text)));
}

line_event line_input_read(line_input* input, std::string* line) {
    if (input->editor != nullptr) {
        return read_edited(input, line);
    }
    return read_plain(input, line);
}

void line_input_close(line_input* input) {
    if (input->editor != nullptr) {
        screen_attach_editor(nullptr, nullptr, 0);
        el_end(input->editor);
        input->editor = nullptr;
    }
    if (input->past != nullptr) {
        history_end(input->past);
        input->past = nullptr;
    }
}

} // namespace kivaro

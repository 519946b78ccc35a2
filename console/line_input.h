// Where the console's lines come from.
//
// Standard input is read in one of two ways.  At a terminal the line editor (libedit)
// reads it, also while a run goes on: a prompt, line editing, a history kept between
// sessions in the user's data folder, and Tab completion of command names; what else is
// shown meanwhile goes around the prompt (console/screen.h).  Otherwise (a pipe, a command
// file) it is read as plain lines of any length, with no prompt and nothing written back.
//
// A wait for input can be broken from another thread: every wait also watches the read
// end of a wake pipe, and a byte written into it says why (below).
#pragma once

#include <atomic>
#include <cwchar>
#include <string>

struct editline;
struct history;

namespace kivaro {

// The bytes of the wake pipe.
constexpr char wake_interrupt = 'i'; // Ctrl-C with nothing running: clear the line, or
                                     // say how to leave when it is empty
constexpr char wake_clear = 'c';     // Ctrl-C stopped a run: clear the line
constexpr char wake_quit = 'q';      // Ctrl-C a second time: end the input

enum line_event : int {
    line_read, // a whole line, without its line feed
    line_end,  // the end of input, or a quit asked for through the wake pipe
};

struct line_input {
    int wake = -1;                     // the wake pipe's read end
    std::string pending;               // bytes read from standard input, not yet taken
    size_t taken = 0;                  // of `pending`, the bytes already given out
    size_t searched = 0;               // of `pending`, the bytes known to hold no line feed
    bool input_ended = false;          // standard input reached its end
    bool quit_asked = false;           // a wake_quit came
    // Set by the front end at a Ctrl-C that may be followed by one that quits; a Ctrl-C
    // that cleared a typed line clears it again.  None: not kept.
    std::atomic<bool>* interrupt_armed = nullptr;
    struct editline* editor = nullptr; // the line editor, at a terminal only
    struct history* past = nullptr;
    std::string history_file;  // empty: the history is not kept
    std::mbstate_t decoding{}; // the multibyte character the editor is reading
};

// The history file: $XDG_DATA_HOME/kivaro/history, or ~/.local/share/kivaro/history;
// empty when neither can be named.
std::string line_input_history_file();

// Sets `input` up to read standard input, with the line editor when `editing` (its prompt
// and lists go to `shown`, the terminal's stream).  The history is loaded, its folder made
// when it is missing; a history that cannot be kept is said once on standard error.
void line_input_open(line_input* input, int wake, bool editing, FILE* shown);

// Reads the next line: at the editor's prompt when the editor is open, as a plain line
// otherwise.  A line the editor read goes into the history.
line_event line_input_read(line_input* input, std::string* line);

// Saves nothing more, restores the terminal and frees the editor.
void line_input_close(line_input* input);

} // namespace kivaro

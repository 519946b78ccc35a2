// The terminal the console shares between its printed lines, the progress of a run and
// the line editor's prompt.
//
// At a terminal the prompt stays on the screen while a run goes on, so that a line can be
// typed and edited meanwhile.  Everything else that reaches the terminal then passes
// through here, from any thread: the command output, the reports of the error list, the
// progress of the run.  Each takes the one lock of the screen, takes the prompt (and the
// progress row drawn just above it) off the screen, prints, and draws them again, with the
// editor's cursor where the editor knows it to be.  The line editor itself draws only
// while it holds the lock: it holds it for the whole of a line's editing except while it
// waits for a key (`screen_editor_wait` and `screen_editor_woken`).
//
// Without an editor (a pipe, a command file) a line is simply printed, after a progress
// line on the same terminal is cleared.
//
// There is one terminal to a process, so the screen is the process's own, not a world's.
#pragma once

#include <cstdio>
#include <string>

struct editline;

namespace kivaro {

// --- set up ---

// Says where things are shown: whether standard output and standard error are terminals
// (both taken to be the one terminal).
void screen_open(bool lines_on_terminal, bool progress_on_terminal);
// The editor whose prompt is drawn on `shown`, `prompt_columns` wide; none when it goes.
void screen_attach_editor(struct editline* editor, std::FILE* shown, int prompt_columns);

// --- from any thread ---

// Prints `text` and a line feed on standard output.  False when no one reads it any more.
bool screen_print(const char* text);
// Shows `line` as the progress of the run (an empty line takes it away).
void screen_progress(const std::string& line);

// --- the line editor's thread ---

// A line's editing begins: the editor draws its prompt next.  Takes the lock.
void screen_editor_begin();
// The editor waits for a key: gives the lock up, so that others may print meanwhile.
void screen_editor_wait();
// A key came: takes the lock again.
void screen_editor_woken();
// Shows `text` below the line being edited, from a key's function (the lock is held), and
// draws the prompt and the line again.
void screen_editor_show(const std::string& text);
// The editor has ended its line, and the cursor is at the start of the line after it:
// gives the lock up.
void screen_editor_end();

} // namespace kivaro

// The error list: every failure in the system is reported through `error_report`.
//
// In the windowed program the messages collect in a fixed list of 36 lines that the
// terrain view shows; in console mode they go to standard output instead.  Each line
// starts with a time stamp of the simulated clock once there is land.  Reports may come
// from the workers; each is built and stored completely before the next one starts.
//
// Every world owns its list.  `error_report` and the other calls below without a list
// argument work on the list of the current world (sim/kivaro/context.h); with no world
// current a report goes to standard error, so that nothing reported is lost.
//
// Upper floors own what the list reads (the land clock, console mode, the script trace);
// they hand it down through the list's settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kivaro {

struct land;

constexpr int error_slots = 36;
constexpr int error_limit = 35;
constexpr int error_line_bytes = 2048;

// The script trace: called with the context it was set with and each finished line while
// the report lock is held; it writes the line into the trace when tracing is on.
using error_trace_hook = void (*)(void* context, const char* line);

// Where console mode prints a line: a front end that shares its terminal with a line
// editor hands the line, with the context it set, to its own printer; none prints it on
// standard output.  Both hooks run with the list's lock held: a hook must not report,
// print through `error_console_print` or set a hook, or it waits on itself.
using error_print_hook = void (*)(void* context, const char* line);

struct error_list {
    std::mutex lock; // held while a line is built and stored
    char lines[error_slots][error_line_bytes]{};
    uint8_t used = 0; // slots in use, 0..35
    // Settings owned by upper floors.
    std::atomic<const land*> clock{nullptr}; // the land whose clock stamps each line
    std::atomic<bool> console_mode{false};   // print each line instead of keeping it
    // The hooks and the contexts they are called with; set and read under `lock`.
    error_trace_hook trace_hook = nullptr;
    void* trace_context = nullptr;
    error_print_hook print_hook = nullptr;
    void* print_context = nullptr;
    // Every report ever made to this list, kept or printed: a front end compares it
    // before and after a command to learn whether the command reported a failure.
    std::atomic<uint32_t> reported{0};
};

// --- reporting ---

// Records `message` and returns -1, so a failing operation can return its result.  The
// source path and line are accepted and not used.  A null message clears the list and
// returns 0.
int32_t error_report(const char* message, const char* source, int32_t line);
int32_t error_report(error_list* list, const char* message);
int32_t error_clear();

#define KIVARO_ERROR(message) ::kivaro::error_report((message), __FILE__, __LINE__)

// --- reading a list (drawing, tests) ---

// Number of slots in use, 0..35.
uint8_t error_count(error_list* list);
uint8_t error_count();
// Copies slot `slot` (0..35) into `text` (at least 2048 bytes).
void error_line(error_list* list, int32_t slot, char* text);
void error_line(int32_t slot, char* text);
// Hands `each` the lines the list shows, in order from slot `first`: its reports and, on a
// full list, the limit line in the slot after them.  A `first` past the last line gives
// the last line alone (what was reported since a count taken earlier, on a list that took
// nothing new).  Each line is copied out first: `each` may report.
template <typename line_action> // void (int32_t slot, const char* line)
void error_lines_each(error_list* list, int32_t first, const line_action& each);

// --- settings of the current world's list ---

// The land whose clock stamps each line; none before the first world.
void error_set_land(const land* l);
// In console mode a report prints its line to standard output and leaves the list alone.
void error_set_console_mode(bool on);
bool error_console_mode();
// Prints one line the way console mode prints a report: through the current world's
// print hook, or on standard output.
void error_console_print(const char* line);
// The trace hook of the current world's list, and what it is called with (none: no hook).
void error_set_trace_hook(error_trace_hook hook, void* context);

// --- settings of a list in hand ---

// The printer console mode hands each line to, and what it is called with (none: standard
// output).
void error_set_print_hook(error_list* list, error_print_hook hook, void* context);

// --- the template above ---

// Slots in use, counting the limit line of a full list.
int32_t error_lines_shown(error_list* list);

template <typename line_action>
void error_lines_each(error_list* list, int32_t first, const line_action& each) {
    const int32_t shown = error_lines_shown(list);
    char line[error_line_bytes];
    for (int32_t slot = first < shown ? first : shown - 1; slot >= 0 && slot < shown; slot++) {
        error_line(list, slot, line);
        each(slot, line);
    }
}

} // namespace kivaro

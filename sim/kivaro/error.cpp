/*
 * Turns a reported message into one stamped line, offers it to the trace hook, then either prints
 * it or stores it in a list slot. Calls without a list argument look up the current context's list
 * and forward to the same code, so both forms behave alike. Line storage, the used count and the
 * hooks are touched under the list's lock, while the clock, console flag and report counter are
 * atomics that can be set or read without it.
 */
#include "sim/kivaro/error.h"

#include "sim/kivaro/context.h"
#include "sim/kivaro/land.h"

#include <cstdio>
#include <cstring>

namespace kivaro {

namespace {

error_list* current_list() {
    const kivaro_context* context = context_current();
    return context != nullptr ? context->errors : nullptr;
}

// The line's time stamp and text, as the list would keep it.
void error_format(const error_list* list, const char* message, char* text) {
    int used = 0;
    // The pointer is loaded once, so the null test and the reads below see the same land even if
    // the clock is changed meanwhile. Minute 605 gives 10 * 100 + 5 and prints as 1005.
    if (const land* l = list != nullptr ? list->clock.load() : nullptr) {
        long minutes = l->time;
        used =
            std::snprintf(text, error_line_bytes, "%4ld:%ld/%ld ",
                          (minutes / 60) * 100 + minutes % 60, long{l->date[0]}, long{l->date[1]});
    }
    // A message too long for the space left after the stamp is cut, and the line stays terminated.
    std::snprintf(text + used, error_line_bytes - used, "%s", message);
}

// With the list's lock held, when there is a list.
void print_line(const error_list* list, const char* text) {
    if (list != nullptr && list->print_hook != nullptr) {
        list->print_hook(list->print_context, text);
        return;
    }
    std::printf("%s\n", text);
    std::fflush(stdout);
}

} // namespace

int32_t error_report(error_list* list, const char* message) {
    if (list == nullptr) {
        // No world to keep the line: it still reaches the person running the program.
        if (message != nullptr) {
            std::fprintf(stderr, "%s\n", message);
        }
        return message == nullptr ? 0 : -1;
    }
    std::lock_guard<std::mutex> guard(list->lock);
    if (message == nullptr) {
        list->used = 0;
        // Zeroing the text also empties the limit slot, which `error_lines_shown` tests; otherwise
        // a list refilled to 35 would show an old limit line.
        std::memset(list->lines, 0, sizeof(list->lines));
        return 0;
    }
    list->reported.fetch_add(1);
    char text[error_line_bytes];
    error_format(list, list->used == error_limit ? " ** Maximum errors reached **" : message, text);

    if (list->trace_hook != nullptr) {
        list->trace_hook(list->trace_context, text);
    }
    if (list->console_mode.load()) {
        print_line(list, text);
        return -1;
    }
    std::memcpy(list->lines[list->used], text, sizeof(text));
    // At 35 the count stays put, so each further report rewrites slot 35 with the limit line and a
    // fresh stamp.
    if (list->used != error_limit) {
        list->used++;
    }
    return -1;
}

int32_t error_report(const char* message, const char* /*source*/, int32_t /*line*/) {
    return error_report(current_list(), message);
}

int32_t error_clear() {
    return error_report(nullptr, "sim/kivaro/error", __LINE__);
}

uint8_t error_count(error_list* list) {
    if (list == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(list->lock);
    return list->used;
}

uint8_t error_count() {
    return error_count(current_list());
}

void error_line(error_list* list, int32_t slot, char* text) {
    if (list == nullptr || slot < 0 || slot >= error_slots) {
        text[0] = 0;
        return;
    }
    std::lock_guard<std::mutex> guard(list->lock);
    std::memcpy(text, list->lines[slot], error_line_bytes);
}

int32_t error_lines_shown(error_list* list) {
    if (list == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(list->lock);
    // The limit line goes into the slot past the last report, once a report comes with
    // the list full, and is counted nowhere else.
    const bool limited = list->used == error_limit && list->lines[error_limit][0] != 0;
    // After 35 reports this gives 35; the 36th fills the limit slot and it gives 36.
    return limited ? error_slots : list->used;
}

void error_line(int32_t slot, char* text) {
    error_line(current_list(), slot, text);
}

void error_set_land(const land* l) {
    if (error_list* list = current_list()) {
        list->clock.store(l);
    }
}

void error_set_console_mode(bool on) {
    if (error_list* list = current_list()) {
        list->console_mode.store(on);
    }
}

void error_console_print(const char* line) {
    error_list* list = current_list();
    if (list == nullptr) {
        print_line(nullptr, line);
        return;
    }
    // Holding the lock keeps this line from interleaving with a report being printed from another
    // thread.
    std::lock_guard<std::mutex> guard(list->lock);
    print_line(list, line);
}

bool error_console_mode() {
    error_list* list = current_list();
    return list != nullptr && list->console_mode.load();
}

void error_set_trace_hook(error_trace_hook hook, void* context) {
    if (error_list* list = current_list()) {
        std::lock_guard<std::mutex> guard(list->lock);
        list->trace_hook = hook;
        list->trace_context = context;
    }
}

void error_set_print_hook(error_list* list, error_print_hook hook, void* context) {
    // `list` must not be null. Hook and context change under one lock, so no report pairs a new
    // hook with the old context.
    std::lock_guard<std::mutex> guard(list->lock);
    list->print_hook = hook;
    list->print_context = context;
}

} // namespace kivaro

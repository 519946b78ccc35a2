#include "sim/kivaro/error.h"

#include "sim/kivaro/land.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kivaro {

namespace {

std::mutex error_lock;
char error_list[error_slots][error_line_bytes];
uint8_t error_used;
std::atomic<const land*> error_land{nullptr};
std::atomic<bool> console_mode{false};
std::atomic<error_trace_hook> trace_hook{nullptr};

} // namespace

int32_t error_report(const char* message, const char* /*source*/, int32_t /*line*/) {
    std::lock_guard<std::mutex> guard(error_lock);
    if (message == nullptr) {
        error_used = 0;
        std::memset(error_list, 0, sizeof(error_list));
        return 0;
    }
    char text[error_line_bytes];
    int used = 0;
    if (const land* l = error_land.load()) {
        long minutes = l->time;
        used =
            std::snprintf(text, sizeof(text), "%4ld:%ld/%ld ", (minutes / 60) * 100 + minutes % 60,
                          long{l->date[0]}, long{l->date[1]});
    }
    const char* rest = (error_used == error_limit) ? " ** Maximum errors reached **" : message;
    std::snprintf(text + used, sizeof(text) - used, "%s", rest);

    if (error_trace_hook hook = trace_hook.load()) {
        hook(text);
    }
    if (console_mode.load()) {
        std::printf("%s\n", text);
        std::fflush(stdout);
        return -1;
    }
    std::memcpy(error_list[error_used], text, sizeof(text));
    if (error_used != error_limit) {
        error_used++;
    }
    return -1;
}

int32_t error_clear() {
    return error_report(nullptr, "sim/kivaro/error", __LINE__);
}

uint8_t error_count() {
    std::lock_guard<std::mutex> guard(error_lock);
    return error_used;
}

void error_line(int32_t slot, char* text) {
    std::lock_guard<std::mutex> guard(error_lock);
    if (slot < 0 || slot >= error_slots) {
        text[0] = 0;
        return;
    }
    std::memcpy(text, error_list[slot], error_line_bytes);
}

void error_set_land(const land* l) {
    error_land.store(l);
}
void error_set_console_mode(bool on) {
    console_mode.store(on);
}
bool error_console_mode() {
    return console_mode.load();
}
void error_set_trace_hook(error_trace_hook hook) {
    trace_hook.store(hook);
}

} // namespace kivaro

// The lines a hook was handed, kept in order: the context a test gives a command's output,
// the live feed of remembered events or the error list's printer in place of a screen.
#pragma once

#include "sim/universe/sim_file.h" // console_output

#include <mutex>
#include <string>
#include <vector>

namespace kivaro {

// A hook of every kind that shows lines: keeps `text` in the std::vector<std::string> that
// `context` names.  For a hook called from one thread at a time.
inline void keep_line_in(void* context, const char* text) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// The same, safe from any thread (a run's own thread, the workers of a feed), with the
// lines kept in the capture.
struct line_capture {
    // Keeps `text` in the capture `context` names.
    static void keep(void* context, const char* text) {
        line_capture* capture = static_cast<line_capture*>(context);
        std::lock_guard<std::mutex> hold(capture->lock);
        capture->lines.emplace_back(text);
    }
    // The output a command is given to say its lines here.
    console_output output() { return {keep, this}; }
    // A copy of what was said so far.
    std::vector<std::string> said() {
        std::lock_guard<std::mutex> hold(lock);
        return lines;
    }
    void forget() {
        std::lock_guard<std::mutex> hold(lock);
        lines.clear();
    }

    std::mutex lock;
    std::vector<std::string> lines; // read directly only while nothing else can say more
};

} // namespace kivaro

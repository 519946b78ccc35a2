// Feeds arbitrary bytes to the console as one typed line, into a real world in console
// mode, through the command table the line front end uses (`console_execute`).  The line
// is what the front end would hand on: the bytes up to the first line feed, cut at a zero
// byte, without a carriage return at its end.  Each line either runs or reports why not,
// and leaves the world whole: the population within its capacity, the selection one of
// the living apes, the clock, the tide and the ring of remains in their ranges, no run or
// file claim left held, and a command that gives -1 has reported an error.  A command
// that does not run the world leaves the land's stored fields, the ring of remains and
// every living ape as they were.
//
// The world is made once, serial, and put back as it was after every input.  What keeps
// an input short and its files in one place:
//   - the world starts with a logging interval of 1 minute, so "step" runs 1 cycle;
//   - "run" goes on only for up to `run_cycle_limit` minutes: when it announces a longer
//     run, or a run forever, the run flag is cleared before its first cycle (the way
//     "stop" ends a run), so the argument is still parsed and answered;
//   - "idea", "speak", "alpha" and "new" are not run (unless KIVARO_FUZZ_SLOW_COMMANDS is
//     set): each takes seconds here (every pair of apes; a sound file of megabytes; a whole
//     island), and what they do depends on little of the line: the file name, which "save"
//     and "death" hand to the same file writer, or the seed;
//   - the file name of "save", "death", "speak" and "alpha" is put in a folder the target
//     makes (its slashes turned into underscores), emptied after every input; the file
//     name of "script" and "open" is looked up in another such folder, which holds a small
//     script and the world's own saved file.
// Standard output, where console mode prints its errors (the lines of "file" and "debug"
// go to the output like any other), goes to /dev/null unless KIVARO_FUZZ_SHOW_OUTPUT is
// set.
// No input may crash, read or write outside memory, or hit undefined behaviour.
#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/execute.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/console.h"
#include "sim/universe/console_commands.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"
#include "sim/universe/world.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace kivaro;

constexpr size_t line_limit = 4096;     // bytes of an input looked at
constexpr uint64_t run_cycle_limit = 2; // minutes a "run" may go on
constexpr uint8_t tide_lowest = 118;    // the tide's range
constexpr uint8_t tide_highest = 138;
constexpr uint16_t minutes_per_day = 1440; // the clock's range
constexpr int32_t watch_types = 12;        // watch types 0..11

constexpr const char* script_name = "script.ombrix"; // a small script for "script"
constexpr const char* world_name = "world.txt";      // the world's own saved file
constexpr const char* script_text = "function(being){\n  facing = 5;\n  speed = 3;\n}\n";

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "console_fuzz: broken invariant: %s\n", what);
    std::fflush(stderr);
    __builtin_trap();
}

// The world, as made, and the folders of the file commands.
struct fuzz_console {
    fuzz_console();
    ~fuzz_console() {
        std::error_code error;
        std::filesystem::remove_all(scratch, error);
    }
    void restore();

    world w{1};
    console_state console{&w}; // the console's own state, as the line front end keeps it
    std::vector<uint8_t> made;
    ape_array apes{};
    sim_cycle_rate rate{};
    lineage_book lineage;
    uint32_t logging_interval = 0;
    uint32_t death_record_cursor = 0;
    std::filesystem::path scratch;  // the folder the target made
    std::filesystem::path readable; // ... where "script" looks
    std::filesystem::path written;  // ... where the writing commands write
};

// Where every command's lines go, with the target's console as the context: each must
// be a whole string.  A "run" that announces more than the target allows is stopped
// before its first cycle.
void take_line(void* context, const char* text) {
    if (text == nullptr) {
        broken("a command printed no text");
    }
    const size_t length = std::strlen(text);
    if (context == nullptr || length < 8) {
        return;
    }
    console_run_guard* run = &static_cast<fuzz_console*>(context)->console.run;
    if (std::strncmp(text, "Running forever", 15) == 0) {
        run->simulation_running.store(false);
        return;
    }
    int number = 0;
    char unit[16] = {};
    if (std::sscanf(text, "Running for %d %15s", &number, unit) != 2) {
        return;
    }
    // One of a unit is named in the singular.
    const std::string named(unit);
    uint64_t minutes = 0;
    if (named == "mins" || named == "min") {
        minutes = 1;
    } else if (named == "hours" || named == "hour") {
        minutes = 60;
    } else if (named == "days" || named == "day") {
        minutes = 1440;
    } else if (named == "months" || named == "month") {
        minutes = 40320;
    } else if (named == "years" || named == "year") {
        minutes = 524160;
    }
    if (number <= 0 || minutes == 0 || uint64_t(number) * minutes > run_cycle_limit) {
        run->simulation_running.store(false);
    }
}

void write_fixed(const std::filesystem::path& name, const char* text, size_t length) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr || std::fwrite(text, 1, length, file) != length || std::fclose(file)) {
        broken("the script folder cannot be filled");
    }
}

fuzz_console::fuzz_console() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "kivaro_console_XXXXXX");
    if (error || mkdtemp(pattern.data()) == nullptr) {
        broken("no scratch folder");
    }
    scratch = pattern;
    readable = scratch / "read";
    written = scratch / "written";
    if (!std::filesystem::create_directory(readable, error) ||
        !std::filesystem::create_directory(written, error)) {
        broken("no scratch folders");
    }
    if (sim_init(&w, 0x5EED4321, init_start, display_area_size, map_frame_offset) == nullptr) {
        broken("the world cannot be made");
    }
    execute_set_serial(&w.exec, true);
    console_mode_set(&w, true);
    if (console_execute(&console, "interval 1 mins", {take_line, this}) != 0 ||
        console.logging_interval != 1) {
        broken("the logging interval cannot be set");
    }
    write_fixed(readable / script_name, script_text, std::strlen(script_text));
    const std::string saved = (readable / world_name).string();
    if (command_save(&w, saved.c_str(), {take_line, this}) != 0) {
        broken("the world cannot be saved");
    }
    error_clear();
    made.assign(w.block, w.block + w.block_size);
    apes = w.apes;
    rate = w.rate;
    lineage = w.lineage;
    logging_interval = console.logging_interval;
    death_record_cursor = w.death_record != nullptr ? w.death_record->cursor : 0;
}

// After a command that may have run the world or loaded a script: everything a run
// changes goes back.
void fuzz_console::restore() {
    script_unload(&w);
    std::memcpy(w.block, made.data(), made.size());
    w.apes = apes;
    w.rate = rate;
    w.lineage = lineage;
}

// The world's state apart from the run, put back after every input (cheap).
void settle(fuzz_console* c) {
    world* w = &c->w;
    console_state* console = &c->console;
    console->run.simulation_running.store(false);
    {
        std::lock_guard<std::mutex> hold(w->feed.lock);
        w->feed.episodic_event_hook = nullptr;
        w->feed.episodic_event_context = nullptr;
        w->feed.episodic_social_only = false;
    }
    console->logging_interval = c->logging_interval;
    console->watch_type = 0;
    console->run_done.store(0);
    console->run_total.store(0);
    if (w->death_record != nullptr) {
        w->death_record->cursor = c->death_record_cursor;
    }
    w->apes.select = c->apes.select;
    error_clear();
}

void empty_folder(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry->path(), ignored);
    }
}

// The whole world, after any command.
void check_whole(const fuzz_console* c) {
    const world* w = &c->w;
    const ape_array* g = &w->apes;
    if (g->land != c->apes.land || g->remains != c->apes.remains || g->beings != c->apes.beings ||
        g->max != c->apes.max) {
        broken("the block's regions moved");
    }
    if (g->num > g->max) {
        broken("more apes than the array holds");
    }
    if (g->select != nullptr && (g->select < g->beings || g->select >= g->beings + g->num)) {
        broken("the selection is not a living ape");
    }
    if (g->land->time >= minutes_per_day) {
        broken("the clock is past the end of the day");
    }
    if (g->land->tide_level < tide_lowest || g->land->tide_level > tide_highest) {
        broken("the tide is out of its range");
    }
    if (g->remains->count > remains_entries || g->remains->next >= remains_entries) {
        broken("the ring of remains is out of its range");
    }
    if (c->console.run.console_running.load() || w->files.file_interaction_in_use.load()) {
        broken("a run or file claim is still held");
    }
    const int32_t watch = c->console.watch_type;
    if (watch < 0 || watch >= watch_types) {
        broken("the watch type is out of its range");
    }
    if (c->console.logging_interval == 0) {
        broken("the logging interval is zero");
    }
}

// After a command that does not run the world: the land's stored fields, the ring of
// remains and every living ape are as made.
void check_untouched(const fuzz_console* c) {
    const world* w = &c->w;
    const ape_array* g = &w->apes;
    if (g->num != c->apes.num) {
        broken("the population changed without a run");
    }
    const auto offset = [&](const void* p) {
        return static_cast<size_t>(static_cast<const uint8_t*>(p) - w->block);
    };
    const size_t land_at = offset(g->land);
    const size_t remains_at = offset(g->remains);
    const size_t apes_at = offset(g->beings);
    if (std::memcmp(w->block + land_at, c->made.data() + land_at, offsetof(land, tide_level) + 1) !=
            0 ||
        std::memcmp(w->block + remains_at, c->made.data() + remains_at, sizeof(remains)) != 0 ||
        std::memcmp(w->block + apes_at, c->made.data() + apes_at, g->num * sizeof(being)) != 0) {
        broken("a command that does not run the world changed it");
    }
}

// The commands that take seconds whatever the line says.
bool is_slow_command(const console_command* row) {
    static const bool run_slow = std::getenv("KIVARO_FUZZ_SLOW_COMMANDS") != nullptr;
    return !run_slow && (row->handler == console_idea || row->handler == console_speak ||
                         row->handler == console_alpha || row->handler == console_new);
}

bool is_file_command(const console_command* row) {
    return row->handler == console_save || row->handler == console_death ||
           row->handler == console_speak || row->handler == console_alpha ||
           row->handler == console_script || row->handler == console_open_world;
}

// The commands that read from the folder of files to read.
bool is_reading_command(const console_command* row) {
    return row->handler == console_script || row->handler == console_open_world;
}

// The file name of a file command, put in the folder where the target keeps its files.
std::string redirected(const fuzz_console* c, const console_command* row, const std::string& word,
                       const char* argument) {
    std::string name(argument);
    for (char& letter : name) {
        if (letter == '/') {
            letter = '_';
        }
    }
    const std::filesystem::path& folder = is_reading_command(row) ? c->readable : c->written;
    return word + " " + (folder / name).string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::getenv("KIVARO_FUZZ_SHOW_OUTPUT") == nullptr) {
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            close(quiet);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_console made;
    fuzz_console* c = &made;
    world* w = &c->w;
    world_make_current(w);

    // The line as the front end hands it on.
    std::string line(reinterpret_cast<const char*>(data), size < line_limit ? size : line_limit);
    line.resize(std::min(line.find('\n'), line.size()));
    line.resize(std::strlen(line.c_str()));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }

    // The row it names and its argument, the way `console_execute` splits it.
    const console_line parts = console_line_split(line.c_str());
    const console_command* row = console_find(parts.word.c_str());
    if (row != nullptr && is_slow_command(row)) {
        return 0;
    }
    const bool has_argument = !parts.argument.empty();
    const bool runs =
        row != nullptr && (row->handler == console_run || row->handler == console_step ||
                           is_reading_command(row) || row->handler == console_new);
    if (row != nullptr && is_file_command(row) && has_argument) {
        line = redirected(c, row, parts.word, parts.argument.c_str());
    }

    const uint32_t reported = w->errors.reported.load();
    const int32_t result = console_execute(&c->console, line.c_str(), {take_line, c});
    if (result < -1 || result > 1) {
        broken("a command gave a result outside -1..1");
    }
    if (result == -1 && w->errors.reported.load() == reported) {
        broken("a command failed without reporting why");
    }
    check_whole(c);
    if (!runs) {
        check_untouched(c);
    }
    if (row != nullptr && is_file_command(row) && !is_reading_command(row)) {
        empty_folder(c->written);
    }
    if (runs) {
        c->restore();
    }
    settle(c);
    return 0;
}

// Run control, watching and logging: the console commands that advance the world for a
// time or one logging interval, stop it, follow one ape or the whole population after
// every cycle, switch the live feed of remembered events, compare the apes' braincode
// and summarise the simulation.
//
// A front end may run "run" and "step" on a thread of its own.  Their cycles then go on
// while the input thread calls "stop" or "quit", which only clear the run flag, and while
// a save or an open on yet another thread clears it and waits for the run to leave its
// cycle.  So the run flag, the claim of the run and its progress are atomics, the claim
// is taken with one exchange, and every way out of a run releases it with a notify.
#include "sim/entity/ape.h"
#include "sim/entity/braincode.h"
#include "sim/entity/death.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/names.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/console.h"
#include "sim/universe/console_commands.h"
#include "sim/universe/console_report.h"
#include "sim/universe/cycle.h"
#include "sim/universe/day_figures.h"
#include "sim/universe/world.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kivaro {

const char* const console_log_header =
    "date,population,adults,juveniles,females,births,deaths,highest_generation,cycles_per_second";

// The heading of the log lines in words, which "logging on" prints, within 80 columns;
// the date takes up to 13 ("36399/999 23:59" only past day 36399 of a millennium).
constexpr const char* log_words_header =
    "Date          Apes Adults Juveniles Females Births Deaths Generation Cycles/s";
constexpr size_t log_date_columns = 13;

void console_log_restart(console_state* console) {
    const world* w = console->w;
    console->log_births = 0;
    console->log_deaths = 0;
    console->log_day_births = w->lineage.births.size();
    console->log_day_deaths = w->lineage.deaths.size();
    console->log_days = w->days.days;
    console->log_cycles = 0;
    console->log_seconds = 0;
}

namespace {

// --- time arguments ---

enum time_unit : int32_t { unit_mins, unit_hours, unit_days, unit_months, unit_years };
constexpr int32_t time_unit_count = 5;
constexpr const char* time_unit_names[time_unit_count] = {"mins", "hours", "days", "months",
                                                          "years"};
constexpr const char* time_unit_singular[time_unit_count] = {"min", "hour", "day", "month",
                                                             "year"};
// A month is 28 days and a year 13 months.
constexpr uint32_t time_unit_minutes[time_unit_count] = {1, 60, 1440, 40320, 524160};

constexpr int32_t time_argument_limit = 256; // characters of a time argument considered
// The largest number of a time: it is shown with "%d".
constexpr uint64_t time_number_limit = INT32_MAX;
// So much of an argument that was not understood is shown back.
constexpr size_t shown_argument_limit = 60;
constexpr int32_t watch_states = 11; // the population's state statistics
constexpr int32_t state_rows = 12;   // row 0 asleep, rows 2..11 the bits Hungry..Attacking
constexpr int32_t state_column = 12; // width of a state's description in its row

std::string lowered(std::string_view text) {
    std::string low(text);
    for (char& c : low) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return low;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The words of a text, split at every run of spaces and tabs.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_blank(text[at])) {
            at++;
        }
        size_t end = at;
        while (end < text.size() && !is_blank(text[end])) {
            end++;
        }
        if (end > at) {
            words.push_back(text.substr(at, end - at));
        }
        at = end;
    }
    return words;
}

// Whether the argument is `word` alone, in any case, with any spaces around it.
bool is_word(const char* argument, const char* word) {
    if (argument == nullptr) {
        return false;
    }
    const std::string_view text(argument, strnlen(argument, time_argument_limit + 1));
    const std::vector<std::string_view> words = words_of(text);
    return words.size() == 1 && lowered(words[0]) == word;
}

// The unit a word names in any case, in full or short, or -1.
int32_t time_unit_of(std::string_view word) {
    struct unit_word {
        const char* word;
        int32_t unit;
    };
    static constexpr unit_word unit_words[] = {
        {"m", unit_mins},        {"min", unit_mins},     {"mins", unit_mins},
        {"minute", unit_mins},   {"minutes", unit_mins}, {"h", unit_hours},
        {"hr", unit_hours},      {"hrs", unit_hours},    {"hour", unit_hours},
        {"hours", unit_hours},   {"d", unit_days},       {"day", unit_days},
        {"days", unit_days},     {"month", unit_months}, {"months", unit_months},
        {"y", unit_years},       {"yr", unit_years},     {"yrs", unit_years},
        {"year", unit_years},    {"years", unit_years},
    };
    const std::string low = lowered(word);
    for (const unit_word& known : unit_words) {
        if (low == known.word) {
            return known.unit;
        }
    }
    return -1;
}

enum time_reading : int32_t { time_read_ok, time_not_understood, time_too_large };

// Reads "NUMBER [UNIT]" (the unit may follow the number at once: "90m", "2days"): a whole
// number of digits and a unit word of the table above, in any case; without a unit,
// `*unit` is left as the caller's default.  Anything else (a sign, a decimal point, an
// unknown unit, a word more) is not understood; a number above 2147483647 is too large.
time_reading parse_time(const char* argument, uint64_t* number, int32_t* unit) {
    if (argument == nullptr) {
        return time_not_understood;
    }
    const int32_t length = bounded_length(argument, time_argument_limit + 1);
    if (length > time_argument_limit) {
        return time_not_understood;
    }
    const std::vector<std::string_view> words =
        words_of(std::string_view(argument, static_cast<size_t>(length)));
    if (words.empty() || words.size() > 2) {
        return time_not_understood;
    }
    const std::string_view first = words[0];
    size_t digits = 0;
    while (digits < first.size() && first[digits] >= '0' && first[digits] <= '9') {
        digits++;
    }
    if (digits == 0) {
        return time_not_understood;
    }
    std::string_view unit_word = first.substr(digits);
    if (!unit_word.empty() && words.size() == 2) {
        return time_not_understood; // "2days hours"
    }
    if (words.size() == 2) {
        unit_word = words[1];
    }
    int32_t named = *unit;
    if (!unit_word.empty() && (named = time_unit_of(unit_word)) < 0) {
        return time_not_understood;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < digits; i++) {
        value = value * 10 + static_cast<uint64_t>(first[i] - '0');
        if (value > time_number_limit) {
            return time_too_large;
        }
    }
    *number = value;
    *unit = named;
    return time_read_ok;
}

// "2 days", "1 day".
std::string time_text(uint64_t number, int32_t unit) {
    return std::to_string(number) + " " +
           (number == 1 ? time_unit_singular[unit] : time_unit_names[unit]);
}

// The argument as it is shown back in a message: cut short, and only printable.
std::string shown_argument(const char* argument) {
    std::string shown;
    for (const char* c = argument; *c != 0; c++) {
        if (shown.size() == shown_argument_limit) {
            shown += "...";
            break;
        }
        const unsigned char byte = static_cast<unsigned char>(*c);
        shown.push_back(byte >= 0x20 && byte < 0x7f ? *c : '?');
    }
    return shown;
}

// Reports why a time argument of `command` cannot be used; -1.
int32_t time_refused(world* w, time_reading reading, const char* command, const char* argument) {
    std::string message;
    if (reading == time_too_large) {
        message = "Time too large: " + shown_argument(argument);
    } else {
        const std::string c(command);
        message = "Time not understood: " + shown_argument(argument) + ", examples: " + c +
                  " 2 days, " + c + " 6 hours, " + c + " 30 mins, " + c + " 1 year";
    }
    return error_report(&w->errors, message.c_str());
}

// 1 for on, 0 for off, -1 for neither or no argument: the argument is one of the words
// alone, in any case ("cotton" is not on, "none" not no).
int32_t parse_switch(const char* argument) {
    for (const char* off : {"off", "0", "false", "no"}) {
        if (is_word(argument, off)) {
            return 0;
        }
    }
    for (const char* on : {"on", "1", "true", "yes"}) {
        if (is_word(argument, on)) {
            return 1;
        }
    }
    return -1;
}

void say(console_output output, const char* text) {
    if (output != nullptr) {
        output(text);
    }
}

void append_format(std::string* text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void append_format(std::string* text, const char* format, ...) {
    char line[text_line_bytes];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    text->append(line);
}

// --- the watch output after each cycle ---

// The reports of watch types 1 to 10, on the selected ape.
constexpr console_report watch_reports[watch_states] = {
    nullptr,           report_parameters, report_social_graph, report_episodic,
    report_braincode,  report_probes,     report_vascular,     report_respiration,
    report_metabolism, report_appearance, report_speech};

// What share of the apes' states each state is, in per mille of all the states counted:
// an ape asleep counts once, an awake ape once for every state bit it shows.
void state_statistics(const ape_array& apes, std::string* text) {
    append_format(text, "\nTime:        %02d:%02d\n\n", apes.land->time / 60, apes.land->time % 60);
    uint64_t rows[state_rows] = {};
    for (uint32_t i = 0; i < apes.num; i++) {
        const uint16_t state = apes.beings[i].macro_state;
        if (state == 0) {
            rows[0]++;
            continue;
        }
        for (int32_t row = 2; row < state_rows; row++) {
            if (state & (1u << (row - 1))) {
                rows[row]++;
            }
        }
    }
    uint64_t sum = 0;
    for (uint64_t row : rows) {
        sum += row;
    }
    if (sum != 0) {
        for (uint64_t& row : rows) {
            row = row * 1000 / sum;
        }
    }
    for (int32_t row = 0; row < state_rows; row++) {
        if (row == 1) {
            continue; // awake is the absence of sleep, not a state of its own
        }
        char description[state_text_bytes];
        state_text(static_cast<uint16_t>(row == 0 ? 0 : 1u << (row - 1)), description);
        text->append(description);
        text->push_back(':');
        const size_t length = std::strlen(description);
        if (length < state_column) {
            text->append(state_column - length, ' ');
        }
        if (rows[row] == 0) {
            text->append("----\n");
        } else {
            append_format(text, "%.1f\n", static_cast<double>(rows[row]) / 10.0);
        }
    }
}

// What the watch shows after one cycle; apart from the death pass's compaction.
void watch_output(world* w, const console_state* console, console_output output) {
    const int32_t type = console->watch_type;
    if (type <= 0 || type > watch_states || output == nullptr) {
        return;
    }
    pass_context pass = world_pass_context(w);
    std::string text;
    bool built = false;
    if (pass.population != nullptr) {
        population_report_begin(pass.population);
    }
    if (type == watch_states) {
        if (pass.apes.land != nullptr) {
            state_statistics(pass.apes, &text);
            built = true;
        }
    } else if (pass.apes.select != nullptr) {
        char name[full_name_bytes];
        ape_name_text(pass.apes.select, name);
        watch_reports[type](pass, name, pass.apes.select, &text);
        built = true;
    }
    if (pass.population != nullptr) {
        population_report_end(pass.population);
    }
    if (built) {
        output(text.c_str());
    }
}

// --- what "watch" is told ---

struct watch_keyword {
    const char* word;
    bool stem; // also any one word that begins with it: "vasc" for "vascular"
    int32_t type;
    const char* said; // followed by the selected ape's name
};

constexpr watch_keyword watch_keywords[] = {
    {"off", false, 0, ""},
    {"state", false, watch_states, ""},
    {"states", false, watch_states, ""},
    {"all", false, 1, "Watching "},
    {"*", false, 1, "Watching "},
    {"braincode", true, 4, "Watching braincode for "},
    {"brainprobe", true, 5, "Watching brain probes for "},
    {"brain probe", false, 5, "Watching brain probes for "},
    {"brain probes", false, 5, "Watching brain probes for "},
    {"probe", true, 5, "Watching brain probes for "},
    {"graph", true, 2, "Watching social graph for "},
    {"social graph", false, 2, "Watching social graph for "},
    {"social", true, 2, "Watching social graph for "},
    {"friend", true, 2, "Watching social graph for "},
    {"episodic", true, 3, "Watching episodic memory for "},
    {"episodic memory", false, 3, "Watching episodic memory for "},
    {"memor", true, 3, "Watching episodic memory for "},
    {"speech", true, 10, "Watching speech for "},
    {"cardi", true, 6, "Watching vascular system for "},
    {"vasc", true, 6, "Watching vascular system for "},
    {"breath", true, 7, "Watching respiration system for "},
    {"respir", true, 7, "Watching respiration system for "},
    {"metab", true, 8, "Watching metabolism for "},
    {"chem", true, 8, "Watching metabolism for "},
    {"appear", true, 9, "Watching appearance for "},
};

// The keyword the whole argument is, in any case and with its words one space apart, or
// none: a name then.
const watch_keyword* watch_keyword_of(const char* argument) {
    const std::string_view text(argument, strnlen(argument, time_argument_limit + 1));
    std::string joined;
    for (std::string_view word : words_of(text)) {
        joined += (joined.empty() ? "" : " ") + lowered(word);
    }
    const bool one_word = joined.find(' ') == std::string::npos;
    for (const watch_keyword& keyword : watch_keywords) {
        if (joined == keyword.word ||
            (keyword.stem && one_word && joined.rfind(keyword.word, 0) == 0)) {
            return &keyword;
        }
    }
    return nullptr;
}

// --- the log line of every interval ---

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point start) {
    return std::chrono::duration<double>(steady::now() - start).count();
}

// The land's clock in minutes since its first day.
uint64_t clock_minutes(const land* l) {
    return static_cast<uint64_t>(land_days(l->date)) * time_unit_minutes[unit_days] + l->time;
}

uint64_t less(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

// Follows the days as they close, after a cycle: a day's births and deaths leave the
// lineage book's lists for the last day's figures when the day closes at midnight.
void log_follow_days(console_state* console) {
    const day_book& book = console->w->days;
    if (book.days > console->log_days) {
        console->log_births += less(book.last.births, console->log_day_births);
        console->log_deaths += less(book.last.deaths, console->log_day_deaths);
        console->log_day_births = 0;
        console->log_day_deaths = 0;
        console->log_days = book.days;
    }
}

// The population now (measured as the day figures measure it) and what happened since the
// last line, in the columns of `console_log_header`, comma-separated or as words.
std::string log_line(const console_state* console, bool csv) {
    const world* w = console->w;
    const ape_array& apes = w->apes;
    const land* l = apes.land;
    day_figures now{};
    day_figures_measure(apes, &now);
    const uint64_t births =
        console->log_births + less(w->lineage.births.size(), console->log_day_births);
    const uint64_t deaths =
        console->log_deaths + less(w->lineage.deaths.size(), console->log_day_deaths);
    const uint64_t rate = console->log_seconds > 0
                              ? static_cast<uint64_t>(console->log_cycles / console->log_seconds)
                              : 0;
    const uint32_t adults = now.population - now.juveniles;
    char date[lineage_time_bytes];
    lineage_time_text(l->date, l->time, date);
    std::string line = date;
    if (csv) {
        append_format(&line, ",%u,%u,%u,%u,%" PRIu64 ",%" PRIu64 ",%u,%" PRIu64, now.population,
                      adults, now.juveniles, now.females, births, deaths,
                      unsigned{now.highest_generation}, rate);
    } else {
        // In the columns of `log_words_header`.
        line.resize(std::max<size_t>(line.size(), log_date_columns), ' ');
        append_format(&line, " %4u %6u %9u %7u %6" PRIu64 " %6" PRIu64 " %10u %8" PRIu64,
                      now.population, adults, now.juveniles, now.females, births, deaths,
                      unsigned{now.highest_generation}, rate);
    }
    return line;
}

// After a cycle: the log line when logging is on and the clock has reached a whole
// logging interval (counted from the first day, so that the lines fall at the same times
// however the runs were cut).  `since` is when the cycles of `*unlogged` began.
void log_after_cycle(console_state* console, console_output output, steady::time_point* since,
                     uint64_t* unlogged) {
    const world* w = console->w;
    if (console->log_kind == console_log_off || output == nullptr || w->apes.land == nullptr) {
        return;
    }
    log_follow_days(console);
    if (clock_minutes(w->apes.land) % console->logging_interval != 0) {
        return;
    }
    const steady::time_point now = steady::now();
    console->log_cycles += *unlogged;
    console->log_seconds += std::chrono::duration<double>(now - *since).count();
    output(log_line(console, console->log_kind == console_log_csv).c_str());
    console_log_restart(console);
    *since = now;
    *unlogged = 0;
}

// --- running ---

// The claim of a world's run, held from a successful exchange to the end of the scope.
// Releasing it wakes a save or an open that waits for the run to end.
class run_claim {
  public:
    explicit run_claim(console_state* console)
        : console_(console), held_(!console->run.console_running.exchange(true)) {}
    ~run_claim() {
        settled();
        if (held_) {
            console_->run_total.store(0);
            console_->run.console_running.store(false);
            console_->run.console_running.notify_all();
        }
    }

    // The command has said what it does: its cycles, if any, come next.
    void settled() {
        if (!settled_) {
            settled_ = true;
            console_->run_settled.fetch_add(1);
            console_->run_settled.notify_all();
        }
    }
    run_claim(const run_claim&) = delete;
    run_claim& operator=(const run_claim&) = delete;

    // Takes the run for a command; `busy` says why not while a file is written or read.
    bool start(console_output output, const char* busy) {
        if (!held_) {
            say(output, "Simulation already running");
            return false;
        }
        // Raised before the file flag is read: a save or an open that claims the file
        // after that read clears the run flag after this, so the run stops at its next
        // cycle instead of running past the save.
        console_->run.simulation_running.store(true);
        if (console_->w->files.file_interaction_in_use.load()) {
            say(output, busy);
            return false;
        }
        return true;
    }

  private:
    console_state* console_;
    bool held_;
    bool settled_ = false;
};

// What one run or step ran.
struct run_result {
    uint64_t cycles = 0;
    double seconds = 0;
};

// Runs `cycles` cycles, or without end when `forever`, each followed by the watch output
// and, once an interval is full, the log line; while the run flag stays set and no save
// or open wants the world.  An empty population stops the run.
run_result run_cycles(console_state* console, uint64_t cycles, bool forever, console_output output,
                      run_claim* claim) {
    claim->settled();
    world* w = console->w;
    console->run_done.store(0);
    console->run_total.store(forever ? 0 : cycles);
    const steady::time_point start = steady::now();
    steady::time_point since = start;
    uint64_t unlogged = 0;
    uint64_t done = 0;
    while (forever || done < cycles) {
        if (!console->run.simulation_running.load() || w->files.file_interaction_in_use.load()) {
            break;
        }
        sim_cycle(w);
        watch_output(w, console, output);
        unlogged++;
        log_after_cycle(console, output, &since, &unlogged);
        console->run_done.store(++done);
        if (w->apes.num == 0) {
            console->run.simulation_running.store(false);
        }
    }
    // The cycles after the last line count towards the next.
    console->log_cycles += unlogged;
    console->log_seconds += seconds_since(since);
    return {done, seconds_since(start)};
}

// "1 day 3 hours 5 mins": a number of cycles in days, hours and minutes.
std::string duration_text(uint64_t minutes) {
    std::string text;
    const uint64_t parts[3] = {minutes / time_unit_minutes[unit_days],
                               minutes % time_unit_minutes[unit_days] / time_unit_minutes[unit_hours],
                               minutes % time_unit_minutes[unit_hours]};
    const int32_t units[3] = {unit_days, unit_hours, unit_mins};
    for (int32_t i = 0; i < 3; i++) {
        if (parts[i] != 0) {
            text += (text.empty() ? "" : " ") + time_text(parts[i], units[i]);
        }
    }
    return text.empty() ? time_text(0, unit_mins) : text;
}

// The one line that ends a run or a step: what ran (of how much, when it stopped early),
// how long it took and the population it left.  `asked` names the whole length.
void run_summary(world* w, console_output output, const char* verb, const run_result& done,
                 uint64_t cycles, bool forever, const std::string& asked) {
    std::string line = verb;
    line += " ";
    if (!forever && done.cycles == cycles) {
        line += asked;
    } else {
        line += duration_text(done.cycles);
        if (!forever) {
            line += " of " + asked;
        }
    }
    append_format(&line, " in %.1f s; population %u", done.seconds, w->apes.num);
    say(output, line.c_str());
}

// --- the braincode comparison ---

constexpr int32_t idea_shortest = 3;
constexpr int32_t idea_longest = 8;
constexpr int32_t idea_lengths = idea_longest - idea_shortest + 1;

// Whether the two programs hold the same run of `n` instruction codes (the first byte of
// each instruction) anywhere, each starting on an instruction below 128 - 3n.
bool braincode_share_block(const uint8_t* first, const uint8_t* second, int32_t n) {
    const int32_t limit = braincode_bytes - braincode_instruction_bytes * n;
    for (int32_t p = 0; p < limit; p += braincode_instruction_bytes) {
        for (int32_t q = 0; q < limit; q += braincode_instruction_bytes) {
            int32_t k = 0;
            while (k < n && first[p + braincode_instruction_bytes * k] ==
                                second[q + braincode_instruction_bytes * k]) {
                k++;
            }
            if (k == n) {
                return true;
            }
        }
    }
    return false;
}

// "%03u.%04u": `part` of `whole` in percent with four decimals.  In 64 bits: the
// millionths of a count over many pairs pass 32 bits.
void append_percent(std::string* text, uint64_t part, uint64_t whole) {
    append_format(text, "%03" PRIu64 ".%04" PRIu64, part * 100 / whole,
                  part * 1000000 / whole % 10000);
}

// --- the simulation report ---

} // namespace

int32_t console_stop(world* w, console_state* console, const char*, console_output output) {
    // Called beside the run, from another thread: it only asks, and the run ends after
    // the cycle it is in.
    (void)w;
    const bool running = console->run.console_running.load();
    console->run.simulation_running.store(false);
    say(output, running ? "Simulation stopped" : "Simulation not running");
    return 0;
}

int32_t console_step(world* w, console_state* console, const char*, console_output output) {
    run_claim claim(console);
    if (claim.start(output, "File interaction in use: step")) {
        const uint64_t interval = console->logging_interval;
        const run_result done = run_cycles(console, interval, false, output, &claim);
        run_summary(w, output, "Stepped", done, interval, false, duration_text(interval));
    }
    return 0;
}

int32_t console_run(world* w, console_state* console, const char* argument, console_output output) {
    run_claim claim(console);
    if (!claim.start(output, "File interaction in use: run")) {
        return 0;
    }
    uint64_t number = 0;
    int32_t unit = unit_days;
    if (is_word(argument, "forever")) {
        say(output, "Running forever (type \"stop\" to end)");
        run_summary(w, output, "Ran", run_cycles(console, 0, true, output, &claim), 0, true, "");
        return 0;
    }
    const time_reading reading = parse_time(argument, &number, &unit);
    if (argument != nullptr && argument[0] != 0 && reading != time_read_ok) {
        return time_refused(w, reading, "run", argument);
    }
    if (reading != time_read_ok || number == 0) {
        return error_report(&w->errors, "Time not specified, examples: run 2 days, run 6 hours");
    }
    const std::string asked = time_text(number, unit);
    say(output, ("Running for " + asked).c_str());
    // 5000 years are 2.6 billion minutes: counted in 64 bits.
    const uint64_t cycles = number * time_unit_minutes[unit];
    run_summary(w, output, "Ran", run_cycles(console, cycles, false, output, &claim), cycles, false,
                asked);
    return 0;
}

int32_t console_interval(world* w, console_state* console, const char* argument,
                         console_output output) {
    uint32_t& interval = console->logging_interval;
    if (argument != nullptr && argument[0] != 0) {
        uint64_t number = 0;
        int32_t unit = unit_days;
        time_reading reading = parse_time(argument, &number, &unit);
        // An interval that does not fit the counter is too large as well.
        if (reading == time_read_ok && number * time_unit_minutes[unit] > UINT32_MAX) {
            reading = time_too_large;
        }
        if (reading != time_read_ok || number == 0) {
            return time_refused(w, reading, "interval", argument);
        }
        interval = static_cast<uint32_t>(number * time_unit_minutes[unit]);
        say(output, ("Logging interval set to " + time_text(number, unit)).c_str());
        return 0;
    }
    std::string current = "Current time interval is ";
    if (interval < time_unit_minutes[unit_hours]) {
        current += time_text(interval, unit_mins);
    } else if (interval < time_unit_minutes[unit_days]) {
        current += time_text(interval / time_unit_minutes[unit_hours], unit_hours);
    } else {
        current += time_text(interval / time_unit_minutes[unit_days], unit_days);
    }
    say(output, current.c_str());
    return 0;
}

int32_t console_event(world* w, console_state*, const char* argument, console_output output) {
    if (argument == nullptr) {
        return 0;
    }
    const int32_t on = parse_switch(argument);
    const char* said = nullptr;
    {
        // Workers hand lines to the hook under this lock: none sees a half-switched feed.
        std::lock_guard<std::mutex> hold(w->feed.lock);
        if (on == 1) {
            w->feed.episodic_social_only = false;
            w->feed.episodic_event_hook = output.function;
            w->feed.episodic_event_context = output.context;
            said = "Event output turned on";
        } else if (on == 0) {
            w->feed.episodic_social_only = false;
            w->feed.episodic_event_hook = nullptr;
            w->feed.episodic_event_context = nullptr;
            said = "Event output turned off";
        } else if (is_word(argument, "social")) {
            w->feed.episodic_event_hook = output.function;
            w->feed.episodic_event_context = output.context;
            w->feed.episodic_social_only = true;
            said = "Event output for social turned on";
        }
    }
    if (said == nullptr) {
        return console_usage(w, console_event);
    }
    say(output, said);
    return 0;
}

int32_t console_logging(world* w, console_state* console, const char* argument,
                        console_output output) {
    if (argument == nullptr) {
        return 0;
    }
    const int32_t on = parse_switch(argument);
    if (on == 1) {
        console->log_kind = console_log_lines;
        console_log_restart(console);
        say(output, "Logging turned on");
        say(output, log_words_header);
    } else if (on == 0) {
        console->log_kind = console_log_off;
        console->watch_type = 0;
        say(output, "Logging turned off");
    } else if (is_word(argument, "csv")) {
        // The header is the answer: what follows in the same columns can be read as CSV.
        console->log_kind = console_log_csv;
        console_log_restart(console);
        say(output, console_log_header);
    } else {
        return console_usage(w, console_logging);
    }
    return 0;
}

int32_t console_watch(world* w, console_state* console, const char* argument,
                      console_output output) {
    if (argument == nullptr || argument[0] == 0) {
        return 0;
    }
    int32_t& watch_type = console->watch_type;
    pass_context pass = world_pass_context(w);
    // The keywords come before the names: "all" is no search for an Allen.
    const watch_keyword* keyword = watch_keyword_of(argument);
    if (keyword != nullptr && keyword->type == 0) {
        watch_type = 0;
        say(output, "Stopped watching");
        return 0;
    }
    if (keyword != nullptr && keyword->type == watch_states) {
        watch_type = watch_states;
        say(output, "Watching being states");
        return 0;
    }
    char name[full_name_bytes];
    if (keyword != nullptr) {
        if (pass.apes.select == nullptr) {
            return error_report(&w->errors, "No being was specified");
        }
        watch_type = keyword->type;
        ape_name_text(pass.apes.select, name);
        say(output, (std::string(keyword->said) + name).c_str());
        return 0;
    }
    // The name lookup lowers its query in place.
    std::string query(argument, strnlen(argument, find_text_limit));
    being* found = ape_find_by_text(query.data(), pass.apes);
    if (found == nullptr) {
        return error_report(&w->errors, "Being not found");
    }
    pass.apes.select = found;
    watch_type = 1;
    ape_name_text(found, name);
    say(output, (std::string("Watching ") + name).c_str());
    return 0;
}

int32_t console_idea(world* w, console_state*, const char*, console_output output) {
    const ape_array& apes = w->apes;
    if (apes.select == nullptr || apes.num == 0 || output == nullptr) {
        return 0;
    }
    uint64_t counts[idea_lengths] = {};
    uint64_t matches = 0;
    uint64_t comparisons = 0;
    for (uint32_t i = 0; i < apes.num; i++) {
        const uint8_t* first = apes.beings[i].social[0].braincode;
        for (uint32_t j = i + 1; j < apes.num; j++) {
            const uint8_t* second = apes.beings[j].social[0].braincode;
            comparisons += idea_lengths;
            for (int32_t n = idea_shortest; n <= idea_longest; n++) {
                if (braincode_share_block(first, second, n)) {
                    counts[n - idea_shortest]++;
                    matches++;
                }
            }
        }
    }
    if (comparisons == 0) {
        return 0;
    }
    std::string text("Matches ");
    append_percent(&text, matches, comparisons);
    text.append(" percent\n");
    output(text.c_str());
    output("Block Percent   Instances");
    output("-------------------------");
    for (int32_t n = idea_shortest; n <= idea_longest; n++) {
        text.clear();
        append_format(&text, "%02d    ", n);
        append_percent(&text, counts[n - idea_shortest], comparisons);
        append_format(&text, "  %04" PRIu64, counts[n - idea_shortest]);
        output(text.c_str());
    }
    return 0;
}

int32_t console_simulation(world* w, console_state* console, const char*, console_output output) {
    const ape_array& apes = w->apes;
    const land* l = apes.land;
    if (l == nullptr || output == nullptr) {
        return 0;
    }
    uint32_t females = 0;
    for (uint32_t i = 0; i < apes.num; i++) {
        if (genome_female(apes.beings[i].genetics)) {
            females++;
        }
    }
    const uint32_t juveniles = ape_juvenile_count(apes);
    std::string text;
    append_format(&text, "Map dimension: %d\n", map_dimension);
    append_format(&text, "Land seed: %d %d\n", l->genetics[0], l->genetics[1]);
    append_format(&text, "Population: %u   ", apes.num);
    append_format(&text, "Adults: %u   Juveniles: %u\n", apes.num - juveniles, juveniles);
    if (apes.num != 0) {
        const uint32_t males = apes.num - females;
        append_format(&text, "Females: %u (%.1f%%)   Males: %u (%.1f%%)\n", females,
                      females * 100.0 / apes.num, males, males * 100.0 / apes.num);
    }
    append_format(&text, "Tide level: %d\n", l->tide_level);
    if (w->rate.delta_cycles != 0) {
        append_format(&text, "Brain Cycles Per Second: %d\n", w->rate.delta_cycles);
    }
    char stamp[text_line_bytes];
    format_time_stamp(stamp, l->time, l->date[0], l->date[1]);
    text.append(stamp);
    text.append(console->run.console_running.load() ? " Simulation running"
                                                    : " Simulation not running");
    output(text.c_str());
    return 0;
}

} // namespace kivaro

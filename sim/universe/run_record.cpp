#include "sim/universe/run_record.h"

#include "sim/entity/lineage.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/file_access.h"
#include "sim/universe/console_commands.h"
#include "sim/universe/day_figures.h"
#include "sim/universe/world.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#ifndef KIVARO_VERSION
#define KIVARO_VERSION "0"
#endif

namespace kivaro {

namespace {

constexpr int record_schema_version = 1;
// How long a write waits for a reader that holds the file (a query in `sqlite3`).
constexpr int record_busy_milliseconds = 5000;

constexpr const char* record_schema[] = {
    "CREATE TABLE IF NOT EXISTS run ("
    " id INTEGER PRIMARY KEY,"
    " seed INTEGER NOT NULL,"
    " version TEXT NOT NULL,"
    " options TEXT NOT NULL,"
    " workers INTEGER NOT NULL,"
    " start_wall TEXT NOT NULL,"
    " end_wall TEXT NOT NULL,"
    " start_day INTEGER NOT NULL,"
    " start_date TEXT NOT NULL,"
    " end_day INTEGER NOT NULL,"
    " end_date TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS day ("
    " run INTEGER NOT NULL REFERENCES run(id),"
    " day INTEGER NOT NULL,"
    " date TEXT NOT NULL,"
    " minutes INTEGER NOT NULL,"
    " population INTEGER NOT NULL,"
    " females INTEGER NOT NULL,"
    " juveniles INTEGER NOT NULL,"
    " births INTEGER NOT NULL,"
    " deaths INTEGER NOT NULL,"
    " mean_energy REAL NOT NULL,"
    " mean_honor REAL NOT NULL,"
    " highest_generation INTEGER NOT NULL,"
    " asleep REAL NOT NULL, awake REAL NOT NULL, hungry REAL NOT NULL,"
    " swimming REAL NOT NULL, eating REAL NOT NULL, moving REAL NOT NULL,"
    " speaking REAL NOT NULL, shouting REAL NOT NULL, grooming REAL NOT NULL,"
    " suckling REAL NOT NULL, showing_force REAL NOT NULL, attacking REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS birth ("
    " run INTEGER NOT NULL REFERENCES run(id),"
    " day INTEGER NOT NULL,"
    " time TEXT NOT NULL,"
    " child_id INTEGER NOT NULL,"
    " child TEXT NOT NULL,"
    " sex TEXT NOT NULL,"
    " mother_id INTEGER,"
    " mother TEXT NOT NULL,"
    " father_id INTEGER,"
    " father TEXT NOT NULL,"
    " generation_min INTEGER NOT NULL,"
    " generation_max INTEGER NOT NULL,"
    " x INTEGER NOT NULL,"
    " y INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS death ("
    " run INTEGER NOT NULL REFERENCES run(id),"
    " day INTEGER NOT NULL,"
    " time TEXT NOT NULL,"
    " ape_id INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " sex TEXT NOT NULL,"
    " age_days INTEGER NOT NULL,"
    " generation_min INTEGER NOT NULL,"
    " generation_max INTEGER NOT NULL,"
    " mother TEXT NOT NULL,"
    " father TEXT NOT NULL,"
    " x INTEGER NOT NULL,"
    " y INTEGER NOT NULL,"
    " in_water INTEGER NOT NULL)",
    "PRAGMA user_version = 1",
};

constexpr const char* insert_run_text =
    "INSERT INTO run (seed, version, options, workers, start_wall, end_wall, start_day,"
    " start_date, end_day, end_date) VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?6, ?7)";
constexpr const char* end_run_text =
    "UPDATE run SET end_wall = ?2, end_day = ?3, end_date = ?4 WHERE id = ?1";
constexpr const char* insert_day_text =
    "INSERT INTO day (run, day, date, minutes, population, females, juveniles, births, deaths,"
    " mean_energy, mean_honor, highest_generation, asleep, awake, hungry, swimming, eating,"
    " moving, speaking, shouting, grooming, suckling, showing_force, attacking)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    " ?19, ?20, ?21, ?22, ?23, ?24)";
constexpr int day_first_state_column = 13;
constexpr const char* insert_birth_text =
    "INSERT INTO birth (run, day, time, child_id, child, sex, mother_id, mother, father_id,"
    " father, generation_min, generation_max, x, y)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
constexpr const char* insert_death_text =
    "INSERT INTO death (run, day, time, ape_id, name, sex, age_days, generation_min,"
    " generation_max, mother, father, x, y, in_water)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

// A statement prepared once and finalized with its owner.
class prepared {
  public:
    prepared() = default;
    ~prepared() { sqlite3_finalize(statement_); }
    prepared(const prepared&) = delete;
    prepared& operator=(const prepared&) = delete;

    int prepare(sqlite3* db, const char* text) {
        finalize();
        return sqlite3_prepare_v2(db, text, -1, &statement_, nullptr);
    }
    void finalize() {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
    sqlite3_stmt* get() const { return statement_; }

  private:
    sqlite3_stmt* statement_ = nullptr;
};

// A day count as the run record keeps it.
int64_t day_count(const uint16_t* date) {
    return land_days(date);
}

// The day whose row counts an event of the clock's `date` and `time`: the minute that
// ends at midnight is the last of the day before.
int64_t event_day(const uint16_t* date, uint16_t time) {
    return land_days(date) - (time == 0 ? 1 : 0);
}

std::string wall_time_now() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32] = "";
    if (gmtime_r(&now, &utc) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    }
    return text;
}

// --- binding values ---

void bind_value(sqlite3_stmt* s, int column, int64_t value) {
    sqlite3_bind_int64(s, column, value);
}

void bind_value(sqlite3_stmt* s, int column, double value) {
    sqlite3_bind_double(s, column, value);
}

void bind_value(sqlite3_stmt* s, int column, const char* text) {
    sqlite3_bind_text(s, column, text, -1, SQLITE_TRANSIENT);
}

void bind_value(sqlite3_stmt* s, int column, const std::string& text) {
    sqlite3_bind_text(s, column, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// An ape's number, or NULL for none known.
void bind_number(sqlite3_stmt* s, int column, uint32_t number) {
    if (number == 0) {
        sqlite3_bind_null(s, column);
    } else {
        bind_value(s, column, int64_t{number});
    }
}

// Runs a bound statement to its end and makes it ready again; SQLITE_DONE on success.
int step_once(sqlite3_stmt* s) {
    int result = sqlite3_step(s);
    while (result == SQLITE_ROW) {
        result = sqlite3_step(s);
    }
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return result;
}

// Prepares, runs and finalizes one statement with nothing to bind; true when it ran.
bool run_text(sqlite3* db, const char* text) {
    prepared s;
    return s.prepare(db, text) == SQLITE_OK && step_once(s.get()) == SQLITE_DONE;
}

// The first column of the first row of a query with nothing bound, or `none`.
int64_t query_number(sqlite3* db, const char* text, int64_t none) {
    prepared s;
    if (s.prepare(db, text) != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW) {
        return none;
    }
    return sqlite3_column_int64(s.get(), 0);
}

std::string query_text(sqlite3* db, const char* text) {
    prepared s;
    if (s.prepare(db, text) != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW) {
        return "";
    }
    const unsigned char* value = sqlite3_column_text(s.get(), 0);
    return value != nullptr ? reinterpret_cast<const char*>(value) : "";
}

int32_t report(const char* message, const std::string& path, const std::string& reason) {
    return file_report(message, path.c_str(), reason.c_str());
}

constexpr const char* not_opened = "Run record not opened";
constexpr const char* not_written = "Run record not written";

// The system's reason why `path` cannot be a record's file, or empty when it can: it
// must be a regular file (or a new name) that may be read and written.  A new name is
// made here as an empty file, which SQLite takes for a new database.
std::string file_refusal(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return std::strerror(EISDIR);
        }
        if (!S_ISREG(status.st_mode)) {
            return "Not a regular file";
        }
    }
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return std::strerror(errno);
    }
    ::close(descriptor);
    return "";
}

} // namespace

struct run_record {
    ~run_record() {
        // The statements go before the connection they belong to.
        for (prepared* s : {&begin, &commit, &rollback, &insert_run, &end_run, &insert_day,
                            &insert_birth, &insert_death}) {
            s->finalize();
        }
        sqlite3_close(db);
    }

    sqlite3* db = nullptr;
    std::string path;
    int64_t run = 0; // the row of `run` being written, 0 before the first
    // What the day running had counted when the run began (a record opened, or a world
    // resumed, in the middle of a day): the run's first row of that day counts only what
    // came after.  Cleared once that row is written.
    bool begun_mid_day = false;
    day_figures begun{};
    size_t births_before = 0;
    size_t deaths_before = 0;
    prepared begin;
    prepared commit;
    prepared rollback;
    prepared insert_run;
    prepared end_run;
    prepared insert_day;
    prepared insert_birth;
    prepared insert_death;
};

namespace {

// What went wrong last on the record's connection.
std::string record_reason(const run_record* r) {
    return sqlite3_errmsg(r->db);
}

// Sets the file up as a record: WAL, the tables, the statements.  Empty, or the reason.
std::string record_prepare(run_record* r) {
    sqlite3* db = r->db;
    sqlite3_busy_timeout(db, record_busy_milliseconds);
    sqlite3_extended_result_codes(db, 1);
    if (sqlite3_db_readonly(db, "main") == 1) {
        return std::strerror(EACCES);
    }
    // Reading the version is the first read of the file: a file of another kind stops
    // here with SQLite's reason.
    int64_t version = query_number(db, "PRAGMA user_version", -1);
    if (version < 0) {
        return record_reason(r);
    }
    if (version == 0 && query_number(db, "SELECT count(*) FROM sqlite_schema", -1) != 0) {
        return "a database, but not a run record";
    }
    if (version != 0 && version != record_schema_version) {
        return "a run record of another version (" + std::to_string(version) + ")";
    }
    // Readers go on while the run writes, and a killed run loses no finished day.  A
    // commit needs no flush to the disk in WAL mode: what a crash of the machine may
    // lose is the last days, never the file.
    std::string journal = query_text(db, "PRAGMA journal_mode = WAL");
    if (journal != "wal") {
        return journal.empty() ? record_reason(r) : "WAL mode not available";
    }
    if (!run_text(db, "PRAGMA synchronous = NORMAL") || !run_text(db, "BEGIN IMMEDIATE")) {
        return record_reason(r);
    }
    for (const char* text : record_schema) {
        if (!run_text(db, text)) {
            std::string reason = record_reason(r);
            run_text(db, "ROLLBACK");
            return reason;
        }
    }
    if (!run_text(db, "COMMIT")) {
        std::string reason = record_reason(r);
        run_text(db, "ROLLBACK");
        return reason;
    }
    const std::pair<prepared*, const char*> statements[] = {
        {&r->begin, "BEGIN IMMEDIATE"},
        {&r->commit, "COMMIT"},
        {&r->rollback, "ROLLBACK"},
        {&r->insert_run, insert_run_text},
        {&r->end_run, end_run_text},
        {&r->insert_day, insert_day_text},
        {&r->insert_birth, insert_birth_text},
        {&r->insert_death, insert_death_text},
    };
    for (const auto& [statement, text] : statements) {
        if (statement->prepare(db, text) != SQLITE_OK) {
            return record_reason(r);
        }
    }
    return "";
}

// Runs the steps of `write` between BEGIN and COMMIT; on a failure rolls back and gives
// the reason.  Empty on success.
template <typename steps> std::string record_transaction(run_record* r, steps write) {
    if (step_once(r->begin.get()) != SQLITE_DONE) {
        return record_reason(r);
    }
    if (!write() || step_once(r->commit.get()) != SQLITE_DONE) {
        std::string reason = record_reason(r);
        step_once(r->rollback.get());
        return reason;
    }
    return "";
}

// The world's clock as a run's start or end: its day and its text (none without land).
struct world_clock {
    int64_t day = 0;
    char text[lineage_time_bytes] = "";
};

world_clock clock_of(const world* w) {
    world_clock clock;
    if (const land* l = w->apes.land) {
        clock.day = day_count(l->date);
        lineage_time_text(l->date, l->time, clock.text);
    }
    return clock;
}

// Brings the run's end to the world's clock and the wall clock's now.
bool record_run_end(run_record* r, const world* w) {
    sqlite3_stmt* s = r->end_run.get();
    world_clock clock = clock_of(w);
    bind_value(s, 1, r->run);
    bind_value(s, 2, wall_time_now());
    bind_value(s, 3, clock.day);
    bind_value(s, 4, clock.text);
    return step_once(s) == SQLITE_DONE;
}

bool record_run_start(run_record* r, const world* w) {
    sqlite3_stmt* s = r->insert_run.get();
    world_clock clock = clock_of(w);
    bool serial = w->exec.serial.load();
    bind_value(s, 1, int64_t{w->seed});
    bind_value(s, 2, KIVARO_VERSION);
    bind_value(s, 3, w->options);
    bind_value(s, 4, int64_t{serial ? 0 : w->exec.workers});
    bind_value(s, 5, wall_time_now());
    bind_value(s, 6, clock.day);
    bind_value(s, 7, clock.text);
    if (step_once(s) != SQLITE_DONE) {
        return false;
    }
    r->run = sqlite3_last_insert_rowid(r->db);
    if (w->apes.land != nullptr) {
        r->begun = day_figures_now(w);
    }
    r->births_before = w->lineage.births.size();
    r->deaths_before = w->lineage.deaths.size();
    r->begun_mid_day = r->begun.minutes > 0 || r->births_before > 0 || r->deaths_before > 0;
    return true;
}

// The part of `day` that came after the run began, when the run began within it: the
// counts over the day less those taken before (what is measured at the close stays).
day_figures day_since_run_began(const run_record* r, const day_figures& day) {
    if (!r->begun_mid_day || day.date[0] != r->begun.date[0] || day.date[1] != r->begun.date[1]) {
        return day;
    }
    day_figures since = day;
    since.minutes -= r->begun.minutes;
    since.births -= r->begun.births;
    since.deaths -= r->begun.deaths;
    since.samples -= r->begun.samples;
    since.sampled_apes -= r->begun.sampled_apes;
    for (uint32_t state = 0; state < day_states; state++) {
        since.in_state[state] -= r->begun.in_state[state];
    }
    return since;
}

bool record_day_row(run_record* r, const day_figures& day) {
    sqlite3_stmt* s = r->insert_day.get();
    char date[lineage_time_bytes];
    std::snprintf(date, sizeof date, "%u/%u", unsigned{day.date[0]}, unsigned{day.date[1]});
    bind_value(s, 1, r->run);
    bind_value(s, 2, day_count(day.date));
    bind_value(s, 3, date);
    bind_value(s, 4, int64_t{day.minutes});
    bind_value(s, 5, int64_t{day.population});
    bind_value(s, 6, int64_t{day.females});
    bind_value(s, 7, int64_t{day.juveniles});
    bind_value(s, 8, int64_t{day.births});
    bind_value(s, 9, int64_t{day.deaths});
    bind_value(s, 10, day_figures_mean_energy(day));
    bind_value(s, 11, day_figures_mean_honor(day));
    bind_value(s, 12, int64_t{day.highest_generation});
    for (uint32_t state = 0; state < day_states; state++) {
        bind_value(s, day_first_state_column + static_cast<int>(state),
                   day_figures_share(day, state));
    }
    return step_once(s) == SQLITE_DONE;
}

// The columns a birth or a death row starts with: the run, the day that counts it and the
// clock's text.
void bind_event_start(const run_record* r, sqlite3_stmt* s, const uint16_t* date, uint16_t time) {
    char text[lineage_time_bytes];
    lineage_time_text(date, time, text);
    bind_value(s, 1, r->run);
    bind_value(s, 2, event_day(date, time));
    bind_value(s, 3, text);
}

bool record_birth_row(run_record* r, const lineage_born& born) {
    sqlite3_stmt* s = r->insert_birth.get();
    bind_event_start(r, s, born.date, born.time);
    bind_value(s, 4, int64_t{born.id});
    bind_value(s, 5, born.child);
    bind_value(s, 6, born.female ? "F" : "M");
    bind_number(s, 7, born.mother_id);
    bind_value(s, 8, born.mother);
    bind_number(s, 9, born.father_id);
    bind_value(s, 10, born.father);
    bind_value(s, 11, int64_t{born.generation_min});
    bind_value(s, 12, int64_t{born.generation_max});
    bind_value(s, 13, int64_t{born.x});
    bind_value(s, 14, int64_t{born.y});
    return step_once(s) == SQLITE_DONE;
}

bool record_death_row(run_record* r, const lineage_death& death) {
    sqlite3_stmt* s = r->insert_death.get();
    bind_event_start(r, s, death.date, death.time);
    bind_value(s, 4, int64_t{death.id});
    bind_value(s, 5, death.name);
    bind_value(s, 6, death.female ? "F" : "M");
    bind_value(s, 7, int64_t{death.age_days});
    bind_value(s, 8, int64_t{death.generation_min});
    bind_value(s, 9, int64_t{death.generation_max});
    bind_value(s, 10, death.mother);
    bind_value(s, 11, death.father);
    bind_value(s, 12, int64_t{death.x});
    bind_value(s, 13, int64_t{death.y});
    bind_value(s, 14, int64_t{death.in_water ? 1 : 0});
    return step_once(s) == SQLITE_DONE;
}

// Writes one day (whole or the part that ran) with its births and deaths.
std::string record_write_day(run_record* r, const world* w, const day_figures& day,
                             const lineage_book& book) {
    // The births and deaths of the day that came before the run began are not its own.
    const bool first =
        r->begun_mid_day && day.date[0] == r->begun.date[0] && day.date[1] == r->begun.date[1];
    const size_t births_from = first ? std::min(r->births_before, book.births.size()) : 0;
    const size_t deaths_from = first ? std::min(r->deaths_before, book.deaths.size()) : 0;
    std::string reason = record_transaction(r, [&] {
        if (!record_day_row(r, day_since_run_began(r, day))) {
            return false;
        }
        for (size_t i = births_from; i < book.births.size(); i++) {
            if (!record_birth_row(r, book.births[i])) {
                return false;
            }
        }
        for (size_t i = deaths_from; i < book.deaths.size(); i++) {
            if (!record_death_row(r, book.deaths[i])) {
                return false;
            }
        }
        return record_run_end(r, w);
    });
    r->begun_mid_day = false;
    return reason;
}

// A write failed: said once, and the record closes with what it holds.
void record_failed(world* w, const std::string& reason) {
    std::string path = w->record->path;
    delete w->record;
    w->record = nullptr;
    report(not_written, path, reason);
}

// Runs `write` on the world's record, when it keeps one; a failure closes the record.
template <typename writing> void record_or_close(world* w, writing write) {
    if (w->record == nullptr) {
        return;
    }
    std::string reason = write(w->record);
    if (!reason.empty()) {
        record_failed(w, reason);
    }
}

// The part of the day that has run, as a row of its own, when any of it ran.
std::string record_day_so_far(run_record* r, const world* w) {
    if (w->days.today.minutes == 0 || w->apes.land == nullptr) {
        return "";
    }
    return record_write_day(r, w, day_figures_now(w), w->lineage);
}

// Ends the run: the day so far, then the run's end.
std::string record_run_finish(run_record* r, const world* w) {
    std::string reason = record_day_so_far(r, w);
    if (reason.empty()) {
        reason = record_transaction(r, [&] { return record_run_end(r, w); });
    }
    return reason;
}

} // namespace

int32_t run_record_open(world* w, const char* path) {
    std::string name = path != nullptr ? path : "";
    if (name.empty()) {
        return KIVARO_ERROR("Run record needs a file name");
    }
    std::string refusal = file_refusal(name);
    if (!refusal.empty()) {
        return report(not_opened, name, refusal);
    }
    auto r = std::make_unique<run_record>();
    r->path = name;
    if (sqlite3_open_v2(name.c_str(), &r->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        return report(not_opened, name,
                      r->db != nullptr ? record_reason(r.get()) : "out of memory");
    }
    std::string reason = record_prepare(r.get());
    if (reason.empty()) {
        reason = record_transaction(r.get(), [&] { return record_run_start(r.get(), w); });
    }
    if (!reason.empty()) {
        return report(not_opened, name, reason);
    }
    // Only a record that opened takes the place of the one kept before.
    run_record_close(w);
    w->record = r.release();
    return 0;
}

void run_record_close(world* w) {
    run_record_world_ends(w);
    delete w->record;
    w->record = nullptr;
}

const char* run_record_path(const world* w) {
    return w->record != nullptr ? w->record->path.c_str() : nullptr;
}

void run_record_day(world* w, const day_figures& day, const lineage_book& book) {
    record_or_close(w, [&](run_record* r) { return record_write_day(r, w, day, book); });
}

void run_record_world_ends(world* w) {
    record_or_close(w, [&](run_record* r) { return record_run_finish(r, w); });
}

void run_record_world_made(world* w) {
    record_or_close(w, [&](run_record* r) {
        return record_transaction(r, [&] { return record_run_start(r, w); });
    });
}

// --- the console ---

// "record FILE" keeps a record in FILE, "record off" closes it, "record" says which.
int32_t console_record(world* w, console_state*, const char* argument, console_output output) {
    auto say = [output](const std::string& text) {
        if (output != nullptr) {
            output(text.c_str());
        }
    };
    if (argument == nullptr) {
        const char* path = run_record_path(w);
        say(path != nullptr ? std::string("Run record kept in ") + path : "No run record kept");
        return 0;
    }
    if (std::strcmp(argument, "off") == 0) {
        const char* path = run_record_path(w);
        if (path == nullptr) {
            say("No run record kept");
            return 0;
        }
        std::string closed = std::string("Run record closed: ") + path;
        run_record_close(w);
        say(closed);
        return 0;
    }
    if (run_record_open(w, argument) != 0) {
        return -1;
    }
    say(std::string("Run record kept in ") + argument);
    return 0;
}

} // namespace kivaro

// The run record: a world's history in an SQLite file, day by day, for queries and plots
// after (or during) a run.
//
// A record is one file that may hold many runs.  Opening it (`run_record_open`, the
// console's "record FILE", `--record FILE`) starts a run: a row of `run` for the world as
// it is.  Then, at the close of every simulated day (sim/universe/day_figures.h), one
// transaction adds the day's row of `day`, a row of `birth` for each birth and a row of
// `death` for each death, and brings the run's end up to date.  A new world or an opened
// file ends the run and starts the next in the same file; closing the record (`record
// off`, the end of the program, `sim_close`) writes the part of a day that has run as a
// row of its own and ends the run.
//
// The file is in WAL mode: a reader (`sqlite3 FILE`) may query it while the run writes,
// and a run killed at any point leaves every day it finished readable.  Everything goes
// through prepared statements with bound values.
//
// The tables (the schema cannot change without a compatibility break; `user_version` is
// its number, 1):
//   run    id, seed, version, options, workers, start_wall, end_wall (UTC,
//          "YYYY-MM-DD HH:MM:SS"), start_day, start_date, end_day, end_date (simulated:
//          `day` counts days as day + 36400 × millennium, `date` reads
//          "day/millennium hh:mm")
//   day    run, day, date ("day/millennium"), minutes, population, females, juveniles,
//          births, deaths, mean_energy, mean_honor, highest_generation, and the share of
//          the apes in each state (asleep, awake, hungry, swimming, eating, moving,
//          speaking, shouting, grooming, suckling, showing_force, attacking) over the
//          hourly counts of the day
//   birth  run, day, time, child_id, child, sex, mother_id, mother, father_id, father,
//          generation_min, generation_max, x, y
//   death  run, day, time, ape_id, name, sex, age_days, generation_min, generation_max,
//          mother, father, x, y (the death record's columns), in_water
// Names are full names, ids the lineage book's numbers (sim/entity/lineage.h), which are
// the world's: unique within one run.  A father not known is NULL.  The `day` of a birth
// or a death is that of the row that counts it: one in the minute that ends at midnight
// (its `time` reads 00:00 of the next day) counts in the day that minute ends.
//
// Failures never stop the world.  A file that cannot be opened or is not a record is
// reported ("Run record not opened", then "PATH: REASON") and no record is kept; a write
// that fails is reported ("Run record not written", then "PATH: REASON") and the record
// is closed, keeping what it had.  All of it runs on the thread that runs the world.
#pragma once

#include <cstdint>

namespace kivaro {

struct world;
struct day_figures;
struct lineage_book;

// The open record of a world (its file, its statements and its run).
struct run_record;

// --- opening and closing ---

// Opens (or makes) the record at `path` and starts a run in it; the record the world kept
// before, if any, then ends its run and closes.  0, or -1 after the report, with the
// record kept before (if any) kept on.
int32_t run_record_open(world* w, const char* path);
// Writes the part of the day that has run, ends the run and closes the file.  Nothing
// when no record is open.
void run_record_close(world* w);
// The path of the open record, or none.
const char* run_record_path(const world* w);

// --- what the world tells it ---

// One whole day: its row, its births and deaths, in one transaction.
void run_record_day(world* w, const day_figures& day, const lineage_book& book);
// The world is about to give way to a new one or an opened file: the part of the day that
// has run is written and the run ends.
void run_record_world_ends(world* w);
// The new world or the opened file is in place: its run begins.
void run_record_world_made(world* w);

} // namespace kivaro

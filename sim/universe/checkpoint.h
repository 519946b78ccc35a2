// Checkpoints: the whole state of a world in one file, so that a stopped run resumes bit
// for bit.
//
// A simulation file (sim/universe/sim_file.h) carries what a user exchanges and edits:
// the clock, the island's seed words and the apes' own fields; opening one makes
// everything else afresh.  A checkpoint carries everything a world goes on from: the land
// record whole (clock, seeds, tide, the island's maps, the weather), the remains ring,
// every ape record whole (names, graphs, memories, brains, braincode) including the
// records past the living that the array has not cleared, the lineage book whole (parents,
// numbers, the ring's dead, the day's births and deaths), the day figures, the seed, the
// cycle-rate counters, the selection, the cycle's state between its steps, the loaded
// script's text and the trace switch.  A world resumed from a checkpoint and cycled on is
// the same, byte for byte, as the world that was checkpointed and cycled on, whatever the
// number of workers on either side, and so are the days, births and deaths a run record
// writes of it.  The death record a console asks the world to keep is not in it, nor is
// what a front end keeps beside the world (the console's logging and watch, the drawing's
// view, the run record's file).
//
// The file: a header of 128 bytes in the writer's byte order (`checkpoint_header`), then
// the body compressed as one zstd frame.  The body, before compression, is in order:
//   the world's own state (`checkpoint_state`), the seed and the lineage book's next
//     number with it;
//   the land record;
//   the remains ring;
//   `slots` ape records;
//   the lineage book: `capacity` lines of the apes' parents and numbers, one line for
//     each place of the remains ring, `births` lines of the day's births and `deaths`
//     lines of its deaths;
//   the day figures: the day running, the last whole day, and the days closed (64 bits);
//   `script_size` bytes of the loaded script's text.
// The lines of the book and the day figures are written field after field in the order
// their records declare them, with no padding: integers in the writer's byte order, a
// flag as one byte (0 or 1), a name as all its `full_name_bytes` bytes (a zero ends it).  The
// header gives the size of each kind of line.  The header and the body layout cannot
// change without a new `checkpoint_version`: a reader refuses every other version, and
// every checkpoint whose records or lines are of other sizes.
//
// Resuming is all or nothing, as opening is: the file is read, checked, decompressed and
// checked again whole, and its script parsed, before anything in the running world
// changes; a refused checkpoint leaves the world as it was and says why.  Writing goes
// through the safe write of sim/kivaro/file_access.h, so a failed checkpoint leaves the
// earlier file as it was.  Both claim the world's file interaction and stop a console run
// first, as saving and opening do.
#pragma once

#include "sim/kivaro/land.h"
#include "sim/universe/sim_file.h"
#include "sim/universe/world.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivaro {

// --- the file's header ---

constexpr uint32_t checkpoint_version = 1;
constexpr uint32_t checkpoint_magic_size = 16;
// Not text: a checkpoint is never mistaken for a simulation file or a script, and a
// transfer that rewrites line ends breaks it visibly.
inline constexpr uint8_t checkpoint_magic[checkpoint_magic_size] = {
    0x89, 'K', 'I', 'V', 'A', 'R', 'O', ' ', 'C', 'K', 'P', 'T', '\r', '\n', 0x1A, '\n'};
// How the writer's processor stores 0x01020304; a reader of another byte order sees it
// reversed.
constexpr uint32_t checkpoint_byte_order = 0x01020304;

struct checkpoint_header {
    uint8_t magic[checkpoint_magic_size];
    uint32_t byte_order;
    uint32_t version;
    uint32_t header_size;
    // The sizes of the records the body holds, as the writer had them.
    uint32_t being_size;
    uint32_t social_entry_size;
    uint32_t episodic_entry_size;
    uint32_t land_size;
    uint32_t remains_size;
    uint32_t state_size;
    uint32_t ape_line_size; // a lineage line of an ape slot: parents and numbers
    uint32_t kin_size;      // a lineage line of a place of the remains ring
    uint32_t capacity;      // ape slots of the array
    uint32_t apes;          // living apes
    uint32_t slots;         // ape records in the body: the living and any after them
    uint32_t script_size;   // bytes of script text; 0 without a loaded script
    uint32_t day_size;      // the figures of one day
    uint64_t body_size;     // the body before compression
    uint64_t stored_size;   // the body as stored, after the header
    uint32_t born_size;     // a line of the day's births
    uint32_t death_size;    // a line of the day's deaths
    uint32_t births;        // lines of births in the book
    uint32_t deaths;        // lines of deaths
    uint8_t reserved[8];
    // XXH3 (64 bits) of every other byte of the file: the header up to here, then the
    // stored body.
    uint64_t checksum;
};
static_assert(offsetof(checkpoint_header, byte_order) == 16);
static_assert(offsetof(checkpoint_header, version) == 20);
static_assert(offsetof(checkpoint_header, being_size) == 28);
static_assert(offsetof(checkpoint_header, capacity) == 60);
static_assert(offsetof(checkpoint_header, apes) == 64);
static_assert(offsetof(checkpoint_header, body_size) == 80);
static_assert(offsetof(checkpoint_header, stored_size) == 88);
static_assert(offsetof(checkpoint_header, born_size) == 96);
static_assert(offsetof(checkpoint_header, reserved) == 112);
static_assert(offsetof(checkpoint_header, checksum) == 120);
static_assert(sizeof(checkpoint_header) == 128);

// The world's own state, first in the body: what lies outside the block, with every
// address turned into a slot index (-1 for none).
struct checkpoint_state {
    uint32_t real_time; // the cycle-rate counters
    uint32_t last_time;
    int32_t delta_cycles;
    int32_t count_cycles;
    int32_t select;
    // What the death pass found, for the population update after it.
    int32_t death_next;
    int32_t death_selected;
    uint32_t death_selected_died;
    uint32_t death_living;
    uint8_t honor_full; // each of these five is 0 or 1
    uint8_t death_done;
    uint8_t script_branch;
    uint8_t trace_on;
    uint8_t script_loaded;
    uint8_t reserved[3];
    uint32_t seed;        // the seed the world was last made from, as its run record says
    uint32_t next_number; // the lineage book's number for the next newborn
};
static_assert(offsetof(checkpoint_state, select) == 16);
static_assert(offsetof(checkpoint_state, honor_full) == 36);
static_assert(offsetof(checkpoint_state, seed) == 44);
static_assert(sizeof(checkpoint_state) == 52);

// The most lines of births, and of deaths, a checkpoint holds for an array of `capacity`
// slots: every slot in every minute of a day (the lists are emptied at each midnight).
constexpr uint32_t checkpoint_day_events(uint32_t capacity) {
    return minutes_per_day * capacity;
}

// The largest checkpoint read: the header and a body of a full block, with the most
// births and deaths of a day, that did not compress at all.
extern const uint64_t checkpoint_read_limit;

// --- telling the kinds of file apart ---

// Whether a file that begins with these bytes is a checkpoint (rather than a simulation
// file or a script): its first 16 bytes are the magic.
bool checkpoint_begins(const uint8_t* data, uint64_t length);

// --- building and resuming ---

// The whole checkpoint of `w`, header and body.  0, or -1 when the world has no block or
// memory for the file runs out.
int32_t checkpoint_build(world* w, std::vector<uint8_t>* file);

// Resumes `w` from the checkpoint in `data`.  A run record the world keeps ends the run of
// the world that gives way and starts a run of the resumed one in the same file.  On any
// refusal nothing in `w` (nor in its run record) changes and -1
// is returned after the reason: "Checkpoint file is empty", "Not a Kivaro checkpoint",
// "Checkpoint file cut short", "Checkpoint of another byte order", "Checkpoint of another
// version", "Checkpoint checksum does not match", "Checkpoint of another record size",
// "Checkpoint of another capacity", "Checkpoint file damaged" (a body that does not
// decompress to what the header says or holds values no world has), or a script's own
// parse error.  After a resume the death record, the day figures and the apes' numbers
// start afresh and a kept run record starts a new run, as after an open.
int32_t checkpoint_resume(world* w, const uint8_t* data, uint64_t length);

// Sets the checksum of a whole checkpoint for the bytes it holds now: for the tests and
// the fuzz target, which damage a file on purpose behind its checksum.
void checkpoint_seal(uint8_t* data, uint64_t length);

// --- the commands ---

// Writes the checkpoint of `w` to `name`.  0; -1 when it cannot be built ("Failed to
// generate checkpoint") or written (the earlier file, if any, is left as it was).  A null
// name does nothing and returns 0.
int32_t command_checkpoint(world* w, const char* name, console_output output);

// Resumes `w` from the checkpoint `name`: 0, or -1 with the reason ("Failed to open file"
// for a file that cannot be read, the reader's reason and "Failed to resume checkpoint"
// for one refused); the world is then unchanged.  A null name does nothing and returns 0.
int32_t command_resume(world* w, const char* name, console_output output);

} // namespace kivaro

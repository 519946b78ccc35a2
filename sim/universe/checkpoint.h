// Checkpoints: the whole state of a world in one file, so that a stopped run resumes bit
// for bit.
//
// A simulation file (sim/universe/sim_file.h) carries what a user exchanges and edits:
// the clock, the island's seed words and the apes' own fields; opening one makes
// everything else afresh.  A checkpoint carries everything a world goes on from: the land
// record whole (clock, seeds, tide, the island's maps, the weather), the remains ring,
// every ape record whole (names, graphs, memories, brains, braincode) including the
// records past the living that the array has not cleared, the lineage book, the
// cycle-rate counters, the selection, the cycle's state between its steps, the loaded
// script's text and the trace switch.  A world resumed from a checkpoint and cycled on is
// the same, byte for byte, as the world that was checkpointed and cycled on, whatever the
// number of workers on either side.  What a front end keeps beside the world (the
// console's death record, logging and watch, the drawing's view) is not in it.
//
// The file: a header of 128 bytes in the writer's byte order (`checkpoint_header`), then
// the body compressed as one zstd frame.  The body, before compression, is in order:
//   the world's own state (`checkpoint_state`);
//   the land record;
//   the remains ring;
//   `slots` ape records;
//   the lineage book: `capacity` lines of the apes' parents, then one line for each
//     place of the remains ring, each a run of 16-bit values;
//   `script_size` bytes of the loaded script's text.
// The header and the body layout cannot change without a new `checkpoint_version`: a
// reader refuses every other version.
//
// Resuming is all or nothing, as opening is: the file is read, checked, decompressed and
// checked again whole, and its script parsed, before anything in the running world
// changes; a refused checkpoint leaves the world as it was and says why.  Writing goes
// through the safe write of sim/kivaro/file_access.h, so a failed checkpoint leaves the
// earlier file as it was.  Both claim the world's file interaction and stop a console run
// first, as saving and opening do.
#pragma once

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
    uint32_t parents_size; // a lineage line of an ape
    uint32_t kin_size;     // a lineage line of a place of the remains ring
    uint32_t capacity;     // ape slots of the array
    uint32_t apes;         // living apes
    uint32_t slots;        // ape records in the body: the living and any after them
    uint32_t script_size;  // bytes of script text; 0 without a loaded script
    uint32_t reserved_word;
    uint64_t body_size;   // the body before compression
    uint64_t stored_size; // the body as stored, after the header
    uint8_t reserved[24];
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
};
static_assert(offsetof(checkpoint_state, select) == 16);
static_assert(offsetof(checkpoint_state, honor_full) == 36);
static_assert(sizeof(checkpoint_state) == 44);

// The largest checkpoint read: the header and a body of a full block that did not
// compress at all.
extern const uint64_t checkpoint_read_limit;

// --- telling the kinds of file apart ---

// Whether a file that begins with these bytes is a checkpoint (rather than a simulation
// file or a script): its first 16 bytes are the magic.
bool checkpoint_begins(const uint8_t* data, uint64_t length);

// --- building and resuming ---

// The whole checkpoint of `w`, header and body.  0, or -1 when the world has no block or
// memory for the file runs out.
int32_t checkpoint_build(world* w, std::vector<uint8_t>* file);

// Resumes `w` from the checkpoint in `data`.  On any refusal nothing in `w` changes and -1
// is returned after the reason: "Checkpoint file is empty", "Not a Kivaro checkpoint",
// "Checkpoint file cut short", "Checkpoint of another byte order", "Checkpoint of another
// version", "Checkpoint checksum does not match", "Checkpoint of another record size",
// "Checkpoint of another capacity", "Checkpoint file damaged" (a body that does not
// decompress to what the header says or holds values no world has), or a script's own
// parse error.  After a resume the death record starts afresh, as after an open.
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

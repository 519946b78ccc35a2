// Saving a whole simulation to a file and opening one again.
//
// A simulation file holds a header comment, the simulation block (signature and
// version), the land block (clock, date and the two seed words of the island) and one
// being block per living ape, in the packed format of sim/kivaro/packed_file.h over the
// rows of sim/entity/field_table.h.  Everything else a world holds is derived from those
// on opening: the island is generated again from its seed words, the weather is settled
// afresh over it, and every member of an ape that the file does not carry is set the same
// way every time (below), so that one file always gives the same world, whatever ran in
// the process before.
//
// Opening is all or nothing.  The file is read and checked whole before anything in the
// running world changes; a damaged file is refused with its message and the world goes on
// as it was.  Saving writes a temporary file beside the target, flushes it to disk and
// renames it over the target only when every write succeeded, so a failed save leaves the
// previous file as it was.
//
// One file interaction at a time.  A save or an open claims the world's
// `file_interaction_in_use` flag for its whole length; a second one meanwhile is answered
// with "File interaction in use: save" / "... open".  Both stop a console run first
// (`simulation_running` of the run guard the console registered, `files.console_run`)
// and then wait until the run's thread has left its cycle (`console_running`), so that
// nothing cycles the world while it is written or replaced.  The console that runs the
// world on its own thread sets `console_running` while it runs cycles and clears it, with
// a `notify_all`, when it stops; it must call save and open from another thread than the
// one running, or after its run has ended.  Without a console no guard is registered and
// nothing waits.
#pragma once

#include "sim/kivaro/packed_file.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/world.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kivaro {

// --- what a file holds ---

// The header comment's five texts: the product and version with a space, the build date,
// and a notice line in three pieces.
extern const file_header_comment simulation_file_comment;

// Builds the whole file of `w` into a new buffer: the header comment, the simulation
// block, the land block and the living apes in array order.  None when the buffer cannot
// be made or an append fails, so that a partial text is never written over a save.
text_buffer* simulation_file_build(world* w);

// Reads the file text in `buffer` (as filled from a file) into `w`: the land's clock,
// date and seed words and the apes, which then number as many as the file holds.  The
// whole text is read and checked before `w` changes; on any error nothing changes and -1
// is returned after the message.  Every member of a loaded ape that the file does not
// carry is set as a new ape's would be: a zero brain, an empty social graph with the ape
// itself in entry 0, neutral memories, the vessels of a new body (the file's metabolism
// kept), no father family name, a name of its own and a braincode drawn from a copy of
// its stored seed (the seed itself is not advanced).  Every slot past the loaded apes is
// cleared.  Does not rebuild the land: `console_open` does.
int32_t simulation_file_load(world* w, text_buffer* buffer);

// --- one file interaction at a time (saves, opens and checkpoints) ---

// The run flags of a console that runs a world on a thread of its own.  The console owns
// them and registers them with the world it drives (`sim_file_state::console_run`);
// saving and opening clear the first and wait for the second.
struct console_run_guard {
    // Its run and step go on while it is set; saving and opening clear it.
    std::atomic<bool> simulation_running{false};
    // Set by the run's thread while it is inside its cycles; cleared (with a notify_all)
    // when it leaves them.
    std::atomic<bool> console_running{false};
};

// Where a command's lines go: `function` shows one text as one line, called with the
// `context` whoever handed the output over gave with it (the front end's own state, a
// test's capture).  A command given none stays silent.
using console_output_function = void (*)(void* context, const char* text);
struct console_output {
    console_output_function function = nullptr;
    void* context = nullptr;

    constexpr console_output() = default;
    constexpr console_output(std::nullptr_t) {} // none: silent
    constexpr console_output(console_output_function f, void* c) : function(f), context(c) {}
    // Shows `text`; only on an output that is not none.
    void operator()(const char* text) const { function(context, text); }
    bool operator==(std::nullptr_t) const { return function == nullptr; }
};

// Holds the world's file flag from a successful claim to the end of the scope.
class file_claim {
  public:
    explicit file_claim(world* w)
        : flag_(w->files.file_interaction_in_use),
          held_(!flag_.exchange(true, std::memory_order_acq_rel)) {}
    ~file_claim() {
        if (held_) {
            flag_.store(false, std::memory_order_release);
        }
    }
    file_claim(const file_claim&) = delete;
    file_claim& operator=(const file_claim&) = delete;
    bool held() const { return held_; }

  private:
    std::atomic<bool>& flag_;
    bool held_;
};

// A file interaction goes ahead once it holds the claim and a console run has stopped
// (`console_run_stop`); while another one holds it, `busy` goes to the output and nothing
// is done.
bool file_interaction_start(world* w, const file_claim& claim, console_output output,
                            const char* busy);

// "<kind><name><done>", as one text: "Simulation file ", "w.txt", " saved\n".
void file_done(console_output output, const char* kind, const char* name, const char* done);

// Writes `length` bytes as the whole file `name` through the world's writer, where a test
// has put one in (`files.write`).  0, or -1 after the messages.
int32_t file_write_for(world* w, const char* name, const uint8_t* data, uint64_t length);

// Stops a console run, if one is going, and waits until its thread has left the cycle it
// is in; says "Simulation stopped" only when there was a run to stop, and returns whether
// there was.  Not from the thread that runs.  Nothing without a registered console.
bool console_run_stop(world* w, console_output output);

// Asks the run of the console registered with `w`, if any, to stop after the cycle it is
// in, and returns at once; whether a run was going.  From any thread.
bool console_run_ask_stop(world* w);

// --- the commands ---

// Saves `w` to `name` (a full path, or one relative to the working directory).  Returns
// 0; -1 when the file text cannot be built ("Failed to generate output contents") or the
// file cannot be written (the earlier file, if any, is left as it was).  A null name does
// nothing and returns 0.
int32_t command_save(world* w, const char* name, console_output output);

// Opens `name` into `w`: a file that holds a world, or with `script` set a script for the
// apes, which goes to the world's script loader (`files.script_loader`; without one the
// open fails with "Failed to interpret file").  The kinds of file that hold a world are
// told apart in one place (`world_file_open` in the .cpp): a checkpoint is resumed as
// `command_resume` resumes it ("Failed to resume checkpoint" when it is refused), and any
// other file is read as a simulation file.  After a simulation file the land is generated
// again from its seed words, the weather is settled afresh, the ring of remains is
// emptied, the cycle-rate counters start from 0 and the first ape is selected (none when
// the file holds no ape).  Returns 0, or -1 with the reason in the error list ("Failed to
// open file" for a missing or unreadable file, the loader's message and "Failed to read
// in file" for a damaged one); the world is then unchanged.  A null name does nothing and
// returns 0.
int32_t console_open(world* w, const char* name, console_output output, bool script);

// `console_open` of a script file.
int32_t command_script(world* w, const char* name, console_output output);

// Replaces the world in `w` with a new island from `seed` (as `sim_init` makes one; the
// block and the workers are kept, a loaded script is released), after saying "New island
// from seed " and the seed.  A running console run is stopped first, as for an open;
// during another file interaction "File interaction in use: new" goes to the output and
// nothing is done.  Returns 0.
int32_t command_new(world* w, uint32_t seed, console_output output);

} // namespace kivaro

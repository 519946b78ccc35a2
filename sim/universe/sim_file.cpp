#include "sim/universe/sim_file.h"

#include "sim/entity/ape.h"
#include "sim/entity/braincode.h"
#include "sim/entity/field_table.h"
#include "sim/entity/names.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/file_access.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/packed_file.h"
#include "sim/universe/checkpoint.h"
#include "sim/universe/sim.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace kivaro {

const file_header_comment simulation_file_comment = {
    {"Kivaro 0.696 ", __DATE__, "Simulation file written by ", "Kivaro", "; edit with care"}};

namespace {

// The largest coordinate of an ape; a file with more is damaged (the land and territory
// lookups index by it).
constexpr uint16_t location_limit = 32767;

// --- field copies between the scratch and the records ---

// Copies every field of block `kind` from `from` to `to`: both are laid out as the
// block's record, so a field lies at the same offset in each.
void copy_fields(uint8_t* to, const uint8_t* from, uint32_t kind) {
    for (const field_row* row = field_table; !field_row_is_end(*row); row++) {
        if (field_kind(*row) == kind && field_element(*row) != element_block_start) {
            std::memcpy(to + row->offset, from + row->offset, field_value_width(*row) * row->count);
        }
    }
}

// Sets every member of the loaded ape in slot `index` that the file does not carry as a
// new ape's would be.  The record holds only the file's fields, the rest is zero.  The
// apes in front of it are named already, so its name differs from theirs.
void ape_unsaved_reset(being* ape, const being* beings, uint32_t index) {
    ape_memory_init(ape);
    vessels_init(ape); // the file carries the metabolism
    // Both draw from copies of the stored seed: the ape's stream goes on from where the
    // file left it.
    (void)ape_choose_name(ape, beings, index, 0, 0);
    const uint16_t seed[2] = {ape->seed[0], ape->seed[1]};
    braincode_fill(ape, ape->social[0].braincode);
    ape->seed[0] = seed[0];
    ape->seed[1] = seed[1];
}

// --- a file read whole before it is applied ---

struct staged_file {
    uint32_t scratch_size = 0;
    std::unique_ptr<uint8_t[]> scratch; // the reader's record, zeroed once
    bool land_read = false;
    std::unique_ptr<uint8_t[]> land; // the land block's fields, laid out as the scratch
    uint32_t apes = 0;
    std::unique_ptr<uint8_t[]> ape; // `apes` records of `scratch_size` bytes
};

// --- values no world of the program can hold ---

// The state bits an ape can carry (`macro_state_bit`, the highest `state_attacking`);
// any other bit is damage.
constexpr uint16_t state_bits_known = state_attacking * 2 - 1;

// Refuses one value of ape `number` (counted from 1 in the file's order) with the reason
// and the field.
int32_t ape_value_refused(const char* reason, const char* field, uint32_t number) {
    std::string text = reason;
    text += ": ";
    text += field;
    text += " of ape ";
    text += std::to_string(number);
    return KIVARO_ERROR(text.c_str());
}

// Checks the values of the staged apes that the program itself never writes: a date of
// birth or of conception later than the land's date or past the end of a millennium, and
// state bits that name no state.  The land's date is the file's, or the world's when the
// file has no land block.  0, or -1 after the message.
int32_t file_values_check(const staged_file& file, const land* world_land) {
    uint16_t land_date[2] = {world_land->date[0], world_land->date[1]};
    if (file.land_read) {
        std::memcpy(land_date, file.land.get() + offsetof(land, date), sizeof(land_date));
    }
    for (uint32_t i = 0; i < file.apes; i++) {
        const uint8_t* record = file.ape.get() + uint64_t{i} * file.scratch_size;
        uint16_t birth[2];
        uint16_t conception[2];
        uint16_t state;
        std::memcpy(birth, record + offsetof(being, date_of_birth), sizeof(birth));
        std::memcpy(conception, record + offsetof(being, date_of_conception), sizeof(conception));
        std::memcpy(&state, record + offsetof(being, macro_state), sizeof(state));
        if (birth[0] >= days_per_millennium) {
            return ape_value_refused("Day past the end of a millennium", "datob=", i + 1);
        }
        if (land_days(birth) > land_days(land_date)) {
            return ape_value_refused("Date of birth after the land's date", "datob=", i + 1);
        }
        // An ape that is not pregnant keeps 0/0, which passes both.
        if (conception[0] >= days_per_millennium) {
            return ape_value_refused("Day past the end of a millennium", "conce=", i + 1);
        }
        if (land_days(conception) > land_days(land_date)) {
            return ape_value_refused("Date of conception after the land's date", "conce=", i + 1);
        }
        if ((state & ~state_bits_known) != 0) {
            return ape_value_refused("State that names no state", "state=", i + 1);
        }
    }
    return 0;
}

// Reads and checks the whole text into `file`; 0, or -1 after the message.
int32_t file_stage(text_buffer* buffer, uint32_t capacity, staged_file* file) {
    uint8_t* scratch = file->scratch.get();
    const int32_t first = read_block(buffer, scratch);
    if (first != static_cast<int32_t>(block_simulation)) {
        return KIVARO_ERROR("Signature not first in file");
    }
    simulation_header header;
    std::memcpy(&header, scratch, sizeof(header));
    if (header.signature != simulation_signature) {
        return KIVARO_ERROR("Not a Kivaro File");
    }
    if (header.version > simulation_version) {
        return KIVARO_ERROR("File newer than Simulation");
    }
    while (true) {
        const int32_t kind = read_block(buffer, scratch);
        if (kind == -1) {
            return KIVARO_ERROR("Failure in file load");
        }
        if (kind == end_of_data) {
            return 0;
        }
        if (kind >= end_of_data) {
            return KIVARO_ERROR("Process file failed");
        }
        if (kind == static_cast<int32_t>(block_land)) {
            std::memcpy(file->land.get(), scratch, file->scratch_size);
            file->land_read = true;
        } else if (kind == static_cast<int32_t>(block_being)) {
            uint16_t location[2];
            std::memcpy(location, scratch + offsetof(being, location), sizeof(location));
            if (location[0] > location_limit || location[1] > location_limit) {
                return KIVARO_ERROR("Failure in file load");
            }
            // The population stays below the capacity: a file may hold one ape less.
            if (file->apes + 1 >= capacity) {
                return KIVARO_ERROR("Too many apes for memory");
            }
            std::memcpy(file->ape.get() + uint64_t{file->apes} * file->scratch_size, scratch,
                        file->scratch_size);
            file->apes++;
        } else {
            return KIVARO_ERROR("Unknown file kind");
        }
    }
}

// Puts a checked file into the world: the land's fields, the apes, and every slot after
// them cleared.
void file_apply(world* w, const staged_file& file) {
    day_book_world_ends(w);
    ape_array& apes = w->apes;
    if (file.land_read) {
        copy_fields(reinterpret_cast<uint8_t*>(apes.land), file.land.get(), block_land);
    }
    for (uint32_t i = 0; i < file.apes; i++) {
        being* ape = &apes.beings[i];
        std::memset(ape, 0, being_size);
        copy_fields(reinterpret_cast<uint8_t*>(ape),
                    file.ape.get() + uint64_t{i} * file.scratch_size, block_being);
        ape_unsaved_reset(ape, apes.beings, i);
    }
    if (file.apes < apes.max) {
        std::memset(&apes.beings[file.apes], 0, uint64_t{apes.max - file.apes} * being_size);
    }
    apes.num = file.apes;
    // Parents are neither in the file nor in the new graphs: the book starts empty.
    lineage_reset(&w->lineage, apes.max);
}

// The land and everything derived from it after a load, as for a new world of the same
// seed words but with the file's clock.
void loaded_world_rebuild(world* w) {
    ape_array& apes = w->apes;
    w->rate = sim_cycle_rate{};
    // The ring is emptied whole: the places of the earlier world's dead are no part of the
    // loaded one, which must be the same bytes whatever ran before.
    std::memset(apes.remains, 0, sizeof(*apes.remains));
    // So is the death record: the deaths it holds were of apes of another world.
    death_record_start(w->death_record);
    w->initializing.store(true);
    land* l = apes.land;
    // The terrain frame at the start of the display area is the generator's scratch.
    land_init(l, w->block, l->genetics);
    // The weather belongs to the island: settled afresh over the loaded one.
    weather_init(l);
    apes.select = apes.num > 0 ? &apes.beings[0] : nullptr;
    selection_notice(apes);
    day_book_world_made(w);
    w->initializing.store(false);
}

// --- opening a file that holds a world ---

// The one place where the kinds of file that hold a world are told apart, by what the
// file begins with, and each is handed to its own reader: a checkpoint by its magic bytes,
// anything else as a simulation file (text), whose reader says what is wrong with it.
// 0, with `*kind` the words for what was opened ("Checkpoint file "), or -1 after the
// messages with the world unchanged.
int32_t world_file_open(world* w, text_buffer* buffer, const char** kind) {
    if (checkpoint_begins(buffer->data, buffer->cursor)) {
        *kind = "Checkpoint file ";
        if (checkpoint_resume(w, buffer->data, buffer->cursor) != 0) {
            return KIVARO_ERROR("Failed to resume checkpoint");
        }
        return 0;
    }
    *kind = "Simulation file ";
    if (simulation_file_load(w, buffer) != 0) {
        return KIVARO_ERROR("Failed to read in file");
    }
    loaded_world_rebuild(w);
    return 0;
}

// --- writing a file whole ---

// Writes the buffer as the whole file `name`.  0, or -1 after the messages.
int32_t save_write(world* w, const char* name, const text_buffer* buffer) {
    if (buffer == nullptr || buffer->data == nullptr) {
        return KIVARO_ERROR("No data in file to be written");
    }
    return file_write_for(w, name, buffer->data, buffer->cursor);
}

} // namespace

// --- one file interaction at a time ---

bool file_interaction_start(world* w, const file_claim& claim, console_output output,
                            const char* busy) {
    if (!claim.held()) {
        if (output != nullptr) {
            output(busy);
        }
        return false;
    }
    (void)console_run_stop(w, output);
    return true;
}

void file_done(console_output output, const char* kind, const char* name, const char* done) {
    if (output == nullptr) {
        return;
    }
    std::string text = kind;
    text += name;
    text += done;
    output(text.c_str());
}

int32_t file_write_for(world* w, const char* name, const uint8_t* data, uint64_t length) {
    file_calls calls = file_system_calls;
    if (w->files.write != nullptr) {
        calls.write = w->files.write;
        calls.context = w->files.write_context;
    }
    return file_write_whole(name, data, length, {}, &calls);
}

bool console_run_ask_stop(world* w) {
    console_run_guard* run = w->files.console_run;
    if (run == nullptr) {
        return false;
    }
    const bool running = run->console_running.load();
    run->simulation_running.store(false);
    return running;
}

bool console_run_stop(world* w, console_output output) {
    const bool running = console_run_ask_stop(w);
    if (running && output != nullptr) {
        output("Simulation stopped");
    }
    if (console_run_guard* run = w->files.console_run) {
        while (run->console_running.load()) {
            run->console_running.wait(true);
        }
    }
    return running;
}

text_buffer* simulation_file_build(world* w) {
    if (w->block == nullptr) {
        return nullptr;
    }
    text_buffer_owner buffer(text_buffer_create());
    if (!buffer) {
        return nullptr;
    }
    const ape_array& apes = w->apes;
    const simulation_header header = {simulation_signature, simulation_version};
    // A text with a block cut short must never be written over a whole save.
    if (write_block(buffer.get(), &simulation_file_comment, field_table, block_header_comment) !=
            0 ||
        write_block(buffer.get(), &header, field_table, block_simulation) != 0 ||
        write_block(buffer.get(), apes.land, field_table, block_land) != 0) {
        return nullptr;
    }
    for (uint32_t i = 0; i < apes.num; i++) {
        if (write_block(buffer.get(), &apes.beings[i], field_table, block_being) != 0) {
            return nullptr;
        }
    }
    return buffer.release();
}

int32_t simulation_file_load(world* w, text_buffer* buffer) {
    if (w->block == nullptr) {
        return KIVARO_ERROR("Not enough memory to load file");
    }
    staged_file file;
    file.scratch_size = largest_block_size();
    const uint64_t capacity = w->apes.max;
    // Zeroed: a field missing from the first block then reads as 0 on every run.
    file.scratch.reset(new (std::nothrow) uint8_t[file.scratch_size]());
    file.land.reset(new (std::nothrow) uint8_t[file.scratch_size]());
    file.ape.reset(new (std::nothrow) uint8_t[capacity * file.scratch_size]());
    if (file.scratch_size == 0 || !file.scratch || !file.land || !file.ape) {
        return KIVARO_ERROR("No temporary storage memory available");
    }
    text_buffer_begin_reading(buffer);
    text_buffer_strip(buffer);
    buffer->cursor = 0;
    if (file_stage(buffer, w->apes.max, &file) != 0 || file_values_check(file, w->apes.land) != 0) {
        return -1;
    }
    file_apply(w, file);
    return 0;
}

int32_t command_save(world* w, const char* name, console_output output) {
    if (name == nullptr) {
        return 0;
    }
    world_make_current(w);
    file_claim claim(w);
    if (!file_interaction_start(w, claim, output, "File interaction in use: save")) {
        return 0;
    }
    text_buffer_owner buffer(simulation_file_build(w));
    if (!buffer) {
        return KIVARO_ERROR("Failed to generate output contents");
    }
    if (save_write(w, name, buffer.get()) != 0) {
        return -1;
    }
    file_done(output, "Simulation file ", name, " saved\n");
    return 0;
}

int32_t console_open(world* w, const char* name, console_output output, bool script) {
    if (name == nullptr) {
        return 0;
    }
    world_make_current(w);
    file_claim claim(w);
    if (!file_interaction_start(w, claim, output, "File interaction in use: open")) {
        return 0;
    }
    // Only a regular file (or a named pipe) is read, and never more than the largest
    // file of a world (a checkpoint may be larger than any simulation file); a script past
    // its own smaller limit is refused by its loader, which also takes out the script
    // loaded before.
    text_buffer_owner buffer(text_buffer_create());
    const uint64_t limit = script ? file_read_limit : std::max(file_read_limit, checkpoint_read_limit);
    if (!buffer || file_read_whole(name, limit, buffer.get()) != 0) {
        return KIVARO_ERROR("Failed to open file");
    }
    const char* kind = "Simulation file "; // the same words for a script
    if (script) {
        // The loader keeps its own compiled copy of the text.
        const sim_script_loader loader = w->files.script_loader;
        if (loader == nullptr || loader(w->files.script_loader_context, w, buffer.get()) != 0) {
            return KIVARO_ERROR("Failed to interpret file");
        }
    } else if (world_file_open(w, buffer.get(), &kind) != 0) {
        return -1;
    }
    file_done(output, kind, name, " open\n");
    return 0;
}

int32_t command_script(world* w, const char* name, console_output output) {
    return console_open(w, name, output, true);
}

int32_t command_new(world* w, uint32_t seed, console_output output) {
    world_make_current(w);
    file_claim claim(w);
    if (!file_interaction_start(w, claim, output, "File interaction in use: new")) {
        return 0;
    }
    if (output != nullptr) {
        output(("New island from seed " + std::to_string(seed)).c_str());
    }
    // The block is there: a new world in it cannot fail.
    (void)sim_init(w, seed, init_new, display_area_size, map_frame_offset);
    return 0;
}

} // namespace kivaro

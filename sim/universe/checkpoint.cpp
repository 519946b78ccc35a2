#include "sim/universe/checkpoint.h"

#include "sim/entity/ape.h"
#include "sim/entity/death.h"
#include "sim/entity/lineage.h"
#include "sim/kivaro/context.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/file_access.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/cycle.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"

#include <xxhash.h>
#include <zstd.h>

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace kivaro {

static_assert(std::endian::native == std::endian::little);

namespace {

// Fast enough that a checkpoint of a full island takes a fraction of a second; the higher
// levels shrink the file by a tenth at twice the time.
constexpr int compression_level = 1;

// Lineage lines are runs of 16-bit values: a parent is its first-name and family-name
// values, mother first; a line of the ring is the dead ape's names, whether female, its
// birth date, its date and time of death, its two generations and its parents.
constexpr uint32_t parent_words = 4;
constexpr uint32_t kin_words = 10 + parent_words;
constexpr uint32_t parents_bytes = parent_words * 2;
constexpr uint32_t kin_bytes = kin_words * 2;

// Where each part lies in the body before compression.
struct body_layout {
    uint64_t land;
    uint64_t remains;
    uint64_t apes;
    uint64_t parents;
    uint64_t kin;
    uint64_t script;
    uint64_t end;
};

body_layout layout_of(uint32_t slots, uint32_t capacity, uint32_t script_size) {
    body_layout at{};
    at.land = sizeof(checkpoint_state);
    at.remains = at.land + sizeof(land);
    at.apes = at.remains + sizeof(remains);
    at.parents = at.apes + uint64_t{slots} * being_size;
    at.kin = at.parents + uint64_t{capacity} * parents_bytes;
    at.script = at.kin + uint64_t{remains_entries} * kin_bytes;
    at.end = at.script + script_size;
    return at;
}

// The most ape slots a block holds: the array's capacity with the whole block.
constexpr uint32_t most_slots =
    (sim_block_size - 2 * display_area_size - land_region_size - remains_region_size) / being_size -
    1;

// --- the checksum ---

constexpr uint64_t checksum_at = offsetof(checkpoint_header, checksum);

// Every byte of the file but the checksum's own eight.
uint64_t file_checksum(const uint8_t* data, uint64_t length) {
    XXH3_state_t* state = XXH3_createState();
    if (state == nullptr) {
        return 0;
    }
    XXH3_64bits_reset(state);
    XXH3_64bits_update(state, data, checksum_at);
    XXH3_64bits_update(state, data + sizeof(checkpoint_header), length - sizeof(checkpoint_header));
    const uint64_t sum = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return sum;
}

// --- what the body holds ---

bool all_zero(const uint8_t* bytes, size_t length) {
    return length == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, length - 1) == 0);
}

int32_t slot_of(const simulation_group& g, const being* ape) {
    return ape != nullptr ? static_cast<int32_t>(ape - g.beings) : -1;
}

being* ape_at(simulation_group& g, int32_t slot) {
    return slot >= 0 ? &g.beings[slot] : nullptr;
}

// The living apes and every record after them that the array has not cleared: the death
// pass leaves the records of the dead behind the living, and they are part of the block.
uint32_t slots_in_use(const simulation_group& g) {
    uint32_t slots = g.max;
    while (slots > g.num &&
           all_zero(reinterpret_cast<const uint8_t*>(&g.beings[slots - 1]), being_size)) {
        slots--;
    }
    return slots;
}

checkpoint_state state_of(const world* w) {
    const simulation_group& g = w->group;
    checkpoint_state state{};
    state.real_time = g.real_time;
    state.last_time = g.last_time;
    state.delta_cycles = g.delta_cycles;
    state.count_cycles = g.count_cycles;
    state.select = group_select_index(&g);
    state.death_next = slot_of(g, w->cycle.death.next);
    state.death_selected = slot_of(g, w->cycle.death.selected);
    state.death_selected_died = w->cycle.death.selected_died;
    state.death_living = w->cycle.death.living;
    state.honor_full = w->cycle.honor_full.load() ? 1 : 0;
    state.death_done = w->cycle.death_done ? 1 : 0;
    state.script_branch = w->cycle.script_branch ? 1 : 0;
    state.trace_on = w->trace.flag.load() ? 1 : 0;
    state.script_loaded = w->loaded_script && sim_cycle_script_loaded(w) ? 1 : 0;
    return state;
}

void parent_put(uint16_t* words, const ape_parents& p) {
    words[0] = p.mother.first_name;
    words[1] = p.mother.family_name;
    words[2] = p.father.first_name;
    words[3] = p.father.family_name;
}

ape_parents parent_get(const uint16_t* words) {
    return {{words[0], words[1]}, {words[2], words[3]}};
}

// The lineage book as the body holds it: `capacity` parent lines, then the ring's lines.
std::vector<uint16_t> book_words(const lineage_book& book, uint32_t capacity) {
    std::vector<uint16_t> words(uint64_t{capacity} * parent_words + remains_entries * kin_words);
    for (uint32_t i = 0; i < capacity && i < book.apes.size(); i++) {
        parent_put(&words[uint64_t{i} * parent_words], book.apes[i]);
    }
    uint16_t* kin = &words[uint64_t{capacity} * parent_words];
    for (const remains_kin& dead : book.dead) {
        const uint16_t line[10] = {
            dead.first_name,       dead.family_name,      dead.female ? uint16_t{1} : uint16_t{0},
            dead.date_of_birth[0], dead.date_of_birth[1], dead.date_of_death[0],
            dead.date_of_death[1], dead.time_of_death,    dead.generation_min,
            dead.generation_max};
        std::memcpy(kin, line, sizeof(line));
        parent_put(kin + 10, dead.parents);
        kin += kin_words;
    }
    return words;
}

void book_read(lineage_book* book, const uint8_t* bytes, uint32_t capacity) {
    std::vector<uint16_t> words(uint64_t{capacity} * parent_words + remains_entries * kin_words);
    std::memcpy(words.data(), bytes, words.size() * 2);
    book->apes.assign(capacity, ape_parents{});
    for (uint32_t i = 0; i < capacity; i++) {
        book->apes[i] = parent_get(&words[uint64_t{i} * parent_words]);
    }
    const uint16_t* kin = &words[uint64_t{capacity} * parent_words];
    for (remains_kin& dead : book->dead) {
        dead = remains_kin{};
        dead.first_name = kin[0];
        dead.family_name = kin[1];
        dead.female = kin[2] != 0;
        dead.date_of_birth[0] = kin[3];
        dead.date_of_birth[1] = kin[4];
        dead.date_of_death[0] = kin[5];
        dead.date_of_death[1] = kin[6];
        dead.time_of_death = kin[7];
        dead.generation_min = kin[8];
        dead.generation_max = kin[9];
        dead.parents = parent_get(kin + 10);
        kin += kin_words;
    }
}

// --- compression ---

struct span {
    const void* data;
    uint64_t size;
};

struct compressor_deleter {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// Compresses the spans in order as one frame into `out`, which has room for the bound of
// their total; the frame's size, or 0 when compression fails.
uint64_t compress_spans(const span* spans, size_t count, uint64_t total, uint8_t* out,
                        uint64_t room) {
    std::unique_ptr<ZSTD_CCtx, compressor_deleter> context(ZSTD_createCCtx());
    if (!context ||
        ZSTD_isError(
            ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, compression_level)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context.get(), total))) {
        return 0;
    }
    ZSTD_outBuffer output{out, room, 0};
    for (size_t i = 0; i < count; i++) {
        const bool last = i + 1 == count;
        ZSTD_inBuffer input{spans[i].data, spans[i].size, 0};
        while (true) {
            const size_t left = ZSTD_compressStream2(context.get(), &output, &input,
                                                     last ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(left)) {
                return 0;
            }
            if (last ? left == 0 : input.pos == input.size) {
                break;
            }
            if (output.pos == output.size) {
                return 0;
            }
        }
    }
    return output.pos;
}

// --- a checkpoint read whole before it is applied ---

struct staged_checkpoint {
    checkpoint_header header{};
    body_layout at{};
    std::unique_ptr<uint8_t[]> body;
    checkpoint_state state{};
    script_program_owner program;
    std::string script;
};

int32_t damaged() {
    return KIVARO_ERROR("Checkpoint file damaged");
}

bool sizes_match(const checkpoint_header& h) {
    return h.being_size == being_size && h.social_entry_size == sizeof(social_graph_entry) &&
           h.episodic_entry_size == sizeof(episodic_memory_entry) && h.land_size == sizeof(land) &&
           h.remains_size == sizeof(remains) && h.state_size == sizeof(checkpoint_state) &&
           h.parents_size == parents_bytes && h.kin_size == kin_bytes;
}

// The header of `data`, checked against the file's length, its checksum and this
// program's records.  0, or -1 after the reason.
int32_t header_check(const world* w, const uint8_t* data, uint64_t length, checkpoint_header* h) {
    if (length == 0) {
        return KIVARO_ERROR("Checkpoint file is empty");
    }
    const uint64_t magic_bytes = length < checkpoint_magic_size ? length : checkpoint_magic_size;
    if (std::memcmp(data, checkpoint_magic, magic_bytes) != 0) {
        return KIVARO_ERROR("Not a Kivaro checkpoint");
    }
    if (length < sizeof(checkpoint_header)) {
        return KIVARO_ERROR("Checkpoint file cut short");
    }
    std::memcpy(h, data, sizeof(*h));
    if (h->byte_order != checkpoint_byte_order) {
        return KIVARO_ERROR("Checkpoint of another byte order");
    }
    if (h->version != checkpoint_version) {
        return KIVARO_ERROR("Checkpoint of another version");
    }
    if (h->header_size != sizeof(checkpoint_header)) {
        return damaged();
    }
    const uint64_t stored = length - sizeof(checkpoint_header);
    if (h->stored_size > stored) {
        return KIVARO_ERROR("Checkpoint file cut short");
    }
    if (h->stored_size < stored) {
        return damaged(); // bytes after the end
    }
    if (file_checksum(data, length) != h->checksum) {
        return KIVARO_ERROR("Checkpoint checksum does not match");
    }
    if (!sizes_match(*h)) {
        return KIVARO_ERROR("Checkpoint of another record size");
    }
    if (h->capacity != w->group.max) {
        return KIVARO_ERROR("Checkpoint of another capacity");
    }
    // The population stays below the capacity: a birth needs a free slot.
    if (!all_zero(h->reserved, sizeof(h->reserved)) || h->reserved_word != 0 ||
        h->apes >= h->capacity || h->slots < h->apes || h->slots > h->capacity ||
        h->script_size > script_text_limit ||
        h->body_size != layout_of(h->slots, h->capacity, h->script_size).end) {
        return damaged();
    }
    return 0;
}

// Decompresses the stored body into `staged`, which must come out exactly as long as the
// header says.
int32_t body_decompress(const uint8_t* stored, uint64_t stored_size, staged_checkpoint* staged) {
    const uint64_t size = staged->header.body_size;
    if (ZSTD_findFrameCompressedSize(stored, stored_size) != stored_size ||
        ZSTD_getFrameContentSize(stored, stored_size) != size) {
        return damaged();
    }
    staged->body.reset(new (std::nothrow) uint8_t[size]);
    if (!staged->body) {
        return KIVARO_ERROR("No temporary storage memory available");
    }
    const size_t got = ZSTD_decompress(staged->body.get(), size, stored, stored_size);
    if (ZSTD_isError(got) || got != size) {
        return damaged();
    }
    return 0;
}

bool flag(uint8_t value) {
    return value <= 1;
}

// Whether the body holds only what a world can hold: a selection and a death pass within
// the array, a clock within its day and millennium, a ring within its 256 places and apes
// on the island.
bool contents_sound(const staged_checkpoint& staged) {
    const checkpoint_state& s = staged.state;
    const auto capacity = static_cast<int64_t>(staged.header.capacity);
    if (!flag(s.honor_full) || !flag(s.death_done) || !flag(s.script_branch) || !flag(s.trace_on) ||
        !flag(s.script_loaded) || !all_zero(s.reserved, sizeof(s.reserved)) ||
        s.death_selected_died > 1 || s.death_living > capacity || s.select < -1 ||
        s.select >= capacity || s.death_next < -1 || s.death_next > capacity ||
        s.death_selected < -1 || s.death_selected >= capacity ||
        (s.script_loaded != 0) != (staged.header.script_size > 0)) {
        return false;
    }
    const uint8_t* body = staged.body.get();
    uint16_t time = 0;
    uint16_t day = 0;
    std::memcpy(&time, body + staged.at.land + offsetof(land, time), sizeof(time));
    std::memcpy(&day, body + staged.at.land + offsetof(land, date), sizeof(day));
    if (time >= minutes_per_day || day >= days_per_millennium) {
        return false;
    }
    remains ring{};
    std::memcpy(&ring, body + staged.at.remains, sizeof(ring));
    if (ring.count > remains_entries || ring.next >= remains_entries) {
        return false;
    }
    for (uint32_t i = 0; i < staged.header.apes; i++) {
        uint16_t location[2];
        std::memcpy(location,
                    body + staged.at.apes + uint64_t{i} * being_size + offsetof(being, location),
                    sizeof(location));
        if (location[0] > 32767 || location[1] > 32767) {
            return false;
        }
    }
    return true;
}

// Parses the body's script text without touching the world's trace: a text refused here
// must leave the world as it was.  0, or -1 after the parser's report.
int32_t script_stage(world* w, staged_checkpoint* staged) {
    const uint8_t* text = staged->body.get() + staged->at.script;
    staged->script.assign(reinterpret_cast<const char*>(text), staged->header.script_size);
    text_buffer_owner buffer(text_buffer_create());
    if (!buffer || text_buffer_append_bytes(buffer.get(), text, staged->header.script_size) != 0) {
        return KIVARO_ERROR("No temporary storage memory available");
    }
    script_trace parsing_trace;
    const kivaro_context parsing{&w->errors, &parsing_trace, w};
    context_make_current(&parsing);
    staged->program = script_compile(buffer.get());
    script_trace_release(&parsing_trace);
    world_make_current(w);
    return staged->program ? 0 : -1;
}

int32_t checkpoint_stage(world* w, const uint8_t* data, uint64_t length,
                         staged_checkpoint* staged) {
    if (header_check(w, data, length, &staged->header) != 0) {
        return -1;
    }
    const checkpoint_header& h = staged->header;
    staged->at = layout_of(h.slots, h.capacity, h.script_size);
    if (body_decompress(data + sizeof(checkpoint_header), h.stored_size, staged) != 0) {
        return -1;
    }
    std::memcpy(&staged->state, staged->body.get(), sizeof(staged->state));
    if (!contents_sound(*staged)) {
        return damaged();
    }
    if (staged->state.script_loaded != 0) {
        return script_stage(w, staged);
    }
    return 0;
}

// Puts a checked checkpoint into the world.
void checkpoint_apply(world* w, staged_checkpoint* staged) {
    simulation_group& g = w->group;
    const checkpoint_header& h = staged->header;
    const checkpoint_state& s = staged->state;
    const uint8_t* body = staged->body.get();
    w->initializing.store(true);
    // The loaded script goes, and its trace with it.
    sim_cycle_release_script(w);
    std::memcpy(static_cast<void*>(g.land), body + staged->at.land, sizeof(land));
    std::memcpy(static_cast<void*>(g.remains), body + staged->at.remains, sizeof(remains));
    std::memcpy(static_cast<void*>(g.beings), body + staged->at.apes,
                uint64_t{h.slots} * being_size);
    if (h.slots < g.max) {
        std::memset(static_cast<void*>(&g.beings[h.slots]), 0,
                    uint64_t{g.max - h.slots} * being_size);
    }
    g.num = h.apes;
    g.real_time = s.real_time;
    g.last_time = s.last_time;
    g.delta_cycles = s.delta_cycles;
    g.count_cycles = s.count_cycles;
    group_select_at(&g, s.select);
    book_read(&w->lineage, body + staged->at.parents, h.capacity);
    w->cycle.honor_full.store(s.honor_full != 0);
    w->cycle.death = {ape_at(g, s.death_next), ape_at(g, s.death_selected), s.death_selected_died,
                      s.death_living};
    w->cycle.death_done = s.death_done != 0;
    w->cycle.script_branch = s.script_branch != 0;
    // The deaths the record holds were of the world that ran before.
    death_record_start(g.death_record);
    w->trace.flag.store(s.trace_on != 0);
    if (staged->program) {
        script_install(w, std::move(staged->program), std::move(staged->script));
    }
    selection_notice(&g);
    w->initializing.store(false);
}

} // namespace

const uint64_t checkpoint_read_limit =
    sizeof(checkpoint_header) +
    ZSTD_COMPRESSBOUND(layout_of(most_slots, most_slots, script_text_limit).end);

bool checkpoint_begins(const uint8_t* data, uint64_t length) {
    return data != nullptr && length >= checkpoint_magic_size &&
           std::memcmp(data, checkpoint_magic, checkpoint_magic_size) == 0;
}

int32_t checkpoint_build(world* w, std::vector<uint8_t>* file) {
    if (w->block == nullptr) {
        return -1;
    }
    const simulation_group& g = w->group;
    const checkpoint_state state = state_of(w);
    const uint32_t slots = slots_in_use(g);
    const std::vector<uint16_t> book = book_words(w->lineage, g.max);
    const std::string empty;
    const std::string& script = state.script_loaded != 0 ? w->loaded_script_text : empty;
    const span spans[] = {
        {&state, sizeof(state)},        {g.land, sizeof(land)},
        {g.remains, sizeof(remains)},   {g.beings, uint64_t{slots} * being_size},
        {book.data(), book.size() * 2}, {script.data(), script.size()},
    };
    const uint64_t total = layout_of(slots, g.max, static_cast<uint32_t>(script.size())).end;

    checkpoint_header header{};
    std::memcpy(header.magic, checkpoint_magic, checkpoint_magic_size);
    header.byte_order = checkpoint_byte_order;
    header.version = checkpoint_version;
    header.header_size = sizeof(checkpoint_header);
    header.being_size = being_size;
    header.social_entry_size = sizeof(social_graph_entry);
    header.episodic_entry_size = sizeof(episodic_memory_entry);
    header.land_size = sizeof(land);
    header.remains_size = sizeof(remains);
    header.state_size = sizeof(checkpoint_state);
    header.parents_size = parents_bytes;
    header.kin_size = kin_bytes;
    header.capacity = g.max;
    header.apes = g.num;
    header.slots = slots;
    header.script_size = static_cast<uint32_t>(script.size());
    header.body_size = total;

    const uint64_t room = ZSTD_compressBound(total);
    try {
        file->resize(sizeof(header) + room);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    header.stored_size =
        compress_spans(spans, std::size(spans), total, file->data() + sizeof(header), room);
    if (header.stored_size == 0) {
        return -1;
    }
    file->resize(sizeof(header) + header.stored_size);
    std::memcpy(file->data(), &header, sizeof(header));
    checkpoint_seal(file->data(), file->size());
    return 0;
}

int32_t checkpoint_resume(world* w, const uint8_t* data, uint64_t length) {
    world_make_current(w);
    if (w->block == nullptr) {
        return KIVARO_ERROR("Not enough memory to load file");
    }
    staged_checkpoint staged;
    if (checkpoint_stage(w, data, length, &staged) != 0) {
        return -1;
    }
    checkpoint_apply(w, &staged);
    return 0;
}

void checkpoint_seal(uint8_t* data, uint64_t length) {
    if (length < sizeof(checkpoint_header)) {
        return;
    }
    const uint64_t sum = file_checksum(data, length);
    std::memcpy(data + checksum_at, &sum, sizeof(sum));
}

int32_t command_checkpoint(world* w, const char* name, console_output output) {
    if (name == nullptr) {
        return 0;
    }
    world_make_current(w);
    file_claim claim(w);
    if (!file_interaction_start(w, claim, output, "File interaction in use: checkpoint")) {
        return 0;
    }
    std::vector<uint8_t> file;
    if (checkpoint_build(w, &file) != 0) {
        return KIVARO_ERROR("Failed to generate checkpoint");
    }
    if (file_write_for(w, name, file.data(), file.size()) != 0) {
        return -1;
    }
    file_done(output, "Checkpoint file ", name, " saved\n");
    return 0;
}

int32_t command_resume(world* w, const char* name, console_output output) {
    if (name == nullptr) {
        return 0;
    }
    world_make_current(w);
    file_claim claim(w);
    if (!file_interaction_start(w, claim, output, "File interaction in use: resume")) {
        return 0;
    }
    text_buffer_owner buffer(text_buffer_create());
    if (!buffer || file_read_whole(name, checkpoint_read_limit, buffer.get()) != 0) {
        return KIVARO_ERROR("Failed to open file");
    }
    if (checkpoint_resume(w, buffer->data, buffer->cursor) != 0) {
        return KIVARO_ERROR("Failed to resume checkpoint");
    }
    file_done(output, "Checkpoint file ", name, " resumed\n");
    return 0;
}

} // namespace kivaro

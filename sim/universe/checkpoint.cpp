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
#include "sim/universe/day_figures.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"

#include <xxhash.h>
#include <zstd.h>

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

namespace kivaro {

static_assert(std::endian::native == std::endian::little);

namespace {

// Fast enough that a checkpoint of a full island takes a fraction of a second; the higher
// levels shrink the file by a tenth at twice the time.
constexpr int compression_level = 1;

// --- the lineage book and the day figures, field by field ---

// Each record's fields in the order the record declares them, for one of the visitors
// below (a writer, a reader and a counter of bytes), so that the three never disagree.  A
// field a record gains goes into its list here, and the size of its line in the header
// changes with it.

template <typename io, typename parent> constexpr void parent_fields(io& f, parent& p) {
    f(p.first_name);
    f(p.family_name);
}

template <typename io, typename parents> constexpr void parents_fields(io& f, parents& p) {
    parent_fields(f, p.mother);
    parent_fields(f, p.father);
}

// The line of an ape slot: its parents, then its numbers.
template <typename io, typename parents, typename numbers>
constexpr void ape_line_fields(io& f, parents& p, numbers& n) {
    parents_fields(f, p);
    f(n.ape);
    f(n.sire);
}

template <typename io, typename kin> constexpr void kin_fields(io& f, kin& k) {
    f(k.first_name);
    f(k.family_name);
    f(k.female);
    f(k.date_of_birth);
    f(k.date_of_death);
    f(k.time_of_death);
    f(k.generation_min);
    f(k.generation_max);
    parents_fields(f, k.parents);
}

template <typename io, typename born> constexpr void born_fields(io& f, born& b) {
    f(b.id);
    f(b.mother_id);
    f(b.father_id);
    f(b.date);
    f(b.time);
    f(b.child);
    f(b.female);
    f(b.mother);
    f(b.father);
    f(b.generation_min);
    f(b.generation_max);
    f(b.x);
    f(b.y);
}

template <typename io, typename death> constexpr void death_fields(io& f, death& d) {
    f(d.id);
    f(d.date);
    f(d.time);
    f(d.name);
    f(d.female);
    f(d.age_days);
    f(d.generation_min);
    f(d.generation_max);
    f(d.mother);
    f(d.father);
    f(d.x);
    f(d.y);
    f(d.in_water);
}

template <typename io, typename figures> constexpr void day_fields(io& f, figures& d) {
    f(d.date);
    f(d.minutes);
    f(d.population);
    f(d.females);
    f(d.juveniles);
    f(d.births);
    f(d.deaths);
    f(d.energy_total);
    f(d.honor_total);
    f(d.highest_generation);
    f(d.samples);
    f(d.sampled_apes);
    f(d.in_state);
}

template <typename io, typename book> constexpr void day_book_fields(io& f, book& b) {
    day_fields(f, b.today);
    day_fields(f, b.last);
    f(b.days);
}

// The records as the lists above know them: a record that grows must grow its list.
static_assert(sizeof(ape_parents) == 8 && sizeof(lineage_numbers) == 8);
static_assert(sizeof(remains_kin) == 28);
static_assert(sizeof(lineage_born) == 220);
static_assert(sizeof(lineage_death) == 220);
// The book's listener is the front end's, not the world's: it is never saved.
static_assert(sizeof(day_figures) == 160 && sizeof(day_book) == 328 + sizeof(day_listener));

static_assert(sizeof(bool) == 1);

// Appends each field to `out` as the body holds it.
struct field_writer {
    std::vector<uint8_t>* out;

    template <typename T> void operator()(const T& value) {
        if constexpr (std::is_array_v<T>) {
            for (const auto& element : value) {
                (*this)(element);
            }
        } else if constexpr (std::is_same_v<T, bool>) {
            out->push_back(value ? 1 : 0);
        } else {
            static_assert(std::is_integral_v<T>);
            const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
            out->insert(out->end(), bytes, bytes + sizeof(value));
        }
    }
};

// Takes each field from the body, noting any that no world holds: a flag other than 0
// or 1, a name with no zero to end it.
struct field_reader {
    const uint8_t* at;
    bool sound = true;

    template <typename T> void operator()(T& value) {
        if constexpr (std::is_same_v<T, char[full_name_bytes]>) {
            std::memcpy(value, at, sizeof(value));
            at += sizeof(value);
            sound = sound && std::memchr(value, 0, sizeof(value)) != nullptr;
        } else if constexpr (std::is_array_v<T>) {
            for (auto& element : value) {
                (*this)(element);
            }
        } else if constexpr (std::is_same_v<T, bool>) {
            sound = sound && *at <= 1;
            value = *at++ != 0;
        } else {
            static_assert(std::is_integral_v<T>);
            std::memcpy(&value, at, sizeof(value));
            at += sizeof(value);
        }
    }
};

struct field_counter {
    uint32_t size = 0;

    template <typename T> constexpr void operator()(const T&) { size += sizeof(T); }
};

template <typename record> constexpr uint32_t line_bytes(void (*fields)(field_counter&, record&)) {
    field_counter count;
    record line{};
    fields(count, line);
    return count.size;
}

constexpr uint32_t ape_line_bytes = [] {
    field_counter count;
    ape_parents parents{};
    lineage_numbers numbers{};
    ape_line_fields(count, parents, numbers);
    return count.size;
}();
constexpr uint32_t kin_bytes = line_bytes<remains_kin>(kin_fields);
constexpr uint32_t born_bytes = line_bytes<lineage_born>(born_fields);
constexpr uint32_t death_bytes = line_bytes<lineage_death>(death_fields);
constexpr uint32_t day_bytes = line_bytes<day_figures>(day_fields);
constexpr uint32_t day_book_bytes = line_bytes<day_book>(day_book_fields);

// Where each part lies in the body before compression.
struct body_layout {
    uint64_t land;
    uint64_t remains;
    uint64_t apes;
    uint64_t book;
    uint64_t days;
    uint64_t script;
    uint64_t end;
};

constexpr body_layout layout_of(const checkpoint_header& h) {
    body_layout at{};
    at.land = sizeof(checkpoint_state);
    at.remains = at.land + sizeof(land);
    at.apes = at.remains + sizeof(remains);
    at.book = at.apes + uint64_t{h.slots} * being_size;
    at.days = at.book + uint64_t{h.capacity} * ape_line_bytes +
              uint64_t{remains_entries} * kin_bytes + uint64_t{h.births} * born_bytes +
              uint64_t{h.deaths} * death_bytes;
    at.script = at.days + day_book_bytes;
    at.end = at.script + h.script_size;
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

int32_t slot_of(const ape_array& g, const being* ape) {
    return ape != nullptr ? static_cast<int32_t>(ape - g.beings) : -1;
}

being* ape_at(ape_array& g, int32_t slot) {
    return slot >= 0 ? &g.beings[slot] : nullptr;
}

// The living apes and every record after them that the array has not cleared: the death
// pass leaves the records of the dead behind the living, and they are part of the block.
uint32_t slots_in_use(const ape_array& g) {
    uint32_t slots = g.max;
    while (slots > g.num &&
           all_zero(reinterpret_cast<const uint8_t*>(&g.beings[slots - 1]), being_size)) {
        slots--;
    }
    return slots;
}

checkpoint_state state_of(const world* w) {
    const ape_array& g = w->apes;
    checkpoint_state state{};
    state.real_time = w->rate.real_time;
    state.last_time = w->rate.last_time;
    state.delta_cycles = w->rate.delta_cycles;
    state.count_cycles = w->rate.count_cycles;
    state.select = ape_select_index(g);
    state.death_next = slot_of(g, w->cycle.death.next);
    state.death_selected = slot_of(g, w->cycle.death.selected);
    state.death_selected_died = w->cycle.death.selected_died;
    state.death_living = w->cycle.death.living;
    state.honor_full = w->cycle.honor_full.load() ? 1 : 0;
    state.death_done = w->cycle.death_done ? 1 : 0;
    state.script_branch = w->cycle.script_branch ? 1 : 0;
    state.trace_on = w->trace.flag.load() ? 1 : 0;
    state.script_loaded = w->loaded_script && sim_cycle_script_loaded(w) ? 1 : 0;
    state.seed = w->seed;
    state.next_number = w->lineage.next_number;
    return state;
}

// The lineage book and the day figures as the body holds them: the ape slots' lines, the
// ring's, the day's births and deaths, then the days.
std::vector<uint8_t> lines_of(const world* w, uint32_t capacity) {
    const lineage_book& book = w->lineage;
    std::vector<uint8_t> out;
    field_writer write{&out};
    for (uint32_t i = 0; i < capacity; i++) {
        const ape_parents parents = i < book.apes.size() ? book.apes[i] : ape_parents{};
        const lineage_numbers numbers =
            i < book.numbers.size() ? book.numbers[i] : lineage_numbers{};
        ape_line_fields(write, parents, numbers);
    }
    for (const remains_kin& dead : book.dead) {
        kin_fields(write, dead);
    }
    for (const lineage_born& born : book.births) {
        born_fields(write, born);
    }
    for (const lineage_death& death : book.deaths) {
        death_fields(write, death);
    }
    day_book_fields(write, w->days);
    return out;
}

// Reads the lines `lines_of` wrote; false when a field holds what no world has.
bool lines_read(const uint8_t* bytes, const checkpoint_header& h, lineage_book* book,
                day_book* days) {
    field_reader read{bytes};
    book->apes.assign(h.capacity, ape_parents{});
    book->numbers.assign(h.capacity, lineage_numbers{});
    for (uint32_t i = 0; i < h.capacity; i++) {
        ape_line_fields(read, book->apes[i], book->numbers[i]);
    }
    for (remains_kin& dead : book->dead) {
        kin_fields(read, dead);
    }
    book->births.assign(h.births, lineage_born{});
    for (lineage_born& born : book->births) {
        born_fields(read, born);
    }
    book->deaths.assign(h.deaths, lineage_death{});
    for (lineage_death& death : book->deaths) {
        death_fields(read, death);
    }
    day_book_fields(read, *days);
    return read.sound;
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
    lineage_book book;
    day_book days;
};

int32_t damaged() {
    return KIVARO_ERROR("Checkpoint file damaged");
}

bool sizes_match(const checkpoint_header& h) {
    return h.being_size == being_size && h.social_entry_size == sizeof(social_graph_entry) &&
           h.episodic_entry_size == sizeof(episodic_memory_entry) && h.land_size == sizeof(land) &&
           h.remains_size == sizeof(remains) && h.state_size == sizeof(checkpoint_state) &&
           h.ape_line_size == ape_line_bytes && h.kin_size == kin_bytes &&
           h.born_size == born_bytes && h.death_size == death_bytes && h.day_size == day_bytes;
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
    if (h->capacity != w->apes.max) {
        return KIVARO_ERROR("Checkpoint of another capacity");
    }
    // The population stays below the capacity: a birth needs a free slot.
    if (!all_zero(h->reserved, sizeof(h->reserved)) || h->apes >= h->capacity ||
        h->slots < h->apes || h->slots > h->capacity || h->script_size > script_text_limit ||
        h->births > checkpoint_day_events(h->capacity) ||
        h->deaths > checkpoint_day_events(h->capacity) || h->body_size != layout_of(*h).end) {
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

constexpr uint16_t location_limit = 32767;

bool on_island(uint16_t x, uint16_t y) {
    return x <= location_limit && y <= location_limit;
}

bool clock_sound(const uint16_t* date, uint16_t time) {
    return time < minutes_per_day && date[0] < days_per_millennium;
}

// A day's figures as a day can have them: no more than a day's minutes and hours, no more
// apes than the array holds, and no state held by more apes than were counted.
bool day_sound(const day_figures& d, uint32_t capacity) {
    if (d.date[0] >= days_per_millennium || d.minutes > minutes_per_day ||
        d.samples > minutes_per_day / 60 || d.population > capacity || d.females > d.population ||
        d.juveniles > d.population || d.sampled_apes > uint64_t{d.samples} * capacity) {
        return false;
    }
    for (uint64_t in : d.in_state) {
        if (in > d.sampled_apes) {
            return false;
        }
    }
    return true;
}

// Whether the book and the days hold what a world can: every living ape, newborn and dead
// ape numbered below the next number, which lies past the founders' (the array's slots),
// the day's events on the island within their clock, and sound days.
bool book_sound(const staged_checkpoint& staged) {
    const lineage_book& book = staged.book;
    const uint32_t next = staged.state.next_number;
    const uint32_t capacity = staged.header.capacity;
    if (next <= capacity) {
        return false;
    }
    for (uint32_t i = 0; i < staged.header.apes; i++) {
        if (book.numbers[i].ape == 0 || book.numbers[i].ape >= next ||
            book.numbers[i].sire >= next) {
            return false;
        }
    }
    for (const lineage_born& born : book.births) {
        if (born.id == 0 || born.id >= next || born.mother_id >= next || born.father_id >= next ||
            !clock_sound(born.date, born.time) || !on_island(born.x, born.y)) {
            return false;
        }
    }
    for (const lineage_death& death : book.deaths) {
        if (death.id >= next || !clock_sound(death.date, death.time) ||
            !on_island(death.x, death.y)) {
            return false;
        }
    }
    return day_sound(staged.days.today, capacity) && day_sound(staged.days.last, capacity);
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
    const uint16_t date[2] = {day, 0};
    if (!clock_sound(date, time)) {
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
        if (!on_island(location[0], location[1])) {
            return false;
        }
    }
    return book_sound(staged);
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
    staged->at = layout_of(h);
    if (body_decompress(data + sizeof(checkpoint_header), h.stored_size, staged) != 0) {
        return -1;
    }
    std::memcpy(&staged->state, staged->body.get(), sizeof(staged->state));
    bool lines_sound = false;
    try {
        lines_sound =
            lines_read(staged->body.get() + staged->at.book, h, &staged->book, &staged->days);
    } catch (const std::bad_alloc&) {
        return KIVARO_ERROR("No temporary storage memory available");
    }
    if (!lines_sound || !contents_sound(*staged)) {
        return damaged();
    }
    if (staged->state.script_loaded != 0) {
        return script_stage(w, staged);
    }
    return 0;
}

// Puts a checked checkpoint into the world.
void checkpoint_apply(world* w, staged_checkpoint* staged) {
    ape_array& g = w->apes;
    const checkpoint_header& h = staged->header;
    const checkpoint_state& s = staged->state;
    const uint8_t* body = staged->body.get();
    // A run record ends the run of the world that gives way, while it is still there.
    day_book_world_ends(w);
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
    w->rate.real_time = s.real_time;
    w->rate.last_time = s.last_time;
    w->rate.delta_cycles = s.delta_cycles;
    w->rate.count_cycles = s.count_cycles;
    ape_select_at(g, s.select);
    w->seed = s.seed;
    w->lineage = std::move(staged->book);
    w->lineage.next_number = s.next_number;
    w->cycle.honor_full.store(s.honor_full != 0);
    w->cycle.death = {ape_at(g, s.death_next), ape_at(g, s.death_selected), s.death_selected_died,
                      s.death_living};
    w->cycle.death_done = s.death_done != 0;
    w->cycle.script_branch = s.script_branch != 0;
    // The deaths the record holds were of the world that ran before.
    death_record_start(w->death_record);
    w->trace.flag.store(s.trace_on != 0);
    if (staged->program) {
        script_install(w, std::move(staged->program), std::move(staged->script));
    }
    selection_notice(g);
    day_book_world_resumed(w, staged->days);
    w->initializing.store(false);
}

} // namespace

const uint64_t checkpoint_read_limit = [] {
    checkpoint_header most{};
    most.capacity = most_slots;
    most.slots = most_slots;
    most.births = checkpoint_day_events(most_slots);
    most.deaths = checkpoint_day_events(most_slots);
    most.script_size = script_text_limit;
    return sizeof(checkpoint_header) + ZSTD_COMPRESSBOUND(layout_of(most).end);
}();

bool checkpoint_begins(const uint8_t* data, uint64_t length) {
    return data != nullptr && length >= checkpoint_magic_size &&
           std::memcmp(data, checkpoint_magic, checkpoint_magic_size) == 0;
}

int32_t checkpoint_build(world* w, std::vector<uint8_t>* file) {
    if (w->block == nullptr) {
        return -1;
    }
    const ape_array& g = w->apes;
    const lineage_book& book = w->lineage;
    // A reader refuses more events than a day can hold: a world whose days never closed
    // (its cycles run step by step) is no checkpoint.
    if (book.births.size() > checkpoint_day_events(g.max) ||
        book.deaths.size() > checkpoint_day_events(g.max)) {
        return -1;
    }
    const checkpoint_state state = state_of(w);
    const std::string empty;
    const std::string& script = state.script_loaded != 0 ? w->loaded_script_text : empty;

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
    header.ape_line_size = ape_line_bytes;
    header.kin_size = kin_bytes;
    header.capacity = g.max;
    header.apes = g.num;
    header.slots = slots_in_use(g);
    header.script_size = static_cast<uint32_t>(script.size());
    header.day_size = day_bytes;
    header.born_size = born_bytes;
    header.death_size = death_bytes;
    header.births = static_cast<uint32_t>(book.births.size());
    header.deaths = static_cast<uint32_t>(book.deaths.size());
    header.body_size = layout_of(header).end;

    std::vector<uint8_t> lines;
    const uint64_t room = ZSTD_compressBound(header.body_size);
    try {
        lines = lines_of(w, g.max);
        file->resize(sizeof(header) + room);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const span spans[] = {
        {&state, sizeof(state)},      {g.land, sizeof(land)},
        {g.remains, sizeof(remains)}, {g.beings, uint64_t{header.slots} * being_size},
        {lines.data(), lines.size()}, {script.data(), script.size()},
    };
    header.stored_size = compress_spans(spans, std::size(spans), header.body_size,
                                        file->data() + sizeof(header), room);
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

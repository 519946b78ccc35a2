#include "sim/universe/sim.h"

#include "sim/entity/ape.h"
#include "sim/entity/population.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/math.h"
#include "sim/universe/cycle.h"
#include "sim/universe/day_figures.h"
#include "sim/universe/run_record.h"

#include <chrono>
#include <cstring>
#include <new>

namespace kivaro {

namespace {

// The allocation floor: below this a block no longer holds the land, the frames and a
// population worth running.
constexpr uint32_t sim_block_floor = 75906285;

uint8_t* block_allocate(world* w, uint32_t size) {
    if (w->allocate != nullptr) {
        return w->allocate(w->allocate_context, size);
    }
    // Zeroed, so every region starts from the same bytes on every run.
    return new (std::nothrow) uint8_t[size]();
}

// Fails the start: nothing is drawn from a world that was not made.
uint8_t* init_failed(world* w) {
    w->initializing.store(false);
    KIVARO_ERROR("Initialization failed lack of memory");
    return nullptr;
}

} // namespace

int32_t sim_memory(world* w, uint32_t display_size) {
    uint32_t size = sim_block_size;
    uint8_t* memory = block_allocate(w, size);
    while (memory == nullptr) {
        size = static_cast<uint32_t>(uint64_t{size} * 3 / 4);
        if (size <= display_size + sim_block_floor) {
            break;
        }
        memory = block_allocate(w, size);
    }
    if (memory == nullptr) {
        return -1;
    }
    ape_array& apes = w->apes;
    w->block = memory;
    w->block_size = size;
    apes.land = reinterpret_cast<land*>(w->block + display_size);
    apes.remains = reinterpret_cast<remains*>(w->block + display_size + land_region_size);
    w->errors.clock.store(apes.land);
    // The apes follow the land and the remains; one display area's worth is left over
    // after them.
    uint32_t regions = land_region_size + remains_region_size;
    uint32_t apes_offset = display_size + regions;
    int64_t ape_bytes = int64_t{size} - 2 * int64_t{display_size} - regions;
    return ape_slots_prepare(apes, w->block, apes_offset, ape_bytes);
}

uint8_t* sim_init(world* w, uint32_t seed, uint32_t kind, uint32_t display_size,
                  uint32_t scratch_offset) {
    world_make_current(w);
    // A record ends the run of the world that gives way, while it is still there.
    day_book_world_ends(w);
    w->initializing.store(true);
    ape_array& apes = w->apes;
    w->seed = seed;

    if (kind == init_new) {
        sim_cycle_release_script(w);
    }

    w->rate = {seed, seed, 0, 0};

    if (kind == init_start) {
        if (w->block == nullptr && sim_memory(w, display_size) != 0) {
            return init_failed(w);
        }
        execute_init(&w->exec);
    }
    if (w->block == nullptr) {
        return init_failed(w);
    }

    // The land's seed words come from the first four draws of the world's stream.
    uint16_t local_seed[2] = {static_cast<uint16_t>(seed >> 16),
                              static_cast<uint16_t>(seed & 0xFFFF)};
    uint16_t r1 = math_random(local_seed);
    uint16_t r2 = math_random(local_seed);
    uint16_t r3 = math_random(local_seed);
    uint16_t r4 = math_random(local_seed);
    land* l = apes.land;
    l->genetics[0] = static_cast<uint16_t>((r2 << 8) | (r1 & 255));
    l->genetics[1] = static_cast<uint16_t>((r4 << 8) | (r3 & 255));

    // Emptied whole, so that nothing of an earlier world's dead stays in the block.
    std::memset(apes.remains, 0, sizeof(*apes.remains));
    lineage_reset(&w->lineage, apes.max);
    // A new world's record starts with no deaths.
    death_record_start(w->death_record);

    l->time = 0;
    l->date[0] = 30;
    l->date[1] = 0;
    land_init(l, w->block + scratch_offset, l->genetics);
    weather_init(l);

    // Each founder starts three draws further along the world's stream.
    apes.num = 0;
    uint32_t founders = apes.max / 4;
    for (uint32_t d = 0; d < founders;) {
        (void)math_random(local_seed);
        (void)math_random(local_seed);
        (void)math_random(local_seed);
        if (ape_create(&apes.beings[d], nullptr, l, apes.beings, d, local_seed) != 0) {
            break; // its slot is cleared with the others past the founders
        }
        apes.num++;
        d = apes.num;
    }
    // The slots past the founders hold nothing of an earlier world.
    if (apes.num < apes.max) {
        std::memset(&apes.beings[apes.num], 0, uint64_t{apes.max - apes.num} * being_size);
    }
    apes.select = apes.num > 0 ? &apes.beings[0] : nullptr;
    selection_notice(apes);
    day_book_world_made(w);

    w->initializing.store(false);
    return w->block;
}

uint32_t sim_clock_seed() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const uint64_t ticks =
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    return static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32);
}

void sim_close(world* w) {
    run_record_close(w);
    // The workers are joined before the block goes: none may outlive the apes.
    execute_close(&w->exec);
    sim_cycle_release_script(w);
    w->errors.clock.store(nullptr);
    delete[] w->block;
    w->block = nullptr;
    w->block_size = 0;
    w->apes = ape_array{};
    w->rate = sim_cycle_rate{};
}

} // namespace kivaro

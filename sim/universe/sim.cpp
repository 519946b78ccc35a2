#include "sim/universe/sim.h"

#include "sim/entity/ape.h"
#include "sim/entity/population.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/execute.h"
#include "sim/kivaro/math.h"

#include <atomic>
#include <cstring>
#include <new>

namespace kivaro {

namespace {

// The allocation floor: below this a block no longer holds the land, the frames and a
// population worth running.
constexpr uint32_t sim_block_floor = 75906285;

simulation_group group;
uint8_t* block = nullptr;
uint32_t block_size = 0;
std::atomic<bool> initializing{false};

uint8_t* block_allocate(uint32_t size) {
    // Zeroed, so every region starts from the same bytes on every run.
    return new (std::nothrow) uint8_t[size]();
}

} // namespace

simulation_group* sim_group() {
    return &group;
}

uint8_t* sim_block() {
    return block;
}

bool sim_initializing() {
    return initializing.load();
}

int32_t sim_memory(uint32_t display_size) {
    uint32_t size = sim_block_size;
    uint8_t* memory = block_allocate(size);
    while (memory == nullptr) {
        size = static_cast<uint32_t>(uint64_t{size} * 3 / 4);
        if (size <= display_size + sim_block_floor) {
            break;
        }
        memory = block_allocate(size);
    }
    if (memory == nullptr) {
        return -1;
    }
    block = memory;
    block_size = size;
    group.land = reinterpret_cast<land*>(block + display_size);
    group.remains = reinterpret_cast<remains*>(block + display_size + land_region_size);
    error_set_land(group.land);
    // The apes follow the land and the remains; one display area's worth is left over
    // after them.
    uint32_t regions = land_region_size + remains_region_size;
    uint32_t apes_offset = display_size + regions;
    int64_t ape_bytes = int64_t{size} - 2 * int64_t{display_size} - regions;
    return ape_slots_prepare(&group, block, apes_offset, ape_bytes);
}

uint8_t* sim_init(uint32_t seed, uint32_t kind, uint32_t display_size, uint32_t scratch_offset) {
    initializing.store(true);

    group.delta_cycles = 0;
    group.count_cycles = 0;
    group.real_time = seed;
    group.last_time = seed;

    if (kind == init_start) {
        if (block == nullptr && sim_memory(display_size) != 0) {
            return nullptr;
        }
        execute_init();
    }
    if (block == nullptr) {
        return nullptr;
    }

    // The land's seed words come from the first four draws of the world's stream.
    uint16_t local_seed[2] = {static_cast<uint16_t>(seed >> 16),
                              static_cast<uint16_t>(seed & 0xFFFF)};
    uint16_t r1 = math_random(local_seed);
    uint16_t r2 = math_random(local_seed);
    uint16_t r3 = math_random(local_seed);
    uint16_t r4 = math_random(local_seed);
    land* l = group.land;
    l->genetics[0] = static_cast<uint16_t>((r2 << 8) | (r1 & 255));
    l->genetics[1] = static_cast<uint16_t>((r4 << 8) | (r3 & 255));

    group.remains->count = 0;
    group.remains->next = 0;

    l->time = 0;
    l->date[0] = 30;
    l->date[1] = 0;
    land_init(l, block + scratch_offset, l->genetics);
    weather_init(l);

    // Each founder starts three draws further along the world's stream.
    group.num = 0;
    uint32_t founders = group.max / 4;
    for (uint32_t d = 0; d < founders;) {
        (void)math_random(local_seed);
        (void)math_random(local_seed);
        (void)math_random(local_seed);
        if (ape_create(&group.beings[d], nullptr, l, group.beings, d, local_seed) != 0) {
            std::memset(&group.beings[d], 0, being_size);
            break;
        }
        group.num++;
        d = group.num;
    }
    group.select = group.num > 0 ? &group.beings[0] : nullptr;
    selection_notice(&group);

    initializing.store(false);
    return block;
}

void sim_close() {
    // The workers are joined before the block goes: none may outlive the apes.
    execute_close();
    error_set_land(nullptr);
    delete[] block;
    block = nullptr;
    block_size = 0;
    group = simulation_group{};
}

} // namespace kivaro

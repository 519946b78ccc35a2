// The simulation block and the container's lifecycle: new worlds and shutdown.
//
// The whole simulation lives in one block allocated once, at start: the two frame
// buffers, the land, the ring of recent deaths and the ape array.  A new world reuses
// the block and the workers.  The region offsets below are the block's layout.
#pragma once

#include "sim/entity/group.h"

#include <cstdint>

namespace kivaro {

constexpr uint32_t sim_block_size = 89790285;
constexpr uint32_t display_area_size = 4194304;
constexpr uint32_t terrain_frame_offset = 0;
constexpr uint32_t map_frame_offset = 3145728;
constexpr uint32_t frame_bytes = 262144; // 512 × 512
constexpr uint32_t land_region_size = 36306956;
constexpr uint32_t remains_region_size = 1028;

enum sim_init_kind : uint32_t { init_new = 1, init_start = 2 };

// The one container.
simulation_group* sim_group();

// --- lifecycle ---

// Allocates the block and carves its regions; 0 on success.
int32_t sim_memory(uint32_t display_size);
// Makes a world from `seed`; the first call (`init_start`) allocates the block and starts
// the workers.  Returns the block's address, or none on failure.
uint8_t* sim_init(uint32_t seed, uint32_t kind, uint32_t display_size, uint32_t scratch_offset);
// Stops the workers, releases a loaded script and frees the block.
void sim_close();

// The block, or none before the first start and after `sim_close`.
uint8_t* sim_block();
// Set while a world is being made; drawing is skipped meanwhile.
bool sim_initializing();

} // namespace kivaro

// The simulation block and a world's lifecycle: new worlds and shutdown.
//
// The whole simulation lives in one block allocated once, at start: the two frame
// buffers, the land, the ring of recent deaths and the ape array.  A new world reuses
// the block and the workers.  The region offsets below are the block's layout.
#pragma once

#include "sim/universe/world.h"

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

// --- lifecycle ---

// Allocates the block and carves its regions; 0 on success.
int32_t sim_memory(world* w, uint32_t display_size);
// Makes a world from `seed` and makes it current; the first call (`init_start`)
// allocates the block and starts the workers.  Returns the block's address, or none after
// reporting "Initialization failed lack of memory".
uint8_t* sim_init(world* w, uint32_t seed, uint32_t kind, uint32_t display_size,
                  uint32_t scratch_offset);
// A seed from the system clock, for a world whose seed the user did not choose.
uint32_t sim_clock_seed();

// Stops the workers, releases a loaded script and frees the block.  The world can be
// started again.
void sim_close(world* w);

} // namespace kivaro

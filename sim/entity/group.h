// The simulation container: the one global record that points into the simulation block.
//
// It is defined on the beings floor because the ape lookups and passes take it; the
// block, its lifecycle and the cycle belong to the universe floor (sim/universe/sim.h).
#pragma once

#include "sim/entity/being.h"
#include "sim/kivaro/land.h"

#include <cstdint>

namespace kivaro {

constexpr int remains_entries = 256;

// The live feed of remembered events (sim/entity/episodic.h); none while the feed is off.
struct episodic_feed;

// The places of the last 256 deaths.  Its 1,028 bytes are a region of the block.
struct remains {
    struct {
        uint16_t x;
        uint16_t y;
    } location[remains_entries];
    uint16_t count; // entries in use, 0..256
    uint16_t next;  // index written next, 0..255
};
static_assert(sizeof(remains) == 1028);

struct simulation_group {
    kivaro::land* land;
    kivaro::remains* remains;
    being* beings;
    being* select;      // the selected ape, or none
    uint32_t num;       // living apes, packed at the front of `beings`
    uint32_t max;       // capacity of the ape array
    uint32_t real_time; // wall-clock ticks of 1/60 second
    uint32_t last_time;
    int32_t delta_cycles;
    int32_t count_cycles;
    episodic_feed* feed; // where stored events are reported, or none
};

} // namespace kivaro

// The simulation container: the record every pass receives, pointing into its world's
// simulation block.
//
// It is defined on the beings floor because the ape lookups and passes take it; the
// world that owns it, the block, its lifecycle and the cycle belong to the universe floor
// (sim/universe/world.h).
#pragma once

#include "sim/entity/being.h"
#include "sim/kivaro/land.h"

#include <cstdint>

namespace kivaro {

constexpr int remains_entries = 256;

struct executor;
// The live feed of remembered events (sim/entity/episodic.h); none while the feed is off.
struct episodic_feed;
// Keeps the death pass's compaction and console reports apart (sim/entity/death.h).
struct population_guard;
// Who each ape's parents were, and whose remains lie where (sim/entity/lineage.h).
struct lineage_book;
// A growable text (sim/kivaro/text_buffer.h).
struct text_buffer;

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
    // Owned by the world, not the block: never saved.
    executor* exec;               // the workers the passes are posted to, or none: inline
    population_guard* population; // or none: nothing to keep apart
    lineage_book* lineage;        // or none: nobody's parents are kept
    // Where the death pass writes one line per ape that dies (sim/entity/death.h), or
    // none: no record is kept.
    text_buffer* death_record;
};

// The selected ape as an index into `beings`, or -1 when none is selected; and back.  The
// selection is saved and restored as this index.
int32_t group_select_index(const simulation_group* group);
void group_select_at(simulation_group* group, int32_t index);

} // namespace kivaro

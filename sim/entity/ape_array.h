// The ape array, and the context every pass receives, pointing into its world's
// simulation block.
//
// They are defined on the beings floor because the ape lookups and passes take them; the
// world that owns them, the block, its lifecycle and the cycle belong to the universe
// floor (sim/universe/world.h).
#pragma once

#include "sim/entity/being.h"
#include "sim/kivaro/land.h"

#include <cstdint>
#include <vector>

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

// The first ape of every name, for a pass in which no ape is born, named or dies:
// `ape_find_by_name` then looks a name up at once rather than reading every record.  An
// open-addressed table of (first-name value | family-name value << 16) keys; `apes` holds
// the ape's index + 1, 0 for an empty place.
struct ape_name_index {
    std::vector<uint32_t> names; // each ape's key, in array order
    std::vector<uint32_t> keys;
    std::vector<uint32_t> apes;
    uint32_t mask = 0;
};

// A move of the ape in `slot` away from `before` (a packed place, `ape_place_of`).
struct ape_place_move {
    uint32_t slot;
    uint32_t before;
};

// What lives in the simulation block: the land, the remains ring and the apes, with the
// selection and the count.  The world owns one; the passes reach it through their
// `pass_context`.
struct ape_array {
    kivaro::land* land = nullptr;
    kivaro::remains* remains = nullptr;
    being* beings = nullptr;
    being* select = nullptr; // the selected ape, or none
    uint32_t num = 0;        // living apes, packed at the front of `beings`
    uint32_t max = 0;        // capacity of the ape array
};

// What one step of the cycle hands its passes: the apes, and the parts of the world a pass
// writes beside them.  The world builds one on the stack for each step and never keeps it
// (sim/universe/world.h, `world_pass_context`); none of it is saved.
struct pass_context {
    ape_array& apes;
    executor* exec = nullptr;               // the workers the passes are posted to, or none: inline
    episodic_feed* feed = nullptr;          // where stored events are reported, or none
    population_guard* population = nullptr; // or none: nothing to keep apart
    lineage_book* lineage = nullptr;        // or none: nobody's parents are kept
    // Where the death pass writes one line per ape that dies (sim/entity/death.h), or
    // none: no record is kept.
    text_buffer* death_record = nullptr;
    // While the being cycle or the drives run, the place of every ape, packed by
    // `ape_place_of`, kept up to date as the pass moves apes (`ape_place_moved`): so that a
    // search over all apes reads four bytes of one short array for each, not a record
    // 69 KB from the last.  None at any other time.
    uint32_t* places = nullptr;
    // While the being cycle's look-ahead stands (sim/entity/being_cycle.h), every move of a
    // place is also noted here with the place it left, so that a look-ahead taken before
    // the move can be checked against it.  None at any other time.
    std::vector<ape_place_move>* place_moves = nullptr;
    // While a pass that names nobody runs with it (the social space), the first ape of
    // every name.  None at any other time.
    const ape_name_index* names = nullptr;
};

// The key of a name in an `ape_name_index`.
inline uint32_t ape_name_key(uint16_t first_value, uint16_t family_value) {
    return uint32_t{first_value} | (uint32_t{family_value} << 16);
}

// Builds the table from `index.names`, the first of equal keys kept.
void ape_name_index_build(ape_name_index* index);

// The index of the first ape with this key, or -1.
int32_t ape_name_index_find(const ape_name_index* index, uint32_t key);

// An ape's place as the being cycle keeps it: x in the low half, y in the high.
inline uint32_t ape_place_of(const being* ape) {
    return uint32_t{ape->location[0]} | (uint32_t{ape->location[1]} << 16);
}

// Every writer of an ape's place during the being cycle calls this after the write.
inline void ape_place_moved(const pass_context& pass, const being* ape) {
    if (pass.places != nullptr) {
        auto slot = static_cast<uint32_t>(ape - pass.apes.beings);
        if (pass.place_moves != nullptr) {
            pass.place_moves->push_back({slot, pass.places[slot]});
        }
        pass.places[slot] = ape_place_of(ape);
    }
}

// The selected ape as an index into `beings`, or -1 when none is selected; and back.  A
// checkpoint keeps the selection as this index; a saved world keeps none, and the first
// ape is selected when it is opened.
int32_t ape_select_index(const ape_array& apes);
void ape_select_at(ape_array& apes, int32_t index);

} // namespace kivaro

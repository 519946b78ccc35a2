// Feeds arbitrary bytes to the simulation file loader of a running world, the way an open
// hands it a file's text.  A load that fails must say why and leave the world as it was;
// a load that succeeds must save and open again to the same text (save, open, save gives
// the same file).  The world is made once; each input starts from the world the last
// successful load left.
// No input may crash, read or write outside memory, or hit undefined behaviour.
#include "fuzz_input.h"
#include "fuzz_world.h"

#include "sim/entity/being.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"
#include "sim/universe/world.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kivaro;

constexpr uint32_t watched_apes = 4; // records compared after a refused load
constexpr uint32_t land_file_bytes = offsetof(land, tide_level);

// What a refused load must leave alone: the population, the land's stored fields and the
// records of the first apes.
struct world_snapshot {
    uint32_t num = 0;
    std::vector<uint8_t> bytes;

    void take(const world* w) {
        num = w->apes.num;
        const auto* l = reinterpret_cast<const uint8_t*>(w->apes.land);
        const auto* apes = reinterpret_cast<const uint8_t*>(w->apes.beings);
        bytes.assign(l, l + land_file_bytes);
        bytes.insert(bytes.end(), apes, apes + watched_apes * sizeof(being));
    }
    bool same(const world* w) const {
        world_snapshot now;
        now.take(w);
        return now.num == num && now.bytes == bytes;
    }
};

std::string built(world* w) {
    text_buffer_owner text(simulation_file_build(w));
    if (!text) {
        __builtin_trap();
    }
    return std::string(reinterpret_cast<const char*>(text->data), text->cursor);
}

// Opens the saved text of `w` in `w` again.
void reopen(world* w, const std::string& text) {
    text_buffer_owner buffer(text_buffer_create());
    if (!buffer ||
        text_buffer_append_bytes(buffer.get(), reinterpret_cast<const uint8_t*>(text.data()),
                                 static_cast<uint32_t>(text.size())) != 0 ||
        simulation_file_load(w, buffer.get()) != 0) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    world* w = fuzz_world();
    static world_snapshot before;
    before.take(w);
    // The loader takes the buffer as filled from a file and makes it readable itself.
    text_buffer_owner buffer = fuzz_input(data, size, false);
    if (!buffer) {
        return 0;
    }
    const int32_t result = simulation_file_load(w, buffer.get());
    if (result != 0) {
        if (error_count() == 0 || !before.same(w)) {
            __builtin_trap();
        }
        return 0;
    }
    const std::string saved = built(w);
    reopen(w, saved);
    if (built(w) != saved) {
        __builtin_trap();
    }
    return 0;
}

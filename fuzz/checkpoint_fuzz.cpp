// Feeds arbitrary bytes to the checkpoint reader of a running world.  A resume that fails
// must say why and leave the world as it was; one that succeeds must checkpoint and
// resume again to the same file.  The world is made once; each input starts from the
// world the last successful resume left.
//
// The first byte of an input says what the rest is:
//   0: a whole file, as it is;
//   1: a whole file, its checksum made right, so that the checks behind it are reached;
//   2: changes to a real checkpoint of the world, five bytes each (an offset, low byte
//      first, whose top bit set means anywhere in the file and clear means in the header,
//      and a byte to change it by), the checksum then made right;
//   3: the same changes, the checksum left as it was.
// No input may crash, read or write outside memory, or hit undefined behaviour.
#include "fuzz_world.h"

#include "sim/kivaro/error.h"
#include "sim/universe/checkpoint.h"
#include "sim/universe/sim.h"
#include "sim/universe/world.h"

#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace kivaro;

// The world's block from the land to the end of the apes, its counts and selection, its
// lineage book and script, as one digest.
uint64_t world_digest(const world* w) {
    const simulation_group& g = w->group;
    const auto* first = reinterpret_cast<const uint8_t*>(g.land);
    const auto* end = reinterpret_cast<const uint8_t*>(g.beings + g.max);
    const int64_t fields[] = {g.num,
                              g.real_time,
                              g.last_time,
                              g.delta_cycles,
                              g.count_cycles,
                              group_select_index(&g),
                              w->trace.flag.load()};
    uint64_t digest = XXH3_64bits(first, static_cast<size_t>(end - first));
    digest = XXH3_64bits_withSeed(fields, sizeof(fields), digest);
    digest = XXH3_64bits_withSeed(w->lineage.apes.data(),
                                  w->lineage.apes.size() * sizeof(ape_parents), digest);
    return XXH3_64bits_withSeed(w->loaded_script_text.data(), w->loaded_script_text.size(), digest);
}

std::vector<uint8_t> built(world* w) {
    std::vector<uint8_t> file;
    if (checkpoint_build(w, &file) != 0) {
        __builtin_trap();
    }
    return file;
}

// A real checkpoint of the world as it was made.
const std::vector<uint8_t>& first_checkpoint(world* w) {
    static const std::vector<uint8_t> file = built(w);
    return file;
}

// The input as the file to resume.
std::vector<uint8_t> file_of(world* w, const uint8_t* data, size_t size) {
    const uint8_t mode = data[0] & 3;
    data++;
    size--;
    if (mode <= 1) {
        std::vector<uint8_t> file(data, data + size);
        if (mode == 1) {
            checkpoint_seal(file.data(), file.size());
        }
        return file;
    }
    std::vector<uint8_t> file = first_checkpoint(w);
    for (size_t at = 0; at + 5 <= size; at += 5) {
        uint32_t offset = 0;
        std::memcpy(&offset, data + at, sizeof(offset));
        const uint64_t room = (offset & 0x80000000u) != 0 ? file.size() : sizeof(checkpoint_header);
        file[(offset & 0x7FFFFFFFu) % room] ^= data[at + 4];
    }
    if (mode == 2) {
        checkpoint_seal(file.data(), file.size());
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    world* w = fuzz_world();
    const std::vector<uint8_t> file = file_of(w, data, size);
    // The world changes only with a successful resume.
    static uint64_t digest = world_digest(w);
    // The reader reports into the world's own list.
    error_clear();
    const int32_t result = checkpoint_resume(w, file.data(), file.size());
    if (result != 0) {
        if (error_count(&w->errors) == 0 || world_digest(w) != digest) {
            __builtin_trap();
        }
        return 0;
    }
    const std::vector<uint8_t> again = built(w);
    if (checkpoint_resume(w, again.data(), again.size()) != 0 || built(w) != again) {
        __builtin_trap();
    }
    digest = world_digest(w);
    return 0;
}

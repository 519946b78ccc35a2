// Feeds arbitrary bytes to the checkpoint reader of a running world.  A resume that fails
// must say why and leave the world as it was (its block, its lineage book, its day figures
// and its script); one that succeeds must checkpoint and resume again to the same file.
// The world is made once and lives three minutes at noon, a birth and two deaths in them,
// so that its checkpoint holds lines of the day's events and the figures of a day
// running; each input starts from the world the last successful resume left.
//
// The first byte of an input says what the rest is:
//   0: a whole file, as it is;
//   1: a whole file, its checksum made right, so that the checks behind it are reached;
//   2: changes to a real checkpoint of the world after its three minutes, five bytes
//      each (an offset, low byte first, whose top bit set means anywhere in the file and
//      clear means in the header, and a byte to change it by), the checksum then made
//      right;
//   3: the same changes, the checksum left as it was.
// No input may crash, read or write outside memory, or hit undefined behaviour.
#include "fuzz_world.h"

#include "sim/entity/genetics.h"
#include "sim/entity/social.h"
#include "sim/kivaro/error.h"
#include "sim/universe/checkpoint.h"
#include "sim/universe/cycle.h"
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
// seed and script, as one digest.
uint64_t world_digest(const world* w) {
    const ape_array& g = w->apes;
    const auto* first = reinterpret_cast<const uint8_t*>(g.land);
    const auto* end = reinterpret_cast<const uint8_t*>(g.beings + g.max);
    const int64_t fields[] = {g.num,
                              w->rate.real_time,
                              w->rate.last_time,
                              w->rate.delta_cycles,
                              w->rate.count_cycles,
                              ape_select_index(g),
                              w->trace.flag.load(),
                              w->seed};
    uint64_t digest = XXH3_64bits(first, static_cast<size_t>(end - first));
    digest = XXH3_64bits_withSeed(fields, sizeof(fields), digest);
    return XXH3_64bits_withSeed(w->loaded_script_text.data(), w->loaded_script_text.size(), digest);
}

// What a refused resume must leave as it was.
struct world_kept {
    uint64_t digest;
    lineage_book book;
    day_book days;
};

world_kept kept_of(const world* w) {
    return {world_digest(w), w->lineage, w->days};
}

bool same(const world* w, const world_kept& kept) {
    return world_digest(w) == kept.digest && w->lineage == kept.book && w->days == kept.days;
}

std::vector<uint8_t> built(world* w) {
    std::vector<uint8_t> file;
    if (checkpoint_build(w, &file) != 0) {
        __builtin_trap();
    }
    return file;
}

// The world's first minutes at noon: the first female founder is due by the first male
// and gives birth, and two apes come to the end of their energy.  (A longer life fills
// the brains, and a checkpoint of them compresses and resumes more slowly.)
void first_minutes(world* w) {
    ape_array* g = &w->apes;
    being* mother = nullptr;
    being* father = nullptr;
    for (uint32_t i = 0; i < g->num; i++) {
        being* ape = &g->beings[i];
        being*& parent = genome_female(ape->genetics) ? mother : father;
        if (parent == nullptr) {
            parent = ape;
        }
    }
    social_conceive(mother, father, world_pass_context(w));
    mother->date_of_conception[0] = static_cast<uint16_t>(g->land->date[0] - 2);
    g->land->time = 720;
    g->beings[5].stored_energy = 0;
    g->beings[6].stored_energy = 0;
    for (int i = 0; i < 3; i++) {
        sim_cycle(w);
    }
}

// A real checkpoint of the world after its first minutes.
const std::vector<uint8_t>& first_checkpoint(world* w) {
    static const std::vector<uint8_t> file = [w] {
        first_minutes(w);
        return built(w);
    }();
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
    first_checkpoint(w); // the world's first minutes, before anything is kept of it
    const std::vector<uint8_t> file = file_of(w, data, size);
    // The world changes only with a successful resume.
    static world_kept kept = kept_of(w);
    // The reader reports into the world's own list.
    error_clear();
    const int32_t result = checkpoint_resume(w, file.data(), file.size());
    if (result != 0) {
        if (error_count(&w->errors) == 0 || !same(w, kept)) {
            __builtin_trap();
        }
        return 0;
    }
    const std::vector<uint8_t> again = built(w);
    if (checkpoint_resume(w, again.data(), again.size()) != 0 || built(w) != again) {
        __builtin_trap();
    }
    kept = kept_of(w);
    return 0;
}

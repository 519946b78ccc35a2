/*
 * Fills new ape records and answers questions about existing ones: names, lookups by name, state
 * words and ages. Creation clears the slot, sets up the ape's own random stream and then draws
 * from it in a fixed order, so an added, dropped or moved draw changes what follows for the same
 * seed. Founders and newborns share that path and part over the seed, the place, the genome, the
 * name and the body size. Names are read from entry 0 of the ape's social graph. The lookup by
 * name values scans the living apes unless the pass supplies a prebuilt hash table.
 */
#include "sim/entity/ape.h"

#include "sim/entity/braincode.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/names.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/math.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace kivaro {

namespace {

constexpr uint8_t relationship_self = 1;
constexpr uint8_t friend_foe_neutral = 127;
constexpr uint8_t preference_neutral = 127;
constexpr uint16_t affect_neutral = 16384;
constexpr uint16_t brain_state_creation[6] = {86, 501, 73, 171, 0, 146};
constexpr uint16_t founder_height = 2000;
constexpr uint16_t founder_mass = 100;

// Indexed by a bit's distance from state_hungry, so the order must follow the state bits.
const char* const state_words[] = {
    "Hungry",   "Swimming", "Eating",   "Moving",        "Speaking",
    "Shouting", "Grooming", "Suckling", "Showing Force", "Attacking",
};

// The counts passed here are part of the ape's stream: changing one shifts each later draw, and a
// given seed then makes a different ape.
void discard_draws(uint16_t* seed, int n) {
    for (int i = 0; i < n; i++) {
        (void)math_random(seed);
    }
}

// The result of the n-th of n draws.
uint16_t nth_draw(uint16_t* seed, int n) {
    discard_draws(seed, n - 1);
    return math_random(seed);
}

// Changes only the ASCII letters A to Z, whatever the locale; other bytes stay as they are.
void lower_case(char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        if (text[i] >= 'A' && text[i] <= 'Z') {
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
        }
    }
}

// Each probe takes 14 draws: 4 for the type, 1 for the frequency, 4 for the address, 1 for the
// position and 4 for the offset.
void create_probes(being* ape) {
    // Drawn in the order type, frequency, address, position, offset.
    for (brainprobe& probe : ape->brainprobe) {
        // An odd draw gives type 0, an even one type 1.
        probe.type = (nth_draw(ape->seed, 4) & 1) ? 0 : 1;
        // The range is 1 to 16, never 0: a draw of 35 leaves 3 and gives 4.
        probe.frequency = static_cast<uint8_t>(math_random(ape->seed) % 16 + 1);
        probe.address = static_cast<uint8_t>(nth_draw(ape->seed, 4));
        probe.position = static_cast<uint8_t>(math_random(ape->seed));
        probe.offset = static_cast<uint8_t>(nth_draw(ape->seed, 4));
        probe.state = 0;
    }
}

// Each attempt costs two draws, so the land decides how far the stream has moved when the genome
// is drawn. If all the attempts find water, the last pair is kept and the founder starts there.
void place_founder(being* ape, const land* l) {
    discard_draws(ape->seed, 3);
    uint16_t x = 0;
    uint16_t y = 0;
    for (int attempt = 0; attempt < location_attempts; attempt++) {
        x = math_random(ape->seed) & 32767;
        y = math_random(ape->seed) & 32767;
        // Places run from 0 to 32767 and a map cell is 64 units wide, so x = 6400 lies in column
        // 100. A cell exactly at tide level counts as dry.
        if (l->topography[(y >> 6) * map_dimension + (x >> 6)] >= l->tide_level) {
            break;
        }
    }
    ape->location[0] = x;
    ape->location[1] = y;
}

// Takes 28 draws from the ape's seed (4, 7, 4, 10 and 3). They seed two invented parents, whose
// genomes are then combined into the founder's own, as a conception would.
void create_founder_genome(being* ape, const being* beings, uint32_t count) {
    uint16_t genome_seed[2];
    uint32_t mother_genome[genome_words];
    uint32_t father_genome[genome_words];
    genome_seed[0] = nth_draw(ape->seed, 4);
    genome_seed[1] = nth_draw(ape->seed, 7);
    genome_random(genome_seed, mother_genome, 0);
    genome_seed[0] = nth_draw(ape->seed, 4);
    genome_seed[1] = nth_draw(ape->seed, 10);
    genome_random(genome_seed, father_genome, 1);
    discard_draws(ape->seed, 3);
    genome_conceive(genome_seed, beings, count, ape->genetics, mother_genome, father_genome);
}

void create_founder(being* ape, const land* l, const being* beings, uint32_t count) {
    place_founder(ape, l);
    create_founder_genome(ape, beings, count);
    (void)ape_choose_name(ape, beings, count, 0, 0);
    // Gives 16384 to 49151, the middle half of the 16-bit range, so the sum cannot overflow.
    uint16_t social_x = (math_random(ape->seed) & 32767) + 16384;
    ape->social_x = social_x;
    ape->social_nx = social_x;
    uint16_t social_y = (math_random(ape->seed) & 32767) + 16384;
    ape->social_y = social_y;
    ape->social_ny = social_y;
    ape->date_of_birth[0] = 0;
    ape->date_of_birth[1] = 0;
}

void create_newborn(being* ape, const being* mother, const land* l, const being* beings,
                    uint32_t count) {
    ape->location[0] = mother->location[0];
    ape->location[1] = mother->location[1];
    // Replaces the direction ape_create has already drawn; that draw still counts in the stream.
    ape->direction_facing = mother->direction_facing;
    discard_draws(ape->seed, 1);
    ape->social_x = mother->social_x;
    ape->social_nx = mother->social_x;
    ape->social_y = mother->social_y;
    ape->social_ny = mother->social_y;
    // The genome was settled before birth and is only copied here, so unlike a founder's it costs
    // no draws.
    std::memcpy(ape->genetics, mother->fetal_genetics, sizeof(ape->genetics));
    ape->honor = mother->honor;
    (void)ape_choose_name(ape, beings, count, ape_family_name_code(mother), mother->father_name[1]);
    ape->date_of_birth[0] = l->date[0];
    ape->date_of_birth[1] = l->date[1];
}

} // namespace

int32_t ape_create(being* slot, being* mother, const land* l, const being* beings, uint32_t count,
                   const uint16_t* founder_seed) {
    // The brain, social graph and episodic memory are part of the record, so only a
    // missing record lacks them.
    if (slot == nullptr) {
        return KIVARO_ERROR("Social memory not available");
    }
    // Checked before anything is written, so a refused creation leaves the slot as it was.
    if (l == nullptr || (mother == nullptr && founder_seed == nullptr)) {
        return KIVARO_ERROR("No correct being interface provided");
    }
    bool founder = (mother == nullptr);

    // Wipes the slot, so the mother must be another record: her fields are read further down.
    std::memset(slot, 0, sizeof(being));
    slot->goal[0] = 0;
    std::memset(slot->learned_preference, preference_neutral, sizeof(slot->learned_preference));
    // Runs while the seed is still (0, 0): every ape starts with the same shapes.
    immune_init(slot);
    std::memset(slot->attention, 0, sizeof(slot->attention));

    if (founder) {
        slot->generation_min = 0;
        slot->generation_max = 0;
    } else {
        // Counted from the mother's child generation fields, not from her own generation_min and
        // generation_max.
        slot->generation_min = static_cast<uint16_t>(mother->child_generation_min + 1);
        slot->generation_max = static_cast<uint16_t>(mother->child_generation_max + 1);
    }
    slot->child_generation_min = 0;
    slot->child_generation_max = 0;

    if (founder) {
        slot->seed[0] = founder_seed[0];
        slot->seed[1] = founder_seed[1];
        discard_draws(slot->seed, 6);
    } else {
        (void)math_random(mother->seed);
        // The draw just made advances the mother's own seed, which is why she is not const, and
        // moves her stream on between births. The second seed word is then replaced twice, by her
        // first word and by the time of day, with draws between to mix each in.
        slot->seed[0] = mother->seed[0];
        slot->seed[1] = mother->seed[1];
        discard_draws(slot->seed, 3);
        slot->seed[1] = mother->seed[0];
        discard_draws(slot->seed, 3);
        slot->seed[1] = l->time;
        discard_draws(slot->seed, 3);
    }
    discard_draws(slot->seed, 3);

    // Must come before the braincode and the name are written, since it zeroes the entry 0 that
    // holds both.
    ape_memory_init(slot);

    // Both are entry 0 at creation: the second fill is the program that stays.
    braincode_fill(slot, slot->social[slot->attention[0] % social_size].braincode);
    braincode_fill(slot, slot->social[0].braincode);

    for (uint8_t& reg : slot->braincode_register) {
        reg = static_cast<uint8_t>(nth_draw(slot->seed, 4));
    }
    create_probes(slot);
    slot->direction_facing = static_cast<uint8_t>(math_random(slot->seed));

    if (founder) {
        create_founder(slot, l, beings, count);
    } else {
        create_newborn(slot, mother, l, beings, count);
    }

    slot->stored_energy = ape_creation_energy;
    if (founder) {
        slot->height = founder_height;
        slot->mass = founder_mass;
    } else {
        discard_draws(slot->seed, 3);
        // Reads the seed words themselves after three draws. Height falls in 2000 to 65534 and
        // mass in 100 to 6999, both within 16 bits: a seed word of 65000 leaves 1465 and gives a
        // height of 3465.
        slot->height = static_cast<uint16_t>(slot->seed[0] % 63535 + 2000);
        slot->mass = static_cast<uint16_t>(slot->seed[1] % 6900 + 100);
    }
    slot->crowding = 1;
    std::memcpy(slot->brain_state, brain_state_creation, sizeof(slot->brain_state));
    physiology_init(slot);
    return 0;
}

// The clearing has to come first, as the neutral values are not zero and would be lost. Entry 0's
// names and braincode are zeroed too, so on a living ape the caller must restore them.
void ape_memory_init(being* ape) {
    std::memset(ape->social, 0, sizeof(ape->social));
    std::memset(ape->episodic, 0, sizeof(ape->episodic));
    for (episodic_memory_entry& episode : ape->episodic) {
        episode.affect = affect_neutral;
    }
    ape->social[0].relationship = relationship_self;
    for (social_graph_entry& entry : ape->social) {
        entry.friend_foe = friend_foe_neutral;
        entry.entity_type = 0;
    }
}

uint16_t ape_first_name_code(const being* ape) {
    return ape == nullptr ? 0 : ape->social[0].first_name[1];
}

uint16_t ape_family_name_code(const being* ape) {
    return ape == nullptr ? 0 : ape->social[0].family_name[1];
}

// Works in 32 bits so that a shortfall shows as a negative number: 50 less 80 is -30 and is stored
// as 0. Only the lower end is clamped, so the amount must not be negative.
void ape_energy_lose(being* ape, int32_t amount) {
    int32_t energy = ape->stored_energy - amount;
    ape->stored_energy = static_cast<uint16_t>(energy < 0 ? 0 : energy);
}

// No ape reads as 0 for both values, and so matches the pair 0, 0.
int32_t ape_has_name(const being* ape, uint16_t first_value, uint16_t family_value) {
    return ape_first_name_code(ape) == first_value && ape_family_name_code(ape) == family_value;
}

void ape_name_text(const being* ape, char* text) {
    if (ape == nullptr) {
        full_name_text(text, name_unknown, false, 0, 0);
        return;
    }
    uint16_t family = ape_family_name_code(ape);
    // The low byte is the first-name index; the sex is taken from the genome, not from the bits
    // above it. A family value of 197 is index A 5 and index B 3 (5 + 3 * 64).
    full_name_text(text, ape_first_name_code(ape) & 255, genome_female(ape->genetics),
                   family_index_a(family), family_index_b(family));
}

// Matches any part of the name, and the lowest array index wins. Each call builds the name of
// every ape it passes.
being* ape_find_by_text(char* text, const ape_array& apes) {
    size_t length = strnlen(text, find_text_limit);
    lower_case(text, length);
    if (length == 0) {
        return nullptr;
    }
    std::string_view query(text, length);
    char name[full_name_bytes];
    for (uint32_t i = 0; i < apes.num; i++) {
        ape_name_text(&apes.beings[i], name);
        lower_case(name, std::strlen(name));
        if (std::string_view(name).find(query) != std::string_view::npos) {
            return &apes.beings[i];
        }
    }
    return nullptr;
}

namespace {

// The mask must be a power of two less 1. The shift drops the product's lowest seven bits, which
// depend on the key's lowest seven alone.
uint32_t name_hash(uint32_t key, uint32_t mask) {
    return (key * 0x9E3779B1u >> 7) & mask;
}

} // namespace

void ape_name_index_build(ape_name_index* index) {
    uint32_t size = 16;
    // Keeps the table at most half full, so a probe always reaches an empty place and ends. For
    // 162 names the size is 512 and the mask 511.
    while (size < 2 * index->names.size()) {
        size *= 2;
    }
    index->mask = size - 1;
    index->keys.assign(size, 0);
    index->apes.assign(size, 0);
    for (uint32_t i = 0; i < index->names.size(); i++) {
        uint32_t key = index->names[i];
        uint32_t at = name_hash(key, index->mask);
        // Occupancy is judged by `apes`, never by `keys`, since 0 is also a possible key.
        while (index->apes[at] != 0 && index->keys[at] != key) {
            at = (at + 1) & index->mask;
        }
        if (index->apes[at] == 0) { // an earlier ape of the same name keeps its place
            index->keys[at] = key;
            index->apes[at] = i + 1;
        }
    }
}

int32_t ape_name_index_find(const ape_name_index* index, uint32_t key) {
    // A table that was never built has no places to probe.
    if (index->apes.empty()) {
        return -1;
    }
    for (uint32_t at = name_hash(key, index->mask); index->apes[at] != 0;
         at = (at + 1) & index->mask) {
        if (index->keys[at] == key) {
            return static_cast<int32_t>(index->apes[at] - 1);
        }
    }
    return -1;
}

// Takes the family value first, the reverse of ape_has_name and ape_name_key; both are 16-bit
// numbers, so the compiler will not notice a swap.
being* ape_find_by_name(uint16_t family_value, uint16_t first_value, const pass_context& pass) {
    if (pass.names != nullptr) {
        int32_t i = ape_name_index_find(pass.names, ape_name_key(first_value, family_value));
        // An index at or past the living count is treated as not found.
        return i >= 0 && static_cast<uint32_t>(i) < pass.apes.num ? &pass.apes.beings[i] : nullptr;
    }
    for (uint32_t i = 0; i < pass.apes.num; i++) {
        if (ape_has_name(&pass.apes.beings[i], first_value, family_value)) {
            return &pass.apes.beings[i];
        }
    }
    return nullptr;
}

void state_text(uint16_t macro_state, char* text) {
    if (macro_state == 0) {
        std::snprintf(text, state_text_bytes, "Sleeping");
        return;
    }
    size_t used = 0;
    text[0] = 0;
    int word = 0;
    // The bit and the word index advance together. A state with no bit in this range, such as
    // Awake alone, leaves the text empty.
    for (uint16_t bit = state_hungry; bit <= state_attacking; bit <<= 1, word++) {
        if (macro_state & bit) {
            // All ten words with nine separators take 98 characters, so nothing is cut off and
            // `used` stays the true length. A longer word list needs state_text_bytes checked
            // again.
            used += std::snprintf(text + used, state_text_bytes - used, "%s%s", used ? ", " : "",
                                  state_words[word]);
        }
    }
}

void selected_ape_name(const ape_array& apes, char* text) {
    if (apes.select == nullptr) {
        std::snprintf(text, full_name_bytes, "*** ALL APES DEAD ***");
    } else {
        ape_name_text(apes.select, text);
    }
}

uint32_t ape_age_days(const land* l, const being* ape) {
    // A birth one day after today gives 4294967295.
    return static_cast<uint32_t>(land_days(l->date) - land_days(ape->date_of_birth));
}

uint32_t ape_juvenile_count(const ape_array& apes) {
    uint32_t juveniles = 0;
    // The land is tested in the loop condition, so without one the count is 0. Age 29 still counts
    // and 30 does not; a birth date after today gives a huge age and is left out.
    for (uint32_t i = 0; apes.land != nullptr && i < apes.num; i++) {
        if (ape_age_days(apes.land, &apes.beings[i]) < ape_juvenile_days) {
            juveniles++;
        }
    }
    return juveniles;
}

void selection_notice(const ape_array& apes) {
    // Also when the selection has gone with the last ape: the notice then names no ape.
    if (!error_console_mode()) {
        return;
    }
    char name[full_name_bytes];
    selected_ape_name(apes, name);
    // The joined string lives until the call returns, so the pointer from c_str() holds for the
    // print only.
    error_console_print((std::string("External Action -> Watching ") + name).c_str());
}

} // namespace kivaro

// The braincode machine: runs one program for up to a few hundred instructions.
//
// Nothing here is stored between runs except what the instructions write into the apes
// and the programs; the run state (instruction counter, the attended actor, episode,
// relationship and territory, the visit counters of the episode searches) lives on the
// stack for the length of one run.

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/body.h"
#include "sim/entity/braincode.h"
#include "sim/entity/drives.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/names.h"
#include "sim/entity/social.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"

#include <cstdint>

namespace kivaro {

namespace {

// Both masks work as a modulo only because the sizes are powers of two: with 128-byte programs,
// position 130 masks to 2 inside a program but stays 130 in the shared space.
constexpr uint32_t program_mask = braincode_bytes - 1;   // instruction bytes wrap in the program
constexpr uint32_t space_mask = 2 * braincode_bytes - 1; // operands wrap in the 256-byte space

// A short backward jump is stretched to this many bytes back (eight instructions).
constexpr uint32_t jump_stretch = 24;

constexpr uint8_t high_byte = 128; // a byte at or above this is "set" for the tests and CTR
constexpr int32_t no_episode = -1;

constexpr int sen_sensors = 32;
constexpr int sen2_selectors = 25;
constexpr int sen3_sensors = 10;
constexpr int act_actions = 6;
constexpr int act3_actions = 2;
constexpr int registers = 3;
constexpr int relationship_codes = 13; // SEN2 24 picks a relationship 1..13

constexpr uint16_t state_talking = state_speaking | state_shouting;
constexpr uint8_t shout_length = 10; // cycles a new shout lasts

constexpr uint16_t goal_lapse_minutes = 1440;
constexpr uint16_t override_goal = 1; // a script's location goal keeps braincode from setting one

// SEN2 22: the item bit asked about, by A1 mod 12.
constexpr uint16_t held_items[12] = {
    item_branch,      item_twig,    item_rock,  item_shell, item_grass,     item_nut,
    item_nut_cracked, item_scraper, item_spear, item_fish,  item_bird_eggs, item_lizard_eggs,
};

// Everything a run keeps besides the apes and the programs.
struct run_state {
    const pass_context* pass;
    uint8_t* program; // positions 0..127
    uint8_t* second;  // positions 128..255
    // On an ape's own run, ape and other point to the same being, so a write through one shows
    // through the other.
    being* ape;
    being* other;
    bool own;
    bool awake;
    uint8_t actor;
    uint8_t episode;
    // Kept as a plain byte, not reduced to 1..13 at the start of a run, because it serves as a
    // search key and not as an index.
    uint8_t relationship;
    uint8_t territory;
    // A chat run may search more than 255 times, so the counters are wider than a byte.
    uint32_t visits[episodic_size];
    int32_t intention; // the episode already made into an intention in this run
    int32_t anecdote;  // the episode already told in this run
};

// One decoded instruction with its operands resolved against the address space.
struct instruction {
    uint8_t opcode;
    bool literal1;
    bool literal2;
    uint8_t b1;
    uint8_t b2;
    // a1 and a2 are live pointers into the programs and may be the same byte, so a handler that
    // writes one before reading the other can change its own operand.
    uint8_t* a1;
    uint8_t* a2;
    // v1 and v2 are copies taken at decoding, so later writes through a1 or a2 do not change them.
    uint8_t v1;
    uint8_t v2;
};

// Joins the two programs into one ring: position 140 is byte 12 of the second program, and 260
// wraps to byte 4 of the running one. Any position is accepted.
uint8_t* address(run_state& r, uint32_t position) {
    position &= space_mask;
    if (position < braincode_bytes) {
        return &r.program[position];
    }
    return &r.second[position - braincode_bytes];
}

// pc must already be below braincode_bytes, since the first byte is read without a mask;
// braincode_run masks it before each call. The operand bytes wrap inside the running program, but
// the addresses they form are relative to pc and can reach the second one: pc 120 with b1 = 20
// gives position 140.
instruction decode(run_state& r, uint32_t pc) {
    instruction in{};
    uint8_t byte0 = r.program[pc];
    in.opcode = braincode_opcode_of(byte0);
    in.literal1 = byte0 & braincode_literal_1;
    in.literal2 = byte0 & braincode_literal_2;
    in.b1 = r.program[(pc + 1) & program_mask];
    in.b2 = r.program[(pc + 2) & program_mask];
    in.a1 = address(r, pc + in.b1);
    in.a2 = address(r, pc + in.b2);
    in.v1 = in.literal1 ? in.b1 : *in.a1;
    in.v2 = in.literal2 ? in.b2 : *in.a2;
    return in;
}

// The right-hand operand of the arithmetic, MOV and the tests: A1, or b1 when either
// flag is set.
uint8_t source(const instruction& in) {
    // The second flag alone also selects b1 here, whereas v1 depends on the first flag only, so
    // the two are not interchangeable.
    return (in.literal1 || in.literal2) ? in.b1 : *in.a1;
}

uint32_t jump(uint32_t pc, uint32_t instructions) {
    // Backward jumps are written as large forward ones that wrap: from pc 30, 127 instructions
    // give 30 + 381 = 411, which masks to 27. That is only 3 bytes back, so the target becomes 30
    // - 24 = 6.
    uint32_t target = (pc + 3 * instructions) & program_mask;
    // A short backward jump, or one onto itself, lands eight instructions back: no loop
    // is shorter than that.
    if (target <= pc && pc - target < jump_stretch) {
        target = (pc - jump_stretch) & program_mask;
    }
    return target;
}

uint32_t skip_next(uint32_t pc) {
    // Six bytes are this instruction and the one after it. The result may pass the end of the
    // program, as braincode_run wraps it.
    return pc + 6;
}

// The tests skip R0 + 1 instructions.
uint32_t skip_tested(const run_state& r, uint32_t pc) {
    // With R0 = 0 one instruction is skipped (pc + 6), with R0 = 2 three are (pc + 12). R0 must
    // therefore be set before a test.
    return pc + 3 * uint32_t{r.ape->braincode_register[0]} + 6;
}

// R0 picks the probe for ACT, ACT2 and ACT3 alike, so a program that configures one probe over
// several instructions has to keep R0 unchanged modulo brainprobe_count.
brainprobe& probe(run_state& r) {
    return r.ape->brainprobe[r.ape->braincode_register[0] % brainprobe_count];
}

social_graph_entry& actor_entry(run_state& r) {
    return r.ape->social[r.actor];
}

episodic_memory_entry& episode(run_state& r) {
    return r.ape->episodic[r.episode];
}

// --- sensors ---

// A coordinate 0..32767 as 0..254: its map cell scaled to a byte.
uint8_t coordinate_byte(uint16_t coordinate) {
    // Dividing by 64 first gives the cell 0..511: 16384 is cell 256 and yields 127, and 32767 is
    // cell 511 and yields 254.
    return static_cast<uint8_t>((coordinate / 64) * 255 / 512);
}

uint8_t marked_parts(const being* b, uint16_t mark) {
    uint32_t count = 0;
    for (uint16_t part : b->inventory) {
        if (part & mark) {
            count++;
        }
    }
    return static_cast<uint8_t>(16 * count);
}

// The territory's familiarity against the best-known territory, 0..255.
uint8_t territory_share(const being* b, uint32_t index) {
    // Starting at 1 rather than 0 keeps the division below defined for a being with no familiar
    // territory, which then reads 0.
    uint32_t largest = 1;
    for (const territory_entry& t : b->territory) {
        if (t.familiarity > largest) {
            largest = t.familiarity;
        }
    }
    return static_cast<uint8_t>(uint32_t{b->territory[index].familiarity} * 255 / largest);
}

// The caller reduces the sensor to 0..31, so the default case stands for 31 alone. On an own run
// the sensors for the other being read the ape itself.
uint8_t sense(run_state& r, uint32_t sensor) {
    const being* own = r.ape;
    const being* other = r.other;
    switch (sensor) {
    case 0:
        return own->honor;
    case 1:
        return other->honor;
    case 2:
        return own->parasites;
    case 3:
        return other->parasites;
    case 4:
        return own->crowding;
    case 5:
        return static_cast<uint8_t>(family_index_a(ape_family_name_code(own)));
    case 6:
        return static_cast<uint8_t>(family_index_b(ape_family_name_code(own)));
    case 7:
        return static_cast<uint8_t>(family_index_a(ape_family_name_code(other)));
    case 8:
        return static_cast<uint8_t>(family_index_b(ape_family_name_code(other)));
    case 9:
        return own->direction_facing;
    case 10:
        return other->direction_facing;
    case 11:
        return own->velocity;
    case 12:
        // Only the low byte of the familiarity is seen: 300 reads as 44.
        return static_cast<uint8_t>(actor_entry(r).familiarity);
    case 13:
        return actor_entry(r).friend_foe;
    case 14:
        return actor_entry(r).attraction;
    case 15:
        return coordinate_byte(own->location[0]);
    case 16:
        return coordinate_byte(own->location[1]);
    case 17:
        return static_cast<uint8_t>(own->macro_state);
    case 18:
        return static_cast<uint8_t>(own->macro_state >> 8);
    case 19:
    case 20:
    case 21:
    case 22:
        return own->drives[sensor - 19];
    case 23:
        // Compares just the first nucleotide of the two genomes, so it is 0 on an own run.
        return nucleotide(own->genetics, 0) != nucleotide(other->genetics, 0) ? 255 : 0;
    case 24:
        return genome_female(other->genetics) ? 255 : 0;
    case 25:
        return genome_female(other->genetics) ? 0 : 255;
    case 26:
        return marked_parts(other, inventory_groomed);
    case 27:
        return marked_parts(own, inventory_groomed);
    case 28:
        return marked_parts(other, inventory_wound);
    case 29:
        return marked_parts(own, inventory_wound);
    case 30:
        return own->posture;
    default:
        return other->posture;
    }
}

// --- attention and memory (SEN2) ---

void select_episode(run_state& r, uint32_t index) {
    // The choice is mirrored into the ape's attention, from which the next run takes its starting
    // episode. The index must be below episodic_size.
    r.episode = static_cast<uint8_t>(index);
    r.ape->attention[1] = r.episode;
    const episodic_memory_entry& e = episode(r);
    // Numbers the episode's square in rows of eight: x = 9000, y = 5000 gives 1 * 8 + 2 = 10. Only
    // the ape's attention changes; r.territory keeps its value for the rest of this run.
    r.ape->attention[4] = static_cast<uint8_t>((e.location[1] / 4096) * 8 + e.location[0] / 4096);
}

// Signed 64-bit arguments let unsigned fields be subtracted in either order without wrapping.
uint32_t distance(int64_t a, int64_t b) {
    return static_cast<uint32_t>(a > b ? a - b : b - a);
}

// How far episode e is from episode c by the search criterion (SEN2 4..8).
uint64_t episode_difference(const episodic_memory_entry& c, const episodic_memory_entry& e,
                            uint32_t criterion) {
    switch (criterion) {
    case 4: {
        uint64_t dx = distance(e.location[0], c.location[0]);
        uint64_t dy = distance(e.location[1], c.location[1]);
        return dx * dx + dy * dy;
    }
    case 5:
        return distance(e.time, c.time);
    case 6:
        return distance(land_days(e.date), land_days(c.date));
    case 7:
        // Counts the differing parts of the second name, giving 0 for the same name and 3 when
        // both family parts and the first name differ.
        return uint64_t{family_index_a(e.family_name[1]) != family_index_a(c.family_name[1])} +
               uint64_t{family_index_b(e.family_name[1]) != family_index_b(c.family_name[1])} +
               uint64_t{e.first_name[1] != c.first_name[1]};
    default:
        return distance(e.affect, c.affect);
    }
}

// Moves to the episode most like the current one that this run has not visited lately.
void search_episode(run_state& r, uint32_t criterion) {
    uint32_t c = r.episode;
    // Each move gives the new episode a count one above the one it left, so counts grow along the
    // path. Up to a count of 6 only episodes with count 0 qualify; at 8 the limit is 2, which
    // opens the oldest stops again. The episode a run starts from has count 0 and can be found
    // again until a search moves to it.
    uint32_t limit = r.visits[c] > 6 ? r.visits[c] - 6 : 0;
    const episodic_memory_entry& current = r.ape->episodic[c];
    int32_t best = no_episode;
    uint64_t best_difference = 0;
    for (uint32_t e = 0; e < episodic_size; e++) {
        const episodic_memory_entry& candidate = r.ape->episodic[e];
        if (e == c || candidate.event == event_none || r.visits[e] > limit) {
            continue;
        }
        uint64_t difference = episode_difference(current, candidate, criterion);
        // The strict comparison lets the lowest index win a tie.
        if (best == no_episode || difference < best_difference) {
            best = static_cast<int32_t>(e);
            best_difference = difference;
        }
    }
    // With no candidate left, the attended episode and the counters stay as they are.
    if (best != no_episode) {
        r.visits[best] = r.visits[c] + 1;
        select_episode(r, static_cast<uint32_t>(best));
    }
}

void select_actor(run_state& r, uint32_t index) {
    // Mirrored into the ape's attention, so the last actor chosen here is the one braincode_cycle
    // takes up the next time.
    r.actor = static_cast<uint8_t>(index);
    r.ape->attention[0] = r.actor;
}

// The entries 0..n-1 before the first empty one.
uint32_t filled_entries(const being* b) {
    for (uint32_t i = 0; i < social_size; i++) {
        // Counting stops at the first gap, so entries behind an empty one cannot be reached
        // through SEN2 0.
        if (social_entry_empty(&b->social[i])) {
            return i;
        }
    }
    return social_size;
}

uint8_t pressure_byte(const being* b, const land* l) {
    uint32_t row = (b->location[1] / 128) & (weather_dimension - 1);
    uint32_t column = (b->location[0] / 128) & (weather_dimension - 1);
    int32_t p = l->weather_pressure[row * weather_dimension + column];
    // The cap equals 100000 >> 9 = 195, so the scale runs on without a step and the cast cannot
    // overflow; a pressure of 51200 gives 100.
    if (p > 100000) {
        return 195;
    }
    if (p < 0) {
        return 0;
    }
    return static_cast<uint8_t>(p >> 9);
}

uint8_t gradient_byte(const being* b, const land* l) {
    int32_t west = 0;
    int32_t north = 0;
    weather_gradient(b->location[1] / 64, b->location[0] / 64, l, &west, &north);
    // Widened before negating, since the smallest 32-bit value has no positive counterpart and the
    // sum of two large ones would not fit.
    int64_t w = west;
    int64_t n = north;
    return static_cast<uint8_t>(((w < 0 ? -w : w) + (n < 0 ? -n : n)) >> 7);
}

void sense_memory(run_state& r, instruction& in) {
    being* own = r.ape;
    // The selector is taken from the byte at A1 even when the literal flag is set. It is saved
    // before any write, because the answer may go to that same byte.
    uint32_t selector = *in.a1 % sen2_selectors;
    switch (selector) {
    case 0: {
        uint32_t n = filled_entries(own);
        // The check for an empty graph avoids a modulo by zero and falls back to entry 0.
        select_actor(r, n == 0 ? 0 : (in.v2 % social_size) % n);
        break;
    }
    case 1:
        select_episode(r, in.v2 % episodic_size);
        break;
    case 2:
        r.territory = static_cast<uint8_t>(in.v2 % territory_count);
        own->attention[4] = r.territory;
        break;
    case 3:
        own->attention[2] = static_cast<uint8_t>(in.v2 % inventory_size);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        search_episode(r, selector);
        break;
    case 9:
        *in.a2 = episode(r).event;
        break;
    case 10:
        *in.a2 = episode(r).food;
        break;
    case 11:
        *in.a2 = static_cast<uint8_t>(episode(r).affect);
        break;
    case 12:
        *in.a2 = static_cast<uint8_t>(episode(r).arg);
        break;
    case 13:
        *in.a2 = coordinate_byte(episode(r).location[0]);
        break;
    case 14:
        *in.a2 = coordinate_byte(episode(r).location[1]);
        break;
    case 15:
        *in.a2 = pressure_byte(own, r.pass->apes.land);
        break;
    case 16:
        *in.a2 = gradient_byte(own, r.pass->apes.land);
        break;
    case 17:
        *in.a2 = static_cast<uint8_t>(r.pass->apes.land->time >> 3);
        break;
    case 18:
        *in.a2 = static_cast<uint8_t>(30 * own->attention[2]);
        break;
    case 19:
        *in.a2 = static_cast<uint8_t>(own->territory[r.territory].name);
        break;
    case 20:
        *in.a2 = territory_share(own, r.territory);
        break;
    case 21:
        *in.a2 = territory_share(r.other, r.territory);
        break;
    case 22: {
        // Marks are removed first, so a hand that is only groomed or wounded counts as empty. The
        // left hand is looked at only when the right holds nothing, and with both empty A2 keeps
        // its old value.
        uint16_t held = own->inventory[body_right_hand] & ~inventory_marks;
        if (held == 0) {
            held = own->inventory[body_left_hand] & ~inventory_marks;
        }
        // A1 chooses both the selector and the item: 22 asks for bird eggs (22 mod 12 = 10), 47
        // for lizard eggs (11) and 72 for a branch (0).
        if (held != 0) {
            *in.a2 = (held & held_items[*in.a1 % 12]) ? 255 : 0;
        }
        break;
    }
    case 23: {
        // Uses the relationship set by selector 24 or carried over from the ape's attention. When
        // no entry matches, the attended actor is kept.
        int32_t found = social_find_relationship(own, r.relationship);
        if (found >= 0) {
            select_actor(r, static_cast<uint32_t>(found));
        }
        break;
    }
    default:
        // Reads the byte at A2 and ignores the literal flag: 0 gives 1, 12 gives 13, and 13 starts
        // again at 1.
        r.relationship = static_cast<uint8_t>(*in.a2 % relationship_codes + 1);
        own->attention[3] = r.relationship;
        break;
    }
}

// --- looks and feelings (SEN3) ---

uint8_t largest_antigen(const being* b) {
    uint8_t largest = 0;
    for (int i = 0; i < immune_antigens; i++) {
        uint8_t count = b->immune_system[immune_antigen_count + i];
        if (count > largest) {
            largest = count;
        }
    }
    return largest;
}

// With `good` the summed good feelings >> 7, otherwise the summed bad ones >> 1; at most 255.
uint8_t feelings(const being* b, bool good) {
    uint32_t sum = 0;
    for (const episodic_memory_entry& e : b->episodic) {
        if (good && e.affect > episodic_affect_neutral) {
            sum += e.affect - episodic_affect_neutral;
        } else if (!good && e.affect < episodic_affect_neutral) {
            sum += episodic_affect_neutral - e.affect;
        }
    }
    // Bad feelings weigh 64 times as much as good ones: a sum of 1000 gives 7 when good, but 500,
    // cut to 255, when bad.
    sum = good ? sum >> 7 : sum >> 1;
    return static_cast<uint8_t>(sum > 255 ? 255 : sum);
}

void sense_looks(run_state& r, instruction& in) {
    // The lowest bit picks whose looks are read and the bits above it pick the sensor: A1 = 5
    // reads the other's eye separation. The copy also keeps the choice intact if A2 is the same
    // byte.
    uint8_t a1 = *in.a1;
    const being* x = (a1 & 1) ? r.other : r.ape;
    const uint32_t* g = x->genetics;
    switch ((a1 >> 1) % sen3_sensors) {
    case 0:
        *in.a2 = static_cast<uint8_t>(16 * gene_eye_shape(g));
        break;
    case 1:
        *in.a2 = static_cast<uint8_t>(16 * gene_eye_color(g));
        break;
    case 2:
        *in.a2 = static_cast<uint8_t>(16 * gene_eye_separation(g));
        break;
    case 3:
        *in.a2 = static_cast<uint8_t>(16 * gene_nose_shape(g));
        break;
    case 4:
        *in.a2 = static_cast<uint8_t>(16 * gene_ear_shape(g));
        break;
    case 5:
        *in.a2 = static_cast<uint8_t>(16 * gene_eyebrow_shape(g));
        break;
    case 6:
        *in.a2 = static_cast<uint8_t>(16 * gene_mouth_shape(g));
        break;
    case 7:
        *in.a2 = largest_antigen(x);
        break;
    case 8:
        // Only A1 = 16 itself reads the good feelings; 17, 36, 37, ... read the bad ones.
        *in.a2 = feelings(x, a1 == 16);
        break;
    default:
        // When the ape is talking, is in a chat or has nothing in this slot, A2 is left alone
        // rather than cleared.
        if (r.own && (r.ape->macro_state & state_talking) == 0 && r.ape->shout[1] != 0) {
            *in.a2 = r.ape->shout[1];
        }
        break;
    }
}

// --- actions ---

void act(run_state& r, instruction& in) {
    being* own = r.ape;
    uint8_t r0 = own->braincode_register[0];
    switch (*in.a1 % act_actions) {
    case 0:
        // Only multiples of 6 from 132 up trigger an action. Clearing A1 afterwards means the
        // program must raise it again before the next one.
        if (r.awake && *in.a1 >= high_byte) {
            body_action(*r.pass, own, r.own ? nullptr : r.other, *in.a2);
            *in.a1 = 0;
        }
        break;
    case 1:
        // No check for being awake here: a sleeping ape's program can set this goal too, from the
        // place of the attended episode.
        if ((own->script_overrides & override_goal) == 0) {
            own->goal[0] = goal_location;
            own->goal[1] = episode(r).location[0];
            own->goal[2] = episode(r).location[1];
            own->goal[3] = goal_lapse_minutes;
        }
        break;
    case 2: {
        uint8_t& liking = actor_entry(r).friend_foe;
        // The sum wraps at 256, so this is not a plain "greater by 85": R0 = 200 against A2 = 50
        // compares with 135, while A2 = 200 compares with 29. Both tests can hold at once, as with
        // R0 = A2 = 200; the liking then goes up and down again. Rises stop at 170 and falls at
        // 85.
        if (r0 > ((*in.a2 + 85) & 255) && liking < 170) {
            liking++;
        }
        if (*in.a2 > ((r0 + 85) & 255) && liking > 85) {
            liking--;
        }
        break;
    }
    case 3: {
        uint8_t& attraction = actor_entry(r).attraction;
        // The operands are swapped against the liking case: here a high A2 raises the value and a
        // high R0 lowers it, down to 16 at the least.
        if (*in.a2 > ((r0 + 85) & 255) && attraction < 255) {
            attraction++;
        }
        if (r0 > ((*in.a2 + 85) & 255) && attraction > 16) {
            attraction--;
        }
        break;
    }
    case 4: {
        uint16_t& familiarity = actor_entry(r).familiarity;
        // A2 from 101 to 149 raises the familiarity, 151 to 199 lowers it, and 150 does neither.
        // Clearing A2 marks the request as spent and keeps the second test from firing; at a limit
        // A2 is not cleared.
        if (*in.a2 > 100 && *in.a2 < 150 && familiarity < 65535) {
            familiarity++;
            *in.a2 = 0;
        }
        if (*in.a2 > 150 && *in.a2 < 200 && familiarity > 10) {
            familiarity--;
            *in.a2 = 0;
        }
        break;
    }
    default:
        // The added 1 keeps the frequency in 1..16, never 0.
        probe(r).frequency = static_cast<uint8_t>(in.v2 % 16 + 1);
        break;
    }
}

// All three slots must be empty, so a new shout cannot overwrite one still under way, and content
// 0 is refused because 0 means an empty slot.
bool can_shout(const run_state& r, uint8_t content) {
    const being* own = r.ape;
    return r.own && r.awake && (own->macro_state & state_talking) == 0 && own->shout[0] == 0 &&
           own->shout[1] == 0 && own->shout[2] == 0 && content != 0;
}

void act2(run_state& r, instruction& in) {
    being* own = r.ape;
    switch (*in.a1 % act_actions) {
    case 0:
        probe(r).type = in.v2 & 1;
        break;
    case 1:
        probe(r).address = in.v2;
        break;
    case 2:
        if (can_shout(r, in.v2)) {
            // Setting the state bit also makes can_shout refuse further shouts in the same run and
            // stops SEN3 from reading shout[1].
            own->macro_state |= state_shouting;
            own->shout[2] = shout_length;
            own->shout[3] = own->braincode_register[0];
            own->shout[0] = in.v2;
        }
        break;
    case 3:
        // Stops a looping program from making the same episode into an intention again and again.
        // Only the latest one is remembered, and a failed attempt is not, so it may be retried.
        if (r.episode != r.intention) {
            // R0 counts in steps of ten minutes: 6 means an hour, and 255 gives 2550 minutes.
            int32_t minutes = 10 * own->braincode_register[0];
            if (episodic_intention(r.episode, *r.pass, own, minutes, in.v2)) {
                r.intention = r.episode;
            }
        }
        break;
    case 4:
        probe(r).offset = in.v2;
        break;
    default:
        if (r.awake) {
            own->posture = *in.a2;
        }
        break;
    }
}

void act3(run_state& r, instruction& in) {
    being* own = r.ape;
    if (*in.a1 % act3_actions == 0) {
        probe(r).position = in.v2;
        return;
    }
    uint8_t& preference = own->learned_preference[own->braincode_register[0] % preference_count];
    // A2 from 56 to 154 raises the preference, 155 and up lowers it, and 55 or less does nothing.
    // A2 is cleared even when the preference is at its limit, which also keeps the second test
    // from undoing the first.
    if (*in.a2 > 55 && *in.a2 < 155) {
        if (preference < 255) {
            preference++;
        }
        *in.a2 = 0;
    }
    if (*in.a2 >= 155) {
        if (preference > 0) {
            preference--;
        }
        *in.a2 = 0;
    }
}

void tell_anecdote(run_state& r) {
    // Anecdotes need a listener, so own runs do nothing. As with intentions, only the last episode
    // told is remembered, and only when the telling succeeded.
    if (r.own || r.episode == r.anecdote) {
        return;
    }
    if (episodic_anecdote(r.ape, r.other, *r.pass)) {
        r.anecdote = r.episode;
    }
}

// --- the machine ---

// Executes the instruction at pc and returns where execution goes on (before the wrap).
uint32_t execute(run_state& r, uint32_t pc) {
    instruction in = decode(r, pc);
    // The registers belong to the ape, so values set by STP last beyond this run and carry over
    // into the next.
    uint8_t* reg = r.ape->braincode_register;
    switch (in.opcode) {
    case opcode_add:
        *in.a2 = static_cast<uint8_t>(*in.a2 + source(in));
        break;
    case opcode_sub:
        *in.a2 = static_cast<uint8_t>(*in.a2 - source(in));
        break;
    case opcode_mul:
        *in.a2 = static_cast<uint8_t>(*in.a2 * source(in));
        break;
    // Divides by 1, 2, 4 or 8 through a shift: 200 with a source of 6 shifts by 6 mod 4 = 2 and
    // gives 50.
    case opcode_div:
        *in.a2 = static_cast<uint8_t>(*in.a2 >> (source(in) % 4));
        break;
    case opcode_mod:
        // A zero divisor leaves A2 unchanged.
        if (source(in) != 0) {
            *in.a2 = static_cast<uint8_t>(*in.a2 % source(in));
        }
        break;
    case opcode_mvb: {
        // Offsets count instructions from pc, and R1 sets the length: 0 copies 3 bytes and 15
        // copies 48. The target may lie in the running program, in which case the new bytes are
        // executed once pc gets there.
        uint32_t from = pc + 3 * uint32_t{in.v1};
        uint32_t to = pc + 3 * uint32_t{in.v2};
        uint32_t length = 3 * (reg[1] % 16 + 1);
        // Byte by byte in order, so an overlapping copy repeats what it has just written.
        for (uint32_t k = 0; k < length; k++) {
            *address(r, to + k) = *address(r, from + k);
        }
        break;
    }
    case opcode_mov:
        *in.a2 = source(in);
        break;
    case opcode_jmp:
        // Each step of v1 adds 768 bytes, six full turns of a 128-byte program, so the target
        // depends on v2 alone.
        return jump(pc, 256 * uint32_t{in.v1} + in.v2);
    case opcode_ctr:
        *in.a2 = static_cast<uint8_t>(*in.a1 >= high_byte ? *in.a2 + 1 : *in.a2 - 1);
        break;
    case opcode_swp: {
        uint8_t swap = *in.a1;
        *in.a1 = *in.a2;
        *in.a2 = swap;
        break;
    }
    case opcode_inv:
        // The first flag here chooses which byte is inverted; it does not turn b1 into a value.
        if (in.literal1) {
            *in.a1 = static_cast<uint8_t>(255 - *in.a1);
        } else {
            *in.a2 = static_cast<uint8_t>(255 - *in.a2);
        }
        break;
    case opcode_stp:
        reg[in.v1 % registers] = in.v2;
        break;
    case opcode_ltp:
        *in.a2 = reg[in.v1 % registers];
        break;
    case opcode_jmz:
        if (in.v1 == 0) {
            return jump(pc, in.v2);
        }
        break;
    case opcode_jmn:
        if (in.v1 != 0) {
            return jump(pc, in.v2);
        }
        break;
    case opcode_djn:
        // The test comes before the decrement, so a loop entered with 5 jumps back four times and
        // ends with the counter left at 1. A counter of 0 wraps to 255 and goes on from there.
        if (*in.a1 != 1) {
            *in.a1 = static_cast<uint8_t>(*in.a1 - 1);
            return jump(pc, in.v2);
        }
        break;
    case opcode_and:
        // The first flag switches between two instructions: with it, a bitwise AND stored in A1;
        // without it, a test that skips one instruction when both bytes are at least 128. OR works
        // the same way.
        if (in.literal1) {
            *in.a1 &= *in.a2;
        } else if (*in.a1 >= high_byte && *in.a2 >= high_byte) {
            return skip_next(pc);
        }
        break;
    case opcode_or:
        if (in.literal1) {
            *in.a1 |= *in.a2;
        } else if (*in.a1 >= high_byte || *in.a2 >= high_byte) {
            return skip_next(pc);
        }
        break;
    case opcode_seq:
        if (*in.a2 == source(in)) {
            return skip_tested(r, pc);
        }
        break;
    case opcode_sne:
        if (*in.a2 != source(in)) {
            return skip_tested(r, pc);
        }
        break;
    case opcode_slt:
        if (*in.a2 < source(in)) {
            return skip_tested(r, pc);
        }
        break;
    case opcode_sen:
        *in.a2 = sense(r, *in.a1 % sen_sensors);
        break;
    case opcode_sen2:
        sense_memory(r, in);
        break;
    case opcode_sen3:
        sense_looks(r, in);
        break;
    case opcode_act:
        act(r, in);
        break;
    case opcode_act2:
        act2(r, in);
        break;
    case opcode_act3:
        act3(r, in);
        break;
    case opcode_ane:
        tell_anecdote(r);
        break;
    // Data bytes that are reached do nothing, and execution passes over them.
    default: // DAT0, DAT1: data
        break;
    }
    return pc + 3;
}

} // namespace

void braincode_run(const pass_context& pass, uint8_t* program, being* ape, bool awake, being* other,
                   uint8_t* second, uint8_t start_actor) {
    // Zero-initialising clears the visit counters, so each run begins its episode searches afresh.
    run_state r{};
    r.pass = &pass;
    r.program = program;
    r.second = second;
    r.ape = ape;
    r.other = other;
    r.own = other == ape;
    r.awake = awake;
    // Attention bytes come from files and scripts as any byte; as indices they are taken
    // within their arrays.
    r.actor = start_actor % social_size;
    r.episode = ape->attention[1] % episodic_size;
    r.relationship = ape->attention[3];
    r.territory = ape->attention[4] % territory_count;
    // -1 equals no episode index, so the first intention and the first anecdote are not blocked.
    r.intention = no_episode;
    r.anecdote = no_episode;
    // The budget is what ends a run, as no instruction halts. It is read once, so a chat program
    // that changes this preference through ACT3 affects later chats, not the current one.
    int32_t budget = r.own ? braincode_own_budget
                           : ape->learned_preference[preference_chat] + braincode_chat_budget_base;
    uint32_t pc = 0;
    for (int32_t i = 0; i < budget; i++) {
        // The mask keeps decode's precondition. As 128 is no multiple of 3, running off the end
        // shifts the alignment: 126 is followed by 1, and the same bytes are then read as other
        // instructions.
        pc = execute(r, pc) & program_mask;
    }
}

void braincode_cycle(const pass_context& pass, being* ape) {
    // Fixed before the first run, which may move the attention; both runs work on the same pair of
    // programs. If entry 0 is attended, held and own are one array, and the two halves of the
    // address space mirror each other.
    uint32_t attended = ape->attention[0] % social_size;
    bool awake = ape_awake_level(pass.apes, ape) != awake_asleep;
    uint8_t* own = ape->social[0].braincode;
    uint8_t* held = ape->social[attended].braincode;
    uint8_t start = static_cast<uint8_t>(math_random(ape->seed) % social_size);
    braincode_run(pass, held, ape, awake, ape, own, start);
    // The second offset is drawn only now: the first run may itself have drawn (a fish
    // caught, a meal chewed).
    start = static_cast<uint8_t>(math_random(ape->seed) % social_size);
    // The roles are swapped, and whatever the first run wrote into either program is already in
    // force here.
    braincode_run(pass, own, ape, awake, ape, held, start);
}

} // namespace kivaro

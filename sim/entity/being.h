// The ape: one fixed-size record per ape, with no pointers.
//
// The records of all apes lie in one array inside the simulation block; the living apes
// occupy the front of the array without gaps.  A record is copied byte for byte when the
// population is compacted, and its leading fields are written to and read from the
// simulation file by offset, so the layout below cannot change without a compatibility
// break.  Apes refer to each other only by name values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivaro {

// --- nested records ---

constexpr int social_size = 12;   // entries in a social graph; entry 0 is the ape itself
constexpr int episodic_size = 12; // remembered events
constexpr int braincode_bytes = 128;
constexpr int vessel_count = 28;
constexpr int brainprobe_count = 16;
constexpr int territory_count = 64;
constexpr int inventory_size = 8;
constexpr int brain_bytes = 65536; // two 32 × 32 × 32 volumes
constexpr int metabolism_size = 36;
constexpr int immune_bytes = 48;
constexpr int preference_count = 14; // learned preferences (indices below the record)

struct social_graph_entry {
    uint16_t location[2];
    uint16_t time;
    uint16_t date[2];
    uint16_t first_name[2]; // [0] of the ape met through, [1] of the ape itself
    uint16_t family_name[2];
    uint8_t attraction;
    uint8_t friend_foe;
    uint16_t belief;
    uint16_t familiarity;
    uint8_t relationship;
    uint8_t entity_type;
    uint8_t braincode[braincode_bytes];
};
static_assert(offsetof(social_graph_entry, time) == 4);
static_assert(offsetof(social_graph_entry, date) == 6);
static_assert(offsetof(social_graph_entry, first_name) == 10);
static_assert(offsetof(social_graph_entry, family_name) == 14);
static_assert(offsetof(social_graph_entry, attraction) == 18);
static_assert(offsetof(social_graph_entry, friend_foe) == 19);
static_assert(offsetof(social_graph_entry, belief) == 20);
static_assert(offsetof(social_graph_entry, familiarity) == 22);
static_assert(offsetof(social_graph_entry, relationship) == 24);
static_assert(offsetof(social_graph_entry, entity_type) == 25);
static_assert(offsetof(social_graph_entry, braincode) == 26);
static_assert(sizeof(social_graph_entry) == 154);

struct episodic_memory_entry {
    uint16_t location[2];
    uint16_t time;
    uint16_t date[2];
    uint16_t first_name[2];
    uint16_t family_name[2];
    uint8_t event;
    uint8_t food;
    uint16_t affect;
    uint16_t arg;
};
static_assert(offsetof(episodic_memory_entry, time) == 4);
static_assert(offsetof(episodic_memory_entry, date) == 6);
static_assert(offsetof(episodic_memory_entry, first_name) == 10);
static_assert(offsetof(episodic_memory_entry, family_name) == 14);
static_assert(offsetof(episodic_memory_entry, event) == 18);
static_assert(offsetof(episodic_memory_entry, food) == 19);
static_assert(offsetof(episodic_memory_entry, affect) == 20);
static_assert(offsetof(episodic_memory_entry, arg) == 22);
static_assert(sizeof(episodic_memory_entry) == 24);

// One vessel of the vascular model.
struct vessel {
    uint16_t parent;
    uint16_t tone;
    uint16_t length;
    uint16_t thickness;
    uint16_t radius;
    uint16_t elasticity;
    uint32_t resistance;
    uint32_t inertance;
    uint32_t capacity;
    uint32_t flow;
    uint32_t volume;
    uint32_t pressure;
    uint32_t temperature;
};
static_assert(offsetof(vessel, elasticity) == 10);
static_assert(offsetof(vessel, resistance) == 12);
static_assert(offsetof(vessel, temperature) == 36);
static_assert(sizeof(vessel) == 40);

struct territory_entry {
    uint16_t name;        // low byte: a name given to the area
    uint16_t familiarity; // how often the ape has been there
};
static_assert(sizeof(territory_entry) == 4);

// Stored field order; creation draws them in another order (type, frequency, address,
// position, offset).
struct brainprobe {
    uint8_t type;
    uint8_t position;
    uint8_t address;
    uint8_t frequency;
    uint8_t offset;
    uint8_t state;
};
static_assert(sizeof(brainprobe) == 6);

// `immune_system` byte ranges.
constexpr int immune_antigen_count = 0;   // 8 counters of antigens present
constexpr int immune_antigen_shape = 8;   // the shape of each of the 8 antigens
constexpr int immune_antibody_count = 16; // 16 counters of antibodies
constexpr int immune_antibody_shape = 32; // the shape of each of the 16 antibodies
constexpr int immune_antigens = 8;
constexpr int immune_antibodies = 16;

// --- the record ---

struct being {
    uint16_t location[2];
    uint8_t direction_facing;
    uint8_t velocity;
    uint16_t stored_energy;
    uint16_t date_of_birth[2];
    uint16_t seed[2];
    uint16_t macro_state;
    uint16_t brain_state[6];
    uint16_t height;
    uint16_t mass;
    uint16_t script_overrides;
    uint8_t shout[6];
    uint8_t crowding;
    uint8_t posture;
    uint16_t inventory[inventory_size];
    uint8_t parasites;
    uint8_t honor;
    uint16_t date_of_conception[2];
    uint8_t attention[5];
    uint8_t pad_71;
    uint32_t genetics[4];
    uint32_t fetal_genetics[4];
    uint16_t father_name[2];
    uint16_t social_x;
    uint16_t social_y;
    uint16_t social_nx;
    uint16_t social_ny;
    uint8_t drives[4];
    uint16_t goal[4];
    uint8_t learned_preference[preference_count];
    uint16_t generation_min;
    uint16_t generation_max;
    uint16_t child_generation_min;
    uint16_t child_generation_max;
    territory_entry territory[territory_count];
    uint8_t immune_system[immune_bytes];
    uint8_t braincode_register[3];
    kivaro::brainprobe brainprobe[brainprobe_count];
    uint8_t pad_553;
    uint16_t metabolism[metabolism_size];
    uint8_t pad_626[2];
    kivaro::vessel vessel[vessel_count];
    uint8_t brain[brain_bytes];
    social_graph_entry social[social_size];
    episodic_memory_entry episodic[episodic_size];
};

static_assert(offsetof(being, location) == 0);
static_assert(offsetof(being, direction_facing) == 4);
static_assert(offsetof(being, velocity) == 5);
static_assert(offsetof(being, stored_energy) == 6);
static_assert(offsetof(being, date_of_birth) == 8);
static_assert(offsetof(being, seed) == 12);
static_assert(offsetof(being, macro_state) == 16);
static_assert(offsetof(being, brain_state) == 18);
static_assert(offsetof(being, height) == 30);
static_assert(offsetof(being, mass) == 32);
static_assert(offsetof(being, script_overrides) == 34);
static_assert(offsetof(being, shout) == 36);
static_assert(offsetof(being, crowding) == 42);
static_assert(offsetof(being, posture) == 43);
static_assert(offsetof(being, inventory) == 44);
static_assert(offsetof(being, parasites) == 60);
static_assert(offsetof(being, honor) == 61);
static_assert(offsetof(being, date_of_conception) == 62);
static_assert(offsetof(being, attention) == 66);
static_assert(offsetof(being, genetics) == 72);
static_assert(offsetof(being, fetal_genetics) == 88);
static_assert(offsetof(being, father_name) == 104);
static_assert(offsetof(being, social_x) == 108);
static_assert(offsetof(being, social_y) == 110);
static_assert(offsetof(being, social_nx) == 112);
static_assert(offsetof(being, social_ny) == 114);
static_assert(offsetof(being, drives) == 116);
static_assert(offsetof(being, goal) == 120);
static_assert(offsetof(being, learned_preference) == 128);
static_assert(offsetof(being, generation_min) == 142);
static_assert(offsetof(being, generation_max) == 144);
static_assert(offsetof(being, child_generation_min) == 146);
static_assert(offsetof(being, child_generation_max) == 148);
static_assert(offsetof(being, territory) == 150);
static_assert(offsetof(being, immune_system) == 406);
static_assert(offsetof(being, braincode_register) == 454);
static_assert(offsetof(being, brainprobe) == 457);
static_assert(offsetof(being, metabolism) == 554);
static_assert(offsetof(being, vessel) == 628);
static_assert(offsetof(being, brain) == 1748);
static_assert(offsetof(being, social) == 67284);
static_assert(offsetof(being, episodic) == 69132);
static_assert(sizeof(being) == 69420);

constexpr uint32_t being_size = sizeof(being);

// `learned_preference` indices, by the names scripts know them by.  Index 13 is the
// sociability the being cycle adds to the gene's; it has no script name.
enum learned_preference_index : int {
    preference_mate_height_male = 0,
    preference_mate_height_female = 1,
    preference_mate_pigment_male = 2,
    preference_mate_pigment_female = 3,
    preference_mate_hair_male = 4,
    preference_mate_hair_female = 5,
    preference_mate_frame_male = 6,
    preference_mate_frame_female = 7,
    preference_groom_male = 8,
    preference_groom_female = 9,
    preference_anecdote_event = 10,
    preference_anecdote_affect = 11,
    preference_chat = 12,
    preference_sociability = 13,
};

// `macro_state` bits; 0 is asleep.
enum macro_state_bit : uint16_t {
    state_awake = 1,
    state_hungry = 2,
    state_swimming = 4,
    state_eating = 8,
    state_moving = 16,
    state_speaking = 32,
    state_shouting = 64,
    state_grooming = 128,
    state_suckling = 256,
    state_showing_force = 512,
    state_attacking = 1024,
};

} // namespace kivaro

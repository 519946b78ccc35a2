// The being cycle: what one ape does in one simulated minute.
//
// How awake an ape is, what it senses (the land under and ahead of it, the apes it can
// see, the shouts it can hear), how it moves, turns, swims, eats and spends energy, and
// how its state bits, mass and territory familiarity are rebuilt.  The simulation cycle
// runs these passes over the whole population in a fixed order; every random choice draws
// from the acting ape's own `seed`, and the number and order of the draws is part of the
// world.
//
// Every height lookup here wraps on the 512 × 512 torus: a point ahead of an ape near the
// edge, or a wrapped copy of a target, reads the cell on the other side of the map.
#pragma once

#include "sim/entity/ape_array.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kivaro {

// --- awake level ---

enum ape_awake : uint8_t { awake_asleep = 0, awake_drowsy = 1, awake_fully = 2 };

// 0 asleep, 1 drowsy, 2 awake: awake in daylight or in water; drowsy while short of
// energy or moving; otherwise asleep.  An ape with no energy is asleep.
uint8_t ape_awake_level(const ape_array& apes, const being* ape);

// --- the passes, in the order the simulation cycle runs them ---

// First pass of a cycle: the physiology, then (for an ape that is asleep) the state bits
// and the fatigue drive go to 0.
void ape_body_pass(const pass_context& pass, being* ape);

// Hearing shouts: the shout timer runs down, and the loudest shout above 127 within
// earshot becomes the shout heard.  Only for an ape that is not asleep.  Writes only the
// ape's own shout bytes 1, 2, 4 and 5, so apes can listen at the same time.
void ape_listen(const pass_context& pass, being* ape);

struct ape_foresight;

// The main behaviour step, for an ape that is not asleep.  Writes a second ape in the
// steps that involve one, so it runs for one ape at a time, in array order.  With a
// look-ahead (below) it takes what it would read from there wherever that still holds;
// the world is the same with it and without.
void ape_cycle(const pass_context& pass, being* ape, const ape_foresight* ahead = nullptr);

// Movement along the heading and the energy it costs, for every ape.  Raises
// `honor_full` when the ape's honor is above 253.
void ape_energy_pass(const pass_context& pass, being* ape, std::atomic<bool>* honor_full);

// honor × 220 / 255, for every ape after an energy pass that raised the flag.
void honor_rescale(being* ape);

// --- seeing ---

// An ape sees no farther than 133 units: a squared distance in location units above this
// is out of sight.  The drives count the company an ape has within the same bound.
constexpr int64_t sight_range_squared = 17689;

// 1 when the observer sees the point (tx, ty): near (within 133 units), in front, not
// hidden by the land and not lost in the weather.  Copies of the point shifted by the
// map's width are tried for the headings that face them, so apes see across the edge.
uint8_t ape_can_see(const ape_array& apes, const being* observer, int32_t tx, int32_t ty);

// The apes an ape pays attention to in this cycle.
struct ape_nearest {
    const being* observer;
    uint8_t social_entry;       // the social graph entry in use
    uint32_t opposite_distance; // squared distance to `opposite`
    being* opposite;            // the chosen ape of the opposite sex, or none
    uint32_t same_distance;
    being* same; // the chosen ape of the same sex, or none
};

// The nearest visible ape of the opposite sex and of the same sex; ties keep the earlier.
void nearest_apes(const pass_context& pass, const being* ape, ape_nearest* result);

// The same result, filled from the ape's mate goal or from its attended social entry.
void attended_ape(const pass_context& pass, const being* ape, ape_nearest* result);

// --- looking ahead ---
//
// Most of the being cycle's time goes on what an ape reads before it acts: the land
// under and just ahead of it, and its searches for the apes it attends to and the
// nearest it can see.  These only read, so a pass on the workers works them out for
// every awake ape before the serial pass, and the serial pass takes them for an ape
// wherever nothing they were worked out from has changed since, as an ape earlier in the
// array may change it: the ape's own place, heading, attention, goal and attended social
// entry (by a meeting, a fight, carrying), and the place of any ape within sight range
// of it (carrying and births, which `ape_place_moved` notes).  An ape's sex and name,
// the land, the tide and the weather do not change during the pass.  Where anything has,
// the ape reads afresh; the look-ahead never decides anything the serial order would
// decide differently.

struct ape_foresight {
    bool ready = false; // worked out this cycle for an ape that was awake
    // What it was worked out from, of the ape itself.
    uint16_t location[2];
    uint8_t direction_facing;
    uint8_t attention;
    uint16_t goal[3];
    uint16_t attended_first;
    uint16_t attended_family;
    uint8_t attended_type;
    uint8_t attended_relationship;
    // The land: the height and slopes of the cell under the ape, and water just ahead.
    int32_t z;
    int32_t gx;
    int32_t gy;
    bool water_ahead;
    // What there is to eat here, worked out for an ape that looked likely to eat.
    bool food_known;
    uint8_t food_kind;
    int32_t food_amount;
    // The searches, for an ape on land with no water ahead.
    bool searched;
    ape_nearest nearest;
    // The heading a swimmer, or an ape with water ahead, steers to (the others' heading is
    // theirs to change).
    uint8_t steered_facing;
};

// Works out the look-ahead of one ape; reads only.  For an ape asleep now, `ready` is
// false and the serial pass reads for itself if the ape wakes before its turn.
void ape_foresee(const pass_context& pass, const being* ape, ape_foresight* ahead);

// Asks the processor for the parts of an ape's record its being cycle reads first (the
// head of the record, its own social entry and its episodic memory), so that the
// serial pass can ask for the next apes' while it works on one.  Asks only: reads nothing
// and changes nothing.
void ape_cycle_prefetch(const being* ape);

// The being cycle's look-ahead for a world: one entry per ape, and the moves noted while
// the serial pass runs.  `enabled` false runs the plain serial pass, the reference the
// look-ahead is held to.
struct being_lookahead {
    bool enabled = true;
    std::vector<ape_foresight> apes;
    std::vector<ape_place_move> moves;
};

// --- the full forms the searches above are checked against ---

// The sight test walked out for the target and every copy its heading allows, with no
// range check first.  `ape_can_see` gives the same answer for every observer and point.
uint8_t ape_can_see_reference(const ape_array& apes, const being* observer, int32_t tx, int32_t ty);
// `nearest_apes` and `attended_ape` with the full sight test for every candidate: the
// same pass, the same distances and the same ties kept, only slower.
void nearest_apes_reference(const pass_context& pass, const being* ape, ape_nearest* result);
void attended_ape_reference(const pass_context& pass, const being* ape, ape_nearest* result);

// --- food ---

enum food_kind : uint8_t {
    food_vegetation = 0,
    food_fruit = 1,
    food_shellfish = 2,
    food_seaweed = 3,
    food_bird_eggs = 4,
    food_lizard_eggs = 5,
};

// The three inland scores at a location, after their mixing step (also used for picking
// things up).
void food_inland_scores(const land* l, int32_t x, int32_t y, int32_t* a, int32_t* b, int32_t* c);

// What there is to eat at a location: the shore rule below height 139, the inland rule
// above.  Returns the amount and sets the kind; amount 0 means nothing to eat.
int32_t food_here(const land* l, int32_t x, int32_t y, uint8_t* kind);

// The energy a meal of `amount` of `kind` gives this ape, at most 320.  Takes the food
// into the stomach and may bring an infection with it (draws on the ape's seed).
int32_t food_energy(being* ape, int32_t amount, uint8_t kind);

// --- steering by the user ---

// Mode 0 turns by -amount; mode 1 walks along the heading (amount 32 is about 52 units
// forward, -32 as far back); mode 2 and above steps 100 units west (amount 3), east (2),
// north (1) or south (0).  Moves wrap on the map like every other move.
void ape_move_manual(being* ape, uint8_t mode, int32_t amount);

} // namespace kivaro

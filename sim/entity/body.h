// The body: what an ape holds, and what it does with its hands towards another ape or
// alone.
//
// Each of the eight body parts of `inventory` is a bit set.  The bits of 1, 2 and 4 are
// marks (1 is a carried infant, on the back or the front); the bits from 8 up are items.
// Braincode chooses an action and calls `body_action`: nine gestures towards another ape
// (give, hit, hug, prod, point, tickle, smile, glower, pat) and eight things done alone
// (pick up, drag, drop, swap hands, wave, chew, combine, fish).  Each moves items, sets
// where the apes attend, may change the other ape's opinion and energy, and is
// remembered as an episode.  The item bits are stored in the simulation file ("inven="),
// so they cannot change without a compatibility break.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

// --- body parts, as indices of `inventory` and `attention`[2] ---

enum body_part : uint8_t {
    body_head = 0,
    body_teeth = 1,
    body_back = 2,
    body_front = 3,
    body_left_hand = 4,
    body_right_hand = 5,
    body_left_foot = 6,
    body_right_foot = 7,
};

// --- items ---

constexpr uint16_t inventory_child = 1;   // a carried infant (back or front)
constexpr uint16_t inventory_wound = 2;   // the part was struck in a fight
constexpr uint16_t inventory_groomed = 4; // the part was groomed
constexpr uint16_t inventory_marks = 7;   // the bits that are marks, not items
enum item_bit : uint16_t {
    item_branch = 8,
    item_rock = 16,
    item_shell = 32,
    item_twig = 64,
    item_nut = 128,
    item_nut_cracked = 256,
    item_grass = 512,
    item_scraper = 1024,
    item_spear = 2048,
    item_fish = 4096,
    item_bird_eggs = 8192,
    item_lizard_eggs = 16384,
};

// --- actions ---

enum body_gesture : uint8_t {
    gesture_give = 0,
    gesture_hit = 1,
    gesture_hug = 2,
    gesture_prod = 3,
    gesture_point = 4,
    gesture_tickle = 5,
    gesture_smile = 6,
    gesture_glower = 7,
    gesture_pat = 8,
};
constexpr uint32_t body_gesture_count = 9;

enum body_solo : uint8_t {
    solo_pickup = 0,
    solo_drag = 1,
    solo_drop = 2,
    solo_swap_hands = 3,
    solo_wave = 4,
    solo_chew = 5,
    solo_combine = 6,
    solo_fish = 7,
};

// The actor does gesture (action & 255) % 9 towards `other`, or with no other ape
// action & 7 alone.  Nothing happens while the actor is asleep.  A gesture writes the
// other ape too (attention, inventory, energy, opinion, memory), and a hit draws on the
// other ape's seed, so gestures run for one pair at a time.
void body_action(const pass_context& pass, being* actor, being* other, uint32_t action);

// --- words ---

// Appends the word for a single item ("branch", "rock", ..., "piece of grass"), or
// "thing being carried" for a nut or any other value, at `*position` of `text`, and
// advances the position past it.
void item_word(uint32_t item, char* text, int32_t* position);

} // namespace kivaro

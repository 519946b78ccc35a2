// Episodic memory: the twelve episodes every ape remembers, how they are stored, fade,
// are told to others and turn into intentions, and how they are put into words.
//
// An episode says what happened (an event number), to whom (the subject, normally the
// owner) and with whom, where, when, and how it felt: an affect stored as 16384 plus a
// signed feeling, so that 16384 is neutral and the distance from it is the episode's
// strength.  New episodes push out weaker ones; every cycle strong feelings fade back
// towards neutral.  The entries live in the `being` record (`episodic`), whose layout is
// fixed.  Stored episodes can be reported to a live feed, a line of text per episode, that
// the console switches on; the feed belongs to the simulation container (`feed`).
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kivaro {

constexpr uint16_t episodic_affect_neutral = 16384;
constexpr uint8_t episodic_intention_bit = 128; // an event with this bit is a plan
constexpr uint8_t episodic_event_last = 42;     // events 1..42 are the valid ones

// Room for any description with its time phrase and the terminating zero.
constexpr int episodic_description_bytes = 256;
// The column at which a feed line's description starts.
constexpr int episodic_feed_column = 35;

// --- event numbers ---

enum episodic_event : uint8_t {
    event_none = 0,
    event_eat = 1,
    event_mate = 2,
    event_hit = 3,
    event_hit_by = 4,
    event_swim = 5,
    event_groom = 6,
    event_groomed_by = 7,
    event_chat = 8,
    event_shout = 9,
    event_birth = 10,
    event_carry = 11,
    event_carried_by = 12,
    event_suckle = 13,
    event_suckled_by = 14,
    event_seek_mate = 15,
    event_whack = 16,
    event_whacked_by = 17,
    event_hurl = 18,
    event_hurled_by = 19,
    event_hug = 20,
    event_hugged_by = 21,
    event_prod = 22,
    event_prodded_by = 23,
    event_drag = 24,
    event_wave = 25,
    event_drop = 26,
    event_pickup = 27,
    event_give = 28,
    event_given_by = 29,
    event_chew = 30,
    event_fish = 32,
    event_smile = 33,
    event_smiled_at_by = 34,
    event_glower = 35,
    event_glowered_at_by = 36,
    event_pat = 37,
    event_patted_by = 38,
    event_point = 39,
    event_pointed_to_by = 40,
    event_tickle = 41,
    event_tickled_by = 42,
};

// --- the live feed ---

// Shows one finished line; called with the context it was set with.  It may be called
// from any worker at once; the feed's lock keeps each call whole and apart from the
// others.
using episodic_output = void (*)(void* context, const char* line);

// What the console's "event" command sets: on (hook, every event), social (hook, only
// events with another ape) or off (no hook, or no feed at all).
//
// While a pass runs on the workers the feed collects: each line waits in the buffer of
// the ape that stored it, and once the pass is over the lines go to the hook in array
// order, so that the feed reads the same on every run whatever the number of workers.
// The buffers are made once for the whole ape array and keep their room between passes.
struct episodic_feed {
    episodic_output episodic_event_hook = nullptr;
    void* episodic_event_context = nullptr; // handed back to the hook with every line
    bool episodic_social_only = false;
    std::mutex lock; // held while a line is built and handed to the hook (or its buffer)
    bool collecting = false;
    bool lines_waiting = false;
    std::vector<std::string> waiting; // per slot of the ape array: lines, each ending in 0
};

// From now on lines of the apes of `pass` wait in their buffers.  Nothing for no feed.
void episodic_feed_collect(const pass_context& pass);
// Hands the waiting lines to the hook in array order (each ape's in the order stored)
// and sends lines straight out again.  On the thread that posted the pass, after its wait.
void episodic_feed_flush(const pass_context& pass);

// --- storing ---

// Stores an episode in the owner's memory unless the owner is asleep or the memory has
// no room for it (see `episodic_slot`); `affect` is signed, 0 neutral.  An event of 0 or
// above 42 is stored and reported as "Event outside scope".  Reports the episode to the
// feed, except when its slot held the same event with a time of day at most ten minutes
// before the present one or later (the day is not compared).
void episodic_store(const pass_context& pass, being* owner, uint8_t event, int32_t affect,
                    uint16_t subject_first, uint16_t subject_family, uint16_t other_first,
                    uint16_t other_family, uint16_t arg, uint8_t food);

// The entry an episode of this event, signed affect and subject would go to, or -1 when
// it is to be dropped: the weakest equal episode no stronger than it; else an empty entry;
// else the weakest entry strictly weaker than it.
int32_t episodic_slot(const being* owner, uint8_t event, int32_t affect, uint16_t subject_first,
                      uint16_t subject_family);

// Event 1 about the owner alone, with the food kind eaten.
void episodic_store_meal(being* owner, const pass_context& pass, int32_t affect, uint8_t food);
// An event about the owner alone, with an argument (a body part, an item set, ...).
void episodic_store_self(being* owner, const pass_context& pass, uint8_t event, int32_t affect,
                         uint16_t arg);
// An event between the owner and a member of its family.
void episodic_store_family(being* owner, const being* other, const pass_context& pass,
                           uint8_t event, int32_t affect);
// An event between the owner and another ape, with an argument.
void episodic_store_social(being* owner, const being* other, const pass_context& pass,
                           uint8_t event, int32_t affect, uint16_t arg);

// --- describing ---

// Puts entry `index` of the owner's memory into words with a time phrase (" now", " a
// minute ago", ..., " yesterday", " 3 days ago") against the land's clock.  Returns 1 for
// an event with another ape, 0 for one without; 0 with an empty text for an empty entry
// or one whose subject is not the owner; -1 after reporting "No string in episodic
// description".  `text` holds at least episodic_description_bytes.
int32_t episodic_describe(const ape_array& apes, int32_t index, const being* owner, char* text);

// --- the per-cycle pass ---

// Fading and intention upkeep for one ape that is not asleep: expired plans of its own
// are cleared, the others nudge its grooming or chat preference, and every affect moves
// towards neutral.  Writes only this ape, so apes can run it at the same time.
void episodic_cycle(const pass_context& pass, being* ape);

// --- intentions and anecdotes (from braincode) ---

// Turns entry `index` (a grooming or a chat) into a plan to repeat it `minutes` from now,
// or moves an existing plan there; `arg` says which way the plan pulls the preference.
// True when a plan was made or moved.
bool episodic_intention(int32_t index, const pass_context& pass, being* ape, int32_t minutes,
                        uint8_t arg);

// The teller passes the episode it attends to on to the listener, perhaps distorted in
// the telling (draws on the teller's seed).  True when it was passed on.
bool episodic_anecdote(being* teller, being* listener, const pass_context& pass);

} // namespace kivaro

// Drives: hunger, the wish for company, fatigue and the urge to mate, and the mate search.
//
// Each drive is a byte of the `being` record (`drives`) that rises or falls by one step a
// cycle with the ape's state and saturates at 0 and 255.  Other modules read them (the
// being cycle seeks company, courtship wants a strong sex drive on both sides) and reset
// them when satisfied (a chat clears the social drive, conception the sex drive).  An
// adult whose sex drive runs high may set itself the goal of finding a particular mate,
// taken from its memories of mating or from the apes it finds most attractive.
//
// Threads: `drives_cycle` writes only its own ape (`drives`, `crowding`, `goal` and, when a
// search starts, one episode of its memory) and reads of the other apes only their
// `location`; nothing in the pass writes a location, so every ape can run it at once.  The
// one thing shared is the episodic feed, whose lock keeps each line whole and which gives
// the pass's lines out in array order once the pass is over.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

enum drive_index : int { drive_hunger = 0, drive_social = 1, drive_fatigue = 2, drive_sex = 3 };

// Goal types of `goal`[0].
constexpr uint16_t goal_none = 0;
constexpr uint16_t goal_location = 1;
constexpr uint16_t goal_mate = 2;
// Minutes a mate search lasts unless the drive or a conception ends it first.
constexpr uint16_t goal_mate_minutes = 1440;
// How a search is remembered ("Searched for mate").
constexpr int32_t drives_search_affect = 600;

// The number of neighbours an ape gets used to stays within these.
constexpr uint8_t crowding_min = 1;
constexpr uint8_t crowding_max = 3;
// Below this energy an ape grows hungry.
constexpr uint16_t drives_hungry_energy = 1280;
// Above this velocity an ape tires.
constexpr uint8_t drives_tiring_velocity = 8;
// A sex drive above this may start a mate search; below it a search ends.
constexpr uint8_t drives_mate_threshold = 100;
// An ape older than this many days has a sex drive.
constexpr int64_t drives_adult_days = 30;
// A pregnant ape's sex drive sinks towards this.
constexpr uint8_t drives_pregnant_floor = 16;

// --- the per-cycle pass ---

// Hunger, company, the sex drive and its mate search, then fatigue, for one ape, asleep
// or awake.  Writes only this ape and reads of the others only their positions, so apes
// can run it at the same time.
void drives_cycle(const pass_context& pass, being* ape);

// --- its steps ---

// The social drive rises while fewer other apes are in sight range than the ape is used
// to (`crowding`) and falls otherwise; `crowding` follows the count within 1..3.  Only the
// distance counts, not the heading or the land between: company is felt all round.
void drives_social(being* ape, const pass_context& pass);

// The sex drive of an ape older than 30 days: it falls in sleep and rises awake (drowsy
// counts as awake), where a drive above 100 may start a mate search; a pregnancy damps it
// down to 16.  A search ends once the drive is below 100.
void drives_sex(being* ape, uint8_t awake_level, const pass_context& pass);

// The mate search: the ape that the first "Mated with" episode of the ape's own names,
// else the most attractive ape among entries 1..5 of its social graph (the first on a
// tie; an attraction of 0 does not count), becomes a goal for a day, remembered as
// "Searched for mate".  Returns 1 when a goal was set, else 0 with nothing changed.  The
// caller checks the drive, the goal type and the trait (`drives_mate_searcher`).
int32_t drives_mate_search(being* ape, const pass_context& pass);

// 1 when the ape's genome carries the mate-search trait: nucleotide
// 1 + 4 × N(29) + N(17) is odd.
bool drives_mate_searcher(const being* ape);

} // namespace kivaro

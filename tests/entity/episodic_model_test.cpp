// A second, plain reading of the episodic memory and the body actions, written apart from
// the library, run side by side with it on many random and damaged ape records.  After
// every call the whole records (their random streams included), the results, the error
// list and the event feed must agree.
#include "entity/ape_world.h"
#include "entity/model_cases.h"
#include "line_capture.h"
#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/body.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/names.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "sim/kivaro/text_buffer.h"
#include "test_group.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kivaro {
namespace {

// ---------------------------------------------------------------------------------------
// The model.  Everything here is read from the description of the behaviour alone; the
// helpers of the floors below (awake level, genes, land heights, food) are the library's.
// ---------------------------------------------------------------------------------------
namespace model {

// How often each path of the model was taken, so that the comparison is known to reach
// the paths that matter.
using model_cases::seen;

// How a model store reports its episodes, standing in for the library's feed. With `on` set,
// `lines` must point to a live vector, because store appends to it without a null test; with `on`
// false it may stay null, as in the threshold test. `social_only` drops an episode for which
// describe returns 0.
struct feed_settings {
    bool on = false;
    bool social_only = false;
    std::vector<std::string>* lines = nullptr;
};

// Distance of the stored affect from the neutral 16384, whichever side it lies on. A 16-bit affect
// gives 0 to 49151: affect 0 has strength 16384, and 65535 has 49151.
int32_t strength_of(const episodic_memory_entry& entry) {
    return std::abs(static_cast<int32_t>(entry.affect) - 16384);
}

// Level 0 alone counts as asleep, so a drowsy ape still stores, forgets, tells and acts.
bool asleep(const ape_array& apes, const being* ape) {
    return ape_awake_level(apes, ape) == 0;
}

// Chooses the entry that a new episode may overwrite, or -1 to drop it. Entries with the same
// event and the same first person are tried first, then empty entries, then weaker ones. It
// changes nothing itself, so store, intention and anecdote must write the entry themselves.
int32_t slot(const being* owner, uint8_t event, int32_t affect, uint16_t first, uint16_t family) {
    // Widened before the sign is turned, since the most negative 32-bit value has no positive
    // counterpart in 32 bits.
    int64_t s = affect < 0 ? -static_cast<int64_t>(affect) : affect;
    bool matched = false;
    int32_t pick = -1;
    int32_t pick_strength = 0;
    for (int32_t i = 0; i < episodic_size; i++) {
        const episodic_memory_entry& entry = owner->episodic[i];
        if (entry.event != event || entry.first_name[0] != first ||
            entry.family_name[0] != family) {
            continue;
        }
        // Set before the strength is looked at, so an entry too strong to be replaced still counts
        // as a match.
        matched = true;
        int32_t st = strength_of(entry);
        // The weakest match wins, and the later one on a tie. With a new strength of 100 and
        // matches of 40 at entry 2, 40 at entry 5 and 200 at entry 7, the result is 5.
        if (st <= s && (pick < 0 || st <= pick_strength)) {
            pick = i;
            pick_strength = st;
        }
    }
    // A match ends the search even when `pick` is still -1: a stronger memory of the same event
    // and person keeps the new one out, although empty entries may be left.
    if (matched) {
        return pick;
    }
    for (int32_t i = 0; i < episodic_size; i++) {
        if (owner->episodic[i].event == 0) {
            return i;
        }
    }
    pick = -1;
    for (int32_t i = 0; i < episodic_size; i++) {
        int32_t st = strength_of(owner->episodic[i]);
        // Strict on both sides here, unlike the search among matches: an old memory as strong as
        // the new one stays, and the first of equals is taken. With strengths of 30 at entries 1
        // and 4, a new 31 takes entry 1 and a new 30 is dropped.
        if (st < s && (pick < 0 || st < pick_strength)) {
            pick = i;
            pick_strength = st;
        }
    }
    return pick;
}

// Names a value with exactly one item bit. A hand holding two things, such as 8 | 64 = 72, matches
// no case and gets the default text, as does 128.
std::string item_text(uint32_t item) {
    switch (item) {
    case 8:
        return "branch";
    case 16:
        return "rock";
    case 32:
        return "shell";
    case 64:
        return "twig";
    case 256:
        return "cracked nut";
    case 512:
        return "piece of grass";
    case 1024:
        return "scraper";
    case 2048:
        return "spear";
    case 4096:
        return "fish";
    case 8192:
        return "bird eggs";
    case 16384:
        return "lizard eggs";
    default:
        return "thing being carried";
    }
}

// Puts the age of an episode into words, with a leading space because describe appends the result
// directly to its text.
std::string time_phrase(const land* l, const episodic_memory_entry& entry) {
    // Days are counted through from millennium 0 in 64 bits, because 65535 × 36400 does not fit in
    // 32. Day 36399 of millennium 0 and day 0 of millennium 1 thus lie one apart and read "
    // yesterday".
    int64_t today = static_cast<int64_t>(l->date[1]) * 36400 + l->date[0];
    int64_t day = static_cast<int64_t>(entry.date[1]) * 36400 + entry.date[0];
    char text[64];
    if (today == day) {
        // Negative when the entry's minute lies later today. No case below takes such a value, so
        // it falls through to the day count and reads " 0 days ago".
        int32_t minutes = static_cast<int32_t>(l->time) - entry.time;
        if (minutes == 0) {
            return " now";
        }
        if (minutes == 1) {
            return " a minute ago";
        }
        if (minutes >= 2 && minutes <= 4) {
            return " a few minutes ago";
        }
        if (minutes >= 5 && minutes <= 59) {
            std::snprintf(text, sizeof text, " %d minutes ago", minutes);
            return text;
        }
        if (minutes >= 60 && minutes <= 119) {
            return " an hour ago";
        }
        if (minutes >= 120) {
            // Whole hours, rounded down: 179 minutes give " 2 hours ago".
            std::snprintf(text, sizeof text, " %d hours ago", minutes / 60);
            return text;
        }
    }
    if (today - day == 1) {
        return " yesterday";
    }
    // The difference is signed, so an entry dated two days ahead reads " -2 days ago". Damaged
    // dates reach this line.
    std::snprintf(text, sizeof text, " %lld days ago", static_cast<long long>(today - day));
    return text;
}

// -1, 0 or 1 as the library's describe; the text goes to `out`.
int32_t describe(const ape_array& apes, int32_t index, const being* owner, std::string* out) {
    // Cleared first, so an early return leaves an empty text. A result of 0 does not by itself
    // mean that: events such as 5 return 0 with a text.
    out->clear();
    const episodic_memory_entry& entry = owner->episodic[index];
    // An owner describes episodes about itself alone. A tale heard about another ape has that ape
    // as its first person, and so gives 0 and no text.
    if (entry.event == 0 || !ape_has_name(owner, entry.first_name[0], entry.family_name[0])) {
        return 0;
    }
    char name_buffer[full_name_bytes];
    name_values_text(name_buffer, entry.first_name[1], entry.family_name[1]);
    std::string name = name_buffer;
    static const char* foods[] = {"vegetation", "fruit",     "shellfish",
                                  "seaweed",    "bird eggs", "lizard eggs"};
    // Events whose words are a text and the other ape's name, by number.
    static const std::map<int, const char*> with_name = {
        {2, "Mated with "},
        {3, "Hit "},
        {4, "Hit by "},
        {7, "Groomed by "},
        {8, "Chatted with "},
        {10, "Gave birth to "},
        {11, "Carried "},
        {12, "Carried by "},
        {13, "Suckled "},
        {14, "Suckled by "},
        {15, "Searched for mate "},
        {16, "Whacked "},
        {17, "Whacked by "},
        {18, "Hurled a rock at "},
        {19, "Was hit by a rock hurled by "},
        {20, "Hugged "},
        {21, "Hugged by "},
        {22, "Prodded "},
        {23, "Prodded by "},
        {28, "Given "},
        {29, "Given by "},
        {33, "Smiled at "},
        {34, "Smiled at by "},
        {35, "Glowered at "},
        {36, "Glowered at by "},
        {37, "Patted "},
        {38, "Patted by "},
        {39, "Pointed to "},
        {40, "Pointed to by "},
        {41, "Tickled "},
        {42, "Tickled by "},
    };
    // For these events `arg` holds the item bits that show, drop or pick_up passed to the store.
    static const std::map<int, const char*> with_item = {
        {24, "Dragged a "}, {25, "Waved a "}, {26, "Dropped a "}, {27, "Picked up a "}};
    static const std::map<int, const char*> alone = {
        {5, "Went swimming"}, {9, "Shouted "}, {32, "Caught a fish "}};
    std::string d;
    int32_t social = 0;
    const int event = entry.event;
    if (with_name.count(event) != 0) {
        d = with_name.at(event) + name;
        social = 1;
    } else if (with_item.count(event) != 0) {
        d = with_item.at(event) + item_text(entry.arg);
    } else if (alone.count(event) != 0) {
        d = alone.at(event);
    } else if (event == 1) {
        d = "Was eating ";
        // Guards the array of six: a food number of 6 or more leaves just "Was eating " before the
        // time.
        if (entry.food < 6) {
            d += foods[entry.food];
        }
    } else if (event == 6) {
        d = "Groomed " + name + "'s " + body_part_name(entry.arg);
        social = 1;
    } else if (event == 30) {
        d = "Chewing ";
        // Tried in this order, and the first bit present names the food. It is not the order of
        // the meals in chew: a hand with 64 | 4096 reads "twig " here, while the fish is what gets
        // eaten.
        static const std::pair<uint16_t, const char*> chewed[] = {
            {512, "grass "},         {64, "twig "},         {4096, "fish "},
            {256, "a cracked nut "}, {8192, "birds eggs "}, {16384, "lizard eggs "}};
        for (const auto& [bit, word] : chewed) {
            if (entry.arg & bit) {
                d += word;
                break;
            }
        }
        // Bit 0 of `arg` is the hand mark that chew adds; it cannot clash with an item, whose bits
        // start at 8.
        d += (entry.arg & 1) ? "held in right hand " : "held in left hand ";
    } else {
        // Numbers without words of their own, 31 and the plans from 128 up among them, land here.
        // They count as social, so a feed limited to social episodes still shows them.
        d = "Some erroneous action (" + std::to_string(event) + ") with " + name;
        social = 1;
    }
    if (d.empty()) {
        KIVARO_ERROR("No string in episodic description");
        return -1;
    }
    *out = d + time_phrase(apes.land, entry);
    return social;
}

// Writes one episode into the memory of an awake owner and then, if the feed is on, reports it.
// The other store helpers and the body actions come through here, so the sleep test, the choice of
// the entry and the feed's rules apply to them as well.
void store(const pass_context& pass, being* owner, uint8_t event, int32_t affect, uint16_t first,
           uint16_t family, uint16_t other_first, uint16_t other_family, uint16_t arg, uint8_t food,
           const feed_settings& feed) {
    if (asleep(pass.apes, owner)) {
        return;
    }
    int32_t i = slot(owner, event, affect, first, family);
    // A dropped episode returns before the check of the event number, so it raises no error and no
    // feed line.
    if (i == -1) {
        seen("store dropped");
        return;
    }
    seen(owner->episodic[i].event == 0 ? "store into empty" : "store replaces");
    // Both are read before the entry is overwritten, as the repeat test below needs what stood
    // there.
    const uint8_t previous_event = owner->episodic[i].event;
    const int32_t previous_time = owner->episodic[i].time;
    const land* l = pass.apes.land;
    owner->episodic[i] = episodic_memory_entry{
        {owner->location[0], owner->location[1]},
        l->time,
        {l->date[0], l->date[1]},
        {first, other_first},
        {family, other_family},
        event,
        food,
        static_cast<uint16_t>(16384u + static_cast<uint32_t>(affect)),
        arg,
    };
    // The error comes after the write: an event such as 50 is reported and still stays in memory.
    // It comes before the feed test too, so a silent feed does not hide it.
    if (event == 0 || event > 42) {
        KIVARO_ERROR("Event outside scope");
    }
    if (!feed.on) {
        return;
    }
    // Quiet when the entry just replaced held the same event, stamped at most ten minutes back.
    // After 600, a repeat at 610 gives no line and one at 611 does. The other ape's name is not
    // compared.
    if (previous_event == event && previous_time + 10 >= static_cast<int32_t>(l->time)) {
        seen("feed repeat quiet");
        return;
    }
    std::string description;
    // Describes the entry just written, so its time phrase is computed from the current minute and
    // date.
    int32_t d = describe(pass.apes, i, owner, &description);
    if (feed.social_only && d == 0) {
        seen("feed social only quiet");
        return;
    }
    char stamp[64];
    format_time_stamp(stamp, l->time, l->date[0], l->date[1]);
    char name[full_name_bytes];
    ape_name_text(owner, name);
    std::string line = std::string(stamp) + " " + name;
    // Pads the stamp and name to 35 characters so that the descriptions line up. A longer head is
    // not cut, and the description then follows without a space.
    while (line.size() < 35) {
        line += ' ';
    }
    line += description;
    feed.lines->push_back(line);
    seen("feed line");
}

// An episode with the owner as first person and nobody as second: the two zero codes stand for no
// other ape.
void store_self(being* owner, const pass_context& pass, uint8_t event, int32_t affect, uint16_t arg,
                const feed_settings& feed) {
    store(pass, owner, event, affect, ape_first_name_code(owner), ape_family_name_code(owner), 0, 0,
          arg, 0, feed);
}

// An episode of `owner` in which `other` is the second person. It records one side; an action that
// both apes should remember calls it twice with the apes exchanged and a different event, as
// gesture does.
void store_social(being* owner, const being* other, const pass_context& pass, uint8_t event,
                  int32_t affect, uint16_t arg, const feed_settings& feed) {
    store(pass, owner, event, affect, ape_first_name_code(owner), ape_family_name_code(owner),
          ape_first_name_code(other), ape_family_name_code(other), arg, 0, feed);
}

// One step of forgetting for an awake ape: expired plans are emptied, plans still running push a
// learned preference, and what remains fades towards neutral. A sleeping ape keeps its memory
// unchanged.
void cycle(const pass_context& pass, being* ape) {
    if (asleep(pass.apes, ape)) {
        return;
    }
    const land* l = pass.apes.land;
    for (episodic_memory_entry& entry : ape->episodic) {
        if (entry.event == 0) {
            continue;
        }
        // Bit 128 marks a plan: intention turns event 6 into 134 and event 8 into 136.
        if (entry.event & 128) {
            bool own = ape_has_name(ape, entry.first_name[0], entry.family_name[0]);
            // The day within the millennium is compared first, then the minute. A plan due in this
            // very minute has not expired yet.
            bool expired =
                entry.date[0] < l->date[0] || (entry.date[0] == l->date[0] && entry.time < l->time);
            if (own && expired) {
                seen("plan expired");
                // Clearing the event is enough to free the entry; its names, affect and date
                // remain until something overwrites it. The `continue` leaves that affect unfaded.
                entry.event = 0;
                continue;
            }
            // The plan's `arg` steers two things: bit 1 picks preference 8 or 9 for event 134, and
            // bit 0 decides between up and down. Event 136 always works on preference 12, and
            // other plan numbers leave the index at -1.
            int32_t index = -1;
            if (entry.event == 134) {
                index = (entry.arg & 2) ? 8 : 9;
            } else if (entry.event == 136) {
                index = 12;
            }
            if (index >= 0) {
                seen("plan nudges");
                uint8_t& p = ape->learned_preference[index];
                // Each direction stops at its limit, so 255 does not wrap to 0, nor 0 to 255.
                if (entry.arg & 1) {
                    if (p < 255) {
                        p++;
                    }
                } else if (p > 0) {
                    p--;
                }
            }
        }
        // Within 16 of neutral the affect moves by one; farther out it moves by a gene value plus
        // one, with different genes for the two sides. 16368 becomes 16369, while 16000 with a
        // gene value of 3 becomes 16004. An affect of 16384 stays.
        int32_t v = entry.affect;
        if (v < 16384) {
            v = (16384 - v <= 16) ? v + 1 : v + gene_value(ape->genetics, 24, 30, 28, 17) + 1;
        } else if (v > 16384) {
            v = (v - 16384 <= 16) ? v - 1 : v - gene_value(ape->genetics, 26, 19, 18, 27) - 1;
        }
        entry.affect = static_cast<uint16_t>(v);
    }
}

// Turns a remembered grooming (6) or chat (8) into a plan, or moves the date of an existing plan.
// Returns whether a plan was written; nothing is changed when it returns false. Sleep is not
// tested here.
bool intention(int32_t index, const pass_context& pass, being* ape, int32_t minutes, uint8_t arg) {
    episodic_memory_entry& entry = ape->episodic[index];
    if (entry.event == 0) {
        return false;
    }
    // The minute counts from now but the day from the entry's own date. At minute 1400, a delay of
    // 100 gives 1500, stored as minute 60 with the day one higher. The day rises by one at most,
    // however long the delay.
    int32_t t = pass.apes.land->time + minutes;
    int32_t day = entry.date[0];
    if (t >= 1440) {
        t %= 1440;
        day++;
    }
    uint16_t first = ape_first_name_code(ape);
    uint16_t family = ape_family_name_code(ape);
    // A plan is changed in place without a search for an entry, so moving one cannot fail. Its
    // first person becomes this ape, which lets cycle expire it later.
    if (entry.event & 128) {
        seen("plan moved");
        entry.date[0] = static_cast<uint16_t>(day);
        entry.time = static_cast<uint16_t>(t);
        entry.arg = arg;
        entry.first_name[0] = first;
        entry.family_name[0] = family;
        return true;
    }
    if (entry.event != 6 && entry.event != 8) {
        return false;
    }
    // Searched with the source's own strength, which keeps the source from being overwritten: its
    // event differs from the plan's, it is not empty, and the last search takes strictly weaker
    // entries.
    int32_t k = slot(ape, static_cast<uint8_t>(entry.event + 128),
                     static_cast<int32_t>(entry.affect) - 16384, first, family);
    if (k == -1) {
        return false;
    }
    // Place, millennium, second person, food and affect carry over from the source; the fields set
    // below are the ones that make it a plan.
    episodic_memory_entry copy = entry;
    copy.time = static_cast<uint16_t>(t);
    copy.event = static_cast<uint8_t>(entry.event + 128);
    copy.date[0] = static_cast<uint16_t>(day);
    copy.first_name[0] = first;
    copy.family_name[0] = family;
    copy.arg = arg;
    ape->episodic[k] = copy;
    seen("plan made");
    return true;
}

// The teller passes the episode it attends to on to the listener, perhaps with a changed event or
// strength. The order and number of draws from the teller's stream are part of the behaviour,
// since the compared records include that stream.
bool anecdote(being* teller, being* listener, const pass_context& pass) {
    if (teller == listener) {
        return false;
    }
    // The remainder keeps a damaged attention value inside the twelve episodes: 14 reads entry 2.
    const episodic_memory_entry& p = teller->episodic[teller->attention[1] % 12];
    // These refusals come before the first draw, so a refused tale leaves the teller's stream
    // where it was.
    if (p.event == 0 || asleep(pass.apes, teller) || asleep(pass.apes, listener)) {
        return false;
    }
    // Any waking level other than 2 doubles both limits. With preference 255 the limit is then 2 ×
    // 305 × 100 = 61000, still below the largest draw, so distortion does not become certain.
    int32_t c = ape_awake_level(pass.apes, teller) == 2 ? 1 : 2;
    int32_t event = p.event;
    uint16_t test = math_random(teller->seed);
    if (test < c * (teller->learned_preference[10] + 50) * 100) {
        uint16_t value = math_random(teller->seed);
        // The new event lies in 0 to 42, so it may come out as the same event, or as 0.
        event = value % 43;
        seen("anecdote event distorted");
    }
    int32_t affect = static_cast<int32_t>(p.affect) - 16384;
    // Drawn whether or not the event was distorted. A told or later dropped tale thus costs two
    // draws, plus one for each distortion.
    test = math_random(teller->seed);
    if (test < c * (teller->learned_preference[11] + 50) * 100) {
        uint16_t value = math_random(teller->seed);
        // Scales by 64/128 to 191/128, rounding towards zero: an affect of 1000 with 127 in the
        // low bits becomes 191000 / 128 = 1492.
        affect = affect * ((value & 127) + 64) / 128;
        seen("anecdote affect distorted");
        // The limits belong to the distorted case alone; an undistorted affect passes on as it
        // was, even above 32000.
        if (affect < -32000) {
            affect = -32000;
        }
        if (affect > 32000) {
            affect = 32000;
        }
    }
    // Searched under the person the tale is about, not the teller, so a stronger memory of that
    // person and event makes the listener refuse it. The draws have been spent by then.
    int32_t k =
        slot(listener, static_cast<uint8_t>(event), affect, p.first_name[0], p.family_name[0]);
    if (k == -1) {
        return false;
    }
    // The listener gets the whole episode, its place and date included, before the affect and
    // event are replaced by the values as told.
    listener->episodic[k] = p;
    listener->episodic[k].affect = static_cast<uint16_t>(16384 + affect);
    listener->episodic[k].event = static_cast<uint8_t>(event);
    teller->attention[1] = static_cast<uint8_t>(k);
    seen("anecdote told");
    return true;
}

// The entry of `owner`'s graph (1..5) for `other`, or -1: a non-empty ape entry with
// both of its names.
int32_t find_entry(const being* owner, const being* other) {
    const uint16_t first = ape_first_name_code(other);
    const uint16_t family = ape_family_name_code(other);
    // Starts at 1 because entry 0 holds the ape's own name, as any_ape sets it up.
    int32_t i = 1;
    while (i <= 5) {
        const social_graph_entry& e = owner->social[i];
        // A relationship above 1 makes an entry count as filled even when both names are 0, so an
        // ape without a name can still be found.
        const bool filled = e.first_name[1] != 0 || e.family_name[1] != 0 || e.relationship > 1;
        if (filled && e.entity_type == 0 && e.first_name[1] == first &&
            e.family_name[1] == family) {
            return i;
        }
        i++;
    }
    return -1;
}

// Moves the target's opinion of the actor by one step; the size of `change` does not matter, just
// its sign. It stops at 0 and 255, and a target that has no entry for the actor is left alone.
void opinion(being* target, const being* actor, int32_t change) {
    int32_t i = find_entry(target, actor);
    if (i < 0) {
        return;
    }
    uint8_t& ff = target->social[i].friend_foe;
    if (change > 0 && ff < 255) {
        ff++;
    }
    if (change < 0 && ff > 0) {
        ff--;
    }
}

// Splits a body part's value in two: bits 3 and up are things held, the low three bits are marks.
// Emptying a hand with `&= 7` keeps the marks, and they do not make a hand count as full.
constexpr uint16_t item_mask = static_cast<uint16_t>(~7u);
// The same five items as in the meals of chew; an item added to one must be added to the other, or
// it is eaten without effect or not tried at all.
constexpr uint16_t edible = 256 | 512 | 4096 | 8192 | 16384;

// Hands over everything in the right hand, or in the left when the right is empty. It needs a free
// hand on the target's side and changes nothing without one.
void give(const pass_context& pass, being* actor, being* target, const feed_settings& feed) {
    uint16_t items = actor->inventory[5] & item_mask;
    int32_t hand = 5;
    if (items == 0) {
        items = actor->inventory[4] & item_mask;
        hand = 4;
    }
    if (items == 0) {
        return;
    }
    if ((target->inventory[4] & item_mask) && (target->inventory[5] & item_mask)) {
        return;
    }
    actor->attention[2] = 5;
    target->attention[2] = 5;
    // The actor's affect of 16384 is stored as 32768. Either side may miss its memory: a sleeping
    // target still receives the items, but store records nothing for it.
    store_social(actor, target, pass, 28, 16384, items, feed);
    store_social(target, actor, pass, 29, 50, items, feed);
    actor->inventory[hand] &= 7;
    actor->attention[2] = static_cast<uint8_t>(hand);
    seen("give");
    // The right hand is filled first. The earlier test made sure that at least one is free, so the
    // other branch can rely on the left; the marks there survive the OR.
    if ((target->inventory[5] & item_mask) == 0) {
        target->inventory[5] |= items;
        target->attention[2] = 5;
    } else {
        target->inventory[4] |= items;
        target->attention[2] = 4;
    }
}

// A blow with a rock, a branch or both, taken from the right hand or, if that is empty, from the
// left. A right hand full of other things stops it, even with a rock in the left.
void hit(const pass_context& pass, being* actor, being* target, const feed_settings& feed) {
    uint16_t items = actor->inventory[5] & item_mask;
    if (items == 0) {
        items = actor->inventory[4] & item_mask;
    }
    if (items == 0) {
        return;
    }
    bool branch = items & 8;
    bool rock = items & 16;
    if (!branch && !rock) {
        return;
    }
    actor->attention[2] = 5;
    target->attention[2] = 2;
    int32_t i = find_entry(target, actor);
    // The opinion falls by two before the draw, so a miss costs it as well. Values of 0 and 1 stay
    // as they are, which avoids a wrap below zero.
    if (i >= 0 && target->social[i].friend_foe > 1) {
        target->social[i].friend_foe -= 2;
    }
    bool landed = false;
    if (rock) {
        // The target's stream decides, not the actor's, and the rock draws before the branch. A
        // draw must be above 32768, so 32768 itself misses.
        uint16_t r = math_random(target->seed);
        if (r > 32768) {
            // The loss stops at 0: energy 101 leaves 1, while 100 and 99 both leave 0.
            target->stored_energy = target->stored_energy > 100
                                        ? static_cast<uint16_t>(target->stored_energy - 100)
                                        : 0;
            landed = true;
            seen("rock lands");
        }
    }
    if (branch) {
        uint16_t r = math_random(target->seed);
        if (r > 32768) {
            target->stored_energy =
                target->stored_energy > 50 ? static_cast<uint16_t>(target->stored_energy - 50) : 0;
            landed = true;
            seen("branch lands");
        }
    }
    // `landed` is shared by the two weapons. With both in the hand, one of them landing is enough
    // to store the branch's pair of episodes and the target's memory of the rock.
    if (branch && landed) {
        store_social(actor, target, pass, 16, 16384, 0, feed);
        store_social(target, actor, pass, 17, -100, 0, feed);
    }
    // A hurled rock is remembered by the actor even when it misses; a branch that misses leaves no
    // episode.
    if (rock) {
        store_social(actor, target, pass, 18, 16384, 0, feed);
        if (landed) {
            store_social(target, actor, pass, 19, -100, 0, feed);
        }
    }
}

// Carries out gesture `kind`, which must be 0 to 8 since it indexes the table. Giving and hitting
// have rules of their own; the other seven differ just in the values of their row.
void gesture(const pass_context& pass, being* actor, being* target, uint32_t kind,
             const feed_settings& feed) {
    struct row {
        uint8_t actor_attention;
        uint8_t target_attention;
        int32_t opinion;
        uint8_t actor_event;
        uint8_t target_event;
        int32_t target_affect;
    };
    // Rows 0 and 1 are blank fillers that keep the row number equal to the gesture number. In the
    // others the target's event is the actor's plus one, and 0 in the opinion column means no
    // change.
    static const row rows[9] = {
        {0, 0, 0, 0, 0, 0},      {0, 0, 0, 0, 0, 0},       {3, 3, 1, 20, 21, 100},
        {5, 3, -1, 22, 23, -10}, {5, 5, 0, 39, 40, 16384}, {5, 3, 0, 41, 42, 16384},
        {1, 1, 1, 33, 34, 10},   {0, 0, -1, 35, 36, -10},  {5, 2, 0, 37, 38, 16384},
    };
    if (kind == 0) {
        give(pass, actor, target, feed);
        return;
    }
    if (kind == 1) {
        hit(pass, actor, target, feed);
        return;
    }
    seen("gesture");
    const row& r = rows[kind];
    actor->attention[2] = r.actor_attention;
    target->attention[2] = r.target_attention;
    if (r.opinion != 0) {
        opinion(target, actor, r.opinion);
    }
    // Both sides are stored with the apes exchanged, the actor's with the full affect of 16384. A
    // target that sleeps takes the opinion and attention but not the memory.
    store_social(actor, target, pass, r.actor_event, 16384, 0, feed);
    store_social(target, actor, pass, r.target_event, r.target_affect, 0, feed);
}

// Takes one thing from the ground, chosen by the height and, inland, by the food there. The hand
// is settled first, so an ape without a free hand is turned away before the land is read.
void pick_up(const pass_context& pass, being* actor, const feed_settings& feed) {
    uint16_t right = actor->inventory[5] & item_mask;
    uint16_t left = actor->inventory[4] & item_mask;
    int32_t hand = 5;
    if (right != 0) {
        // The left hand comes into use once the right is full, and then just from posture 100 up;
        // below that a full right hand ends the action.
        if (actor->posture >= 100) {
            hand = 4;
            if (left != 0) {
                return;
            }
        } else {
            return;
        }
    }
    int32_t slope[2] = {0, 0};
    int32_t z = 0;
    land_slope(actor->location, slope, &z, pass.apes.land);
    uint16_t item = 0;
    // Up to 128 there is nothing to take; 129 to 138 gives a rock, and from 139 the food scores
    // decide.
    if (z <= 128) {
        return;
    }
    if (z < 139) {
        item = 16;
    } else {
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
        food_inland_scores(pass.apes.land, actor->location[0], actor->location[1], &a, &b, &c);
        // One score must be strictly above both others; a tie for the highest yields nothing.
        // Scores of 5, 3 and 1 give grass, while 5, 5 and 1 give no item.
        if (c < a && b < a) {
            item = 512;
        } else if (a < b && c < b) {
            // The same ground gives a nut (128) from posture 200 and a branch (8) below it.
            item = actor->posture >= 200 ? 128 : 8;
        } else if (a < c && b < c) {
            item = 64;
        } else {
            return;
        }
    }
    // The OR keeps the marks in the low bits. The hand was found free of items, so it now holds
    // exactly this one.
    actor->inventory[hand] |= item;
    actor->attention[2] = static_cast<uint8_t>(hand);
    seen(item == 16    ? "pick up rock"
         : item == 512 ? "pick up grass"
         : item == 64  ? "pick up twig"
         : item == 128 ? "pick up nut"
                       : "pick up branch");
    store_self(actor, pass, 27, 16384, item, feed);
}

// Stores that the ape dragged (24) or waved (25) what it holds; the hands stay as they are.
void show(const pass_context& pass, being* actor, uint8_t event, const feed_settings& feed) {
    uint16_t items = actor->inventory[5] & item_mask;
    // The left hand is looked at just when the right is empty. A rock in the right and a branch in
    // the left therefore show nothing.
    if (items == 0) {
        items = actor->inventory[4] & item_mask;
    }
    uint16_t item = 0;
    // One item is named even if the hand holds several: the branch goes before the twig and the
    // twig before the spear.
    if (items & 8) {
        item = 8;
    } else if (items & 64) {
        item = 64;
    } else if (items & 2048) {
        item = 2048;
    } else {
        return;
    }
    store_self(actor, pass, event, 16384, item, feed);
}

// Empties the right hand, or the left if the right holds nothing. The whole set of items goes into
// one episode, so a hand with two things is later described by the default item text.
void drop(const pass_context& pass, being* actor, const feed_settings& feed) {
    int32_t hand = 5;
    if ((actor->inventory[5] & item_mask) == 0) {
        hand = 4;
    }
    uint16_t items = actor->inventory[hand] & item_mask;
    if (items == 0) {
        return;
    }
    actor->inventory[hand] &= 7;
    actor->attention[2] = static_cast<uint8_t>(hand);
    store_self(actor, pass, 26, 16384, items, feed);
}

// Moves the items when exactly one hand holds any. With both full or both empty, nothing changes,
// the attention included. The marks stay with their own hand.
void swap_hands(being* actor) {
    uint16_t right = actor->inventory[5] & item_mask;
    uint16_t left = actor->inventory[4] & item_mask;
    if (right != 0 && left == 0) {
        actor->inventory[4] |= right;
        actor->inventory[5] &= 7;
        actor->attention[2] = 4;
    } else if (right == 0 && left != 0) {
        actor->inventory[5] |= left;
        actor->inventory[4] &= 7;
        actor->attention[2] = 5;
    }
}

// Chews from the first hand, right before left, that holds something edible or a twig. The episode
// is stored in either case; energy is gained just when there is a meal.
void chew(const pass_context& pass, being* actor, const feed_settings& feed) {
    uint16_t right = actor->inventory[5] & item_mask;
    uint16_t left = actor->inventory[4] & item_mask;
    int32_t hand = 0;
    uint16_t items = 0;
    if (right & (edible | 64)) {
        hand = 5;
        items = right;
    } else if (left & (edible | 64)) {
        hand = 4;
        items = left;
    } else {
        return;
    }
    // Bit 0 tells describe which hand it was. The item mask has cleared that bit, so it can carry
    // the mark without confusion.
    store_self(actor, pass, 30, 16384, static_cast<uint16_t>(items | (hand == 5 ? 1 : 0)), feed);
    // The first of these in the hand is the meal: item, amount, food kind.
    static const int32_t meals[5][3] = {
        {512, 50, 0}, {4096, 600, 2}, {256, 200, 0}, {8192, 800, 4}, {16384, 1000, 5}};
    const int32_t* meal = nullptr;
    for (const auto& m : meals) {
        if (items & m[0]) {
            meal = m;
            break;
        }
    }
    // Reached with a twig and no food: the chewing is remembered, but the twig stays in the hand
    // and the energy does not change.
    if (meal == nullptr) {
        seen("chew without a meal");
        return;
    }
    seen("chew a meal");
    int32_t gain = food_energy(actor, meal[1], static_cast<uint8_t>(meal[2]));
    // The sum is cut to 16 bits, so it wraps beyond 65535: 65500 with a gain of 50 becomes 14. The
    // high energies in any_ape lead here.
    actor->stored_energy = static_cast<uint16_t>(actor->stored_energy + gain);
    // The whole hand is emptied, including things beside the meal that were not eaten.
    actor->inventory[hand] &= 7;
    actor->attention[2] = static_cast<uint8_t>(hand);
}

// Makes new things out of what the two hands hold. The hand contents are read once, so a result
// made here is not used again in the same call, but a later pair may overwrite it: 8 | 16 in the
// right and 16 | 1024 in the left give a scraper first and then the spear.
void combine(being* actor) {
    uint16_t right = actor->inventory[5] & item_mask;
    uint16_t left = actor->inventory[4] & item_mask;
    // Replaces everything in one hand by the new item and keeps its marks. The other hand is
    // untouched, so two rocks leave a scraper in the right and the rock in the left.
    auto becomes = [actor](int32_t hand, uint16_t item) {
        actor->inventory[hand] = static_cast<uint16_t>((actor->inventory[hand] & 7) | item);
        actor->attention[2] = static_cast<uint8_t>(hand);
    };
    if ((right & 16) && (left & 16)) {
        becomes(5, 1024);
        seen("combine scraper");
    }
    // The hand with the nut gets the cracked nut; the rock is kept for further use. The branch
    // works the same way below.
    if ((right & 16) && (left & 128)) {
        becomes(4, 256);
    } else if ((left & 16) && (right & 128)) {
        becomes(5, 256);
    }
    // The branch is what turns into the spear, while the scraper remains in the other hand.
    if ((right & 8) && (left & 1024)) {
        becomes(5, 2048);
        seen("combine spear");
    } else if ((left & 8) && (right & 1024)) {
        becomes(4, 2048);
        seen("combine spear");
    }
    if ((right & 8) && (left & 128)) {
        becomes(4, 256);
    } else if ((left & 8) && (right & 128)) {
        becomes(5, 256);
    }
}

// Tries for a fish with a spear in either hand on ground of height 129 to 137. The draw comes
// last, so an ape without a spear or on other ground leaves its stream alone.
void fish(const pass_context& pass, being* actor, const feed_settings& feed) {
    bool right = actor->inventory[5] & 2048;
    bool left = actor->inventory[4] & 2048;
    if (!right && !left) {
        return;
    }
    int32_t slope[2] = {0, 0};
    int32_t z = 0;
    land_slope(actor->location, slope, &z, pass.apes.land);
    if (z < 129 || z > 137) {
        return;
    }
    uint16_t r = math_random(actor->seed);
    // 256 of the 65536 possible draws succeed, those from 0 to 255.
    if (r >= 256) {
        return;
    }
    // The fish goes to the hand opposite the spear, and to the left when both hold one. It is
    // added to whatever that hand already has.
    int32_t hand = right ? 4 : 5;
    seen("fish caught");
    actor->inventory[hand] |= 4096;
    actor->attention[2] = static_cast<uint8_t>(hand);
    store_self(actor, pass, 32, 200, 0, feed);
}

// Entry to the body actions, matched against the library's body_action. The presence of `other`
// decides between a gesture and a solo action, so one number means different things: 266 is
// gesture 1, a hit, towards another ape, but solo action 2, a drop, when alone.
void body(const pass_context& pass, being* actor, being* other, uint32_t action,
          const feed_settings& feed) {
    if (asleep(pass.apes, actor)) {
        return;
    }
    if (other != nullptr) {
        // The low byte is taken before the remainder, and the order matters: 256 gives gesture 0,
        // whereas 256 % 9 would be 4.
        gesture(pass, actor, other, (action & 255) % 9, feed);
        return;
    }
    using solo = void (*)(const pass_context&, being*, const feed_settings&);
    // The position in this table is the action number, from 0 for picking up to 7 for fishing. The
    // small wrappers bring functions with other parameters to one signature.
    static const solo alone[8] = {
        pick_up,
        [](const pass_context& g, being* a, const feed_settings& f) { show(g, a, 24, f); },
        drop,
        [](const pass_context&, being* a, const feed_settings&) { swap_hands(a); },
        [](const pass_context& g, being* a, const feed_settings& f) { show(g, a, 25, f); },
        chew,
        [](const pass_context&, being* a, const feed_settings&) { combine(a); },
        fish,
    };
    alone[action & 7](pass, actor, feed);
}

} // namespace model

// ---------------------------------------------------------------------------------------
// Random and damaged worlds, and the comparison.
// ---------------------------------------------------------------------------------------

using model_cases::first_draw;

using test_world::error_lines;

// Builds random worlds of three apes on one land shared by the suite, and runs the library and the
// model on separate copies of them. The value pickers lean towards the limits in the rules, as
// evenly spread values would seldom meet them.
class EpisodicModel : public test_world::SmallLand, protected model_cases::random_picks {
  protected:
    EpisodicModel() : random_picks(20240611) {}

    static void SetUpTestSuite() {
        // This function hides the base class's one of the same name, so the base must be called by
        // hand, and first, because the lines below write to its land.
        SmallLand::SetUpTestSuite();
        auto scratch = std::make_unique<uint8_t[]>(land_scratch_bytes);
        world_land->time = 600;
        world_land->date[0] = 100;
        const uint16_t seed[2] = {0x3A71, 0x9C05};
        land_init(world_land, scratch.get(), seed);
        // Cells of each kind of ground the body actions tell apart.
        cells = new std::vector<uint32_t>[4];
        for (uint32_t i = 0; i < static_cast<uint32_t>(map_area); i++) {
            uint8_t z = world_land->topography[i];
            // The borders are those of pick_up and fish: nothing to take up to 128, fishing from
            // 129 to 137, rocks but no fish at 138, and food scores from 139.
            cells[z <= 128 ? 0 : z <= 137 ? 1 : z == 138 ? 2 : 3].push_back(i);
        }
    }
    static void TearDownTestSuite() {
        delete[] cells;
        cells = nullptr;
        SmallLand::TearDownTestSuite();
    }

    // An affect near the interesting edges: neutral, within 16 of it, just past, extremes.
    uint16_t any_affect() {
        // The two numbers left to the default give an unrestricted value. Case 1 covers 16367 to
        // 16401, one step past the limit of 16 at which cycle changes its rate.
        switch (pick(6)) {
        case 0:
            return 16384;
        case 1:
            return static_cast<uint16_t>(16384 + static_cast<int32_t>(pick(35)) - 17);
        case 2:
            return one_of<uint16_t>({0, 1, 65535, 65534, 32768, 16383 - 16, 16385 + 16});
        case 3:
            return static_cast<uint16_t>(16384 + static_cast<int32_t>(pick(2001)) - 1000);
        default:
            return any16();
        }
    }
    uint16_t any_item_set() {
        switch (pick(5)) {
        case 0:
            return 0;
        case 1:
            return static_cast<uint16_t>(pick(8)); // marks only
        case 2: {
            // One item bit from 8 to 16384, with any of the eight combinations of marks.
            uint16_t bit = static_cast<uint16_t>(8u << pick(12));
            return static_cast<uint16_t>(bit | pick(8));
        }
        case 3: {
            uint16_t a = static_cast<uint16_t>(8u << pick(12));
            // May equal the first bit, in which case the set has a single item.
            uint16_t b = static_cast<uint16_t>(8u << pick(12));
            return static_cast<uint16_t>(a | b);
        }
        default:
            return any16();
        }
    }

    // Names from a small pool, so that episodes often concern the apes at hand.
    void any_names(const std::vector<being>& apes, uint16_t* first, uint16_t* family) {
        if (chance(15)) {
            *first = any16();
            *family = any16();
            return;
        }
        if (chance(10)) {
            *first = 0;
            *family = 0;
            return;
        }
        const being& b = apes[pick(static_cast<uint32_t>(apes.size()))];
        *first = b.social[0].first_name[1];
        *family = b.social[0].family_name[1];
    }

    void any_entry(episodic_memory_entry* e, const std::vector<being>& apes) {
        e->location[0] = any16();
        e->location[1] = any16();
        const land* l = world_land;
        // Mostly within 20 minutes of now, where expiry, repeats and the minute phrases are
        // decided. Adding 1440 first keeps the value from going below zero just after midnight.
        e->time = chance(70) ? static_cast<uint16_t>((l->time + 1440 + pick(41) - 20) % 1440)
                             : (chance(50) ? static_cast<uint16_t>(pick(1440)) : any16());
        e->date[0] = chance(70) ? static_cast<uint16_t>(l->date[0] + pick(5) - 2) : any16();
        e->date[1] = chance(80) ? l->date[1] : any16();
        any_names(apes, &e->first_name[0], &e->family_name[0]);
        any_names(apes, &e->first_name[1], &e->family_name[1]);
        // The two zeros make empty entries more frequent. 134 and 136 are plans that nudge, while
        // 31, 50 and 128 have no words in describe.
        e->event = chance(80) ? one_of<uint8_t>({0, 0, 6, 8, 134, 136, 1, 20, 30, 24, 50, 128, 31})
                              : any8();
        // 6 lies just past the six foods.
        e->food = chance(80) ? static_cast<uint8_t>(pick(7)) : any8();
        e->affect = any_affect();
        e->arg = chance(50) ? static_cast<uint16_t>(pick(16)) : any_item_set();
    }

    // One ape with a random body and memory; damaged values included.
    void any_ape(being* b, uint32_t index) {
        *b = being{};
        physiology_init(b);
        // The kind of ground is picked before the cell, so a kind with few cells is visited as
        // often as a large one. A kind that is missing falls back to the whole map.
        const std::vector<uint32_t>& ground = cells[pick(4)];
        uint32_t cell =
            ground.empty() ? pick(map_area) : ground[pick(static_cast<uint32_t>(ground.size()))];
        // A map cell is 64 units wide; the ape stands anywhere inside it.
        b->location[0] = static_cast<uint16_t>((cell % map_dimension) * 64 + pick(64));
        b->location[1] = static_cast<uint16_t>((cell / map_dimension) * 64 + pick(64));
        b->direction_facing = any8();
        b->velocity = chance(50) ? 0 : any8();
        // Values beside the losses of 50 and 100 in hit, and values near 65535 where the gain of a
        // meal can wrap.
        b->stored_energy = one_of<uint16_t>(
            {0, 1, 49, 50, 99, 100, 101, 1279, 1280, 3000, 65535, 65500, 65300, 65215, any16()});
        b->seed[0] = any16();
        b->seed[1] = any16();
        if (chance(20)) { // a stream whose next draw catches a fish
            uint16_t probe[2];
            do {
                b->seed[0] = any16();
                b->seed[1] = any16();
                // The draw is tried on a copy, because math_random moves the stream it is given;
                // the ape must keep the state from which the small draw is still to come.
                probe[0] = b->seed[0];
                probe[1] = b->seed[1];
            } while (math_random(probe) >= 256);
        }
        b->macro_state = any16();
        b->posture = one_of<uint8_t>({0, 99, 100, 199, 200, 255, any8()});
        for (uint16_t& part : b->inventory) {
            part = any_item_set();
        }
        // Independent item sets would rarely put a matching pair in the two hands, so these lists
        // supply the parts that combine, chew and fish look for.
        if (chance(40)) { // hands with the things that go together
            for (int hand = 4; hand <= 5; hand++) {
                b->inventory[hand] = static_cast<uint16_t>(
                    one_of<uint16_t>({0, 0, 8, 16, 16, 64, 128, 256, 512, 1024, 2048, 4096, 8192,
                                      16384, 16 | 128, 8 | 1024, 64 | 512}) |
                    (chance(20) ? pick(8) : 0));
            }
        }
        for (uint8_t& a : b->attention) {
            a = chance(60) ? static_cast<uint8_t>(pick(12)) : any8();
        }
        for (uint32_t& g : b->genetics) {
            g = static_cast<uint32_t>(rng());
        }
        for (uint8_t& p : b->learned_preference) {
            p = one_of<uint8_t>({0, 1, 127, 254, 255, any8()});
        }
        b->social[0].relationship = 1;
        b->social[0].first_name[1] = chance(90) ? static_cast<uint16_t>(pick(1024)) : any16();
        b->social[0].family_name[1] = chance(90) ? static_cast<uint16_t>(pick(4096)) : any16();
        // Runs after the name was set, so that it can take it away again.
        if (index == 2 && chance(10)) { // now and then an ape without a name
            b->social[0].first_name[1] = 0;
            b->social[0].family_name[1] = 0;
        }
        for (int i = 1; i < social_size; i++) {
            // The low values surround the fall by two in hit, and 0 and 255 are where opinion
            // stops.
            b->social[i].friend_foe = one_of<uint8_t>({0, 1, 2, 3, 127, 254, 255, any8()});
            b->social[i].entity_type = chance(85) ? 0 : any8();
            // With relationship 0 an entry counts as filled through its names alone; from 2 up it
            // counts without any.
            b->social[i].relationship = chance(70) ? 0 : static_cast<uint8_t>(pick(26));
        }
    }

    void any_world(std::vector<being>* apes) {
        land* l = world_land;
        // Most worlds start between minutes 352 and 1183, the rest at any minute. Sleeping apes
        // end most operations at once, so the night gets the smaller share.
        l->time = chance(70) ? static_cast<uint16_t>(11 * 32 + pick(26 * 32))
                             : static_cast<uint16_t>(pick(1440));
        // From 2 to 36398 in most worlds, so that the entries dated two days back do not fall
        // below 0. The three other values test the ends of a millennium.
        l->date[0] =
            chance(90) ? static_cast<uint16_t>(2 + pick(36397)) : one_of<uint16_t>({0, 1, 36399});
        l->date[1] = chance(80) ? 0 : any16();
        apes->assign(3, being{});
        for (uint32_t i = 0; i < apes->size(); i++) {
            any_ape(&(*apes)[i], i);
        }
        if (chance(10)) { // two apes of one name, as after many failed namings
            (*apes)[1].social[0].first_name[1] = (*apes)[0].social[0].first_name[1];
            (*apes)[1].social[0].family_name[1] = (*apes)[0].social[0].family_name[1];
        }
        // Opinions of the others, and memories about them.
        for (being& b : *apes) {
            // A second pass, because these entries copy names, and the names are final just after
            // the loop and the doubling above. An ape may get an entry for itself.
            for (int i = 1; i <= 5; i++) {
                if (chance(40)) {
                    const being& o = (*apes)[pick(3)];
                    b.social[i].first_name[1] = o.social[0].first_name[1];
                    b.social[i].family_name[1] = o.social[0].family_name[1];
                }
            }
            for (episodic_memory_entry& e : b.episodic) {
                any_entry(&e, *apes);
            }
        }
    }

    // An ape array and its context over each copy of the apes: the library's (with the feed) and
    // the model's.
    static test_group group_over(std::vector<being>& apes, episodic_feed* feed) {
        auto n = static_cast<uint32_t>(apes.size());
        return test_group(world_land, apes.data(), n, n, feed);
    }

    // Every record alike, byte for byte; a differing one is reported and then carried over,
    // so that one difference is not reported again at every later call.
    static void expect_same_apes(const std::vector<being>& mine, std::vector<being>& theirs,
                                 const std::string& context) {
        for (size_t i = 0; i < mine.size(); i++) {
            // Comparing raw bytes catches a write to any field, including those that `differences`
            // does not list.
            if (std::memcmp(&mine[i], &theirs[i], sizeof(being)) != 0) {
                ADD_FAILURE() << context << ": ape " << i << " differs\n"
                              << differences(mine[i], theirs[i]);
                theirs[i] = mine[i];
            }
        }
    }

    // Runs one random operation through the library on `mine` and through the model on
    // `theirs`, and compares everything the operation may touch.
    void one_operation(std::vector<being>& mine, std::vector<being>& theirs, episodic_feed* feed,
                       const model::feed_settings& settings, const std::string& where) {
        test_group g1 = group_over(mine, feed);
        // The model's group has no feed, as the model writes its lines through its own settings.
        test_group g2 = group_over(theirs, nullptr);

        std::vector<std::string> lines_mine;
        std::vector<std::string> lines_theirs;
        if (feed != nullptr) {
            // Points at a vector local to this call, so it must be reset before the function
            // returns.
            feed->episodic_event_context = &lines_mine;
        }
        model::feed_settings fs = settings;
        fs.lines = &lines_theirs;

        // May be the same ape twice. Stores and anecdotes are run that way on purpose; a gesture
        // gets another target below.
        uint32_t a = pick(3);
        uint32_t b = pick(3);
        uint32_t op = chance(40) ? 5 : pick(5); // the body actions have the most paths
        std::string what;
        // The library and the model report into one error list. It is emptied here, read and
        // emptied after the library's call, and read again after the model's, so neither side's
        // errors are counted for the other.
        error_clear();
        std::vector<std::string> errors_mine;
        switch (op) {
        case 0: { // store, straight or through the variants
            uint8_t event =
                chance(80) ? one_of<uint8_t>({0, 1, 5, 6, 8, 20, 28, 30, 43, 50, 134}) : any8();
            int32_t affect = chance(30) ? static_cast<int32_t>(any16()) - 16384
                                        : static_cast<int32_t>(pick(2001)) - 1000;
            if (chance(10)) {
                // Ends of what the 16-bit field can take and values beyond them, where the stored
                // sum wraps.
                affect = one_of<int32_t>({0, 65535, -49151, 49151, 16384});
            }
            uint16_t f0, m0, f1, m1;
            any_names(mine, &f0, &m0);
            any_names(mine, &f1, &m1);
            uint16_t arg = any_item_set();
            uint8_t food = static_cast<uint8_t>(pick(8));
            uint32_t variant = pick(4);
            what = "store variant " + std::to_string(variant) + " event " + std::to_string(event) +
                   " affect " + std::to_string(affect);
            switch (variant) {
            case 0:
                episodic_store(g1.pass, &mine[a], event, affect, f0, m0, f1, m1, arg, food);
                errors_mine = error_lines();
                error_clear();
                model::store(g2.pass, &theirs[a], event, affect, f0, m0, f1, m1, arg, food, fs);
                break;
            case 1:
                episodic_store_self(&mine[a], g1.pass, event, affect, arg);
                errors_mine = error_lines();
                error_clear();
                model::store_self(&theirs[a], g2.pass, event, affect, arg, fs);
                break;
            case 2:
                episodic_store_social(&mine[a], &mine[b], g1.pass, event, affect, arg);
                errors_mine = error_lines();
                error_clear();
                model::store_social(&theirs[a], &theirs[b], g2.pass, event, affect, arg, fs);
                break;
            default:
                if (chance(50)) {
                    episodic_store_meal(&mine[a], g1.pass, affect, food);
                    errors_mine = error_lines();
                    error_clear();
                    // A meal is a plain store of event 1 with the food number, no second person
                    // and no item.
                    model::store(g2.pass, &theirs[a], 1, affect, ape_first_name_code(&theirs[a]),
                                 ape_family_name_code(&theirs[a]), 0, 0, 0, food, fs);
                } else {
                    episodic_store_family(&mine[a], &mine[b], g1.pass, event, affect);
                    errors_mine = error_lines();
                    error_clear();
                    model::store(g2.pass, &theirs[a], event, affect,
                                 ape_first_name_code(&theirs[a]), ape_family_name_code(&theirs[a]),
                                 ape_first_name_code(&theirs[b]), ape_family_name_code(&theirs[b]),
                                 0, 0, fs);
                }
                break;
            }
            break;
        }
        case 1: { // slot and describe: read only
            uint8_t event = chance(70) ? one_of<uint8_t>({0, 6, 8, 134, 20}) : any8();
            // Covers -32768 to 32767, so both signs reach the strength comparison in slot.
            int32_t affect = static_cast<int32_t>(any16()) - 32768;
            uint16_t f0, m0;
            any_names(mine, &f0, &m0);
            what = "slot";
            EXPECT_EQ(episodic_slot(&mine[a], event, affect, f0, m0),
                      model::slot(&theirs[a], event, affect, f0, m0))
                << where;
            int32_t index = static_cast<int32_t>(pick(12));
            char text[episodic_description_bytes];
            int32_t r1 = episodic_describe(g1.apes, index, &mine[a], text);
            errors_mine = error_lines();
            error_clear();
            std::string expected;
            int32_t r2 = model::describe(g2.apes, index, &theirs[a], &expected);
            EXPECT_EQ(r1, r2) << where << " describe " << index;
            EXPECT_EQ(std::string(text), expected) << where << " describe " << index;
            break;
        }
        case 2:
            what = "cycle";
            episodic_cycle(g1.pass, &mine[a]);
            errors_mine = error_lines();
            error_clear();
            model::cycle(g2.pass, &theirs[a]);
            break;
        case 3: {
            what = "anecdote";
            bool r1 = episodic_anecdote(&mine[a], &mine[b], g1.pass);
            errors_mine = error_lines();
            error_clear();
            bool r2 = model::anecdote(&theirs[a], &theirs[b], g2.pass);
            EXPECT_EQ(r1, r2) << where << " anecdote";
            break;
        }
        case 4: {
            int32_t index = static_cast<int32_t>(pick(12));
            // Up to 2550 minutes, enough to pass midnight twice from a late start.
            int32_t minutes = 10 * static_cast<int32_t>(pick(256));
            uint8_t arg = any8();
            what = "intention";
            bool r1 = episodic_intention(index, g1.pass, &mine[a], minutes, arg);
            errors_mine = error_lines();
            error_clear();
            bool r2 = model::intention(index, g2.pass, &theirs[a], minutes, arg);
            EXPECT_EQ(r1, r2) << where << " intention";
            break;
        }
        default: {
            // Half of the actions use all 32 bits, which tests that just the low ones count.
            uint32_t action = chance(50) ? pick(256) : static_cast<uint32_t>(rng());
            bool alone = chance(45);
            if (!alone && b == a) { // a gesture is always made towards another ape
                b = (a + 1) % 3;
            }
            what = std::string(alone ? "solo " : "gesture ") + std::to_string(action);
            body_action(g1.pass, &mine[a], alone ? nullptr : &mine[b], action);
            errors_mine = error_lines();
            error_clear();
            model::body(g2.pass, &theirs[a], alone ? nullptr : &theirs[b], action, fs);
            break;
        }
        }
        // What is left in the list now comes from the model, since it was cleared after the
        // library's call.
        std::vector<std::string> errors_theirs = error_lines();
        error_clear();
        if (feed != nullptr) {
            feed->episodic_event_context = nullptr;
        }
        std::string context = where + " " + what;
        EXPECT_EQ(errors_mine, errors_theirs) << context;
        // With no hook set the library has nowhere to send lines, so there is nothing to compare.
        if (feed != nullptr && feed->episodic_event_hook != nullptr) {
            EXPECT_EQ(lines_mine, lines_theirs) << context;
        }
        expect_same_apes(mine, theirs, context);
    }

    // The fields that differ, for a readable failure.
    static std::string differences(const being& x, const being& y) {
        std::string out;
        auto field = [&](const char* name, const void* p, const void* q, size_t n) {
            if (std::memcmp(p, q, n) != 0) {
                out += std::string(" ") + name;
            }
        };
        field("seed", x.seed, y.seed, sizeof x.seed);
        field("stored_energy", &x.stored_energy, &y.stored_energy, 2);
        field("inventory", x.inventory, y.inventory, sizeof x.inventory);
        field("attention", x.attention, y.attention, sizeof x.attention);
        field("learned_preference", x.learned_preference, y.learned_preference,
              sizeof x.learned_preference);
        field("social", x.social, y.social, sizeof x.social);
        field("metabolism", x.metabolism, y.metabolism, sizeof x.metabolism);
        field("immune", x.immune_system, y.immune_system, sizeof x.immune_system);
        // Entries are compared whole, but the printed values leave out the names, the place and
        // the food.
        for (int i = 0; i < episodic_size; i++) {
            const episodic_memory_entry& e = x.episodic[i];
            const episodic_memory_entry& f = y.episodic[i];
            if (std::memcmp(&e, &f, sizeof e) != 0) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "\n episode %d: library event %u affect %u time %u day %u arg %u | "
                              "model event %u affect %u time %u day %u arg %u",
                              i, e.event, e.affect, e.time, e.date[0], e.arg, f.event, f.affect,
                              f.time, f.date[0], f.arg);
                out += text;
            }
        }
        return out;
    }

    static std::vector<uint32_t>* cells; // water, shallows, beach top, inland
};

std::vector<uint32_t>* EpisodicModel::cells = nullptr;

TEST_F(EpisodicModel, LibraryAgreesWithASecondReadingOnRandomAndDamagedApes) {
    std::map<std::string, int> paths;
    // Makes `seen` count into a map that is local to this test; it must be set back to null before
    // the test ends.
    model_cases::tally = &paths;
    episodic_feed feed;
    for (int world = 0; world < 1000; world++) {
        std::vector<being> mine;
        any_world(&mine);
        // Copied once per world. After that the two sides develop separately through the twelve
        // steps, so later operations work on memories that earlier ones left.
        std::vector<being> theirs = mine;
        model::feed_settings settings;
        // Mode 0 is a silent feed, 1 reports everything and 2 social episodes alone. The library's
        // feed and the model's settings must be given the same choice.
        uint32_t mode = pick(3);
        settings.on = mode != 0;
        settings.social_only = mode == 2;
        feed.episodic_event_hook = settings.on ? keep_line_in : nullptr;
        feed.episodic_social_only = settings.social_only;
        for (int step = 0; step < 12; step++) {
            one_operation(mine, theirs, &feed, settings,
                          "world " + std::to_string(world) + " step " + std::to_string(step));
            if (chance(20)) { // let the clock move a little between calls
                // Steps of 0 to 14 minutes fall on both sides of the ten-minute limit for repeated
                // feed lines. The date stays when the minute wraps at midnight.
                world_land->time = static_cast<uint16_t>((world_land->time + pick(15)) % 1440);
            }
        }
        // Stops after the first world with a failure. The counts below may then be too low and
        // report paths as missed that a full run reaches.
        if (HasFailure()) {
            break;
        }
    }
    model_cases::tally = nullptr;
    // The comparison means something only where the cases reached the paths.
    for (const char* path : {"store dropped",
                             "store into empty",
                             "store replaces",
                             "feed repeat quiet",
                             "feed social only quiet",
                             "feed line",
                             "plan expired",
                             "plan nudges",
                             "plan moved",
                             "plan made",
                             "anecdote event distorted",
                             "anecdote affect distorted",
                             "anecdote told",
                             "give",
                             "rock lands",
                             "branch lands",
                             "gesture",
                             "pick up rock",
                             "pick up grass",
                             "pick up twig",
                             "pick up nut",
                             "pick up branch",
                             "chew without a meal",
                             "chew a meal",
                             "combine scraper",
                             "combine spear",
                             "fish caught"}) {
        // Looking up a path that was not taken adds it with 0, so a misspelt name fails here
        // instead of passing unnoticed.
        EXPECT_GT(paths[path], 0) << path;
    }
}

// Draws exactly at the thresholds, where random streams almost never land.  The first
// draw of a stream is its second word, so each stream is chosen by that word alone.
TEST_F(EpisodicModel, DrawsExactlyAtTheThresholds) {
    const struct {
        const char* what;
        uint32_t action; // a gesture, or a solo action when `alone`
        bool alone;
        uint16_t right;        // the actor's right hand
        uint8_t height;        // of the actor's map cell
        uint16_t draw;         // the first draw of the stream that decides
        uint16_t energy_after; // the target's (or, alone, the actor's inventory bit 4096 set)
        bool happens;
    } cases[] = {
        {"a rock drawn 32768 misses", 1, false, item_rock, 150, 32768, 1000, false},
        {"a rock drawn 32769 lands", 1, false, item_rock, 150, 32769, 900, true},
        {"a branch drawn 32768 misses", 1, false, item_branch, 150, 32768, 1000, false},
        {"a branch drawn 32769 lands", 1, false, item_branch, 150, 32769, 950, true},
        {"a fish at a draw of 255", 7, true, item_spear, 133, 255, 0, true},
        {"no fish at a draw of 256", 7, true, item_spear, 133, 256, 0, false},
    };
    for (const auto& c : cases) {
        std::vector<being> mine;
        any_world(&mine);
        // Set after any_world, which picks a time of its own.
        world_land->time = 600; // daylight: both apes awake
        being& actor = mine[0];
        being& target = mine[1];
        actor.stored_energy = 3000;
        // 1000 is far from the floor at 0, so a hit shows its full loss: 900 after a rock, 950
        // after a branch.
        target.stored_energy = 1000;
        actor.inventory[5] = c.right;
        // An empty left hand leaves the decision to the right one and is where a caught fish must
        // appear.
        actor.inventory[4] = 0;
        // Put the actor on a cell of the wanted height.
        uint32_t cell = 0;
        // The search has no end of its own: every height used in the table must occur on the land.
        while (world_land->topography[cell] != c.height) {
            cell++;
        }
        // The middle of the 64-unit cell, away from its borders.
        actor.location[0] = static_cast<uint16_t>((cell % map_dimension) * 64 + 32);
        actor.location[1] = static_cast<uint16_t>((cell / map_dimension) * 64 + 32);
        // Hits draw from the target's stream and fishing from the actor's, so the chosen word must
        // go to the right ape.
        being& decider = c.alone ? actor : target;
        decider.seed[1] = c.draw;
        ASSERT_EQ(first_draw(decider.seed), c.draw) << c.what;
        // Copied after all the settings, so that both sides start from the same bytes.
        std::vector<being> theirs = mine;

        test_group g1 = group_over(mine, nullptr);
        test_group g2 = group_over(theirs, nullptr);
        model::feed_settings off;
        body_action(g1.pass, &mine[0], c.alone ? nullptr : &mine[1], c.action);
        model::body(g2.pass, &theirs[0], c.alone ? nullptr : &theirs[1], c.action, off);
        expect_same_apes(mine, theirs, c.what);
        if (c.alone) {
            EXPECT_EQ((mine[0].inventory[4] & item_fish) != 0, c.happens) << c.what;
        } else {
            // The exact energy also shows that the right weapon took effect, not just that
            // something landed.
            EXPECT_EQ(mine[1].stored_energy, c.energy_after) << c.what;
        }
    }
}

// The teller's event test passes strictly below c × (preference + 50) × 100: 5000 for a
// wide-awake teller with preference 0.  A passed test costs one more draw.
TEST_F(EpisodicModel, AnecdoteTestDrawAtItsLimit) {
    const struct {
        uint16_t draw;
        bool distorted;
    } cases[] = {{4999, true}, {5000, false}};
    for (const auto& c : cases) {
        std::vector<being> mine;
        any_world(&mine);
        world_land->time = 600;
        being& teller = mine[0];
        teller.stored_energy = 3000;
        mine[1].stored_energy = 3000;
        teller.attention[1] = 3;
        // Entry 3, which the attention points to, must not be empty, or the tale is refused before
        // any draw.
        teller.episodic[3].event = 8;
        teller.learned_preference[10] = 0;
        teller.seed[1] = c.draw;
        ASSERT_EQ(first_draw(teller.seed), c.draw);
        std::vector<being> theirs = mine;
        test_group g1 = group_over(mine, nullptr);
        test_group g2 = group_over(theirs, nullptr);
        // Saved because `teller` refers to the library's copy, whose stream the call below moves
        // on.
        const uint16_t before[2] = {teller.seed[0], teller.seed[1]};
        bool told = episodic_anecdote(&mine[0], &mine[1], g1.pass);
        EXPECT_EQ(told, model::anecdote(&theirs[0], &theirs[1], g2.pass)) << c.draw;
        expect_same_apes(mine, theirs, "a test draw of " + std::to_string(c.draw));
        // Test draw, a value draw when it passed, then the affect's test draw (and its value
        // draw when that passed too).
        uint16_t probe[2] = {before[0], before[1]};
        (void)math_random(probe);
        if (c.distorted) {
            (void)math_random(probe);
        }
        // The second draw after an undistorted event, the third after a distorted one.
        uint16_t affect_test = math_random(probe);
        // The factor for alertness is left out because it is 1 for this teller. The preference can
        // be read after the call, since telling does not change it.
        if (affect_test < (teller.learned_preference[11] + 50) * 100) {
            (void)math_random(probe);
        }
        // Equal end states show that the library made exactly this number of draws, which a
        // comparison of the told event alone would not.
        EXPECT_EQ(mine[0].seed[0], probe[0]) << c.draw;
        EXPECT_EQ(mine[0].seed[1], probe[1]) << c.draw;
    }
}

} // namespace
} // namespace kivaro

#include "sim/entity/episodic.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/body.h"
#include "sim/entity/genetics.h"
#include "sim/entity/names.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/math.h"
#include "sim/kivaro/text_buffer.h"

#include <cstdio>
#include <cstring>

namespace kivaro {

namespace {

// Affects within this distance of neutral fade by one a cycle.
constexpr int32_t fading_near = 16;
// A distorted affect stays inside this range.
constexpr int32_t anecdote_affect_limit = 32000;
// A feed line repeats an event in the same slot only after this many minutes.
constexpr int32_t feed_repeat_minutes = 10;

int64_t strength(int64_t affect) {
    return affect < 0 ? -affect : affect;
}

int64_t entry_strength(const episodic_memory_entry& entry) {
    return strength(int64_t{entry.affect} - episodic_affect_neutral);
}

bool entry_about(const episodic_memory_entry& entry, uint16_t first, uint16_t family) {
    return entry.first_name[0] == first && entry.family_name[0] == family;
}

// Indices handed in from outside (braincode's attended episode is a stored byte that a
// script or a file may have set to anything) wrap into the memory.
int32_t episode_index(int32_t index) {
    return ((index % episodic_size) + episodic_size) % episodic_size;
}

bool asleep(const ape_array& apes, const being* ape) {
    return ape_awake_level(apes, ape) == awake_asleep;
}

// --- descriptions ---

const char* const food_names[] = {"vegetation", "fruit",     "shellfish",
                                  "seaweed",    "bird eggs", "lizard eggs"};

struct chewed_item {
    uint16_t bit;
    const char* word;
};
const chewed_item chewed_items[] = {
    {item_grass, "grass "},
    {item_twig, "twig "},
    {item_fish, "fish "},
    {item_nut_cracked, "a cracked nut "},
    {item_bird_eggs, "birds eggs "},
    {item_lizard_eggs, "lizard eggs "},
};

// How an event is put into words: a text, then what follows it.
enum event_words : uint8_t {
    words_erroneous = 0, // "Some erroneous action (n) with " and the other ape's name
    words_alone,         // the text alone
    words_name,          // the text and the other ape's name
    words_item,          // the text and the word for the item in `arg`
    words_food,          // the text and the name of the food kind
    words_groom,         // the text, the name, "'s " and the body part in `arg`
    words_chew,          // the text, the first chewed item in `arg` and the hand
};

struct event_row {
    const char* text;
    event_words words;
};

// By event number 0..42; 0 and 31 are not events.
const event_row event_rows[episodic_event_last + 1] = {
    {nullptr, words_erroneous},
    {"Was eating ", words_food},
    {"Mated with ", words_name},
    {"Hit ", words_name},
    {"Hit by ", words_name},
    {"Went swimming", words_alone},
    {"Groomed ", words_groom},
    {"Groomed by ", words_name},
    {"Chatted with ", words_name},
    {"Shouted ", words_alone},
    {"Gave birth to ", words_name},
    {"Carried ", words_name},
    {"Carried by ", words_name},
    {"Suckled ", words_name},
    {"Suckled by ", words_name},
    {"Searched for mate ", words_name},
    {"Whacked ", words_name},
    {"Whacked by ", words_name},
    {"Hurled a rock at ", words_name},
    {"Was hit by a rock hurled by ", words_name},
    {"Hugged ", words_name},
    {"Hugged by ", words_name},
    {"Prodded ", words_name},
    {"Prodded by ", words_name},
    {"Dragged a ", words_item},
    {"Waved a ", words_item},
    {"Dropped a ", words_item},
    {"Picked up a ", words_item},
    {"Given ", words_name},
    {"Given by ", words_name},
    {"Chewing ", words_chew},
    {nullptr, words_erroneous},
    {"Caught a fish ", words_alone},
    {"Smiled at ", words_name},
    {"Smiled at by ", words_name},
    {"Glowered at ", words_name},
    {"Glowered at by ", words_name},
    {"Patted ", words_name},
    {"Patted by ", words_name},
    {"Pointed to ", words_name},
    {"Pointed to by ", words_name},
    {"Tickled ", words_name},
    {"Tickled by ", words_name},
};

// The words of the event; 1 when they name another ape.
int32_t event_text(const episodic_memory_entry& entry, char* text, int32_t* at) {
    char name[full_name_bytes];
    name_values_text(name, entry.first_name[1], entry.family_name[1]);
    event_row row{nullptr, words_erroneous};
    if (entry.event <= episodic_event_last) {
        row = event_rows[entry.event];
    }
    if (row.words != words_erroneous) {
        append_text_at(at, row.text, text);
    }
    switch (row.words) {
    case words_erroneous: {
        char number[16];
        std::snprintf(number, sizeof number, "%d", int{entry.event});
        append_text_at(at, "Some erroneous action (", text);
        append_text_at(at, number, text);
        append_text_at(at, ") with ", text);
        append_text_at(at, name, text);
        return 1;
    }
    case words_alone:
        return 0;
    case words_name:
        append_text_at(at, name, text);
        return 1;
    case words_item:
        item_word(entry.arg, text, at);
        return 0;
    case words_food:
        if (entry.food < sizeof food_names / sizeof food_names[0]) {
            append_text_at(at, food_names[entry.food], text);
        }
        return 0;
    case words_groom:
        append_text_at(at, name, text);
        append_text_at(at, "'s ", text);
        append_text_at(at, body_part_name(entry.arg), text);
        return 1;
    case words_chew:
        for (const chewed_item& item : chewed_items) {
            if ((entry.arg & item.bit) != 0) {
                append_text_at(at, item.word, text);
                break;
            }
        }
        append_text_at(at, (entry.arg & 1) != 0 ? "held in right hand " : "held in left hand ",
                       text);
        return 0;
    }
    return 0;
}

// How long ago the episode was, against the land's clock.  Minutes are told only for
// an episode earlier the same day; a plan dated later than now (today or a later day)
// reads as a count of days, " 0 days ago" or a negative one.
void time_phrase(const episodic_memory_entry& entry, const land* l, char* text, int32_t* at) {
    char phrase[48];
    int64_t days = land_days(l->date) - land_days(entry.date);
    int32_t minutes = int32_t{l->time} - entry.time;
    if (days == 0 && minutes >= 0) {
        if (minutes == 0) {
            std::snprintf(phrase, sizeof phrase, " now");
        } else if (minutes == 1) {
            std::snprintf(phrase, sizeof phrase, " a minute ago");
        } else if (minutes < 5) {
            std::snprintf(phrase, sizeof phrase, " a few minutes ago");
        } else if (minutes < 60) {
            std::snprintf(phrase, sizeof phrase, " %d minutes ago", minutes);
        } else if (minutes < 120) {
            std::snprintf(phrase, sizeof phrase, " an hour ago");
        } else {
            std::snprintf(phrase, sizeof phrase, " %d hours ago", minutes / 60);
        }
    } else if (days == 1) {
        std::snprintf(phrase, sizeof phrase, " yesterday");
    } else {
        std::snprintf(phrase, sizeof phrase, " %lld days ago", static_cast<long long>(days));
    }
    append_text_at(at, phrase, text);
}

// --- the live feed ---

// Hands the line for slot `index` to the feed's hook.  The lock is held from reading the
// settings to the end of the call, so a line is never cut by another worker's line and
// the console never sees a half-switched feed.
void feed_report(const pass_context& pass, being* owner, int32_t index) {
    episodic_feed* feed = pass.feed;
    std::lock_guard<std::mutex> hold(feed->lock);
    if (feed->episodic_event_hook == nullptr) {
        return;
    }
    char description[episodic_description_bytes];
    int32_t social = episodic_describe(pass.apes, index, owner, description);
    if (feed->episodic_social_only && social == 0) {
        return;
    }
    const land* l = pass.apes.land;
    char stamp[text_line_bytes];
    char name[full_name_bytes];
    char line[text_line_bytes];
    format_time_stamp(stamp, l->time, l->date[0], l->date[1]);
    ape_name_text(owner, name);
    // The column line leads with a space that the feed's lines do not have, so the
    // description starts at index 35 of the feed line.
    format_columns(stamp, name, episodic_feed_column, description, line);
    const char* out = line + 1;
    if (feed->collecting && owner >= pass.apes.beings &&
        owner < pass.apes.beings + feed->waiting.size()) {
        std::string& waiting = feed->waiting[static_cast<size_t>(owner - pass.apes.beings)];
        waiting.append(out, std::strlen(out) + 1);
        feed->lines_waiting = true;
        return;
    }
    feed->episodic_event_hook(feed->episodic_event_context, out);
}

void preference_nudge(uint8_t* preference, uint16_t arg) {
    if ((arg & 1) != 0) {
        if (*preference < 255) {
            ++*preference;
        }
    } else if (*preference > 0) {
        --*preference;
    }
}

// A plan is past its time by the day of the millennium and the minute: a plan is dated
// by its day alone, the millennium staying that of the episode it was made from.
bool intention_expired(const episodic_memory_entry& entry, const land* l) {
    return entry.date[0] < l->date[0] || (entry.date[0] == l->date[0] && entry.time < l->time);
}

void intention_effect(being* ape, const episodic_memory_entry& entry) {
    int index = -1;
    if (entry.event == (event_groom | episodic_intention_bit)) {
        index = (entry.arg & 2) != 0 ? preference_groom_male : preference_groom_female;
    } else if (entry.event == (event_chat | episodic_intention_bit)) {
        index = preference_chat;
    }
    if (index >= 0) {
        preference_nudge(&ape->learned_preference[index], entry.arg);
    }
}

uint16_t faded(uint16_t affect, const being* ape) {
    int32_t v = affect;
    if (v < episodic_affect_neutral) {
        if (episodic_affect_neutral - v <= fading_near) {
            return static_cast<uint16_t>(v + 1);
        }
        return static_cast<uint16_t>(v + gene_value(ape->genetics, gene_bad_memory_recovery) + 1);
    }
    if (v > episodic_affect_neutral) {
        if (v - episodic_affect_neutral <= fading_near) {
            return static_cast<uint16_t>(v - 1);
        }
        return static_cast<uint16_t>(v - gene_value(ape->genetics, gene_good_memory_fading) - 1);
    }
    return affect;
}

uint16_t stored_affect(int32_t affect) {
    return static_cast<uint16_t>(uint32_t{episodic_affect_neutral} + static_cast<uint32_t>(affect));
}

} // namespace

// --- storing ---

int32_t episodic_slot(const being* owner, uint8_t event, int32_t affect, uint16_t subject_first,
                      uint16_t subject_family) {
    const int64_t s = strength(affect);
    const episodic_memory_entry* memory = owner->episodic;

    bool matched = false;
    int32_t pick = -1;
    int64_t pick_strength = 0;
    for (int32_t i = 0; i < episodic_size; i++) {
        if (memory[i].event != event || !entry_about(memory[i], subject_first, subject_family)) {
            continue;
        }
        matched = true;
        int64_t si = entry_strength(memory[i]);
        // On equal strength the later entry is replaced.
        if (si <= s && (pick < 0 || si <= pick_strength)) {
            pick = i;
            pick_strength = si;
        }
    }
    if (matched) {
        return pick;
    }

    for (int32_t i = 0; i < episodic_size; i++) {
        if (memory[i].event == event_none) {
            return i;
        }
    }

    int32_t weakest = -1;
    int64_t weakest_strength = 0;
    for (int32_t i = 0; i < episodic_size; i++) {
        int64_t si = entry_strength(memory[i]);
        // On equal strength the earlier entry is replaced.
        if (si < s && (weakest < 0 || si < weakest_strength)) {
            weakest = i;
            weakest_strength = si;
        }
    }
    return weakest;
}

void episodic_store(const pass_context& pass, being* owner, uint8_t event, int32_t affect,
                    uint16_t subject_first, uint16_t subject_family, uint16_t other_first,
                    uint16_t other_family, uint16_t arg, uint8_t food) {
    const land* l = pass.apes.land;
    if (l == nullptr || asleep(pass.apes, owner)) {
        return;
    }
    int32_t i = episodic_slot(owner, event, affect, subject_first, subject_family);
    if (i < 0) {
        return;
    }
    episodic_memory_entry& entry = owner->episodic[i];
    uint8_t previous_event = entry.event;
    int32_t previous_time = entry.time;

    entry.affect = stored_affect(affect);
    entry.event = event;
    entry.location[0] = owner->location[0];
    entry.location[1] = owner->location[1];
    entry.time = l->time;
    entry.date[0] = l->date[0];
    entry.date[1] = l->date[1];
    entry.first_name[0] = subject_first;
    entry.family_name[0] = subject_family;
    entry.first_name[1] = other_first;
    entry.family_name[1] = other_family;
    entry.food = food;
    entry.arg = arg;

    if (event == event_none || event > episodic_event_last) {
        (void)KIVARO_ERROR("Event outside scope");
    }

    if (pass.feed == nullptr) {
        return;
    }
    // The same event rewritten into its slot within ten minutes is not news.
    if (previous_event == event && previous_time + feed_repeat_minutes >= l->time) {
        return;
    }
    feed_report(pass, owner, i);
}

void episodic_store_meal(being* owner, const pass_context& pass, int32_t affect, uint8_t food) {
    episodic_store(pass, owner, event_eat, affect, ape_first_name_code(owner),
                   ape_family_name_code(owner), 0, 0, 0, food);
}

void episodic_store_self(being* owner, const pass_context& pass, uint8_t event, int32_t affect,
                         uint16_t arg) {
    episodic_store(pass, owner, event, affect, ape_first_name_code(owner),
                   ape_family_name_code(owner), 0, 0, arg, 0);
}

void episodic_store_family(being* owner, const being* other, const pass_context& pass,
                           uint8_t event, int32_t affect) {
    episodic_store_social(owner, other, pass, event, affect, 0);
}

void episodic_store_social(being* owner, const being* other, const pass_context& pass,
                           uint8_t event, int32_t affect, uint16_t arg) {
    episodic_store(pass, owner, event, affect, ape_first_name_code(owner),
                   ape_family_name_code(owner), ape_first_name_code(other),
                   ape_family_name_code(other), arg, 0);
}

// --- the live feed ---

void episodic_feed_collect(const pass_context& pass) {
    episodic_feed* feed = pass.feed;
    if (feed == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(feed->lock);
    if (feed->waiting.size() < pass.apes.max) {
        feed->waiting.resize(pass.apes.max);
    }
    feed->collecting = true;
}

void episodic_feed_flush(const pass_context& pass) {
    episodic_feed* feed = pass.feed;
    if (feed == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(feed->lock);
    feed->collecting = false;
    if (!feed->lines_waiting) {
        return;
    }
    feed->lines_waiting = false;
    for (std::string& lines : feed->waiting) {
        // Cleared, not released: the room is there for the next pass.
        for (size_t at = 0; at < lines.size(); at += std::strlen(lines.c_str() + at) + 1) {
            if (feed->episodic_event_hook != nullptr) {
                feed->episodic_event_hook(feed->episodic_event_context, lines.c_str() + at);
            }
        }
        lines.clear();
    }
}

// --- describing ---

int32_t episodic_describe(const ape_array& apes, int32_t index, const being* owner, char* text) {
    text[0] = 0;
    const episodic_memory_entry& entry = owner->episodic[episode_index(index)];
    if (entry.event == event_none ||
        !ape_has_name(owner, entry.first_name[0], entry.family_name[0])) {
        return 0;
    }
    int32_t at = 0;
    int32_t social = event_text(entry, text, &at);
    if (at == 0) {
        return KIVARO_ERROR("No string in episodic description");
    }
    if (apes.land != nullptr) {
        time_phrase(entry, apes.land, text, &at);
    }
    return social;
}

// --- the per-cycle pass ---

void episodic_cycle(const pass_context& pass, being* ape) {
    const land* l = pass.apes.land;
    if (l == nullptr || asleep(pass.apes, ape)) {
        return;
    }
    for (episodic_memory_entry& entry : ape->episodic) {
        if (entry.event == event_none) {
            continue;
        }
        if ((entry.event & episodic_intention_bit) != 0) {
            if (ape_has_name(ape, entry.first_name[0], entry.family_name[0]) &&
                intention_expired(entry, l)) {
                entry.event = event_none;
                continue;
            }
            intention_effect(ape, entry);
        }
        entry.affect = faded(entry.affect, ape);
    }
}

// --- intentions and anecdotes ---

bool episodic_intention(int32_t index, const pass_context& pass, being* ape, int32_t minutes,
                        uint8_t arg) {
    const land* l = pass.apes.land;
    episodic_memory_entry& entry = ape->episodic[episode_index(index)];
    if (l == nullptr || entry.event == event_none) {
        return false;
    }
    int64_t t = int64_t{l->time} + minutes;
    uint16_t day = entry.date[0];
    // A plan reaches at most into the day after the episode's, whatever it is told.
    if (t >= minutes_per_day) {
        t %= minutes_per_day;
        day = static_cast<uint16_t>(day + 1);
    }
    const uint16_t first = ape_first_name_code(ape);
    const uint16_t family = ape_family_name_code(ape);

    if ((entry.event & episodic_intention_bit) != 0) {
        entry.date[0] = day;
        entry.time = static_cast<uint16_t>(t);
        entry.arg = arg;
        entry.first_name[0] = first;
        entry.family_name[0] = family;
        return true;
    }
    if (entry.event != event_groom && entry.event != event_chat) {
        return false;
    }
    uint8_t plan = static_cast<uint8_t>(entry.event | episodic_intention_bit);
    int32_t k =
        episodic_slot(ape, plan, int32_t{entry.affect} - episodic_affect_neutral, first, family);
    if (k < 0) {
        return false;
    }
    episodic_memory_entry& planned = ape->episodic[k];
    planned = entry;
    planned.time = static_cast<uint16_t>(t);
    planned.event = plan;
    planned.date[0] = day;
    planned.first_name[0] = first;
    planned.family_name[0] = family;
    planned.arg = arg;
    return true;
}

bool episodic_anecdote(being* teller, being* listener, const pass_context& pass) {
    if (teller == listener) {
        return false;
    }
    const episodic_memory_entry told = teller->episodic[teller->attention[1] % episodic_size];
    if (told.event == event_none || asleep(pass.apes, teller) || asleep(pass.apes, listener)) {
        return false;
    }
    const int32_t c = ape_awake_level(pass.apes, teller) == awake_fully ? 1 : 2;

    // Each test draw comes before the draw of its new value.
    int32_t event = told.event;
    uint16_t test = math_random(teller->seed);
    if (test < c * (teller->learned_preference[preference_anecdote_event] + 50) * 100) {
        uint16_t value = math_random(teller->seed);
        event = value % (episodic_event_last + 1);
    }

    int32_t affect = int32_t{told.affect} - episodic_affect_neutral;
    test = math_random(teller->seed);
    if (test < c * (teller->learned_preference[preference_anecdote_affect] + 50) * 100) {
        uint16_t value = math_random(teller->seed);
        affect = affect * ((value & 127) + 64) / 128;
        if (affect < -anecdote_affect_limit) {
            affect = -anecdote_affect_limit;
        } else if (affect > anecdote_affect_limit) {
            affect = anecdote_affect_limit;
        }
    }

    int32_t k = episodic_slot(listener, static_cast<uint8_t>(event), affect, told.first_name[0],
                              told.family_name[0]);
    if (k < 0) {
        return false;
    }
    episodic_memory_entry& heard = listener->episodic[k];
    heard = told;
    heard.affect = stored_affect(affect);
    heard.event = static_cast<uint8_t>(event);
    // The teller now attends to the listener's slot, an index into another ape's memory.
    teller->attention[1] = static_cast<uint8_t>(k);
    return true;
}

} // namespace kivaro

#include "sim/entity/chat.h"

#include "sim/entity/braincode.h"
#include "sim/entity/drives.h"
#include "sim/entity/episodic.h"
#include "sim/entity/social.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"

namespace kivaro {

namespace {

constexpr int32_t chat_affect = 100; // how a chat is remembered ("Chatted with")
constexpr uint8_t liking_full = 255;
constexpr uint16_t familiarity_full = 65535;

bool entry_valid(int32_t entry) {
    return entry >= 0 && entry < social_size;
}

bool names_same_ape(const social_graph_entry& a, const social_graph_entry& b) {
    return a.first_name[1] == b.first_name[1] && a.family_name[1] == b.family_name[1];
}

// The entry of the partner's graph the meeter hears about: the ape it is looking for as
// a mate when the partner knows it, else the relationship it attends to, else a draw.
// -1 when the meeter attends to a relationship it holds in no entry.
int32_t news_index(being* meeter, const being* other) {
    if (meeter->goal[0] == goal_mate) {
        for (int32_t b = social_first_ape; b <= social_last_ape; b++) {
            const social_graph_entry& entry = other->social[b];
            if (!social_entry_empty(&entry) && entry.first_name[1] == meeter->goal[1] &&
                entry.family_name[1] == meeter->goal[2]) {
                return b;
            }
        }
    }
    if (meeter->attention[3] != 0) {
        // An index into the meeter's own graph, used in the partner's.
        return social_find_relationship(meeter, meeter->attention[3]);
    }
    uint16_t draw = math_random(meeter->seed);
    return 1 + draw % social_last_ape;
}

// The meeter already knows the ape of the news in `known`: it grows fonder of it when a
// partner of higher honor speaks of it, less fond when one of lower honor does, and takes
// the partner's place and date of it when they are newer.
void news_refresh(social_graph_entry* known, const social_graph_entry& news, const being* meeter,
                  const being* other) {
    if (other->honor > meeter->honor && known->friend_foe < liking_full) {
        known->friend_foe++;
    } else if (other->honor < meeter->honor && known->friend_foe > 0) {
        known->friend_foe--;
    }
    if (known->familiarity < familiarity_full) {
        known->familiarity++;
    }
    if (land_days(news.date) > land_days(known->date)) {
        known->location[0] = news.location[0];
        known->location[1] = news.location[1];
        known->belief = news.belief;
        known->date[0] = news.date[0];
        known->date[1] = news.date[1];
    }
}

// The meeter hears of a third ape from the partner's graph and refreshes its own entry
// for it or takes the partner's entry whole.  True when it took the news in.
bool chat_news(being* meeter, const being* other, const pass_context& pass) {
    int32_t b = news_index(meeter, other);
    if (b < 0) {
        return false;
    }
    // A copy: the entry is written into the meeter's graph below.
    const social_graph_entry news = other->social[b];
    if (news.first_name[1] == 0 && news.family_name[1] == 0) {
        return false;
    }
    for (int32_t i = social_first_ape; i <= social_last_ape; i++) {
        social_graph_entry* known = &meeter->social[i];
        if (!social_entry_empty(known) && names_same_ape(*known, news)) {
            news_refresh(known, news, meeter, other);
            return true;
        }
    }
    int32_t k = social_free_entry(meeter, pass.apes);
    if (k < 0) {
        return false;
    }
    social_graph_entry* taken = &meeter->social[k];
    *taken = news;
    taken->attraction = 0;
    if (taken->relationship >= social_kin_first && taken->relationship <= social_kin_last) {
        // Kin of the partner, not of the meeter.
        taken->relationship = static_cast<uint8_t>(taken->relationship + social_told_kin);
    }
    // The donor rule writes the entry the meeter attends to, which is still the partner's:
    // the partner's entry takes the braincode nearest the newcomer's liking, while the
    // newcomer keeps the braincode the partner held for it.
    social_seed_braincode(meeter, taken->friend_foe);
    return true;
}

} // namespace

int32_t territory_square(uint16_t x, uint16_t y) {
    constexpr int32_t last = territory_columns - 1;
    return ((x >> territory_shift) & last) + territory_columns * ((y >> territory_shift) & last);
}

uint8_t territory_name(const territory_entry* square) {
    return static_cast<uint8_t>(square->name & 255);
}

uint16_t social_chat(being* meeter, being* other, int32_t entry, const pass_context& pass) {
    if (!entry_valid(entry)) {
        return 0;
    }
    int32_t mean = social_mean_friend_foe(meeter);
    uint16_t result = 0;
    social_territory(meeter, other, entry, mean);
    if (meeter->social[entry].friend_foe >= mean) {
        episodic_store_social(meeter, other, pass, event_chat, chat_affect, 0);
        if (chat_news(meeter, other, pass)) {
            result = state_speaking;
        }
    }
    // Company satisfies both, whether or not they talked.
    other->drives[drive_social] = 0;
    meeter->drives[drive_social] = 0;
    braincode_run(pass, meeter->social[0].braincode, meeter, true, other,
                  other->social[0].braincode, static_cast<uint8_t>(entry));
    social_learn_preferences(meeter, entry, other);
    if (result != 0) {
        meeter->macro_state |= state_speaking;
        other->macro_state |= state_speaking;
    }
    return result;
}

void social_territory(being* meeter, being* other, int32_t entry, int32_t mean) {
    int32_t c = territory_square(meeter->location[0], meeter->location[1]);
    territory_entry* own = &meeter->territory[c];
    if (territory_name(own) == 0) {
        int32_t name = -1;
        for (int32_t row = -1; row <= 1 && name < 0; row++) {
            for (int32_t column = -1; column <= 1; column++) {
                if (row == 0 && column == 0) {
                    continue;
                }
                // The squares wrap as one flat list, not as a grid.
                int32_t n = c + column + territory_columns * row;
                if (n < 0) {
                    n += territory_count;
                } else if (n >= territory_count) {
                    n -= territory_count;
                }
                if (territory_name(&meeter->territory[n]) != 0) {
                    name = territory_name(&meeter->territory[n]);
                    break;
                }
            }
        }
        if (name < 0) {
            // A draw ending in 255 gives 0: the square stays unnamed.
            uint16_t draw = math_random(meeter->seed);
            name = ((draw & 255) + 1) & 255;
        }
        own->name = static_cast<uint16_t>(name);
    }
    if (!entry_valid(entry) || meeter->social[entry].friend_foe < mean) {
        return;
    }
    territory_entry* theirs = &other->territory[c];
    if (other->honor > meeter->honor && territory_name(theirs) != 0) {
        own->name = territory_name(theirs);
    } else if (other->honor < meeter->honor && territory_name(own) != 0) {
        theirs->name = territory_name(own);
    }
}

void social_learn_preferences(being* meeter, int32_t entry, const being* other) {
    if (meeter == other || entry < 1 || entry >= social_size ||
        social_entry_empty(&meeter->social[entry])) {
        return;
    }
    bool towards = meeter->social[entry].friend_foe >= social_mean_friend_foe(meeter);
    for (int32_t i = 0; i < preference_count; i++) {
        uint8_t& c = meeter->learned_preference[i];
        uint8_t o = other->learned_preference[i];
        if (c < o) {
            if (towards) {
                c++;
            } else if (c > 0) {
                c--;
            }
        } else if (c > o) {
            if (towards) {
                c--;
            } else if (c < 255) {
                c++;
            }
        }
    }
}

} // namespace kivaro

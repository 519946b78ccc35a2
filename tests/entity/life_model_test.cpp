// A second, plain reading of the drives, the chat with its territory names, the social
// space and reproduction (pregnancy, birth, family links, carrying and suckling), written
// apart from the library and run side by side with it on many random and damaged worlds.
// After every call the whole ape array (every random stream included), the population
// count, the results, the error list and the event feed must agree.
#include "entity/ape_world.h"
#include "entity/draws.h"
#include "entity/model_cases.h"
#include "line_capture.h"
#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/braincode.h"
#include "sim/entity/chat.h"
#include "sim/entity/drives.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/physiology.h"
#include "sim/entity/reproduction.h"
#include "sim/entity/social.h"
#include "sim/entity/social_space.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "test_group.h"

#include <gtest/gtest.h>

#include <bit>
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
// helpers of the floors below (awake level, genes, names, episodes, braincode runs, ape
// creation, milk, meetings) are the library's.
// ---------------------------------------------------------------------------------------
namespace life {

// How often each path of the model was taken, so that the comparison is known to reach
// the paths that matter.
using model_cases::seen;

// Puts the two-part calendar date on one scale of days: date[0] is the day within a block of
// 36,400 and date[1] counts the blocks, so {5, 2} is day 72,805. The result is 64 bits wide
// because a damaged date[1] of 65,535 gives 2,385,474,000, which no signed 32-bit value holds.
int64_t today_of(const land* l) {
    return static_cast<int64_t>(l->date[1]) * 36400 + l->date[0];
}
// Uses the same scale as today_of, so ages and gaps are plain subtractions and a date in the
// future gives a negative age. A date of {0, 0} is day 0, which the pregnancy reads as no
// conception and the graph reads as an entry without a date.
int64_t day_of(const uint16_t* date) {
    return static_cast<int64_t>(date[1]) * 36400 + date[0];
}

// Saturates at 255. A drive or a liking that wrapped to 0 would turn its strongest value into its
// weakest.
uint8_t up(uint8_t v) {
    return v < 255 ? static_cast<uint8_t>(v + 1) : v;
}
// Saturates at 0, the mirror of up(). The pair is not an exact inverse at the ends: 255 raised and
// then lowered is 254.
uint8_t down(uint8_t v) {
    return v > 0 ? static_cast<uint8_t>(v - 1) : v;
}

// An entry is blank when it names nobody and its relationship is 0 or 1. Entry 0 carries
// relationship 1 for the ape itself, so an ape whose own name is zero has a blank entry 0 as well.
// An entry without a name but with a relationship of 2 or more is not blank and keeps its place.
bool blank(const social_graph_entry& e) {
    return e.first_name[1] == 0 && e.family_name[1] == 0 && e.relationship <= 1;
}

// The sex is read from nucleotide 0, the two lowest bits of the first genome word: the value 3 is
// female and the other three count as male.
bool is_female(const being* b) {
    return nucleotide(b->genetics, 0) == 3;
}

// --- the small lookups of the graph that the chat leans on ---

int32_t mean_liking(const being* m) {
    // Averages over the whole graph, the ape's own entry 0 and the entries past 5 included, and
    // truncates: likings of 127 and 50 give 88. An entirely blank graph gives 127 instead of
    // dividing by zero. A partner counts as liked when its liking is at or above this mean, so one
    // liking is judged differently in different graphs.
    int32_t sum = 0;
    int32_t count = 0;
    for (const social_graph_entry& e : m->social) {
        if (!blank(e)) {
            sum += e.friend_foe;
            count++;
        }
    }
    return count == 0 ? 127 : sum / count;
}

// Looks only at entries 1 to 5, leaving out the ape itself and the later entries, and returns the
// first match. The -1 for no match must be tested before it is used as an index, as chat() and
// family() do.
int32_t with_relationship(const being* m, int32_t r) {
    for (int32_t i = 1; i <= 5; i++) {
        if (m->social[i].relationship == r) {
            return i;
        }
    }
    return -1;
}

// Picks the entry that a newly heard ape may take. A blank entry wins outright, the lowest index
// first; only a graph without one gives up an old acquaintance. The result is -1 when the five
// entries are all kin or too recent.
int32_t reusable(const being* m, const ape_array& g) {
    for (int32_t i = 1; i <= 5; i++) {
        if (blank(m->social[i])) {
            return i;
        }
    }
    int64_t today = today_of(g.land);
    int32_t winner = -1;
    for (int32_t i = 1; i <= 5; i++) {
        const social_graph_entry& e = m->social[i];
        // Relationships 2 to 13 are the ape's own kin and are not given up, however old or
        // unfamiliar the entry is. Kin of somebody else, which chat() stores as 14 to 25, fall
        // outside this range and can be replaced.
        if (e.relationship >= 2 && e.relationship <= 13) {
            continue;
        }
        // Ten days without news make an entry old. The zero date needs its own test because early
        // in the calendar the subtraction is not enough: on day 5 an undated entry would seem only
        // 5 days old. A date in the future gives a negative gap and counts as recent.
        bool old = today - day_of(e.date) >= 10 || (e.date[0] == 0 && e.date[1] == 0);
        if (!old) {
            continue;
        }
        // Of the old entries the least familiar goes. The strict comparison keeps the lower index
        // among equals, and the choice has to match the library's because it decides which record
        // is overwritten.
        if (winner < 0 || e.familiarity < m->social[winner].familiarity) {
            winner = i;
        }
    }
    return winner;
}

// Overwrites the braincode of the attended entry with that of another known ape, the one whose
// liking lies nearest to v. After a chat v is the liking of the entry just filled, so that entry
// has a gap of 0 and is the donor unless it is the attended one itself or a lower entry ties with
// it.
void donate_braincode(being* m, int32_t v) {
    // attention[0] may be any byte in a damaged record, so the remainder brings it into the graph
    // before it is used as an index.
    int32_t a = m->attention[0] % social_size;
    int32_t donor = -1;
    int32_t gap = 0;
    for (int32_t j = 0; j < social_size; j++) {
        if (j == a || blank(m->social[j])) {
            continue;
        }
        int32_t d = std::abs(static_cast<int32_t>(m->social[j].friend_foe) - v);
        if (donor < 0 || d < gap) {
            donor = j;
            gap = d;
        }
    }
    // With no other entry to copy from, the ape's own entry 0 gives its code.
    if (donor < 0) {
        donor = 0;
    }
    // The donor can be the attended entry itself when both are entry 0. Copying by way of a buffer
    // keeps memcpy from working on overlapping memory, which the language leaves undefined.
    uint8_t copy[braincode_bytes];
    std::memcpy(copy, m->social[donor].braincode, braincode_bytes);
    std::memcpy(m->social[a].braincode, copy, braincode_bytes);
}

// --- drives ---

bool mate_seeker(const being* x) {
    // Two nucleotides choose which third one holds the trait, and its low bit is the answer. With
    // values from 0 to 3 the index runs from 1 to 1 + 12 + 3 = 16, so it cannot fall on nucleotide
    // 0, which decides the sex.
    uint32_t k = 1 + 4 * nucleotide(x->genetics, 29) + nucleotide(x->genetics, 17);
    return (nucleotide(x->genetics, k) & 1) != 0;
}

// Counts the other living apes in sight, moves the social drive by one, then moves the crowding
// one step towards the count. The drive is judged against the crowding as it stood before the
// step, so the order of the two parts matters.
void social_drive(being* x, const ape_array& g) {
    int32_t n = 0;
    for (uint32_t i = 0; i < g.num; i++) {
        const being* y = &g.beings[i];
        // Compares addresses and not names: two apes can carry the same name in these worlds, and
        // a namesake standing near is company.
        if (y == x) {
            continue;
        }
        // The squared distance fits a signed 32-bit value on the map; off it (a damaged
        // place) the count keeps the true distance rather than a wrapped one.
        int64_t dx = static_cast<int64_t>(y->location[0]) - x->location[0];
        int64_t dy = static_cast<int64_t>(y->location[1]) - x->location[1];
        // Company is whoever is in sight range: 133 units, 17,689 squared.
        if (dx * dx + dy * dy <= 17689) {
            n++;
        }
    }
    // Worked on as a signed 32-bit value so that a step down from a damaged 0 or up from 255
    // cannot wrap before the clamp.
    int32_t crowd = x->crowding;
    // Equality falls on the contented side: with a crowding of 2 and two apes near, the drive goes
    // down and the crowding stays.
    if (n < crowd) {
        x->drives[1] = up(x->drives[1]);
        seen("social drive rises");
    } else {
        x->drives[1] = down(x->drives[1]);
        seen("social drive falls");
    }
    if (n < crowd) {
        crowd--;
    }
    // Both tests can follow one another without undoing the step. After a decrease the count is at
    // most equal to the new crowding: a count of 2 against 3 gives 2, and 2 > 2 does not raise it
    // again.
    if (n > crowd) {
        crowd++;
    }
    if (crowd < 1 || crowd > 3) {
        seen("crowding clamped");
    }
    // The clamp comes last, so a damaged value still takes part in the comparison above. A
    // crowding of 0 with nobody near lets the drive fall, since 0 < 0 is false, and only then
    // becomes 1.
    crowd = crowd < 1 ? 1 : (crowd > 3 ? 3 : crowd);
    if (n > 0) {
        seen("company near");
    }
    x->crowding = static_cast<uint8_t>(crowd);
}

// Starts a mate search: goal[0] of 2 marks it, goal[1] and goal[2] hold the first and family name
// of the ape sought, and event 15 records it in memory. chat() compares these two names with the
// partner's graph, and sex_drive() drops the goal again once the drive is low.
void sought(being* x, const pass_context& g, uint16_t first, uint16_t family) {
    x->goal[0] = 2;
    x->goal[1] = first;
    x->goal[2] = family;
    x->goal[3] = 1440;
    episodic_store(g, x, 15, 600, ape_first_name_code(x), ape_family_name_code(x), first, family, 0,
                   0);
}

// One step of the sex drive for a given awake level, with 0 as asleep. It also starts and ends the
// mate search, so the goal and the drive change together here.
void sex_drive(being* x, uint8_t level, const pass_context& g) {
    // An ape of 30 days or less leaves before anything else happens, so its goal stays untouched
    // too: even a mate search in a damaged record is not ended here.
    if (today_of(g.apes.land) - day_of(x->date_of_birth) <= 30) {
        seen("sex drive too young");
        return;
    }
    if (level == 0) {
        x->drives[3] = down(x->drives[3]);
        seen("sex drive asleep");
    } else {
        x->drives[3] = up(x->drives[3]);
        // The test comes after the rise, so a drive of 100 becomes 101 and starts a search in the
        // same call. It also asks for an empty goal, so neither a search under way nor another
        // kind of goal is replaced.
        if (x->drives[3] > 100 && x->goal[0] == 0 && mate_seeker(x)) {
            bool found = false;
            // Memory goes before the graph. Event 2 counts only when the ape itself is the first
            // name in the episode, and the first match in array order wins, without a look at its
            // date or strength.
            for (const episodic_memory_entry& e : x->episodic) {
                if (e.event == 2 && ape_has_name(x, e.first_name[0], e.family_name[0])) {
                    seen("mate search from memory");
                    sought(x, g, e.first_name[1], e.family_name[1]);
                    found = true;
                    break;
                }
            }
            if (!found) {
                // Without such a memory the known ape with the highest attraction is sought. An
                // attraction of 0 never qualifies, and of equal ones the lowest entry is taken.
                int32_t best = -1;
                for (int32_t i = 1; i <= 5; i++) {
                    const social_graph_entry& e = x->social[i];
                    if (blank(e) || e.attraction == 0) {
                        continue;
                    }
                    if (best < 0 || e.attraction > x->social[best].attraction) {
                        best = i;
                    }
                }
                if (best >= 0) {
                    seen("mate search from graph");
                    sought(x, g, x->social[best].first_name[1], x->social[best].family_name[1]);
                } else {
                    seen("mate search finds none");
                }
            }
        }
        // This runs only while awake and after the rise, so it cancels the rise from 15 upwards:
        // 15 goes to 16 and back, 50 to 51 and back. At 255 the rise is already stopped and the
        // drive drops to 254. A search can still begin in this call, because 101 was seen above
        // before it is taken back to 100.
        if ((x->date_of_conception[0] != 0 || x->date_of_conception[1] != 0) &&
            x->drives[3] >= 16) {
            x->drives[3]--;
            seen("pregnancy damps sex drive");
        }
    }
    // Applies to sleeping and waking apes alike. A search starts above 100 and ends below 100, so
    // a drive of exactly 100 does neither and a search does not flicker on and off around one
    // value.
    if (x->drives[3] < 100 && x->goal[0] == 2) {
        x->goal[0] = 0;
        seen("mate search ends");
    }
}

// One full step of the four drives: 0 is hunger, 1 company, 2 fatigue and 3 sex. Several parts
// move the sex drive and each saturates by itself, so the order of the parts shows in the result
// near 0, near 255 and around 100.
void drives(const pass_context& g, being* x) {
    if (x->stored_energy < 1280) {
        x->drives[0] = up(x->drives[0]);
        // Lowering the sex drive before sex_drive() runs can hold off a search: a hungry ape awake
        // at 100 drops to 99, rises to 100 and does not pass the bar of more than 100.
        x->drives[3] = down(x->drives[3]);
        seen("hungry");
    } else {
        x->drives[0] = down(x->drives[0]);
    }
    social_drive(x, g.apes);
    sex_drive(x, ape_awake_level(g.apes, x), g);
    // Only a speed above 8 tires; 8 itself rests. Bit 4 of macro_state, swimming, adds a second
    // step, so the fatigue of a fast swimmer goes from 5 to 7.
    if (x->velocity > 8) {
        x->drives[2] = up(x->drives[2]);
        if ((x->macro_state & 4) != 0) {
            x->drives[2] = up(x->drives[2]);
            seen("tiring swimmer");
        }
        // sex_drive() has already made its check, so a fall below 100 at this point does not end a
        // search before the next call. For a hungry ape this is the second decrease of the call.
        x->drives[3] = down(x->drives[3]);
    } else {
        x->drives[2] = down(x->drives[2]);
    }
}

// --- the chat ---

uint8_t name_of(const territory_entry& t) {
    // Only the low byte counts as the name. A damaged entry may hold 0x0300, whose low byte is 0,
    // and such a square is treated as unnamed.
    return static_cast<uint8_t>(t.name & 255);
}

// Names the square under the meeter if it has no name yet, then lets the two apes settle on one
// name. `mean` is handed in by the caller, so chat() judges the names and the news by the same
// value. Both parts use the meeter's square, wherever the partner stands.
void territory(being* m, being* o, int32_t e, int32_t mean) {
    // The map is cut into 8 by 8 squares of 4096 units: (5000, 5000) is column 1 and row 1, so
    // square 9. Both coordinates must lie in 0 to 32,767; a larger one would give an index past
    // the 64 squares, and for this reason the worlds with wild places make no chats.
    int32_t c = (m->location[0] >> 12) + 8 * (m->location[1] >> 12);
    if (name_of(m->territory[c]) == 0) {
        // Each pair is a row step and then a column step. The order decides which name is taken
        // over when several neighbours have one, so it is part of the behaviour being compared.
        static const int32_t steps[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1},
                                            {0, 1},   {1, -1}, {1, 0},  {1, 1}};
        bool named = false;
        uint8_t name = 0;
        for (const auto& s : steps) {
            int32_t k = c + s[1] + 8 * s[0];
            // The neighbours lie between c - 9 and c + 9, so one correction by 64 is enough on
            // either side. The wrap is over the flat list and not over each row: from square 0 the
            // first neighbour is -9, which becomes 55, and the square after 7 is 8, in the next
            // row.
            if (k < 0) {
                k += 64;
            }
            if (k > 63) {
                k -= 64;
            }
            if (name_of(m->territory[k]) != 0) {
                name = name_of(m->territory[k]);
                named = true;
                break;
            }
        }
        if (named) {
            seen("square named after a neighbour");
        } else {
            // The draw is made only when no neighbour has a name. An additional or a missing draw
            // would shift the meeter's random stream and change what the later steps of the chat
            // draw.
            uint16_t r = math_random(m->seed);
            // The sum is cut to one byte, so a low byte of 0 gives the name 1, 254 gives 255, and
            // 255 gives 256, which becomes 0 and leaves the square without a name.
            name = static_cast<uint8_t>((r & 255) + 1);
            seen(name == 0 ? "square drawn unnamed" : "square named by a draw");
        }
        // Storing the byte replaces the whole name field, so a stray high byte in this square is
        // cleared even when the new name is 0.
        m->territory[c].name = name;
    }
    // Naming the meeter's own square does not depend on the partner; only the exchange below asks
    // for a liked one, at or above the mean.
    if (m->social[e].friend_foe < mean) {
        return;
    }
    // The name passes from higher honor to lower, and only a real name passes: a 0 does not wipe
    // out a name the other ape holds. With equal honor both keep their own.
    if (o->honor > m->honor && name_of(o->territory[c]) != 0) {
        m->territory[c].name = name_of(o->territory[c]);
        seen("square name taken from partner");
    } else if (o->honor < m->honor && name_of(m->territory[c]) != 0) {
        o->territory[c].name = name_of(m->territory[c]);
        seen("square name given to partner");
    }
}

// Moves the meeter's learned preferences one step towards those of a liked partner or away from
// those of a disliked one. An ape cannot learn from itself, through its own entry 0 or a negative
// index, or through a blank entry.
void learn(being* m, int32_t e, const being* o) {
    if (m == o || e < 1 || blank(m->social[e])) {
        return;
    }
    // The mean is taken afresh here. In a chat this comes after the news, which may have changed a
    // liking or filled an entry, so the judgement can differ from the one made at the start of the
    // chat.
    int32_t step = m->social[e].friend_foe >= mean_liking(m) ? 1 : -1;
    seen(step > 0 ? "preferences drift towards" : "preferences drift away");
    // Each value moves by at most one: 100 against 110 becomes 101 when drawn towards the partner
    // and 99 when pushed away. Moving towards stops at the partner's value and needs no bounds,
    // while moving away must stop at 0 and 255. Equal values stay equal even with a disliked
    // partner.
    for (int32_t i = 0; i < 14; i++) {
        int32_t c = m->learned_preference[i];
        int32_t v = o->learned_preference[i];
        if (c < v) {
            if (step > 0) {
                c++;
            } else if (c != 0) {
                c--;
            }
        } else if (c > v) {
            if (step > 0) {
                c--;
            } else if (c != 255) {
                c++;
            }
        }
        m->learned_preference[i] = static_cast<uint8_t>(c);
    }
}

// One chat as seen by the meeter m, whose entry e is the partner o. The order is fixed: square
// names, news, the two social drives, the braincode run, the preferences. Several steps draw from
// the meeter's stream or change its graph, so moving one would change those after it. The result
// is 32 when news was passed on and 0 otherwise.
uint16_t chat(being* m, being* o, int32_t e, const pass_context& g) {
    // Taken before anything changes, so that the square names and the news are judged by one and
    // the same liking.
    int32_t mean = mean_liking(m);
    uint16_t result = 0;
    territory(m, o, e, mean);
    if (m->social[e].friend_foe >= mean) {
        episodic_store(g, m, 8, 100, ape_first_name_code(m), ape_family_name_code(m),
                       ape_first_name_code(o), ape_family_name_code(o), 0, 0);
        int32_t b = -1;
        bool chosen = false;
        // An ape in search of a mate first asks after that ape: if the partner knows it, that
        // entry is the news. This way makes no random draw.
        if (m->goal[0] == 2) {
            for (int32_t i = 1; i <= 5; i++) {
                const social_graph_entry& s = o->social[i];
                if (!blank(s) && s.first_name[1] == m->goal[1] && s.family_name[1] == m->goal[2]) {
                    b = i;
                    chosen = true;
                    seen("news of the sought mate");
                    break;
                }
            }
        }
        if (!chosen) {
            // An attended relationship replaces the draw. If no entry carries it the index stays
            // -1, which the test below turns into no news.
            if (m->attention[3] != 0) {
                b = with_relationship(m, m->attention[3]);
                seen("news by attended relationship");
            } else {
                uint16_t r = math_random(m->seed);
                // Gives entries 1 to 5, never the partner's own entry 0.
                b = 1 + r % 5;
                seen("news of a drawn entry");
            }
        }
        // The negative index must be ruled out before the graph is read. The news also needs a
        // name: an entry with a relationship but no name is not blank, yet it tells nothing.
        if (b < 0 || (o->social[b].first_name[1] == 0 && o->social[b].family_name[1] == 0)) {
            seen("no news");
        } else {
            // A copy, so that the news stays as it was told while the meeter's graph changes
            // below, even when an ape chats with itself and both graphs are one.
            const social_graph_entry s = o->social[b];
            // Looks for the ape in the meeter's graph first. Skipping this would give a known ape
            // a second entry each time it is mentioned.
            int32_t known = -1;
            for (int32_t i = 1; i <= 5; i++) {
                const social_graph_entry& mine = m->social[i];
                if (!blank(mine) && mine.first_name[1] == s.first_name[1] &&
                    mine.family_name[1] == s.family_name[1]) {
                    known = i;
                    break;
                }
            }
            if (known >= 0) {
                social_graph_entry& mine = m->social[known];
                // The speaker's honor and not the content moves the liking for the ape spoken of:
                // a higher honor raises it by one, a lower one lowers it, and an equal one leaves
                // it.
                if (o->honor > m->honor) {
                    mine.friend_foe = up(mine.friend_foe);
                } else if (o->honor < m->honor) {
                    mine.friend_foe = down(mine.friend_foe);
                }
                if (mine.familiarity < 65535) {
                    mine.familiarity++;
                }
                // Place, belief and date are replaced only by a strictly later day. News of the
                // same day changes nothing here, though the familiarity has already grown.
                if (day_of(s.date) > day_of(mine.date)) {
                    mine.location[0] = s.location[0];
                    mine.location[1] = s.location[1];
                    mine.belief = s.belief;
                    mine.date[0] = s.date[0];
                    mine.date[1] = s.date[1];
                    seen("news refreshes with a newer date");
                }
                seen("news refreshes a known ape");
                result = 32;
            } else {
                int32_t k = reusable(m, g.apes);
                if (k >= 0) {
                    // The entry is taken over whole, with the partner's liking, familiarity, date
                    // and braincode. Only the attraction and the kinship are then corrected, as
                    // these belong to the partner's point of view.
                    m->social[k] = s;
                    m->social[k].attraction = 0;
                    // Kin of the partner are not kin of the meeter, so 2 to 13 become 14 to 25: a
                    // 5 is kept as 17. Codes already at 14 or above stay, so news told again and
                    // again does not climb further. The shifted codes also lose the protection
                    // that reusable() gives to kin.
                    if (m->social[k].relationship >= 2 && m->social[k].relationship <= 13) {
                        m->social[k].relationship =
                            static_cast<uint8_t>(m->social[k].relationship + 12);
                        seen("news of the partner's kin");
                    }
                    result = 32;
                    donate_braincode(m, m->social[k].friend_foe);
                    seen("news takes an entry");
                } else {
                    seen("news finds no room");
                }
            }
        }
    } else {
        seen("chat with a disliked partner");
    }
    // Any chat satisfies the need for company on both sides, a chat with a disliked partner
    // included.
    o->drives[1] = 0;
    m->drives[1] = 0;
    // Runs the meeter's own code from entry 0 after the news. When attention[0] points to entry 0,
    // the donation above has already changed that code, and the changed code is what runs.
    braincode_run(g, m->social[0].braincode, m, true, o, o->social[0].braincode,
                  static_cast<uint8_t>(e));
    learn(m, e, o);
    // Both apes are marked as speaking, but only when news changed hands; the bit is set and not
    // cleared here.
    if (result == 32) {
        m->macro_state |= 32;
        o->macro_state |= 32;
    }
    return result;
}

// --- the social space ---

void space(const pass_context& g, being* x) {
    // Computes where the ape moves in the social space: towards those it likes more than its mean
    // and away from those it likes less. The new place goes only to social_nx and social_ny, so
    // the other apes of the same pass still read the old one.
    int32_t mean = mean_liking(x);
    int64_t x0 = x->social_x;
    int64_t y0 = x->social_y;
    int64_t n = 0;
    int64_t sx = 0;
    int64_t sy = 0;
    // Entry 0 is included. An ape that finds itself has a distance of 0 and adds no pull, but it
    // raises n and so weakens the pull of the others: with one acquaintance the sum is divided by
    // 20 × 2.
    for (int32_t j = 0; j <= 5; j++) {
        const social_graph_entry& e = x->social[j];
        if (blank(e)) {
            continue;
        }
        // The family name comes before the first name in this lookup, the reverse of most name
        // pairs in this file. A known ape that is no longer found is left out and not counted.
        const being* y = ape_find_by_name(e.family_name[1], e.first_name[1], g);
        if (y == nullptr) {
            continue;
        }
        n++;
        // The weight is signed: a liking of 227 against a mean of 177 gives 50 × 2048 = 102,400
        // and attracts, while one below the mean gives a negative weight and repels.
        int64_t w = (static_cast<int64_t>(e.friend_foe) - mean) * 2048;
        int64_t dx = static_cast<int64_t>(y->social_x) - x0;
        int64_t dy = static_cast<int64_t>(y->social_y) - y0;
        // The pull weakens with the distance: at 100 units q is 10,000 / 512 = 19 and the pull is
        // 100 × w / 20 = 5w, while at 10 units q is 0 and it is 10w. The 1 added to q avoids a
        // division by zero for apes at the same place.
        int64_t q = (dx * dx + dy * dy) / 512;
        if (q < 0) {
            q = 0;
        }
        sx += dx * w / (q + 1);
        sy += dy * w / (q + 1);
    }
    // The test also protects the division by n. Since the division truncates towards zero, a sum
    // smaller than 20 × n moves the ape not at all.
    if (n > 0) {
        x0 += sx / (20 * n);
        y0 += sy / (20 * n);
        seen(sx != 0 || sy != 0 ? "space pulled" : "space still");
    } else {
        seen("space alone");
    }
    if (x0 < 0 || x0 > 65535 || y0 < 0 || y0 > 65535) {
        seen("space clamped");
    }
    // Held to 0 and 65,535 before the cast; otherwise an ape pushed over one edge would reappear
    // at the opposite one.
    x->social_nx = static_cast<uint16_t>(x0 < 0 ? 0 : (x0 > 65535 ? 65535 : x0));
    x->social_ny = static_cast<uint16_t>(y0 < 0 ? 0 : (y0 > 65535 ? 65535 : y0));
}

// The second half of the move. For a whole group it has to follow space() for all apes; committing
// each ape at once would let later apes see places that are already new and make the result depend
// on the order.
void space_commit(being* x) {
    x->social_x = x->social_nx;
    x->social_y = x->social_ny;
}

// --- reproduction ---

int32_t equal_bits(const uint32_t* a, const uint32_t* b) {
    // The XOR leaves a 1 wherever two words differ, so the four words together score from 0 to
    // 128, with 128 for identical genomes.
    int32_t same = 0;
    for (int i = 0; i < 4; i++) {
        same += 32 - std::popcount(a[i] ^ b[i]);
    }
    return same;
}

// Finds the recently born ape whose genome is closest to the given one. Pregnancy uses it to tell
// whether the child is already there, handing in the mother's own genome.
being* newborn_of(const ape_array& g, const uint32_t* genome) {
    int64_t today = today_of(g.land);
    int32_t best = 0;
    being* found = nullptr;
    for (uint32_t i = 0; i < g.num; i++) {
        being* b = &g.beings[i];
        // Ages 0, 1 and 2 pass, and so does a birth date in the future, whose age is negative.
        if (today - day_of(b->date_of_birth) < 3) {
            int32_t score = equal_bits(b->genetics, genome);
            // The first bar is 0 and the comparison strict: a genome without one equal bit is not
            // found, and of equal scores the earliest slot wins.
            if (score > best) {
                found = b;
                best = score;
            }
        }
    }
    return found;
}

// The best match above 48 bits (the text of the search sets the first bar at 48 and
// names the result the best of them).
being* mother_of(const ape_array& g, const being* young) {
    int32_t best = 48;
    being* found = nullptr;
    for (uint32_t i = 0; i < g.num; i++) {
        being* b = &g.beings[i];
        // The young ape has all 128 bits in common with itself, so without this test a female
        // could be the best match for herself if the age rule were ever loosened.
        if (b == young || !is_female(b)) {
            continue;
        }
        // More than 30 days must lie between the two births: born on day 64, a female can be the
        // mother of an ape born on day 95 but not of one born on day 94.
        if (day_of(b->date_of_birth) + 30 < day_of(young->date_of_birth)) {
            int32_t score = equal_bits(b->genetics, young->genetics);
            if (score > best) {
                found = b;
                best = score;
            }
        }
    }
    return found;
}

// Writes one direction of a family link: what y is to x. Callers use it twice, once for each
// graph. When the meeting yields no entry the link is dropped and the other direction is still
// tried.
void records(being* x, being* y, uint8_t k, const pass_context& g) {
    int32_t i = social_meet(x, y, g, true);
    if (i != -1) {
        x->social[i].relationship = k;
    } else {
        seen("family link without room");
    }
}

// Links a newborn with its parents, grandparents and siblings. The relatives sit at fixed places
// in r: 0 mother, 1 father, 2 and 3 the mother's parents, 4 and 5 the father's. The code tables
// below use the same order, and a relative that is not found stays null and is skipped.
void family(const pass_context& g, being* mother, being* newborn) {
    being* r[6] = {};
    r[0] = mother;
    // father_name holds the first name at 0 and the family name at 1, so the two are swapped for a
    // lookup that takes the family name first.
    r[1] = ape_find_by_name(mother->father_name[1], mother->father_name[0], g);
    for (int p = 0; p < 2; p++) {
        if (r[p] == nullptr) {
            continue;
        }
        for (int i = 0; i < 2; i++) {
            // Relationships 2 and 3 are an ape's mother and father, so the grandparents come from
            // the parents' own graphs. For the father, p = 1, his mother lands in r[2 + 2 + 0] =
            // r[4].
            int32_t j = with_relationship(r[p], 2 + i);
            if (j >= 0) {
                r[2 + 2 * p + i] = ape_find_by_name(r[p]->social[j].family_name[1],
                                                    r[p]->social[j].first_name[1], g);
            }
        }
    }
    for (int k = 1; k < 6; k++) {
        if (r[k] != nullptr) {
            seen(k == 1 ? "family father" : "family grandparent");
        }
    }
    bool female = is_female(newborn);
    // Siblings are found as the children, 4 and 5, in each parent's graph. This comes before the
    // last loop adds the newborn to those graphs with the same codes, so the link made by this
    // birth is not among those read. A child that both parents list is linked once for each of
    // them.
    for (int p = 0; p < 2; p++) {
        if (r[p] == nullptr) {
            continue;
        }
        for (int32_t j = 1; j <= 5; j++) {
            uint8_t rel = r[p]->social[j].relationship;
            if (rel != 4 && rel != 5) {
                continue;
            }
            being* s =
                ape_find_by_name(r[p]->social[j].family_name[1], r[p]->social[j].first_name[1], g);
            if (s == nullptr) {
                continue;
            }
            seen("family sibling");
            // The code follows the sex of the ape described and not of the one who remembers: a
            // son, 5, is a brother, 9, to the newborn, and the newborn is 8 to a sibling when
            // female and 9 when male.
            records(newborn, s, rel == 5 ? 9 : 8, g);
            records(s, newborn, female ? 8 : 9, g);
        }
    }
    // What the newborn is to each relative, in its female form: 4 for a parent and 6 for a
    // grandparent, with 1 added for a male. A grandson is thus 7.
    static const uint8_t as_child[6] = {4, 4, 6, 6, 6, 6};
    // What each relative is to the newborn: 2 and 3 for the parents, and 10 to 13 for the four
    // grandparents, so that the mother's and the father's side remain distinct.
    static const uint8_t as_elder[6] = {2, 3, 10, 11, 12, 13};
    // The parents are linked before the grandparents. If one ape fills two places and the meeting
    // returns the same entry, the later code replaces the earlier one.
    for (int k = 0; k < 6; k++) {
        if (r[k] == nullptr) {
            continue;
        }
        records(r[k], newborn, static_cast<uint8_t>(as_child[k] + (female ? 0 : 1)), g);
        records(newborn, r[k], as_elder[k], g);
    }
}

// What one pregnancy step hands back. The mass is that of the unborn child or of the newborn being
// carried, and stays 0 otherwise. Energy gained from milk is not in here; it goes through the
// caller's pointer.
struct outcome {
    int32_t mass = 0;
    bool carrying = false;
    bool suckled = false;
};

// One step for one ape in both of its roles: as a mother it carries, bears or holds its child, and
// as a young ape it looks for its own mother. The two parts are independent, so any ape passes
// through both checks. `state` is the pending state, read in place of macro_state.
outcome pregnancy(const pass_context& g, being* ape, uint16_t state, int32_t* energy) {
    outcome out;
    int64_t today = today_of(g.apes.land);
    int64_t c = day_of(ape->date_of_conception);
    // The end is checked before the state, so a pregnancy also runs out for an ape that sleeps or
    // swims. Conceived on day 100, it lasts through day 106 and is cleared on day 107.
    if (c != 0 && c + 6 < today) {
        ape->date_of_conception[0] = 0;
        ape->date_of_conception[1] = 0;
        seen("pregnancy over");
    }
    // Bit 1 is awake and bit 4 swimming. Everything below, birth and suckling included, needs an
    // ape awake and out of the water.
    if ((state & 1) == 0 || (state & 4) != 0) {
        seen("pregnancy step not awake on land");
        return out;
    }
    // Read again because the date may just have been cleared; the old value would let a finished
    // pregnancy still give birth.
    c = day_of(ape->date_of_conception);
    if (c != 0) {
        if (c + 1 < today) {
            // The conception date stays set after a birth, so what holds back a second one on the
            // following steps is that this search now finds the child. If no ape under 3 days old
            // is found before the pregnancy is over, another birth follows.
            being* newborn = newborn_of(g.apes, ape->genetics);
            if (newborn == nullptr) {
                // One slot is always left free: with 2 apes, a capacity of 3 gives 3 < 3 and no
                // birth, while a capacity of 4 allows one.
                if (g.apes.num + 1 < g.apes.max) {
                    // The child is built in the first slot past the living apes. The count rises
                    // only after creation has succeeded and the family is linked, so a failed
                    // creation leaves the population as it was.
                    being* slot = &g.apes.beings[g.apes.num];
                    if (ape_create(slot, ape, g.apes.land, g.apes.beings, g.apes.num, nullptr) ==
                        0) {
                        episodic_store_family(ape, slot, g, 10, 850);
                        family(g, ape, slot);
                        g.apes.num++;
                        seen("birth");
                    } else {
                        seen("birth failed");
                    }
                } else {
                    seen("birth without room");
                }
            } else if (today < c + 4) {
                // Bit 1 of inventory[3] means carried in front and bit 1 of inventory[2] on the
                // back. A child already held in either place stays there, so one moved to the
                // front for milk is not put on the back as well.
                if ((ape->inventory[3] & 1) == 0 && (ape->inventory[2] & 1) == 0) {
                    ape->inventory[2] |= 1;
                    ape->attention[2] = 2;
                    seen("newborn put on the back");
                }
                // The newborn is set to the mother's place on each step and does not have to
                // follow her by itself.
                newborn->location[0] = ape->location[0];
                newborn->location[1] = ape->location[1];
                out.mass = newborn->mass;
                episodic_store_family(ape, newborn, g, 11, 600);
                episodic_store_family(newborn, ape, g, 12, 600);
                out.carrying = true;
                seen("carrying");
            } else {
                seen("newborn no longer carried");
            }
        } else {
            // Before birth the load grows by 100 a day, from 0 on the day of conception to 100 on
            // the day after.
            out.mass = static_cast<int32_t>((today - c) * 100);
            seen("pregnancy mass");
        }
    }
    // Only an ape under 14 days looks for its mother. The search goes through the genomes and not
    // through the family links, so it works for an ape whose graph was lost.
    if (today - day_of(ape->date_of_birth) < 14) {
        being* mother = mother_of(g.apes, ape);
        if (mother != nullptr) {
            seen("young finds its mother");
            int32_t towards[2] = {static_cast<int32_t>(mother->location[0]) - ape->location[0],
                                  static_cast<int32_t>(mother->location[1]) - ape->location[1]};
            ape->direction_facing = math_turn_towards(towards, ape->direction_facing);
            // Widened before squaring: coordinate differences of a damaged place can reach 65,535,
            // whose square does not fit a signed 32-bit value.
            int64_t d = static_cast<int64_t>(towards[0]) * towards[0] +
                        static_cast<int64_t>(towards[1]) * towards[1];
            // Bit 2 is hunger. Turning towards the mother has already happened and needs neither
            // hunger nor nearness.
            if ((state & 2) != 0 && d < 320000) {
                // The child moves from back to front: the back bit goes, the front bit comes, and
                // bit 4 of inventory[3] is cleared, so whatever it marked gives way. All of this
                // happens before the mother's energy is looked at, so a tired mother holds the
                // child in front without giving milk.
                mother->inventory[2] &= static_cast<uint16_t>(~1u);
                mother->inventory[3] |= 1;
                mother->attention[2] = 3;
                mother->inventory[3] &= static_cast<uint16_t>(~4u);
                seen("young moved to the front");
                if (mother->stored_energy > 1280) {
                    milk_transfer(ape, g.apes.land, mother);
                    *energy += 2;
                    // The young ape's energy rises by 2 and the mother's falls by 2. The check
                    // above guarantees at least 1281 beforehand, so the subtraction cannot wrap.
                    mother->stored_energy = static_cast<uint16_t>(mother->stored_energy - 2);
                    // The milk also passes on 32 bytes of the mother's immune record, starting at
                    // immune_antibody_count. They replace the child's own bytes and are not merged
                    // with them.
                    std::memcpy(&ape->immune_system[immune_antibody_count],
                                &mother->immune_system[immune_antibody_count], 32);
                    episodic_store_family(mother, ape, g, 13, 500);
                    episodic_store_family(ape, mother, g, 14, 500);
                    out.suckled = true;
                    seen("suckled");
                }
            }
        }
    }
    return out;
}

} // namespace life

// ---------------------------------------------------------------------------------------
// Random and damaged worlds, and the comparison.
// ---------------------------------------------------------------------------------------

// The hook of both feeds: keeps a line in the lines its context names, while there are.
void hook_lines(void* context, const char* line) {
    // A null context throws the line away. one_operation() sets the context only for the length of
    // one call, since the lists it points to live no longer than that.
    if (context != nullptr) {
        keep_line_in(context, line);
    }
}

using model_cases::first_draw;

using test_world::error_lines;

// Chooses the group of operations that one_operation() may draw. Keeping the groups apart lets
// each test name the paths that its own worlds must reach.
enum class area { drives, chat, reproduction };

// One world: the ape array (its capacity) and the living count.
struct world_apes {
    // The vector's size is the capacity and num the living count, so slots from num on exist and
    // take part in the comparison. Copying the struct gives the model an independent twin of the
    // world. The vector must not grow during a world, because the groups hold a pointer to its
    // data.
    std::vector<being> apes;
    uint32_t num = 0;
};

class LifeModel : public test_world::SmallLand, protected model_cases::random_picks {
  protected:
    // A fixed seed makes the worlds of each test repeatable. GoogleTest builds a new fixture for
    // each test, so the sequence does not depend on which tests ran before.
    LifeModel() : random_picks(20261222) {}

    static void SetUpTestSuite() {
        SmallLand::SetUpTestSuite();
        // Only land_init() needs the scratch memory, so it is released at the end of this
        // function. The land itself is shared by all tests of the suite, and a test that depends
        // on the date or time has to set them.
        auto scratch = std::make_unique<uint8_t[]>(land_scratch_bytes);
        const uint16_t seed[2] = {0x51C3, 0x0A7E};
        land_init(world_land, scratch.get(), seed);
        dry = new std::vector<uint32_t>;
        wet = new std::vector<uint32_t>;
        // Splits the cells by height, above 130 dry and the rest wet, so that an ape can later be
        // put on land or into water by a single pick. An index is row × map_dimension + column.
        for (uint32_t i = 0; i < static_cast<uint32_t>(map_area); i++) {
            (world_land->topography[i] > 130 ? dry : wet)->push_back(i);
        }
    }
    static void TearDownTestSuite() {
        delete dry;
        delete wet;
        dry = nullptr;
        wet = nullptr;
        SmallLand::TearDownTestSuite();
    }
    void SetUp() override {
        feed_a.episodic_event_hook = hook_lines;
        feed_b.episodic_event_hook = hook_lines;
    }

    static int64_t today() { return life::today_of(world_land); }
    // The reverse of today_of: 72,805 becomes {5, 2}. Negative days are held to 0, so a date
    // before the start of the calendar turns into the zero date, which elsewhere stands for no
    // date.
    static void set_days(uint16_t* date, int64_t days) {
        if (days < 0) {
            days = 0;
        }
        date[0] = static_cast<uint16_t>(days % 36400);
        date[1] = static_cast<uint16_t>(days / 36400);
    }

    // Names: mostly those of the apes at hand, sometimes none or any.
    void any_names(const std::vector<being>& apes, uint32_t num, uint16_t* first,
                   uint16_t* family) {
        // Ten in a hundred names are zero, ten arbitrary, and the rest belong to living apes.
        // Without so many real names the lookups by name would mostly fail and the paths behind
        // them would hardly be reached.
        uint32_t r = pick(100);
        if (r < 10) {
            *first = 0;
            *family = 0;
        } else if (r < 20) {
            *first = any16();
            *family = any16();
        } else {
            const being& b = apes[pick(num)];
            *first = b.social[0].first_name[1];
            *family = b.social[0].family_name[1];
        }
    }

    // An ape age in days near the edges the rules test.
    int64_t any_age() {
        if (chance(60)) {
            // The values stand on both sides of the age rules: 2 and 3 for a newborn, 13 and 14
            // for a suckling, 30 and 31 for the sex drive and for how much older a mother must be.
            return one_of<int64_t>({0, 1, 2, 3, 4, 13, 14, 15, 29, 30, 31, 32, 33, 60, 61, 62});
        }
        if (chance(10)) {
            return -static_cast<int64_t>(pick(5)) - 1; // born in the future: a damaged date
        }
        return static_cast<int64_t>(pick(20000));
    }

    void any_entry(social_graph_entry* e, const std::vector<being>& apes, uint32_t num) {
        uint8_t braincode[braincode_bytes];
        for (uint8_t& byte : braincode) {
            byte = any8();
        }
        std::memcpy(e->braincode, braincode, braincode_bytes);
        uint32_t kind = pick(100);
        if (kind < 25) { // empty, perhaps with a stray liking and braincode
            e->first_name[1] = 0;
            e->family_name[1] = 0;
            e->relationship = chance(80) ? 0 : 1;
        } else {
            any_names(apes, num, &e->first_name[1], &e->family_name[1]);
            // The children codes 4 and 5 are listed twice because siblings are found only through
            // them. 13 and 14 stand on the two sides of the kin range, and 25 is the highest code
            // that news can produce.
            e->relationship = chance(50) ? 0
                              : chance(60)
                                  ? one_of<uint8_t>({2, 3, 4, 5, 4, 5, 8, 9, 10, 13, 14, 25, 26})
                                  : any8();
        }
        any_names(apes, num, &e->first_name[0], &e->family_name[0]);
        e->location[0] = chance(80) ? static_cast<uint16_t>(pick(32768)) : any16();
        e->location[1] = chance(80) ? static_cast<uint16_t>(pick(32768)) : any16();
        e->time = static_cast<uint16_t>(pick(1440));
        // 9, 10 and 11 days surround the age at which an entry may be replaced, and the negative
        // values are dates still to come.
        int64_t age = one_of<int64_t>({0, 1, 9, 10, 11, 400, -1, -3});
        if (chance(15)) {
            e->date[0] = 0;
            e->date[1] = 0;
        } else if (chance(10)) {
            e->date[0] = any16();
            e->date[1] = any16();
        } else {
            set_days(e->date, today() - age);
        }
        e->attraction = one_of<uint8_t>({0, 0, 1, 2, 3, 100, 200, 254, 255, any8()});
        e->friend_foe = one_of<uint8_t>({0, 1, 20, 21, 100, 126, 127, 128, 200, 254, 255, any8()});
        e->belief = any16();
        // 65,534 and 65,535 show whether the familiarity stops at its top or wraps.
        e->familiarity = one_of<uint16_t>({0, 1, 2, 3, 100, 65534, 65535, any16()});
        e->entity_type = chance(85) ? 0 : one_of<uint8_t>({1, 2, 3, any8()});
    }

    // A genome, sometimes female; `like` is a relative's genome to stay close to.
    void any_genome(uint32_t* g, const uint32_t* like) {
        for (int i = 0; i < 4; i++) {
            g[i] = like != nullptr ? like[i] : static_cast<uint32_t>(rng());
        }
        if (like != nullptr) {
            // Up to 89 flips leave at least 39 equal bits, since a bit drawn twice flips back. The
            // relatives therefore fall on both sides of the 48 bits that a mother must exceed.
            int flips = static_cast<int>(pick(90));
            for (int f = 0; f < flips; f++) {
                uint32_t bit = pick(128);
                g[bit / 32] ^= 1u << (bit % 32);
            }
        }
        // The sex is set last because the flips may have changed it. More than half become female,
        // so that mothers are common, and most of the rest get the value 2.
        if (chance(55)) {
            g[0] = (g[0] & ~3u) | 3u; // female
        } else if (chance(90)) {
            g[0] = (g[0] & ~3u) | 2u;
        }
    }

    // Fills one ape with values placed at the thresholds of the rules. Whatever it borrows from
    // another ape comes from a lower index, as the slots from `index` on are not filled yet.
    void any_ape(being* b, uint32_t index, world_apes* w, int32_t cx, int32_t cy, bool wild) {
        std::vector<being>& apes = w->apes;
        *b = being{};
        physiology_init(b);
        // Places clustered about (cx, cy): together, close, in meeting range, far.
        uint32_t spread = one_of<uint32_t>({1, 400, 800, 2000, 2900, 6000, 32768});
        int32_t x = cx + static_cast<int32_t>(pick(2 * spread)) - static_cast<int32_t>(spread);
        int32_t y = cy + static_cast<int32_t>(pick(2 * spread)) - static_cast<int32_t>(spread);
        if (index > 0 && chance(10)) { // on top of another ape
            x = apes[pick(index)].location[0];
            y = apes[pick(index)].location[1];
        }
        // The mask folds a place outside the map back into 0 to 32,767, negative values included,
        // so the territory index stays within its 64 squares.
        b->location[0] = static_cast<uint16_t>(x & 32767);
        b->location[1] = static_cast<uint16_t>(y & 32767);
        if (chance(5)) {
            b->location[0] = one_of<uint16_t>({0, 32767, 32766});
        }
        if (wild && chance(30)) { // places no move or file leaves
            b->location[0] = any16();
            b->location[1] = any16();
        }
        if (chance(20)) { // in the water, where the being cycle swims
            uint32_t cell = (*wet)[pick(static_cast<uint32_t>(wet->size()))];
            // A cell is 64 units wide, so column and row times 64 give its corner and pick(64) a
            // point inside it. This comes after the wild places and replaces them.
            b->location[0] = static_cast<uint16_t>((cell % map_dimension) * 64 + pick(64));
            b->location[1] = static_cast<uint16_t>((cell / map_dimension) * 64 + pick(64));
        }
        b->direction_facing = any8();
        b->velocity = one_of<uint8_t>({0, 0, 7, 8, 9, 10, 30, any8()});
        // The values around 1280 test hunger and the giving of milk, both of which turn on that
        // number; 0 and 65,535 test the ends of the field.
        b->stored_energy = one_of<uint16_t>(
            {0, 1, 1279, 1280, 1281, 1282, 1283, 3000, 3855, 65534, 65535, any16()});
        b->seed[0] = any16();
        b->seed[1] = any16();
        b->macro_state = chance(50) ? static_cast<uint16_t>(pick(8)) : any16();
        b->height = any16();
        b->mass = any16();
        for (uint16_t& part : b->inventory) {
            part = chance(50) ? static_cast<uint16_t>(pick(8)) : any16();
        }
        b->parasites = any8();
        b->honor = one_of<uint8_t>({0, 1, 10, 127, 128, 254, 255, any8()});
        if (index > 0 && chance(20)) {
            b->honor = apes[pick(index)].honor;
        }
        uint32_t pregnant = pick(100);
        if (pregnant < 50) {
            b->date_of_conception[0] = 0;
            b->date_of_conception[1] = 0;
        } else if (pregnant < 90) {
            // Conceptions from tomorrow back to 8 days ago cover the unborn child, the birth, the
            // carrying and the end after the sixth day.
            set_days(b->date_of_conception,
                     today() - one_of<int64_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, -1}));
        } else {
            b->date_of_conception[0] = any16();
            b->date_of_conception[1] = chance(50) ? 0 : any16();
        }
        for (uint8_t& a : b->attention) {
            a = chance(80) ? static_cast<uint8_t>(pick(12)) : any8();
        }
        // A zero here makes a chat draw its news. Without this step nearly all chats would look
        // for an attended relationship instead.
        if (chance(40)) {
            b->attention[3] = 0;
        }
        // Families: a genome close to an earlier ape's, as a child's is to its mother's.
        const uint32_t* like = nullptr;
        if (index > 0 && chance(50)) {
            like = apes[pick(index)].genetics;
        }
        any_genome(b->genetics, like);
        any_genome(b->fetal_genetics, chance(50) ? b->genetics : nullptr);
        b->social_x =
            one_of<uint16_t>({0, 1, 65535, 65534, static_cast<uint16_t>(16384 + pick(32768)),
                              static_cast<uint16_t>(16384 + pick(32768)), any16()});
        b->social_y = one_of<uint16_t>({0, 65535, static_cast<uint16_t>(16384 + pick(32768)),
                                        static_cast<uint16_t>(16384 + pick(32768)), any16()});
        b->social_nx = any16();
        b->social_ny = any16();
        for (uint8_t& d : b->drives) {
            d = one_of<uint8_t>({0, 1, 15, 16, 17, 99, 100, 101, 102, 200, 254, 255, any8()});
        }
        b->crowding = one_of<uint8_t>({0, 1, 1, 2, 3, 3, 4, 255});
        b->goal[0] = one_of<uint16_t>({0, 0, 0, 2, 2, 1, 3, any16()});
        b->goal[3] = any16();
        for (uint8_t& p : b->learned_preference) {
            p = one_of<uint8_t>({0, 1, 126, 127, 128, 254, 255, any8()});
        }
        b->generation_min = any16();
        b->generation_max = any16();
        b->child_generation_min = any16();
        b->child_generation_max = any16();
        for (territory_entry& t : b->territory) {
            uint32_t r = pick(100);
            t.name = r < 60   ? 0
                     : r < 90 ? static_cast<uint16_t>(pick(256))
                              : any16(); // a high byte as a damaged file may leave
            t.familiarity = any16();
        }
        for (uint8_t& byte : b->immune_system) {
            byte = any8();
        }
        set_days(b->date_of_birth, today() - any_age());
        if (chance(3)) {
            b->date_of_birth[0] = any16();
            b->date_of_birth[1] = any16();
        }
        // The own name, now and then the name of an earlier ape.
        b->social[0].relationship = 1;
        b->social[0].first_name[1] = static_cast<uint16_t>(pick(1024));
        b->social[0].family_name[1] = static_cast<uint16_t>(pick(4096));
        if (index > 0 && chance(8)) {
            const being& twin = apes[pick(index)];
            b->social[0].first_name[1] = twin.social[0].first_name[1];
            b->social[0].family_name[1] = twin.social[0].family_name[1];
        }
        if (chance(3)) {
            b->social[0].first_name[1] = 0;
            b->social[0].family_name[1] = 0;
        }
        b->social[0].friend_foe = 127;
        for (uint8_t& byte : b->social[0].braincode) {
            byte = any8();
        }
        for (episodic_memory_entry& e : b->episodic) {
            e.affect = 16384;
        }
        (void)w;
    }

    // The graphs and memories are filled once every ape has a name.
    void any_relations(world_apes* w) {
        // Runs after all apes have been made, because any_names() borrows names from the whole
        // group.
        std::vector<being>& apes = w->apes;
        for (uint32_t i = 0; i < w->num; i++) {
            being& b = apes[i];
            for (int j = 1; j < social_size; j++) {
                any_entry(&b.social[j], apes, w->num);
                if (j > 5 && chance(70)) { // the entries for other entities are mostly empty
                    b.social[j].first_name[1] = 0;
                    b.social[j].family_name[1] = 0;
                    b.social[j].relationship = 0;
                }
            }
            // Five kin entries leave reusable() nothing to give up, which is how a chat comes to
            // find no room for its news.
            if (chance(10)) { // a graph of kin only, or only of empty entries
                bool kin = chance(50);
                for (int j = 1; j <= 5; j++) {
                    if (kin) {
                        b.social[j].relationship = static_cast<uint8_t>(2 + pick(12));
                    } else {
                        b.social[j].first_name[1] = 0;
                        b.social[j].family_name[1] = 0;
                        b.social[j].relationship = 0;
                    }
                }
            }
            // Together with an own name of zero, which makes entry 0 blank as well, this leaves
            // the social space nobody to count.
            if (chance(5)) { // nothing but itself
                for (int j = 1; j < social_size; j++) {
                    b.social[j].first_name[1] = 0;
                    b.social[j].family_name[1] = 0;
                    b.social[j].relationship = 0;
                }
            }
            any_names(apes, w->num, &b.goal[1], &b.goal[2]);
            any_names(apes, w->num, &b.father_name[0], &b.father_name[1]);
            for (episodic_memory_entry& e : b.episodic) {
                if (chance(60)) {
                    continue;
                }
                // Event 2 appears three times in the list because the mate search reads only that
                // event, and the own name below is what makes such an episode count.
                e.event = one_of<uint8_t>({2, 2, 2, 8, 15, 1, any8()});
                if (chance(60)) {
                    e.first_name[0] = b.social[0].first_name[1];
                    e.family_name[0] = b.social[0].family_name[1];
                } else {
                    any_names(apes, w->num, &e.first_name[0], &e.family_name[0]);
                }
                any_names(apes, w->num, &e.first_name[1], &e.family_name[1]);
                e.affect = static_cast<uint16_t>(16384 + static_cast<int32_t>(pick(2001)) - 1000);
                e.time = static_cast<uint16_t>(pick(1440));
                set_days(e.date, today() - pick(3));
            }
        }
    }

    void any_world(world_apes* w, bool wild) {
        land* l = world_land;
        l->time = chance(75) ? static_cast<uint16_t>(11 * 32 + pick(26 * 32))
                             : static_cast<uint16_t>(pick(1440));
        // Days 0 to 3 matter because an undated entry is then less than ten days from today, and
        // day 36,399 lets the clock step wrap.
        l->date[0] = chance(90) ? static_cast<uint16_t>(100 + pick(36000))
                                : one_of<uint16_t>({0, 1, 2, 3, 36399});
        // A date[1] of 65,535 takes the day count past 31 bits, so a date computed in 32 bits
        // would show up as a difference.
        l->date[1] = chance(85) ? 0 : one_of<uint16_t>({1, 2, 65535});
        w->num = 2 + pick(7);
        // The spare slots decide how many births can happen. With 0 or 1 there is no room, 2 allow
        // one birth and 3 allow two, since one slot stays free.
        uint32_t capacity = w->num + one_of<uint32_t>({0, 1, 2, 2, 3});
        w->apes.assign(capacity, being{});
        int32_t cx = static_cast<int32_t>(3000 + pick(26000));
        int32_t cy = static_cast<int32_t>(3000 + pick(26000));
        for (uint32_t i = 0; i < w->num; i++) {
            any_ape(&w->apes[i], i, w, cx, cy, wild);
        }
        any_relations(w);
        // The free slots hold stale records, as after deaths.
        for (uint32_t i = w->num; i < capacity; i++) {
            if (chance(50)) {
                // A stale copy still carries the name and genome of a living ape, so a search that
                // ran past the living count would find it and show up in the comparison.
                w->apes[i] = w->apes[pick(w->num)];
                w->apes[i].stored_energy = 0;
            }
        }
    }

    // The group receives the living count by value. After a call that may give birth, the caller
    // copies the group's count back into the world, or the child would be lost.
    test_group group_over(world_apes* w, episodic_feed* feed) {
        return test_group(world_land, w->apes.data(), w->num, static_cast<uint32_t>(w->apes.size()),
                          feed);
    }

    // Only makes a failure readable: it names the fields that differ and prints both versions of a
    // graph entry. The verdict itself comes from the comparison of whole records in expect_same().
    static std::string differences(const being& x, const being& y) {
        std::string out;
        auto field = [&](const char* name, const void* p, const void* q, size_t n) {
            if (std::memcmp(p, q, n) != 0) {
                out += std::string(" ") + name;
            }
        };
        field("location", x.location, y.location, sizeof x.location);
        field("direction_facing", &x.direction_facing, &y.direction_facing, 1);
        field("stored_energy", &x.stored_energy, &y.stored_energy, 2);
        field("seed", x.seed, y.seed, sizeof x.seed);
        field("macro_state", &x.macro_state, &y.macro_state, 2);
        field("crowding", &x.crowding, &y.crowding, 1);
        field("inventory", x.inventory, y.inventory, sizeof x.inventory);
        field("date_of_conception", x.date_of_conception, y.date_of_conception, 4);
        field("attention", x.attention, y.attention, sizeof x.attention);
        field("social_nx/ny", &x.social_nx, &y.social_nx, 4);
        field("social_x/y", &x.social_x, &y.social_x, 4);
        field("drives", x.drives, y.drives, sizeof x.drives);
        field("goal", x.goal, y.goal, sizeof x.goal);
        field("learned_preference", x.learned_preference, y.learned_preference, 14);
        field("territory", x.territory, y.territory, sizeof x.territory);
        field("immune", x.immune_system, y.immune_system, sizeof x.immune_system);
        field("metabolism", x.metabolism, y.metabolism, sizeof x.metabolism);
        field("vessel", x.vessel, y.vessel, sizeof x.vessel);
        field("brain", x.brain, y.brain, sizeof x.brain);
        field("episodic", x.episodic, y.episodic, sizeof x.episodic);
        field("braincode_register", x.braincode_register, y.braincode_register, 3);
        for (int i = 0; i < social_size; i++) {
            const social_graph_entry& e = x.social[i];
            const social_graph_entry& f = y.social[i];
            if (std::memcmp(&e, &f, sizeof e) != 0) {
                char text[240];
                std::snprintf(text, sizeof text,
                              "\n social %d: library %u/%u rel %u ff %u att %u fam %u bc %s | "
                              "model %u/%u rel %u ff %u att %u fam %u bc %s",
                              i, e.first_name[1], e.family_name[1], e.relationship, e.friend_foe,
                              e.attraction, e.familiarity,
                              std::memcmp(e.braincode, f.braincode, braincode_bytes) ? "differs"
                                                                                     : "same",
                              f.first_name[1], f.family_name[1], f.relationship, f.friend_foe,
                              f.attraction, f.familiarity, "");
                out += text;
            }
        }
        // Catches a difference in a field that is not listed above, so that a failure is not
        // reported with an empty text.
        if (out.empty() && std::memcmp(&x, &y, sizeof x) != 0) {
            out = " (elsewhere in the record)";
        }
        return out;
    }

    // Every slot alike, byte for byte, and the living count; a difference is reported and
    // then carried over so that it is not reported again at every later call.
    static void expect_same(world_apes* mine, world_apes* theirs, const std::string& context) {
        EXPECT_EQ(mine->num, theirs->num) << context << ": population";
        theirs->num = mine->num;
        for (size_t i = 0; i < mine->apes.size(); i++) {
            if (std::memcmp(&mine->apes[i], &theirs->apes[i], sizeof(being)) != 0) {
                ADD_FAILURE() << context << ": slot " << i << " differs\n"
                              << differences(mine->apes[i], theirs->apes[i]);
                theirs->apes[i] = mine->apes[i];
            }
        }
    }

    // The two worlds lie in different memory, so their pointers cannot be compared directly. The
    // slot number can, with -1 for nothing found.
    static int32_t slot_of(const world_apes& w, const being* b) {
        return b == nullptr ? -1 : static_cast<int32_t>(b - w.apes.data());
    }

    // Runs one random operation through the library on `mine` and through the model on
    // `theirs`, and compares everything the operation may touch.
    void one_operation(world_apes* mine, world_apes* theirs, area which, bool wild,
                       const std::string& where) {
        // The groups are made anew for each call because a birth in an earlier step may have
        // changed the living count.
        test_group g1 = group_over(mine, &feed_a);
        test_group g2 = group_over(theirs, &feed_b);
        std::vector<std::string> lines_mine;
        std::vector<std::string> lines_theirs;
        feed_a.episodic_event_context = &lines_mine;
        feed_b.episodic_event_context = &lines_theirs;

        uint32_t a = pick(mine->num);
        uint32_t b = pick(mine->num);
        // Two different apes are the usual case, but one draw in ten of the same ape is kept,
        // which lets an ape chat with itself or be linked to itself.
        if (b == a && chance(90)) {
            b = (a + 1) % mine->num;
        }
        uint32_t op = 0;
        switch (which) {
        case area::drives:
            op = pick(2);
            break;
        case area::chat:
            // Apes far out of the map leave only the social space, which never indexes by
            // place.
            op = wild ? 4 : one_of<uint32_t>({2, 3, 4, 5});
            break;
        case area::reproduction:
            op = one_of<uint32_t>({6, 7, 8});
            break;
        }
        std::string what;
        std::vector<std::string> errors_mine;
        // Library and model write to the same error list. It must be read and emptied between the
        // two, or the library's errors would be counted as the model's too.
        auto library_done = [&] {
            errors_mine = error_lines();
            error_clear();
        };
        error_clear();
        switch (op) {
        case 0:
            what = "drives_cycle " + std::to_string(a);
            drives_cycle(g1.pass, &mine->apes[a]);
            library_done();
            life::drives(g2.pass, &theirs->apes[a]);
            break;
        case 1: {
            what = "drive steps " + std::to_string(a);
            EXPECT_EQ(drives_mate_searcher(&mine->apes[a]), life::mate_seeker(&theirs->apes[a]))
                << where << " mate-search trait";
            if (chance(50)) {
                drives_social(&mine->apes[a], g1.pass);
                library_done();
                life::social_drive(&theirs->apes[a], g2.apes);
            } else {
                uint8_t level = static_cast<uint8_t>(pick(3));
                drives_sex(&mine->apes[a], level, g1.pass);
                library_done();
                life::sex_drive(&theirs->apes[a], level, g2.pass);
            }
            break;
        }
        case 2:
        case 3: {
            int32_t e = static_cast<int32_t>(1 + pick(5));
            if (a == b) {
                what = "chat with itself";
            } else {
                what = "chat " + std::to_string(a) + " with " + std::to_string(b);
            }
            what += " entry " + std::to_string(e);
            uint16_t r1 = social_chat(&mine->apes[a], &mine->apes[b], e, g1.pass);
            library_done();
            uint16_t r2 = life::chat(&theirs->apes[a], &theirs->apes[b], e, g2.pass);
            EXPECT_EQ(r1, r2) << where << " " << what;
            break;
        }
        case 4: {
            what = "social space";
            if (chance(70)) {
                // All apes compute before any commits, which is the order the social space needs.
                // The other branch moves a single ape without a commit and leaves its new place
                // pending.
                for (uint32_t i = 0; i < mine->num; i++) {
                    social_space_cycle(g1.pass, &mine->apes[i]);
                }
                for (uint32_t i = 0; i < mine->num; i++) {
                    social_space_commit(g1.pass, &mine->apes[i]);
                }
                library_done();
                for (uint32_t i = 0; i < theirs->num; i++) {
                    life::space(g2.pass, &theirs->apes[i]);
                }
                for (uint32_t i = 0; i < theirs->num; i++) {
                    life::space_commit(&theirs->apes[i]);
                }
            } else {
                social_space_cycle(g1.pass, &mine->apes[a]);
                library_done();
                life::space(g2.pass, &theirs->apes[a]);
            }
            break;
        }
        case 5: {
            what = "territory and preferences";
            // Gives entries from -2 to 11, so that the refusals of negative indices, of the own
            // entry and of blank ones are all tried, as well as the entries past 5.
            int32_t e = static_cast<int32_t>(pick(12)) - (chance(10) ? 2 : 0);
            int32_t te = static_cast<int32_t>(1 + pick(5));
            // The invented means include -1, which each liking reaches, and 256, which none does,
            // so both the liked and the disliked way are forced. One value goes to both sides.
            int32_t mean = chance(50) ? life::mean_liking(&mine->apes[a])
                                      : one_of<int32_t>({0, 127, 255, 256, -1});
            uint16_t x = any16() & 32767;
            uint16_t y = any16() & 32767;
            EXPECT_EQ(territory_square(x, y), (x >> 12) + 8 * (y >> 12)) << where;
            social_territory(&mine->apes[a], &mine->apes[b], te, mean);
            social_learn_preferences(&mine->apes[a], e, &mine->apes[b]);
            library_done();
            life::territory(&theirs->apes[a], &theirs->apes[b], te, mean);
            life::learn(&theirs->apes[a], e, &theirs->apes[b]);
            break;
        }
        case 6:
        case 7: {
            // Most states are odd, 1 to 15, and so awake, with hunger and swimming varied. The
            // others are arbitrary values of 11 bits, half of them without the awake bit.
            uint16_t state = chance(80) ? static_cast<uint16_t>(1 | (pick(8) << 1))
                                        : static_cast<uint16_t>(pick(1 << 11));
            int32_t energy = static_cast<int32_t>(mine->apes[a].stored_energy) +
                             (chance(20) ? static_cast<int32_t>(pick(400)) - 200 : 0);
            what = "pregnancy " + std::to_string(a) + " state " + std::to_string(state);
            int32_t e1 = energy;
            int32_t e2 = energy;
            pregnancy_outcome o1 = pregnancy_step(g1.pass, &mine->apes[a], state, &e1);
            // The step raises the count inside the group, not in the world, so it has to be
            // fetched before the comparison.
            mine->num = g1.apes.num;
            library_done();
            life::outcome o2 = life::pregnancy(g2.pass, &theirs->apes[a], state, &e2);
            theirs->num = g2.apes.num;
            EXPECT_EQ(o1.mass, o2.mass) << where << " " << what;
            EXPECT_EQ(o1.carrying, o2.carrying) << where << " " << what;
            EXPECT_EQ(o1.suckled, o2.suckled) << where << " " << what;
            EXPECT_EQ(e1, e2) << where << " " << what;
            break;
        }
        default: {
            what = "family searches";
            uint32_t genome[4];
            const uint32_t* g = chance(70) ? mine->apes[a].genetics : genome;
            // The words are drawn even when `g` points to an ape's genome, so the random sequence
            // uses the same number of draws on both ways.
            for (uint32_t& word : genome) {
                word = static_cast<uint32_t>(rng());
            }
            EXPECT_EQ(slot_of(*mine, find_newborn(g1.apes, g)),
                      slot_of(*theirs, life::newborn_of(g2.apes, g)))
                << where << " newborn";
            EXPECT_EQ(slot_of(*mine, find_mother(g1.apes, &mine->apes[a])),
                      slot_of(*theirs, life::mother_of(g2.apes, &theirs->apes[a])))
                << where << " mother";
            // A birth's links: for a child just made in the free slot, or for a living ape.
            being* child1;
            being* child2;
            // The child is built past the living count, which is not raised, so this tests the
            // links for a child that is not yet part of the population, as in a real birth. Its
            // slot counts as free again afterwards.
            if (mine->num < mine->apes.size() && chance(70)) {
                int32_t made = ape_create(&mine->apes[mine->num], &mine->apes[a], world_land,
                                          mine->apes.data(), mine->num, nullptr);
                (void)ape_create(&theirs->apes[theirs->num], &theirs->apes[a], world_land,
                                 theirs->apes.data(), theirs->num, nullptr);
                if (made != 0) {
                    break;
                }
                child1 = &mine->apes[mine->num];
                child2 = &theirs->apes[theirs->num];
            } else {
                child1 = &mine->apes[b];
                child2 = &theirs->apes[b];
            }
            what = "link_family mother " + std::to_string(a) + " child " +
                   std::to_string(slot_of(*mine, child1));
            link_family(g1.pass, &mine->apes[a], child1);
            library_done();
            life::family(g2.pass, &theirs->apes[a], child2);
            break;
        }
        }
        std::vector<std::string> errors_theirs = error_lines();
        error_clear();
        feed_a.episodic_event_context = nullptr;
        feed_b.episodic_event_context = nullptr;
        std::string context = where + " " + what;
        EXPECT_EQ(errors_mine, errors_theirs) << context;
        EXPECT_EQ(lines_mine, lines_theirs) << context;
        expect_same(mine, theirs, context);
    }

    // Runs `worlds` random worlds of 16 calls each in one area, and checks that the cases
    // reached every path named.
    void compare_worlds(area which, int worlds, std::initializer_list<const char*> must_reach) {
        std::map<std::string, int> paths;
        // Each seen() in the model counts into this map while the pointer is set. The map is
        // local, so the pointer is cleared below before the function returns.
        model_cases::tally = &paths;
        int ran = 0;
        for (int world = 0; world < worlds; world++) {
            // Places no move or file leaves, only where nothing indexes by place.
            bool wild = which != area::reproduction && chance(5);
            world_apes mine;
            any_world(&mine, wild);
            // Both sides start from one identical copy and then go their own ways for 16 calls, so
            // an error that shows only after several steps can also be found.
            world_apes theirs = mine;
            for (int step = 0; step < 16; step++) {
                one_operation(&mine, &theirs, which, wild,
                              "world " + std::to_string(world) + " step " + std::to_string(step));
                if (chance(15)) { // let the clock move between calls
                    // Library and model read the same land, so the clock moves only between two
                    // comparisons and never between the two halves of one.
                    world_land->time = static_cast<uint16_t>((world_land->time + pick(30)) % 1440);
                }
                if (chance(5)) { // and now and then the day
                    world_land->date[0] = static_cast<uint16_t>((world_land->date[0] + 1) % 36400);
                }
            }
            ran++;
            // Stops after the first world with a failure, which keeps the output short. The
            // required paths below are checked all the same and may then fail only because too few
            // worlds ran.
            if (HasFailure()) {
                break;
            }
        }
        model_cases::tally = nullptr;
        std::string counts;
        for (const auto& [path, n] : paths) {
            counts += "  " + path + ": " + std::to_string(n) + "\n";
        }
        std::printf("%d worlds; paths reached:\n%s", ran, counts.c_str());
        // The comparison means something only where the cases reached the paths.
        for (const char* path : must_reach) {
            // operator[] enters a missing label with 0, so a path that was not reached fails here
            // by name. The labels have to match those given to seen() letter for letter.
            EXPECT_GT(paths[path], 0) << path;
        }
    }

    // A plain adult male on dry land in daylight: rested, neutral graph and memory, a name
    // of its own, born 1000 days ago.
    being plain_ape(uint32_t index) {
        being b{};
        physiology_init(&b);
        // All plain apes share this one cell, so they stand on the same point until a test moves
        // them.
        uint32_t cell = (*dry)[1000];
        b.location[0] = static_cast<uint16_t>((cell % map_dimension) * 64 + 32);
        b.location[1] = static_cast<uint16_t>((cell / map_dimension) * 64 + 32);
        b.stored_energy = 3000;
        b.height = 2000;
        b.mass = 300;
        b.honor = 100;
        b.crowding = 1;
        // Seeds and names depend on the index, so that no two apes share a random stream or a name
        // and a lookup by name is unambiguous.
        b.seed[0] = static_cast<uint16_t>(0x1357 + index);
        b.seed[1] = static_cast<uint16_t>(0x2468 + 7 * index);
        // Nucleotide 0 is 2, a male, and the rest of the genome is zero. Such an ape does not have
        // the mate-search trait, and a test that needs it sets it.
        b.genetics[0] = 2;
        b.social[0].relationship = 1;
        b.social[0].first_name[1] = static_cast<uint16_t>(512 + index + 1);
        b.social[0].family_name[1] = static_cast<uint16_t>(65 * (index + 1));
        for (social_graph_entry& entry : b.social) {
            entry.friend_foe = 127;
        }
        for (episodic_memory_entry& entry : b.episodic) {
            entry.affect = 16384;
        }
        std::memset(b.learned_preference, 127, sizeof b.learned_preference);
        // In plain_world() today is day 100, so set_days() stops at day 0 and the apes there are
        // 100 days old: too old to look for a mother and old enough for the sex drive.
        set_days(b.date_of_birth, today() - 1000);
        return b;
    }
    world_apes plain_world(uint32_t num, uint32_t capacity) {
        // The date has to be set before the apes are made, since plain_ape() counts the birth back
        // from today.
        world_land->time = 600;
        world_land->date[0] = 100;
        world_land->date[1] = 0;
        world_apes w;
        w.num = num;
        w.apes.assign(capacity, being{});
        for (uint32_t i = 0; i < num; i++) {
            w.apes[i] = plain_ape(i);
        }
        return w;
    }

    // Runs `call` on `mine` and `model` on a copy, and compares the worlds after.
    template <typename Library, typename Model>
    void both(world_apes* mine, const std::string& what, Library call, Model model) {
        // The copy is local to this function, so the model's callback can reach its apes only
        // through the group it is given, while the library's callback may also use the caller's
        // world.
        world_apes theirs = *mine;
        test_group g1 = group_over(mine, nullptr);
        test_group g2 = group_over(&theirs, nullptr);
        error_clear();
        call(g1.pass);
        std::vector<std::string> errors_mine = error_lines();
        error_clear();
        model(g2.pass);
        EXPECT_EQ(errors_mine, error_lines()) << what;
        error_clear();
        mine->num = g1.apes.num;
        theirs.num = g2.apes.num;
        expect_same(mine, &theirs, what);
    }

    // `owner` holds `other` in entry `i` with this liking.
    static void knows(being* owner, const being* other, int32_t i, uint8_t liking) {
        // Position 0 of the names is the ape that holds the entry and position 1 the ape it knows.
        // The lookups in this file read position 1. Relationship, date and attraction stay as they
        // were, so a test can set them before or after.
        social_graph_entry& e = owner->social[i];
        e.first_name[0] = owner->social[0].first_name[1];
        e.family_name[0] = owner->social[0].family_name[1];
        e.first_name[1] = other->social[0].first_name[1];
        e.family_name[1] = other->social[0].family_name[1];
        e.friend_foe = liking;
    }

    episodic_feed feed_a;
    episodic_feed feed_b;
    static std::vector<uint32_t>* dry;
    static std::vector<uint32_t>* wet;
};

std::vector<uint32_t>* LifeModel::dry = nullptr;
std::vector<uint32_t>* LifeModel::wet = nullptr;

// 3000 worlds of 16 calls give 48,000 comparisons. The labels cover both directions of the social
// drive and all three outcomes of a mate search, so a change in the generators that starves one of
// them fails here.
TEST_F(LifeModel, DrivesAgreeWithASecondReadingOnRandomAndDamagedWorlds) {
    compare_worlds(area::drives, 3000,
                   {"hungry", "tiring swimmer", "social drive rises", "social drive falls",
                    "company near", "crowding clamped", "sex drive too young", "sex drive asleep",
                    "mate search from memory", "mate search from graph", "mate search finds none",
                    "pregnancy damps sex drive", "mate search ends"});
}

// The random chats have to take each way of choosing news and each way of receiving it. Some of
// these, like the full graph or the ape with nobody to count, arise only from the special graphs
// made in any_relations().
TEST_F(LifeModel, ChatAndSocialSpaceAgreeWithASecondReadingOnRandomAndDamagedWorlds) {
    compare_worlds(area::chat, 3000,
                   {"square named after a neighbour", "square named by a draw",
                    "square name taken from partner", "square name given to partner",
                    "preferences drift towards", "preferences drift away",
                    "chat with a disliked partner", "news of the sought mate",
                    "news by attended relationship", "news of a drawn entry", "no news",
                    "news refreshes a known ape", "news refreshes with a newer date",
                    "news takes an entry", "news of the partner's kin", "news finds no room",
                    "space pulled", "space alone", "space clamped"});
}

// A failed birth is counted by the model but not required here, because whether it occurs depends
// on ape_create() and not on the rules of this file.
TEST_F(LifeModel, ReproductionAgreesWithASecondReadingOnRandomAndDamagedWorlds) {
    compare_worlds(area::reproduction, 3000,
                   {"pregnancy over", "pregnancy step not awake on land", "pregnancy mass", "birth",
                    "birth without room", "carrying", "newborn put on the back",
                    "newborn no longer carried", "young finds its mother",
                    "young moved to the front", "suckled", "family father", "family grandparent",
                    "family sibling", "family link without room"});
}

// The days of a pregnancy, conceived on day 100: the mass of the unborn child, the birth
// from the third day when no newborn is about, carrying the newborn until the fourth and
// the end after the sixth.
TEST_F(LifeModel, PregnancyRunsItsDays) {
    const struct {
        const char* what;
        uint16_t today;
        int64_t newborn_age; // of a third ape, -1 for none
        uint32_t extra_slots;
        int32_t mass;
        bool born;
        bool carrying;
        bool still_pregnant;
    } cases[] = {
        {"the day after", 101, -1, 2, 100, false, false, true},
        {"the third day: born", 102, -1, 2, 0, true, false, true},
        {"the third day, num + 1 = max: no room", 102, -1, 1, 0, false, false, true},
        {"a newborn 2 days old is carried", 103, 2, 2, 300, false, true, true},
        {"a newborn 3 days old is no newborn", 103, 3, 2, 0, true, false, true},
        {"the fourth day: no longer carried", 104, 0, 2, 0, false, false, true},
        {"the sixth day: still pregnant", 106, 1, 2, 0, false, false, true},
        {"the seventh day: over, no birth", 107, -1, 2, 0, false, false, false},
    };
    for (const auto& c : cases) {
        uint32_t num = c.newborn_age >= 0 ? 3 : 2;
        world_apes mine = plain_world(num, num + c.extra_slots);
        world_land->date[0] = c.today;
        being& mother = mine.apes[0];
        mother.genetics[0] = 3;
        mother.date_of_conception[0] = 100;
        // A recognizable genome for the unborn child, different from the mother's, so the check
        // below shows that the child got the fetal genome and not hers. The two low bits are then
        // set to make it female.
        for (uint32_t& word : mother.fetal_genetics) {
            word = 0x5A5A5A5A;
        }
        mother.fetal_genetics[0] = (mother.fetal_genetics[0] & ~3u) | 3u;
        if (c.newborn_age >= 0) {
            set_days(mine.apes[2].date_of_birth, today() - c.newborn_age);
            mine.apes[2].mass = 300;
            // The newborn starts one cell away from the mother; at her place the test could not
            // tell whether it was moved.
            mine.apes[2].location[0] = static_cast<uint16_t>(mother.location[0] + 64);
        }
        world_apes theirs = mine;
        test_group g1 = group_over(&mine, nullptr);
        test_group g2 = group_over(&theirs, nullptr);
        int32_t e1 = 3000;
        int32_t e2 = 3000;
        pregnancy_outcome o1 = pregnancy_step(g1.pass, &mine.apes[0], state_awake, &e1);
        mine.num = g1.apes.num;
        life::outcome o2 = life::pregnancy(g2.pass, &theirs.apes[0], state_awake, &e2);
        theirs.num = g2.apes.num;
        expect_same(&mine, &theirs, c.what);
        EXPECT_EQ(o1.mass, o2.mass) << c.what;
        EXPECT_EQ(o1.mass, c.mass) << c.what;
        EXPECT_EQ(o1.carrying, c.carrying) << c.what;
        // With `born` the count must have gone up by exactly one, which also shows that a newborn
        // already present prevented a second child.
        EXPECT_EQ(mine.num, num + (c.born ? 1 : 0)) << c.what;
        EXPECT_EQ(mine.apes[0].date_of_conception[0] != 0, c.still_pregnant) << c.what;
        if (c.born) {
            const being& child = mine.apes[num];
            EXPECT_EQ(child.date_of_birth[0], c.today) << c.what;
            EXPECT_EQ(std::memcmp(child.genetics, mother.fetal_genetics, sizeof child.genetics), 0)
                << c.what;
            EXPECT_EQ(mother.episodic[0].event, event_birth) << c.what;
        }
        if (c.carrying) {
            const being& child = mine.apes[2];
            EXPECT_EQ(child.location[0], mother.location[0]) << c.what;
            EXPECT_EQ(mother.inventory[2] & 1, 1) << c.what;
            EXPECT_EQ(mother.attention[2], 2) << c.what;
            EXPECT_EQ(mother.episodic[0].event, event_carry) << c.what;
            EXPECT_EQ(child.episodic[0].event, event_carried_by) << c.what;
        }
    }
}

// A young ape finds as its mother only a female at least 31 days older whose genome
// shares more than 48 bits with its own; it turns to her always, and moves to her front
// only when hungry and within a squared distance below 320,000, where she gives milk while
// her energy is above 1280.
TEST_F(LifeModel, SucklingHasItsThresholds) {
    const struct {
        const char* what;
        int64_t age;     // of the young ape
        int64_t older;   // days the female was born before it
        int32_t flipped; // genome bits that differ
        int32_t dx, dy;  // the female's place from the young ape's
        uint16_t state;  // the young ape's pending state
        uint16_t energy; // the female's
        bool mother, front, milk;
    } cases[] = {
        {"13 days old suckles", 13, 40, 3, 100, 0, state_awake | state_hungry, 3000, true, true,
         true},
        {"14 days old does not", 14, 40, 3, 100, 0, state_awake | state_hungry, 3000, false, false,
         false},
        {"31 days older is a mother", 5, 31, 3, 100, 0, state_awake | state_hungry, 3000, true,
         true, true},
        {"30 days older is not", 5, 30, 3, 100, 0, state_awake | state_hungry, 3000, false, false,
         false},
        {"49 equal bits is a mother", 5, 40, 79, 100, 0, state_awake | state_hungry, 3000, true,
         true, true},
        {"48 equal bits is not", 5, 40, 80, 100, 0, state_awake | state_hungry, 3000, false, false,
         false},
        {"squared distance 319,201 is close", 5, 40, 3, 400, 399, state_awake | state_hungry, 3000,
         true, true, true},
        {"squared distance 320,000 is not", 5, 40, 3, 400, 400, state_awake | state_hungry, 3000,
         true, false, false},
        {"not hungry: turns only", 5, 40, 3, 100, 0, state_awake, 3000, true, false, false},
        {"a mother at 1281 gives milk", 5, 40, 3, 100, 0, state_awake | state_hungry, 1281, true,
         true, true},
        {"a mother at 1280 does not", 5, 40, 3, 100, 0, state_awake | state_hungry, 1280, true,
         true, false},
        {"swimming: nothing", 5, 40, 3, 100, 0, state_awake | state_hungry | state_swimming, 3000,
         false, false, false},
    };
    for (const auto& c : cases) {
        world_apes mine = plain_world(3, 4);
        being& young = mine.apes[2];
        being& female = mine.apes[1];
        set_days(young.date_of_birth, today() - c.age);
        set_days(female.date_of_birth, today() - c.age - c.older);
        for (int i = 0; i < 4; i++) {
            female.genetics[i] = 0x0F0F0F0Fu * static_cast<uint32_t>(i + 1);
        }
        female.genetics[0] = (female.genetics[0] & ~3u) | 3u;
        std::memcpy(young.genetics, female.genetics, sizeof young.genetics);
        // The flipped bits are all different, from bit 2 up to at most bit 81, so the equal bits
        // are exactly 128 less the number flipped: 79 leave 49 and 80 leave 48.
        for (int32_t f = 0; f < c.flipped; f++) { // never bits 0..1: the young stays female
            uint32_t bit = static_cast<uint32_t>(2 + f);
            young.genetics[bit / 32] ^= 1u << (bit % 32);
        }
        female.location[0] = static_cast<uint16_t>(young.location[0] + c.dx);
        female.location[1] = static_cast<uint16_t>(young.location[1] + c.dy);
        female.stored_energy = c.energy;
        // The child starts on the back and bit 4 of inventory[3] is set, so a move to the front
        // must change all three bits: 1 and 4 become 0 and 1.
        female.inventory[2] = 1;
        female.inventory[3] = 4;
        for (int i = 0; i < 48; i++) {
            // Each byte has its own value, so the checks at 16 and 47, which expect 216 and 247,
            // show that the copy starts and ends in the right place.
            female.immune_system[i] = static_cast<uint8_t>(200 + i);
        }
        // Starting from 128, any turn towards the female changes the direction, and the check
        // below takes that change as the sign that a mother was found.
        uint8_t facing = young.direction_facing = 128;
        world_apes theirs = mine;
        test_group g1 = group_over(&mine, nullptr);
        test_group g2 = group_over(&theirs, nullptr);
        int32_t e1 = 3000;
        int32_t e2 = 3000;
        pregnancy_outcome o1 = pregnancy_step(g1.pass, &young, c.state, &e1);
        life::outcome o2 = life::pregnancy(g2.pass, &theirs.apes[2], c.state, &e2);
        expect_same(&mine, &theirs, c.what);
        EXPECT_EQ(e1, e2) << c.what;
        EXPECT_EQ(o1.suckled, o2.suckled) << c.what;
        EXPECT_EQ(young.direction_facing != facing, c.mother) << c.what;
        EXPECT_EQ(female.inventory[2], c.front ? 0 : 1) << c.what;
        EXPECT_EQ(female.inventory[3], c.front ? 1 : 4) << c.what;
        EXPECT_EQ(female.attention[2], c.front ? 3 : 0) << c.what;
        EXPECT_EQ(e1, c.milk ? 3002 : 3000) << c.what;
        EXPECT_EQ(female.stored_energy, c.milk ? c.energy - 2 : c.energy) << c.what;
        EXPECT_EQ(young.immune_system[16] == 216 && young.immune_system[47] == 247, c.milk)
            << c.what;
        EXPECT_EQ(young.episodic[0].event, c.milk ? event_suckled_by : event_none) << c.what;
    }
}

// Hunger, fatigue and the sex drive at their thresholds, for an ape 10 days old (too young
// for the sex drive's own step) with nobody near: energy 1279 makes it hungry, a speed
// above 8 tires it, twice as fast in the water.
TEST_F(LifeModel, DrivesRiseAndFallAtTheirThresholds) {
    const struct {
        const char* what;
        uint16_t energy;
        uint8_t velocity;
        bool swimming;
        uint8_t hunger, fatigue, sex;
    } cases[] = {
        {"energy 1279: hungry", 1279, 0, false, 6, 4, 4},
        {"energy 1280: not", 1280, 0, false, 4, 4, 5},
        {"speed 9 swimming", 3000, 9, true, 4, 7, 4},
        {"speed 9 on land", 3000, 9, false, 4, 6, 4},
        {"speed 8 swimming", 3000, 8, true, 4, 4, 5},
        {"hungry and tired", 1000, 30, false, 6, 6, 3},
    };
    for (const auto& c : cases) {
        world_apes mine = plain_world(1, 1);
        being& ape = mine.apes[0];
        set_days(ape.date_of_birth, today() - 10);
        ape.stored_energy = c.energy;
        ape.velocity = c.velocity;
        ape.macro_state = c.swimming ? state_awake | state_swimming : state_awake;
        // All drives start at 5, away from both ends, so each step shows. For the hungry and tired
        // ape the sex drive falls twice, once for hunger and once for speed, and ends at 3.
        std::memset(ape.drives, 5, sizeof ape.drives);
        both(
            &mine, c.what, [&](const pass_context& g) { drives_cycle(g, &mine.apes[0]); },
            [&](const pass_context& g) { life::drives(g, &g.apes.beings[0]); });
        EXPECT_EQ(ape.drives[0], c.hunger) << c.what;
        EXPECT_EQ(ape.drives[2], c.fatigue) << c.what;
        EXPECT_EQ(ape.drives[3], c.sex) << c.what;
        EXPECT_EQ(ape.drives[1], 6) << c.what; // alone: lonelier
        EXPECT_EQ(ape.crowding, 1) << c.what;
    }
}

// The sex drive: still until the ape is 31 days old, falling in sleep, rising awake; above
// 100 an ape with the trait sets out after the ape it mated with, else after the most
// attractive ape it knows; a pregnancy holds the drive down to 16; below 100 the search
// ends.
TEST_F(LifeModel, SexDriveAndMateSearch) {
    const struct {
        const char* what;
        int64_t age;
        uint8_t level;
        uint8_t drive;
        bool trait;
        bool mated;            // a "Mated with" episode about ape 1
        uint8_t attraction[5]; // of entries 1..5 (entry 3 names ape 2, the others ape 1)
        uint16_t goal;
        bool pregnant;
        uint8_t drive_after;
        uint16_t goal_after;
        int32_t sought; // the ape sought, -1 for none
    } cases[] = {
        {"30 days old: still", 30, 2, 50, false, false, {}, 0, false, 50, 0, -1},
        {"31 days old: rises", 31, 2, 50, false, false, {}, 0, false, 51, 0, -1},
        {"drowsy counts as awake", 31, 1, 50, false, false, {}, 0, false, 51, 0, -1},
        {"asleep: falls", 31, 0, 50, false, false, {}, 0, false, 49, 0, -1},
        {"100 to 101: the mate it mated with",
         40,
         2,
         100,
         true,
         true,
         {0, 0, 9, 0, 0},
         0,
         false,
         101,
         2,
         1},
        {"100 to 101 without the trait", 40, 2, 100, false, true, {}, 0, false, 101, 0, -1},
        {"99 to 100: no search yet", 40, 2, 99, true, true, {}, 0, false, 100, 0, -1},
        {"no memory, no attraction: no goal",
         40,
         2,
         100,
         true,
         false,
         {0, 0, 0, 0, 0},
         0,
         false,
         101,
         0,
         -1},
        {"the most attractive, first of equals",
         40,
         2,
         100,
         true,
         false,
         {0, 4, 9, 9, 1},
         0,
         false,
         101,
         2,
         2},
        {"a goal already set: no search", 40, 2, 150, true, true, {}, 1, false, 151, 1, -1},
        {"pregnant at 15: rises to 16, back to 15",
         40,
         2,
         15,
         false,
         false,
         {},
         0,
         true,
         15,
         0,
         -1},
        {"pregnant at 14: rises to 15", 40, 2, 14, false, false, {}, 0, true, 15, 0, -1},
        {"asleep at 100 with a search: it ends", 40, 0, 100, false, false, {}, 2, false, 99, 0, -1},
        {"awake at 99 with a search: it goes on",
         40,
         2,
         99,
         false,
         false,
         {},
         2,
         false,
         100,
         2,
         -1},
    };
    for (const auto& c : cases) {
        world_apes mine = plain_world(3, 3);
        being& ape = mine.apes[0];
        set_days(ape.date_of_birth, today() - c.age);
        ape.drives[3] = c.drive;
        ape.goal[0] = c.goal;
        // The trait reads nucleotide 1 + 4 × N(29) + N(17); with those two at 0 it is
        // nucleotide 1, bits 2..3 of the first word.
        ape.genetics[0] = c.trait ? 2u | (1u << 2) : 2u;
        ASSERT_EQ(drives_mate_searcher(&ape), c.trait) << c.what;
        if (c.pregnant) {
            ape.date_of_conception[0] = static_cast<uint16_t>(world_land->date[0] - 1);
        }
        if (c.mated) {
            // Placed at index 4 so that the search has to go through the memory and cannot succeed
            // by reading only the first episode.
            episodic_memory_entry& e = ape.episodic[4];
            e.event = event_mate;
            e.first_name[0] = ape.social[0].first_name[1];
            e.family_name[0] = ape.social[0].family_name[1];
            e.first_name[1] = mine.apes[1].social[0].first_name[1];
            e.family_name[1] = mine.apes[1].social[0].family_name[1];
            e.affect = 20000;
        }
        for (int i = 0; i < 5; i++) {
            // Entry 3 names ape 2 and the others ape 1. With attractions {0, 4, 9, 9, 1} entries 3
            // and 4 tie, and only taking the first of them leads to ape 2.
            knows(&ape, &mine.apes[i == 2 ? 2 : 1], i + 1, 127);
            ape.social[i + 1].attraction = c.attraction[i];
        }
        uint8_t level = c.level;
        both(
            &mine, c.what, [&](const pass_context& g) { drives_sex(&mine.apes[0], level, g); },
            [&](const pass_context& g) { life::sex_drive(&g.apes.beings[0], level, g); });
        EXPECT_EQ(ape.drives[3], c.drive_after) << c.what;
        EXPECT_EQ(ape.goal[0], c.goal_after) << c.what;
        int32_t searches = 0;
        for (const episodic_memory_entry& e : ape.episodic) {
            // Counts the search in memory as well as in the goal, so a search recorded twice or
            // not at all fails even when the goal is right.
            searches += e.event == event_seek_mate ? 1 : 0;
        }
        EXPECT_EQ(searches, c.sought >= 0 ? 1 : 0) << c.what;
        if (c.sought >= 0) {
            const being& mate = mine.apes[c.sought];
            EXPECT_EQ(ape.goal[1], mate.social[0].first_name[1]) << c.what;
            EXPECT_EQ(ape.goal[2], mate.social[0].family_name[1]) << c.what;
            EXPECT_EQ(ape.goal[3], 1440) << c.what;
        }
    }
}

// Company: another ape counts when its squared distance is at most 17,689 (133²); the social
// drive rises while fewer are near than the ape is used to, and `crowding` follows the
// count within 1..3.
TEST_F(LifeModel, CrowdingFollowsTheCompany) {
    const struct {
        const char* what;
        int32_t near; // apes at (133, 0): exactly 17,689
        int32_t far;  // apes at (133, 1): 17,690
        uint8_t crowding;
        uint8_t social_after;
        uint8_t crowding_after;
    } cases[] = {
        {"17,690 is not near", 0, 1, 1, 11, 1},
        {"17,689 is near", 1, 0, 1, 9, 1},
        {"fewer than it is used to", 1, 1, 3, 11, 2},
        {"more than it is used to", 3, 0, 1, 9, 2},
        {"as many as it is used to", 2, 0, 2, 9, 2},
        {"a damaged 0 comes back to 1", 0, 0, 0, 9, 1},
        {"a damaged 255 comes down to 3", 2, 0, 255, 11, 3},
    };
    for (const auto& c : cases) {
        uint32_t n = static_cast<uint32_t>(1 + c.near + c.far);
        world_apes mine = plain_world(n, n);
        being& ape = mine.apes[0];
        ape.location[0] = 10000;
        ape.location[1] = 10000;
        ape.crowding = c.crowding;
        ape.drives[1] = 10;
        for (uint32_t i = 1; i < n; i++) {
            bool near = static_cast<int32_t>(i) <= c.near;
            // One unit in y makes the whole difference: 133² + 0 is 17,689 and still near, 133² +
            // 1 is 17,690 and no longer so.
            mine.apes[i].location[0] = 10133;
            mine.apes[i].location[1] = near ? 10000 : 10001;
        }
        both(
            &mine, c.what, [&](const pass_context& g) { drives_social(&mine.apes[0], g); },
            [&](const pass_context& g) { life::social_drive(&g.apes.beings[0], g.apes); });
        EXPECT_EQ(ape.drives[1], c.social_after) << c.what;
        EXPECT_EQ(ape.crowding, c.crowding_after) << c.what;
    }
}

// Naming the square the meeter stands in: the first named of the eight neighbours in
// order, the squares wrapping as one flat list of 64; else a draw, one and only one, of
// which a low byte of 255 leaves the square unnamed.  Then a liked partner of higher honor
// gives its name, one of lower honor takes the meeter's, and equal honor changes nothing.
TEST_F(LifeModel, TerritoryNamesAtTheirEdges) {
    const struct {
        const char* what;
        uint16_t x, y;                               // of the meeter
        std::vector<std::pair<int, uint16_t>> named; // squares of the meeter already named
        uint16_t draw;                               // the meeter's next draw
        uint8_t partner_name;                        // the partner's name for the square
        uint8_t partner_honor;                       // the meeter's is 100
        uint8_t liking; // of the partner; the meeter's mean is (127 + liking) / 2
        uint16_t name_after;
        uint16_t partner_after;
        int draws;
    } cases[] = {
        {"a draw ending in 255 leaves it unnamed", 5000, 5000, {}, 0x12FF, 0, 100, 200, 0, 0, 1},
        {"a draw ending in 0 names it 1", 5000, 5000, {}, 0x1200, 0, 100, 200, 1, 0, 1},
        {"a draw ending in 254 names it 255", 5000, 5000, {}, 0x12FE, 0, 100, 200, 255, 0, 1},
        {"square 0 looks first at square 55",
         0,
         0,
         {{55, 7}, {63, 9}},
         0x1234,
         0,
         100,
         200,
         7,
         0,
         0},
        {"square 0: the square before it is 63",
         0,
         0,
         {{63, 9}, {1, 4}},
         0x1234,
         0,
         100,
         200,
         9,
         0,
         0},
        {"a high byte does not name a square",
         0,
         0,
         {{55, 0x0300}, {63, 9}},
         0x1234,
         0,
         100,
         200,
         9,
         0,
         0},
        {"square 63 wraps to 0 after it", 32767, 32767, {{0, 6}}, 0x1234, 0, 100, 200, 6, 0, 0},
        {"an own name is kept", 5000, 5000, {{9, 40}}, 0x1234, 0, 100, 200, 40, 0, 0},
        {"higher honor gives its name", 5000, 5000, {{9, 40}}, 0x1234, 50, 101, 200, 50, 50, 0},
        {"lower honor takes the meeter's", 5000, 5000, {{9, 40}}, 0x1234, 50, 99, 200, 40, 40, 0},
        {"lower honor, no own name: nothing", 5000, 5000, {}, 0x12FF, 50, 99, 200, 0, 50, 1},
        {"equal honor changes nothing", 5000, 5000, {{9, 40}}, 0x1234, 50, 100, 200, 40, 50, 0},
        {"disliked: no names pass", 5000, 5000, {{9, 40}}, 0x1234, 50, 101, 50, 40, 50, 0},
    };
    for (const auto& c : cases) {
        world_apes mine = plain_world(2, 2);
        being& meeter = mine.apes[0];
        being& partner = mine.apes[1];
        meeter.location[0] = c.x;
        meeter.location[1] = c.y;
        int32_t square = territory_square(c.x, c.y);
        for (const auto& [k, name] : c.named) {
            meeter.territory[k].name = name;
        }
        partner.territory[square].name = c.partner_name;
        partner.honor = c.partner_honor;
        knows(&meeter, &partner, 1, c.liking);
        // The seed is arranged so that the next draw is the value of the case, and the assertion
        // checks this before the case relies on it.
        meeter.seed[0] = 0x4321;
        meeter.seed[1] = c.draw;
        ASSERT_EQ(first_draw(meeter.seed), c.draw);
        // Computed before the call from the number of draws expected. Comparing the stream
        // afterwards shows a draw that was made and thrown away, which the names alone would not.
        std::vector<uint16_t> expected_seed = test_streams::advanced(meeter.seed, c.draws);
        int32_t mean = social_mean_friend_foe(&meeter);
        // The graph holds only the own entry at 127 and the partner. A liking of 200 gives a mean
        // of 163 and a liked partner; 50 gives 88 and a disliked one.
        ASSERT_EQ(mean, (127 + c.liking) / 2);
        both(
            &mine, c.what,
            [&](const pass_context&) { social_territory(&mine.apes[0], &mine.apes[1], 1, mean); },
            [&](const pass_context& g) {
                life::territory(&g.apes.beings[0], &g.apes.beings[1], 1, mean);
            });
        EXPECT_EQ(meeter.territory[square].name, c.name_after) << c.what;
        EXPECT_EQ(partner.territory[square].name, c.partner_after) << c.what;
        EXPECT_EQ(test_streams::state(meeter.seed), expected_seed) << c.what;
    }
}

// A chat with a disliked partner names the meeter's square but trades no names, tells no
// news and is not remembered; both social drives still go to 0 and the meeter's
// preferences drift one step away from the partner's.  A liked partner's news of an ape
// the meeter knows refreshes its entry (familiarity + 1, the newer place and date) instead
// of taking a second one; news of a stranger takes a free entry whole, with no attraction
// and the partner's kinship moved up by 12.
TEST_F(LifeModel, ChatNewsAndItsRefusals) {
    enum kind { disliked, known_newer, known_older, stranger_kin };
    const struct {
        const char* what;
        kind k;
    } cases[] = {
        {"a disliked partner", disliked},
        {"news of a known ape, newer", known_newer},
        {"news of a known ape, older", known_older},
        {"news of a stranger who is the partner's son", stranger_kin},
    };
    for (const auto& c : cases) {
        world_apes mine = plain_world(4, 4);
        being& m = mine.apes[0];
        being& o = mine.apes[1];
        being& z = mine.apes[2];
        o.honor = 120; // above the meeter's 100
        m.drives[1] = 200;
        o.drives[1] = 200;
        knows(&m, &o, 1, c.k == disliked ? 50 : 200);
        // The braincode donated after news of a stranger goes to entry 1, so entry 2, where the
        // news is stored, must keep the partner's code unchanged.
        m.attention[0] = 1;
        m.attention[3] = 0;
        knows(&o, &z, 3, 90);
        social_graph_entry& news = o.social[3];
        news.location[0] = 1111;
        news.location[1] = 2222;
        news.familiarity = 40;
        news.attraction = 77;
        news.relationship = c.k == stranger_kin ? kin_son : 0;
        // The meeter's own entry is 10 days old. News from yesterday is later and replaces the
        // place, while news 20 days old only adds familiarity and liking.
        set_days(news.date, today() - (c.k == known_older ? 20 : 1));
        if (c.k == known_newer || c.k == known_older) {
            knows(&m, &z, 4, 130);
            m.social[4].familiarity = 5;
            set_days(m.social[4].date, today() - 10);
            m.social[4].location[0] = 5;
        }
        for (int i = 0; i < braincode_bytes; i++) {
            news.braincode[i] = static_cast<uint8_t>(i);
        }
        m.learned_preference[0] = 100;
        o.learned_preference[0] = 110;
        // The square is named, so that the only draw of the chat before its braincode
        // run chooses the news: entry 1 + draw mod 5 = 3 of the partner's graph.
        m.territory[territory_square(m.location[0], m.location[1])].name = 1;
        m.seed[0] = 0x0101;
        m.seed[1] = 2;
        ASSERT_EQ(1 + first_draw(m.seed) % 5, 3);
        uint16_t r1 = 0;
        uint16_t r2 = 0;
        both(
            &mine, c.what,
            [&](const pass_context& g) { r1 = social_chat(&mine.apes[0], &mine.apes[1], 1, g); },
            [&](const pass_context& g) {
                r2 = life::chat(&g.apes.beings[0], &g.apes.beings[1], 1, g);
            });
        EXPECT_EQ(r1, r2) << c.what;
        EXPECT_EQ(m.drives[1], 0) << c.what;
        EXPECT_EQ(o.drives[1], 0) << c.what;
        bool chatted = false;
        for (const episodic_memory_entry& e : m.episodic) {
            chatted = chatted || e.event == event_chat;
        }
        // The count shows both faults of a wrong search for the known ape: 0 would be news lost
        // and 2 the same ape entered twice.
        int32_t entries_for_z = 0;
        for (int i = 1; i <= 5; i++) {
            entries_for_z += m.social[i].first_name[1] == z.social[0].first_name[1] &&
                                     m.social[i].family_name[1] == z.social[0].family_name[1]
                                 ? 1
                                 : 0;
        }
        switch (c.k) {
        case disliked:
            EXPECT_EQ(r1, 0) << c.what;
            EXPECT_FALSE(chatted) << c.what;
            EXPECT_EQ(entries_for_z, 0) << c.what;
            EXPECT_EQ(m.learned_preference[0], 99) << c.what;
            EXPECT_EQ(m.macro_state & state_speaking, 0) << c.what;
            break;
        case known_newer:
        case known_older:
            EXPECT_EQ(r1, state_speaking) << c.what;
            EXPECT_TRUE(chatted) << c.what;
            EXPECT_EQ(entries_for_z, 1) << c.what;
            EXPECT_EQ(m.social[4].familiarity, 6) << c.what;
            EXPECT_EQ(m.social[4].friend_foe, 131) << c.what; // told by a higher honor
            EXPECT_EQ(m.social[4].location[0], c.k == known_newer ? 1111 : 5) << c.what;
            EXPECT_EQ(m.learned_preference[0], 101) << c.what;
            EXPECT_NE(m.macro_state & state_speaking, 0) << c.what;
            EXPECT_NE(o.macro_state & state_speaking, 0) << c.what;
            break;
        case stranger_kin:
            EXPECT_EQ(r1, state_speaking) << c.what;
            EXPECT_EQ(entries_for_z, 1) << c.what;
            // Entry 1 holds the partner, so the first blank entry is 2.
            EXPECT_EQ(m.social[2].first_name[1], z.social[0].first_name[1]) << c.what;
            EXPECT_EQ(m.social[2].attraction, 0) << c.what;
            EXPECT_EQ(m.social[2].familiarity, 40) << c.what;
            EXPECT_EQ(m.social[2].relationship, kin_son + 12) << c.what;
            EXPECT_EQ(m.social[2].braincode[5], 5) << c.what;
            break;
        }
    }
}

// An ape whose only non-empty entry is its own keeps its place in the social space; one
// that knows a living ape it likes more than its mean moves towards it.
TEST_F(LifeModel, SocialSpaceAloneAndPulled) {
    world_apes mine = plain_world(2, 2);
    being& x = mine.apes[0];
    being& y = mine.apes[1];
    x.social_x = 30000;
    x.social_y = 30000;
    y.social_x = 30100;
    y.social_y = 30000;
    // Moves and commits only the first ape, so the other stays at 30,100 and the distance of the
    // second move is known exactly.
    auto move_first = [&](const char* what) {
        both(
            &mine, what,
            [&](const pass_context& g) {
                social_space_cycle(g, &mine.apes[0]);
                social_space_commit(g, &mine.apes[0]);
            },
            [&](const pass_context& g) {
                life::space(g, &g.apes.beings[0]);
                life::space_commit(&g.apes.beings[0]);
            });
    };
    move_first("alone");
    EXPECT_EQ(x.social_x, 30000);
    EXPECT_EQ(x.social_y, 30000);
    // The first move left the ape at 30,000, so the distance is still 100 units. The new entry
    // also raises the mean from 127 to 177, which is why the pull is 50 and not 100.
    knows(&x, &y, 1, 227); // mean (127 + 227) / 2 = 177: a pull of 50 steps
    move_first("pulled");
    // Entry 0 pulls by (127 - 177) × 2048 toward itself, i.e. not at all; entry 1 pulls
    // 100 × 50 × 2048 / (100² / 512 + 1) = 512,000; over 20 × 2 that is 12,800.
    EXPECT_EQ(x.social_x, 30000 + 12800);
    EXPECT_EQ(x.social_y, 30000);
}

} // namespace
} // namespace kivaro

// A second, plain reading of the social graph and the meetings of two apes, written apart
// from the library, run side by side with it on many random and damaged worlds.  After
// every call the whole records of every ape (their random streams included), the results,
// the error list and the event feed must agree.
//
// The calls into the floors below (pathogen contact, the heart, episodic memory, genes,
// conception of a genome, names) and the chat that ends a meeting are the library's on
// both sides: only the social steps themselves are read twice.
#include "entity/ape_world.h"
#include "entity/draws.h"
#include "line_capture.h"
#include "sim/entity/ape.h"
#include "sim/entity/chat.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/names.h"
#include "sim/entity/physiology.h"
#include "sim/entity/social.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"
#include "test_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kivaro {
namespace {

// ---------------------------------------------------------------------------------------
// The model.
// ---------------------------------------------------------------------------------------
namespace model {

// How often each path of the model was taken, so that the comparison is known to reach
// the paths that matter.
std::map<std::string, int>* tally = nullptr;
// Adds one to the count kept under this path name; the map creates a missing name at 0 first.
// While tally is null the call does nothing, so a test that uses the model without setting a map
// pays nothing and needs no setup.
void seen(const std::string& path) {
    if (tally != nullptr) {
        (*tally)[path]++;
    }
}

// An ape's own name sits in entry 0 of its graph under index 1, the same index that holds the
// other party's name in entries 1 and up. A null ape reads as name 0, which lets callers look up
// "nobody" without a separate branch.
uint16_t first_value(const being* b) {
    return b == nullptr ? 0 : b->social[0].first_name[1];
}
uint16_t family_value(const being* b) {
    return b == nullptr ? 0 : b->social[0].family_name[1];
}

// Name and relationship alone decide. An entry without a name but with a relationship of 2 or more
// counts as filled, and leftover liking, familiarity or braincode bytes do not make an entry
// filled.
bool is_empty(const social_graph_entry& e) {
    return e.first_name[1] == 0 && e.family_name[1] == 0 && e.relationship <= 1;
}

// The low two bits of the first genome word, so the result is 0 to 3. is_female accepts 3 alone;
// the other three values all count as not female.
uint8_t sex_of(const being* b) {
    return static_cast<uint8_t>(b->genetics[0] & 3);
}
int is_female(const being* b) {
    return sex_of(b) == 3 ? 1 : 0;
}

// Turns a date pair into one running day number, with 36400 days to each unit of date[1]. The sum
// must be 64 bits wide: 65535 × 36400 is 2,385,474,000, which is past the largest int32_t.
// Example: {30, 2} gives 2 × 36400 + 30 = 72830.
int64_t day_count(const uint16_t* date) {
    return static_cast<int64_t>(date[1]) * 36400 + date[0];
}
int64_t today(const ape_array& g) {
    return day_count(g.land->date);
}

int32_t gene(const being* b, uint32_t a, uint32_t c, uint32_t d, uint32_t e) {
    return gene_value(b->genetics, a, c, d, e);
}

// A preference read from the genes and the learned preference at `index`.
int32_t preference(int32_t gene_part, uint8_t learned) {
    // The mean of the gene part and the upper four bits of the learned byte, rounded down. Gene 11
    // with learned 80 gives (11 + 5) >> 1 = 8. Learned values 0 to 15 all count as 0, because
    // their upper four bits are empty.
    return (gene_part + (learned >> 4)) >> 1;
}

uint32_t fat(const being* b) {
    // Gene times stored energy, scaled to at most 1750. Gene 15 with energy 3000 gives 78,750,000
    // >> 16 = 1201. The product is taken in unsigned 32 bits: with gene 15 and energy 65535 it is
    // 1,720,293,750, which still fits.
    uint32_t v = (static_cast<uint32_t>(gene(b, 25, 26, 16, 21)) * b->stored_energy * 1750u) >> 16;
    return v < 1750 ? v : 1750;
}

// Counts the differing bits over all 128 bits of both genomes, the two sex bits included. From 32
// on the answer is 1; below that it is minus the meeter's own liking for kin. The sign matters to
// callers: meet subtracts the result, so kin raise a first impression, while court adds it, so kin
// lower the courtship sum.
int32_t kin(const being* m, const being* o) {
    int bits = 0;
    for (int w = 0; w < 4; w++) {
        bits += std::popcount(m->genetics[w] ^ o->genetics[w]);
    }
    if (bits >= 32) {
        seen("kin stranger");
        return 1;
    }
    seen("kin close");
    return -gene(m, 25, 23, 19, 24);
}

// Scores how near a trait is to the taste for it: 3 for an exact match, 2 when one apart, 1 when
// two apart, 0 beyond that. Taste 8 against trait 10 gives 3 - 2 = 1, against trait 11 it gives 0.
int32_t closeness(int32_t p, int32_t t) {
    int32_t delta = t - p;
    if (delta >= -2 && delta <= 2) {
        return 3 - std::abs(delta);
    }
    return 0;
}

// The taste is the meeter's and the trait is the partner's, so swapping the arguments changes the
// result. Learned slots 2 and 3 are picked by the meeter's own sex, not by the partner's.
int32_t pigmentation(const being* m, const being* o) {
    int32_t p = preference(gene(m, 20, 18, 26, 19), m->learned_preference[2 + is_female(m)]);
    return closeness(p, gene(o, 23, 24, 23, 18));
}

// Same scheme as pigmentation with learned slots 4 and 5. The partner's trait is read with the
// same four gene arguments that parasite_limit uses, so an ape's value here and its parasite limit
// move together.
int32_t hair(const being* m, const being* o) {
    int32_t p = preference(gene(m, 25, 22, 29, 30), m->learned_preference[4 + is_female(m)]);
    return closeness(p, gene(o, 27, 20, 27, 26));
}

// A taste of 12 or more favours a taller partner, 8 to 11 a shorter one, and below 8 height does
// not count. Equal heights give 0 in each case, so this adds at most 1 to a sum.
int32_t height(const being* m, const being* o) {
    int32_t p = preference(gene(m, 24, 23, 29, 25), m->learned_preference[0 + is_female(m)]);
    if (p >= 12) {
        return o->height > m->height ? 1 : 0;
    }
    if (p >= 8) {
        return o->height < m->height ? 1 : 0;
    }
    return 0;
}

// The middle range, 7 to 11, favours the fatter partner and 12 or more the leaner one. The lower
// bound is 7 here but 8 in height, so the two cannot share one helper as they stand.
int32_t frame(const being* m, const being* o) {
    int32_t p = preference(gene(m, 24, 15, 23, 17), m->learned_preference[6 + is_female(m)]);
    if (p >= 7 && p <= 11) {
        return fat(o) > fat(m) ? 1 : 0;
    }
    if (p >= 12) {
        return fat(o) < fat(m) ? 1 : 0;
    }
    return 0;
}

// Adds up the meeter's memories of the other ape. An episode counts by the sign of its affect
// around 16384, not by its size, and both name slots of the episode are tested. The sum is held
// within -16 to 16, so five happy episodes that each name the partner in full once make 20 and
// count as 16.
int32_t opinion(const being* m, const being* o) {
    uint16_t f = first_value(o);
    uint16_t fam = family_value(o);
    int32_t total = 0;
    for (const episodic_memory_entry& ep : m->episodic) {
        int32_t a = static_cast<int32_t>(ep.affect) - 16384;
        int32_t s = a > 0 ? 1 : (a < 0 ? -1 : 0);
        for (int k = 0; k < 2; k++) {
            // Names are compared as raw numbers, with no test for an absent name. A nameless or
            // null partner therefore matches episode slots that hold 0 and 0; such a slot still
            // adds nothing when the affect is the neutral 16384.
            bool first = ep.first_name[k] == f;
            bool family = ep.family_name[k] == fam;
            if (first) {
                total += s;
            }
            if (family) {
                total += s;
            }
            // A full match has already earned one for the first name and one for the family name,
            // so the two added here bring it to 4. A lone match of either name stays at 1.
            if (first && family) {
                total += 2 * s;
            }
        }
    }
    if (total != 0) {
        seen("opinion held");
    }
    if (total < -16 || total > 16) {
        seen("opinion clamped");
    }
    return std::clamp(total, -16, 16);
}

// Looks at entries 1 to 5 and returns the lowest index with this exact relationship, or -1. Entry
// 0 is the ape itself and the entries above 5 take no part, here as in find_entry and free_entry.
int32_t find_relationship(const being* m, uint8_t r) {
    for (int i = 1; i <= 5; i++) {
        if (m->social[i].relationship == r) {
            return i;
        }
    }
    return -1;
}

// Returns the lowest of entries 1 to 5 that names the other ape in full, or -1. Both names must
// match, so relatives who share a family name keep separate entries.
int32_t find_entry(const being* m, const being* o) {
    uint16_t f = first_value(o);
    uint16_t fam = family_value(o);
    for (int i = 1; i <= 5; i++) {
        const social_graph_entry& e = m->social[i];
        // Without the empty test a nameless or null partner, whose values are 0 and 0, would match
        // the first unused entry. An entry of another type is passed over too, because its name
        // fields do not stand for a single ape.
        if (is_empty(e) || e.entity_type != 0) {
            continue;
        }
        if (e.first_name[1] == f && e.family_name[1] == fam) {
            return i;
        }
    }
    return -1;
}

// Picks the entry a new acquaintance may use and changes nothing itself. An empty entry wins at
// once; otherwise the least familiar entry that may be given up is taken. With neither, the result
// is -1 and meet stops there.
int32_t free_entry(const being* m, const ape_array& g) {
    for (int i = 1; i <= 5; i++) {
        if (is_empty(m->social[i])) {
            seen("free empty");
            return i;
        }
    }
    int32_t best = -1;
    uint16_t best_familiarity = 0;
    for (int i = 1; i <= 5; i++) {
        const social_graph_entry& e = m->social[i];
        // Relationships 2 to 13 are never given up, however old or unfamiliar the entry is. Values
        // 0, 1 and 14 upwards may be replaced once their news is old.
        if (e.relationship >= 2 && e.relationship <= 13) {
            continue;
        }
        // A date of all zeros is tested apart from its age. On day 5 of the first millennium such
        // a date is just five days back and would otherwise protect the entry.
        bool zero = e.date[0] == 0 && e.date[1] == 0;
        // The difference is signed, so an entry dated in the future gives a negative age and is
        // kept. An age of exactly 10 days already counts as old.
        bool old = today(g) - day_count(e.date) >= 10;
        if (!zero && !old) {
            continue;
        }
        // The strict comparison keeps the lower index when familiarities are equal. The best < 0
        // test accepts the first candidate whatever its familiarity, even 65535.
        if (best < 0 || e.familiarity < best_familiarity) {
            best = i;
            best_familiarity = e.familiarity;
        }
    }
    seen(best < 0 ? "free none" : "free replaced");
    return best;
}

// Averages liking over the whole graph, the ape's own entry 0 and the entries above 5 included,
// and leaves out empty ones. Division rounds down: 10, 15 and 1 give 26 / 3 = 8.
int32_t mean_friend_foe(const being* m) {
    int32_t sum = 0;
    int32_t count = 0;
    for (const social_graph_entry& e : m->social) {
        if (!is_empty(e)) {
            sum += e.friend_foe;
            count++;
        }
    }
    // The fallback 127 also keeps a graph with no filled entry from dividing by zero.
    return count == 0 ? 127 : sum / count;
}

// Copies into the attended entry the braincode of the filled entry whose liking is closest to v.
// The attended entry itself is no candidate, and equal gaps go to the lower index. With v 120 and
// likings 100, 127 and 113 the gaps are 20, 7 and 7, so the second is the donor.
void seed_braincode(being* m, int32_t v) {
    // The attention byte can hold any value in a damaged world, so it is reduced to a valid index
    // before it is used on the graph.
    int32_t a = m->attention[0] % social_size;
    int32_t best = -1;
    int32_t best_gap = 0;
    for (int i = 0; i < social_size; i++) {
        if (i == a || is_empty(m->social[i])) {
            continue;
        }
        int32_t gap = std::abs(static_cast<int32_t>(m->social[i].friend_foe) - v);
        if (best < 0 || gap < best_gap) {
            best = i;
            best_gap = gap;
        }
    }
    if (best < 0) {
        seen("braincode from entry 0 by default");
        best = 0;
    } else {
        seen("braincode donor");
    }
    // When entry 0 is attended and no other entry is filled, source and target are the same bytes.
    // memmove allows that overlap; memcpy does not.
    std::memmove(m->social[a].braincode, m->social[best].braincode, braincode_bytes);
}

// Records in m's graph that m met o, and returns the entry used or a negative value when there was
// no room. It is one-sided: o's graph is not touched, so callers that want a mutual meeting call
// it twice with the apes swapped. A known ape keeps its attraction, relationship and braincode; a
// new one gets them set afresh.
int32_t meet(being* m, being* o, const pass_context& g, bool no_location) {
    // Contact comes before the search for an entry, so it happens even when the graph has no room
    // and the meeting is not recorded.
    immune_contact(0, m, o);
    int32_t i = find_entry(m, o);
    uint16_t f = 0;
    bool fresh = false;
    if (i >= 1) {
        seen("meet known");
        f = m->social[i].familiarity;
    } else {
        i = free_entry(m, g.apes);
        if (i < 1) {
            seen("meet no room");
            return i;
        }
        fresh = true;
    }
    // This must be set before seed_braincode runs, because that function finds its target through
    // attention[0]. Set later, the braincode of the previously attended entry would be overwritten
    // instead.
    m->attention[0] = static_cast<uint8_t>(i);
    social_graph_entry& e = m->social[i];
    if (fresh) {
        e.entity_type = 0;
        // A reused entry described another ape: its kinship goes with it.
        e.relationship = 0;
        // Index 0 holds the owner of the graph and index 1 the ape described. find_entry compares
        // index 1, so swapping the two would make every later meeting look like a first one.
        e.first_name[0] = first_value(m);
        e.family_name[0] = family_value(m);
        e.first_name[1] = first_value(o);
        e.family_name[1] = family_value(o);
        e.attraction = 0;
        // A first impression starts at 127 and moves with kinship, looks and memories. A stranger
        // who suits no taste and left no memory gets 127 - 1 = 126, and the increment at the end
        // of the meeting brings it back to 127. The sum is kept in 32 bits and clamped before it
        // is narrowed to a byte.
        int32_t ff = 127 - kin(m, o) + frame(m, o) + pigmentation(m, o) + hair(m, o) +
                     height(m, o) + opinion(m, o);
        if (ff < 0) {
            seen("first impression floor");
        }
        if (ff > 255) {
            seen("first impression ceiling");
        }
        ff = std::clamp(ff, 0, 255);
        e.friend_foe = static_cast<uint8_t>(ff);
        seed_braincode(m, ff);
    }
    // The mean includes the entry just met, so a fresh entry must have its names and liking in
    // place by now. Liking that merely equals the mean takes the racing branch: an ape whose
    // filled entries all stand at 127 gets the 10, not the -1.
    if (e.friend_foe > mean_friend_foe(m)) {
        seen("heart calms");
        heart_activity(m, g.apes.land, -1);
    } else {
        seen("heart races");
        heart_activity(m, g.apes.land, 10);
    }
    if (no_location) {
        e.location[0] = 0;
        e.location[1] = 0;
    } else {
        // The place stored is where the meeter stands, not where the partner stands.
        e.location[0] = m->location[0];
        e.location[1] = m->location[1];
    }
    e.belief = o->macro_state;
    // Today's date also shields the entry from free_entry, which passes over entries whose news is
    // less than ten days old.
    e.date[0] = g.apes.land->date[0];
    e.date[1] = g.apes.land->date[1];
    // f is the familiarity read from a known entry and 0 for a fresh one. A reused entry therefore
    // starts again at 1, whatever count its former ape had reached. At 65535 the field is left
    // alone, as adding one would wrap it to 0.
    if (f < 65535) {
        e.familiarity = static_cast<uint16_t>(f + 1);
    } else {
        seen("familiarity saturated");
    }
    // Each recorded meeting adds one to liking. This follows the comparison with the mean, so the
    // heart reacts to the liking held before the meeting. The test against 255 keeps the byte from
    // wrapping to 0.
    if (e.friend_foe != 255) {
        e.friend_foe++;
    }
    return i;
}

// Scales the gene to a parasite count: gene 0 gives 0, gene 8 gives 2040 >> 4 = 127 and gene 15
// gives 3825 >> 4 = 239.
uint8_t parasite_limit(const being* b) {
    return static_cast<uint8_t>((gene(b, 27, 20, 27, 26) * 255) >> 4);
}

// Runs the meeter's parasites first and then tries to groom; true means that grooming took place.
// Breeding, the energy cost and the passing of a parasite happen even when the function returns
// false. The order of the draws on the meeter's stream is part of the result, since the comparison
// includes the seeds.
bool groom(being* m, being* o, uint32_t d, uint8_t awake, uint16_t f, const pass_context& g) {
    // The draw is taken inside this test, so an ape at or above its limit uses up no random
    // number. Drawing first and testing afterwards would shift all later draws of the ape.
    if (m->parasites < parasite_limit(m)) {
        uint16_t r = math_random(m->seed);
        if (r < m->parasites * 10 + 5000) {
            seen("parasites breed");
            m->parasites++;
        }
    }
    // Each parasite costs one unit of energy, counted after breeding. With 3000 energy and 10
    // parasites that have just become 11, 2989 remain. Energy equal to or below the count ends at
    // 0 instead of wrapping.
    m->stored_energy = m->stored_energy > m->parasites
                           ? static_cast<uint16_t>(m->stored_energy - m->parasites)
                           : 0;
    // One parasite moves to the partner at close range, and just when the partner carries fewer.
    // As m then has more than o, it has at least one, so the decrement cannot wrap. This needs
    // neither ape to be awake.
    if (d < 320000 && o->parasites < parasite_limit(o) && o->parasites < m->parasites) {
        seen("parasite passes");
        o->parasites++;
        m->parasites--;
    }
    // These conditions are tested before the grooming draw, so an attempt that cannot happen
    // leaves the stream where the parasite step put it.
    if (awake == 0 || d >= 320000 || m->velocity >= 30) {
        seen("groom not possible");
        return false;
    }
    // The low 14 bits give a draw from 0 to 16383, which is what the limit below is measured
    // against.
    int32_t r = math_random(m->seed) & 16383;
    int32_t f2 = f < 16 ? f : 16;
    // Here the partner's sex chooses between learned slots 8 and 9, unlike the tastes for looks,
    // which go by the meeter's sex.
    int32_t p = preference(gene(m, 29, 17, 20, 25), m->learned_preference[8 + is_female(o)]);
    // The limit grows with taste, the partner's honor and familiarity, which stops counting at 16.
    // Taste 4, honor 9 and familiarity 3 give (4 × 10 × 4 × 5 + 5000) × 2 = 11600. With
    // familiarity 15 the same pair reaches 16400, above the largest masked draw, so grooming is
    // certain.
    if (r >= (p * (o->honor + 1) * (f2 + 1) * 5 + 5000) * 2) {
        seen("groom declined");
        return false;
    }
    immune_contact(3, m, o);
    immune_contact(3, o, m);
    // Grooming begins at the part attended last time, reduced to a valid index, and uses a draw
    // for a new part just when that one is already groomed.
    uint32_t b = m->attention[2] % inventory_size;
    int choices = 0;
    // The value 4 marks a groomed part. The cap of four new choices ends the loop when every part
    // carries the mark; a new choice may also repeat an earlier one.
    while ((o->inventory[b] & 4) != 0 && choices < 4) {
        b = math_random(m->seed) % inventory_size;
        choices++;
    }
    if (choices > 0) {
        seen("groom chooses another part");
    }
    // Healing replaces the whole word, so other bits of that part are lost and the groomed mark
    // alone remains. A part without the wound bit is left exactly as it was and gets no mark.
    if ((o->inventory[b] & 2) != 0) {
        seen("groom heals a wound");
        o->inventory[b] = 4;
    }
    m->attention[2] = static_cast<uint8_t>(b);
    // Both episodes are stored before the two meets. A meet that makes a fresh entry asks opinion,
    // which reads episodic memory, so the order can change the first impression. squabble does it
    // the other way round.
    episodic_store_social(m, o, g, 6, 100, static_cast<uint16_t>(b));
    episodic_store_social(o, m, g, 7, 100, static_cast<uint16_t>(b));
    // The partner records the meeting just when the meeter found an entry, and the extra liking
    // needs both entries. Two apes who already know each other therefore gain 2 each from a
    // grooming: one inside meet and one here, up to 255.
    int32_t i = meet(m, o, g, false);
    if (i >= 0) {
        int32_t j = meet(o, m, g, false);
        if (j >= 0) {
            if (m->social[i].friend_foe < 255) {
                m->social[i].friend_foe++;
            }
            if (o->social[j].friend_foe < 255) {
                o->social[j].friend_foe++;
            }
        }
    }
    // Grooming moves honor from the groomed to the groomer, one point at a time. The two limits
    // are tested separately, so a groomer may gain from a partner whose honor is already 0.
    if (m->honor < 255) {
        m->honor++;
    }
    if (o->honor > 0) {
        o->honor--;
    }
    // Grooming removes two parasites from the partner, and a count of 1 or 2 ends at 0. One that
    // was passed over earlier in the same call is included in the count.
    o->parasites = o->parasites > 2 ? static_cast<uint8_t>(o->parasites - 2) : 0;
    seen("groomed");
    return true;
}

// The vector runs from the first ape to the second. Coordinates are widened to signed numbers
// before subtracting, so 16000 - 16004 gives -4. Argument order sets the sense: squabble passes
// (m, o) to face the other, while meeting passes (o, m), which points away from it.
uint8_t turn(const being* from, const being* to, uint8_t facing) {
    int32_t v[2] = {static_cast<int32_t>(to->location[0]) - from->location[0],
                    static_cast<int32_t>(to->location[1]) - from->location[1]};
    return math_turn_towards(v, facing);
}

// Subtracts without wrapping: 501 less 500 leaves 1, while 500 or 499 less 500 leaves 0.
uint16_t energy_less(uint16_t e, uint16_t cost) {
    return e > cost ? static_cast<uint16_t>(e - cost) : 0;
}

// Decides whether a squabble breaks out, who wins and what it costs both. The result is 0 for
// none, 512 for a show of force and 1024 for a fight, and meeting puts these bits into its state.
// Each early return fixes how many draws were used: none for family, one when the squabble is
// avoided.
uint16_t squabble(being* m, being* o, uint32_t d, uint8_t x, const pass_context& g) {
    uint16_t fm = family_value(m);
    uint16_t fo = family_value(o);
    // A family value carries two six-bit indices, and sharing either one in the same position is
    // enough to keep the peace. Values 129 (1 and 2) and 130 (2 and 2) share the second. Higher
    // bits are masked away.
    if ((fm & 63) == (fo & 63) || ((fm >> 6) & 63) == ((fo >> 6) & 63)) {
        seen("squabble family");
        return 0;
    }
    // The meeter turns before its aggression is tested, so an avoided squabble still changes its
    // facing, while the family case above leaves it alone.
    m->direction_facing = turn(m, o, m->direction_facing);
    int32_t a = gene(m, 26, 18, 20, 15);
    // Any nonzero argument divides aggression by eight. Aggression 7 becomes 0, which makes the
    // limit below 0, so not even a draw of 0 starts a squabble.
    if (x != 0) {
        a >>= 3;
    }
    uint16_t r = math_random(m->seed);
    // Honor and aggression raise the limit. Honor 200 with aggression 3 gives 6096 × 3 = 18288.
    // With aggression 15 and honor 28 it is 4376 × 15 = 65640, above any 16-bit draw, so the
    // squabble is certain.
    if (r >= (m->honor * 10 + 4096) * a) {
        seen("squabble avoided");
        return 0;
    }
    // Both strengths are drawn from the meeter's stream, whoever wins. Taking the second from the
    // partner's stream would change the seeds of both apes.
    uint16_t r1 = math_random(m->seed);
    uint16_t r2 = math_random(m->seed);
    being* w = m;
    being* l = o;
    // Each side's energy is weighted by a draw of 0 to 7. The strict comparison gives ties to the
    // meeter, including the case where both draws are 0. The products reach at most 7 × 65535 =
    // 458745, well inside 32 bits.
    if (static_cast<uint32_t>(r1 & 7) * m->stored_energy <
        static_cast<uint32_t>(r2 & 7) * o->stored_energy) {
        seen("squabble won by the other");
        w = o;
        l = m;
    } else {
        seen("squabble won by the meeter");
    }
    // Winner and loser each record the meeting, the loser just when the winner found an entry. If
    // either has no room, neither loses liking, but honor, energy and the injury below follow all
    // the same.
    int32_t t = meet(w, l, g, false);
    if (t >= 0) {
        int32_t u = meet(l, w, g, false);
        if (u >= 0) {
            // A liking of 20 or less is left as it is, so this step cannot reach 0 or wrap: 21
            // becomes 1 and 20 stays 20. meet has already added its one, so a known ape liked at
            // 100 ends at 81.
            if (w->social[t].friend_foe > 20) {
                w->social[t].friend_foe -= 20;
            }
            if (l->social[u].friend_foe > 20) {
                l->social[u].friend_foe -= 20;
            }
        }
    }
    // Honor moves by whole steps of ten or not at all. A winner goes from 244 to 254 but stays at
    // 245, and a loser goes from 11 to 1 but stays at 10.
    if (w->honor < 245) {
        w->honor += 10;
    }
    if (l->honor > 10) {
        l->honor -= 10;
    }
    // The part is drawn from the winner's stream, which may belong to the partner. It is needed in
    // both branches and again in the episodes, so it is drawn once before them.
    uint32_t b = math_random(w->seed) % inventory_size;
    uint16_t result;
    if (d > 10) {
        seen("show of force");
        // A show of force empties the loser's part altogether, while a fight overwrites it with
        // the wound value 2. In both cases whatever the part held before is gone.
        l->inventory[b] = 0;
        w->stored_energy = energy_less(w->stored_energy, 200);
        l->stored_energy = energy_less(l->stored_energy, 200);
        result = 512;
    } else {
        seen("fight");
        l->inventory[b] = 2;
        w->stored_energy = energy_less(w->stored_energy, 500);
        l->stored_energy = energy_less(l->stored_energy, 500);
        // The comparison sees honor after the step of ten. A winner who started at 5 against 200
        // stands at 15 against 190, and the swap leaves the winner 190 and the loser 15. A show of
        // force does not swap.
        if (w->honor < l->honor) {
            seen("fight swaps honor");
            std::swap(w->honor, l->honor);
        }
        result = 1024;
    }
    // The part goes into both episodes as their argument, so either ape's memory tells which part
    // was hit. The affects are opposite, 1000 for the winner and -1000 for the loser.
    episodic_store_social(w, l, g, 3, 1000, static_cast<uint16_t>(b));
    episodic_store_social(l, w, g, 4, -1000, static_cast<uint16_t>(b));
    // The vector runs from winner to loser, so the loser is turned away from the winner, and it
    // leaves at speed 20. The winner's facing and speed are not touched here.
    l->direction_facing = turn(w, l, l->direction_facing);
    l->velocity = 20;
    return result;
}

// Stores a new genome with the mother and resets both parents' desire. Sex, distance and an
// earlier pregnancy are not tested here; court does that before it calls. A null parent ends the
// call before anything changes.
void conceive(being* mother, being* father, const pass_context& g) {
    if (mother == nullptr || father == nullptr) {
        seen("conceive without a parent");
        return;
    }
    seen("conceive");
    uint32_t child[4];
    // The mother's stream supplies the randomness and the whole group is passed along. The
    // father's stream is not handed over.
    genome_conceive(mother->seed, g.apes.beings, g.apes.num, child, mother->genetics,
                    father->genetics);
    std::memcpy(mother->fetal_genetics, child, sizeof child);
    // This date is also the mark of pregnancy: court lets a female conceive just while both halves
    // of it are 0.
    mother->date_of_conception[0] = g.apes.land->date[0];
    mother->date_of_conception[1] = g.apes.land->date[1];
    mother->father_name[0] = first_value(father);
    mother->father_name[1] = family_value(father);
    // The child's range spans both parents: 4 to 9 with 2 to 7 gives 2 to 9.
    mother->child_generation_min = std::min(mother->generation_min, father->generation_min);
    mother->child_generation_max = std::max(mother->generation_max, father->generation_max);
    // With desire at 0 either ape fails the test at the top of court, so the pair cannot court
    // again until drives[3] of both has climbed above 100.
    mother->drives[3] = 0;
    mother->goal[0] = 0;
    father->drives[3] = 0;
    father->goal[0] = 0;
    // Each parent remembers the event with a strength from its own gene, so the two episodes can
    // differ. A gene of 7 stores an affect of 7000.
    episodic_store_social(mother, father, g, 2, gene(mother, 25, 17, 19, 15) * 1000, 0);
    episodic_store_social(father, mother, g, 2, gene(father, 25, 17, 19, 15) * 1000, 0);
}

// Works on the attraction the meeter holds in entry e, so e must be a valid index, such as the one
// meet returned. The function always returns 0; its effect is the new attraction and perhaps a
// conception. The partner's attraction to the meeter is not changed.
int32_t court(being* m, being* o, int32_t e, uint32_t d, const pass_context& g) {
    // Both apes need desire above 100. When one lacks it, no draw is used and the attraction stays
    // as it was.
    if (m->drives[3] <= 100 || o->drives[3] <= 100) {
        seen("court without desire");
        return 0;
    }
    int32_t c = 0;
    uint16_t r = math_random(m->seed);
    // The partner's honor counts through the meeter's gene. Gene 5 and honor 50 give 3000 + 32000
    // = 35000. When either is 0 the limit is the plain 32000.
    if (r < gene(m, 30, 27, 25, 16) * o->honor * 12 + 32000) {
        // The same traits as in a first impression, but kinship is added here rather than
        // subtracted: a stranger adds 1, while close kin with a liking gene of 11 take 11 away.
        int32_t terms = frame(m, o) + pigmentation(m, o) + hair(m, o) + height(m, o) + kin(m, o) +
                        opinion(m, o);
        // Attraction must have grown past 2 in earlier courtships before closeness has any effect.
        // An attracted ape also gets 2 on top of its sum.
        if (m->social[e].attraction > 2) {
            seen("court attracted");
            c = terms + 2;
            if (d < 320000) {
                seen("court close");
                immune_contact(2, m, o);
                immune_contact(2, o, m);
                // The meeter alone can become the mother here, so a male who courts a female
                // causes no conception; that needs a meeting in which she is the meeter. The two
                // zero dates mean that she is not pregnant already.
                if (is_female(m) && sex_of(o) != sex_of(m) && m->date_of_conception[0] == 0 &&
                    m->date_of_conception[1] == 0) {
                    conceive(m, o, g);
                }
            }
        } else {
            seen("court not yet attracted");
            c = terms;
        }
    } else {
        seen("court draw fails");
    }
    int32_t a = m->social[e].attraction;
    if (c > 0) {
        // A step counts just when it is 1 to 7 and the result stays below 255. With a step of 3,
        // attraction 251 becomes 254 but 252 is kept, since 252 is not below 255 - 3.
        if (c < 8 && a < 255 - c) {
            seen("attraction rises");
            a += c;
        } else {
            seen("attraction kept");
        }
    } else {
        // Covers steps of 0 and below. A failed draw leaves c at 0, and then attraction keeps its
        // value by either path. A step of -3 takes 5 down to 2, while 3 or less ends at 0 instead
        // of wrapping.
        if (a > -c) {
            if (c < 0) {
                seen("attraction falls");
            }
            a += c;
        } else {
            seen("attraction to 0");
            a = 0;
        }
    }
    m->social[e].attraction = static_cast<uint8_t>(a);
    return 0;
}

// Writes the name of one party of entry i into text: party 0 is the owner of the graph, party 1
// the ape described. Entity type 0 alone has a name; the others report an error and return its
// result, with text left empty. The caller supplies a buffer large enough for a full name.
int32_t entry_name(int32_t i, const being* x, int32_t party, char* text) {
    const social_graph_entry& e = x->social[i];
    text[0] = 0; // an entity without a name leaves no old text behind
    switch (e.entity_type) {
    case 0:
        name_values_text(text, e.first_name[party], e.family_name[party]);
        return 0;
    case 1:
        return error_report("Unimplemented being group entity type", __FILE__, __LINE__);
    case 2:
        return error_report("Unimplemented object entity type", __FILE__, __LINE__);
    case 3:
        return error_report("Unimplemented territory entity type", __FILE__, __LINE__);
    default:
        return error_report("Unimplemented entity type", __FILE__, __LINE__);
    }
}

// One whole encounter from the meeter's side: record it, turn, groom or squabble, then court and
// chat. state, speed and energy are the caller's pending values for the meeter, changed in place.
// Squabbling is tried just when grooming did not happen.
void meeting(being* m, being* o, uint32_t d, uint8_t awake, bool courtship, uint16_t* state,
             int32_t* speed, int32_t* energy, const pass_context& g) {
    // Beyond 8,000,000 no entry is looked up and e stays -1. Grooming then works with familiarity
    // 0, and its parasite step still runs for an adult meeter.
    int32_t e = -1;
    if (d < 8000000) {
        e = meet(m, o, g, false);
    }
    m->direction_facing = turn(o, m, m->direction_facing);
    // This tests the meeter's age alone. The partner's age is tested further down for a squabble,
    // so an adult may groom a young ape but not squabble with it.
    if (day_count(m->date_of_birth) + 30 < today(g.apes)) {
        // Familiarity is read after meet, so it already counts this encounter and is at least 1
        // when an entry exists.
        uint16_t f = e < 0 ? 0 : m->social[e].familiarity;
        if (groom(m, o, d, awake, f, g)) {
            *state |= 128;
            *speed = 0;
            // The partner is stopped through its own record, while the meeter is stopped through
            // the caller's pending speed.
            o->velocity = 0;
        } else if (d < 2000000 && day_count(o->date_of_birth) + 30 < today(g.apes)) {
            // The meeter's sex bits go in as the argument that weakens aggression, so both 2 and 3
            // cut it to an eighth.
            uint16_t r = squabble(m, o, d, sex_of(m), g);
            // A squabble may have lowered the meeter's energy and, if it lost, set its speed to
            // 20. The caller's pending copies are therefore loaded again from the record.
            if (r != 0) {
                *state |= r;
                *speed = m->velocity;
                *energy = m->stored_energy;
            }
        }
    } else {
        seen("meeting too young");
    }
    // Courtship and chat both work on entry e, so neither may run without a valid one.
    if (d >= 8000000 || e < 0) {
        seen("meeting ends early");
        return;
    }
    if (courtship) {
        court(m, o, e, d, g);
    }
    seen("meeting chats");
    uint16_t chat = social_chat(m, o, e, g);
    if (chat != 0) {
        seen("chat brings news");
    }
    *state |= chat;
}

} // namespace model

// ---------------------------------------------------------------------------------------
// Random and damaged worlds, and the comparison.
// ---------------------------------------------------------------------------------------

using test_world::error_lines;

// Builds random worlds, many with values out of range, and runs single operations through the
// library and the model on two copies of the apes. The random helpers lean on values at each side
// of the model's thresholds, since plain random numbers would seldom land there. Land and clock
// are shared by both copies; apes, feeds and streams are separate.
class SocialModel : public test_world::SmallLand {
  protected:
    static void SetUpTestSuite() {
        SmallLand::SetUpTestSuite();
        flat(150);
        world_land->tide_level = 128;
    }
    // The land is shared by the whole suite and some tests move its date, so the clock is put back
    // before each test.
    void SetUp() override { clock(600, 100, 0); }

    // n must not be 0. Taking the generator's output modulo n, instead of a standard distribution,
    // gives the same worlds with every standard library, because the output of mt19937 is fixed by
    // the standard while that of the distributions is not.
    uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    bool chance(uint32_t percent) { return pick(100) < percent; }
    uint16_t any16() { return static_cast<uint16_t>(rng()); }
    uint8_t any8() { return static_cast<uint8_t>(rng()); }
    // All listed values are worked out before one is picked. A list that contains any8() or
    // any16() therefore moves the generator on even when another value is chosen.
    template <typename T> T one_of(std::initializer_list<T> values) {
        return values.begin()[pick(static_cast<uint32_t>(values.size()))];
    }

    // A date `ago` days before today (clamped at day 0 of millennium 0).
    static void date_ago(uint16_t* date, int64_t ago) {
        // A negative ago gives a date in the future. The day number is split again as day_count
        // joins it: 72830 becomes day 30 of millennium 2.
        int64_t n = model::day_count(world_land->date) - ago;
        if (n < 0) {
            n = 0;
        }
        date[0] = static_cast<uint16_t>(n % 36400);
        date[1] = static_cast<uint16_t>(n / 36400);
    }

    // A date near the interesting edges: 9, 10 or 11 days old, 0, today, in the future.
    void any_entry_date(uint16_t* date) {
        switch (pick(7)) {
        case 0:
            date[0] = 0;
            date[1] = 0;
            break;
        case 1:
            date_ago(date, one_of<int64_t>({9, 10, 11}));
            break;
        case 2:
            date_ago(date, 0);
            break;
        case 3:
            date_ago(date, -static_cast<int64_t>(pick(40)) - 1); // news from the future
            break;
        case 4:
            date_ago(date, pick(200));
            break;
        case 5:
            // Raw words may hold a day above 36399, which no regular date has; day_count still
            // turns it into a number that both sides must treat alike.
            date[0] = any16();
            date[1] = any16();
            break;
        default:
            date_ago(date, one_of<int64_t>({9, 10, 36400, 36401}));
            break;
        }
    }

    // A genome that differs from `other` in exactly `bits` places; the sex stays.
    void genome_near(uint32_t* genome, const uint32_t* other, int bits) {
        std::memcpy(genome, other, 16);
        std::vector<int> places;
        for (int k = 2; k < 128; k++) { // keep bits 0 and 1 of word 0: the sex
            places.push_back(k);
        }
        for (int k = 0; k < bits; k++) {
            // Each chosen place is removed from the list, so no bit is flipped twice. Choosing
            // with repetition could flip a bit back and leave the genomes fewer than `bits` apart.
            int at = static_cast<int>(pick(static_cast<uint32_t>(places.size())));
            int place = places[at];
            places.erase(places.begin() + at);
            genome[place / 32] ^= 1u << (place % 32);
        }
    }

    void any_names(const std::vector<being>& apes, uint16_t* first, uint16_t* family) {
        if (chance(15)) {
            *first = any16();
            *family = any16();
        } else if (chance(8)) {
            *first = 0;
            *family = 0;
        } else {
            // Most names are borrowed from apes of this world, so entries and episodes often point
            // at a real partner. The apes must have their own names before this is called.
            const being& b = apes[pick(static_cast<uint32_t>(apes.size()))];
            *first = b.social[0].first_name[1];
            *family = b.social[0].family_name[1];
        }
    }

    void any_social_entry(social_graph_entry* e, const being& owner,
                          const std::vector<being>& apes) {
        uint32_t kind = pick(10);
        if (kind == 0) { // empty
            *e = social_graph_entry{};
            // The fields that is_empty ignores are filled with noise, to show that neither side
            // lets an unused entry's liking, familiarity or braincode count.
            e->friend_foe = one_of<uint8_t>({127, 0, 255});
            e->relationship = static_cast<uint8_t>(pick(2));
            e->familiarity = chance(50) ? 0 : any16();
            for (uint8_t& byte : e->braincode) {
                byte = any8();
            }
            return;
        }
        e->location[0] = any16();
        e->location[1] = any16();
        e->time = any16();
        any_entry_date(e->date);
        e->first_name[0] = owner.social[0].first_name[1];
        e->family_name[0] = owner.social[0].family_name[1];
        any_names(apes, &e->first_name[1], &e->family_name[1]);
        // 247 and 248 lie around 255 - 7, the limit for the largest step of courtship, and 250 to
        // 253 around the limits for steps of 2 to 4. The low values lie around the threshold of 2.
        e->attraction =
            one_of<uint8_t>({0, 1, 2, 3, 4, 247, 248, 250, 251, 252, 253, 254, 255, any8()});
        // 19 to 22 lie around the 20 that a squabble takes away, and 254 and 255 around the point
        // where liking stops growing.
        e->friend_foe = one_of<uint8_t>({0, 1, 19, 20, 21, 22, 126, 127, 128, 254, 255, any8()});
        e->belief = any16();
        e->familiarity = one_of<uint16_t>({0, 1, 2, 3, 15, 16, 17, 65534, 65535, any16()});
        // 1, 2, 13 and 14 are the two edges of the range that free_entry refuses to give up.
        e->relationship = chance(60) ? 0
                                     : one_of<uint8_t>({1, 2, 5, 13, 14, 20, 25, 26,
                                                        static_cast<uint8_t>(pick(26)), any8()});
        e->entity_type = chance(85) ? 0 : one_of<uint8_t>({1, 2, 3, 4, 255});
        for (uint8_t& byte : e->braincode) {
            byte = any8();
        }
    }

    // One ape with a random body, graph and memory; damaged values included.
    void any_ape(being* b) {
        *b = being{};
        physiology_init(b);
        // Most apes stand within a small square, so their difference vectors are short or even
        // zero. The rest are scattered over a much larger area.
        b->location[0] = static_cast<uint16_t>(16000 + pick(40));
        b->location[1] = static_cast<uint16_t>(16000 + pick(40));
        if (chance(15)) {
            b->location[0] = any16() & 32767;
            b->location[1] = any16() & 32767;
        }
        b->direction_facing = any8();
        b->velocity = one_of<uint8_t>({0, 1, 19, 20, 29, 30, 31, 39, 255, any8()});
        // The values around 200 and 500 test the costs of a show of force and a fight where
        // energy_less changes from a remainder to 0.
        b->stored_energy = one_of<uint16_t>(
            {0, 1, 2, 199, 200, 201, 499, 500, 501, 3000, 3855, 65535, 65534, any16()});
        b->seed[0] = any16();
        b->seed[1] = any16();
        b->macro_state = any16();
        b->height = one_of<uint16_t>({0, 2000, 2001, 1999, 65535, any16()});
        b->mass = any16();
        for (uint16_t& part : b->inventory) {
            // Values 0 to 7 cover each mix of the low three bits, so wounded and groomed parts
            // come up often.
            part = chance(50) ? static_cast<uint16_t>(pick(8)) : any16();
        }
        // 239 is the parasite limit of gene 15, so its neighbours test the strict comparison with
        // that limit.
        b->parasites = one_of<uint8_t>({0, 1, 2, 3, 100, 238, 239, 240, 254, 255, any8()});
        b->honor =
            one_of<uint8_t>({0, 1, 9, 10, 11, 12, 127, 243, 244, 245, 246, 254, 255, any8()});
        date_ago(b->date_of_birth, one_of<int64_t>({0, 29, 30, 31, 32, 400, 100000}));
        if (chance(10)) {
            b->date_of_birth[0] = any16();
            b->date_of_birth[1] = any16();
        }
        switch (pick(5)) {
        case 0:
        case 1:
        case 2:
            break; // not pregnant
        case 3:
            // Setting one half of the date at a time shows whether both halves are tested for
            // pregnancy, not just the first.
            b->date_of_conception[0] = static_cast<uint16_t>(1 + pick(36399));
            break;
        default:
            b->date_of_conception[1] = static_cast<uint16_t>(1 + pick(3)); // day 0, later
            break;
        }
        for (uint8_t& a : b->attention) {
            a = chance(75) ? static_cast<uint8_t>(pick(12)) : any8();
        }
        for (uint32_t& g : b->genetics) {
            g = static_cast<uint32_t>(rng());
        }
        for (uint32_t& g : b->fetal_genetics) {
            g = static_cast<uint32_t>(rng());
        }
        b->father_name[0] = any16();
        b->father_name[1] = any16();
        for (uint8_t& drive : b->drives) {
            drive = one_of<uint8_t>({0, 99, 100, 101, 102, 200, 255, any8()});
        }
        for (uint16_t& goal : b->goal) {
            goal = chance(50) ? static_cast<uint16_t>(pick(3)) : any16();
        }
        for (uint8_t& p : b->learned_preference) {
            p = one_of<uint8_t>({0, 15, 16, 31, 32, 127, 128, 240, 255, any8()});
        }
        b->generation_min = any16();
        b->generation_max = any16();
        b->child_generation_min = any16();
        b->child_generation_max = any16();
        if (chance(50)) {
            for (uint8_t& byte : b->immune_system) {
                byte = chance(50) ? 0 : any8();
            }
        }
        // The ape's own entry is written here, before any graph is filled, because names for
        // entries and episodes are later taken from it. Relationship 1 alone does not make it
        // filled; its name does.
        b->social[0] = social_graph_entry{};
        b->social[0].relationship = 1;
        b->social[0].friend_foe = one_of<uint8_t>({127, 0, 255, any8()});
        b->social[0].first_name[1] = chance(90) ? static_cast<uint16_t>(pick(1024)) : any16();
        b->social[0].family_name[1] = chance(90) ? static_cast<uint16_t>(pick(4096)) : any16();
        for (uint8_t& byte : b->social[0].braincode) {
            byte = any8();
        }
    }

    void any_world(std::vector<being>* apes) {
        // The order of the steps matters. The land's date comes first, as birth dates are counted
        // back from it; then all the apes; then changes to sexes, genomes and names; and the
        // graphs and memories last, since they borrow the final names.
        land* l = world_land;
        l->time = static_cast<uint16_t>(pick(1440));
        l->date[0] = chance(85) ? static_cast<uint16_t>(pick(36400))
                                : one_of<uint16_t>({0, 1, 9, 10, 36399});
        l->date[1] = chance(70) ? 0 : one_of<uint16_t>({1, 2, 65535, any16()});
        apes->assign(2 + pick(4), being{});
        uint32_t n = static_cast<uint32_t>(apes->size());
        for (being& b : *apes) {
            any_ape(&b);
        }
        // Sexes: mostly one of each among the first two, so that courtship can end in a
        // conception.
        if (chance(70)) {
            (*apes)[0].genetics[0] = ((*apes)[0].genetics[0] & ~3u) | one_of<uint32_t>({2, 3});
            (*apes)[1].genetics[0] =
                ((*apes)[1].genetics[0] & ~3u) | (((*apes)[0].genetics[0] & 3) == 3 ? 2u : 3u);
        }
        // Close kin: a genome near another's, at the edge of the kin test.
        if (chance(30)) {
            being& b = (*apes)[1];
            // The whole genome is copied before bits are flipped, sex included. Such a pair
            // therefore has equal sexes, whatever the step above arranged, and does not conceive.
            genome_near(b.genetics, (*apes)[0].genetics,
                        one_of<int>({0, 1, 5, 30, 31, 32, 33, static_cast<int>(pick(40))}));
        }
        // Name collisions and shared family indices.
        if (chance(10)) {
            (*apes)[1].social[0].first_name[1] = (*apes)[0].social[0].first_name[1];
            (*apes)[1].social[0].family_name[1] = (*apes)[0].social[0].family_name[1];
        }
        if (chance(15)) {
            // One of the two six-bit family indices is copied from the first ape, either the low
            // one or the next. That is enough for squabble to treat the pair as family.
            uint16_t f0 = (*apes)[0].social[0].family_name[1];
            uint16_t& f1 = (*apes)[1].social[0].family_name[1];
            f1 = chance(50) ? static_cast<uint16_t>((f1 & ~63u) | (f0 & 63))
                            : static_cast<uint16_t>((f1 & ~(63u << 6)) | (f0 & (63u << 6)));
        }
        if (chance(5)) { // an ape without a name
            (*apes)[n - 1].social[0].first_name[1] = 0;
            (*apes)[n - 1].social[0].family_name[1] = 0;
        }
        // Graphs: empty, full, full of kin, full of recent news.
        for (being& b : *apes) {
            // Style 0 clears the graph, 1 to 3 shape entries 1 to 5 as noted below, and 4 and 5
            // leave them purely random. Entry 0 is skipped, as it holds the ape's own name.
            uint32_t style = pick(6);
            for (int i = 1; i < social_size; i++) {
                social_graph_entry& e = b.social[i];
                // Entries above 5 are mostly cleared but sometimes filled: the searches do not
                // look at them, while the mean liking and the choice of a braincode donor do.
                if (style == 0 || (i > 5 && chance(70))) {
                    e = social_graph_entry{};
                    e.friend_foe = 127;
                    for (uint8_t& byte : e.braincode) {
                        byte = any8();
                    }
                    continue;
                }
                any_social_entry(&e, b, *apes);
                if (style == 1 && i <= 5) { // all kin
                    e.relationship = static_cast<uint8_t>(2 + pick(12));
                    if (e.first_name[1] == 0 && e.family_name[1] == 0) {
                        e.first_name[1] = 1;
                    }
                }
                if (style == 2 && i <= 5) { // full and all fresh news
                    date_ago(e.date, pick(10));
                    // A nameless entry with relationship 0 or 1 would count as empty and be used
                    // at once. Giving it a name keeps the graph full, so the case of no room can
                    // occur.
                    if (e.first_name[1] == 0 && e.family_name[1] == 0) {
                        e.first_name[1] = 7;
                    }
                }
                if (style == 3 && i <= 5) { // full of old news, equal familiarity
                    date_ago(e.date, 10 + pick(3));
                    // With equal familiarity throughout, the choice rests on index order alone.
                    e.familiarity = 4;
                    e.relationship = chance(50) ? 0 : 14;
                    if (e.first_name[1] == 0 && e.family_name[1] == 0) {
                        e.first_name[1] = 9;
                    }
                }
            }
            // Episodes about the others.
            for (episodic_memory_entry& ep : b.episodic) {
                ep = episodic_memory_entry{};
                // 16383 and 16385 are the weakest unhappy and happy values, and 15384 and 17384
                // lie 1000 to each side of the neutral 16384.
                ep.affect = chance(30)
                                ? 16384
                                : one_of<uint16_t>({16383, 16385, 0, 65535, 17384, 15384, any16()});
                // The remaining episodes keep names of 0, which match a nameless or null partner
                // in opinion.
                if (chance(60)) {
                    any_names(*apes, &ep.first_name[0], &ep.family_name[0]);
                    any_names(*apes, &ep.first_name[1], &ep.family_name[1]);
                    ep.event = static_cast<uint8_t>(1 + pick(42));
                    ep.time = static_cast<uint16_t>(pick(1440));
                    ep.date[0] = l->date[0];
                    ep.date[1] = l->date[1];
                }
            }
        }
    }

    static test_group group_over(std::vector<being>& apes, episodic_feed* feed) {
        // The group is given a pointer to the vector's own storage, so the vector must not be
        // resized while the group is in use.
        auto n = static_cast<uint32_t>(apes.size());
        return test_group(world_land, apes.data(), n, n, feed);
    }

    // The fields that differ, for a readable failure.
    static std::string differences(const being& x, const being& y) {
        std::string out;
        // Adds a field's name when its bytes differ. Height, mass, birth date and the ape's own
        // genes are not listed; a difference there still fails the test, but with no field named.
        auto field = [&](const char* name, const void* p, const void* q, size_t n) {
            if (std::memcmp(p, q, n) != 0) {
                out += std::string(" ") + name;
            }
        };
        field("location", x.location, y.location, sizeof x.location);
        field("direction_facing", &x.direction_facing, &y.direction_facing, 1);
        field("velocity", &x.velocity, &y.velocity, 1);
        field("stored_energy", &x.stored_energy, &y.stored_energy, 2);
        field("seed", x.seed, y.seed, sizeof x.seed);
        field("macro_state", &x.macro_state, &y.macro_state, 2);
        field("inventory", x.inventory, y.inventory, sizeof x.inventory);
        field("parasites", &x.parasites, &y.parasites, 1);
        field("honor", &x.honor, &y.honor, 1);
        field("date_of_conception", x.date_of_conception, y.date_of_conception, 4);
        field("attention", x.attention, y.attention, sizeof x.attention);
        field("fetal_genetics", x.fetal_genetics, y.fetal_genetics, 16);
        field("father_name", x.father_name, y.father_name, 4);
        field("drives", x.drives, y.drives, 4);
        field("goal", x.goal, y.goal, sizeof x.goal);
        field("learned_preference", x.learned_preference, y.learned_preference, 14);
        // Four bytes are read from the minimum on, so this covers the maximum as well as long as
        // the two lie next to each other in the record.
        field("child_generation", &x.child_generation_min, &y.child_generation_min, 4);
        field("territory", x.territory, y.territory, sizeof x.territory);
        field("immune", x.immune_system, y.immune_system, sizeof x.immune_system);
        field("braincode_register", x.braincode_register, y.braincode_register, 3);
        field("vessel", x.vessel, y.vessel, sizeof x.vessel);
        field("episodic", x.episodic, y.episodic, sizeof x.episodic);
        for (int i = 0; i < social_size; i++) {
            const social_graph_entry& e = x.social[i];
            const social_graph_entry& f = y.social[i];
            if (std::memcmp(&e, &f, sizeof e) == 0) {
                continue;
            }
            char text[400];
            std::snprintf(text, sizeof text,
                          "\n entry %d: library ff %u attr %u fam %u rel %u type %u date %u/%u "
                          "loc %u,%u names %u/%u %u/%u braincode %s | model ff %u attr %u fam %u "
                          "rel %u type %u date %u/%u loc %u,%u names %u/%u %u/%u",
                          i, e.friend_foe, e.attraction, e.familiarity, e.relationship,
                          e.entity_type, e.date[0], e.date[1], e.location[0], e.location[1],
                          e.first_name[0], e.family_name[0], e.first_name[1], e.family_name[1],
                          std::memcmp(e.braincode, f.braincode, braincode_bytes) == 0 ? "same"
                                                                                      : "differs",
                          f.friend_foe, f.attraction, f.familiarity, f.relationship, f.entity_type,
                          f.date[0], f.date[1], f.location[0], f.location[1], f.first_name[0],
                          f.family_name[0], f.first_name[1], f.family_name[1]);
            out += text;
        }
        return out;
    }

    // Every record alike, byte for byte; a differing one is reported and then carried over,
    // so that one difference is not reported again at every later call.
    static void expect_same_apes(const std::vector<being>& mine, std::vector<being>& theirs,
                                 const std::string& context) {
        for (size_t i = 0; i < mine.size(); i++) {
            if (std::memcmp(&mine[i], &theirs[i], sizeof(being)) != 0) {
                ADD_FAILURE() << context << ": ape " << i
                              << " differs:" << differences(mine[i], theirs[i]);
                theirs[i] = mine[i];
            }
        }
    }

    // Mostly the thresholds of the meeting with their neighbours: 10 for a fight, 320000 for close
    // contact, 2000000 for a squabble and 8000000 for recording the meeting.
    uint32_t any_distance() {
        return chance(85) ? one_of<uint32_t>({0, 1, 9, 10, 11, 12, 100, 319999, 320000, 320001,
                                              1999999, 2000000, 2000001, 7999999, 8000000, 8000001})
                          : (chance(50) ? pick(9000000) : static_cast<uint32_t>(rng()));
    }

    // Runs one random operation through the library on `mine` and through the model on
    // `theirs`, and compares everything the operation may touch.
    void one_operation(std::vector<being>& mine, std::vector<being>& theirs, episodic_feed* feeds,
                       const std::string& where) {
        test_group g1 = group_over(mine, &feeds[0]);
        test_group g2 = group_over(theirs, &feeds[1]);
        std::vector<std::string> lines_mine;
        std::vector<std::string> lines_theirs;
        // The feeds outlive this call but the line lists do not, so the pointers set here are
        // cleared again before returning.
        feeds[0].episodic_event_context = &lines_mine;
        feeds[1].episodic_event_context = &lines_theirs;

        uint32_t n = static_cast<uint32_t>(mine.size());
        uint32_t a = pick(n);
        // The offset runs from 1 to n - 1, so b is never a. With four apes and a = 3, a pick of 0
        // gives (3 + 1) % 4 = 0.
        uint32_t b = (a + 1 + pick(n - 1)) % n;
        if (chance(60)) { // the first two apes are set up for courtship and kinship
            a = pick(2);
            b = 1 - a;
        }
        being* m1 = &mine[a];
        being* o1 = &mine[b];
        being* m2 = &theirs[a];
        being* o2 = &theirs[b];
        uint32_t d = any_distance();
        uint8_t awake = static_cast<uint8_t>(chance(90) ? pick(3) : any8());
        // Almost half of the calls are whole meetings, as these pass through most of the other
        // steps. Value 10 has no case of its own and goes to the default.
        uint32_t op = chance(45) ? 0 : pick(12);
        std::string what;
        error_clear();
        std::vector<std::string> errors_mine;
        // Runs `call` on the library's apes, then on the model's (`second` set), and
        // compares what the two return.
        auto twice = [&](auto call) {
            // There is one error list for both sides, so the library's lines are taken out and the
            // list cleared before the model runs. The model's lines stay in the list and are
            // collected after the switch.
            auto r1 = call(false, g1.pass, m1, o1);
            errors_mine = error_lines();
            error_clear();
            auto r2 = call(true, g2.pass, m2, o2);
            EXPECT_EQ(r1, r2) << where << " " << what;
        };
        // The meeting sequence with the cycle's pending state, speed and energy.
        auto meeting = [&](uint32_t distance, uint8_t level, bool courtship, uint16_t s, int32_t v,
                           int32_t e) {
            twice([&](bool second, const pass_context& g, being* m, being* o) {
                // Each side starts from its own copy of the three values. Sharing them would let
                // the library's changes reach the model.
                uint16_t state = s;
                int32_t speed = v;
                int32_t energy = e;
                (second ? model::meeting : social_meeting)(m, o, distance, level, courtship, &state,
                                                           &speed, &energy, g);
                return std::vector<int32_t>{state, speed, energy};
            });
        };
        switch (op) {
        case 0: { // the whole meeting sequence
            bool courtship = chance(50);
            what = "meeting at " + std::to_string(d) + (courtship ? " courting" : "");
            meeting(d, awake, courtship, any16(), static_cast<int32_t>(pick(40)),
                    static_cast<int32_t>(any16()));
            break;
        }
        case 1:
        case 9: { // case 9: the newborn's family, a meeting without a place
            bool no_location = op == 9 || chance(30);
            what = std::string("meet") + (no_location ? " without a place" : "");
            twice([&](bool second, const pass_context& g, being* m, being* o) {
                return (second ? model::meet : social_meet)(m, o, g, no_location);
            });
            break;
        }
        case 2: {
            uint16_t f = one_of<uint16_t>({0, 1, 15, 16, 17, 65535, any16()});
            what = "groom at " + std::to_string(d) + " awake " + std::to_string(awake);
            twice([&](bool second, const pass_context& g, being* m, being* o) {
                return (second ? model::groom : social_groom)(m, o, d, awake, f, g);
            });
            break;
        }
        case 3:
        case 11: { // case 11: a squabble wanted, at squabble range, not shifted
            uint8_t sex = chance(80) ? model::sex_of(m1) : static_cast<uint8_t>(pick(4));
            if (op == 11) {
                sex = 0;
                d = one_of<uint32_t>({0, 10, 11, 1999999});
            }
            what = "squabble at " + std::to_string(d) + " sex " + std::to_string(sex);
            twice([&](bool second, const pass_context& g, being* m, being* o) {
                return (second ? model::squabble : social_squabble)(m, o, d, sex, g);
            });
            break;
        }
        case 4: {
            // Most calls use an entry from 1 to 5, as a meeting would. The others also try the
            // ape's own entry and those above 5.
            int32_t e = static_cast<int32_t>(chance(80) ? 1 + pick(5) : pick(12));
            what = "court entry " + std::to_string(e) + " at " + std::to_string(d);
            twice([&](bool second, const pass_context& g, being* m, being* o) {
                return (second ? model::court : social_court)(m, o, e, d, g);
            });
            break;
        }
        case 5: {
            bool absent = chance(10);
            what = absent ? "conceive without a father" : "conceive";
            twice([&](bool second, const pass_context& g, being* m, being* o) {
                (second ? model::conceive : social_conceive)(m, absent ? nullptr : o, g);
                return 0;
            });
            break;
        }
        case 6: {
            what = "find entry, relationship, free entry, mean, opinion";
            uint8_t r = static_cast<uint8_t>(chance(80) ? pick(27) : any8());
            twice([&](bool second, const pass_context& g, being* m, being* o) {
                std::vector<int32_t> out;
                out.push_back((second ? model::find_entry : social_find_entry)(m, o));
                // A null partner stands for name 0 and 0, so this asks both sides how they treat
                // nameless entries that are not empty.
                out.push_back((second ? model::find_entry : social_find_entry)(m, nullptr));
                out.push_back((second ? model::find_relationship : social_find_relationship)(m, r));
                out.push_back((second ? model::free_entry : social_free_entry)(m, g.apes));
                out.push_back((second ? model::mean_friend_foe : social_mean_friend_foe)(m));
                out.push_back((second ? model::opinion : social_opinion)(m, o));
                out.push_back((second ? model::opinion : social_opinion)(m, nullptr));
                for (const social_graph_entry& entry : m->social) {
                    out.push_back(second ? model::is_empty(entry) : social_entry_empty(&entry));
                }
                return out;
            });
            break;
        }
        case 7: {
            // A first impression is always 0 to 255; the values outside show that the gap is
            // worked out in signed 32-bit numbers on both sides.
            int32_t v = chance(80) ? static_cast<int32_t>(pick(256))
                                   : one_of<int32_t>({-1, -300, 256, 1000});
            what = "seed braincode " + std::to_string(v) + " attending " +
                   std::to_string(m1->attention[0]);
            twice([&](bool second, const pass_context&, being* m, being*) {
                (second ? model::seed_braincode : social_seed_braincode)(m, v);
                return 0;
            });
            break;
        }
        case 8: {
            int32_t i = static_cast<int32_t>(pick(social_size));
            int32_t party = static_cast<int32_t>(pick(2));
            what = "entry name " + std::to_string(i) + " party " + std::to_string(party);
            twice([&](bool second, const pass_context&, being* m, being*) {
                char text[full_name_bytes];
                // The buffer starts full of x, so text that a side failed to clear shows up in the
                // compared string. The closing 0 keeps that string ended even then.
                std::memset(text, 'x', sizeof text);
                text[full_name_bytes - 1] = 0;
                int32_t r = (second ? model::entry_name : social_entry_name)(i, m, party, text);
                return std::to_string(r) + " " + text;
            });
            break;
        }
        default: { // courtship through the meeting, at close range, with desire
            uint32_t close = one_of<uint32_t>({0, 5, 10, 11, 1000, 319999});
            // Desire is set on both copies at once, or the records would differ before the call.
            // 200 is above the 100 that court asks for.
            m1->drives[3] = m2->drives[3] = 200;
            o1->drives[3] = o2->drives[3] = 200;
            what = "close courting meeting at " + std::to_string(close);
            meeting(close, 2, true, 0, 5, 1000);
            break;
        }
        }
        // Counts the operation under the first word of its description, so the printed table also
        // shows how often each kind was called.
        model::seen("call " + what.substr(0, what.find(' ')));
        std::vector<std::string> errors_theirs = error_lines();
        error_clear();
        feeds[0].episodic_event_context = nullptr;
        feeds[1].episodic_event_context = nullptr;
        std::string context = where + " " + what;
        EXPECT_EQ(errors_mine, errors_theirs) << context;
        EXPECT_EQ(lines_mine, lines_theirs) << context;
        // This runs after each single call, so a difference is reported with the operation that
        // caused it rather than some steps later.
        expect_same_apes(mine, theirs, context);
    }

    // A fixed seed makes a failing world come back on the next run. Each test gets a new fixture
    // and so starts the sequence from the beginning.
    std::mt19937 rng{20260611};
};

// Runs up to 3000 worlds of ten operations each. The steps of a world build on one another, so
// states that arise from play are compared as well as those made up at random.
TEST_F(SocialModel, LibraryAgreesWithASecondReadingOnRandomAndDamagedWorlds) {
    std::map<std::string, int> paths;
    model::tally = &paths;
    episodic_feed feeds[2];
    feeds[0].episodic_event_hook = keep_line_in;
    feeds[1].episodic_event_hook = keep_line_in;
    int worlds = 0;
    for (int world = 0; world < 3000; world++) {
        std::vector<being> mine;
        any_world(&mine);
        // The copy is made once per world. After that each side carries its own results forward,
        // which is why expect_same_apes has to bring them together again after a difference.
        std::vector<being> theirs = mine;
        for (int step = 0; step < 10; step++) {
            one_operation(mine, theirs, feeds,
                          "world " + std::to_string(world) + " step " + std::to_string(step));
            if (chance(20)) { // let the clock move between calls
                world_land->time = static_cast<uint16_t>((world_land->time + pick(30)) % 1440);
            }
        }
        worlds++;
        // A world with a failure is finished and no further one is started, which keeps the output
        // short.
        if (HasFailure()) {
            break;
        }
    }
    // The map is local to this test, so the pointer must not outlive it; later tests call the
    // model too.
    model::tally = nullptr;
    if (std::getenv("KIVARO_SHOW_PATHS") != nullptr) {
        std::printf("paths reached in %d worlds:\n", worlds);
        for (const auto& [path, count] : paths) {
            std::printf("  %s: %d\n", path.c_str(), count);
        }
    }
    // The comparison means something only where the cases reached the paths.
    for (const char* path : {"kin stranger",
                             "kin close",
                             "opinion held",
                             "opinion clamped",
                             "free empty",
                             "free none",
                             "free replaced",
                             "braincode from entry 0 by default",
                             "braincode donor",
                             "meet known",
                             "meet no room",
                             "heart calms",
                             "heart races",
                             "familiarity saturated",
                             "parasites breed",
                             "parasite passes",
                             "groom not possible",
                             "groom declined",
                             "groom chooses another part",
                             "groom heals a wound",
                             "groomed",
                             "squabble family",
                             "squabble avoided",
                             "squabble won by the other",
                             "squabble won by the meeter",
                             "show of force",
                             "fight",
                             "fight swaps honor",
                             "conceive",
                             "conceive without a parent",
                             "court without desire",
                             "court attracted",
                             "court close",
                             "court not yet attracted",
                             "court draw fails",
                             "attraction rises",
                             "attraction kept",
                             "attraction falls",
                             "attraction to 0",
                             "meeting too young",
                             "meeting ends early",
                             "meeting chats"}) {
        // Looking up a path that was never reached creates it with a count of 0, so it fails here,
        // and so does a name that is misspelt in the list.
        EXPECT_GT(paths[path], 0) << path;
    }
}

// ---------------------------------------------------------------------------------------
// Small worlds at the edges that random cases rarely or never hit: draws exactly at their
// thresholds, and the cases users see (kin, old news, courtship sums).  Each case is run
// through the library and the model, and its outcome and draw count are checked by hand.
// ---------------------------------------------------------------------------------------

class SocialEdges : public SocialModel {
  protected:
    // A genome of the given sex (3 female, 2 male) whose genes satisfy `wanted`; all 0
    // but the sex when `wanted` is none.
    template <typename F> uint32_t* genome_with(uint32_t* genome, uint8_t sex, F wanted) {
        genome[0] = sex;
        genome[1] = genome[2] = genome[3] = 0;
        // The genome of zeros is tried first, then random ones until the condition holds. The sex
        // is set before each test, so `wanted` sees the genome as it will be used. A condition
        // that no genome meets would loop without end.
        while (!wanted(genome)) {
            for (int w = 0; w < 4; w++) {
                genome[w] = static_cast<uint32_t>(rng());
            }
            genome[0] = (genome[0] & ~3u) | sex;
        }
        return genome;
    }

    // Two adult apes side by side: a female meeter whose genes are all 0 and a male partner,
    // both with nothing in their graphs and neutral memories.
    void plain_pair(std::vector<being>* apes) {
        apes->assign(2, being{});
        for (size_t i = 0; i < 2; i++) {
            being& b = (*apes)[i];
            physiology_init(&b);
            b.location[0] = static_cast<uint16_t>(16000 + 4 * i);
            b.location[1] = 16000;
            b.stored_energy = 3000;
            b.height = 2000;
            b.seed[0] = static_cast<uint16_t>(0x1357 + i);
            b.seed[1] = static_cast<uint16_t>(0x2468 + i);
            date_ago(b.date_of_birth, 400);
            b.social[0].relationship = 1;
            // The family values hold the indices 1 and 2 against 3 and 4. They share none, so a
            // squabble between the two is not stopped by family.
            b.social[0].first_name[1] = static_cast<uint16_t>(i == 0 ? 768 + 5 : 512 + 9);
            b.social[0].family_name[1] =
                static_cast<uint16_t>(i == 0 ? 1 + (2 << 6) : 3 + (4 << 6));
            for (social_graph_entry& e : b.social) {
                e.friend_foe = 127;
            }
            for (episodic_memory_entry& e : b.episodic) {
                // 16384 is the neutral affect, so opinion is 0 until a test adds episodes of its
                // own. Affect 0 would make each episode an unhappy one.
                e.affect = 16384;
            }
        }
        (*apes)[0].genetics[0] = 3;
        (*apes)[1].genetics[0] = 2;
        (*apes)[1].genetics[1] = 0xFFFFFFFF; // a stranger: many bits apart
    }

    // Runs `call` on the library's apes and `model_call` on a copy, compares them, and
    // returns the library's result.
    template <typename L, typename M>
    auto both(std::vector<being>& mine, L call, M model_call, const std::string& what) {
        // The copy is taken before the library changes the apes. Afterwards `mine` holds the
        // library's result, so the checks a test makes by hand apply to the library and not to the
        // model.
        std::vector<being> theirs = mine;
        test_group g1 = group_over(mine, nullptr);
        test_group g2 = group_over(theirs, nullptr);
        error_clear();
        auto r1 = call(g1.pass, mine.data());
        std::vector<std::string> errors_mine = error_lines();
        error_clear();
        auto r2 = model_call(g2.pass, theirs.data());
        EXPECT_EQ(r1, r2) << what;
        EXPECT_EQ(errors_mine, error_lines()) << what;
        expect_same_apes(mine, theirs, what);
        return r1;
    }

    // The first ape meets the second; the library's entry.
    int32_t meet_pair(std::vector<being>& apes, bool no_location, const std::string& what) {
        return both(
            apes,
            [&](const pass_context& g, being* a) {
                return social_meet(&a[0], &a[1], g, no_location);
            },
            [&](const pass_context& g, being* a) {
                return model::meet(&a[0], &a[1], g, no_location);
            },
            what);
    }
};

TEST_F(SocialEdges, ParasitesBreedBelowTheirThreshold) {
    // With 10 parasites the breeding draw must fall below 10 × 10 + 5000.
    for (uint16_t draw : {5099, 5100}) {
        std::vector<being> apes;
        plain_pair(&apes);
        // Gene 15 puts the limit at 239, far above 10, so the breeding draw does take place.
        genome_with(apes[0].genetics, 3,
                    [](const uint32_t* g) { return gene_value(g, 27, 20, 27, 26) == 15; });
        apes[0].parasites = 10;
        apes[1].parasites = 255; // the partner takes none
        // The tests in this group place the wanted draw in seed[1], which the next draw on that
        // stream gives back.
        apes[0].seed[1] = draw;
        const std::vector<uint16_t> after = test_streams::advanced(apes[0].seed, 1);
        // An awake value of 0 ends the call before the grooming draw, so breeding accounts for the
        // one draw that is expected.
        both(
            apes,
            [](const pass_context& g, being* a) { return social_groom(&a[0], &a[1], 0, 0, 0, g); },
            [](const pass_context& g, being* a) { return model::groom(&a[0], &a[1], 0, 0, 0, g); },
            "breeding draw " + std::to_string(draw));
        // The draw 5099 breeds, giving 11 parasites and 2989 energy; 5100 does not, leaving 10 and
        // 2990. The energy check thus shows that the cost is taken after breeding.
        uint8_t expected = draw < 5100 ? 11 : 10;
        EXPECT_EQ(apes[0].parasites, expected) << draw;
        EXPECT_EQ(apes[0].stored_energy, 3000 - expected) << draw;
        EXPECT_EQ(test_streams::state(apes[0].seed), after) << draw; // one draw, no grooming
    }
}

TEST_F(SocialEdges, GroomingDrawAgainstItsLimit) {
    // Grooming gene 0 and no learned preference: the masked draw must fall below
    // (0 + 5000) × 2.  Bits above the low 14 do not count.
    const struct {
        // The third case is 26383, whose low 14 bits are 9999, so it must behave like the first
        // although the full number is far above the limit.
        uint16_t draw;
        bool grooms;
    } cases[] = {{9999, true}, {10000, false}, {16383 + 1 + 9999, true}, {16383, false}};
    for (const auto& c : cases) {
        std::vector<being> apes;
        plain_pair(&apes);
        apes[0].parasites = 255; // at or above every limit: no breeding draw
        apes[0].seed[1] = c.draw;
        const std::vector<uint16_t> declined = test_streams::advanced(apes[0].seed, 1);
        bool groomed = false;
        both(
            apes,
            [&](const pass_context& g, being* a) {
                groomed = social_groom(&a[0], &a[1], 100, 2, 3, g);
                return groomed;
            },
            [](const pass_context& g, being* a) {
                return model::groom(&a[0], &a[1], 100, 2, 3, g);
            },
            "grooming draw " + std::to_string(c.draw));
        EXPECT_EQ(groomed, c.grooms) << c.draw;
        if (!c.grooms) {
            EXPECT_EQ(test_streams::state(apes[0].seed), declined) << c.draw;
        } else {
            EXPECT_EQ(apes[0].honor, 1) << c.draw;
            EXPECT_EQ(apes[0].episodic[0].event, event_groom) << c.draw;
            EXPECT_EQ(apes[1].episodic[0].event, event_groomed_by) << c.draw;
        }
    }
}

TEST_F(SocialEdges, GroomingChoosesFourTimesAtMostAndHealsAWound) {
    // Every part of the partner groomed already: four new choices, then the last one is
    // taken whatever it carries.  A wounded part becomes groomed, and only that part.
    for (bool wounded : {false, true}) {
        std::vector<being> apes;
        plain_pair(&apes);
        apes[0].parasites = 255;
        apes[0].seed[1] = 0; // grooms
        apes[0].attention[2] = 3;
        for (uint16_t& part : apes[1].inventory) {
            // The bit 64 has no part in grooming. It must survive in the parts left alone and
            // disappear from a healed one, which shows that the whole word is replaced there.
            part = static_cast<uint16_t>(4 | (wounded ? 2 : 0) | 64);
        }
        both(
            apes,
            [](const pass_context& g, being* a) {
                return social_groom(&a[0], &a[1], 100, 2, 0, g);
            },
            [](const pass_context& g, being* a) {
                return model::groom(&a[0], &a[1], 100, 2, 0, g);
            },
            wounded ? "all parts groomed and wounded" : "all parts groomed");
        uint8_t b = apes[0].attention[2];
        ASSERT_LT(b, 8);
        // The same part must be named by the attention, the episode and, when there is a wound,
        // the healed word.
        EXPECT_EQ(apes[0].episodic[0].arg, b);
        for (int part = 0; part < 8; part++) {
            uint16_t expected = static_cast<uint16_t>(4 | (wounded ? 2 : 0) | 64);
            if (wounded && part == b) {
                expected = 4;
            }
            EXPECT_EQ(apes[1].inventory[part], expected) << part;
        }
    }
}

TEST_F(SocialEdges, SquabbleDrawAgainstAggression) {
    // Honor 0 and aggression 1, not shifted (sex argument 0): the draw must fall below 4096.
    // Shifted (a sex nucleotide of 2 or 3), aggression 15 becomes 1.
    const struct {
        // The limits follow from 4096 times aggression: 61440 for 15 unshifted and 4096 for 15
        // shifted to 1. Aggression 7 shifts to 0, so even the draw 0 is refused.
        uint8_t aggression;
        uint8_t sex;
        uint16_t draw;
        bool squabbles;
    } cases[] = {{1, 0, 4095, true},   {1, 0, 4096, false}, {15, 2, 4095, true},
                 {15, 3, 4096, false}, {7, 2, 0, false},    {15, 0, 61439, true},
                 {15, 0, 61440, false}};
    for (const auto& c : cases) {
        std::vector<being> apes;
        plain_pair(&apes);
        genome_with(apes[0].genetics, 3, [&](const uint32_t* g) {
            return gene_value(g, 26, 18, 20, 15) == c.aggression;
        });
        apes[0].seed[1] = c.draw;
        const std::vector<uint16_t> avoided = test_streams::advanced(apes[0].seed, 1);
        uint16_t result = 0;
        std::string what = "aggression " + std::to_string(c.aggression) + " sex " +
                           std::to_string(c.sex) + " draw " + std::to_string(c.draw);
        both(
            apes,
            [&](const pass_context& g, being* a) {
                // Distance 50 is above the fighting range of 10, so a squabble here must come out
                // as a show of force.
                result = social_squabble(&a[0], &a[1], 50, c.sex, g);
                return result;
            },
            [&](const pass_context& g, being* a) {
                return model::squabble(&a[0], &a[1], 50, c.sex, g);
            },
            what);
        EXPECT_EQ(result, c.squabbles ? social_show_force : 0) << what;
        if (!c.squabbles) {
            EXPECT_EQ(test_streams::state(apes[0].seed), avoided) << what;
        }
    }
}

TEST_F(SocialEdges, SquabbleAtContactRangeIsAFight) {
    // Equal energies and equal draws: the meeter wins.  At 10 a fight (a wound, 500 each),
    // at 11 a show of force (the part cleared, 200 each).
    for (uint32_t d : {10u, 11u}) {
        std::vector<being> apes;
        plain_pair(&apes);
        genome_with(apes[0].genetics, 3,
                    [](const uint32_t* g) { return gene_value(g, 26, 18, 20, 15) == 15; });
        apes[0].seed[1] = 0; // squabbles
        // The honors are set far apart so that a win by the meeter needs the swap: 5 and 200
        // become 15 and 190, then 190 and 15. If the partner won, 210 against 5 would need none.
        apes[0].honor = 5;
        apes[1].honor = 200;
        for (uint16_t& part : apes[1].inventory) {
            part = 64;
        }
        uint16_t result = 0;
        both(
            apes,
            [&](const pass_context& g, being* a) {
                result = social_squabble(&a[0], &a[1], d, 0, g);
                return result;
            },
            [&](const pass_context& g, being* a) { return model::squabble(&a[0], &a[1], d, 0, g); },
            "squabble at " + std::to_string(d));
        // The winner's episode names the part it hit.
        bool meeter_won = apes[0].episodic[0].event == event_hit;
        // The roles are read from the episodes, so the checks below hold whichever ape won.
        being& w = apes[meeter_won ? 0 : 1];
        being& l = apes[meeter_won ? 1 : 0];
        uint16_t b = w.episodic[0].arg;
        ASSERT_LT(b, 8);
        EXPECT_EQ(l.episodic[0].event, event_hit_by);
        EXPECT_EQ(l.velocity, 20);
        if (d == 10) {
            EXPECT_EQ(result, social_attack);
            EXPECT_EQ(l.inventory[b], 2);
            EXPECT_EQ(w.stored_energy, 2500);
            EXPECT_EQ(l.stored_energy, 2500);
            EXPECT_GE(w.honor, l.honor); // swapped when the winner was below
        } else {
            EXPECT_EQ(result, social_show_force);
            EXPECT_EQ(l.inventory[b], 0);
            EXPECT_EQ(w.stored_energy, 2800);
            EXPECT_EQ(l.stored_energy, 2800);
        }
    }
}

TEST_F(SocialEdges, SharedFamilyIndexMeansNoSquabbleAndNoDraw) {
    const struct {
        uint16_t family;
        bool squabbles;
    } cases[] = {
        {static_cast<uint16_t>(1 + (9 << 6)), false},        // index A shared
        {static_cast<uint16_t>(7 + (2 << 6)), false},        // index B shared
        {static_cast<uint16_t>(2 + (1 << 6)), true},         // crossed: neither shared
        {static_cast<uint16_t>(1 + (2 << 6) + 4096), false}, // bits above 11 do not count
    };
    for (const auto& c : cases) {
        std::vector<being> apes;
        plain_pair(&apes);
        genome_with(apes[0].genetics, 3,
                    [](const uint32_t* g) { return gene_value(g, 26, 18, 20, 15) == 15; });
        apes[0].seed[1] = 0;
        apes[1].social[0].family_name[1] = c.family;
        // Family is tested before the turn and before any draw, so both the stream and the facing
        // must be exactly as they were.
        const std::vector<uint16_t> before = test_streams::state(apes[0].seed);
        uint8_t facing = apes[0].direction_facing = 100;
        uint16_t result = 0;
        both(
            apes,
            [&](const pass_context& g, being* a) {
                result = social_squabble(&a[0], &a[1], 50, 0, g);
                return result;
            },
            [&](const pass_context& g, being* a) {
                return model::squabble(&a[0], &a[1], 50, 0, g);
            },
            "family " + std::to_string(c.family));
        EXPECT_EQ(result != 0, c.squabbles) << c.family;
        if (!c.squabbles) {
            EXPECT_EQ(test_streams::state(apes[0].seed), before) << c.family;
            EXPECT_EQ(apes[0].direction_facing, facing) << c.family;
        }
    }
}

TEST_F(SocialEdges, CourtshipDrawDecidesConception) {
    // Courtship gene 0: the draw must fall below 32000.  At close range with attraction
    // above 2, a female that is not pregnant conceives by a male.
    const struct {
        uint16_t draw;
        uint32_t d;
        uint8_t attraction;
        uint16_t conceived_day; // date_of_conception[1] set to mark pregnant before
        bool conceives;
    } cases[] = {
        {31999, 319999, 3, 0, true}, {32000, 319999, 3, 0, false}, {0, 320000, 3, 0, false},
        {0, 319999, 2, 0, false},    {0, 0, 255, 0, true},         {0, 0, 3, 1, false},
    };
    for (const auto& c : cases) {
        std::vector<being> apes;
        plain_pair(&apes);
        // 101 is the lowest desire that lets courtship start.
        apes[0].drives[3] = 101;
        apes[1].drives[3] = 101;
        apes[0].goal[0] = 2;
        apes[0].generation_min = 4;
        apes[0].generation_max = 9;
        apes[1].generation_min = 2;
        apes[1].generation_max = 7;
        // court is called directly here, without a meeting before it, so the entry for the partner
        // is filled in by hand.
        apes[0].social[1].first_name[1] = apes[1].social[0].first_name[1];
        apes[0].social[1].family_name[1] = apes[1].social[0].family_name[1];
        apes[0].social[1].attraction = c.attraction;
        apes[0].date_of_conception[1] = c.conceived_day;
        apes[0].seed[1] = c.draw;
        std::string what = "courtship draw " + std::to_string(c.draw) + " at " +
                           std::to_string(c.d) + " attraction " + std::to_string(c.attraction);
        both(
            apes,
            [&](const pass_context& g, being* a) { return social_court(&a[0], &a[1], 1, c.d, g); },
            [&](const pass_context& g, being* a) { return model::court(&a[0], &a[1], 1, c.d, g); },
            what);
        // Conception is recognised by today's date. The ape that was pregnant before carries
        // another date, so it counts as not having conceived now.
        bool pregnant = apes[0].date_of_conception[0] == world_land->date[0] &&
                        apes[0].date_of_conception[1] == world_land->date[1];
        EXPECT_EQ(pregnant, c.conceives) << what;
        if (c.conceives) {
            EXPECT_EQ(apes[0].father_name[0], apes[1].social[0].first_name[1]);
            EXPECT_EQ(apes[0].father_name[1], apes[1].social[0].family_name[1]);
            // The ranges 4 to 9 and 2 to 7 join to 2 to 9, the minimum from the father and the
            // maximum from the mother.
            EXPECT_EQ(apes[0].child_generation_min, 2);
            EXPECT_EQ(apes[0].child_generation_max, 9);
            EXPECT_EQ(apes[0].drives[3], 0);
            EXPECT_EQ(apes[1].drives[3], 0);
            EXPECT_EQ(apes[0].goal[0], 0);
            EXPECT_EQ(apes[0].episodic[0].event, event_mate);
            EXPECT_EQ(apes[1].episodic[0].event, event_mate);
        }
    }
}

TEST_F(SocialEdges, CourtshipSumMovesAttraction) {
    // The partner's looks are out of the meeter's taste, they are strangers (+1), and the
    // meeter remembers the partner fondly: each episode naming the partner's first name
    // alone counts 1.  A sum of 8 or more leaves the attraction as it is.
    const struct {
        int episodes; // opinion
        uint8_t attraction;
        uint8_t expected;
    } cases[] = {
        {2, 0, 3},     // sum 3
        {0, 251, 254}, // attracted: 1 + 2 = 3, and 251 + 3 stays below 255
        {0, 252, 252}, // 252 + 3 would reach 255
        {6, 0, 7},     // sum 7
        {7, 0, 0},     // sum 8
        {5, 3, 3},     // attracted: 6 + 2 = 8
        {4, 3, 10},    // attracted: 5 + 2 = 7
    };
    for (const auto& c : cases) {
        std::vector<being> apes;
        plain_pair(&apes);
        // The meeter's tastes are all 0, so a trait of 3 or more is too far off to score. The bit
        // count keeps the pair at 32 or more apart, and kinship then adds exactly 1. The sum is
        // thus the number of episodes plus 1, and 2 more when attracted.
        genome_with(apes[1].genetics, 2, [](const uint32_t* g) {
            return gene_value(g, 23, 24, 23, 18) >= 3 && gene_value(g, 27, 20, 27, 26) >= 3 &&
                   std::popcount(g[0] ^ 3u) + std::popcount(g[1]) + std::popcount(g[2]) +
                           std::popcount(g[3]) >=
                       32;
        });
        apes[0].drives[3] = 200;
        apes[1].drives[3] = 200;
        apes[0].social[1].first_name[1] = apes[1].social[0].first_name[1];
        apes[0].social[1].family_name[1] = apes[1].social[0].family_name[1];
        apes[0].social[1].attraction = c.attraction;
        for (int k = 0; k < c.episodes; k++) {
            apes[0].episodic[k].event = event_chat;
            // The first name alone is given and the family name stays 0, so an episode counts 1
            // instead of the 4 of a full match.
            apes[0].episodic[k].first_name[1] = apes[1].social[0].first_name[1];
            apes[0].episodic[k].affect = 17000;
        }
        apes[0].seed[1] = 0;
        std::string what =
            "opinion " + std::to_string(c.episodes) + " attraction " + std::to_string(c.attraction);
        both(
            apes,
            [&](const pass_context& g, being* a) {
                // 400000 is beyond close range, so no contact or conception takes place and the
                // change of attraction stands alone.
                return social_court(&a[0], &a[1], 1, 400000, g);
            },
            [&](const pass_context& g, being* a) {
                return model::court(&a[0], &a[1], 1, 400000, g);
            },
            what);
        EXPECT_EQ(apes[0].social[1].attraction, c.expected) << what;
    }
}

TEST_F(SocialEdges, KinshipAndOldNewsDecideTheEntry) {
    // 31 differing bits make kin, 32 a stranger: the first impression differs by the kin
    // liking gene + 1, all else alike.  Both partners carry the same looks genes.
    uint32_t base[4];
    genome_with(base, 2, [](const uint32_t* g) { return gene_value(g, 25, 23, 19, 24) == 0; });
    for (int bits : {31, 32}) {
        std::vector<being> apes;
        plain_pair(&apes);
        // With all tastes at 0 and the partner's traits at 3 or more, looks add nothing, so the
        // kin term alone can make the two impressions differ.
        genome_with(apes[0].genetics, 3, [](const uint32_t* g) {
            return gene_value(g, 25, 23, 19, 24) == 11 && gene_value(g, 20, 18, 26, 19) == 0 &&
                   gene_value(g, 25, 22, 29, 30) == 0 && gene_value(g, 24, 23, 29, 25) == 0 &&
                   gene_value(g, 24, 15, 23, 17) == 0;
        });
        // The partner: the meeter's genome with `bits` bits changed outside the sex.
        uint32_t other[4];
        do {
            // One bit fewer is flipped here because the change of sex from 3 to 2 supplies the
            // last one. The loop repeats until the partner's traits are also out of taste.
            genome_near(other, apes[0].genetics, bits - 1);
            other[0] = (other[0] & ~3u) | 2u; // male: one more bit apart
            int apart = 0;
            for (int w = 0; w < 4; w++) {
                apart += std::popcount(other[w] ^ apes[0].genetics[w]);
            }
            if (apart == bits && gene_value(other, 23, 24, 23, 18) >= 3 &&
                gene_value(other, 27, 20, 27, 26) >= 3) {
                break;
            }
        } while (true);
        std::memcpy(apes[1].genetics, other, sizeof other);
        int32_t entry = meet_pair(apes, false, std::to_string(bits) + " bits apart");
        ASSERT_EQ(entry, 1);
        // 127 - kin, then the meeting's + 1.
        EXPECT_EQ(apes[0].social[1].friend_foe, bits == 31 ? 127 + 11 + 1 : 127 - 1 + 1) << bits;
        EXPECT_EQ(apes[0].social[1].familiarity, 1);
        EXPECT_EQ(apes[0].attention[0], 1);
    }
}

TEST_F(SocialEdges, OldNewsIsReplacedAndKinIsKept) {
    // Entries 1..5 full.  `ages` are days since each entry's news; kin are never reused.
    const struct {
        const char* what;
        int64_t ages[5];
        uint8_t relationships[5];
        uint16_t familiarities[5];
        int32_t expected;
    } cases[] = {
        {"nine days is news", {9, 9, 9, 9, 9}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, -1},
        {"ten days is old", {9, 9, 10, 9, 9}, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 3},
        {"equal familiarity: lower index",
         {10, 20, 10, 10, 10},
         {14, 0, 0, 0, 0},
         {5, 3, 3, 3, 4},
         2},
        {"least familiar", {10, 20, 10, 10, 10}, {0, 0, 0, 0, 25}, {5, 3, 3, 3, 2}, 5},
        {"kin never", {100, 100, 100, 100, 100}, {2, 13, 7, 3, 4}, {0, 0, 0, 0, 0}, -1},
        {"kin skipped", {100, 100, 100, 100, 100}, {2, 13, 1, 3, 4}, {0, 0, 9, 0, 0}, 3},
        {"news from the future", {-5, -5, -5, -5, -5}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, -1},
    };
    for (const auto& c : cases) {
        std::vector<being> apes;
        plain_pair(&apes);
        // Today is day 72830, so news 100 days old is from day 72730, which is day 36330 of the
        // millennium before. An age taken from date[0] alone would be wrong here.
        world_land->date[0] = 30;
        world_land->date[1] = 2; // across a millennium
        for (int i = 1; i <= 5; i++) {
            social_graph_entry& e = apes[0].social[i];
            e.first_name[1] = static_cast<uint16_t>(100 + i);
            e.family_name[1] = 7;
            date_ago(e.date, c.ages[i - 1]);
            // Each entry has a name, so even relationship 0 or 1 leaves it filled, and the choice
            // rests on age, relationship and familiarity.
            e.relationship = c.relationships[i - 1];
            e.familiarity = c.familiarities[i - 1];
        }
        int32_t entry = meet_pair(apes, false, c.what);
        EXPECT_EQ(entry, c.expected) << c.what;
        if (c.expected > 0) {
            EXPECT_EQ(apes[0].social[c.expected].first_name[1], apes[1].social[0].first_name[1]);
            // The count starts again at 1 in the reused entry, whatever the former ape had
            // reached.
            EXPECT_EQ(apes[0].social[c.expected].familiarity, 1) << c.what;
        } else {
            for (int i = 1; i <= 5; i++) { // nothing in the graph changed
                EXPECT_EQ(apes[0].social[i].first_name[1], 100 + i) << c.what;
                EXPECT_EQ(apes[0].social[i].familiarity, c.familiarities[i - 1]) << c.what;
            }
        }
    }
}

TEST_F(SocialEdges, MeetingAKnownApeRefreshesItsEntry) {
    std::vector<being> apes;
    plain_pair(&apes);
    social_graph_entry& e = apes[0].social[3];
    e.first_name[1] = apes[1].social[0].first_name[1];
    e.family_name[1] = apes[1].social[0].family_name[1];
    e.friend_foe = 200;
    e.attraction = 77;
    e.familiarity = 65534;
    for (int k = 0; k < braincode_bytes; k++) {
        // A pattern that differs from byte to byte would show any copy from another entry. Seeding
        // is meant for new acquaintances, so a known one must keep its code.
        e.braincode[k] = static_cast<uint8_t>(k * 7);
    }
    // This has to be a copy, since e refers to the entry that the meeting is about to change.
    const social_graph_entry before = e;
    apes[1].macro_state = 0x1234;
    int32_t entry = meet_pair(apes, true, "known in entry 3");
    const social_graph_entry& after = apes[0].social[3];
    EXPECT_EQ(entry, 3);
    EXPECT_EQ(after.familiarity, 65535);
    EXPECT_EQ(after.friend_foe, 201);
    EXPECT_EQ(after.attraction, 77);
    EXPECT_EQ(after.belief, 0x1234);
    EXPECT_EQ(after.location[0], 0); // no place for a family link
    EXPECT_EQ(0, std::memcmp(after.braincode, before.braincode, braincode_bytes));
    EXPECT_EQ(apes[0].attention[0], 3);
    // Once saturated, familiarity stays.
    meet_pair(apes, false, "saturated");
    // Familiarity stays at 65535 while liking goes on from 201 to 202, so the two limits work
    // independently.
    EXPECT_EQ(apes[0].social[3].familiarity, 65535);
    EXPECT_EQ(apes[0].social[3].friend_foe, 202);
}

TEST_F(SocialEdges, MeanLikingAndEntryNames) {
    std::vector<being> apes;
    plain_pair(&apes);
    EXPECT_EQ(social_mean_friend_foe(&apes[0]), 127); // only entry 0 filled
    apes[0].social[0].friend_foe = 10;
    apes[0].social[4].first_name[1] = 600;
    apes[0].social[4].friend_foe = 15;
    apes[0].social[9].relationship = 2; // kin without a name is not empty
    apes[0].social[9].friend_foe = 1;
    // The sum is 26 and the division rounds down to 8. The entries left empty still hold 127 but
    // do not count.
    EXPECT_EQ(social_mean_friend_foe(&apes[0]), (10 + 15 + 1) / 3);
    EXPECT_EQ(social_mean_friend_foe(&apes[0]), model::mean_friend_foe(&apes[0]));

    const struct {
        uint8_t type;
        const char* error; // none for a name
    } cases[] = {{0, nullptr},
                 {1, "Unimplemented being group entity type"},
                 {2, "Unimplemented object entity type"},
                 {3, "Unimplemented territory entity type"},
                 {4, "Unimplemented entity type"},
                 {255, "Unimplemented entity type"}};
    for (const auto& c : cases) {
        apes[0].social[4].entity_type = c.type;
        apes[0].social[4].family_name[1] = static_cast<uint16_t>(5 + (13 << 6));
        // The old text shows whether the name is cleared when an entity type has none.
        char text[full_name_bytes] = "untouched";
        error_clear();
        int32_t r = social_entry_name(4, &apes[0], 1, text);
        std::vector<std::string> lines = error_lines();
        if (c.error == nullptr) {
            EXPECT_EQ(r, 0);
            char expected[full_name_bytes];
            name_values_text(expected, 600, static_cast<uint16_t>(5 + (13 << 6)));
            EXPECT_STREQ(text, expected);
            EXPECT_TRUE(lines.empty());
        } else {
            EXPECT_EQ(r, -1) << c.error;
            EXPECT_STREQ(text, "") << c.error;
            ASSERT_EQ(lines.size(), 1u) << c.error;
            EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
        }
    }
}

TEST_F(SocialEdges, MeetingNeedsAdultsForGroomingAndSquabbles) {
    // Older than 30 days: 31 days is adult, 30 is not.  An aggressive adult pair at
    // squabble range with no chance to groom squabbles; the meeting then chats.
    const struct {
        int64_t meeter_age;
        int64_t other_age;
        bool squabbles;
    } cases[] = {{31, 31, true}, {30, 31, false}, {31, 30, false}};
    std::vector<being> pair;
    plain_pair(&pair);
    genome_with(pair[0].genetics, 3,
                [](const uint32_t* g) { return gene_value(g, 26, 18, 20, 15) == 15; });
    // Speed 30 is refused by groom before its draw, and the distance used below is beyond grooming
    // range as well, so each adult pair goes on to the squabble test.
    pair[0].velocity = 30; // too fast to groom
    // A stream of the meeter's that squabbles when both are adults.
    for (uint16_t s = 1;; s++) {
        std::vector<being> trial = pair;
        trial[0].seed[1] = s;
        date_ago(trial[0].date_of_birth, 31);
        date_ago(trial[1].date_of_birth, 31);
        test_group g = group_over(trial, nullptr);
        uint16_t state = 0;
        int32_t speed = 0;
        int32_t energy = 0;
        model::meeting(&trial[0], &trial[1], 1000000, 2, false, &state, &speed, &energy, g.pass);
        if ((state & (social_show_force | social_attack)) != 0) {
            pair[0].seed[1] = s;
            break;
        }
    }
    for (const auto& c : cases) {
        std::vector<being> apes = pair;
        date_ago(apes[0].date_of_birth, c.meeter_age);
        date_ago(apes[1].date_of_birth, c.other_age);
        // Start values that the meeting would not produce by itself make it plain whether speed
        // and energy were written or left alone.
        uint16_t s1 = 1;
        int32_t v1 = 7;
        int32_t e1 = 1234;
        std::string what =
            "ages " + std::to_string(c.meeter_age) + " and " + std::to_string(c.other_age);
        both(
            apes,
            [&](const pass_context& g, being* a) {
                social_meeting(&a[0], &a[1], 1000000, 2, false, &s1, &v1, &e1, g);
                return 0;
            },
            [&](const pass_context& g, being* a) {
                uint16_t s2 = 1;
                int32_t v2 = 7;
                int32_t e2 = 1234;
                model::meeting(&a[0], &a[1], 1000000, 2, false, &s2, &v2, &e2, g);
                // The library's results are in s1, v1 and e1 by now because `both` runs its first
                // callable before its second. Reversing that order would compare against the start
                // values.
                EXPECT_EQ(s1, s2) << "state";
                EXPECT_EQ(v1, v2) << "speed";
                EXPECT_EQ(e1, e2) << "energy";
                return 0;
            },
            what);
        bool squabbled = (s1 & (social_show_force | social_attack)) != 0;
        EXPECT_EQ(squabbled, c.squabbles) << what;
        if (squabbled) {
            // After a squabble the pending values must equal the ape's own record, which holds the
            // costs and perhaps the loser's speed.
            EXPECT_EQ(e1, apes[0].stored_energy) << what;
            EXPECT_EQ(v1, apes[0].velocity) << what;
        } else {
            EXPECT_EQ(e1, 1234) << what;
            EXPECT_EQ(v1, 7) << what;
        }
    }
}

} // namespace
} // namespace kivaro

/*
 * Keeps what an ape knows of others in a fixed graph of entries and updates it at each meeting.
 * `social_meet` finds the other's entry by name or picks one to reuse, turns the owner's attention
 * to it, fills a new one from a first impression, then lets the heart react and stamps the entry
 * with place, date and familiarity. Attention has to move first, because seeding the braincode
 * writes to whichever entry is attended. The graph written is the owner's, so acquaintance on both
 * sides takes a second call with the apes swapped.
 */
#include "sim/entity/social.h"

#include "sim/entity/ape.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/names.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"

#include <bit>
#include <cstring>

namespace kivaro {

namespace {

// Genomes that differ in fewer bits than this are kin.
constexpr int kin_bits = 32;

constexpr int32_t opinion_limit = 16;
constexpr uint16_t familiarity_most = 65535;

// The owner's preference for a trait, 0..15: its gene and what it has learned, evenly.
// `preference` is the male owner's index; a female's is the next one.
int32_t preferred(const being* owner, gene_positions gene, int preference) {
    // The learned byte is cut to its upper four bits to match the gene's scale. Gene 15 with a
    // learned 128 gives (15 + 8) >> 1 = 11, the half being dropped.
    int32_t learned =
        owner->learned_preference[preference + (genome_female(owner->genetics) ? 1 : 0)];
    return (gene_value(owner->genetics, gene) + (learned >> 4)) >> 1;
}

// 3 for the preferred value, 2 and 1 one and two steps off, else 0.
int32_t nearness(int32_t trait, int32_t preference) {
    int32_t off = trait - preference;
    off = off < 0 ? -off : off;
    // A trait of 7 against a preference of 9 is two steps off and gives 1; three steps off gives
    // 0.
    return off <= 2 ? 3 - off : 0;
}

// The caller subtracts this term, so the signs are reversed: a stranger costs one point of liking,
// while kin add the owner's gene value, 10 points for a gene of 10.
int32_t kin_term(const being* owner, const being* other) {
    if (genome_differing_bits(owner->genetics, other->genetics) >= kin_bits) {
        return 1;
    }
    return -gene_value(owner->genetics, gene_kin_liking);
}

// A preference of 12 or more favours a taller ape, 8 to 11 a shorter one, and below 8 height does
// not count. Equal heights give 0 in every case.
int32_t height_term(const being* owner, const being* other) {
    int32_t p = preferred(owner, gene_height_preference, preference_mate_height_male);
    if (p >= 12) {
        return other->height > owner->height ? 1 : 0;
    }
    if (p >= 8) {
        return other->height < owner->height ? 1 : 0;
    }
    return 0;
}

// Works like the height term but with a lower middle band: 12 or more favours the leaner ape, 7 to
// 11 the fatter one, and below 7 neither.
int32_t frame_term(const being* owner, const being* other) {
    int32_t p = preferred(owner, gene_frame_preference, preference_mate_frame_male);
    if (p >= 12) {
        return body_fat(other) < body_fat(owner) ? 1 : 0;
    }
    if (p >= 7) {
        return body_fat(other) > body_fat(owner) ? 1 : 0;
    }
    return 0;
}

int32_t opinion_of(const episodic_memory_entry& memory, int party, uint16_t first,
                   uint16_t family) {
    // Only the sign of the affect counts, not its strength; a neutral memory adds nothing.
    int32_t s = memory.affect > episodic_affect_neutral
                    ? 1
                    : (memory.affect < episodic_affect_neutral ? -1 : 0);
    bool first_match = memory.first_name[party] == first;
    bool family_match = memory.family_name[party] == family;
    int32_t total = 0;
    if (first_match) {
        total += s;
    }
    if (family_match) {
        total += s;
    }
    // A full match adds to the two partial ones, making 1 + 1 + 2 = 4 points, against 1 for an ape
    // that shares just the family name.
    if (first_match && family_match) {
        total += 2 * s;
    }
    return total;
}

// A new entry names `other` as the owner knows it, with a first liking and a braincode.
void social_enter(being* owner, being* other, social_graph_entry& entry) {
    entry.entity_type = 0;
    // Whatever the entry held before belonged to another ape, its kinship too.
    entry.relationship = 0;
    entry.first_name[0] = ape_first_name_code(owner);
    entry.family_name[0] = ape_family_name_code(owner);
    entry.first_name[1] = ape_first_name_code(other);
    entry.family_name[1] = ape_family_name_code(other);
    entry.attraction = 0;
    social_impression t = social_first_impression(owner, other);
    int32_t liking =
        social_neutral - t.kin + t.frame + t.pigmentation + t.hair + t.height + t.opinion;
    // Clamped before the cast, since a negative sum or one above 255 would wrap in the byte.
    entry.friend_foe = static_cast<uint8_t>(liking < 0 ? 0 : (liking > 255 ? 255 : liking));
    // Relies on `attention[0]` already pointing at this entry, as `social_meet` arranges;
    // otherwise another entry's braincode would be overwritten.
    social_seed_braincode(owner, entry.friend_foe);
}

} // namespace

// --- lookups ---

bool social_entry_empty(const social_graph_entry* entry) {
    // An entry without names still counts as used when its relationship code is above self, so
    // kinship alone keeps it from being reused.
    return entry->first_name[1] == 0 && entry->family_name[1] == 0 &&
           entry->relationship <= social_relationship_self;
}

// Gives the lowest matching index. A code that several apes can share, such as sister, needs a
// loop of its own, as `link_siblings` does for children.
int32_t social_find_relationship(const being* ape, uint8_t relationship) {
    for (int32_t i = social_first_ape; i <= social_last_ape; i++) {
        if (ape->social[i].relationship == relationship) {
            return i;
        }
    }
    return -1;
}

int32_t social_find_entry(const being* owner, const being* other) {
    uint16_t first = ape_first_name_code(other);
    uint16_t family = ape_family_name_code(other);
    for (int32_t i = social_first_ape; i <= social_last_ape; i++) {
        const social_graph_entry& entry = owner->social[i];
        // Without the empty test, an ape whose name values are both 0 would match an unused entry.
        if (social_entry_empty(&entry) || entry.entity_type != 0) {
            continue;
        }
        if (entry.first_name[1] == first && entry.family_name[1] == family) {
            return i;
        }
    }
    return -1;
}

// Empty entries go first. Failing that, the least familiar entry that is neither kin nor recently
// dated is offered for reuse, and -1 is returned when none qualifies, as in a graph full of kin.
int32_t social_free_entry(const being* owner, const ape_array& apes) {
    for (int32_t i = social_first_ape; i <= social_last_ape; i++) {
        if (social_entry_empty(&owner->social[i])) {
            return i;
        }
    }
    // Without a land today is 0, so an entry with a positive date does not look stale and just the
    // undated ones can be reused.
    int64_t today = apes.land != nullptr ? land_days(apes.land->date) : 0;
    int32_t best = -1;
    for (int32_t i = social_first_ape; i <= social_last_ape; i++) {
        const social_graph_entry& entry = owner->social[i];
        if (entry.relationship >= social_kin_first && entry.relationship <= social_kin_last) {
            continue;
        }
        int64_t dated = land_days(entry.date);
        if (dated != 0 && today - dated < social_stale_days) {
            continue;
        }
        // Strictly less, so the first of equals wins: familiarities 5, 2 and 2 pick the second
        // entry.
        if (best < 0 || entry.familiarity < owner->social[best].familiarity) {
            best = i;
        }
    }
    return best;
}

int32_t social_mean_friend_foe(const being* owner) {
    int32_t sum = 0;
    int32_t count = 0;
    for (const social_graph_entry& entry : owner->social) {
        if (!social_entry_empty(&entry)) {
            sum += entry.friend_foe;
            count++;
        }
    }
    // An empty graph gives the neutral value, which also avoids a division by zero.
    return count == 0 ? social_neutral : sum / count;
}

int32_t social_opinion(const being* owner, const being* other) {
    uint16_t first = ape_first_name_code(other);
    uint16_t family = ape_family_name_code(other);
    int32_t total = 0;
    // Both parties of each memory are compared, as the other ape may stand on either side. Five
    // pleasant memories that name it fully on one side sum to 20, which the limit cuts to 16.
    for (const episodic_memory_entry& memory : owner->episodic) {
        total += opinion_of(memory, 0, first, family);
        total += opinion_of(memory, 1, first, family);
    }
    return total < -opinion_limit ? -opinion_limit
                                  : (total > opinion_limit ? opinion_limit : total);
}

void social_seed_braincode(being* owner, int32_t value) {
    // A stored attention byte may lie outside the graph; it is reduced at use.
    int32_t attended = owner->attention[0] % social_size;
    // Entry 0 is the fallback donor: when no other entry is in use, its braincode is copied as it
    // stands.
    int32_t donor = 0;
    int32_t nearest = -1;
    for (int32_t i = 0; i < social_size; i++) {
        const social_graph_entry& entry = owner->social[i];
        if (i == attended || social_entry_empty(&entry)) {
            continue;
        }
        int32_t off = entry.friend_foe - value;
        off = off < 0 ? -off : off;
        if (nearest < 0 || off < nearest) {
            donor = i;
            nearest = off;
        }
    }
    // Equal when entry 0 is attended and nothing else is in use; skipping the copy then avoids a
    // `memcpy` onto itself.
    if (donor != attended) {
        std::memcpy(owner->social[attended].braincode, owner->social[donor].braincode,
                    braincode_bytes);
    }
}

// --- first impressions ---

social_impression social_first_impression(const being* owner, const being* other) {
    // Kin is 1 or the negated gene value, frame and height 0 or 1, pigmentation and hair 0 to 3,
    // opinion -16 to 16. Nothing is written to either ape.
    social_impression t{};
    t.kin = kin_term(owner, other);
    t.frame = frame_term(owner, other);
    t.pigmentation =
        nearness(gene_pigmentation(other->genetics),
                 preferred(owner, gene_pigmentation_preference, preference_mate_pigment_male));
    t.hair = nearness(gene_hair_length(other->genetics),
                      preferred(owner, gene_hair_preference, preference_mate_hair_male));
    t.height = height_term(owner, other);
    t.opinion = social_opinion(owner, other);
    return t;
}

// --- meeting ---

int32_t social_meet(being* owner, being* other, const pass_context& pass, bool no_location) {
    if (owner == nullptr || other == nullptr) {
        return -1;
    }
    // Contact comes before the search for an entry, so it takes place even when the graph has no
    // room and the meeting goes unrecorded.
    immune_contact(0, owner, other);
    uint16_t familiarity = 0;
    int32_t i = social_find_entry(owner, other);
    bool known = i >= social_first_ape;
    if (known) {
        familiarity = owner->social[i].familiarity;
    } else {
        // Familiarity stays 0 on this path, so a reused entry restarts at 1 below and does not
        // inherit the count of the ape it held before.
        i = social_free_entry(owner, pass.apes);
        if (i < social_first_ape) {
            return i;
        }
    }
    owner->attention[0] = static_cast<uint8_t>(i);
    social_graph_entry& entry = owner->social[i];
    if (!known) {
        social_enter(owner, other, entry);
    }

    const land* l = pass.apes.land;
    if (l != nullptr) {
        // An ape liked above the owner's average calms the heart, any other excites it. The
        // average includes this entry, so when it is the sole one in use it equals the mean and
        // the level is 10.
        heart_activity(owner, l, entry.friend_foe > social_mean_friend_foe(owner) ? -1 : 10);
    }
    if (no_location) {
        entry.location[0] = 0;
        entry.location[1] = 0;
    } else {
        entry.location[0] = owner->location[0];
        entry.location[1] = owner->location[1];
    }
    entry.belief = other->macro_state;
    if (l != nullptr) {
        entry.date[0] = l->date[0];
        entry.date[1] = l->date[1];
    }
    // Stops at 65535; one more step would wrap to 0 and make the best-known ape look like the
    // first to be replaced.
    if (familiarity < familiarity_most) {
        entry.familiarity = static_cast<uint16_t>(familiarity + 1);
    }
    // Liking grows by one with each meeting up to 255. It is raised after the heart has reacted,
    // so the gain first counts at the next meeting.
    if (entry.friend_foe < 255) {
        entry.friend_foe++;
    }
    return i;
}

// --- naming ---

int32_t social_entry_name(int32_t entry, const being* owner, int32_t party, char* text) {
    // Cleared before the checks, so `text` is an empty string on each error return; it must have
    // room for at least one byte.
    text[0] = 0;
    if (entry < 0 || entry >= social_size) {
        return -1;
    }
    const social_graph_entry& e = owner->social[entry];
    // Party 0 is the owner's own name as stored in the entry; any other value selects the ape met.
    int side = party == 0 ? 0 : 1;
    switch (e.entity_type) {
    case 0:
        name_values_text(text, e.first_name[side], e.family_name[side]);
        return 0;
    case 1:
        return KIVARO_ERROR("Unimplemented being group entity type");
    case 2:
        return KIVARO_ERROR("Unimplemented object entity type");
    case 3:
        return KIVARO_ERROR("Unimplemented territory entity type");
    default:
        return KIVARO_ERROR("Unimplemented entity type");
    }
}

} // namespace kivaro

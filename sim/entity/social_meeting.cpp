// What two apes do when they meet: grooming, squabbles, courtship and conception, and
// the meeting sequence that strings them together for the being cycle.
#include "sim/entity/social.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/entity/body.h"
#include "sim/entity/chat.h"
#include "sim/entity/drives.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/names.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kivaro {

namespace {

// Contact kinds of a passed infection.
constexpr uint8_t contact_courtship = 2;
constexpr uint8_t contact_grooming = 3;

constexpr int32_t affect_groom = 100;
constexpr int32_t affect_hit = 1000;
constexpr int32_t affect_mating = 1000; // for each step of the pleasure-of-mating gene

constexpr uint8_t groomer_velocity_limit = 30;
constexpr int groom_choices = 4; // new body parts tried past groomed ones
constexpr uint8_t parasites_groomed_off = 2;

constexpr uint8_t squabble_liking_loss = 20;
constexpr uint8_t squabble_honor = 10;
constexpr int32_t show_force_cost = 200;
constexpr int32_t fight_cost = 500;
constexpr uint8_t flee_velocity = 20;

constexpr uint8_t courting_drive = 100;    // both sex drives above this
constexpr uint8_t attraction_courting = 2; // above this courtship may go further
constexpr int32_t attraction_step_limit = 8;

// The comparison is strict: an ape born on day 100 is not yet adult on day 130 and becomes so on
// day 131.
bool adult(const being* ape, int64_t today) {
    return land_days(ape->date_of_birth) + social_adult_days < today;
}

// The most parasites an ape's hair holds.
int32_t parasite_room(const being* ape) {
    // The room grows with the hair gene: a value of 8 gives 2040 >> 4 = 127. A value of 0 gives no
    // room, so such an ape neither breeds parasites nor takes them from another.
    return (gene_hair_length(ape->genetics) * 255) >> 4;
}

// Turns `ape` along the vector from `from` to `to`.
void turn_along(being* ape, const being* from, const being* to) {
    int32_t vector[2] = {int32_t{to->location[0]} - from->location[0],
                         int32_t{to->location[1]} - from->location[1]};
    ape->direction_facing = math_turn_towards(vector, ape->direction_facing);
}

// Both apes take (or make) an entry for each other; `change` runs on the two entries only
// when both have one.
template <typename change_entries>
void meet_both(being* first, being* second, const pass_context& pass, change_entries change) {
    // The first ape's entry is already found or made when the second ape's graph turns out to be
    // full, so one side may remember the meeting while neither liking changes. A negative index
    // must not reach `social`, hence both checks before `change`.
    int32_t i = social_meet(first, second, pass, false);
    if (i < 0) {
        return;
    }
    int32_t j = social_meet(second, first, pass, false);
    if (j < 0) {
        return;
    }
    change(first->social[i], second->social[j]);
}

// The body part of `other` the groomer tends: the one it attends to, unless that is
// groomed already, then up to four drawn in its place.
uint32_t groomed_part(being* groomer, const being* other) {
    // A stored attention byte may lie outside the body; it is reduced at use.
    uint32_t part = groomer->attention[2] % inventory_size;
    // Numbers are drawn only while the candidate is groomed, so zero to four leave the groomer's
    // seed. The fourth draw is taken as it comes, even when that part is groomed too.
    for (int choices = 0;
         (other->inventory[part] & inventory_groomed) != 0 && choices < groom_choices; choices++) {
        part = math_random(groomer->seed) % inventory_size;
    }
    return part;
}

} // namespace

// --- interactions ---

bool social_groom(being* meeter, being* other, uint32_t distance, uint8_t awake_level,
                  uint16_t familiarity, const pass_context& pass) {
    // Breeding, energy cost and passing on come before the tests for sleep, range and speed, so
    // they also happen on calls that end without grooming. With 100 parasites one more appears
    // when a draw of 0..65535 is below 6000, about one call in eleven; at the hair's limit nothing
    // is drawn.
    if (meeter->parasites < parasite_room(meeter)) {
        uint16_t r = math_random(meeter->seed);
        if (r < meeter->parasites * 10 + 5000) {
            meeter->parasites++;
        }
    }
    ape_energy_lose(meeter, meeter->parasites);
    // The other ape must have strictly fewer, so the meeter has at least one to give and neither
    // counter can wrap. With 5 against 4 the two counts change places.
    if (distance < social_close_range && other->parasites < parasite_room(other) &&
        other->parasites < meeter->parasites) {
        other->parasites++;
        meeter->parasites--;
    }
    if (awake_level == awake_asleep || distance >= social_close_range ||
        meeter->velocity >= groomer_velocity_limit) {
        return false;
    }

    int32_t r = math_random(meeter->seed) & 16383;
    int32_t known = familiarity < 16 ? familiarity : 16;
    int32_t learned =
        meeter
            ->learned_preference[preference_groom_male + (genome_female(other->genetics) ? 1 : 0)];
    // The gene and a sixteenth of the learned preference for the other's sex are averaged. The
    // threshold starts at 10000 of 16384, so about 61 in 100 draws pass even with p = 0; p = 8,
    // honor 9 and familiarity 16 give (8 * 10 * 17 * 5 + 5000) * 2 = 23600, above the highest
    // draw.
    int32_t p = (gene_value(meeter->genetics, gene_grooming) + (learned >> 4)) >> 1;
    if (r >= (p * (other->honor + 1) * (known + 1) * 5 + 5000) * 2) {
        return false;
    }

    immune_contact(contact_grooming, meeter, other);
    immune_contact(contact_grooming, other, meeter);
    uint32_t part = groomed_part(meeter, other);
    // The groomed mark replaces a wound; a part without a wound keeps the value it holds.
    if ((other->inventory[part] & inventory_wound) != 0) {
        other->inventory[part] = inventory_groomed;
    }
    meeter->attention[2] = static_cast<uint8_t>(part);
    episodic_store_social(meeter, other, pass, event_groom, affect_groom,
                          static_cast<uint16_t>(part));
    episodic_store_social(other, meeter, pass, event_groomed_by, affect_groom,
                          static_cast<uint16_t>(part));
    meet_both(meeter, other, pass, [](social_graph_entry& a, social_graph_entry& b) {
        for (social_graph_entry* e : {&a, &b}) {
            if (e->friend_foe < 255) {
                e->friend_foe++;
            }
        }
    });
    // Honor passes from the groomed ape to the groomer, but each end stops at its own limit: a
    // groomer at 255 gains nothing while the other still loses one.
    if (meeter->honor < 255) {
        meeter->honor++;
    }
    if (other->honor > 0) {
        other->honor--;
    }
    other->parasites = static_cast<uint8_t>(
        other->parasites > parasites_groomed_off ? other->parasites - parasites_groomed_off : 0);
    return true;
}

uint16_t social_squabble(being* meeter, being* other, uint32_t distance, uint8_t sex,
                         const pass_context& pass) {
    uint16_t own_family = ape_family_name_code(meeter);
    uint16_t other_family = ape_family_name_code(other);
    // The indices are compared pairwise, a with a and b with b. One match ends the call before the
    // meeter has turned or drawn a number.
    if (family_index_a(own_family) == family_index_a(other_family) ||
        family_index_b(own_family) == family_index_b(other_family)) {
        return 0;
    }
    // This turn is towards the other ape, and it stays even when the draw below finds no squabble.
    turn_along(meeter, meeter, other);
    int32_t aggression = gene_value(meeter->genetics, gene_aggression);
    // With a non-zero nucleotide the gene counts an eighth: 15 becomes 1, and values below 8
    // become 0, which makes the threshold 0 and a squabble impossible.
    if (sex != 0) {
        aggression >>= 3;
    }
    uint16_t chance = math_random(meeter->seed);
    // Honor raises the odds: honor 100 and aggression 4 give 5096 * 4 = 20384 against a draw of
    // 0..65535, about 31 in 100.
    if (chance >= (meeter->honor * 10 + 4096) * aggression) {
        return 0;
    }

    // Each side's strength is its energy times a draw of 0..7, the meeter's drawn first.
    uint16_t r1 = math_random(meeter->seed);
    uint16_t r2 = math_random(meeter->seed);
    // A tie goes to the meeter, two zero draws included. Draws of 3 and 2 with energies 1000 and
    // 1600 give 3000 against 3200, so the other ape wins in spite of its lower draw.
    bool other_wins = (r1 & 7) * meeter->stored_energy < (r2 & 7) * other->stored_energy;
    being* winner = other_wins ? other : meeter;
    being* loser = other_wins ? meeter : other;

    meet_both(winner, loser, pass, [](social_graph_entry& a, social_graph_entry& b) {
        for (social_graph_entry* e : {&a, &b}) {
            // The loss is taken whole or not at all, which keeps the byte from wrapping: 21 falls
            // to 1, while 20 stays 20.
            if (e->friend_foe > squabble_liking_loss) {
                e->friend_foe = static_cast<uint8_t>(e->friend_foe - squabble_liking_loss);
            }
        }
    });
    // The honor steps are whole as well: a winner at 244 rises to 254 and one at 245 stays; a
    // loser at 11 falls to 1 and one at 10 stays.
    if (winner->honor < 255 - squabble_honor) {
        winner->honor = static_cast<uint8_t>(winner->honor + squabble_honor);
    }
    if (loser->honor > squabble_honor) {
        loser->honor = static_cast<uint8_t>(loser->honor - squabble_honor);
    }

    // The winner draws where it strikes: this may be the other ape's stream.
    uint32_t part = math_random(winner->seed) % inventory_size;
    uint16_t result = 0;
    if (distance > social_contact_range) {
        loser->inventory[part] = 0;
        ape_energy_lose(winner, show_force_cost);
        ape_energy_lose(loser, show_force_cost);
        result = social_show_force;
    } else {
        loser->inventory[part] = inventory_wound;
        ape_energy_lose(winner, fight_cost);
        ape_energy_lose(loser, fight_cost);
        // After a fight the winner has at least the loser's honor. From 50 against 90 the steps
        // above make 60 and 80, and the swap leaves the winner 80 and the loser 60.
        if (winner->honor < loser->honor) {
            std::swap(winner->honor, loser->honor);
        }
        result = social_attack;
    }
    episodic_store_social(winner, loser, pass, event_hit, affect_hit, static_cast<uint16_t>(part));
    episodic_store_social(loser, winner, pass, event_hit_by, -affect_hit,
                          static_cast<uint16_t>(part));
    // The vector runs from winner to loser, so the loser faces away before it gets its flight
    // velocity.
    turn_along(loser, winner, loser);
    loser->velocity = flee_velocity;
    return result;
}

int32_t social_court(being* meeter, being* other, int32_t entry, uint32_t distance,
                     const pass_context& pass) {
    if (entry < 0 || entry >= social_size) {
        return 0;
    }
    // Both drives must exceed the threshold before a number is drawn, so a pair that is not ready
    // leaves the meeter's seed untouched.
    if (meeter->drives[drive_sex] <= courting_drive || other->drives[drive_sex] <= courting_drive) {
        return 0;
    }
    social_graph_entry& known = meeter->social[entry];
    int32_t change = 0;
    uint16_t r = math_random(meeter->seed);
    // At least 32000 of 65536 draws pass. A gene value of 8 and honor 100 in the other ape add
    // 9600, making 41600, about 63 in 100. A failed draw keeps `change` at 0 and the attraction as
    // it was.
    if (r < gene_value(meeter->genetics, gene_courtship) * other->honor * 12 + 32000) {
        social_impression t = social_first_impression(meeter, other);
        // Here kinship counts for the other ape, not against it.
        int32_t terms = t.frame + t.pigmentation + t.hair + t.height + t.kin + t.opinion;
        if (known.attraction > attraction_courting) {
            change = terms + 2;
            if (distance < social_close_range) {
                immune_contact(contact_courtship, meeter, other);
                immune_contact(contact_courtship, other, meeter);
                bool pregnant =
                    meeter->date_of_conception[0] != 0 || meeter->date_of_conception[1] != 0;
                // Conception belongs to a female meeter: when the male is the meeter, the call can
                // move his attraction but starts no pregnancy in the other ape.
                if (genome_female(meeter->genetics) &&
                    nucleotide(other->genetics, 0) != nucleotide(meeter->genetics, 0) &&
                    !pregnant) {
                    social_conceive(meeter, other, pass);
                }
            }
        } else {
            change = terms;
        }
    }
    int32_t a = known.attraction;
    if (change > 0) {
        // A strong pull (8 or more) leaves the attraction where it is.
        if (change < attraction_step_limit && a < 255 - change) {
            a += change;
        }
    } else {
        // A fall stops at 0: with a change of -5, an attraction of 10 becomes 5 and one of 3
        // becomes 0.
        a = a > -change ? a + change : 0;
    }
    known.attraction = static_cast<uint8_t>(a);
    return 0;
}

void social_conceive(being* mother, being* father, const pass_context& pass) {
    if (mother == nullptr || father == nullptr) {
        return;
    }
    uint32_t child[genome_words] = {};
    genome_conceive(mother->seed, pass.apes.beings, pass.apes.num, child, mother->genetics,
                    father->genetics);
    std::memcpy(mother->fetal_genetics, child, sizeof child);
    if (pass.apes.land != nullptr) {
        // social_court reads a non-zero date word as a pregnancy, and that is what keeps a second
        // conception from replacing the fetal genome.
        mother->date_of_conception[0] = pass.apes.land->date[0];
        mother->date_of_conception[1] = pass.apes.land->date[1];
    }
    mother->father_name[0] = ape_first_name_code(father);
    mother->father_name[1] = ape_family_name_code(father);
    lineage_conceived(pass, mother, father);
    // The child takes the span of both parents: 3..5 and 2..7 give 2..7.
    mother->child_generation_min = std::min(mother->generation_min, father->generation_min);
    mother->child_generation_max = std::max(mother->generation_max, father->generation_max);
    for (being* parent : {mother, father}) {
        // A drive of 0 lies below the courting threshold, so neither parent courts again until it
        // has climbed past 100.
        parent->drives[drive_sex] = 0;
        parent->goal[0] = goal_none;
    }
    episodic_store_social(mother, father, pass, event_mate,
                          gene_value(mother->genetics, gene_mating_pleasure) * affect_mating, 0);
    episodic_store_social(father, mother, pass, event_mate,
                          gene_value(father->genetics, gene_mating_pleasure) * affect_mating, 0);
}

// --- the meeting sequence ---

void social_meeting(being* meeter, being* other, uint32_t distance, uint8_t awake_level,
                    bool courtship, uint16_t* state, int32_t* speed, int32_t* energy,
                    const pass_context& pass) {
    if (meeter == nullptr || other == nullptr || pass.apes.land == nullptr) {
        return;
    }
    bool in_range = distance < social_meeting_range;
    int32_t entry = in_range ? social_meet(meeter, other, pass, false) : -1;
    // The vector runs from the other ape to the meeter, so the meeter turns away.
    turn_along(meeter, other, meeter);

    int64_t today = land_days(pass.apes.land->date);
    if (adult(meeter, today)) {
        uint16_t familiarity = entry < 0 ? 0 : meeter->social[entry].familiarity;
        // The call is made at any distance, because the meeter's parasites breed and feed inside
        // it. A groom rules out a squabble in the same meeting.
        if (social_groom(meeter, other, distance, awake_level, familiarity, pass)) {
            *state |= state_grooming;
            *speed = 0;
            other->velocity = 0;
        } else if (distance < social_squabble_range && adult(other, today)) {
            uint16_t result =
                social_squabble(meeter, other, distance, nucleotide(meeter->genetics, 0), pass);
            if (result != 0) {
                *state |= result;
                *speed = meeter->velocity;
                *energy = meeter->stored_energy;
            }
        }
    }

    if (!in_range || entry < 0) {
        return;
    }
    // Courtship comes before the chat, so social_chat finds the attraction already moved.
    if (courtship) {
        social_court(meeter, other, entry, distance, pass);
    }
    *state |= social_chat(meeter, other, entry, pass);
}

} // namespace kivaro

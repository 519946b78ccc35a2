/*
 * Moves one ape at a time through pregnancy, birth and suckling. `pregnancy_step` first clears an
 * expired pregnancy; then an ape that is awake and out of the water gives birth, carries a newborn
 * or reports its unborn child's mass, and a young one may suckle. Mother and child hold no
 * pointers to each other: each is found again by comparing genomes across the array. Other kin are
 * found by name, through the social graphs or the father's name kept in the mother's record, so a
 * relative that no lookup finds gets no link.
 */
#include "sim/entity/reproduction.h"

#include "sim/entity/ape.h"
#include "sim/entity/body.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/social.h"
#include "sim/kivaro/math.h"

#include <bit>
#include <cstring>

namespace kivaro {

namespace {

// Affects of the family episodes.
constexpr int32_t affect_birth = 850;
constexpr int32_t affect_carry = 600;
constexpr int32_t affect_suckle = 500;

// Bits in which two genomes agree, 0..128.
int32_t equal_bits(const uint32_t* a, const uint32_t* b) {
    return 32 * genome_words - genome_differing_bits(a, b);
}

// `owner` enters `other` in its graph as `relationship`; the meeting draws on the owner's
// stream whether or not the graph has room.
void record_kin(const pass_context& pass, being* owner, being* other, uint8_t relationship) {
    // Passing true stores location 0, 0 in place of a meeting place. A pair already acquainted
    // keeps its entry and has just the relationship code replaced, though each further call still
    // raises familiarity and liking by one, up to their limits.
    int32_t i = social_meet(owner, other, pass, true);
    if (i != -1) {
        owner->social[i].relationship = relationship;
    }
}

// The living ape that entry `i` of `owner` names, or none.
being* entry_ape(const being* owner, int32_t i, const pass_context& pass) {
    if (i < 0) {
        return nullptr;
    }
    const social_graph_entry& entry = owner->social[i];
    // Side 1 of an entry names the ape it is about, side 0 its owner. The lookup takes the family
    // value before the first-name value.
    return ape_find_by_name(entry.family_name[1], entry.first_name[1], pass);
}

// Mother, father and the four grandparents, in that order; any may be none.
void find_relatives(const pass_context& pass, being* mother, being** relatives) {
    relatives[0] = mother;
    // The father comes from the name values kept in the mother's record, not from her graph. Index
    // 1 is passed as the family value and index 0 as the first-name value.
    relatives[1] = ape_find_by_name(mother->father_name[1], mother->father_name[0], pass);
    for (int parent = 0; parent < 2; parent++) {
        for (int i = 0; i < 2; i++) {
            being* found = nullptr;
            if (relatives[parent] != nullptr) {
                // Adding `i` steps from `kin_mother` to `kin_father`, so the mother's parents land
                // in slots 2 and 3 and the father's in 4 and 5. The tables in `link_family` depend
                // on this layout.
                int32_t entry = social_find_relationship(relatives[parent],
                                                         static_cast<uint8_t>(kin_mother + i));
                found = entry_ape(relatives[parent], entry, pass);
            }
            relatives[2 + 2 * parent + i] = found;
        }
    }
}

// Siblings are read from the parent's own graph, so this has to run before the newborn is entered
// there as a child. A sibling listed by both parents is met twice, once through each, and the
// second meeting reuses the entry if the first found room.
void link_siblings(const pass_context& pass, being* parent, being* newborn) {
    uint8_t as_sibling = genome_female(newborn->genetics) ? kin_sister : kin_brother;
    for (int32_t i = social_first_ape; i <= social_last_ape; i++) {
        uint8_t relationship = parent->social[i].relationship;
        if (relationship != kin_son && relationship != kin_daughter) {
            continue;
        }
        being* sibling = entry_ape(parent, i, pass);
        if (sibling == nullptr) {
            continue;
        }
        // The parent's code for the sibling is translated: a son becomes the newborn's brother, a
        // daughter its sister.
        record_kin(pass, newborn, sibling, relationship == kin_son ? kin_brother : kin_sister);
        record_kin(pass, sibling, newborn, as_sibling);
    }
}

void give_birth(const pass_context& pass, being* mother) {
    // With `max` at 10, births stop once `num` is 9, so a birth never takes the last slot.
    if (pass.apes.num + 1 >= pass.apes.max) {
        return;
    }
    being* newborn = &pass.apes.beings[pass.apes.num];
    // A failed creation leaves `num` as it was, so the same slot serves the next birth.
    if (ape_create(newborn, mother, pass.apes.land, pass.apes.beings, pass.apes.num, nullptr) !=
        0) {
        return;
    }
    ape_place_moved(pass, newborn);
    lineage_birth(pass, pass.apes.num, mother);
    episodic_store_family(mother, newborn, pass, event_birth, affect_birth);
    link_family(pass, mother, newborn);
    // Raised last: until here the newborn lies beyond loops bounded by `num`, such as
    // `find_newborn` and `find_mother`.
    pass.apes.num++;
}

void carry(const pass_context& pass, being* mother, being* newborn) {
    uint16_t* inventory = mother->inventory;
    // Both places are checked because suckling moves the child to the front; without that, a child
    // held there would be marked on the back as well.
    if (((inventory[body_front] | inventory[body_back]) & inventory_child) == 0) {
        inventory[body_back] |= inventory_child;
        mother->attention[2] = body_back;
    }
    newborn->location[0] = mother->location[0];
    newborn->location[1] = mother->location[1];
    ape_place_moved(pass, newborn);
    episodic_store_family(mother, newborn, pass, event_carry, affect_carry);
    episodic_store_family(newborn, mother, pass, event_carried_by, affect_carry);
}

// True when the child drank.
bool suckle(const pass_context& pass, being* child, being* mother, uint16_t state,
            int32_t* energy) {
    // The turn comes before the tests, so a child that is not hungry or is too far away still
    // faces its mother.
    int32_t vector[2] = {mother->location[0] - child->location[0],
                         mother->location[1] - child->location[1]};
    child->direction_facing = math_turn_towards(vector, child->direction_facing);
    // Widened before squaring: an offset of 50000 squares to 2500000000, which no longer fits in
    // an int32.
    int64_t dx = vector[0];
    int64_t dy = vector[1];
    if ((state & state_hungry) == 0 || dx * dx + dy * dy >= social_close_range) {
        return false;
    }
    // The child moves from back to front before the energy test, so a mother too low on energy
    // holds it in front without feeding it.
    mother->inventory[body_back] &= static_cast<uint16_t>(~inventory_child);
    mother->inventory[body_front] |= inventory_child;
    mother->attention[2] = body_front;
    mother->inventory[body_front] &= static_cast<uint16_t>(~inventory_groomed);
    // Passing this test also guarantees that taking 2 from the unsigned 16-bit energy below cannot
    // wrap.
    if (mother->stored_energy <= suckling_mother_energy) {
        return false;
    }
    milk_transfer(child, pass.apes.land, mother);
    *energy += 2;
    mother->stored_energy = static_cast<uint16_t>(mother->stored_energy - 2);
    // The mother's antibody counts and shapes replace the child's instead of being merged with
    // them. The two arrays are copied together so that each count stays with its shape.
    std::memcpy(child->immune_system + immune_antibody_count,
                mother->immune_system + immune_antibody_count, immune_antibodies);
    std::memcpy(child->immune_system + immune_antibody_shape,
                mother->immune_system + immune_antibody_shape, immune_antibodies);
    episodic_store_family(mother, child, pass, event_suckle, affect_suckle);
    episodic_store_family(child, mother, pass, event_suckled_by, affect_suckle);
    return true;
}

} // namespace

pregnancy_outcome pregnancy_step(const pass_context& pass, being* ape, uint16_t state,
                                 int32_t* energy) {
    pregnancy_outcome outcome{0, false, false};
    const land* l = pass.apes.land;
    if (l == nullptr) {
        return outcome;
    }
    int64_t today = land_days(l->date);
    // A conception on day 10 is kept through day 16 and cleared on day 17. This runs before the
    // awake test, so the pregnancy of a sleeping or swimming ape expires too.
    if (land_days(ape->date_of_conception) != 0 &&
        land_days(ape->date_of_conception) + pregnancy_over_days < today) {
        ape->date_of_conception[0] = 0;
        ape->date_of_conception[1] = 0;
    }
    // One comparison asks for two things: the awake bit set and the swimming bit clear. An ape
    // that fails it returns mass 0.
    if ((state & (state_awake | state_swimming)) != state_awake) {
        return outcome;
    }
    // Read after the clearing above: a pregnancy that just ended gives no birth.
    int64_t conceived = land_days(ape->date_of_conception);
    if (conceived != 0) {
        // Conceived on day 10, the child is due from day 12, and a newborn found is carried on
        // days 12 and 13. The cycle of the birth itself reports mass 0 and no carrying.
        if (conceived + pregnancy_due_days < today) {
            being* newborn = find_newborn(pass.apes, ape->genetics);
            if (newborn == nullptr) {
                give_birth(pass, ape);
            } else if (today < conceived + pregnancy_carried_days) {
                carry(pass, ape, newborn);
                outcome.mass = newborn->mass;
                outcome.carrying = true;
            }
        } else {
            // The mass grows by 100 a day: 0 on the day of conception and 100 on the next, the
            // last day before the birth is due.
            outcome.mass = static_cast<int32_t>((today - conceived) * 100);
        }
    }
    // Separate from the pregnancy branch and open to either sex; an ape born on day 20 looks for
    // its mother through day 33.
    if (today - land_days(ape->date_of_birth) < suckling_days) {
        being* mother = find_mother(pass.apes, ape);
        if (mother != nullptr) {
            outcome.suckled = suckle(pass, ape, mother, state, energy);
        }
    }
    return outcome;
}

// Needs a land, which `pregnancy_step` has checked before it calls.
being* find_newborn(const ape_array& apes, const uint32_t* genome) {
    int64_t today = land_days(apes.land->date);
    being* found = nullptr;
    int32_t best = 0;
    for (uint32_t i = 0; i < apes.num; i++) {
        being* ape = &apes.beings[i];
        // An ape born on day 12 still counts on day 14 and drops out on day 15.
        if (today - land_days(ape->date_of_birth) >= newborn_days) {
            continue;
        }
        int32_t score = equal_bits(ape->genetics, genome);
        if (score > best) {
            found = ape;
            best = score;
        }
    }
    return found;
}

being* find_mother(const ape_array& apes, const being* young) {
    int64_t young_birth = land_days(young->date_of_birth);
    being* found = nullptr;
    int32_t best = mother_least_equal_bits;
    for (uint32_t i = 0; i < apes.num; i++) {
        being* ape = &apes.beings[i];
        // The age gap is strict: for a child born on day 100, a female born on day 69 qualifies
        // and one born on day 70 does not.
        if (ape == young || !genome_female(ape->genetics) ||
            land_days(ape->date_of_birth) + mother_older_days >= young_birth) {
            continue;
        }
        int32_t score = equal_bits(ape->genetics, young->genetics);
        // Starting at the threshold makes one comparison do both jobs: a genome sharing 48 bits is
        // refused, one sharing 49 becomes the candidate, and later ones must beat it.
        if (score > best) {
            found = ape;
            best = score;
        }
    }
    return found;
}

void link_family(const pass_context& pass, being* mother, being* newborn) {
    being* relatives[6];
    find_relatives(pass, mother, relatives);
    // The first two relatives are the parents. Their other children are linked before the loop
    // below adds the newborn to either parent's graph.
    for (int k = 0; k < 2; k++) {
        if (relatives[k] != nullptr) {
            link_siblings(pass, relatives[k], newborn);
        }
    }

    // Both tables are indexed like `relatives`: mother, father, the mother's parents, the father's
    // parents. A change of order in one needs the same change in the others.
    constexpr uint8_t as_descendant[6] = {kin_daughter,      kin_daughter,      kin_granddaughter,
                                          kin_granddaughter, kin_granddaughter, kin_granddaughter};
    constexpr uint8_t as_ancestor[6] = {kin_mother,
                                        kin_father,
                                        kin_maternal_grandmother,
                                        kin_maternal_grandfather,
                                        kin_paternal_grandmother,
                                        kin_paternal_grandfather};
    // The male code follows each female one.
    uint8_t male = genome_female(newborn->genetics) ? 0 : 1;
    for (int k = 0; k < 6; k++) {
        if (relatives[k] == nullptr) {
            continue;
        }
        // For a male, daughter 4 becomes son 5 and granddaughter 6 becomes grandson 7. The two
        // graphs are written separately, so one side may find room when the other does not.
        record_kin(pass, relatives[k], newborn, static_cast<uint8_t>(as_descendant[k] + male));
        record_kin(pass, newborn, relatives[k], as_ancestor[k]);
    }
}

// A parent with no entry keeps the zeros of the initialiser; the generations come from the ape's
// own record and do not depend on the graph.
ape_lineage_record ape_lineage(const being* ape) {
    ape_lineage_record lineage{};
    int32_t mother = social_find_relationship(ape, kin_mother);
    if (mother != -1) {
        lineage.mother_first = ape->social[mother].first_name[1];
        lineage.mother_family = ape->social[mother].family_name[1];
    }
    int32_t father = social_find_relationship(ape, kin_father);
    if (father != -1) {
        lineage.father_first = ape->social[father].first_name[1];
        lineage.father_family = ape->social[father].family_name[1];
    }
    lineage.generation_min = ape->generation_min;
    lineage.generation_max = ape->generation_max;
    return lineage;
}

} // namespace kivaro

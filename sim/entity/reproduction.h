// Reproduction: pregnancy, birth, the kinship a birth writes, carrying and suckling.
//
// Conception (in the social graph's courtship) leaves the child's genome in the mother's
// `fetal_genetics`, the day in `date_of_conception` and the father's name values in
// `father_name`.  From the third day of the pregnancy the mother gives birth the first
// time she is awake on land and the array has room: the child takes slot `num` through
// `ape_create`, and the family's social graphs learn of it.  Until the fourth day she
// carries the newborn on her back; after the sixth the pregnancy fields clear.  A child
// under 14 days old finds its mother by its genome each cycle, turns to her and, when
// hungry and close, is moved to her front and suckles.
//
// A birth appends a record and raises `num`; carrying and suckling write the mother and
// the child; the family links draw on the streams of every relative they touch.  So all
// of this runs in the serial being cycle, one ape at a time in array order, and births
// take slots in the array order of their mothers.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"

#include <cstdint>

namespace kivaro {

// Kinship codes of a social graph entry (`relationship`).
enum kinship : uint8_t {
    kin_mother = 2,
    kin_father = 3,
    kin_daughter = 4,
    kin_son = 5,
    kin_granddaughter = 6,
    kin_grandson = 7,
    kin_sister = 8,
    kin_brother = 9,
    kin_maternal_grandmother = 10,
    kin_maternal_grandfather = 11,
    kin_paternal_grandmother = 12,
    kin_paternal_grandfather = 13,
};

// Days after conception: a birth is due once more than `due` days have passed; the mother
// carries while fewer than `carried` have; the pregnancy ends once more than `over` have.
constexpr int64_t pregnancy_due_days = 1;
constexpr int64_t pregnancy_carried_days = 4;
constexpr int64_t pregnancy_over_days = 6;
// A newborn is an ape born less than this many days ago.
constexpr int64_t newborn_days = 3;
// A child suckles while younger than this many days.
constexpr int64_t suckling_days = 14;
// A mother was born more than this many days before her child.
constexpr int64_t mother_older_days = 30;
// A mother shares more than this many of the 128 genome bits with her child.
constexpr int32_t mother_least_equal_bits = 48;
// A mother gives milk while her energy is above this.
constexpr uint16_t suckling_mother_energy = 1280;

// --- the step of the being cycle ---

// What the pregnancy step gives back to the being cycle.
struct pregnancy_outcome {
    int32_t mass;  // P: the unborn child's or the carried newborn's share of the body mass
    bool carrying; // carried a newborn this cycle: the female step must leave the marks
    bool suckled;  // drank at its mother this cycle
};

// The pregnancy step of one ape in its being cycle, after the random turn and before the
// female step (which it skips when `carrying`); `mass` is the cycle's P.  `state` is the
// cycle's pending state bits (read: Awake, Swimming, Hungry); `energy` is the cycle's
// pending energy, which suckling raises by 2 (the mother's stored energy falls by 2).
// Writes `date_of_conception` of the ape, its heading while it has a mother to turn to, a
// newborn's record in slot `num` (and `num`, so a pass over the population keeps the count
// it started with), the carried newborn's location, and the mother's inventory,
// attention, energy and milk, and the newborn's line in the lineage book.  Sets no state
// bit.  Runs on the thread of the serial being pass only.
pregnancy_outcome pregnancy_step(const pass_context& pass, being* ape, uint16_t state,
                                 int32_t* energy);

// --- finding the family ---

// Of the living apes born less than 3 days ago, the one whose genome shares the most bits
// with `genome` (the first of equal ones); none when no such ape shares a bit.
being* find_newborn(const ape_array& apes, const uint32_t* genome);

// Of the other living females born more than 30 days before `young`, the one whose genome
// shares the most bits with its genome, more than 48 (the first of equal ones); or none.
being* find_mother(const ape_array& apes, const being* young);

// --- birth ---

// Writes the kinship of a birth into the graphs of the newborn, its parents, its
// grandparents and its siblings, looked up by name among the living: siblings first, then
// each parent and grandparent.  Every record is a meeting, which draws on the recorder's
// stream even when its graph has no room left; a newborn with many siblings may so have
// no room for its parents (the world's lineage book keeps them all the same).
void link_family(const pass_context& pass, being* mother, being* newborn);

// --- lineage ---

// An ape's parents and generations as its own record knows them.  A parent's name values
// are those of the ape's social graph entry for its mother (father); a first-name value of
// 0 means the graph holds no such entry (a founder, a parent dead at the birth, or a graph
// that siblings filled first).  The world's lineage book (sim/entity/lineage.h) keeps
// every ape's parents, living or dead, whatever its graph holds.
struct ape_lineage_record {
    uint16_t mother_first;
    uint16_t mother_family;
    uint16_t father_first;
    uint16_t father_family;
    uint16_t generation_min;
    uint16_t generation_max;
};

// Reads the lineage of `ape`.  For a dead ape, call it where the death pass meets it, before
// a later living ape is copied over its slot.
ape_lineage_record ape_lineage(const being* ape);

} // namespace kivaro

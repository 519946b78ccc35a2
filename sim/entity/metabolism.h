// Metabolism and immune system: the body chemistry of an ape.
//
// Every ape carries 35 substances and rates in its `metabolism` array (entry 0 holds
// flag bits that hormones set and clear).  Food brings protein, starch, fat, sugar and
// water into the stomach; a fixed table of 29 reactions turns them into glucose, stores,
// energy, heat and waste, each reaction switched on by a flag or always on.  The immune
// system keeps 8 antigens and 16 antibodies as counts and 8-bit shapes: antigens arrive
// with food and contact, antibodies that match an antigen's shape well enough suppress
// it, at a cost in energy.
//
// All arithmetic is unsigned 32-bit with wrap-around, stored back into the 16-bit and
// 8-bit fields.  Every random draw is a call of `math_random` on the ape's own `seed`;
// the number and order of the draws is part of the world.  Each step writes only its own
// ape, except `immune_contact` (the target's antigens and the source's seed) and
// `milk_transfer` (both apes).
#pragma once

#include "sim/entity/being.h"
#include "sim/kivaro/land.h"

#include <cstdint>

namespace kivaro {

// --- the entries of `metabolism` ---

enum metabolism_entry : int32_t {
    metabolism_flags = 0,
    metabolism_protein = 1,
    metabolism_starch = 2,
    metabolism_fat = 3,
    metabolism_sugar = 4,
    metabolism_water = 5,
    metabolism_bile = 6,
    metabolism_glucose = 7,
    metabolism_muscle = 8,
    metabolism_amino_acids = 9,
    metabolism_glucogen = 10,
    metabolism_adrenalin = 11,
    metabolism_glycogen = 12,
    metabolism_ammonia = 13,
    metabolism_urea = 14,
    metabolism_lactate = 15,
    metabolism_oxygen = 16,
    metabolism_co2 = 17,
    metabolism_fatty_acids = 18,
    metabolism_triglyceride = 19,
    metabolism_adipose = 20,
    metabolism_insulin = 21,
    metabolism_adp = 22,
    metabolism_atp = 23,
    metabolism_energy = 24,
    metabolism_heat = 25,
    metabolism_pyruvate = 26,
    metabolism_waste = 27,
    metabolism_leptin = 28,
    metabolism_ghrelin = 29,
    metabolism_prolactin = 30,
    metabolism_milk = 31,
    metabolism_heart_rate = 32, // thousandths of a hertz; 1219 is 73 beats per minute
    metabolism_breathing_rate = 33,
    metabolism_thermoregulator = 34, // set point of vessel tone and core temperature
    metabolism_lung_capacity = 35,
};

// Bits of entry 0 and what each switches on.
enum metabolism_flag : uint16_t {
    metabolism_glucose_high = 2,    // insulin, glucogen, storing glycogen and fat
    metabolism_glucose_low = 4,     // adrenalin, releasing glycogen and fat
    metabolism_glucose_starved = 8, // glucose below 100: breaking down muscle
    metabolism_leptin_low = 16,     // ghrelin
    metabolism_lactating = 32,      // a female within 4 days after conception: prolactin, milk
};

// The name the reports print for entries 1..35 ("Protein" .. "Lung Capacity"); "" for
// entry 0 and for any other index.
const char* metabolism_name(int32_t index);

// The cap of an entry: a substance is "below its cap" while entry < cap.  Lung capacity
// is capped at three times the height in centimetres.  0 for entry 0 and out of range.
uint16_t metabolism_cap(const being* b, int32_t index);

// Height in centimetres, `height` × 2000 / 65535.
uint32_t metabolism_height_cm(const being* b);

// --- creation ---

// Clears all 36 entries and sets the creation values (Protein, Starch, Fat, Water, ADP,
// Energy and Heat 1000; heart rate 1219, breathing 167, thermoregulator 127, lung
// capacity twice the height in centimetres).  Draws nothing.
void metabolism_init(being* b);

// Clears the counts and gives every ape the same antigen and antibody shapes: 36 draws
// on the ape's seed, which is still (0, 0) when creation calls it.
void immune_init(being* b);

// --- the per-cycle steps, in the order the body pass runs them ---

// Females only: flag 32 from the day of conception to four days after; otherwise the
// flag clears and prolactin falls by 1.
void pregnancy_hormones(being* b, const land* l);
// Leptin against the body frame (flag 16), bile production, the starvation flag 8.
void appetite_step(being* b);
// Glucose against the genome's low and high marks (flags 4 and 2); hormones decay.
void glucose_step(being* b);
// Runs the 29 reactions in table order.
void reactions_step(being* b);
// Urea and waste are flushed once they pass their genetic thresholds.
void clearance_step(being* b);
// Antibodies decay, mutate and answer one antigen; a heavy antigen load costs energy.
void immune_response(being* b);

// --- food, milk and infection ---

// Food kinds: 0 vegetation, 1 fruit, 2 shellfish, 3 seaweed, 4 bird eggs, 5 lizard eggs.
// Adds the kind's protein, starch, fat, sugar and water, each only while its entry is
// below 1000 (so 990 protein becomes 1030).  No draws; other kinds add nothing.
void food_intake(being* b, int32_t kind);

// Suckling: both hearts calm (`heart_activity` level -1, mother first) and the child's
// milk-flow dose moves from the mother's milk to the child's when she has enough.
void milk_transfer(being* child, const land* l, being* mother);

// Three draws, and with a chance of 100 in 65536 three more: an empty antigen slot takes
// a new antigen whose low three shape bits are `kind`.
void immune_infect(being* b, uint8_t kind);

// Contact of kind 0 (meeting), 2 (courtship) or 3 (grooming): infects the source, then
// may pass one of its antigens of this kind to the target.  Draws on the source's seed.
void immune_contact(uint8_t kind, being* source, being* target);

} // namespace kivaro

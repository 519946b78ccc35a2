// Physiology: the circulation, core temperature and breathing of an ape.
//
// Each ape carries a small numeric model of its body: an arterial tree of 28 vessels with
// flow, pressure and temperature; a heart rate (metabolism entry 32) that follows the
// ape's exertion; a core temperature that the thermoregulator (entry 34) and breathing
// hold near 37 °C against the land's temperature; and lungs whose oxygen and carbon
// dioxide drive the breathing rate (entry 33).  The chemistry that shares the
// `metabolism` array is in metabolism.h.
//
// The model's products overflow 32 bits for ordinary values (a vessel's length times the
// height times 2076654080, for one); the figures the reports show are defined by that
// wrap-around, so every product here is formed in uint32 and wraps.  Signed steps
// reinterpret the wrapped value only for the divide; a zero divisor leaves the result it
// would have set unchanged.
#pragma once

#include "sim/entity/being.h"
#include "sim/kivaro/land.h"

#include <cstddef>
#include <cstdint>

namespace kivaro {

constexpr uint32_t vessel_body_temperature = 37000; // thousandths of a degree Celsius
constexpr uint16_t vessel_neutral_tone = 127;

// --- creation ---

// Sets the 28 vessels from the vessel table (tone 127, temperature 37000, every computed
// value 0) and the metabolism creation values (`metabolism_init`).  Reads `height`, so
// creation calls it last.  Draws nothing.
void physiology_init(being* b);
// The vessel half of that alone, for an ape whose metabolism is already set.
void vessels_init(being* b);

// --- the body pass ---

// One cycle of the body, in this order: circulation, temperature, breathing (given the
// mean temperature), pregnancy hormones, appetite and bile, glucose control, reactions,
// clearance and the immune response.  Writes only this ape; draws only through
// `immune_response`.  The land gives the clock, the tide, the heights and the weather.
void physiology_cycle(being* b, const land* l);

// The steps that `physiology_cycle` runs, for callers and tests that need one alone.
void circulation_cycle(being* b, const land* l);
// Returns the mean temperature of vessels 0..18 after the step.
uint32_t temperature_cycle(being* b, const land* l);
void breathing_cycle(being* b, const land* l, uint32_t mean_temperature);

// The literal forms of the body pass and of its two walks of the arterial tree, which
// scan all 28 vessels for the children of each vessel 0..27 in turn.  The forms above
// read the parents once into a set of children per vessel; both leave every byte of the
// ape the same, for any parents a file or a script may set.
void physiology_cycle_reference(being* b, const land* l);
void circulation_cycle_reference(being* b, const land* l);
uint32_t temperature_cycle_reference(being* b, const land* l);

// --- the heart ---

// Level above 0 is exertion (the heart rate climbs towards an age-dependent target, the
// tone of vessels 0..18 rises and that of 19..27 falls), 0 is rest (the rate eases and
// every tone steps towards the thermoregulator), below 0 is calming (the rate eases
// faster and the tones move the other way).  Tones step by 2 and stop once at 254 or
// above, or at 1 or below.  The land gives today for the ape's age.
void heart_activity(being* b, const land* l, int32_t level);

// --- vessels ---

// The vessel's radius scaled by its tone and the ape's height, as the circulation and the
// vascular report use it: (radius - ((tone - 127) × radius) / 256) × height / 65535.
uint32_t vessel_radius(const vessel* v, uint16_t height);

// Sets a vessel's flow to q and follows it with volume and pressure.
void vessel_update(vessel* v, uint32_t q);

// Writes the name of vessel 0..27 ("Ascending Aorta" .. "Proneal") into `text`, at most
// `size` bytes with the terminating zero; an index outside 0..27 writes "".
void vessel_name(int32_t index, char* text, size_t size);

} // namespace kivaro

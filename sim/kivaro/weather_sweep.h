// The forms of the weather sweep.
//
// One weather cycle updates the pressure field in place, row by row: each cell reads its
// west and north neighbours as this sweep already left them and its east and south
// neighbours as they were.  The row-by-row sweep is kept as the literal form; the fast
// forms run a staggered front of vector lanes over the same dependencies and give the
// same bytes.  `weather_cycle` picks the fastest form the processor offers; each form
// can also be asked for by name, so that all of them can be held against the literal one.
#pragma once

#include <cstdint>

namespace kivaro {

struct land;

enum weather_sweep : int32_t {
    weather_sweep_portable, // plain integer lanes, on every machine
    weather_sweep_sse2,     // 4 lanes, x86-64 baseline
    weather_sweep_avx2,     // 8 lanes, where the processor has AVX2
    weather_sweeps          // the number of forms
};

// Whether this build and this processor can run `sweep`.
bool weather_sweep_available(weather_sweep sweep);
// The fastest available form.
weather_sweep weather_sweep_best();

// One weather cycle by `sweep`, with the bytes of `weather_cycle_reference`.  Returns 0,
// or -1 (reported) when the form is not available here.
int32_t weather_cycle_with(land* l, weather_sweep sweep);

// Whether the lanes can sweep this field in 32-bit arithmetic: every pressure lies in
// [-2^27, 2^27) and the scaled mean within ±2^29.  Any other field is swept by the
// literal form, in 64-bit arithmetic.
bool weather_sweep_fits(const land* l);

// --- the AVX2 form, for the dispatcher ---

// Whether this build and processor can run the AVX2 form; call the form only then.
bool weather_front_avx2_available();
#if defined(__x86_64__)
__attribute__((target("avx2")))
#endif
void weather_front_avx2(land* l);

} // namespace kivaro

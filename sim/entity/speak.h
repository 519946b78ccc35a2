// Speech: an ape's spoken braincode as sound, written to an AIFF file.
//
// Every character of a text becomes one stretch of sound of a fixed length: the twelve
// letters "aeiovfstpbjm" each sound as four sine tones under a slow envelope, every other
// character is silence.  Each stretch is made in the frequency domain: the tones are
// single lines of an otherwise empty spectrum, a discrete Fourier transform (divided by
// the length) turns it into a wave, a second transform of a two-line spectrum gives the
// envelope, and the two are multiplied sample by sample.  The file is mono, 16-bit, 44,100 samples a second.  Nothing here
// reads or changes a world.
#pragma once

#include <cstdint>

namespace kivaro {

// The longest stretch: a long letter, a space or any character outside the alphabet.
constexpr int32_t speak_long_samples = 32768;

// The scratch one synthesis works in.  It is large (about 1.1 MB), so a caller makes one
// once and hands it to every call; one synthesis at a time may use it.
struct speak_scratch {
    double real_in[speak_long_samples];
    double imag_in[speak_long_samples];
    double real_out[speak_long_samples];
    double imag_out[speak_long_samples];
    int16_t speak_samples[speak_long_samples];
};

// Speaks `text` (up to its first zero or line end) into the AIFF file `file_name`, which
// is created or truncated.  0 on success; otherwise -1 after the reason went to the error
// list: "Speaking length is less than one" (nothing to speak, no file made), "Speaking
// length is too long" (more than 262,143 units would wrap the file's 32-bit sizes; no
// file made), "Failed create speak file!" (no scratch, no name, or the file cannot be
// made) or "Failed to close speak file" (a write or the close failed; what was written
// stays).  The line end is the line feed alone.
int32_t speak_to_file(speak_scratch* scratch, const char* text, const char* file_name);

// The number of length units of `text` up to its first zero or line end: 2 for a vowel,
// 1 for b, j, p and t, 4 for any other character.  One unit is 8192 samples.  A null
// text has none; a count beyond the 32-bit range stays at its largest value.
int32_t speak_length(const char* text);

// --- the steps of one stretch (the file writer above runs them; tests look inside) ---

// A letter's sound: four formants (a frequency number on the scale of the long stretch,
// and an amplitude each) and the amplitudes of the envelope's one- and two-period lines.
struct speak_phoneme_values {
    int32_t frequency[4];
    int32_t amplitude[4];
    int32_t envelope[2];
};

// The values of `c`; all zero for a character outside "aeiovfstpbjm".
speak_phoneme_values speak_phoneme(char c);

// Clears the transform arrays for `c`'s stretch and writes its formant lines into
// `real_in`, each at its frequency divided by the stretch's divisor; a later formant
// that lands in the same line replaces the earlier one.  Returns the stretch's number
// of samples: 8192, 16384 or 32768.
int32_t speak_formants(speak_scratch* scratch, char c);

// Fills `speak_samples` with the stretch of `c` and returns its number of samples.
int32_t speak_letter(speak_scratch* scratch, char c);

// The discrete Fourier transform of 2^`power` points (power 1..15; any other power
// leaves the arrays alone): `real_out` and `imag_out` from `real_in` and `imag_in`,
// divided by the number of points.
void speak_transform(speak_scratch* scratch, int32_t power);

} // namespace kivaro

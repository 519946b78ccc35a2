/*
 * Turns the first line of a text into a mono 16-bit AIFF sound at 44100 samples a second, one
 * stretch of sound for each character. A character selects four frequency numbers with amplitudes,
 * which are placed in a spectrum and transformed into a wave; a second transform makes the slow
 * envelope that multiplies it. Both transforms and the finished samples share one scratch record,
 * so a stretch must be written out before the next character is made. The header goes first, with
 * a length counted from the same length classes that later size the stretches.
 */
#include "sim/entity/speak.h"

#include "sim/kivaro/error.h"
#include "sim/kivaro/file_access.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

namespace kivaro {

namespace {

// A letter's place here is its index into the tables below, so reordering the letters changes
// their sounds, and the vowels must stay in front.
constexpr char speak_alphabet[] = "aeiovfstpbjm";
constexpr int32_t speak_letters = 12;
constexpr int32_t speak_vowels = 4; // a, e, i, o lead the alphabet
constexpr int32_t speak_unit_samples = 8192;

// Each entry is about a quarter of a semitone above the one before.
constexpr int32_t speak_pitch[24] = {175, 178, 180, 183, 185, 188, 191, 193, 196, 199, 202, 205,
                                     208, 211, 214, 217, 220, 223, 227, 229, 233, 237, 240, 244};
// A vowel index i of 0..3 reads up to i + 4 = 7, the last entry. The numbers found, plus an offset
// of at most 3, stay within speak_pitch.
constexpr int32_t speak_vowel_index[8] = {4, 7, 0, 2, 1, 6, 3, 5};
// Consonants count from 0 to 7 and read up to 7 places further, which is 14 at most. A number of
// 15 plus the largest offset, 8, gives 23, the last index of speak_pitch.
constexpr int32_t speak_consonant_index[16] = {6, 13, 3, 7,  0, 14, 1, 12,
                                               9, 11, 2, 15, 4, 10, 5, 8};
// Thirteen entries for twelve letters: each letter takes its own and its neighbour's.
constexpr int32_t speak_envelope_table[13] = {60000, 45000, 30000, 55000, 30000, 40000, 35000,
                                              60000, 40000, 20000, 65000, 40000, 30000};
constexpr int32_t speak_vowel_amplitude[4] = {600000, 300000, 200000, 50000};
constexpr int32_t speak_consonant_amplitude[4] = {600000, 400000, 100000, 50000};

// Where the speaking stops: the end of the text or of its first line.
bool speak_text_ends(char c) {
    return c == '\0' || c == '\n';
}

int32_t speak_letter_index(char c) {
    for (int32_t i = 0; i < speak_letters; i++) {
        if (speak_alphabet[i] == c) {
            return i;
        }
    }
    return -1;
}

// A stretch's length class: its samples (2^power) and the divisor that maps the long
// stretch's frequency numbers and amplitudes onto it.
struct speak_class {
    int32_t samples;
    int32_t power;
    int32_t divisor;
};

speak_class speak_class_of(char c) {
    switch (c) {
    case 'b':
    case 'j':
    case 'p':
    case 't':
        return {8192, 13, 4};
    case 'a':
    case 'e':
    case 'i':
    case 'o':
        return {16384, 14, 2};
    default:
        return {32768, 15, 1};
    }
}

// The file's size fields hold 2n + 46 in 32 bits; one unit more would wrap them.
constexpr int64_t speak_units_limit = (int64_t{UINT32_MAX} - 46) / 2 / speak_unit_samples;

// Only the part the stretch uses is cleared; what a longer letter left beyond it is not read at
// this length.
void speak_clear(speak_scratch* scratch, int32_t samples) {
    size_t bytes = sizeof(double) * static_cast<size_t>(samples);
    std::memset(scratch->real_in, 0, bytes);
    std::memset(scratch->imag_in, 0, bytes);
    std::memset(scratch->real_out, 0, bytes);
    std::memset(scratch->imag_out, 0, bytes);
}

void speak_envelope(speak_scratch* scratch, int32_t samples) {
    for (int32_t m = 0; m < samples; m++) {
        scratch->speak_samples[m] = static_cast<int16_t>(
            static_cast<double>(scratch->speak_samples[m]) * scratch->imag_out[m]);
    }
}

// AIFF stores the high byte first. The casts drop everything above 16 bits, which speak_put_u32
// relies on for its low half.
void speak_put_u16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

void speak_put_u32(uint8_t* at, uint32_t value) {
    speak_put_u16(at, value >> 16);
    speak_put_u16(at + 2, value);
}

// Write failures are left to the stream's error flag, which the caller reads once.
void speak_aiff_header(std::FILE* file, uint32_t samples) {
    // The 54 bytes are 12 for the form, 26 for the format chunk and 16 for the start of the sound
    // chunk. The last eight, its offset and block size, stay zero from the initialiser.
    uint8_t header[54] = {};
    std::memcpy(header, "FORM", 4);
    // The size leaves out the first eight bytes of the file: 54 - 8 = 46, plus two for each
    // sample. For 8192 samples that is 16430.
    speak_put_u32(header + 4, 2 * samples + 46);
    std::memcpy(header + 8, "AIFFCOMM", 8);
    speak_put_u32(header + 16, 18);
    speak_put_u16(header + 20, 1);
    speak_put_u32(header + 22, samples);
    speak_put_u16(header + 26, 16);
    // 44100 as an 80-bit extended number: exponent 16383 + 15, mantissa 0xAC44 << 48.
    constexpr uint8_t rate[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    std::memcpy(header + 28, rate, sizeof(rate));
    std::memcpy(header + 38, "SSND", 4);
    speak_put_u32(header + 42, 2 * samples + 8);
    std::fwrite(header, 1, sizeof(header), file);
}

void speak_write_samples(std::FILE* file, const int16_t* samples, int32_t count) {
    uint8_t bytes[4096];
    constexpr int32_t per_write = sizeof(bytes) / 2;
    for (int32_t start = 0; start < count; start += per_write) {
        int32_t end = start + per_write < count ? start + per_write : count;
        for (int32_t m = start; m < end; m++) {
            // The cast keeps the two's complement bits, so -2 is written as FF FE.
            speak_put_u16(bytes + 2 * (m - start), static_cast<uint16_t>(samples[m]));
        }
        std::fwrite(bytes, 2, static_cast<size_t>(end - start), file);
    }
}

} // namespace

// Counts in units of 8192 samples, not in characters: "ba" is 1 + 2 = 3. Null, empty text and text
// that starts with a line break give 0, and the sum stops at INT32_MAX instead of overflowing.
int32_t speak_length(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    int64_t units = 0;
    for (const char* c = text; !speak_text_ends(*c) && units < INT32_MAX; c++) {
        units += speak_class_of(*c).samples / speak_unit_samples;
    }
    return units < INT32_MAX ? static_cast<int32_t>(units) : INT32_MAX;
}

speak_phoneme_values speak_phoneme(char c) {
    speak_phoneme_values values{};
    int32_t i = speak_letter_index(c);
    // An unknown character keeps all values at zero, which later turns into a silent stretch and
    // not an error.
    if (i < 0) {
        return values;
    }
    if (i < speak_vowels) {
        values.frequency[0] = speak_pitch[speak_vowel_index[i]];
        values.frequency[1] = speak_pitch[speak_vowel_index[i + 1]];
        values.frequency[2] = speak_pitch[speak_vowel_index[i + 2] + 2];
        values.frequency[3] = speak_pitch[speak_vowel_index[i + 4] + 3];
        std::memcpy(values.amplitude, speak_vowel_amplitude, sizeof(values.amplitude));
    } else {
        int32_t c4 = i - speak_vowels;
        values.frequency[0] = speak_pitch[speak_consonant_index[c4]];
        values.frequency[1] = speak_pitch[speak_consonant_index[c4 + 2] + 3];
        values.frequency[2] = speak_pitch[speak_consonant_index[c4 + 5] + 8];
        values.frequency[3] = speak_pitch[speak_consonant_index[c4 + 7] + 8];
        std::memcpy(values.amplitude, speak_consonant_amplitude, sizeof(values.amplitude));
    }
    values.envelope[0] = speak_envelope_table[i];
    values.envelope[1] = speak_envelope_table[i + 1];
    return values;
}

int32_t speak_formants(speak_scratch* scratch, char c) {
    speak_class length = speak_class_of(c);
    speak_clear(scratch, length.samples);
    speak_phoneme_values values = speak_phoneme(c);
    for (int32_t k = 0; k < 4; k++) {
        int32_t bin = values.frequency[k] / length.divisor;
        scratch->real_in[bin] = values.amplitude[k] / length.divisor;
        scratch->imag_in[bin] = 0;
    }
    return length.samples;
}

int32_t speak_letter(speak_scratch* scratch, char c) {
    speak_class length = speak_class_of(c);
    int32_t samples = speak_formants(scratch, c);
    // A space or full stop needs only the sample count; returning here saves both transforms.
    if (c == ' ' || c == '.') {
        std::memset(scratch->speak_samples, 0, sizeof(int16_t) * static_cast<size_t>(samples));
        return samples;
    }
    speak_transform(scratch, length.power);
    // The wave must be saved before the clearing below, because the envelope's transform uses the
    // same arrays. With real input only, the imaginary output is a sum of sines.
    for (int32_t m = 0; m < samples; m++) {
        scratch->speak_samples[m] = static_cast<int16_t>(scratch->imag_out[m]);
    }

    // The envelope sits in lines 1 and 2 whatever the length, so it spans one and two
    // periods of the stretch; only its amplitudes follow the divisor.
    speak_phoneme_values values = speak_phoneme(c);
    speak_clear(scratch, samples);
    scratch->real_in[1] = values.envelope[0] / length.divisor;
    scratch->imag_in[1] = 0;
    scratch->real_in[2] = values.envelope[1] / length.divisor;
    scratch->imag_in[2] = 0;
    // The two sines are zero at the start, middle and end of the stretch, so neighbouring letters
    // join at silence.
    speak_transform(scratch, length.power);
    speak_envelope(scratch, samples);
    return samples;
}

void speak_transform(speak_scratch* scratch, int32_t power) {
    // Outside 1..15 the outputs are left untouched.
    if (power < 1 || power > 15) {
        return;
    }
    const int32_t samples = 1 << power;
    double* real_out = scratch->real_out;
    double* imag_out = scratch->imag_out;

    for (int32_t k = 0; k < samples; k++) {
        // Inputs are stored under their bit-reversed index so that the stages below can work in
        // place: with a power of 3, index 1 (001) goes to 4 (100) and 6 (110) to 3 (011).
        int32_t reversed = 0;
        for (int32_t bit = 0, rest = k; bit < power; bit++, rest >>= 1) {
            reversed = (reversed << 1) | (rest & 1);
        }
        real_out[reversed] = scratch->real_in[k];
        imag_out[reversed] = scratch->imag_in[k];
    }

    for (int32_t block = 2; block <= samples; block <<= 1) {
        const int32_t half = block / 2;
        const double delta = -2.0 * std::numbers::pi / block;
        // Four evaluations a stage; every twiddle factor after them comes from the
        // recurrence, whose rounding the samples depend on.
        const double sin_2 = std::sin(-2.0 * delta);
        const double sin_1 = std::sin(-delta);
        const double cos_2 = std::cos(-2.0 * delta);
        const double cos_1 = std::cos(-delta);
        const double twice_cos = 2.0 * cos_1;
        for (int32_t start = 0; start < samples; start += block) {
            // The recurrence starts two steps before n = 0, so its first factor is 1 + 0i: twice
            // the squared cosine of delta less the cosine of 2 * delta is 1. Each block starts
            // afresh, and rounding does not carry over from one to the next.
            double cos_back2 = cos_2, cos_back1 = cos_1;
            double sin_back2 = sin_2, sin_back1 = sin_1;
            for (int32_t n = 0; n < half; n++) {
                const double w_real = twice_cos * cos_back1 - cos_back2;
                cos_back2 = cos_back1;
                cos_back1 = w_real;
                const double w_imag = twice_cos * sin_back1 - sin_back2;
                sin_back2 = sin_back1;
                sin_back1 = w_imag;

                const int32_t j = start + n;
                const int32_t k = j + half;
                const double t_real = w_real * real_out[k] - w_imag * imag_out[k];
                const double t_imag = w_real * imag_out[k] + w_imag * real_out[k];
                // The difference must be stored first: the sums below overwrite element j, which
                // both results need in its old state.
                real_out[k] = real_out[j] - t_real;
                imag_out[k] = imag_out[j] - t_imag;
                real_out[j] += t_real;
                imag_out[j] += t_imag;
            }
        }
    }

    // This division makes loudness independent of length: 600000 over 32768 samples and 150000
    // over 8192 both come out near 18.3.
    for (int32_t m = 0; m < samples; m++) {
        real_out[m] /= samples;
        imag_out[m] /= samples;
    }
}

int32_t speak_to_file(speak_scratch* scratch, const char* text, const char* file_name) {
    // A null text counts as length 0 and is turned away here, so the loop below can read it
    // without a test.
    const int64_t units = speak_length(text);
    if (units == 0) {
        return KIVARO_ERROR("Speaking length is less than one");
    }
    // The limit is 262143 units, or 2147475456 samples, so the product passed to the header fits
    // in 32 bits.
    if (units > speak_units_limit) {
        return KIVARO_ERROR("Speaking length is too long");
    }
    if (scratch == nullptr || file_name == nullptr) {
        return KIVARO_ERROR("Failed create speak file!");
    }
    // The sound is made in memory and written whole: a write that fails leaves an earlier
    // file as it was, never a cut one whose header claims the full length.
    char* sound = nullptr;
    size_t sound_bytes = 0;
    std::FILE* file = open_memstream(&sound, &sound_bytes);
    if (file == nullptr) {
        return KIVARO_ERROR("Failed create speak file!");
    }
    speak_aiff_header(file, static_cast<uint32_t>(units * speak_unit_samples));
    for (const char* c = text; !speak_text_ends(*c) && !std::ferror(file); c++) {
        int32_t samples = speak_letter(scratch, *c);
        speak_write_samples(file, scratch->speak_samples, samples);
    }
    // The error flag has to be read before fclose, which ends the stream.
    const bool made = std::ferror(file) == 0;
    // Closing flushes the stream and settles `sound` and `sound_bytes`, so ownership of the buffer
    // is taken only afterwards; it is then freed on each way out, a failed one included.
    const bool closed = std::fclose(file) == 0;
    std::unique_ptr<char, decltype(&std::free)> owned(sound, &std::free);
    if (!made || !closed) {
        return KIVARO_ERROR("Failed create speak file!");
    }
    const file_messages messages{"Failed create speak file!", "Failed to close speak file",
                                 "Failed to close speak file"};
    if (file_write_whole(file_name, reinterpret_cast<const uint8_t*>(owned.get()), sound_bytes,
                         messages) != 0) {
        return -1;
    }
    return 0;
}

} // namespace kivaro

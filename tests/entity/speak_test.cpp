/*
 * Speaks short texts into AIFF files and checks the result at each stage: the letter table, the
 * length in units of 8192 samples, the header, the error lines, the spectrum, the transform and
 * the finished samples. Tests that need a file go through the fixture, which gives each of them
 * its own temporary directory and one scratch buffer, and read the bytes back with big-endian
 * helpers. The expected values come from tables, from the formulas computed directly, or from the
 * sox tools when soxi is installed. Error lines accumulate between calls, so a test that provokes
 * failures has to clear them before each attempt.
 */
#include "sim/entity/speak.h"

#include "test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace kivaro {
namespace {

namespace fs = std::filesystem;

// The text of the alphabet command: every letter alone and in runs, with silences.
constexpr const char* alpha_text =
    " aeio a e i o vfstpbjm abefijmopstv a b e f i j m o p s t v.  .  \n";
// Where the samples begin: 12 bytes of FORM header, 26 of COMM chunk (8 + 18) and 16 of SSND chunk
// before its data (8 + offset and block size) make 54.
constexpr int32_t header_bytes = 54;

// Takes the most significant byte first, so 0x40 0x0E at width 2 reads as 0x400E. The result holds
// at most 4 bytes, and at() throws on a file that is too short instead of reading past its end.
uint32_t big_endian(const std::vector<uint8_t>& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; i++) {
        value = (value << 8) | bytes.at(at + i);
    }
    return value;
}

// The cast turns the unsigned 16-bit value back into a signed sample: 0xFFFF becomes -1. Bytes no
// longer than the header give an empty vector, and an odd last byte is left out.
std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples;
    for (size_t at = header_bytes; at + 1 < bytes.size(); at += 2) {
        samples.push_back(static_cast<int16_t>(big_endian(bytes, at, 2)));
    }
    return samples;
}

// Samples of each length class: b, j, p, t short; vowels twice that; the rest four times.
int32_t stretch_of(char c) {
    // In units of 8192 samples these classes are 1, 2 and 4. Whatever is in neither string, the
    // space and unknown characters included, falls into the longest class.
    std::string shorts = "bjpt", vowels = "aeio";
    return shorts.find(c) != std::string::npos   ? 8192
           : vowels.find(c) != std::string::npos ? 16384
                                                 : 32768;
}

class Speak : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kivaro_speak_XXXXXX").string();
        // mkdtemp replaces the X's in the string's own buffer, so `pattern` holds the real name
        // afterwards. On failure the assertion leaves before `directory` is set.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed; the check keeps remove_all from being called with
        // an empty path.
        if (!directory.empty()) {
            fs::remove_all(directory);
        }
    }

    std::string path(const char* name) const { return (directory / name).string(); }

    static std::vector<uint8_t> read_file(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Copies the whole current error list in order, so a comparison with it catches extra lines as
    // well as missing ones.
    std::vector<std::string> errors() const {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < error_count(); i++) {
            char text[error_line_bytes];
            error_line(i, text);
            lines.emplace_back(text);
        }
        return lines;
    }

    // Speaks `text` into a file of the temporary directory and returns its bytes.
    std::vector<uint8_t> spoken(const char* text, const char* name = "speech.aiff") {
        // These checks are not fatal: after a failure the file is still read, and the caller may
        // get few bytes or none. Callers that index into the result therefore assert its size
        // first or read through at().
        EXPECT_EQ(speak_to_file(scratch.get(), text, path(name).c_str()), 0);
        EXPECT_EQ(errors(), std::vector<std::string>{});
        return read_file(path(name));
    }

    test_context context;
    // Kept on the heap because its arrays are large: each input array alone must take 32768
    // doubles for the longest letters. It is reused for each call within a test, so what one
    // letter leaves behind is there when the next one starts.
    std::unique_ptr<speak_scratch> scratch = std::make_unique<speak_scratch>();
    fs::path directory;
};

TEST_F(Speak, PhonemeTable) {
    const struct {
        char letter;
        int32_t f[4], e[2];
    } letters[] = {
        {'a', {185, 193, 180, 185}, {60000, 45000}}, {'e', {193, 175, 185, 199}, {45000, 30000}},
        {'i', {175, 180, 183, 191}, {30000, 55000}}, {'o', {180, 178, 196, 196}, {55000, 30000}},
        {'v', {191, 191, 240, 233}, {30000, 40000}}, {'f', {211, 202, 199, 223}, {40000, 35000}},
        {'s', {183, 183, 233, 229}, {35000, 60000}}, {'t', {193, 223, 223, 202}, {60000, 40000}},
        {'p', {175, 185, 229, 244}, {40000, 20000}}, {'b', {214, 217, 202, 208}, {20000, 65000}},
        {'j', {178, 208, 244, 227}, {65000, 40000}}, {'m', {208, 214, 208, 211}, {40000, 30000}},
    };
    const std::vector<int32_t> vowel_amplitudes = {600000, 300000, 200000, 50000};
    const std::vector<int32_t> consonant_amplitudes = {600000, 400000, 100000, 50000};
    for (const auto& l : letters) {
        SCOPED_TRACE(std::string(1, l.letter));
        speak_phoneme_values v = speak_phoneme(l.letter);
        EXPECT_EQ(std::vector<int32_t>(v.frequency, v.frequency + 4),
                  std::vector<int32_t>(l.f, l.f + 4));
        EXPECT_EQ(std::vector<int32_t>(v.envelope, v.envelope + 2),
                  std::vector<int32_t>(l.e, l.e + 2));
        EXPECT_EQ(std::vector<int32_t>(v.amplitude, v.amplitude + 4),
                  std::string("aeio").find(l.letter) != std::string::npos ? vowel_amplitudes
                                                                          : consonant_amplitudes);
    }
    // Outside the twelve letters nothing may sound, capitals included. Where char is signed,
    // '\xe9' is negative, which also tries a lookup with a value below zero.
    for (char outside : {' ', '.', 'A', 'M', 'c', 'u', '7', '\n', '\0', '\xe9'}) {
        speak_phoneme_values v = speak_phoneme(outside);
        const int32_t* all = v.frequency;
        // Ten is 4 frequencies, 2 envelope values and 4 amplitudes read as one run from
        // `frequency`, so the count has to follow any change to the struct.
        EXPECT_TRUE(std::all_of(all, all + 10, [](int32_t x) { return x == 0; }))
            << static_cast<int>(outside);
    }
}

TEST_F(Speak, LengthUnits) {
    // Units add up letter by letter until the first line feed or the end: "ba\nmmmm" is 1 + 2 = 3,
    // and "mam vovmam" is 10 + 4 + 10 + 10 = 34. A carriage return does not end the text; it
    // counts 4 like any other unknown character.
    const struct {
        const char* text;
        int32_t units;
    } cases[] = {
        {"", 0},           {"\n", 0},   {"\nmam", 0},    {nullptr, 0},
        {"b", 1},          {"bjpt", 4}, {"aeio", 8},     {"vfsm", 16},
        {" ", 4},          {".", 4},    {"A", 4},        {"7", 4},
        {"c u", 12},       {"\r", 4},   {"ba\nmmmm", 3}, {"mam vovmam", 34},
        {alpha_text, 192}, {"\xe9", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(speak_length(c.text), c.units) << (c.text ? c.text : "(null)");
    }
}

// The header read field by field, and the sizes it gives against the file's own.
TEST_F(Speak, FileSizes) {
    // For "b", 8192 samples take 16384 bytes. The SSND size adds 8 for offset and block size,
    // 16392; the FORM size adds 46 to the data, 16430; the file adds the 8 bytes of the FORM
    // chunk's own name and size, 16438.
    const struct {
        const char* text;
        uint32_t samples, form, sound;
        size_t file;
    } cases[] = {
        {"b", 8192, 16430, 16392, 16438},
        {alpha_text, 1572864, 3145774, 3145736, 3145782},
        {"b\nmmm", 8192, 16430, 16392, 16438},
    };
    // The rate as an 80-bit extended float: exponent 0x400E is 16383 + 15, and 0xAC44 is 44100
    // with its top bit set, as a value between 2^15 and 2^16 needs.
    const uint8_t rate_44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> bytes = spoken(c.text);
        // Fatal, because the iterator ranges below would run past the end of a shorter file.
        ASSERT_EQ(bytes.size(), c.file);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FORM");
        EXPECT_EQ(big_endian(bytes, 4, 4), c.form);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "AIFFCOMM");
        EXPECT_EQ(big_endian(bytes, 16, 4), 18u);
        EXPECT_EQ(big_endian(bytes, 20, 2), 1u);
        EXPECT_EQ(big_endian(bytes, 22, 4), c.samples);
        EXPECT_EQ(big_endian(bytes, 26, 2), 16u);
        EXPECT_TRUE(std::equal(rate_44100, rate_44100 + 10, bytes.begin() + 28));
        EXPECT_EQ(std::string(bytes.begin() + 38, bytes.begin() + 42), "SSND");
        EXPECT_EQ(big_endian(bytes, 42, 4), c.sound);
        EXPECT_EQ(big_endian(bytes, 46, 4), 0u);
        EXPECT_EQ(big_endian(bytes, 50, 4), 0u);
    }
}

TEST_F(Speak, ReplacesAnOlderFile) {
    // The first text leaves 16 units, 262,198 bytes; if the second call wrote over them without
    // truncating, the size would stay that large.
    spoken("mmmm", "again.aiff");
    EXPECT_EQ(spoken("b", "again.aiff").size(), 16438u);
}

TEST_F(Speak, Failures) {
    // The units come to 2^31 samples, so 2n + 46 is 2^32 + 46. One letter fewer gives
    // 4,294,901,806, which still fits.
    const std::string too_long(65536, 'm'); // 262,144 units: 2n + 46 no longer fits 32 bits
    const std::string missing = path("no such folder/speech.aiff");
    const std::string made = path("speech.aiff");
    // The table keeps bare pointers into `too_long`, `missing`, `made` and `directory`, so those
    // strings must outlive it and stay unchanged. An empty `reason` means that the message must be
    // the only line.
    const struct {
        const char* what;
        const char* text;
        const char* name;
        bool with_scratch;
        const char* message;
        bool file_made;
        std::string reason; // the line after the message, for a failure of the file itself
    } cases[] = {
        {"empty text", "", made.c_str(), true, "Speaking length is less than one", false, ""},
        {"line end first", "\nmam", made.c_str(), true, "Speaking length is less than one", false, ""},
        {"null text", nullptr, made.c_str(), true, "Speaking length is less than one", false, ""},
        {"too long", too_long.c_str(), made.c_str(), true, "Speaking length is too long", false, ""},
        {"missing folder", "mam", missing.c_str(), true, "Failed create speak file!", false,
         missing + ": No such file or directory"},
        {"a folder as name", "mam", directory.c_str(), true, "Failed create speak file!", false,
         directory.string() + ": a folder"},
        {"no name", "mam", nullptr, true, "Failed create speak file!", false, ""},
        {"no scratch", "mam", made.c_str(), false, "Failed create speak file!", false, ""},
        {"full device", "mam", "/dev/full", true, "Failed to close speak file", true,
         "/dev/full: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the lines of the previous case would still be in the list and the exact
        // comparison below would fail.
        error_clear();
        EXPECT_EQ(speak_to_file(c.with_scratch ? scratch.get() : nullptr, c.text, c.name), -1);
        std::vector<std::string> expected{c.message};
        if (!c.reason.empty()) {
            expected.push_back(c.reason);
        }
        EXPECT_EQ(errors(), expected);
        // The directory is new for this test, so a file found under either name can only come from
        // one of these cases: a refused call must not leave an empty or partial file.
        if (!c.file_made) {
            EXPECT_FALSE(fs::exists(made));
            EXPECT_FALSE(fs::exists(missing));
        }
    }
}

// "mam vovmam": every letter starts at 0, stays below 100, the space is silent, and a
// letter sounds the same wherever it stands, whatever came before it.
TEST_F(Speak, MamVovmam) {
    const std::string text = "mam vovmam";
    std::vector<int16_t> samples = samples_of(spoken(text.c_str()));
    // Fatal, since the loop cuts stretches out of `samples` by iterator without checking the end.
    ASSERT_EQ(samples.size(), size_t{8192} * 34);

    std::map<char, std::vector<int16_t>> first_heard;
    size_t at = 0;
    for (char c : text) {
        SCOPED_TRACE(std::string(1, c));
        std::vector<int16_t> stretch(samples.begin() + at, samples.begin() + at + stretch_of(c));
        at += stretch.size();
        EXPECT_EQ(stretch[0], 0);
        int peak = 0;
        for (int16_t s : stretch) {
            peak = std::max(peak, std::abs(int{s}));
        }
        EXPECT_LT(peak, 100);
        if (c == ' ') {
            EXPECT_EQ(peak, 0);
        } else {
            // The lower bound keeps a letter that came out silent from passing the limit above.
            EXPECT_GT(peak, 10);
        }
        // emplace stores only the first stretch of a character. Later ones, such as the second 'm'
        // after an 'a', must equal it sample for sample, which shows that nothing carries over in
        // the scratch.
        auto [heard, first] = first_heard.emplace(c, stretch);
        if (!first) {
            EXPECT_EQ(stretch, heard->second);
        }
    }
}

TEST_F(Speak, LaterFormantWins) {
    // A bin is the frequency divided by 32768 / samples, rounded down. For 'a' the divisor is 2,
    // so 185, 193, 180, 185 fall into 92, 96, 90, 92: the fourth formant replaces the first in bin
    // 92 with 50000 / 2 = 25000, leaving 3 lines. 'b' is the case without a clash: 53, 54, 50, 52
    // keep all 4.
    const struct {
        char letter;
        int32_t bin;
        double amplitude; // the later formant's, divided by the class divisor
        int lines;
    } cases[] = {
        {'a', 92, 25000, 3},   {'o', 98, 25000, 3}, {'m', 208, 100000, 3}, {'v', 191, 400000, 3},
        {'s', 183, 400000, 3}, {'t', 55, 25000, 3}, {'b', 53, 150000, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        // Leave something behind in every array: the letter must clear it.
        std::fill(std::begin(scratch->real_in), std::end(scratch->real_in), 7.0);
        std::fill(std::begin(scratch->imag_in), std::end(scratch->imag_in), 7.0);
        int32_t samples = speak_formants(scratch.get(), c.letter);
        ASSERT_EQ(samples, stretch_of(c.letter));
        EXPECT_EQ(scratch->real_in[c.bin], c.amplitude);
        EXPECT_EQ(std::count_if(scratch->real_in, scratch->real_in + samples,
                                [](double x) { return x != 0; }),
                  c.lines);
        EXPECT_EQ(std::count_if(scratch->imag_in, scratch->imag_in + samples,
                                [](double x) { return x != 0; }),
                  0);
    }
}

// The transform against the plain sum of its formula on a complex input, at a small and
// at a speech-sized power.
TEST_F(Speak, TransformIsTheDiscreteFourierTransform) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // Sizes 2, 16 and 8192. The direct sum takes n² steps, about 67 million for the last, so a
    // larger power soon gets slow.
    for (int32_t power : {1, 4, 13}) {
        SCOPED_TRACE(power);
        const int32_t n = 1 << power;
        for (int32_t k = 0; k < n; k++) {
            scratch->real_in[k] = value(random);
            scratch->imag_in[k] = value(random);
        }
        speak_transform(scratch.get(), power);
        // One period of each function is enough, because the angle depends only on k·m modulo n;
        // reducing the index also avoids the rounding error of large angles.
        std::vector<double> cosine(n), sine(n);
        for (int32_t j = 0; j < n; j++) {
            cosine[j] = std::cos(2 * std::numbers::pi * j / n);
            sine[j] = std::sin(2 * std::numbers::pi * j / n);
        }
        double worst = 0;
        for (int32_t m = 0; m < n; m++) {
            double re = 0, im = 0;
            for (int32_t k = 0; k < n; k++) {
                // in[k] × e^(−2πi·k·m/N)
                int32_t j = static_cast<int32_t>((int64_t{k} * m) % n);
                // Reads the inputs after the transform has run, so speak_transform has to leave
                // real_in and imag_in as they were.
                re += scratch->real_in[k] * cosine[j] + scratch->imag_in[k] * sine[j];
                im += scratch->imag_in[k] * cosine[j] - scratch->real_in[k] * sine[j];
            }
            // The division by n belongs to the definition tested here: the transform returns its
            // sums already scaled by 1/N.
            worst = std::max(worst, std::abs(re / n - scratch->real_out[m]));
            worst = std::max(worst, std::abs(im / n - scratch->imag_out[m]));
        }
        EXPECT_LT(worst, 1e-12);
    }
}

// The alphabet file against the closed form of each letter: −(1/N) Σ A sin(2π b m / N)
// over its lines, truncated, times the envelope's two lines, truncated; silence for every
// other character.  A disagreement is allowed only where one of the two values lies
// within 1e-9 of a whole number.
TEST_F(Speak, AlphabetMatchesTheClosedForm) {
    std::vector<int16_t> samples = samples_of(spoken(alpha_text));
    auto near_whole = [](double x) { return std::abs(x - std::round(x)) < 1e-9; };
    int differ = 0, unexplained = 0;
    size_t at = 0;
    for (const char* c = alpha_text; *c != '\n'; c++) {
        const int32_t n = stretch_of(*c);
        const int32_t d = 32768 / n;
        speak_phoneme_values v = speak_phoneme(*c);
        std::map<int32_t, double> lines; // a later formant in the same line replaces one
        for (int k = 0; k < 4; k++) {
            // Both divisions are of integers, so clashing formants meet in one key here just as in
            // the spectrum. A silent character has only zeros, which leaves one line of amplitude
            // 0 and a product of 0.
            lines[v.frequency[k] / d] = v.amplitude[k] / d;
        }
        ASSERT_LE(at + n, samples.size());
        for (int32_t m = 0; m < n; m++, at++) {
            double wave = 0;
            for (auto [bin, amplitude] : lines) {
                wave += amplitude * std::sin(2 * std::numbers::pi * bin * m / n);
            }
            // A real line A in bin b transforms to A·e^(−2πi·b·m/N) / N, whose imaginary part is
            // −A·sin(2πbm/N) / N; the minus sign comes from there.
            wave = -wave / n;
            double envelope = -(v.envelope[0] / d * std::sin(2 * std::numbers::pi * m / n) +
                                v.envelope[1] / d * std::sin(4 * std::numbers::pi * m / n)) /
                              n;
            // The wave loses its fraction before the envelope is applied, so 16.7 counts as 16.
            // Multiplying first and truncating once would give other samples.
            double product = std::trunc(wave) * envelope;
            if (static_cast<int16_t>(product) != samples[at]) {
                differ++;
                // Next to a whole number a tiny rounding difference decides which way truncation
                // goes, so the two computations may rightly disagree there. Anywhere else a
                // difference counts as an error, and only the first ten are printed.
                if (!near_whole(wave) && !near_whole(product)) {
                    if (++unexplained <= 10) {
                        ADD_FAILURE() << "'" << *c << "' sample " << m << ": " << samples[at]
                                      << " against " << product;
                    }
                }
            }
        }
    }
    // Shows that the file has no samples beyond the last character; too few are caught by the
    // assertion inside the loop.
    EXPECT_EQ(at, samples.size());
    RecordProperty("differing_samples", differ);
    EXPECT_EQ(unexplained, 0);
}

// Appends by length, so zero bytes in raw audio survive. If the command cannot be started, or
// prints nothing, the result is empty and the caller's comparison fails.
std::string command_output(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[65536];
        for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) {
            out.append(chunk, got);
        }
        ::pclose(pipe);
    }
    return out;
}

// An independent reader takes the files for what they say they are, and reads back the
// very samples that were written.
TEST_F(Speak, SoxReadsTheFiles) {
    // Only soxi is looked for; sox, used further down for the samples, is taken to come with it.
    if (std::system("command -v soxi >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "soxi is not installed";
    }
    for (const char* text : {"b", alpha_text, "mam vovmam"}) {
        SCOPED_TRACE(text);
        std::vector<uint8_t> bytes = spoken(text);
        const std::string file = "'" + path("speech.aiff") + "'";
        EXPECT_EQ(command_output("soxi -c " + file), "1\n");
        EXPECT_EQ(command_output("soxi -r " + file), "44100\n");
        EXPECT_EQ(command_output("soxi -b " + file), "16\n");
        EXPECT_EQ(command_output("soxi -s " + file),
                  std::to_string(8192 * speak_length(text)) + "\n");
        // -B asks for big-endian output, the byte order of the file itself, so the raw stream can
        // be compared with the bytes after the header without swapping.
        std::string raw =
            command_output("sox " + file + " -t raw -e signed -b 16 -B - 2>/dev/null");
        // Compared inside EXPECT_TRUE so that a mismatch does not print both strings, which for
        // the alphabet are over 3 million bytes each.
        EXPECT_TRUE(raw == std::string(bytes.begin() + header_bytes, bytes.end()));
    }
}

} // namespace
} // namespace kivaro

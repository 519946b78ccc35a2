/*
 * Builds plain-text reports on one ape by appending formatted pieces to a caller's string, so
 * several reports can follow one another in the same text. Each public report reads the ape's
 * record, formats it piece by piece, and leaves the text as it was when the ape is null.
 * `ape_report_command` picks the ape, runs one report between the population guard's begin and
 * end, and hands the finished text to the output only afterwards. The parameters report reuses the
 * social list and the episodic report, so a change to either shows there as well.
 */
#include "sim/universe/console_report.h"

#include "sim/entity/ape.h"
#include "sim/entity/braincode.h"
#include "sim/entity/death.h"
#include "sim/entity/drives.h"
#include "sim/entity/episodic.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/names.h"
#include "sim/entity/physiology.h"
#include "sim/entity/social.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/universe/world.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kivaro {

namespace {

// --- writing into the text ---

// Appends one formatted piece.  The text grows as far as the piece needs, so a report
// with many long lines is never cut.
__attribute__((format(printf, 2, 3))) void append(std::string* text, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up `args`, so a second try needs its own copy, taken beforehand;
    // each way out has to end both lists.
    va_copy(again, args);
    // Formats and measures at once: vsnprintf returns the length the whole piece needs even when
    // the buffer cut it short.
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A negative length is a formatting error; the text then stays unchanged.
    if (length < 0) {
        va_end(again);
        return;
    }
    // Strictly less, because the terminating zero needs a byte too: 255 characters fit here, 256
    // take the other branch.
    if (static_cast<size_t>(length) < sizeof small) {
        text->append(small, static_cast<size_t>(length));
    } else {
        size_t at = text->size();
        // Grows by one byte more than the piece, since vsnprintf also writes a terminating zero;
        // the second resize drops it again. A piece of 300 characters grows the text by 301 and
        // leaves it 300 longer.
        text->resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(text->data() + at, static_cast<size_t>(length) + 1, format, again);
        text->resize(at + static_cast<size_t>(length));
    }
    va_end(again);
}

// Spaces up to `column` of the line that starts at `line_start`; nothing when the line
// already reaches it.
void pad_to(std::string* text, size_t line_start, size_t column) {
    // `line_start` must be the text's size taken before the row was begun, never more than the
    // present size, or the unsigned difference wraps round. A line feed written since then would
    // count as a column.
    size_t used = text->size() - line_start;
    if (used < column) {
        text->append(column - used, ' ');
    }
}

// --- shared values ---

int32_t heart_rate_bpm(const being* ape) {
    // The stored rate is in thousandths of a hertz; times 60 over 1000 is reduced to 3 over 50 and
    // cut to a whole number. A stored 1234 gives 3702 / 50 = 74 bpm here and 1.234 in
    // `heart_rate_hz`.
    return ape->metabolism[metabolism_heart_rate] * 3 / 50;
}
double heart_rate_hz(const being* ape) {
    return ape->metabolism[metabolism_heart_rate] / 1000.0;
}
int32_t breathing_rate_bpm(const being* ape) {
    return ape->metabolism[metabolism_breathing_rate] * 3 / 50;
}
double breathing_rate_hz(const being* ape) {
    return ape->metabolism[metabolism_breathing_rate] / 1000.0;
}

// Room for the out-of-range text of any byte.
constexpr int relationship_text_bytes = 48;

// The relationship's name, or the out-of-range text (with its line feed) for a code the
// table does not hold.
void relationship_text(uint32_t code, char* text) {
    const char* name = relationship_name(code);
    if (name != nullptr) {
        std::snprintf(text, relationship_text_bytes, "%s", name);
    } else {
        // For a byte code the longest text is 33 characters, three digits and a line feed, so 38
        // bytes with the terminating zero. The line feed stays in the text, so a caller that puts
        // it inside a longer line gets a break there.
        std::snprintf(text, relationship_text_bytes, "ERROR: relationship out of range %d\n",
                      static_cast<int>(code));
    }
}

// A stored attention byte may lie outside the graph or the memory; it is reduced at use.
int32_t attended_entry(const being* ape) {
    return ape->attention[0] % social_size;
}
int32_t attended_episode(const being* ape) {
    return ape->attention[1] % episodic_size;
}

// --- the social list ---

enum class social_side { friends, enemies };

// Entries 1..5 on one side of the ape's mean liking, one line each.
void social_list(being* ape, social_side side, std::string* text) {
    // One mean decides for both sides, so it is taken once before the loop and not per entry.
    int32_t mean = social_mean_friend_foe(ape);
    int32_t attended = attended_entry(ape);
    for (int32_t i = social_first_ape; i <= social_last_ape; i++) {
        const social_graph_entry& entry = ape->social[i];
        if (social_entry_empty(&entry)) {
            continue;
        }
        // An entry exactly at the mean is a friend. Calling once per side therefore splits the
        // entries in use with no overlap: with a mean of 120, a liking of 120 is listed under
        // friends and 119 under enemies.
        bool is_friend = entry.friend_foe >= mean;
        if (is_friend != (side == social_side::friends)) {
            continue;
        }
        char name[full_name_bytes];
        (void)social_entry_name(i, ape, 1, name);
        // Room for " (", the relation, " of ", the owner and ")": seven fixed characters and the
        // terminating zero are the 8 added to the two text sizes. The single blank stays when the
        // entry has no relationship to show.
        char kinship[relationship_text_bytes + full_name_bytes + 8] = " ";
        if (entry.relationship > social_relationship_self) {
            char relation[relationship_text_bytes];
            relationship_text(entry.relationship, relation);
            // Codes up to `social_kin_last` are relations to this ape and need no owner. Higher
            // codes are relations to somebody else, so the entry's second name, asked for with 0
            // instead of 1, is added after "of".
            if (entry.relationship <= social_kin_last) {
                std::snprintf(kinship, sizeof kinship, " (%s)", relation);
            } else {
                char owner[full_name_bytes];
                (void)social_entry_name(i, ape, 0, owner);
                std::snprintf(kinship, sizeof kinship, " (%s of %s)", relation, owner);
            }
        }
        // The attended entry is shown in brackets, which take the place of one of the two blanks
        // so the names still line up. When attention rests on entry 0, or on an entry skipped
        // above, no line is bracketed.
        if (i == attended) {
            append(text, "  %05d [%s]%s\n", entry.familiarity, name, kinship);
        } else {
            append(text, "  %05d  %s%s\n", entry.familiarity, name, kinship);
        }
    }
}

// --- the braincode listing ---

// Instruction `index` of a 128-byte program.  The listing's last column reaches past the
// end of the program; like a running program it wraps to the start rather than reading
// the byte beyond.
void instruction_text_at(const uint8_t* program, int32_t index, char* text) {
    uint8_t bytes[braincode_instruction_bytes];
    for (int32_t k = 0; k < braincode_instruction_bytes; k++) {
        // The wrap is applied per byte, not per instruction. Instruction 42 starts at byte 126, so
        // with three bytes each it reads bytes 126, 127 and then 0.
        bytes[k] = program[(index * braincode_instruction_bytes + k) % braincode_bytes];
    }
    braincode_instruction_text(bytes, text);
}

// Lines 0..21 pair instruction b with instruction b + 22; line 21 has no partner.
constexpr int32_t listing_lines = 22;
constexpr int32_t listing_header = -1;

using listing_output = void (*)(void* context, const char* line, int32_t number);

// The ape's own program beside the one it holds for the entry it attends to, each line
// handed over with its number (-1 for the header).
void braincode_listing(const being* ape, listing_output output, void* context) {
    // Lines are passed on without a line feed, which is left to the output. The other lines sit in
    // a buffer that lives for one turn of the loop, so an output has to copy what it wants to
    // keep.
    output(context, "EXT                                                         INT",
           listing_header);
    const uint8_t* own = ape->social[0].braincode;
    // When the ape attends to entry 0 this is its own program again, and both halves of the
    // listing show the same instructions.
    const uint8_t* attended = ape->social[attended_entry(ape)].braincode;
    for (int32_t b = 0; b < listing_lines; b++) {
        char own_first[braincode_text_bytes];
        char attended_first[braincode_text_bytes];
        instruction_text_at(own, b, own_first);
        instruction_text_at(attended, b, attended_first);
        char line[4 * braincode_text_bytes + 32];
        if (b == listing_lines - 1) {
            std::snprintf(line, sizeof line, "%s%19s%s", own_first, "", attended_first);
        } else {
            char own_second[braincode_text_bytes];
            char attended_second[braincode_text_bytes];
            instruction_text_at(own, b + listing_lines, own_second);
            instruction_text_at(attended, b + listing_lines, attended_second);
            std::snprintf(line, sizeof line, "%s  %s   %s  %s", own_first, own_second,
                          attended_first, attended_second);
        }
        output(context, line, b);
    }
}

// The context must be the std::string that `report_braincode` passes as its text; the line number
// is not needed here.
void listing_line_append(void* context, const char* line, int32_t) {
    append(static_cast<std::string*>(context), "%s\n", line);
}

// --- one probe group ---

void probe_lines(const being* ape, uint8_t type, const char* label, std::string* text) {
    for (const brainprobe& probe : ape->brainprobe) {
        // The probes are scanned once per type, so they come out grouped by type and, within a
        // group, in stored order.
        if (probe.type == type) {
            append(text, "  %s  %03d   %02d   %03d    %03d  %d\n", label, probe.position,
                   probe.frequency, probe.offset, probe.address, probe.state);
        }
    }
}

} // namespace

// --- the reports ---

void report_parameters(const pass_context& pass, const char* name, being* ape, std::string* text) {
    // Unlike the other reports, which return silently, this one also puts an error on the list
    // when there is no ape.
    if (ape == nullptr) {
        (void)KIVARO_ERROR("No being for stats");
        return;
    }
    char own_name[full_name_bytes];
    // The name also goes on to the episodic report, so it is filled in here before anything uses
    // it.
    if (name == nullptr) {
        ape_name_text(ape, own_name);
        name = own_name;
    }
    char state[state_text_bytes];
    state_text(ape->macro_state, state);
    char relation[relationship_text_bytes];
    // This attention value is a relationship code, not an index, so it is not reduced; a code
    // outside the table comes out as the out-of-range text.
    relationship_text(ape->attention[3], relation);
    // Age is the difference of two day counts. Without a land there is no present date, so it
    // stays 0, and the episodic part at the end adds nothing below its heading.
    int64_t age = 0;
    if (pass.apes.land != nullptr) {
        age = land_days(pass.apes.land->date) - land_days(ape->date_of_birth);
    }
    // The arguments must keep the order of the conversions in the format. The casts to long match
    // "%ld" and "%lu" whatever the width of the stored types.
    append(text,
           "\n=== %s ===\n%s\nGeneration %lu:%lu\nHeart rate %d bpm\tBreathing rate %d Vf\n"
           "Energy %ld\t\tLocation: %ld %ld\nHonor: %d\t\tHeight: %d\nFacing: %d\t\tSex: %c\n"
           "Age in days: %ld\nDrives:\n  Hunger: %d\t\tSocial: %d\n  Fatigue: %d\t\tSex: %d\n"
           "Body Attention: %s\nRelationship Attention: %s\n",
           name, state, static_cast<unsigned long>(ape->generation_min),
           static_cast<unsigned long>(ape->generation_max), heart_rate_bpm(ape),
           breathing_rate_bpm(ape), static_cast<long>(ape->stored_energy),
           static_cast<long>(ape->location[0]), static_cast<long>(ape->location[1]), ape->honor,
           static_cast<int>(appearance_of(ape).height), ape->direction_facing,
           genome_female(ape->genetics) ? 'F' : 'M', static_cast<long>(age),
           ape->drives[drive_hunger], ape->drives[drive_social], ape->drives[drive_fatigue],
           ape->drives[drive_sex], body_part_name(ape->attention[2]), relation);
    text->append("Friends:\n");
    social_list(ape, social_side::friends, text);
    text->append("Enemies:\n");
    social_list(ape, social_side::enemies, text);
    text->append("Episodic:\n");
    report_episodic(pass, name, ape, text);
}

void report_social_graph(const pass_context&, const char*, being* ape, std::string* text) {
    if (ape == nullptr) {
        return;
    }
    text->append("\nFriends:\n");
    social_list(ape, social_side::friends, text);
    text->append("\nEnemies:\n");
    social_list(ape, social_side::enemies, text);
}

void report_episodic(const pass_context& pass, const char*, being* ape, std::string* text) {
    if (ape == nullptr || pass.apes.land == nullptr) {
        return;
    }
    int32_t attended = attended_episode(ape);
    for (int32_t i = 0; i < episodic_size; i++) {
        char description[episodic_description_bytes];
        (void)episodic_describe(pass.apes, i, ape, description);
        // An empty description marks a memory slot with nothing to show. It is skipped without
        // renumbering, so `i` still matches the attended slot.
        if (description[0] == 0) {
            continue;
        }
        if (i == attended) {
            append(text, " [%s]\n", description);
        } else {
            append(text, "  %s\n", description);
        }
    }
}

void report_braincode(const pass_context&, const char*, being* ape, std::string* text) {
    if (ape == nullptr) {
        return;
    }
    text->append("\nRegisters:\n");
    for (uint8_t value : ape->braincode_register) {
        // The remainder keeps every register printable, from 'A' for 0 to '|' for 59. Values 60
        // apart share a character: 1 and 61 both show as 'B'.
        text->push_back(static_cast<char>('A' + value % 60));
    }
    text->append("\n\n");
    braincode_listing(ape, listing_line_append, text);
    text->append("\n");
}

void report_probes(const pass_context&, const char*, being* ape, std::string* text) {
    if (ape == nullptr) {
        return;
    }
    text->append("\n  Type    Posn  Freq Offset Addr State\n  ");
    text->append(36, '-');
    text->append("\n");
    // Probes of a type other than 0 or 1 are not listed. Both labels are six characters wide,
    // which keeps the columns under the heading.
    probe_lines(ape, 0, "Input ", text);
    probe_lines(ape, 1, "Output", text);
}

void report_vascular(const pass_context&, const char*, being* ape, std::string* text) {
    if (ape == nullptr) {
        return;
    }
    text->append("\nHeart rate: ");
    append(text, "%d bpm  %.1f Hz\n", heart_rate_bpm(ape), heart_rate_hz(ape));
    text->append("\nVessel                  Radius    Flow   Pressure    Temp C\n");
    text->append(60, '-');
    text->append("\n");
    for (int32_t i = 0; i < vessel_count; i++) {
        const vessel& v = ape->vessel[i];
        // Taken before the name is written, so the columns below count from the start of this row.
        // A value that overruns its column gets no padding, and the next `pad_to` brings the row
        // back into place if it can.
        size_t line = text->size();
        char name[64];
        vessel_name(i, name, sizeof name);
        text->append(name);
        pad_to(text, line, 24);
        uint32_t radius = vessel_radius(&v, ape->height);
        // The radius is in hundredths and is printed by whole-number division: 312 gives "03.12".
        append(text, "%02u.%02u", radius / 100, radius % 100);
        pad_to(text, line, 32);
        append(text, "%06u", v.flow);
        pad_to(text, line, 41);
        append(text, "%10u", v.pressure);
        pad_to(text, line, 52);
        // The temperature is in thousandths of a degree, and the last digit is dropped, not
        // rounded: 37456 gives 37 and 456 / 10 = 45, so "37.45".
        append(text, "%02u.%02u\n", v.temperature / 1000, (v.temperature % 1000) / 10);
    }
}

void report_respiration(const pass_context&, const char*, being* ape, std::string* text) {
    if (ape == nullptr) {
        return;
    }
    // The values are 16-bit and widen to int when passed on, so both "%d" and "%05u" print them
    // unchanged.
    const uint16_t* m = ape->metabolism;
    text->append("\nBreathing rate: ");
    append(text, "%d Vf   %.1f Hz\n", breathing_rate_bpm(ape), breathing_rate_hz(ape));
    text->append("Lung Capacity:  ");
    append(text, "%d cm^3\n", m[metabolism_lung_capacity]);
    append(text, "%s %05u   %s %05u\n", "Oxygen", m[metabolism_oxygen], "CO2", m[metabolism_co2]);
    append(text, "%s %05u   %s %05u\n", "Glucose", m[metabolism_glucose], "Pyruvate",
           m[metabolism_pyruvate]);
}

void report_metabolism(const pass_context&, const char*, being* ape, std::string* text) {
    if (ape == nullptr) {
        return;
    }
    const uint16_t* m = ape->metabolism;
    text->append("\nStomach:\n");
    // Labels and values alternate in the argument list, and the blanks in the format line the
    // values up for these very labels; a longer label needs its spacing adjusted too.
    append(text,
           "  %s:   %d\t%s: %d\n  %s:  %d\t%s:     %d\n  %s:   %d\t%s:   %d\n  %s:  %d\t%s: %d\n",
           "Water", m[metabolism_water], "Protein", m[metabolism_protein], "Starch",
           m[metabolism_starch], "Fat", m[metabolism_fat], "Sugar", m[metabolism_sugar], "Bile",
           m[metabolism_bile], "Leptin", m[metabolism_leptin], "Ghrelin", m[metabolism_ghrelin]);
    text->append("Liver:\n");
    append(text, "  %s: %d\n  %s:  %d\n  %s: %d\n  %s: %d\n  %s: %d\n", "Glucogen",
           m[metabolism_glucogen], "Glycogen", m[metabolism_glycogen], "Adrenalin",
           m[metabolism_adrenalin], "Ammonia", m[metabolism_ammonia], "Lactate",
           m[metabolism_lactate]);
    text->append("Kidneys:\n");
    append(text, "  %s: %d\n", "Urea", m[metabolism_urea]);
    text->append("Lungs:\n");
    append(text, "  %s: %d\n  %s:    %d\n", "Oxygen", m[metabolism_oxygen], "CO2",
           m[metabolism_co2]);
    text->append("Pancreas:\n");
    append(text, "  %s: %d\n  %s: %d\n  %s: %d\n", "Fatty Acids", m[metabolism_fatty_acids],
           "Triglyceride", m[metabolism_triglyceride], "Insulin", m[metabolism_insulin]);
    append(text, "%s: %d\n", "Adipose", m[metabolism_adipose]);
    text->append("Tissue:\n");
    append(text,
           "  %s: %d   %s: %d\n  %s: %d   %s: %d\n  %s: %d   %s: %d\n  %s: %d   %s: %d\n"
           "  %s: %d\n  %s: %d\n",
           "prolactin", m[metabolism_prolactin], "Milk", m[metabolism_milk], "Amino Acids",
           m[metabolism_amino_acids], "Muscle", m[metabolism_muscle], "Glucose",
           m[metabolism_glucose], "Pyruvate", m[metabolism_pyruvate], "ADP", m[metabolism_adp],
           "ATP", m[metabolism_atp], "Energy", m[metabolism_energy], "Heat", m[metabolism_heat]);
}

void report_appearance(const pass_context&, const char*, being* ape, std::string* text) {
    if (ape == nullptr) {
        return;
    }
    appearance a = appearance_of(ape);
    // Height is kept in thousandths of a metre, mass and body fat in hundredths of a kilogram:
    // 1650 prints as "1.650 m" and 6543 as "65.43 Kg". The parameters report prints the same
    // height undivided.
    append(text, "Height: %.3f m\n", a.height / 1000.0);
    append(text, "Mass: %.2f Kg\n", a.mass / 100.0);
    append(text, "Body fat: %.2f Kg\n", a.body_fat / 100.0);
    append(text, "Hair length: %.1f mm\n", a.hair_length);
    append(text, "Pigmentation: %02u\n", a.pigmentation);
    append(text, "Body frame: %02u\n", a.body_frame);
    append(text, "Eye separation: %.1f mm\n", static_cast<double>(a.eye_separation));
    append(text, "Eye color: %02u       Eye shape: %02u\n", a.eye_color, a.eye_shape);
    append(text, "Nose shape: %02u      Ear shape: %02u\n", a.nose_shape, a.ear_shape);
    append(text, "Eyebrow shape: %02u   Mouth shape: %02u\n", a.eyebrow_shape, a.mouth_shape);
}

// Instructions 0..41 are the ones spoken: four to a sentence.
constexpr int32_t speech_instructions = 42;

void report_speech(const pass_context&, const char*, being* ape, std::string* text) {
    if (ape == nullptr) {
        return;
    }
    const uint8_t* own = ape->social[0].braincode;
    for (int32_t i = 0; i < speech_instructions; i++) {
        char words[braincode_text_bytes];
        // Instructions are read without wrapping: the last one, 41, ends at byte 125, still inside
        // the 128-byte program.
        braincode_speech_text(own + i * braincode_instruction_bytes, words);
        text->append(words);
        // Closes a sentence after instructions 3, 7 and so on up to 39. The last two, 40 and 41,
        // are closed by the stop after the loop; a number of instructions divisible by four would
        // end in two stops.
        if (i % 4 == 3) {
            text->push_back('.');
        }
        if (i < speech_instructions - 1) {
            text->push_back(' ');
        }
    }
    text->append(".\n");
}

void report_genome(const pass_context&, const char*, being* ape, std::string* text) {
    if (ape == nullptr) {
        return;
    }
    // Two lines, first the one for `high` false, then the one for true. Tabs before letters 8, 16
    // and 24 split each line into groups of eight.
    for (bool high : {false, true}) {
        char letters[genome_letters_bytes];
        genome_letters(ape->genetics, letters, high);
        for (int32_t i = 0; letters[i] != 0; i++) {
            if (i == 8 || i == 16 || i == 24) {
                text->push_back('\t');
            }
            text->push_back(letters[i]);
        }
        text->push_back('\n');
    }
}

// --- a report command ---

int32_t ape_report_command(world* w, console_report report, const char* name, console_output output,
                           const char* title) {
    pass_context pass = world_pass_context(w);
    population_guard* guard = pass.population;
    // Nothing may return between begin and end, or the guard would stay held; that is why a
    // failure is only noted in `failure` and reported after the end.
    if (guard != nullptr) {
        population_report_begin(guard);
    }
    const char* failure = nullptr;
    std::string text;
    char full_name[full_name_bytes];
    being* ape = nullptr;
    if (name == nullptr || name[0] == 0) {
        // The selection itself, not a search for its name: a name may lie inside another
        // ape's, and two apes may share one.
        ape = pass.apes.select;
        if (ape == nullptr) {
            failure = "No being was specified";
        } else {
            selected_ape_name(pass.apes, full_name);
            // The heading belongs to the selection path only; an ape found by name gets its report
            // without one.
            if (title != nullptr) {
                text.append("\n").append(title).append(" for ").append(full_name).append("\n");
            }
        }
    } else {
        // The search lower-cases its query in place.
        std::string query(name, strnlen(name, find_text_limit));
        ape = ape_find_by_text(query.data(), pass.apes);
        if (ape == nullptr) {
            failure = "Being not found";
        } else {
            // The console's own choice: no selection notice, which announces changes
            // made from outside the console.
            pass.apes.select = ape;
            ape_name_text(ape, full_name);
        }
    }
    // Both paths that yield an ape have filled `full_name` by now. Without a report the text holds
    // at most the heading and is still handed to the output.
    if (ape != nullptr && report != nullptr) {
        report(pass, full_name, ape, &text);
    }
    if (guard != nullptr) {
        population_report_end(guard);
    }
    // A failed lookup still returns 0, so a caller learns of it from the error list and not from
    // the result; the output is not called.
    if (failure != nullptr) {
        (void)KIVARO_ERROR(failure);
        return 0;
    }
    if (output != nullptr) {
        // Called after the guard is released, so a slow output does not hold it. The characters
        // belong to `text` and are gone once this function returns.
        output(text.c_str());
    }
    return 0;
}

} // namespace kivaro

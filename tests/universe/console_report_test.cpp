// The console's reports on one ape, and how a report command finds its ape.
#include "entity/social_world.h"
#include "island.h"
#include "line_capture.h"

#include "sim/entity/ape.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/names.h"
#include "sim/universe/console_report.h"

#include "test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace kivaro {
namespace {

// Returning the local array builds a std::string from the characters up to the terminating null,
// so the name outlives the buffer. Expected texts take their names from here or from name_of,
// using the same number pairs the tests store, so none has to be spelled out.
std::string name_of_values(uint16_t first, uint16_t family) {
    char text[full_name_bytes];
    name_values_text(text, first, family);
    return text;
}

std::string name_of(const being* b) {
    char text[full_name_bytes];
    ape_name_text(b, text);
    return text;
}

// Only text closed by a newline counts as a line: "a\nb" gives just "a", and a text ending in
// "\n\n" gives an empty last line. Tests that count lines rely on both.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// --- the reports, on apes of a small flat world ---

class Reports : public test_world::SocialWorld {
  protected:
    // Calls the report function directly, without the command's search for an ape or its title.
    // The report appends to the string it is given, so starting from an empty one yields exactly
    // its own text.
    std::string report(console_report r, being* b) {
        std::string text;
        r(pass, name_of(b).c_str(), b, &text);
        return text;
    }

    // Entry `i` of `owner` is an ape it knows, met through `through` (first, family).
    static social_graph_entry& acquaintance(being* owner, int i, uint16_t first, uint16_t family,
                                            uint8_t relationship, uint8_t liking,
                                            uint16_t familiarity) {
        // Liking decides whether the entry is listed under friends or enemies, familiarity is the
        // five-digit figure in front of the name, and relationship is the code of the kinship
        // shown after it.
        social_graph_entry& e = name_entry(owner, i, first, family);
        e.relationship = relationship;
        e.friend_foe = liking;
        e.familiarity = familiarity;
        return e;
    }
};

TEST_F(Reports, ANewApesParametersListNoFriendsEnemiesOrEpisodes) {
    being* b = add_ape();
    // Awake adds no word of its own to the report: of these two states only "Hungry" is printed.
    b->macro_state = state_awake | state_hungry;
    b->generation_min = 3;
    b->generation_max = 5;
    // Both rates are stored per thousand seconds and shown per minute with the fraction dropped:
    // 1219 × 60 / 1000 = 73.14 gives 73 bpm, and 500 gives 30.
    b->metabolism[metabolism_heart_rate] = 1219;
    b->metabolism[metabolism_breathing_rate] = 500;
    b->honor = 7;
    b->direction_facing = 64;
    b->date_of_birth[0] = 90; // today is day 100
    b->drives[0] = 1;
    b->drives[1] = 2;
    b->drives[2] = 3;
    b->drives[3] = 4;
    // Slot 2 holds the attended body part and slot 3 the attended relationship, whose codes are
    // those of the social graph: 2 is "Mother" here and in the friends list alike.
    b->attention[2] = 5;
    b->attention[3] = 2;
    EXPECT_EQ(report(report_parameters, b),
              "\n=== " + name_of(b) +
                  " ===\nHungry\nGeneration 3:5\nHeart rate 73 bpm\tBreathing rate 30 Vf\n"
                  "Energy 3000\t\tLocation: 6432 6432\nHonor: 7\t\tHeight: 61\n"
                  "Facing: 64\t\tSex: M\nAge in days: 10\nDrives:\n"
                  "  Hunger: 1\t\tSocial: 2\n  Fatigue: 3\t\tSex: 4\n"
                  "Body Attention: Right hand\nRelationship Attention: Mother\n"
                  "Friends:\nEnemies:\nEpisodic:\n");
}

TEST_F(Reports, WithoutAnApeStatsReportsAndAddsNothing) {
    // The text starts out filled so that a report which cleared it or appended to it would both
    // show. A null ape must leave it alone and put one line in the error list.
    std::string text = "kept";
    report_parameters(pass, "", nullptr, &text);
    EXPECT_EQ(text, "kept");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("No being for stats"), std::string::npos);
}

TEST_F(Reports, FriendsShowTheirKinshipAndTheAttendedOneInBrackets) {
    being* b = ape_of(3);
    const uint16_t through_first = 700, through_family = 77;
    acquaintance(b, 1, 600, 10, 2, 200, 12);
    acquaintance(b, 2, 601, 11, 14, 200, 345);
    // Slot 0 of an entry's names is the ape the kinship is counted from, which code 14 prints
    // after "Mother of". Code 2 is kinship to the owner itself and prints no second name.
    social_graph_entry& told = b->social[2];
    told.first_name[0] = through_first;
    told.family_name[0] = through_family;
    acquaintance(b, 4, 602, 12, 0, 10, 7); // below the mean liking of 134
    b->attention[0] = 2 + 12 * 3;          // a stored byte outside the graph means entry 2
    // The attention byte is 38, and 38 modulo the 12 entries is 2, so the second friend gets the
    // brackets. Relationship 0 prints no kinship but still leaves the space after the name.
    EXPECT_EQ(report(report_social_graph, b), "\nFriends:\n"
                                              "  00012  " +
                                                  name_of_values(600, 10) +
                                                  " (Mother)\n"
                                                  "  00345 [" +
                                                  name_of_values(601, 11) + "] (Mother of " +
                                                  name_of_values(through_first, through_family) +
                                                  ")\n"
                                                  "\nEnemies:\n"
                                                  "  00007  " +
                                                  name_of_values(602, 12) + " \n");
}

TEST_F(Reports, RelationshipsOutsideTheTableReportTheirCodeAndGoOn) {
    // 255 is the largest code a byte can hold. Each code is tried both as the attended
    // relationship and as a friend's kinship, because the report looks it up in both places.
    for (uint8_t code : {uint8_t{26}, uint8_t{255}}) {
        being* b = add_ape();
        acquaintance(b, 1, 600, 10, code, 200, 1);
        // Entry 0 is the ape's own, which is not in the friends list, so no friend is put in
        // brackets.
        b->attention[0] = 0;
        b->attention[3] = code;
        // The error text carries its own newline and is written into the middle of the report, so
        // the kinship's closing " of ..." lands on the following line. The report must still go on
        // to the end.
        const std::string error = "ERROR: relationship out of range " + std::to_string(code) + "\n";
        std::string text = report(report_parameters, b);
        EXPECT_NE(text.find("\nRelationship Attention: " + error + "\nFriends:\n  00001  " +
                            name_of_values(600, 10) + " (" + error + " of " + name_of(b) +
                            ")\nEnemies:\nEpisodic:\n"),
                  std::string::npos)
            << text;
        // Empties the group so that the second code is tried without the first code's ape.
        group.num = 0;
    }
}

// Instruction n of the own program is ADD n, 100 + n, of the attended one SUB n, 200 + n;
// the 43rd instruction's missing third byte is the program's first.
TEST_F(Reports, TheBraincodeListingPairsInstructionsAndWrapsAtTheProgramsEnd) {
    being* b = add_ape();
    b->attention[0] = 3;
    // Entry 0 holds the ape's own program, and attention slot 0, set to 3 above, chooses the entry
    // whose program is listed beside it.
    uint8_t* own = b->social[0].braincode;
    uint8_t* attended = b->social[3].braincode;
    for (int n = 0; n <= 42; n++) {
        own[3 * n] = 2;
        own[3 * n + 1] = static_cast<uint8_t>(n);
        attended[3 * n] = 3;
        attended[3 * n + 1] = static_cast<uint8_t>(n);
        // Instruction 42 begins at byte 126, so its second byte, 127, is the program's last. A
        // third one would be written at 128, into whatever follows the program.
        if (n < 42) {
            own[3 * n + 2] = static_cast<uint8_t>(100 + n);
            attended[3 * n + 2] = static_cast<uint8_t>(200 + n);
        }
    }
    // The bytes just past each program, which the listing must not show.
    b->social[1].location[0] = 0x77;
    // Read past their ends, the programs would show 119 and 102 as the last operand instead of the
    // wrapped 002 and 003.
    b->social[4].location[0] = 0x66;
    // Registers print as letters counted from A, starting over after 60 values: 0 is A, 61 wraps
    // to 1 and is B, and 59 is character 65 + 59 = 124, the bar.
    b->braincode_register[0] = 0;
    b->braincode_register[1] = 61;
    b->braincode_register[2] = 59;

    std::string text = report(report_braincode, b);
    ASSERT_EQ(text.rfind("\nRegisters:\nAB|\n\n", 0), 0u) << text;
    ASSERT_EQ(text.substr(text.size() - 2), "\n\n");
    // The register block checked above is 17 characters long, so the listing proper starts right
    // behind it.
    std::vector<std::string> lines = lines_of(text.substr(17));
    ASSERT_EQ(lines.size(), 1u + 22u + 1u); // the header, 22 lines and an empty one
    EXPECT_EQ(lines[0], "EXT" + std::string(57, ' ') + "INT");
    // Each program fills two columns, read downwards: 0 to 21 on the left and 22 to 42 on the
    // right. A line therefore pairs instruction n with n + 22.
    EXPECT_EQ(lines[1], "ADD   000  100  ADD   022  122   SUB   000  200  SUB   022  222");
    EXPECT_EQ(lines[21], "ADD   020  120  ADD   042  002   SUB   020  220  SUB   042  003");
    // With 43 instructions the right column is one short, so row 21 has no partner. The 19 spaces
    // stand for the missing 14-character instruction and the gaps of 2 and 3 around it, which
    // keeps the second program in its column.
    EXPECT_EQ(lines[22], "ADD   021  121" + std::string(19, ' ') + "SUB   021  221");
    EXPECT_EQ(lines[23], "");
}

TEST_F(Reports, SpeechIsFortyTwoWordGroupsInSentencesOfFour) {
    being* b = add_ape();
    uint8_t* own = b->social[0].braincode;
    // Zeroes every operand, so each instruction speaks the same second word and only the codes set
    // below make a difference.
    std::memset(own, 0, braincode_bytes);
    for (int n = 0; n < 41; n++) {
        own[3 * n] = 2; // "mam", operands 0 and 0 "vovvov"
    }
    own[3 * 41] = 3; // the last one spoken: "vos"
    own[3 * 42] = 4; // never spoken
    const std::string sentence = "mam vovvov mam vovvov mam vovvov mam vovvov.";
    std::string expected;
    // 42 groups make ten full sentences of four and an eleventh of two: groups 40 and 41, "mam"
    // and then "vos". Every sentence ends in a full stop, a space separates them, and a newline
    // closes the text.
    for (int s = 0; s < 10; s++) {
        expected += sentence + " ";
    }
    expected += "mam vovvov vos vovvov.\n";
    EXPECT_EQ(report(report_speech, b), expected);
}

TEST_F(Reports, ProbesListInputsBeforeOutputsEachInProbeOrder) {
    being* b = add_ape();
    for (brainprobe& p : b->brainprobe) {
        // A cleared probe has type 0, which is an input and would be listed, so the type has to be
        // changed after the clearing.
        p = brainprobe{};
        p.type = 2; // neither kind: not listed
    }
    struct probe_case {
        int index;
        uint8_t type;
        uint8_t position, address, frequency, offset, state;
    };
    // The cases alternate between outputs (1) and inputs (0) so that grouping by kind differs from
    // plain index order. The figures within a row are all distinct, so two swapped columns would
    // show.
    const probe_case probes[] = {
        {0, 1, 10, 11, 12, 13, 1},
        {2, 0, 20, 21, 2, 23, 0},
        {5, 1, 50, 51, 5, 53, 7},
        {9, 0, 190, 191, 19, 193, 255},
    };
    for (const probe_case& c : probes) {
        // The braces fill the probe's members in their order of declaration, with address before
        // frequency, whereas the report prints frequency, offset and then address.
        b->brainprobe[c.index] = {c.type, c.position, c.address, c.frequency, c.offset, c.state};
    }
    EXPECT_EQ(report(report_probes, b), "\n  Type    Posn  Freq Offset Addr State\n  " +
                                            std::string(36, '-') +
                                            "\n"
                                            "  Input   020   02   023    021  0\n"
                                            "  Input   190   19   193    191  255\n"
                                            "  Output  010   12   013    011  1\n"
                                            "  Output  050   05   053    051  7\n");
}

TEST_F(Reports, VesselColumnsStartAtTheirPlacesUnlessAFigureRunsPast) {
    being* b = add_ape();
    // The radius is scaled by height / 65535, so this height leaves it unchanged: 598 stays 598
    // and 100 stays 100. It also makes the product large enough to wrap in the second case.
    b->height = 65535;
    b->metabolism[metabolism_heart_rate] = 1219;
    struct vessel_case {
        int index;
        uint16_t radius, tone;
        uint32_t flow, pressure, temperature;
        const char* line;
    };
    // In the second case only the tone's low byte, 0, counts, so the vessel widens by 65535 × 127
    // / 256 = 32511 to 98046. Times 65535 that wraps to 2130477314, and divided by 65535 it gives
    // 32508, shown as 325.08. Tone 127 in the third case leaves the radius as it is. Temperatures
    // are in thousandths and cut to two decimals: 9999 reads 09.99.
    const vessel_case cases[] = {
        // A relaxed tone widens the vessel: 400 - (-127 × 400) / 256 = 598.
        {0, 400, 0, 123, 4567, 37000, "Ascending Aorta         05.98   000123         4567 37.00"},
        // (65535 + 32511) × 65535 wraps in 32 bits, as the circulation computes it.
        {6, 65535, 0x3300, 4000000000u, 4294967295u, 9999,
         "Anterior Tibial Artery  325.08  4000000000429496729509.99"},
        {27, 100, 127, 0, 0, 123456, "Proneal                 01.00   000000            0 123.45"},
    };
    for (const vessel_case& c : cases) {
        vessel& v = b->vessel[c.index];
        v.radius = c.radius;
        v.tone = c.tone;
        v.flow = c.flow;
        v.pressure = c.pressure;
        v.temperature = c.temperature;
    }
    std::vector<std::string> lines = lines_of(report(report_vascular, b));
    ASSERT_EQ(lines.size(), 5u + 28u);
    EXPECT_EQ(lines[1], "Heart rate: 73 bpm  1.2 Hz");
    EXPECT_EQ(lines[3], "Vessel                  Radius    Flow   Pressure    Temp C");
    EXPECT_EQ(lines[4], std::string(60, '-'));
    for (const vessel_case& c : cases) {
        EXPECT_EQ(lines[5 + c.index], c.line);
    }
}

// Every metabolism entry i holds 100 + i.
TEST_F(Reports, ChemistryAndBreathingShowTheirEntriesByName) {
    being* b = add_ape();
    // Each printed figure less 100 is the index it was read from, so a label tied to the wrong
    // entry shows at once. The breathing rate is scaled and tells less: any value from 117 to 133
    // prints as 7 Vf and 0.1 Hz.
    for (int i = 0; i < metabolism_size; i++) {
        b->metabolism[i] = static_cast<uint16_t>(100 + i);
    }
    struct chemistry_case {
        console_report report;
        const char* text;
    };
    const chemistry_case cases[] = {
        {report_respiration, "\nBreathing rate: 7 Vf   0.1 Hz\nLung Capacity:  135 cm^3\n"
                             "Oxygen 00116   CO2 00117\nGlucose 00107   Pyruvate 00126\n"},
        {report_metabolism,
         "\nStomach:\n  Water:   105\tProtein: 101\n  Starch:  102\tFat:     103\n"
         "  Sugar:   104\tBile:   106\n  Leptin:  128\tGhrelin: 129\n"
         "Liver:\n  Glucogen: 110\n  Glycogen:  112\n  Adrenalin: 111\n  Ammonia: 113\n"
         "  Lactate: 115\nKidneys:\n  Urea: 114\nLungs:\n  Oxygen: 116\n  CO2:    117\n"
         "Pancreas:\n  Fatty Acids: 118\n  Triglyceride: 119\n  Insulin: 121\nAdipose: 120\n"
         "Tissue:\n  prolactin: 130   Milk: 131\n  Amino Acids: 109   Muscle: 108\n"
         "  Glucose: 107   Pyruvate: 126\n  ADP: 122   ATP: 123\n  Energy: 124\n  Heat: 125\n"},
    };
    for (const chemistry_case& c : cases) {
        EXPECT_EQ(report(c.report, b), c.text);
    }
}

// A male of 2s reads 10 from every gene.
TEST_F(Reports, AppearanceShowsHeightMassAndGenesInTheirUnits) {
    being* b = ape_of(2);
    // Mass is stored in hundredths of a kilogram, so 5432 prints as 54.32.
    b->mass = 5432;
    EXPECT_EQ(report(report_appearance, b),
              "Height: 0.061 m\nMass: 54.32 Kg\nBody fat: 8.01 Kg\nHair length: 6.2 mm\n"
              "Pigmentation: 10\nBody frame: 10\nEye separation: 90.0 mm\n"
              "Eye color: 10       Eye shape: 10\nNose shape: 10      Ear shape: 10\n"
              "Eyebrow shape: 10   Mouth shape: 10\n");
}

TEST_F(Reports, TheGenomeIsTwoLinesOfFourTabbedWords) {
    being* b = add_ape();
    b->genetics[0] = 0x0000'00FF; // low copy GGGGAAAA, high copy AAAAAAAA
    b->genetics[1] = 0x5555'AAAA; // low CCCCCCCC, high TTTTTTTT
    b->genetics[2] = 0xFFFF'0000;
    b->genetics[3] = 0x0000'E4E4; // 0 1 2 3 ... in pairs of bits: A T C G
    // The first line takes the low 16 bits of all four numbers and the second the high 16 bits.
    // Within a word the lowest pair of bits comes first: 0x00FF starts with its four 3s, GGGG, and
    // 0xE4 reads 0, 1, 2, 3 as ATCG.
    EXPECT_EQ(report(report_genome, b), "GGGGAAAA\tCCCCCCCC\tAAAAAAAA\tATCGATCG\n"
                                        "AAAAAAAA\tTTTTTTTT\tGGGGGGGG\tAAAAAAAA\n");
}

// Five friends with out-of-range kinship, twelve episodes and every state word make a
// long report (about 1,660 characters); behind other text it passes 2048 characters and
// still comes out whole.
TEST_F(Reports, ALongParametersReportBehindOtherTextComesOutWhole) {
    being* b = add_ape();
    b->macro_state = 0x7ff;
    // Attention slot 1 chooses the episode shown in brackets, hence the test for i == 4 below.
    b->attention[1] = 4;
    b->attention[3] = 200;
    for (int i = social_first_ape; i <= social_last_ape; i++) {
        social_graph_entry& e =
            acquaintance(b, i, static_cast<uint16_t>(600 + i), 4000, 255, 200, 65535);
        // Kinship counted from a third ape, so the name after " of " differs from both the
        // friend's and the owner's.
        e.first_name[0] = static_cast<uint16_t>(700 + i);
        e.family_name[0] = 4001;
    }
    std::vector<std::string> episodes;
    for (int i = 0; i < episodic_size; i++) {
        episodic_memory_entry& e = b->episodic[i];
        e.event = event_hurled_by;
        // Name slot 0 is the ape it happened to and slot 1 the one who threw. With the owner
        // itself in slot 0 the sentence opens with "Was hit" and no name.
        e.first_name[0] = ape_first_name_code(b);
        e.family_name[0] = ape_family_name_code(b);
        e.first_name[1] = static_cast<uint16_t>(800 + i);
        e.family_name[1] = 4002;
        e.date[0] = 100;
        e.time = 597;
        episodes.push_back(std::string(i == 4 ? " [" : "  ") + "Was hit by a rock hurled by " +
                           name_of_values(e.first_name[1], e.family_name[1]) +
                           " a few minutes ago" + (i == 4 ? "]" : ""));
    }
    const std::string before(1000, '#');
    std::string text = before;
    report_parameters(pass, name_of(b).c_str(), b, &text);
    // Guards the premise: should the report become shorter, the checks below would no longer cover
    // a text beyond 2048 characters.
    ASSERT_GT(text.size(), 2048u);
    EXPECT_EQ(text.compare(0, before.size(), before), 0);
    std::vector<std::string> lines = lines_of(text);
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 12, lines.end()), episodes);
    // Entry 5 is the last friend, so the heading of the empty enemies list follows it directly.
    const std::string friend_line = "  65535  " + name_of_values(605, 4000) +
                                    " (ERROR: relationship out of range 255\n of " +
                                    name_of_values(705, 4001) + ")\nEnemies:\nEpisodic:\n";
    EXPECT_NE(text.find(friend_line), std::string::npos);
    // 15 newlines reach through "Friends:", 1 is inside the attention's error text, each of the 5
    // friends has 2 because of its own error, 2 end the remaining headings and 12 the episodes: 40
    // in all.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15 + 1 + 5 * 2 + 2 + 12);
}

// --- the report command, on an island's founders ---

class ReportCommand : public IslandTest {
  protected:
    void SetUp() override {
        world_make_current(w);
        group = &w->apes;
        ASSERT_GE(group->num, 8u);
        // The tests change names, genes and energy of apes in a world they share, so the whole
        // population is copied here and put back in TearDown. The selection is a pointer into that
        // array and stays valid because the apes are restored in place.
        saved.assign(group->beings, group->beings + group->num);
        saved_select = group->select;
        (void)error_report(&w->errors, nullptr);
    }
    void TearDown() override {
        std::copy(saved.begin(), saved.end(), group->beings);
        group->select = saved_select;
    }
    // Where the report command says its text: `out`.
    console_output output() { return {keep_line_in, &out}; }

    // The text to compare the command's output with: the same report on the same world, without
    // the search, the selection or a title.
    std::string direct(console_report r, being* b) {
        std::string text;
        r(world_pass_context(w), name_of(b).c_str(), b, &text);
        return text;
    }
    std::vector<std::string> errors() { return error_list_lines(&w->errors); }

    ape_array* group = nullptr;
    std::vector<being> saved;
    being* saved_select = nullptr;
    std::vector<std::string> out;
};

TEST_F(ReportCommand, WithoutANameTheSelectedApeIsReportedUnderItsTitle) {
    being* b = &group->beings[3];
    group->select = b;
    // A null name and an empty one both mean the selected ape. The title adds a "Genome for" line
    // in front; without a title nothing is added, as the parameters report already starts with the
    // ape's name.
    ASSERT_EQ(ape_report_command(w, report_genome, nullptr, output(), "Genome"), 0);
    ASSERT_EQ(ape_report_command(w, report_parameters, "", output(), nullptr), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "\nGenome for " + name_of(b) + "\n" + direct(report_genome, b));
    EXPECT_EQ(out[1], direct(report_parameters, b));
    EXPECT_EQ(out[1].rfind("\n=== " + name_of(b) + " ===\n", 0), 0u);
    EXPECT_EQ(group->select, b);
    EXPECT_TRUE(errors().empty());
}

// Two apes of one name: the selection is reported, not the first ape of its name.
TEST_F(ReportCommand, WithoutANameTheSelectionItselfIsReportedEvenWhenANameRepeats) {
    being* first = &group->beings[1];
    being* second = &group->beings[6];
    second->social[0].first_name[1] = first->social[0].first_name[1];
    second->social[0].family_name[1] = first->social[0].family_name[1];
    second->genetics[0] = first->genetics[0]; // the sex chooses the first-name table
    ASSERT_EQ(name_of(second), name_of(first));
    // One unit of energy makes the two reports differ. Without it, equal texts could hide that the
    // wrong namesake was reported.
    second->stored_energy = static_cast<uint16_t>(first->stored_energy + 1);
    group->select = second;
    ASSERT_EQ(ape_report_command(w, report_parameters, nullptr, output(), nullptr), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], direct(report_parameters, second));
    EXPECT_NE(out[0], direct(report_parameters, first));
    EXPECT_EQ(group->select, second);
}

TEST_F(ReportCommand, ANameAnywhereInAFullNameInAnyCaseSelectsTheFirstLivingMatch) {
    const std::string target = name_of(&group->beings[group->num - 1]);
    // The family part in changing case: it may match earlier apes too.
    std::string query = target.substr(target.find(' ') + 1);
    // Flips every other letter, starting with the first: "Smith" would become "smItH". Neither the
    // name's own spelling nor a single case then matches without folding.
    for (size_t i = 0; i < query.size(); i += 2) {
        query[i] = static_cast<char>(std::islower(query[i]) ? std::toupper(query[i])
                                                            : std::tolower(query[i]));
    }
    being* expected = nullptr;
    // Works out the answer independently, as the lowest index whose lowered name contains the
    // lowered query; the last ape itself is certain to match.
    for (uint32_t i = 0; i < group->num && expected == nullptr; i++) {
        std::string name = name_of(&group->beings[i]);
        std::string lower_name = name, lower_query = query;
        std::transform(name.begin(), name.end(), lower_name.begin(), ::tolower);
        std::transform(query.begin(), query.end(), lower_query.begin(), ::tolower);
        if (lower_name.find(lower_query) != std::string::npos) {
            expected = &group->beings[i];
        }
    }
    ASSERT_NE(expected, nullptr);
    // Starts from an ape other than the expected one, so that the change of selection can be seen.
    group->select = &group->beings[0] == expected ? &group->beings[1] : &group->beings[0];
    const std::string asked = query;
    ASSERT_EQ(ape_report_command(w, report_genome, query.c_str(), output(), "Genome"), 0);
    EXPECT_EQ(query, asked) << "the caller's text is left alone";
    EXPECT_EQ(group->select, expected);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], direct(report_genome, expected)) << "a named report has no title";
}

TEST_F(ReportCommand, NoApeToReportLeavesTheSelectionAndOutputsNothing) {
    struct failure_case {
        bool selected;
        const char* name;
        const char* message;
    };
    // An unknown name does not fall back on the selected ape, which the second case would reveal
    // by printing a report.
    const failure_case cases[] = {
        {false, nullptr, "No being was specified"},
        {true, "qxqxq", "Being not found"},
        {false, "qxqxq", "Being not found"},
    };
    for (const failure_case& c : cases) {
        being* selection = c.selected ? &group->beings[2] : nullptr;
        group->select = selection;
        (void)error_report(&w->errors, nullptr);
        // The command returns 0 even when it finds no ape; the failure is told only through the
        // error list.
        EXPECT_EQ(ape_report_command(w, report_parameters, c.name, output(), nullptr), 0);
        EXPECT_TRUE(out.empty()) << c.message;
        EXPECT_EQ(group->select, selection) << c.message;
        std::vector<std::string> lines = errors();
        ASSERT_EQ(lines.size(), 1u) << c.message;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
    }
}

TEST_F(ReportCommand, WithoutAnOutputTheReportIsSilentAndStillSelects) {
    being* b = &group->beings[5];
    group->select = &group->beings[0];
    const std::string name = name_of(b);
    ASSERT_EQ(ape_report_command(w, report_speech, name.c_str(), nullptr, "Speech"), 0);
    EXPECT_TRUE(out.empty());
    // The first ape whose name contains the whole of this one's is this one or an
    // earlier namesake.
    EXPECT_LE(group->select, b);
    EXPECT_EQ(name_of(group->select), name);
    EXPECT_FALSE(w->population.reporting);
}

} // namespace
} // namespace kivaro

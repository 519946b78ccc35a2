// The simulation file's blocks: the exact text written for the land, the header, an ape
// and the comment; reading it back into the load scratch; every reader error with its
// message; the scratch size; the format description.
#include "sim/entity/field_table.h"

#include "sim/kivaro/error.h"
#include "sim/kivaro/packed_file.h"
#include "sim/kivaro/text_buffer.h"

#include "entity/ape_world.h"
#include "test_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kivaro {
namespace {

// The cursor serves as the length, so this is right only while the buffer is being written; once a
// buffer is being read, the cursor counts the bytes consumed instead. Passing the length
// explicitly also keeps zero bytes from cutting the string short.
std::string contents(const text_buffer* buffer) {
    return std::string(reinterpret_cast<const char*>(buffer->data), buffer->cursor);
}

// The tests compare the whole list, so an extra message fails them as surely as a wrong one. A
// test that provokes several errors calls `error_clear` between them to keep the lists apart.
std::vector<std::string> errors() {
    return test_world::error_lines();
}

// A buffer holding `text`, made ready for the block reader as a load makes it.
text_buffer_owner readable(const std::string& text) {
    text_buffer_owner buffer(text_buffer_create());
    // Pointer and length go in separately because some inputs hold zero bytes in the middle, which
    // must reach the reader like other bytes.
    EXPECT_EQ(text_buffer_append_bytes(buffer.get(), reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint32_t>(text.size())),
              0);
    text_buffer_begin_reading(buffer.get());
    // Stripping happens before the first token is read, so cursor positions expected by the tests
    // count bytes of the stripped text, not of the text passed in.
    text_buffer_strip(buffer.get());
    return buffer;
}

// `record` is untyped: the caller must pass the struct that belongs to `kind`, since the table's
// rows for that kind decide which offsets are read.
std::string written(const void* record, uint32_t kind) {
    text_buffer_owner buffer(text_buffer_create());
    EXPECT_EQ(write_block(buffer.get(), record, field_table, kind), 0);
    return contents(buffer.get());
}

// "v,v,...,v;" with `count` copies of `value`.
std::string repeated(uint32_t count, const char* value) {
    std::string out;
    // Commas separate the copies and the last one gets the semicolon: 3 copies of "0" give
    // "0,0,0;". A count of zero gives an empty string, without a semicolon.
    for (uint32_t i = 0; i < count; i++) {
        out += value;
        out += i + 1 < count ? "," : ";";
    }
    return out;
}

// A being with a value in every stored member; the unstored second word of
// `father_name` and the pads hold values that must not reach the file.
std::unique_ptr<being> sample_being() {
    // `make_unique` value-initializes the record, so members not set below are zero and show up as
    // the zeros in the expected text.
    auto b = std::make_unique<being>();
    b->location[0] = 1000;
    b->location[1] = 32767;
    b->direction_facing = 255;
    b->velocity = 7;
    b->stored_energy = 3855;
    b->date_of_birth[0] = 12;
    b->date_of_birth[1] = 3;
    b->seed[0] = 4660;
    b->seed[1] = 22136;
    b->macro_state = 1 + 16;
    // Arrays are often marked at their last element: a row whose count is one too small would lose
    // this 171, and one with a wrong offset would show it in another place.
    b->brain_state[5] = 171;
    b->height = 2000;
    b->mass = 100;
    b->script_overrides = 1;
    b->shout[0] = 9;
    b->crowding = 4;
    b->posture = 30;
    // The largest value a two-byte field can hold; it has to survive both writing and the reader's
    // range check.
    b->inventory[7] = 65535;
    b->parasites = 2;
    b->honor = 128;
    b->date_of_conception[0] = 36399;
    b->attention[4] = 11;
    // Nonzero on purpose: if a row's offset or count reached into the pad, the written text would
    // change.
    b->pad_71 = 0xAB;
    b->genetics[0] = 0x12345678;       // halves 0x5678, 0x1234
    b->fetal_genetics[3] = 0xFFFF0001; // halves 0x0001, 0xFFFF
    b->father_name[0] = 0x1234;        // bytes 0x34, 0x12
    b->father_name[1] = 999;
    // The first and last of the four values stored together as `sosim`, which is expected to read
    // 1,0,0,4.
    b->social_x = 1;
    b->social_ny = 4;
    b->drives[3] = 200;
    b->goal[0] = 2;
    b->learned_preference[13] = 77;
    b->generation_min = 3;
    b->generation_max = 9;
    b->child_generation_min = 4;
    b->child_generation_max = 10;
    // The last of 128 stored values, two for each of the 64 territory entries.
    b->territory[63].familiarity = 65534;
    b->immune_system[47] = 5;
    b->braincode_register[2] = 66;
    // The last of 96 stored values, six for each of the 16 probes.
    b->brainprobe[15].state = 200;
    b->pad_553 = 0xCD;
    // The last element of the last stored member, so it also guards the very end of the load
    // scratch.
    b->metabolism[35] = 4242;
    return b;
}

class PackedFile : public ::testing::Test {
  protected:
    test_context context;
};

TEST_F(PackedFile, LandBlockText) {
    auto l = std::make_unique<land>();
    l->time = 605;
    l->date[0] = 12;
    l->date[1] = 0;
    l->genetics[0] = 17;
    l->genetics[1] = 99;
    // The pattern all data blocks share: the name with its brace, one tabbed line per field, then
    // "};" and a blank line. Line ends are CR LF, and values of one field are separated by commas.
    EXPECT_EQ(written(l.get(), block_land),
              "landd{\r\n\ttimed=605;\r\n\tdated=12,0;\r\n\tlandg=17,99;\r\n};\r\n\r\n");
}

TEST_F(PackedFile, HeaderBlockAndCommentText) {
    const simulation_header header{simulation_signature, simulation_version};
    // The numbers are spelled out instead of built from the constants, so changing either
    // constant, which changes what is stored in files, fails here.
    EXPECT_EQ(written(&header, block_simulation),
              "simul{\r\n\tsigna=19286;\r\n\tverio=696;\r\n};\r\n\r\n");

    // The five strings are joined without added separators: the first two form one line and the
    // other three the next. The spaces between words come from the strings themselves, as in "one
    // " and " three".
    const file_header_comment comment{{"Kivaro 0.696 ", "Feb 16 2014", "one ", "two", " three"}};
    EXPECT_EQ(written(&comment, block_header_comment),
              "/*\r\n\tKivaro 0.696 Feb 16 2014\r\n\tone two three\r\n*/\r\n\r\n");
}

// Every stored member in storage order, bytes of wider members low first, the halves of
// 32-bit members low first; nothing of `father_name[1]` or the pads.
TEST_F(PackedFile, BeingBlockText) {
    auto b = sample_being();
    // The long arrays at the end are assembled with `repeated`, whose closing semicolon is cut off
    // so that a last value can follow. For `terit`, 127 zeros and their separators take 254
    // characters; keeping 253 drops the semicolon, and ",65534;" completes the 128 values.
    const std::string expected =
        "being{\r\n"
        "\tlocat=1000,32767;\r\n"
        "\tfacin=255;\r\n"
        "\tspeed=7;\r\n"
        "\tenerg=3855;\r\n"
        "\tdatob=12,3;\r\n"
        "\trando=4660,22136;\r\n"
        "\tstate=17;\r\n"
        "\tbrast=0,0,0,0,0,171;\r\n"
        "\theigt=2000;\r\n"
        "\tmasss=100;\r\n"
        "\toverr=1;\r\n"
        "\tshout=9,0,0,0,0,0;\r\n"
        "\tcrowd=4;\r\n"
        "\tpostu=30;\r\n"
        "\tinven=0,0,0,0,0,0,0,65535;\r\n"
        "\tparas=2;\r\n"
        "\thonor=128;\r\n"
        "\tconce=36399,0;\r\n"
        "\tatten=0,0,0,0,11;\r\n"
        "\tgenet=22136,4660,0,0,0,0,0,0;\r\n"
        "\tfetag=0,0,0,0,0,0,1,65535;\r\n"
        "\tfathn=52,18;\r\n"
        "\tsosim=1,0,0,4;\r\n"
        "\tdrive=0,0,0,200;\r\n"
        "\tgoals=2,0,0,0;\r\n"
        "\tprefe=0,0,0,0,0,0,0,0,0,0,0,0,0,77;\r\n"
        "\tgenex=3;\r\n"
        "\tgenen=9;\r\n"
        "\tchigx=4;\r\n"
        "\tchign=10;\r\n"
        "\tterit=" +
        repeated(127, "0").substr(0, 2 * 127 - 1) + ",65534;\r\n" +
        "\timmun=" + repeated(47, "0").substr(0, 2 * 47 - 1) + ",5;\r\n" + "\tbrreg=0,0,66;\r\n" +
        "\tbrpro=" + repeated(95, "0").substr(0, 2 * 95 - 1) + ",200;\r\n" +
        "\tmetao=" + repeated(35, "0").substr(0, 2 * 35 - 1) + ",4242;\r\n" + "};\r\n\r\n";
    EXPECT_EQ(written(b.get(), block_being), expected);
}

TEST_F(PackedFile, BlockKindWithoutRowsWritesNothing) {
    text_buffer_owner buffer(text_buffer_create());
    auto b = sample_being();
    // No row of the table has kind 64. The writer has to find that out before it appends anything,
    // so that a failed call leaves the buffer as it was.
    EXPECT_EQ(write_block(buffer.get(), b.get(), field_table, 64), -1);
    EXPECT_EQ(buffer->cursor, 0u);
    EXPECT_EQ(errors(), std::vector<std::string>{"File command not found"});
}

// What the writer puts out, the reader puts back at the same offsets of the scratch, and
// nothing else: the pads and every byte past a field stay as they were.
TEST_F(PackedFile, BeingBlockReadsBackIntoTheScratch) {
    auto b = sample_being();
    // Zeroed first, so a byte that no field writes can be recognized afterwards by still being
    // zero.
    std::vector<uint8_t> scratch(largest_block_size(), 0);
    auto buffer = readable(written(b.get(), block_being));
    EXPECT_EQ(read_block(buffer.get(), scratch.data()), static_cast<int32_t>(block_being));
    // The first read consumed the block's closing "};" as well, so nothing but the end of the data
    // is left.
    EXPECT_EQ(read_block(buffer.get(), scratch.data()), end_of_data);
    EXPECT_TRUE(errors().empty());

    auto loaded = std::make_unique<being>();
    // The scratch is shorter than the record; the members after the stored part keep the zeros
    // from `make_unique`.
    std::memcpy(loaded.get(), scratch.data(), scratch.size());
    EXPECT_EQ(loaded->genetics[0], 0x12345678u);
    EXPECT_EQ(loaded->fetal_genetics[3], 0xFFFF0001u);
    EXPECT_EQ(loaded->father_name[0], 0x1234);
    EXPECT_EQ(loaded->father_name[1], 0);
    EXPECT_EQ(loaded->pad_71, 0);
    EXPECT_EQ(loaded->pad_553, 0);
    // The three values that are not stored are copied over from the original, so the comparison
    // below can demand equality in every other byte of the stored part.
    loaded->father_name[1] = b->father_name[1];
    loaded->pad_71 = b->pad_71;
    loaded->pad_553 = b->pad_553;
    EXPECT_EQ(std::memcmp(loaded.get(), b.get(), scratch.size()), 0);
}

TEST_F(PackedFile, HeaderAndLandReadBack) {
    std::vector<uint8_t> scratch(largest_block_size(), 0);
    // Laid out differently from the writer's own output, with a leading comment, spaces and fields
    // on one line, to show that the reader depends on the tokens and not on the layout.
    auto buffer = readable("/* any comment */ simul{ signa=19286; verio=696; };\r\n"
                           "landd{\ttimed=605;\tdated=12,7;\tlandg=17,99;};");
    EXPECT_EQ(read_block(buffer.get(), scratch.data()), 16);
    simulation_header header;
    // Copied out before the next read, because each block is stored from the start of the same
    // scratch and the land's values will overwrite the header's.
    std::memcpy(&header, scratch.data(), sizeof(header));
    EXPECT_EQ(header.signature, 19286);
    EXPECT_EQ(header.version, 696);
    EXPECT_EQ(buffer->cursor, 30u); // the stripped simulation block and its "};"

    EXPECT_EQ(read_block(buffer.get(), scratch.data()), 32);
    // The land's stored values fill the first ten bytes as two-byte words: time at 0, the date at
    // 2 and 4, the genetics at 6 and 8. Reading them as words avoids needing a whole land record.
    uint16_t fields[5];
    std::memcpy(fields, scratch.data(), sizeof(fields));
    EXPECT_EQ(fields[0], 605);
    EXPECT_EQ(fields[1], 12);
    EXPECT_EQ(fields[2], 7);
    EXPECT_EQ(fields[3], 17);
    EXPECT_EQ(fields[4], 99);
    EXPECT_EQ(read_block(buffer.get(), scratch.data()), end_of_data);
    EXPECT_TRUE(errors().empty());
}

// `text` is a `std::string` because some inputs contain zero bytes, which a plain C string could
// not carry.
struct reader_case {
    const char* name;
    std::string text; // before stripping
    int32_t result;
    const char* message; // none when the read reports nothing
};

// One block read from a small damaged or unusual input: its result and the only message
// it reports.
TEST_F(PackedFile, ReaderResultsAndMessages) {
    // Inputs with zero bytes give their length, 27 and 16, or the string would end at the first
    // zero. Range checks come in two stages: 4294967296 fails as a number, while 4294967295 is a
    // valid number but too wide for its field. For the separators, `locat` takes two values, so
    // the first must end in a comma and the second in a semicolon. Repeating the start of the open
    // block is accepted; the start of another kind is an error.
    const reader_case cases[] = {
        {"empty", "", end_of_data, nullptr},
        {"only white space and a comment", " \r\n\t/* x */ ", end_of_data, nullptr},
        {"closed before any token", "};", block_none, nullptr},
        {"second block start of the same kind", "being{being{};", 48, nullptr},
        {"no block end", "being{locat=1,2;", end_of_data, nullptr},
        {"zero byte mid-block", std::string("being{locat=1,2;\0facin=3;};", 27), end_of_data,
         nullptr},
        {"wrong signature letters", "simul{signe=19286;};", -1, "Unknown command"},
        {"upper case", "BEING{};", -1, "Unknown command"},
        {"token cut short", "being{loc", -1, "Unknown command"},
        {"lone brace", "being{locat=1,2;}", -1, "Unknown command"},
        {"random bytes", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16), -1,
         "Unknown command"},
        {"field first", "signa=19286;};", -1, "{ expected in the file"},
        {"land field in a being block", "being{timed=5;};", -1, "Wrong start in file"},
        {"another block start inside a block", "being{landd{};", -1, "Wrong start in file"},
        {"no digits", "being{energ=;};", -1, "Expected number not found"},
        {"a sign", "being{facin=-1;};", -1, "Expected number not found"},
        {"above 32 bits", "being{energ=4294967296;};", -1, "Expected number too big"},
        {"32-bit maximum in a two-byte field", "being{energ=4294967295;};", -1,
         "Expected two byte too big"},
        {"two-byte field above 65535", "being{energ=65536;};", -1, "Expected two byte too big"},
        {"byte field at 256", "being{facin=256;};", -1, "Expected byte too big"},
        {"one value of two", "being{locat=5;};", -1, "Number ends incorrectly"},
        {"both values end in a comma", "being{locat=5,6,};", -1, "Number ends incorrectly"},
        {"first value ends in a semicolon", "being{locat=5;6;};", -1, "Number ends incorrectly"},
        {"values cut short", "being{locat=5,6", -1, "Number ends incorrectly"},
        {"other separator", "being{speed=5:};", -1, "Number ends incorrectly"},
    };
    for (const reader_case& c : cases) {
        SCOPED_TRACE(c.name);
        error_clear();
        std::vector<uint8_t> scratch(largest_block_size(), 0);
        auto buffer = readable(c.text);
        EXPECT_EQ(read_block(buffer.get(), scratch.data()), c.result);
        // Holds for the inputs cut short too: a token or number that runs into the end must not
        // carry the cursor past the limit.
        EXPECT_LE(buffer->cursor, buffer->limit);
        const std::vector<std::string> expected =
            c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{};
        EXPECT_EQ(errors(), expected);
    }
}

// What the scratch holds after a read that stops early: the values read so far, the
// value that was too wide not stored, the last of repeated fields.
TEST_F(PackedFile, ScratchAfterPartialAndRepeatedReads) {
    std::vector<uint8_t> scratch(largest_block_size(), 0);
    // The fields are stored as they are met: `speed` becomes 3, then 4, and `locat` becomes 7 and
    // 8. Then 256 does not fit the byte of `facin`, so the read fails and that byte keeps its
    // zero. A caller must therefore not use the scratch after a result of -1.
    auto buffer = readable("being{speed=3;locat=7,8;speed=4;facin=256;};");
    EXPECT_EQ(read_block(buffer.get(), scratch.data()), -1);
    auto b = std::make_unique<being>();
    std::memcpy(b.get(), scratch.data(), scratch.size());
    EXPECT_EQ(b->velocity, 4);
    EXPECT_EQ(b->location[0], 7);
    EXPECT_EQ(b->location[1], 8);
    EXPECT_EQ(b->direction_facing, 0);

    // A value with the wrong terminator is stored before the terminator is checked.
    error_clear();
    std::fill(scratch.begin(), scratch.end(), 0);
    buffer = readable("being{locat=9;};");
    EXPECT_EQ(read_block(buffer.get(), scratch.data()), -1);
    // The low byte of `location[0]`, the first stored member, which sits at offset 0.
    EXPECT_EQ(scratch[0], 9);

    // An unterminated block leaves its values in the scratch and reports no kind.
    error_clear();
    std::fill(scratch.begin(), scratch.end(), 0);
    buffer = readable("being{speed=6;");
    // The result is the same as for an empty input, so only the scratch tells that a block had
    // been started.
    EXPECT_EQ(read_block(buffer.get(), scratch.data()), end_of_data);
    EXPECT_EQ(scratch[offsetof(being, velocity)], 6);
}

TEST_F(PackedFile, TokensAndTheLimit) {
    // Fifteen bytes: six for "locat=", two for "};", one zero byte and six for "being{".
    auto buffer = readable(std::string("locat=};\0being{", 15));
    // A recognized token gives its row in the field table, counted from 0: the header takes rows 0
    // to 2, the land 3 to 6, the being's start is 7 and `locat` is 8.
    EXPECT_EQ(read_token(buffer.get()), 8);
    EXPECT_EQ(read_token(buffer.get()), end_of_block);
    EXPECT_EQ(buffer->cursor, 8u);
    EXPECT_EQ(read_token(buffer.get()), end_of_data);
    EXPECT_EQ(buffer->cursor, 9u); // the zero byte is consumed
    // A zero byte ends the data for one call only; the next call carries on behind it and finds
    // the token there.
    EXPECT_EQ(read_token(buffer.get()), 7);
    EXPECT_EQ(read_token(buffer.get()), end_of_data);
    EXPECT_EQ(buffer->cursor, buffer->limit);

    // A limit inside a token: the bytes past it are not read, they count as zero.
    buffer = readable("being{");
    // The brace is still in memory behind the limit, so the token would be recognized if the
    // reader looked past it.
    buffer->limit = 5;
    EXPECT_EQ(read_token(buffer.get()), -1);
    EXPECT_EQ(buffer->cursor, 5u);
    buffer->cursor = 0;
    buffer->limit = 1;
    buffer->data[0] = '}';
    // A lone "}" as the last byte is not a block end, since its second byte lies past the limit.
    // It is consumed all the same, so the following call reports the end of the data.
    EXPECT_EQ(read_token(buffer.get()), -1);
    EXPECT_EQ(read_token(buffer.get()), end_of_data);
}

TEST_F(PackedFile, ScratchSizeIsTheEndOfMetabolism) {
    // The 36 two-byte metabolism values take 72 bytes from offset 554, which ends at 626. Adding a
    // stored member or moving one changes this number.
    EXPECT_EQ(largest_block_size(), 626u);
    EXPECT_EQ(largest_block_size(), offsetof(being, metabolism) + sizeof(being::metabolism));
    // The record goes on after its stored part, so a load must copy only this many bytes and leave
    // the rest to be set elsewhere.
    EXPECT_LT(largest_block_size(), sizeof(being));
}

// A table whose last row of a block is not the field that ends furthest: the scratch
// still holds every field.
TEST_F(PackedFile, ScratchSizeCoversEveryRow) {
    // The two numbers in a row are the element count and the offset. `wides` ends at 4 + 10 × 2 =
    // 24, `first` at 0 + 1 = 1 and `small` at 2 + 3 = 5, so the furthest end belongs to a row in
    // the middle. The all-zero row closes the table.
    const field_row table[] = {
        {"recor{", field_type(block_land, element_block_start), 0, 0, "Record"},
        {"wides=", field_type(block_land, element_two_byte), 10, 4, "Wide"},
        {"first=", field_type(block_land, element_byte), 1, 0, "First"},
        {"other{", field_type(block_being, element_block_start), 0, 0, "Other"},
        {"small=", field_type(block_being, element_byte), 3, 2, "Small"},
        {{0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, nullptr},
    };
    EXPECT_EQ(largest_block_size(table), 24u);
}

// Checks the result and returns the printed text, so one call covers both. The temporary file is
// removed when it is closed.
std::string described(const char* text, int32_t expected_result) {
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(describe_format(text, file), expected_result);
    std::string out;
    // Needed between writing and reading the same stream; it also moves back to the start, without
    // which the loop would find nothing.
    std::rewind(file);
    // `c` is an int so that EOF stays distinct from every byte value.
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        out += static_cast<char>(c);
    }
    std::fclose(file);
    return out;
}

// Blocks are indented by one space and fields by two, in table order, with the names shown without
// their "{" or "=". A row added to the field table needs its line here as well.
const char* const whole_table = " simul Simulation Version Definition\n"
                                "  signa Simulation signature\n"
                                "  verio Simulation version number\n"
                                " landd land definition\n"
                                "  timed Time in minutes\n"
                                "  dated Date in days and millenia\n"
                                "  landg Seed that created the land\n"
                                " being Being Definition\n"
                                "  locat Location in x and y coordinates\n"
                                "  facin Direction facing\n"
                                "  speed Speed traveling\n"
                                "  energ Energy within\n"
                                "  datob Date of birth in days and millenia\n"
                                "  rando Random within\n"
                                "  state State description\n"
                                "  brast Brain state values\n"
                                "  heigt Height\n"
                                "  masss Mass\n"
                                "  overr Ombrix overrides\n"
                                "  shout Shouting values\n"
                                "  crowd Crowding\n"
                                "  postu Posture\n"
                                "  inven Inventory\n"
                                "  paras Number of parasites\n"
                                "  honor Honor\n"
                                "  conce Date of conception in days and millenia\n"
                                "  atten Attention group\n"
                                "  genet Genetics\n"
                                "  fetag Father genetics\n"
                                "  fathn Father family names\n"
                                "  sosim Social simulation values\n"
                                "  drive Drives\n"
                                "  goals Goals\n"
                                "  prefe Preferences\n"
                                "  genex Generation Max\n"
                                "  genen Generation Min\n"
                                "  chigx Child Generation Max\n"
                                "  chign Child Generation Min\n"
                                "  terit Territory information\n"
                                "  immun Immune system information\n"
                                "  brreg Brain code register\n"
                                "  brpro Brain code probe\n"
                                "  metao Metabolism\n";

TEST_F(PackedFile, DescribeTheWholeTableABlockOrAField) {
    EXPECT_EQ(described(nullptr, 0), whole_table);
    EXPECT_EQ(described("", 0), whole_table);
    const std::string all = whole_table;
    // The being is the last block, so its description runs to the end of the text. The leading
    // space in the search ties the match to the start of a block's line.
    EXPECT_EQ(described("being", 0), all.substr(all.find(" being")));
    // A block's description stops where the next block starts, so the land's part is what lies
    // between the two block lines.
    EXPECT_EQ(described("landd", 0),
              all.substr(all.find(" landd"), all.find(" being") - all.find(" landd")));
    EXPECT_EQ(described("locat", 0), "  locat Location in x and y coordinates\n");
    EXPECT_EQ(described("metao", 0), "  metao Metabolism\n");
    EXPECT_TRUE(errors().empty());
}

TEST_F(PackedFile, DescribeAnUnknownName) {
    // A name has to match all five letters exactly: a shorter prefix, other case, or the trailing
    // "{" or "=" from the file's syntax is refused, and nothing is printed.
    for (const char* text : {"being{", "bei", "BEING", "xxxxx", "locat="}) {
        SCOPED_TRACE(text);
        error_clear();
        EXPECT_EQ(described(text, -1), "");
        EXPECT_EQ(errors(), std::vector<std::string>{"String not found"});
    }
}

} // namespace
} // namespace kivaro

// The simulation-file text, read twice: the library and a plain model written apart from
// it (kivaro/file_format_model.h) write the same random records and read the same random
// and damaged texts.  After every call the written bytes, the results, the error lists,
// the scratch records (and the bytes around them) and the read position must agree.
#include "kivaro/file_format_cases.h"
#include "kivaro/file_format_model.h"

#include "entity/ape_world.h"
#include "entity/model_cases.h"
#include "test_context.h"

#include "sim/entity/being.h"
#include "sim/entity/field_table.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/packed_file.h"
#include "sim/kivaro/text_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kivaro {
namespace {

namespace fm = format_model;
using format_cases::as_bytes;
using format_cases::bytes;
using format_cases::filled;
using format_cases::random_record;
using model_cases::random_picks;
using model_cases::seen;
using test_world::error_lines;

// --- the library's side ---

std::string library_write(const void* record, uint32_t kind, int32_t* result) {
    // After `write_block` the cursor stands behind the last byte written, so it serves as the
    // length; nothing here depends on a terminating zero. The result goes out through `result`
    // even when no text was produced.
    text_buffer_owner buffer(text_buffer_create());
    *result = write_block(buffer.get(), record, field_table, kind);
    return std::string(reinterpret_cast<const char*>(buffer->data), buffer->cursor);
}

// A buffer filled with `raw`, made readable and stripped, as a load prepares it.
text_buffer_owner library_stripped(const bytes& raw) {
    text_buffer_owner buffer = filled(raw);
    // The order matters: `filled` leaves the buffer as it is after a file was read in, so it is
    // made readable first and stripped next. The cursor then goes back to zero, where the model's
    // reader also starts; otherwise the cursor comparisons in `compare_reading` would be off from
    // the first call.
    text_buffer_begin_reading(buffer.get());
    text_buffer_strip(buffer.get());
    buffer->cursor = 0;
    return buffer;
}

// One ape record, one land record and a header, kept for the whole program: the land is
// 36 MB.
struct records {
    std::unique_ptr<being> ape = std::make_unique<being>();
    std::unique_ptr<land> island = std::make_unique<land>();
    simulation_header header{};
};

// Built on first use and never freed. The contents carry over from one test to the next, and
// `small_file` overwrites all three records, so refill a record before relying on its values and
// keep none across a call to `small_file`.
records& shared_records() {
    static records* r = new records();
    return *r;
}

// --- running both readers over one text ---

constexpr uint32_t scratch_guard = 64;
// The end of the furthest field: `metao=` starts at byte 554 and holds 36 two-byte values, 554 +
// 72 = 626. The first test checks both sides' `largest_block_size` against the same number; a
// longer being record needs all of them changed.
constexpr uint32_t scratch_bytes = 626;

// What one call of the model's `read_block` left behind. The cursor counts bytes of the stripped
// text, not of the raw one.
struct read_step {
    int32_t result;
    std::vector<std::string> errors;
    bytes scratch; // the scratch with its guard bytes
    uint32_t cursor;
};

// Reads blocks from `raw` with both readers, one call at a time, until an error, the end
// of the data or `calls` calls; every call must agree.  Returns the model's steps.
std::vector<read_step> compare_reading(const bytes& raw, const bytes& scratch_start,
                                       const std::string& what, int calls = 64) {
    std::vector<read_step> steps;
    fm::reader model;
    model.data = fm::strip(raw);
    text_buffer_owner library = library_stripped(raw);
    EXPECT_EQ(library->limit, model.data.size()) << what;
    // The lengths are compared first, because `std::equal` runs over as many library bytes as the
    // model has. If the texts differ, the caller gets an empty list, so it must check the size
    // before indexing the steps.
    if (library->limit != model.data.size() ||
        !std::equal(model.data.begin(), model.data.end(), library->data)) {
        ADD_FAILURE() << what << ": the stripped texts differ";
        return steps;
    }
    // Both scratches start from the same bytes, so a byte that only one reader writes, or that
    // lies in the guard, shows up as a difference. They are not reset between calls: each block is
    // laid over what earlier blocks left.
    bytes model_scratch = scratch_start;
    bytes library_scratch = scratch_start;
    for (int call = 0; call < calls; call++) {
        read_step m;
        fm::messages model_errors;
        m.result = fm::read_block(model, model_scratch.data(), model_errors);
        m.errors = model_errors;
        m.scratch = model_scratch;
        m.cursor = model.cursor;

        // Emptied before each call, so that `error_lines` holds this call's messages alone, as
        // `model_errors` does.
        error_clear();
        int32_t result = read_block(library.get(), library_scratch.data());
        std::vector<std::string> errors = error_lines();

        EXPECT_EQ(result, m.result) << what << ", call " << call;
        EXPECT_EQ(errors, m.errors) << what << ", call " << call;
        if (library_scratch != model_scratch) {
            // This loop needs no bound: both vectors have the same size and are known to differ,
            // so a differing byte is met before the end.
            uint32_t first = 0;
            while (library_scratch[first] == model_scratch[first]) {
                first++;
            }
            ADD_FAILURE() << what << ", call " << call << ": scratch differs from byte " << first;
        }
        // A failed call ends the reading, and the model may then stand in the middle of a number,
        // so positions are compared only for calls that did not fail.
        if (m.result != -1) {
            EXPECT_EQ(library->cursor, m.cursor) << what << ", call " << call;
        }
        steps.push_back(m);
        // After a disagreement the two readers hold different states and later calls would only
        // repeat it. The model's step has already been stored, so the caller still sees it.
        if (result != m.result || errors != m.errors || library_scratch != model_scratch) {
            break;
        }
        // The model's result decides how to go on; at this point the library's is equal. A lone
        // "};" gives 65535 and reading continues behind it, while an error or the end of the data
        // stops. Every -1 of the model comes with a message, so `back()` has something to return.
        switch (m.result) {
        case -1:
            seen(("error " + m.errors.back()).c_str());
            return steps;
        case fm::end_of_data:
            seen("end of data");
            return steps;
        case fm::no_kind:
            seen("block closed before a token");
            break;
        default:
            seen(("block " + std::to_string(m.result)).c_str());
        }
    }
    return steps;
}

// 626 + 64 = 690 bytes of noise, with the guard behind the record. Against noise rather than
// zeros, a field that was never written is unlikely to look as if it had been.
bytes fresh_scratch(random_picks& picks) {
    bytes scratch(scratch_bytes + scratch_guard);
    for (uint8_t& b : scratch) {
        b = picks.any8();
    }
    return scratch;
}

// A small whole file: the comment, the header, the land and two apes.
std::string small_file(random_picks& picks) {
    records& r = shared_records();
    fm::messages ignored;
    const char* texts[5] = {"Kivaro 0.696 ", "Feb 16 2014", "Written by ", "Kivaro",
                            " - plain text simulation"};
    std::string text = fm::write_comment(texts);
    r.header = {19286, 696};
    text += fm::write_block(reinterpret_cast<const uint8_t*>(&r.header), 16, ignored);
    // The land's fields end at byte 10 (`landg=` at 6 with two values of two bytes), so 16 bytes
    // cover them and the rest of the large record is left alone. The ape record below is refilled
    // for each pass, so the two ape blocks differ.
    random_record(picks, reinterpret_cast<uint8_t*>(r.island.get()), 16, 2);
    text += fm::write_block(reinterpret_cast<const uint8_t*>(r.island.get()), 32, ignored);
    for (int ape = 0; ape < 2; ape++) {
        random_record(picks, reinterpret_cast<uint8_t*>(r.ape.get()), scratch_bytes, 3);
        text += fm::write_block(reinterpret_cast<const uint8_t*>(r.ape.get()), 48, ignored);
    }
    return text;
}

class FileFormatModel : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so the counts start empty and `expect_seen`
    // speaks of the running test alone. `TearDown` takes the pointer back before the map it points
    // to is destroyed.
    void SetUp() override { model_cases::tally = &tally; }
    void TearDown() override { model_cases::tally = nullptr; }

    // A path that was never counted is created with zero by `operator[]` and so fails the check.
    // This keeps a random test from passing without having reached the case it is meant to cover.
    void expect_seen(const std::string& path) {
        EXPECT_GT(tally[path], 0) << "no case reached: " << path;
    }

    test_context context;
    std::map<std::string, int> tally;
};

// --- the model against the examples the format is described by ---

TEST_F(FileFormatModel, ModelAndLibraryGiveTheDescribedExamples) {
    fm::messages errors;
    uint8_t island[16] = {};
    // time 605, day 12, millennium 0, genetics 17 and 99
    island[0] = 605 & 255;
    // Two-byte values are stored low byte first: 605 = 2 * 256 + 93 gives the bytes 93 and 2. The
    // values that follow are below 256, so their high bytes stay zero.
    island[1] = 605 >> 8;
    island[2] = 12;
    island[6] = 17;
    island[8] = 99;
    const std::string land_text =
        "landd{\r\n\ttimed=605;\r\n\tdated=12,0;\r\n\tlandg=17,99;\r\n};\r\n\r\n";
    EXPECT_EQ(fm::write_block(island, 32, errors), land_text);
    records& r = shared_records();
    // The record is shared and may hold values from another test. Clearing the first 16 bytes also
    // sets `date[1]`, which is not assigned below and must print as the 0 in "12,0".
    std::memset(r.island.get(), 0, 16);
    r.island->time = 605;
    r.island->date[0] = 12;
    r.island->genetics[0] = 17;
    r.island->genetics[1] = 99;
    int32_t result = 0;
    EXPECT_EQ(library_write(r.island.get(), block_land, &result), land_text);
    EXPECT_EQ(result, 0);

    const uint8_t header[4] = {19286 & 255, 19286 >> 8, 696 & 255, 696 >> 8};
    EXPECT_EQ(fm::write_block(header, 16, errors),
              "simul{\r\n\tsigna=19286;\r\n\tverio=696;\r\n};\r\n\r\n");
    EXPECT_TRUE(errors.empty());

    // Both are needed: the first checks the model's table, the second the library's own field
    // table.
    EXPECT_EQ(fm::largest_block_size(), 626u);
    EXPECT_EQ(largest_block_size(), 626u);

    struct reading {
        const char* text;
        int32_t result;
        const char* error;
    };
    // A null error means that no message may appear. `locat=` takes two values, so "5;" fails
    // because a comma is due after the first, and "5,6," because the second must end with a
    // semicolon. `timed=` belongs to the land and is refused inside a being. A block cut off
    // between fields gives 256 without a message, though its values are already in the scratch.
    const reading cases[] = {
        {"simul{signa=19286;verio=696;};", 16, nullptr},
        {"being{facin=256;};", -1, "Expected byte too big"},
        {"being{locat=5;};", -1, "Number ends incorrectly"},
        {"being{locat=5,6,};", -1, "Number ends incorrectly"},
        {"signa=19286;", -1, "{ expected in the file"},
        {"being{timed=5;};", -1, "Wrong start in file"},
        {"being{locat=5,6;facin=7;", 256, nullptr},
        {"};", 65535, nullptr},
        {"", 256, nullptr},
    };
    // The model gets each text unstripped, which is the same here since none holds white space or
    // comments. `compare_reading` then puts the library through the same text for a single call.
    for (const reading& c : cases) {
        fm::reader model;
        model.data = as_bytes(c.text);
        uint8_t scratch[626] = {};
        fm::messages model_errors;
        EXPECT_EQ(fm::read_block(model, scratch, model_errors), c.result) << c.text;
        EXPECT_EQ(model_errors, c.error ? fm::messages{c.error} : fm::messages{}) << c.text;
        random_picks picks(1);
        compare_reading(as_bytes(c.text), fresh_scratch(picks), c.text, 1);
    }
    fm::reader model;
    model.data = as_bytes("simul{signa=19286;verio=696;};");
    uint8_t scratch[626] = {};
    fm::read_block(model, scratch, errors);
    EXPECT_EQ(scratch[0] | scratch[1] << 8, 19286);
    EXPECT_EQ(scratch[2] | scratch[3] << 8, 696);

    // Naming a block start prints all its rows: 43 in the table less 3 for the header and 4 for
    // the land leaves 36.
    std::string being_rows = fm::describe_format("being", errors);
    EXPECT_EQ(std::count(being_rows.begin(), being_rows.end(), '\n'), 36);
    EXPECT_EQ(being_rows.substr(0, 24), " being Being Definition\n");
    EXPECT_EQ(fm::describe_format("locat", errors), "  locat Location in x and y coordinates\n");
    EXPECT_TRUE(errors.empty());
    // Only a text of exactly five characters can match, so a longer word and a mere beginning both
    // fail. These two add messages to `errors`, which is why it is checked for emptiness before
    // them.
    EXPECT_EQ(fm::describe_format("beings", errors), "");
    EXPECT_EQ(fm::describe_format("bei", errors), "");
    EXPECT_EQ(errors, (fm::messages{"String not found", "String not found"}));
}

// --- writing ---

TEST_F(FileFormatModel, RandomRecordsWriteTheSameText) {
    random_picks picks(0x5eed0001);
    records& r = shared_records();
    int compared = 0;
    for (int n = 0; n < 3000; n++) {
        // Of every ten records one is a land, one a header and eight are apes, which have by far
        // the most fields.
        uint8_t block = n % 10 == 0 ? 2 : n % 10 == 1 ? 1 : 3;
        uint8_t* record = block == 3   ? reinterpret_cast<uint8_t*>(r.ape.get())
                          : block == 2 ? reinterpret_cast<uint8_t*>(r.island.get())
                                       : reinterpret_cast<uint8_t*>(&r.header);
        uint32_t size = block == 3 ? scratch_bytes : block == 2 ? 16 : 4;
        random_record(picks, record, size, block);
        fm::messages model_errors;
        std::string model_text = fm::write_block(record, block * 16, model_errors);
        error_clear();
        int32_t result = 0;
        std::string library_text = library_write(record, block * 16u, &result);
        // The first differing text ends the test, as one wrong row would otherwise repeat in
        // thousands of records.
        ASSERT_EQ(library_text, model_text) << "record " << n << " of block " << int(block);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error_lines(), model_errors);
        compared++;
    }
    EXPECT_EQ(compared, 3000);

    // Kinds without rows write nothing and say so.
    for (uint32_t kind : {1u, 15u, 17u, 47u, 49u, 64u, 80u, 128u, 240u, 255u, 256u, 65535u}) {
        fm::messages model_errors;
        std::string model_text = fm::write_block(reinterpret_cast<uint8_t*>(r.ape.get()),
                                                 static_cast<int32_t>(kind), model_errors);
        error_clear();
        int32_t result = 0;
        std::string library_text = library_write(r.ape.get(), kind, &result);
        EXPECT_EQ(library_text, model_text) << "kind " << kind;
        // The model's writer has no result of its own and reports only through its message, so the
        // expected -1 is stated here.
        EXPECT_EQ(result, -1) << "kind " << kind;
        EXPECT_EQ(error_lines(), model_errors) << "kind " << kind;
    }

    // The comment at the top, with texts of any length (none empty of meaning to it).
    for (int n = 0; n < 200; n++) {
        std::string parts[5];
        // These point into `parts`, so each string must be complete before its `c_str()` is taken;
        // appending afterwards could leave the pointer dangling.
        const char* texts[5];
        for (int i = 0; i < 5; i++) {
            // Every seventh comment has parts of up to 2999 characters, the others up to 39, and a
            // part may be empty. The characters run from 32 to 126, so no zero byte cuts a part
            // short.
            size_t length = picks.pick(n % 7 == 0 ? 3000 : 40);
            for (size_t k = 0; k < length; k++) {
                parts[i] += static_cast<char>(' ' + picks.pick(95));
            }
            texts[i] = parts[i].c_str();
        }
        file_header_comment comment{{texts[0], texts[1], texts[2], texts[3], texts[4]}};
        int32_t result = 0;
        EXPECT_EQ(library_write(&comment, block_header_comment, &result), fm::write_comment(texts))
            << "comment " << n;
        EXPECT_EQ(result, 0);
    }
}

// --- reading what was written ---

// Reorders, repeats and drops whole fields of a written block and sprinkles white space
// and comments between them; the reading must follow the described rules for all of it.
std::string shuffled_block(random_picks& picks, const std::string& block) {
    std::vector<std::string> fields;
    size_t at = block.find("\r\n\t") + 3;
    size_t end = block.rfind("};");
    while (at < end) {
        // Each field ends at a carriage return. Between fields three characters are skipped
        // ("\r\n\t"), after the last one two ("\r\n"), which puts `at` exactly on the closing "};"
        // and ends the loop.
        size_t next = block.find_first_of("\r", at);
        fields.push_back(block.substr(at, next - at));
        at = next + (block.compare(next, 3, "\r\n\t") == 0 ? 3 : 2);
    }
    std::string start = block.substr(0, block.find("\r\n\t"));
    std::vector<std::string> kept;
    for (const std::string& f : fields) {
        // The two draws are independent: a field can be kept, dropped, doubled, or dropped by the
        // first and brought back by the second. A doubled field is read twice into the same place
        // with the same values.
        if (!picks.chance(15)) {
            kept.push_back(f);
        }
        if (picks.chance(5)) {
            kept.push_back(f);
        }
    }
    // Shuffles from the back: each position is swapped with one at or before it, possibly itself.
    for (size_t i = kept.size(); i > 1; i--) {
        std::swap(kept[i - 1], kept[picks.pick(static_cast<uint32_t>(i))]);
    }
    // A repeated "being{" inside its own block is no error to the model: the kind matches and the
    // row has no values to read.
    if (picks.chance(10)) {
        kept.insert(kept.begin() + picks.pick(static_cast<uint32_t>(kept.size()) + 1), start);
    }
    const char* gaps[] = {"", " ", "\t", "\r\n", "/* a note */", "\v\f", "/**/", "  /* x */ "};
    std::string text = start;
    for (const std::string& f : kept) {
        text += gaps[picks.pick(8)];
        for (char c : f) {
            text += c;
            if (picks.chance(3)) {
                text += gaps[picks.pick(8)];
            }
        }
    }
    text += gaps[picks.pick(8)];
    text += "};";
    return text;
}

TEST_F(FileFormatModel, WrittenRecordsReadBackAlike) {
    random_picks picks(0x5eed0002);
    records& r = shared_records();
    int texts = 0;
    for (int n = 0; n < 1500; n++) {
        random_record(picks, reinterpret_cast<uint8_t*>(r.ape.get()), scratch_bytes, 3);
        fm::messages ignored;
        std::string block = fm::write_block(reinterpret_cast<uint8_t*>(r.ape.get()), 48, ignored);
        bytes scratch = fresh_scratch(picks);
        std::vector<read_step> steps =
            compare_reading(as_bytes(block), scratch, "ape " + std::to_string(n));
        // The steps are indexed below, so a shorter list has to end the test here. One ape block
        // takes two calls: 48 for the block, then 256 at the end of the text.
        ASSERT_GE(steps.size(), 2u);
        EXPECT_EQ(steps[0].result, 48);
        EXPECT_EQ(steps[1].result, 256);
        // Every stored field came back and nothing else was touched.
        for (const fm::row& f : fm::table) {
            if (f.block == 3 && f.count > 0) {
                for (uint32_t v = 0; v < f.count; v++) {
                    EXPECT_EQ(fm::value_at(steps[0].scratch.data(), f, v),
                              fm::value_at(reinterpret_cast<uint8_t*>(r.ape.get()), f, v))
                        << f.token << v;
                }
            }
        }
        // Byte 71 lies between `atten=` (66 to 70) and `genet=` (72), and byte 553 between
        // `brpro=` (457 to 552) and `metao=` (554). The other three are in the guard, 689 being
        // its last byte.
        for (uint32_t pad : {71u, 553u, 626u, 627u, 689u}) {
            EXPECT_EQ(steps[0].scratch[pad], scratch[pad]) << "byte " << pad;
        }
        compare_reading(as_bytes(shuffled_block(picks, block)), scratch,
                        "shuffled ape " + std::to_string(n));
        texts += 2;
    }
    EXPECT_EQ(texts, 3000);
    // Must come after the loop above, as `small_file` overwrites the shared ape that the loop
    // compares with. These files are also what supplies the header and land blocks expected below.
    for (int n = 0; n < 200; n++) {
        compare_reading(as_bytes(small_file(picks)), fresh_scratch(picks),
                        "file " + std::to_string(n));
    }
    expect_seen("block 16");
    expect_seen("block 32");
    expect_seen("block 48");
    expect_seen("end of data");
}

// --- damaged texts ---

TEST_F(FileFormatModel, DamagedTextsFailAlike) {
    random_picks picks(0x5eed0003);
    int compared = 0;
    auto check = [&](const bytes& raw, const std::string& what) {
        compare_reading(raw, fresh_scratch(picks), what);
        compared++;
    };

    // Every truncation of a small file.
    const bytes whole = as_bytes(small_file(picks));
    // The bound is inclusive, so the cuts run from the empty text to the uncut file.
    for (size_t cut = 0; cut <= whole.size(); cut++) {
        check(bytes(whole.begin(), whole.begin() + cut), "cut at " + std::to_string(cut));
    }
    // Flipped bytes, inserted zeros, and removed bytes.
    for (int n = 0; n < 3000; n++) {
        bytes damaged = as_bytes(small_file(picks));
        format_cases::damage(picks, damaged);
        check(damaged, "damaged file " + std::to_string(n));
    }
    // Numbers too large for their field, for the reader or for 32 bits.
    const char* big[] = {"256",
                         "65535",
                         "65536",
                         "4294967295",
                         "4294967296",
                         "99999999999",
                         "0000000000000000000001",
                         "00256",
                         "18446744073709551616"};
    // 4294967295 still fits the reader's 32 bits but no field; 4294967296 is refused at its last
    // digit, where the value is 429496729 and the digit is above 5. Leading zeros do not count
    // against a number: "00256" is 256, too big for a byte field and fine for a two-byte one.
    for (int n = 0; n < 1000; n++) {
        std::string text = small_file(picks);
        size_t at = 0;
        // Chooses which number to replace, counted from 0 to 299. The header has 2 numbers, the
        // land 5 and each ape 403, so the choice always falls within the first three blocks.
        int skip = static_cast<int>(picks.pick(300));
        for (size_t i = 0; i < text.size(); i++) {
            // Only a digit right after "=" or "," starts a number, which leaves out later digits
            // as well as the version and date in the head comment.
            if (text[i] >= '0' && text[i] <= '9' &&
                (i == 0 || text[i - 1] == '=' || text[i - 1] == ',')) {
                at = i;
                if (skip-- == 0) {
                    break;
                }
            }
        }
        size_t length = text.find_first_not_of("0123456789", at) - at;
        text.replace(at, length, big[picks.pick(std::size(big))]);
        check(as_bytes(text), "big number " + std::to_string(n));
    }
    // Missing block ends, unknown tokens and other separators.
    for (int n = 0; n < 1000; n++) {
        std::string text = small_file(picks);
        switch (n % 5) {
        case 0: { // a "};" gone
            size_t at = text.find("};");
            // A small file has four blocks, so up to three steps reach any of their ends. Without
            // the header's end the next "landd{" is a wrong start; without the first ape's, the
            // second runs on as part of the same block.
            for (uint32_t k = picks.pick(4); k > 0 && at != std::string::npos; k--) {
                at = text.find("};", at + 2);
            }
            if (at != std::string::npos) {
                text.erase(at, 2);
            }
            break;
        }
        case 1: { // a token with one letter changed
            size_t at = text.find('=', picks.pick(static_cast<uint32_t>(text.size())));
            if (at != std::string::npos) {
                // Changes one of the five letters before the "=". The draw may give the same
                // letter again, leaving the text intact.
                text[at - 1 - picks.pick(5)] = static_cast<char>('a' + picks.pick(26));
            }
            break;
        }
        case 2: { // a separator changed
            size_t at = text.find_first_of(",;", picks.pick(static_cast<uint32_t>(text.size())));
            if (at != std::string::npos) {
                text[at] = picks.one_of<char>({',', ';', ':', '.', '-', '+', '}', '{', 'a', '0'});
            }
            break;
        }
        case 3: { // a block start in the middle of another block
            const char* starts[] = {"simul{", "landd{", "being{", "};", "}", "{", "="};
            // If no ";" follows the chosen position, `npos + 1` wraps to 0 and the piece goes in
            // front of the whole file.
            text.insert(text.find(';', picks.pick(static_cast<uint32_t>(text.size()))) + 1,
                        starts[picks.pick(std::size(starts))]);
            break;
        }
        default: { // the end of a comment gone, or one more comment opened
            size_t at = text.find("*/");
            if (picks.chance(50)) {
                text.erase(at, 2);
            } else {
                text.insert(picks.pick(static_cast<uint32_t>(text.size())), "/*");
            }
        }
        }
        check(as_bytes(text), "edited file " + std::to_string(n));
    }
    // Random bytes, and random strings of the format's own letters.
    const std::string alphabet = "simulgnatverodbcfpyhkz{}=;,0123456789/* \r\n\t";
    for (int n = 0; n < 3000; n++) {
        // One text in ten may be up to 1999 bytes long, and an empty one is possible. Those long
        // ones have an even `n` and so are always made of the format's letters.
        bytes raw(picks.pick(n % 10 == 0 ? 2000 : 80));
        for (uint8_t& b : raw) {
            b = n % 2 ? picks.any8()
                      : static_cast<uint8_t>(
                            alphabet[picks.pick(static_cast<uint32_t>(alphabet.size()))]);
        }
        check(raw, "random bytes " + std::to_string(n));
    }
    // Random runs of real tokens, with numbers that may fit or not.
    for (int n = 0; n < 3000; n++) {
        std::string text;
        int tokens = 1 + picks.pick(12);
        for (int t = 0; t < tokens; t++) {
            // Two numbers beyond the table stand for a block end (43) and a zero byte (44). Where
            // a token is due, the model takes a zero byte as the end of the data.
            uint32_t k = picks.pick(fm::rows + 2);
            if (k >= static_cast<uint32_t>(fm::rows)) {
                text += k == static_cast<uint32_t>(fm::rows) ? "};" : std::string(1, '\0');
                continue;
            }
            const fm::row& f = fm::table[k];
            text += f.token;
            // One value too many or too few now and then. For a block start the count is 0, so one
            // less wraps to 4294967295; the limit of 200 then ends the list, with a comma after
            // each number. The longest field has 128 values and is not cut.
            uint32_t values = f.count + (picks.chance(10) ? 1 : 0) - (picks.chance(10) ? 1 : 0);
            for (uint32_t v = 0; v < values && v < 200; v++) {
                text += std::to_string(
                    picks.one_of<uint32_t>({0, 255, 256, 65535, 65536, picks.any16()}));
                text += v + 1 < values ? "," : ";";
            }
        }
        check(as_bytes(text), "token run " + std::to_string(n));
    }
    // The random loops give 11000 texts, and the truncations must bring more than another 1000.
    EXPECT_GT(compared, 12000);
    for (const char* message :
         {"Unknown command", "{ expected in the file", "Wrong start in file",
          "Expected number not found", "Expected number too big", "Expected byte too big",
          "Expected two byte too big", "Number ends incorrectly"}) {
        // All eight messages of the model's `read_block` must have come up at least once.
        expect_seen(std::string("error ") + message);
    }
    expect_seen("end of data");
    expect_seen("block closed before a token");
    std::printf("compared %d damaged texts\n", compared);
}

// --- the description ---

std::string library_describe(const char* text, int32_t* result) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    *result = describe_format(text, out);
    // The stream sets `data` and `size` for good only when it is flushed or closed, so both are
    // read after this. The memory then belongs to the caller and is released with `free`.
    std::fclose(out);
    std::string printed(data, size);
    std::free(data);
    return printed;
}

TEST_F(FileFormatModel, DescriptionsAlike) {
    random_picks picks(0x5eed0004);
    std::vector<std::string> texts = {"",      "b",      "bei",    "beings", "being{",
                                      "BEING", "being ", " being", "locat=", "}",
                                      "zzzzz", "simu",   "simull", "metao",  "chign"};
    for (const fm::row& r : fm::table) {
        // Of these three cuts only the five-letter one names a row; with the sixth character, or
        // without the fifth, nothing is found.
        texts.emplace_back(r.token, 5);
        texts.emplace_back(r.token, 6);
        texts.emplace_back(r.token, 4);
    }
    for (int n = 0; n < 500; n++) {
        std::string t;
        for (uint32_t k = picks.pick(8); k > 0; k--) {
            t += static_cast<char>(picks.one_of<char>({'a', 'e', 'i', 'n', 's', 'g', 'm'}));
        }
        texts.push_back(t);
    }
    std::vector<const char*> arguments = {nullptr};
    // The pointers are taken only once `texts` is complete, since a growing vector may move its
    // strings and leave earlier pointers dangling.
    for (const std::string& t : texts) {
        arguments.push_back(t.c_str());
    }
    for (const char* text : arguments) {
        fm::messages model_errors;
        std::string model_out = fm::describe_format(text, model_errors);
        error_clear();
        int32_t result = 0;
        std::string library_out = library_describe(text, &result);
        const char* name = text ? text : "(none)";
        EXPECT_EQ(library_out, model_out) << name;
        EXPECT_EQ(error_lines(), model_errors) << name;
        // The model reports failure only by a message, so an empty list stands for result 0 and
        // anything else for -1.
        EXPECT_EQ(result, model_errors.empty() ? 0 : -1) << name;
    }
    fm::messages none;
    const std::string whole = fm::describe_format(nullptr, none);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 43);
}

} // namespace
} // namespace kivaro

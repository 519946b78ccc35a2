// Saving and opening whole simulations: a round trip gives the same file and the same apes;
// a damaged file changes nothing and says why; one file gives one world whatever ran
// before; a save that cannot write leaves the earlier file as it was; one file interaction
// at a time, and none while a console run is inside its cycle.
#include "sim/universe/sim_file.h"

#include "line_capture.h"
#include "scratch_folder.h"
#include "world_hash.h"

#include "sim/entity/ape.h"
#include "sim/entity/braincode.h"
#include "sim/entity/field_table.h"
#include "sim/entity/genetics.h"
#include "sim/entity/physiology.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/math.h"
#include "sim/universe/console.h"
#include "sim/universe/cycle.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kivaro {
namespace {

namespace fs = std::filesystem;

// Under the sanitizers a cycle takes many times longer: the worlds are compared over a
// shorter run there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int compared_cycles = 60;
#else
// The child processes run this same program file, so parent and child stop after the same number
// of cycles and their hashes can be compared.
constexpr int compared_cycles = 1000;
#endif

// --- helpers ---

std::unique_ptr<world> make_world(uint32_t seed, int cycles = 0) {
    // The start is checked with EXPECT_NE because GoogleTest's ASSERT macros return without a
    // value and so do not compile in a function that returns one. The caller owns the world.
    auto w = std::make_unique<world>();
    EXPECT_NE(sim_init(w.get(), seed, init_start, display_area_size, map_frame_offset), nullptr);
    for (int i = 0; i < cycles; i++) {
        sim_cycle(w.get());
    }
    return w;
}

// Binary mode keeps the "\r\n" line ends as they are stored. A file that cannot be opened gives
// "", so tests that need the file to exist check that separately.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The length is passed explicitly, so a zero byte inside `text` reaches the file; two of the test
// inputs depend on that. Earlier contents are dropped.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// `line` without the time stamp ("%4ld:%ld/%ld ") an error line starts with.
std::string without_stamp(const std::string& line) {
    // Each pass steps over one number and its separator. For "   0:12/1 Unknown command", i goes
    // from 3 to 5 to 8 to 10, and the rest from there is "Unknown command".
    size_t i = line.find_first_not_of(' ');
    for (char separator : {':', '/', ' '}) {
        const size_t digits = line.find_first_not_of("0123456789", i);
        // A missing number, a line that ends too early or another separator means there is no
        // stamp. The whole line is returned then, leading spaces included, and so is an empty
        // line, where i is already npos.
        if (digits == i || digits == std::string::npos || line[digits] != separator) {
            return line;
        }
        i = digits + 1;
    }
    return line.substr(i);
}

// The messages of the current world's error list, without their time stamps.
std::vector<std::string> messages() {
    // The error calls take no world and read the current one, so the world under test must have
    // been made current before this is called.
    std::vector<std::string> out;
    char line[error_line_bytes];
    for (int32_t i = 0; i < error_count(); i++) {
        error_line(i, line);
        out.push_back(without_stamp(line));
    }
    return out;
}

// Everything a world is: the whole block, the ape array's values and the cycle rate.
struct world_copy {
    explicit world_copy(const world* w)
        : block(w->block, w->block + w->block_size), apes(w->apes), rate(w->rate) {}
    std::vector<uint8_t> block;
    ape_array apes{};
    sim_cycle_rate rate{};
};

void expect_unchanged(const world_copy& before, const world* w) {
    ASSERT_EQ(before.block.size(), w->block_size);
    EXPECT_EQ(std::memcmp(before.block.data(), w->block, w->block_size), 0);
    EXPECT_EQ(before.apes.num, w->apes.num);
    EXPECT_EQ(before.apes.select, w->apes.select);
    EXPECT_EQ(before.rate.real_time, w->rate.real_time);
    EXPECT_EQ(before.rate.last_time, w->rate.last_time);
    EXPECT_EQ(before.rate.delta_cycles, w->rate.delta_cycles);
    EXPECT_EQ(before.rate.count_cycles, w->rate.count_cycles);
}

// The bytes of every field of `kind` in a record laid out as that block's record.
std::string stored_fields(const void* record, uint32_t kind) {
    // Walks the whole table and joins the raw bytes of the matching rows in table order, so two
    // records compare equal exactly when all these fields do.
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    std::string out;
    for (const field_row* row = field_table; !field_row_is_end(*row); row++) {
        // Rows that mark a block's start are passed over. Each other row adds its width times its
        // count: a two-byte field with a count of 2 adds 4 bytes.
        if (field_kind(*row) == kind && field_element(*row) != element_block_start) {
            out.append(reinterpret_cast<const char*>(bytes + row->offset),
                       field_value_width(*row) * row->count);
        }
    }
    return out;
}

// --- a saved world and a world to open it into ---

// `saved` is a world of seed 0x5EED1234 after 30 cycles and `file` its save; both are made
// once for the program.  Each test opens into `target` or into worlds of its own.
class SimulationFile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new scratch_folder("kivaro-files-");
        saved = make_world(0x5EED1234, 30).release();
        file = new fs::path(folder->path / "saved.txt");
        ASSERT_EQ(command_save(saved, file->c_str(), nullptr), 0);
        target = make_world(42).release();
    }
    static void TearDownTestSuite() {
        delete saved;
        delete target;
        delete file;
        delete folder;
        saved = target = nullptr;
    }
    void SetUp() override {
        world_make_current(target);
        error_clear();
    }

    // Opens `text` as a file into `target`.
    int32_t open_text(const std::string& text) {
        fs::path path = folder->path / "case.txt";
        write_file(path, text);
        // Repeated here because a test may have made other worlds since SetUp. With the list
        // cleared, messages() afterwards holds just what this open reported.
        world_make_current(target);
        error_clear();
        return console_open(target, path.c_str(), nullptr, false);
    }

    // What the commands sent to their output.
    line_capture captured;
    std::vector<std::string>& said = captured.lines;
    const console_output record_output = captured.output();

    // Static because the suite's setup and teardown are static and GoogleTest builds a new fixture
    // object for each test.
    static scratch_folder* folder;
    static world* saved;
    static world* target;
    static fs::path* file;
};

scratch_folder* SimulationFile::folder = nullptr;
world* SimulationFile::saved = nullptr;
world* SimulationFile::target = nullptr;
fs::path* SimulationFile::file = nullptr;

TEST_F(SimulationFile, SaveOpenSaveGivesTheIdenticalFile) {
    ASSERT_EQ(console_open(target, file->c_str(), nullptr, false), 0);
    fs::path again = folder->path / "again.txt";
    ASSERT_EQ(command_save(target, again.c_str(), nullptr), 0);
    const std::string first = read_file(*file);
    // Two empty or cut-off files would also be identical, so the size is checked as well.
    EXPECT_GT(first.size(), 100000u);
    EXPECT_EQ(read_file(again), first);
    // rfind with position 0 can match at the very start alone, which makes this a "starts with"
    // check.
    EXPECT_EQ(first.rfind("/*\r\n\tKivaro 0.696 ", 0), 0u);
}

TEST_F(SimulationFile, OpeningRestoresEveryStoredFieldTheClockTheSeedAndTheIsland) {
    ASSERT_EQ(console_open(target, file->c_str(), nullptr, false), 0);
    const ape_array& from = saved->apes;
    const ape_array& to = target->apes;
    ASSERT_GT(from.num, 0u);
    ASSERT_EQ(to.num, from.num);
    for (uint32_t i = 0; i < from.num; i++) {
        EXPECT_EQ(stored_fields(&to.beings[i], block_being),
                  stored_fields(&from.beings[i], block_being))
            << "ape " << i;
    }
    EXPECT_EQ(to.land->time, from.land->time);
    EXPECT_EQ(to.land->date[0], from.land->date[0]);
    EXPECT_EQ(to.land->date[1], from.land->date[1]);
    EXPECT_EQ(to.land->genetics[0], from.land->genetics[0]);
    EXPECT_EQ(to.land->genetics[1], from.land->genetics[1]);
    EXPECT_EQ(to.land->tide_level, from.land->tide_level);
    // The same island is generated again from its seed words.
    EXPECT_EQ(std::memcmp(to.land->topography, from.land->topography, map_area), 0);
    EXPECT_EQ(std::memcmp(to.land->highres, from.land->highres, sizeof(land::highres)), 0);
    EXPECT_EQ(to.select, &to.beings[0]);
    EXPECT_EQ(to.remains->count, 0);
    EXPECT_EQ(to.remains->next, 0);
    EXPECT_EQ(target->rate.real_time, 0u);
    EXPECT_EQ(target->rate.last_time, 0u);
    EXPECT_EQ(target->rate.delta_cycles, 0);
    EXPECT_EQ(target->rate.count_cycles, 0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(SimulationFile, UnsavedMembersAreThoseOfANewApeDrawnFromACopyOfTheStoredSeed) {
    ASSERT_EQ(console_open(target, file->c_str(), nullptr, false), 0);
    const ape_array& g = target->apes;
    std::set<std::pair<uint16_t, uint16_t>> names;
    for (uint32_t i = 0; i < g.num; i++) {
        const being& ape = g.beings[i];
        const being& original = saved->apes.beings[i];
        // The stream goes on from where the file left it.
        EXPECT_EQ(ape.seed[0], original.seed[0]);
        EXPECT_EQ(ape.seed[1], original.seed[1]);
        // Entry 0's braincode is a fill drawn from a copy of that seed.
        being by_hand{};
        by_hand.genetics[0] = ape.genetics[0];
        by_hand.genetics[1] = ape.genetics[1];
        by_hand.genetics[2] = ape.genetics[2];
        by_hand.genetics[3] = ape.genetics[3];
        by_hand.seed[0] = ape.seed[0];
        by_hand.seed[1] = ape.seed[1];
        uint8_t program[braincode_bytes];
        braincode_fill(&by_hand, program);
        EXPECT_EQ(std::memcmp(program, ape.social[0].braincode, braincode_bytes), 0) << i;
        // Its graph holds only itself, its memories are neutral, its brain is still.
        EXPECT_EQ(ape.social[0].relationship, 1);
        for (int k = 0; k < social_size; k++) {
            EXPECT_EQ(ape.social[k].friend_foe, 127);
            EXPECT_EQ(ape.social[k].familiarity, 0);
            if (k > 0) {
                EXPECT_EQ(ape.social[k].first_name[1], 0);
            }
        }
        for (const episodic_memory_entry& episode : ape.episodic) {
            EXPECT_EQ(episode.affect, 16384);
            EXPECT_EQ(episode.event, 0);
        }
        EXPECT_TRUE(
            std::all_of(ape.brain, ape.brain + brain_bytes, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(ape.father_name[1], 0);
        // A new body's vessels; the metabolism is the file's.
        being body{};
        body.height = ape.height;
        physiology_init(&body);
        EXPECT_EQ(std::memcmp(body.vessel, ape.vessel, sizeof(body.vessel)), 0);
        EXPECT_EQ(std::memcmp(ape.metabolism, original.metabolism, sizeof(ape.metabolism)), 0);
        names.insert({ape_first_name_code(&ape), ape_family_name_code(&ape)});
    }
    // Names of their own.
    EXPECT_EQ(names.size(), g.num);
    // Nothing of an earlier ape is left past the loaded ones.
    const uint8_t* rest = reinterpret_cast<const uint8_t*>(&g.beings[g.num]);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(&g.beings[g.max]);
    EXPECT_TRUE(std::all_of(rest, end, [](uint8_t b) { return b == 0; }));
}

// --- one file, one world ---

TEST_F(SimulationFile, OneFileGivesOneWorldWhateverRanBefore) {
    // A fresh world, and one that ran another island with its own apes first.
    std::unique_ptr<world> fresh = make_world(7);
    std::unique_ptr<world> used = make_world(99, 200);
    // Places where apes of the earlier world died.
    std::memset(used->apes.remains->location, 0x5A, sizeof(used->apes.remains->location));
    ASSERT_EQ(console_open(fresh.get(), file->c_str(), nullptr, false), 0);
    ASSERT_EQ(console_open(used.get(), file->c_str(), nullptr, false), 0);
    EXPECT_EQ(world_hash(fresh.get()), world_hash(used.get()));
    for (int i = 0; i < compared_cycles; i++) {
        sim_cycle(fresh.get());
        sim_cycle(used.get());
    }
    EXPECT_GT(fresh->apes.num, 0u);
    EXPECT_EQ(world_hash(fresh.get()), world_hash(used.get()));
}

// The same file opened by two fresh processes of this program gives the same world as
// an open in this one, after the same cycles.  Each process runs the child test below,
// which does nothing unless it is handed a file.
constexpr const char* child_file_variable = "KIVARO_OPEN_AND_RUN";

// In an ordinary run the variable is not set and this test is skipped. child_hash sets it and
// reads the line printed at the end.
TEST(SimulationFileChild, OpensTheFileRunsAndPrintsTheHash) {
    const char* path = std::getenv(child_file_variable);
    if (path == nullptr) {
        GTEST_SKIP() << "run by OneFileGivesOneWorldInTwoFreshProcesses";
    }
    std::unique_ptr<world> w = make_world(1);
    ASSERT_EQ(console_open(w.get(), path, nullptr, false), 0);
    for (int i = 0; i < compared_cycles; i++) {
        sim_cycle(w.get());
    }
    // child_hash looks for this exact prefix at the start of a line; change both together.
    std::printf("world hash %s\n", world_hash(w.get()).c_str());
}

// The hash a child process printed, or "" when it failed.
std::string child_hash(const fs::path& file) {
    // The shell would read /proc/self/exe as itself: name this program's file.
    std::string program = fs::read_symlink("/proc/self/exe").string();
    // Gives the shell VARIABLE='file' 'program' --gtest_filter=... with both paths in single
    // quotes, so spaces are harmless but a single quote in a path would end the quoting. The
    // filter limits the child to its one test, so it does not start children of its own.
    std::string command = std::string(child_file_variable) + "='" + file.string() + "' '" +
                          program + "' --gtest_filter=SimulationFileChild.* 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return "";
    }
    std::string hash;
    char line[512];
    // Reads to the end of the output, not just to the hash line, so the child can finish writing
    // before pclose waits for it.
    while (std::fgets(line, sizeof line, child) != nullptr) {
        if (std::strncmp(line, "world hash ", 11) == 0) {
            // 11 is the length of "world hash ". strcspn stops at the line end, which leaves the
            // hash alone.
            hash.assign(line + 11, std::strcspn(line + 11, "\n"));
        }
    }
    // A failed test makes the child exit with a nonzero status. The hash is thrown away then, even
    // if one was printed.
    return pclose(child) == 0 ? hash : "";
}

TEST_F(SimulationFile, OneFileGivesOneWorldInTwoFreshProcesses) {
    // child_hash puts both paths between single quotes on a shell command line, so neither may
    // contain one.
    ASSERT_EQ(file->string().find('\''), std::string::npos);
    ASSERT_EQ(fs::read_symlink("/proc/self/exe").string().find('\''), std::string::npos);
    std::unique_ptr<world> here = make_world(1);
    ASSERT_EQ(console_open(here.get(), file->c_str(), nullptr, false), 0);
    for (int i = 0; i < compared_cycles; i++) {
        sim_cycle(here.get());
    }
    std::string first = child_hash(*file);
    std::string second = child_hash(*file);
    // Two failed children would both return "" and compare equal, so the length is checked before
    // the hashes are.
    ASSERT_EQ(first.size(), 64u) << "the first process printed no hash";
    EXPECT_EQ(second, first);
    EXPECT_EQ(world_hash(here.get()), first);
}

TEST(SimulationNewWorld, ClearsEverySlotPastItsFoundersWhateverRanBefore) {
    std::unique_ptr<world> fresh = make_world(0x1234);
    std::unique_ptr<world> used = make_world(77, 30);
    // A slot past the founders that an earlier world left written.
    std::memset(&used->apes.beings[used->apes.max - 1], 0xA5, being_size);
    std::memset(used->apes.remains->location, 0x5A, sizeof(used->apes.remains->location));
    ASSERT_NE(sim_init(used.get(), 0x1234, init_new, display_area_size, map_frame_offset), nullptr);
    EXPECT_EQ(world_hash(fresh.get()), world_hash(used.get()));
}

// --- damaged files ---

const char* const header = "simul{signa=19286;verio=696;};";
const char* const land_block = "landd{timed=605;dated=12,0;landg=17,99;};";
const char* const ape_block = "being{locat=1000,2000;facin=3;energ=3000;datob=0,0;rando=11,22;};";

// One input and the errors it has to produce. `name` becomes part of the test's name, so it may
// hold letters, digits and underscores and must be unique. `text` is a std::string because one
// case contains a zero byte.
struct damaged_case {
    const char* name;
    std::string text;
    std::vector<std::string> said; // the error list afterwards
};

std::string ten_random_kilobytes() {
    std::string out;
    // A fixed seed gives the same bytes in every run. The messages expected for this case belong
    // to these bytes, so another seed could call for another list.
    uint16_t seed[2] = {0x1D2E, 0x3F40};
    for (int i = 0; i < 10240; i++) {
        out += static_cast<char>(math_random(seed) & 255);
    }
    return out;
}

// Despite its name it is also used with a count that fits: the header, one land block, then
// `count` copies of the same ape.
std::string too_many_apes(uint32_t count) {
    std::string out = std::string(header) + land_block;
    for (uint32_t i = 0; i < count; i++) {
        out += ape_block;
    }
    return out;
}

std::vector<damaged_case> damaged_cases() {
    const std::string h = header;
    const std::string start = h + land_block + ape_block;
    return {
        {"empty", "", {"Signature not first in file", "Failed to read in file"}},
        {"land_first",
         std::string(land_block) + header,
         {"Signature not first in file", "Failed to read in file"}},
        {"wrong_signature",
         "simul{signa=19287;verio=696;};",
         {"Not a Kivaro File", "Failed to read in file"}},
        {"newer_version",
         "simul{signa=19286;verio=697;};",
         {"File newer than Simulation", "Failed to read in file"}},
        {"token_cut_short",
         start + "being{locat=5,6;fac",
         {"Unknown command", "Failure in file load", "Failed to read in file"}},
        {"number_too_large",
         start + "being{locat=4294967296,1;};",
         {"Expected number too big", "Failure in file load", "Failed to read in file"}},
        {"byte_too_large",
         start + "being{facin=256;};",
         {"Expected byte too big", "Failure in file load", "Failed to read in file"}},
        {"two_byte_too_large",
         start + "being{energ=65536;};",
         {"Expected two byte too big", "Failure in file load", "Failed to read in file"}},
        {"number_ends_incorrectly",
         start + "being{locat=5;};",
         {"Number ends incorrectly", "Failure in file load", "Failed to read in file"}},
        {"no_number",
         start + "being{locat=,5;};",
         {"Expected number not found", "Failure in file load", "Failed to read in file"}},
        {"land_block_not_closed",
         h + "landd{timed=605;" + ape_block,
         {"Wrong start in file", "Failure in file load", "Failed to read in file"}},
        {"field_before_block_start",
         h + "locat=5,6;};",
         {"{ expected in the file", "Failure in file load", "Failed to read in file"}},
        {"location_past_the_island",
         start + "being{locat=32768,100;};",
         {"Failure in file load", "Failed to read in file"}},
        {"zero_byte_inside_a_token",
         start + "being{loc" + std::string(1, '\0') + "t=5,6;};",
         {"Unknown command", "Failure in file load", "Failed to read in file"}},
        {"block_without_tokens", start + "};", {"Process file failed", "Failed to read in file"}},
        {"second_simulation_block",
         start + header,
         {"Unknown file kind", "Failed to read in file"}},
        {"random_bytes",
         ten_random_kilobytes(),
         {"Unknown command", "Signature not first in file", "Failed to read in file"}},
        {"too_many_apes",
         too_many_apes(648),
         {"Too many apes for memory", "Failed to read in file"}},
        // Values no world holds: the land's date is 12/0.
        {"born_after_the_land_date",
         start + "being{locat=5,6;datob=13,0;};",
         {"Date of birth after the land's date: datob= of ape 2", "Failed to read in file"}},
        {"born_in_a_later_millennium",
         start + "being{locat=5,6;datob=5,9;};",
         {"Date of birth after the land's date: datob= of ape 2", "Failed to read in file"}},
        {"born_past_the_end_of_a_millennium",
         start + "being{locat=5,6;datob=36400,0;};",
         {"Day past the end of a millennium: datob= of ape 2", "Failed to read in file"}},
        {"conceived_after_the_land_date",
         start + "being{locat=5,6;datob=1,0;conce=13,0;};",
         {"Date of conception after the land's date: conce= of ape 2", "Failed to read in file"}},
        {"conceived_past_the_end_of_a_millennium",
         start + "being{locat=5,6;datob=1,0;conce=40000,0;};",
         {"Day past the end of a millennium: conce= of ape 2", "Failed to read in file"}},
        {"a_state_bit_that_names_no_state",
         start + "being{locat=5,6;datob=1,0;state=2048;};",
         {"State that names no state: state= of ape 2", "Failed to read in file"}},
        // A block that leaves its date of birth out reads the land's seed word there.
        {"date_of_birth_left_out_after_the_land",
         h + land_block + "being{locat=5,6;};",
         {"Date of birth after the land's date: datob= of ape 1", "Failed to read in file"}},
    };
}

// Takes the shared worlds and open_text from the fixture and one damaged_case at a time from the
// parameter interface.
class DamagedFile : public SimulationFile, public ::testing::WithParamInterface<damaged_case> {};

TEST_P(DamagedFile, ChangesNothingAndSaysWhy) {
    // The world as a successful open left it, and as a few cycles moved it on.
    ASSERT_EQ(console_open(target, file->c_str(), nullptr, false), 0);
    for (int i = 0; i < 3; i++) {
        sim_cycle(target);
    }
    // Taken after the cycles, when the world has moved on from what an open leaves. An open that
    // put back the saved state instead of leaving things alone would therefore be noticed.
    const world_copy before(target);
    EXPECT_EQ(open_text(GetParam().text), -1);
    EXPECT_EQ(messages(), GetParam().said);
    expect_unchanged(before, target);
    // The failing path has to release the flag as well, or every later save and open on this world
    // would be refused.
    EXPECT_FALSE(target->files.file_interaction_in_use.load());
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, ::testing::ValuesIn(damaged_cases()),
                         [](const ::testing::TestParamInfo<damaged_case>& info) {
                             // Names each test after its case instead of its index in the list.
                             return std::string(info.param.name);
                         });

TEST_F(SimulationFile, AMissingOrUnreadableFileIsAnErrorAndChangesNothing) {
    const world_copy before(target);
    const fs::path missing = folder->path / "no such file.txt";
    const struct {
        fs::path path;
        std::vector<std::string> said;
    } cases[] = {
        {missing,
         {"File does not exist", missing.string() + ": No such file or directory",
          "Failed to open file"}},
        {folder->path,
         {"Not a regular file", folder->path.string() + ": a folder", "Failed to open file"}},
    };
    for (const auto& c : cases) {
        error_clear();
        EXPECT_EQ(console_open(target, c.path.c_str(), nullptr, false), -1) << c.path;
        EXPECT_EQ(messages(), c.said);
        expect_unchanged(before, target);
    }
    // The flag was released: a save still works.
    EXPECT_EQ(command_save(target, (folder->path / "after.txt").c_str(), nullptr), 0);
}

// --- files the text accepts ---

TEST_F(SimulationFile, AFileEndingInsideABlockKeepsTheWholeBlocksBeforeIt) {
    const std::string whole = std::string(header) + land_block + ape_block + ape_block;
    for (const std::string& end : {std::string("being{locat=5,6;facin=9;"),
                                   std::string(1, '\0') + "being{locat=5,6;datob=0,0;};"}) {
        ASSERT_EQ(open_text(whole + end), 0) << messages().front();
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(target->apes.num, 2u);
        EXPECT_EQ(target->apes.beings[1].location[0], 1000);
        EXPECT_EQ(target->apes.land->time, 605);
        EXPECT_EQ(target->apes.land->genetics[1], 99);
    }
}

TEST_F(SimulationFile, AnOlderVersionAndAFileWithoutApesAreAccepted) {
    ASSERT_EQ(open_text(std::string("simul{signa=19286;verio=695;};") + land_block), 0);
    EXPECT_EQ(target->apes.num, 0u);
    EXPECT_EQ(target->apes.select, nullptr);
    EXPECT_EQ(target->apes.land->date[0], 12);
    // A file as large as the population may grow: capacity less one.
    ASSERT_EQ(open_text(too_many_apes(target->apes.max - 1)), 0);
    EXPECT_EQ(target->apes.num, target->apes.max - 1);
    EXPECT_EQ(target->apes.select, &target->apes.beings[0]);
}

TEST_F(SimulationFile, ApesBornAndConceivedOnTheLandsDateAndInEveryStateAreAccepted) {
    ASSERT_EQ(open_text(std::string(header) + land_block +
                        "being{locat=5,6;datob=12,0;conce=12,0;state=2047;};"),
              0);
    EXPECT_EQ(target->apes.beings[0].date_of_conception[0], 12);
    EXPECT_EQ(target->apes.beings[0].macro_state, 2047);
}

TEST_F(SimulationFile, FieldsMissingFromTheFirstApeReadAsZero) {
    // "energ=" comes before any ape's: the scratch starts zeroed, so every run agrees.
    ASSERT_EQ(open_text(std::string(header) + "being{locat=8,10;};"), 0);
    const being& ape = target->apes.beings[0];
    EXPECT_EQ(ape.stored_energy, 0);
    EXPECT_EQ(ape.height, 0);
    EXPECT_EQ(ape.location[0], 8);
}

// --- saving ---

int64_t failing_write(void*, int, const uint8_t*, uint64_t) {
    errno = ENOSPC;
    return -1;
}

// Writes half of what it is given, then nothing more; its context counts its calls.
int64_t stalling_write(void* context, int descriptor, const uint8_t* data, uint64_t length) {
    int& calls = *static_cast<int*>(context);
    if (calls++ % 2 == 0) {
        return ::write(descriptor, data, length / 2);
    }
    return 0;
}

TEST_F(SimulationFile, ASaveThatCannotWriteLeavesTheEarlierFileByteForByte) {
    const fs::path path = folder->path / "kept.txt";
    const std::string earlier = "an earlier save\r\n";
    const struct {
        sim_file_writer writer;
        const char* reason;
    } writers[] = {{failing_write, "No space left on device"},
                   {stalling_write, "Input/output error"}};
    for (const auto& [writer, reason] : writers) {
        write_file(path, earlier);
        error_clear();
        said.clear();
        int calls = 0;
        target->files.write = writer;
        target->files.write_context = &calls;
        EXPECT_EQ(command_save(target, path.c_str(), record_output), -1);
        target->files.write = nullptr;
        target->files.write_context = nullptr;
        EXPECT_EQ(read_file(path), earlier);
        EXPECT_EQ(messages(), (std::vector<std::string>{"File did not complete write",
                                                        path.string() + ": " + reason}));
        EXPECT_TRUE(said.empty()); // no run was going: none was stopped
    }
    // No temporary file is left beside it.
    const std::vector<std::string> names = folder->names();
    for (const std::string& name : names) {
        EXPECT_EQ(name.find("kept.txt."), std::string::npos) << name;
    }
}

TEST_F(SimulationFile, ASaveIntoAMissingFolderOrOverAFolderFails) {
    error_clear();
    const fs::path nowhere = folder->path / "no such folder" / "world.txt";
    EXPECT_EQ(command_save(target, nowhere.c_str(), nullptr), -1);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Error opening file to write",
                                        nowhere.string() + ": No such file or directory"}));
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
    const fs::path sub = folder->path / "a folder";
    fs::create_directories(sub);
    write_file(sub / "inside.txt", "kept");
    error_clear();
    EXPECT_EQ(command_save(target, sub.c_str(), nullptr), -1);
    EXPECT_EQ(messages(), (std::vector<std::string>{"Error opening file to write",
                                                    sub.string() + ": a folder"}));
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(read_file(sub / "inside.txt"), "kept");
}

TEST_F(SimulationFile, ASaveReplacesTheEarlierFileAndSaysSo) {
    const fs::path path = folder->path / "replaced.txt";
    write_file(path, "an earlier save");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    console_state console(target);
    console.run.simulation_running.store(true);
    ASSERT_EQ(command_save(target, path.c_str(), record_output), 0);
    EXPECT_FALSE(console.run.simulation_running.load());
    // The run flag is cleared, but with no run going none is said to have stopped.
    EXPECT_EQ(said, std::vector<std::string>{"Simulation file " + path.string() + " saved\n"});
    text_buffer_owner built(simulation_file_build(target));
    ASSERT_TRUE(built);
    EXPECT_EQ(read_file(path),
              std::string(reinterpret_cast<const char*>(built->data), built->cursor));
    // The file keeps its permissions.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SimulationFile, ASaveThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
    const fs::path real = folder->path / "real save.txt";
    const fs::path link = folder->path / "link to the save.txt";
    write_file(real, "an earlier save");
    fs::create_symlink(real, link);
    ASSERT_EQ(command_save(target, link.c_str(), nullptr), 0);
    // Renaming a new file onto the link's own path would replace the link and leave the real file
    // old. Both are checked: the link is still a link, and the file behind it has the new
    // contents.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(real).rfind("/*\r\n\tKivaro 0.696 ", 0), 0u);
}

// --- one file interaction at a time ---

TEST_F(SimulationFile, AFileInteractionInUseRefusesTheNextOne) {
    const fs::path path = folder->path / "busy.txt";
    // Set by hand, as if another save or open were in progress.
    target->files.file_interaction_in_use.store(true);
    const world_copy before(target);
    // A refusal is not an error: the result is 0, the error list stays empty, and the caller
    // learns of it through the output alone. A script is refused with the same word as an open.
    EXPECT_EQ(command_save(target, path.c_str(), record_output), 0);
    EXPECT_EQ(console_open(target, file->c_str(), record_output, false), 0);
    EXPECT_EQ(command_script(target, file->c_str(), record_output), 0);
    // Released before the checks, because later tests use the same world.
    target->files.file_interaction_in_use.store(false);
    EXPECT_EQ(said, (std::vector<std::string>{"File interaction in use: save",
                                              "File interaction in use: open",
                                              "File interaction in use: open"}));
    EXPECT_FALSE(fs::exists(path));
    expect_unchanged(before, target);
    EXPECT_TRUE(messages().empty());
}

TEST_F(SimulationFile, ANullNameDoesNothing) {
    const world_copy before(target);
    // Returns 0 before anything is done: not even "Simulation stopped" is reported.
    EXPECT_EQ(command_save(target, nullptr, record_output), 0);
    EXPECT_EQ(console_open(target, nullptr, record_output, false), 0);
    EXPECT_EQ(command_script(target, nullptr, record_output), 0);
    EXPECT_TRUE(said.empty());
    expect_unchanged(before, target);
}

TEST_F(SimulationFile, ASaveWaitsUntilTheConsoleRunHasLeftItsCycle) {
    const fs::path path = folder->path / "after the run.txt";
    {
        // The console that runs the world registers its run flags with it.
        console_state console(target);
        console.run.simulation_running.store(true);
        console.run.console_running.store(true);
        int32_t result = 1;
        std::thread save([&] { result = command_save(target, path.c_str(), nullptr); });
        // The run is told to stop; while it is still inside its cycle nothing is written.
        while (console.run.simulation_running.load()) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(fs::exists(path));
        console.run.console_running.store(false);
        console.run.console_running.notify_all();
        save.join();
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(fs::exists(path));
    }
    // A console gone takes its flags with it: the next save waits for nothing.
    EXPECT_EQ(target->files.console_run, nullptr);
    EXPECT_EQ(command_save(target, path.c_str(), nullptr), 0);
}

// --- scripts ---

// Keeps the text it is handed in the string its context names.
int32_t accepting_loader(void* context, world*, text_buffer* buffer) {
    static_cast<std::string*>(context)->assign(reinterpret_cast<const char*>(buffer->data),
                                               buffer->cursor);
    return 0;
}
int32_t refusing_loader(void*, world*, text_buffer*) {
    return -1;
}

TEST_F(SimulationFile, AScriptGoesToTheScriptLoader) {
    const fs::path path = folder->path / "script.txt";
    write_file(path, "a = 1;");
    const world_copy before(target);
    target->files.script_loader = nullptr;
    EXPECT_EQ(command_script(target, path.c_str(), record_output), -1);
    EXPECT_EQ(messages(), std::vector<std::string>{"Failed to interpret file"});
    target->files.script_loader = refusing_loader;
    EXPECT_EQ(command_script(target, path.c_str(), nullptr), -1);
    std::string handed_text;
    target->files.script_loader = accepting_loader;
    target->files.script_loader_context = &handed_text;
    said.clear();
    EXPECT_EQ(command_script(target, path.c_str(), record_output), 0);
    script_install_loader(target);
    EXPECT_EQ(handed_text, "a = 1;");
    EXPECT_EQ(said, std::vector<std::string>{"Simulation file " + path.string() + " open\n"});
    expect_unchanged(before, target);
}

} // namespace
} // namespace kivaro

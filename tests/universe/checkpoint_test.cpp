// Checkpoints: a world checkpointed and resumed goes on as the world that ran straight
// through, byte for byte, on any number of workers, with the same lineage book and day
// figures and so the same rows in its run record; its names, parents, graphs and script
// come back; and a damaged or foreign file is refused with its reason while the running
// world (and its run record) stays as it was.
#include "driving_script.h"
#include "life_world.h"
#include "line_capture.h"
#include "record_query.h"
#include "scratch_folder.h"
#include "world_hash.h"

#include "sim/entity/ape.h"
#include "sim/entity/lineage.h"
#include "sim/entity/names.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/checkpoint.h"
#include "sim/universe/console.h"
#include "sim/universe/cycle.h"
#include "sim/universe/day_figures.h"
#include "sim/universe/run_record.h"
#include "sim/universe/script.h"
#include "sim/universe/sim_file.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace kivaro {
namespace {

// Under the sanitizers a cycle takes many times longer: the runs after a resume are cut
// to what still holds the seeds' first births.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int cycles_after = 400;
#else
constexpr int cycles_after = 1000;
#endif
constexpr int cycles_before = 60; // the seeds' first births come later

bool reported(world* w, const char* message) {
    char line[error_line_bytes];
    for (int slot = 0; slot < error_count(&w->errors); slot++) {
        error_line(&w->errors, slot, line);
        if (std::strstr(line, message) != nullptr) {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void file_put(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> checkpoint_of(world* w) {
    std::vector<uint8_t> file;
    EXPECT_EQ(checkpoint_build(w, &file), 0);
    return file;
}

std::string ape_name(const being* ape) {
    char name[full_name_bytes];
    ape_name_text(ape, name);
    return name;
}

// The two worlds keep the same lineage book, whole (every slot's parents and numbers, the
// ring's dead, the next number, the day's births and deaths), the same day figures and
// the same seed: what the run record and the reports read beside the block.
void expect_same_book_and_days(const world* resumed, const world* straight) {
    const lineage_book& r = resumed->lineage;
    const lineage_book& s = straight->lineage;
    EXPECT_EQ(r.apes, s.apes);
    EXPECT_TRUE(std::equal(std::begin(r.dead), std::end(r.dead), std::begin(s.dead)));
    EXPECT_EQ(r.numbers, s.numbers);
    EXPECT_EQ(r.next_number, s.next_number);
    EXPECT_EQ(r.births, s.births);
    EXPECT_EQ(r.deaths, s.deaths);
    EXPECT_TRUE(r == s);
    EXPECT_TRUE(resumed->days == straight->days);
    EXPECT_EQ(resumed->seed, straight->seed);
}

// Births in the being pass and deaths in the population update.
struct life_count {
    uint32_t births = 0;
    uint32_t deaths = 0;
};

// One cycle as `sim_cycle` runs it, step by step, then the day figures after it.
void cycle_counting(world* w, life_count* count) {
    world_make_current(w);
    for (uint32_t step = 0; step < cycle_steps; step++) {
        const uint32_t before = w->apes.num;
        sim_cycle_step(w, step);
        if (step == cycle_being && w->apes.num > before) {
            count->births += w->apes.num - before;
        }
        if (step == cycle_population && w->apes.num < before) {
            count->deaths += before - w->apes.num;
        }
    }
    day_book_cycle(w);
}

// --- resumed worlds go on as the world that ran on ---

class CheckpointResume : public ::testing::TestWithParam<uint32_t> {};

// Checkpointed in the first hour of a day, after a death and before the birth of a child
// whose father is known: the world on four workers goes on, and a world of another seed
// on one thread resumes it from the file and goes on beside it.  Three apes come to the
// end of their energy in the run after the resume, on both sides alike; the lineage book
// and the day's figures stay the same on both, and the child takes the number and the
// father's number the straight world gives it.  Then a third world resumes the first
// again: every name, parent, graph and number is there.
TEST_P(CheckpointResume, AWorldResumedOnOneThreadGoesOnAsTheWorldOnFourWorkers) {
    const uint32_t seed = GetParam();
    std::unique_ptr<world> straight = make_world(seed, 4);
    start_with_a_pregnancy(straight.get());
    straight->apes.beings[3].stored_energy = 0;
    life_count before;
    for (int i = 0; i < cycles_before; i++) {
        cycle_counting(straight.get(), &before);
    }
    ASSERT_EQ(before.deaths, 1u);
    ASSERT_EQ(straight->lineage.deaths.size(), 1u);
    ASSERT_EQ(straight->days.today.minutes, static_cast<uint32_t>(cycles_before));
    scratch_folder folder;
    const std::string path = (folder.path / "world.kivaro").string();
    ASSERT_EQ(command_checkpoint(straight.get(), path.c_str(), nullptr), 0);

    std::unique_ptr<world> resumed = make_world(seed ^ 0x9E3779B9u, 0);
    ASSERT_NE(world_hash(resumed.get()), world_hash(straight.get()));
    ASSERT_EQ(command_resume(resumed.get(), path.c_str(), nullptr), 0);
    EXPECT_EQ(error_count(&resumed->errors), 0);
    EXPECT_EQ(world_hash(resumed.get()), world_hash(straight.get()));
    expect_same_book_and_days(resumed.get(), straight.get());

    life_count after[2];
    for (int i = 0; i < cycles_after; i++) {
        if (i == 150 || i == 200 || i == 300) {
            for (world* w : {straight.get(), resumed.get()}) {
                w->apes.beings[static_cast<uint32_t>(i) % w->apes.num].stored_energy = 0;
            }
        }
        cycle_counting(straight.get(), &after[0]);
        cycle_counting(resumed.get(), &after[1]);
    }
    EXPECT_GE(after[0].births, 1u);
    EXPECT_GE(after[0].deaths, 3u);
    EXPECT_EQ(after[1].births, after[0].births);
    EXPECT_EQ(after[1].deaths, after[0].deaths);
    EXPECT_EQ(world_hash(resumed.get()), world_hash(straight.get()));
    expect_same_book_and_days(resumed.get(), straight.get());
    const lineage_book& book = resumed->lineage;
    ASSERT_FALSE(book.births.empty());
    EXPECT_GT(book.births[0].id, resumed->apes.max);
    EXPECT_NE(book.births[0].father_id, 0u);
    EXPECT_EQ(book.deaths.size(), before.deaths + after[1].deaths);
    EXPECT_EQ(book.next_number, resumed->apes.max + 1 + before.births + after[1].births);

    std::unique_ptr<world> again = make_world(seed ^ 0x5A5A5A5Au, 4);
    const std::vector<uint8_t> file = checkpoint_of(straight.get());
    ASSERT_EQ(checkpoint_resume(again.get(), file.data(), file.size()), 0);
    const ape_array& g = straight->apes;
    const ape_array& o = again->apes;
    const pass_context resumed_pass = world_pass_context(again.get());
    ASSERT_EQ(o.num, g.num);
    uint32_t with_mother = 0;
    for (uint32_t i = 0; i < g.num; i++) {
        EXPECT_EQ(ape_name(&o.beings[i]), ape_name(&g.beings[i]));
        EXPECT_EQ(std::memcmp(o.beings[i].social, g.beings[i].social, sizeof(g.beings[i].social)),
                  0);
        EXPECT_EQ(
            std::memcmp(o.beings[i].episodic, g.beings[i].episodic, sizeof(g.beings[i].episodic)),
            0);
        const ape_parents parents = lineage_of(resumed_pass, i);
        EXPECT_EQ(std::memcmp(&parents, &straight->lineage.apes[i], sizeof(parents)), 0);
        with_mother += parents.mother.first_name != 0 ? 1 : 0;
    }
    EXPECT_GE(with_mother, after[0].births);
    EXPECT_EQ(ape_select_index(o), ape_select_index(g));
    EXPECT_EQ(world_hash(again.get()), world_hash(straight.get()));
    // The next newborn takes the number after the children born before this checkpoint.
    expect_same_book_and_days(again.get(), straight.get());
}

INSTANTIATE_TEST_SUITE_P(ThreeSeeds, CheckpointResume, ::testing::Values(7u, 42u, 0x5EED1234u));

// Ten simulated days, checkpointed at the end of each and resumed into a new world, on four
// workers and on one thread by turns: the world at the end of them is the world that ran
// the ten days straight, through the births and deaths of those days.
TEST(CheckpointLong, TenDaysResumedEveryDayAreTenDaysStraight) {
    constexpr uint32_t seed = 42;
    constexpr int days = 10;
    std::unique_ptr<world> straight = make_world(seed, 4);
    std::unique_ptr<world> chained = make_world(seed, 0);
    scratch_folder folder;
    const std::string path = (folder.path / "day.kivaro").string();
    life_count count[2];
    for (int day = 0; day < days; day++) {
        for (int i = 0; i < minutes_per_day; i++) {
            cycle_counting(straight.get(), &count[0]);
            cycle_counting(chained.get(), &count[1]);
        }
        ASSERT_EQ(command_checkpoint(chained.get(), path.c_str(), nullptr), 0) << day;
        chained = make_world(seed + static_cast<uint32_t>(day) + 1, day % 2 == 0 ? 4 : 0);
        ASSERT_EQ(command_resume(chained.get(), path.c_str(), nullptr), 0) << day;
        ASSERT_EQ(world_hash(chained.get()), world_hash(straight.get())) << day;
    }
    EXPECT_GE(count[0].births, 1u);
    EXPECT_GE(count[0].deaths, 1u);
    EXPECT_EQ(count[1].births, count[0].births);
    EXPECT_EQ(count[1].deaths, count[0].deaths);
    expect_same_book_and_days(chained.get(), straight.get());
    EXPECT_EQ(chained->days.days, static_cast<uint64_t>(days));
}

// --- the run record of a resumed world ---

// The rows of one run of a record's table, without the run's own id.
table run_rows(const std::filesystem::path& file, const std::string& table_name, int run,
               const std::string& from_day = "0") {
    table rows = query(file, "SELECT * FROM " + table_name + " WHERE run = " + std::to_string(run) +
                                 " AND day >= " + from_day + " ORDER BY rowid");
    for (std::vector<std::string>& row : rows) {
        row.erase(row.begin());
    }
    return rows;
}

// A recorded world is checkpointed at 01:00 of its second day, an ape dead since midnight
// and a mother just made due by a known father.  A fresh world that keeps a record of its
// own (and has run a few minutes of its own) is first offered the checkpoint cut short,
// which changes neither it nor its record, then resumes it.  Both run on through the
// morning's birth and over the next midnight and close their records: the resumed world's
// run holds the day, birth and death rows the straight world's run holds from that day
// on, numbers and all, the death before the checkpoint among them; and its run row says
// the checkpointed world's seed and clock.
TEST(CheckpointRecord, AResumedWorldRecordsTheRowsOfTheWorldThatRanOn) {
    scratch_folder folder;
    const std::filesystem::path straight_file = folder.path / "straight.db";
    const std::filesystem::path resumed_file = folder.path / "resumed.db";
    std::unique_ptr<world> straight = make_world(0x5EED1234, 4);
    ape_array& g = straight->apes;
    g.land->time = 23 * 60; // the first day is its last hour
    ASSERT_EQ(run_record_open(straight.get(), straight_file.c_str()), 0);
    for (int i = 0; i < 120; i++) {
        if (i == 30 || i == 90) {
            g.beings[10 + static_cast<uint32_t>(i)].stored_energy = 0;
        }
        sim_cycle(straight.get());
    }
    ASSERT_EQ(g.land->time, 60);
    ASSERT_EQ(straight->days.days, 1u);
    ASSERT_EQ(straight->lineage.deaths.size(), 1u);
    start_with_a_pregnancy(straight.get());
    const std::vector<uint8_t> file = checkpoint_of(straight.get());

    std::unique_ptr<world> resumed = make_world(7, 0);
    ASSERT_EQ(run_record_open(resumed.get(), resumed_file.c_str()), 0);
    for (int i = 0; i < 5; i++) {
        sim_cycle(resumed.get());
    }
    const std::string hash = world_hash(resumed.get());
    EXPECT_EQ(checkpoint_resume(resumed.get(), file.data(), file.size() - 1), -1);
    EXPECT_EQ(world_hash(resumed.get()), hash);
    EXPECT_EQ(query(resumed_file, "SELECT count(*) FROM run"), (table{{"1"}}));
    EXPECT_EQ(query(resumed_file, "SELECT count(*) FROM day"), (table{{"0"}}));
    ASSERT_EQ(checkpoint_resume(resumed.get(), file.data(), file.size()), 0);

    for (int i = 0; i < cycles_after; i++) {
        if (i == 100) {
            for (world* w : {straight.get(), resumed.get()}) {
                w->apes.beings[40].stored_energy = 0;
            }
        }
        sim_cycle(straight.get());
        sim_cycle(resumed.get());
    }
    // The day is cut to its last ten minutes on both sides alike: it closes, and the next
    // runs ten minutes.
    for (world* w : {straight.get(), resumed.get()}) {
        w->apes.land->time = 23 * 60 + 50;
    }
    for (int i = 0; i < 20; i++) {
        sim_cycle(straight.get());
        sim_cycle(resumed.get());
    }
    EXPECT_EQ(world_hash(resumed.get()), world_hash(straight.get()));
    run_record_close(straight.get());
    run_record_close(resumed.get());

    EXPECT_EQ(query(resumed_file, "SELECT id, seed, start_date, end_date FROM run ORDER BY id"),
              (table{{"1", "7", "30/0 00:00", "30/0 00:05"},
                     {"2", std::to_string(0x5EED1234u), "31/0 01:00", "32/0 00:10"}}));
    EXPECT_EQ(query(resumed_file, "SELECT run, date, minutes FROM day WHERE run = 1"),
              (table{{"1", "30/0", "5"}}));
    const table days = run_rows(straight_file, "day", 1, "31");
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0][2], std::to_string(60 + cycles_after + 10));
    EXPECT_EQ(days[1][2], "10");
    // The resumed run counts what happened in it: the day it began in from the resume on
    // (what it measures at the close, as the straight run's), the days after it whole.
    const table resumed_days = run_rows(resumed_file, "day", 2);
    ASSERT_EQ(resumed_days.size(), 2u);
    EXPECT_EQ(resumed_days[0][2], std::to_string(cycles_after + 10));
    EXPECT_EQ(std::vector<std::string>(resumed_days[0].begin() + 3, resumed_days[0].begin() + 6),
              std::vector<std::string>(days[0].begin() + 3, days[0].begin() + 6))
        << "population, females and juveniles at the close";
    EXPECT_EQ(resumed_days[1], days[1]);
    const table births = run_rows(straight_file, "birth", 1, "31");
    ASSERT_FALSE(births.empty());
    EXPECT_NE(births[0][7], "NULL"); // the father's number, from before the checkpoint
    EXPECT_EQ(run_rows(resumed_file, "birth", 2), births);
    // The death before the checkpoint was the first run's; those after it are the same.
    table deaths = run_rows(straight_file, "death", 1, "31");
    ASSERT_GE(deaths.size(), 2u);
    EXPECT_EQ(deaths[0][1], "31/0 00:31");
    deaths.erase(deaths.begin());
    EXPECT_EQ(run_rows(resumed_file, "death", 2), deaths);
}

// The loaded script comes back from its text and drives the resumed world as it drove
// the first, the trace switch with it; the script the resumed world had goes, and a
// checkpoint taken without a script takes out the one it finds.
TEST(Checkpoint, AScriptAndTheTraceSwitchComeBackAndReplaceTheResumedWorldsOwn) {
    std::unique_ptr<world> scripted = make_world(42, 4);
    ASSERT_EQ(load_script(scripted.get(), driving_script), 0);
    for (int i = 0; i < 5; i++) {
        sim_cycle(scripted.get());
    }
    std::unique_ptr<world> other = make_world(7, 0);
    ASSERT_EQ(load_script(other.get(), "function(being){ speed = 3; }"), 0);
    other->trace.flag.store(!scripted->trace.flag.load());
    const std::vector<uint8_t> file = checkpoint_of(scripted.get());
    ASSERT_EQ(checkpoint_resume(other.get(), file.data(), file.size()), 0);
    EXPECT_EQ(other->loaded_script_text, driving_script);
    EXPECT_TRUE(sim_cycle_script_loaded(other.get()));
    EXPECT_EQ(other->trace.flag.load(), scripted->trace.flag.load());
    for (int i = 0; i < 100; i++) {
        sim_cycle(scripted.get());
        sim_cycle(other.get());
    }
    EXPECT_TRUE(sim_cycle_script_loaded(other.get())) << "the script failed";
    EXPECT_EQ(world_hash(other.get()), world_hash(scripted.get()));

    std::unique_ptr<world> plain = make_world(7, 4);
    const std::vector<uint8_t> unscripted = checkpoint_of(plain.get());
    ASSERT_EQ(checkpoint_resume(other.get(), unscripted.data(), unscripted.size()), 0);
    EXPECT_FALSE(sim_cycle_script_loaded(other.get()));
    EXPECT_EQ(other->loaded_script_text, "");
    sim_cycle(plain.get());
    sim_cycle(other.get());
    EXPECT_EQ(world_hash(other.get()), world_hash(plain.get()));
}

// --- refusals ---

// One world for every refusal, with a script loaded: nothing refused may change it, nor
// take its script out, nor change what its next checkpoint holds.
class CheckpointRefusal : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        w = make_world(0x5EED1234, 4).release();
        start_with_a_pregnancy(w);
        w->apes.beings[5].stored_energy = 0;
        ASSERT_EQ(load_script(w, driving_script), 0);
        // At noon the apes are awake and the script's first run ends its trace: the
        // reasons reported below are not written into a trace.
        w->apes.land->time = 720;
        for (int i = 0; i < 3; i++) {
            sim_cycle(w);
        }
        ASSERT_FALSE(w->trace.flag.load());
        ASSERT_EQ(w->lineage.deaths.size(), 1u); // the day's list, which a case damages
        file = new std::vector<uint8_t>(checkpoint_of(w));
        hash = new std::string(world_hash(w));
        book = new lineage_book(w->lineage);
        days = new day_book(w->days);
    }
    static void TearDownTestSuite() {
        delete w;
        delete file;
        delete hash;
        delete book;
        delete days;
    }
    void SetUp() override {
        world_make_current(w);
        error_clear();
    }
    // The world is the one the suite made: its bytes, its script, its book and its days.
    static void expect_unchanged() {
        EXPECT_EQ(world_hash(w), *hash);
        EXPECT_TRUE(sim_cycle_script_loaded(w));
        EXPECT_EQ(w->loaded_script_text, driving_script);
        EXPECT_TRUE(w->lineage == *book);
        EXPECT_TRUE(w->days == *days);
    }

    static world* w;
    static std::vector<uint8_t>* file;
    static std::string* hash;
    static lineage_book* book;
    static day_book* days;
};
world* CheckpointRefusal::w = nullptr;
std::vector<uint8_t>* CheckpointRefusal::file = nullptr;
std::string* CheckpointRefusal::hash = nullptr;
lineage_book* CheckpointRefusal::book = nullptr;
day_book* CheckpointRefusal::days = nullptr;

checkpoint_header header_of(const std::vector<uint8_t>& file) {
    checkpoint_header h;
    std::memcpy(&h, file.data(), sizeof(h));
    return h;
}

// The file with its header changed and its checksum made right again.
std::vector<uint8_t> with_header(std::vector<uint8_t> file, void (*change)(checkpoint_header*)) {
    checkpoint_header h = header_of(file);
    change(&h);
    std::memcpy(file.data(), &h, sizeof(h));
    checkpoint_seal(file.data(), file.size());
    return file;
}

// The file with its body changed before compression, its header and checksum made right
// again: damage that the checksum cannot see.
std::vector<uint8_t> with_body(const std::vector<uint8_t>& file,
                               void (*change)(std::vector<uint8_t>* body, checkpoint_header* h)) {
    checkpoint_header h = header_of(file);
    std::vector<uint8_t> body(h.body_size);
    EXPECT_EQ(ZSTD_decompress(body.data(), body.size(), file.data() + sizeof(h), h.stored_size),
              body.size());
    change(&body, &h);
    h.body_size = body.size();
    std::vector<uint8_t> out(sizeof(h) + ZSTD_compressBound(body.size()));
    const size_t stored =
        ZSTD_compress(out.data() + sizeof(h), out.size() - sizeof(h), body.data(), body.size(), 1);
    EXPECT_FALSE(ZSTD_isError(stored));
    h.stored_size = stored;
    out.resize(sizeof(h) + stored);
    std::memcpy(out.data(), &h, sizeof(h));
    checkpoint_seal(out.data(), out.size());
    return out;
}

constexpr uint64_t remains_at = sizeof(checkpoint_state) + sizeof(land);
constexpr uint64_t apes_at = remains_at + sizeof(remains);

// Where the lines of the book and the days begin in a body, by the header's sizes.
struct lines_at {
    uint64_t apes;
    uint64_t deaths;
    uint64_t days;
};

lines_at lines_of(const checkpoint_header& h) {
    lines_at at{};
    at.apes = apes_at + uint64_t{h.slots} * being_size;
    at.deaths = at.apes + uint64_t{h.capacity} * h.ape_line_size +
                uint64_t{remains_entries} * h.kin_size + uint64_t{h.births} * h.born_size;
    at.days = at.deaths + uint64_t{h.deaths} * h.death_size;
    return at;
}

TEST_F(CheckpointRefusal, EachDamagedOrForeignFileIsRefusedWithItsReasonAndTheWorldStays) {
    scratch_folder folder;
    const std::filesystem::path saved = folder.path / "world.txt";
    ASSERT_EQ(command_save(w, saved.c_str(), nullptr), 0);
    const std::vector<uint8_t> whole = *file;
    std::vector<uint8_t> longer = whole;
    longer.push_back(0);
    std::vector<uint8_t> flipped = whole;
    flipped[flipped.size() / 2] ^= 0x10;
    std::vector<uint8_t> unsealed_header = whole;
    unsealed_header[offsetof(checkpoint_header, apes)] ^= 1;
    const std::string script = "function(being){ speed = ; }";

    struct refusal_case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const refusal_case cases[] = {
        {"an empty file", {}, "Checkpoint file is empty"},
        {"a saved world", file_bytes(saved), "Not a Kivaro checkpoint"},
        {"a script", std::vector<uint8_t>(script.begin(), script.end()), "Not a Kivaro checkpoint"},
        {"half the magic", {whole.begin(), whole.begin() + 8}, "Checkpoint file cut short"},
        {"half the header", {whole.begin(), whole.begin() + 64}, "Checkpoint file cut short"},
        {"half the body",
         {whole.begin(), whole.begin() + whole.size() / 2},
         "Checkpoint file cut short"},
        {"all but the last byte", {whole.begin(), whole.end() - 1}, "Checkpoint file cut short"},
        {"a byte past the end", longer, "Checkpoint file damaged"},
        {"another byte order",
         with_header(whole, [](checkpoint_header* h) { h->byte_order = 0x04030201; }),
         "Checkpoint of another byte order"},
        {"another version", with_header(whole, [](checkpoint_header* h) { h->version = 2; }),
         "Checkpoint of another version"},
        {"another ape record", with_header(whole, [](checkpoint_header* h) { h->being_size += 4; }),
         "Checkpoint of another record size"},
        {"another land record", with_header(whole, [](checkpoint_header* h) { h->land_size -= 1; }),
         "Checkpoint of another record size"},
        {"another graph entry",
         with_header(whole, [](checkpoint_header* h) { h->social_entry_size = 156; }),
         "Checkpoint of another record size"},
        {"another capacity", with_header(whole, [](checkpoint_header* h) { h->capacity = 100; }),
         "Checkpoint of another capacity"},
        // Its state had no seed nor next number, its ape lines only parents, its ring's
        // flags two bytes, and it had no day's lines nor days: the words that give their
        // sizes and counts were reserved and zero.
        {"a checkpoint of the earlier layout",
         with_header(whole,
                     [](checkpoint_header* h) {
                         h->state_size = 44;
                         h->ape_line_size = 8;
                         h->kin_size = 28;
                         h->day_size = h->born_size = h->death_size = 0;
                         h->births = h->deaths = 0;
                     }),
         "Checkpoint of another record size"},
        {"another line of a death",
         with_header(whole, [](checkpoint_header* h) { h->death_size += 1; }),
         "Checkpoint of another record size"},
        {"a byte of the body changed", flipped, "Checkpoint checksum does not match"},
        {"the ape count changed", unsealed_header, "Checkpoint checksum does not match"},
        {"more apes than records",
         with_header(whole, [](checkpoint_header* h) { h->apes = h->slots + 1; }),
         "Checkpoint file damaged"},
        {"a reserved byte set",
         with_header(whole, [](checkpoint_header* h) { h->reserved[3] = 1; }),
         "Checkpoint file damaged"},
        {"a body of another length",
         with_header(whole, [](checkpoint_header* h) { h->body_size += 1; }),
         "Checkpoint file damaged"},
        {"a selection past the array",
         with_body(whole,
                   [](std::vector<uint8_t>* body, checkpoint_header*) {
                       const int32_t select = 5000;
                       std::memcpy(body->data() + offsetof(checkpoint_state, select), &select, 4);
                   }),
         "Checkpoint file damaged"},
        {"a ring index past the ring",
         with_body(whole,
                   [](std::vector<uint8_t>* body, checkpoint_header*) {
                       const uint16_t next = remains_entries;
                       std::memcpy(body->data() + remains_at + offsetof(remains, next), &next, 2);
                   }),
         "Checkpoint file damaged"},
        {"an ape off the island",
         with_body(whole,
                   [](std::vector<uint8_t>* body, checkpoint_header*) {
                       const uint16_t x = 40000;
                       std::memcpy(body->data() + apes_at + offsetof(being, location), &x, 2);
                   }),
         "Checkpoint file damaged"},
        {"a dead ape's name with no end",
         with_body(whole,
                   [](std::vector<uint8_t>* body, checkpoint_header* h) {
                       // After the death's number (4 bytes), date (4) and time (2).
                       std::memset(body->data() + lines_of(*h).deaths + 10, 'a', full_name_bytes);
                   }),
         "Checkpoint file damaged"},
        {"a living ape of a number not yet given",
         with_body(whole,
                   [](std::vector<uint8_t>* body, checkpoint_header* h) {
                       // The first ape's number, after its parents (8 bytes).
                       const uint32_t number = 100000;
                       std::memcpy(body->data() + lines_of(*h).apes + 8, &number, 4);
                   }),
         "Checkpoint file damaged"},
        {"a day of more minutes than a day has",
         with_body(whole,
                   [](std::vector<uint8_t>* body, checkpoint_header* h) {
                       // The day running's minutes, after its date.
                       const uint32_t minutes = minutes_per_day + 1;
                       std::memcpy(body->data() + lines_of(*h).days + 4, &minutes, 4);
                   }),
         "Checkpoint file damaged"},
        {"a switch neither on nor off",
         with_body(whole,
                   [](std::vector<uint8_t>* body, checkpoint_header*) {
                       (*body)[offsetof(checkpoint_state, honor_full)] = 7;
                   }),
         "Checkpoint file damaged"},
        {"a script with no code",
         with_body(whole,
                   [](std::vector<uint8_t>* body, checkpoint_header* h) {
                       body->erase(body->end() - h->script_size, body->end());
                       const std::string bad = "  \n  ";
                       body->insert(body->end(), bad.begin(), bad.end());
                       h->script_size = static_cast<uint32_t>(bad.size());
                   }),
         "No main code"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.what);
        error_clear();
        const std::filesystem::path path = folder.path / "damaged.kivaro";
        file_put(path, c.bytes);
        EXPECT_EQ(command_resume(w, path.c_str(), nullptr), -1);
        EXPECT_TRUE(reported(w, c.reason));
        EXPECT_TRUE(reported(w, "Failed to resume checkpoint"));
        expect_unchanged();
    }
    // The whole file resumes: the cases were refused for their damage alone.
    error_clear();
    file_put(folder.path / "whole.kivaro", whole);
    EXPECT_EQ(command_resume(w, (folder.path / "whole.kivaro").c_str(), nullptr), 0);
    EXPECT_EQ(error_count(&w->errors), 0);
    expect_unchanged();
    EXPECT_EQ(checkpoint_of(w), *file);
}

// A thousand single bytes changed anywhere in the file and a thousand cuts anywhere in it:
// each is refused with a reason, and the world is the same at the end.
TEST_F(CheckpointRefusal, EveryChangedByteAndEveryCutIsRefused) {
    std::mt19937_64 random(2024);
    std::vector<uint8_t> damaged = *file;
    for (int i = 0; i < 1000; i++) {
        const uint64_t at = random() % damaged.size();
        const auto change = static_cast<uint8_t>(1 + random() % 255);
        damaged[at] ^= change;
        error_clear();
        EXPECT_EQ(checkpoint_resume(w, damaged.data(), damaged.size()), -1) << "byte " << at;
        EXPECT_EQ(error_count(&w->errors), 1) << "byte " << at;
        damaged[at] ^= change;
    }
    for (int i = 0; i < 1000; i++) {
        const uint64_t length = random() % file->size();
        error_clear();
        EXPECT_EQ(checkpoint_resume(w, file->data(), length), -1) << "cut at " << length;
        EXPECT_EQ(error_count(&w->errors), 1) << "cut at " << length;
    }
    expect_unchanged();
    EXPECT_EQ(checkpoint_of(w), *file);
}

TEST_F(CheckpointRefusal, TheFirstBytesTellACheckpointFromASavedWorld) {
    scratch_folder folder;
    const std::filesystem::path saved = folder.path / "world.txt";
    ASSERT_EQ(command_save(w, saved.c_str(), nullptr), 0);
    const std::vector<uint8_t> text = file_bytes(saved);
    EXPECT_TRUE(checkpoint_begins(file->data(), file->size()));
    EXPECT_TRUE(checkpoint_begins(file->data(), checkpoint_magic_size));
    EXPECT_FALSE(checkpoint_begins(file->data(), checkpoint_magic_size - 1));
    EXPECT_FALSE(checkpoint_begins(text.data(), text.size()));
    EXPECT_FALSE(checkpoint_begins(nullptr, 0));
}

// --- the commands ---

int64_t failing_write(void*, int, const uint8_t*, uint64_t) {
    errno = ENOSPC;
    return -1;
}

// "checkpoint" writes the file and "resume" reads it back; a write that fails leaves the
// earlier checkpoint as it was, a missing file is reported, and without a name each
// shows its usage and does nothing.
TEST_F(CheckpointRefusal, TheCommandsWriteAndResumeAndAFailedWriteKeepsTheEarlierFile) {
    scratch_folder folder;
    const std::string path = (folder.path / "run.kivaro").string();
    std::vector<std::string> said;
    const console_output record_output{keep_line_in, &said};
    console_state console(w);
    ASSERT_EQ(console_execute(&console, ("checkpoint " + path).c_str(), record_output), 0);
    // No run was going: none is said to have stopped.
    EXPECT_EQ(said, std::vector<std::string>{"Checkpoint file " + path + " saved\n"});
    const std::vector<uint8_t> written = file_bytes(path);
    EXPECT_EQ(written, *file);

    w->files.write = failing_write;
    sim_cycle(w); // the world moves on; its next checkpoint fails to be written
    EXPECT_EQ(console_execute(&console, ("checkpoint " + path).c_str(), nullptr), -1);
    w->files.write = nullptr;
    EXPECT_TRUE(reported(w, "File did not complete write"));
    EXPECT_EQ(file_bytes(path), written);

    said.clear();
    error_clear();
    ASSERT_EQ(console_execute(&console, ("resume " + path).c_str(), record_output), 0);
    EXPECT_EQ(said, std::vector<std::string>{"Checkpoint file " + path + " resumed\n"});
    expect_unchanged();

    EXPECT_EQ(console_execute(&console, ("resume " + path + ".missing").c_str(), nullptr), -1);
    EXPECT_TRUE(reported(w, "File does not exist"));
    EXPECT_TRUE(reported(w, "Failed to open file"));
    said.clear();
    error_clear();
    EXPECT_EQ(console_execute(&console, "checkpoint", record_output), -1);
    EXPECT_EQ(console_execute(&console, "resume", record_output), -1);
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(reported(w, "Save the whole world to resume it exactly"));
    EXPECT_TRUE(reported(w, "Resume the world saved in a checkpoint file"));
    expect_unchanged();
}

} // namespace
} // namespace kivaro

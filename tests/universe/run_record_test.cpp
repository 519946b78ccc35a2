// The run record: the days, births and deaths of a world in an SQLite file, read back
// through connections of their own as a user's `sqlite3` reads them.
//
// One recorded world of two days (a founder's child and grandchild born, apes dying on
// land and in the water) is made once for the suite and its rows are held against what
// the test saw of the world as it ran, against the death record line for line, and
// against the two queries the README shows.  Other tests show that recording changes
// nothing of the world and writes the same rows on one thread as on the workers, that new
// worlds and opened files start runs of their own, and that a file that cannot be a record
// is reported with its path and reason while the world runs on.  A 100-day run is a long
// test.
#include "line_capture.h"
#include "readme_queries.h"
#include "record_query.h"
#include "scratch_folder.h"
#include "test_context.h"
#include "world_hash.h"

#include "sim/entity/ape.h"
#include "sim/entity/body.h"
#include "sim/entity/death.h"
#include "sim/entity/genetics.h"
#include "sim/entity/lineage.h"
#include "sim/entity/names.h"
#include "sim/entity/social.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/checkpoint.h"
#include "sim/universe/console.h"
#include "sim/universe/cycle.h"
#include "sim/universe/day_figures.h"
#include "sim/universe/run_record.h"
#include "sim/universe/sim_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kivaro {
namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& values, char between = ',') {
    std::string text;
    for (size_t i = 0; i < values.size(); i++) {
        text += (i > 0 ? std::string(1, between) : "") + values[i];
    }
    return text;
}

bool reported(world* w, const std::string& text) {
    for (const std::string& line : error_list_lines(&w->errors)) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<world> make_world(uint32_t seed, int workers) {
    auto w = std::make_unique<world>(workers > 0 ? workers : 1);
    EXPECT_NE(sim_init(w.get(), seed, init_start, display_area_size, map_frame_offset), nullptr);
    execute_set_serial(&w->exec, workers == 0);
    return w;
}

std::string name_of(const being* ape) {
    char name[full_name_bytes];
    ape_name_text(ape, name);
    return name;
}

std::string parent_text(const lineage_parent& parent) {
    char name[full_name_bytes];
    lineage_parent_text(parent, name);
    return name;
}

// The first ape from slot `from` on of the sex `female` that is none of `besides`.
being* ape_of_sex(const ape_array& g, bool female, std::initializer_list<const being*> besides,
                  uint32_t from = 0) {
    for (uint32_t i = from; i < g.num; i++) {
        being* ape = &g.beings[i];
        if (genome_female(ape->genetics) == female &&
            std::find(besides.begin(), besides.end(), ape) == besides.end()) {
            return ape;
        }
    }
    return nullptr;
}

// `one` and `other` conceive, the female carrying, two days before today: she gives birth
// the first time she is awake on land.
void conceive_two_days_ago(const pass_context& pass, being* one, being* other) {
    being* mother = genome_female(one->genetics) ? one : other;
    being* father = mother == one ? other : one;
    social_conceive(mother, father, pass);
    mother->date_of_conception[0] = static_cast<uint16_t>(pass.apes.land->date[0] - 2);
    mother->date_of_conception[1] = pass.apes.land->date[1];
}

// An ape at the end of its energy, with nothing in its hands to eat: it dies in the
// cycle's death pass.
void drain(being* ape) {
    ape->stored_energy = 0;
    ape->inventory[body_right_hand] = 0;
    ape->inventory[body_left_hand] = 0;
}

// A place in deep water: a map cell far below any tide.
void move_into_deep_water(const land* l, being* ape) {
    for (int32_t cell = 0; cell < map_area; cell++) {
        if (l->topography[cell] < 90) {
            ape->location[0] = static_cast<uint16_t>((cell % map_dimension) * 64 + 32);
            ape->location[1] = static_cast<uint16_t>((cell / map_dimension) * 64 + 32);
            return;
        }
    }
    ADD_FAILURE() << "no deep water on the island";
}

// What the test sees of a world as it runs, cycle by cycle.
struct run_watch {
    struct birth_seen {
        std::string child;
        std::string mother;
        std::string father;
        char sex;
    };
    struct day_seen {
        uint32_t population = 0;
        uint32_t females = 0;
        uint32_t juveniles = 0;
        uint64_t energy = 0;
        uint16_t highest_generation = 0;
        uint32_t births = 0;
        uint32_t deaths = 0;
    };
    std::vector<birth_seen> births;
    std::vector<day_seen> days{1};
    std::map<std::string, uint8_t> tide; // by the clock's "day/millennium hh:mm"
    uint32_t death_lines = 1;            // the record's header
};

uint32_t record_lines(const text_buffer* record) {
    return record == nullptr ? 0
                             : static_cast<uint32_t>(std::count(
                                   record->data, record->data + record->cursor, uint8_t{'\n'}));
}

// One cycle of `w`, seen from outside: the newborns at the end of the living, the deaths
// by the lines of the death record, and at midnight the population the day closed on.
void cycle_watching(world* w, run_watch* watch) {
    const ape_array& g = w->apes;
    uint32_t before = g.num;
    sim_cycle(w);
    const pass_context pass = world_pass_context(w);
    uint32_t lines = record_lines(w->death_record);
    uint32_t deaths = lines - watch->death_lines;
    watch->death_lines = lines;
    uint32_t births = g.num + deaths - before;
    for (uint32_t i = g.num - births; i < g.num; i++) {
        ape_parents parents = lineage_of(pass, i);
        watch->births.push_back({name_of(&g.beings[i]), parent_text(parents.mother),
                                 parent_text(parents.father),
                                 genome_female(g.beings[i].genetics) ? 'F' : 'M'});
    }
    char time[32];
    std::snprintf(time, sizeof time, "%u/%u %02u:%02u", unsigned{g.land->date[0]},
                  unsigned{g.land->date[1]}, g.land->time / 60u, g.land->time % 60u);
    watch->tide[time] = g.land->tide_level;
    run_watch::day_seen& day = watch->days.back();
    day.births += births;
    day.deaths += deaths;
    if (g.land->time == 0) {
        day.population = g.num;
        for (uint32_t i = 0; i < g.num; i++) {
            const being* ape = &g.beings[i];
            day.females += genome_female(ape->genetics) ? 1 : 0;
            day.juveniles += ape_age_days(g.land, ape) < 30 ? 1 : 0;
            day.energy += ape->stored_energy;
            day.highest_generation = std::max(day.highest_generation, ape->generation_max);
        }
        watch->days.emplace_back();
    }
}

// The whole text of a file.
std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- one recorded world of two days ---

constexpr uint32_t record_seed = 0x5EED1234;
constexpr uint32_t founder_number = 12; // the founder the README's query follows
constexpr int record_days = 2;

class RunRecord : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = new scratch_folder("kivaro-record-");
        file = new fs::path(folder->path / "run.db");
        watch = new run_watch;
        w = make_world(record_seed, 4).release();
        console_mode_set(w, true); // the death record, to hold the rows against
        w->options = "--seed 1592660532";
        ASSERT_EQ(run_record_open(w, file->c_str()), 0);
        ape_array& g = w->apes;
        const pass_context pass = world_pass_context(w);

        // The founder numbered 12 has a child, and that child a child of its own.
        being* founder = &g.beings[founder_number - 1];
        ASSERT_EQ(lineage_number(pass, founder_number - 1), founder_number);
        being* partner = ape_of_sex(g, !genome_female(founder->genetics), {founder});
        ASSERT_NE(partner, nullptr);
        conceive_two_days_ago(pass, founder, partner);
        being* child = nullptr;
        for (int cycle = 0; cycle < 1440 && child == nullptr; cycle++) {
            cycle_watching(w, watch);
            if (!watch->births.empty()) {
                std::string name = watch->births[0].child; // the search lowers its text
                child = ape_find_by_text(name.data(), g);
            }
            if (cycle == 100) {
                // Two apes die on land and one in deep water.
                for (uint32_t slot : {150u, 151u, 152u}) {
                    drain(&g.beings[slot]);
                }
                move_into_deep_water(g.land, &g.beings[152]);
            }
        }
        ASSERT_NE(child, nullptr) << "no birth on the first day";
        // The mother's pregnancy ends with the birth, and the child is grown at once.
        (genome_female(founder->genetics) ? founder : partner)->date_of_conception[0] = 0;
        child->date_of_birth[0] = 0;
        being* second = ape_of_sex(g, !genome_female(child->genetics), {founder, partner}, 20);
        ASSERT_NE(second, nullptr);
        conceive_two_days_ago(pass, child, second);
        while (watch->days.size() <= record_days) {
            cycle_watching(w, watch);
            if (watch->days.size() == 2 && g.land->time == 600) {
                drain(&g.beings[140]);
            }
        }
        ASSERT_GE(watch->births.size(), 2u) << "no grandchild by the second day";
        run_record_close(w);
        // The record of the recorded run, kept apart so that no later cycle adds to it.
        kept_record = w->death_record;
        w->death_record = nullptr;
    }
    static void TearDownTestSuite() {
        text_buffer_free(&kept_record);
        console_mode_set(w, false);
        delete w;
        delete watch;
        delete file;
        delete folder;
    }

    static inline scratch_folder* folder = nullptr;
    static inline fs::path* file = nullptr;
    static inline run_watch* watch = nullptr;
    static inline world* w = nullptr;
    static inline text_buffer* kept_record = nullptr;
};

TEST_F(RunRecord, TheRunRowSaysWhatRanFromWhenToWhen) {
    table runs = query(*file, "SELECT id, seed, version, options, workers, start_day, start_date,"
                              " end_day, end_date, start_wall, end_wall FROM run");
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<std::string>& run = runs[0];
    EXPECT_EQ(run[0], "1");
    EXPECT_EQ(run[1], std::to_string(record_seed));
    EXPECT_FALSE(run[2].empty());
    EXPECT_EQ(run[3], "--seed 1592660532");
    EXPECT_EQ(run[4], "4");
    EXPECT_EQ(run[5] + " " + run[6], "30 30/0 00:00");
    EXPECT_EQ(run[7] + " " + run[8], "32 32/0 00:00");
    for (const std::string& wall : {run[9], run[10]}) {
        ASSERT_EQ(wall.size(), 19u) << wall;
        EXPECT_EQ(wall[4], '-');
        EXPECT_EQ(wall[10], ' ');
        EXPECT_EQ(wall[16], ':');
    }
    EXPECT_LE(run[9], run[10]);
}

TEST_F(RunRecord, EachDayIsOneRowOfWhatTheWorldHeldWhenItClosed) {
    table days = query(*file, "SELECT day, date, minutes, population, females, juveniles, births,"
                              " deaths, highest_generation, mean_energy, asleep, awake, hungry,"
                              " moving, attacking FROM day WHERE run = 1 ORDER BY rowid");
    ASSERT_EQ(days.size(), static_cast<size_t>(record_days));
    for (int d = 0; d < record_days; d++) {
        SCOPED_TRACE(d);
        const run_watch::day_seen& seen = watch->days[d];
        const std::vector<std::string>& row = days[d];
        EXPECT_EQ(row[0], std::to_string(30 + d));
        EXPECT_EQ(row[1], std::to_string(30 + d) + "/0");
        EXPECT_EQ(row[2], "1440");
        EXPECT_EQ(row[3], std::to_string(seen.population));
        EXPECT_EQ(row[4], std::to_string(seen.females));
        EXPECT_EQ(row[5], std::to_string(seen.juveniles));
        EXPECT_EQ(row[6], std::to_string(seen.births));
        EXPECT_EQ(row[7], std::to_string(seen.deaths));
        EXPECT_EQ(row[8], std::to_string(seen.highest_generation));
        EXPECT_NEAR(std::stod(row[9]), static_cast<double>(seen.energy) / seen.population, 1e-9);
        // A whole day has its nights and its days; every share is of the living.
        EXPECT_GT(std::stod(row[10]), 0.1);
        EXPECT_GT(std::stod(row[11]), 0.1);
        for (size_t share = 10; share < row.size(); share++) {
            EXPECT_GE(std::stod(row[share]), 0.0);
            EXPECT_LE(std::stod(row[share]), 1.0);
        }
    }
    EXPECT_EQ(watch->days[1].juveniles, 1u); // the grandchild: its parent was made grown
    EXPECT_EQ(watch->days[1].highest_generation, 2u);
    // The world keeps the last day's figures itself, for a plot without a record.
    EXPECT_EQ(w->days.days, static_cast<uint64_t>(record_days));
    EXPECT_EQ(w->days.last.population, watch->days[record_days - 1].population);
    EXPECT_EQ(w->days.last.date[0], 30 + record_days - 1);
}

TEST_F(RunRecord, BirthRowsAreTheBirthsWithTheParentsAndNumbersOfEach) {
    table births =
        query(*file, "SELECT child, mother, father, sex, child_id, mother_id, father_id,"
                     " generation_max, day, time FROM birth WHERE run = 1 ORDER BY rowid");
    ASSERT_EQ(births.size(), watch->births.size());
    std::set<std::string> numbers;
    for (size_t i = 0; i < births.size(); i++) {
        SCOPED_TRACE(i);
        const run_watch::birth_seen& seen = watch->births[i];
        EXPECT_EQ(births[i][0], seen.child);
        EXPECT_EQ(births[i][1], seen.mother);
        EXPECT_EQ(births[i][2], seen.father);
        EXPECT_EQ(births[i][3], std::string(1, seen.sex));
        // Children are numbered past the array's capacity: no founder shares a number.
        EXPECT_GT(std::stoul(births[i][4]), w->apes.max);
        EXPECT_TRUE(numbers.insert(births[i][4]).second);
        // The day of the row that counts it: the minute ending at midnight is the day's last.
        int64_t day = std::stol(births[i][9].substr(0, births[i][9].find('/')));
        bool midnight = births[i][9].substr(births[i][9].find(' ') + 1) == "00:00";
        EXPECT_EQ(births[i][8], std::to_string(day - (midnight ? 1 : 0)));
    }
    // The founder is a parent of the first child, and that child of the second.
    EXPECT_TRUE(births[0][5] == std::to_string(founder_number) ||
                births[0][6] == std::to_string(founder_number));
    EXPECT_TRUE(births[1][5] == births[0][4] || births[1][6] == births[0][4]);
    EXPECT_EQ(births[0][7], "1");
    EXPECT_EQ(births[1][7], "2");
}

TEST_F(RunRecord, DeathRowsAreTheDeathRecordLineForLineAndSayWhoDiedInTheWater) {
    table deaths = query(*file, "SELECT time, name, sex, age_days, generation_min, generation_max,"
                                " mother, father, x, y, in_water, day, ape_id FROM death"
                                " WHERE run = 1 ORDER BY rowid");
    text_buffer* kept = kept_record;
    ASSERT_NE(kept, nullptr);
    std::istringstream lines(std::string(reinterpret_cast<const char*>(kept->data), kept->cursor));
    std::string line;
    std::getline(lines, line); // the header
    size_t row = 0;
    bool in_water = false;
    bool on_land = false;
    while (std::getline(lines, line)) {
        ASSERT_LT(row, deaths.size()) << line;
        const std::vector<std::string>& death = deaths[row++];
        EXPECT_EQ(joined({death.begin(), death.begin() + 10}), line);
        // In the water: the cell under it below the tide of that minute.
        uint16_t location[2] = {static_cast<uint16_t>(std::stoul(death[8])),
                                static_cast<uint16_t>(std::stoul(death[9]))};
        int32_t slope[2] = {0, 0};
        int32_t height = 0;
        land_slope(location, slope, &height, w->apes.land);
        bool water = height < watch->tide.at(death[0]);
        EXPECT_EQ(death[10], water ? "1" : "0") << line;
        (water ? in_water : on_land) = true;
        EXPECT_NE(death[12], "0");
    }
    EXPECT_EQ(row, deaths.size());
    EXPECT_GE(deaths.size(), 4u);
    EXPECT_TRUE(in_water);
    EXPECT_TRUE(on_land);
}

TEST_F(RunRecord, TheReadmeQueriesGiveThePopulationByDayAndAFoundersDescendants) {
    std::vector<std::string> queries = readme_queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(query(*file, queries[0]),
              query(*file, "SELECT day, population, births, deaths FROM day WHERE run = 1"
                           " ORDER BY day"));

    // Every child of a parent in the line is in the line, through all generations.
    table births = query(*file, "SELECT child_id, mother_id, father_id FROM birth WHERE run = 1");
    std::set<std::string> line = {std::to_string(founder_number)};
    for (bool grew = true; grew;) {
        grew = false;
        for (const std::vector<std::string>& birth : births) {
            if ((line.count(birth[1]) || line.count(birth[2])) && line.insert(birth[0]).second) {
                grew = true;
            }
        }
    }
    line.erase(std::to_string(founder_number));
    table descendants = query(*file, queries[1]);
    std::set<std::string> found;
    for (const std::vector<std::string>& row : descendants) {
        found.insert(row[0]);
    }
    EXPECT_EQ(found.size(), descendants.size());
    EXPECT_EQ(found, line);
    EXPECT_GE(found.size(), 2u);
}

// --- recording changes nothing ---

// A world of one seed with a due mother and some apes dying, run from the evening over
// midnight into the next day: without a record, recorded on the workers and recorded on
// one thread, all three are one world, and both records hold the same rows.
TEST(RunRecordWorld, RecordingChangesNothingAndOneThreadWritesTheRowsTheWorkersWrite) {
    scratch_folder folder("kivaro-record-");
    std::string hashes[3];
    fs::path files[3];
    for (int run = 0; run < 3; run++) {
        std::unique_ptr<world> w = make_world(record_seed, run == 2 ? 0 : 4);
        ape_array& g = w->apes;
        g.land->time = 20 * 60;
        files[run] = folder.path / ("run" + std::to_string(run) + ".db");
        if (run > 0) {
            ASSERT_EQ(run_record_open(w.get(), files[run].c_str()), 0);
        }
        being* founder = &g.beings[0];
        conceive_two_days_ago(world_pass_context(w.get()), founder,
                              ape_of_sex(g, !genome_female(founder->genetics), {founder}));
        for (int cycle = 0; cycle < 400; cycle++) {
            if (cycle % 100 == 99) {
                drain(&g.beings[cycle / 4]);
            }
            sim_cycle(w.get());
        }
        run_record_close(w.get());
        hashes[run] = world_hash(w.get());
    }
    EXPECT_EQ(hashes[1], hashes[0]);
    EXPECT_EQ(hashes[2], hashes[0]);
    for (const char* sql : {"SELECT * FROM day", "SELECT * FROM birth", "SELECT * FROM death",
                            "SELECT seed, start_day, start_date, end_day, end_date FROM run"}) {
        table rows = query(files[1], sql);
        EXPECT_EQ(query(files[2], sql), rows) << sql;
        EXPECT_FALSE(rows.empty()) << sql;
    }
    // The evening to midnight, then the part of the next day that ran as a row of its own.
    EXPECT_EQ(query(files[1], "SELECT minutes FROM day"), (table{{"240"}, {"160"}}));
    EXPECT_GE(std::stoi(query(files[1], "SELECT count(*) FROM death")[0][0]), 4);
}

// A new world ends the run and starts another in the same file, and so does an opened
// simulation file; each run's days are its own.  A resumed checkpoint too, of the seed it
// was made from: its first day counts only the minutes, births and deaths after the resume.
TEST(RunRecordWorld, ANewWorldAnOpenedFileAndAResumedCheckpointEachStartARunOfTheirOwn) {
    scratch_folder folder("kivaro-record-");
    fs::path file = folder.path / "runs.db";
    fs::path saved = folder.path / "world.txt";
    fs::path checkpoint = folder.path / "world.kivaro";
    std::unique_ptr<world> w = make_world(7, 4);
    w->apes.land->time = 23 * 60; // the world's first day is cut to its last hour
    ASSERT_EQ(run_record_open(w.get(), file.c_str()), 0);
    for (int cycle = 0; cycle < 120; cycle++) {
        sim_cycle(w.get());
    }
    ASSERT_EQ(command_save(w.get(), saved.c_str(), nullptr), 0);
    ASSERT_EQ(command_checkpoint(w.get(), checkpoint.c_str(), nullptr), 0);
    ASSERT_NE(sim_init(w.get(), 8, init_new, display_area_size, map_frame_offset), nullptr);
    for (int cycle = 0; cycle < 30; cycle++) {
        sim_cycle(w.get());
    }
    ASSERT_EQ(console_open(w.get(), saved.c_str(), nullptr, false), 0);
    for (int cycle = 0; cycle < 10; cycle++) {
        sim_cycle(w.get());
    }
    // The opened world's day so far holds a death, which is none of the resumed world's.
    w->apes.beings[3].stored_energy = 0;
    sim_cycle(w.get());
    ASSERT_EQ(w->lineage.deaths.size(), 1u);
    ASSERT_EQ(command_resume(w.get(), checkpoint.c_str(), nullptr), 0);
    // The world goes on with the day it was checkpointed in; the record's new run counts
    // from the resume.
    EXPECT_EQ(w->days.today.minutes, 60u);
    EXPECT_EQ(w->days.days, 1u);
    EXPECT_TRUE(w->lineage.deaths.empty());
    for (int cycle = 0; cycle < 10; cycle++) {
        sim_cycle(w.get());
    }
    run_record_close(w.get());
    EXPECT_EQ(query(file, "SELECT id, seed, start_date, end_date FROM run ORDER BY id"),
              (table{{"1", "7", "30/0 23:00", "31/0 01:00"},
                     {"2", "8", "30/0 00:00", "30/0 00:30"},
                     {"3", "8", "31/0 01:00", "31/0 01:11"},
                     {"4", "7", "31/0 01:00", "31/0 01:10"}}));
    EXPECT_EQ(query(file, "SELECT run, date, minutes, deaths FROM day ORDER BY rowid"),
              (table{{"1", "30/0", "60", "0"},
                     {"1", "31/0", "60", "0"},
                     {"2", "30/0", "30", "0"},
                     {"3", "31/0", "11", "1"},
                     {"4", "31/0", "10", "0"}}));
}

// --- what cannot be a record ---

// Each is refused with the path and the reason; nothing is written into it, and the world
// runs on without a record (or with the one it kept before).
// A record closed and opened again in the middle of a day, or opened while another is
// kept: each run writes its own part of that day, so no minute, birth or death is counted
// twice across the runs of one file.
TEST(RunRecordWorld, ARecordOpenedInTheMiddleOfADayCountsOnlyWhatCameAfter) {
    scratch_folder folder("kivaro-record-");
    const fs::path file = folder.path / "runs.db";
    std::unique_ptr<world> w = make_world(7, 4);
    w->apes.land->time = 20 * 60;
    ASSERT_EQ(run_record_open(w.get(), file.c_str()), 0);
    for (int cycle = 0; cycle < 60; cycle++) {
        if (cycle == 10) {
            w->apes.beings[5].stored_energy = 0;
        }
        sim_cycle(w.get());
    }
    run_record_close(w.get()); // "record off" at 21:00, a death in the day so far
    for (int cycle = 0; cycle < 30; cycle++) {
        sim_cycle(w.get());
    }
    ASSERT_EQ(run_record_open(w.get(), file.c_str()), 0); // "record FILE" at 21:30
    for (int cycle = 0; cycle < 30; cycle++) {
        if (cycle == 5) {
            w->apes.beings[6].stored_energy = 0;
        }
        sim_cycle(w.get());
    }
    ASSERT_EQ(run_record_open(w.get(), file.c_str()), 0); // the same file again at 22:00
    for (int cycle = 0; cycle < 150; cycle++) { // over midnight
        sim_cycle(w.get());
    }
    run_record_close(w.get());
    EXPECT_EQ(query(file, "SELECT run, date, minutes, deaths FROM day ORDER BY rowid"),
              (table{{"1", "30/0", "60", "1"},
                     {"2", "30/0", "30", "1"},
                     {"3", "30/0", "120", "0"},
                     {"3", "31/0", "30", "0"}}));
    EXPECT_EQ(query(file, "SELECT run, count(*) FROM death GROUP BY run ORDER BY run"),
              (table{{"1", "1"}, {"2", "1"}}));
}

TEST(RunRecordWorld, AFileThatCannotBeARecordIsReportedWithItsPathAndReason) {
    scratch_folder folder("kivaro-record-");
    std::unique_ptr<world> w = make_world(7, 4);
    fs::path text = folder.path / "notes.txt";
    std::ofstream(text) << "not a database\n";
    fs::path other = folder.path / "other.db";
    fs::path newer = folder.path / "newer.db";
    for (const auto& [path, sql] :
         {std::pair{other, "CREATE TABLE day (x)"}, std::pair{newer, "PRAGMA user_version = 9"}}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    struct refusal {
        fs::path path;
        const char* reason;
    };
    const refusal cases[] = {
        {folder.path, "Is a directory"},
        {folder.path / "missing" / "run.db", "No such file or directory"},
        {text, "file is not a database"},
        {other, "a database, but not a run record"},
        {newer, "a run record of another version (9)"},
    };
    fs::path kept = folder.path / "kept.db";
    ASSERT_EQ(run_record_open(w.get(), kept.c_str()), 0);
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string before = fs::is_regular_file(c.path) ? file_text(c.path) : "";
        error_clear();
        EXPECT_EQ(run_record_open(w.get(), c.path.c_str()), -1);
        std::vector<std::string> lines = error_list_lines(&w->errors);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("Run record not opened"), std::string::npos) << lines[0];
        EXPECT_NE(lines[1].find(c.path.string() + ": " + c.reason), std::string::npos) << lines[1];
        if (fs::is_regular_file(c.path)) {
            EXPECT_EQ(file_text(c.path), before);
        }
        EXPECT_STREQ(run_record_path(w.get()), kept.c_str());
        sim_cycle(w.get());
    }
    EXPECT_FALSE(fs::exists(folder.path / "missing"));
    run_record_close(w.get());
    EXPECT_EQ(run_record_path(w.get()), nullptr);
    EXPECT_EQ(w->apes.land->time, std::size(cases));
    EXPECT_EQ(query(kept, "SELECT minutes FROM day"), (table{{"5"}}));
}

// A file its user may not write, tried by an ordinary user (the test drops root's rights
// in a child of its own, since root writes any file).
TEST(RunRecordWorldDeathTest, AFileThatMayNotBeWrittenIsReportedAndLeftAlone) {
    scratch_folder folder("kivaro-record-");
    fs::path file = folder.path / "locked.db";
    std::ofstream(file).close();
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
                std::_Exit(2);
            }
            world w;
            world_make_current(&w);
            int32_t result = run_record_open(&w, file.c_str());
            for (const std::string& line : error_list_lines(&w.errors)) {
                std::fprintf(stderr, "%s\n", line.c_str());
            }
            std::_Exit(result == -1 && run_record_path(&w) == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "Run record not opened\n.*" + file.string() + ": Permission denied");
    EXPECT_EQ(fs::file_size(file), 0u);
}

// A day that cannot be written (another connection holds the file for writing) is
// reported once; the record closes with every day it had, and the world runs on.
TEST(RunRecordWorld, ADayThatCannotBeWrittenClosesTheRecordWithWhatItHas) {
    scratch_folder folder("kivaro-record-");
    fs::path file = folder.path / "run.db";
    std::unique_ptr<world> w = make_world(7, 4);
    ASSERT_EQ(run_record_open(w.get(), file.c_str()), 0);
    // Each day is cut to its last hour.
    w->apes.land->time = 23 * 60;
    for (int cycle = 0; cycle < 60; cycle++) {
        sim_cycle(w.get());
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    error_clear();
    w->apes.land->time = 23 * 60;
    for (int cycle = 0; cycle < 60; cycle++) {
        sim_cycle(w.get());
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    std::vector<std::string> lines = error_list_lines(&w->errors);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Run record not written"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(file.string() + ": database is locked"), std::string::npos) << lines[1];
    EXPECT_EQ(run_record_path(w.get()), nullptr);
    EXPECT_EQ(w->apes.land->date[0], 32);
    EXPECT_EQ(query(file, "SELECT date FROM day"), (table{{"30/0"}}));
}

// --- the console's command ---

TEST(RunRecordWorld, TheRecordCommandOpensSaysAndCloses) {
    scratch_folder folder("kivaro-record-");
    fs::path file = folder.path / "run.db";
    std::unique_ptr<world> w = make_world(7, 4);
    std::vector<std::string> said;
    const console_output output{keep_line_in, &said};
    console_state console(w.get());
    EXPECT_EQ(console_execute(&console, "record", output), 0);
    EXPECT_EQ(console_execute(&console, ("record " + file.string()).c_str(), output), 0);
    EXPECT_EQ(console_execute(&console, "record", output), 0);
    sim_cycle(w.get());
    EXPECT_EQ(console_execute(&console, "record off", output), 0);
    EXPECT_EQ(console_execute(&console, "record off", output), 0);
    EXPECT_EQ(console_execute(&console, ("record " + folder.path.string()).c_str(), output), -1);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "No run record kept", "Run record kept in " + file.string(),
                        "Run record kept in " + file.string(),
                        "Run record closed: " + file.string(), "No run record kept"}));
    EXPECT_TRUE(reported(w.get(), folder.path.string() + ": Is a directory"));
    EXPECT_EQ(query(file, "SELECT minutes FROM day"), (table{{"1"}}));
}

// --- 100 days ---

// The world of the 100-day run of seed 42 that the life tests pin: its record holds one
// day row for each of the 100 days whose population is what `sim` says that day, a birth
// row for each of its 31 births and the death record's line for each of its 8 deaths, and
// the world is the pinned world.
TEST(RunRecordLong, AHundredDaysAreAHundredRowsWithEveryBirthAndDeath) {
    scratch_folder folder("kivaro-record-");
    fs::path file = folder.path / "hundred.db";
    std::unique_ptr<world> w = make_world(42, 4);
    console_mode_set(w.get(), true);
    console_state console(w.get());
    ASSERT_EQ(run_record_open(w.get(), file.c_str()), 0);
    run_watch watch;
    std::string population;
    std::vector<std::string> said;
    for (int day = 0; day < 100; day++) {
        for (int minute = 0; minute < 1440; minute++) {
            cycle_watching(w.get(), &watch);
        }
        population.clear();
        const console_output read_population{
            [](void* context, const char* text) {
                if (const char* line = std::strstr(text, "Population: ")) {
                    *static_cast<std::string*>(context) = std::to_string(std::atoi(line + 12));
                }
            },
            &population};
        console_execute(&console, "sim", read_population);
        said.push_back(population);
        if (day == 50) {
            // The record is read while the run writes.
            EXPECT_EQ(query(file, "SELECT count(*) FROM day"), (table{{"51"}}));
        }
    }
    run_record_close(w.get());
    table days = query(file, "SELECT population, births, deaths, minutes FROM day ORDER BY day");
    ASSERT_EQ(days.size(), 100u);
    uint32_t births = 0;
    uint32_t deaths = 0;
    for (size_t d = 0; d < days.size(); d++) {
        EXPECT_EQ(days[d][0], said[d]) << "day " << d;
        EXPECT_EQ(days[d][1], std::to_string(watch.days[d].births)) << "day " << d;
        EXPECT_EQ(days[d][2], std::to_string(watch.days[d].deaths)) << "day " << d;
        EXPECT_EQ(days[d][3], "1440");
        births += watch.days[d].births;
        deaths += watch.days[d].deaths;
    }
    EXPECT_EQ(births, 31u);
    EXPECT_EQ(deaths, 8u);
    table birth_rows = query(file, "SELECT child, mother, father FROM birth ORDER BY rowid");
    ASSERT_EQ(birth_rows.size(), watch.births.size());
    for (size_t i = 0; i < birth_rows.size(); i++) {
        EXPECT_EQ(birth_rows[i],
                  (std::vector<std::string>{watch.births[i].child, watch.births[i].mother,
                                            watch.births[i].father}));
    }
    table death_rows =
        query(file, "SELECT time, name, sex, age_days, generation_min,"
                    " generation_max, mother, father, x, y FROM death ORDER BY rowid");
    text_buffer* kept = w->death_record;
    std::string expected(death_record_header);
    for (const std::vector<std::string>& death : death_rows) {
        expected += joined(death) + "\n";
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept->data), kept->cursor), expected);
    std::vector<std::string> queries = readme_queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(query(file, queries[0]).size(), 100u);
    EXPECT_EQ(world_hash(w.get()),
              "1b2013b8dec867c606b8006d7a0818511777863577de2d048d0cdf6371f82e55");
    console_mode_set(w.get(), false);
}

} // namespace
} // namespace kivaro

// Opening a simulation file, read twice: the library's loader and a plain model of it
// (built on the model of the file text, kivaro/file_format_model.h) take the same whole,
// random and damaged files.  The results and error lists must agree; a refused file must
// leave every byte of the world's land, remains and ape slots as it was, and an accepted
// one must give exactly the apes and the land fields the model read, clear every slot
// past them and give the same bytes whatever the slots held before.
#include "kivaro/file_format_cases.h"
#include "kivaro/file_format_model.h"

#include "entity/ape_world.h"
#include "entity/model_cases.h"
#include "universe/world_hash.h"

#include "sim/entity/being.h"
#include "sim/entity/field_table.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/execute.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/packed_file.h"
#include "sim/kivaro/text_buffer.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace kivaro {
namespace {

namespace fm = format_model;
using model_cases::random_picks;
using model_cases::seen;

// The messages of the world's error list, each without the stamp of the land's clock
// ("%4ld:%ld/%ld ") that a world with land puts in front.
std::vector<std::string> error_lines() {
    std::vector<std::string> out;
    for (const std::string& line : test_world::error_lines()) {
        size_t at = line.find_first_not_of(' ');
        size_t colon = line.find(':', at);
        size_t slash = line.find('/', colon);
        size_t space = line.find(' ', slash);
        bool stamped = at != std::string::npos && colon != std::string::npos &&
                       slash != std::string::npos && space != std::string::npos &&
                       line.find_first_not_of("0123456789", at) == colon &&
                       line.find_first_not_of("0123456789", colon + 1) == slash &&
                       line.find_first_not_of("0123456789", slash + 1) == space;
        out.push_back(stamped ? line.substr(space + 1) : line);
    }
    return out;
}
using format_cases::as_bytes;
using format_cases::bytes;
using format_cases::filled;
using ape_fields = std::array<uint8_t, 626>;

// ---------------------------------------------------------------------------------------
// The model of a load: the whole text is read into staging first; only a file read to
// its end without a fault is applied.
// ---------------------------------------------------------------------------------------
struct load_outcome {
    int32_t result = 0;
    fm::messages errors;
    bool land_read = false;
    std::array<uint8_t, 10> land{}; // time, date, genetics as the file gave them
    std::vector<ape_fields> apes;
};

// Whether an ape read from a file holds a value no world of the program holds: a day past
// the 36,400 of a millennium or a date after the land's in its date of birth (at byte 8)
// or of conception (at byte 62), or a state bit above the eleven (at byte 16).  The
// message, or none.
const char* impossible_value(const ape_fields& ape, uint32_t number, const uint8_t land_date[4],
                             std::string* message) {
    auto word = [](const uint8_t* at) { return uint32_t{at[0]} | uint32_t{at[1]} << 8; };
    uint64_t today = word(land_date) + uint64_t{36400} * word(land_date + 2);
    auto refuse = [&](const char* reason, const char* field) {
        *message = std::string(reason) + ": " + field + " of ape " + std::to_string(number);
        return message->c_str();
    };
    for (auto [at, field, reason] :
         {std::tuple{8, "datob=", "Date of birth after the land's date"},
          std::tuple{62, "conce=", "Date of conception after the land's date"}}) {
        uint32_t day = word(&ape[at]);
        if (day >= 36400) {
            return refuse("Day past the end of a millennium", field);
        }
        if (day + uint64_t{36400} * word(&ape[at + 2]) > today) {
            return refuse(reason, field);
        }
    }
    if (word(&ape[16]) >= 2048) {
        return refuse("State that names no state", "state=");
    }
    return nullptr;
}

load_outcome model_load(const bytes& raw, uint32_t max, const uint8_t world_date[4]) {
    load_outcome out;
    // A zeroed scratch: a field that no block gave reads as 0, not as old memory.
    ape_fields scratch{};
    fm::reader r;
    r.data = fm::strip(raw);
    auto fail = [&](const char* message) {
        if (message != nullptr) {
            out.errors.push_back(message);
        }
        out.result = -1;
        out.apes.clear();
        out.land_read = false;
        return out;
    };
    if (fm::read_block(r, scratch.data(), out.errors) != 16) {
        seen("load: no signature first");
        return fail("Signature not first in file");
    }
    uint32_t signature = scratch[0] | scratch[1] << 8;
    uint32_t version = scratch[2] | scratch[3] << 8;
    if (signature != 19286) {
        seen("load: not a file of ours");
        return fail("Not a Kivaro File");
    }
    if (version > 696) {
        seen("load: newer version");
        return fail("File newer than Simulation");
    }
    while (true) {
        int32_t kind = fm::read_block(r, scratch.data(), out.errors);
        if (kind == -1) {
            seen("load: format error");
            return fail("Failure in file load");
        }
        if (kind == fm::end_of_data) {
            const uint8_t* date = out.land_read ? &out.land[2] : world_date;
            for (size_t a = 0; a < out.apes.size(); a++) {
                std::string message;
                if (impossible_value(out.apes[a], static_cast<uint32_t>(a + 1), date, &message)) {
                    seen("load: impossible value");
                    out.errors.push_back(message);
                    return fail(nullptr);
                }
            }
            seen(out.apes.empty() ? "load: no apes" : "load: apes");
            return out;
        }
        if (kind > fm::end_of_data) {
            seen("load: empty block");
            return fail("Process file failed");
        }
        if (kind == 32) {
            std::memcpy(out.land.data(), scratch.data(), 10);
            out.land_read = true;
        } else if (kind == 48) {
            uint32_t x = scratch[0] | scratch[1] << 8;
            uint32_t y = scratch[2] | scratch[3] << 8;
            if (x > 32767 || y > 32767) {
                seen("load: location off the map");
                return fail("Failure in file load");
            }
            out.apes.push_back(scratch);
            if (out.apes.size() == max) {
                seen("load: too many apes");
                return fail("Too many apes for memory");
            }
        } else {
            seen("load: unknown kind");
            return fail("Unknown file kind");
        }
    }
}

// ---------------------------------------------------------------------------------------
// The comparison.
// ---------------------------------------------------------------------------------------

constexpr uint32_t small_capacity = 8; // slots the loader may fill; one more is watched

// A file of `apes` apes with random fields, their locations on the map; `plausible` in a
// hundred give the land a day its clock can show and the apes dates and states they can
// hold.
std::string random_file(random_picks& picks, int apes, uint16_t version = 696,
                        uint32_t plausible = 90) {
    fm::messages ignored;
    std::string text = fm::write_comment(simulation_file_comment.text);
    uint8_t header[4] = {19286 & 255, 19286 >> 8, static_cast<uint8_t>(version),
                         static_cast<uint8_t>(version >> 8)};
    text += fm::write_block(header, 16, ignored);
    uint8_t island[10];
    for (uint8_t& b : island) {
        b = picks.any8();
    }
    auto put_word = [](uint8_t* at, uint32_t value) {
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
    };
    const uint32_t day = picks.pick(36400);
    const uint32_t millennium = picks.pick(3);
    if (picks.chance(plausible)) {
        put_word(&island[2], day);
        put_word(&island[4], millennium);
    }
    text += fm::write_block(island, 32, ignored);
    for (int a = 0; a < apes; a++) {
        ape_fields ape{};
        format_cases::random_record(picks, ape.data(), static_cast<uint32_t>(ape.size()), 3);
        ape[1] &= 127; // on the map: x and y at most 32767
        ape[3] &= 127;
        if (picks.chance(plausible)) {
            const uint32_t born = picks.pick(millennium * 36400 + day + 1);
            put_word(&ape[8], born % 36400);
            put_word(&ape[10], born / 36400);
            const uint32_t conceived =
                picks.chance(50) ? 0 : born + picks.pick(millennium * 36400 + day + 1 - born);
            put_word(&ape[62], conceived % 36400);
            put_word(&ape[64], conceived / 36400);
            ape[17] &= 7;
        }
        text += fm::write_block(ape.data(), 48, ignored);
    }
    return text;
}

// The date of the world's land, as a file's bytes give it.
std::array<uint8_t, 4> land_date(const world& w) {
    std::array<uint8_t, 4> date;
    std::memcpy(date.data(), w.apes.land->date, date.size());
    return date;
}

// A new world of `seed`, made current.
void make_world(world* w, uint32_t seed) {
    ASSERT_NE(sim_init(w, seed, init_start, display_area_size, map_frame_offset), nullptr);
    world_make_current(w);
}

class FileLoadModel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        w = new world;
        make_world(w, 0x10AD5EED);
    }
    static void TearDownTestSuite() {
        delete w;
        w = nullptr;
    }

    void SetUp() override {
        world_make_current(w);
        model_cases::tally = &tally;
        full_max = w->apes.max;
        w->apes.max = small_capacity;
        error_clear();
    }
    void TearDown() override {
        w->apes.max = full_max;
        w->apes.num = 0;
        ape_select_at(w->apes, -1);
        model_cases::tally = nullptr;
        error_clear();
    }

    // The bytes a load may touch and the watched slot after the capacity.
    struct snapshot {
        bytes land;
        bytes remains;
        bytes slots;
        uint32_t num;
        int32_t select;
    };
    snapshot take() const {
        const ape_array& g = w->apes;
        const uint8_t* l = reinterpret_cast<const uint8_t*>(g.land);
        const uint8_t* r = reinterpret_cast<const uint8_t*>(g.remains);
        const uint8_t* s = reinterpret_cast<const uint8_t*>(g.beings);
        return {bytes(l, l + 11), bytes(r, r + sizeof(remains)),
                bytes(s, s + sizeof(being) * (small_capacity + 1)), g.num, ape_select_index(g)};
    }
    // Random bytes in every slot, the watched one included.
    void scribble(random_picks& picks) {
        uint8_t* s = reinterpret_cast<uint8_t*>(w->apes.beings);
        for (size_t i = 0; i < sizeof(being) * (small_capacity + 1); i += 4) {
            uint32_t word = static_cast<uint32_t>(picks.rng());
            std::memcpy(s + i, &word, 4);
        }
        w->apes.num = picks.pick(small_capacity);
    }

    // Loads `raw` with both and compares; returns whether the library accepted it.
    bool compare_load(const bytes& raw, random_picks& picks, const std::string& what) {
        scribble(picks);
        snapshot before = take();
        load_outcome model = model_load(raw, small_capacity, land_date(*w).data());
        error_clear();
        text_buffer_owner buffer = filled(raw);
        int32_t result = simulation_file_load(w, buffer.get());
        EXPECT_EQ(result, model.result) << what;
        EXPECT_EQ(error_lines(), model.errors) << what;
        snapshot after = take();
        const uint8_t* watched = after.slots.data() + sizeof(being) * small_capacity;
        EXPECT_EQ(std::memcmp(watched, before.slots.data() + sizeof(being) * small_capacity,
                              sizeof(being)),
                  0)
            << what << ": the slot past the capacity was written";
        EXPECT_EQ(after.remains, before.remains) << what;
        if (model.result != 0 || result != 0) {
            EXPECT_EQ(after.land, before.land) << what << ": a refused file changed the land";
            EXPECT_TRUE(after.slots == before.slots) << what << ": a refused file changed apes";
            EXPECT_EQ(after.num, before.num) << what;
            return false;
        }
        EXPECT_EQ(w->apes.num, model.apes.size()) << what;
        if (model.land_read) {
            EXPECT_EQ(std::memcmp(after.land.data(), model.land.data(), 10), 0) << what;
        } else {
            EXPECT_EQ(after.land, before.land) << what;
        }
        for (size_t a = 0; a < model.apes.size(); a++) {
            const uint8_t* ape = after.slots.data() + sizeof(being) * a;
            std::string differs;
            for (const fm::row& r : fm::table) {
                for (uint32_t v = 0; r.block == 3 && v < r.count; v++) {
                    if (differs.empty() &&
                        fm::value_at(ape, r, v) != fm::value_at(model.apes[a].data(), r, v)) {
                        differs = std::string(r.token) + std::to_string(v);
                    }
                }
            }
            EXPECT_EQ(differs, "") << what << ": ape " << a << " differs from the file";
            EXPECT_EQ(w->apes.beings[a].father_name[1], 0) << what;
        }
        for (size_t a = model.apes.size(); a < small_capacity; a++) {
            const uint8_t* slot = after.slots.data() + sizeof(being) * a;
            bool clear = std::all_of(slot, slot + sizeof(being), [](uint8_t b) { return b == 0; });
            EXPECT_TRUE(clear) << what << ": slot " << a << " past the apes is not cleared";
        }
        // The same file over other leftovers gives the same bytes.
        bytes first = after.slots;
        scribble(picks);
        error_clear();
        text_buffer_owner again = filled(raw);
        EXPECT_EQ(simulation_file_load(w, again.get()), 0) << what;
        snapshot second = take();
        EXPECT_TRUE(std::equal(first.begin(), first.end() - sizeof(being), second.slots.begin()))
            << what << ": the loaded apes depend on what the slots held before";
        return true;
    }

    static world* w;
    uint32_t full_max = 0;
    std::map<std::string, int> tally;
};

world* FileLoadModel::w = nullptr;

TEST_F(FileLoadModel, WholeFilesLoadAsTheModelReadsThem) {
    random_picks picks(0x10AD0001);
    int accepted = 0;
    for (int n = 0; n < 120; n++) {
        int apes = static_cast<int>(picks.pick(small_capacity + 1));
        uint16_t version = picks.one_of<uint16_t>({696, 696, 695, 0, 697, 65535});
        accepted += compare_load(as_bytes(random_file(picks, apes, version)), picks,
                                 "file " + std::to_string(n))
                        ? 1
                        : 0;
    }
    EXPECT_GT(accepted, 40);
    for (const char* path : {"load: apes", "load: no apes", "load: too many apes",
                             "load: newer version", "load: impossible value"}) {
        EXPECT_GT(tally[path], 0) << "no case reached: " << path;
    }
}

TEST_F(FileLoadModel, DamagedFilesAreRefusedAsTheModelRefusesThem) {
    random_picks picks(0x10AD0002);
    int compared = 0;
    auto check = [&](const bytes& raw, const std::string& what) {
        compare_load(raw, picks, what);
        compared++;
    };
    const std::string whole = random_file(picks, 2);
    for (size_t cut = 0; cut <= whole.size(); cut += 1 + picks.pick(5)) {
        check(as_bytes(whole.substr(0, cut)), "cut at " + std::to_string(cut));
    }
    for (int n = 0; n < 600; n++) {
        bytes raw = as_bytes(random_file(picks, 1 + static_cast<int>(picks.pick(3))));
        format_cases::damage(picks, raw);
        check(raw, "damaged file " + std::to_string(n));
    }
    // Texts that break one rule of the file each.
    const std::string header = "simul{signa=19286;verio=696;};";
    const std::string land = "landd{timed=605;dated=12,0;landg=17,99;};";
    const std::string ape = "being{locat=100,200;energ=3855;};";
    const std::vector<std::pair<std::string, std::string>> rules = {
        {"empty", ""},
        {"land first", land + header},
        {"wrong signature", "simul{signa=19287;verio=696;};" + land},
        {"newer", "simul{signa=19286;verio=697;};" + land},
        {"older", "simul{signa=19286;verio=695;};" + land + ape},
        {"no signature field", "simul{verio=696;};" + land},
        {"empty first block", "};" + header},
        {"two headers", header + land + header},
        {"empty block", header + land + "};" + ape},
        {"x off the map", header + land + "being{locat=32768,0;};"},
        {"y off the map", header + land + "being{locat=0,65535;};"},
        {"edge of the map", header + land + "being{locat=32767,32767;};"},
        {"off the map, then damaged", header + "being{locat=40000,0;};being{locat=1;};"},
        {"damaged, then off the map", header + "being{locat=1;};being{locat=40000,0;};"},
        {"off the map, unterminated", header + ape + "being{locat=40000,0;"},
        {"zero byte", header + land + ape + std::string(1, '\0') + "being{garbage"},
        {"no final end", header + land + ape + "being{locat=1,2;"},
        {"apes without land", header + ape + ape},
        {"first ape misses fields", header + "being{energ=1;};"},
        {"land then ape misses location", header + land + "being{energ=1;};"},
        {"random signature",
         "/* comment */simul{signa=" + std::to_string(picks.any16()) + ";verio=696;};"},
    };
    for (const auto& [name, text] : rules) {
        check(as_bytes(text), name);
    }
    std::string many = header + land;
    for (uint32_t a = 0; a < small_capacity + 2; a++) {
        many += ape;
        check(as_bytes(many), std::to_string(a + 1) + " apes");
    }
    for (int n = 0; n < 300; n++) {
        bytes raw(picks.pick(200));
        for (uint8_t& b : raw) {
            b = picks.any8();
        }
        check(raw, "random bytes " + std::to_string(n));
    }
    for (const char* path :
         {"load: no signature first", "load: not a file of ours", "load: format error",
          "load: empty block", "load: location off the map", "load: too many apes",
          "load: unknown kind", "load: apes"}) {
        EXPECT_GT(tally[path], 0) << "no case reached: " << path;
    }
    std::printf("compared %d damaged files\n", compared);
}

// ---------------------------------------------------------------------------------------
// Whole worlds: opening through `console_open`, and saving.
// ---------------------------------------------------------------------------------------

// The folders the tests write in, each new; all are removed when the program ends.
struct scratch_folders {
    ~scratch_folders() {
        std::error_code ignored;
        for (const std::filesystem::path& dir : made) {
            std::filesystem::remove_all(dir, ignored);
        }
    }
    std::vector<std::filesystem::path> made;
};

std::filesystem::path scratch_path(const char* name) {
    static scratch_folders folders;
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kivaro_load_model_" + std::to_string(getpid()) +
                                                  "_" + std::to_string(folders.made.size()));
    std::filesystem::create_directories(dir);
    folders.made.push_back(dir);
    return dir / name;
}

bytes file_bytes(const std::filesystem::path& path) {
    bytes out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            out.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    return out;
}

void put_file(const std::filesystem::path& path, const bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!data.empty()) {
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    }
    std::fclose(f);
}

class FileOpenWorld : public ::testing::Test {
  protected:
    void make(world* w, uint32_t seed) { make_world(w, seed); }
    // A world of `seed` in which ten apes have died.
    void make_with_dead(world* w, uint32_t seed) {
        make_world(w, seed);
        for (uint32_t i = 0; i < 10; i++) {
            w->apes.beings[i].stored_energy = 0;
        }
        sim_cycle(w);
        ASSERT_EQ(w->apes.remains->count, 10);
    }
};

// A saved world damaged in each of the ways a file gets damaged, opened over a running
// world: the same answer and messages as the model, and nothing of the world changed
// when the file is refused.
TEST_F(FileOpenWorld, DamagedSavesAreAnsweredAsTheModelAnswersThem) {
    world w;
    make(&w, 0x0BE11E5);
    for (int i = 0; i < 30; i++) {
        sim_cycle(&w);
    }
    const std::filesystem::path saved = scratch_path("saved.txt");
    ASSERT_EQ(command_save(&w, saved.c_str(), nullptr), 0);
    const std::string good(reinterpret_cast<const char*>(file_bytes(saved).data()),
                           file_bytes(saved).size());
    ASSERT_FALSE(good.empty());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const size_t second_ape = good.find("being{", good.find("being{") + 1);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wrong signature", replaced("signa=19286", "signa=19285")},
        {"newer version", replaced("verio=696", "verio=697")},
        {"older version", replaced("verio=696", "verio=1")},
        {"token cut short", replaced("facin=", "faci=")},
        {"number too large", replaced("energ=", "energ=99999999999")},
        {"two-byte too large", replaced("heigt=", "heigt=7")},
        {"location off the map", replaced("locat=", "locat=40000")},
        {"missing block end", good.substr(0, good.rfind("};"))},
        {"zero byte mid-file",
         good.substr(0, second_ape) + std::string(1, '\0') + good.substr(second_ape)},
        {"empty file", ""},
        {"cut mid-token", good.substr(0, good.find("landg=") + 3)},
    };
    random_picks picks(0x0BE11E6);
    std::string random(3000, ' ');
    for (char& c : random) {
        c = static_cast<char>(picks.any8());
    }
    std::vector<std::pair<std::string, std::string>> all = cases;
    all.emplace_back("random bytes", random);
    for (const auto& [name, text] : all) {
        const std::filesystem::path path = scratch_path("damaged.txt");
        put_file(path, as_bytes(text));
        load_outcome model = model_load(as_bytes(text), w.apes.max, land_date(w).data());
        std::string before = world_hash(&w);
        error_clear();
        int32_t result = console_open(&w, path.c_str(), nullptr, false);
        std::vector<std::string> errors = error_lines();
        if (model.result != 0) {
            model.errors.push_back("Failed to read in file");
        }
        EXPECT_EQ(result, model.result) << name;
        EXPECT_EQ(errors, model.errors) << name;
        if (model.result != 0) {
            EXPECT_EQ(world_hash(&w), before) << name << ": a refused file changed the world";
        } else {
            EXPECT_EQ(w.apes.num, model.apes.size()) << name;
            // Back to the whole save for the next case.
            ASSERT_EQ(console_open(&w, saved.c_str(), nullptr, false), 0);
        }
    }
}

// The same file gives the same world, whatever ran in the process before, and goes on
// giving the same world cycle after cycle; saving it again gives the same file.
TEST_F(FileOpenWorld, OneFileOneWorldWhateverRanBefore) {
    const std::filesystem::path saved = scratch_path("saved.txt");
    {
        world source;
        make(&source, 0x5A7E0001);
        for (int i = 0; i < 50; i++) {
            sim_cycle(&source);
        }
        ASSERT_EQ(command_save(&source, saved.c_str(), nullptr), 0);
    }
    world fresh;
    make(&fresh, 0x5A7E0002);
    world used;
    make(&used, 0x5A7E0003);
    for (int i = 0; i < 80; i++) {
        sim_cycle(&used);
    }
    world_make_current(&fresh);
    ASSERT_EQ(console_open(&fresh, saved.c_str(), nullptr, false), 0);
    world_make_current(&used);
    ASSERT_EQ(console_open(&used, saved.c_str(), nullptr, false), 0);
    EXPECT_EQ(world_hash(&fresh), world_hash(&used));
    const std::filesystem::path again = scratch_path("again.txt");
    ASSERT_EQ(command_save(&used, again.c_str(), nullptr), 0);
    EXPECT_EQ(file_bytes(again), file_bytes(saved));
    for (int i = 0; i < 40; i++) {
        world_make_current(&fresh);
        sim_cycle(&fresh);
        world_make_current(&used);
        sim_cycle(&used);
    }
    EXPECT_EQ(world_hash(&fresh), world_hash(&used));
}

// A file that cannot be opened is refused with what failed, the path and the reason, and
// the world goes on as it was.
TEST_F(FileOpenWorld, FilesThatCannotBeOpenedAreRefusedWithTheReason) {
    world w;
    make(&w, 0x0BE11E7);
    const std::filesystem::path plain = scratch_path("plain.txt");
    put_file(plain, as_bytes("not a folder"));
    const std::filesystem::path locked = scratch_path("locked.txt");
    put_file(locked, as_bytes("simul{signa=19286;verio=696;};"));
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    struct refusal {
        std::filesystem::path path;
        const char* message;
        const char* reason;
    };
    std::vector<refusal> refusals = {
        {scratch_path("missing.txt"), "File does not exist", "No such file or directory"},
        {plain / "inside.txt", "File could not be read", "Not a directory"},
        {plain.parent_path(), "Not a regular file", "a folder"},
    };
    if (geteuid() != 0) { // the superuser reads a file without permissions
        refusals.push_back({locked, "File could not be read", "Permission denied"});
    }
    for (const refusal& r : refusals) {
        std::string before = world_hash(&w);
        error_clear();
        EXPECT_EQ(console_open(&w, r.path.c_str(), nullptr, false), -1) << r.path;
        EXPECT_EQ(error_lines(),
                  (std::vector<std::string>{r.message, r.path.string() + ": " + r.reason,
                                            "Failed to open file"}))
            << r.path;
        EXPECT_EQ(world_hash(&w), before) << r.path;
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// A writer that takes the bytes its context allows in all, in pieces of at most 1000,
// then fails.
int64_t failing_writer(void* context, int descriptor, const uint8_t* data, uint64_t length) {
    int64_t& allowed_bytes = *static_cast<int64_t*>(context);
    int64_t piece = std::min<int64_t>({static_cast<int64_t>(length), 1000, allowed_bytes});
    if (piece <= 0) {
        return -1;
    }
    allowed_bytes -= piece;
    return ::write(descriptor, data, static_cast<size_t>(piece));
}

// A save whose writes stop at any point reports it and leaves the earlier file byte for
// byte, with nothing else left beside it.
TEST_F(FileOpenWorld, ASaveCutShortLeavesTheEarlierFile) {
    world w;
    make(&w, 0x0BE11E8);
    const std::filesystem::path target = scratch_path("kept.txt");
    ASSERT_EQ(command_save(&w, target.c_str(), nullptr), 0);
    const bytes earlier = file_bytes(target);
    for (int i = 0; i < 5; i++) {
        sim_cycle(&w);
    }
    text_buffer_owner text(simulation_file_build(&w));
    ASSERT_NE(text, nullptr);
    const int64_t size = text->cursor;
    int64_t allowed_bytes = 0;
    w.files.write = failing_writer;
    w.files.write_context = &allowed_bytes;
    for (int64_t allowed : {int64_t{0}, int64_t{1}, int64_t{999}, size / 2, size - 1}) {
        allowed_bytes = allowed;
        error_clear();
        EXPECT_EQ(command_save(&w, target.c_str(), nullptr), -1) << allowed;
        EXPECT_EQ(error_lines(),
                  (std::vector<std::string>{"File did not complete write",
                                            target.string() + ": Input/output error"}))
            << allowed;
        EXPECT_EQ(file_bytes(target), earlier) << allowed;
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
            files += entry.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, 1) << allowed << ": a temporary file was left behind";
    }
    allowed_bytes = size;
    error_clear();
    EXPECT_EQ(command_save(&w, target.c_str(), nullptr), 0);
    EXPECT_EQ(error_count(), 0);
    EXPECT_EQ(file_bytes(target),
              bytes(text->data, text->data + static_cast<size_t>(text->cursor)));
    w.files.write = nullptr;
    // A folder that is not there.
    error_clear();
    const std::filesystem::path nowhere = target.parent_path() / "none" / "x.txt";
    EXPECT_EQ(command_save(&w, nowhere.c_str(), nullptr), -1);
    EXPECT_EQ(error_lines(),
              (std::vector<std::string>{"Error opening file to write",
                                        nowhere.string() + ": No such file or directory"}));
}

// Any name the system takes can be saved to, the longest included.
TEST_F(FileOpenWorld, ASaveToTheLongestNameWorks) {
    world w;
    make(&w, 0x0BE11E9);
    const std::filesystem::path target = scratch_path("x").parent_path() / std::string(255, 'k');
    error_clear();
    EXPECT_EQ(command_save(&w, target.c_str(), nullptr), 0);
    EXPECT_EQ(error_lines(), std::vector<std::string>{});
    text_buffer_owner text(simulation_file_build(&w));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(file_bytes(target), bytes(text->data, text->data + text->cursor));
    EXPECT_EQ(console_open(&w, target.c_str(), nullptr, false), 0);
}

// A file the user may not write (made read-only, say) is not saved over, even where its
// folder would let a new file take its place.  Run as an ordinary user: the superuser
// writes any file, so under it the check runs in a child that gives up its rights.
TEST_F(FileOpenWorld, AFileThatMayNotBeWrittenIsNotSavedOver) {
    world w;
    make(&w, 0x0BE11EA);
    const std::filesystem::path target = scratch_path("protected.txt");
    const bytes earlier = as_bytes("an earlier save, marked read-only");
    put_file(target, earlier);
    namespace fs = std::filesystem;
    fs::permissions(target.parent_path(), fs::perms::all); // anyone may make files here
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto attempt = [&]() {
        error_clear();
        int32_t result = command_save(&w, target.c_str(), nullptr);
        std::vector<std::string> errors = error_lines();
        return result == -1 &&
               errors == std::vector<std::string>{"Error opening file to write",
                                                  target.string() + ": Permission denied"} &&
               file_bytes(target) == earlier;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(attempt());
    } else {
        std::fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Nobody owns neither the file nor anything else here.
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(2);
            }
            _exit(attempt() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the read-only file was replaced or not refused";
    }
    EXPECT_EQ(file_bytes(target), earlier);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(target.parent_path())) {
        files += entry.is_regular_file() ? 1 : 0;
    }
    EXPECT_EQ(files, 1);
}

// The places of the earlier world's dead are no part of a loaded one: opening the same
// file after a world in which apes died gives the same bytes as in a fresh world.
TEST_F(FileOpenWorld, TheDeadOfAnEarlierWorldLeaveNothingInALoadedOne) {
    const std::filesystem::path saved = scratch_path("saved.txt");
    world fresh;
    make(&fresh, 0x5A7E0004);
    ASSERT_EQ(command_save(&fresh, saved.c_str(), nullptr), 0);
    world used;
    make_with_dead(&used, 0x5A7E0005);
    ASSERT_EQ(console_open(&used, saved.c_str(), nullptr, false), 0);
    world_make_current(&fresh);
    ASSERT_EQ(console_open(&fresh, saved.c_str(), nullptr, false), 0);
    EXPECT_EQ(used.apes.remains->count, 0);
    EXPECT_EQ(world_hash(&fresh), world_hash(&used));
}

// Likewise a new world: made after a world in which apes died, it is the seed's world.
TEST_F(FileOpenWorld, TheDeadOfAnEarlierWorldLeaveNothingInANewOne) {
    world fresh;
    make(&fresh, 0x5A7E0006);
    world used;
    make_with_dead(&used, 0x5A7E0007);
    ASSERT_NE(sim_init(&used, 0x5A7E0006, init_new, display_area_size, map_frame_offset), nullptr);
    EXPECT_EQ(world_hash(&fresh), world_hash(&used));
}

// Whatever values a file gives its apes within their fields' ranges (the ends included),
// the opened world runs, and runs as one world on the workers and on one thread.
TEST_F(FileOpenWorld, ApesWithAnyStoredValuesRunAsOneWorld) {
    random_picks picks(0x0BE11EB);
    world parallel;
    make(&parallel, 0x0BE11EC);
    world serial;
    make(&serial, 0x0BE11ED);
    execute_set_serial(&serial.exec, true);
    for (int n = 0; n < 4; n++) {
        const std::filesystem::path path = scratch_path("extreme.txt");
        put_file(path,
                 as_bytes(random_file(picks, 10 + static_cast<int>(picks.pick(30)), 696, 100)));
        world_make_current(&parallel);
        ASSERT_EQ(console_open(&parallel, path.c_str(), nullptr, false), 0) << n;
        world_make_current(&serial);
        ASSERT_EQ(console_open(&serial, path.c_str(), nullptr, false), 0) << n;
        for (int i = 0; i < 60; i++) {
            world_make_current(&parallel);
            sim_cycle(&parallel);
            world_make_current(&serial);
            sim_cycle(&serial);
        }
        EXPECT_EQ(world_hash(&parallel), world_hash(&serial)) << "file " << n;
    }
}

} // namespace
} // namespace kivaro

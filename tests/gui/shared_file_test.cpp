// Open and Save from the shell's menus: both pause the simulation, take the full path the
// dialog chose, and a failure leaves the world as it was with the reason in the error list.
#include "sim/gui/shared.h"

#include "sim/gui/draw.h"
#include "sim/kivaro/error.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kivaro {
namespace {

namespace fs = std::filesystem;

// Every shared_cycle call gets this same value, so when a test sees the land's time change, the
// calls themselves moved it, not a later clock.
constexpr uint32_t wall_clock = 1000000;

// The last line of the error list, or the one `back` lines before it.
std::string last_error(int back = 0) {
    char line[error_line_bytes];
    uint8_t used = error_count();
    if (used <= back) {
        return "";
    }
    error_line(used - 1 - back, line);
    return line;
}

class SharedFile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        state = new shared_state;
        ASSERT_EQ(shared_init(state, view_map, 0x5EED0002), int32_t{view_map});
        ASSERT_EQ(shared_init(state, view_terrain, 0x5EED0002), int32_t{view_terrain});
        // The process id in the name keeps test runs going on at the same time out of each other's
        // files.
        folder = new fs::path(fs::temp_directory_path() /
                              ("kivaro-shared-files-" + std::to_string(::getpid())));
        fs::create_directories(*folder);
    }
    static void TearDownTestSuite() {
        delete state;
        std::error_code error;
        // With an error_code, remove_all reports a failure there instead of throwing.
        fs::remove_all(*folder, error);
        delete folder;
        state = nullptr;
    }
    void SetUp() override {
        // Must come before error_clear, which takes no world and works on the current one.
        world_make_current(&state->simulation);
        error_clear();
        // Open and Save leave the flag at 1, which would hold the next test's world still.
        state->pause_flag = 0;
    }

    static shared_state* state;
    static fs::path* folder;
};

shared_state* SharedFile::state = nullptr;
fs::path* SharedFile::folder = nullptr;

TEST_F(SharedFile, SaveAndOpenPauseAndBringTheSavedWorldBack) {
    world* w = &state->simulation;
    for (int i = 0; i < 20; i++) {
        shared_cycle(state, wall_clock, view_map);
        shared_cycle(state, wall_clock, view_terrain);
    }
    const fs::path path = *folder / "menu save.txt";
    ASSERT_EQ(shared_save(state, path.c_str()), 0);
    EXPECT_EQ(state->pause_flag, 1u);
    const uint16_t saved_time = w->apes.land->time;
    const uint32_t saved_num = w->apes.num;
    const uint16_t first_x = w->apes.beings[0].location[0];

    state->pause_flag = 0;
    for (int i = 0; i < 5; i++) {
        shared_cycle(state, wall_clock, view_terrain);
    }
    ASSERT_NE(w->apes.land->time, saved_time);
    ASSERT_NE(draw_erase_count(&state->view), 0u);

    EXPECT_TRUE(shared_open(state, shared_file_simulation, path.c_str()));
    EXPECT_EQ(state->pause_flag, 1u);
    EXPECT_EQ(w->apes.land->time, saved_time);
    EXPECT_EQ(w->apes.num, saved_num);
    EXPECT_EQ(w->apes.beings[0].location[0], first_x);
    EXPECT_EQ(w->apes.select, &w->apes.beings[0]);
    // Nothing drawn on the old map is written back over the new one.
    EXPECT_EQ(draw_erase_count(&state->view), 0u);
    EXPECT_EQ(last_error(), "");
    // Paused, the world stands still while the views are drawn.
    shared_cycle(state, wall_clock, view_terrain);
    EXPECT_EQ(w->apes.land->time, saved_time);
}

TEST_F(SharedFile, AFailedOpenLeavesTheWorldRunningAsItWas) {
    world* w = &state->simulation;
    const fs::path path = *folder / "damaged.txt";
    std::ofstream(path, std::ios::binary) << "simul{signa=1;verio=696;};";
    std::vector<uint8_t> before(w->block + display_area_size, w->block + w->block_size);
    const uint32_t num = w->apes.num;
    EXPECT_FALSE(shared_open(state, shared_file_simulation, path.c_str()));
    EXPECT_NE(last_error().find("Failed to read in file"), std::string::npos);
    EXPECT_EQ(std::memcmp(before.data(), w->block + display_area_size, before.size()), 0);
    EXPECT_EQ(w->apes.num, num);
    EXPECT_FALSE(shared_open(state, shared_file_simulation, (*folder / "missing").c_str()));
    EXPECT_NE(last_error().find("Failed to open file"), std::string::npos);
    // Pause lifted, it runs on.
    EXPECT_EQ(state->pause_flag, 1u);
    EXPECT_EQ(shared_pause(state), 0u);
    const uint16_t time = w->apes.land->time;
    shared_cycle(state, wall_clock, view_terrain);
    EXPECT_NE(w->apes.land->time, time);
}

TEST_F(SharedFile, AFailedSaveSaysSoAndAScriptWithoutALoaderIsRefused) {
    EXPECT_EQ(shared_save(state, (*folder / "no folder" / "x.txt").c_str()), -1);
    EXPECT_NE(last_error(1).find("Error opening file to write"), std::string::npos);
    EXPECT_NE(last_error().find("x.txt: No such file or directory"), std::string::npos);
    EXPECT_EQ(state->pause_flag, 1u);
    const fs::path script = *folder / "script.txt";
    std::ofstream(script, std::ios::binary) << "function(being){ a = 1; }";
    const sim_script_loader loader = state->simulation.files.script_loader;
    state->simulation.files.script_loader = nullptr;
    EXPECT_FALSE(shared_open(state, shared_file_script, script.c_str()));
    state->simulation.files.script_loader = loader;
    EXPECT_NE(last_error().find("Failed to interpret file"), std::string::npos);
    // A text that does not check is refused before any loader sees it: the diagnosis says
    // what and where, and the error list has nothing new.
    std::ofstream(script, std::ios::binary | std::ios::trunc) << "function(being){\n # }";
    const uint8_t lines = error_count(&state->simulation.errors);
    script_diagnosis diagnosis;
    EXPECT_FALSE(shared_open(state, shared_file_script, script.c_str(), &diagnosis));
    EXPECT_TRUE(diagnosis.failed);
    EXPECT_EQ(diagnosis.code, script_error_syntax_convert);
    EXPECT_EQ(diagnosis.place.line, 2u);
    EXPECT_EQ(diagnosis.place.column, 2u);
    EXPECT_EQ(error_count(&state->simulation.errors), lines);
    EXPECT_FALSE(sim_cycle_script_loaded(&state->simulation));
}

} // namespace
} // namespace kivaro

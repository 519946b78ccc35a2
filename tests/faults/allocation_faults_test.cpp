// Memory that runs out, one allocation at a time.  Every allocation of the program that
// may fail is made with `new (std::nothrow)`; this program replaces that operator so that
// a test can fail the n-th such allocation of its own thread.  Each action below is
// repeated with its first, second, third... allocation failing until it makes fewer
// allocations than the one chosen: each failure must end in a message, with the world as
// it was and nothing leaked (the sanitizer build checks leaks), and the same action must
// work once memory is back.
#include "universe/scratch_folder.h"
#include "universe/world_hash.h"

#include "sim/kivaro/error.h"
#include "sim/universe/console.h"
#include "sim/universe/cycle.h"
#include "sim/universe/script.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

// The allocation to fail, counted from 1 since the fault was set (0: none), and how many
// fallible allocations this thread asked for since then.  Each thread has its own: the
// workers of a world never see the fault of the test's thread.
thread_local int64_t fail_at = 0;
thread_local int64_t asked = 0;

bool fails_now() {
    if (fail_at == 0) {
        return false;
    }
    return ++asked == fail_at;
}

} // namespace

// Through the throwing forms, so that the sanitizers still pair each block with its delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (fails_now()) {
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (fails_now()) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace kivaro {
namespace {

namespace fs = std::filesystem;

// Fails the `n`-th fallible allocation of this thread while it lives.
class allocation_fault {
  public:
    explicit allocation_fault(int64_t n) {
        asked = 0;
        fail_at = n;
    }
    ~allocation_fault() { fail_at = 0; }
    allocation_fault(const allocation_fault&) = delete;
    allocation_fault& operator=(const allocation_fault&) = delete;
    // Whether the chosen allocation was asked for.
    bool reached() const { return asked >= fail_at; }
};

std::vector<std::string> error_lines(world* w) {
    std::vector<std::string> out;
    char line[error_line_bytes];
    for (int32_t slot = 0; slot < error_count(&w->errors); slot++) {
        error_line(&w->errors, slot, line);
        out.emplace_back(line);
    }
    return out;
}

// Whether the last line of the list ends with `message`.
bool last_error_is(world* w, const std::string& message) {
    const std::vector<std::string> lines = error_lines(w);
    if (lines.empty()) {
        return false;
    }
    const std::string& last = lines.back();
    return last.size() >= message.size() &&
           last.compare(last.size() - message.size(), message.size(), message) == 0;
}

void put_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `action` with each of its allocations failing in turn; `failed` checks one run
// whose chosen allocation failed.  Returns how many allocations the action makes when
// nothing fails (that last run is left to the caller's checks).
int64_t fail_each_allocation(const std::function<bool()>& action,
                             const std::function<void(int64_t n, bool done)>& failed) {
    for (int64_t n = 1; n < 10000; n++) {
        bool done = false;
        bool reached = false;
        {
            allocation_fault fault(n);
            done = action();
            reached = fault.reached();
        }
        if (!reached) {
            EXPECT_TRUE(done) << "with no allocation failing";
            return n - 1;
        }
        failed(n, done);
    }
    ADD_FAILURE() << "the action never stopped allocating";
    return 0;
}

const char* const wander_script = "function(being){\n"
                                  "    turn = random % 17;\n"
                                  "    facing = facing + turn;\n"
                                  "    facing = facing - 8;\n"
                                  "    speed = 12;\n"
                                  "}\n";

TEST(AllocationFaults, AWorldWhoseBlockCannotBeHadDoesNotStartAndSaysSo) {
    int64_t attempts = 0;
    const int64_t made = fail_each_allocation(
        [&] {
            world w;
            const bool started =
                sim_init(&w, 7, init_start, display_area_size, map_frame_offset) != nullptr;
            attempts = asked;
            if (!started) {
                EXPECT_TRUE(last_error_is(&w, "Initialization failed lack of memory"));
                EXPECT_FALSE(w.initializing.load());
                EXPECT_EQ(w.block, nullptr);
            } else {
                for (int i = 0; i < 3; i++) {
                    sim_cycle(&w);
                }
                EXPECT_GT(w.apes.num, 0u);
            }
            return started;
        },
        [&](int64_t n, bool done) {
            EXPECT_FALSE(done) << "allocation " << n;
            // Three quarters of the block fall below the floor of a world worth running,
            // so a failed block ends the search at once.
            EXPECT_EQ(attempts, 1) << "allocation " << n;
        });
    EXPECT_EQ(made, 1) << "the block is the start's one fallible allocation";
}

class RunningWorldFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(sim_init(&w, 0xFA17, init_start, display_area_size, map_frame_offset), nullptr);
        script_install_loader(&w);
        for (int i = 0; i < 5; i++) {
            sim_cycle(&w);
        }
        error_clear();
    }

    world w;
    scratch_folder folder{"kivaro-faults-"};
};

TEST_F(RunningWorldFaults, AScriptThatCannotBeReadOrParsedLeavesTheWorldRunningWithout) {
    const fs::path path = folder.path / "wander.txt";
    put_file(path, wander_script);
    const int64_t made =
        fail_each_allocation([&] { return command_script(&w, path.c_str(), nullptr) == 0; },
                             [&](int64_t n, bool done) {
                                 EXPECT_FALSE(done) << "allocation " << n;
                                 const bool said = last_error_is(&w, "Failed to open file") ||
                                                   last_error_is(&w, "Failed to interpret file");
                                 EXPECT_TRUE(said)
                                     << "allocation " << n << ": " << error_lines(&w).back();
                                 EXPECT_FALSE(w.loaded_script) << "allocation " << n;
                                 EXPECT_EQ(w.cycle.script_pass, nullptr) << "allocation " << n;
                                 const std::string before = world_hash(&w);
                                 sim_cycle(&w); // runs on with the apes' own passes
                                 EXPECT_NE(world_hash(&w), before);
                                 error_clear();
                             });
    EXPECT_GE(made, 3) << "the file's buffer, the program and its code";
    ASSERT_TRUE(w.loaded_script);
    EXPECT_NE(w.cycle.script_pass, nullptr);
    for (int i = 0; i < 5; i++) {
        sim_cycle(&w);
    }
    EXPECT_TRUE(w.loaded_script) << "the script ran without a fault";
}

TEST_F(RunningWorldFaults, AWorldFileThatCannotBeStagedLeavesTheRunningWorldAsItWas) {
    const fs::path path = folder.path / "saved.txt";
    ASSERT_EQ(command_save(&w, path.c_str(), nullptr), 0);
    const uint32_t saved_apes = w.apes.num;
    for (int i = 0; i < 5; i++) {
        sim_cycle(&w);
    }
    std::string before = world_hash(&w);
    const int64_t made = fail_each_allocation(
        [&] { return console_open(&w, path.c_str(), nullptr, false) == 0; },
        [&](int64_t n, bool done) {
            EXPECT_FALSE(done) << "allocation " << n;
            const bool said = last_error_is(&w, "Failed to open file") ||
                              last_error_is(&w, "Failed to read in file");
            EXPECT_TRUE(said) << "allocation " << n << ": " << error_lines(&w).back();
            EXPECT_EQ(world_hash(&w), before) << "allocation " << n;
            EXPECT_FALSE(w.files.file_interaction_in_use.load()) << "allocation " << n;
            error_clear();
        });
    EXPECT_GE(made, 4) << "the file's buffer and the three staging records";
    EXPECT_EQ(w.apes.num, saved_apes);
    EXPECT_NE(world_hash(&w), before);
}

TEST_F(RunningWorldFaults, SpeechWithoutItsScratchSaysSoAndKeepsTheEarlierFile) {
    const fs::path path = folder.path / "speech.aiff";
    put_file(path, "the earlier file");
    const std::string line = "speak " + path.string();
    console_state console(&w);
    const int64_t made = fail_each_allocation(
        [&] { return console_execute(&console, line.c_str(), nullptr) == 0; },
        [&](int64_t n, bool done) {
            (void)done; // the command reports the error and the console goes on
            EXPECT_TRUE(last_error_is(&w, "Not enough memory to speak")) << "allocation " << n;
            EXPECT_EQ(file_text(path), "the earlier file") << "allocation " << n;
            error_clear();
        });
    EXPECT_EQ(made, 1) << "the scratch, made once and kept";
    EXPECT_NE(file_text(path), "the earlier file");
    EXPECT_EQ(file_text(path).substr(0, 4), "FORM");
}

} // namespace
} // namespace kivaro

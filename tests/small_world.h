// A small world for the tests of apes: one land of the full size (36 MB, so made once for
// each suite of a test program and shaped by the suite or by each test), its clock, room
// for a few apes in an ape array with the pass context over it, and an error list of the
// test's own.
#pragma once

#include "sim/entity/ape_array.h"
#include "sim/entity/being.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"

#include "test_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kivaro::test_world {

constexpr int32_t cell = 64; // location units per map cell

// The lines of the current error list, in slot order.
inline std::vector<std::string> error_lines() {
    std::vector<std::string> out;
    char line[error_line_bytes];
    for (int32_t i = 0; i < error_count(); i++) {
        error_line(i, line);
        out.emplace_back(line);
    }
    return out;
}

// The land and its clock, with the error list; a test that keeps its own apes starts here.
class SmallLand : public ::testing::Test {
  protected:
    // A suite that shapes its land once calls this first, and its own tear-down calls
    // `TearDownTestSuite` last.
    static void SetUpTestSuite() { world_land = new land(); }
    static void TearDownTestSuite() {
        delete world_land;
        world_land = nullptr;
    }

    // Every map cell at `z`.
    static void flat(uint8_t z) {
        std::memset(world_land->topography, z, sizeof(world_land->topography));
    }
    // The same, with the high-resolution map and its tide bitmap rebuilt from it.
    static void flat_in_detail(uint8_t z) {
        flat(z);
        land_highres(world_land->topography, world_land->highres);
        land_tide_bitmap(world_land->highres, world_land->highres_tide);
    }
    static void set_height(int32_t column, int32_t row, uint8_t z) {
        world_land->topography[row * map_dimension + column] = z;
    }
    static void clock(uint16_t minute, uint16_t day, uint16_t millennium) {
        world_land->time = minute;
        world_land->date[0] = day;
        world_land->date[1] = millennium;
    }
    static void calm() {
        std::memset(world_land->weather_pressure, 0, sizeof(world_land->weather_pressure));
    }

    test_context context; // the errors these apes report

    static land* world_land;
};

inline land* SmallLand::world_land = nullptr;

// The land with room for a few apes, in an ape array with the pass context over it.
class SmallWorld : public SmallLand {
  protected:
    // The start most tests take: every map cell at `height`, tide 128, `minute` of `day` in
    // millennium 0, no weather anywhere, and room for `room` apes, none of them living.
    void start(uint8_t height, uint16_t minute, uint16_t day, uint32_t room) {
        flat(height);
        world_land->tide_level = 128;
        clock(minute, day, 0);
        calm();
        make_room(room);
    }

    // Room for `room` empty records on the land, none of them living.
    void make_room(uint32_t room) {
        apes.assign(room, being{});
        group = ape_array{};
        group.land = world_land;
        group.beings = apes.data();
        group.max = room;
    }
    // The next free record, cleared and counted among the living.
    being* next_ape() {
        being* b = &apes[group.num++];
        *b = being{};
        return b;
    }

    std::vector<being> apes;
    ape_array group{};
    pass_context pass{group};
};

} // namespace kivaro::test_world

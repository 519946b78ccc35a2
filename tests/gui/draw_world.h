// A small world for the drawing tests: a land of the full size with a chosen flat
// height, a few apes and a display area with guard bytes on both sides, in a world and a
// view of the test's own.
#pragma once

#include "sim/gui/draw.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/universe/sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kivaro {

class draw_world : public ::testing::Test {
  protected:
    static constexpr size_t guard_bytes = 1 << 16;
    static constexpr uint8_t guard_value = 0xA5;

    // One land for the whole program: it is 36 MB, and every test starts by flattening it.
    static land* shared_land() {
        static std::unique_ptr<land> l(new land());
        return l.get();
    }

    void SetUp() override {
        l = shared_land();
        flatten(160);
        l->time = 600; // daylight: every ape with energy is awake
        l->date[0] = 0;
        l->date[1] = 0;
        l->tide_level = 128;
        std::memset(l->weather_pressure, 0, sizeof(l->weather_pressure));
        std::memset(&deaths, 0, sizeof(deaths));
        apes.assign(4, being{});
        display.assign(guard_bytes + display_area_size + guard_bytes, guard_value);
        std::memset(block(), 0, display_area_size);

        world_make_current(&w);
        w.apes.land = l;
        w.apes.remains = &deaths;
        w.apes.beings = apes.data();
        w.apes.max = static_cast<uint32_t>(apes.size());
    }

    // Every map cell at `height`, and the derived maps rebuilt from it.
    void flatten(uint8_t height) {
        std::memset(l->topography, height, sizeof(l->topography));
        land_highres(l->topography, l->highres);
        land_tide_bitmap(l->highres, l->highres_tide);
    }

    // Places ape `k` at (x, y) with energy, and makes it one of the living.
    being& place(uint32_t k, uint16_t x, uint16_t y) {
        being& ape = apes[k];
        ape.location[0] = x;
        ape.location[1] = y;
        ape.stored_energy = 4000;
        if (w.apes.num <= k) {
            w.apes.num = k + 1;
        }
        return ape;
    }

    // Undoes the marks, then leaves no living ape.
    void clear_apes() {
        select_none();
        cycle();
        apes.assign(apes.size(), being{});
        w.apes.num = 0;
    }

    void select(uint32_t k) { w.apes.select = &apes[k]; }
    void select_none() { w.apes.select = nullptr; }

    uint8_t* block() { return display.data() + guard_bytes; }
    uint8_t* terrain() { return block() + terrain_frame_offset; }
    uint8_t* map() { return block() + map_frame_offset; }
    uint8_t& map_at(int32_t x, int32_t y) { return map()[x + y * draw_width]; }
    uint8_t& terrain_at(int32_t x, int32_t y) { return terrain()[x + y * draw_width]; }
    uint8_t& colour_at(int32_t x, int32_t y) {
        return l->highres[2 * (x + y * highres_dimension) + 1];
    }
    uint8_t& height_at(int32_t x, int32_t y) { return l->highres[2 * (x + y * highres_dimension)]; }

    // True when nothing was written outside the display area.
    bool guards_intact() const {
        for (size_t k = 0; k < guard_bytes; k++) {
            if (display[k] != guard_value || display[display.size() - 1 - k] != guard_value) {
                return false;
            }
        }
        return true;
    }

    void cycle(uint8_t terrain_turn = 0) { draw_cycle(&view, &w, block(), terrain_turn); }

    kivaro::world w;
    draw_view view;
    land* l = nullptr;
    remains deaths{};
    std::vector<being> apes;
    std::vector<uint8_t> display;
};

} // namespace kivaro

// A small world for the drawing tests: the land of the small world at a chosen flat
// height, a few apes and a display area with guard bytes on both sides, in a world and a
// view of the test's own.
#pragma once

#include "sim/gui/draw.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/land.h"
#include "sim/universe/sim.h"

#include "small_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kivaro {

class draw_world : public test_world::SmallLand {
  protected:
    static constexpr size_t guard_bytes = 1 << 16;
    static constexpr uint8_t guard_value = 0xA5;

    void SetUp() override {
        l = world_land;
        flat_in_detail(160);
        clock(600, 0, 0); // daylight: every ape with energy is awake
        l->tide_level = 128;
        calm();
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

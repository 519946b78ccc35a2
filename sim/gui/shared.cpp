#include "sim/gui/shared.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/gui/draw.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"

namespace kivaro {

control_input shared_input{};
uint32_t pause_flag = 0;
uint8_t terrain_turn = 0;
uint8_t* display_block = nullptr;

namespace {

// Set while a new world is being made, so that a second request meanwhile does nothing.
bool new_guard = false;
// Set until the first finished script trace has been announced.
bool trace_ready_once = true;

// A map pixel is 64 location units wide.
constexpr int64_t map_pixel_units = 64;
// Only an ape nearer than this squared pixel distance can be picked on the map.
constexpr uint64_t pick_distance_limit = 31;
// The terrain view's central disc (in the view's turned coordinates, u² + v² up to
// 128²) ignores the held button; outside it the left and right quarters turn the view.
constexpr int64_t turn_disc_radius = 128;

// A world to cycle and draw exists: made, not being remade, not yet closed.
bool world_ready() {
    return display_block != nullptr && sim_block() != nullptr && !sim_initializing();
}

being* selected_ape() {
    simulation_group* group = sim_group();
    if (group->select == nullptr || group->num == 0) {
        return nullptr;
    }
    return group->select;
}

// The selection moved by one ape, wrapping at both ends of the living apes.
void select_step(bool forward) {
    simulation_group* group = sim_group();
    being* select = selected_ape();
    if (select == nullptr) {
        return;
    }
    uint32_t index = static_cast<uint32_t>(select - group->beings);
    if (index >= group->num) {
        index = 0;
    }
    if (forward) {
        index = (index + 1 == group->num) ? 0 : index + 1;
    } else {
        index = (index == 0) ? group->num - 1 : index - 1;
    }
    group->select = group->beings + index;
    selection_notice(group);
}

void select_nearest_on_map(int32_t x, int32_t y) {
    simulation_group* group = sim_group();
    being* best_ape = nullptr;
    uint64_t best = pick_distance_limit;
    for (uint32_t i = 0; i < group->num; i++) {
        being* ape = group->beings + i;
        // The pointer may lie far outside the view while the button is held: the
        // differences and their squares need 64 bits.
        int64_t dx = ape->location[0] / map_pixel_units - int64_t{x};
        int64_t dy = ape->location[1] / map_pixel_units - int64_t{y};
        uint64_t d = static_cast<uint64_t>(dy * dy) + static_cast<uint64_t>(dx * dx);
        // Strictly nearer only: of equal distances the first in the array wins.
        if (d < best) {
            best = d;
            best_ape = ape;
        }
    }
    if (best_ape != nullptr && best_ape != group->select) {
        group->select = best_ape;
        selection_notice(group);
    }
}

void turn_terrain_view(int32_t x, int32_t y) {
    int64_t u = int64_t{x} + int64_t{y} - (view_width + view_height) / 2;
    int64_t v = int64_t{x} - int64_t{y};
    // A pointer dragged far past an edge gives |u| or |v| up to 2^32, whose square would
    // not fit: either one beyond the disc's radius is outside it, squares or not.
    bool outside = u > turn_disc_radius || u < -turn_disc_radius || v > turn_disc_radius ||
                   v < -turn_disc_radius || u * u + v * v > turn_disc_radius * turn_disc_radius;
    if (!outside) {
        return;
    }
    if (u > 0 && v > 0) {
        terrain_turn = static_cast<uint8_t>(terrain_turn + 1);
    } else if (u <= 0 && v <= 0) {
        terrain_turn = static_cast<uint8_t>(terrain_turn - 1);
    }
}

// The world is (re)made in the one block; the drawing's marks on the old land go with it.
uint8_t* make_world(uint32_t seed, uint32_t kind) {
    error_clear();
    draw_erase_reset();
    return sim_init(seed, kind, display_area_size, map_frame_offset);
}

} // namespace

int32_t shared_init(uint8_t kind, uint32_t seed) {
    shared_input.mouse_down = 0;
    shared_input.key_down = 0;
    if (kind != view_terrain) {
        return kind;
    }
    uint8_t* block = make_world(seed, init_start);
    if (block == nullptr) {
        return KIVARO_ERROR("Initialization failed lack of memory");
    }
    display_block = block;
    return kind;
}

uint8_t shared_cycle(uint32_t time, uint8_t kind) {
    if (shared_input.mouse_down == 1 && shared_input.mouse_window == kind) {
        shared_mouse(shared_input.mouse_x, shared_input.mouse_y, kind);
    }
    if (shared_input.key_down == 1 && shared_input.key_window == kind &&
        (kind == view_terrain || kind == view_map)) {
        shared_key(shared_input.key_code, kind);
    }
    if (kind != view_terrain) {
        return 0;
    }
    // Ticks of 1/60 second; the 26 low bits times 60 always fit in 32 bits.
    sim_group()->real_time = (time & 0x3FFFFFFu) * 60u;
    if (!world_ready()) {
        return 0;
    }
    // A line front end runs the simulation itself in console mode.
    if (!error_console_mode() && pause_flag == 0) {
        sim_cycle();
    }
    draw_cycle(display_block, terrain_turn);
    // A finished trace is announced once: the first error ends tracing.
    if (script_trace_exists() && !script_trace_on() && trace_ready_once) {
        trace_ready_once = false;
        return 2;
    }
    return 0;
}

void shared_mouse(int32_t x, int32_t y, uint8_t kind) {
    if (kind == view_map && draw_about_shown()) {
        draw_about_hide();
        return;
    }
    if (selected_ape() == nullptr) {
        return;
    }
    if (kind == view_map) {
        select_nearest_on_map(x, y);
    } else if (kind == view_terrain) {
        turn_terrain_view(x, y);
    }
}

void shared_key(uint16_t code, uint8_t kind) {
    being* ape = selected_ape();
    if (ape == nullptr || (kind != view_terrain && kind != view_map)) {
        return;
    }
    switch (code) {
    case key_code_left:
    case key_code_right:
    case key_code_up:
    case key_code_down:
        if (kind == view_map) {
            // Steps of 100 location units along x or y, by the amount 31 - code.
            ape_move_manual(ape, 2, key_code_down - code);
        } else if (code == key_code_left) {
            ape->direction_facing = static_cast<uint8_t>(ape->direction_facing - 1);
        } else if (code == key_code_right) {
            ape->direction_facing = static_cast<uint8_t>(ape->direction_facing + 1);
        } else {
            ape_move_manual(ape, 1, code == key_code_up ? 32 : -32);
        }
        break;
    case key_code_control + key_code_left:
        ape->direction_facing = static_cast<uint8_t>(ape->direction_facing - 1);
        break;
    case key_code_control + key_code_right:
        ape->direction_facing = static_cast<uint8_t>(ape->direction_facing + 1);
        break;
    case key_code_next_ape:
        select_step(true);
        break;
    case key_code_previous_ape:
        select_step(false);
        break;
    default:
        break;
    }
}

uint32_t shared_pause() {
    pause_flag = (pause_flag == 0) ? 1 : 0;
    return pause_flag;
}

int32_t shared_new(uint32_t seed) {
    if (new_guard) {
        return 0;
    }
    new_guard = true;
    // Without a block (the start failed) a new world tries the start again, since there
    // is nothing to reuse.
    uint8_t* block = make_world(seed, display_block == nullptr ? init_start : init_new);
    if (block != nullptr) {
        display_block = block;
    }
    new_guard = false;
    return 0;
}

void shared_about() {
    pause_flag = 1;
    // The shell closes the world directly, and the frames go with the block: once it is
    // gone there is nothing to draw the panel into.
    uint8_t* frames = sim_block() != nullptr ? display_block : nullptr;
    // The platform the program runs on and the number of workers.
    draw_about(frames, draw_cores_line().c_str());
}

} // namespace kivaro

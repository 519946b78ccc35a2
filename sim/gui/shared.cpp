#include "sim/gui/shared.h"

#include "sim/entity/ape.h"
#include "sim/entity/being_cycle.h"
#include "sim/gui/draw.h"
#include "sim/kivaro/error.h"
#include "sim/kivaro/interpret.h"
#include "sim/universe/checkpoint.h"
#include "sim/universe/cycle.h"
#include "sim/universe/sim.h"
#include "sim/universe/sim_file.h"

#include "sim/universe/script.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace kivaro {

namespace {

// A map pixel is 64 location units wide.
constexpr int64_t map_pixel_units = 64;
// Only an ape nearer than this squared pixel distance can be picked on the map.
constexpr uint64_t pick_distance_limit = 31;
// The terrain view's central disc (in the view's turned coordinates, u² + v² up to
// 128²) ignores the held button; outside it the left and right quarters turn the view.
constexpr int64_t turn_disc_radius = 128;

// A world to cycle and draw exists: made, not being remade, not yet closed.
bool world_ready(const shared_state* state) {
    return state->display_block != nullptr && state->simulation.block != nullptr &&
           !state->simulation.initializing.load();
}

being* selected_ape(shared_state* state) {
    ape_array& apes = state->simulation.apes;
    if (apes.select == nullptr || apes.num == 0) {
        return nullptr;
    }
    return apes.select;
}

// The selection moved by one ape, wrapping at both ends of the living apes.
void select_step(shared_state* state, bool forward) {
    ape_array& apes = state->simulation.apes;
    being* select = selected_ape(state);
    if (select == nullptr) {
        return;
    }
    uint32_t index = static_cast<uint32_t>(select - apes.beings);
    if (index >= apes.num) {
        index = 0;
    }
    if (forward) {
        index = (index + 1 == apes.num) ? 0 : index + 1;
    } else {
        index = (index == 0) ? apes.num - 1 : index - 1;
    }
    apes.select = apes.beings + index;
    selection_notice(apes);
}

void select_nearest_on_map(shared_state* state, int32_t x, int32_t y) {
    ape_array& apes = state->simulation.apes;
    being* best_ape = nullptr;
    uint64_t best = pick_distance_limit;
    for (uint32_t i = 0; i < apes.num; i++) {
        being* ape = apes.beings + i;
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
    if (best_ape != nullptr && best_ape != apes.select) {
        apes.select = best_ape;
        selection_notice(apes);
    }
}

void turn_terrain_view(shared_state* state, int32_t x, int32_t y) {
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
        state->terrain_turn = static_cast<uint8_t>(state->terrain_turn + 1);
    } else if (u <= 0 && v <= 0) {
        state->terrain_turn = static_cast<uint8_t>(state->terrain_turn - 1);
    }
}

// The world is (re)made in the one block; the drawing's marks on the old land and the
// about panel over the old map go with it.
uint8_t* make_world(shared_state* state, uint32_t seed, uint32_t kind) {
    world_make_current(&state->simulation);
    error_clear();
    draw_erase_reset(&state->view);
    draw_about_hide(&state->view);
    return sim_init(&state->simulation, seed, kind, display_area_size, map_frame_offset);
}

// A line front end sharing the process runs the world itself: pausing stops its run.
void console_stop(world* w) {
    if (!w->errors.console_mode.load()) {
        return;
    }
    console_run_ask_stop(w);
    std::printf("Simulation stopped\n");
    std::fflush(stdout);
}

// Reads the script at `path` and checks it whole.  What cannot be read quietly here (no
// regular file, too large for a script, unreadable) is left to the open itself, which
// says why.
bool script_checked(const char* path, script_diagnosis* diagnosis) {
    std::error_code failure;
    const std::filesystem::path file(path);
    if (!std::filesystem::is_regular_file(file, failure) ||
        std::filesystem::file_size(file, failure) > script_text_limit || failure) {
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        return true;
    }
    script_diagnosis found;
    if (script_check(reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<uint32_t>(text.size()), &found) == 0) {
        return true;
    }
    if (diagnosis != nullptr) {
        *diagnosis = found;
    }
    return false;
}

} // namespace

int32_t shared_init(shared_state* state, uint8_t kind, uint32_t seed) {
    state->input.mouse_down = 0;
    state->input.key_down = 0;
    if (kind != view_terrain) {
        return kind;
    }
    // A world that cannot be made reports "Initialization failed lack of memory" itself.
    uint8_t* block = make_world(state, seed, init_start);
    if (block == nullptr) {
        return -1;
    }
    state->display_block = block;
    return kind;
}

uint8_t shared_cycle(shared_state* state, uint32_t time, uint8_t kind, uint32_t cycles,
                     std::chrono::steady_clock::time_point until) {
    const control_input& input = state->input;
    if (input.mouse_down == 1 && input.mouse_window == kind) {
        shared_mouse(state, input.mouse_x, input.mouse_y, kind);
    }
    if (input.key_down == 1 && input.key_window == kind &&
        (kind == view_terrain || kind == view_map)) {
        shared_key(state, input.key_code, kind);
    }
    if (kind != view_terrain) {
        return 0;
    }
    world* w = &state->simulation;
    world_make_current(w);
    // Ticks of 1/60 second; the 26 low bits times 60 always fit in 32 bits.
    w->rate.real_time = (time & 0x3FFFFFFu) * 60u;
    if (!world_ready(state)) {
        return 0;
    }
    // A line front end runs the simulation itself in console mode.  An island without
    // apes has nothing left to run: each of its cycles would only report so again.
    if (!w->errors.console_mode.load() && state->pause_flag == 0) {
        for (uint32_t n = 0; n < cycles && w->apes.num > 0; n++) {
            sim_cycle(w);
            state->cycles_run++;
            if (std::chrono::steady_clock::now() >= until) {
                break;
            }
        }
    }
    draw_cycle(&state->view, w, state->display_block, state->terrain_turn);
    // A finished trace is announced once: the first error ends tracing.
    if (script_trace_exists() && !script_trace_on() && state->trace_ready_once) {
        state->trace_ready_once = false;
        return shared_trace_ready;
    }
    return 0;
}

void shared_mouse(shared_state* state, int32_t x, int32_t y, uint8_t kind) {
    if (kind == view_map && draw_about_shown(&state->view)) {
        draw_about_hide(&state->view);
        return;
    }
    if (selected_ape(state) == nullptr) {
        return;
    }
    if (kind == view_map) {
        select_nearest_on_map(state, x, y);
    } else if (kind == view_terrain) {
        turn_terrain_view(state, x, y);
    }
}

void shared_key(shared_state* state, uint16_t code, uint8_t kind) {
    being* ape = selected_ape(state);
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
        select_step(state, true);
        break;
    case key_code_previous_ape:
        select_step(state, false);
        break;
    default:
        break;
    }
}

uint32_t shared_pause(shared_state* state) {
    console_stop(&state->simulation);
    state->pause_flag = (state->pause_flag == 0) ? 1 : 0;
    return state->pause_flag;
}

int32_t shared_new(shared_state* state, uint32_t seed) {
    if (state->new_guard) {
        return 0;
    }
    state->new_guard = true;
    // Without a block (the start failed) a new world tries the start again, since there
    // is nothing to reuse.
    uint8_t* block =
        make_world(state, seed, state->display_block == nullptr ? init_start : init_new);
    if (block != nullptr) {
        state->display_block = block;
    }
    state->new_guard = false;
    return block != nullptr ? 0 : -1;
}

void shared_about(shared_state* state) {
    state->pause_flag = 1;
    // The shell closes the world directly, and the frames go with the block: once it is
    // gone there is nothing to draw the panel into.
    uint8_t* frames = state->simulation.block != nullptr ? state->display_block : nullptr;
    // The platform the program runs on and the number of workers.
    draw_about(&state->view, frames, draw_cores_line(state->simulation.exec.workers).c_str());
}

uint8_t shared_world_format_of(const char* path) {
    uint8_t first[checkpoint_magic_size] = {};
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    in.read(reinterpret_cast<char*>(first), sizeof first);
    return checkpoint_begins(first, static_cast<uint64_t>(in.gcount())) ? shared_format_checkpoint
                                                                        : shared_format_simulation;
}

bool shared_open(shared_state* state, uint8_t file_kind, const char* path,
                 script_diagnosis* diagnosis) {
    world* w = &state->simulation;
    console_stop(w);
    state->pause_flag = 1;
    bool script = file_kind == shared_file_script;
    if (script && path != nullptr && !script_checked(path, diagnosis)) {
        return false;
    }
    const bool checkpoint =
        file_kind == shared_file_checkpoint ||
        (!script && path != nullptr && shared_world_format_of(path) == shared_format_checkpoint);
    if ((checkpoint ? command_resume(w, path, nullptr) : console_open(w, path, nullptr, script)) !=
        0) {
        return false;
    }
    // A loaded simulation has a new island: nothing of the old map is to be written back,
    // and the about panel over the old one goes.
    if (!script && path != nullptr) {
        draw_erase_reset(&state->view);
        draw_about_hide(&state->view);
    }
    return true;
}

bool shared_step(shared_state* state) {
    world* w = &state->simulation;
    if (state->pause_flag == 0 || !world_ready(state) || w->errors.console_mode.load() ||
        w->apes.num == 0) {
        return false;
    }
    world_make_current(w);
    sim_cycle(w);
    state->cycles_run++;
    return true;
}

int32_t shared_save(shared_state* state, const char* path, uint8_t format) {
    world* w = &state->simulation;
    console_stop(w);
    state->pause_flag = 1;
    return format == shared_format_checkpoint ? command_checkpoint(w, path, nullptr)
                                              : command_save(w, path, nullptr);
}

} // namespace kivaro

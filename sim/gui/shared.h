// The control interface: the one layer a windowed shell talks to.
//
// A shell feeds it raw input (the view a button or key went down in, where the pointer
// is, which key is held) and a wall-clock time, and asks it once per window and repaint
// for one cycle.  The map view's cycle only applies the input meant for the map.  The
// terrain view's cycle applies its own input, advances the simulation by one minute
// unless paused, and draws both frames into the display area of the simulation block.
// Menu-level operations (pause, new world, about, open and save) live here too, so that every front
// end and the tests reach them without a window.  Everything runs on the shell's thread.
//
// A shell holds one `shared_state`: the world it shows, the drawing's view state beside
// it, and the interface's own input, pause and turn; it passes it to every call.
#pragma once

#include "sim/gui/draw.h"
#include "sim/kivaro/interpret.h"
#include "sim/universe/world.h"

#include <chrono>
#include <cstdint>

namespace kivaro {

// --- views ---

// A window shows one view; its kind picks the frame and the input it receives.
enum view_kind : uint8_t {
    view_terrain = 0, // the oblique view around the selected ape; its cycle runs the world
    view_map = 1,     // the whole island from above
};

constexpr int32_t view_width = 512;
constexpr int32_t view_height = 512;

// --- input ---

// Key codes of the four arrow keys; Ctrl adds key_code_control.
constexpr uint16_t key_code_left = 28;
constexpr uint16_t key_code_right = 29;
constexpr uint16_t key_code_up = 30;
constexpr uint16_t key_code_down = 31;
constexpr uint16_t key_code_control = 2048;
constexpr uint16_t key_code_next_ape = key_code_control + key_code_up;       // 2078
constexpr uint16_t key_code_previous_ape = key_code_control + key_code_down; // 2079

// Written by the shell, read by every cycle: held input keeps acting on each cycle until
// it is released.  Pointer positions are signed, since a held button may drag the
// pointer past any edge of its view.
struct control_input {
    uint8_t mouse_down;   // 1 while the left button is held in a view
    uint8_t mouse_window; // the view kind the button went down in
    int32_t mouse_x;      // pointer position in that view's pixels
    int32_t mouse_y;
    uint8_t key_down;   // 1 while a handled key is held
    uint8_t key_window; // the view kind that had the key press
    uint16_t key_code;  // key_code_left .. key_code_down, plus key_code_control
};

// --- the interface's state ---

struct shared_state {
    explicit shared_state(int workers = execute_workers) : simulation(workers) {}

    kivaro::world simulation; // the world the views show
    draw_view view;           // what the drawing keeps between frames
    control_input input{};
    // Nonzero while the simulation is paused; input and drawing go on.
    uint32_t pause_flag = 0;
    // The direction the terrain view looks in, 256 steps to a turn; wraps.
    uint8_t terrain_turn = 0;
    // The block the frames live in: terrain frame at its start, map frame 3,145,728
    // bytes in.  None until the first successful start.
    uint8_t* display_block = nullptr;
    // Set while a new world is being made, so that a second request meanwhile does
    // nothing.
    bool new_guard = false;
    // Set until the first finished script trace has been announced.
    bool trace_ready_once = true;
    // Simulation cycles run through `shared_cycle` since the state was made.
    uint64_t cycles_run = 0;
};

// --- lifecycle and cycle ---

// Called for the map view first and the terrain view second; the terrain view's call
// starts the simulation.  Returns the kind, or -1 when the world could not be made (the
// window then matches no view).
int32_t shared_init(shared_state* state, uint8_t kind, uint32_t seed);
// What `shared_cycle` returns from the terrain view's first cycle after a script's trace
// has finished; otherwise it returns 0.
constexpr uint8_t shared_trace_ready = 2;
// One cycle for one view, with the wall-clock time in seconds.  Returns
// `shared_trace_ready` or 0.  The terrain view's cycle runs `cycles` simulation cycles
// before it draws (0 only draws), and stops early once `until` has passed; with no ape
// alive nothing is left to run and it only draws.
uint8_t shared_cycle(shared_state* state, uint32_t time, uint8_t kind, uint32_t cycles = 1,
                     std::chrono::steady_clock::time_point until =
                         std::chrono::steady_clock::time_point::max());

// --- input applied by a cycle (public so the tests can drive them directly) ---

// The button held at (x, y) in a view: a map click dismisses the about panel or picks
// the nearest ape; the terrain view's left and right quarters turn the view.
void shared_mouse(shared_state* state, int32_t x, int32_t y, uint8_t kind);
// A held key in a view: turns, walks or moves the selected ape, or changes the selection.
void shared_key(shared_state* state, uint16_t code, uint8_t kind);

// --- menu operations ---

// Toggles the pause and returns the new value of pause_flag.
uint32_t shared_pause(shared_state* state);
// Makes a new world from `seed` in the same block; the about panel goes with the old
// one.  Returns 0, or -1 when no world could be made (the previous one is kept).
int32_t shared_new(shared_state* state, uint32_t seed);
// Pauses and shows the about panel on the map view.
void shared_about(shared_state* state);

// --- files ---

// What `shared_open` opens.
enum shared_file_kind : uint8_t {
    shared_file_simulation = 0, // a saved simulation
    shared_file_script = 1,     // a script for the apes
};

// Pauses and opens the file at `path` (the full path the shell's dialog chose).  True
// when it was opened; otherwise the error list says why and the world is as it was.
// The simulation stays paused either way.  An opened simulation takes the about panel
// away, so that the next frame shows it.  A script is checked whole first
// (`script_check`): one that fails is not loaded, nothing goes to the error list, and
// `diagnosis` (when given) says what and where.
bool shared_open(shared_state* state, uint8_t file_kind, const char* path,
                 script_diagnosis* diagnosis = nullptr);
// Runs one simulation cycle while paused (a step); nothing while running, under a line
// front end, or with no world or no ape.  True when it ran.
bool shared_step(shared_state* state);
// Pauses and saves the world to `path` (a full path).  Returns 0, or -1 when it could not
// be saved: the error list says why and a file already at `path` is left as it was.  The
// simulation stays paused.
int32_t shared_save(shared_state* state, const char* path);

} // namespace kivaro

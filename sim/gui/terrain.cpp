// The terrain view: an oblique view over the high-resolution map around the selected
// ape, drawn column by column, the columns shared among the workers.
//
// Each column walks its line of samples from far behind the ape forwards, two cells a
// step, while the horizon climbs one row a step; a sample of height z stands z rows
// above that line.  Nearer samples are drawn first, so whatever they cover is never
// written, and the column is done once its top row is filled.

#include "sim/gui/draw.h"

#include "sim/kivaro/execute.h"
#include "sim/kivaro/land.h"
#include "sim/kivaro/math.h"

#include <cstring>

namespace kivaro {

namespace {

// Rows of the view's depth: e = h × (h + 256) ÷ 256.
constexpr int32_t terrain_depth = draw_height * (draw_height + 256) / 256;

int32_t terrain_render_column(void*, void* data, void*) {
    const draw_terrain_column& c = *static_cast<const draw_terrain_column*>(data);
    int32_t u = c.u;
    int32_t v = c.v;
    int32_t m = c.eye;
    int32_t n = draw_height - 1; // the lowest row not yet filled
    uint8_t* pixel = c.frame + c.column;
    while (n > -1) {
        int32_t row = ((v >> 8) + c.y) & (highres_dimension - 1);
        int32_t col = ((u >> 8) + c.x) & (highres_dimension - 1);
        const uint8_t* cell = c.highres + 2 * (col + row * highres_dimension);
        int32_t z = cell[0];
        int32_t t = m - z;
        if (t < -1) {
            t = -1;
        }
        if (n > t) {
            uint8_t colour = cell[1];
            for (int32_t r = n; r > t; r--) {
                pixel[r * draw_width] = colour;
            }
            n = t;
        }
        u -= c.step_u;
        v -= c.step_v;
        m--;
    }
    return 0;
}

} // namespace

void draw_terrain(draw_view* view, const ape_array& apes, executor* exec, uint8_t* terrain_frame,
                  uint8_t terrain_turn) {
    const being* ape = apes.select;
    if (terrain_frame == nullptr) {
        return;
    }
    if (ape == nullptr || apes.land == nullptr) {
        std::memset(terrain_frame, 0, frame_bytes);
        return;
    }
    const land* l = apes.land;
    auto angle = static_cast<uint8_t>(terrain_turn + 128);
    int32_t cs = math_cosine(angle) / 105;
    int32_t sn = math_sine(angle) / 105;
    int32_t x = ape->location[0] >> 3;
    int32_t y = ape->location[1] >> 3;
    x &= highres_dimension - 1;
    y &= highres_dimension - 1;
    // The eye stands above the ape's own cell (and never below sea level), so the view
    // rises and falls with the ground the ape is on.
    int32_t ground = l->highres[2 * (x + y * highres_dimension)];
    int32_t eye = terrain_depth / 2 + (ground > 128 ? ground : 128);
    int32_t behind = terrain_depth - draw_height;

    for (int32_t i = -draw_width / 2; i < draw_width / 2; i++) {
        draw_terrain_column& c = view->columns[i + draw_width / 2];
        c.highres = l->highres;
        c.frame = terrain_frame;
        c.column = draw_width / 2 + i;
        c.u = sn * i + behind * cs;
        c.v = behind * sn - cs * i;
        c.step_u = 2 * cs;
        c.step_v = 2 * sn;
        c.eye = eye;
        c.x = x;
        c.y = y;
    }
    // The columns go to the workers in one run of neighbours for each: a hand-over per
    // column cost more than drawing it.  Each column writes only its own pixels, so the
    // frame is the same however they are cut.
    uint32_t workers =
        exec != nullptr && exec->workers > 1 ? static_cast<uint32_t>(exec->workers) : 1;
    execute_batches(exec, terrain_render_column, nullptr, view->columns, draw_width,
                    (draw_width + workers - 1) / workers, sizeof(draw_terrain_column));
    execute_wait(exec);
}

} // namespace kivaro

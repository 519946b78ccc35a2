// The terrain view: an oblique view over the high-resolution map around the selected
// ape, one screen column per work item.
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

// Everything one column needs, copied, so that the columns share nothing they write.
struct terrain_column {
    const uint8_t* highres;
    uint8_t* frame;
    int32_t column; // screen column, 0..511
    int32_t u;      // sample position across and along the view, in 1/256 cells
    int32_t v;
    int32_t step_u;
    int32_t step_v;
    int32_t eye; // m: the row of the horizon plus the sample's height
    int32_t x;   // the selected ape's high-resolution cell
    int32_t y;
};

terrain_column columns[draw_width];

int32_t terrain_render_column(void*, void* data, void*) {
    const terrain_column& c = *static_cast<const terrain_column*>(data);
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

void draw_terrain(uint8_t* terrain_frame, uint8_t terrain_turn) {
    simulation_group* group = sim_group();
    being* ape = group->select;
    if (terrain_frame == nullptr) {
        return;
    }
    if (ape == nullptr || group->land == nullptr) {
        std::memset(terrain_frame, 0, frame_bytes);
        return;
    }
    const land* l = group->land;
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
        terrain_column& c = columns[i + draw_width / 2];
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
        execute_add(terrain_render_column, nullptr, &c, nullptr, 0, 0);
    }
    execute_wait();
}

} // namespace kivaro

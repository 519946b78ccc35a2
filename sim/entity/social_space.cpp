#include "sim/entity/social_space.h"

#include "sim/entity/ape.h"
#include "sim/entity/social.h"

#include <cstdint>

namespace kivaro {

namespace {

// Entries 0..5: the ape itself and the apes it knows.
constexpr int32_t space_entries = 6;
constexpr int64_t space_weight = 2048;  // pull per step of liking above the mean
constexpr int64_t space_distance = 512; // squared distance per step of falling off
constexpr int64_t space_damping = 20;   // the mean pull is divided by this
constexpr int64_t space_edge = 65535;

int64_t space_clamp(int64_t value) {
    return value < 0 ? 0 : (value > space_edge ? space_edge : value);
}

} // namespace

void social_space_cycle(const pass_context& pass, being* ape) {
    int64_t mean = social_mean_friend_foe(ape);
    int64_t x0 = ape->social_x;
    int64_t y0 = ape->social_y;
    // 64 bits: apes far apart in the space give squares and products beyond 32 bits.
    int64_t n = 0;
    int64_t sx = 0;
    int64_t sy = 0;
    for (int32_t j = 0; j < space_entries; j++) {
        const social_graph_entry& entry = ape->social[j];
        if (social_entry_empty(&entry)) {
            continue;
        }
        const being* known = ape_find_by_name(entry.family_name[1], entry.first_name[1], pass);
        if (known == nullptr) {
            continue;
        }
        n++;
        int64_t w = (entry.friend_foe - mean) * space_weight;
        int64_t dx = known->social_x - x0;
        int64_t dy = known->social_y - y0;
        int64_t q = (dx * dx + dy * dy) / space_distance;
        sx += dx * w / (q + 1);
        sy += dy * w / (q + 1);
    }
    if (n > 0) {
        x0 += sx / (space_damping * n);
        y0 += sy / (space_damping * n);
    }
    ape->social_nx = static_cast<uint16_t>(space_clamp(x0));
    ape->social_ny = static_cast<uint16_t>(space_clamp(y0));
}

void social_space_commit(const pass_context&, being* ape) {
    ape->social_x = ape->social_nx;
    ape->social_y = ape->social_ny;
}

} // namespace kivaro

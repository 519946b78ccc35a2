#include "sim/entity/being_cycle.h"

#include "sim/entity/brain.h"
#include "sim/entity/drives.h"
#include "sim/entity/episodic.h"

#include "sim/entity/ape.h"
#include "sim/entity/genetics.h"
#include "sim/entity/metabolism.h"
#include "sim/entity/physiology.h"
#include "sim/entity/reproduction.h"
#include "sim/entity/social.h"
#include "sim/kivaro/math.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstdint>

namespace kivaro {

namespace {

// An ape awake and standing on land grows hungry below this energy, sooner than the
// others, which grow hungry below drives_hungry_energy.
constexpr uint16_t standing_hungry_energy = 3840;

// --- the land as the apes meet it ---

// The height of a map cell; the map is a torus, so any cell index wraps.
int32_t cell_height(const land* l, int32_t column, int32_t row) {
    int32_t index = (row & (map_dimension - 1)) * map_dimension + (column & (map_dimension - 1));
    return l->topography[index];
}

// The height of the cell under a point in location units.
int32_t point_height(const land* l, int32_t x, int32_t y) {
    return cell_height(l, x >> 6, y >> 6);
}

// After every move a coordinate is stored even, one unit back, wrapped on the map.
uint16_t location_wrap(int64_t value) {
    return static_cast<uint16_t>((value - 1) & 32766);
}

struct land_gradient {
    int32_t z;  // height of the cell
    int32_t gx; // height minus the height of the next cell in x
    int32_t gy; // the same in y
};

land_gradient gradient_at(const land* l, const uint16_t* location) {
    land_gradient g{};
    int32_t pair[2] = {0, 0};
    land_slope(location, pair, &g.z, l);
    g.gx = pair[0];
    g.gy = pair[1];
    return g;
}

// --- seeing ---

struct sight_walk {
    const land* l;
    int32_t weather_sight;
    int32_t cost;
    int32_t line;
    int32_t mx;
    int32_t my;
};

// Called for each cell of the line of sight; nonzero when the view is blocked there.
uint8_t sight_point(int32_t cell_x, int32_t cell_y, int32_t step_x, int32_t step_y, void* context) {
    auto* walk = static_cast<sight_walk*>(context);
    int32_t n = (step_x < 0 ? -step_x : step_x) + (step_y < 0 ? -step_y : step_y);
    if (n == 0) {
        return 0;
    }
    int32_t weight = (n == 1) ? 1024 : 1448;
    int32_t w = walk->weather_sight;
    switch (weather_at(cell_y * 64, cell_x * 64, walk->l)) {
    case 0:
    case 1:
        walk->cost += ((w + 16) * weight) >> 11;
        break;
    case 2:
    case 6:
        walk->cost += ((2 * w + 25) * weight) >> 11;
        break;
    case 3:
        walk->cost += ((w + 13) * weight * 5) >> 11;
        walk->cost += ((8 * w + 93) * weight) >> 11;
        walk->cost += ((12 * w + 145) * weight) >> 11;
        break;
    case 4:
        walk->cost += ((8 * w + 93) * weight) >> 11;
        walk->cost += ((12 * w + 145) * weight) >> 11;
        break;
    case 5:
        walk->cost += ((12 * w + 145) * weight) >> 11;
        break;
    default:
        return 1;
    }
    if (walk->cost > 2000) {
        return 1;
    }
    int32_t tide = walk->l->tide_level;
    int32_t ground = cell_height(walk->l, cell_x, cell_y);
    if (ground < tide) {
        ground = tide;
    }
    // The line's rise is taken at the cell as walked, before any wrap.
    int64_t rise = (int64_t{walk->mx} * cell_x + int64_t{walk->my} * cell_y) >> 9;
    return ground > walk->line + rise ? 1 : 0;
}

// One test of one point, without the wrapped copies.
bool can_see_point(const land* l, const being* observer, int64_t tx, int64_t ty) {
    int32_t x = observer->location[0];
    int32_t y = observer->location[1];
    uint8_t h = observer->direction_facing;
    // The wrapped copies put a target up to 65534 units away; squared in 64 bits that
    // is simply far, never a wrapped small number.
    int64_t dx = tx - x;
    int64_t dy = ty - y;
    if (dx * dx + dy * dy > sight_range_squared) {
        return false;
    }
    if (dx == 0 && dy == 0) {
        return true;
    }
    int64_t ahead = (int64_t{math_sine(h) / 512} * dy + int64_t{math_cosine(h) / 512} * dx) / 64;
    if (ahead < 0) {
        return false;
    }
    int32_t sx = x >> 6;
    int32_t sy = y >> 6;
    auto cx = static_cast<int32_t>(dx >> 6);
    auto cy = static_cast<int32_t>(dy >> 6);
    if (cx == 0 && cy == 0) {
        return true;
    }
    int32_t tide = l->tide_level;
    int32_t h0 = cell_height(l, sx, sy);
    int32_t h1 = cell_height(l, sx + cx, sy + cy);
    h0 = h0 < tide ? tide : h0;
    h1 = h1 < tide ? tide : h1;
    int32_t d = cx * cx + cy * cy;
    if (d < 1) {
        d = 1;
    }
    int32_t k = (h1 - h0) * 512;
    sight_walk walk{};
    walk.l = l;
    walk.mx = k * cx / d;
    walk.my = k * cy / d;
    walk.line =
        h0 + 3 - static_cast<int32_t>((int64_t{walk.my} * sy + int64_t{walk.mx} * sx) / 512);
    walk.cost = gene_value(observer->genetics, gene_far_sight) * 100;
    walk.weather_sight = gene_value(observer->genetics, gene_weather_sight);
    return math_line(sx, sy, cx, cy, sight_point, &walk) == 0;
}

// The copies of a target one map width away, in the order they are tried, and the
// octants of heading (heading >> 5) that face each of them (bit o set: octant o).
struct sight_copy {
    int32_t x_shift;
    int32_t y_shift;
    uint8_t octants;
};

constexpr uint8_t octant_set(int o0, int o1, int o2, int o3, int o4) {
    return static_cast<uint8_t>((1u << o0) | (1u << o1) | (1u << o2) | (1u << o3) | (1u << o4));
}

constexpr sight_copy sight_copies[8] = {
    {+32768, 0, octant_set(6, 7, 0, 1, 2)}, {+32768, +32768, octant_set(7, 0, 1, 2, 3)},
    {0, +32768, octant_set(0, 1, 2, 3, 4)}, {-32768, +32768, octant_set(1, 2, 3, 4, 5)},
    {-32768, 0, octant_set(2, 3, 4, 5, 6)}, {-32768, -32768, octant_set(3, 4, 5, 6, 7)},
    {0, -32768, octant_set(4, 5, 6, 7, 0)}, {+32768, -32768, octant_set(5, 6, 7, 0, 1)},
};

// The nearest of a coordinate difference and its two copies one map width away.
int64_t nearest_copy_span(int64_t d) {
    int64_t plain = d < 0 ? -d : d;
    int64_t below = d - 32768 < 0 ? 32768 - d : d - 32768;
    int64_t above = d + 32768 < 0 ? -(d + 32768) : d + 32768;
    int64_t nearest = plain < below ? plain : below;
    return nearest < above ? nearest : above;
}

// False when neither the target nor any of its copies lies within sight range.  Every
// copy is at least as far as the nearest shift in each axis, so beyond that no line of
// sight is walked and the answer is the same as the full test's, only sooner: most apes
// of a population are far from any one observer.
bool sight_in_reach(const being* observer, int32_t tx, int32_t ty) {
    int64_t dx = nearest_copy_span(int64_t{tx} - observer->location[0]);
    int64_t dy = nearest_copy_span(int64_t{ty} - observer->location[1]);
    return dx * dx + dy * dy <= sight_range_squared;
}

// Squared distance between two apes as the searches compare it, in unsigned 32 bits.
uint32_t ape_distance(const being* a, const being* b) {
    auto dx = static_cast<uint32_t>(int32_t{a->location[0]} - b->location[0]);
    auto dy = static_cast<uint32_t>(int32_t{a->location[1]} - b->location[1]);
    return dx * dx + dy * dy;
}

void nearest_start(const being* ape, ape_nearest* result) {
    result->observer = ape;
    result->social_entry = static_cast<uint8_t>(ape->attention[0] % social_size);
    result->opposite_distance = UINT32_MAX;
    result->opposite = nullptr;
    result->same_distance = UINT32_MAX;
    result->same = nullptr;
}

// The same bound for an ape and a place (bx, by), both on the map: the nearest way round
// in each axis is the plain difference or the rest of the map's width.
bool places_in_reach(const being* a, int32_t bx, int32_t by) {
    int32_t dx = int32_t{a->location[0]} - bx;
    int32_t dy = int32_t{a->location[1]} - by;
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    dx = dx < 32768 - dx ? dx : 32768 - dx;
    dy = dy < 32768 - dy ? dy : 32768 - dy;
    return dx * dx + dy * dy <= sight_range_squared;
}

// The same bound for a place packed by `ape_place_of`.
bool packed_place_in_reach(const being* a, uint32_t place) {
    return places_in_reach(a, static_cast<int32_t>(place & 0xffff),
                           static_cast<int32_t>(place >> 16));
}

// The same bound for the ape in slot `i`, read from the places the being cycle keeps
// where it keeps them.
bool slot_in_reach(const pass_context& pass, const being* ape, uint32_t i) {
    if (pass.places == nullptr) {
        const being* other = &pass.apes.beings[i];
        return places_in_reach(ape, other->location[0], other->location[1]);
    }
    return packed_place_in_reach(ape, pass.places[i]);
}

// Whether the ape in slot `i` is worth offering: the fast search (`reach_first`) turns
// away an ape out of sight range before anything else, without reading its record.  The
// sight test would refuse it, and nothing a search reads has a side effect, so only the
// time taken changes.
template <bool reach_first> bool candidate(const pass_context& pass, const being* ape, uint32_t i) {
    return &pass.apes.beings[i] != ape && (!reach_first || slot_in_reach(pass, ape, i));
}

// Offers `other` as the nearest of its sex; the first of equal distances stays.
void nearest_offer(const ape_array& apes, const being* ape, being* other, ape_nearest* result) {
    uint32_t d2 = ape_distance(ape, other);
    bool opposite = nucleotide(ape->genetics, 0) != nucleotide(other->genetics, 0);
    uint32_t* best = opposite ? &result->opposite_distance : &result->same_distance;
    being** chosen = opposite ? &result->opposite : &result->same;
    if (d2 < *best &&
        ape_can_see_reference(apes, ape, other->location[0], other->location[1]) != 0) {
        *best = d2;
        *chosen = other;
    }
}

// Bit k set when place k of the `count` (at most 64) may lie within sight range of `ape`:
// every place `places_in_reach` lets through, and only a place the sight test refuses
// besides.  Four places at a time in 16-bit halves: the differences wrap in 16 bits, the
// nearest way round is 16,384 − |16,384 − |d||, and one multiply-add gives dx² + dy² (at
// most 2^29) in 32 bits.  On each axis whose term `places_in_reach` finds within range
// (|d| ≤ 133, or within 133 of 32,768) the 16-bit fold gives the same term, so a place it
// lets through comes through here too.  Only coordinates off the map (a damaged file) can
// bring an ape through here that it turns away, and the sight test turns that ape away.
uint64_t places_in_reach_mask(const being* ape, const uint32_t* places, uint32_t count) {
    uint64_t mask = 0;
    uint32_t k = 0;
#if defined(__SSE2__)
    const __m128i observer = _mm_set1_epi32(static_cast<int32_t>(ape_place_of(ape)));
    const __m128i half = _mm_set1_epi16(16384);
    const __m128i zero = _mm_setzero_si128();
    const __m128i range = _mm_set1_epi32(static_cast<int32_t>(sight_range_squared));
    for (; k + 4 <= count; k += 4) {
        __m128i place = _mm_loadu_si128(reinterpret_cast<const __m128i*>(places + k));
        __m128i d = _mm_sub_epi16(observer, place);
        d = _mm_max_epi16(d, _mm_sub_epi16(zero, d));
        __m128i t = _mm_sub_epi16(half, d);
        __m128i fold = _mm_sub_epi16(half, _mm_max_epi16(t, _mm_sub_epi16(zero, t)));
        __m128i far = _mm_cmpgt_epi32(_mm_madd_epi16(fold, fold), range);
        mask |= uint64_t(~_mm_movemask_ps(_mm_castsi128_ps(far)) & 15) << k;
    }
#endif
    for (; k < count; k++) {
        mask |= uint64_t{packed_place_in_reach(ape, places[k])} << k;
    }
    return mask;
}

template <bool reach_first>
void nearest_search(const pass_context& pass, const being* ape, ape_nearest* result) {
    nearest_start(ape, result);
    if (!reach_first || pass.places == nullptr) {
        for (uint32_t i = 0; i < pass.apes.num; i++) {
            if (candidate<reach_first>(pass, ape, i)) {
                nearest_offer(pass.apes, ape, &pass.apes.beings[i], result);
            }
        }
        return;
    }
    // With the places kept, 64 apes at a time: first which of them lie in reach, then the
    // offers of those, in array order as before.  An offer moves nobody, so an ape's reach
    // is the same whenever it is read.
    constexpr uint32_t span = 64;
    uint32_t num = pass.apes.num;
    for (uint32_t base = 0; base < num; base += span) {
        uint32_t count = num - base < span ? num - base : span;
        uint64_t near = places_in_reach_mask(ape, pass.places + base, count);
        for (; near != 0; near &= near - 1) {
            being* other = &pass.apes.beings[base + static_cast<uint32_t>(std::countr_zero(near))];
            if (other != ape) {
                nearest_offer(pass.apes, ape, other, result);
            }
        }
    }
}

template <bool reach_first>
void attended_search(const pass_context& pass, const being* ape, ape_nearest* result) {
    nearest_start(ape, result);
    if (ape->goal[0] == goal_mate) {
        for (uint32_t i = 0; i < pass.apes.num; i++) {
            if (!candidate<reach_first>(pass, ape, i)) {
                continue;
            }
            being* other = &pass.apes.beings[i];
            if (nucleotide(ape->genetics, 0) == nucleotide(other->genetics, 0) ||
                !ape_has_name(other, ape->goal[1], ape->goal[2])) {
                continue;
            }
            nearest_offer(pass.apes, ape, other, result);
        }
        if (result->opposite != nullptr) {
            return;
        }
    }
    // A stored attention byte may lie outside the graph; it is reduced at use.
    const social_graph_entry& entry = ape->social[result->social_entry];
    if (result->social_entry == 0 || entry.entity_type != 0 || social_entry_empty(&entry)) {
        return;
    }
    for (uint32_t i = 0; i < pass.apes.num; i++) {
        if (candidate<reach_first>(pass, ape, i) &&
            ape_has_name(&pass.apes.beings[i], entry.first_name[1], entry.family_name[1])) {
            nearest_offer(pass.apes, ape, &pass.apes.beings[i], result);
        }
    }
}

// --- the steps of the being cycle ---

// The heading of a swimmer turned by halving steps towards the higher ground on either
// side.
uint8_t swim_heading(const land* l, const being* ape, int32_t x, int32_t y) {
    uint8_t h = ape->direction_facing;
    for (int32_t n = 8; n >= 2; n--) {
        auto left = static_cast<uint8_t>(h + n);
        auto right = static_cast<uint8_t>(h - n);
        int32_t first = point_height(l, x + math_cosine(left) / 128, y + math_sine(left) / 128);
        int32_t second = point_height(l, x + math_cosine(right) / 128, y + math_sine(right) / 128);
        if (second > first) {
            h = static_cast<uint8_t>(h - n);
        } else if (first > second) {
            h = static_cast<uint8_t>(h + n);
        }
    }
    return h;
}

void goal_step(being* ape, int32_t x, int32_t y, uint16_t state) {
    if (ape->goal[0] == goal_location && (state & state_swimming) == 0) {
        // The vector runs from the goal to the ape, so the ape turns away from its goal.
        int32_t vector[2] = {x - ape->goal[1], y - ape->goal[2]};
        ape->direction_facing = math_turn_towards(vector, ape->direction_facing);
    }
    if (ape->goal[0] == goal_location) {
        ape->script_overrides = static_cast<uint16_t>(ape->script_overrides - 1);
        ape->goal[0] = goal_none;
    }
    if (ape->goal[3] > 0) {
        ape->goal[3]--;
    } else {
        ape->goal[0] = goal_none;
    }
}

void territory_visit(being* ape, int32_t x, int32_t y) {
    int32_t entry = ((y >> 12) & 7) * 8 + ((x >> 12) & 7);
    if (ape->territory[entry].familiarity < 65534) {
        ape->territory[entry].familiarity++;
        return;
    }
    for (territory_entry& t : ape->territory) {
        t.familiarity = static_cast<uint16_t>(t.familiarity >> 2);
    }
}

// --- the look-ahead ---

// The ape's own inputs of the look-ahead, as they are now.
void foresight_inputs(const being* ape, ape_foresight* ahead) {
    ahead->location[0] = ape->location[0];
    ahead->location[1] = ape->location[1];
    ahead->direction_facing = ape->direction_facing;
    ahead->attention = ape->attention[0];
    for (int k = 0; k < 3; k++) {
        ahead->goal[k] = ape->goal[k];
    }
    const social_graph_entry& entry = ape->social[ape->attention[0] % social_size];
    ahead->attended_first = entry.first_name[1];
    ahead->attended_family = entry.family_name[1];
    ahead->attended_type = entry.entity_type;
    ahead->attended_relationship = entry.relationship;
}

// True while the ape stands where it stood, facing as it faced: the land it read holds.
bool foresight_land_holds(const being* ape, const ape_foresight* ahead) {
    return ahead != nullptr && ahead->ready && ahead->location[0] == ape->location[0] &&
           ahead->location[1] == ape->location[1] &&
           ahead->direction_facing == ape->direction_facing;
}

// True while the searches would choose as they chose: the ape's own inputs are the same,
// and no ape has moved from or to a place within sight range of it since.
bool foresight_search_holds(const pass_context& pass, const being* ape,
                            const ape_foresight* ahead) {
    if (!foresight_land_holds(ape, ahead) || !ahead->searched) {
        return false;
    }
    ape_foresight now;
    foresight_inputs(ape, &now);
    if (now.attention != ahead->attention || now.goal[0] != ahead->goal[0] ||
        now.goal[1] != ahead->goal[1] || now.goal[2] != ahead->goal[2] ||
        now.attended_first != ahead->attended_first ||
        now.attended_family != ahead->attended_family ||
        now.attended_type != ahead->attended_type ||
        now.attended_relationship != ahead->attended_relationship) {
        return false;
    }
    // Without the note of moves nobody can tell whether another ape came or went.
    if (pass.place_moves == nullptr || pass.places == nullptr) {
        return false;
    }
    auto self = static_cast<uint32_t>(ape - pass.apes.beings);
    for (const ape_place_move& move : *pass.place_moves) {
        if (move.slot != self && (packed_place_in_reach(ape, move.before) ||
                                  packed_place_in_reach(ape, pass.places[move.slot]))) {
            return false;
        }
    }
    return true;
}

// The searches of the being cycle: the attended ape, else the nearest of each sex.
void being_searches(const pass_context& pass, const being* ape, ape_nearest* nearest) {
    attended_ape(pass, ape, nearest);
    if (nearest->opposite == nullptr) {
        nearest_apes(pass, ape, nearest);
    }
}

// --- one ape's being cycle, step by step ---

// What the steps of one being cycle pass on to each other: the values read from the ape
// at the start, what it senses of the land, and the state bits, speed and energy the
// steps rebuild until they are written back.
struct cycle_values {
    const land* l;
    const ape_foresight* ahead;
    bool land_foreseen; // the look-ahead's reading of the land still holds
    int64_t age;        // in days, negative for a birth date after today
    uint16_t height;
    int32_t v;      // speed
    int32_t energy; // stored energy
    uint8_t level;  // awake level
    int32_t x;
    int32_t y;
    uint8_t heading; // as it was at the start, before any turn
    uint16_t state;  // the new state bits, built from nothing
    land_gradient g;
    bool water_ahead;
    int32_t base; // the pace the slope ahead allows
    int32_t fat;
    int32_t target; // the speed the ape works towards
    ape_nearest nearest;
    int32_t pregnancy_mass; // the unborn or carried child's share of the mass
};

cycle_values cycle_read(const ape_array& apes, const being* ape, const ape_foresight* ahead) {
    cycle_values c{};
    c.l = apes.land;
    c.ahead = ahead;
    c.age = land_days(c.l->date) - land_days(ape->date_of_birth);
    c.height = ape->height;
    c.v = ape->velocity;
    c.energy = ape->stored_energy;
    c.level = ape_awake_level(apes, ape);
    c.x = ape->location[0];
    c.y = ape->location[1];
    c.heading = ape->direction_facing;
    return c;
}

// Sensing the land under and just ahead of the ape.
void sense_land(cycle_values* c, const being* ape) {
    c->land_foreseen = foresight_land_holds(ape, c->ahead);
    int32_t ahead_cos = math_cosine(c->heading) / 128;
    int32_t ahead_sin = math_sine(c->heading) / 128;
    if (c->land_foreseen) {
        c->g = {c->ahead->z, c->ahead->gx, c->ahead->gy};
        c->water_ahead = c->ahead->water_ahead;
    } else {
        c->g = gradient_at(c->l, ape->location);
        c->water_ahead = point_height(c->l, c->x + ahead_cos, c->y + ahead_sin) < c->l->tide_level;
    }
    c->base = (((c->g.gy * ahead_sin + c->g.gx * ahead_cos) / 24) + 280) >> 4;
}

void set_state_bits(cycle_values* c) {
    if (c->g.z < c->l->tide_level) {
        c->state |= state_swimming;
    }
    if (c->level != awake_asleep) {
        c->state |= state_awake;
    }
    if (c->v != 0) {
        c->state |= state_moving;
    }
    bool standing_awake = (c->state & (state_awake | state_swimming | state_moving)) == state_awake;
    if (c->energy < (standing_awake ? standing_hungry_energy : drives_hungry_energy)) {
        c->state |= state_hungry;
    }
}

// On dry land with no water ahead: the pace of the land, the apes in view, and a meeting
// with them when the ape wants company.
void seek_company(cycle_values* c, const pass_context& pass, being* ape) {
    c->target = ((gene_value(ape->genetics, gene_land_pace) + 8) * c->base) >> 3;
    if (foresight_search_holds(pass, ape, c->ahead)) {
        c->nearest = c->ahead->nearest;
    } else {
        being_searches(pass, ape, &c->nearest);
    }
    // A sociable enough ape meets the nearest ape of its own sex, then courts the
    // nearest of the other, with this cycle's pending state, speed and energy.
    int32_t sociable = (gene_value(ape->genetics, gene_sociability) +
                        (ape->learned_preference[preference_sociability] >> 4)) >>
                       2;
    if (ape->drives[drive_social] > sociable) {
        if (c->nearest.same != nullptr) {
            social_meeting(ape, c->nearest.same, c->nearest.same_distance, c->level, false,
                           &c->state, &c->v, &c->energy, pass);
        }
        if (c->nearest.opposite != nullptr) {
            social_meeting(ape, c->nearest.opposite, c->nearest.opposite_distance, c->level, true,
                           &c->state, &c->v, &c->energy, pass);
        }
    }
}

// In water or with water ahead: steer for land, let go of what gets wet, and remember
// the swim.
void swim(cycle_values* c, const pass_context& pass, being* ape) {
    ape->direction_facing =
        c->land_foreseen ? c->ahead->steered_facing : swim_heading(c->l, ape, c->x, c->y);
    ape->posture = 0;
    // Only what the head and the back hold stays dry.
    for (int part : {1, 3, 4, 5, 6, 7}) {
        ape->inventory[part] = 0;
    }
    c->target = ((gene_value(ape->genetics, gene_swim_pace) + 8) * c->base) >> 4;
    episodic_store_self(ape, pass, event_swim, c->energy, 0);
    if (ape->parasites > 0) {
        ape->parasites--;
    }
}

// A hungry ape that stands still eats what the place offers, and moves on if there is
// nothing.
void eat(cycle_values* c, const pass_context& pass, being* ape) {
    uint8_t kind = food_vegetation;
    int32_t amount = 0;
    if (c->land_foreseen && c->ahead->food_known) {
        kind = c->ahead->food_kind;
        amount = c->ahead->food_amount;
    } else {
        amount = food_here(c->l, c->x, c->y, &kind);
    }
    int32_t gain = food_energy(ape, amount, kind);
    episodic_store_meal(ape, pass, gain, kind);
    if (gain < 1) {
        c->v = 10;
        return;
    }
    heart_activity(ape, c->l, -1);
    c->energy += gain;
    c->state |= state_eating;
    ape->drives[drive_hunger] = 0;
    if (c->height < 65535 && c->age < ape_juvenile_days) {
        c->height = static_cast<uint16_t>(c->height + (gain >> 3) * 3);
    }
}

// On land and not grooming: a fed ape follows its goal and keeps moving, a hungry one
// that stands still eats.
void food_or_goal(cycle_values* c, const pass_context& pass, being* ape) {
    if ((c->state & state_hungry) == 0) {
        goal_step(ape, c->x, c->y, c->state);
        if (c->v == 0) {
            c->v = 10;
        }
    } else if (c->v == 0) {
        eat(c, pass, ape);
    }
}

// The speed moves towards the target: up by one, down by up to three.  Only a fully awake
// ape that is not hungry keeps its target; the others swim as their energy allows, or stop.
void change_speed(cycle_values* c) {
    c->target = c->target < 0 ? 0 : (c->target > 39 ? 39 : c->target);
    if (c->level != awake_fully || (c->state & state_hungry) != 0) {
        c->target = (c->state & state_swimming) != 0 ? c->energy >> 7 : 0;
    }
    if (c->v < c->target) {
        c->v++;
    } else if (c->v > c->target) {
        c->v = (c->v - 3 < c->target) ? c->target : c->v - 3;
    }
}

// An ape with no goal and nobody in view may turn a little at random.
void wander(const cycle_values* c, being* ape) {
    if (ape->goal[0] != goal_none || c->nearest.opposite != nullptr || c->nearest.same != nullptr) {
        return;
    }
    uint16_t r = math_random(ape->seed);
    if (r < gene_value(ape->genetics, gene_wandering) * 3600 + 1000) {
        uint16_t w = math_random(ape->seed);
        int32_t turn = (w & 7) >> 1;
        int32_t facing = ape->direction_facing;
        ape->direction_facing = static_cast<uint8_t>((w & 1) ? facing - turn : facing + turn);
    }
}

// Pregnancy, birth, carrying and suckling, and the mass they add.
void bear_young(cycle_values* c, const pass_context& pass, being* ape) {
    pregnancy_outcome pregnancy = pregnancy_step(pass, ape, c->state, &c->energy);
    // A mother carrying her newborn keeps the marks of the infant she holds.
    if (!pregnancy.carrying && genome_female(ape->genetics)) {
        ape->inventory[3] &= static_cast<uint16_t>(~1u);
        ape->inventory[2] &= static_cast<uint16_t>(~1u);
    }
    c->pregnancy_mass = pregnancy.mass;
}

void write_back(const cycle_values* c, being* ape) {
    ape->stored_energy = static_cast<uint16_t>(c->energy);
    ape->height = c->height;
    ape->velocity = static_cast<uint8_t>(c->v);
    ape->macro_state = c->state;
    ape->mass = static_cast<uint16_t>(c->height * 7000 / 65535 + c->pregnancy_mass + c->fat);
}

} // namespace

uint8_t ape_awake_level(const ape_array& apes, const being* ape) {
    if (ape->stored_energy == 0) {
        return awake_asleep;
    }
    const land* l = apes.land;
    if (l != nullptr) {
        int32_t phase = l->time >> 5;
        if (phase >= 11 && phase <= 36) {
            return awake_fully;
        }
        if (point_height(l, ape->location[0], ape->location[1]) < l->tide_level) {
            return awake_fully;
        }
    }
    if (ape->stored_energy < drives_hungry_energy) {
        return awake_drowsy;
    }
    return ape->velocity > 0 ? awake_drowsy : awake_asleep;
}

void ape_body_pass(const pass_context& pass, being* ape) {
    uint8_t level = ape_awake_level(pass.apes, ape);
    if (pass.apes.land != nullptr) {
        physiology_cycle(ape, pass.apes.land);
    }
    brain_probes_cycle(ape);
    if (level == awake_asleep) {
        ape->macro_state = 0;
        ape->drives[drive_fatigue] = 0;
    }
}

void ape_listen(const pass_context& pass, being* ape) {
    if (ape_awake_level(pass.apes, ape) == awake_asleep) {
        return;
    }
    if (ape->shout[2] > 0) {
        ape->shout[2]--;
    }
    uint8_t loudest = 127;
    for (uint32_t i = 0; i < pass.apes.num; i++) {
        const being* other = &pass.apes.beings[i];
        if (other == ape || (other->macro_state & state_shouting) == 0) {
            continue;
        }
        int64_t dx = int64_t{other->location[0]} - ape->location[0];
        int64_t dy = int64_t{other->location[1]} - ape->location[1];
        if (dx * dx + dy * dy >= 200000000 || other->shout[3] <= loudest) {
            continue;
        }
        uint16_t family = ape_family_name_code(other);
        ape->shout[1] = other->shout[0];
        ape->shout[4] = static_cast<uint8_t>(family & 63);
        ape->shout[5] = static_cast<uint8_t>((family >> 6) & 63);
        loudest = other->shout[3];
    }
}

void ape_cycle(const pass_context& pass, being* ape, const ape_foresight* ahead) {
    if (pass.apes.land == nullptr) {
        return;
    }
    cycle_values c = cycle_read(pass.apes, ape, ahead);
    sense_land(&c, ape);
    set_state_bits(&c);
    c.fat = static_cast<int32_t>(body_fat(ape));
    nearest_start(ape, &c.nearest);
    if ((c.state & state_swimming) == 0 && !c.water_ahead) {
        seek_company(&c, pass, ape);
    } else {
        swim(&c, pass, ape);
    }
    if ((c.state & (state_swimming | state_grooming)) == 0) {
        food_or_goal(&c, pass, ape);
    }
    change_speed(&c);
    wander(&c, ape);
    bear_young(&c, pass, ape);
    territory_visit(ape, c.x, c.y);
    write_back(&c, ape);
}

void ape_foresee(const pass_context& pass, const being* ape, ape_foresight* ahead) {
    ahead->ready = false;
    const land* l = pass.apes.land;
    if (l == nullptr || ape_awake_level(pass.apes, ape) == awake_asleep) {
        return;
    }
    foresight_inputs(ape, ahead);
    int32_t x = ape->location[0];
    int32_t y = ape->location[1];
    uint8_t heading = ape->direction_facing;
    land_gradient g = gradient_at(l, ape->location);
    ahead->z = g.z;
    ahead->gx = g.gx;
    ahead->gy = g.gy;
    ahead->water_ahead = point_height(l, x + math_cosine(heading) / 128,
                                      y + math_sine(heading) / 128) < l->tide_level;
    bool swimming = g.z < l->tide_level;
    // Only a hungry ape that stands still eats; what it finds depends on the place alone.
    ahead->food_known =
        !swimming && ape->velocity == 0 && ape->stored_energy < standing_hungry_energy;
    ahead->food_kind = food_vegetation;
    ahead->food_amount = 0;
    if (ahead->food_known) {
        ahead->food_amount = food_here(l, x, y, &ahead->food_kind);
    }
    ahead->searched = !swimming && !ahead->water_ahead;
    nearest_start(ape, &ahead->nearest);
    ahead->steered_facing = heading;
    if (ahead->searched) {
        being_searches(pass, ape, &ahead->nearest);
    } else {
        ahead->steered_facing = swim_heading(l, ape, x, y);
    }
    ahead->ready = true;
}

void ape_cycle_prefetch(const being* ape) {
    constexpr size_t line = 64;
    const auto* head = reinterpret_cast<const char*>(ape);
    // From the place to the end of the territory, and the physiology's vessels.
    for (size_t at = 0; at < offsetof(being, immune_system); at += line) {
        __builtin_prefetch(head + at, 1, 3);
    }
    __builtin_prefetch(head + offsetof(being, vessel), 1, 3);
    // Its own names, in social entry 0 (which entry it attends to is not known until the
    // first lines have come), and its episodic memory.
    const auto* entry = reinterpret_cast<const char*>(&ape->social[0]);
    __builtin_prefetch(entry, 1, 3);
    __builtin_prefetch(entry + line, 1, 3);
    __builtin_prefetch(entry + 2 * line, 1, 3);
    const auto* memory = reinterpret_cast<const char*>(ape->episodic);
    for (size_t at = 0; at < sizeof(ape->episodic); at += line) {
        __builtin_prefetch(memory + at, 1, 3);
    }
}

void ape_energy_pass(const pass_context& pass, being* ape, std::atomic<bool>* honor_full) {
    if (ape->honor > 253 && honor_full != nullptr) {
        honor_full->store(true, std::memory_order_relaxed);
    }
    const land* l = pass.apes.land;
    if (l == nullptr) {
        return;
    }
    int32_t cost = 1;
    int32_t shift = 5;
    bool saving = true;
    if (ape_awake_level(pass.apes, ape) == awake_asleep) {
        ape->velocity = 0;
    } else {
        int32_t v = ape->velocity;
        uint8_t h = ape->direction_facing;
        int32_t step_cos = math_cosine(h) / 32;
        int32_t step_sin = math_sine(h) / 32;
        if (v != 0) {
            ape->location[0] = location_wrap(ape->location[0] + (step_cos * v) / 512);
            ape->location[1] = location_wrap(ape->location[1] + (step_sin * v) / 512);
        }
        land_gradient g = gradient_at(l, ape->location);
        int32_t slope = (g.gx * step_cos + g.gy * step_sin) / 96;
        int32_t effort = ((512 - slope) * v) / 80;
        if (g.z < l->tide_level) {
            cost =
                (((effort * effort) >> 9) - static_cast<int32_t>(body_fat(ape)) * 5 / 1750 + 10) >>
                3;
            heart_activity(ape, l, gene_value(ape->genetics, gene_swim_pace) + 1);
            shift = 4;
        } else {
            int32_t exertion = gene_value(ape->genetics, gene_land_exertion);
            int32_t activity = 8;
            if (slope >= 1) {
                effort += exertion;
                activity = 8 + 2 * (exertion >> 2) + ((exertion & 3) >> 1);
            }
            heart_activity(ape, l, activity);
            cost = (ape->mass * 5 / 7000 + 4 + ((effort * effort) >> 9)) >> 2;
            shift = 5;
        }
        saving = cost >= 1;
    }
    if (saving) {
        cost -= (gene_value(ape->genetics, gene_thrift) * cost) >> shift;
        if (cost < 1) {
            cost = 1;
        }
    }
    int32_t energy = ape->stored_energy - cost;
    if (l->time == 0) {
        int64_t years = (land_days(l->date) - land_days(ape->date_of_birth)) / 364;
        if (years > 29) {
            uint16_t r = math_random(ape->seed);
            if (r < years - 29) {
                energy -= 1280;
            }
        }
    }
    ape->stored_energy = static_cast<uint16_t>(energy < 0 ? 0 : energy);
}

void honor_rescale(being* ape) {
    ape->honor = static_cast<uint8_t>(ape->honor * 220 / 255);
}

uint8_t ape_can_see_reference(const ape_array& apes, const being* observer, int32_t tx,
                              int32_t ty) {
    const land* l = apes.land;
    if (l == nullptr) {
        return 0;
    }
    if (can_see_point(l, observer, tx, ty)) {
        return 1;
    }
    uint8_t octant = static_cast<uint8_t>(1u << (observer->direction_facing >> 5));
    for (const sight_copy& copy : sight_copies) {
        if ((copy.octants & octant) != 0 &&
            can_see_point(l, observer, int64_t{tx} + copy.x_shift, int64_t{ty} + copy.y_shift)) {
            return 1;
        }
    }
    return 0;
}

uint8_t ape_can_see(const ape_array& apes, const being* observer, int32_t tx, int32_t ty) {
    if (!sight_in_reach(observer, tx, ty)) {
        return 0;
    }
    return ape_can_see_reference(apes, observer, tx, ty);
}

void nearest_apes(const pass_context& pass, const being* ape, ape_nearest* result) {
    nearest_search<true>(pass, ape, result);
}

void attended_ape(const pass_context& pass, const being* ape, ape_nearest* result) {
    attended_search<true>(pass, ape, result);
}

void nearest_apes_reference(const pass_context& pass, const being* ape, ape_nearest* result) {
    nearest_search<false>(pass, ape, result);
}

void attended_ape_reference(const pass_context& pass, const being* ape, ape_nearest* result) {
    attended_search<false>(pass, ape, result);
}

void food_inland_scores(const land* l, int32_t x, int32_t y, int32_t* a, int32_t* b, int32_t* c) {
    int32_t a0 = land_operator_interpolated(l, x, y, "..+.+-") + 40;
    int32_t b0 = land_operator_interpolated(l, x, y, "-++.+-");
    int32_t c0 = land_operator_interpolated(l, x, y, ".-+.+-") + 14;
    *a = a0 + ((a0 + b0 + c0) & 15) - ((a0 | (b0 & c0)) & 7) - ((c0 | (a0 & b0)) & 7);
    *b = b0;
    *c = c0;
}

int32_t food_here(const land* l, int32_t x, int32_t y, uint8_t* kind) {
    if (point_height(l, x, y) < 139) {
        int32_t a = land_operator_interpolated(l, x, y, "-++.-+");
        int32_t b = land_operator_interpolated(l, x, y, "+.-.-+");
        int32_t c0 = land_operator_interpolated(l, x, y, "+-+-++");
        int32_t c = c0 + ((a + b + c0) & 15) - ((c0 | (a & b)) & 7) - ((a | (b & c0)) & 7);
        if (b < a && c < a) {
            *kind = food_seaweed;
            return 30;
        }
        if (c < b) {
            *kind = food_shellfish;
            return 300;
        }
        *kind = food_vegetation;
        return 0;
    }
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
    food_inland_scores(l, x, y, &a, &b, &c);
    if (a > c && a > b) {
        *kind = food_vegetation;
        return 50;
    }
    if (c > b) {
        *kind = food_vegetation;
        return 100;
    }
    *kind = food_fruit;
    return 100;
}

int32_t food_energy(being* ape, int32_t amount, uint8_t kind) {
    food_intake(ape, kind);
    immune_infect(ape, static_cast<uint8_t>(kind + 4));
    int32_t taste = 0;
    switch (kind) {
    case food_vegetation:
        taste = gene_value(ape->genetics, gene_vegetation_taste);
        break;
    case food_fruit:
        taste = gene_value(ape->genetics, gene_fruit_taste);
        break;
    case food_shellfish:
        taste = gene_value(ape->genetics, gene_shellfish_taste);
        break;
    case food_seaweed:
    case food_bird_eggs:
    case food_lizard_eggs:
        taste = gene_value(ape->genetics, gene_seaweed_eggs_taste);
        break;
    default:
        return 0;
    }
    int32_t divisor = gene_value(ape->genetics, gene_digestion_a) +
                      gene_value(ape->genetics, gene_digestion_b) +
                      gene_value(ape->genetics, gene_seaweed_eggs_taste) +
                      gene_value(ape->genetics, gene_fruit_taste) +
                      gene_value(ape->genetics, gene_vegetation_taste) + 1;
    int32_t energy = static_cast<int32_t>(((int64_t{taste} * 16 / divisor + 1) * amount) >> 3);
    return energy > 320 ? 320 : energy;
}

void ape_move_manual(being* ape, uint8_t mode, int32_t amount) {
    if (mode == 0) {
        ape->direction_facing = static_cast<uint8_t>(ape->direction_facing - amount);
        return;
    }
    // Formed in 64 bits: no amount can overflow the products, and the stored
    // coordinate keeps only its low bits anyway.
    int64_t x = ape->location[0];
    int64_t y = ape->location[1];
    if (mode == 1) {
        uint8_t h = ape->direction_facing;
        x += int64_t{amount} * (math_cosine(h) / 32) / 512;
        y += int64_t{amount} * (math_sine(h) / 32) / 512;
    } else if (amount > 1) {
        x = x - int64_t{amount} * 200 + 500;
    } else {
        y = y - int64_t{amount} * 200 + 100;
    }
    ape->location[0] = location_wrap(x);
    ape->location[1] = location_wrap(y);
}

} // namespace kivaro
